/*
 * Shows copies of pictures in resizable pop-ups and keeps track of those windows. CreateFor has to
 * fill m_size and m_Picture before it calls Create, because OnInitDialog takes the caption and
 * window size from m_size. DrawWnd asks PictureRect for the place at each paint, so no scaled copy
 * is kept. ShowDispResizePic owns the windows and drops closed ones when the next is requested.
 */
#include "outside/Sorquin/show_disp_resize_pic.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::picture_view::kBack;
constexpr int kBorder = 6;

}  // namespace

CDispResizePicWnd::CDispResizePicWnd() : ZqBaseDlg(0, nullptr) {
  m_bMaxBox = TRUE;
  m_crBk = kBack;
  m_nMinWidth = kMinSide;
  m_nMinHeight = kMinSide;
}

void CDispResizePicWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // Scale and centring both depend on the client size, so the whole picture has to be redrawn, not
  // just the newly exposed strip.
  Invalidate();
}

CDispResizePicWnd::~CDispResizePicWnd() {
  // Destroying the window here, while m_Picture and the overrides still exist, keeps its last
  // messages from reaching a half-destroyed object.
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CDispResizePicWnd::CreateFor(CWnd* owner, CBitmap& picture) {
  BITMAP info{};
  if (picture.GetSafeHandle() == nullptr || picture.GetBitmap(&info) == 0 || info.bmWidth <= 0 ||
      info.bmHeight <= 0) {
    return FALSE;
  }
  m_size = CSize(info.bmWidth, info.bmHeight);
  {
    CClientDC screen(nullptr);
    CDC from;
    CDC to;
    from.CreateCompatibleDC(&screen);
    to.CreateCompatibleDC(&screen);
    // The bitmap is made compatible with the screen, not with the memory DC: a fresh memory DC
    // holds a monochrome bitmap and would yield a copy without colour.
    m_Picture.CreateCompatibleBitmap(&screen, info.bmWidth, info.bmHeight);
    // GDI lets a bitmap be selected into one DC at a time, so the caller must not have this
    // picture selected elsewhere.
    ScopedSelect use_picture(from, picture);
    ScopedSelect use_picture_2(to, m_Picture);
    to.BitBlt(0, 0, info.bmWidth, info.bmHeight, &from, 0, 0, SRCCOPY);
  }
  return Create(0, owner);
}

BOOL CDispResizePicWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  CString caption;
  caption.Format(GBK("查看图片 (%d x %d)"), static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
  SetWindowText(caption);
  // A picture 2000 wide gives 2012, cut to 900; one 100 wide gives 112, raised to 160.
  const int width = std::clamp(static_cast<int>(m_size.cx) + 2 * kBorder, kMinSide, kMaxWidth);
  const int height = std::clamp(static_cast<int>(m_size.cy) + m_nCaptionHeight + 2 * kBorder, kMinSide, kMaxHeight);
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  MoveWindow(x, y, width, height);
  return TRUE;
}

CRect CDispResizePicWnd::PictureRect() const {
  CRect client;
  GetClientRect(&client);
  CRect area(kBorder, m_nCaptionHeight + kBorder, client.right - kBorder, client.bottom - kBorder);
  // The empty rectangle for a window too small to hold any picture makes DrawWnd skip painting and
  // avoids dividing by a zero size.
  if (area.Width() <= 0 || area.Height() <= 0 || m_size.cx <= 0 || m_size.cy <= 0) return CRect();
  // Scaled to fit, never enlarged.
  const double scale = std::min({1.0, static_cast<double>(area.Width()) / m_size.cx,
                                 static_cast<double>(area.Height()) / m_size.cy});
  // A 1776 x 600 picture in an 888 x 600 area gets scale 0.5, so 888 x 300 with 150 pixels above
  // it. The minimum of 1 keeps a very thin picture from rounding down to nothing.
  const int width = std::max(1, static_cast<int>(m_size.cx * scale));
  const int height = std::max(1, static_cast<int>(m_size.cy * scale));
  const int left = area.left + (area.Width() - width) / 2;
  const int top = area.top + (area.Height() - height) / 2;
  return CRect(left, top, left + width, top + height);
}

void CDispResizePicWnd::DrawWnd(CDC& dc, const CRect&) {
  const CRect place = PictureRect();
  if (place.IsRectEmpty()) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  ScopedSelect use_picture(memory, m_Picture);
  dc.SetStretchBltMode(HALFTONE);
  dc.StretchBlt(place.left, place.top, place.Width(), place.Height(), &memory, 0, 0, m_size.cx, m_size.cy, SRCCOPY);
}

ShowDispResizePic::ShowDispResizePic() = default;
ShowDispResizePic::~ShowDispResizePic() = default;

// Erasing an entry deletes the viewer and its picture copy, so a pointer from CreateDispWnd must
// not be used once its window has closed.
void ShowDispResizePic::FreeClosed() {
  m_Windows.erase(std::remove_if(m_Windows.begin(), m_Windows.end(),
                                 [](const std::unique_ptr<CDispResizePicWnd>& wnd) {
                                   return wnd->m_hWnd == nullptr || !::IsWindow(wnd->m_hWnd);
                                 }),
                  m_Windows.end());
}

CWnd* ShowDispResizePic::CreateDispWnd(CWnd* owner, CBitmap* picture) {
  FreeClosed();
  if (picture == nullptr) return nullptr;
  auto wnd = std::make_unique<CDispResizePicWnd>();
  // On failure the local unique_ptr deletes the viewer, and nothing is added to the list.
  if (!wnd->CreateFor(owner, *picture)) return nullptr;
  m_Windows.push_back(std::move(wnd));
  return m_Windows.back().get();
}

std::vector<CDispResizePicWnd*> ShowDispResizePic::OpenWindows() const {
  std::vector<CDispResizePicWnd*> open;
  for (const auto& wnd : m_Windows) {
    // Closed viewers stay in m_Windows until the next CreateDispWnd, hence the check. It tests
    // existence, not visibility, so a viewer still hidden counts as open.
    if (wnd->m_hWnd != nullptr && ::IsWindow(wnd->m_hWnd)) open.push_back(wnd.get());
  }
  return open;
}
