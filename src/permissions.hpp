// The program's bridge permission set.
#pragma once

#include "shell/core/bridge/permissions.hpp"

namespace app {

// Grants nothing: no command is allowed or denied, no scope is defined and the application
// defines no permissions of its own.
shell::core::bridge::PermissionSet make_permission_set();

}  // namespace app
