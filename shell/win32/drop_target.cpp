#include "shell/win32/drop_target.hpp"

#include <shellapi.h>

namespace shell::win32 {
namespace {

FORMATETC hdrop_format() noexcept {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

bool carries_files(IDataObject* data) noexcept {
  if (data == nullptr) return false;
  FORMATETC format = hdrop_format();
  return data->QueryGetData(&format) == S_OK;
}

std::vector<std::wstring> file_paths(IDataObject* data) {
  std::vector<std::wstring> paths;
  FORMATETC format = hdrop_format();
  STGMEDIUM medium{};
  if (data == nullptr || data->GetData(&format, &medium) != S_OK) return paths;
  if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      paths.push_back(std::move(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

struct TakeOver {
  IDropTarget* target;
  int count = 0;
};

BOOL CALLBACK take_over_child(HWND child, LPARAM parameter) noexcept {
  auto* take_over = reinterpret_cast<TakeOver*>(parameter);
  RevokeDragDrop(child);
  if (SUCCEEDED(RegisterDragDrop(child, take_over->target))) ++take_over->count;
  return TRUE;
}

}  // namespace

DWORD drop_effect_for(bool files) noexcept {
  return files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DropTarget::DropTarget(HWND window, DragDropHandler handler)
    : m_window(window), m_handler(std::move(handler)) {}

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) noexcept {
  m_carries_files = carries_files(data);
  if (effect != nullptr) *effect = drop_effect_for(m_carries_files);
  if (m_carries_files) {
    try {
      emit(DragDropKind::enter, file_paths(data), point);
    } catch (...) {
    }
  }
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) noexcept {
  if (effect != nullptr) *effect = drop_effect_for(m_carries_files);
  if (m_carries_files) emit(DragDropKind::over, {}, point);
  return S_OK;
}

HRESULT DropTarget::DragLeave() noexcept {
  if (m_carries_files) emit(DragDropKind::leave, {}, POINTL{0, 0});
  m_carries_files = false;
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) noexcept {
  const bool files = carries_files(data);
  if (effect != nullptr) *effect = drop_effect_for(files);
  if (files) {
    try {
      emit(DragDropKind::drop, file_paths(data), point);
    } catch (...) {
    }
  }
  m_carries_files = false;
  return S_OK;
}

void DropTarget::emit(DragDropKind kind, std::vector<std::wstring> paths, POINTL point) noexcept {
  if (!m_handler) return;
  POINT client{point.x, point.y};
  if (kind != DragDropKind::leave) ScreenToClient(m_window, &client);
  try {
    m_handler(DragDropEvent{kind, std::move(paths), client});
  } catch (...) {
    // Listeners' failures stay theirs.
  }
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
