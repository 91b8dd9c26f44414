/*
 * Exercises the Win32 start-up platform and the icon conversion against the running system: random
 * draws, a spawned thread's stack reservation, the current thread's description, and an RGBA icon
 * read back through GDI. Each test builds its own platform, so the tests share no state.
 */
#include "shell/win32/startup_platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>

#include "shell/win32/window.hpp"

namespace shell::win32 {
namespace {

TEST(StartupPlatform, RandomBytesDifferBetweenDraws) {
  Win32StartupPlatform platform;
  std::array<std::uint8_t, 16> first{};
  std::array<std::uint8_t, 16> second{};
  ASSERT_TRUE(platform.fill_random(first));
  ASSERT_TRUE(platform.fill_random(second));
  // Two 16-byte draws match by chance with probability 2^-128; the second check catches a call
  // that reports success but leaves the zero-initialised buffer untouched.
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<std::uint8_t, 16>{}));
}

// The start-up thread gets its 8 MiB as a reservation: a body that uses several MiB of stack
// runs where the 1 MiB default would overflow.
TEST(StartupPlatform, ThreadHasTheRequestedStack) {
  Win32StartupPlatform platform;
  std::atomic<bool> ran = false;
  auto thread = platform.spawn_thread("test", core::startup_thread_stack_size, [&ran]() noexcept {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    // The limits span the thread's whole reserved stack, so their difference is the reservation,
    // not what is committed so far.
    ran = high - low >= core::startup_thread_stack_size;
  });
  ASSERT_TRUE(thread) << thread.error().message;
  ASSERT_TRUE(thread.value()->join());
  EXPECT_TRUE(ran);
}

TEST(StartupPlatform, ThreadDescriptionIsApplied) {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time so the test still loads where kernel32 lacks it.
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "no thread descriptions on this system";
  Win32StartupPlatform platform;
  platform.set_thread_description("main");
  PWSTR description = nullptr;
  ASSERT_TRUE(SUCCEEDED(get_description(GetCurrentThread(), &description)));
  EXPECT_STREQ(description, L"main");
  LocalFree(description);
}

// The window icon's pixels reach Windows in its own byte order (blue, green, red, alpha).
TEST(WindowIcon, RgbaBecomesBgra) {
  std::array<std::uint8_t, 4 * 4 * 4> rgba{};
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0xF0;      // red
    rgba[i + 1] = 0x80;  // green
    rgba[i + 2] = 0x10;  // blue
    rgba[i + 3] = 0xFF;
  }
  const core::Icon icon{rgba, 4, 4};
  HICON handle = create_icon_from_rgba(icon);
  ASSERT_NE(handle, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(handle, &info));
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = 4;
  // A negative height asks GetDIBits for top-down rows, so bgra[0..3] is the top-left pixel.
  header.bmiHeader.biHeight = -4;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::array<std::uint8_t, 4 * 4 * 4> bgra{};
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, 4, bgra.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Everything is released before the ASSERTs, which would return early and leak these handles.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(handle);
  ASSERT_EQ(rows, 4);
  // Red 0xF0, green 0x80, blue 0x10 come back as 0x10, 0x80, 0xF0: red and blue swapped, alpha
  // kept.
  EXPECT_EQ(bgra[0], 0x10);
  EXPECT_EQ(bgra[1], 0x80);
  EXPECT_EQ(bgra[2], 0xF0);
  EXPECT_EQ(bgra[3], 0xFF);

  // A pixel buffer of the wrong size makes no icon.
  EXPECT_EQ(create_icon_from_rgba(core::Icon{rgba, 5, 4}), nullptr);
}

}  // namespace
}  // namespace shell::win32
