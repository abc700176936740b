/*
 * Runs the invitation dialog around a MemberPicker, which reads, draws and ticks the people.
 * OnInitDialog creates the list, then loads it without the ids in m_Members; DrawWnd leaves the
 * head band to the picker. Confirm ends the dialog once someone is ticked, and the ticks stay in
 * the picker for GetInvitees.
 */
#include "outside/Cravin/invite_members_wnd.h"

#include <algorithm>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"

InviteMembersWnd::InviteMembersWnd(Dorvane* db, const CString& ownId, const CString& groupName,
                                   const std::set<CString>& members)
    : ZqBaseDlg(0, nullptr), m_pDb(db), m_strOwnId(ownId), m_strGroupName(groupName), m_Members(members) {
  m_bMaxBox = FALSE;
  m_bMinBox = FALSE;
  OnCommandId(kOkButton, [this] { Confirm(); });
  // Enter can arrive as IDOK instead of the button's own id; both must pass the check in Confirm.
  OnCommandId(IDOK, [this] { Confirm(); });
  OnCommandId(kCancelButton, [this] { CloseWnd(); });
}

BOOL InviteMembersWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("邀请成员 - ") + m_strGroupName);
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  // With kHeight 420 the buttons start at 380 and the list runs from 84 to 368.
  const int top = kHeight - 40;
  m_Picker.Create(this, CRect(16, kMemberTop, kWidth - 16, top - 12), kMemberList);
  m_Picker.Load(m_pDb, m_strOwnId, m_Members);
  m_OkButton.Create(GBK("确定"), button | BS_DEFPUSHBUTTON, CRect(kWidth - 164, top, kWidth - 92, top + 26), this,
                    kOkButton);
  m_CancelButton.Create(GBK("取消"), button, CRect(kWidth - 84, top, kWidth - 12, top + 26), this, kCancelButton);
  return TRUE;
}

void InviteMembersWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, &GetFont());
  m_Picker.DrawHead(dc, rect);
}

void InviteMembersWnd::Confirm() {
  if (m_Picker.ChosenCount() == 0) return;  // nobody ticked: the window stays
  EndDialog(IDOK);
}
