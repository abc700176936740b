// The group events: invitations and join requests, the group's data rows,
// members joining, changing role, leaving and being removed, the group
// dissolved, department groups created. Each handler called on a receive
// thread hands its work to the user-interface thread (RunOnUiThread), where
// the store, g_Groups, the my-groups and recent-contacts panels and the
// group's open chat window change. Each body is read in its code's form
// only (group_bodies.h); a body in another form is ignored. A group or a
// member whose id is no positive number within the 64-bit range is logged
// and left out (stored, it would be one nobody is, or share another's row).
//
// A peer's event about someone's standing in a group is taken only when
// the standing it needs is there, as the server requires before it passes
// the event on: an invitee's answer only to an invitation the user sent
// (SentInvitations); a request to join only while the user owns or manages
// the group; a removal of the user only from the group's owner, or from a
// manager while the user is a plain member; a dissolution only from the
// owner; a quit only from a member who is not the owner; a live refusal of
// the user's application only from a group he applied to (a replayed one
// is shown in any case: the application may have gone from another
// machine of his, whose ask book this one lacks). The server passes a
// member's own request on under a code of its own with that member in the
// header, and the header's member needs his standing too: a join by
// acceptance (2351), a change of the group's data (2352) and a removal of
// members (2354) come from the owner or a manager, a role change (2355)
// from the owner, a join by invitation (2353) from the member who joins.
// An acceptance (2331) is taken only for a group the user applied to, a
// group's data (2331, 2332) only for one he applied to, agreed to join or
// owns (GroupJoinsAsked). The invitations sent and the groups asked are
// kept in the user's ask book across his runs, so an answer that comes
// after he signed in again finds its ask. An invitation or an application
// the user is asked is kept in his answer book until he answers it, and
// his next sign-in shows it again. Anything else changes nothing and
// shows nothing.
// A replayed event needs the same standing, by the store as this sign-in's
// group lists left it (a group the user has left keeps its stored members
// until then); the handler tells the replay whether it took the event, and
// one it refused is not filed.
//
// Who an event comes from is its header's sender, named as the store knows
// him (group_standing.h); the names a body gives for him are not shown. A
// person the store knows keeps his stored data: a peer's fields about
// himself only make the first row of someone the store does not know yet,
// which the contact data asked for next replaces.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/events/group_bodies.h"
#include "client/events/group_standing.h"
#include "client/session/bulk_rows.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Cravin/call_cravin_ui.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

using namespace protocol;
using group_bodies::At;
using group_bodies::Fields;
using group_bodies::IsGroupKey;
using group_bodies::IsNumber;

namespace {

RecordSet Rows(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, args.empty() ? nullptr : &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

bool Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  return db.ExeOrders(order, &args);
}

// Writes rows with a bulk writer; true when it wrote them.
bool BulkWrite(SqlOrder order, login_loaders::BulkRows& rows) {
  const int result = rows.Write(g_UserDb, order);
  return result == 0 || result == 101;
}

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

LONGLONG ToId(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

CString OwnId() { return Decimal(g_SelfInfo.userId); }

// The user's own packet: his account, and his id as a header carries it.
bool IsOwnSender(const CString& account, LONGLONG id) {
  return account == g_SelfInfo.account && user_id::ToHeader(id) == user_id::ToHeader(g_SelfInfo.userId);
}

GroupItemInfo* FindGroup(const CString& number, const CString& kind) {
  return FindListedGroup(number, std::atoi(kind));
}

CWnd* GroupChat(const CString& number, const CString& kind) { return g_ChatWindowMap.FindWnd(number + "?" + kind); }

// A notice counted against the packet's sender.
NoticeFrom FromPeer(const CString& account, LONGLONG id) {
  return NoticeFrom{user_id::PeerKey(account, id), CString()};
}

define_by_wmk::ChatMsg Notice(const CString& kind, const CString& text) {
  define_by_wmk::ChatMsg msg;
  msg.kind = kind;
  msg.message = text;
  return msg;
}

// A member's type in the stored group (0 owner, 1 manager, 2 member); -1
// when the store lists no such member. The sender of a packet is named by
// the whole id of the person the client knows.
int StoredMemberType(const CString& number, const CString& kind, const CString& account, LONGLONG id) {
  return group_standing::MemberType(number, kind, account, id);
}

int OwnMemberType(const CString& number, const CString& kind) { return group_standing::OwnType(number, kind); }

// A peer's own fields, as his request carries them, about the person
// (account, id) who sent it.
struct PeerFields {
  CString name;
  CString company;
  CString employeeNumber;
  CString status;
  CString signature;
};

// The online state the store keeps for the person (account, id).
CString StoredStatus(const CString& account, const CString& id) {
  const RecordSet rows = Rows(SO_GetChatUserInfo, {CString(), account, id});
  return !rows.empty() && rows[0].size() > 1 ? rows[0][1] : CString();
}

// Files the person (account, id) as a member of group (number, kind) named
// `groupName`. The store keeps a known person's data; someone it does not
// know gets his first rows from the fields (the caller asks for his
// contact data).
void FileMember(const CString& number, const CString& kind, const CString& groupName, const CString& account,
                const CString& id, const PeerFields& peer) {
  const bool known = group_standing::IsStoredPerson(account, ToId(id));
  const CString status = known ? StoredStatus(account, id) : peer.status;
  if (!known) {
    Run(SO_InsertBossNumBossName, {account, peer.company});
    Run(SO_InsertUserInfo, {id, peer.employeeNumber, account});
  }
  Run(SO_AddLocalGroupPerson, {number, kind, groupName, account, id, "2", status, peer.name});
  if (!known) {
    Run(SO_UserLoginIn, {status, account, id});
    Run(SO_UpdateSignalText, {peer.signature, account, id});
  }
}

// The owner and the managers invite and answer applications.
bool MayInvite(const CString& number, const CString& kind) {
  const int own = OwnMemberType(number, kind);
  return FindGroup(number, kind) != nullptr && (own == 0 || own == 1);
}

// The owner removes anyone but himself; a manager removes plain members.
bool MayRemoveUser(const CString& number, const CString& kind, const CString& account, LONGLONG id) {
  const int remover = StoredMemberType(number, kind, account, id);
  const int own = OwnMemberType(number, kind);
  return (remover == 0 && (own == 1 || own == 2)) || (remover == 1 && own == 2);
}

bool OwnerOrManager(const CString& number, const CString& kind, const CString& account, LONGLONG id) {
  const int type = StoredMemberType(number, kind, account, id);
  return type == 0 || type == 1;
}

// Whether the member a member-change event names in its header (account,
// id) has the standing the change needs in the user's store. A body not in
// its code's form has none.
bool ActingMemberHasStanding(int code, const CString& body, const CString& account, LONGLONG id) {
  Fields f;
  switch (code) {
    case MSG_USER_GROUPJOINED4:  // accepted by the owner or a manager
      return group_bodies::ReadQuestion(body, &f) && IsGroupKey(At(f, 2), At(f, 0)) &&
             OwnerOrManager(At(f, 2), At(f, 0), account, id);
    case MSG_USER_GROUPINFOCHANGED:
      return group_bodies::ReadSeparated(body, &f) && IsGroupKey(At(f, 0), At(f, 1)) &&
             OwnerOrManager(At(f, 0), At(f, 1), account, id);
    case MSG_USER_GROUPJOINED2:  // the member who agreed to an invitation
      return group_bodies::ReadQuestion(body, &f) && At(f, 7) == account && IsNumber(At(f, 8)) &&
             user_id::Same(ToId(At(f, 8)), id);
    case MSG_USER_GROUPMEMBERREMOVED:
      return group_bodies::ReadQuestion(body, &f) && IsGroupKey(At(f, 1), At(f, 0)) &&
             OwnerOrManager(At(f, 1), At(f, 0), account, id);
    case MSG_USER_GROUPROLECHANGED:
      return group_bodies::ReadSeparated(body, &f) && IsGroupKey(At(f, 1), At(f, 0)) &&
             StoredMemberType(At(f, 1), At(f, 0), account, id) == 0;
    default:
      return false;
  }
}

void LogWithoutStanding(int code, const CString& account, LONGLONG id) {
  const std::string from = account.str();
  std::fprintf(stderr, "groups: %s, who has no standing for it; ignored\n",
               DroppedPacketText(static_cast<uint16_t>(code), from, user_id::ToHeader(id)).c_str());
  std::fflush(stderr);
}

// The record a chat window adds for a new member.
define_by_wmk::GroupListItem MemberItem(const CString& name, const CString& gender, const CString& employeeNumber,
                                         const CString& company, const CString& status, const CString& id,
                                         const CString& account) {
  define_by_wmk::GroupListItem item;
  item.name = name;
  item.gender = gender;
  item.employeeNumber = employeeNumber;
  item.text3 = company;
  const int state = std::atoi(status);
  item.presence = state == 0 ? define_by_wmk::kStatusOffline : state;
  item.personId = id;
  item.employeeNumber2 = account;
  // The window keys its members by account and id.
  item.companyKey = account;
  item.rowKind = 2;
  return item;
}

}  // namespace

// ---- panels ----------------------------------------------------------------------

void CMainWnd::AddGroupListItem(GroupItemInfo* group) {
  RunOnUiThread([this, group] {
    if (CGroupWnd* panel = m_Panels.GroupPanel()) panel->AddGroupItem(group);
  });
}

void CMainWnd::WriteNoticeRow(const CString& account, LONGLONG id, const CString& text, const CString& kind,
                              const CString& time) {
  // The sender by his whole id (a header carries a wide id's low 32 bits).
  Run(SO_WriteChatMsg, {account, Decimal(ResolveUserId(account, id)), g_SelfInfo.account, OwnId(), CString(),
                        time.IsEmpty() ? ChatLog::Now() : time, text, kind, "0"});
}

void CMainWnd::GetGroupAndUserName(const CString& number, const CString& kind, const CString& account, LONGLONG id,
                                   CString& groupName, CString& userName) {
  // Asked apart: in one answer a group the store no longer lists would
  // leave the person's name in the group's place.
  groupName = group_standing::GroupName(number, kind, groupName);
  userName = group_standing::PersonName(account, id);
}

// ---- the group's rows and open windows follow the store ------------------------------

void CMainWnd::ShowGroupRenamed(const CString& number, const CString& kind, const CString& name) {
  if (GroupItemInfo* group = FindGroup(number, kind)) {
    SectionGuard hold(g_ContactListsLock);
    group->name = name;
  }
  if (CGroupWnd* panel = m_Panels.GroupPanel()) panel->ShowGroupName(number, kind);
  if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->ShowGroupName(number, kind, name);
  if (CWnd* chat = GroupChat(number, kind)) {
    CString title = name + "(" + number + ")";
    chat->SendMessage(WM_CHAT_WINDOW_INIT, reinterpret_cast<WPARAM>(&title), kInitTitle);
    chat->Invalidate();
  }
  GroupWindowsFollow(number, kind);
}

void CMainWnd::GroupWindowsFollow(const CString& number, const CString& kind) {
  CCallCravinUI::GroupChanged(number, kind);
}

void CMainWnd::GroupWindowsGone(const CString& number, const CString& kind, const CString& word) {
  CCallCravinUI::GroupGone(number, kind, word);
}

// ---- invitations and join requests ---------------------------------------------------

void CMainWnd::OnGroupInvitation(CString& body, CString& account, __int64& id, int flag, int notice) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag, notice] {
    DoGroupInvitation(body, account, id, flag != 0, notice != 0);
  });
}

bool CMainWnd::DoGroupInvitation(const CString& body, const CString& account, LONGLONG id, bool writeRow,
                                 bool popup) {
  Fields f;
  if (!group_bodies::ReadQuestion(body, &f) || f.size() < 4 || !IsGroupKey(At(f, 2), At(f, 0))) return false;
  CString text;
  text.Format(GBK("%s邀请你加入群--%s, 是否同意?"), group_standing::PersonName(account, id).GetString(),
              At(f, 1).GetString());
  if (writeRow) WriteNoticeRow(account, id, text, "46");
  const CString group = At(f, 2) + "?" + At(f, 0);
  // It waits for the user's answer, in this run or a later one; one kept
  // from before pops up again, however it comes first.
  const bool kept = m_AnswerBook.Keep(AnswerBook::Kind::kGroupInvitation, account, id, group, body);
  // His newer invitation to the same group takes the place of his older.
  QueueRequestNotice(body, Notice("46", text), GBK("系统消息"), popup || kept,
                     NoticeFrom{user_id::PeerKey(account, id), group},
                     std::make_unique<CString>(account + "?" + Decimal(id)));
  TrayIcon::StartFlash(*this);
  return true;
}

void CMainWnd::AnswerGroupInvitation(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty()) return;
  const define_by_wmk::ChatMsg& msg = *item.messages.front();
  const int answer = g_YarrickMgr.ShowMessageBox(msg.message, 0, this, false);
  const WORD code = answer == 2 ? MSG_USER_INVITEREFUSE : MSG_USER_INVITEAGREE;
  CString receiver;
  LONGLONG receiverId = 0;
  if (std::shared_ptr<CString> sender = m_Attachments.Take<CString>(msg.extra)) {
    const int mark = sender->Find('?');
    receiver = mark >= 0 ? sender->Left(mark) : *sender;
    receiverId = mark >= 0 ? ToId(sender->Mid(mark + 1)) : 0;
  }
  RecordSet own = Rows(SO_GetUserNSAB, {OwnId(), g_SelfInfo.account});
  if (own.empty()) return;
  CString status;
  status.Format("%d", g_SelfInfo.status);
  CString reply = item.symbol + "?";
  for (const CString& field : {g_SelfInfo.name, status, g_SelfInfo.companyName, g_SelfInfo.account, OwnId(),
                               g_SelfInfo.employeeNumber, own[0].size() > 1 ? own[0][1] : CString(),
                               g_SelfInfo.signature}) {
    reply += field + "?";
  }
  const bool sent = own_packets::SendText(m_pMainClient, code, reply, receiver, user_id::ToHeader(receiverId));
  Fields f;
  if (!sent || !group_bodies::ReadQuestion(item.symbol, &f) || !IsGroupKey(At(f, 2), At(f, 0))) return;
  m_AnswerBook.End(AnswerBook::Kind::kGroupInvitation, receiver, receiverId, At(f, 2) + "?" + At(f, 0), item.symbol);
  // The group's data comes to the new member once the server has his
  // agreement.
  if (code == MSG_USER_INVITEAGREE) m_GroupJoinsAsked.Agreed(At(f, 2), std::atoi(At(f, 0)));
}

void CMainWnd::OnInvitationRefused(CString& body, CString& account, __int64& id, int flag, int notice) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag, notice] {
    DoInvitationRefused(body, account, id, flag != 0, notice != 0);
  });
}

bool CMainWnd::DoInvitationRefused(const CString& body, const CString& account, LONGLONG id, bool writeRow,
                                   bool popup) {
  Fields f;
  if (!group_bodies::ReadQuestion(body, &f) || f.size() < 5 || !IsGroupKey(At(f, 2), At(f, 0))) return false;
  const CString number = At(f, 2);
  const CString kind = At(f, 0);
  // A live refusal answers an invitation the user sent its sender; a
  // replayed one, sent before this run (perhaps from another machine of
  // his), also one he could have sent: to a group he owns or manages, of
  // which its sender is no member. Only the invitee's own ends the
  // invitation.
  const bool invited = m_SentInvitations.Take(number, std::atoi(kind), account, id);
  if (!invited && (writeRow || !MayInvite(number, kind) || StoredMemberType(number, kind, account, id) >= 0)) {
    return false;
  }
  const CString key = number + "?" + kind + "?" + account + "?" + Decimal(id);
  const CString text =
      group_standing::PersonName(account, id) + GBK("拒绝加入群--") + group_standing::GroupName(number, kind, At(f, 1));
  if (writeRow) WriteNoticeRow(account, id, text, "50");
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->CreateMsgBox(key, Notice("50", text), GBK("系统消息"), popup, FromPeer(account, id));
  }
  TrayIcon::StartFlash(*this);
  return true;
}

void CMainWnd::OnJoinGroupRequest(CString& body, CString& account, __int64& id, int flag) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag] {
    DoJoinGroupRequest(body, account, id, flag);
  });
}

bool CMainWnd::DoJoinGroupRequest(const CString& body, const CString& account, LONGLONG id, int replay) {
  return DoJoinGroupRequest(body, account, id, replay == 0 ? RequestArrival::kLive : RequestArrival::kReplayed);
}

bool CMainWnd::DoJoinGroupRequest(const CString& body, const CString& account, LONGLONG id,
                                  RequestArrival arrival) {
  Fields f;
  if (!group_bodies::ReadSeparated(body, &f) || f.size() < 5 || !IsGroupKey(At(f, 2), At(f, 0))) return false;
  // Only the owner and the managers are asked, live or replayed.
  const CString number = At(f, 2);
  const CString kind = At(f, 0);
  if (!MayInvite(number, kind)) return false;
  CString text;
  text.Format(GBK("%s申请加入群--%s, 是否同意?[验证消息:%s]"), group_standing::PersonName(account, id).GetString(),
              group_standing::GroupName(number, kind, At(f, 1)).GetString(), At(f, 3).GetString());
  if (arrival == RequestArrival::kLive) WriteNoticeRow(account, id, text, "55");
  // It waits for the user's answer, in this run or a later one; one kept
  // from before pops up again, however it comes first.
  const bool kept = m_AnswerBook.Keep(AnswerBook::Kind::kGroupApplication, account, id, number + "?" + kind, body);
  TrayIcon::StartFlash(*this);
  // His newer application to the same group takes the place of his older.
  QueueRequestNotice(body, Notice("55", text), GBK("群验证消息"), arrival != RequestArrival::kReplayed || kept,
                     NoticeFrom{user_id::PeerKey(account, id), number + "?" + kind},
                     std::make_unique<CString>(account + "?" + Decimal(id)));
  return true;
}

void CMainWnd::AnswerJoinGroupRequest(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty()) return;
  const define_by_wmk::ChatMsg& msg = *item.messages.front();
  const int answer = g_YarrickMgr.ShowMessageBox(msg.message, 0, this, false);
  const bool agree = answer != 2;
  CString applicant;
  LONGLONG applicantId = 0;
  std::shared_ptr<CString> sender = m_Attachments.Take<CString>(msg.extra);
  if (sender != nullptr) {
    const int mark = sender->Find('?');
    applicant = mark >= 0 ? sender->Left(mark) : *sender;
    applicantId = mark >= 0 ? ToId(sender->Mid(mark + 1)) : 0;
  }
  Fields f;
  if (!group_bodies::ReadSeparated(item.symbol, &f) || !IsGroupKey(At(f, 2), At(f, 0))) return;
  const CString number = At(f, 2);
  const CString kind = At(f, 0);
  // The application ends once answered, or once it needs no answer.
  const auto answered = [&] {
    m_AnswerBook.End(AnswerBook::Kind::kGroupApplication, applicant, applicantId, number + "?" + kind, item.symbol);
  };
  for (const auto& row : Rows(SO_GetSureGroupPersonInfo, {number, kind})) {
    if (row.size() > 5 && ToId(row[5]) == applicantId) {
      answered();
      g_YarrickMgr.ShowMessageBox(GBK("该成员已经是群成员!"), 0, this, true);
      return;
    }
  }
  const CString sep = kFieldSeparator;
  // The applicant is who asked (the request's header); a person the store
  // knows is named and kept as it knows him.
  const CString applicantIdText = Decimal(ResolveUserId(applicant, applicantId));
  const bool known = group_standing::IsStoredPerson(applicant, applicantId);
  const CString name = known ? group_standing::PersonName(applicant, applicantId) : At(f, 4);
  CString reply;
  for (const CString& field : {At(f, 0), At(f, 1), At(f, 2), name, g_SelfInfo.name, At(f, 8), At(f, 6), applicant,
                               applicantIdText, At(f, 7), At(f, 5), At(f, 9)}) {
    reply += field + sep;
  }
  const bool sent = own_packets::SendText(m_pMainClient, agree ? MSG_USER_JOINREQUESTAGREE : MSG_USER_JOINREQUESTREFUSE,
                                          reply, applicant, user_id::ToHeader(applicantId));
  if (sent) answered();
  // The new member is filed once the server has the agreement, and only
  // by the owner or a manager, whose agreement the server carries out.
  const int own = OwnMemberType(number, kind);
  if (!agree || !sent || (own != 0 && own != 1)) return;
  FileMember(number, kind, group_standing::GroupName(number, kind, At(f, 1)), applicant, applicantIdText,
             {name, At(f, 6), At(f, 7), At(f, 8), At(f, 9)});
  if (applicant != g_SelfInfo.account) {
    SendContactDataRequest(GetUserChgDateKey(applicantIdText, applicant, CString(), CString(), CString()) + sep);
  }
  if (CWnd* chat = GroupChat(number, kind)) {
    const RecordSet person = Rows(SO_GetUserNSAB, {applicantIdText, applicant});
    const RecordRow row = person.empty() ? RecordRow() : person[0];
    const CString status = StoredStatus(applicant, applicantIdText);
    define_by_wmk::GroupListItem member =
        known ? MemberItem(At(row, 0), At(row, 1), At(row, 2), At(row, 3), status, applicantIdText, applicant)
              : MemberItem(name, At(f, 5), At(f, 7), At(f, 6), At(f, 8), applicantIdText, applicant);
    chat->SendMessage(WM_GROUP_MEMBER_JOINED, reinterpret_cast<WPARAM>(&member), 0);
  }
}

void CMainWnd::OnJoinRequestAccepted(CString& body, CString& account, __int64& id, int flag) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag] {
    DoJoinRequestAccepted(body, account, id, flag);
  });
}

bool CMainWnd::DoJoinRequestAccepted(const CString& body, const CString& account, LONGLONG id, int replay) {
  const int end = body.Find(kRowSeparator);
  Fields f;
  if (!group_bodies::ReadTable(end >= 0 ? body.Left(end) : body, &f) || !IsGroupKey(At(f, 0), At(f, 1))) {
    return false;
  }
  // Only an application of the user's is accepted, in this run or an
  // earlier one; a replayed acceptance also of a group this sign-in's lists
  // hold, which brought the group and so end the application.
  const CString number = At(f, 0);
  const int kind = std::atoi(At(f, 1));
  const bool listed = replay != 0 && FindGroup(number, At(f, 1)) != nullptr;
  if (!m_GroupJoinsAsked.HasApplied(number, kind) && !listed) {
    LogWithoutStanding(MSG_USER_JOINACCEPTED, account, id);
    return false;
  }
  if (listed) m_GroupJoinsAsked.End(number, kind);
  const CString key = At(f, 0) + "?" + At(f, 1) + "?" + account + "?" + Decimal(id);
  const CString text = GBK("你被同意加入群--") + At(f, 2);
  if (replay == 0) WriteNoticeRow(account, id, text, "56");
  TrayIcon::StartFlash(*this);
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->CreateMsgBox(key, Notice("56", text), GBK("系统消息"), replay == 0, FromPeer(account, id));
  }
  return true;
}

void CMainWnd::OnJoinRequestRefused(CString& body, CString& account, __int64& id, int flag) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag] {
    DoJoinRequestRefused(body, account, id, flag);
  });
}

bool CMainWnd::DoJoinRequestRefused(const CString& body, const CString& account, LONGLONG id, int replay) {
  Fields f;
  if (!group_bodies::ReadSeparated(body, &f) || f.size() < 3) return false;
  // A live refusal answers an application the user sent (in this run or
  // an earlier one); a replayed one may answer an application sent from
  // another machine of his, and changes nothing else.
  if (!m_GroupJoinsAsked.TakeRefusal(At(f, 1), std::atoi(At(f, 0))) && replay == 0) {
    std::fprintf(stderr, "join refusal for group %s?%s from %s?%lld ignored: the user did not apply to it\n",
                 At(f, 1).GetString(), At(f, 0).GetString(), account.GetString(), static_cast<long long>(id));
    std::fflush(stderr);
    return false;
  }
  const CString key = At(f, 1) + "?" + At(f, 0) + "?" + account + "?" + Decimal(id);
  const CString text = GBK("你被拒绝加入群--") + At(f, 2);
  if (replay == 0) WriteNoticeRow(account, id, text, "57");
  TrayIcon::StartFlash(*this);
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->CreateMsgBox(key, Notice("57", text), GBK("系统消息"), replay == 0, FromPeer(account, id));
  }
  return true;
}

void CMainWnd::OnGroupInfoRows(CString& body) {
  RunOnUiThread([this, body] { DoGroupInfoRows(body); });
}

void CMainWnd::DoGroupInfoRows(const CString& body) {
  const int end = body.Find(kRowSeparator);
  const CString info = end >= 0 ? body.Left(end) : body;
  // The member part starts one character after the separator.
  const CString members = end >= 0 ? body.Mid(end + kRowSeparatorLength + 1) : CString();
  if (info.Left(7) != "nCount=") return;
  CString infoText = info;
  ReplyTable infoTable;
  infoTable.Parse(infoText);
  // The data of one group: the one its first row names, which the user
  // applied to, agreed to join or owns. Rows of other groups are left out.
  if (infoTable.GetSize() == 0) return;
  const ReplyRow first = infoTable.GetRow(0);
  const CString number = At(first, 0);
  const CString kind = At(first, 1);
  if (!IsGroupKey(number, kind)) return;
  if (!m_GroupJoinsAsked.HasAsked(number, std::atoi(kind)) && OwnMemberType(number, kind) != 0) {
    std::fprintf(stderr, "group data: a group the user did not ask to join; not stored\n");
    std::fflush(stderr);
    return;
  }
  if (!user_id::IsIdText(At(first, 4))) {
    // Listed, it would be a group under id 0, or several under one id.
    std::fprintf(stderr, "group data: the group's id is no id; not stored\n");
    std::fflush(stderr);
    return;
  }
  m_GroupJoinsAsked.End(number, std::atoi(kind));
  std::vector<ReplyRow> rows;
  for (int i = 0; i < infoTable.GetSize(); ++i) {
    ReplyRow row = infoTable.GetRow(i);
    if (At(row, 0) != number || At(row, 1) != kind) continue;
    row.resize(std::max<size_t>(row.size(), 6));  // the note may be missing
    rows.push_back(std::move(row));
  }
  login_loaders::BulkRows groups(std::move(rows));
  groups.LeaveOutRowsWithoutIds({4}, "group data: groups");
  if (BulkWrite(SO_LoginWriteGI, groups)) {
    if (FindGroup(number, kind) != nullptr) return;
    auto* group = new GroupItemInfo;
    group->groupId = ToId(At(first, 4));
    group->name = At(first, 2);
    group->groupNumber = number;
    group->kind = std::atoi(kind);
    AddListedGroup(group);
    if (CGroupWnd* panel = m_Panels.GroupPanel()) panel->AddGroupItem(group);
  }
  if (members.Left(7) != "nCount=") return;
  CString memberText = members;
  ReplyTable memberTable;
  memberTable.Parse(memberText);
  // A member is stored under his id: one whose id is no id is left out, and
  // so is a row of another group (its number and kind in columns 7 and 5).
  std::vector<ReplyRow> memberRows;
  for (int i = 0; i < memberTable.GetSize(); ++i) {
    ReplyRow row = memberTable.GetRow(i);
    if (At(row, 7) == number && At(row, 5) == kind) memberRows.push_back(std::move(row));
  }
  login_loaders::BulkRows stored(std::move(memberRows));
  stored.LeaveOutRowsWithoutIds({1}, "group data: members");
  if (!stored.Empty()) BulkWrite(SO_LoginWriteGM, stored);
}

// ---- membership changes ----------------------------------------------------------

void CMainWnd::OnInvitationAccepted(CString& body, CString& account, __int64& id, int flag) {
  (void)flag;
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] {
    if (DoGroupMemberJoined(body, account, id, 1) == MemberJoined::kShown) TrayIcon::StartFlash(*this);
  });
}

CMainWnd::MemberJoined CMainWnd::DoGroupMemberJoined(const CString& body, const CString& account, LONGLONG id,
                                                     int joinType) {
  Fields f;
  if (!group_bodies::ReadQuestion(body, &f) || f.size() < 6 || !IsGroupKey(At(f, 2), At(f, 0))) {
    return MemberJoined::kRefused;
  }
  const CString kind = At(f, 0);
  const CString number = At(f, 2);
  CString memberAccount = account;
  CString memberId = Decimal(id);
  if (FindGroup(number, kind) == nullptr) return MemberJoined::kRefused;
  // A replayed agreement is about a member this sign-in's lists show: the
  // one who sent it.
  if (joinType == 3 && StoredMemberType(number, kind, account, id) < 0) return MemberJoined::kRefused;
  if (joinType != 3) {
    // Stored under its id: "0" or a number past the 64-bit range would be
    // a member nobody is, or several on one row.
    if (f.size() < 12 || !user_id::IsIdText(At(f, 8))) return MemberJoined::kRefused;
    memberAccount = At(f, 7);
    memberId = Decimal(ToId(At(f, 8)));
    if (ToId(memberId) == g_SelfInfo.userId) return MemberJoined::kRefused;
    // An agreement names its sender as the new member and answers an
    // invitation the user sent him.
    if (joinType == 1 && (memberAccount != account || !user_id::Same(ToId(memberId), id) ||
                          !m_SentInvitations.Take(number, std::atoi(kind), account, id))) {
      return MemberJoined::kRefused;
    }
    FileMember(number, kind, At(f, 1), memberAccount, memberId,
               {joinType == 2 ? At(f, 4) : At(f, 3), At(f, 6), At(f, 9), At(f, 5), At(f, 11)});
    GroupWindowsFollow(number, kind);
    if (memberAccount != g_SelfInfo.account) {
      SendContactDataRequest(GetUserChgDateKey(memberId, memberAccount, CString(), CString(), CString()) +
                             kFieldSeparator);
    }
  }
  if (joinType == 1 || joinType == 3) {
    const CString key = number + "?" + kind + "?" + memberAccount + "?" + memberId;
    const CString text = group_standing::PersonName(memberAccount, ToId(memberId)) + GBK("同意加入群--") +
                         group_standing::GroupName(number, kind, At(f, 1));
    WriteNoticeRow(account, id, text, "49");
    if (m_pMsgBoxManage != nullptr)
      m_pMsgBoxManage->CreateMsgBox(key, Notice("49", text), GBK("系统消息"), joinType == 1, FromPeer(account, id));
  }
  if (CWnd* chat = GroupChat(number, kind)) {
    RecordSet person = Rows(SO_GetUserNSAB, {memberId, memberAccount});
    if (person.empty()) return MemberJoined::kTaken;
    const auto& row = person[0];
    // The state the store keeps (a peer's word about his own is not taken).
    const CString stored = StoredStatus(memberAccount, memberId);
    const CString status = stored.IsEmpty() ? At(f, 5) : stored;
    define_by_wmk::GroupListItem member =
        joinType == 4 ? MemberItem(At(f, 3), At(f, 10), At(f, 9), At(f, 6), status, memberId, memberAccount)
                      : MemberItem(At(row, 0), At(row, 1), At(row, 2), At(row, 3), status, memberId, memberAccount);
    chat->SendMessage(WM_GROUP_MEMBER_JOINED, reinterpret_cast<WPARAM>(&member), 0);
  }
  return MemberJoined::kShown;
}

void CMainWnd::OnGroupMemberChange(CString& body, CString& account, __int64& id, int* code) {
  if (code == nullptr) return;
  const int which = *code;
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), which] {
    if (!ActingMemberHasStanding(which, body, account, id)) {
      LogWithoutStanding(which, account, id);
      return;
    }
    switch (which) {
      case MSG_USER_GROUPJOINED4: DoGroupMemberJoined(body, account, id, 4); break;
      case MSG_USER_GROUPINFOCHANGED: OnGroupInfoChanged(body); break;
      case MSG_USER_GROUPJOINED2: DoGroupMemberJoined(body, account, id, 2); break;
      case MSG_USER_GROUPMEMBERREMOVED: DoMembersRemoved(body); break;
      case MSG_USER_GROUPROLECHANGED: OnMemberRoleChanged(body); break;
      default: break;
    }
  });
}

void CMainWnd::DoMembersRemoved(const CString& body) {
  Fields f;
  if (!group_bodies::ReadQuestion(body, &f) || !IsGroupKey(At(f, 1), At(f, 0)) || !IsNumber(At(f, 2))) return;
  const long long count = std::strtoll(At(f, 2), nullptr, 10);
  if (count < 0 || f.size() < 3 + 2 * static_cast<size_t>(count)) return;
  for (long long i = 0; i < count; ++i) {
    const CString& account = f[3 + 2 * i];
    const CString& id = f[4 + 2 * i];
    Run(SO_DeleteAMemberFromGroup, {At(f, 1), At(f, 0), account, id});
    if (CWnd* chat = GroupChat(At(f, 1), At(f, 0))) {
      CString key = account + "?" + id;
      chat->SendMessage(WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&key), 0);
    }
  }
  if (count > 0) GroupWindowsFollow(At(f, 1), At(f, 0));
}

bool CMainWnd::OnGroupInfoChanged(const CString& body) {
  Fields f;
  if (!group_bodies::ReadSeparated(body, &f) || !IsGroupKey(At(f, 0), At(f, 1))) return false;
  if (Run(SO_ModifyLocalGroupInfo, {At(f, 2), At(f, 3), At(f, 4), At(f, 0), At(f, 1)}) && !At(f, 2).IsEmpty()) {
    ShowGroupRenamed(At(f, 0), At(f, 1), At(f, 2));
  }
  return true;
}

bool CMainWnd::OnMemberRoleChanged(const CString& body) {
  Fields f;
  if (!group_bodies::ReadSeparated(body, &f) || !IsGroupKey(At(f, 1), At(f, 0)) || !IsNumber(At(f, 2)) ||
      !IsNumber(At(f, 4))) {
    return false;
  }
  Run(SO_UpdateGroupManage, {At(f, 2), At(f, 4), At(f, 1), At(f, 0), At(f, 3)});
  if (ToId(At(f, 4)) == g_SelfInfo.userId) {
    if (GroupItemInfo* group = FindGroup(At(f, 1), At(f, 0))) group->last = std::atoi(At(f, 2));
  }
  if (CWnd* chat = GroupChat(At(f, 1), At(f, 0))) {
    CString memberId = At(f, 4);
    CString type = At(f, 2);
    chat->SendMessage(WM_GROUP_MEMBERS_SET, reinterpret_cast<WPARAM>(&memberId), reinterpret_cast<LPARAM>(&type));
  }
  GroupWindowsFollow(At(f, 1), At(f, 0));
  return true;
}

// ---- departures and dissolution --------------------------------------------------

void CMainWnd::OnGroupDissolved(CString& body, CString& account, __int64& id, int flag) {
  (void)flag;
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] { DoGroupDissolved(body, account, id); });
}

bool CMainWnd::DoGroupDissolved(const CString& body, const CString& account, LONGLONG id) {
  if (IsOwnSender(account, id)) return false;  // the user's own dissolve: the panel removed the group
  Fields f;
  if (!group_bodies::ReadTable(body, &f) || !IsGroupKey(At(f, 0), At(f, 1))) return false;
  const CString number = At(f, 0);
  const CString kind = At(f, 1);
  // Only the owner dissolves his group (replayed too: a group dissolved
  // while the user was away keeps its stored members until then).
  if (StoredMemberType(number, kind, account, id) != 0) return false;
  const CString key = number + "?" + kind + "?" + account + "?" + Decimal(id);
  CString groupName = At(f, 2);
  CString userName;
  GetGroupAndUserName(number, kind, account, id, groupName, userName);
  const CString text = userName + GBK("解散群--") + groupName;
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->CreateMsgBox(key, Notice("54", text), GBK("系统消息"), true, FromPeer(account, id));
  }
  TrayIcon::StartFlash(*this);
  WriteNoticeRow(account, id, text, "54", At(f, 3));
  if (CWnd* chat = GroupChat(number, kind)) chat->PostMessage(WM_CLOSE, 0, 0);
  GroupWindowsGone(number, kind, text);
  if (CGroupWnd* panel = m_Panels.GroupPanel()) {
    panel->DeleteGroup(number, kind);
  } else if (GroupItemInfo* group = FindGroup(number, kind)) {
    RemoveListedGroup(group);
  }
  if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->DeleteRecentChat(kind, number, "1");
  Run(SO_DeleteFromGroup, {number, kind});
  return true;
}

void CMainWnd::OnGroupMemberQuit(CString& body, CString& account, __int64& id, int flag) {
  (void)flag;
  if (IsOwnSender(account, id)) return;  // the user's own quit: the panel removed the group
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] { DoGroupMemberQuit(body, account, id, true); });
}

bool CMainWnd::DoGroupMemberQuit(const CString& body, const CString& account, LONGLONG id, bool live) {
  Fields f;
  if (!group_bodies::ReadTable(body, &f) || !IsGroupKey(At(f, 0), At(f, 1))) return false;
  const CString number = At(f, 0);
  const CString kind = At(f, 1);
  // A member leaves; the owner cannot. A replayed quit may come after this
  // sign-in's lists left him out: then only the owner is refused.
  const int leaving = StoredMemberType(number, kind, account, id);
  if (leaving == 0 || (live && leaving < 0)) return false;
  RecordSet owner = Rows(SO_GetGroupManagerInfo, {number, kind});
  if (!owner.empty() && owner[0].size() > 1 && ToId(owner[0][0]) == g_SelfInfo.userId &&
      owner[0][1] == g_SelfInfo.account) {
    const CString key = number + "?" + kind + "?" + account + "?" + Decimal(id);
    CString groupName = At(f, 2);
    CString userName;
    GetGroupAndUserName(number, kind, account, id, groupName, userName);
    const CString text = userName + GBK("退出群--") + groupName;
    if (m_pMsgBoxManage != nullptr) {
      m_pMsgBoxManage->CreateMsgBox(key, Notice("53", text), GBK("系统消息"), true, FromPeer(account, id));
    }
    TrayIcon::StartFlash(*this);
    WriteNoticeRow(account, id, text, "53", At(f, 3));
  }
  if (CWnd* chat = GroupChat(number, kind)) {
    CString member = account + "?" + Decimal(id);
    chat->SendMessage(WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&member), 0);
  }
  Run(SO_DeleteAMemberFromGroup, {number, kind, account, Decimal(id)});
  GroupWindowsFollow(number, kind);
  return true;
}

void CMainWnd::OnRemovedFromGroup(CString& body, CString& account, __int64& id, int flag, int notice) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), flag, notice] {
    DoRemovedFromGroup(body, account, id, flag != 0, notice != 0);
  });
}

bool CMainWnd::DoRemovedFromGroup(const CString& body, const CString& account, LONGLONG id, bool writeRow,
                                  bool popup) {
  Fields f;
  if (!group_bodies::ReadQuestion(body, &f) || f.size() < 2 || !IsGroupKey(At(f, 0), At(f, 1))) return false;
  const CString number = At(f, 0);
  const CString kind = At(f, 1);
  if (!MayRemoveUser(number, kind, account, id)) return false;
  CString groupName;
  CString userName;
  GetGroupAndUserName(number, kind, account, id, groupName, userName);
  if (Run(SO_DeleteFromGroup, {number, kind})) {
    if (CGroupWnd* panel = m_Panels.GroupPanel()) {
      panel->DeleteGroup(number, kind);
    } else if (GroupItemInfo* group = FindGroup(number, kind)) {
      RemoveListedGroup(group);
    }
  }
  if (CWnd* chat = GroupChat(number, kind)) chat->PostMessage(WM_CLOSE, 0, 0);
  if (CRecentChatPersonWnd* recent = m_Panels.RecentPanel()) recent->DeleteRecentChat(kind, number, "1");
  CString text;
  text.Format(GBK("%s将你请出群--%s"), userName.GetString(), groupName.GetString());
  GroupWindowsGone(number, kind, text);
  const CString key = body + account + "?" + body;
  if (writeRow) WriteNoticeRow(account, id, text, "47");
  if (m_pMsgBoxManage != nullptr) {
    m_pMsgBoxManage->CreateMsgBox(key, Notice("47", text), GBK("系统消息"), popup, FromPeer(account, id));
  }
  CString recentKey = kind + "?" + number;
  CString recentKind = "1";
  ::SendMessage(HandOverWindow(), WM_RECENT_REMOVE, reinterpret_cast<WPARAM>(&recentKey),
                reinterpret_cast<LPARAM>(&recentKind));
  TrayIcon::StartFlash(*this);
  return true;
}

// ---- department groups ----------------------------------------------------------

void CMainWnd::OnDeptGroupCreated(CString& body, int code, int flag) {
  RunOnUiThread([this, body, code, flag] { DoDeptGroupCreated(body, code, flag != 0); });
}

void CMainWnd::DoDeptGroupCreated(const CString& body, int code, bool live) {
  if (live) {
    if (CGroupWnd* panel = m_Panels.GroupPanel()) {
      platform::ui::PostOwnedMessage(panel->GetSafeHwnd(), WM_GROUP_DATA_CHANGED, std::make_unique<CString>(body), 1);
    }
    if (code != MSG_USER_DEPTGROUPCREATED) return;
  }
  Fields f;
  if (!group_bodies::ReadTable(body, &f) || f.size() == 1) return;
  CString text;
  text.Format("%s%s%s", At(f, 7).GetString(), GBK("成功创建了部门群-"), At(f, 2).GetString());
  const CString key = At(f, 0) + "?" + At(f, 1);
  if (m_pMsgBoxManage != nullptr) m_pMsgBoxManage->CreateMsgBox(key, Notice("54", text), GBK("系统消息"), true);
}
