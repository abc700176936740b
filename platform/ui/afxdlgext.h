// Dialog support of the MFC-like layer that the skinned dialogs build on:
// dialog data exchange (CDataExchange), a small run-time class record
// (CRuntimeClass), the edit control (CEdit, edit.cpp) and the
// control-colour messages (WM_CTLCOLOR*).
//
// - CDataExchange carries the direction of one UpdateData pass to a
//   dialog's DoDataExchange.
// - CRuntimeClass names a class and its base, so IsKindOf can walk the chain.
// - CEdit is the native edit control (below).
// - A parent answers WM_CTLCOLOR* (wParam: the control's HDC, lParam: the
//   control's HWND) with the brush that paints the control's background.
#pragma once

#include <cstring>
#include <string>
#include <vector>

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
constexpr UINT EM_SETRECTNP = 0x00B4;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr WORD EN_MAXTEXT = 0x0501;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;

// The native edit control. Its text is the window text (GBK); positions
// are byte offsets that never fall inside a double-byte character.
//
// A person edits it as on the desktop:
//  - typing inserts at the caret, over the selection; Backspace and Delete
//    remove the character (a whole GBK character) before or after the
//    caret, or the selection;
//  - Left, Right, Home and End move the caret (Ctrl+Left/Right by words,
//    Ctrl+Home/End to the ends of the text; in a multi-line edit Home and
//    End go to the line's ends, Up, Down, PageUp and PageDown by lines);
//    with Shift they stretch the selection;
//  - a click puts the caret under the pointer (Shift+click stretches the
//    selection), a drag selects, a double click selects a word (a run of
//    Chinese characters, of letters and digits, or one other character);
//  - Ctrl+A selects all; Ctrl+C and Ctrl+X copy and cut to the clipboard,
//    Ctrl+V pastes from it (a password edit copies nothing); what is
//    selected by the mouse becomes the primary selection, and the middle
//    button pastes the primary selection at the pointer;
//  - a multi-line edit (ES_MULTILINE) breaks lines at the width of its
//    formatting rectangle and takes Enter as a new line when it has
//    ES_WANTRETURN, Ctrl+Enter always; a single-line edit scrolls
//    sideways to keep the caret in sight.
// The parent hears EN_CHANGE after each change a person makes (not after
// SetWindowText), EN_MAXTEXT when the limit (SetLimitText) stopped typing,
// EN_SETFOCUS and EN_KILLFOCUS. ES_PASSWORD shows '*' for each character
// (SetPasswordChar changes it), ES_READONLY takes no changes.
//
// Painting: the parent's WM_CTLCOLOREDIT answer (brush and text colour;
// white and black without one) behind the text, in the edit's font
// (WM_SETFONT) inside the formatting rectangle (EM_SETRECT; the client
// area less a pixel until set); a single-line edit's text is centred
// vertically in it. The selection is highlighted while the edit has the
// focus, and the caret is a steady one-pixel bar.
class CEdit : public CWnd {
 public:
  CEdit() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // The formatting rectangle, in client coordinates.
  void SetRect(LPCRECT rect) { ::SendMessage(m_hWnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
  void GetRect(LPRECT rect) const { ::SendMessage(m_hWnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
  // -1 as start removes the selection (caret at the end); -1 as end means
  // the end of the text.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  DWORD GetSel() const;
  void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE);
  void SetLimitText(UINT max);
  void LimitText(int max = 0) { SetLimitText(static_cast<UINT>(max)); }
  UINT GetLimitText() const;
  void SetPasswordChar(char ch);
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  int GetLineCount() const;
  void Cut() { ::SendMessage(m_hWnd, WM_CUT, 0, 0); }
  void Copy() { ::SendMessage(m_hWnd, WM_COPY, 0, 0); }
  void Paste() { ::SendMessage(m_hWnd, WM_PASTE, 0, 0); }
  void Clear() { ::SendMessage(m_hWnd, WM_CLEAR, 0, 0); }
  // The caret's byte offset (the moving end of the selection).
  int GetCaret() const { return active_; }
  // What the edit shows: the text, or the password character for each
  // character of a password.
  CString GetShownText() const;

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;
  // The font the text is drawn and measured in (WM_SETFONT; null: the
  // device context's).
  HFONT GetEditFont() const { return font_; }

 private:
  struct Line {
    int start;  // byte offsets in the text; `end` excludes the line break
    int end;
  };
  CString Text() const;
  bool Multiline() const { return (GetStyle() & ES_MULTILINE) != 0; }
  // The character shown for each of a password's (0: not a password).
  char PasswordChar() const { return password_set_ ? password_ : (GetStyle() & 0x0020 /* ES_PASSWORD */) != 0 ? '*' : 0; }
  bool Password() const { return !Multiline() && PasswordChar() != 0; }
  // The shown bytes of text[start, end): the password character per character.
  std::string Shown(const CString& text, int start, int end) const;
  // Character boundaries around an offset.
  int Previous(const CString& text, int at) const;
  int Next(const CString& text, int at) const;
  int WordStart(const CString& text, int at) const;
  int WordEnd(const CString& text, int at) const;
  int Snap(const CString& text, int at) const;  // the boundary at or before
  // Layout: the visual lines (one for a single-line edit), the line
  // height, the x of an offset within its line, the offset nearest a point.
  std::vector<Line> Lines(const CString& text) const;
  int LineHeight() const;
  int XOf(const CString& text, const Line& line, int at) const;
  int OffsetAt(const CString& text, CPoint point) const;
  int LineOf(const std::vector<Line>& lines, int at) const;
  CRect FormatRect() const;
  // Where line 0 starts, in client coordinates (scrolling applied).
  CPoint Origin(const CString& text, const std::vector<Line>& lines) const;
  void ScrollToCaret();
  // Selection changes and edits a person makes.
  void MoveCaret(int to, bool extend);
  void Insert(const std::string& bytes);  // over the selection; EN_CHANGE
  void DeleteRange(int from, int to);     // EN_CHANGE
  void TypeChar(unsigned char ch);
  void OnKey(UINT key);
  void CopySelection() const;
  void PasteText(const std::string& text);
  void Notify(WORD code);
  void Changed();

  int anchor_ = 0;  // the selection's fixed end
  int active_ = 0;  // its moving end: the caret
  int scroll_x_ = 0;     // single line: pixels scrolled sideways
  int first_line_ = 0;   // multi-line: the top line shown
  int goal_x_ = -1;      // multi-line: the x Up and Down keep
  bool dragging_ = false;
  unsigned char lead_ = 0;  // the first byte of a double-byte character being typed
  UINT limit_ = 30000;
  char password_ = 0;  // EM_SETPASSWORDCHAR's, once set
  bool password_set_ = false;
  RECT format_rect_{};
  bool has_format_rect_ = false;
  HFONT font_ = nullptr;
};
