// The owner of one GObject reference, for everything the backend refers to beyond a call.
#pragma once

#include <glib-object.h>

#include <memory>

namespace shell::gtk {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const noexcept { g_object_unref(object); }
};

// Takes over a reference the holder already has (a constructor's, a *_new() function's).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Adds a reference of its own to `object`, which must not be null.
template <class T>
GObjectPtr<T> ref_object(T* object) noexcept {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace shell::gtk
