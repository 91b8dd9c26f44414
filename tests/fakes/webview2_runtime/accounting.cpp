// Counted objects: every object the stand-in hands out, what is left of it once released, and the
// report when the DLL goes.
#include <array>
#include <map>
#include <new>
#include <utility>

#include "fake_runtime.hpp"

namespace fake {
namespace {

struct Entry {
  const char* name = "object";
  bool alive = true;
};

std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

// What a released object's memory holds until the DLL goes: a table of functions that record
// any call that still arrives, in the place of the object's own.
struct Released {
  const void* const* vtable;
  std::size_t id;
};

const char* name_of(std::size_t id) noexcept {
  return id < entries().size() ? entries()[id].name : "object";
}

void called_after_release(std::size_t id, std::size_t slot) noexcept {
  try {
    violation("call on a released object", {{"object", name_of(id)}, {"slot", slot}});
  } catch (...) {
  }
}

// The x64 calling convention leaves the arguments to the caller, so one signature serves every
// method: each slot only reports itself.
template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE released_method(Released* self) noexcept {
  called_after_release(self->id, Slot);
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE released_query(Released* self, REFIID, void** out) noexcept {
  if (out != nullptr) *out = nullptr;
  called_after_release(self->id, 0);
  return E_UNEXPECTED;
}

ULONG STDMETHODCALLTYPE released_add_ref(Released* self) noexcept {
  called_after_release(self->id, 1);
  return 0;
}

ULONG STDMETHODCALLTYPE released_release(Released* self) noexcept {
  try {
    violation("over-release: Release on a released object", {{"object", name_of(self->id)}});
  } catch (...) {
  }
  return 0;
}

// Room for the longest interface we declare (ICoreWebView2: 3 + 58 methods).
constexpr std::size_t released_slots = 96;

template <std::size_t... Slots>
std::array<const void*, released_slots> released_table(std::index_sequence<Slots...>) {
  std::array<const void*, released_slots> table{
      reinterpret_cast<const void*>(&released_method<Slots>)...};
  table[0] = reinterpret_cast<const void*>(&released_query);
  table[1] = reinterpret_cast<const void*>(&released_add_ref);
  table[2] = reinterpret_cast<const void*>(&released_release);
  return table;
}

const std::array<const void*, released_slots>& released_vtable() {
  static const auto table = released_table(std::make_index_sequence<released_slots>());
  return table;
}

}  // namespace

namespace detail {

std::size_t register_object() noexcept {
  entries().push_back({});
  return entries().size() - 1;
}

void name_object(std::size_t id, const char* name) noexcept {
  entries()[id].name = name;
}

void object_released(std::size_t id, void* memory) noexcept {
  entries()[id].alive = false;
  // The memory is never freed: a stale pointer must keep finding the released object.
  new (memory) Released{released_vtable().data(), id};
}

std::size_t& host_objects_held() noexcept {
  static std::size_t count = 0;
  return count;
}

}  // namespace detail

void report_unload(bool process_ends) noexcept {
  try {
    drop_pending_work();
    std::map<std::string, int> leaked;
    for (const auto& entry : entries()) {
      if (entry.alive) ++leaked[entry.name];
    }
    // Freed while this thread still has OLE, the runtime's code could be called by OLE's own
    // release of what it holds.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const bool ole_initialized = SUCCEEDED(CoGetApartmentType(&type, &qualifier));
    record({{"event", "unload"},
            {"module", to_utf8(module_path())},
            {"process_ends", process_ends},
            {"objects", entries().size()},
            {"leaked", leaked},
            {"host_objects_held", detail::host_objects_held()},
            {"ole_initialized", ole_initialized}});
    for (const auto& [name, count] : leaked) {
      violation("leaked: the host never released it", {{"object", name}, {"count", count}});
    }
    if (detail::host_objects_held() != 0) {
      violation("host objects still held by the runtime's objects",
                {{"count", detail::host_objects_held()}});
    }
    if (!process_ends && ole_initialized) {
      violation("the loader was unloaded before OleUninitialize");
    }
  } catch (...) {
  }
}

}  // namespace fake
