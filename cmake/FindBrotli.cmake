# Finds the Brotli libraries: pkg-config-free so that the same search works natively and in the
# Windows cross build (where scripts/build-windows-deps.sh installs them into ZEV_MINGW_PREFIX).
# Defines Brotli::common, Brotli::dec and Brotli::enc.
set(_brotli_hints "")
if(ZEV_MINGW_PREFIX)
  list(APPEND _brotli_hints "${ZEV_MINGW_PREFIX}")
endif()

find_path(Brotli_INCLUDE_DIR brotli/decode.h HINTS ${_brotli_hints} PATH_SUFFIXES include)
# Static archives first where both exist, so the Windows executable carries no extra DLL.
find_library(Brotli_COMMON_LIBRARY NAMES brotlicommon-static libbrotlicommon.a brotlicommon
             HINTS ${_brotli_hints} PATH_SUFFIXES lib)
find_library(Brotli_DEC_LIBRARY NAMES brotlidec-static libbrotlidec.a brotlidec
             HINTS ${_brotli_hints} PATH_SUFFIXES lib)
find_library(Brotli_ENC_LIBRARY NAMES brotlienc-static libbrotlienc.a brotlienc
             HINTS ${_brotli_hints} PATH_SUFFIXES lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Brotli
  REQUIRED_VARS Brotli_INCLUDE_DIR Brotli_COMMON_LIBRARY Brotli_DEC_LIBRARY Brotli_ENC_LIBRARY)

if(Brotli_FOUND AND NOT TARGET Brotli::common)
  add_library(Brotli::common UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Brotli::common PROPERTIES
    IMPORTED_LOCATION "${Brotli_COMMON_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Brotli_INCLUDE_DIR}")
  foreach(_part dec enc)
    string(TOUPPER "${_part}" _upper)
    add_library(Brotli::${_part} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(Brotli::${_part} PROPERTIES
      IMPORTED_LOCATION "${Brotli_${_upper}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${Brotli_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES Brotli::common)
  endforeach()
endif()
mark_as_advanced(Brotli_INCLUDE_DIR Brotli_COMMON_LIBRARY Brotli_DEC_LIBRARY Brotli_ENC_LIBRARY)
