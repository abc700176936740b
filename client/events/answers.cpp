// The answers on which the main window's waiting requests wait: each hands
// its result to the request that waits for its code (see the answer
// operations in client/main_window/requests.cpp) and wakes it. An answer no
// request waits for (late, or a push) fills nothing.
#include "client/main_window/main_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

using namespace protocol;

namespace {

// Parses a reply table text into `table`.
ReplyTable& ParseTable(ReplyTable& table, const CString& body) {
  CString text = body;
  return table.Parse(text);
}

}  // namespace

void CMainWnd::OnSyncOpResult(CString& body, CString& account, __int64& id, int code) {
  // 2131 comes without its count prefix: the answer's fields follow a first
  // field "0" in a one-record table.
  CString text = body;
  if (code == MSG_USER_SYNCREQ2131) text = CString("nCount=1|Ret1=0") + kFieldSeparator + body + kRecordEnd;
  ReplyTable table;
  ParseTable(table, text);
  if (table.GetSize() == 0) return;
  const ReplyRow& row = table.GetRow(0);
  if (code == MSG_USER_SYNCREQ15 && row.size() >= 4) {
    // The person's id, online state, signature and logo.
    std::vector<CString> args = {row[3], row[0], row[1], row[2]};
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_UpdateAddFriendInfo, &args);
  }
  SetOpRet(static_cast<WORD>(code), row);
  // A deleted friend leaves the recent contacts too.
  if (code == MSG_USER_DELFRIEND) {
    CString idText;
    idText.Format("%I64d", ResolveUserId(account, id));
    const CString who = account;
    RunOnUiThread([this, who, idText] {
      if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->DeleteRecentChat(who, idText, "0");
    });
  }
}

void CMainWnd::OnContactOpAnswer(CString& body, int kind, WORD code) {
  if (kind == 0) {
    ReplyTable table;
  ParseTable(table, body);
    if (table.GetSize() > 0) {
      const CString first = table.FieldAt(0, 0);
      SetContactOpResult(code, &first);
      return;
    }
  }
  // Every answer wakes its request, with or without a field.
  SetContactOpResult(code, nullptr);
}

void CMainWnd::OnFriendRequestAck(WORD code) { SetFriendRequestAck(code); }

void CMainWnd::OnMovePartnerResult(CString& body) {
  ReplyTable table;
  ParseTable(table, body);
  if (table.GetSize() > 0) SetOpRet(MSG_USER_MOVEPARTNERRESULT, table.GetRow(0));
}

void CMainWnd::OnPrimaryContactResult(CString& body) {
  ReplyTable table;
  ParseTable(table, body);
  if (table.GetSize() > 0) SetOpRet(MSG_USER_PRIMARYCONTACTRESULT, table.GetRow(0));
}

void CMainWnd::OnPartnerRemarkResult(CString& body) {
  ReplyTable table;
  ParseTable(table, body);
  if (table.GetSize() > 0) SetOpRet(MSG_USER_PARTNERREMARKRESULT, table.GetRow(0));
}

void CMainWnd::OnTopicStartAnswer(CString& body, int code) {
  ReplyTable table;
  ParseTable(table, body);
  if (table.GetSize() > 0) SetTopicResult(static_cast<WORD>(code), table.GetRow(0));
}

void CMainWnd::OnSetAccountStateAnswer(CString& body) {
  ReplyTable table;
  ParseTable(table, body);
  if (table.GetSize() == 0) return;
  m_OrgForm.AccountStateAnswer().Keep(table.FieldAt(0, 0));
  SetAccountStateEvent(MSG_USER_SETACCOUNTSTATE);
}
