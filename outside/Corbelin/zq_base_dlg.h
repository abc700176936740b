// ZqBaseDlg: the skinned base dialog of every dialog and panel of the client.
//
// The dialog paints itself. One paint, in this order:
//   1. DrawDefaultBk: the background colour, and the caption band as a
//      gradient from the inner frame colour to the background colour.
//   2. DrawWnd: the derived dialog's own drawing (empty here).
//   3. The caption: the caption icon and the window text (DrawSelfCaption),
//      then the caption buttons (minimise, maximise, close, right to left).
//   4. The frame: a rounded outer frame and a square inner frame.
// A child window (a panel inside another window), and a window with
// m_bNoCaption / m_bNoFrame set, leaves out the caption and buttons / the
// frame.
//
// Mouse: a press on a caption button and the release on the same button
// runs its action (MinWnd, MaxWnd, CloseWnd); a press anywhere else drags
// the window while the button is held, when m_bDragMove is set and the
// window is not a child. Moving over a button highlights it.
//
// Keys: Esc is swallowed (a skinned dialog closes by its close button);
// the rest is CDialog's dialog manager (Tab, Enter presses OK).
//
// Closing: CloseWnd ends a modal dialog with IDCANCEL and destroys a
// modeless one; OnOK ends it with IDOK (a modeless one is hidden).
//
// The base owns the icons it is given (SetIcon, SetCaptionIcon,
// SetStatusIcon) and destroys them with itself or when replaced.
#pragma once

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/afx.h"
#include "platform/ui/afxdlgext.h"

class ZqBaseDlg : public CDialog {
 public:
  ZqBaseDlg() : ZqBaseDlg(0, nullptr) {}
  ZqBaseDlg(UINT templateId, CWnd* parent);
  ~ZqBaseDlg() override;

  // Run-time class information.
  static const CRuntimeClass classZqBaseDlg;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classZqBaseDlg; }
  BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

  // ---- overrides of CDialog that derived dialogs call first ----
  BOOL OnInitDialog() override;
  virtual void DoDataExchange(CDataExchange* dx);
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Called when the window gets this object (at its creation): the base
  // drops the system caption and border, since it draws its own.
  virtual void PreSubclassWindow();
  // Runs DoDataExchange in the given direction.
  BOOL UpdateData(BOOL saveAndValidate = TRUE) override;

  // ---- virtual operations, in slot order ----
  virtual void DrawDefaultBk(CDC& dc);
  // The derived dialog's drawing on the background; empty here.
  virtual void DrawWnd(CDC& dc, const CRect& rect);
  virtual void MinWnd();   // minimises the window
  virtual void MaxWnd();   // maximises it, or restores a maximised one
  virtual void CloseWnd();  // the caption's close action (see above)
  // Fills rect with a linear gradient from `from` to `to`: top to bottom
  // when vertical, else left to right.
  virtual void DrawGraduallyChangeBk(CDC& dc, CRect& rect, COLORREF from, COLORREF to,
                                     bool vertical);
  // A separator: one line in the outer frame colour along rect's top and a
  // white line under it.
  virtual void DrawColorLine(CDC& dc, CRect& rect);
  // Lays a single-line edit's text out vertically centred in its client area.
  virtual void SetEditVerticalCenter(CEdit& edit);
  // The caption's content: the icon at iconWidth x iconHeight, 2 pixels from
  // rect's left and vertically centred; the text textGap pixels right of the
  // icon, vertically centred on one line, in the title font and colour.
  virtual void DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight,
                               const CString& text, int textGap);
  // A two-line frame on rect's outer pixels: `outer` on the outside, `inner`
  // one pixel inside; round: the outer line has rounded corners.
  virtual void DrawRectangle(CDC& dc, CRect& rect, COLORREF outer, COLORREF inner, bool round);
  // A one-pixel frame on rect's outer pixels.
  virtual void DrawEditRectangle(CDC& dc, CRect& rect, COLORREF colour);
  // A title band: rect filled with bkColour and the text 5 pixels from the
  // left, vertically centred, in textColour and the title font.
  virtual void DrawChildTitle(CDC& dc, CRect& rect, const CString& text, COLORREF bkColour,
                              COLORREF textColour);

  // ---- message handlers that derived handlers chain to ----
  void OnSize(UINT type, int cx, int cy) override;
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnMouseMove(UINT flags, CPoint point);
  // Static texts and buttons: transparent background on the dialog's
  // background brush; edits: white; the dialog itself: the background brush.
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

  // ---- inline members ----
  void SetCaptionHeight(const int& height) { m_nCaptionHeight = height; }
  int GetCaptionHeight() { return m_nCaptionHeight; }
  void DrawLeftVcenter(CDC& dc, CRect& rect, const CString& text) {
    dc.DrawText(text, rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  void DrawMidVcenter(CDC& dc, CRect& rect, const CString& text) {
    dc.DrawText(text, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }

  // ---- settings and resources of the base ----
  // The window icon: the window is told (WM_SETICON of that size; the
  // other size cleared), at its creation when set before it.
  void SetIcon(HICON icon, BOOL bigIcon = TRUE);
  HICON GetIcon(BOOL = TRUE) const { return m_hIcon; }
  void SetCaptionIcon(HICON icon);  // drawn in the caption
  HICON GetCaptionIcon() const { return m_hCaptionIcon; }
  void SetStatusIcon(HICON icon);  // kept for the derived dialog's drawing
  HICON GetStatusIcon() const { return m_hStatusIcon; }
  CFont& GetFont() { return m_font; }            // the dialog's text font
  CFont& GetTitleFont() { return m_titleFont; }  // the caption's font
  // The scroll-bar skin derived dialogs wrap their lists with: the
  // library's default skin unless the dialog loads one of its own.
  HANDLE GetScrollSkin() const { return m_hScrollSkin; }

  // Caption button rectangles in client coordinates (empty when absent).
  enum CaptionButton { kNoButton = -1, kMinButton = 0, kMaxButton, kCloseButton, kButtonCount };
  CRect GetCaptionButtonRect(CaptionButton button) const;
  CaptionButton GetHoverButton() const { return m_hoverButton; }
  BOOL IsDragging() const { return m_bDragging; }

  static constexpr int kCaptionButtonWidth = 27;
  static constexpr int kCaptionButtonHeight = 20;
  static constexpr int kFrameCorner = 6;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnPaint() override;

  // True when the base draws the caption and its buttons / the frame.
  bool HasCaption() const;
  bool HasFrame() const;
  CaptionButton HitCaptionButton(CPoint point) const;
  void DrawCaptionButton(CDC& dc, CaptionButton button);

  int m_nCaptionHeight = 25;
  COLORREF m_crFrameOuter = skin::kFrameOuter;  // outer frame line
  COLORREF m_crFrameInner = skin::kFrameInner;  // inner frame line, caption top
  COLORREF m_crBk = skin::kDialogBack;           // background
  COLORREF m_crTitle = skin::kTitleText;         // caption text and button glyphs
  BOOL m_bMinBox = TRUE;     // the caption has a minimise button
  BOOL m_bMaxBox = FALSE;    // the caption has a maximise button
  BOOL m_bDragMove = TRUE;   // a press outside the buttons drags the window
  BOOL m_bNoCaption = FALSE;  // draw no caption and no caption buttons
  BOOL m_bNoFrame = FALSE;    // draw no frame
  int m_nMinWidth = 0;        // the window is never made narrower / lower
  int m_nMinHeight = 0;       // than these by a resize (0: no limit)
  HICON m_hIcon = nullptr;
  HICON m_hCaptionIcon = nullptr;
  HICON m_hStatusIcon = nullptr;
  HANDLE m_hScrollSkin = nullptr;
  CFont m_font;
  CFont m_titleFont;
  CBrush m_bkBrush;

 private:
  CaptionButton m_hoverButton = kNoButton;
  CaptionButton m_pressedButton = kNoButton;
  BOOL m_bDragging = FALSE;
  CPoint m_dragLast;  // screen point of the last drag step
  bool m_bResizing = false;
};
