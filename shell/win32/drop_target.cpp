/*
 * Answers the system's drag callbacks for a window. A drag is offered the copy effect only when
 * its data supplies a file list (CF_HDROP in global memory), and none otherwise. DragEnter caches
 * that check in m_carries_files for DragOver to reuse, and DragLeave and Drop clear it.
 * take_over_drop_targets registers one target on each of a host's child windows, and
 * release_drop_targets revokes them.
 */
#include "shell/win32/drop_target.hpp"

namespace shell::win32 {
namespace {

bool carries_files(IDataObject* data) noexcept {
  if (data == nullptr) return false;
  // An lindex of -1 asks for the whole data rather than one piece of it.
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data->QueryGetData(&format) == S_OK;
}

// The drop effect a drag gets: copy for files, none for everything else.
DWORD drop_effect_for(bool files) noexcept {
  return files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

struct TakeOver {
  IDropTarget* target;
  int count = 0;
};

BOOL CALLBACK take_over_child(HWND child, LPARAM parameter) noexcept {
  auto* take_over = reinterpret_cast<TakeOver*>(parameter);
  // Revoked first because RegisterDragDrop fails on a window that already has a target.
  RevokeDragDrop(child);
  if (SUCCEEDED(RegisterDragDrop(child, take_over->target))) ++take_over->count;
  // TRUE keeps the enumeration going even after a failed registration.
  return TRUE;
}

}  // namespace

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) noexcept {
  m_carries_files = carries_files(data);
  if (effect != nullptr) *effect = drop_effect_for(m_carries_files);
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL, DWORD* effect) noexcept {
  if (effect != nullptr) *effect = drop_effect_for(m_carries_files);
  return S_OK;
}

HRESULT DropTarget::DragLeave() noexcept {
  m_carries_files = false;
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) noexcept {
  // The data is checked again here rather than trusting the flag cached on entry.
  if (effect != nullptr) *effect = drop_effect_for(carries_files(data));
  m_carries_files = false;
  return S_OK;
}

int take_over_drop_targets(HWND host, IDropTarget* target) noexcept {
  TakeOver take_over{target};
  EnumChildWindows(host, &take_over_child, reinterpret_cast<LPARAM>(&take_over));
  return take_over.count;
}

void release_drop_targets(HWND host) noexcept {
  EnumChildWindows(
      host,
      [](HWND child, LPARAM) noexcept -> BOOL {
        RevokeDragDrop(child);
        return TRUE;
      },
      0);
}

}  // namespace shell::win32
