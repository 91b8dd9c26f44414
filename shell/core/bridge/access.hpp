// The access decision for one bridge call, free of any engine type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/bridge/permissions.hpp"

namespace shell::core::bridge {

// Glob over the whole text: "*" any run of characters (including none), "?" exactly one
// character, "[abc]" / "[a-z]" one character of a class, "[!abc]" one character outside it.
// Anything else, "/" and ":" included, matches itself; an unclosed "[" matches itself.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// Decides whether a page URL is local. Local origins (scheme, host and port) are the asset
// origin over both the plain and the secure scheme and the start URL's origin; everything else
// is remote. The shell serves no scheme but its asset scheme, so no other origin is local.
class OriginClassifier {
 public:
  explicit OriginClassifier(std::vector<std::string> local_origins);

  // The local origins of a shell on `platform` whose main window starts at `start_url`.
  static OriginClassifier for_platform(AssetPlatform platform, std::string_view start_url);

  ExecutionContext classify(std::string_view page_url) const;

 private:
  std::vector<std::string> m_local_origins;
};

// Where a call comes from. The URL is the engine's, never one the page wrote in its message.
struct CallSource {
  std::string_view page_url;
  std::string_view window_label;
  std::string_view webview_label;
};

enum class CommandClass { module, application };

struct CommandText {
  CommandClass kind = CommandClass::application;
  std::string_view module;  // module commands only: from after "plugin:" to the first "|"
  std::string_view name;    // module commands: after that "|" to the next one; else the whole text
};

// Splits a command text: "plugin:" (case-sensitive) starts a module command.
CommandText classify_command(std::string_view command) noexcept;

enum class Verdict {
  refuse,    // "Command <command> not allowed by ACL"
  dispatch,  // run: module, application handler or the channel fetch command
};

struct Decision {
  Verdict verdict = Verdict::refuse;
  CommandText command;
  ExecutionContext origin = ExecutionContext::remote;
  std::vector<const Grant*> grants;  // the grants that permitted a checked call
};

// Steps in order: origin class, command class, whether the check applies, the permission check
// (denied entries first) and its refusal. The caller has checked the call's key already: a call
// with a wrong key is dropped before any of this.
Decision decide(const PermissionSet& permissions, const OriginClassifier& origins,
                const CallSource& source, std::string_view command);

}  // namespace shell::core::bridge
