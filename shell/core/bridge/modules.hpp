// The shell's built-in modules, which module commands ("plugin:<module>|<name>") are dispatched
// to. The host implements none of their commands: the permission set grants none, so every
// module command is refused before it reaches a module.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "shell/core/error.hpp"

namespace shell::core::bridge {

// The internal channel module: hosts hand larger answers to pages through channels, and a page
// collects a channel's data with this command, which every page may run.
inline constexpr std::string_view channel_module_name = "__channel";
inline constexpr std::string_view channel_fetch_command = "plugin:__channel|fetch";

class Module {
 public:
  explicit Module(std::string_view name) : m_name(name) {}

  std::string_view name() const noexcept { return m_name; }
  bool initialized() const noexcept { return m_initialized; }
  // Readies the module for calls. No built-in module holds anything, so nothing can fail.
  void initialize() noexcept { m_initialized = true; }

 private:
  std::string_view m_name;
  bool m_initialized = false;
};

class ModuleRegistry {
 public:
  // Registers "path", "event", "window", "webview", "app", "resources", "image", "menu" and the
  // channel module, in that order. Fails when they are registered already.
  Result<void> register_builtin_modules();
  void initialize_all() noexcept;

  const Module* find(std::string_view name) const noexcept;
  std::span<const Module> modules() const noexcept { return m_modules; }

 private:
  std::vector<Module> m_modules;
};

}  // namespace shell::core::bridge
