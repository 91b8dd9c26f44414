/*
 * Works out the web view's per-user data folder from the environment and creates it when it is
 * missing.
 */
#include "shell/gtk/data_folder.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace shell::gtk {

std::optional<std::string> data_folder(const char* xdg_data_home, const char* home,
                                       std::string_view identifier) {
  std::string base;
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    base = xdg_data_home;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return std::nullopt;
  }
  // Trailing slashes are removed but a lone "/" stays, so "/data//" yields "/data/" plus the
  // identifier, and "/" yields "/" plus the identifier.
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  if (base != "/") {
    base += '/';
  }
  return base + std::string(identifier);
}

core::Result<void> ensure_data_folder(const std::string& folder) {
  if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    return {};
  }
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    // errno is saved right after the failing call, before building the message can change it.
    const int code = errno;
    return core::Error{"failed to create the data folder " + folder + ": " + std::strerror(code)};
  }
  return {};
}

}  // namespace shell::gtk
