/*
 * Turns part of a caption, written in UTF-8, into a client point that a test can click in one of
 * the main window's panels. The list panels share one search over their rows, each supplying its
 * own way to read a caption; the organisation tree is walked instead, and closed departments above
 * the match are opened by double clicks. The lookups read the live main window, so sign-in comes
 * first. A point holds only until the panel scrolls or its rows change.
 */
#include <functional>
#include <vector>

#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "outside/Morvant/zq_ach_tree.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace journeys {

std::string U8(const CString& gbk) { return platform::text::GbkToUtf8(std::string(gbk.GetString())); }

// Only appends, so an override can call this first and add its own rows after it, as LongListTest
// does.
void JourneyTest::ShapeCompany(companydata::CompanyData& company) {
  company.friendGroups.push_back({1001, 4, "空分组"});
  company.companyFriendGroups.push_back({3, "空分组", 2});
  company.recents.push_back({1001, false, 1006, "2026-01-05 08:00:00"});
  company.groups.push_back({304, "600004", 1, "读书会", "每月一本书", ""});
  company.groupMembers.push_back({304, 1003, 1, ""});
  company.groupMembers.push_back({304, 1001, 0, ""});
}

int JourneyTest::PageOf(Panel panel) {
  switch (panel) {
    case Panel::kFriends: return main_wnd_->Pages().friends;
    case Panel::kRecent: return main_wnd_->Pages().recent;
    case Panel::kGroups: return main_wnd_->Pages().groups;
    case Panel::kPartners: return main_wnd_->Pages().partners;
    case Panel::kOrg: return main_wnd_->Pages().localOrg;
  }
  return -1;
}

bool JourneyTest::RowPoint(Panel panel, const std::string& row, HWND* list, POINT* at) {
  CListBox* box = nullptr;
  std::function<std::string(int)> caption;
  switch (panel) {
    case Panel::kFriends: {
      UserList& l = main_wnd_->Panels().FriendList()->GetList();
      box = &l;
      caption = [&l](int i) { return U8(l.GetRow(i)->caption); };
      break;
    }
    case Panel::kRecent: {
      RecentChatPerson& l = main_wnd_->Panels().RecentPanel()->GetList();
      box = &l;
      caption = [&l](int i) {
        const define_by_wmk::RecentChatInfo* info = l.GetInfo(i);
        if (info == nullptr) return std::string();
        if (info->Person() != nullptr) return U8(info->Person()->caption);
        return info->Group() != nullptr ? U8(info->Group()->name) : std::string();
      };
      break;
    }
    case Panel::kGroups: {
      GroupList& l = main_wnd_->Panels().GroupPanel()->GetList();
      box = &l;
      caption = [&l](int i) { return l.GetGroup(i) != nullptr ? U8(l.GetGroup(i)->name) : std::string(); };
      break;
    }
    case Panel::kPartners: {
      CBusinessFriendWnd* p = main_wnd_->Panels().PartnerPanel();
      // Only the tab now in front is searched; a partner on another tab is not found.
      CBusFriendList& l = p->GetList(p->GetCurrentTab());
      box = &l;
      caption = [&l](int i) { return U8(l.GetRow(i)->caption); };
      break;
    }
    case Panel::kOrg:
      // Must return here: box stays null for the tree, and the code below dereferences it.
      return TreeRowPoint(row, list, at);
  }
  *list = box->GetSafeHwnd();
  CRect client;
  box->GetClientRect(&client);
  // Handled before the search because an empty string is found in every caption and would pick row
  // 0. The point lies 6 pixels above the bottom edge, so it is blank only while the rows end
  // higher up.
  if (row.empty()) {
    *at = POINT{30, client.bottom - 6};
    return true;
  }
  std::string rows;
  for (int i = 0; i < box->GetCount(); ++i) {
    rows += caption(i) + " | ";
    if (caption(i).find(row) == std::string::npos) continue;
    CRect rect;
    box->GetItemRect(i, &rect);
    *at = POINT{rect.left + 60, rect.top + rect.Height() / 2};
    // Nothing scrolls the list: a matching row outside the client area gives false, without the
    // failure text below.
    return client.PtInRect(*at) != FALSE;
  }
  ADD_FAILURE() << "the rows: " << rows;
  return false;
}

bool JourneyTest::TreeRowPoint(const std::string& row, HWND* list, POINT* at) {
  ZqAchTree& tree = main_wnd_->Panels().OrgTree()->GetTreeCtrl();
  *list = tree.GetSafeHwnd();
  HTREEITEM found = nullptr;
  std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
    for (; item != nullptr && found == nullptr; item = tree.GetNextSiblingItem(item)) {
      if (U8(tree.GetItemText(item)).find(row) != std::string::npos) found = item;
      // Once found is set, this call and the loops above it end at once, so the first match in
      // depth-first order stays.
      walk(tree.GetChildItem(item));
    }
  };
  walk(tree.GetRootItem());
  if (found == nullptr) return false;
  std::vector<HTREEITEM> above;
  for (HTREEITEM up = tree.GetParentItem(found); up != nullptr; up = tree.GetParentItem(up)) above.push_back(up);
  // Outermost first, since a department inside a closed one has no rectangle to click. For a
  // person in B inside A, above is {B, A} and A is opened before B.
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    // A double click on an open department would close it.
    if ((tree.GetItemState(*it, TVIS_EXPANDED) & TVIS_EXPANDED) != 0) continue;
    CRect text;
    if (!tree.GetItemRect(*it, &text, TRUE)) return false;
    DoubleClickOn(tree, text.CenterPoint());
    const HTREEITEM department = *it;
    if (!PumpUntil([&] { return (tree.GetItemState(department, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; })) {
      return false;
    }
  }
  // Read only now, because opening departments moves the rows below them.
  CRect text;
  if (!tree.GetItemRect(found, &text, TRUE)) return false;
  *at = text.CenterPoint();
  CRect client;
  tree.GetClientRect(&client);
  return client.PtInRect(*at) != FALSE;
}

int JourneyTest::RowHeight(Panel panel) {
  if (panel == Panel::kOrg) return 0;  // a tree: no rows of a list
  HWND list = nullptr;
  POINT at{};
  if (!RowPoint(panel, "", &list, &at)) return 0;
  CRect first;
  CListBox* box = static_cast<CListBox*>(CWnd::FromHandlePermanent(list));
  // Measures index 1, so a list with fewer than two rows gives 0.
  return box != nullptr && box->GetCount() > 1 && box->GetItemRect(1, &first) != LB_ERR ? first.Height() : 0;
}
int JourneyTest::RowCount(Panel panel) {
  // For the tree, RowPoint would match the first item with "" and the list box message would go to
  // a tree.
  if (panel == Panel::kOrg) return -1;
  HWND list = nullptr;
  POINT at{};
  if (!RowPoint(panel, "", &list, &at)) return -1;
  return static_cast<int>(::SendMessage(list, LB_GETCOUNT, 0, 0));
}

}  // namespace journeys
