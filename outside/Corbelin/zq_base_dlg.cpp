/*
 * Draws a dialog's caption, buttons and frame itself and turns plain mouse messages into moving,
 * minimising, maximising and closing. The constructor binds the messages to the handlers; the
 * pressed button, the hovered button and the drag's last point live in members between messages.
 * GetCaptionButtonRect is the one source of button geometry for painting, hovering and hit tests,
 * and an empty rectangle means an absent button. A paint runs background, DrawWnd, caption, frame,
 * so the derived window's drawing lies under the last two. Child panels get no caption, frame or
 * dragging.
 */
#include "outside/Corbelin/zq_base_dlg.h"

#include <algorithm>
#include <cmath>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/text/gbk.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/gdi/scoped_select.h"
#include "platform/ui/winuser_ext.h"

const CRuntimeClass ZqBaseDlg::classZqBaseDlg = {"ZqBaseDlg", nullptr};

namespace {

constexpr UINT kLeftButtonDown = 0x0001;  // MK_LBUTTON of a mouse message
constexpr COLORREF kButtonHover = skin::kCaptionButtonHover;
constexpr COLORREF kCloseHover = skin::kCloseButtonHover;
constexpr COLORREF kHoverGlyph = skin::kWhite;

// The skin every skinned dialog wraps its lists in unless it loads its
// own; made once, kept for the process.
HANDLE DefaultScrollSkin() {
  static const HANDLE skin = LoadScrollSkin();
  return skin;
}

void DestroyIconIfAny(HICON& icon) {
  // The caller's handle is cleared too, so a second call does nothing.
  if (icon != nullptr) ::DestroyIcon(icon);
  icon = nullptr;
}

}  // namespace

ZqBaseDlg::ZqBaseDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {
  // The default skin is shared by the dialogs, so the destructor leaves it alone.
  m_hScrollSkin = DefaultScrollSkin();
  m_font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, GBK("宋体"));
  m_titleFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                         GBK("宋体"));

  // The message map of the base.
  OnMessage(WM_LBUTTONDOWN, [this](WPARAM w, LPARAM l) {
    OnLButtonDown(static_cast<UINT>(w), CPoint(l));
    return LRESULT{0};
  });
  // The dialog does not tell double clicks: the second press is a press.
  OnMessage(WM_LBUTTONDBLCLK, [this](WPARAM w, LPARAM l) {
    OnLButtonDown(static_cast<UINT>(w), CPoint(l));
    return LRESULT{0};
  });
  OnMessage(WM_LBUTTONUP, [this](WPARAM w, LPARAM l) {
    OnLButtonUp(static_cast<UINT>(w), CPoint(l));
    return LRESULT{0};
  });
  OnMessage(WM_MOUSEMOVE, [this](WPARAM w, LPARAM l) {
    OnMouseMove(static_cast<UINT>(w), CPoint(l));
    return LRESULT{0};
  });
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT{1}; });  // the paint covers all
  // The WM_CTLCOLOR messages have consecutive numbers, so one loop binds them all. `message` is
  // captured by value because the loop goes on changing it. They carry the device context in
  // wParam and the control in lParam.
  for (UINT message = WM_CTLCOLORMSGBOX; message <= WM_CTLCOLORSTATIC; ++message) {
    OnMessage(message, [this, message](WPARAM w, LPARAM l) {
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
      CWnd* wnd = CWnd::FromHandle(reinterpret_cast<HWND>(l));
      return reinterpret_cast<LRESULT>(OnCtlColor(dc, wnd, CtlColorKind(message)));
    });
  }
}

ZqBaseDlg::~ZqBaseDlg() {
  // The window goes before the icons it may still show. The derived part is already gone here, so
  // virtual calls made while the window is destroyed reach the base's versions.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  DestroyIconIfAny(m_hIcon);
  DestroyIconIfAny(m_hCaptionIcon);
  DestroyIconIfAny(m_hStatusIcon);
}

// ---- CDialog overrides ----------------------------------------------------------

int ZqBaseDlg::OnCreate(LPCREATESTRUCT cs) {
  // The system caption styles are removed before CDialog continues with the creation.
  PreSubclassWindow();
  // An icon set before the window was made.
  if (m_hIcon != nullptr) SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  return CDialog::OnCreate(cs);
}

void ZqBaseDlg::PreSubclassWindow() {
  if (m_hWnd == nullptr) return;
  // Without these styles the client area takes in the caption's place, where the base paints its
  // own.
  ModifyStyle(WS_CAPTION | WS_BORDER | WS_SYSMENU, 0);
}

BOOL ZqBaseDlg::OnInitDialog() {
  CDialog::OnInitDialog();  // the data exchange into the controls
  return TRUE;
}

void ZqBaseDlg::DoDataExchange(CDataExchange*) {}

BOOL ZqBaseDlg::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void ZqBaseDlg::OnOK() {
  // The controls are read while they still exist; a failed exchange leaves the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

BOOL ZqBaseDlg::PreTranslateMessage(MSG* msg) {
  // Esc is consumed here, for the dialog and its descendants, before CDialog could turn it into
  // IDCANCEL. Messages of other windows pass on.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// ---- message handlers ----------------------------------------------------------------

void ZqBaseDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // Only a restored top-level window is held to the minimum. MoveWindow brings a nested WM_SIZE,
  // and m_bResizing keeps that one from correcting again. The client size is used as the window
  // size, which relies on the window having no system border.
  if (type == SIZE_RESTORED && !m_bResizing && (GetStyle() & WS_CHILD) == 0) {
    int width = std::max(cx, m_nMinWidth);
    int height = std::max(cy, m_nMinHeight);
    if (width != cx || height != cy) {
      m_bResizing = true;
      CRect window;
      GetWindowRect(&window);
      MoveWindow(window.left, window.top, width, height);
      m_bResizing = false;
    }
  }
  // The buttons and the frame follow the right and bottom edges, so the whole client is painted
  // anew.
  Invalidate(FALSE);
}

void ZqBaseDlg::OnLButtonDown(UINT, CPoint point) {
  // Buttons are tested first, so a press on one never starts a drag. The action waits for the
  // release.
  CaptionButton button = HitCaptionButton(point);
  if (button != kNoButton) {
    m_pressedButton = button;
    return;
  }
  if (m_bDragMove && (GetStyle() & WS_CHILD) == 0 && !IsZoomed()) {
    m_bDragging = TRUE;
    m_dragLast = point;
    // Kept in screen coordinates: client coordinates shift as the window moves under the cursor.
    ClientToScreen(&m_dragLast);
  }
}

void ZqBaseDlg::OnLButtonUp(UINT, CPoint point) {
  m_bDragging = FALSE;
  // The press is copied and cleared before any action runs, because CloseWnd may destroy the
  // window.
  CaptionButton pressed = m_pressedButton;
  m_pressedButton = kNoButton;
  // A release off the pressed button, even on another button, cancels the press.
  if (pressed == kNoButton || HitCaptionButton(point) != pressed) return;
  switch (pressed) {
    case kMinButton:
      MinWnd();
      break;
    case kMaxButton:
      MaxWnd();
      break;
    case kCloseButton:
      CloseWnd();
      break;
    default:
      break;
  }
}

void ZqBaseDlg::OnMouseMove(UINT flags, CPoint point) {
  if (m_bDragging) {
    if ((flags & kLeftButtonDown) == 0) {  // released outside the window
      m_bDragging = FALSE;
    } else {
      CPoint screen = point;
      ClientToScreen(&screen);
      CRect window;
      GetWindowRect(&window);
      // Adds only the distance since the last message and keeps the size. m_dragLast then
      // advances, or the same distance would be added again next time.
      MoveWindow(window.left + screen.x - m_dragLast.x, window.top + screen.y - m_dragLast.y,
                 window.Width(), window.Height());
      m_dragLast = screen;
      return;
    }
  }
  CaptionButton hover = HitCaptionButton(point);
  if (hover != m_hoverButton) {
    // kNoButton gives an empty rectangle, so entering or leaving the buttons repaints one of them
    // and passing between two repaints both.
    CRect old = GetCaptionButtonRect(m_hoverButton);
    CRect now = GetCaptionButtonRect(hover);
    m_hoverButton = hover;
    if (!old.IsRectEmpty()) InvalidateRect(&old, FALSE);
    if (!now.IsRectEmpty()) InvalidateRect(&now, FALSE);
  }
}

// The system uses the returned brush after this handler ends, so it must be a member or a stock
// object, not a local.
HBRUSH ZqBaseDlg::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX) {
    return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  }
  LOGBRUSH current{};
  // The brush is made anew only when there is none or m_crBk has changed, so a derived window may
  // change its colour at any time.
  if (m_bkBrush.GetSafeHandle() == nullptr || m_bkBrush.GetLogBrush(&current) == 0 ||
      current.lbColor != m_crBk) {
    m_bkBrush.DeleteObject();
    m_bkBrush.CreateSolidBrush(m_crBk);
  }
  // Lets a control's text show the dialog's background instead of a box in the text background
  // colour.
  if (dc != nullptr && ctlColor != CTLCOLOR_DLG) dc->SetBkMode(TRANSPARENT);
  return m_bkBrush;
}

// ---- painting ----------------------------------------------------------------------

bool ZqBaseDlg::HasCaption() const { return !m_bNoCaption && (GetStyle() & WS_CHILD) == 0; }
bool ZqBaseDlg::HasFrame() const { return !m_bNoFrame && (GetStyle() & WS_CHILD) == 0; }

CRect ZqBaseDlg::GetCaptionButtonRect(CaptionButton button) const {
  if (button == kNoButton || m_hWnd == nullptr || !HasCaption()) return CRect();
  if (button == kMinButton && !m_bMinBox) return CRect();
  if (button == kMaxButton && !m_bMaxBox) return CRect();
  CRect client;
  GetClientRect(&client);
  // Right to left: close, maximise (when present), minimise (when present).
  int slot = 0;
  if (button == kMaxButton) slot = 1;
  // Without a maximise button, minimise moves up to slot 1 and leaves no gap.
  if (button == kMinButton) slot = m_bMaxBox ? 2 : 1;
  // In a client 200 wide with both boxes, close ends at 199, maximise one button width before that
  // and minimise two.
  int right = client.right - 1 - slot * kCaptionButtonWidth;
  // A caption of 1 pixel or less gives height 0, thus an empty rectangle, which the callers take
  // as an absent button.
  int height = std::min(kCaptionButtonHeight, std::max(m_nCaptionHeight - 1, 0));
  return CRect(right - kCaptionButtonWidth, 1, right, 1 + height);
}

ZqBaseDlg::CaptionButton ZqBaseDlg::HitCaptionButton(CPoint point) const {
  for (int b = kMinButton; b < kButtonCount; ++b) {
    CRect rect = GetCaptionButtonRect(static_cast<CaptionButton>(b));
    if (!rect.IsRectEmpty() && rect.PtInRect(point)) return static_cast<CaptionButton>(b);
  }
  return kNoButton;
}

void ZqBaseDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // The dialog's font stays selected for the whole paint, so DrawWnd starts with it.
  ScopedSelect use_font(dc, m_font);
  DrawDefaultBk(dc);
  DrawWnd(dc, client);
  if (HasCaption()) {
    CRect caption(client.left, client.top, client.right, client.top + m_nCaptionHeight);
    CString text;
    GetWindowText(text);
    // An icon set for the caption wins over the window's icon; with neither, the text moves left.
    HICON icon = m_hCaptionIcon != nullptr ? m_hCaptionIcon : m_hIcon;
    DrawSelfCaption(dc, caption, icon, 16, 16, text, 7);
    for (int b = kMinButton; b < kButtonCount; ++b) DrawCaptionButton(dc, static_cast<CaptionButton>(b));
  }
  // The inner frame lies one pixel in on each side, so a client 2 pixels wide or high has no room
  // for it.
  if (HasFrame() && client.Width() > 2 && client.Height() > 2) {
    CPen outer(PS_SOLID, 1, m_crFrameOuter);
    ScopedSelect use_pen(dc, outer);
    // A hollow brush keeps RoundRect from filling over what has been painted.
    ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
    dc.RoundRect(client.left, client.top, client.right, client.bottom, kFrameCorner, kFrameCorner);
    CBrush inner(m_crFrameInner);
    CRect inner_rect = client;
    inner_rect.DeflateRect(1, 1);
    dc.FrameRect(&inner_rect, &inner);
  }
}

void ZqBaseDlg::DrawCaptionButton(CDC& dc, CaptionButton button) {
  CRect rect = GetCaptionButtonRect(button);
  if (rect.IsRectEmpty()) return;
  bool hover = button == m_hoverButton;
  if (hover) dc.FillSolidRect(&rect, button == kCloseButton ? kCloseHover : kButtonHover);
  CPen pen(PS_SOLID, 1, hover ? kHoverGlyph : m_crTitle);
  ScopedSelect use_pen(dc, pen);
  CPoint c = rect.CenterPoint();
  switch (button) {
    case kMinButton:
      dc.MoveTo(c.x - 5, c.y + 3);
      dc.LineTo(c.x + 5, c.y + 3);
      break;
    case kMaxButton: {
      ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
      dc.Rectangle(c.x - 5, c.y - 4, c.x + 5, c.y + 5);
      break;
    }
    case kCloseButton:
      dc.MoveTo(c.x - 4, c.y - 4);
      // LineTo leaves out its end point, so ending at 5 draws -4 to 4 and the cross is symmetrical
      // about the centre.
      dc.LineTo(c.x + 5, c.y + 5);
      dc.MoveTo(c.x + 4, c.y - 4);
      dc.LineTo(c.x - 5, c.y + 5);
      break;
    default:
      break;
  }
}

void ZqBaseDlg::DrawDefaultBk(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  // The whole client must be filled here, since WM_ERASEBKGND only reports success.
  dc.FillSolidRect(&client, m_crBk);
  if (HasCaption() && m_nCaptionHeight > 0) {
    // The band is cut at the client's bottom when the window is lower than its caption. It fades
    // into m_crBk, so no edge shows below it.
    CRect caption(client.left, client.top, client.right,
                  std::min(client.bottom, client.top + m_nCaptionHeight));
    DrawGraduallyChangeBk(dc, caption, m_crFrameInner, m_crBk, true);
  }
}

void ZqBaseDlg::DrawWnd(CDC&, const CRect&) {}

void ZqBaseDlg::MinWnd() { ShowWindow(SW_MINIMIZE); }

void ZqBaseDlg::MaxWnd() { ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE); }

void ZqBaseDlg::CloseWnd() {
  if (m_hWnd == nullptr) return;
  // EndDialog leaves the modal loop and lets DoModal return IDCANCEL. A modeless dialog has no
  // loop to leave, so its window is destroyed. After that m_hWnd is what makes a repeated close
  // harmless.
  if (platform::ui::IsInModalLoop(m_hWnd)) {
    EndDialog(IDCANCEL);
  } else {
    DestroyWindow();
  }
}

void ZqBaseDlg::DrawGraduallyChangeBk(CDC& dc, CRect& rect, COLORREF from, COLORREF to,
                                      bool vertical) {
  int steps = vertical ? rect.Height() : rect.Width();
  if (steps <= 0 || rect.IsRectEmpty()) return;
  for (int i = 0; i < steps; ++i) {
    // Row/column i takes the colour i / (steps - 1) of the way from `from` to `to`.
    double t = steps > 1 ? static_cast<double>(i) / (steps - 1) : 0.0;
    // Five rows from 100 to 200 give 100, 125, 150, 175 and 200. A falling channel works too, as b
    // - a is then negative; a single row takes `from`.
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    COLORREF colour = RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
                          mix(GetBValue(from), GetBValue(to)));
    if (vertical) {
      dc.FillSolidRect(rect.left, rect.top + i, rect.Width(), 1, colour);
    } else {
      dc.FillSolidRect(rect.left + i, rect.top, 1, rect.Height(), colour);
    }
  }
}

void ZqBaseDlg::DrawColorLine(CDC& dc, CRect& rect) {
  // The rectangle gives the place and the width alone: the two lines take its top two rows
  // whatever its height.
  if (rect.Width() <= 0) return;
  dc.FillSolidRect(rect.left, rect.top, rect.Width(), 1, m_crFrameOuter);
  dc.FillSolidRect(rect.left, rect.top + 1, rect.Width(), 1, skin::kWhite);
}

void ZqBaseDlg::SetEditVerticalCenter(CEdit& edit) {
  if (edit.m_hWnd == nullptr) return;
  CRect client;
  edit.GetClientRect(&client);
  // The height the font was created with, used when the metrics cannot be read.
  int text_height = 12;
  {
    // The inner scope puts the old font back and releases the edit's device context before the
    // edit is changed.
    CClientDC dc(&edit);
    ScopedSelect use_font(dc, m_font);
    TEXTMETRIC tm{};
    if (dc.GetTextMetrics(&tm)) text_height = tm.tmHeight;
  }
  CRect format = client;
  // An edit no higher than the text keeps its full height. Otherwise a 14-pixel text in 30 gets
  // top 8 and bottom 22.
  if (client.Height() > text_height) {
    format.top = client.top + (client.Height() - text_height) / 2;
    format.bottom = format.top + text_height;
  }
  format.left += 2;
  // In a very narrow edit the right side stops at the left one instead of crossing it.
  format.right = std::max(format.left, format.right - 2);
  edit.SetRect(&format);
}

void ZqBaseDlg::DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight,
                                const CString& text, int textGap) {
  int text_left = rect.left + 2;
  if (icon != nullptr) {
    int y = rect.top + (rect.Height() - iconHeight) / 2;
    ::DrawIconEx(dc, rect.left + 2, y, icon, iconWidth, iconHeight, 0, nullptr, DI_NORMAL);
    // With OnPaint's 16-pixel icon and gap of 7 the text starts 25 pixels from the left, without
    // an icon 2.
    text_left = rect.left + 2 + iconWidth + textGap;
  }
  CRect text_rect(text_left, rect.top, rect.right, rect.bottom);
  ScopedSelect use_font(dc, m_titleFont);
  int old_mode = dc.SetBkMode(TRANSPARENT);
  COLORREF old_colour = dc.SetTextColor(m_crTitle);
  DrawLeftVcenter(dc, text_rect, text);
  // The caller goes on drawing with this device context, so its colour and mode are put back.
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}

void ZqBaseDlg::DrawRectangle(CDC& dc, CRect& rect, COLORREF outer, COLORREF inner, bool round) {
  if (rect.IsRectEmpty()) return;
  ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
  // The pens are declared before the selections that use them, so each is out of the device
  // context again before it is destroyed.
  CPen outer_pen(PS_SOLID, 1, outer);
  CPen inner_pen(PS_SOLID, 1, inner);
  {
    ScopedSelect use_outer(dc, outer_pen);
    if (round) {
      dc.RoundRect(rect.left, rect.top, rect.right, rect.bottom, 3, 3);
    } else {
      dc.Rectangle(&rect);
    }
  }
  ScopedSelect use_inner(dc, inner_pen);
  // The inner line keeps square corners even when the outer one is rounded.
  dc.Rectangle(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
}

void ZqBaseDlg::DrawEditRectangle(CDC& dc, CRect& rect, COLORREF colour) {
  CBrush brush(colour);
  dc.FrameRect(&rect, &brush);
}

void ZqBaseDlg::DrawChildTitle(CDC& dc, CRect& rect, const CString& text, COLORREF bkColour,
                               COLORREF textColour) {
  dc.FillSolidRect(&rect, bkColour);
  CRect text_rect = rect;
  // Only the text is set in by 5 pixels; the band fills the whole rectangle.
  text_rect.left += 5;
  ScopedSelect use_font(dc, m_titleFont);
  int old_mode = dc.SetBkMode(TRANSPARENT);
  COLORREF old_colour = dc.SetTextColor(textColour);
  DrawLeftVcenter(dc, text_rect, text);
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}

// ---- icons -------------------------------------------------------------------------------

void ZqBaseDlg::SetIcon(HICON icon, BOOL bigIcon) {
  // Setting the icon already held must end here: going on would destroy it below and then keep its
  // dead handle.
  if (icon == m_hIcon) return;
  // The window takes the new icon (the desktop shows it) before the old one
  // goes; the base keeps one icon, so the other size is cleared and the
  // window never holds a destroyed one.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, bigIcon ? ICON_SMALL : ICON_BIG, 0);
  }
  // The base owns the icons it is given, so the caller must not destroy them. The three icon
  // members are destroyed separately, so one handle must not be given to two of them.
  DestroyIconIfAny(m_hIcon);
  m_hIcon = icon;
}

void ZqBaseDlg::SetCaptionIcon(HICON icon) {
  if (icon == m_hCaptionIcon) return;
  DestroyIconIfAny(m_hCaptionIcon);
  m_hCaptionIcon = icon;
  // The caption is painted by the base, so a new icon shows only after a repaint.
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

void ZqBaseDlg::SetStatusIcon(HICON icon) {
  if (icon == m_hStatusIcon) return;
  DestroyIconIfAny(m_hStatusIcon);
  // The base does not paint this icon, so nothing is invalidated.
  m_hStatusIcon = icon;
}
