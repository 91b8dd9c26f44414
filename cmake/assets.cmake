# The embedded asset table: stages a front-end folder into the build tree (writing the web
# application address into the loading page) and compiles it into a library with asset_gen.

# Checks an address before it is written into the page's script: an absolute http(s) URL with
# nothing that could end the string or the script element. `what` names it in the message.
function(zev_check_app_url url what)
  if(NOT url MATCHES "^https?://[^/?#]+")
    message(FATAL_ERROR "${what} '${url}' is not an absolute http:// or https:// address")
  endif()
  if(url MATCHES "[\"'\\\\<\n\r\t ]")
    message(FATAL_ERROR "${what} '${url}' contains a quote, backslash, '<' or white space; "
                        "it is written into the loading page's script and must not")
  endif()
endfunction()

# zev_loading_page_background(<page> <out-var>)
# The background colour the loading page gives itself (the first `background:#rgb` or `#rrggbb`
# in it), as 0xRRGGBB: the window shows the same colour until the page paints. A page that names
# none (or no page) shows the web's default, white.
function(zev_loading_page_background page out_var)
  set(text "")
  if(EXISTS "${page}")
    file(READ "${page}" text)
  endif()
  if(NOT text MATCHES "background(-color)?:[ ]*#([0-9a-fA-F]+)[; }\"]")
    set(${out_var} "0xffffff" PARENT_SCOPE)
    return()
  endif()
  set(hex "${CMAKE_MATCH_2}")
  string(LENGTH "${hex}" length)
  if(length EQUAL 3)
    string(REGEX REPLACE "(.)(.)(.)" "\\1\\1\\2\\2\\3\\3" hex "${hex}")
  elseif(NOT length EQUAL 6)
    message(FATAL_ERROR "${page}: background colour #${hex} is neither #rgb nor #rrggbb")
  endif()
  set(${out_var} "0x${hex}" PARENT_SCOPE)
endfunction()

# The loading page names the web application address in one line of its script:
# `var ORVANTA_APP_URL = "...";`. Sets <start_var> to the offset of the address in `page` (-1
# when the page has no such line) and <length_var> to its length.
function(_zev_find_app_url page start_var length_var)
  set(declaration_start "var ORVANTA_APP_URL = \"")
  string(FIND "${page}" "${declaration_start}" start)
  set(length 0)
  if(start GREATER_EQUAL 0)
    string(LENGTH "${declaration_start}" prefix_length)
    math(EXPR start "${start} + ${prefix_length}")
    string(SUBSTRING "${page}" ${start} -1 rest)
    string(FIND "${rest}" "\";" length)
  endif()
  set(${start_var} ${start} PARENT_SCOPE)
  set(${length_var} ${length} PARENT_SCOPE)
endfunction()

# zev_app_url(<out-var> PAGE <index.html> [APP_URL <url>])
# The web application address of a build: APP_URL when it is set, else the address the loading
# page names (empty when it names none). The staged page and the host both take it from here.
function(zev_app_url out)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PAGE;APP_URL" "")
  if(ARG_APP_URL)
    zev_check_app_url("${ARG_APP_URL}" ZEV_APP_URL)
    set(${out} "${ARG_APP_URL}" PARENT_SCOPE)
    return()
  endif()
  set(url "")
  if(EXISTS "${ARG_PAGE}")
    file(READ "${ARG_PAGE}" page)
    _zev_find_app_url("${page}" start length)
    if(start GREATER_EQUAL 0)
      string(SUBSTRING "${page}" ${start} ${length} url)
      zev_check_app_url("${url}" "${ARG_PAGE}: the address")
    endif()
  endif()
  set(${out} "${url}" PARENT_SCOPE)
endfunction()

# zev_stage_frontend(SOURCE <folder> DESTINATION <folder> [APP_URL <url>] [FILES <out-var>])
# Copies every file below SOURCE to DESTINATION (only when different) and removes staged files
# that no longer exist. With APP_URL, the address in index.html's
# `var ORVANTA_APP_URL = "...";` line is replaced by it. FILES receives the staged paths.
function(zev_stage_frontend)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "SOURCE;DESTINATION;APP_URL;FILES" "")
  if(NOT IS_DIRECTORY "${ARG_SOURCE}")
    message(FATAL_ERROR "front-end folder '${ARG_SOURCE}' does not exist")
  endif()
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE relative_paths LIST_DIRECTORIES false RELATIVE "${ARG_SOURCE}"
         "${ARG_SOURCE}/*")
  else()
    # The input set is data: adding or removing a file must regenerate the table.
    file(GLOB_RECURSE relative_paths CONFIGURE_DEPENDS LIST_DIRECTORIES false
         RELATIVE "${ARG_SOURCE}" "${ARG_SOURCE}/*")
  endif()
  list(SORT relative_paths)
  if(ARG_APP_URL)
    zev_check_app_url("${ARG_APP_URL}" ZEV_APP_URL)
  endif()

  set(staged "")
  foreach(relative IN LISTS relative_paths)
    set(from "${ARG_SOURCE}/${relative}")
    set(to "${ARG_DESTINATION}/${relative}")
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${from}")
    endif()
    if(relative STREQUAL "index.html" AND ARG_APP_URL)
      file(READ "${from}" page)
      _zev_find_app_url("${page}" value_start value_length)
      if(value_start LESS 0)
        message(FATAL_ERROR "${from}: no `var ORVANTA_APP_URL = \"...\";` line for ZEV_APP_URL")
      endif()
      string(SUBSTRING "${page}" 0 ${value_start} before)
      math(EXPR value_end "${value_start} + ${value_length}")
      string(SUBSTRING "${page}" ${value_end} -1 after)
      file(WRITE "${to}.tmp" "${before}${ARG_APP_URL}${after}")
      file(COPY_FILE "${to}.tmp" "${to}" ONLY_IF_DIFFERENT)
      file(REMOVE "${to}.tmp")
    else()
      get_filename_component(to_dir "${to}" DIRECTORY)
      file(MAKE_DIRECTORY "${to_dir}")
      file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
    endif()
    list(APPEND staged "${to}")
  endforeach()

  file(GLOB_RECURSE existing LIST_DIRECTORIES false "${ARG_DESTINATION}/*")
  foreach(path IN LISTS existing)
    if(NOT path IN_LIST staged)
      file(REMOVE "${path}")
    endif()
  endforeach()
  if(ARG_FILES)
    set(${ARG_FILES} "${staged}" PARENT_SCOPE)
  endif()
endfunction()

# zev_asset_table(<library> SOURCE <folder> [APP_URL <url>] [DAMAGE <key>...])
# A static library defining app::embedded_assets() from the files below SOURCE. DAMAGE makes
# the named entries undecodable (test builds only).
function(zev_asset_table library)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE;APP_URL" "DAMAGE")
  set(stage_dir "${CMAKE_CURRENT_BINARY_DIR}/${library}/frontend")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${library}/embedded_assets.cpp")
  zev_stage_frontend(SOURCE "${ARG_SOURCE}" DESTINATION "${stage_dir}" APP_URL "${ARG_APP_URL}"
                     FILES staged)

  set(damage_args "")
  foreach(key IN LISTS ARG_DAMAGE)
    list(APPEND damage_args --damage "${key}")
  endforeach()
  zev_host_tool(asset_gen asset_gen_path)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${asset_gen_path}" --input "${stage_dir}" --output "${output}" ${damage_args}
    DEPENDS "${asset_gen_path}" ${staged}
    COMMENT "Generating the embedded asset table ${library}"
    VERBATIM)

  add_library(${library} STATIC "${output}")
  target_link_libraries(${library} PUBLIC shell_core)
  target_include_directories(${library} PUBLIC "${PROJECT_SOURCE_DIR}")  # src/generated_data.hpp
  zev_warnings(${library})
  if(TARGET host_tools)
    add_dependencies(${library} host_tools)
  endif()
endfunction()
