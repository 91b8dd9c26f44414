/*
 * Checks that register_builtin_modules adds the built-in modules in a fixed order, all
 * uninitialized. initialize_all must then mark each one initialized. find must locate a module by
 * name and return nullptr for an unregistered one. A second registration of the built-ins must
 * fail with an 'already registered' error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/core/bridge/modules.hpp"

namespace {

using namespace shell::core::bridge;

TEST(ModuleRegistry, RegistersTheBuiltInModulesInOrder) {
  ModuleRegistry registry;
  ASSERT_TRUE(registry.register_builtin_modules().ok());
  std::vector<std::string_view> names;
  for (const Module& module : registry.modules()) {
    names.push_back(module.name());
    EXPECT_FALSE(module.initialized());
  }
  const std::vector<std::string_view> expected{"path",    "event", "window",
                                               "webview", "app",   "resources",
                                               "image",   "menu",  channel_module_name};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(registry.find("tray"), nullptr);

  registry.initialize_all();
  for (const Module& module : registry.modules())
    EXPECT_TRUE(module.initialized()) << module.name();
  ASSERT_NE(registry.find("window"), nullptr);
  EXPECT_EQ(registry.find("window")->name(), "window");

  const auto again = registry.register_builtin_modules();
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message.find("already registered"), std::string::npos);
}

}  // namespace
