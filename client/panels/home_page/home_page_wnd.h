// CHomePageWnd: the main window's home page, a grid of 13 large icons with
// their captions that the panel draws itself. Pointing at an icon frames
// it; clicking it sends the parent WM_HOME_ACTION (wParam: pointer to an int
// holding the icon's index; lParam: 0 for the pages 0-4, 1 for the actions
// 5-12), and the main window shows that page or runs that action.
//
// Layout (each WM_SIZE), with W the width of the parent window: item 0's
// icon at (30, 20, 85, 75); each next item 40 pixels right of the one
// before, 55 x 55, or at the start of a new row (left 30, top at the bottom
// of the caption above) when it would reach past W - 25; the caption 18
// pixels high under its icon, 10 pixels wider on each side.
//
// Lives on the main window's user-interface thread for the whole run.
#pragma once

#include "outside/Corbelin/zq_base_dlg.h"

class CHomePageWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 105;
  static constexpr int kItemCount = 13;
  static constexpr int kFirstAction = 5;  // indexes below are pages
  static constexpr int kIconSize = 50;    // drawn size of an icon

  struct Item {
    CString caption;
    CRect iconRect;
    CRect captionRect;
    HICON icon = nullptr;
    bool hover = false;
  };

  CHomePageWnd();
  ~CHomePageWnd() override;

  static const CRuntimeClass classCHomePageWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCHomePageWnd; }

  // Creates the page as a hidden child of the main window.
  BOOL Create(UINT templateId, CWnd* parent) override;
  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

  const Item& GetItem(int index) const { return m_Items[index]; }
  // The index of the item whose icon holds the point; -1 for none.
  int ItemAt(CPoint point) const;

 private:
  void Layout();

  Item m_Items[kItemCount];
};
