/*
 * Assembles the shell's Context from the app's own pieces: the config from make_config(), package
 * details from the identity constants, the permission set, a heap copy of the embedded asset
 * table, and the generated default icon and web address. Each piece is built first and then moved
 * into the record, which is returned by value.
 */
#include "src/context.hpp"

#include <memory>
#include <string>
#include <utility>

#include "src/app_identity.hpp"
#include "src/generated_data.hpp"
#include "src/permissions.hpp"
#include "src/settings.hpp"

namespace app {

shell::core::Context build_context(const shell::core::EmbeddedAssets& assets) {
  shell::core::Config config = make_config();

  // The record refers only to constant data, so this copies no asset.
  auto asset_table = std::make_unique<const shell::core::EmbeddedAssets>(assets);

  shell::core::PackageInfo package_info;
  package_info.name = std::string(identity::product_name);
  // The identity names no author, so this stays empty.
  package_info.authors = std::string();
  package_info.description = std::string(identity::description);
  package_info.package_name = std::string(identity::package_name);

  shell::core::bridge::PermissionSet permissions = make_permission_set();

  shell::core::Context context;
  context.config = std::move(config);
  context.package_info = std::move(package_info);
  // The icon is square: one generated size serves as both width and height.
  context.default_window_icon = shell::core::Icon{
      .rgba = default_window_icon_rgba,
      .width = default_window_icon_size,
      .height = default_window_icon_size,
  };
  context.permissions = std::move(permissions);
  // The context takes ownership of the heap copy of the asset table.
  context.assets = std::move(asset_table);
  context.web_app_url = std::string(web_app_url);
  return context;
}

}  // namespace app
