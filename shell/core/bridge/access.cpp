/*
 * Decides whether one bridge call may run. The page URL's origin is classed local or remote
 * against a deduplicated list, and the command text is split into module and name. decide combines
 * these with the permission tables, consulting denials before collecting matching grants.
 * glob_match, with class_match for bracket classes, matches grant URL patterns and window or
 * webview labels.
 */
#include "shell/core/bridge/access.hpp"

#include <algorithm>

#include "shell/core/bridge/modules.hpp"

namespace shell::core::bridge {
namespace {

constexpr std::string_view module_prefix = "plugin:";

// Matches one "[...]" class starting at pattern[at]; `end` receives the index after "]".
// Returns false with end == at when the class is not closed.
bool class_match(std::string_view pattern, std::size_t at, char c, std::size_t& end) noexcept {
  // A "]" directly after "[" or "[!" is a member, not the end, so "[]a]" matches "]" or "a". A "-"
  // forms a range only between two members, so in "[a-]" it is literal.
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && pattern[i] == '!';
  if (negated) ++i;
  bool matched = false;
  bool first = true;
  for (; i < pattern.size() && (pattern[i] != ']' || first); first = false) {
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      matched = matched || (pattern[i] <= c && c <= pattern[i + 2]);
      i += 3;
    } else {
      matched = matched || pattern[i] == c;
      ++i;
    }
  }
  // Running off the pattern means there is no closing "]". `end` stays at `at` so the caller can
  // tell an unclosed class from one that failed to match.
  if (i >= pattern.size()) {
    end = at;
    return false;
  }
  end = i + 1;
  return matched != negated;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) noexcept {
  // Iterative matching with one backtrack point: the latest "*" and where its run ends.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        std::size_t end = p;
        const bool matched = class_match(pattern, p, text[t], end);
        if (end != p) {
          if (matched) {
            p = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {  // an unclosed "[" is a literal
          ++p;
          ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    // On a mismatch, the match is retried with the latest "*" swallowing one more character. For
    // "a*c" against "abbc" the star takes "", then "b", then "bb", and "c" matches the last
    // character.
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

OriginClassifier::OriginClassifier(std::vector<std::string> local_origins) {
  for (std::string& origin : local_origins) {
    // An empty origin would make every URL without an authority local.
    if (origin.empty()) continue;
    // Keeps the first occurrence and its order; a start URL on an asset origin adds no second
    // entry.
    if (std::find(m_local_origins.begin(), m_local_origins.end(), origin) ==
        m_local_origins.end()) {
      m_local_origins.push_back(std::move(origin));
    }
  }
}

OriginClassifier OriginClassifier::for_platform(AssetPlatform platform,
                                                std::string_view start_url) {
  return OriginClassifier({asset_origin(platform, AssetScheme::plain),
                           asset_origin(platform, AssetScheme::secure), origin_of(start_url)});
}

ExecutionContext OriginClassifier::classify(std::string_view page_url) const {
  const std::string origin = origin_of(page_url);
  // An empty origin is never local, whatever the list holds.
  const bool local = !origin.empty() && std::find(m_local_origins.begin(), m_local_origins.end(),
                                                  origin) != m_local_origins.end();
  return local ? ExecutionContext::local : ExecutionContext::remote;
}

CommandText classify_command(std::string_view command) noexcept {
  if (!command.starts_with(module_prefix)) return {CommandClass::application, {}, command};
  const std::string_view rest = command.substr(module_prefix.size());
  const std::size_t bar = rest.find('|');
  // For example, "plugin:fs|read|x" gives module "fs" and name "read", and "plugin:fs" gives
  // module "fs" with an empty name. "open" is an application command named "open".
  if (bar == std::string_view::npos) return {CommandClass::module, rest, {}};
  const std::string_view after = rest.substr(bar + 1);
  return {CommandClass::module, rest.substr(0, bar), after.substr(0, after.find('|'))};
}

namespace {

bool grant_matches(const Grant& grant, ExecutionContext origin, const CallSource& source) {
  // A grant serves only the context it names. The URL pattern is tested only for remote callers,
  // and then either label list may match.
  if (grant.context != origin) return false;
  if (origin == ExecutionContext::remote && !glob_match(grant.url_pattern, source.page_url)) {
    return false;
  }
  const auto label_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const std::string& pattern) { return glob_match(pattern, label); });
  };
  return label_matches(grant.webviews, source.webview_label) ||
         label_matches(grant.windows, source.window_label);
}

}  // namespace

Decision decide(const PermissionSet& permissions, const OriginClassifier& origins,
                const CallSource& source, std::string_view command) {
  Decision decision;
  decision.origin = origins.classify(source.page_url);
  decision.command = classify_command(command);

  // Two kinds of call go unchecked: the channel fetch command always, and a local application
  // command when the permission set is not from an app manifest.
  const bool checked = command != channel_fetch_command &&
                       (decision.command.kind == CommandClass::module ||
                        decision.origin == ExecutionContext::remote || permissions.app_manifest);
  if (!checked) {
    decision.verdict = Verdict::dispatch;
    return decision;
  }

  // Any entry refuses: the denied table is consulted before any grant.
  if (permissions.denied_commands.contains(command)) {
    decision.verdict = Verdict::refuse;
    return decision;
  }
  if (const auto allowed = permissions.allowed_commands.find(command);
      allowed != permissions.allowed_commands.end()) {
    for (const Grant& grant : allowed->second) {
      // These are pointers into `permissions`, valid only while it lives. Every matching grant is
      // kept, not just the first.
      if (grant_matches(grant, decision.origin, source)) decision.grants.push_back(&grant);
    }
  }
  decision.verdict = decision.grants.empty() ? Verdict::refuse : Verdict::dispatch;
  return decision;
}

}  // namespace shell::core::bridge
