# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX threads flavour (std::thread and
# friends need it). Brotli, built for Windows by scripts/build-windows-deps.sh, lives under
# ZEV_MINGW_PREFIX (default: .deps/mingw64 in the source tree).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zev_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zev_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zev_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_zev_triple}-windres)
set(CMAKE_AR ${_zev_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zev_triple}-ranlib CACHE FILEPATH "")

if(NOT ZEV_MINGW_PREFIX)
  get_filename_component(ZEV_MINGW_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.deps/mingw64" ABSOLUTE)
endif()
set(ZEV_MINGW_PREFIX "${ZEV_MINGW_PREFIX}" CACHE PATH "Prefix of the libraries built for Windows")
# try_compile projects see the toolchain again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEV_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_zev_triple} "${ZEV_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthread linked in statically,
# so no DLL of ours ships beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
