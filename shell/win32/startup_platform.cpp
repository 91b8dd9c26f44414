#include "shell/win32/startup_platform.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

// ProcessPrng lives in bcryptprimitives.dll, which a process need not have loaded yet.
ProcessPrngFn process_prng() noexcept {
  static const auto fn = system_function<ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
  return fn;
}

// Where ProcessPrng is missing (Wine 8 among them): RtlGenRandom, which advapi32 exports as
// SystemFunction036. The program imports advapi32 anyway, so this loads no DLL, unlike
// BCryptGenRandom, whose bcrypt.dll makes Wine start a whole cryptography library. Bound at run
// time, as the name is not promised to stay.
RtlGenRandomFn rtl_gen_random() noexcept {
  static const auto fn = system_function<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
  return fn;
}

class Win32Thread final : public core::PlatformThread {
 public:
  explicit Win32Thread(HANDLE handle) noexcept : m_handle(handle) {}
  ~Win32Thread() override {
    if (m_handle != nullptr) CloseHandle(m_handle);
  }
  Win32Thread(const Win32Thread&) = delete;
  Win32Thread& operator=(const Win32Thread&) = delete;

  core::Result<void> join() override {
    // Deliberately no message pumping: nothing on this thread owns a window yet.
    const DWORD waited = WaitForSingleObject(m_handle, INFINITE);
    const DWORD error = waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : GetLastError();
    CloseHandle(std::exchange(m_handle, nullptr));
    if (waited != WAIT_OBJECT_0) return core::Error{describe_system_error(error)};
    return {};
  }

 private:
  HANDLE m_handle;
};

DWORD WINAPI thread_main(void* parameter) noexcept {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

void Win32StartupPlatform::set_thread_description(std::string_view description) noexcept {
  static const auto fn =
      system_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
  if (fn == nullptr) return;
  try {
    fn(GetCurrentThread(), to_wide(description).c_str());
  } catch (...) {
    // A name that cannot be converted is simply not applied.
  }
}

core::Result<void> Win32StartupPlatform::fill_random(std::span<std::uint8_t> out) noexcept {
  if (out.empty()) return {};
  if (const ProcessPrngFn prng = process_prng()) {
    // Documented to always succeed.
    prng(out.data(), out.size());
    return {};
  }
  const RtlGenRandomFn gen_random = rtl_gen_random();
  if (gen_random == nullptr) return core::Error{"neither ProcessPrng nor RtlGenRandom is there"};
  if (!gen_random(out.data(), static_cast<ULONG>(out.size()))) {
    return core::Error{"RtlGenRandom failed"};
  }
  return {};
}

core::Result<std::unique_ptr<core::PlatformThread>> Win32StartupPlatform::spawn_thread(
    std::string_view /*name*/, std::size_t stack_size, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE handle = CreateThread(nullptr, stack_size, &thread_main, owned.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) return last_error();
  owned.release();  // The thread owns its body now.
  return std::unique_ptr<core::PlatformThread>(std::make_unique<Win32Thread>(handle));
}

void write_standard_error(std::string_view text) noexcept {
  HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  // A GUI process usually has no standard error: the text is lost, which counts as success.
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    if (!WriteFile(stream, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void Win32StartupPlatform::exit_process(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace shell::win32
