# The shipped Windows executable is kept small (at most 768 KiB, which tools/pe_check.py
# checks): an optimised Windows build optimises for size and gives every function and datum a
# section of its own, so that the executable's link (zev_executable_resources) can drop what
# nothing uses. The code that runs for every asset request and bridge call is optimised for
# speed instead (zev_speed_critical). The Linux twin keeps the build type's optimisation.
if(WIN32)
  add_compile_options(-ffunction-sections -fdata-sections $<$<NOT:$<CONFIG:Debug>>:-Os>)
endif()

# zev_speed_critical(<target> <source>...): sources of <target> on the path of every request or
# call, optimised for speed whatever the rest of an optimised build is optimised for.
function(zev_speed_critical target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O2>")
endfunction()
