/*
 * Asks for one line of text in a small modal dialog. OnInitDialog reads the title and the starting
 * text once, so both must be set before the dialog runs. On the way out only OnOK copies the edit
 * back into m_strText, so a cancelled dialog leaves the text as it was.
 */
#include "outside/Torvessa/torvessa_wnd.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"

namespace {

constexpr int kMargin = 14;
constexpr int kEditTop = 46;
constexpr int kLabelWidth = 46;

}  // namespace

CTorvessaWnd::CTorvessaWnd(CWnd* parent) : ZqBaseDlg(0, parent), m_strTitle(GBK("修改名称")) {
  m_bMinBox = FALSE;
  m_bMaxBox = FALSE;
  OnCommandId(IDCANCEL, [this] { EndDialog(IDCANCEL); });
}

CTorvessaWnd::~CTorvessaWnd() = default;

BOOL CTorvessaWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(m_strTitle);
  const DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  // The edit begins where DrawWnd's label column ends, at 14 + 46 = 60.
  const int editLeft = kMargin + kLabelWidth;
  m_Edit.CreateEx(0, "EDIT", m_strText, editStyle, CRect(editLeft, kEditTop, kWidth - kMargin, kEditTop + 22), this,
                  kTextEdit);
  m_Edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  // Selects the whole text, so typing replaces the old name.
  m_Edit.SetSel(0, -1);
  const int buttonsTop = kHeight - kMargin - 26;
  // With a width of 300, this button runs from 138 to 208 and the other from 216 to 286.
  m_OkButton.Create(GBK("确定"), WS_VISIBLE | BS_PUSHBUTTON,
                    CRect(kWidth - kMargin - 2 * 70 - 8, buttonsTop, kWidth - kMargin - 70 - 8, buttonsTop + 26), this,
                    IDOK);
  m_CancelButton.Create(GBK("取消"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  // Centred, but never left of or above the screen when the display is smaller than the dialog.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  m_Edit.SetFocus();
  return TRUE;
}

void CTorvessaWnd::OnOK() {
  CString text;
  m_Edit.GetWindowText(text);
  // The name is a field of a request: refused, the dialog stays open.
  if (typed_field::Refused(this, &m_Edit, text, GBK("名称"))) return;
  // Set only after the check, so a refused name followed by a cancel does not reach the caller.
  m_strText = text;
  ZqBaseDlg::OnOK();
}

void CTorvessaWnd::DrawWnd(CDC& dc, const CRect& rect) {
  (void)rect;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kLabelText);
  ScopedSelect use_font(dc, GetFont());
  CRect label(kMargin, kEditTop, kMargin + kLabelWidth, kEditTop + 22);
  dc.DrawText(GBK("名称："), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
