// Reads and presses the installer's windows from another process, as a screen reader or a
// user's click would, so the installer's tests need no pixel positions and no keyboard focus:
//
//   window_probe show <title>               one JSON line per visible top-level window whose
//                                           title is <title> (trailing spaces aside): its handle,
//                                           process, text, place on the screen (with and
//                                           without its frame) and every control inside it
//   window_probe click <window> <button>    clicks the enabled button with that text ('&' aside)
//   window_probe check <window> <box> <0|1> ticks or clears a check box
//   window_probe run <command line>         runs the command line (one argument) exactly as
//                                           written and ends with its exit code
//
// Exits 0 when it did what it was asked, 1 when the window or control is not there (yet), 2 on
// a usage or system error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_text.hpp"

namespace {

using Json = nlohmann::json;
using probe::class_of;
using probe::text_of;
using probe::utf8;

// A control's text as the user reads it: without the '&' that marks its access key.
std::wstring label_of(HWND window) {
  std::wstring label;
  for (const wchar_t c : text_of(window)) {
    if (c != L'&') label += c;
  }
  return label;
}

std::wstring trimmed(std::wstring text) {
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

BOOL CALLBACK collect(HWND window, LPARAM windows) {
  reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  return TRUE;
}

std::vector<HWND> children_of(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, &collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// Where the window is on the screen: left, top, right, bottom.
Json rect_of(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

// Where its client area is on the screen: the window without its frame and caption.
Json client_rect_of(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

Json describe(HWND window) {
  Json control = {{"class", utf8(class_of(window))},
                  {"id", GetDlgCtrlID(window)},
                  {"text", utf8(text_of(window))},
                  {"visible", IsWindowVisible(window) != FALSE},
                  {"enabled", IsWindowEnabled(window) != FALSE},
                  {"rect", rect_of(window)}};
  if (class_of(window) == L"Button") {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(window, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    control["checked"] = state == BST_CHECKED;
  }
  return control;
}

int show(const std::wstring& title) {
  std::vector<HWND> windows;
  EnumWindows(&collect, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    if (!IsWindowVisible(window) || trimmed(text_of(window)) != title) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    Json line = {{"window", reinterpret_cast<std::uintptr_t>(window)},
                 {"process", process},
                 {"text", utf8(text_of(window))},
                 {"rect", rect_of(window)},
                 {"client", client_rect_of(window)},
                 {"controls", Json::array()}};
    for (HWND child : children_of(window)) line["controls"].push_back(describe(child));
    std::printf("%s\n", line.dump().c_str());
  }
  return 0;
}

// The visible button with that label inside the window, or null.
HWND find_button(HWND window, const std::wstring& label) {
  for (HWND child : children_of(window)) {
    if (class_of(child) == L"Button" && IsWindowVisible(child) && label_of(child) == label) {
      return child;
    }
  }
  return nullptr;
}

int click(HWND window, const std::wstring& label) {
  HWND button = find_button(window, label);
  if (button == nullptr || !IsWindowEnabled(button)) return 1;
  // As a click does: the button's notification to the window it belongs to. Posted, because the
  // click may end the window.
  PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  return 0;
}

int check(HWND window, const std::wstring& label, bool ticked) {
  HWND box = find_button(window, label);
  if (box == nullptr) return 1;
  const WPARAM state = ticked ? BST_CHECKED : BST_UNCHECKED;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(box, BM_SETCHECK, state, 0, SMTO_ABORTIFHUNG, 5000, &result);
  SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
  return result == state ? 0 : 1;
}

int run(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "window_probe: cannot run %ls (error %lu)\n", command_line.c_str(),
                 GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 2;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exit_code);
}

HWND window_from(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

int usage() {
  std::fputs(
      "usage: window_probe show <title>\n"
      "       window_probe click <window> <button>\n"
      "       window_probe check <window> <box> <0|1>\n"
      "       window_probe run \"<command line>\"\n",
      stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  const std::wstring command = argv[1];
  if (command == L"show" && argc == 3) return show(argv[2]);
  if (command == L"click" && argc == 4) return click(window_from(argv[2]), argv[3]);
  if (command == L"check" && argc == 5) {
    return check(window_from(argv[2]), argv[3], std::wstring(argv[4]) == L"1");
  }
  // The whole command line comes as one argument and is not quoted again, so forms such as the
  // uninstaller's `_?=<folder>`, which must not be quoted, reach the program as written.
  if (command == L"run" && argc == 3) return run(argv[2]);
  return usage();
}
