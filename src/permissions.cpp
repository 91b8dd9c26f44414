/*
 * Starts from a default PermissionSet and turns off only its app_manifest flag.
 */
#include "src/permissions.hpp"

namespace app {

shell::core::bridge::PermissionSet make_permission_set() {
  shell::core::bridge::PermissionSet permissions;
  permissions.app_manifest = false;
  return permissions;
}

}  // namespace app
