# cmake -DINPUT=<file> -DOUTPUT=<header> -P embed_page.cmake
# Writes the file's bytes as `constexpr unsigned char kLoadingPage[]`, for the loading-page floor.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\nconstexpr unsigned char kLoadingPage[] = {${bytes}};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
