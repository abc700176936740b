// The friend list page of the main window: making the panel, telling it of
// states, and the friend-delete request it sends.
#include <cstdlib>

#include "client/main_window/main_wnd.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"

using namespace protocol;

int CMainWnd::AddFriendPage() {
  auto panel = std::make_unique<CUserFriendWnd>();
  if (panel->Create(CUserFriendWnd::kTemplateId, this)) {
    panel->SetMainWnd(this);
    m_Panels.friends = std::move(panel);
  } else {
    m_Panels.friends.reset();
  }
  PageItem page;
  page.window = m_Panels.friends.get();
  m_PageTabs.items.push_back(page);
  return static_cast<int>(m_PageTabs.items.size()) - 1;
}

LRESULT CMainWnd::OnDeleteFriendRequest(WPARAM wParam, LPARAM lParam) {
  auto* result = reinterpret_cast<ResultTexts*>(lParam);
  auto* payload = reinterpret_cast<CString*>(wParam);
  if (result == nullptr || payload == nullptr || m_pMainClient == nullptr) return -1;
  CString account;
  CString idText;
  int at = 0;
  ReplyTable::GetField(*payload, account, at);
  ReplyTable::GetField(*payload, idText, at);
  // The whole id: the header takes its low 32 bits, the server knows the
  // person by account and id.
  const LONGLONG id = std::strtoll(idText.GetString(), nullptr, 10);
  return SendSyncRequest(MSG_USER_DELFRIEND, payload, user_id::ToHeader(id), account, result);
}
