/*
 * Tests DPI scaling for the main window. `client_size_at_dpi` scales the first two `WindowSizes`
 * values by dpi/96; for example, at 120 dpi 1360×860 becomes 1700×1075. `scale_to_dpi` rounds to
 * the nearest pixel, and `window_size_for_client` grows a client size by the window frame.
 */
#include "shell/win32/dpi.hpp"

#include <gtest/gtest.h>

#include "shell/win32/window.hpp"

namespace shell::win32 {
namespace {

TEST(Dpi, ClientSizeFollowsTheMonitorsScale) {
  const WindowSizes main_window{1360, 860, 900, 600};
  struct Case {
    UINT dpi;
    LONG width;
    LONG height;
  };
  // 96 dpi leaves sizes unchanged. 72 dpi shows that scaling goes down as well: 1360 × 72 / 96 =
  // 1020.
  const Case cases[] = {
      {96, 1360, 860}, {120, 1700, 1075}, {144, 2040, 1290}, {192, 2720, 1720}, {72, 1020, 645},
  };
  for (const auto& c : cases) {
    const SIZE size = client_size_at_dpi(main_window, c.dpi);
    EXPECT_EQ(size.cx, c.width) << c.dpi;
    EXPECT_EQ(size.cy, c.height) << c.dpi;
  }
}

TEST(Dpi, RoundsToTheNearestPixel) {
  // 900 × 120 / 96 is exactly 1125. The cases below round 751.25 down and 753.75 up, which rules
  // out both truncation and always rounding up.
  EXPECT_EQ(scale_to_dpi(900, 120), 1125);
  EXPECT_EQ(scale_to_dpi(601, 120), 751);  // 751.25
  EXPECT_EQ(scale_to_dpi(603, 120), 754);  // 753.75
  EXPECT_EQ(scale_to_dpi(1, 168), 2);      // 1.75
}

// The outer size adds the frame around the client area, never less than the client itself.
TEST(Dpi, WindowSizeAddsTheFrame) {
  // Only growth is asserted, not the exact frame thickness.
  const SIZE outer = window_size_for_client(1360, 860, WS_OVERLAPPEDWINDOW, 0, 96);
  EXPECT_GT(outer.cx, 1360);
  EXPECT_GT(outer.cy, 860);
}

}  // namespace
}  // namespace shell::win32
