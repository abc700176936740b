// The business-partner page of the main window: making the panel, telling
// it of presence, and asking for a partner company's data.
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"

using namespace protocol;

std::unique_ptr<CWnd> CMainWnd::MakePartnerPanel() {
  auto panel = std::make_unique<CBusinessFriendWnd>();
  panel->SetMainWnd(this);
  panel->SetBusinessLevel(g_BusinessLevel.load());
  panel->SetQuitEvent(GetQuitEvent());
  if (!panel->Create(CBusinessFriendWnd::kTemplateId, this)) return nullptr;
  return panel;
}

CBusinessFriendWnd* CMainWnd::GetPartnerPanel() const { return m_Panels.PartnerPanel(); }

bool CMainWnd::HasPartnerPanel() const { return GetPartnerPanel() != nullptr; }

void CMainWnd::RequestCompanyData(const CString& enterprise) {
  const CString key = GetBusChgDateKey(enterprise);
  if (key.IsEmpty()) return;
  own_packets::SendText(m_SecondLink.Link(), MSG_USER_GETCONTACTDATA, key);
}
