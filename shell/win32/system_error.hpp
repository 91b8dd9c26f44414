// Turns Windows error codes into the shell's error type.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::win32 {

// The system's description of a Win32 error code, with the code in brackets
// ("Access is denied. (os error 5)").
std::string describe_system_error(DWORD code);
// The same for an HRESULT.
std::string describe_hresult(HRESULT result);

// "<what>: <the HRESULT's description>": a failed call as the shell's error.
core::Error hresult_error(std::string_view what, HRESULT result);

inline core::Error last_error() {
  return core::Error{describe_system_error(GetLastError())};
}

}  // namespace shell::win32
