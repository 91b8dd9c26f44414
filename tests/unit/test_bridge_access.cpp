/*
 * Table-driven tests for the bridge's access layer: glob_match, classify_command,
 * OriginClassifier, and decide, which combines them with a PermissionSet and a CallSource into a
 * Verdict and a list of matched grants. Each test fills an array of cases and loops over it,
 * streaming the inputs into the failure message so a failing row names itself. The decide table
 * depends on the earlier tests' rules: patterns cover the whole text, commands split at bars after
 * the prefix, and one classifier marks pages local or remote.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/core/bridge/access.hpp"
#include "shell/core/bridge/modules.hpp"

namespace {

using namespace shell::core::bridge;
using shell::core::AssetPlatform;

TEST(GlobMatch, MatchesTheWholeText) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"m*n", "main", true},
      {"m*n", "mains", false},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxaxxcxxbxx", false},
      {"**", "x", true},
      {"m[a-c]in", "mbin", true},
      {"m[a-c]in", "mdin", false},
      {"m[!a-c]in", "mdin", true},
      {"m[!a-c]in", "main", false},
      {"[]]", "]", true},
      {"a[bc", "a[bc", true},
      {"a[bc", "ab", false},
      {"Main", "main", false},
      {"http://localhost:8000/*", "http://localhost:8000/app/chat/", true},
      {"http://localhost:8000/*", "http://localhost:8001/app/chat/", false},
      {"http://localhost:8000/*", "http://localhost:8000.evil.test/", false},
      {"http://localhost:8000/*", "https://localhost:8000/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
  // Backtracking stays linear-ish: a pathological pattern finishes at once.
  EXPECT_FALSE(glob_match(std::string(50, '*') + "b", std::string(5000, 'a')));
}

// Text is a module command only when it starts with the exact, case-sensitive prefix 'plugin:' at
// position zero. Anything else, including empty text, a shorter prefix or a leading space, is an
// application command: its name is the whole text and its module is empty. After the prefix, the
// module runs up to the first bar and the name up to the next bar, so 'plugin:a|b|c' gives module
// 'a' and name 'b'. With no bar, the name is empty.
TEST(CommandText, SplitsModuleCommandsAtTheBar) {
  struct Case {
    std::string_view text;
    CommandClass kind;
    std::string_view module;
    std::string_view name;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", CommandClass::module, "window", "start_dragging"},
      {"plugin:window", CommandClass::module, "window", ""},
      {"plugin:window|", CommandClass::module, "window", ""},
      {"plugin:|x", CommandClass::module, "", "x"},
      {"plugin:a|b|c", CommandClass::module, "a", "b"},
      {"plugin:", CommandClass::module, "", ""},
      {"plugin", CommandClass::application, "", "plugin"},
      {"plug", CommandClass::application, "", "plug"},
      {"", CommandClass::application, "", ""},
      {"Plugin:window|close", CommandClass::application, "", "Plugin:window|close"},
      {"PLUGIN:window|close", CommandClass::application, "", "PLUGIN:window|close"},
      {" plugin:window|close", CommandClass::application, "", " plugin:window|close"},
  };
  for (const Case& c : cases) {
    const CommandText command = classify_command(c.text);
    EXPECT_EQ(command.kind, c.kind) << c.text;
    EXPECT_EQ(command.module, c.module) << c.text;
    EXPECT_EQ(command.name, c.name) << c.text;
  }
}

// for_platform builds a classifier from the platform and the start address. classify calls a page
// local when it shares that start origin. Path, query and fragment do not matter, so a deep page
// is still local. A host that only begins with the local host, userinfo before '@', another port,
// about:blank and the empty string are all remote. On the second platform, https on the same host
// also counts as local.
TEST(OriginClassifier, LocalOriginsPerPlatform) {
  struct Case {
    AssetPlatform platform;
    std::string_view start_url;
    std::string_view page_url;
    ExecutionContext expected;
  };
  constexpr auto local = ExecutionContext::local;
  constexpr auto remote = ExecutionContext::remote;
  const Case cases[] = {
      {AssetPlatform::webkit, "zevurir://localhost/", "zevurir://localhost/", local},
      {AssetPlatform::webkit, "zevurir://localhost/", "zevurir://localhost/deep/page.html?q#f",
       local},
      {AssetPlatform::webkit, "zevurir://localhost/", "http://localhost:8000/app/chat/", remote},
      {AssetPlatform::webkit, "zevurir://localhost/", "zevurir://localhost.evil.test/", remote},
      {AssetPlatform::webkit, "zevurir://localhost/", "zevurir://other/", remote},
      {AssetPlatform::webkit, "zevurir://localhost/", "about:blank", remote},
      {AssetPlatform::webkit, "zevurir://localhost/", "", remote},
      {AssetPlatform::webview2, "http://zevurir.localhost/", "http://zevurir.localhost/", local},
      {AssetPlatform::webview2, "http://zevurir.localhost/", "https://zevurir.localhost/x", local},
      {AssetPlatform::webview2, "http://zevurir.localhost/", "http://zevurir.localhost:8080/",
       remote},
      {AssetPlatform::webview2, "http://zevurir.localhost/", "http://zevurir.localhost@evil.test/",
       remote},
      {AssetPlatform::webview2, "http://zevurir.localhost/", "http://localhost:8000/", remote},
      // A start address elsewhere makes that origin local too.
      {AssetPlatform::webview2, "http://localhost:8000/app/", "http://localhost:8000/other", local},
      {AssetPlatform::webview2, "http://localhost:8000/app/", "http://localhost:8001/", remote},
  };
  for (const Case& c : cases) {
    const OriginClassifier origins = OriginClassifier::for_platform(c.platform, c.start_url);
    EXPECT_EQ(origins.classify(c.page_url), c.expected) << c.start_url << " / " << c.page_url;
  }
}

// The access decision as one table: every row is a call and the verdict it must get.
TEST(AccessDecision, FollowsTheOrderOfChecks) {
  // One classifier serves every row, so local_page is local and every http page below is remote.
  const OriginClassifier origins =
      OriginClassifier::for_platform(AssetPlatform::webkit, "zevurir://localhost/");

  // The empty tables show the defaults. Module commands are refused. Application commands run only
  // from local pages. plugin:__channel|fetch runs from local and remote pages alike.
  const PermissionSet empty;
  PermissionSet granted;
  // A local grant limited to window label 'main', with no URL pattern and no web-view labels. It
  // is reused below as both an allow entry and a deny entry.
  const Grant local_main{ExecutionContext::local, "", {"main"}, {}, std::nullopt};
  granted.allowed_commands["plugin:window|set_title"] = {local_main};
  // Only remote pages under the URL glob may call set_size, and only from a web-view whose label
  // matches 'ma?n'. The window list is empty, so in the rows the web-view label alone admits a
  // call from window 'x'.
  granted.allowed_commands["plugin:window|set_size"] = {
      {ExecutionContext::remote, "http://localhost:8000/*", {}, {"ma?n"}, 3}};
  // close is in both tables, and the 'denied before allowed' row refuses it, so the deny table is
  // consulted first and wins.
  granted.allowed_commands["plugin:window|close"] = {local_main};
  granted.denied_commands["plugin:window|close"] = {local_main};
  // hide has a deny entry with no grants and still refuses, even though its allow grant matches
  // the main window. The presence of the denied key alone is enough to refuse.
  granted.denied_commands["plugin:window|hide"] = {};
  granted.allowed_commands["plugin:window|hide"] = {local_main};
  // Either label list can admit a call. The rows run for window 'main' with web-view 'sidebar',
  // and for window 'other' with web-view 'x'. They refuse when neither label matches.
  granted.allowed_commands["plugin:window|show"] = {
      {ExecutionContext::local, "", {"other"}, {"side*"}, std::nullopt}};
  // A remote greet call must satisfy both the URL glob under /app/ and the window pattern
  // 'm[a-c]in'. Window 'mdin' and the URL /other are each refused on their own, while local calls
  // match the '*' grant.
  granted.allowed_commands["greet"] = {
      {ExecutionContext::remote, "http://localhost:8000/app/*", {"m[a-c]in"}, {}, std::nullopt},
      {ExecutionContext::local, "", {"*"}, {}, std::nullopt}};
  // The channel command has an empty allow entry and a deny entry that matches the local main
  // window, yet its row runs. It bypasses the tables entirely.
  granted.allowed_commands["plugin:__channel|fetch"] = {};
  granted.denied_commands["plugin:__channel|fetch"] = {local_main};
  // With app_manifest set, application commands lose their default run from local pages. greet
  // runs through its matching grant, reporting one grant, and a command with no entry is refused.
  PermissionSet manifest;
  manifest.app_manifest = true;
  manifest.allowed_commands["greet"] = {{ExecutionContext::local, "", {"main"}, {}, std::nullopt}};

  const std::string local_page = "zevurir://localhost/";
  const std::string remote_page = "http://localhost:8000/app/chat/";
  struct Case {
    const char* name;
    const PermissionSet* tables;
    std::string page;
    std::string window;
    std::string webview;
    std::string command;
    Verdict verdict;
    // Rows that run by default or refuse report zero grants, so only dispatches won through a
    // grant set this field.
    std::size_t grants = 0;
  };
  const auto refuse = Verdict::refuse;
  const auto run = Verdict::dispatch;
  const Case cases[] = {
      // This program's empty tables.
      {"local module", &empty, local_page, "main", "main", "plugin:window|internal_toggle_maximize",
       refuse},
      {"local unknown module", &empty, local_page, "main", "main", "plugin:nope|x", refuse},
      {"remote module", &empty, remote_page, "main", "main", "plugin:window|start_dragging",
       refuse},
      {"local app command", &empty, local_page, "main", "main", "greet", run},
      {"remote app command", &empty, remote_page, "main", "main", "greet", refuse},
      {"module without bar", &empty, local_page, "main", "main", "plugin:window", refuse},
      {"short text", &empty, local_page, "main", "main", "plugin", run},
      {"short text remote", &empty, remote_page, "main", "main", "plug", refuse},
      {"other case prefix", &empty, local_page, "main", "main", "Plugin:window|close", run},
      {"channel fetch local", &empty, local_page, "main", "main", "plugin:__channel|fetch", run},
      {"channel fetch remote", &empty, remote_page, "main", "main", "plugin:__channel|fetch", run},
      // Populated tables.
      {"local grant", &granted, local_page, "main", "main", "plugin:window|set_title", run, 1},
      {"local grant, remote page", &granted, remote_page, "main", "main", "plugin:window|set_title",
       refuse},
      {"local grant, other window", &granted, local_page, "mainx", "mainx",
       "plugin:window|set_title", refuse},
      {"remote grant by web-view glob", &granted, remote_page, "x", "main",
       "plugin:window|set_size", run, 1},
      {"remote grant, URL outside pattern", &granted, "http://localhost:8001/", "x", "main",
       "plugin:window|set_size", refuse},
      {"remote grant, local page", &granted, local_page, "x", "main", "plugin:window|set_size",
       refuse},
      {"denied before allowed", &granted, local_page, "main", "main", "plugin:window|close",
       refuse},
      {"denied entry without grants", &granted, local_page, "main", "main", "plugin:window|hide",
       refuse},
      {"labels match neither", &granted, local_page, "main", "main", "plugin:window|show", refuse},
      {"web-view label glob", &granted, local_page, "main", "sidebar", "plugin:window|show", run,
       1},
      {"window label glob", &granted, local_page, "other", "x", "plugin:window|show", run, 1},
      {"app command remote grant", &granted, "http://localhost:8000/app/x", "mbin", "w", "greet",
       run, 1},
      {"app command remote grant, label", &granted, "http://localhost:8000/app/x", "mdin", "w",
       "greet", refuse},
      {"app command remote, outside URL", &granted, "http://localhost:8000/other", "main", "w",
       "greet", refuse},
      {"channel fetch exempt from denied", &granted, local_page, "main", "main",
       "plugin:__channel|fetch", run},
      {"manifest: local app command checked", &manifest, local_page, "main", "main", "greet", run,
       1},
      {"manifest: no entry refuses", &manifest, local_page, "main", "main", "other", refuse},
  };
  for (const Case& c : cases) {
    // decide receives the page URL, window label and web-view label together with the raw command
    // text. Checking both the verdict and the grant count tells a default dispatch apart from one
    // earned by a grant.
    const CallSource source{c.page, c.window, c.webview};
    const Decision decision = decide(*c.tables, origins, source, c.command);
    EXPECT_EQ(decision.verdict, c.verdict) << c.name;
    EXPECT_EQ(decision.grants.size(), c.grants) << c.name;
  }
}

}  // namespace
