/*
 * Paints a tab control in several looks and switches the page windows that belong to its tabs.
 * OnPaint draws into a bitmap held by m_MemDC, either from pictures or through one of the look
 * painters, and copies it to the window. The drawn looks share a few members per tab: ReadItem
 * loads the text and rectangle, the painter works out m_szText and m_ptText, and DrawTabText uses
 * them last. Clicks reach SwitchToImagePage in image mode and OnTcnSelchange otherwise, and both
 * keep m_nCurrentPage. Set the page count and m_bSecondTab before Init, and the page position
 * after it.
 */
#include "controls/ZqTabCtrl/zq_tab_ctrl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/scoped_select.h"

const CRuntimeClass ZqTbCtrl::classZqTbCtrl = {"ZqTbCtrl", nullptr};

namespace {

// The developer message of an unprepared drawn-mode paint is shown once per
// process.
std::atomic<bool> g_RedrawMessageShown{false};

using skin::kWhite;
using skin::tab_control::kApartLine;
using skin::tab_control::kBackLinesTop;
using skin::tab_control::kBorder;
using skin::tab_control::kFlashBand;
using skin::tab_control::kFlashEdge;
using skin::tab_control::kFrame;
using skin::tab_control::kGradientSelectedFrom;
using skin::tab_control::kGradientSelectedTo;
using skin::tab_control::kHoverBand;
using skin::tab_control::kItemBorder;
using skin::tab_control::kMiniBackLines;
using skin::tab_control::kMiniBand;
using skin::tab_control::kMiniBandTop;
using skin::tab_control::kMiniEdge;
using skin::tab_control::kMiniFlashBand;
using skin::tab_control::kMiniHoverBand;
using skin::tab_control::kMiniSelectedTop;
using skin::tab_control::kMiniText;
using skin::tab_control::kMiniTopLines;
using skin::tab_control::kNoShadeFrame;
using skin::tab_control::kNoShadeHoverEdge;
using skin::tab_control::kNoShadeHoverFill;
using skin::tab_control::kSecondTabApartLine;
using skin::tab_control::kSecondTabBack;
using skin::tab_control::kSecondTabBaseLine;
using skin::tab_control::kSecondTabCorner;
using skin::tab_control::kSecondTabItemBorder;
using skin::tab_control::kSecondTabSelected;
using skin::tab_control::kSecondTabSelectedText;
using skin::tab_control::kSecondTabText;
using skin::tab_control::kSelectedColumns;
using skin::tab_control::kSelectedLinesTop;
using skin::tab_control::kSelectedShine;
using skin::tab_control::kSmallFlashBack;
using skin::tab_control::kSmallFlashBand;

// One line from (x0, y0) to (x1, y1) in a pen made for it and freed at once.
void ColourLine(CDC& dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  // The pen is declared before the selection, so the selection ends first and the pen is no longer
  // in the DC when it is destroyed.
  CPen pen(PS_SOLID, 1, colour);
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(x0, y0);
  // LineTo leaves out its end point: a row drawn from 10 to 20 colours the columns 10 to 19. The
  // coordinates of the painters below count on this.
  dc.LineTo(x1, y1);
}

void PenLine(CDC& dc, CPen& pen, int x0, int y0, int x1, int y1) {
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(x0, y0);
  dc.LineTo(x1, y1);
}

// The next value of a channel that climbs by `step`: it keeps its value when
// the sum would reach 256.
int Climb(int channel, int step) { return channel + step < 256 ? channel + step : channel; }

// Keeps a channel in one byte before RGB packs it; a sum such as 258 would otherwise wrap round to
// 2.
int Clamp(int channel) { return std::clamp(channel, 0, 255); }

// `rect` outlined in `pen` and filled with `brush`; the DC keeps its own pen
// and brush.
void FillRectangle(CDC& dc, CPen& pen, CBrush& brush, const CRect& rect) {
  ScopedSelect use_pen(dc, pen);
  ScopedSelect use_brush(dc, brush);
  // Rectangle leaves out the right and bottom coordinates, so the outline lies on right - 1 and
  // bottom - 1.
  dc.Rectangle(rect);
}

void FillRectangle(CDC& dc, COLORREF edge, COLORREF fill, const CRect& rect) {
  CPen pen(PS_SOLID, 1, edge);
  CBrush brush(fill);
  FillRectangle(dc, pen, brush, rect);
}

// The left, top and right edges of a raised tab of the top row.
void DrawTopItemEdges(CDC& dc, CPen& pen, const CRect& r) {
  // The three edges stop short of each other at the corners: the left one ends at top + 6, the top
  // one runs from left + 7 to right - 5, and the right one starts at top + 6. RoundTopItemCorners
  // fills the gaps, so the two are used together.
  ScopedSelect use_pen(dc, pen);
  dc.MoveTo(r.left + 4, r.bottom - 1);
  dc.LineTo(r.left + 4, r.top + 5);
  dc.MoveTo(r.left + 7, r.top + 3);
  dc.LineTo(r.right - 4, r.top + 3);
  dc.MoveTo(r.right - 2, r.top + 6);
  dc.LineTo(r.right - 2, r.bottom);
}

// The pixels that round the two upper corners of a raised tab of the top row.
void RoundTopItemCorners(CDC& dc, const CRect& r, COLORREF colour) {
  // Five pixels for each corner. They join the ends of the edges drawn by DrawTopItemEdges and
  // also cover the square corners of the tab's body, so they have to be set after the body.
  const CPoint corners[10] = {{r.left + 5, r.top + 5},  {r.left + 6, r.top + 4},
                              {r.left + 5, r.top + 4},  {r.left + 6, r.top + 3},
                              {r.left + 4, r.top + 5},  {r.right - 3, r.top + 4},
                              {r.right - 4, r.top + 4}, {r.right - 3, r.top + 5},
                              {r.right - 4, r.top + 3}, {r.right - 2, r.top + 5}};
  for (const CPoint& p : corners) dc.SetPixel(p, colour);
}

// A tab of the top row painted in one of the 32-row bands (flash, hover),
// with the flash-coloured side edges.
void DrawTopItemBand(CDC& dc, const CRect& r, const std::array<COLORREF, 32>& band) {
  // The rows start at the top of the tab and number 32 whatever its height. They cover the columns
  // left + 6 to right - 3, which leaves room for the side edges drawn next.
  for (int k = 0; k < 32; ++k) ColourLine(dc, band[k], r.left + 6, r.top + k, r.right - 2, r.top + k);
  ColourLine(dc, kFlashEdge, r.left + 5, r.top + 4, r.left + 5, r.bottom);
  ColourLine(dc, kFlashEdge, r.right - 2, r.top + 4, r.right - 2, r.bottom);
  dc.SetPixel(r.left + 6, r.top + 4, kFlashEdge);
  dc.SetPixel(r.right - 3, r.top + 4, kFlashEdge);
}

// A tab of the mini look painted in a band (hover, flash) whose first row
// lies at `first_row`, with the flash-coloured side edges; the first tab
// starts two pixels further left.
template <size_t kRows>
void DrawMiniItemBand(CDC& dc, const CRect& m, int client_top, int index,
                      const std::array<COLORREF, kRows>& band, int first_row) {
  const int x0 = index == 0 ? m.left + 4 : m.left + 6;
  for (int k = 0; k < static_cast<int>(kRows); ++k) {
    // Rows are counted from the top of the client area, not from the tab, so a negative first_row
    // pushes the first entries of the band out of sight.
    ColourLine(dc, band[k], x0, k + first_row, m.right, k + first_row);
  }
  const int edge = index == 0 ? m.left + 3 : m.left + 5;
  ColourLine(dc, kFlashEdge, edge, client_top + 2, edge, m.bottom - 1);
  ColourLine(dc, kFlashEdge, m.right - 1, client_top + 3, m.right - 1, m.bottom - 2);
}

// The 30 columns of a selected tab, a little lighter than their list, from
// the right edge leftwards.
void DrawSelectedColumns(CDC& dc, const CRect& r) {
  for (int k = 0; k < 30; ++k) {
    const COLORREF c = kSelectedColumns[k];
    // Adding 4 can lift a channel above 255, hence the clamp.
    ColourLine(dc, RGB(Clamp(GetRValue(c) + 4), Clamp(GetGValue(c) + 4), Clamp(GetBValue(c) + 4)),
               r.right - k - 1, r.top, r.right - k - 1, r.bottom);
  }
}

}  // namespace

// ---- construction -----------------------------------------------------------------

ZqTbCtrl::ZqTbCtrl() {
  // A tab flashes when its slot holds its own index. The slots therefore start at -1; with zeros,
  // tab 0 would flash from the beginning.
  std::fill(std::begin(m_FlashFlags), std::end(m_FlashFlags), -1);
  std::fill(std::begin(m_MiniFlashFlags), std::end(m_MiniFlashFlags), -1);
  m_Font.CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_FrameBrush.CreateSolidBrush(kFrame);
  m_FramePen.CreatePen(PS_SOLID, 1, kFrame);
  m_BorderPen.CreatePen(PS_SOLID, 1, kBorder);
  m_WhitePen.CreatePen(PS_SOLID, 1, kWhite);
  m_WhiteBrush.CreateSolidBrush(kWhite);
  InitBkLinesColor(GetRValue(kBackLinesTop), GetGValue(kBackLinesTop), GetBValue(kBackLinesTop));
  InitSelectedItemBkLinesColor(GetRValue(kSelectedLinesTop), GetGValue(kSelectedLinesTop),
                               GetBValue(kSelectedLinesTop));
  // The DC lives as long as the control, but it gets a bitmap of the right size only for the
  // length of a paint.
  m_MemDC.CreateCompatibleDC(nullptr);

  OnMessage(WM_ERASEBKGND, &ZqTbCtrl::OnEraseBkgnd);
  OnMessage(WM_MOUSEMOVE, &ZqTbCtrl::OnMouseMove);
  OnMessage(WM_LBUTTONDOWN, &ZqTbCtrl::OnLButtonDown);
  OnMessage(WM_MOUSELEAVE, &ZqTbCtrl::OnMouseLeave);
  OnMessage(WM_NOTIFY, &ZqTbCtrl::OnNotify);
}

ZqTbCtrl::~ZqTbCtrl() {
  m_Pages.clear();  // the pages are the owner's
  // Bitmaps, rectangles, pens, brushes, the font and the memory DC free themselves.
}

// ---- set-up --------------------------------------------------------------------

void ZqTbCtrl::SetTabCtrlType(WITCH_TABCTRL type) { m_nLook = type; }
// Call this before Init, which makes one image slot per page. The top, vertical and second-tab
// painters also loop to this count, while the no-shade and mini painters go by the number of tabs.
void ZqTbCtrl::SetTabPages(int pages) { m_nPageCount = pages; }
void ZqTbCtrl::SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
void ZqTbCtrl::SetShowStyle(int style) { m_nShowStyle = style; }
void ZqTbCtrl::InitTabPagePosition(int position) { m_nTabPagePosition = position; }

void ZqTbCtrl::Init(int showCurrent) {
  // The pen is made here only if there is none yet, so a colour given earlier through
  // InitItemBorderColor survives. It also means that changing m_bSecondTab after the first Init no
  // longer changes the border colour.
  if (m_ItemBorderPen.GetSafeHandle() == nullptr) {
    m_clrItemBorder = m_bSecondTab == 0 ? kItemBorder : kSecondTabItemBorder;
    m_ItemBorderPen.CreatePen(PS_SOLID, 1, m_clrItemBorder);
  }
  if (m_ApartLinePen.GetSafeHandle() == nullptr) {
    m_ApartLinePen.CreatePen(PS_SOLID, 1, m_bSecondTab == 0 ? kApartLine : kSecondTabApartLine);
  }
  m_bShowCurrent = showCurrent;
  m_nCurrentPage = 0;

  // The image slots are rebuilt from scratch. Pictures and rectangles set before this call are
  // lost, and the new rectangles are empty, which keeps the control out of image mode until
  // SetTabRect fills the first one.
  m_TabBitmaps.clear();
  const int pages = std::max(m_nPageCount, 0);
  for (int i = 0; i < pages; ++i) m_TabBitmaps.push_back(std::make_unique<CBitmap>());
  m_TabRects.assign(static_cast<size_t>(pages), CRect());

  SetRectangle();
  // From here on OnSize may lay out the pages again.
  m_bInitialised = true;
  m_bRedrawNotPrepared = false;
  m_ItemQuery.mask = TCIF_TEXT;
  m_ItemQuery.pszText = m_szItemText;
  m_ItemQuery.cchTextMax = 255;
  // Puts the pages back at the top, so InitTabPagePosition has an effect only when it is called
  // after this.
  m_nTabPagePosition = 0;
}

// The lighter way to prepare a drawn control: it stops the developer message and takes the tab
// count, but leaves alone the pens, pages and image slots that Init sets up.
void ZqTbCtrl::InitReDrawTabCtrl() {
  m_bRedrawNotPrepared = false;
  m_ItemQuery.mask = TCIF_TEXT;
  m_ItemQuery.pszText = m_szItemText;
  m_ItemQuery.cchTextMax = 255;
  m_nItemCount = GetItemCount();
  m_nTabPagePosition = 0;
}

// The no-shade painter loops to this stored count, so tabs inserted later stay unpainted there
// until the count is taken again.
void ZqTbCtrl::AfterInsertItem() { m_nItemCount = GetItemCount(); }

void ZqTbCtrl::InitFont(const COLORREF& colour, int height, const CString& face) {
  m_clrText = colour;
  m_Font.DeleteObject();
  // Positions 1 to 3 get turned text: 2700 is in tenths of a degree, and a face name that starts
  // with @ selects the glyphs meant for vertical writing. The position is read here once, so set
  // it before the font.
  const bool vertical = m_nTabPagePosition >= 1 && m_nTabPagePosition <= 3;
  const CString name = vertical ? CString("@") + face : face;
  m_Font.CreateFont(height, 0, vertical ? 2700 : 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, name);
}

void ZqTbCtrl::InitFrame(const COLORREF& border, const COLORREF& frame) {
  // The old handle has to be released first, because the wrapper holds one object at a time. The
  // frame colour outlines and fills the background; the border colour draws the edge lines on top
  // of it.
  m_FramePen.DeleteObject();
  m_FramePen.CreatePen(PS_SOLID, 1, frame);
  m_FrameBrush.DeleteObject();
  m_FrameBrush.CreateSolidBrush(frame);
  m_BorderPen.DeleteObject();
  m_BorderPen.CreatePen(PS_SOLID, 1, border);
}

void ZqTbCtrl::InitItemBorderColor(const COLORREF& colour) {
  m_clrItemBorder = colour;
  m_ItemBorderPen.DeleteObject();
  m_ItemBorderPen.CreatePen(PS_SOLID, 1, colour);
}

void ZqTbCtrl::InitApartLine(const COLORREF& colour) {
  m_ApartLinePen.DeleteObject();
  m_ApartLinePen.CreatePen(PS_SOLID, 1, colour);
}

void ZqTbCtrl::InitBkLinesColor(int r, int g, int b) {
  for (int k = 0; k < kBkLinePens; ++k) {
    m_BkLinePens[k].DeleteObject();
    // Each pen is one step darker than the one before and stops at black: starting from 2, 2, 2
    // the pens are 2, 1, 0, 0 and so on. Without the stop a negative channel would wrap to a
    // bright value.
    m_BkLinePens[k].CreatePen(PS_SOLID, 1,
                              RGB(std::max(r - k, 0), std::max(g - k, 0), std::max(b - k, 0)));
  }
}

void ZqTbCtrl::InitSelectedItemBkLinesColor(int r, int g, int b) {
  for (int k = 0; k < kSelectedLinePens; ++k) {
    m_SelectedLinePens[k].DeleteObject();
    // The channels climb at different speeds, and one that would reach 256 stays where it is while
    // the others go on. From 250, 250, 250 the next pens are 253, 252, 251 and then 253, 254, 252.
    m_SelectedLinePens[k].CreatePen(PS_SOLID, 1, RGB(r, g, b));
    r = Climb(r, 3);
    g = Climb(g, 2);
    b = Climb(b, 1);
  }
}

// ---- image mode -------------------------------------------------------------------

void ZqTbCtrl::SetImage(CBitmap& bitmap, UINT resourceId) {
  bitmap.DeleteObject();
  bitmap.LoadBitmap(resourceId);
}

void ZqTbCtrl::SetImage(CBitmap& bitmap, CString path) {
  bitmap.DeleteObject();
  HANDLE loaded = ::LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  // The wrapper takes over the handle and frees it later. If the file can't be loaded the bitmap
  // stays empty, and for tab 0 that makes OnPaint use the drawn looks.
  if (loaded != nullptr) bitmap.Attach(reinterpret_cast<HBITMAP>(loaded));
}

void ZqTbCtrl::SetImageSize(CBitmap* bitmap, CSize& size) {
  BITMAP info{};
  if (bitmap != nullptr && bitmap->GetSafeHandle() != nullptr && bitmap->GetBitmap(&info) != 0) {
    size = CSize(info.bmWidth, info.bmHeight);
  } else {
    // A size of zero is how a missing or empty bitmap is reported; the two image painters test for
    // it and draw nothing.
    size = CSize(0, 0);
  }
}

void ZqTbCtrl::SetTabImage(int index, UINT resourceId) {
  // The slots exist only after Init has made them, and an index outside them is ignored.
  if (index < 0 || index >= static_cast<int>(m_TabBitmaps.size())) return;
  SetImage(*m_TabBitmaps[static_cast<size_t>(index)], resourceId);
}

void ZqTbCtrl::SetTabImage(int index, CString path) {
  if (index < 0 || index >= static_cast<int>(m_TabBitmaps.size())) return;
  SetImage(*m_TabBitmaps[static_cast<size_t>(index)], path);
}

void ZqTbCtrl::SetBkImage(UINT resourceId) {
  SetImage(m_BkBitmap, resourceId);
  SetImageSize(&m_BkBitmap, m_BkSize);
}

void ZqTbCtrl::SetBkImage(CString path) {
  SetImage(m_BkBitmap, path);
  SetImageSize(&m_BkBitmap, m_BkSize);
}

void ZqTbCtrl::SetTabRect(int index, CRect rect) {
  if (index < 0 || index >= static_cast<int>(m_TabRects.size())) return;
  m_TabRects[static_cast<size_t>(index)] = rect;
}

void ZqTbCtrl::GetTabRect(int index, CRect& rect) {
  // On a bad index the caller's rectangle is left as it was, so the caller should give it a value
  // beforehand.
  if (index < 0 || index >= static_cast<int>(m_TabRects.size())) return;
  rect = m_TabRects[static_cast<size_t>(index)];
}

// Mouse and selection handling go by the first tab's rectangle, whereas OnPaint goes by the first
// tab's bitmap. Image mode therefore needs both to be set for tab 0.
bool ZqTbCtrl::IsImageMode() const {
  return !m_TabRects.empty() && m_TabRects[0].Height() > 0 && m_TabRects[0].Width() > 0;
}

bool ZqTbCtrl::FirstTabBitmapLoaded() const {
  return !m_TabBitmaps.empty() && m_TabBitmaps[0]->GetSafeHandle() != nullptr;
}

// ---- pages ------------------------------------------------------------------------

CWnd* ZqTbCtrl::Page(int index) const {
  if (index < 0 || index >= static_cast<int>(m_Pages.size())) return nullptr;
  return m_Pages[static_cast<size_t>(index)];
}

void ZqTbCtrl::ShowPage(int index, bool show) {
  CWnd* page = Page(index);
  // A missing page or one whose window has not been created is skipped, so a tab may exist without
  // a page.
  if (page == nullptr || page->GetSafeHwnd() == nullptr) return;
  page->ShowWindow(show ? SW_SHOW : SW_HIDE);
  // The shown page takes the keyboard focus away from the tab control.
  if (show) page->SetFocus();
}

void ZqTbCtrl::SendToParent(UINT message, WPARAM wParam) {
  if (m_pParentWnd != nullptr && m_pParentWnd->GetSafeHwnd() != nullptr) {
    // SendMessage returns after the parent has handled the message, so the parent acts before the
    // switch goes on.
    m_pParentWnd->SendMessage(message, wParam, 0);
  }
}

void ZqTbCtrl::SetRectangle() {
  // Pages are placed relative to tab 0, so at least one tab and one page must exist.
  if (!m_bLayoutPages || GetItemCount() < 1 || m_Pages.empty()) return;
  CRect c;
  GetClientRect(&c);
  CRect r;
  GetItemRect(0, &r);
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  switch (m_nShowStyle) {
    case 0:
      if (m_bWidePage) {
        x = r.left - 2;
        width = c.right + 2 - r.left;
        height = c.bottom - 1 - r.bottom;
      } else {
        // With a client area of 320 x 90 and a first tab whose left is 2 and bottom is 22, the
        // page gets x 2, y 22, width 316 and height 66. The wide form above starts 2 pixels
        // further left and ends at the client's right edge instead of 2 before it.
        x = r.left;
        width = c.right - 2 - r.left;
        height = c.bottom - 2 - r.bottom;
      }
      y = r.bottom;
      break;
    case 1:
      // The page lies to the right of the tabs here, and in the next case it fills the space
      // between the client's left edge and the tabs.
      x = r.right + 1;
      y = r.top + 2;
      width = c.right - r.right - 6;
      height = c.bottom - r.top - 1;
      break;
    case 2:
      x = c.left + 2;
      y = r.top + 2;
      width = r.left - x;
      height = c.bottom - r.top - 2;
      break;
    default:
      return;
  }
  CWnd* current = Page(m_nCurrentPage);
  if (current != nullptr && current->GetSafeHwnd() != nullptr) {
    // The current page is placed first and shown or hidden as Init was told. The others get the
    // same rectangle but stay hidden, so that a later switch needs nothing more than ShowPage.
    current->SetWindowPos(&CWnd::wndTop, x, y, width, height,
                          m_bShowCurrent ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  }
  const int pages = std::min(m_nPageCount, static_cast<int>(m_Pages.size()));
  for (int i = 0; i < pages; ++i) {
    CWnd* page = Page(i);
    if (page == nullptr || page->GetSafeHwnd() == nullptr) continue;
    // Compared by window handle, because the same window may stand in more than one slot and must
    // not be hidden again by its second entry.
    if (current != nullptr && page->GetSafeHwnd() == current->GetSafeHwnd()) continue;
    page->SetWindowPos(&CWnd::wndTop, x, y, width, height, SWP_HIDEWINDOW);
  }
}

void ZqTbCtrl::SwitchToImagePage(CPoint point) {
  const int pages = std::min(m_nPageCount, static_cast<int>(m_TabRects.size()));
  for (int i = 0; i < pages; ++i) {
    // The current page is passed over, so a click on its own tab sends no messages and moves no
    // focus.
    if (i == m_nCurrentPage || !m_TabRects[static_cast<size_t>(i)].PtInRect(point)) continue;
    // In image mode this message carries the page being left and goes out before anything changes;
    // WM_TAB_PAGE_SHOWN follows with the new one. OnTcnSelchange sends the same message with the
    // new index after the switch, so a parent has to know which mode it serves.
    SendToParent(WM_TAB_PAGE_SWITCH, static_cast<WPARAM>(m_nCurrentPage));
    ShowPage(m_nCurrentPage, false);
    m_nCurrentPage = i;
    ShowPage(i, true);
    SendToParent(WM_TAB_PAGE_SHOWN, static_cast<WPARAM>(i));
    // The strip to draw is chosen by m_nCurrentPage, so the picture has to be painted again.
    if (FirstTabBitmapLoaded()) Invalidate();
    return;
  }
}

void ZqTbCtrl::SetCurrentPage(int index) {
  if (index < 0) return;
  if (!IsImageMode()) {
    SetCurSel(index);
    // SetCurSel does not send TCN_SELCHANGE by itself. The control sends the notification to its
    // own window, where OnNotify passes it to OnTcnSelchange and the page is switched as after a
    // click.
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), TCN_SELCHANGE};
    SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    return;
  }
  if (index >= static_cast<int>(m_TabRects.size())) return;
  // The upper left corner counts as inside for PtInRect, so it stands in for a click on that tab.
  // An empty rectangle contains no point and leads to no switch.
  SwitchToImagePage(m_TabRects[static_cast<size_t>(index)].TopLeft());
}

// ---- flashing -----------------------------------------------------------------------

void ZqTbCtrl::InitItemFlash(int index) {
  // Sets the flag without repainting; the band appears or goes with the next paint, so the caller
  // has to invalidate the control. The mini look has flags of its own, handled in the same way
  // below.
  if (index >= 0 && index < kFlashSlots) m_FlashFlags[index] = index;
}
void ZqTbCtrl::CancelItemFlash(int index) {
  if (index >= 0 && index < kFlashSlots) m_FlashFlags[index] = -1;
}
void ZqTbCtrl::MainDlgMini__InitItemFlash(int index) {
  if (index >= 0 && index < kFlashSlots) m_MiniFlashFlags[index] = index;
}
void ZqTbCtrl::MainDlgMini__CancelItemFlash(int index) {
  if (index >= 0 && index < kFlashSlots) m_MiniFlashFlags[index] = -1;
}

// ---- messages -----------------------------------------------------------------------

LRESULT ZqTbCtrl::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

void ZqTbCtrl::OnSize(UINT type, int cx, int cy) {
  CTabCtrl::OnSize(type, cx, cy);
  // Sizes that arrive before Init are left alone, since the pages are not laid out until then.
  if (m_bInitialised) SetRectangle();
}

CRect ZqTbCtrl::HoverBand(const CRect& tab) const {
  CRect client;
  GetClientRect(&client);
  // The band begins at the client's left edge and 8 pixels above the tab, which takes in
  // highlights drawn outside the native rectangle.
  CRect band(client.left, tab.top - 8, tab.right, tab.bottom);
  if (m_nShowStyle == 0) {
    int widths = 0;
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
      CRect r;
      GetItemRect(i, &r);
      widths += r.Width();
    }
    // In show style 0 the band spans the whole row of tabs: widths of 50, 60 and 70 give a right
    // edge 180 from the left. The old highlight and the new one are then repainted together.
    band.right = client.left + widths;
  }
  return band;
}

LRESULT ZqTbCtrl::OnMouseMove(WPARAM, LPARAM lParam) {
  const CPoint point(lParam);
  // A leave request is used up once it has been reported, so it is made again on the first move
  // after OnMouseLeave. The flag saves asking on every move.
  if (!m_bTracking) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
    m_bTracking = ::TrackMouseEvent(&track);
  }
  // The mini painter finds its hovered tab from this point, while the no-shade painter asks for
  // the cursor position itself.
  m_ptLastMouse = point;

  CRect last;
  GetItemRect(m_nLastHit, &last);
  const CRect band = HoverBand(last);

  TCHITTESTINFO info{point, 0};
  const int hit = HitTest(&info);
  if (hit >= 0) {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    CRect tab;
    GetItemRect(hit, &tab);
    // The hit is checked against the real cursor position, because the pointer may have moved on
    // since this message was posted. The area to repaint comes from the tab hit last time.
    if (tab.PtInRect(cursor)) InvalidateRect(&band, TRUE);
  }
  m_nLastHit = hit;
  return Default();
}

LRESULT ZqTbCtrl::OnMouseLeave(WPARAM, LPARAM) {
  // Lets the next mouse move ask for tracking again.
  m_bTracking = FALSE;
  CRect first;
  GetItemRect(0, &first);
  const CRect band = HoverBand(first);
  InvalidateRect(&band, TRUE);
  return 0;
}

LRESULT ZqTbCtrl::OnLButtonDown(WPARAM, LPARAM lParam) {
  // The page is switched before the native control sees the click. If that then reports a
  // selection change, OnTcnSelchange ignores it in image mode, so the page is not switched twice.
  if (IsImageMode()) SwitchToImagePage(CPoint(lParam));
  return Default();
}

LRESULT ZqTbCtrl::OnNotify(WPARAM, LPARAM lParam) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  LRESULT result = 0;
  // Accepts the notification that SetCurrentPage sends to this window; those from other windows
  // are left out.
  if (header != nullptr && header->hwndFrom == m_hWnd && header->code == TCN_SELCHANGE) {
    OnTcnSelchange(header, &result);
  }
  return result;
}

BOOL ZqTbCtrl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  // This is where the control's own notifications come back from the parent. FALSE leaves the
  // others to the parent, and TRUE marks the selection change as handled.
  if (message != WM_NOTIFY || header == nullptr || header->code != TCN_SELCHANGE) return FALSE;
  OnTcnSelchange(header, result);
  return TRUE;
}

void ZqTbCtrl::OnTcnSelchange(NMHDR*, LRESULT* result) {
  if (result != nullptr) *result = 0;
  if (IsImageMode()) return;
  const int selected = GetCurSel();
  // No selection, or the page already shown, changes nothing; a repeated notification therefore
  // does no harm.
  if (selected < 0 || selected == m_nCurrentPage) return;
  ShowPage(m_nCurrentPage, false);
  m_nCurrentPage = selected;
  ShowPage(selected, true);
  SendToParent(WM_TAB_PAGE_SWITCH, static_cast<WPARAM>(selected));
  if (FirstTabBitmapLoaded()) Invalidate();
}

void ZqTbCtrl::OnCustomDraw(NMHDR*, LRESULT*) {}

// ---- painting -----------------------------------------------------------------------

void ZqTbCtrl::OnPaint() {
  CPaintDC dc(this);
  GetClientRect(&m_rcClient);
  CBitmap buffer;
  buffer.CreateCompatibleBitmap(&dc, m_rcClient.Width(), m_rcClient.Height());
  // The buffer is declared before the selection, so it leaves the long-lived memory DC before it
  // is destroyed at the end of the paint.
  ScopedSelect use_buffer(m_MemDC, buffer);

  if (FirstTabBitmapLoaded()) {
    DrawRangeImage(&m_BkBitmap, &m_MemDC, m_rcClient);
    if (m_nCurrentPage >= 0 && m_nCurrentPage < static_cast<int>(m_TabBitmaps.size())) {
      DrawPosImage(m_TabBitmaps[static_cast<size_t>(m_nCurrentPage)].get(), &m_MemDC, CPoint(0, 10));
    }
  } else {
    // The flag is exchanged only when the control is unprepared, so paints of prepared controls
    // don't use up the single message. Painting goes on after it either way.
    if (m_bRedrawNotPrepared && !g_RedrawMessageShown.exchange(true)) {
      CString text = "Error Message!\n\n";
      text += GBK("请在OnInitDialog函数中,在return之前调用如下函数:");
      text += "\n\nInitReDrawTabCtrl();";
      AfxMessageBox(text, MB_OK);
    }
    ScopedSelect use_font(m_MemDC, m_Font);
    m_MemDC.SetTextColor(m_clrText);
    m_MemDC.SetBkMode(TRANSPARENT);
    if (m_bSecondTab == 1) {
      DrawSecondTab(m_MemDC);
    } else if (m_bSecondTab == 0) {
      switch (m_nTabPagePosition) {
        case 1:
          DrawWhenLevelPageAtBottom(m_MemDC);
          break;
        case 2:
          DrawWhenVerticalTabPageAtLeft(m_MemDC);
          break;
        case 3:
          DrawWhenVerticalTabPageAtRight(m_MemDC);
          break;
        default:
          if (m_nLook == TABCTRL_MINI) {
            MainDlgMini__DrawWhenLevelPageAtTop(m_MemDC);
          } else if (m_nLook == TABCTRL_NOSHADE) {
            DrawWhenLevelPageAtTopNoShade(m_MemDC);
          } else {
            DrawWhenLevelPageAtTop(m_MemDC);
          }
          break;
      }
    }
  }

  dc.BitBlt(0, 0, m_rcClient.Width(), m_rcClient.Height(), &m_MemDC, 0, 0, SRCCOPY);
}

void ZqTbCtrl::ReadItem(int index) {
  // Cleared first, so a failed read gives an empty label instead of the previous tab's text. The
  // rectangle is emptied below for the same reason.
  m_szItemText[0] = '\0';
  m_ItemQuery.mask = TCIF_TEXT;
  m_ItemQuery.pszText = m_szItemText;
  m_ItemQuery.cchTextMax = 255;
  GetItem(index, &m_ItemQuery);
  m_rcItem.SetRectEmpty();
  GetItemRect(index, &m_rcItem);
}

void ZqTbCtrl::DrawTabText(CDC& dc) {
  dc.DrawState(m_ptText, m_szText, m_szItemText, DSS_NORMAL, TRUE, 0, static_cast<HBRUSH>(nullptr));
}

void ZqTbCtrl::DrawWhenLevelPageAtTop(CDC& dc) {
  const CRect& c = m_rcClient;
  FillRectangle(dc, m_FramePen, m_FrameBrush, c);
  {
    ScopedSelect use_border_pen(dc, m_BorderPen);
    // One path up the left side, along the top and down the right side; the bottom stays open.
    dc.MoveTo(c.left, c.bottom);
    dc.LineTo(c.left, c.top);
    dc.LineTo(c.right - 1, c.top);
    dc.LineTo(c.right - 1, c.bottom);
    for (int k = 0; k < kBkLinePens; ++k) {
      // These pens are selected directly. The scoped selection above puts the DC's former pen back
      // when the block ends, so the pens need no clean-up of their own.
      dc.SelectObject(&m_BkLinePens[k]);
      dc.MoveTo(c.left + 2, c.top + 2 + k);
      dc.LineTo(c.right - 2, c.top + 2 + k);
    }
  }

  const int selected = GetCurSel();
  for (int i = 0; i < m_nPageCount; ++i) {
    ReadItem(i);
    // The offsets in the tab painters are measured from this moved corner, not from the native
    // rectangle. Right and bottom stay, so the tab grows by 2 in both directions.
    m_rcItem.left -= 2;
    m_rcItem.top -= 2;
    m_szText = dc.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
    const CPoint centre = m_rcItem.CenterPoint();
    if (i == selected) {
      // Sets m_ptText itself, 3 pixels lower and 1 further right than the position given to the
      // other tabs.
      DrawItemNormal(dc, i);
    } else {
      m_ptText = CPoint(centre.x - m_szText.cx / 2 + 1, centre.y - m_szText.cy / 2 - 1);
    }
    // The flash goes over the finished body, and the label comes last so that the band can't cover
    // it.
    if (m_FlashFlags[i] == i) FlashItem(i, dc);
    PenLine(dc, m_ApartLinePen, m_rcItem.right, m_rcItem.top + 2, m_rcItem.right,
            m_rcItem.bottom - 2);
    DrawTabText(dc);
  }
}

void ZqTbCtrl::DrawItemNormal(CDC& dc, int) {
  const CRect& r = m_rcItem;
  {
    ScopedSelect use_white_pen(dc, m_WhitePen);
    ScopedSelect use_white_brush(dc, m_WhiteBrush);
    // Gives the body a white ground. The lines that follow end at right - 4, so its white outline
    // stays visible at right - 3 and on the last row.
    dc.Rectangle(r.left + 5, r.top + 4, r.right - 2, r.bottom);
    for (int k = 0; k < kSelectedLinePens; ++k) {
      dc.SelectObject(&m_SelectedLinePens[k]);
      dc.MoveTo(r.left + 6, r.top + 5 + k);
      dc.LineTo(r.right - 3, r.top + 5 + k);
    }
    DrawTopItemEdges(dc, m_ItemBorderPen, r);
  }

  RoundTopItemCorners(dc, r, m_clrItemBorder);

  const CPoint centre = r.CenterPoint();
  m_ptText = CPoint(centre.x - m_szText.cx / 2 + 2, centre.y - m_szText.cy / 2 + 2);
}

void ZqTbCtrl::FlashItem(int, CDC& dc) { DrawTopItemBand(dc, m_rcItem, kFlashBand); }

void ZqTbCtrl::DrawItemHover(CDC& dc, int) { DrawTopItemBand(dc, m_rcItem, kHoverBand); }

void ZqTbCtrl::DrawItemSelected(CDC& dc, int) { DrawSelectedColumns(dc, m_rcItem); }

// Draws one flashing tab straight to the window, outside a paint message. It borrows m_MemDC with
// a bitmap of its own and overwrites the shared item members. A tab that doesn't exist is ignored,
// and the next full paint replaces the picture.
void ZqTbCtrl::FlashItemSmall(int index) {
  CRect r;
  if (!GetItemRect(index, &r)) return;
  const int w = r.Width() - 2;
  const int h = r.Height();
  CClientDC window(this);
  CBitmap picture;
  picture.CreateCompatibleBitmap(&window, w, h);
  ScopedSelect use_picture(m_MemDC, picture);
  ScopedSelect use_font(m_MemDC, m_Font);
  m_MemDC.SetBkMode(TRANSPARENT);
  m_MemDC.SetTextColor(m_clrText);
  m_MemDC.FillSolidRect(0, 0, w, h, kSmallFlashBack);
  // The band starts at row -2, so its first two entries fall outside the picture and row 0 shows
  // entry 2.
  for (int k = 0; k < 32; ++k) ColourLine(m_MemDC, kSmallFlashBand[k], 3, k - 2, w - 3, k - 2);
  ColourLine(m_MemDC, kFlashEdge, 2, r.top, 2, r.bottom);
  ColourLine(m_MemDC, kFlashEdge, w - 3, r.top, w - 3, r.bottom);
  m_MemDC.SetPixel(3, 2, kFlashEdge);
  m_MemDC.SetPixel(w - 4, 2, kFlashEdge);
  ReadItem(index);
  m_szText = m_MemDC.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
  const CPoint centre = r.CenterPoint();
  m_ptText = CPoint(centre.x - m_szText.cy / 2 + 15, centre.y - m_szText.cx / 2 + 2);
  DrawTabText(m_MemDC);
  window.BitBlt(r.left, r.top, w, h, &m_MemDC, 0, 0, SRCCOPY);
}

// ---- no-shade look --------------------------------------------------------------------

void ZqTbCtrl::DrawWhenLevelPageAtTopNoShade(CDC& dc) {
  const CRect& c = m_rcClient;
  FillRectangle(dc, m_FramePen, m_FrameBrush, c);
  const CRect frame(c.left, c.top, c.right, c.top + 32);
  dc.Draw3dRect(&frame, kNoShadeFrame, kNoShadeFrame);
  // The band lies inside the 32-row frame and is therefore 30 rows high, which is the number the
  // gradient divides by.
  CRect band(c.left + 1, c.top + 1, c.right - 1, c.top + 31);
  DrawGraduallyChangeBk(dc, band, m_clrNoShadeFrom, m_clrNoShadeTo, false);

  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  const int selected = GetCurSel();
  for (int i = 0; i < m_nItemCount; ++i) {
    ReadItem(i);
    // The hover test uses the native rectangle; the moved one would react 2 pixels too early at
    // the left and the top.
    const CRect unshifted = m_rcItem;
    m_rcItem.left -= 2;
    m_rcItem.top -= 2;
    m_szText = dc.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
    const CPoint centre = m_rcItem.CenterPoint();
    if (i == selected) {
      DrawItemNormalNoShade(dc, i);
    } else {
      if (unshifted.PtInRect(cursor)) {
        m_bNoShadeHover = 1;
        m_nNoShadeHoverIndex = i;
      }
      if (m_bNoShadeHover && m_nNoShadeHoverIndex == i) {
        // The mark is cleared as soon as it has been used, so the hover body disappears with the
        // next paint once the cursor has left the tab.
        m_bNoShadeHover = 0;
        DrawItemHoverNoShade(dc, i);
      }
      m_ptText = CPoint(centre.x - m_szText.cx / 2 + 1, centre.y - m_szText.cy / 2 - 1);
    }
    if (m_FlashFlags[i] == i) FlashItem(i, dc);
    DrawTabText(dc);
  }
}

void ZqTbCtrl::DrawItemNormalNoShade(CDC& dc, int) {
  const CRect& r = m_rcItem;
  const CRect& c = m_rcClient;
  {
    ScopedSelect use_white_pen(dc, m_WhitePen);
    ScopedSelect use_white_brush(dc, m_WhiteBrush);
    CRect body(r.left + 5, r.top + 4, r.right - 2, r.bottom);
    if (m_bGradientSelected) {
      DrawGraduallyChangeBk(dc, body, kGradientSelectedFrom, kGradientSelectedTo, true);
    } else {
      dc.Rectangle(body);
    }
    // The base line runs at bottom - 3 for the white body and at bottom - 1 for the gradient one:
    // with a bottom of 22 that is row 19 or row 21. It is drawn from the client's left edge to the
    // tab and from the tab to the client's right edge, so the selected tab itself stays open
    // below.
    const int d = m_bGradientSelected ? -1 : -3;
    dc.SelectObject(&m_ItemBorderPen);
    dc.MoveTo(c.left, r.bottom + d);
    dc.LineTo(r.left + 4, r.bottom + d);
    dc.MoveTo(r.left + 4, r.bottom - 3);
    dc.LineTo(r.left + 4, r.top + 5);
    dc.MoveTo(r.left + 7, r.top + 3);
    dc.LineTo(r.right - 4, r.top + 3);
    dc.MoveTo(r.right - 2, r.top + 6);
    dc.LineTo(r.right - 2, r.bottom - 2);
    dc.MoveTo(r.right - 2, r.bottom + d);
    dc.LineTo(c.right, r.bottom + d);
  }

  RoundTopItemCorners(dc, r, m_clrItemBorder);
  const CPoint centre = r.CenterPoint();
  m_ptText = CPoint(centre.x - m_szText.cx / 2 + 2, centre.y - m_szText.cy / 2 + 2);
}

void ZqTbCtrl::DrawItemHoverNoShade(CDC& dc, int index) {
  CRect r;
  // The native rectangle is read again because m_rcItem has already been moved by 2.
  GetItemRect(index, &r);
  CPen pen(PS_SOLID, 1, kNoShadeHoverEdge);
  CBrush brush(kNoShadeHoverFill);
  {
    ScopedSelect use_pen(dc, pen);
    ScopedSelect use_brush(dc, brush);
    dc.RoundRect(r.left + 3, r.top, r.right, r.bottom - 2, 5, 5);
  }
  // Covers the bottom edge of the rounded outline, which lies on this very row, so the hovered tab
  // looks open at the bottom.
  ColourLine(dc, kNoShadeHoverFill, r.left + 4, r.bottom - 3, r.right - 1, r.bottom - 3);
}

// ---- mini look ------------------------------------------------------------------------

void ZqTbCtrl::MainDlgMini__DrawWhenLevelPageAtTop(CDC& dc) {
  const CRect& c = m_rcClient;
  const int width = c.Width();
  FillRectangle(dc, m_FramePen, m_FrameBrush, c);
  ColourLine(dc, kMiniTopLines, 0, 0, width, 0);
  ColourLine(dc, kMiniTopLines, 0, 1, width, 1);
  DrawBkLines__levelPageAtTop__mainDlgMini(dc);
  // Comes after the band, since it replaces the band's first row inside the outline.
  PenLine(dc, m_WhitePen, c.left + 1, c.top + 3, c.right - 1, c.top + 3);

  const int selected = GetCurSel();
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) {
    ReadItem(i);
    const CRect unshifted = m_rcItem;
    m_rcMiniItem = m_rcItem;
    m_rcMiniItem.left -= 5;
    m_szText = dc.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
    const CRect& m = m_rcMiniItem;
    const CPoint centre = m.CenterPoint();
    // The separator stands on m.right, and bodies and bands end one column before it, so painting
    // them afterwards does not wipe it out.
    ColourLine(dc, kMiniEdge, m.right, m.top + 1, m.right, m.bottom - 2);
    if (i == selected) {
      dc.SetTextColor(kMiniText);
      MainDlgMini__DrawItemNormal(dc, i);
    } else {
      if (unshifted.PtInRect(m_ptLastMouse)) {
        MainDlgMini__DrawItemHover(dc, i);
        // The DC keeps its text colour from one tab to the next, so each branch sets it.
        dc.SetTextColor(m_clrMiniHoverText);
      } else {
        dc.SetTextColor(kMiniText);
      }
      m_ptText = CPoint(centre.x - m_szText.cx / 2 + 1, centre.y - m_szText.cy / 2 + 1);
    }
    // Painted after the hover band, so a tab that is both hovered and flashing shows the flash.
    if (m_MiniFlashFlags[i] == i) MainDlgMini__FlashItem(i, dc);
    DrawTabText(dc);
  }
}

void ZqTbCtrl::DrawBkLines__levelPageAtTop__mainDlgMini(CDC& dc) {
  const CRect& c = m_rcClient;
  // The outer rectangle covers the rows top + 2 to top + 30 with its outline. The second one
  // recolours the rows top + 3 to top + 16 inside it and has to come after it.
  FillRectangle(dc, kMiniEdge, kMiniBand, CRect(c.left, c.top + 2, c.right, c.top + 31));
  FillRectangle(dc, kMiniBandTop, kMiniBandTop, CRect(c.left + 1, c.top + 3, c.right - 1, c.top + 17));
}

void ZqTbCtrl::MainDlgMini__LevelPageAtTop__DrawBkLines(CDC& dc) {
  CRect b = m_rcClient;
  b.top += 2;
  for (int k = 0; k < 27; ++k) ColourLine(dc, kMiniBackLines[k], b.left + 2, b.top + k, b.right - 1, b.top + k);
}

void ZqTbCtrl::MainDlgMini__DrawItemNormal(CDC& dc, int index) {
  const CRect& m = m_rcMiniItem;
  const int x0 = index == 0 ? m.left + 3 : m.left + 5;
  int r = GetRValue(kMiniSelectedTop);
  int g = GetGValue(kMiniSelectedTop);
  int b = GetBValue(kMiniSelectedTop);
  for (int k = 0; k < 27; ++k) {
    // The fill climbs by 2 per row until a channel would reach 256: a red of 226 stands at 254
    // after 14 rows and stays there.
    ColourLine(dc, RGB(r, g, b), x0 + 1, k + 4, m.right, k + 4);
    r = Climb(r, 2);
    g = Climb(g, 2);
    b = Climb(b, 2);
  }
  const CPoint centre = m.CenterPoint();
  m_ptText = CPoint(centre.x - m_szText.cx / 2 + 2, centre.y - m_szText.cy / 2);
}

void ZqTbCtrl::MainDlgMini__DrawItemHover(CDC& dc, int index) {
  // Starting at row -3, the first three entries lie above the window and row 0 shows entry 3.
  DrawMiniItemBand(dc, m_rcMiniItem, m_rcClient.top, index, kMiniHoverBand, -3);
}

void ZqTbCtrl::MainDlgMini__FlashItem(int index, CDC& dc) {
  DrawMiniItemBand(dc, m_rcMiniItem, m_rcClient.top, index, kMiniFlashBand, 2);
}

void ZqTbCtrl::MainDlgMini__DrawItemSelected(CDC& dc, int) {
  DrawSelectedColumns(dc, m_rcMiniItem);
}

// ---- vertical, second-tab and unpainted positions ------------------------------------

void ZqTbCtrl::DrawWhenLevelPageAtBottom(CDC&) {}
void ZqTbCtrl::DrawWhenVerticalTabPageAtLeft(CDC&) {}

void ZqTbCtrl::DrawWhenVerticalTabPageAtRight(CDC& dc) {
  const CRect& c = m_rcClient;
  FillRectangle(dc, m_FramePen, m_FrameBrush, c);
  {
    ScopedSelect use_border_pen(dc, m_BorderPen);
    dc.MoveTo(c.left, c.bottom);
    dc.LineTo(c.left, c.top);
    dc.LineTo(c.right - 1, c.top);
    dc.LineTo(c.right - 1, c.bottom - 1);
    dc.LineTo(c.left, c.bottom - 1);
    for (int k = 0; k < kBkLinePens; ++k) {
      dc.SelectObject(&m_BkLinePens[k]);
      // The columns go from the right edge inwards: in a client area 320 wide the first is 317 and
      // the last of 30 is 288.
      dc.MoveTo(c.right - k - 3, c.top + 2);
      dc.LineTo(c.right - k - 3, c.bottom - 2);
    }
  }

  const int selected = GetCurSel();
  for (int i = 0; i < m_nPageCount; ++i) {
    ReadItem(i);
    m_rcItem.left -= 2;
    m_rcItem.top -= 2;
    m_szText = dc.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
    const CRect& r = m_rcItem;
    int offset = 15;
    if (i == selected) {
      {
        ScopedSelect use_white_pen(dc, m_WhitePen);
        ScopedSelect use_white_brush(dc, m_WhiteBrush);
        dc.Rectangle(r.left + 1, r.top + 4, r.right - 2, r.bottom);
        for (int k = 0; k < kSelectedLinePens; ++k) {
          dc.SelectObject(&m_SelectedLinePens[k]);
          // The shading follows the turned layout: columns from right - 4 leftwards take the place
          // of the rows used by the top look.
          dc.MoveTo(r.right - k - 4, r.top + 5);
          dc.LineTo(r.right - k - 4, r.bottom - 1);
        }
        dc.SelectObject(&m_ItemBorderPen);
        dc.MoveTo(r.left + 2, r.top + 3);
        dc.LineTo(r.right - 3, r.top + 3);
        dc.MoveTo(r.left + 2, r.bottom);
        dc.LineTo(r.right - 3, r.bottom);
        dc.MoveTo(r.right - 2, r.top + 5);
        dc.LineTo(r.right - 2, r.bottom - 1);
      }
      const CPoint border[6] = {{r.right - 3, r.top + 4},    {r.right - 4, r.top + 4},
                                {r.right - 3, r.top + 5},    {r.right - 3, r.bottom - 1},
                                {r.right - 4, r.bottom - 1}, {r.right - 3, r.bottom - 2}};
      // The pixels come after the lines because they overwrite their ends: first the rounded
      // border at the two right corners, then the white and the shine just inside it.
      for (const CPoint& p : border) dc.SetPixel(p, m_clrItemBorder);
      const CPoint white[4] = {{r.right - 4, r.top + 5},
                               {r.right - 4, r.top + 6},
                               {r.right - 4, r.bottom - 2},
                               {r.right - 4, r.bottom - 3}};
      for (const CPoint& p : white) dc.SetPixel(p, kWhite);
      dc.SetPixel(r.right - 5, r.top + 5, kSelectedShine);
      dc.SetPixel(r.right - 5, r.bottom - 2, kSelectedShine);
      offset = 16;
    }
    const CPoint centre = r.CenterPoint();
    // The text runs downwards, so its height counts across and its width counts down. For a 24 x
    // 12 label centred on (100, 50) with offset 15 the start is x 100 + 15 - 6 = 109 and y 50 + 15
    // - 12 - 13 = 40. The selected tab's offset of 16 shifts its label by one pixel both ways.
    m_ptText = CPoint(centre.x + offset - m_szText.cy / 2, centre.y + offset - m_szText.cx / 2 - 13);
    // Drawn leftwards, so the point left out is the one at right - 30.
    PenLine(dc, m_ApartLinePen, r.right - 2, r.bottom + 2, r.right - 30, r.bottom + 2);
    DrawTabText(dc);
  }
}

void ZqTbCtrl::DrawSecondTab(CDC& dc) {
  const CRect& c = m_rcClient;
  FillRectangle(dc, m_FramePen, m_FrameBrush, c);
  // Fills the rows 11 to 32 over the frame; the rows above keep the frame colour.
  for (int k = 0; k < 22; ++k) ColourLine(dc, kSecondTabBack[k], 0, k + 11, c.Width(), k + 11);

  const int selected = GetCurSel();
  for (int i = 0; i < m_nPageCount; ++i) {
    ReadItem(i);
    // This look moves the top alone, not the left side, so its left-hand offsets start from the
    // native edge.
    m_rcItem.top -= 2;
    m_szText = dc.GetTextExtent(m_szItemText, static_cast<int>(strlen(m_szItemText)));
    const CRect& r = m_rcItem;
    const CPoint centre = r.CenterPoint();
    // Set for each tab, because the selected one leaves its own text colour in the DC.
    dc.SetTextColor(kSecondTabText);
    if (i == selected) {
      dc.SetTextColor(kSecondTabSelectedText);
      for (int k = 0; k < 28; ++k) {
        ColourLine(dc, kSecondTabSelected[k], r.left + 6, r.top + 5 + k, r.right - 3, r.top + 5 + k);
      }
      DrawTopItemEdges(dc, m_ItemBorderPen, r);
      RoundTopItemCorners(dc, r, kSecondTabCorner);
      // These pixels lighten the inner corners and must follow the fill, which has already
      // coloured them.
      dc.SetPixel(r.left + 6, r.top + 5, kWhite);
      dc.SetPixel(r.left + 7, r.top + 5, kWhite);
      dc.SetPixel(r.right - 5, r.top + 5, kWhite);
      dc.SetPixel(r.right - 4, r.top + 5, kWhite);
      dc.SetPixel(r.left + 6, r.top + 6, kSelectedShine);
      dc.SetPixel(r.right - 4, r.top + 6, kSelectedShine);
      m_ptText = CPoint(centre.x - m_szText.cx / 2 + 2, centre.y - m_szText.cy / 2 + 2);
      // Lies on the last of the 28 rows filled above, top + 32, and replaces it.
      ColourLine(dc, kSecondTabBaseLine, r.left + 5, r.top + 32, r.right - 2, r.top + 32);
    } else {
      m_ptText = CPoint(centre.x - m_szText.cx / 2 + 2, centre.y - m_szText.cy / 2 - 1);
    }
    DrawTabText(dc);
  }
}

// ---- gradients and images ----------------------------------------------------------

double ZqTbCtrl::Round(double value, double digits) {
  const double scale = std::pow(10.0, digits);
  // Rounds to the given digits and then drops the fraction, so a value moves up to the next whole
  // number only when it is very close to it: with two digits 0.99 gives 0 and 0.995 gives 1.
  return std::trunc(std::trunc(value * scale + 0.5111111402511597) / scale);
}

void ZqTbCtrl::DrawGraduallyChangeBk(CDC& dc, CRect& rect, COLORREF from, COLORREF to,
                                     bool rising) {
  const int height = rect.Height();
  // An empty rectangle would otherwise lead to a division by zero below.
  if (height <= 0) return;
  // The step has no sign; the direction comes from `rising` and is the same for the three
  // channels. The two colours should therefore differ in that one direction. Going from 205 to 133
  // over 30 rows gives a step of 2.4.
  const double stepR = std::abs(GetRValue(from) - GetRValue(to)) / static_cast<double>(height);
  const double stepG = std::abs(GetGValue(from) - GetGValue(to)) / static_cast<double>(height);
  const double stepB = std::abs(GetBValue(from) - GetBValue(to)) / static_cast<double>(height);
  double r = GetRValue(from);
  double g = GetGValue(from);
  double b = GetBValue(from);
  int rowR = GetRValue(from);
  int rowG = GetGValue(from);
  int rowB = GetBValue(from);
  const double sign = rising ? 1.0 : -1.0;
  for (int y = rect.top; y < rect.top + height; ++y) {
    // The first row shows `from` exactly. The last one is a step short of `to`: from 0 to 10 over
    // ten rows the values run from 0 to 9.
    ColourLine(dc, RGB(Clamp(rowR), Clamp(rowG), Clamp(rowB)), rect.left, y, rect.right, y);
    r += sign * stepR;
    g += sign * stepG;
    b += sign * stepB;
    // The running value keeps its fraction and just the shown one is cut, so the error does not
    // add up: 205 - 2.4 shows as 202, and the next row goes on from 202.6.
    rowR = static_cast<int>(Round(r, 2));
    rowG = static_cast<int>(Round(g, 2));
    rowB = static_cast<int>(Round(b, 2));
  }
}

void ZqTbCtrl::DrawRangeImage(CBitmap* bitmap, CDC* dc, CRect rect) {
  CSize size;
  SetImageSize(bitmap, size);
  // A size of zero would keep the loops below from moving on.
  if (size.cx <= 0 || size.cy <= 0) return;
  // Tiles are laid at the bitmap's own size, so a 7 x 5 picture starts at x 0, 7, 14 and y 0, 5,
  // 10. The last ones may reach past the rectangle.
  for (int y = rect.top; y < rect.top + rect.Height(); y += size.cy) {
    for (int x = rect.left; x < rect.left + rect.Width(); x += size.cx) {
      DrawPosImage(bitmap, dc, CPoint(x, y));
    }
  }
}

void ZqTbCtrl::DrawPosImage(CBitmap* bitmap, CDC* dc, CPoint point) {
  CSize size;
  SetImageSize(bitmap, size);
  if (size.cx <= 0 || size.cy <= 0) return;
  CDC source;
  source.CreateCompatibleDC(dc);
  // A bitmap can be selected into one DC at a time, so it has to be released at the end of each
  // call for the next tile to use it.
  ScopedSelect use_bitmap(source, bitmap);
  dc->BitBlt(point.x, point.y, size.cx, size.cy, &source, 0, 0, SRCCOPY);
}
