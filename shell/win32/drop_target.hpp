// The shell's own drop handling for a web view: file drags are taken with the copy effect, as the
// Linux twin takes them, and every other drag is refused. Nothing ever drops into the page, and
// nothing reads the files.
#pragma once

#include <windows.h>

#include <ole2.h>

#include "shell/win32/com.hpp"

namespace shell::win32 {

template <>
struct IidOf<IDropTarget> {
  static constexpr IID value = {
      0x00000122, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using Parent = IUnknown;
};

// The data a drag carries, as DropTarget is handed it (the stand-in runtime and the tests make
// such objects).
template <>
struct IidOf<IDataObject> {
  static constexpr IID value = {
      0x0000010e, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using Parent = IUnknown;
};

class DropTarget final : public ComObject<IDropTarget> {
 public:
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point,
                                      DWORD* effect) noexcept override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point,
                                     DWORD* effect) noexcept override;
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point,
                                 DWORD* effect) noexcept override;

 private:
  bool m_carries_files = false;
};

// Removes the drop handling of every child window of `host` and registers `target` on each.
// Returns how many children now have ours.
int take_over_drop_targets(HWND host, IDropTarget* target) noexcept;

// Revokes the drop handling of every child window of `host`, as a window must before it goes.
void release_drop_targets(HWND host) noexcept;

}  // namespace shell::win32
