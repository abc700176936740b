// Dialog support of the MFC-like layer that the skinned dialogs build on:
// dialog data exchange (CDataExchange), a small run-time class record
// (CRuntimeClass), the edit control's formatting rectangle (CEdit) and the
// control-colour messages (WM_CTLCOLOR*). Header only.
//
// - CDataExchange carries the direction of one UpdateData pass to a
//   dialog's DoDataExchange.
// - CRuntimeClass names a class and its base, so IsKindOf can walk the chain.
// - CEdit keeps the single-line edit's formatting rectangle (EM_SETRECT /
//   EM_GETRECT): the box inside the client area where the text is laid out.
//   Until one is set it is the client rectangle.
// - A parent answers WM_CTLCOLOR* (wParam: the control's HDC, lParam: the
//   control's HWND) with the brush that paints the control's background.
#pragma once

#include <cstring>

#include "platform/ui/afxwin.h"

// ---- dialog data exchange ------------------------------------------------------

class CDataExchange {
 public:
  CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}
  BOOL m_bSaveAndValidate;  // TRUE: controls -> members; FALSE: members -> controls
  CWnd* m_pDlgWnd;
};

// ---- run-time class information ---------------------------------------------

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;  // null at the root of the chain

  BOOL IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
      if (c == base) return TRUE;
    }
    return FALSE;
  }
};

// ---- control colours -------------------------------------------------------------

constexpr UINT WM_CTLCOLOR = 0x0019;  // MFC's combined form (nCtlColor in the handler)
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// The CTLCOLOR_* kind of a WM_CTLCOLOR* message.
constexpr UINT CtlColorKind(UINT message) { return message - WM_CTLCOLORMSGBOX; }

// ---- edit control --------------------------------------------------------------------

constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SETRECT = 0x00B3;

class CEdit : public CWnd {
 public:
  // The formatting rectangle, in client coordinates.
  void SetRect(LPCRECT rect) { ::SendMessage(m_hWnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
  void GetRect(LPRECT rect) const {
    ::SendMessage(m_hWnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect));
  }

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == EM_SETRECT) {
      const RECT* rect = reinterpret_cast<const RECT*>(lParam);
      has_format_rect_ = rect != nullptr;
      if (rect != nullptr) format_rect_ = *rect;
      return 0;
    }
    if (message == EM_GETRECT) {
      RECT* out = reinterpret_cast<RECT*>(lParam);
      if (out == nullptr) return 0;
      if (has_format_rect_) {
        *out = format_rect_;
      } else {
        ::GetClientRect(m_hWnd, out);
      }
      return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
  }

 private:
  RECT format_rect_{};
  bool has_format_rect_ = false;
};
