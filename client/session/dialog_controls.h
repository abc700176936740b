// What the start-up dialogs share to lay out their templates: dialog units
// and a static text control that paints itself.
//
// Dialog units of the templates' font ("宋体" 9 points): 6 / 4 pixels
// across and 12 / 8 pixels down.
//
// CStaticText paints its window text on one line, vertically centred, in
// the colours its parent answers to WM_CTLCOLORSTATIC (text colour and
// background mode set on the device context, and the brush that fills the
// background unless the mode is transparent), in the font given by
// WM_SETFONT (the parent's dialog font otherwise).
#pragma once

#include "platform/afx.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/winuser_ext.h"

namespace startup_ui {

inline int DluX(int units) { return (units * 6 + 2) / 4; }
inline int DluY(int units) { return (units * 12 + 4) / 8; }

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;

// The path of a file of the program folder: "\Image\x.ico" -> folder + "Image\x.ico".
CString ProgramFile(const char* relative);
// An icon file of the program folder at the given size (null when missing).
HICON LoadProgramIcon(const char* relative, int cx, int cy);

}  // namespace startup_ui

class CStaticText : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  HFONT font_ = nullptr;
};
