// The application context: everything a program hands to the shell, built once at start and
// read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "shell/core/assets/embedded_assets.hpp"
#include "shell/core/bridge/permissions.hpp"
#include "shell/core/config/config.hpp"

namespace shell::core {

// An RGBA image, 8 bits a channel, not premultiplied, rows top to bottom. It refers to
// constant data of the program, so copying an Icon copies no pixels.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// No version: nothing reads one at run time. The settings record keeps the version's text, and
// the build takes its numbers from the same place the record does.
struct PackageInfo {
  std::string name;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  Config config;
  PackageInfo package_info;
  Icon default_window_icon;  // for windows whose definition names no icon
  bridge::PermissionSet permissions;
  std::unique_ptr<const EmbeddedAssets> assets;
  // The web application address the loading page goes to; navigations to its origin that cannot
  // reach the server get the host's own page. Empty: none do.
  std::string web_app_url;

  Context() = default;
  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() = default;
};

}  // namespace shell::core
