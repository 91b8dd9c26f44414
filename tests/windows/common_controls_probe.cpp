// Starts a program and reports which Common Controls its process loaded: the path of
// comctl32.dll in the process's module list and the file version of that very file.
// Version 6 is the file version 6.x on Windows. Wine ships its version-6 controls as the
// side-by-side assembly Microsoft.Windows.Common-Controls 6.0.x with a 5.81 version resource,
// so there the assembly folder the module was loaded from tells version 6 from the
// system folder's 5.x.
//
//   common_controls_probe <program.exe>
//
// Exits 0 when the process loaded version 6, 1 when it loaded another version or ended without
// loading comctl32.dll, 2 on a usage or system error. The program is ended afterwards.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Module {
  std::wstring path;
};

// comctl32.dll as the process's module list names it, if it is loaded yet.
std::optional<Module> find_comctl32(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;  // the loader is still at work
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<Module> found;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szModule, L"comctl32.dll") == 0) {
      found = Module{entry.szExePath};
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}

std::optional<VS_FIXEDFILEINFO> file_version(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed) {
    return std::nullopt;
  }
  return *fixed;
}

// The side-by-side Common Controls assembly of version 6, as its folder is named:
// <arch>_microsoft.windows.common-controls_6595b64144ccf1df_6.<...>
bool in_common_controls_6_assembly(std::wstring path) {
  std::transform(path.begin(), path.end(), path.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  const auto winsxs = path.find(L"\\winsxs\\");
  return winsxs != std::wstring::npos &&
         path.find(L"_microsoft.windows.common-controls_6595b64144ccf1df_6.", winsxs) !=
             std::wstring::npos;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: common_controls_probe <program.exe>\n", stderr);
    return 2;
  }
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "common_controls_probe: cannot start %ls (error %lu)\n", argv[1],
                 GetLastError());
    return 2;
  }

  // The program imports from comctl32.dll, so the loader maps it before the program's own code
  // runs; poll until it shows in the module list or the process ends. 30 s is far beyond need.
  std::optional<Module> module;
  for (int attempt = 0; attempt < 600 && !module; ++attempt) {
    module = find_comctl32(process.dwProcessId);
    if (!module && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  DWORD exit_code = 0;
  const bool ended = GetExitCodeProcess(process.hProcess, &exit_code) && exit_code != STILL_ACTIVE;
  if (!ended) {
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  if (!module) {
    std::fprintf(stderr, "FAIL: the process %s without loading comctl32.dll\n",
                 ended ? "ended" : "ran for 30 s");
    return 1;
  }
  const auto version = file_version(module->path);
  if (!version) {
    std::fprintf(stderr, "FAIL: %ls has no readable version\n", module->path.c_str());
    return 1;
  }
  const unsigned major = HIWORD(version->dwFileVersionMS);
  std::printf("comctl32.dll %u.%u.%u.%u loaded from %ls\n", major, LOWORD(version->dwFileVersionMS),
              HIWORD(version->dwFileVersionLS), LOWORD(version->dwFileVersionLS),
              module->path.c_str());
  if (major != 6 && !in_common_controls_6_assembly(module->path)) {
    std::fprintf(stderr, "FAIL: the process loaded Common Controls %u, expected 6\n", major);
    return 1;
  }
  return 0;
}
