// CComboBox: a drop-down list (CBS_DROPDOWNLIST) as the desktop shows it: a
// closed box with the chosen entry and a drop button; a click on it (or
// F4, Alt+Down) opens the list under it as a pop-up, a click on an entry
// there chooses it and closes the list, and the parent hears
// CBN_SELCHANGE (WM_COMMAND); Up and Down on the closed box step the
// choice, also with CBN_SELCHANGE. Escape, or a second click on the box,
// closes the list unchanged. SetCurSel chooses silently.
//
// The box and its list paint in the font given with SetFont (a 12-pixel
// "宋体" until then); the list is kItemHeight pixels per entry.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdi/afxgdi.h"
#include "platform/ui/afxwin.h"

constexpr UINT WM_CANCELMODE = 0x001F;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr int CB_ERR = -1;

class CComboBox : public CWnd {
 public:
  static constexpr int kItemHeight = 18;

  CComboBox();
  ~CComboBox() override;
  // The box at `rect` (its closed height is the rectangle's).
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int AddString(LPCSTR text);
  int GetCount() const { return static_cast<int>(m_Items.size()); }
  int GetCurSel() const { return m_nSelected; }
  // -1 clears the choice; an index out of range is refused (CB_ERR).
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  CString GetLBText(int index) const;
  void ResetContent();
  // The font the box and its list use; the caller keeps it alive.
  void SetFont(CFont* font) { m_pFont = font; }

  // The list: shown, and its window (null while closed).
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const { return m_pDropList != nullptr; }
  CWnd* GetDropList() const;

 protected:
  void OnPaint() override;

 private:
  class DropList;
  LRESULT OnLButtonDown(WPARAM flags, LPARAM point);
  LRESULT OnKeyDown(WPARAM key, LPARAM flags);
  LRESULT OnSysKeyDown(WPARAM key, LPARAM flags);
  // Chooses an entry from the user's hand: CBN_SELCHANGE when it changed.
  void Choose(int index);
  void Notify(WORD code);

  std::vector<CString> m_Items;
  int m_nSelected = -1;
  CFont m_OwnFont;
  CFont* m_pFont = nullptr;
  std::unique_ptr<DropList> m_pDropList;
};
