// The COM helpers every handler class and the stand-in runtime rely on: identity and
// QueryInterface across several interfaces, reference counting, lambda handlers that never let
// an exception out, and the string conversions at the COM boundary.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/win32/com.hpp"

namespace {

using shell::win32::ComObject;
using shell::win32::ComPtr;

// Counts `TwoFaced` destructor runs. Each test that reads it first resets it to 0 and checks it
// after a scope closes, so an object freed twice shows as 2 and an object never freed shows as 0.
int g_destroyed = 0;

// Implements two unrelated WebView2 interfaces through one `ComObject`. `Complete` returns S_OK
// and `Invoke` returns S_FALSE, so a test can tell which interface's method a pointer actually
// reached.
class TwoFaced final
    : public ComObject<ICoreWebView2Deferral, ICoreWebView2ExecuteScriptCompletedHandler> {
 public:
  ~TwoFaced() override { ++g_destroyed; }
  HRESULT STDMETHODCALLTYPE Complete() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) noexcept override { return S_FALSE; }
};

// Gets the object's IUnknown pointer and returns it only to be compared. `Release` runs at once so
// the reference count is unchanged, and the caller's own interface pointer keeps the object alive.
IUnknown* identity(IUnknown* object) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  return unknown;
}

TEST(ComObject, AnswersEachInterfaceWithOneIdentity) {
  auto object = shell::win32::make_com<TwoFaced>();
  ASSERT_TRUE(object);
  auto deferral = ComPtr<TwoFaced>(object).as<ICoreWebView2Deferral>();
  auto handler = ComPtr<TwoFaced>(object).as<ICoreWebView2ExecuteScriptCompletedHandler>();
  ASSERT_TRUE(deferral);
  ASSERT_TRUE(handler);
  // Each interface pointer reaches its own methods, and both name the same object.
  EXPECT_EQ(deferral->Complete(), S_OK);
  EXPECT_EQ(handler->Invoke(S_OK, L""), S_FALSE);
  EXPECT_EQ(identity(deferral.get()), identity(handler.get()));

  // Starts as a non-null pointer so the next check proves that a failed `query_interface` writes
  // nullptr into the out pointer, not just that it left a null untouched.
  ICoreWebView2* other = reinterpret_cast<ICoreWebView2*>(1);
  EXPECT_EQ(shell::win32::query_interface(deferral.get(), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

// Reference count trace: `make_com` gives 1, `copy` makes 2, `as` makes 3, and the two resets
// bring it back to 1. So `AddRef` must return 2 and `Release` must return 1, with no destruction
// until `handler` goes.
TEST(ComObject, LastReleaseDestroysOnce) {
  g_destroyed = 0;
  {
    auto object = shell::win32::make_com<TwoFaced>();
    auto copy = object;
    auto handler = copy.as<ICoreWebView2ExecuteScriptCompletedHandler>();
    object.reset();
    copy.reset();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
  }
  // `handler` held the last reference, so leaving the scope destroys the object exactly once.
  EXPECT_EQ(g_destroyed, 1);
}

TEST(MakeHandler, ForwardsAndContainsExceptions) {
  int calls = 0;
  // A lambda returning HRESULT has its value passed straight back from `Invoke`. Here an E_FAIL
  // error makes the lambda answer E_INVALIDARG, and both calls are counted.
  auto counted = shell::win32::make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [&calls](HRESULT error, LPCWSTR result) -> HRESULT {
        ++calls;
        return error == S_OK && std::wstring_view(result) == L"null" ? S_OK : E_INVALIDARG;
      });
  EXPECT_EQ(counted->Invoke(S_OK, L"null"), S_OK);
  EXPECT_EQ(counted->Invoke(E_FAIL, L"null"), E_INVALIDARG);
  EXPECT_EQ(calls, 2);

  // A lambda returning nothing is accepted too, and the handler then reports S_OK.
  auto nothing = shell::win32::make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) {});
  EXPECT_EQ(nothing->Invoke(S_OK, L""), S_OK);

  // The exception must not leave `Invoke`: the handler catches it and returns E_FAIL.
  auto throwing = shell::win32::make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no"); });
  EXPECT_EQ(throwing->Invoke(S_OK, L""), E_FAIL);
}

// The handler keeps its own copy of the captured ComPtr. `held.reset()` drops only the test's
// reference, so the object dies when the handler is released at the end of the scope.
TEST(MakeHandler, ReleasesWhatTheLambdaHolds) {
  g_destroyed = 0;
  {
    auto held = shell::win32::make_com<TwoFaced>();
    auto handler = shell::win32::make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [held](HRESULT, LPCWSTR) {});
    held.reset();
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(Strings, RoundTripThroughCoTaskMemory) {
  // Mixes ASCII with one accented Latin character, one CJK character and one character above
  // U+FFFF, which takes a surrogate pair in wchar_t. The conversions must therefore handle
  // sequences longer than one unit.
  const std::wstring text = L"Zevurir OD \u00e9\u4e2d\U0001F600";
  shell::win32::CoTaskString holder;
  *holder.put() = shell::win32::co_task_copy(text);
  EXPECT_EQ(holder.view(), text);
  EXPECT_EQ(shell::win32::to_wide(shell::win32::to_utf8(text)), text);
  // Invalid UTF-8 from a page is replaced, never rejected.
  EXPECT_EQ(shell::win32::to_wide("caf\xe9"), L"caf\ufffd");
  // A holder that never received a string gives an empty view rather than failing.
  EXPECT_TRUE(shell::win32::CoTaskString().view().empty());
}

}  // namespace
