// What the running process knows of itself: its executable file and its environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

// Restricts every later DLL search of the process, by the system's code as by ours, to System32
// (a full path still loads what it names): a DLL lying beside the program, in the current folder
// or on the search path never loads. Called before anything else; the program's static imports
// are all KnownDLLs, so nothing could have come from elsewhere before it.
void restrict_dll_search() noexcept;

// A function of a system DLL, bound at run time rather than imported: from the module when the
// process has it already, else from System32 only, and then kept for the process's life.
// `symbol` is a name, or an ordinal through MAKEINTRESOURCEA. Null when either is missing.
void* system_procedure(const wchar_t* dll, const char* symbol) noexcept;

// The same, as the function type the caller names.
template <class Fn>
Fn system_function(const wchar_t* dll, const char* symbol) noexcept {
  return reinterpret_cast<Fn>(system_procedure(dll, symbol));
}

// The running executable's full path; nothing when it cannot be determined.
std::optional<std::wstring> executable_path();

// The folder that holds the running executable; nothing when it cannot be determined.
std::optional<std::wstring> executable_folder();

// A variable of the process environment as it is now (the C runtime's copy would miss changes
// made through SetEnvironmentVariableW); nothing when it is not set.
std::optional<std::wstring> environment_variable(std::wstring_view name);

}  // namespace shell::win32
