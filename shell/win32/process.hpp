// What the running process knows of itself: its executable file and its environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

// The running executable's full path; nothing when it cannot be determined.
std::optional<std::wstring> executable_path();

// The folder that holds the running executable; nothing when it cannot be determined.
std::optional<std::wstring> executable_folder();

// A variable of the process environment as it is now (the C runtime's copy would miss changes
// made through SetEnvironmentVariableW); nothing when it is not set.
std::optional<std::wstring> environment_variable(std::wstring_view name);

}  // namespace shell::win32
