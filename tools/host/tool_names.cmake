# The host tools, by executable name. tools/CMakeLists.txt needs the list in a cross build.
set(ZEV_HOST_TOOL_NAMES "" CACHE INTERNAL "")
list(APPEND ZEV_HOST_TOOL_NAMES icon_build)
list(APPEND ZEV_HOST_TOOL_NAMES asset_gen)
