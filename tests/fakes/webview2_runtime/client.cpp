// The runtime's client DLL (EmbeddedBrowserWebView.dll) and the export a host without the loader
// calls. The loader's variables are the host's business here: the client takes the folder and
// the options it is given and reads no variable of its own.
#include "fake_runtime.hpp"

using fake::Json;

extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  try {
    fake::start_control();
    // The options arrive as IUnknown; the runtime asks them for the interface it reads.
    fake::ComPtr<ICoreWebView2EnvironmentOptions> given;
    if (environmentOptions != nullptr &&
        FAILED(environmentOptions->QueryInterface(
            shell::win32::iid_of<ICoreWebView2EnvironmentOptions>(),
            reinterpret_cast<void**>(given.put())))) {
      fake::violation("the options object does not answer ICoreWebView2EnvironmentOptions");
    }
    const auto options = fake::read_options(given.get());
    given.reset();
    const bool has_folder = userDataFolder != nullptr && *userDataFolder != L'\0';
    fake::record({{"event", "create_environment"},
                  {"export", "CreateWebViewEnvironmentWithOptionsInternal"},
                  {"module", fake::to_utf8(fake::module_path())},
                  {"check_running_instance", checkRunningInstance},
                  {"runtime_type", runtimeType},
                  {"user_data_folder", fake::text_or_null(userDataFolder)},
                  {"user_data_folder_is_directory", has_folder && fake::is_folder(userDataFolder)},
                  {"options", options.log},
                  {"loader_variables", fake::loader_variables()}});
    // Finding the runtime and a default folder were the caller's work.
    if (runtimeType != 0 && runtimeType != 1) return E_INVALIDARG;
    if (!has_folder) return E_INVALIDARG;
    return fake::start_environment(userDataFolder, options.additional_browser_arguments, options,
                                   environmentCreatedHandler);
  } catch (...) {
    return E_UNEXPECTED;
  }
}
