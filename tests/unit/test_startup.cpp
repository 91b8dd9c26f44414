// The start-up sequence against a fake platform and a fake backend: the happy path, every
// failure that can be provoked, and what reaches standard error.
#include "shell/core/app/environment.hpp"
#include "shell/core/app/startup.hpp"
#include "shell/core/standard_error.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/context.hpp"
#include "src/generated_data.hpp"

namespace shell::core {
namespace {

// Thrown by the fake platform's exit_process. A sequence that ends the process therefore unwinds
// back to run, carrying the status, instead of ending the test program.
struct ProcessExit {
  int status;
};

// Runs the body on a real thread at once. join waits for the thread and only then returns the
// configured error, if there is one.
class FakeThread final : public PlatformThread {
 public:
  FakeThread(std::function<void()> body, std::optional<std::string> join_error)
      : m_thread(std::move(body)), m_join_error(std::move(join_error)) {}
  // Joins a thread that was never joined, since destroying a joinable std::thread calls
  // std::terminate.
  ~FakeThread() override {
    if (m_thread.joinable()) m_thread.join();
  }
  Result<void> join() override {
    m_thread.join();
    if (m_join_error) return Error{*m_join_error};
    return {};
  }

 private:
  std::thread m_thread;
  std::optional<std::string> m_join_error;
};

// Catches what the program writes to standard error while it lives (one at a time).
class FakePlatform final : public StartupPlatform {
 public:
  // Installs its capture as the standard-error writer and keeps the previous writer to restore on
  // destruction. The static pointer routes captured text to this instance, so only one instance
  // may live at a time.
  FakePlatform() noexcept : m_writer_before(set_stderr_writer(&FakePlatform::capture)) {
    current = this;
  }
  ~FakePlatform() override {
    set_stderr_writer(m_writer_before);
    current = nullptr;
  }
  // Copying is deleted because the static pointer and the writer to restore belong to this one
  // object.
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Records which thread asked for a description and the text it gave, so the tests can tell the
  // main thread from the start-up thread.
  struct Description {
    std::thread::id thread;
    std::string text;
  };

  // Knobs.
  std::optional<std::string> random_error;
  std::optional<std::string> spawn_error;
  std::optional<std::string> join_error;
  bool stderr_missing = false;

  // What happened.
  std::vector<Description> descriptions;
  std::vector<std::uint8_t> random_given;
  std::size_t stack_size = 0;
  std::string spawned_name;
  std::string err;
  std::optional<int> exit_status;

  // The lock is needed because both the main thread and the start-up thread describe themselves.
  void set_thread_description(std::string_view text) noexcept override {
    const std::lock_guard lock(m_mutex);
    descriptions.push_back({std::this_thread::get_id(), std::string(text)});
  }
  // Fills in the bytes 1, 8, 15 and so on (i * 7 + 1) and keeps a copy, so a test can derive the
  // expected bridge key.
  Result<void> fill_random(std::span<std::uint8_t> out) noexcept override {
    if (random_error) return Error{*random_error};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    random_given.assign(out.begin(), out.end());
    return {};
  }
  Result<std::unique_ptr<PlatformThread>> spawn_thread(std::string_view name, std::size_t stack,
                                                       std::function<void()> body) override {
    // The name and stack size are recorded before the error check, so they are visible even when
    // spawning fails.
    spawned_name = name;
    stack_size = stack;
    if (spawn_error) return Error{*spawn_error};
    return std::unique_ptr<PlatformThread>(
        std::make_unique<FakeThread>(std::move(body), join_error));
  }
  // The capture target for both threads. With stderr_missing set, the text is dropped, as a closed
  // stream would drop it.
  void write_stderr(std::string_view text) noexcept {
    const std::lock_guard lock(m_mutex);
    if (!stderr_missing) err += text;
  }
  // Records the status and throws, which keeps the noreturn promise without ending the test
  // program.
  [[noreturn]] void exit_process(int status) override {
    exit_status = status;
    throw ProcessExit{status};
  }

 private:
  static void capture(std::string_view text) noexcept { current->write_stderr(text); }
  static inline FakePlatform* current = nullptr;

  StderrWriter m_writer_before;
  std::mutex m_mutex;
};

// Logs each call by name, fails wherever a knob says so, and keeps each opened window's close
// callback so that run_loop can replay the user's closes.
class FakeBackend final : public Backend {
 public:
  // Knobs.
  AssetPlatform platform = AssetPlatform::webkit;
  std::optional<Error> prepare_error;
  std::optional<Error> loop_error;
  std::map<std::string, Error> open_errors;  // by window label
  std::optional<Error> run_error;
  int exit_code = exit_status_success;
  // The windows the user closes while the loop runs, in this order; all that opened when unset.
  std::optional<std::vector<std::string>> close_order;
  // Sees each window's services while the application that they refer to lives.
  std::function<void(const std::string& label, const WebViewServices&)> on_open;

  // What happened.
  std::vector<std::string> calls;
  std::vector<std::string> modules_at_run;
  bool all_initialized = false;
  std::string bridge_key;
  std::string bridge_script;
  std::string identifier;
  std::thread::id run_thread;

  AssetPlatform asset_platform() const noexcept override { return platform; }
  Result<void> prepare_runtime(const App&) override {
    calls.push_back("prepare_runtime");
    if (prepare_error) return *prepare_error;
    return {};
  }
  Result<void> create_event_loop(const App& app) override {
    calls.push_back("create_event_loop");
    // Modules come after the loop.
    EXPECT_TRUE(app.modules().modules().empty());
    if (loop_error) return *loop_error;
    return {};
  }
  Result<void> open_window(const App& app, const WindowConfig& window, WebViewServices services,
                           WindowClosed on_closed) override {
    calls.push_back("open " + window.label);
    // What the application holds at loop start.
    all_initialized = true;
    modules_at_run.clear();
    for (const auto& module : app.modules().modules()) {
      modules_at_run.emplace_back(module.name());
      all_initialized = all_initialized && module.initialized();
    }
    // The key, script and identifier are overwritten at each open, so after several windows they
    // hold the last window's values.
    bridge_key = app.bridge_key().text();
    bridge_script = app.bridge_script();
    identifier = app.context().config.identifier;
    // on_open sees the services before any configured failure is returned, so even a window that
    // fails gets inspected.
    if (on_open) on_open(window.label, services);
    // A window that fails is not kept, so its close callback never runs.
    if (const auto failed = open_errors.find(window.label); failed != open_errors.end()) {
      return failed->second;
    }
    m_open.emplace_back(window.label, std::move(on_closed));
    return {};
  }
  Result<int> run_loop() override {
    calls.push_back("run_loop");
    run_thread = std::this_thread::get_id();
    // Closing a label calls every kept callback with that label. An empty close_order closes
    // nothing, so the loop returns with its windows still open.
    for (const auto& label : close_order.value_or(opened_labels())) {
      calls.push_back("closed " + label);
      for (const auto& [open_label, closed] : m_open) {
        if (open_label == label) closed();
      }
    }
    if (run_error) return *run_error;
    return exit_code;
  }
  void quit() noexcept override { calls.push_back("quit"); }
  // Drops every kept callback, so no window can close after close_all.
  void close_all() noexcept override {
    calls.push_back("close_all");
    m_open.clear();
  }

 private:
  std::vector<std::string> opened_labels() const {
    std::vector<std::string> labels;
    for (const auto& open : m_open) labels.push_back(open.first);
    return labels;
  }

  std::vector<std::pair<std::string, WindowClosed>> m_open;
};

// The default factory: the program's own context built from the given assets.
Context real_context(const EmbeddedAssets& assets) {
  return app::build_context(assets);
}

struct Outcome {
  int status;
  std::optional<int> exited;  // set when the sequence ended the process itself
};

// Returns the status that the sequence returned. If the sequence ended the process instead, status
// is -1 and exited holds the status passed to exit_process.
Outcome run(FakePlatform& platform, FakeBackend& backend,
            const ContextFactory& factory = real_context) {
  try {
    return {run_main(platform, backend, factory, app::embedded_assets()), std::nullopt};
  } catch (const ProcessExit& exit) {
    return {-1, exit.status};
  }
}

// One fatal report from the main thread with `message`.
std::string main_report(const std::string& message) {
  // Builds a regular expression: the dot in the file name is escaped, and the line number may be
  // any run of digits.
  return "thread 'main' failed at shell/core/app/startup\\.cpp:[0-9]+:\n" + message + "\n";
}

TEST(Startup, NormalRunHandsTheContextToTheShellAndReturnsTheLoopsExitCode) {
  FakePlatform platform;
  FakeBackend backend;
  const auto outcome = run(platform, backend);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(platform.err, "");
  // The order shows that the loop runs only after the window has opened, that quit follows the
  // last window's close, and that close_all comes last.
  EXPECT_EQ(backend.calls,
            (std::vector<std::string>{"prepare_runtime", "create_event_loop", "open main",
                                      "run_loop", "closed main", "quit", "close_all"}));
  EXPECT_EQ(backend.identifier, "com.zevurirod.desktop");
  // The loop runs on the thread that called run_main, not on the start-up thread.
  EXPECT_EQ(backend.run_thread, std::this_thread::get_id());

  // The modules as the application holds them when the window opens, each one already initialized;
  // the bridge's channel module comes last.
  EXPECT_EQ(backend.modules_at_run,
            (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources",
                                      "image", "menu", std::string(bridge::channel_module_name)}));
  EXPECT_TRUE(backend.all_initialized);

  // The key comes from the 16 drawn bytes and the script carries it.
  EXPECT_EQ(platform.random_given.size(), 16U);
  EXPECT_EQ(backend.bridge_key.size(), 20U);
  std::array<std::uint8_t, 16> drawn{};
  std::copy(platform.random_given.begin(), platform.random_given.end(), drawn.begin());
  // The key is rebuilt from the fake's fixed bytes, so it must match exactly; 16 bytes give a
  // 20-character key.
  EXPECT_EQ(backend.bridge_key, bridge::BridgeKey::from_random_bytes(drawn).text());
  EXPECT_NE(backend.bridge_script.find(backend.bridge_key), std::string::npos);
}

TEST(Startup, ThreadsAreDescribedAndTheStartupThreadGetsAnEightMebibyteStack) {
  FakePlatform platform;
  FakeBackend backend;
  ASSERT_EQ(run(platform, backend).status, 0);

  // 8 × 1024 × 1024 bytes.
  EXPECT_EQ(platform.stack_size, 8'388'608U);
  // The calling thread's description comes first as main, and the second comes from a different
  // thread under the start-up thread's name.
  ASSERT_EQ(platform.descriptions.size(), 2U);
  EXPECT_EQ(platform.descriptions[0].text, "main");
  EXPECT_EQ(platform.descriptions[0].thread, std::this_thread::get_id());
  EXPECT_EQ(platform.descriptions[1].text, startup_thread_name);
  EXPECT_NE(platform.descriptions[1].thread, std::this_thread::get_id());
  EXPECT_LE(startup_thread_name.size(), 15U);  // what Linux keeps of a thread name
}

TEST(Startup, TheLoopsExitCodeIsTheProcesssStatus) {
  FakePlatform platform;
  FakeBackend backend;
  backend.exit_code = 3;
  EXPECT_EQ(run(platform, backend).status, 3);
}

struct FailureCase {
  const char* name;
  std::function<void(FakePlatform&, FakeBackend&)> provoke;
  std::string message;  // regular expression of the report's message
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, WritesOneReportAndEndsWith101) {
  // Each failure runs twice, with standard error present and with it missing. When it is missing,
  // nothing may be captured, yet the status must still be 101.
  for (const bool stderr_missing : {false, true}) {
    FakePlatform platform;
    platform.stderr_missing = stderr_missing;
    FakeBackend backend;
    GetParam().provoke(platform, backend);

    const auto outcome = run(platform, backend);
    EXPECT_EQ(outcome.status, 101);
    // These failures return 101 through run_main rather than ending the process.
    EXPECT_FALSE(outcome.exited);
    if (stderr_missing) {
      EXPECT_EQ(platform.err, "");
    } else {
      // The whole captured text must be exactly one report from the main thread carrying the
      // case's message.
      EXPECT_TRUE(std::regex_match(platform.err, std::regex(main_report(GetParam().message))))
          << platform.err;
    }
  }
}

// Messages are regular expressions, so literal parentheses are escaped. Failures while opening a
// window or running the loop carry a setup prefix, and the event loop's failure names the
// application.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailure,
    testing::Values(
        FailureCase{"ThreadCannotBeCreated",
                    [](FakePlatform& p, FakeBackend&) {
                      p.spawn_error = "Resource temporarily unavailable (os error 11)";
                    },
                    "unable to create thread with 8MiB stack: Resource temporarily "
                    "unavailable \\(os error 11\\)"},
        FailureCase{
            "JoinFails",
            [](FakePlatform& p, FakeBackend&) { p.join_error = "Invalid argument (os error 22)"; },
            "failed to join on thread: Invalid argument \\(os error 22\\)"},
        FailureCase{"EventLoopCannotBeCreated",
                    [](FakePlatform&, FakeBackend& b) { b.loop_error = Error{"no display"}; },
                    "error while running Zevurir OD desktop application: no display"},
        FailureCase{"RuntimeEnvironmentCannotBeSet",
                    [](FakePlatform&, FakeBackend& b) {
                      b.prepare_error = Error{
                          "failed to set WEBVIEW2_BROWSER_EXECUTABLE_FOLDER "
                          "to D:/app/runtime"};
                    },
                    "failed to set WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to D:/app/runtime"},
        FailureCase{"DataFolderCannotBeCreated",
                    [](FakePlatform&, FakeBackend& b) {
                      b.open_errors.emplace(
                          "main", Error{"failed to create the data folder /x: Permission denied"});
                    },
                    "Failed to setup app: failed to create the data folder /x: Permission denied"},
        FailureCase{"WebViewRuntimeMissing",
                    [](FakePlatform&, FakeBackend& b) {
                      b.open_errors.emplace(
                          "main", runtime_error("Could not find the webview runtime, make sure "
                                                "it is installed"));
                    },
                    "Failed to setup app: runtime error: Could not find the webview runtime, "
                    "make sure it is installed"},
        FailureCase{"WebViewFailsOnceTheLoopRuns",
                    [](FakePlatform&, FakeBackend& b) {
                      // An empty close order leaves the window open, so the loop's error, not a
                      // close, ends the run.
                      b.close_order.emplace();
                      b.run_error = runtime_error("failed to create the WebView2 controller");
                    },
                    "Failed to setup app: runtime error: failed to create the WebView2 "
                    "controller"},
        FailureCase{"RandomGeneratorFails",
                    [](FakePlatform& p, FakeBackend&) { p.random_error = "no entropy"; },
                    "failed to draw the bridge key from the system's random generator: no "
                    "entropy"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// When the start-up thread cannot be made, everything stops before the backend is called even
// once.
TEST(Startup, NothingRunsAfterAnEarlyFailure) {
  FakePlatform platform;
  platform.spawn_error = "no threads";
  FakeBackend backend;
  ASSERT_EQ(run(platform, backend).status, 101);
  EXPECT_TRUE(backend.calls.empty());
}

// The program's context with `windows` (label and `create`) in place of its own window list.
ContextFactory with_windows(std::vector<std::pair<std::string, bool>> windows) {
  // Builds the program's context, then replaces its window list with copies of the first window
  // that differ only in label and create.
  return [windows](const EmbeddedAssets& assets) {
    Context context = app::build_context(assets);
    // A copy taken before clear, since a reference to the element would dangle once the list is
    // emptied.
    const WindowConfig main = context.config.app.windows.at(0);
    context.config.app.windows.clear();
    for (const auto& [label, create] : windows) {
      context.config.app.windows.push_back(main);
      context.config.app.windows.back().label = label;
      context.config.app.windows.back().create = create;
    }
    return context;
  };
}

struct SequenceCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> windows;
  std::function<void(FakeBackend&)> provoke;
  std::vector<std::string> calls;  // after "prepare_runtime", "create_event_loop"
  int status;
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
  *out << c.name;
}

class RunSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(RunSequence, OpensWindowsInListOrderRunsTheLoopAndClosesWhatIsOpen) {
  FakePlatform platform;
  FakeBackend backend;
  GetParam().provoke(backend);
  EXPECT_EQ(run(platform, backend, with_windows(GetParam().windows)).status, GetParam().status)
      << platform.err;
  std::vector<std::string> calls{"prepare_runtime", "create_event_loop"};
  calls.insert(calls.end(), GetParam().calls.begin(), GetParam().calls.end());
  EXPECT_EQ(backend.calls, calls);
}

// The cases cover four runs. A hidden window is never opened. A failure at the second window
// leaves the third unopened and closes main through close_all with status 101. With no window to
// create, no loop runs, yet close_all is still called. A failing loop skips quit but still closes.
INSTANTIATE_TEST_SUITE_P(
    Table, RunSequence,
    testing::Values(
        SequenceCase{"OnlyTheLastCloseEndsTheLoop",
                     {{"main", true}, {"hidden", false}, {"second", true}},
                     [](FakeBackend& b) {
                       // quit follows only after both opened windows have closed, in the given
                       // order.
                       b.close_order = {"second", "main"};
                     },
                     {"open main", "open second", "run_loop", "closed second", "closed main",
                      "quit", "close_all"},
                     0},
        SequenceCase{"AWindowThatFailsClosesTheOpenOnesAndNothingRuns",
                     {{"main", true}, {"second", true}, {"third", true}},
                     [](FakeBackend& b) { b.open_errors.emplace("second", Error{"no window"}); },
                     {"open main", "open second", "close_all"},
                     101},
        SequenceCase{
            "NoWindowToCreateRunsNoLoop", {{"main", false}}, [](FakeBackend&) {}, {"close_all"}, 0},
        SequenceCase{"ALoopThatFailsStillClosesTheWindows",
                     {{"main", true}},
                     [](FakeBackend& b) {
                       // The loop fails while main is still open: quit never comes, since no
                       // window closed, but close_all still runs.
                       b.close_order.emplace();
                       b.run_error = runtime_error("the web view went away");
                     },
                     {"open main", "run_loop", "close_all"},
                     101}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WebViewServices, StartAddressAndAssetOriginFollowTheEngineAndTheSchemeFlag) {
  struct Case {
    AssetPlatform platform;
    bool https;
    std::string origin;
    std::string start;
  };
  // WebKit serves assets under the app's own scheme, while WebView2 uses an http or https host
  // chosen by the window's use_https_scheme. The start address is always the origin with a
  // trailing slash.
  const Case cases[] = {
      {AssetPlatform::webkit, false, "zevurir://localhost", "zevurir://localhost/"},
      {AssetPlatform::webview2, false, "http://zevurir.localhost", "http://zevurir.localhost/"},
      {AssetPlatform::webview2, true, "https://zevurir.localhost", "https://zevurir.localhost/"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    FakeBackend backend;
    backend.platform = c.platform;
    std::vector<std::pair<std::string, std::string>> seen;
    backend.on_open = [&seen](const std::string&, const WebViewServices& services) {
      seen.emplace_back(services.asset_origin, services.start_url);
    };
    // The program's context with the main window's scheme flag set for the case.
    const auto https_main = [&c](const EmbeddedAssets& assets) {
      Context context = app::build_context(assets);
      context.config.app.windows.at(0).use_https_scheme = c.https;
      return context;
    };
    ASSERT_EQ(run(platform, backend, https_main).status, 0) << platform.err;
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{c.origin, c.start}}))
        << c.start;
  }
}

TEST(WebViewServices, ServeTheAssetTableAndDecideBridgeCallsWithThisRunsKey) {
  FakePlatform platform;
  FakeBackend backend;
  std::optional<HttpResponse> page;
  std::vector<std::optional<std::string>> answers;  // the scripts that settle them
  std::string script;
  backend.on_open = [&](const std::string&, const WebViewServices& services) {
    // Asking the asset service for the start address yields the embedded loading page.
    page = services.assets(services.start_url);
    script = services.bridge_script;
    const std::string& key = backend.bridge_key;
    const auto answer = [&](std::string_view message,
                            std::string_view page_url) -> std::optional<std::string> {
      const auto decided = services.bridge(message, page_url);
      if (!decided) return std::nullopt;
      return bridge::answer_script(*decided);
    };
    // Builds a bridge message as JSON: the key, the document id, the address the document's script
    // wrote, the callback and error ids, and the command.
    const auto call = [&](std::string_view command, std::string_view call_key,
                          std::string_view document, std::string_view url) {
      return R"({"key":")" + std::string(call_key) + R"(","document":")" + std::string(document) +
             R"(","url":")" + std::string(url) + R"(","callback":1,"error":2,"cmd":")" +
             std::string(command) + R"("})";
    };
    // WebKit does not name the document that posted a message: the bridge decides with the
    // address the document's own script wrote, whatever address the backend passes.
    const std::string remote = "http://localhost:8000/app/chat/";
    // A window command sent from the app's own page is refused by the ACL, and the refusal goes to
    // document d under error id 2.
    answers.push_back(answer(call("plugin:window|close", key, "d", services.start_url), ""));
    // The message names the start address, so greet is checked there and reported as not found,
    // even though the backend passes the remote address.
    answers.push_back(answer(call("greet", key, "d", services.start_url), remote));
    // The message names the remote address, so greet there is refused by the ACL.
    answers.push_back(answer(call("greet", key, "r", remote), services.start_url));
    // A wrong key of the real key's 20-character length gets no answer script at all, so the
    // rejection does not depend on the key's length.
    answers.push_back(answer(call("greet", "wrong-key-of-20-char", "r", remote), remote));
  };
  ASSERT_EQ(run(platform, backend).status, 0);

  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page is served with the WebKit asset origin as its allowed origin.
  EXPECT_EQ(page->header("Access-Control-Allow-Origin"), "zevurir://localhost");
  EXPECT_NE(std::string(page->body.begin(), page->body.end()).find("Loading Zevurir OD"),
            std::string::npos);

  EXPECT_EQ(script, backend.bridge_script);
  EXPECT_NE(script.find(backend.bridge_key), std::string::npos);
  EXPECT_EQ(
      answers,
      (std::vector<std::optional<std::string>>{
          R"(window.__zevurir_ipc.settle("d",[2,"Command plugin:window|close not allowed by ACL"]);)",
          R"(window.__zevurir_ipc.settle("d",[2,"Command greet not found"]);)",
          R"(window.__zevurir_ipc.settle("r",[2,"Command greet not allowed by ACL"]);)",
          std::nullopt}));
}

TEST(WebViewServices, ShowTheHostsPageOnlyForTheWebApplicationsOrigin) {
  FakePlatform platform;
  FakeBackend backend;
  std::vector<std::optional<std::string>> pages;
  backend.on_open = [&](const std::string&, const WebViewServices& services) {
    for (const auto* url : {"http://localhost:8000/app/chat/", "http://localhost:8000/app/x/",
                            "zevurir://localhost/", "https://example.com/"}) {
      // Only addresses on the web application's origin get the host's page, whatever their path.
      // The asset origin and other sites get none.
      pages.push_back(services.unreachable(url));
    }
  };
  ASSERT_EQ(run(platform, backend).status, 0);

  ASSERT_EQ(pages.size(), 4u);
  ASSERT_TRUE(pages[0] && pages[1]);
  EXPECT_NE(pages[0]->find("<h1>Zevurir OD cannot reach its server</h1>"), std::string::npos);
  // Each page shows the very address that could not be reached.
  EXPECT_NE(pages[0]->find(">http://localhost:8000/app/chat/<"), std::string::npos);
  EXPECT_NE(pages[1]->find(">http://localhost:8000/app/x/<"), std::string::npos);
  EXPECT_EQ(pages[2], std::nullopt);
  EXPECT_EQ(pages[3], std::nullopt);
}

TEST(WebViewServices, CountTheWindowsProcessEndsAndLeaveTheCrashPageForTheWebApplication) {
  FakePlatform platform;
  FakeBackend backend;
  std::vector<Recovery> decided;
  std::string page;
  backend.on_open = [&](const std::string&, const WebViewServices& services) {
    // Three page crashes while the application shows give two reloads and then the crash page.
    for (int i = 0; i < 3; ++i) {
      decided.push_back(services.process_ended(ProcessEnd::page_crashed, PageShown::application));
    }
    page = services.crash_page;
  };
  ASSERT_EQ(run(platform, backend).status, 0);

  EXPECT_EQ(decided, (std::vector{Recovery::reload, Recovery::reload, Recovery::show_crash_page}));
  EXPECT_NE(page.find("<title>Zevurir OD: the page stopped unexpectedly</title>"),
            std::string::npos);
  // The crash page's Reload points at the web application's address, not at the asset origin.
  EXPECT_NE(page.find("data-address=\"http://localhost:8000/app/chat/\""), std::string::npos);
}

TEST(Startup, ContextThatThrowsIsReportedByBothThreadsAndEndsTheProcessAtOnce) {
  for (const bool stderr_missing : {false, true}) {
    FakePlatform platform;
    platform.stderr_missing = stderr_missing;
    FakeBackend backend;
    // A factory that throws on the start-up thread.
    const auto outcome = run(platform, backend, [](const EmbeddedAssets&) -> Context {
      throw std::runtime_error("version text does not parse");
    });

    // Here the process itself ends with 101 through exit_process, so run reports it in exited and
    // the backend is never called.
    EXPECT_EQ(outcome.exited, 101);
    EXPECT_TRUE(backend.calls.empty());
    if (stderr_missing) {
      EXPECT_EQ(platform.err, "");
      continue;
    }
    // Two reports are expected: the start-up thread's, with the thrown message, then one more line
    // ending in "panicked during creation".
    const std::regex expected(
        "thread '" + std::string(startup_thread_name) +
        "' failed at shell/core/app/startup\\.cpp:[0-9]+:\nversion text does not parse\n"
        "[^\n]*panicked during creation\n");
    EXPECT_TRUE(std::regex_match(platform.err, expected)) << platform.err;
  }
}

TEST(FatalReport, NamesThreadPlaceAndMessage) {
  // The report names the caller's file, not the file that defines fatal_report.
  const auto report = fatal_report("main", "boom");
  EXPECT_TRUE(std::regex_match(
      report, std::regex("thread 'main' failed at tests/unit/test_startup\\.cpp:[0-9]+:\nboom\n")))
      << report;
}

TEST(WebviewAutomation, OnlyTheExactWordTrueSwitchesItOn) {
  EXPECT_TRUE(webview_automation_enabled("true"));
  // A null value stands for an unset variable. Other casing, padding and other yes-like words all
  // leave automation off.
  for (const char* value : {static_cast<const char*>(nullptr), "", "TRUE", "True", "1", "yes",
                            "true ", " true", "false"}) {
    EXPECT_FALSE(webview_automation_enabled(value)) << (value ? value : "(unset)");
  }
}

}  // namespace
}  // namespace shell::core
