# Reads the product identity from src/app_identity.hpp, the one place it is written down.
# Sets ZEV_PRODUCT_NAME, ZEV_VERSION, ZEV_IDENTIFIER, ZEV_PACKAGE_NAME, ZEV_DESCRIPTION,
# ZEV_FRONTEND_DIST and derived values (ZEV_VERSION_MAJOR/MINOR/PATCH, ZEV_COMPANY_NAME,
# ZEV_EXE_NAME).
set(_identity_header "${CMAKE_CURRENT_LIST_DIR}/../src/app_identity.hpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_identity_header}")
file(READ "${_identity_header}" _identity_text)

function(_zev_identity_string key out)
  if(NOT _identity_text MATCHES "${key} = \"([^\"]*)\";")
    message(FATAL_ERROR "src/app_identity.hpp: no string value for '${key}'")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

_zev_identity_string(product_name ZEV_PRODUCT_NAME)
_zev_identity_string(version ZEV_VERSION)
_zev_identity_string(identifier ZEV_IDENTIFIER)
_zev_identity_string(package_name ZEV_PACKAGE_NAME)
_zev_identity_string(description ZEV_DESCRIPTION)
_zev_identity_string(frontend_dist ZEV_FRONTEND_DIST)

# Resource version numbers want major.minor.patch; pre-release and build parts are not numbers.
if(NOT ZEV_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "version '${ZEV_VERSION}' does not start with major.minor.patch")
endif()
set(ZEV_VERSION_MAJOR "${CMAKE_MATCH_1}")
set(ZEV_VERSION_MINOR "${CMAKE_MATCH_2}")
set(ZEV_VERSION_PATCH "${CMAKE_MATCH_3}")

# The company is the middle component of the reverse-domain identifier.
string(REPLACE "." ";" _identifier_parts "${ZEV_IDENTIFIER}")
list(LENGTH _identifier_parts _identifier_count)
if(_identifier_count LESS 3)
  message(FATAL_ERROR "identifier '${ZEV_IDENTIFIER}' has no middle component")
endif()
list(GET _identifier_parts 1 ZEV_COMPANY_NAME)

set(ZEV_EXE_NAME "${ZEV_PACKAGE_NAME}")
string(REPLACE "-" "_" ZEV_PDB_BASENAME "${ZEV_PACKAGE_NAME}")
