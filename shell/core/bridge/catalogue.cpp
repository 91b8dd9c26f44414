// The permission catalogue, derived from the built-in modules' command lists so that the two can
// never disagree.
#include <string>

#include "shell/core/bridge/modules.hpp"
#include "shell/core/bridge/permissions.hpp"

namespace shell::core::bridge {
namespace {

// Gives the form a command name takes in permission identifiers by turning each underscore into a
// hyphen, e.g. "set_title" becomes "set-title"; other characters stay as they are.
std::string dashed(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

}  // namespace

// Each module gets an entry under "core:<name>" with an allow and a deny permission per command,
// plus a "default" bundle naming the allow permissions of commands in the default set. The "core"
// entry's own default bundle lists "core:<name>:default" for each module, in module order.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  PermissionBundle core_default{"default", "", {}};
  for (const ModuleDescription& module : shell_module_descriptions()) {
    const std::string key = "core:" + std::string(module.name);
    CatalogueEntry entry;
    PermissionBundle bundle{"default", "", {}};
    entry.permissions.reserve(module.commands.size() * 2);
    for (const ModuleCommand& command : module.commands) {
      const std::string name(command.name);
      entry.permissions.push_back({"allow-" + dashed(name), {name}, Permission::Effect::allow});
      entry.permissions.push_back({"deny-" + dashed(name), {name}, Permission::Effect::deny});
      if (command.in_default == InDefaultSet::yes) {
        bundle.permissions.push_back("allow-" + dashed(name));
      }
    }
    entry.bundles.push_back(std::move(bundle));
    catalogue.emplace(key, std::move(entry));
    core_default.permissions.push_back(key + ":default");
  }
  CatalogueEntry core;
  core.bundles.push_back(std::move(core_default));
  catalogue.emplace("core", std::move(core));
  return catalogue;
}

}  // namespace shell::core::bridge
