# cmake -DINPUT=<file.js> -DOUTPUT=<header> -DNAME=<identifier> -DPLACEHOLDER=<text> -P embed_script.cmake
# Turns a script into a header holding its bytes. Writes a temporary file and copies it only when
# it differs, so an unchanged script rebuilds nothing.
file(READ "${INPUT}" text)
if(PLACEHOLDER)
  string(FIND "${text}" "${PLACEHOLDER}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT} lacks the placeholder ${PLACEHOLDER}")
  endif()
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "[^,]*," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#pragma once

#include <string_view>

namespace shell::core::bridge::generated {

inline constexpr char ${NAME}_bytes[] = {
    ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_bytes, ${size}};

}  // namespace shell::core::bridge::generated
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
