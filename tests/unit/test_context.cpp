#include "src/context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "src/generated_data.hpp"
#include "src/settings.hpp"

namespace {

using shell::core::AssetEntry;
using shell::core::Context;

// The context is handed from the start-up thread to the main thread and on to the shell; a
// copy would duplicate what must exist once.
static_assert(std::is_nothrow_move_constructible_v<Context>);
static_assert(!std::is_copy_constructible_v<Context>);

// A table record of its own, so the test sees whether the context keeps a copy of the record
// that still refers to the same constant data.
constexpr std::array<std::uint8_t, 1> brotli_stream = {0x3b};
const std::array<AssetEntry, 1> entries = {AssetEntry{"/index.html", brotli_stream}};

Context build() {
  return app::build_context(
      shell::core::EmbeddedAssets{.entries = entries, .global_hashes = {}, .page_hashes = {}});
}

TEST(Context, PackageInfoCarriesTheIdentity) {
  const Context context = build();
  const auto& info = context.package_info;
  EXPECT_EQ(info.name, "Zevurir OD");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "Zevurir OD desktop app");
  EXPECT_EQ(info.package_name, "dodudir-az-irarore");
}

TEST(Context, HoldsTheProgramsSettingsAndNothingThatGrants) {
  const Context context = build();
  EXPECT_EQ(context.config, app::make_config());
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  EXPECT_EQ(context.config.app.windows[0].label, "main");

  const auto& security = context.config.app.security;
  EXPECT_FALSE(security.csp.has_value());
  EXPECT_FALSE(security.headers.has_value());
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_TRUE(context.permissions.allowed_commands.empty());
  EXPECT_TRUE(context.permissions.denied_commands.empty());
  EXPECT_FALSE(context.permissions.app_manifest);
}

TEST(Context, ReferencesConstantDataInsteadOfCopyingIt) {
  const Context context = build();

  const auto& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), app::default_window_icon_rgba);

  ASSERT_NE(context.assets, nullptr);
  EXPECT_EQ(context.assets->entries.data(), entries.data());
  EXPECT_EQ(context.assets->entries.size(), entries.size());
}

}  // namespace
