/*
 * Turns the generic panel slots into pointers to concrete panel types, which needs the full class
 * definitions included here; the slots keep ownership.
 */
#include "client/main_window/main_panels.h"

#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/modules/jq_and_ozt_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"

// Unchecked cast: another type in this slot would be undefined behaviour, not null as in the
// getters below.
CUserFriendWnd* MainPanels::FriendList() const {
  // The slot only ever holds the friend list panel (AddFriendPage).
  return static_cast<CUserFriendWnd*>(friends.get());
}

CLocalFrameWnd* MainPanels::OrgTree() const {
  // An empty slot casts to null, so the window test below never dereferences null.
  auto* tree = dynamic_cast<CLocalFrameWnd*>(localOrg.get());
  return tree != nullptr && ::IsWindow(tree->GetSafeHwnd()) ? tree : nullptr;
}

CBusinessFriendWnd* MainPanels::PartnerPanel() const { return dynamic_cast<CBusinessFriendWnd*>(partners.get()); }

CGroupWnd* MainPanels::GroupPanel() const { return dynamic_cast<CGroupWnd*>(groups.get()); }

CRecentChatPersonWnd* MainPanels::RecentPanel() const { return dynamic_cast<CRecentChatPersonWnd*>(recent.get()); }

CJqAndOztWnd* MainPanels::PlatformLinks() const { return dynamic_cast<CJqAndOztWnd*>(platformLinks.get()); }
