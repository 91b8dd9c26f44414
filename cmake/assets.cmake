# The embedded asset table: stages a front-end folder into the build tree (writing the web
# application address into the loading page) and compiles it into a library with asset_gen.

# Checks an address before it is written into the page's script: an absolute http(s) URL with
# nothing that could end the string or the script element.
function(zev_check_app_url url)
  if(NOT url MATCHES "^https?://[^/?#]+")
    message(FATAL_ERROR "ZEV_APP_URL '${url}' is not an absolute http:// or https:// address")
  endif()
  if(url MATCHES "[\"'\\\\<\n\r\t ]")
    message(FATAL_ERROR "ZEV_APP_URL '${url}' contains a quote, backslash, '<' or white space; "
                        "it is written into the loading page's script and must not")
  endif()
endfunction()

# zev_loading_page_background(<page> <out-var>)
# The background colour the loading page gives itself (the first `background:#rgb` or `#rrggbb`
# in it), as 0xRRGGBB: the window shows the same colour until the page paints.
function(zev_loading_page_background page out_var)
  file(READ "${page}" text)
  if(NOT text MATCHES "background(-color)?:[ ]*#([0-9a-fA-F]+)[; }\"]")
    message(FATAL_ERROR "${page}: no background:#rgb or #rrggbb colour")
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
    zev_check_app_url("${ARG_APP_URL}")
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
      set(declaration_start "var ORVANTA_APP_URL = \"")
      string(FIND "${page}" "${declaration_start}" start)
      if(start LESS 0)
        message(FATAL_ERROR "${from}: no `var ORVANTA_APP_URL = \"...\";` line for ZEV_APP_URL")
      endif()
      string(LENGTH "${declaration_start}" prefix_length)
      math(EXPR value_start "${start} + ${prefix_length}")
      string(SUBSTRING "${page}" ${value_start} -1 rest)
      string(FIND "${rest}" "\";" value_length)
      string(SUBSTRING "${page}" 0 ${value_start} before)
      string(SUBSTRING "${rest}" ${value_length} -1 after)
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
  zev_warnings(${library})
  if(TARGET host_tools)
    add_dependencies(${library} host_tools)
  endif()
endfunction()
