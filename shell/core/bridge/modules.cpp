/*
 * Registers the built-in modules by name, readies them and looks them up. Registration appends
 * names in table order and stops with an error at the first name already present, keeping the
 * names appended before it. find searches the list by name and returns a pointer into the vector,
 * which holds only until the vector grows.
 */
#include "shell/core/bridge/modules.hpp"

#include <algorithm>
#include <string>

namespace shell::core::bridge {
namespace {

// In registration order; none for a notification-area icon, which this shell does not have.
constexpr std::string_view builtin_modules[] = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu", channel_module_name,
};

}  // namespace

Result<void> ModuleRegistry::register_builtin_modules() {
  for (const std::string_view name : builtin_modules) {
    if (find(name) != nullptr) {
      return Error{"module " + std::string(name) + " is already registered"};
    }
    m_modules.emplace_back(name);
  }
  return {};
}

void ModuleRegistry::initialize_all() noexcept {
  for (Module& module : m_modules) module.initialize();
}

const Module* ModuleRegistry::find(std::string_view name) const noexcept {
  const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                  [name](const Module& module) { return module.name() == name; });
  return found == m_modules.end() ? nullptr : &*found;
}

}  // namespace shell::core::bridge
