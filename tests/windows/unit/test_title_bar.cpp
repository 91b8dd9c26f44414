/*
 * Checks when the title bar gets a dark attribute, with a table of inputs against
 * dark_title_bar_attribute, and checks that read_title_bar_inputs works on the running system.
 */
#include "shell/win32/title_bar.hpp"

#include <gtest/gtest.h>

namespace shell::win32 {
namespace {

// A label printed on failure, the inputs, and the attribute expected, or nullopt for none.
struct Case {
  const char* name;
  TitleBarInputs inputs;
  std::optional<DWORD> attribute;
};

TEST(TitleBar, DarkOnlyInDarkModeWithoutHighContrastOnBuildsThatSupportIt) {
  // Inputs in order: the stored value (0 dark, other light, nullopt unreadable), the system's dark
  // report, high contrast, the build; builds from 18986 expect 20, 17763 to 18985 expect 19.
  const Case cases[] = {
      {"dark value, current build", {0u, false, false, 22631}, 20},
      {"dark value, first documented build", {0u, false, false, 18986}, 20},
      {"dark value, last build of the old number", {0u, false, false, 18985}, 19},
      {"dark value, first dark build", {0u, false, false, 17763}, 19},
      {"dark value, build before dark title bars", {0u, false, false, 17762}, std::nullopt},
      {"light value", {1u, true, false, 22631}, std::nullopt},
      {"light value wins over the system's report", {1u, true, false, 19041}, std::nullopt},
      {"dark value ignores the system's report", {0u, false, false, 19041}, 20},
      {"high contrast keeps it light", {0u, false, true, 22631}, std::nullopt},
      {"unreadable value, system reports dark", {std::nullopt, true, false, 19041}, 20},
      {"unreadable value, system reports light", {std::nullopt, false, false, 19041}, std::nullopt},
      {"unreadable value, dark report, high contrast",
       {std::nullopt, true, true, 19041},
       std::nullopt},
      {"any non-zero value is light", {2u, false, false, 22631}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dark_title_bar_attribute(c.inputs), c.attribute) << c.name;
  }
}

// Wine reports a build number and no AppsUseLightTheme value of its own; the inputs must be
// read without failing, and the decision then falls to the system's report.
TEST(TitleBar, ReadsThisSystemsInputs) {
  const TitleBarInputs inputs = read_title_bar_inputs();
  // Only the build is checked; the other inputs differ from machine to machine.
  EXPECT_GT(inputs.windows_build, 0u);
}

}  // namespace
}  // namespace shell::win32
