// The bridge permission set: which page may run which command. Built once on the start-up thread
// as part of the application context and read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell::core::bridge {

enum class ExecutionContext { local, remote };

// One grant that permits (allowed table) or forbids (denied table) a command.
struct Grant {
  ExecutionContext context = ExecutionContext::local;
  // Only for remote grants: a glob over the page's full URL ("*" any run of characters, "?" one
  // character, "[...]" a class), matched against the whole URL, e.g. "http://localhost:8000/*".
  std::string url_pattern;
  // Globs of the same syntax matched against the whole window or web-view label.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;  // key into the command scope table
};

// Values a permitted command receives with the call; the shell gives them no meaning itself.
struct Scope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Keyed by the full command text ("plugin:window|start_dragging"); looked up without a copy.
using CommandTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct PermissionSet {
  CommandTable allowed_commands;
  CommandTable denied_commands;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by module name
  bool app_manifest = false;  // the application defines permissions for its own commands
};

}  // namespace shell::core::bridge
