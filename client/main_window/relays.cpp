// The main window's relays (requests that send and return at once; their
// answers, when there are any, arrive as ordinary incoming codes), its small
// setters, the reconnect delay shared with the reconnect threads, and the
// stop of its worker threads.
//
// A relay refuses (-1, nothing sent) a null text or key, a missing link, and
// a packet that its link does not take; 0 otherwise. No relay waits, disables
// the application or keeps a result list.
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/settings.h"

using namespace protocol;

namespace {


CString* TextOf(WPARAM wParam) { return reinterpret_cast<CString*>(wParam); }

// A peer key: the account before the first "?", the user id in decimal
// after it (0 when it is not a number).
struct PeerKey {
  CString account;
  LONGLONG id = 0;
};

PeerKey SplitPeerKey(const CString& key) {
  PeerKey peer;
  int mark = key.Find('?');
  if (mark < 0) {
    peer.account = key;
    return peer;
  }
  peer.account = key.Left(mark);
  peer.id = std::strtoll(key.Mid(mark + 1).GetString(), nullptr, 10);
  return peer;
}

// A relay of the request text in wParam on `link`.
LRESULT RelayText(IServerLink* link, WORD code, WPARAM wParam) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  return own_packets::SendText(link, code, *text) ? 0 : -1;
}

}  // namespace

// ---- relays ----------------------------------------------------------------


LRESULT CMainWnd::OnChatQuery2478(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_CHATQUERY2478, wParam);
}
LRESULT CMainWnd::OnChatQuery2479(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_CHATQUERY2479, wParam);
}
LRESULT CMainWnd::OnChatQuery2480(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_CHATQUERY2480, wParam);
}
// The file-transfer library hands its offer over as characters.
LRESULT CMainWnd::OnLiveTransQuery(WPARAM wParam, LPARAM) {
  const char* body = reinterpret_cast<const char*>(wParam);
  if (body == nullptr) return -1;
  return own_packets::SendText(m_pMainClient, MSG_USER_LIVETRANSFILES, CString(body)) ? 0 : -1;
}
LRESULT CMainWnd::OnDeptGroupCreate(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_CREATEDEPTGROUP, wParam);
}
LRESULT CMainWnd::OnDeptGroupCreate2(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_CREATEDEPTGROUP, wParam);
}
LRESULT CMainWnd::OnTopicEnd(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_TOPICEND, wParam);
}
LRESULT CMainWnd::OnSend2439(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_SEND2439, wParam);
}
LRESULT CMainWnd::OnRecentSync(WPARAM wParam, LPARAM) {
  // The panel tells the server of every removal from the list (its own
  // menu's, and those asked of it): the last added may be gone.
  m_LastRecent.Forget();
  return RelayText(m_pMainClient, MSG_USER_RECENTSYNC, wParam);
}
LRESULT CMainWnd::OnSend2487(WPARAM wParam, LPARAM) {
  return RelayText(m_pMainClient, MSG_USER_SEND2487, wParam);
}
LRESULT CMainWnd::OnSend2058(WPARAM wParam, LPARAM) {
  return RelayText(GetSecondaryClient(), MSG_USER_SENDTEXT2058, wParam);
}

LRESULT CMainWnd::OnSystemMessageSend(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  // A system message goes to the server addressed to the sender himself.
  return own_packets::SendText(m_pMainClient, MSG_USER_SYSMSG, *text, g_SelfInfo.account,
                  user_id::ToHeader(g_SelfInfo.userId))
             ? 0
             : -1;
}

LRESULT CMainWnd::OnSend2319(WPARAM wParam, LPARAM lParam) {
  CString* key = TextOf(wParam);
  if (key == nullptr) return -1;
  PeerKey peer = SplitPeerKey(*key);
  CString body;
  body.Format("%d", static_cast<int>(lParam));
  return own_packets::SendText(m_pMainClient, MSG_USER_OFFLINEFILESEND, body, peer.account, user_id::ToHeader(peer.id))
             ? 0
             : -1;
}

LRESULT CMainWnd::OnSend2436(WPARAM wParam, LPARAM lParam) {
  CString* key = TextOf(wParam);
  auto* offer = reinterpret_cast<std::string*>(lParam);
  if (key == nullptr || offer == nullptr) return -1;
  PeerKey peer = SplitPeerKey(*key);
  // The files wait on the server for this offer alone: it is kept, taken or
  // not, until the server's transport has it, and goes again once the user
  // is signed in again (with the texts of the outbox, in order).
  return SendKeptText(MSG_USER_OFFLINEFILE, *offer, peer.account, user_id::ToHeader(peer.id), true) ? 0 : -1;
}

LRESULT CMainWnd::OnSend2431(WPARAM wParam, LPARAM lParam) {
  CString* key = TextOf(wParam);
  if (key == nullptr) return -1;
  PeerKey peer = SplitPeerKey(*key);
  CString body;
  if (lParam == kChatPersonText) {
    // To the person whose chat window is about to send.
    body = CString("0") + kFieldSeparator;
    return own_packets::SendText(m_pMainClient, MSG_USER_CHATTYPING, body, peer.account, user_id::ToHeader(peer.id))
               ? 0
               : -1;
  }
  if (lParam == kChatGroupText) {
    // The group (account and id of the key) travels in the body.
    body.Format("1%s%s%s%I64d%s", kFieldSeparator, peer.account.GetString(), kFieldSeparator,
                peer.id, kFieldSeparator);
    return own_packets::SendText(m_pMainClient, MSG_USER_CHATTYPING, body) ? 0 : -1;
  }
  return -1;
}

LRESULT CMainWnd::OnSend2403(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  CString body = g_SelfInfo.companyName + kFieldSeparator + g_SelfInfo.name + kFieldSeparator + *text;
  return own_packets::SendText(m_pMainClient, MSG_USER_ADDUNITFRIEND, body) ? 0 : -1;
}

bool CMainWnd::SendModuleIconRequest() {
  if (m_Login.ModuleList().IsEmpty()) return false;
  return own_packets::SendText(GetSecondaryClient(), MSG_USER_GETMODULEINFO, m_Login.ModuleList());
}

bool CMainWnd::RequestOfflineMessages() {
  // The loader and the second link's reconnect thread ask; the groups are
  // copied out of the list, which the user-interface thread changes.
  CString body;
  for (const ListedGroupKey& group : ListedGroupKeys()) {
    if (!body.IsEmpty()) body += ",";
    body.AppendFormat("''%s?%d''", group.groupNumber.GetString(), group.kind);
  }
  own_packets::SendText(GetSecondaryClient(), MSG_USER_GETOFFLINEMSGS, body);
  return true;
}

void CMainWnd::SendAddressBookChoice(CString selection) {
  // The picker closes itself after the choice.
  m_AddressBook.picker.Forget();
  if (selection == "-1") return;
  CString body = selection + m_AddressBook.contact + kFieldSeparator;
  LONGLONG receiver = std::strtoll(m_AddressBook.contact.GetString(), nullptr, 10);
  own_packets::SendText(m_pMainClient, MSG_USER_ADDRESSBOOKCHOICE, body, CString(), user_id::ToHeader(receiver));
}

bool SaveFriendToLocalDb(std::vector<CString>& row) {
  // The store command binds four texts: remark, friend id, group, enterprise.
  if (row.size() < 4) return false;
  ManageDb db(g_UserDb);
  return db.ExeOrders(SO_UpdateFriendTable, &row);
}

// ---- setters ---------------------------------------------------------------

LRESULT CMainWnd::OnSetGlobalNumber(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  g_LoginStatus = std::atoi(text->GetString());
  return 0;
}

LRESULT CMainWnd::OnSetGlobalText(WPARAM wParam, LPARAM) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  g_SelfInfo.signInPassword = *text;
  return 0;
}

LRESULT CMainWnd::OnGetFriendGroups(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(&g_FriendGroups);
}

LRESULT CMainWnd::OnStub521(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnStub608(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnStub650(WPARAM, LPARAM) { return 0; }
LRESULT CMainWnd::OnStub718(WPARAM, LPARAM) { return 0; }

// ---- reconnect delay -------------------------------------------------------

int CMainWnd::GetReconnectDelay() { return m_SecondLink.ReconnectDelay(); }

bool CMainWnd::SetReconnectReason(int reason, bool set) { return m_SecondLink.SetReconnectReason(reason, set); }
