#include "shell/gtk/startup_platform.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace shell::gtk {
namespace {

core::Error system_error(int code) {
  return core::Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

class PosixThread final : public core::PlatformThread {
 public:
  explicit PosixThread(pthread_t thread) : m_thread(thread) {}
  ~PosixThread() override {
    if (!m_joined) {
      pthread_detach(m_thread);
    }
  }
  PosixThread(const PosixThread&) = delete;
  PosixThread& operator=(const PosixThread&) = delete;

  core::Result<void> join() override {
    if (const int rc = pthread_join(m_thread, nullptr); rc != 0) {
      return system_error(rc);
    }
    m_joined = true;
    return {};
  }

 private:
  pthread_t m_thread;
  bool m_joined = false;
};

void* thread_main(void* raw) noexcept {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

void PosixStartupPlatform::set_thread_description(std::string_view description) noexcept {
  // On Linux the main thread's name is the process name that ps, top and the desktop show:
  // renaming it "main" would hide the program, so only other threads are named.
  if (::gettid() == ::getpid()) {
    return;
  }
  // Linux keeps 15 characters and refuses longer names with ERANGE; cut rather than lose it.
  char name[16] = {};
  const auto length = std::min(description.size(), sizeof name - 1);
  std::memcpy(name, description.data(), length);
  (void)pthread_setname_np(pthread_self(), name);
}

core::Result<void> PosixStartupPlatform::fill_random(std::span<std::uint8_t> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return system_error(errno);
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

core::Result<std::unique_ptr<core::PlatformThread>> PosixStartupPlatform::spawn_thread(
    std::string_view, std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) {
    return system_error(rc);
  }
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  if (rc == 0) {
    rc = pthread_create(&thread, &attr, thread_main, owned.get());
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return system_error(rc);
  }
  owned.release();  // the thread owns the body now
  return std::unique_ptr<core::PlatformThread>(std::make_unique<PosixThread>(thread));
}

void PosixStartupPlatform::exit_process(int status) {
  ::_exit(status);
}

}  // namespace shell::gtk
