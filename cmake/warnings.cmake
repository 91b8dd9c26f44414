# Project-wide warning flags. CI turns warnings into errors with -DZEV_WERROR=ON.
option(ZEV_WERROR "Treat warnings as errors" OFF)

function(zev_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(ZEV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
