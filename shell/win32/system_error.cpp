/*
 * Turns a Win32 error code or an HRESULT into one line of text. The text is the system's message
 * for the code, with trailing line breaks and spaces cut off, converted to UTF-8 and followed by
 * the code in brackets; when the system has no message, only the bracketed code remains.
 */
#include "shell/win32/system_error.hpp"

#include <cstdio>

#include "shell/win32/com.hpp"

namespace shell::win32 {
namespace {

std::string format_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  // Only the length the system reports is copied; when it finds no message, nothing is copied and
  // the text stays empty.
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  LocalFree(buffer);
  // System messages end with a line break that a one-line report does not want.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return to_utf8(text);
}

}  // namespace

std::string describe_system_error(DWORD code) {
  std::string text = format_message(code);
  if (!text.empty()) text += ' ';
  text += "(os error " + std::to_string(code) + ")";
  return text;
}

std::string describe_hresult(HRESULT result) {
  char code[16];
  // The cast lets %lX print the HRESULT's bits as unsigned, so E_FAIL shows as 0x80004005.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::string text = format_message(static_cast<DWORD>(result));
  if (!text.empty()) text += ' ';
  text += "(HRESULT ";
  text += code;
  text += ')';
  return text;
}

core::Error hresult_error(std::string_view what, HRESULT result) {
  return core::Error{std::string(what) + ": " + describe_hresult(result)};
}

}  // namespace shell::win32
