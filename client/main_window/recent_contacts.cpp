// The recent contacts as the main window keeps them: persons and groups
// added when chats happen, entries removed on request (WM_RECENT_REMOVE),
// the list filled again from the store after a sign-in. Whatever takes
// entries out (the panel tells the server of each removal through
// WM_RECENT_SYNC) or fills the list again makes LastRecent forget the last
// added, so the next message puts its sender on top again.
// The panel changes on the user-interface thread only; the receive threads
// reach it through RunOnUiThread.
#include "client/main_window/main_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/user_id.h"

// The panel finds the person in the store by his whole id, which a key
// built from a received header lacks when his id needs 32 bits or more.
void CMainWnd::AddRecentPerson(const CString& given) {
  const int mark = given.Find('?');
  if (mark < 0) return;
  const CString account = given.Left(mark);
  const CString id = user_id::UserIdText(ResolveUserId(account, user_id::FromText(given.Mid(mark + 1))));
  if (!m_LastRecent.TakePerson(account + "?" + id)) return;
  RunOnUiThread([this, account, id] {
    if (CRecentChatPersonWnd* panel = m_Panels.RecentPanel()) panel->AddRecentChatPerson(account, id, "0");
  });
}

void CMainWnd::AddRecentGroup(const CString& key) {
  if (!m_LastRecent.TakeGroup(key)) return;
  RunOnUiThread([this, key] {
    CRecentChatPersonWnd* panel = m_Panels.RecentPanel();
    const int mark = key.Find('?');
    if (panel != nullptr && mark >= 0) panel->AddRecentChatPerson(key.Mid(mark + 1), key.Left(mark), "1");
  });
}

void CMainWnd::ReloadRecentContacts() {
  m_LastRecent.Forget();
  if (CRecentChatPersonWnd* panel = m_Panels.RecentPanel()) panel->ReloadRecentChat();
}

LRESULT CMainWnd::OnRecentRemove(WPARAM wParam, LPARAM lParam) {
  auto* key = reinterpret_cast<CString*>(wParam);
  auto* kind = reinterpret_cast<CString*>(lParam);
  if (key == nullptr || key->IsEmpty()) return 0;
  const int mark = key->Find('?');
  const CString first = mark >= 0 ? key->Left(mark) : *key;
  const CString second = mark >= 0 ? key->Mid(mark + 1) : CString();
  if (CRecentChatPersonWnd* panel = m_Panels.RecentPanel()) {
    panel->DeleteRecentChat(first, second, kind != nullptr ? *kind : CString());
  }
  return 0;
}
