# Embeds the host's own web content at build time: each text file (a script, a page, a style
# sheet) becomes a std::string_view constant holding its bytes exactly, in a generated header.
# The front end's files are not embedded here: they become the compressed asset table
# (cmake/assets.cmake).
#
# zev_embed_text(<target> HEADER <path> NAMESPACE <namespace> TEXTS <name> <file> [<name> <file>...])
# Generates the header that <target> includes as <path>, with `<namespace>::<name>` for each
# <file> (relative to the calling folder, or absolute), and puts it on <target>'s include path.
#
# This file is also the script that writes the header:
#   cmake -DOUTPUT=<header> -DNAMESPACE=<namespace> -DTEXTS=<name>|<file>|... -P embed.cmake
# It writes a temporary file and copies it only when it differs, so unchanged files rebuild
# nothing.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "|" ";" texts "${TEXTS}")
  set(constants "")
  set(sources "")
  while(texts)
    list(POP_FRONT texts name file)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(REPEAT "[^,]*," 16 sixteen)
    string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
    get_filename_component(file_name "${file}" NAME)
    string(APPEND sources " ${file_name}")
    string(APPEND constants "
// ${file}
inline constexpr char ${name}_bytes[] = {
    ${bytes}'\\0'};
inline constexpr std::string_view ${name}{${name}_bytes, ${size}};
")
  endwhile()
  file(WRITE "${OUTPUT}.tmp" "// Generated from${sources} by cmake/embed.cmake; do not edit.
#pragma once

#include <string_view>

namespace ${NAMESPACE} {
${constants}
}  // namespace ${NAMESPACE}
")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(zev_embed_text target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HEADER;NAMESPACE" "TEXTS")
  list(LENGTH ARG_TEXTS count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "zev_embed_text(${target}): TEXTS takes pairs of a name and a file")
  endif()
  set(texts "")
  set(files "")
  set(remaining ${ARG_TEXTS})
  while(remaining)
    list(POP_FRONT remaining name file)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND texts "${name}" "${file}")
    list(APPEND files "${file}")
  endwhile()
  # A semicolon would split the argument on its way to the script.
  string(REPLACE ";" "|" texts "${texts}")

  set(include_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${include_dir}/${ARG_HEADER}")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${header}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DTEXTS=${texts}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${files} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${ARG_HEADER}"
    VERBATIM)
  # The command belongs to this folder and <target> may live in another, so a target of this
  # folder runs it before <target> builds.
  string(MAKE_C_IDENTIFIER "embed_${ARG_HEADER}" runner)
  add_custom_target(${runner} DEPENDS "${header}")
  add_dependencies(${target} ${runner})
  target_include_directories(${target} PRIVATE "${include_dir}")
endfunction()
