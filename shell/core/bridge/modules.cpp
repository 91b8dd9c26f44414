#include "shell/core/bridge/modules.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace shell::core::bridge {
namespace {

constexpr auto D = InDefaultSet::yes;  // part of the module's "default" permission bundle

constexpr ModuleCommand path_commands[] = {
    {"resolve_directory", D}, {"resolve", D}, {"normalize", D}, {"join", D},
    {"dirname", D},           {"extname", D}, {"basename", D},  {"is_absolute", D},
};

constexpr ModuleCommand event_commands[] = {
    {"listen", D},
    {"unlisten", D},
    {"emit", D},
    {"emit_to", D},
};

constexpr ModuleCommand window_commands[] = {
    {"get_all_windows", D},
    {"scale_factor", D},
    {"inner_position", D},
    {"outer_position", D},
    {"inner_size", D},
    {"outer_size", D},
    {"is_fullscreen", D},
    {"is_minimized", D},
    {"is_maximized", D},
    {"is_focused", D},
    {"is_decorated", D},
    {"is_resizable", D},
    {"is_maximizable", D},
    {"is_minimizable", D},
    {"is_closable", D},
    {"is_visible", D},
    {"is_enabled", D},
    {"is_always_on_top", D},
    {"is_visible_on_all_workspaces", D},
    {"title", D},
    {"theme", D},
    {"current_monitor", D},
    {"primary_monitor", D},
    {"monitor_from_point", D},
    {"available_monitors", D},
    {"cursor_position", D},
    {"activity_name", D},
    {"internal_toggle_maximize", D},
    {"create"},
    {"center"},
    {"request_user_attention"},
    {"set_enabled"},
    {"set_resizable"},
    {"set_maximizable"},
    {"set_minimizable"},
    {"set_closable"},
    {"set_title"},
    {"maximize"},
    {"unmaximize"},
    {"toggle_maximize"},
    {"minimize"},
    {"unminimize"},
    {"show"},
    {"hide"},
    {"close"},
    {"destroy"},
    {"set_decorations"},
    {"set_shadow"},
    {"set_effects"},
    {"set_always_on_top"},
    {"set_always_on_bottom"},
    {"set_visible_on_all_workspaces"},
    {"set_content_protected"},
    {"set_size"},
    {"set_min_size"},
    {"set_max_size"},
    {"set_size_constraints"},
    {"set_position"},
    {"set_fullscreen"},
    {"set_simple_fullscreen"},
    {"set_focus"},
    {"set_focusable"},
    {"set_skip_taskbar"},
    {"set_cursor_grab"},
    {"set_cursor_visible"},
    {"set_cursor_icon"},
    {"set_cursor_position"},
    {"set_ignore_cursor_events"},
    {"start_dragging"},
    {"start_resize_dragging"},
    {"set_progress_bar"},
    {"set_badge_count"},
    {"set_badge_label"},
    {"set_overlay_icon"},
    {"set_icon"},
    {"set_background_color"},
    {"set_title_bar_style"},
    {"set_theme"},
};

constexpr ModuleCommand webview_commands[] = {
    {"get_all_webviews", D},
    {"webview_position", D},
    {"webview_size", D},
    {"internal_toggle_devtools", D},
    {"create_webview"},
    {"create_webview_window"},
    {"print"},
    {"reparent"},
    {"set_webview_focus"},
    {"set_webview_position"},
    {"set_webview_size"},
    {"set_webview_zoom"},
    {"set_webview_auto_resize"},
    {"set_webview_background_color"},
    {"webview_close"},
    {"webview_hide"},
    {"webview_show"},
    {"clear_all_browsing_data"},
};

constexpr ModuleCommand app_commands[] = {
    {"version", D},
    {"name", D},
    {"identifier", D},
    {"shell_version", D},
    {"app_show", D},
    {"app_hide", D},
    {"default_window_icon", D},
    {"bundle_type", D},
    {"fetch_data_store_identifiers"},
    {"remove_data_store"},
    {"set_app_theme"},
    {"set_dock_visibility"},
    {"register_listener"},
    {"remove_listener"},
    {"exit"},
};

constexpr ModuleCommand image_commands[] = {
    {"new", D}, {"from_bytes", D}, {"from_path", D}, {"rgba", D}, {"size", D},
};

constexpr ModuleCommand resources_commands[] = {
    {"close", D},
};

constexpr ModuleCommand menu_commands[] = {
    {"new", D},
    {"append", D},
    {"prepend", D},
    {"insert", D},
    {"remove", D},
    {"remove_at", D},
    {"items", D},
    {"get", D},
    {"popup", D},
    {"create_default", D},
    {"set_as_app_menu", D},
    {"set_as_window_menu", D},
    {"set_as_windows_menu", D},
    {"set_as_help_menu", D},
    {"text", D},
    {"set_text", D},
    {"is_enabled", D},
    {"set_enabled", D},
    {"set_accelerator", D},
    {"is_checked", D},
    {"set_checked", D},
    {"set_icon", D},
};

constexpr ModuleCommand tray_commands[] = {
    {"new", D},
    {"get_by_id", D},
    {"remove_by_id", D},
    {"set_icon", D},
    {"set_menu", D},
    {"set_tooltip", D},
    {"set_title", D},
    {"set_visible", D},
    {"set_temp_dir_path", D},
    {"set_icon_as_template", D},
    {"set_show_menu_on_left_click", D},
    {"set_position", D},
};

constexpr ModuleCommand channel_commands[] = {
    {"fetch"},
};

constexpr ModuleDescription path_module{"path", path_commands};
constexpr ModuleDescription event_module{"event", event_commands};
constexpr ModuleDescription window_module{"window", window_commands};
constexpr ModuleDescription webview_module{"webview", webview_commands};
constexpr ModuleDescription app_module{"app", app_commands};
constexpr ModuleDescription image_module{"image", image_commands};
constexpr ModuleDescription resources_module{"resources", resources_commands};
constexpr ModuleDescription menu_module{"menu", menu_commands};
constexpr ModuleDescription tray_module{"tray", tray_commands};
constexpr ModuleDescription channel_module{channel_module_name, channel_commands};

constexpr ModuleDescription catalogue_modules[] = {
    path_module,  event_module,     window_module, webview_module, app_module,
    image_module, resources_module, menu_module,   tray_module,
};

bool is_lower_snake_case(std::string_view name) noexcept {
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::span<const ModuleDescription> shell_module_descriptions() noexcept {
  return catalogue_modules;
}

bool Module::has_command(std::string_view name) const noexcept {
  return std::any_of(m_description.commands.begin(), m_description.commands.end(),
                     [name](const ModuleCommand& command) { return command.name == name; });
}

Result<void> Module::initialize() {
  if (m_description.commands.empty()) {
    return Error{"module " + std::string(name()) + " has no commands"};
  }
  for (std::size_t i = 0; i < m_description.commands.size(); ++i) {
    const std::string_view command = m_description.commands[i].name;
    if (!is_lower_snake_case(command)) {
      return Error{"module " + std::string(name()) + ": command name \"" + std::string(command) +
                   "\" is not lower snake case"};
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (m_description.commands[j].name == command) {
        return Error{"module " + std::string(name()) + ": command " + std::string(command) +
                     " is listed twice"};
      }
    }
  }
  m_initialized = true;
  return {};
}

Result<void> ModuleRegistry::register_builtin_modules() {
  for (const ModuleDescription& description :
       {path_module, event_module, window_module, webview_module, app_module, resources_module,
        image_module, menu_module, channel_module}) {
    if (Result<void> registered = register_module(description); !registered) return registered;
  }
  return {};
}

Result<void> ModuleRegistry::register_module(ModuleDescription description) {
  if (description.name.empty()) return Error{"a module needs a name"};
  if (find(description.name) != nullptr) {
    return Error{"module " + std::string(description.name) + " is already registered"};
  }
  m_modules.emplace_back(description);
  return {};
}

Result<void> ModuleRegistry::initialize_all() {
  for (Module& module : m_modules) {
    if (module.initialized()) continue;
    if (Result<void> done = module.initialize(); !done) {
      return Error{"failed to initialize module " + std::string(module.name()) + ": " +
                   done.error().message};
    }
  }
  return {};
}

const Module* ModuleRegistry::find(std::string_view name) const noexcept {
  const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                  [name](const Module& module) { return module.name() == name; });
  return found == m_modules.end() ? nullptr : &*found;
}

}  // namespace shell::core::bridge
