// Friend categories: every friend is filed in one of the user's friend
// groups. Whenever a friend is to be added, the category window of the
// person is opened (at most one per person, kept in g_GroupInfoWnds under
// the peer key account "?" id until it closes or its choice is filed), and
// its choice comes back as WM_ADD_FRIEND (or, for requests, as a friend
// request or an acceptance; friend_requests.cpp).
//
// Category-window modes: 0 add a contact (WM_ADD_FRIEND), 1 and 2 ask for a
// friend (without and with a verification message), 3 accept a request
// (one closed without a choice queues the request's notice again). Open
// windows list the friend groups as they are now (FriendGroupsChanged).
// The user's own adds ask (PanelHost::kAskFriendMode): a friend filed here
// alone would be gone at the next sign-in, whose friend list is the
// server's, and the server keeps a friend once he has agreed.
//
// User-interface thread.
#include <cstdlib>

#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "platform/text/gbk.h"

using namespace protocol;
using define_by_wmk::CMemberInfo;

namespace {

// True when the first column of the first row is a non-zero number.
bool FirstCountNonZero(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr || rows->empty() || rows->front().empty()) return false;
  return std::atoi(rows->front()[0].GetString()) != 0;
}

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

}  // namespace

void CMainWnd::OpenCategoryWnd(const CMemberInfo& person, const CString& key, const CString& text, int mode) {
  auto open = g_GroupInfoWnds.find(key);
  if (open != g_GroupInfoWnds.end() && open->second != nullptr && ::IsWindow(open->second->GetSafeHwnd())) {
    open->second->ShowWindow(SW_RESTORE);
    return;
  }
  ShowGroupInfoWnd factory;
  DispGroupInfoWnd* window = factory.CreateGroupInfoWnd(ListedCopy(g_FriendGroups), person, this, text, mode, true);
  if (window == nullptr) return;
  g_GroupInfoWnds[key] = window;
  window->ShowWindow(SW_SHOW);
}

LRESULT CMainWnd::OnAddContact(WPARAM wParam, LPARAM lParam) {
  const auto* text = reinterpret_cast<const CString*>(wParam);
  if (text == nullptr) return 0;
  auto* owner = reinterpret_cast<CWnd*>(lParam);
  const int first = text->Find('?');
  if (first < 0) return 0;
  const int second = text->Find('?', first + 1);
  const CString account = text->Left(first);
  const CString id = second < 0 ? text->Mid(first + 1) : text->Mid(first + 1, second - first - 1);
  const CString name = second < 0 ? CString() : text->Mid(second + 1);
  if (IsFriend(account, id)) {
    g_YarrickMgr.ShowMessageBox(GBK("该好友已经存在"), 0, owner, true);
    return 0;
  }
  auto limit = g_ParamLimits.find(g_PS_FN);
  if (limit != g_ParamLimits.end() && static_cast<int>(CountFriends()) >= limit->second) {
    g_YarrickMgr.ShowMessageBox(GBK("好友数已达到上限!"), 0, owner, true);
    return 0;
  }
  CMemberInfo person;
  person.slot[CMemberInfo::kName] = name;
  person.slot[CMemberInfo::kPersonId] = id;
  person.slot[kCategoryAccountSlot] = account;
  OpenCategoryWnd(person, account + "?" + id, CString(), kAskFriendMode);
  return 0;
}

LRESULT CMainWnd::OnChooseCategory(WPARAM wParam, LPARAM) {
  const auto* texts = reinterpret_cast<const CString*>(wParam);
  if (texts == nullptr) return 0;
  CMemberInfo person;
  person.slot[CMemberInfo::kName] = texts[0];
  person.slot[CMemberInfo::kPersonId] = texts[2];
  person.slot[kCategoryAccountSlot] = texts[3];
  OpenCategoryWnd(person, texts[3] + "?" + texts[2], CString(), kAskFriendMode);
  return 0;
}

LRESULT CMainWnd::OnChooseFriendCategory(WPARAM wParam, LPARAM) {
  const auto* text = reinterpret_cast<const CString*>(wParam);
  if (text == nullptr) return 0;
  CString fields[5];
  int at = 0;
  for (CString& field : fields) ReplyTable::GetToken(*text, field, kFieldSeparator, kFieldSeparatorLength, at);
  CMemberInfo person;
  person.slot[CMemberInfo::kPersonId] = fields[0];
  person.slot[kCategoryAccountSlot] = fields[1];
  person.slot[CMemberInfo::kName] = fields[2];
  person.slot[24] = IdText(g_SelfInfo.companyId);
  person.slot[25] = g_SelfInfo.companyName;
  OpenCategoryWnd(person, fields[1] + "?" + fields[0], fields[4], fields[3] == "1" ? 2 : 1);
  return 0;
}

void CMainWnd::FriendGroupsChanged() {
  const std::list<define_by_wmk::UserGroupInfo*> groups = ListedCopy(g_FriendGroups);
  for (const auto& [key, open] : g_GroupInfoWnds) {
    auto* window = dynamic_cast<DispGroupInfoWnd*>(open);
    // A partner-group window lists partner groups: none of these.
    if (window != nullptr && !window->IsPartnerForm() && ::IsWindow(window->GetSafeHwnd())) window->SetGroups(groups);
  }
}

LRESULT CMainWnd::OnCategoryWndClosed(WPARAM wParam, LPARAM) {
  const auto* key = reinterpret_cast<const CString*>(wParam);
  if (key == nullptr) return 0;
  const auto open = g_GroupInfoWnds.find(*key);
  if (open == g_GroupInfoWnds.end()) return 0;
  // A request closed without a choice is not lost: its notice comes back,
  // to be answered later.
  const auto* window = dynamic_cast<const DispGroupInfoWnd*>(open->second);
  if (window != nullptr && window->IsPartnerForm()) {
    KeepUnitFriendRequestAnswerable(*key);
  } else if (window != nullptr && window->GetMode() == kAcceptFriendMode) {
    const int mark = key->Find('?');
    if (mark > 0) KeepFriendRequestAnswerable(key->Left(mark), key->Mid(mark + 1), window->GetText());
  }
  g_GroupInfoWnds.erase(open);
  return 0;
}

LRESULT CMainWnd::OnAddFriend(WPARAM wParam, LPARAM lParam) {
  const auto* keyText = reinterpret_cast<const CString*>(wParam);
  const auto* groupText = reinterpret_cast<const CString*>(lParam);
  if (keyText == nullptr || keyText->IsEmpty()) return 0;
  const CString key = *keyText;
  if (groupText == nullptr || groupText->IsEmpty()) {
    g_GroupInfoWnds.erase(key);
    return 0;
  }
  const int mark = key.Find('?');
  const LONGLONG chosen = std::strtoll(groupText->GetString(), nullptr, 10);
  bool known = false;
  {
    SectionGuard hold(g_ContactListsLock);
    for (const define_by_wmk::UserGroupInfo* group : g_FriendGroups) known |= group->groupId == chosen;
  }
  if (mark <= 0 || !known) {
    // No such person or group of the user's (a malformed or hostile answer):
    // nothing is filed.
    g_GroupInfoWnds.erase(key);
    return 0;
  }
  const CString account = key.Left(mark);
  const CString idText = key.Mid(mark + 1);
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  const LONGLONG groupId = std::strtoll(groupText->GetString(), nullptr, 10);
  if (account != g_SelfInfo.account) {
    // A person of another company: his contact data come on the second link.
    const CString dateKey = GetUserChgDateKey(idText, account, CString(), CString(), CString());
    own_packets::SendText(GetSecondaryClient(), MSG_USER_GETCONTACTDATA, dateKey);
  }
  {
    SectionGuard hold(g_ContactListsLock);
    for (const FriendInfo* f : g_Friends) {
      if (f->friendGroupId == groupId && f->personId == id && f->enterpriseNumber == account) return 0;
    }
  }
  const std::vector<CString> contact = GetPersonContactInfo(account, idText);
  if (contact.size() < 8) {
    g_GroupInfoWnds.erase(key);
    g_YarrickMgr.ShowMessageBox(GBK("好友信息不完整,加好友失败!"), 0, this, true);
    return 0;
  }
  auto* added = new FriendInfo;  // g_Friends' records are freed by their remover
  added->personId = id;
  added->name = contact[0];
  added->employeeNumber = contact[1];
  added->state = std::atoi(contact[6].GetString());
  added->enterpriseNumber = account;
  added->friendGroupId = groupId;
  {
    SectionGuard hold(g_ContactListsLock);
    g_Friends.push_back(added);
  }
  if (CUserFriendWnd* friends = m_Panels.FriendList()) {
    std::vector<CString> texts = {contact[0], contact[1], account, idText, contact[6], contact[7], contact[5]};
    CString group = *groupText;
    friends->SendMessage(WM_FRIEND_INSERT, reinterpret_cast<WPARAM>(&texts), reinterpret_cast<LPARAM>(&group));
  }
  {
    std::vector<CString> row = {contact[0], idText, *groupText, account};
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_UpdateFriendTable, &row);
  }
  if (CUserFriendWnd* friends = m_Panels.FriendList()) friends->ItemStateChg(account, id, added->state);
  g_GroupInfoWnds.erase(key);
  return 0;
}

bool CMainWnd::IsNotPersonFriend(const CString& account, const CString& id) {
  return !FirstCountNonZero(SO_CheckPersonFriend, {id, account});
}

// The trade number is the tab of the business-partner panel that the
// conversation began from, on whichever side began it: "0" a company
// friend, "1" a supplier, "2" a customer. Under "0" the sender must be bound
// to a company friend of his company; under any other number his company
// must be one the store knows (any employee of a partner may open the trade
// window from his partner tab, and the store knows the user's own company
// too).
bool CMainWnd::IsNotBusinessFriend(const CString& account, const CString& id, const CString& number) {
  return !FirstCountNonZero(SO_CheckBusinessFriend, {id, account, number});
}

void CMainWnd::AddSenderToStrangers(define_by_wmk::ChatMsg& msg) {
  const CString account = msg.senderAccount;
  if (account.IsEmpty() || msg.senderId.IsEmpty()) return;
  // The store knows a friend by his whole id; the header carried its low
  // 32 bits.
  const CString id = IdText(ResolveUserId(account, user_id::FromText(msg.senderId)));
  if (!IsNotPersonFriend(account, id)) return;
  for (const define_by_wmk::UserGroupInfo* group : ListedCopy(g_FriendGroups)) {
    if (group->name != GBK("陌生人")) continue;
    CString key = account + "?" + id;
    CString groupId = IdText(group->groupId);
    OnAddFriend(reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&groupId));
    return;
  }
}
