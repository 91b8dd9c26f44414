#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/core/bridge/modules.hpp"
#include "shell/core/bridge/permissions.hpp"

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

  ASSERT_TRUE(registry.initialize_all().ok());
  for (const Module& module : registry.modules())
    EXPECT_TRUE(module.initialized()) << module.name();
  const Module* window = registry.find("window");
  ASSERT_NE(window, nullptr);
  for (const char* command : {"start_dragging", "internal_toggle_maximize", "set_title"}) {
    EXPECT_TRUE(window->has_command(command)) << command;
  }
  EXPECT_TRUE(registry.find(channel_module_name)->has_command("fetch"));

  const auto again = registry.register_builtin_modules();
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message.find("already registered"), std::string::npos);
}

TEST(ModuleRegistry, InitialisingRejectsBrokenCommandLists) {
  constexpr ModuleCommand repeated[] = {{"a"}, {"b"}, {"a"}};
  constexpr ModuleCommand badly_named[] = {{"setTitle"}};
  constexpr ModuleCommand padded[] = {{"_x"}};
  const std::pair<ModuleDescription, std::string> cases[] = {
      {{"repeated", repeated}, "listed twice"},
      {{"badly_named", badly_named}, "not lower snake case"},
      {{"padded", padded}, "not lower snake case"},
      {{"empty", {}}, "has no commands"},
  };
  for (const auto& [description, diagnostic] : cases) {
    ModuleRegistry registry;
    ASSERT_TRUE(registry.register_module(description).ok());
    const auto initialized = registry.initialize_all();
    ASSERT_FALSE(initialized.ok()) << description.name;
    EXPECT_NE(initialized.error().message.find(diagnostic), std::string::npos)
        << initialized.error().message;
  }
}

TEST(PermissionCatalogue, PairsEveryModuleCommand) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::vector<std::string> keys;
  for (const auto& [key, entry] : catalogue) keys.push_back(key);
  const std::vector<std::string> expected_keys{
      "core",      "core:app",       "core:event", "core:image",   "core:menu",
      "core:path", "core:resources", "core:tray",  "core:webview", "core:window"};
  EXPECT_EQ(keys, expected_keys);

  const CatalogueEntry& core = catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_EQ(core.bundles.size(), 1u);
  const std::vector<std::string> core_default{
      "core:path:default",      "core:event:default", "core:window:default",
      "core:webview:default",   "core:app:default",   "core:image:default",
      "core:resources:default", "core:menu:default",  "core:tray:default"};
  EXPECT_EQ(core.bundles[0].permissions, core_default);

  for (const ModuleDescription& module : shell_module_descriptions()) {
    const CatalogueEntry& entry = catalogue.at("core:" + std::string(module.name));
    ASSERT_EQ(entry.permissions.size(), module.commands.size() * 2) << module.name;
    ASSERT_EQ(entry.bundles.size(), 1u);
    EXPECT_EQ(entry.bundles[0].identifier, "default");
    EXPECT_EQ(entry.bundles[0].description, "");
    for (const std::string& listed : entry.bundles[0].permissions) {
      EXPECT_TRUE(listed.starts_with("allow-")) << listed;
      EXPECT_TRUE(std::any_of(entry.permissions.begin(), entry.permissions.end(),
                              [&](const Permission& p) { return p.identifier == listed; }))
          << listed;
    }
  }
  const auto& window = catalogue.at("core:window").permissions;
  const auto set_title = std::find_if(window.begin(), window.end(), [](const Permission& p) {
    return p.identifier == "allow-set-title";
  });
  ASSERT_NE(set_title, window.end());
  EXPECT_EQ(set_title->commands, std::vector<std::string>{"set_title"});
  EXPECT_EQ(std::next(set_title)->identifier, "deny-set-title");
  EXPECT_EQ(std::next(set_title)->effect, Permission::Effect::deny);
}

}  // namespace
