// Memory that runs out inside the host: the executable's import of the C runtime's malloc is
// pointed at a function that fails, for as long as a FailingAllocations lives.
#include <cstring>

#include "fake_runtime.hpp"

namespace fake {
namespace {

void* failing_malloc(std::size_t) noexcept {
  return nullptr;
}

// The executable's import slot for msvcrt.dll's malloc, through which its C++ runtime allocates.
void** malloc_import_slot() {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* module =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "msvcrt.dll") != 0) continue;
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "malloc") == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void write_slot(void** slot, void* value) noexcept {
  DWORD protection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

FailingAllocations::FailingAllocations() noexcept {
  m_slot = malloc_import_slot();
  if (m_slot == nullptr) {
    record({{"event", "stand_in_error"}, {"where", "FailingAllocations"}, {"what", "no malloc"}});
    return;
  }
  m_original = *m_slot;
  write_slot(m_slot, reinterpret_cast<void*>(&failing_malloc));
}

FailingAllocations::~FailingAllocations() {
  if (m_slot != nullptr) write_slot(m_slot, m_original);
}

}  // namespace fake
