// What the journeys share: the signed-in client of live_client.h on a
// company shaped for them, and the person finding the rows of the main
// window's panels on the screen (a row of a list by a part of its caption,
// a person of the organisation tree with its departments opened as a
// person opens them).
#pragma once

#include <string>

#include "client/main_window/main_wnd.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/live_client.h"

namespace journeys {

enum class Panel { kFriends, kRecent, kGroups, kPartners, kOrg };

std::string U8(const CString& gbk);

class JourneyTest : public live_client::LiveClient {
 protected:
  // Beside the demo company's rows: an empty friend group, a colleague who
  // is no friend among the recent contacts, a group the user owns beside
  // the ones he manages, and an empty company-friend group.
  void ShapeCompany(companydata::CompanyData& company) override;

  // The page of the main window that shows the panel (-1: none).
  int PageOf(Panel panel);
  // The list of a panel and the point (its client coordinates) of the row
  // whose caption holds `row` (UTF-8); the empty area under the rows for "".
  bool RowPoint(Panel panel, const std::string& row, HWND* list, POINT* at);
  // The organisation tree's row of a person, its departments opened as a
  // person opens them (a double click on each closed one).
  bool TreeRowPoint(const std::string& row, HWND* list, POINT* at);
  // The height of a list's second row (0: none, or the tree) and its number
  // of rows (-1: the tree).
  int RowHeight(Panel panel);
  int RowCount(Panel panel);
};

}  // namespace journeys
