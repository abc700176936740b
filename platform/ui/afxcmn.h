// The native controls the skinned controls build on: the tab control
// (CTabCtrl), the list box (CListBox) and the push button (CButton), with
// WM_NOTIFY and the reflection of a control's own notifications.
//
// Each class keeps the native control's state in its object and answers the
// control's messages in DefWindowProc, so a derived class that handles a
// message and then calls Default() gets the native behaviour after its own,
// as with a subclassed Windows control. None of them paints: the derived
// skinned classes do.
//
// Reflection: a control that notifies (a tab selection change, a button
// click) first offers the notification to its own OnChildNotify, as MFC's
// parent window reflects it back; only when that answers FALSE does the
// parent get it (WM_NOTIFY, or WM_COMMAND for a button or list box).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/input.h"

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
// Messages a parent reflects back to its control (MFC's OCM_ names).
constexpr UINT OCM__BASE = WM_USER + 0x1C00;
constexpr UINT OCM_COMMAND = OCM__BASE + WM_COMMAND;
constexpr UINT OCM_NOTIFY = OCM__BASE + WM_NOTIFY;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

// ---- tab control -------------------------------------------------------------

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_GETITEM = TCM_FIRST + 5;
constexpr UINT TCM_SETITEM = TCM_FIRST + 6;
constexpr UINT TCM_INSERTITEM = TCM_FIRST + 7;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_SETITEMSIZE = TCM_FIRST + 41;

constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_PARAM = 0x0008;

constexpr UINT TCHT_NOWHERE = 0x0001;
constexpr UINT TCHT_ONITEM = 0x0006;

// Tab control styles: vertical tabs in a column at the left, or at the right
// with TCS_RIGHT; TCS_FIXEDWIDTH gives every tab the width of SetItemSize.
constexpr DWORD TCS_RIGHT = 0x0002;
constexpr DWORD TCS_VERTICAL = 0x0080;
constexpr DWORD TCS_FIXEDWIDTH = 0x0400;

struct TCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
using TCITEM = TCITEMA;
using LPTCITEM = TCITEMA*;

struct TCHITTESTINFO {
  POINT pt;
  UINT flags;
};
using LPTCHITTESTINFO = TCHITTESTINFO*;

// The native tab control's layout: tabs in a row from (2, 2) along the top
// edge; a tab is as wide as its text in the control's measuring font
// ("宋体", 12 pixels) plus 12 (or the fixed width), and kItemHeight high (or
// the height of SetItemSize). With TCS_VERTICAL the tabs stand in a column
// from the top, 2 pixels in from the left edge, or from the right edge with
// TCS_RIGHT, their length measured the same way. Tabs keep their size when
// selected. A left click on a tab that is not selected selects it and
// notifies TCN_SELCHANGE (reflection first, see above).
class CTabCtrl : public CWnd {
 public:
  static constexpr int kItemHeight = 20;
  static constexpr int kTextPadding = 12;

  CTabCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  LONG InsertItem(int index, LPCSTR text);
  LONG InsertItem(int index, const TCITEM* item);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  BOOL GetItem(int index, TCITEM* item) const;
  BOOL GetItemRect(int index, LPRECT rect) const;
  int GetCurSel() const;
  int SetCurSel(int index);  // answers the previous selection; sends nothing
  int HitTest(TCHITTESTINFO* info) const;
  CSize SetItemSize(CSize size);

  // The reflected notification; FALSE lets the parent have it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Item {
    std::string text;
    LPARAM param = 0;
  };
  int ItemLength(const Item& item) const;
  RECT ItemRect(int index) const;
  void SelectByClick(POINT pt);

  std::vector<Item> items_;
  int selected_ = -1;
  CSize item_size_;
};

// ---- list box ----------------------------------------------------------------

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_GETITEMRECT = 0x0198;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
constexpr int LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// The native list box: rows of text with an item value, each with its own
// height (kDefaultItemHeight until LB_SETITEMHEIGHT), stacked from the top
// of the client area after the first visible row (LB_SETTOPINDEX, which
// goes no further than the last row showing whole). A person uses it as on
// the desktop (with LBS_NOTIFY the parent hears of it through WM_COMMAND):
//  - a left click takes the focus and selects the row under the pointer,
//    LBN_SELCHANGE also when the row was selected already; a double click
//    sends LBN_DBLCLK;
//  - the wheel scrolls three rows a notch;
//  - Up, Down, PageUp, PageDown, Home and End move the selection
//    (LBN_SELCHANGE) and scroll it into view.
// LB_SETCURSEL selects silently, scrolling the row into view.
class CListBox : public CWnd {
 public:
  static constexpr int kDefaultItemHeight = 16;

  CListBox() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int AddString(LPCSTR text);
  int InsertString(int index, LPCSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetText(int index, CString& text) const;
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  int GetItemHeight(int index) const;
  int SetItemHeight(int index, UINT height);
  int GetItemRect(int index, LPRECT rect) const;
  int GetTopIndex() const;
  int SetTopIndex(int index);
  // MFC's form: the row index, and whether the point lies below the rows.
  UINT ItemFromPoint(CPoint pt, BOOL& outside) const;
  // Where a menu asked for by the keyboard (WM_CONTEXTMENU, lParam -1) is
  // for: a point on the selected row, or in the empty area under the rows
  // (below the client area when the rows fill it) when none is selected.
  CPoint KeyboardMenuPoint() const;

  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Row {
    std::string text;
    DWORD_PTR data = 0;
    int height = kDefaultItemHeight;
  };
  int RowAt(POINT pt) const;
  // The largest top row (the rest of the rows fills the client area).
  int MaxTop() const;
  void ScrollTo(int top);
  // Scrolls as little as shows the row whole.
  void ShowRow(int index);
  void NotifyParent(WORD code);
  // A person chose a row (click or key).
  void SelectByPerson(int row);
  int RowForKey(UINT key) const;

  std::vector<Row> rows_;
  int selected_ = -1;
  int top_ = 0;
  int wheel_ = 0;  // wheel turned less than a notch
};

// Sends a mouse message that reached `from` on to `to`, its point moved into
// `to`'s client coordinates (a list handing its owner the moves and clicks
// that the owner's cards and menus follow). 0 when `to` is no window.
LRESULT SendMouseTo(HWND to, HWND from, UINT message, WPARAM wParam, LPARAM lParam);
// A list's answer to a menu asked for by the keyboard (WM_CONTEXTMENU with
// lParam -1): hands `to` the right click a person would make on the
// selected row, or on the empty area when none is selected. False (nothing
// sent) for a menu asked for by the mouse.
bool SendKeyboardMenuTo(HWND to, const CListBox& list, LPARAM lParam);

// ---- push button -------------------------------------------------------------

constexpr UINT BM_CLICK = 0x00F5;
constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD BS_OWNERDRAW = 0x0000000B;

// The native push button: a left button press (which takes the focus) and
// release inside it, the space bar while it has the focus, or BM_CLICK,
// clicks it: BN_CLICKED goes to the parent as WM_COMMAND (MAKEWPARAM(id,
// BN_CLICKED), button window). A disabled button ignores clicks. Pressed
// and hover state are kept for the skinned buttons. The dialog manager
// clicks a push button that has the focus on Enter.
class CButton : public CWnd {
 public:
  CButton() = default;
  BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  bool IsPressed() const { return pressed_; }

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Click();
  bool pressed_ = false;
};
