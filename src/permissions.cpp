#include "src/permissions.hpp"

namespace app {

shell::core::bridge::PermissionSet make_permission_set() {
  shell::core::bridge::PermissionSet permissions;
  permissions.app_manifest = false;
  permissions.catalogue = shell::core::bridge::build_permission_catalogue();
  return permissions;
}

}  // namespace app
