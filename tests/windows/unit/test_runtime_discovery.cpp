// Finding the runtime without the loader: the rules for paths and versions, the order of the
// search, a lookup for every environment, and what this process's registry reader makes of odd
// values.
#include "shell/win32/runtime_discovery.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/loader.hpp"

#ifndef ZEV_STAND_IN_CLIENT
#error "ZEV_STAND_IN_CLIENT must name the stand-in EmbeddedBrowserWebView.dll"
#endif
#ifndef ZEV_STAND_IN_LOADER
#error "ZEV_STAND_IN_LOADER must name the stand-in WebView2Loader.dll"
#endif

namespace shell::win32 {
namespace {

// The client id of the single entry in `runtime_channels`, as the channel test checks.
// `MapSystem::install` uses it as the last part of the registry keys.
constexpr std::wstring_view stable_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The build tree's path under Wine, whose drive Z: is the Unix root.
std::wstring build_path(const char* path) {
  // For example, a build path /b/x.dll becomes Z:\b\x.dll.
  std::wstring result = L"Z:" + to_wide(path);
  for (auto& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

TEST(RuntimeDiscovery, OnlyAbsoluteLocalPathsCount) {
  // Accepted: a drive letter in either case, a colon and a separator of either kind, with spaces
  // and dots allowed in names.
  for (const wchar_t* path : {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView", L"c:/runtime",
                              L"Z:\\", L"D:\\a b\\c.d"}) {
    EXPECT_TRUE(is_absolute_local_path(path)) << to_utf8(path);
  }
  // Refused: an empty path, a bare drive, a drive-relative path, a path rooted without a drive,
  // relative paths, UNC and device or namespace prefixes, a colon after the drive (stream syntax),
  // characters invalid in file names, a digit as the drive and a two-letter drive.
  for (const wchar_t* path :
       {L"", L"C:", L"C:runtime", L"\\runtime", L"runtime\\138.0", L"..\\runtime",
        L"\\\\server\\share\\runtime", L"//server/share/runtime", L"\\\\?\\C:\\runtime",
        L"\\\\?\\UNC\\server\\share\\runtime", L"\\\\.\\C:\\runtime", L"\\??\\C:\\runtime",
        L"C:\\runtime:stream", L"C:\\run<time", L"C:\\run|time", L"C:\\run\ttime", L"1:\\runtime",
        L"CC:\\runtime"}) {
    EXPECT_FALSE(is_absolute_local_path(path)) << to_utf8(path);
  }
  // Built with an explicit length of 11 so the null stays inside the string. The check must look
  // at every character rather than stop at the first null.
  EXPECT_FALSE(is_absolute_local_path(std::wstring(L"C:\\run\0time", 11)));
}

TEST(RuntimeDiscovery, VersionsAreFourNumbersNotAllZero) {
  for (const wchar_t* version : {L"138.0.3351.55", L"0.0.0.1", L"65535.65535.65535.65535"}) {
    EXPECT_TRUE(is_runtime_version(version)) << to_utf8(version);
  }
  for (const wchar_t* version :
       {L"", L"0.0.0.0", L"00.000.0.0", L"138.0.3351", L"138.0.3351.55.1", L"138..3351.55",
        L"138.0.3351.55.", L".138.0.3351", L"a.b.c.d", L"138.0.3351.55 ", L" 138.0.3351.55",
        L"-1.0.0.0", L"+1.0.0.0", L"65536.0.0.0", L"999999.0.0.0", L"138,0,3351,55"}) {
    EXPECT_FALSE(is_runtime_version(version)) << to_utf8(version);
  }
}

TEST(RuntimeDiscovery, TheClientDllSitsInTheFolder) {
  const std::wstring dll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  EXPECT_EQ(client_dll_in(L"C:\\Runtime\\138.0"), L"C:\\Runtime\\138.0" + dll);
  EXPECT_EQ(client_dll_in(L"C:\\Runtime\\138.0\\\\"), L"C:\\Runtime\\138.0" + dll);
  EXPECT_EQ(client_dll_in(L"C:/Runtime/"), L"C:/Runtime" + dll);
  EXPECT_EQ(client_dll_in(L"C:\\"), L"C:" + dll);
  // Folders that are not absolute local paths give no DLL path at all.
  EXPECT_EQ(client_dll_in(L"Runtime\\138.0"), std::nullopt);
  EXPECT_EQ(client_dll_in(L"\\\\server\\share"), std::nullopt);

  // The whole path must fit in MAX_PATH with its terminating null.
  const std::size_t room = max_client_dll_path - dll.size();
  // "C:\" (3 characters) plus room − 3 letters makes a folder of `room` characters. With the DLL's
  // relative path added, the full path is exactly `max_client_dll_path` long, and the check below
  // pins that at MAX_PATH − 1 = 259.
  const std::wstring longest = L"C:\\" + std::wstring(room - 3, L'a');
  ASSERT_TRUE(client_dll_in(longest));
  EXPECT_EQ(client_dll_in(longest)->size(), std::size_t{MAX_PATH - 1});
  // One more character makes the path too long, and the result is nullopt.
  EXPECT_EQ(client_dll_in(longest + L"a"), std::nullopt);
}

// Made-up channels: the order, not the ids, is under test.
constexpr std::array<RuntimeChannel, 3> three_channels{{
    {L"first", L"{00000000-0000-0000-0000-000000000001}"},
    {L"second", L"{00000000-0000-0000-0000-000000000002}"},
    {L"third", L"{00000000-0000-0000-0000-000000000003}"},
}};

TEST(RuntimeDiscovery, ChannelsInOrderOrReversed) {
  // Collects channel names in the order `channel_search_order` yields them.
  auto names = [](bool reversed) {
    std::vector<std::wstring_view> result;
    for (const auto& channel : channel_search_order(three_channels, reversed))
      result.push_back(channel.name);
    return result;
  };
  EXPECT_EQ(names(false), (std::vector<std::wstring_view>{L"first", L"second", L"third"}));
  EXPECT_EQ(names(true), (std::vector<std::wstring_view>{L"third", L"second", L"first"}));
  // The real channel table holds only the stable channel.
  ASSERT_EQ(runtime_channels.size(), 1u);
  EXPECT_EQ(runtime_channels[0].client_id, stable_id);
}

// A system made of maps: variables, registry values by (root, key, value), files and their
// versions.
class MapSystem final : public RuntimeSystem {
 public:
  std::map<std::wstring, std::wstring> variables;
  // Keyed by root, key path and value name, matching the arguments of `registry_text`.
  std::map<std::tuple<RegistryRoot, std::wstring, std::wstring>, std::wstring> registry;
  std::set<std::wstring> files;
  std::map<std::wstring, std::wstring> versions;

  std::optional<std::wstring> variable(std::wstring_view name) override {
    return lookup(variables, std::wstring(name));
  }
  std::optional<std::wstring> registry_text(RegistryRoot root, const std::wstring& key,
                                            std::wstring_view value) override {
    return lookup(registry, std::tuple{root, key, std::wstring(value)});
  }
  bool is_file(const std::wstring& path) override { return files.contains(path); }
  std::optional<std::wstring> file_version(const std::wstring& path) override {
    return lookup(versions, path);
  }

  // An install of `channel` under `root`: its version and folder, and the client DLL in it
  // unless `with_dll` is false.
  void install(RegistryRoot root, std::wstring_view channel, std::wstring version,
               std::wstring folder, bool with_dll = true) {
    // Writes the version as `pv` under `Clients\<id>` and the folder as `EBWebView` under
    // `ClientState\<id>`, the values discovery is expected to read for a channel.
    const std::wstring id(channel);
    registry[{root, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + id, L"pv"}] =
        std::move(version);
    registry[{root, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + id, L"EBWebView"}] = folder;
    // With `with_dll` false, the folder stays registered but no DLL file exists in it.
    if (with_dll) files.insert(dll(folder));
  }
  // Builds the same DLL path that `client_dll_in` produces for a folder without trailing
  // separators.
  static std::wstring dll(const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  }

 private:
  template <class Map, class Key>
  static std::optional<std::wstring> lookup(const Map& map, const Key& key) {
    // A missing key gives nullopt; a present key gives a copy of its text.
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }
};

constexpr auto user = RegistryRoot::current_user;
constexpr auto machine = RegistryRoot::local_machine;
// The two installs differ in root, version and folder, so each check can tell which one discovery
// picked.
const std::wstring user_folder = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\138.0";
const std::wstring machine_folder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\137.0";

TEST(RuntimeDiscovery, PerUserBeforePerMachine) {
  MapSystem system;
  EXPECT_EQ(discover_runtime(system), std::nullopt);

  system.install(machine, stable_id, L"137.0.3296.93", machine_folder);
  auto found = discover_runtime(system);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->client_dll, MapSystem::dll(machine_folder));
  EXPECT_EQ(found->version, L"137.0.3296.93");
  EXPECT_EQ(found->type, RuntimeType::installed);

  // A per-user install added later wins over the per-machine one that was already found.
  system.install(user, stable_id, L"138.0.3351.55", user_folder);
  found = discover_runtime(system);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->client_dll, MapSystem::dll(user_folder));
  EXPECT_EQ(found->version, L"138.0.3351.55");
}

TEST(RuntimeDiscovery, AnUnusablePerUserInstallLeavesThePerMachineOne) {
  struct Case {
    const char* name;
    std::optional<std::wstring> version;
    std::optional<std::wstring> folder;
    bool dll_in_place;
  };
  // Each case breaks one part of an otherwise valid per-user install. Adding a good per-machine
  // install must then make discovery find it, so a bad per-user entry is skipped rather than
  // ending the search.
  const Case cases[] = {
      {"no version", std::nullopt, user_folder, true},
      {"empty version", L"", user_folder, true},
      {"version 0.0.0.0", L"0.0.0.0", user_folder, true},
      {"unparsable version", L"138.0.beta", user_folder, true},
      {"no folder", L"138.0.3351.55", std::nullopt, true},
      {"folder without the DLL", L"138.0.3351.55", user_folder, false},
      {"relative folder", L"138.0.3351.55", L"EdgeWebView\\138.0", true},
      {"network folder", L"138.0.3351.55", L"\\\\server\\share\\EdgeWebView", true},
      {"device folder", L"138.0.3351.55", L"\\\\?\\UNC\\server\\share\\EdgeWebView", true},
      {"folder too long", L"138.0.3351.55", L"C:\\" + std::wstring(250, L'a'), true},
  };
  for (const auto& c : cases) {
    MapSystem system;
    const std::wstring id(stable_id);
    if (c.version) {
      system.registry[{user, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + id, L"pv"}] =
          *c.version;
    }
    if (c.folder) {
      system
          .registry[{user, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + id, L"EBWebView"}] =
          *c.folder;
      // The file is there, wherever the value points: only the rules may refuse it.
      if (c.dll_in_place) system.files.insert(MapSystem::dll(*c.folder));
    }
    EXPECT_EQ(discover_runtime(system), std::nullopt) << c.name;
    system.install(machine, stable_id, L"137.0.3296.93", machine_folder);
    const auto found = discover_runtime(system);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->client_dll, MapSystem::dll(machine_folder)) << c.name;
  }
}

TEST(RuntimeDiscovery, ChannelsComeBeforeRootsAndThePreferenceReversesThem) {
  MapSystem system;
  // Channel "first" is installed only per-user and "third" only per-machine. Reversed, "third" is
  // tried first and is found per-machine even though a per-user install exists. So each channel is
  // searched in every root before the next channel, not each root for every channel.
  system.install(user, three_channels[0].client_id, L"138.0.3351.55", user_folder);
  system.install(machine, three_channels[2].client_id, L"140.0.3400.1", machine_folder);
  EXPECT_EQ(discover_runtime(system, three_channels)->client_dll, MapSystem::dll(user_folder));
  // Only the exact text "1" reverses the order. Other numbers, words and a padded " 1" keep the
  // default.
  for (const wchar_t* other : {L"0", L"2", L"true", L" 1"}) {
    system.variables[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = other;
    EXPECT_EQ(discover_runtime(system, three_channels)->client_dll, MapSystem::dll(user_folder))
        << to_utf8(other);
  }
  system.variables[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = L"1";
  EXPECT_EQ(discover_runtime(system, three_channels)->client_dll, MapSystem::dll(machine_folder));
}

TEST(RuntimeDiscovery, ABrowserFolderVariableIsAFixedVersionRuntimeAndNothingElse) {
  const std::wstring fixed = L"D:\\Runtimes\\Fixed 138";
  MapSystem system;
  system.install(user, stable_id, L"138.0.3351.55", user_folder);
  // The installed per-user runtime is valid, but the variable takes over the whole search.
  system.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = fixed;
  // The folder has no client DLL: the installed runtime does not stand in for it.
  EXPECT_EQ(discover_runtime(system), std::nullopt);

  system.files.insert(MapSystem::dll(fixed));
  // The file alone is not enough: its own version must be readable and not all zeros.
  EXPECT_EQ(discover_runtime(system), std::nullopt) << "a DLL without a version";
  system.versions[MapSystem::dll(fixed)] = L"0.0.0.0";
  EXPECT_EQ(discover_runtime(system), std::nullopt) << "a DLL of version 0.0.0.0";

  // The version comes from the DLL file itself, not from the registry, and the runtime is typed as
  // fixed-version.
  system.versions[MapSystem::dll(fixed)] = L"138.0.3351.48";
  const auto found = discover_runtime(system);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->client_dll, MapSystem::dll(fixed));
  EXPECT_EQ(found->version, L"138.0.3351.48");
  EXPECT_EQ(found->type, RuntimeType::fixed_version);

  // A relative variable value is refused even though a file and a version are present for it.
  system.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"Fixed 138";
  system.files.insert(MapSystem::dll(L"Fixed 138"));
  system.versions[MapSystem::dll(L"Fixed 138")] = L"138.0.3351.48";
  EXPECT_EQ(discover_runtime(system), std::nullopt) << "a relative folder";
}

// The runtime is looked up again for every environment: what was installed, updated or removed
// since the last one counts.
TEST(ClientDllLoader, LooksTheRuntimeUpForEveryEnvironment) {
  // The loader takes ownership of the system. The test keeps a reference so it can change what the
  // loader sees afterwards.
  auto owned = std::make_unique<MapSystem>();
  MapSystem& system = *owned;
  ClientDllLoader loader(std::move(owned));
  const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(loader.available_browser_version(), std::nullopt);
  EXPECT_EQ(loader.create_environment(nullptr, nullptr, nullptr), not_found);

  // Installed now: its client DLL (which this machine does not really have) is loaded.
  system.install(user, stable_id, L"138.0.3351.55", user_folder);
  EXPECT_EQ(loader.available_browser_version(), L"138.0.3351.55");
  const HRESULT loading = loader.create_environment(nullptr, nullptr, nullptr);
  EXPECT_TRUE(FAILED(loading));
  EXPECT_NE(loading, not_found) << "the DLL was not even tried";

  // Removing every install must make the next call fail with file-not-found, so the loader is not
  // holding on to the runtime it found earlier.
  system.registry.clear();
  EXPECT_EQ(loader.create_environment(nullptr, nullptr, nullptr), not_found)
      << "the runtime found before was kept";
  EXPECT_EQ(loader.available_browser_version(), std::nullopt);
}

// This process's registry, as discovery reads it. The unit tests run in a Wine prefix of their
// own, so the keys they write go with it.
class ThisRegistry : public ::testing::Test {
 protected:
  // `TearDown` deletes this key from HKCU and from both the 32-bit and 64-bit views of
  // HKLM\Software, because tests write per-machine values in both views.
  static constexpr const wchar_t* key = L"Software\\ZevurirTests\\RuntimeDiscovery";

  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY software = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &software) ==
          ERROR_SUCCESS) {
        RegDeleteTreeW(software, L"ZevurirTests\\RuntimeDiscovery");
        RegCloseKey(software);
      }
    }
  }

  // Takes a raw byte count so tests can store text without its terminator, with an inner null, or
  // of a type other than text.
  static void write(HKEY root, REGSAM view, const wchar_t* name, DWORD type, const void* data,
                    DWORD bytes) {
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  static void write_text(HKEY root, REGSAM view, const wchar_t* name, const std::wstring& text) {
    // The byte count includes the terminating null, as REG_SZ values are normally stored.
    write(root, view, name, REG_SZ, text.c_str(),
          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
};

TEST_F(ThisRegistry, ReadsTextsThatCouldBePaths) {
  const auto system = this_system();
  // A text of exactly `max_client_dll_path` characters must be read back, and one character more
  // must be refused. Texts are thus capped at the longest allowed client DLL path.
  const std::wstring longest(max_client_dll_path, L'a');
  write_text(HKEY_CURRENT_USER, 0, L"plain", L"138.0.3351.55");
  write_text(HKEY_CURRENT_USER, 0, L"empty", L"");
  write_text(HKEY_CURRENT_USER, 0, L"longest", longest);
  write_text(HKEY_CURRENT_USER, 0, L"too long", longest + L"a");
  // A null inside the value must make it be refused, not cut short at "C:\good".
  const std::wstring with_null(L"C:\\good\0C:\\bad", 15);
  write(HKEY_CURRENT_USER, 0, L"inner null", REG_SZ, with_null.c_str(),
        static_cast<DWORD>((with_null.size() + 1) * sizeof(wchar_t)));
  const std::wstring unterminated = L"138.0.3351.55";
  // Stored without a terminating null, yet it must be read back whole.
  write(HKEY_CURRENT_USER, 0, L"unterminated", REG_SZ, unterminated.data(),
        static_cast<DWORD>(unterminated.size() * sizeof(wchar_t)));
  const DWORD number = 138;
  // A REG_DWORD is not text, so it gives nullopt like a value or key that does not exist.
  write(HKEY_CURRENT_USER, 0, L"number", REG_DWORD, &number, sizeof number);

  auto read = [&](const wchar_t* name) {
    return system->registry_text(RegistryRoot::current_user, key, name);
  };
  EXPECT_EQ(read(L"plain"), L"138.0.3351.55");
  EXPECT_EQ(read(L"empty"), L"");
  EXPECT_EQ(read(L"longest"), longest);
  EXPECT_EQ(read(L"unterminated"), unterminated);
  for (const wchar_t* refused : {L"too long", L"inner null", L"number", L"missing"}) {
    EXPECT_EQ(read(refused), std::nullopt) << to_utf8(refused);
  }
  EXPECT_EQ(system->registry_text(RegistryRoot::current_user, L"Software\\ZevurirTests\\Missing",
                                  L"plain"),
            std::nullopt);
}

TEST_F(ThisRegistry, PerMachineValuesComeFromThe32BitView) {
  const auto system = this_system();
  // A value present only in the 64-bit view is not seen. Per-machine reads go to the 32-bit view.
  write_text(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"pv", L"64.0.0.0");
  EXPECT_EQ(system->registry_text(RegistryRoot::local_machine, key, L"pv"), std::nullopt);
  write_text(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"pv", L"32.0.0.0");
  EXPECT_EQ(system->registry_text(RegistryRoot::local_machine, key, L"pv"), L"32.0.0.0");
}

TEST(ThisSystem, FilesAndTheirVersions) {
  const auto system = this_system();
  const std::wstring client = build_path(ZEV_STAND_IN_CLIENT);
  EXPECT_TRUE(system->is_file(client));
  EXPECT_FALSE(system->is_file(client + L".missing"));
  // The folder that holds the DLL exists but is not a file.
  EXPECT_FALSE(system->is_file(client.substr(0, client.find_last_of(L'\\'))));
  // The client DLL's file version is read as 138.0.3351.55. The loader DLL gives nullopt, as does
  // a missing file.
  EXPECT_EQ(system->file_version(client), L"138.0.3351.55");
  EXPECT_EQ(system->file_version(build_path(ZEV_STAND_IN_LOADER)), std::nullopt);
  EXPECT_EQ(system->file_version(client + L".missing"), std::nullopt);
}

TEST(ThisSystem, AnEmptyVariableIsUnset) {
  const auto system = this_system();
  // An empty value counts as unset, the same as a deleted variable.
  SetEnvironmentVariableW(L"ZEV_DISCOVERY_TEST", L"");
  EXPECT_EQ(system->variable(L"ZEV_DISCOVERY_TEST"), std::nullopt);
  SetEnvironmentVariableW(L"ZEV_DISCOVERY_TEST", L"1");
  EXPECT_EQ(system->variable(L"ZEV_DISCOVERY_TEST"), L"1");
  SetEnvironmentVariableW(L"ZEV_DISCOVERY_TEST", nullptr);
  EXPECT_EQ(system->variable(L"ZEV_DISCOVERY_TEST"), std::nullopt);
}

}  // namespace
}  // namespace shell::win32
