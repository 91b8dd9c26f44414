#include "shell/win32/drop_target.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace shell::win32 {

template <>
struct IidOf<IDataObject> {
  static constexpr IID value = {
      0x0000010e, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using Parent = IUnknown;
};

namespace {

// A drag's data in one format: files (CF_HDROP) or text (CF_UNICODETEXT).
class DragData final : public ComObject<IDataObject> {
 public:
  DragData(CLIPFORMAT format, std::vector<std::wstring> items)
      : m_format(format), m_items(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) noexcept override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring payload;
    for (const auto& item : m_items) payload += item + L'\0';
    payload += L'\0';
    const std::size_t header = m_format == CF_HDROP ? sizeof(DROPFILES) : 0;
    const std::size_t size = header + payload.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* bytes = static_cast<char*>(GlobalLock(memory));
    if (m_format == CF_HDROP) {
      auto* files = reinterpret_cast<DROPFILES*>(bytes);
      files->pFiles = sizeof(DROPFILES);
      files->fWide = TRUE;
    }
    std::memcpy(bytes + header, payload.data(), payload.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) noexcept override {
    return format != nullptr && format->cfFormat == m_format && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) noexcept override { return E_NOTIMPL; }

 private:
  CLIPFORMAT m_format;
  std::vector<std::wstring> m_items;
};

// Every stage of a drag: enter, move, drop; the effects it got and the events it caused.
struct DragRun {
  DWORD enter = 0xFF;
  DWORD over = 0xFF;
  DWORD drop = 0xFF;
  std::vector<DragDropEvent> events;
};

DragRun drag(IDataObject* data) {
  DragRun run;
  auto target = make_com<DropTarget>(
      GetDesktopWindow(), [&run](const DragDropEvent& event) { run.events.push_back(event); });
  run.enter = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragEnter(data, 0, POINTL{10, 20}, &run.enter);
  run.over = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragOver(0, POINTL{11, 21}, &run.over);
  run.drop = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->Drop(data, 0, POINTL{12, 22}, &run.drop);
  return run;
}

TEST(DropTarget, FilesAreTakenWithTheCopyEffect) {
  auto files = make_com<DragData>(static_cast<CLIPFORMAT>(CF_HDROP),
                                  std::vector<std::wstring>{L"C:\\a.txt", L"C:\\b c.png"});
  const DragRun run = drag(files.get());
  EXPECT_EQ(run.enter, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(run.over, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(run.drop, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[0].kind, DragDropKind::enter);
  EXPECT_EQ(run.events[1].kind, DragDropKind::over);
  EXPECT_EQ(run.events[2].kind, DragDropKind::drop);
  EXPECT_EQ(run.events[2].paths, (std::vector<std::wstring>{L"C:\\a.txt", L"C:\\b c.png"}));
}

TEST(DropTarget, EverythingElseIsRefusedAndCausesNoEvent) {
  auto text = make_com<DragData>(static_cast<CLIPFORMAT>(CF_UNICODETEXT),
                                 std::vector<std::wstring>{L"selected text"});
  const DragRun run = drag(text.get());
  EXPECT_EQ(run.enter, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(run.over, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(run.drop, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(run.events.empty());
}

}  // namespace
}  // namespace shell::win32
