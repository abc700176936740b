/*
 * Asks whether closing should minimise or exit, and hands the answer to the parent window.
 * SetCloseInfo only stores the mode and flag; InitChecks copies them into the controls. The
 * controls are made in OnCreate and first filled in OnInitDialog, so the stored values must be set
 * before Create, or InitChecks called again after a later change. OK reads the controls themselves
 * and leaves the stored mode and flag as they were.
 */
#include "client/panels/close_prompt/close_prompt_wnd.h"

#include "protocol/window_messages.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/ui/tray.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass CClosePromptWnd::classCClosePromptWnd = {"CClosePromptWnd", &ZqBaseDlg::classZqBaseDlg};

namespace {

// The far corner is converted as a whole, not as a separate width and height, so the right edge
// lands where a control starting at x + cx would begin.
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }

using skin::close_prompt::kOuterFrame;
using skin::close_prompt::kInnerFrame;
using skin::close_prompt::kBandTop;
using skin::close_prompt::kBandBottom;
constexpr int kButtonGap = 10;
constexpr int kIconLeft = 30;

}  // namespace

CClosePromptWnd::CClosePromptWnd(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_crFrameOuter = kOuterFrame;
  m_crFrameInner = kInnerFrame;
  m_bMinBox = FALSE;
  m_bMaxBox = FALSE;
  OnCommandId(kOkButton, &CClosePromptWnd::OnOkButton);
  OnCommandId(kCancelButton, &CClosePromptWnd::OnCancelButton);
  // The click ticks its own radio button; these two handlers clear the other one, so the pair
  // never shows both choices.
  OnCommandId(kMinimiseRadio, [this] { m_ExitRadio.SetCheck(BST_UNCHECKED); });
  OnCommandId(kExitRadio, [this] { m_MinimiseRadio.SetCheck(BST_UNCHECKED); });
}

CClosePromptWnd::~CClosePromptWnd() = default;

void CClosePromptWnd::SetCloseInfo(int mode, int flag) {
  m_nCloseMode = mode;
  m_nNoRemind = flag;
}

void CClosePromptWnd::InitChecks() {
  // Without a tray on the desktop the window goes to the task bar instead
  // (CMainWnd::HideToTray): the choice says so.
  if (::IsWindow(m_MinimiseRadio.GetSafeHwnd())) {
    m_MinimiseRadio.SetWindowText(platform::ui::TrayAvailable() ? GBK("最小化到系统托盘，不退出程序")
                                                                : GBK("最小化到任务栏，不退出程序"));
  }
  // Mode 0 alone means minimise and flag 1 alone ticks the box: mode 7 with flag 2 selects exit
  // and leaves the box clear.
  m_MinimiseRadio.SetCheck(m_nCloseMode == 0 ? BST_CHECKED : BST_UNCHECKED);
  m_ExitRadio.SetCheck(m_nCloseMode == 0 ? BST_UNCHECKED : BST_CHECKED);
  m_NoRemindCheck.SetCheck(m_nNoRemind == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CClosePromptWnd::CloseWnd() {
  if (::IsWindow(GetSafeHwnd())) ShowWindow(SW_HIDE);
}

int CClosePromptWnd::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  // After a failed base creation there is no window to hold the controls, so none are made.
  if (result == -1) return result;
  CreateTemplateControls();
  return result;
}

void CClosePromptWnd::CreateTemplateControls() {
  // Only the size is set here; CenterWindow in OnInitDialog chooses the position, and needs this
  // size to do so.
  SetWindowPos(nullptr, 0, 0, DluX(178), DluY(95), SWP_NOMOVE | SWP_NOZORDER);
  m_MinimiseRadio.CreateEx(0, "BUTTON", GBK("最小化到系统托盘，不退出程序"),
                           WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_TABSTOP, Units(43, 35, 128, 10), this,
                           kMinimiseRadio);
  m_ExitRadio.CreateEx(0, "BUTTON", GBK("退出程序"), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_TABSTOP,
                       Units(43, 49, 48, 10), this, kExitRadio);
  m_NoRemindCheck.CreateEx(0, "BUTTON", GBK("不再提醒"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP,
                           Units(7, 78, 48, 10), this, kNoRemindCheck);
  m_QuestionText.Create(GBK("您点击了关闭按钮，您是想:"), WS_VISIBLE, Units(37, 20, 100, 8), this, kQuestionText);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   Units(67, 74, 50, 14), this, kOkButton);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       Units(121, 74, 50, 14), this, kCancelButton);
}

BOOL CClosePromptWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  CenterWindow();
  SetWindowText(GBK("关闭提示"));
  // Controls made with CreateEx start with the system font, so the dialog's font is passed to each
  // one that shows text.
  for (CWnd* control : std::initializer_list<CWnd*>{&m_QuestionText, &m_NoRemindCheck, &m_MinimiseRadio, &m_ExitRadio}) {
    control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), TRUE);
  }
  InitChecks();
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  m_CancelBtn.SetBtnBmp(698, 699, 699, 0);
  // Both buttons take the size of the OK picture; Cancel keeps its top and
  // right edge, OK sits left of it with a gap.
  const CSize size = m_OkBtn.GetBmpSize();
  // Without a loaded picture the size is zero, and the buttons keep the rectangles they were
  // created with.
  if (size.cx > 0 && size.cy > 0) {
    CRect cancel;
    m_CancelBtn.GetWindowRect(&cancel);
    ScreenToClient(&cancel);
    m_CancelBtn.MoveWindow(cancel.right - size.cx, cancel.top, size.cx, size.cy);
    // With Cancel's right edge at 400 and pictures 70 wide, Cancel spans 330 to 400 and OK 250 to
    // 320, which leaves the gap of 10.
    m_OkBtn.MoveWindow(cancel.right - size.cx - kButtonGap - size.cx, cancel.top, size.cx, size.cy);
  }
  return TRUE;
}

void CClosePromptWnd::OnOkButton() {
  const WPARAM no_remind = m_NoRemindCheck.GetCheck() == BST_CHECKED ? 1 : 0;
  const LPARAM exit = m_MinimiseRadio.GetCheck() == BST_CHECKED ? 0 : 1;
  // The send is synchronous, so the parent may already have called CloseWnd when it returns;
  // nothing of the dialog is used after it.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_CLOSE_CHOICE, no_remind, exit);
}

void CClosePromptWnd::OnCancelButton() { CloseWnd(); }

void CClosePromptWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  const int old_mode = dc.SetBkMode(TRANSPARENT);
  const COLORREF old_colour = dc.SetTextColor(skin::kBlack);
  // The two frame lines on the window's edge, outer then inner.
  CRect frame = rect;
  dc.Draw3dRect(&frame, m_crFrameOuter, m_crFrameOuter);
  frame.DeflateRect(1, 1);
  dc.Draw3dRect(&frame, m_crFrameInner, m_crFrameInner);
  // The body: a gradient inside the frame, then the caption band's icon and
  // title on it.
  CRect body = rect;
  // Two pixels on each side keep the gradient off the two frame lines drawn above.
  body.DeflateRect(2, 2);
  body.bottom = rect.bottom - 2;
  DrawGraduallyChangeBk(dc, body, kBandTop, kBandBottom, true);
  // The caption band is measured from the window's top edge, not from the body, so it includes the
  // frame lines.
  CRect band(rect.left, rect.top, rect.right, rect.top + GetCaptionHeight());
  CString title;
  GetWindowText(title);
  DrawSelfCaption(dc, band, GetIcon(), 16, 16, title, 7);
  // The question mark beside the choices.
  if (HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(kQuestionIcon))) {
    CRect radio;
    m_MinimiseRadio.GetWindowRect(&radio);
    ScreenToClient(&radio);
    dc.DrawIcon(kIconLeft, radio.top, icon);
    ::DestroyIcon(icon);
  }
  // The caller's device context gets back its text colour and background mode; the font goes back
  // when use_font leaves scope.
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}
