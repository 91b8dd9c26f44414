// The product's identity and window geometry: the single source for the settings record,
// the build (executable name, version resource, manifest) and the host tools.
// cmake/identity.cmake reads the values below with a regular expression, so keep each one on
// its own line in the form `name = "value";` or `name = number;`.
#pragma once

#include <string_view>

namespace app::identity {

inline constexpr std::string_view product_name = "Zevurir OD";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "com.zevurirod.desktop";
inline constexpr std::string_view package_name = "dodudir-az-irarore";
inline constexpr std::string_view description = "Zevurir OD desktop app";
// Relative to this folder (src/), where the settings live.
inline constexpr std::string_view frontend_dist = "../dist";

inline constexpr std::string_view window_title = "Zevurir OD";
inline constexpr double window_width = 1360;
inline constexpr double window_height = 860;
inline constexpr double window_min_width = 900;
inline constexpr double window_min_height = 600;

}  // namespace app::identity
