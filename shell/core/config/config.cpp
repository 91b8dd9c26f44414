/*
 * Turns a WindowConfig into an ordered JSON object, one key per member in member order. A set of
 * value() overloads maps each field type to its JSON form: enumerators to lower-camel-case names,
 * structs to objects or arrays, and variants to the alternative's own value. An empty optional
 * becomes null, so every key is present in the output whatever the record leaves unset.
 */
#include "shell/core/config/config.hpp"

namespace shell::core {
namespace {

using nlohmann::ordered_json;

ordered_json value(bool b) {
  return b;
}
ordered_json value(double d) {
  return d;
}
// Also serves label, title and the other plain-text members; optional strings go through the
// template below.
ordered_json value(const std::string& s) {
  return s;
}

ordered_json value(const WindowUrl& url) {
  // Both alternatives become a bare string, so the output does not say whether it held an asset
  // path or an external address: AppPath{"index.html"} gives "index.html".
  if (const auto* app = std::get_if<AppPath>(&url)) return app->path;
  return std::get<ExternalUrl>(url).url;
}

ordered_json value(const PreventOverflow& prevent) {
  // true or false as a JSON boolean; a margin as an object, so PreventOverflowMargin{10, 20} gives
  // {"width":10,"height":20}.
  if (const auto* flag = std::get_if<bool>(&prevent)) return *flag;
  const auto& margin = std::get<PreventOverflowMargin>(prevent);
  return ordered_json{{"width", margin.width}, {"height", margin.height}};
}

ordered_json value(Theme theme) {
  // Anything other than light is written as "dark".
  return theme == Theme::light ? "light" : "dark";
}

ordered_json value(TitleBarStyle style) {
  switch (style) {
    case TitleBarStyle::visible:
      return "visible";
    case TitleBarStyle::transparent:
      return "transparent";
    case TitleBarStyle::overlay:
      return "overlay";
  }
  // Reached only for a value outside the enumerators, which is written as null.
  return nullptr;
}

// An object with both coordinates, such as {"x":12.0,"y":8.0}.
ordered_json value(const LogicalPosition& position) {
  return ordered_json{{"x", position.x}, {"y", position.y}};
}

ordered_json value(const Color& color) {
  // Channels as numbers in red, green, blue, alpha order; a default Color gives [0,0,0,255].
  return ordered_json::array({color.red, color.green, color.blue, color.alpha});
}

ordered_json value(WindowEffect effect) {
  switch (effect) {
    case WindowEffect::mica:
      return "mica";
    case WindowEffect::mica_dark:
      return "micaDark";
    case WindowEffect::mica_light:
      return "micaLight";
    case WindowEffect::tabbed:
      return "tabbed";
    case WindowEffect::tabbed_dark:
      return "tabbedDark";
    case WindowEffect::tabbed_light:
      return "tabbedLight";
    case WindowEffect::blur:
      return "blur";
    case WindowEffect::acrylic:
      return "acrylic";
  }
  return nullptr;
}

ordered_json value(WindowEffectState state) {
  switch (state) {
    case WindowEffectState::follows_window_active_state:
      return "followsWindowActiveState";
    case WindowEffectState::active:
      return "active";
    case WindowEffectState::inactive:
      return "inactive";
  }
  return nullptr;
}

ordered_json value(BackgroundThrottling throttling) {
  switch (throttling) {
    case BackgroundThrottling::disabled:
      return "disabled";
    case BackgroundThrottling::suspend:
      return "suspend";
    case BackgroundThrottling::throttle:
      return "throttle";
  }
  return nullptr;
}

ordered_json value(ScrollBarStyle style) {
  // standard is written as "default" and every other value as "fluentOverlay".
  return style == ScrollBarStyle::standard ? "default" : "fluentOverlay";
}

// Sixteen JSON numbers in byte order, not a text form of the identifier.
ordered_json value(const std::array<std::uint8_t, 16>& bytes) {
  auto out = ordered_json::array();
  for (const auto byte : bytes) out.push_back(byte);
  return out;
}

// Declared ahead of the optional template so the unqualified call inside it finds this overload
// for std::optional<WindowEffects>; argument-dependent lookup at instantiation does not search
// this unnamed namespace.
ordered_json value(const WindowEffects& effects);

template <class T>
ordered_json value(const std::optional<T>& optional) {
  // Empty writes null rather than leaving the key out.
  return optional ? value(*optional) : ordered_json(nullptr);
}

ordered_json value(const WindowEffects& effects) {
  auto names = ordered_json::array();
  // Effect names keep the list's order, duplicates included.
  for (const auto effect : effects.effects) names.push_back(value(effect));
  return ordered_json{{"effects", std::move(names)},
                      {"state", value(effects.state)},
                      {"radius", value(effects.radius)},
                      {"color", value(effects.color)}};
}

}  // namespace

// ordered_json keeps keys in insertion order, so these assignments fix the output's key order; a
// new member needs its own line here to appear at all.
ordered_json to_json(const WindowConfig& w) {
  ordered_json out = ordered_json::object();
  out["label"] = value(w.label);
  out["create"] = value(w.create);
  out["url"] = value(w.url);
  out["userAgent"] = value(w.user_agent);
  out["dragDropEnabled"] = value(w.drag_drop_enabled);
  out["center"] = value(w.center);
  out["x"] = value(w.x);
  out["y"] = value(w.y);
  out["width"] = value(w.width);
  out["height"] = value(w.height);
  out["minWidth"] = value(w.min_width);
  out["minHeight"] = value(w.min_height);
  out["maxWidth"] = value(w.max_width);
  out["maxHeight"] = value(w.max_height);
  out["preventOverflow"] = value(w.prevent_overflow);
  out["resizable"] = value(w.resizable);
  out["maximizable"] = value(w.maximizable);
  out["minimizable"] = value(w.minimizable);
  out["closable"] = value(w.closable);
  out["title"] = value(w.title);
  out["fullscreen"] = value(w.fullscreen);
  out["focus"] = value(w.focus);
  out["focusable"] = value(w.focusable);
  out["transparent"] = value(w.transparent);
  out["maximized"] = value(w.maximized);
  out["visible"] = value(w.visible);
  out["decorations"] = value(w.decorations);
  out["alwaysOnBottom"] = value(w.always_on_bottom);
  out["alwaysOnTop"] = value(w.always_on_top);
  out["visibleOnAllWorkspaces"] = value(w.visible_on_all_workspaces);
  out["contentProtected"] = value(w.content_protected);
  out["skipTaskbar"] = value(w.skip_taskbar);
  out["windowClassname"] = value(w.window_classname);
  out["theme"] = value(w.theme);
  out["titleBarStyle"] = value(w.title_bar_style);
  out["trafficLightPosition"] = value(w.traffic_light_position);
  out["hiddenTitle"] = value(w.hidden_title);
  out["acceptFirstMouse"] = value(w.accept_first_mouse);
  out["tabbingIdentifier"] = value(w.tabbing_identifier);
  out["additionalBrowserArgs"] = value(w.additional_browser_args);
  out["shadow"] = value(w.shadow);
  out["windowEffects"] = value(w.window_effects);
  out["incognito"] = value(w.incognito);
  out["parent"] = value(w.parent);
  out["proxyUrl"] = value(w.proxy_url);
  out["zoomHotkeysEnabled"] = value(w.zoom_hotkeys_enabled);
  out["browserExtensionsEnabled"] = value(w.browser_extensions_enabled);
  out["useHttpsScheme"] = value(w.use_https_scheme);
  out["devtools"] = value(w.devtools);
  out["backgroundColor"] = value(w.background_color);
  out["backgroundThrottling"] = value(w.background_throttling);
  out["javascriptDisabled"] = value(w.javascript_disabled);
  out["allowLinkPreview"] = value(w.allow_link_preview);
  out["disableInputAccessoryView"] = value(w.disable_input_accessory_view);
  out["dataDirectory"] = value(w.data_directory);
  out["dataStoreIdentifier"] = value(w.data_store_identifier);
  out["scrollBarStyle"] = value(w.scroll_bar_style);
  out["activityName"] = value(w.activity_name);
  out["createdByActivityName"] = value(w.created_by_activity_name);
  out["requestedBySceneIdentifier"] = value(w.requested_by_scene_identifier);
  out["generalAutofillEnabled"] = value(w.general_autofill_enabled);
  return out;
}

}  // namespace shell::core
