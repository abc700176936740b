// ZqTbCtrl: a tab control that paints its tabs itself and shows one of its
// owner's page windows at a time.
//
// Two modes, chosen by what the owner gives it:
// - image mode: each page has a tab bitmap and a hit rectangle (SetTabImage,
//   SetTabRect) over a tiled background (SetBkImage); a click inside a hit
//   rectangle switches pages;
// - drawn mode: the owner inserts text tabs into the native control; the
//   control paints them in one of its looks and the native selection change
//   switches pages.
// Page switches are told to the parent window given by SetParentWnd with
// WM_TAB_PAGE_SWITCH and (image mode) WM_TAB_PAGE_SHOWN, sent with lParam 0.
//
// The control lives on its owner's user-interface thread. Every painter draws
// on the device context it is given (the control's memory DC during a paint);
// the tab painters work on the tab rectangle, text position and text size
// that the tab loop of the running look keeps in the control.
#pragma once

#include <memory>
#include <vector>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxdlgext.h"

// Messages to the parent window.
constexpr UINT WM_TAB_PAGE_SWITCH = WM_USER + 715;  // 1739
constexpr UINT WM_TAB_PAGE_SHOWN = WM_USER + 716;   // 1740

enum WITCH_TABCTRL {
  TABCTRL_MINI = 0,
  TABCTRL_NORMAL = 1,
  TABCTRL_NOSHADE = 2,
};

class ZqTbCtrl : public CTabCtrl {
 public:
  static constexpr int kFlashSlots = 128;
  static constexpr int kBkLinePens = 30;
  static constexpr int kSelectedLinePens = 12;

  ZqTbCtrl();
  ~ZqTbCtrl() override;

  // Run-time class information.
  static const CRuntimeClass classZqTbCtrl;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classZqTbCtrl; }

  // Set-up.
  void SetTabCtrlType(WITCH_TABCTRL type);
  void SetTabPages(int pages);
  void SetParentWnd(CWnd* parent);
  void SetShowStyle(int style);
  void InitTabPagePosition(int position);
  void Init(int showCurrent);
  void InitReDrawTabCtrl();
  void AfterInsertItem();
  void InitFont(const COLORREF& colour, int height, const CString& face);
  void InitFrame(const COLORREF& border, const COLORREF& frame);
  void InitItemBorderColor(const COLORREF& colour);
  void InitApartLine(const COLORREF& colour);
  void InitBkLinesColor(int r, int g, int b);
  void InitSelectedItemBkLinesColor(int r, int g, int b);

  // Image mode.
  void SetTabImage(int index, UINT resourceId);
  void SetTabImage(int index, CString path);
  void SetBkImage(UINT resourceId);
  void SetTabRect(int index, CRect rect);
  void GetTabRect(int index, CRect& rect);

  void SetCurrentPage(int index);

  // Flashing: the look paints tab `index` with the flash colours while its
  // flag is set; the owner repaints and alternates to blink.
  void InitItemFlash(int index);
  void CancelItemFlash(int index);
  void MainDlgMini__InitItemFlash(int index);
  void MainDlgMini__CancelItemFlash(int index);

  // Public painters.
  void DrawItemNormal(CDC& dc, int index);
  void DrawItemHover(CDC& dc, int index);
  void DrawItemSelected(CDC& dc, int index);
  void FlashItem(int index, CDC& dc);
  void FlashItemSmall(int index);
  void MainDlgMini__DrawWhenLevelPageAtTop(CDC& dc);
  void MainDlgMini__LevelPageAtTop__DrawBkLines(CDC& dc);
  void MainDlgMini__DrawItemNormal(CDC& dc, int index);
  void MainDlgMini__DrawItemHover(CDC& dc, int index);
  void MainDlgMini__DrawItemSelected(CDC& dc, int index);
  void MainDlgMini__FlashItem(int index, CDC& dc);

  // State the owner and tests read.
  int GetCurrentPage() const { return m_nCurrentPage; }
  int GetPageCount() const { return m_nPageCount; }
  int GetTabPagePosition() const { return m_nTabPagePosition; }
  int GetLastHitTab() const { return m_nLastHit; }
  BOOL IsTrackingMouse() const { return m_bTracking; }
  bool IsImageMode() const;

  int m_bWidePage = 0;
  int m_bSecondTab = 0;
  std::vector<CWnd*> m_Pages;
  bool m_bLayoutPages = true;
  bool m_bGradientSelected = false;

  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  friend class ZqTbCtrlProbe;  // lets the tests reach the gradient painter

  // Message handlers.
  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM flags, LPARAM point);
  LRESULT OnLButtonDown(WPARAM flags, LPARAM point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnNotify(WPARAM, LPARAM header);
  void OnTcnSelchange(NMHDR* header, LRESULT* result);
  void OnCustomDraw(NMHDR* header, LRESULT* result);

  // Helpers.
  void SetImage(CBitmap& bitmap, UINT resourceId);
  void SetImage(CBitmap& bitmap, CString path);
  void SetImageSize(CBitmap* bitmap, CSize& size);
  void SetBkImage(CString path);
  void SetRectangle();
  void SwitchToImagePage(CPoint point);
  void ShowPage(int index, bool show);
  CWnd* Page(int index) const;
  void SendToParent(UINT message, WPARAM wParam);
  bool FirstTabBitmapLoaded() const;
  void ReadItem(int index);
  CRect HoverBand(const CRect& tab) const;

  // Looks.
  void DrawWhenLevelPageAtTop(CDC& dc);
  void DrawWhenLevelPageAtTopNoShade(CDC& dc);
  void DrawWhenVerticalTabPageAtRight(CDC& dc);
  void DrawWhenLevelPageAtBottom(CDC& dc);
  void DrawWhenVerticalTabPageAtLeft(CDC& dc);
  void DrawSecondTab(CDC& dc);
  void DrawItemNormalNoShade(CDC& dc, int index);
  void DrawItemHoverNoShade(CDC& dc, int index);
  void DrawBkLines__levelPageAtTop__mainDlgMini(CDC& dc);
  void DrawTabText(CDC& dc);

  // Gradients and image mode.
  void DrawGraduallyChangeBk(CDC& dc, CRect& rect, COLORREF from, COLORREF to, bool rising);
  double Round(double value, double digits);
  void DrawRangeImage(CBitmap* bitmap, CDC* dc, CRect rect);
  void DrawPosImage(CBitmap* bitmap, CDC* dc, CPoint point);

  int m_nCurrentPage = 0;
  int m_nPageCount = 0;
  CWnd* m_pParentWnd = nullptr;
  std::vector<std::unique_ptr<CBitmap>> m_TabBitmaps;
  std::vector<CRect> m_TabRects;
  CBitmap m_BkBitmap;
  CSize m_BkSize;
  int m_nShowStyle = 0;
  bool m_bInitialised = false;
  int m_bShowCurrent = 0;
  int m_nTabPagePosition = 0;
  CFont m_Font;
  bool m_bRedrawNotPrepared = true;
  TCITEMA m_ItemQuery{};
  char m_szItemText[256] = {};
  CRect m_rcItem;
  CPoint m_ptText;
  CRect m_rcClient;
  CSize m_szText;
  CBrush m_FrameBrush;
  CPen m_FramePen;
  CPen m_BkLinePens[kBkLinePens];
  CPen m_SelectedLinePens[kSelectedLinePens];
  CPen m_BorderPen;
  CPen m_WhitePen;
  CBrush m_WhiteBrush;
  COLORREF m_clrItemBorder = 0;
  CPen m_ItemBorderPen;
  CPen m_ApartLinePen;
  COLORREF m_clrText = skin::tab_control::kText;
  CDC m_MemDC;
  int m_FlashFlags[kFlashSlots];
  COLORREF m_clrNoShadeFrom = skin::tab_control::kNoShadeBandFrom;
  COLORREF m_clrNoShadeTo = skin::tab_control::kNoShadeBandTo;
  COLORREF m_clrMiniHoverText = skin::tab_control::kMiniHoverText;
  CPoint m_ptLastMouse{-1, -1};
  CRect m_rcMiniItem;
  int m_MiniFlashFlags[kFlashSlots];
  WITCH_TABCTRL m_nLook = TABCTRL_NORMAL;
  int m_nLastHit = -1;
  BOOL m_bTracking = FALSE;
  int m_bNoShadeHover = 0;
  int m_nNoShadeHoverIndex = -1;
  int m_nItemCount = 0;
};
