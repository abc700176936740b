// Presence: the user's own status (sent as code 16, shown in the tray and
// stored), other people's states as they arrive one by one (codes 11, 13,
// 16, 17, 18, 2371, 2373, 2374, 2376) or in batches (2444, 2447, 2448), the
// loss of the link, and the per-contact timers that show an invisible
// person present for a while.
//
// States: 1 online, 2 busy, 3 away, 4 invisible, 5 offline, 6 account
// stopped, 7 enabled again (code 16 only).
//
// Each change goes to the store, to the person's open chat window (posted
// WM_CONTACT_STATE), to the group chat windows that list him (sent
// WM_GROUP_MEMBER_STATE) and to the panels that list him
// (PresencePainter). Every open window and every list shows what a freshly
// made one would: a group window reads the store as it opens, so every
// change the store takes reaches the open group windows too (one person's
// change as his new state, a batch by reading the store again); and a
// contact's sign-in or sign-out (17, 2371, 2373) reaches the lists that show
// him (friends, recent contacts, partners) as his other changes (16) do.
// One who signs out or loses his link (11, 2373, 2376) also leaves the
// running meeting (its host's going ends it), and his missed calls and the
// invitations to the meetings he hosts end; the loss of the user's own link
// ends his meeting and every missed call.
// Code handlers run on the receive-dispatch thread; the chat-window registry
// and the contact timers guard themselves, and chat windows are reached by
// handle only.
#include <cstdlib>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/contact_timer.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/bulk_rows.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

using namespace protocol;

namespace {

// The panels a state change is shown in.
using Panel = PresencePainter;
// The lists that show a contact (a friend, or a partner's person).
constexpr unsigned kContactLists = Panel::kFriendPanel | Panel::kRecentPanel | Panel::kPartnerPanel;

constexpr int kOnline = define_by_wmk::kStatusOnline;
constexpr int kInvisible = define_by_wmk::kStatusInvisible;
constexpr int kOffline = define_by_wmk::kStatusOffline;
constexpr int kStopped = define_by_wmk::kStateStopped;
// Tray status icons: connected, not connected.
constexpr UINT kConnectedIcon = 175;
constexpr UINT kDisconnectedIcon = 165;

int Number(const CString& text) { return std::atoi(text.GetString()); }

void Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

RecordSet Query(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

void PostState(const CString& key, int state) {
  if (HWND window = g_ChatWindowMap.Find(key)) ::PostMessage(window, WM_CONTACT_STATE, static_cast<WPARAM>(state), 0);
}

void SendMemberState(const CString& groupKey, int state, CString& memberKey) {
  if (HWND window = g_ChatWindowMap.Find(groupKey)) {
    ::SendMessage(window, WM_GROUP_MEMBER_STATE, static_cast<WPARAM>(state), reinterpret_cast<LPARAM>(&memberKey));
  }
}

// Stores a batch of states with one bulk write.
void WriteStates(SqlOrder order, std::vector<ReplyRow> rows) {
  if (rows.empty()) return;
  login_loaders::BulkRows(std::move(rows)).Write(g_UserDb, order);
}

}  // namespace

// ---- the user's own status -------------------------------------------------

void CMainWnd::OnStatusCommand(UINT id) {
  static constexpr struct {
    UINT id;
    int status;
  } kStatuses[] = {{32837, 1}, {32838, 2}, {32840, 3}, {32839, 4}};
  if (id == 32841) {
    OpenOwnDetails();
    return;
  }
  if (id == 32842) {
    OpenSystemSettings();
    return;
  }
  for (const auto& entry : kStatuses) {
    if (entry.id != id || entry.status == g_SelfInfo.status) continue;
    CString text;
    text.Format("%d", entry.status);
    own_packets::SendText(m_pMainClient, MSG_USER_STATUS, text);
    SetOwnStatus(entry.status);
    m_Presence.Show(g_SelfInfo.account, g_SelfInfo.userId, entry.status, Panel::kOrgTreePanel);
    Run(SO_UserLoginIn, {text, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)});
    CString self = user_id::PeerKey(g_SelfInfo.account, g_SelfInfo.userId);
    for (const ListedGroupKey& group : ListedGroupKeys()) {
      CString key;
      key.Format("%s?%d", group.groupNumber.GetString(), group.kind);
      SendMemberState(key, entry.status, self);
    }
  }
}

void CMainWnd::StoreOwnStatus() {
  // The loader and the second link's thread store it too.
  CString status;
  status.Format("%d", OwnStatus());
  Run(SO_UserLoginIn, {status, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)});
}

void CMainWnd::SetOwnStatusIcon(bool connected) {
  if (connected) {
    if (g_SelfInfo.signedIn) return;
    g_SelfInfo.signedIn = true;
    m_TrayIcon.SetStatusIcon(kConnectedIcon);
    CString status;
    status.Format("%d", g_SelfInfo.status);
    Run(SO_UserLoginIn, {status, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)});
    m_Presence.Show(g_SelfInfo.account, g_SelfInfo.userId, g_SelfInfo.status, Panel::kOrgTreePanel);
    // Signed in again after a loss: what the lost link never delivered.
    ResendUnacknowledgedTexts();
    OfferWaitingFilesAgain();
  } else {
    g_SelfInfo.signedIn = false;
    m_TrayIcon.SetStatusIcon(kDisconnectedIcon);
  }
  if (::IsWindow(GetSafeHwnd())) Invalidate(FALSE);
  m_TrayIcon.ShowStatus();
}

// ---- one person's state -----------------------------------------------------

LONGLONG CMainWnd::ResolveUserId(const CString& account, LONGLONG id) {
  {
    SectionGuard hold(g_ContactListsLock);
    for (const FriendInfo* person : g_Friends) {
      if (person->enterpriseNumber == account && user_id::Same(person->personId, id)) return person->personId;
    }
  }
  using define_by_wmk::CMemberInfo;
  if (account == g_SelfInfo.account) {
    SectionGuard hold(g_OrgMembersLock);
    for (const CMemberInfo* member : g_OrgMembers) {
      const LONGLONG memberId = user_id::FromText(member->slot[CMemberInfo::kPersonId]);
      if (user_id::Same(memberId, id)) return memberId;
    }
  }
  // The contact persons of company friends and partners, by their
  // company's account.
  const auto contactOf = [&account, id](const PartnerContactMap& contacts, LONGLONG* found) {
    const auto company = contacts.find(account);
    if (company == contacts.end() || company->second == nullptr) return false;
    for (const PartnerContactInfo* contact : *company->second) {
      if (contact != nullptr && user_id::Same(contact->personId, id)) {
        *found = contact->personId;
        return true;
      }
    }
    return false;
  };
  LONGLONG found = id;
  {
    SectionGuard hold(g_ContactListsLock);
    for (const auto& [group, members] : g_GroupMembers) {
      if (members == nullptr) continue;
      for (const CMemberInfo* member : *members) {
        const LONGLONG memberId = user_id::FromText(member->slot[CMemberInfo::kPersonId]);
        if (member->slot[CMemberInfo::kGroupField] == account && user_id::Same(memberId, id)) return memberId;
      }
    }
    if (contactOf(g_PartnerContacts, &found)) return found;
  }
  SectionGuard hold(g_PartnerListsLock);
  contactOf(g_BusinessPartnerContacts, &found);
  return found;
}

void CMainWnd::ApplyPersonState(const CString& account, LONGLONG headerId, int state, const CString& storedState,
                                unsigned steps, unsigned panels) {
  const LONGLONG id = ResolveUserId(account, headerId);
  CString key = user_id::PeerKey(account, id);
  if ((steps & kFriendRecord) != 0) {
    // The friend's record changes on the user-interface thread.
    RunOnUiThread([account, id, state] {
      SectionGuard hold(g_ContactListsLock);
      for (FriendInfo* person : g_Friends) {
        if (person->enterpriseNumber == account && user_id::Same(person->personId, id)) person->state = state;
      }
    });
  }
  m_Presence.Show(account, id, state, panels);
  if ((steps & kLogonSound) != 0 && state != kInvisible && state != kOffline) m_Sounds.Play(UserSounds::kLogon);
  Run(SO_UserLoginIn, {storedState, account, user_id::UserIdText(id)});
  if ((steps & kStoppedSocket) != 0 && state == kStopped) Run(SO_UpdateSocketid, {user_id::UserIdText(id)});
  // Every change reaches his open group windows, as the store has it.
  for (const std::vector<CString>& row : Query(SO_GetAllGroupFromOneUser, {user_id::UserIdText(id), account})) {
    if (row.size() >= 2) SendMemberState(row[0] + "?" + row[1], state, key);
  }
  if ((steps & kChatWindow) != 0) PostState(key, state);
  if ((steps & kStopTimer) != 0) contact_timer::Stop(*this, key);
  if ((steps & kPersonGone) != 0) {
    g_MediaUI.Media_UserNotOnlineExitMulitVedio(key);
    EndMissedCallsOf(key);
    EndInvitationsOf(account, headerId);
  }
}

void CMainWnd::OnContactStatusChanged(CString& body, CString& account, __int64& id) {  // 16
  ApplyPersonState(account, id, Number(body), body, kFriendRecord | kChatWindow | kStopTimer,
                   Panel::kFriendPanel | Panel::kFriendAccountMarks | Panel::kRecentPanel | Panel::kPartnerPanel);
}

void CMainWnd::OnContactPresence(CString& body, CString& account, __int64& id) {  // 17
  const int state = Number(body) < kInvisible ? Number(body) : kOffline;
  ApplyPersonState(account, id, state, body, kFriendRecord | kStoppedSocket | kChatWindow | kStopTimer,
                   kContactLists);
}

void CMainWnd::OnMemberStatusChanged(CString& body, CString& account, __int64& id) {  // 18
  ApplyPersonState(account, id, Number(body), body, kStopTimer,
                   Panel::kFriendPanel | Panel::kRecentPanel | Panel::kOrgTreePanel);
}

// A sign-out (2373, 2376) is a person gone, as code 11 is.
void CMainWnd::OnContactLoginState(CString& body, CString& account, __int64& id, int withState) {  // 2371, 2373
  ApplyPersonState(account, id, withState != 0 ? Number(body) : kOffline, body,
                   kFriendRecord | kStoppedSocket | kChatWindow | kStopTimer | (withState != 0 ? 0u : kPersonGone),
                   kContactLists);
}

void CMainWnd::OnMemberLoginState(CString& body, CString& account, __int64& id, int withState) {  // 2374, 2376
  ApplyPersonState(account, id, withState != 0 ? Number(body) : kOffline, body,
                   kChatWindow | (withState != 0 ? 0u : kPersonGone),
                   Panel::kFriendPanel | Panel::kRecentPanel | Panel::kOrgTreePanel);
}

LRESULT CMainWnd::OnContactState(WPARAM wParam, LPARAM lParam) {  // 13
  const auto* stateText = reinterpret_cast<const CString*>(wParam);
  const auto* key = reinterpret_cast<const CString*>(lParam);
  if (stateText == nullptr || key == nullptr) return 0;
  const int mark = key->Find('?');
  if (mark < 0) return 0;
  ApplyPersonState(key->Left(mark), user_id::FromText(key->Mid(mark + 1)), Number(*stateText), *stateText,
                   kLogonSound | kChatWindow | kStopTimer,
                   Panel::kFriendPanel | Panel::kRecentPanel | Panel::kOrgTreePanel | Panel::kPartnerPanel);
  return 0;
}

LRESULT CMainWnd::OnContactOffline(WPARAM wParam, LPARAM lParam) {  // 11
  const auto* account = reinterpret_cast<const CString*>(wParam);
  const auto* id = reinterpret_cast<const __int64*>(lParam);
  if (account == nullptr || id == nullptr) return 0;
  ApplyPersonState(*account, *id, kOffline, "0", kChatWindow | kStopTimer | kPersonGone,
                   Panel::kFriendPanel | Panel::kRecentPanel | Panel::kOrgTreePanel | Panel::kPartnerPanel);
  return 0;
}

// ---- batches ---------------------------------------------------------------

LRESULT CMainWnd::OnLineStates(WPARAM wParam, LPARAM) {  // 2444
  std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return -1;
  SetOwnStatusIcon(true);
  login_loaders::BulkRows rows = login_loaders::ParseRows(*text);
  std::vector<ReplyRow> kept;
  for (int i = 0; i < rows.Size(); ++i) {
    const int state = Number(rows.Field(i, 2));
    if (state == 0 || state == kInvisible || state == kOffline) continue;  // 0 reads as offline
    const CString& account = rows.Field(i, 0);
    const LONGLONG id = ResolveUserId(account, user_id::FromText(rows.Field(i, 1)));
    m_Presence.Show(account, id, state, Panel::kRecentPanel | Panel::kFriendPanel);
    if (state < kInvisible) PostState(user_id::PeerKey(account, id), state);
    kept.push_back(rows.Row(i));
  }
  WriteStates(SO_UpdateLineStates, std::move(kept));
  RefreshOpenGroupChats();
  return 0;
}

LRESULT CMainWnd::OnLocalMemberStates(WPARAM wParam, LPARAM) {  // 2447
  std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return -1;
  SetOwnStatusIcon(true);
  login_loaders::BulkRows rows = login_loaders::ParseRows(*text);
  std::vector<ReplyRow> kept = {{g_SelfInfo.account}};  // the writer's header row
  for (int i = 0; i < rows.Size(); ++i) {
    const int state = Number(rows.Field(i, 1));
    if (state == 0 || state == kInvisible || state == kOffline) continue;
    const LONGLONG id = ResolveUserId(g_SelfInfo.account, user_id::FromText(rows.Field(i, 0)));
    m_Presence.Show(g_SelfInfo.account, id, state, Panel::kOrgTreePanel);
    if (state < kInvisible) PostState(user_id::PeerKey(g_SelfInfo.account, id), state);
    kept.push_back(rows.Row(i));
  }
  if (kept.size() > 1) WriteStates(SO_UpdateLocalMemberStates, std::move(kept));
  RefreshOpenGroupChats();
  return 0;
}

LRESULT CMainWnd::OnLineStatesRefresh(WPARAM wParam, LPARAM) {  // 2448
  std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text == nullptr) return -1;
  login_loaders::BulkRows rows = login_loaders::ParseRows(*text);
  if (rows.Empty()) return 0;
  std::vector<ReplyRow> all;
  for (int i = 0; i < rows.Size(); ++i) all.push_back(rows.Row(i));
  WriteStates(SO_UpdateLineStates, std::move(all));
  for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
    CString groupKey;
    groupKey.Format("%s?%d", group->groupNumber.GetString(), group->kind);
    if (g_ChatWindowMap.Find(groupKey) == nullptr) continue;
    for (int i = 0; i < rows.Size(); ++i) {
      if (rows.Field(i, 4) != group->groupNumber) continue;
      int state = Number(rows.Field(i, 2));
      if (state == 0 || state > kOffline) state = kOffline;
      CString key = user_id::PeerKey(rows.Field(i, 0), user_id::FromText(rows.Field(i, 1)));
      if (state < kInvisible) PostState(key, state);
      SendMemberState(groupKey, state, key);
    }
  }
  return 0;
}


// ---- the loss of the link --------------------------------------------------

LRESULT CMainWnd::OnAllContactsOffline(WPARAM, LPARAM) {
  for (int id : g_ContactTimers.Clear()) KillTimer(static_cast<UINT_PTR>(id));
  SetOwnStatusIcon(false);
  Run(SO_UpdataAllState, {"0"});
  m_Presence.ShowAllOffline();
  std::vector<CString> groupKeys;
  for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
    CString key;
    key.Format("%s?%d", group->groupNumber.GetString(), group->kind);
    groupKeys.push_back(key);
  }
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
    if (window == nullptr) continue;
    if (std::find(groupKeys.begin(), groupKeys.end(), key) != groupKeys.end()) {
      ::SendMessage(window, WM_ALL_OFFLINE_CHAT, 0, 0);
    } else {
      ::PostMessage(window, WM_CONTACT_STATE, kOffline, 0);
    }
  }
  // What cannot go on without the link ends, as the two-party calls of the
  // chat windows just told do.
  LeaveMeetingOnLinkLoss();
  EndAllMissedCalls();
  return 0;
}

// ---- per-contact timers ----------------------------------------------------

void CMainWnd::StartContactTimer(const CString& key) { contact_timer::Start(*this, key); }

LRESULT CMainWnd::OnStartContactTimer(WPARAM wParam, LPARAM) {
  const auto* key = reinterpret_cast<const CString*>(wParam);
  if (key == nullptr || g_ContactTimers.Has(*key)) return 0;
  const int mark = key->Find('?');
  const CString account = mark >= 0 ? key->Left(mark) : *key;
  const LONGLONG id = mark >= 0 ? user_id::FromText(key->Mid(mark + 1)) : 0;
  StartContactTimer(*key);
  m_Presence.Show(account, id, kOnline,
                  Panel::kRecentPanel | Panel::kFriendPanel |
                      (account == g_SelfInfo.account ? Panel::kOrgTreePanel : 0u));
  return 0;
}

void CMainWnd::RevealInvisibleSender(const CString& key) {
  const int mark = key.Find('?');
  if (mark < 0) return;
  const CString account = key.Left(mark);
  const LONGLONG id = user_id::FromText(key.Mid(mark + 1));
  if (account == g_SelfInfo.account) {
    using define_by_wmk::CMemberInfo;
    int colleagueState = 0;  // 0: no colleague of that id
    {
      SectionGuard hold(g_OrgMembersLock);
      for (const CMemberInfo* member : g_OrgMembers) {
        if (!user_id::Same(user_id::FromText(member->slot[CMemberInfo::kPersonId]), id)) continue;
        colleagueState = Number(member->slot[CMemberInfo::kPresence]);
        break;
      }
    }
    if (colleagueState == kInvisible) {
      StartContactTimer(key);
      m_Presence.Show(account, id, kOnline, Panel::kFriendPanel | Panel::kOrgTreePanel);
      return;
    }
  }
  int friendState = 0;  // 0: not a friend
  {
    SectionGuard hold(g_ContactListsLock);
    for (const FriendInfo* person : g_Friends) {
      if (person->enterpriseNumber != account || !user_id::Same(person->personId, id)) continue;
      friendState = person->state;
      break;
    }
  }
  if (friendState != kInvisible || g_ContactTimers.Has(key)) return;
  StartContactTimer(key);
  m_Presence.Show(account, id, kOnline, Panel::kFriendPanel);
}

void CMainWnd::OnContactTimer(UINT_PTR id) {
  CString key;
  if (!g_ContactTimers.TakeById(static_cast<int>(id), &key)) return;
  PostState(key, kInvisible);
  const int mark = key.Find('?');
  const CString account = mark >= 0 ? key.Left(mark) : key;
  m_Presence.Show(account, user_id::FromText(key.Mid(mark + 1)), kInvisible,
                  Panel::kRecentPanel | Panel::kFriendPanel |
                      (account == g_SelfInfo.account ? Panel::kOrgTreePanel : 0u));
}
