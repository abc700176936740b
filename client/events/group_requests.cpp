// The group requests of the group windows and the my-groups panel: create,
// change a member's role, edit, invite and remove, leave, dissolve; their
// answers (2339, 2340, 2347) and the group search results (51).
//
// Create, role change and edit wait for their answer (the group-op event,
// 20 s, the application disabled). Quit and dissolve do not wait: 2345 or
// 2343 goes out, the group leaves the recent contacts, and the panel
// removes it from the store, its list and its chat window at once; the
// server tells the other members. A request that could not be sent (no
// link) reports -1 and changes nothing, so no window takes it as done.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "client/events/group_bodies.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

using namespace protocol;
using group_bodies::At;
using group_bodies::Fields;

namespace {

CString* TextOf(WPARAM wParam) { return reinterpret_cast<CString*>(wParam); }

// The fields of a request text (each followed by the separator).
Fields SepFields(const CString& text) {
  Fields fields;
  int pos = 0;
  CString field;
  while (pos < text.GetLength() && ReplyTable::GetField(text, field, pos) == 1) fields.push_back(field);
  return fields;
}

// Where the last `mark` in `text` starts, or -1.
int ReverseFind(const CString& text, const char* mark) {
  const std::string_view s(text.GetString(), static_cast<size_t>(text.GetLength()));
  const size_t at = s.rfind(mark);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

}  // namespace

LRESULT CMainWnd::OnCreateGroup(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  const CString kind = At(SepFields(*text), 1);
  int count = 0;
  {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {Decimal(g_SelfInfo.userId), kind};
    if (db.ExeOrders(SO_GetCreateGroupNum, &args)) {
      const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
      if (rows != nullptr && !rows->empty() && !rows->front().empty()) count = std::atoi(rows->front()[0]);
    }
  }
  const bool internal = kind == "1";
  auto limit = g_ParamLimits.find(internal ? "PS_CIGN" : "PS_COGN");
  if (limit != g_ParamLimits.end() && count >= limit->second) {
    CString message;
    message.Format("%s%d%s", GBK("您只能创建"), limit->second, internal ? GBK("个内部群!") : GBK("个外部群!"));
    g_YarrickMgr.ShowMessageBox(message, 0, this, true);
    return 0;
  }
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_CREATEGROUP, text->GetString(),
                                                text->GetLength(), {MSG_USER_CREATEGROUP});
  return request.Run<NoResult>(m_Answers.groupOp, nullptr);
}

LRESULT CMainWnd::OnGroupOp2339(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_GROUPOP2339, text->GetString(),
                                                text->GetLength(), {MSG_USER_GROUPOP2339});
  if (request.Run<NoResult>(m_Answers.groupOp, nullptr) != 0) return -1;
  const Fields f = SepFields(*text);
  // The server tells the other members; the user's own store follows, so
  // that a manager he made is one in his store when that manager acts.
  {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {At(f, 2), At(f, 4), At(f, 1), At(f, 0), At(f, 3)};
    db.ExeOrders(SO_UpdateGroupManage, &args);
  }
  if (CWnd* chat = g_ChatWindowMap.FindWnd(At(f, 1) + "?" + At(f, 0))) {
    CString memberId = At(f, 4);
    CString type = At(f, 2);
    chat->SendMessage(WM_GROUP_MEMBERS_SET, reinterpret_cast<WPARAM>(&memberId), reinterpret_cast<LPARAM>(&type));
  }
  GroupWindowsFollow(At(f, 1), At(f, 0));
  return 0;
}

LRESULT CMainWnd::OnGroupMembersOp(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  // The text is the group's fields, a record end, the invitees, a record
  // end and the removals. Name and introduction are a group's texts, which
  // may come from another member; the invitee and removal lists are
  // account-and-id pairs that hold no record end. So the lists are split
  // off from the end, where no text of a person reaches.
  CString head = *text;
  CString invitees;
  CString removals;
  const int lastEnd = ReverseFind(*text, kRecordEnd);
  if (lastEnd >= 0) {
    const CString before = text->Left(lastEnd);
    const CString after = text->Mid(lastEnd + kRecordEndLength);
    const int firstEnd = ReverseFind(before, kRecordEnd);
    if (firstEnd >= 0) {
      head = before.Left(firstEnd);
      invitees = before.Mid(firstEnd + kRecordEndLength);
      removals = after;
    } else {
      head = before;
      invitees = after;
    }
  }
  const Fields f = SepFields(head);
  const int flags = std::atoi(At(f, 0));
  const CString number = At(f, 1);
  const CString kind = At(f, 2);
  if (flags & 1) {
    // From the group number up to the first record end, then a separator.
    const int numberAt = head.Find(kFieldSeparator) + kFieldSeparatorLength;
    const CString edit = head.Mid(numberAt) + kFieldSeparator;
    WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_GROUPEDIT, edit.GetString(), edit.GetLength(),
                                                  {MSG_USER_GROUPEDIT});
    if (request.Run<NoResult>(m_Answers.groupOp, nullptr) != 0) return -1;
    // The server tells the other members; the user's own store, lists and
    // windows take the new data as theirs do.
    {
      ManageDb db(g_UserDb);
      std::vector<CString> args = {At(f, 3), At(f, 4), At(f, 5), number, kind};
      db.ExeOrders(SO_ModifyLocalGroupInfo, &args);
    }
    if (!At(f, 3).IsEmpty()) ShowGroupRenamed(number, kind, At(f, 3));
  }
  LRESULT result = 0;
  if (flags & 2) {
    if (own_packets::SendText(m_pMainClient, MSG_USER_GROUPINVITE,
                              kind + "?" + number + "?" + g_SelfInfo.name + "?" + invitees + "?")) {
      // The invitees, account and id pairs: their answers are awaited.
      Fields pairs;
      group_bodies::ReadQuestion(invitees, &pairs);
      for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        m_SentInvitations.Add(number, std::atoi(kind), pairs[i], std::strtoll(pairs[i + 1], nullptr, 10));
      }
    } else {
      result = -1;
    }
  }
  if (flags & 4) {
    if (!own_packets::SendText(m_pMainClient, MSG_USER_GROUPREMOVEMEMBER, kind + "?" + number + "?" + removals + "?")) {
      return -1;
    }
    if (CWnd* chat = g_ChatWindowMap.FindWnd(number + "?" + kind)) {
      Fields pairs;
      group_bodies::ReadQuestion(removals, &pairs);
      const long long count = std::strtoll(At(pairs, 0), nullptr, 10);
      for (long long i = 0; i >= 0 && i < count && pairs.size() >= 3 + 2 * static_cast<size_t>(i); ++i) {
        CString member = pairs[1 + 2 * i] + "?" + pairs[2 + 2 * i];
        chat->SendMessage(WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&member), 0);
      }
    }
  }
  return result;
}

LRESULT CMainWnd::LeaveGroup(WORD code, WPARAM wParam, const char* failureText) {
  CString* text = TextOf(wParam);
  if (text == nullptr) {
    g_YarrickMgr.ShowMessageBox(failureText, 0, this, true);
    return 0;
  }
  // No answer comes: the server tells the remaining members. The panel
  // removes the group from the store, its list and its chat window.
  if (!own_packets::SendText(m_pMainClient, code, *text)) {
    g_YarrickMgr.ShowMessageBox(failureText, 0, this, true);
    return -1;
  }
  const Fields f = SepFields(*text);
  if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->DeleteRecentChat(At(f, 1), At(f, 0), "1");
  // The group's open data and member windows go with it.
  CString name;
  CString person;
  GetGroupAndUserName(At(f, 0), At(f, 1), g_SelfInfo.account, g_SelfInfo.userId, name, person);
  GroupWindowsGone(At(f, 0), At(f, 1),
                   (code == MSG_USER_QUITGROUP ? GBK("你已退出群--") : GBK("你已解散群--")) + name);
  return 0;
}

LRESULT CMainWnd::OnQuitGroup(WPARAM wParam, LPARAM) {
  return LeaveGroup(MSG_USER_QUITGROUP, wParam, GBK("退出群失败"));
}

LRESULT CMainWnd::OnDissolveGroup(WPARAM wParam, LPARAM) {
  return LeaveGroup(MSG_USER_DISMISSGROUP, wParam, GBK("解散群"));
}

// An application to join a group (2335, no wait): wParam a list of seven
// texts: group kind, group name, group number, verification text, own
// name, the account and the id of the group's owner. The server answers
// with a generic result (OnSyncOpResult) and tells the owner (2336).
// 0 once sent; -1 when nothing was sent (no list, no own record in the
// store, no link), so that the asking window does not report it sent.
LRESULT CMainWnd::OnSendJoinApply(WPARAM wParam, LPARAM) {
  const auto* texts = reinterpret_cast<const std::vector<CString>*>(wParam);
  if (texts == nullptr || texts->size() < 7) return -1;
  std::vector<CString> args = {Decimal(g_SelfInfo.userId), g_SelfInfo.account};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_GetUserNSAB, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr || rows->empty() || rows->front().size() < 3) return -1;
  const RecordRow& own = rows->front();
  CString status;
  status.Format("%d", g_SelfInfo.status);
  const CString fields[] = {(*texts)[0], (*texts)[1], (*texts)[2], (*texts)[3], (*texts)[4],
                            own[1],      g_SelfInfo.companyName, own[2], status, g_SelfInfo.signature};
  CString body;
  for (const CString& field : fields) body += field + kFieldSeparator;
  const bool sent = own_packets::SendText(m_pMainClient, MSG_USER_JOINAPPLY, body, (*texts)[5],
                                          user_id::ToHeader(std::strtoll((*texts)[6].GetString(), nullptr, 10)));
  // Its acceptance and the group's data are awaited.
  if (sent) m_GroupJoinsAsked.Applied((*texts)[2], std::atoi((*texts)[0]));
  return sent ? 0 : -1;
}

LRESULT CMainWnd::OnSetAutoLogin(WPARAM wParam, LPARAM) {
  CString* flag = TextOf(wParam);
  if (flag == nullptr) return 0;
  std::vector<CString> args = {*flag, g_SelfInfo.account, g_SelfInfo.employeeNumber};
  ManageDb db(g_LogInfoDb);
  db.ExeOrders(SO_UpdateAutoLog, &args);
  return 0;
}

void CMainWnd::OnGroupOpAnswer(CString& body, int* code) {
  if (code == nullptr) return;
  if (*code == MSG_USER_CREATEGROUP) {
    if (CGroupWnd* panel = m_Panels.GroupPanel()) {
      platform::ui::PostOwnedMessage(panel->GetSafeHwnd(), WM_GROUP_DATA_CHANGED, std::make_unique<CString>(body));
    }
    SetGroupOpEvent(static_cast<WORD>(*code));
    return;
  }
  // Role changes and edits succeed with a positive first field.
  Fields f;
  if (group_bodies::ReadTable(body, &f) && std::atoi(At(f, 0)) > 0) SetGroupOpEvent(static_cast<WORD>(*code));
}

// ---- group search results (51, second-link thread) ------------------------

void CMainWnd::OnGroupSearchResult(CString& body) {
  // The search head, then the result rows as a reply table.
  const int mark = body.Find(kFieldSeparator);
  const CString head = mark >= 0 ? body.Left(mark) : body;
  CString text = mark >= 0 ? body.Mid(mark + kFieldSeparatorLength) : CString();
  ReplyTable table;
  table.Parse(text);
  std::vector<ReplyRow> rows;
  rows.reserve(static_cast<size_t>(table.GetSize()));
  for (int i = 0; i < table.GetSize(); ++i) rows.push_back(table.GetRow(i));
  m_Searches.WithGroupSearch([&](VelquornWnd& search) { search.SetSearchInfo(head, rows); });
  // The search that waits takes the rows too: the person search lists them.
  SetSearchResult(MSG_USER_SEARCHRESULT, rows);
}
