# Authenticode signatures on the Windows files (the program, the installer and its uninstaller)
# with Debian's osslsigncode, when the build names a certificate:
#   ZEV_SIGN_PKCS12          the PKCS#12 file with the signing key and its certificate chain
#   ZEV_SIGN_PASSWORD_FILE   a file that holds the PKCS#12 file's password; the password never
#                            stands on a command line, where build logs would keep it
#   ZEV_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional)
# Without ZEV_SIGN_PKCS12 nothing is signed. Sets ZEV_SIGN_COMMAND, a COMMAND to which the file
# to sign is appended, empty when nothing is signed.
set(ZEV_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file to sign the Windows files with; empty: no signing")
set(ZEV_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File that holds the PKCS#12 file's password")
set(ZEV_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures (optional)")

set(ZEV_SIGN_COMMAND "")
if(NOT ZEV_SIGN_PKCS12)
  return()
endif()
foreach(setting IN ITEMS ZEV_SIGN_PKCS12 ZEV_SIGN_PASSWORD_FILE)
  if(NOT ${setting} OR NOT EXISTS "${${setting}}" OR IS_DIRECTORY "${${setting}}")
    message(FATAL_ERROR "${setting} must name a file, not '${${setting}}'")
  endif()
endforeach()
find_program(ZEV_OSSLSIGNCODE osslsigncode REQUIRED)

# The signing time is the build's own date, so that the same commit signed with the same key
# gives the same files. A time-stamp server answers with its own time, which no build repeats.
if(ZEV_SIGN_TIMESTAMP_URL)
  set(ZEV_SIGN_TIME_ARGS "-ts;${ZEV_SIGN_TIMESTAMP_URL}")
else()
  set(ZEV_SIGN_TIME_ARGS "-time;${ZEV_SOURCE_DATE_EPOCH}")
endif()
set(ZEV_SIGN_SCRIPT "${CMAKE_BINARY_DIR}/sign_file.cmake")
configure_file("${CMAKE_CURRENT_LIST_DIR}/sign_file.cmake.in" "${ZEV_SIGN_SCRIPT}" @ONLY)
set(ZEV_SIGN_COMMAND COMMAND "${CMAKE_COMMAND}" -P "${ZEV_SIGN_SCRIPT}")
