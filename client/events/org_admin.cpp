// The organisation administration bridge: the organisation-management
// form's data answers (2168, 2169, 2170, 2434), stopping and re-enabling an
// employee's account (2506) with what a changed account state does to the
// store and the panels, and the join application (2335).
//
// The form exists only while it runs; its pointer is set and cleared on the
// user-interface thread, and the data handlers (receive-dispatch thread)
// use it only while OrgForm holds it, so the form cannot go while a handler
// fills it.
#include <cstdlib>

#include "client/main_window/main_wnd.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "local_store/dorvane.h"
#include "outside/Ossander/manage_main_form.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

// The account-state wait (10 s) at the settings point.
constexpr char kAccountStateWait[] = "main_wnd_request_short";
constexpr DWORD kAccountStateWaitMs = 10000;

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%I64d", value);
  return text;
}

LONGLONG ReadId(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

// Sends a status packet (16) on a person's behalf: his account and id in
// the header, no receiver.
bool SendStatusFor(IServerLink* link, const CString& account, LONGLONG id, const char* status) {
  if (link == nullptr) return false;
  const char* body = status;
  PacketArgs args;
  args.command = MSG_USER_STATUS;
  args.body = &body;
  args.bodyLength = static_cast<int>(strlen(status));
  args.fromAccount = account.GetString();
  args.fromAccountLength = account.GetLength();
  args.fromUserId = user_id::ToHeader(id);
  args.param = -1;
  args.toAccount = "";
  args.toAccountLength = 0;
  args.toUserId = -1;
  MsgPacket packet;
  if (packet.Pack(args) != 1) return false;
  return link->Send(packet.GetBuffer(), packet.GetLength()) != 0;
}

}  // namespace

// ---- the form's data (receive-dispatch thread) --------------------------------

namespace {

using FormSetter = void (ManageMainForm::*)(const ReplyTable&);

void HandFormData(OrgForm& form, const CString& body, FormSetter set, ManageMainForm::DataEvent event) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  if (table.GetSize() == 0) return;
  form.WithForm([&](ManageMainForm& open) {
    (open.*set)(table);
    ::SetEvent(open.GetDataEvent(event));
  });
}

}  // namespace

void CMainWnd::OnOrgDepartments(CString& body) {
  HandFormData(m_OrgForm, body, &ManageMainForm::SetAllDepartments, ManageMainForm::kDepartmentsEvent);
}

void CMainWnd::OnOrgMembers(CString& body) {
  HandFormData(m_OrgForm, body, &ManageMainForm::SetAllMembers, ManageMainForm::kMembersEvent);
}

void CMainWnd::OnOrgPurviews(CString& body) {
  HandFormData(m_OrgForm, body, &ManageMainForm::SetPurviews, ManageMainForm::kPurviewsEvent);
}

void CMainWnd::OnOrgMemberStates(CString& body) {
  HandFormData(m_OrgForm, body, &ManageMainForm::SetMemberState, ManageMainForm::kMemberStatesEvent);
}

// ---- account stop and re-enable ---------------------------------------------

LRESULT CMainWnd::OnSetAccountStateRequest(WPARAM wParam, LPARAM lParam) {
  const CString* text = reinterpret_cast<const CString*>(lParam);
  if (text == nullptr) return 0;
  const int mark = text->Find('?');
  if (mark <= 0) return 0;
  const CString account = text->Left(mark);
  const CString id = text->Mid(mark + 1);
  if (account.IsEmpty() || id.IsEmpty()) return 0;
  SetAccountState(account, id, static_cast<int>(wParam));
  return 0;
}

void CMainWnd::SetAccountState(const CString& account, const CString& idText, int value) {
  const LONGLONG id = ReadId(idText);
  CString body;
  body.Format("%d", value);
  m_OrgForm.AccountStateAnswer().Clear();
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_SETACCOUNTSTATE, body.GetString(),
                                                body.GetLength(), {MSG_USER_SETACCOUNTSTATE});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(id);
  request.timeoutName = kAccountStateWait;
  request.defaultTimeoutMs = kAccountStateWaitMs;
  if (request.Run<NoResult>(m_Answers.accountState, nullptr) != 0) {
    g_YarrickMgr.ShowMessageBox(GBK("操作超时！"), 0, this, true);
    return;
  }
  CString answer;
  m_OrgForm.AccountStateAnswer().Get(answer);
  if (atoi(answer.GetString()) == -1) {
    g_YarrickMgr.ShowMessageBox(GBK("操作失败！"), 0, this, true);
    return;
  }
  g_YarrickMgr.ShowMessageBox(GBK("操作成功！"), 0, this, true);
  ApplyAccountState(id, value, account);
  m_OrgForm.WithForm([&](ManageMainForm& form) { form.ManageformWdn_ReFlash(idText, value); });
  SendStatusFor(m_pMainClient, account, id, value == define_by_wmk::kAccountStopped ? "6" : "7");
}

void CMainWnd::ApplyAccountState(LONGLONG userId, int state, const CString& text) {
  std::vector<CString> args = {Decimal(userId), CString()};
  args[1].Format("%d", state);
  {
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_SwUserInAch, &args);
  }
  // The panels and the chat windows belong to the user-interface thread.
  const CString account = text;
  RunOnUiThread([this, userId, state, account] {
    if (CUserFriendWnd* friends = m_Panels.FriendList()) {
      friends->SetAccountStopped(account, userId, state == define_by_wmk::kAccountStopped ? 1 : 0);
    }
    if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->SetAccountStopped(userId, state);
    if (CLocalFrameWnd* tree = m_Panels.OrgTree()) {
      tree->SetAccountState(userId, state == define_by_wmk::kAccountStopped ? 1 : 0);
    }
    const HWND chat = g_ChatWindowMap.Find(account + "?" + Decimal(userId));
    if (chat != nullptr && ::IsWindow(chat)) ::PostMessage(chat, WM_CLOSE, 0, 0);
  });
}
