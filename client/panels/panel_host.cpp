/*
 * Gives the host calls do-nothing defaults, so a panel can call its host without a null check.
 */
#include "client/panels/panel_host.h"

namespace {

// PanelHost's constructor is protected, so the defaults can only be used through a derived class.
class NoHost final : public PanelHost {};

}  // namespace

// Built on the first call and shared; it has no state to mix up.
PanelHost& PanelHost::None() {
  static NoHost none;
  return none;
}

CWnd* PanelHost::HostWnd() { return nullptr; }

CWnd* PanelHost::OpenChatWithPerson(const CString&, const CString&, int) { return nullptr; }

CWnd* PanelHost::OpenChatWithGroup(const CString&, const CString&, const CString&) { return nullptr; }

CWnd* PanelHost::OpenChatByName(const CString&, int) { return nullptr; }

bool PanelHost::HasFriend(const CString&, const CString&) { return false; }

void PanelHost::OpenCategoryWnd(const define_by_wmk::CMemberInfo&, const CString&, const CString&, int) {}
void PanelHost::FriendGroupsChanged() {}

void PanelHost::GetCurrentUserLimit(const CString&, const CString&) {}

void PanelHost::RequestCompanyData(const CString&) {}

bool PanelHost::RequestUnitFriend(const CString&, const CString&) { return false; }

void PanelHost::SendAddressBookChoice(CString) {}
