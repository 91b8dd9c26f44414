// The shell's own drop handling for a web view: file drags are taken with the copy effect and
// become drag-and-drop events of the window; every other drag is refused, so nothing ever
// drops into the page.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/win32/com.hpp"

namespace shell::win32 {

template <>
struct IidOf<IDropTarget> {
  static constexpr IID value = {
      0x00000122, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using Parent = IUnknown;
};

enum class DragDropKind { enter, over, drop, leave };

struct DragDropEvent {
  DragDropKind kind;
  std::vector<std::wstring> paths;  // the dragged files (enter and drop)
  POINT position{};                 // client coordinates of the window (not for leave)
};

using DragDropHandler = std::function<void(const DragDropEvent&)>;

// The drop effect a drag gets: copy for files, none for everything else.
DWORD drop_effect_for(bool carries_files) noexcept;

class DropTarget final : public ComObject<IDropTarget> {
 public:
  // `window` is the one whose client coordinates events carry.
  DropTarget(HWND window, DragDropHandler handler);

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point,
                                      DWORD* effect) noexcept override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point,
                                     DWORD* effect) noexcept override;
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point,
                                 DWORD* effect) noexcept override;

 private:
  void emit(DragDropKind kind, std::vector<std::wstring> paths, POINTL point) noexcept;

  HWND m_window;
  DragDropHandler m_handler;
  bool m_carries_files = false;
};

// Removes the drop handling of every child window of `host` and registers `target` on each.
// Returns how many children now have ours.
int take_over_drop_targets(HWND host, IDropTarget* target) noexcept;

// Revokes the drop handling of every child window of `host`, as a window must before it goes.
void release_drop_targets(HWND host) noexcept;

}  // namespace shell::win32
