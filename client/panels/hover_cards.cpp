/*
 * Turns one record of the user store into a hover card and works out where that card stands. Both
 * show functions ask the store for the first row, copy its columns into the card's structure and
 * hand it to the float window with the place the caller computed. When the row can't be used, they
 * show the window bare at the same place.
 */
#include "client/panels/hover_cards.h"

#include <vector>

#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

namespace panels {

namespace {

constexpr int kCardWidth = 263;
constexpr int kCardHeight = 174;

// The first row of a store query; empty when there is none.
std::vector<CString> FirstRow(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  // The row is copied out, so the result doesn't depend on `db` once it goes out of scope.
  return rows != nullptr && !rows->empty() ? rows->front() : std::vector<CString>();
}

}  // namespace

CRect CardPlace(CWnd* panel, int rowTopScreen) {
  CRect parent;
  CWnd* host = panel != nullptr && panel->GetParent() != nullptr ? panel->GetParent() : panel;
  if (host != nullptr) host->GetWindowRect(&parent);
  // A parent whose left edge is at 500 gives a card from 237 to 498.
  return CRect(parent.left - kCardWidth, rowTopScreen, parent.left - 2, rowTopScreen + kCardHeight);
}

void ShowPersonCard(ShowFloatWnd& card, const CRect& place, LONGLONG personId, const CString& enterprise) {
  const std::vector<CString> row = FirstRow(SO_GetPersonFloatInfo, {user_id::UserIdText(personId), enterprise});
  if (row.empty()) {
    card.ShowWndOnly(place);
    return;
  }
  // A column the row lacks reads as empty text, so a short row still fills the card.
  auto field = [&row](size_t i) { return i < row.size() ? row[i] : CString(); };
  PersonCardInfo info;
  info.company = field(16);
  info.department = field(9);
  info.name = field(0);
  info.logo = field(17);
  info.officePhone = field(1);
  info.mobile = field(3);
  info.email = field(4);
  info.flag = true;
  card.SetSelectFloatInfo(ShowFloatWnd::kPersonCard, place, &info);
}

void ShowGroupCard(ShowFloatWnd& card, const CRect& place, const CString& number, const CString& kindText) {
  const std::vector<CString> row = FirstRow(SO_GetDispGroupInfo, {number, kindText});
  // Column 4 is the highest one read below, so fewer than five columns count as no row.
  if (row.size() < 5) {
    card.ShowWndOnly(place);
    return;
  }
  GroupCardInfo info;
  info.name = row[0];
  info.number = row[2];
  info.introduction = row[1];
  info.members = row[3];
  info.online = row[4];
  info.kind = kindText;
  card.SetSelectFloatInfo(ShowFloatWnd::kGroupCard, place, &info);
}

}  // namespace panels
