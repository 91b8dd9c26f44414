/*
 * Tests the drag effect `DropTarget` chooses. A drag carrying files (CF_HDROP) gets
 * DROPEFFECT_COPY at enter, over and drop, and any other format gets DROPEFFECT_NONE. `drag` runs
 * the three stages in order on a fresh target with the same data object, offering every effect
 * each time and keeping whatever the target wrote back. `DragData` answers only `QueryGetData`, so
 * the target's decision can rest on nothing but the format query.
 */
#include "shell/win32/drop_target.hpp"

#include <gtest/gtest.h>

namespace shell::win32 {

namespace {

// A drag's data in one format: files (CF_HDROP) or text (CF_UNICODETEXT). The drop target only
// asks which; it never reads the data.
class DragData final : public ComObject<IDataObject> {
 public:
  explicit DragData(CLIPFORMAT format) : m_format(format) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) noexcept override {
    // Reports the format as present only for its own clipboard format on an HGLOBAL medium. A null
    // request, another format or another medium gets DV_E_FORMATETC.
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
};

// Every stage of a drag: enter, move, drop, and the effect each got.
struct DragRun {
  DWORD enter = 0xFF;
  DWORD over = 0xFF;
  DWORD drop = 0xFF;
};

DragRun drag(IDataObject* data) {
  DragRun run;
  auto target = make_com<DropTarget>();
  // Offers copy, move and link together so the test sees the target narrow the effect rather than
  // echo back what it was offered.
  run.enter = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragEnter(data, 0, POINTL{10, 20}, &run.enter);
  run.over = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // `DragOver` receives no data object, yet files must still get COPY and text NONE here. The
  // target therefore has to keep the decision it made in `DragEnter`.
  target->DragOver(0, POINTL{11, 21}, &run.over);
  run.drop = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // `Drop` gets the data object again, and its effect is checked separately from the earlier
  // stages.
  target->Drop(data, 0, POINTL{12, 22}, &run.drop);
  return run;
}

TEST(DropTarget, FilesAreTakenWithTheCopyEffect) {
  auto files = make_com<DragData>(static_cast<CLIPFORMAT>(CF_HDROP));
  const DragRun run = drag(files.get());
  EXPECT_EQ(run.enter, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(run.over, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(run.drop, static_cast<DWORD>(DROPEFFECT_COPY));
}

TEST(DropTarget, EverythingElseIsRefused) {
  auto text = make_com<DragData>(static_cast<CLIPFORMAT>(CF_UNICODETEXT));
  const DragRun run = drag(text.get());
  EXPECT_EQ(run.enter, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(run.over, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(run.drop, static_cast<DWORD>(DROPEFFECT_NONE));
}

}  // namespace
}  // namespace shell::win32
