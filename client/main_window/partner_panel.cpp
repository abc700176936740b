// The business-partner page of the main window: making the panel, telling
// it of presence, and asking for a partner company's data.
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"

using namespace protocol;

void CMainWnd::RequestCompanyData(const CString& enterprise) {
  const CString key = GetBusChgDateKey(enterprise);
  if (key.IsEmpty()) return;
  own_packets::SendText(m_SecondLink.Link(), MSG_USER_GETCONTACTDATA, key);
}
