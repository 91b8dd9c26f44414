# Builds the Debian package from the install component "app" (cmake -P, see CMakeLists.txt):
# stage it under /usr and strip the program; add the documentation files; fill the control file
# with the dependencies that dpkg-shlibdeps finds for the program and the installed size; write
# the checksums; pack with root as owner of every file and SOURCE_DATE_EPOCH as every time.
file(REMOVE_RECURSE "${STAGING}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGING}"
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component app --prefix /usr
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Stripped as Debian's own packages are: no symbols, no compiler notes.
execute_process(
  COMMAND "${STRIP}" --remove-section=.comment --remove-section=.note "${STAGING}/${PROGRAM}"
  COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY "${STAGING}/${DOC_DIR}")
file(COPY ${DOC_FILES} DESTINATION "${STAGING}/${DOC_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# dpkg-shlibdeps reads a source package's control file (a minimal one in a scratch folder does)
# and finds the package's root by its DEBIAN folder.
file(MAKE_DIRECTORY "${STAGING}/DEBIAN")
set(_scratch "${STAGING}.shlibdeps")
file(REMOVE_RECURSE "${_scratch}")
file(WRITE "${_scratch}/debian/control" "Source: scratch\n\nPackage: scratch\nArchitecture: any\n")
execute_process(
  COMMAND "${DPKG_SHLIBDEPS}" -O "${STAGING}/${PROGRAM}"
  WORKING_DIRECTORY "${_scratch}"
  OUTPUT_VARIABLE _substvars OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${_scratch}")
if(NOT _substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${_substvars}")
endif()
set(DEB_DEPENDS "${CMAKE_MATCH_1}")

# Installed-Size in KiB, as dpkg-gencontrol counts it: each file rounded up to a KiB.
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${STAGING}" "${STAGING}/*")
list(SORT _files)
set(_kib 0)
set(_md5sums "")
foreach(path IN LISTS _files)
  file(SIZE "${STAGING}/${path}" _bytes)
  math(EXPR _kib "${_kib} + (${_bytes} + 1023) / 1024")
  file(MD5 "${STAGING}/${path}" _sum)
  string(APPEND _md5sums "${_sum}  ${path}\n")
endforeach()
set(DEB_INSTALLED_SIZE ${_kib})

# Folders as Debian has them, whatever the builder's umask.
file(GLOB_RECURSE _folders LIST_DIRECTORIES true "${STAGING}/*")
foreach(folder IN ITEMS "${STAGING}" ${_folders})
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
configure_file("${CONTROL_TEMPLATE}" "${STAGING}/DEBIAN/control" @ONLY)
file(WRITE "${STAGING}/DEBIAN/md5sums" "${_md5sums}")
file(CHMOD "${STAGING}/DEBIAN/control" "${STAGING}/DEBIAN/md5sums"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Every file and folder gets the build's date, whenever it was made or checked out, so the same
# commit packs to the same bytes. dpkg-deb dates its archive members by the same variable, and
# one compression thread splits the data the same way on every machine.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${STAGING}/*")
execute_process(
  COMMAND touch --no-dereference "--date=@${SOURCE_DATE_EPOCH}" "${STAGING}" ${_entries}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH}"
          "${DPKG_DEB}" --root-owner-group -Zxz --threads-max=1 --build "${STAGING}" "${OUTPUT}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
