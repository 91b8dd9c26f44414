// COM ownership and the one implementation of IUnknown shared by every handler class.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(const ComPtr& other) noexcept : m_ptr(other.m_ptr) { add_ref(); }
  ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U> other)
  noexcept : m_ptr(other.detach()) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }

  // Takes over a reference the caller already holds (an out parameter, a fresh object).
  static ComPtr adopt(T* ptr) noexcept {
    ComPtr result;
    result.m_ptr = ptr;
    return result;
  }
  // Adds a reference of its own (an argument handed to a callback).
  static ComPtr retain(T* ptr) noexcept {
    ComPtr result;
    result.m_ptr = ptr;
    result.add_ref();
    return result;
  }

  T* get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

  // Releases what is held and returns the slot for an out parameter.
  T** put() noexcept {
    reset();
    return &m_ptr;
  }
  T* detach() noexcept { return std::exchange(m_ptr, nullptr); }
  void reset() noexcept {
    if (T* old = std::exchange(m_ptr, nullptr)) old->Release();
  }

  // QueryInterface for U; null when the object does not implement it.
  template <class U>
  ComPtr<U> as() const noexcept {
    ComPtr<U> result;
    if (m_ptr != nullptr) query_interface(m_ptr, result.put());
    return result;
  }

 private:
  void add_ref() noexcept {
    if (m_ptr != nullptr) m_ptr->AddRef();
  }

  T* m_ptr = nullptr;
};

// Owns a string the callee allocated with CoTaskMemAlloc (every LPWSTR* out parameter).
class CoTaskString {
 public:
  CoTaskString() noexcept = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(m_ptr); }

  LPWSTR* put() noexcept {
    CoTaskMemFree(std::exchange(m_ptr, nullptr));
    return &m_ptr;
  }
  const wchar_t* get() const noexcept { return m_ptr; }
  std::wstring_view view() const noexcept {
    return m_ptr != nullptr ? std::wstring_view(m_ptr) : std::wstring_view();
  }

 private:
  LPWSTR m_ptr = nullptr;
};

// A failed allocation stops the process at once, as everywhere in the program: nothing carries
// on with half-made state, the runtime never sees an E_OUTOFMEMORY of ours and no report is
// attempted. The status is the system's own for an allocation that failed. The Windows entry
// point installs this as the new-handler; allocations outside operator new call it themselves.
[[noreturn]] inline void stop_on_allocation_failure() noexcept {
  TerminateProcess(GetCurrentProcess(), STATUS_NO_MEMORY);
  __builtin_trap();  // TerminateProcess does not return for the calling process
}

// Copies text into CoTaskMem memory, as callers of our LPWSTR* out parameters expect to free it.
inline LPWSTR co_task_copy(std::wstring_view text) noexcept {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) stop_on_allocation_failure();
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

namespace detail {

// True when `iid` names I or one of the interfaces I extends, IUnknown excluded.
template <class I>
bool implements(REFIID iid) noexcept {
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    return IsEqualIID(iid, iid_of<I>()) || implements<typename IidOf<I>::Parent>(iid);
  }
}

template <class First, class... Rest>
struct FirstOf {
  using Type = First;
};

}  // namespace detail

// Reference counting and QueryInterface for a class implementing Interfaces (and every interface
// they extend). Objects start with one reference, handed to the caller by make_com.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() noexcept = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, iid_of<IUnknown>())) {
      using Primary = typename detail::FirstOf<Interfaces...>::Type;
      *out = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else {
      // The first listed interface that matches answers, cast so its own vtable is returned.
      (void)((detail::implements<Interfaces>(iid) &&
              (*out = static_cast<Interfaces*>(this), true)) ||
             ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// Creates a COM object with its first reference owned by the result. Our objects' constructors
// fail only to allocate, which stops the process.
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) noexcept {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

namespace detail {

template <class Handler, class Fn, class Invoke = decltype(&Handler::Invoke)>
class LambdaHandler;

// The handler's single Invoke forwards to the lambda. No exception leaves it: a throwing lambda
// answers E_FAIL to the caller (an allocation never throws: it stops the process).
template <class Handler, class Fn, class... Args>
class LambdaHandler<Handler, Fn, HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)> final
    : public ComObject<Handler> {
 public:
  explicit LambdaHandler(Fn fn) : m_fn(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Args...>>) {
        m_fn(args...);
        return S_OK;
      } else {
        return m_fn(args...);
      }
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  Fn m_fn;
};

}  // namespace detail

// Makes a callback handler (any interface with one Invoke) from a lambda taking Invoke's
// parameters and returning HRESULT or nothing (S_OK).
template <class Handler, class Fn>
ComPtr<Handler> make_handler(Fn&& fn) noexcept {
  return make_com<detail::LambdaHandler<Handler, std::decay_t<Fn>>>(std::forward<Fn>(fn));
}

// A completion handler (environment, controller, script): it acts on the first call only. A
// runtime that calls again gets S_OK and nothing happens.
template <class Handler, class Fn>
ComPtr<Handler> make_completion_handler(Fn&& fn) noexcept {
  return make_handler<Handler>(
      [fn = std::forward<Fn>(fn), called = false](auto... args) mutable -> HRESULT {
        if (std::exchange(called, true)) return S_OK;
        if constexpr (std::is_void_v<decltype(fn(args...))>) {
          fn(args...);
          return S_OK;
        } else {
          return fn(args...);
        }
      });
}

// UTF-8 and UTF-16 conversions at the COM boundary; invalid input is replaced, never rejected.
inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace shell::win32
