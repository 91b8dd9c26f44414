# Stages dist/ the way the build does and checks the web application address setting and what
# the host takes from the page (its address, its background colour):
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P stage_frontend_test.cmake
# With -DBAD_URL=<url> it only stages with that address, which must fail.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/assets.cmake")
set(dist "${SOURCE_DIR}/dist")

if(DEFINED BAD_URL)
  zev_stage_frontend(SOURCE "${dist}" DESTINATION "${WORK_DIR}/bad" APP_URL "${BAD_URL}")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(READ "${dist}/index.html" original)

# Without an address the staged page is the source page, byte for byte.
zev_stage_frontend(SOURCE "${dist}" DESTINATION "${WORK_DIR}/default" FILES staged)
file(READ "${WORK_DIR}/default/index.html" page)
file(SIZE "${WORK_DIR}/default/index.html" size)
if(NOT page STREQUAL original OR NOT size EQUAL 595 OR NOT staged STREQUAL "${WORK_DIR}/default/index.html")
  message(FATAL_ERROR "default staging changed the page (${size} bytes) or its file list: ${staged}")
endif()

# With an address only the string in the page's script changes.
set(url "https://chat.example.test/app/chat/?from=desktop&x=1;2")
zev_stage_frontend(SOURCE "${dist}" DESTINATION "${WORK_DIR}/custom" APP_URL "${url}")
file(READ "${WORK_DIR}/custom/index.html" page)
string(REPLACE "\"http://localhost:8000/app/chat/\"" "\"${url}\"" expected "${original}")
if(NOT page STREQUAL expected)
  message(FATAL_ERROR "the address was not substituted as expected:\n${page}")
endif()

# The host learns the same address: the page's own, or the setting's.
zev_app_url(address PAGE "${dist}/index.html")
zev_app_url(custom_address PAGE "${dist}/index.html" APP_URL "${url}")
zev_app_url(no_address PAGE "${SOURCE_DIR}/tests/data/frontend/index.html")
if(NOT address STREQUAL "http://localhost:8000/app/chat/" OR NOT custom_address STREQUAL url
   OR NOT no_address STREQUAL "")
  message(FATAL_ERROR "addresses for the host: '${address}', '${custom_address}', '${no_address}'")
endif()

# The window's colour before the page paints is the page's own background; white without one.
zev_loading_page_background("${dist}/index.html" page_color)
file(WRITE "${WORK_DIR}/colors/long.html" "<style>p{color:#fff} body { background-color: #1a2B3c; }</style>")
zev_loading_page_background("${WORK_DIR}/colors/long.html" long_color)
zev_loading_page_background("${SOURCE_DIR}/tests/data/frontend/index.html" no_color)
if(NOT page_color STREQUAL "0x111111" OR NOT long_color STREQUAL "0x1a2B3c"
   OR NOT no_color STREQUAL "0xffffff")
  message(FATAL_ERROR "page colours: '${page_color}', '${long_color}', '${no_color}'")
endif()

# Staging again removes files that left the source folder.
file(WRITE "${WORK_DIR}/default/stale.js" "")
zev_stage_frontend(SOURCE "${dist}" DESTINATION "${WORK_DIR}/default")
if(EXISTS "${WORK_DIR}/default/stale.js")
  message(FATAL_ERROR "a file removed from the front end stayed staged")
endif()

# Addresses that are not absolute http(s) URLs, or could break out of the script, are refused.
set(bad_urls
  "localhost:8000/app/chat/"
  "ftp://example.test/"
  "http://"
  "http://example.test/\"+alert(1)+\""
  "http://example.test/'x"
  "http://example.test/</script>"
  "http://example.test/a\\b"
  "http://example.test/a b"
  "http://example.test/a\nb")
foreach(bad IN LISTS bad_urls)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DWORK_DIR=${WORK_DIR}"
            "-DBAD_URL=${bad}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(result EQUAL 0 OR NOT error MATCHES "ZEV_APP_URL")
    message(FATAL_ERROR "address '${bad}' was accepted (${result}): ${error}")
  endif()
endforeach()
message(STATUS "stage_frontend: all checks passed")
