// Reads a program's dialog from another process, as a screen reader would: starts the program,
// waits for its top-level window titled "Error", and writes the window and each window inside it
// as one JSON line (class, control id, style, visibility, text). Then it presses the dialog's OK
// button and writes how the program ended.
//
//   dialog_probe <program.exe>
//
// Exits 0 when it read a dialog and the program ended after OK, 1 otherwise, 2 on a usage or
// system error. A program still running at the end is ended.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_text.hpp"

namespace {

using Json = nlohmann::json;
using probe::class_of;
using probe::text_of;
using probe::utf8;

Json describe(HWND window) {
  return {{"class", utf8(class_of(window))},
          {"id", GetDlgCtrlID(window)},
          {"style", static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE))},
          {"visible", IsWindowVisible(window) != FALSE},
          {"text", utf8(text_of(window))}};
}

struct Search {
  DWORD process;
  HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && IsWindowVisible(window) && text_of(window) == L"Error") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
  reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
  return TRUE;
}

void print(const Json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: dialog_probe <program.exe>\n", stderr);
    return 2;
  }
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "dialog_probe: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }

  // The dialog appears once the program has looked for the runtime; a minute is far beyond need.
  Search search{process.dwProcessId};
  for (int attempt = 0; attempt < 600 && search.found == nullptr; ++attempt) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(&find_dialog, reinterpret_cast<LPARAM>(&search));
  }

  int result = 1;
  if (search.found != nullptr) {
    Json dialog = describe(search.found);
    dialog["window"] = "dialog";
    print(dialog);
    std::vector<HWND> children;
    EnumChildWindows(search.found, &collect, reinterpret_cast<LPARAM>(&children));
    HWND ok = nullptr;
    for (HWND child : children) {
      print(describe(child));
      if (class_of(child) == L"Button" && text_of(child) == L"OK") ok = child;
    }
    if (ok != nullptr) {
      // As a click on the button does: the button's notification to its dialog.
      PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED),
                   reinterpret_cast<LPARAM>(ok));
      if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) result = 0;
    }
  }

  DWORD exit_code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &exit_code);
  if (exit_code == STILL_ACTIVE) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    print({{"ended", false}});
  } else {
    print({{"ended", true}, {"exit_code", exit_code}});
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
