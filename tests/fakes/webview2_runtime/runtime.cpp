// The stand-in's own machinery: the log every test reads, the modes a test sets, the message loop
// through which completions and the control file's operations run, and the DLL's end.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

// The log is appended with one WriteFile per line, so it survives the C runtime's end.
HANDLE& log_handle() {
  // Opened once, on the first call. With the variable unset or empty, the handle stays
  // INVALID_HANDLE_VALUE and record writes nothing. FILE_APPEND_DATA puts every write at the
  // file's end, and the share flags let a test read the log while this handle is still open.
  static HANDLE handle = [] {
    const auto path = environment_variable(L"ZEV_FAKE_WEBVIEW2_LOG");
    if (!path || path->empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  return handle;
}

const std::vector<std::string>& modes() {
  // The modes variable is split on commas once per loaded copy of the DLL, so it must be set
  // before the DLL is loaded. Empty pieces are skipped. For "a,b": start 0 finds end 1 and gives
  // "a", then start 2 finds no comma, so end becomes 3 and gives "b", then start 4 ends the loop.
  // Empty text pushes nothing.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> result;
    const std::string text =
        to_utf8(environment_variable(L"ZEV_FAKE_WEBVIEW2_MODES").value_or(L""));
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) result.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }();
  return list;
}

// Completions wait here; each posted message runs the oldest, so they run in the order asked.
std::deque<std::function<void()>>& pending() {
  static std::deque<std::function<void()>> queue;
  return queue;
}

// The run-later message sits in the WM_APP range, so it cannot clash with a system message sent to
// this private window.
constexpr UINT run_later_message = WM_APP + 1;
constexpr UINT_PTR control_timer = 1;
constexpr wchar_t dispatcher_class[] = L"ZevFakeWebView2Dispatcher";

void poll_control();

// Exceptions must not cross the window procedure, so they are logged and swallowed. One posted
// message runs one queued item. The item is moved out and popped before it runs, so work that
// posts more work appends behind it. After drop_pending_work, messages already posted find an
// empty queue and do nothing.
LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    if (message == run_later_message) {
      if (pending().empty()) return 0;
      auto work = std::move(pending().front());
      pending().pop_front();
      work();
      return 0;
    }
    if (message == WM_TIMER && wparam == control_timer) {
      poll_control();
      return 0;
    }
  } catch (const std::exception& error) {
    record({{"event", "stand_in_error"}, {"where", "message loop"}, {"what", error.what()}});
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window of the calling thread, through which asynchronous completions run.
HWND& dispatcher() {
  static HWND window = nullptr;
  return window;
}

// The window is created lazily by the first thread that needs it and belongs to that thread.
// Completions therefore run only while that thread pumps its messages. The class is registered on
// first use and is unregistered only in DllMain.
HWND dispatcher_window() {
  if (dispatcher() != nullptr) return dispatcher();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = dispatcher_proc;
  window_class.hInstance = module_instance();
  window_class.lpszClassName = dispatcher_class;
  RegisterClassExW(&window_class);
  dispatcher() = CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 module_instance(), nullptr);
  return dispatcher();
}

// Counts control-file lines already consumed, blank and malformed ones included, across every poll
// of this copy of the DLL.
std::size_t& control_lines_done() {
  static std::size_t count = 0;
  return count;
}

// A process can hold two client DLLs at once, as after an update of the runtime: the newest one
// reads the control file, from the line where the one before it stopped. The process-wide
// variable names the reader ("<module>:<lines done>").
constexpr wchar_t control_owner_variable[] = L"ZEV_FAKE_WEBVIEW2_CONTROL_OWNER";

// The module's base address in decimal tells apart two copies of the DLL loaded in one process.
std::string module_tag() {
  return std::to_string(reinterpret_cast<std::uintptr_t>(module_instance()));
}

void claim_control() {
  if (const auto owner = environment_variable(control_owner_variable)) {
    const std::string text = to_utf8(*owner);
    const auto colon = text.find(':');
    if (colon != std::string::npos && text.substr(0, colon) != module_tag()) {
      control_lines_done() = std::stoul(text.substr(colon + 1));
    }
  }
}

// Writes "<own tag>:<count>", which makes this module the reader. It runs before each operation,
// so a DLL loaded by that operation resumes after the current line.
void publish_control() {
  const std::string owner = module_tag() + ':' + std::to_string(control_lines_done());
  SetEnvironmentVariableW(control_owner_variable, to_wide(owner).c_str());
}

bool owns_control() {
  const auto owner = environment_variable(control_owner_variable);
  // The colon is part of the prefix, so a tag "12" does not match an owner "123:4".
  return owner && to_utf8(*owner).starts_with(module_tag() + ':');
}

// Runs every 50 ms from the timer. Once another module owns the file, this copy kills its timer
// and never reads again. Each round rereads the whole file and skips the lines already counted.
void poll_control() {
  if (!owns_control()) {
    KillTimer(dispatcher_window(), control_timer);
    return;
  }
  const auto path = environment_variable(L"ZEV_FAKE_WEBVIEW2_CONTROL");
  if (!path) return;
  std::FILE* file = _wfopen(path->c_str(), L"rb");
  if (file == nullptr) return;
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);

  // Only whole lines count; a line still being written waits for the next round.
  std::size_t line_number = 0;
  std::size_t start = 0;
  // Text after the last newline is never taken. "a\nb" yields only "a", and "b" waits for its
  // newline.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The count rises before the line is parsed, so a blank or malformed line is consumed once and
    // never retried.
    if (line_number++ < control_lines_done()) continue;
    ++control_lines_done();
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    Json op = Json::parse(line, nullptr, false);
    if (op.is_discarded() || !op.is_object()) {
      record({{"event", "stand_in_error"}, {"where", "control"}, {"line", line}});
      continue;
    }
    publish_control();
    // The op and its id are logged before the operation runs, so a test can match its request even
    // if the operation throws.
    record({{"event", "control"}, {"op", op.value("op", "")}, {"id", op.value("id", Json())}});
    try {
      run_operation(op);
    } catch (const std::exception& error) {
      record({{"event", "stand_in_error"}, {"where", "control"}, {"what", error.what()}});
    }
    // An operation may have made the next client DLL the reader.
    if (!owns_control()) return;
  }
}

// Seconds since 1970, as the benchmark's own clock counts them.
double unix_seconds(const FILETIME& time) {
  // The two halves join into one 64-bit count of 100 ns ticks. Dividing by 1e7 gives seconds, so
  // ticks_to_1970 plus 1e7 ticks comes out as 1.0.
  const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t ticks_to_1970 = 116444736000000000ULL;  // 100 ns ticks from 1601
  return static_cast<double>(ticks - ticks_to_1970) / 1e7;
}

}  // namespace

// Every line gets a "seq" numbered 1, 2, … in file order. The counter rises only while the log is
// open. The replace handler turns invalid UTF-8 into replacement characters instead of throwing
// during dump.
void record(Json event) {
  const HANDLE file = log_handle();
  if (file == INVALID_HANDLE_VALUE) return;
  static long sequence = 0;
  event["seq"] = ++sequence;
  if (mode("timed")) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    event["time"] = unix_seconds(now);
    FILETIME created, exited, kernel, user;
    // A sequence of 1 marks the first line written, which alone carries the process's creation
    // time.
    if (sequence == 1 && GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
      event["process_created"] = unix_seconds(created);
    }
  }
  std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The "event" and "what" keys overwrite any keys of the same name already in detail.
void violation(std::string what, Json detail) {
  detail["event"] = "violation";
  detail["what"] = std::move(what);
  record(std::move(detail));
}

Json text_or_null(const wchar_t* text) {
  return text == nullptr ? Json(nullptr) : Json(to_utf8(text));
}

// Only exact items match, so an item "fail=x" does not make mode("fail") true.
bool mode(std::string_view name) {
  for (const auto& item : modes()) {
    if (item == name) return true;
  }
  return false;
}

// With modes "fail=A,fail=B,fail", this returns {"A","B"}. A bare "fail" is left out, while
// "fail=" gives an empty value.
std::vector<std::string> mode_values(std::string_view name) {
  std::vector<std::string> values;
  for (const auto& item : modes()) {
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
      values.push_back(item.substr(name.size() + 1));
    }
  }
  return values;
}

// The item is queued before the post. If the post fails, the item is removed again, so queued
// items and posted messages stay one to one.
void post_later(std::function<void()> work) {
  pending().push_back(std::move(work));
  if (!PostMessageW(dispatcher_window(), run_later_message, 0, 0)) {
    pending().pop_back();
    record({{"event", "stand_in_error"}, {"where", "PostMessageW"}});
  }
}

void drop_pending_work() noexcept {
  // What the completions hold is released; those that stay in the queue are dropped with them.
  std::deque<std::function<void()>> dropped;
  // The swapped-out queue is destroyed when this function returns, releasing everything its
  // completions captured.
  std::swap(dropped, pending());
}

void start_control() {
  // The window is made before the guard so the timer has a window to belong to. The started flag
  // then limits the claim and the timer to once per copy of the DLL.
  const HWND window = dispatcher_window();
  static bool started = false;
  if (std::exchange(started, true)) return;
  claim_control();
  publish_control();
  SetTimer(window, control_timer, 50, nullptr);
}

// The address of this very function identifies the module that contains it. The unchanged-refcount
// flag means there is nothing to free afterwards.
HINSTANCE module_instance() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&module_instance), &module);
  return module;
}

// Tells an unset variable (nullopt) from a set but empty one (empty string). The error code is
// cleared first because it is checked after a zero return. For "ab", the first call gives 3 (with
// the terminator) and the second gives 2, and the resize drops the terminator.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

// A call from another thread is logged as a violation and refused with RPC_E_WRONG_THREAD.
HRESULT on_owner_thread(DWORD owner, const char* interface_name) noexcept {
  if (GetCurrentThreadId() == owner) return S_OK;
  violation("a call from a thread other than the environment's",
            {{"interface", interface_name}, {"thread", GetCurrentThreadId()}});
  return RPC_E_WRONG_THREAD;
}

namespace {
// Holds failures still owed, per method name. std::less<> lets a string_view look up entries
// without building a string.
std::map<std::string, int, std::less<>>& pending_failures() {
  static std::map<std::string, int, std::less<>> failures;
  return failures;
}
}  // namespace

void inject_failures(std::string method, int times) {
  // Counts add up, so two injections of 1 make the next two calls fail.
  pending_failures()[std::move(method)] += times;
}

// A "fail=<method>" mode fails every call and uses up no count. Otherwise one owed failure is
// consumed per call. Each failure is logged either way.
bool injected_failure(std::string_view method) {
  bool fails = false;
  for (const auto& name : mode_values("fail")) fails = fails || name == method;
  if (!fails) {
    auto found = pending_failures().find(method);
    if (found != pending_failures().end() && found->second > 0) {
      --found->second;
      fails = true;
    }
  }
  if (fails) record({{"event", "injected_failure"}, {"method", std::string(method)}});
  return fails;
}

HRESULT unused(const char* interface_name, const char* method) {
  record({{"event", "unimplemented_call"}, {"interface", interface_name}, {"method", method}});
  return E_NOTIMPL;
}

// Null arguments are refused before anything is stored. Tokens come from a counter that only
// rises, so a table never hands out the same token twice. The handler is held through HostRef.
HRESULT EventTable::add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  m_entries.push_back({event, m_next, HostRef<IUnknown>::receive(handler, event)});
  token->value = m_next++;
  record({{"event", "handler_added"}, {"on", m_owner}, {"name", event}});
  return S_OK;
}

HRESULT EventTable::remove(const char* event, EventRegistrationToken token) {
  // An entry is removed only when both the event name and the token match. An unknown token
  // removes nothing but still logs and returns S_OK.
  std::erase_if(m_entries, [&](const Entry& entry) {
    return entry.event == event && entry.token == token.value;
  });
  record({{"event", "handler_removed"}, {"on", m_owner}, {"name", event}});
  return S_OK;
}

HRESULT out_string(std::wstring_view text, LPWSTR* out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = shell::win32::co_task_copy(text);
  return S_OK;
}

// On success the host's string is copied and freed, which takes ownership. Memory from another
// allocator is logged and copied but not freed, because CoTaskMemFree must not be used on it. A
// null pointer gives nullopt.
std::optional<std::wstring> take_host_string(LPWSTR text, const char* what) {
  if (text == nullptr) return std::nullopt;
  ComPtr<IMalloc> allocator;
  // DidAlloc answers 1 only for memory of the task allocator.
  if (FAILED(CoGetMalloc(1, allocator.put())) || allocator->DidAlloc(text) != 1) {
    violation("a string the host returned was not allocated with CoTaskMemAlloc",
              {{"string", what}});
    return std::wstring(text);
  }
  std::wstring copy(text);
  CoTaskMemFree(text);
  return copy;
}

// Takes three bytes at a time as four 6-bit indices, and pads the tail with '='. One byte 0x4D
// gives n = 0x4D0000, indices 19 and 16, and so "TQ==". Empty input gives an empty string.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63],
            alphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned n = bytes[i] << 16;
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace fake

// The DLL's end, by FreeLibrary (`reserved` null) or with the process: what is still alive is a
// leak of the host's.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    // A non-null reserved value means the process is ending. In that case windows and classes are
    // left alone, and only the log is closed.
    fake::report_unload(reserved != nullptr);
    if (reserved == nullptr) {
      // Window procedures go with the DLL; a later copy of it must register its own.
      if (fake::dispatcher() != nullptr) DestroyWindow(std::exchange(fake::dispatcher(), nullptr));
      UnregisterClassW(fake::dispatcher_class, fake::module_instance());
      fake::forget_window_classes();
    }
    // The handle is reset after closing, so a later record call writes nothing instead of using a
    // closed handle.
    if (fake::log_handle() != INVALID_HANDLE_VALUE) {
      CloseHandle(std::exchange(fake::log_handle(), INVALID_HANDLE_VALUE));
    }
  }
  return TRUE;
}
