// The POSIX start-up platform on the real system: thread stack and name, and random bytes.
#include "shell/gtk/startup_platform.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace shell::gtk {
namespace {

TEST(PosixStartupPlatform, ThreadGetsTheRequestedStackAndItsOwnName) {
  PosixStartupPlatform platform;
  std::size_t stack = 0;
  std::string name;
  auto thread = platform.spawn_thread("ignored", core::startup_thread_stack_size, [&] {
    platform.set_thread_description("a-name-longer-than-fifteen");
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(thread) << thread.error().message;
  ASSERT_TRUE(thread.value()->join());
  EXPECT_EQ(stack, 8'388'608U);
  EXPECT_EQ(name, "a-name-longer-t");  // cut to what Linux keeps rather than dropped
}

TEST(PosixStartupPlatform, MainThreadKeepsTheProcessName) {
  PosixStartupPlatform platform;
  char before[32] = {};
  pthread_getname_np(pthread_self(), before, sizeof before);
  platform.set_thread_description("main");
  char after[32] = {};
  pthread_getname_np(pthread_self(), after, sizeof after);
  EXPECT_STREQ(after, before);
}

TEST(PosixStartupPlatform, ThreadThatCannotBeCreatedReportsTheSystemError) {
  PosixStartupPlatform platform;
  // A stack below PTHREAD_STACK_MIN is refused with EINVAL before any thread exists.
  auto thread = platform.spawn_thread("tiny", 1, [] { ADD_FAILURE() << "must not run"; });
  ASSERT_FALSE(thread);
  EXPECT_EQ(thread.error().message, "Invalid argument (os error 22)");
}

TEST(PosixStartupPlatform, RandomBytesDifferBetweenDraws) {
  PosixStartupPlatform platform;
  std::array<std::uint8_t, 16> first{};
  std::array<std::uint8_t, 16> second{};
  ASSERT_TRUE(platform.fill_random(first));
  ASSERT_TRUE(platform.fill_random(second));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace shell::gtk
