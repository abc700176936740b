// The recent contacts as the main window keeps them: persons and groups
// added when chats happen, entries removed on request (WM_RECENT_REMOVE).
// The panel changes on the user-interface thread only; the receive threads
// reach it through RunOnUiThread.
#include "client/main_window/main_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"

void CMainWnd::AddRecentPerson(const CString& key) {
  if (!m_LastRecent.TakePerson(key)) return;
  RunOnUiThread([this, key] {
    CRecentChatPersonWnd* panel = m_Panels.RecentPanel();
    const int mark = key.Find('?');
    if (panel != nullptr && mark >= 0) panel->AddRecentChatPerson(key.Left(mark), key.Mid(mark + 1), "0");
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
