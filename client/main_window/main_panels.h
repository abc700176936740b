// The main window's panels: the search bar and hover card above them, and
// the child dialogs its pages show. The main window owns them; the page
// records point at them without owning. User-interface thread only.
#pragma once

#include <memory>

#include "client/panels/home_page/home_page_wnd.h"
#include "outside/Kemblin/show_search_bar.h"
#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

class CUserFriendWnd;
class CLocalFrameWnd;
class CBusinessFriendWnd;
class CGroupWnd;
class CRecentChatPersonWnd;
class CJqAndOztWnd;

struct MainPanels {
  // The search bar and the hover card (null when they could not be made,
  // and then no panel exists either).
  std::unique_ptr<ShowSearchBar> searchBar;
  std::unique_ptr<ShowFloatWnd> floatWnd;
  // The panels (null until the window makes them; the partner panel and the
  // platform links only with a business level).
  std::unique_ptr<CWnd> friends;
  std::unique_ptr<CWnd> localOrg;
  std::unique_ptr<CWnd> partners;
  std::unique_ptr<CWnd> groups;
  std::unique_ptr<CWnd> recent;
  std::unique_ptr<CHomePageWnd> homePage;
  std::unique_ptr<CWnd> platformLinks;

  // The panels by their kinds (null while they do not exist; the tree also
  // once its window is gone).
  CUserFriendWnd* FriendList() const;
  CLocalFrameWnd* OrgTree() const;
  CBusinessFriendWnd* PartnerPanel() const;
  CGroupWnd* GroupPanel() const;
  CRecentChatPersonWnd* RecentPanel() const;
  CJqAndOztWnd* PlatformLinks() const;
};
