# The Windows build takes nlohmann-json from Debian's nlohmann-json3-dev: it is header-only, so
# the cross compiler needs its headers and nothing else. Debian's package file would add all of
# /usr/include (the Linux headers) to the include path, so find_package(nlohmann_json) is
# answered from here instead: a folder that holds only the library's headers.
set(_zev_json_headers /usr/include/nlohmann)
set(_zev_json_package /usr/share/cmake/nlohmann_json)
if(NOT EXISTS "${_zev_json_headers}/json.hpp" OR NOT EXISTS "${_zev_json_package}")
  message(FATAL_ERROR "nlohmann-json3-dev is not installed (scripts/setup.sh installs it)")
endif()
set(_zev_json_include "${CMAKE_BINARY_DIR}/nlohmann-json/include")
file(MAKE_DIRECTORY "${_zev_json_include}")
file(CREATE_LINK "${_zev_json_headers}" "${_zev_json_include}/nlohmann" SYMBOLIC)
configure_file("${_zev_json_package}/nlohmann_jsonConfigVersion.cmake"
               "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake" COPYONLY)
file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake" "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${_zev_json_include}\")
endif()
")
