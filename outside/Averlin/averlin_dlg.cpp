/*
 * Builds, paints and completes a small dialog that takes one line of text and passes it to the
 * main window. The setters have to run before the dialog opens, because OnInitDialog decides then
 * whether the check box exists. OnOK validates the text, records it, delivers it synchronously and
 * only then lets the base class close the dialog. DrawWnd paints what has no control of its own:
 * the sender line and the frame around the edit field.
 */
#include "outside/Averlin/averlin_dlg.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"

namespace {

constexpr int kMargin = 16;
// Leaves room for the sender line, which DrawWnd paints from 38 to 58.
constexpr int kEditTop = 70;
using skin::system_message_dialog::kLabel;

}  // namespace

CAverlinDlg::CAverlinDlg(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  // The cancel button made in OnInitDialog carries this id, so pressing it ends up here.
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
}

CAverlinDlg::~CAverlinDlg() = default;

void CAverlinDlg::SetSelfInfo(CWnd* mainWnd) {
  m_pMainWnd = mainWnd;
  // The main window also becomes the parent when none is set yet; a parent that is already set
  // stays.
  if (m_pParentWnd == nullptr) m_pParentWnd = mainWnd;
}

BOOL CAverlinDlg::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("发送系统消息"));
  m_TextEdit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                      CRect(kMargin, kEditTop, kWidth - kMargin, kEditTop + 24), this, kTextEdit);
  // Gives the edit field the dialog's font, the one DrawWnd uses for the sender line.
  m_TextEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  if (m_bShowAboveOffice) {
    m_AboveOffice.CreateEx(0, "BUTTON", GBK("显示在办公桌面上方"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                           CRect(kMargin, kEditTop + 36, kMargin + 180, kEditTop + 56), this, kAboveOfficeCheck);
  }
  // Both buttons are 70 wide and 26 high. With a width of 400 and a margin of 16, send covers 232
  // to 302 and cancel 314 to 384, at a top of 240 - 16 - 26 = 198.
  const int buttonsTop = kHeight - kMargin - 26;
  m_SendButton.Create(GBK("发送"), WS_VISIBLE | BS_PUSHBUTTON,
                      CRect(kWidth - kMargin - 2 * 76, buttonsTop, kWidth - kMargin - 82, buttonsTop + 26), this, IDOK);
  m_CancelButton.Create(GBK("取消"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  // Centred on the screen; the lower limit of 0 keeps the top left corner visible when the screen
  // is smaller than the dialog.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  m_TextEdit.SetFocus();
  return TRUE;
}

void CAverlinDlg::OnOK() {
  CString text;
  m_TextEdit.GetWindowText(text);
  if (text.IsEmpty()) return;
  // The message is a field of what the server keeps and hands on: refused,
  // the dialog stays open with it.
  if (typed_field::Refused(this, &m_TextEdit, text, GBK("消息内容"))) return;
  // Stored before the message goes out, so GetSentText already gives the new text while the main
  // window handles it.
  m_strSent = text;
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    // The pointer refers to a local variable. SendMessage returns only after the handler has
    // finished, so a posted message would not do here, and a handler that needs the text later
    // must copy it.
    m_pMainWnd->SendMessage(WM_SYSTEM_MESSAGE_SEND, reinterpret_cast<WPARAM>(&text), 0);
  }
  ZqBaseDlg::OnOK();
}

void CAverlinDlg::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(kLabel);
  ScopedSelect use_font(dc, GetFont());
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  CRect sender(kMargin, 38, rect.right - kMargin, 58);
  dc.DrawText(GBK("发送人：") + m_strSender, &sender, oneLine);
  // Painting can happen before OnInitDialog has created the edit field, and then there is nothing
  // to frame.
  if (m_TextEdit.m_hWnd != nullptr) {
    CRect box;
    m_TextEdit.GetWindowRect(&box);
    ScreenToClient(&box);
    // One pixel larger on each side, so the frame lies just outside the edit field and is not
    // covered by it.
    box.InflateRect(1, 1);
    CBrush frame(skin::kEditFrame);
    dc.FrameRect(&box, &frame);
  }
}
