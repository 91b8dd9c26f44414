# Builds of one commit come out byte for byte the same, wherever and whenever they are made.
#
# ZEV_SOURCE_DATE_EPOCH is the one time a build writes into anything it ships: the
# SOURCE_DATE_EPOCH of the environment when it is set, otherwise the last commit's time. The
# configure step's own time stamps (string(TIMESTAMP)) take it too. A new commit configures
# again, so the dates follow the commit.
#
# Paths: the compiler writes the source and build folders into debug information and
# std::source_location as ".", so a build in another folder makes the same objects.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ZEV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(_commit_time "")
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_CURRENT_LIST_DIR}/.." log -1
                            --format=%ct
                    OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _git_status ERROR_QUIET)
    if(_git_status EQUAL 0)
      # HEAD, and the reflog that every commit and checkout appends to.
      foreach(name IN ITEMS HEAD logs/HEAD)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_CURRENT_LIST_DIR}/.." rev-parse
                                --path-format=absolute --git-path "${name}"
                        OUTPUT_VARIABLE _git_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${_git_file}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_git_file}")
        endif()
      endforeach()
    else()
      set(_commit_time "")
    endif()
  endif()
  if(_commit_time MATCHES "^[0-9]+$")
    set(ZEV_SOURCE_DATE_EPOCH "${_commit_time}")
  else()
    # A source tree without its history: the configure time, which no other build repeats.
    string(TIMESTAMP ZEV_SOURCE_DATE_EPOCH "%s" UTC)
    message(STATUS "No commit to date this build by: packages carry today's date; set "
                   "SOURCE_DATE_EPOCH for a build that can be made again")
  endif()
endif()
if(NOT ZEV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${ZEV_SOURCE_DATE_EPOCH}' is not a number of seconds")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${ZEV_SOURCE_DATE_EPOCH}")

# The later map wins where both match, so a build folder inside the source folder is ".".
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
# GCC writes a system header's folder (a library's, such as .deps/mingw64) by its real path when
# that is shorter, so a library folder reached through a link would leave its real place in the
# objects, mapped or not, depending on the length of the path to the checkout.
add_compile_options(
  "$<$<OR:$<COMPILE_LANG_AND_ID:C,GNU>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:-fno-canonical-system-headers>")
