// The shell's built-in modules: the command lists that module commands ("plugin:<module>|<name>")
// are dispatched against, and from which the permission catalogue is built.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

enum class InDefaultSet { no, yes };

struct ModuleCommand {
  std::string_view name;  // lower snake case, "set_title"
  InDefaultSet in_default = InDefaultSet::no;
};

struct ModuleDescription {
  std::string_view name;  // "window"
  std::span<const ModuleCommand> commands;
};

// Every module the shell knows a command list for, in catalogue order ("path", "event",
// "window", "webview", "app", "image", "resources", "menu", "tray"). The tray module is only
// described, never registered: this shell has no notification-area icon.
std::span<const ModuleDescription> shell_module_descriptions() noexcept;

// The internal channel module: hosts hand larger answers to pages through channels, and a page
// collects a channel's data with this command, which every page may run.
inline constexpr std::string_view channel_module_name = "__channel";
inline constexpr std::string_view channel_fetch_command = "plugin:__channel|fetch";

class Module {
 public:
  Module(ModuleDescription description) : m_description(description) {}

  std::string_view name() const noexcept { return m_description.name; }
  std::span<const ModuleCommand> commands() const noexcept { return m_description.commands; }
  bool has_command(std::string_view name) const noexcept;
  bool initialized() const noexcept { return m_initialized; }

  // Checks the command list (non-empty, lower snake case, no repeats) before the module serves
  // any call; a broken list is a start-up failure rather than a module that answers wrongly.
  Result<void> initialize();

 private:
  ModuleDescription m_description;
  bool m_initialized = false;
};

class ModuleRegistry {
 public:
  // Registers "path", "event", "window", "webview", "app", "resources", "image", "menu" and the
  // channel module, in that order.
  Result<void> register_builtin_modules();
  Result<void> register_module(ModuleDescription description);
  Result<void> initialize_all();

  const Module* find(std::string_view name) const noexcept;
  std::span<const Module> modules() const noexcept { return m_modules; }

 private:
  std::vector<Module> m_modules;
};

}  // namespace shell::core::bridge
