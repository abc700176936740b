/*
 * Shows companies under root rows and unfolds the contact persons of one company inside its own
 * row. The persons are kept in m_BindPersons under the company id written as decimal text.
 * m_pOpenRow and m_nOpenExtra are the state that ties the rest together: OpenRow sets both, and
 * painting and click testing place the person lines from them. Selecting a company opens it, and a
 * change in its number of persons opens it again to measure the height afresh. Operations that
 * move, resize or remove the open row close it first. A click on a person's link is sent to the
 * parent window.
 */
#include "outside/Galdory/bus_friend_list.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

using define_by_wmk::GroupListItem;
using define_by_wmk::ItemInfo;

namespace {

using skin::partner_list::kSelectedBk;
using skin::partner_list::kHoverBk;
using skin::partner_list::kNormalBk;
using skin::partner_list::kRootBk;
using skin::partner_list::kText;
using skin::partner_list::kGreyText;
using skin::partner_list::kSignature;
using skin::partner_list::kOnlineBlue;
using skin::partner_list::kOfflineGrey;
using skin::partner_list::kRowLine;
using skin::partner_list::kRootText;
using skin::partner_list::kLogoFrame;
using skin::partner_list::kPersonSeparator;

// An inclusive range test, so it relies on the numeric order of the status constants; a state
// outside the range counts as offline.
bool IsOnline(int state) { return state >= define_by_wmk::kStatusOnline && state <= define_by_wmk::kStatusAway; }

// The text doubles as the key of m_BindPersons, so callers that pass a company id as text must use
// this same plain decimal form: 42 is stored under "42", and "042" would not find it.
CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

}  // namespace

CBusFriendList::CBusFriendList() {
  m_ListFont.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_LBUTTONDOWN, &CBusFriendList::OnLButtonDown);
}

CBusFriendList::~CBusFriendList() = default;

// Gives null for a root row as well as for an index without a row, so callers can walk all rows
// and skip whatever is not a company.
ItemInfo* CBusFriendList::GetCompanyRow(int index) const {
  ItemInfo* row = GetRow(index);
  return row != nullptr && row->parent != nullptr ? row : nullptr;
}

void CBusFriendList::DeleteFriend(ItemInfo* row, bool /*free*/) {
  // Must come before the base call: OpenRow looks the row up in the list to take back its extra
  // height, and m_pOpenRow would otherwise keep pointing at a deleted row.
  if (row == m_pOpenRow) OpenRow(nullptr);
  UserList::DeleteFriend(row);
}

// ---- the open row ------------------------------------------------------------------

int CBusFriendList::IndexOfRow(const ItemInfo* row) const {
  for (int i = 0; row != nullptr && i < GetCount(); ++i) {
    if (GetRow(i) == row) return i;
  }
  return -1;
}

// Closes the previous row and opens the given one; null only closes. Passing the row that is
// already open is useful too, since it recalculates the height after its persons changed.
void CBusFriendList::OpenRow(ItemInfo* row) {
  const int open = IndexOfRow(m_pOpenRow);
  // Subtracts the height recorded at opening, not one worked out from the current persons, because
  // those may have changed already. With three lines open and one person deleted, three lines come
  // off here and two are added below.
  if (open >= 0 && m_nOpenExtra > 0) SetItemHeight(open, static_cast<UINT>(GetItemHeight(open) - m_nOpenExtra));
  m_pOpenRow = row;
  m_nOpenExtra = 0;
  const int index = IndexOfRow(row);
  if (index >= 0) {
    m_nOpenExtra = static_cast<int>(GetBindPersons(IdText(row->companyId)).size()) * kPersonLine;
    if (m_nOpenExtra > 0) SetItemHeight(index, static_cast<UINT>(GetItemHeight(index) + m_nOpenExtra));
  }
  Invalidate();
}

void CBusFriendList::SetSelIndex(int index) {
  UserList::SetSelIndex(index);
  ItemInfo* row = GetCompanyRow(index);
  // A root row or an index without a row yields null here, which closes the open company.
  // Selecting the open company again leaves it open.
  if (row != m_pOpenRow) OpenRow(row);
}

void CBusFriendList::SetIconSize() {
  ItemInfo* open = m_pOpenRow;
  // The base class gets to work on plain row heights. If it set new heights while m_nOpenExtra
  // still held a value, the next OpenRow would subtract lines that are no longer part of the row.
  OpenRow(nullptr);
  UserList::SetIconSize();
  OpenRow(open);
}

void CBusFriendList::MoveFriend(unsigned long targetKey, ItemInfo* row) {
  ItemInfo* open = m_pOpenRow;
  // The extra height belongs to a list position while m_pOpenRow follows the row itself, so it is
  // taken off at the old position and put back wherever the row ends up.
  OpenRow(nullptr);
  UserList::MoveFriend(targetKey, row);
  OpenRow(open);
}

CRect CBusFriendList::PrimaryContactLink(int line) const {
  const int index = IndexOfRow(m_pOpenRow);
  if (index < 0 || line < 0 || line * kPersonLine >= m_nOpenExtra) return CRect();
  CRect row;
  GetItemRect(index, &row);
  // Person lines are counted from the bottom of the row less the extra height, so they start right
  // under the company part whatever its height. DrawBindPersons uses the same formula, and the two
  // must stay equal for clicks to land on the drawn link.
  const int top = row.bottom - m_nOpenExtra + line * kPersonLine;
  return CRect(row.right - 96, top + 2, row.right - 6, top + kPersonLine - 2);
}

LRESULT CBusFriendList::OnLButtonDown(WPARAM, LPARAM lParam) {
  const CPoint point(lParam);
  if (m_pOpenRow != nullptr) {
    const std::vector<GroupListItem>& persons = GetBindPersons(IdText(m_pOpenRow->companyId));
    for (int line = 0; line < static_cast<int>(persons.size()); ++line) {
      if (!PrimaryContactLink(line).PtInRect(point)) continue;
      // A copy: the parent may change the bound persons meanwhile.
      GroupListItem person = persons[static_cast<size_t>(line)];
      // SendMessage returns only after the parent has handled the message, so the address of this
      // local copy is valid during the call and must not be kept afterwards. Returning 0 next
      // keeps a click on a link from reaching Default.
      if (CWnd* parent = GetParent()) parent->SendMessage(WM_PARTNER_PRIMARY_CONTACT, reinterpret_cast<WPARAM>(&person), 0);
      return 0;
    }
  }
  return Default();
}

void CBusFriendList::FreeNode() {
  OpenRow(nullptr);
  // Children first, so that every root is empty when it goes.
  for (int i = GetCount() - 1; i >= 0; --i) {
    // Walking from the end keeps the indexes still to be visited unchanged by a deletion. The base
    // version is enough here because no row is open any more.
    if (ItemInfo* row = GetCompanyRow(i)) UserList::DeleteFriend(row);
  }
  while (GetCount() > 0) UserList::DeleteGroup(GetRow(GetCount() - 1));
  m_BindPersons.clear();
  SetSelIndex(-1);
  Invalidate();
}

// ---- contact persons ------------------------------------------------------------

void CBusFriendList::InsertBusPartnerInfo(const GroupListItem& item, const CString& companyIdText) {
  std::vector<GroupListItem>& persons = m_BindPersons[companyIdText];
  for (GroupListItem& known : persons) {
    if (known.personId == item.personId) {
      // Replacing a known person leaves the number of lines as it was, so the open row keeps its
      // height.
      known = item;
      return;
    }
  }
  persons.push_back(item);
  // One more person means one more line, so an open company is opened again to grow by it.
  if (m_pOpenRow != nullptr && IdText(m_pOpenRow->companyId) == companyIdText) OpenRow(m_pOpenRow);
}

// Returns true only when a stored presence really changed. An unknown company or person, or a
// presence equal to the stored one, gives false and causes no redraw.
bool CBusFriendList::UpdateLineState(int index, LONGLONG personId, int state) {
  const ItemInfo* row = GetCompanyRow(index);
  if (row == nullptr) return false;
  auto found = m_BindPersons.find(IdText(row->companyId));
  if (found == m_BindPersons.end()) return false;
  const CString id = IdText(personId);
  for (GroupListItem& person : found->second) {
    if (person.personId != id) continue;
    if (person.presence == state) return false;
    person.presence = state;
    RedrawRow(row);
    return true;
  }
  return false;
}

void CBusFriendList::DeleteBindInfo(const std::vector<CString>& personIds, const CString& companyIdText) {
  auto found = m_BindPersons.find(companyIdText);
  if (found == m_BindPersons.end()) return;
  std::vector<GroupListItem>& persons = found->second;
  persons.erase(std::remove_if(persons.begin(), persons.end(),
                               [&](const GroupListItem& p) {
                                 return std::find(personIds.begin(), personIds.end(), p.personId) != personIds.end();
                               }),
                persons.end());
  // Reopening shrinks the row by the removed lines; when nobody is left the extra height becomes 0
  // and the row is painted as a plain company.
  if (m_pOpenRow != nullptr && IdText(m_pOpenRow->companyId) == companyIdText) OpenRow(m_pOpenRow);
  Invalidate();
}

const std::vector<GroupListItem>& CBusFriendList::GetBindPersons(const CString& companyIdText) const {
  // Lets the function return a reference even for a company without an entry, and a lookup adds
  // nothing to the map. A returned reference points into the map, so it must not be used after
  // that company's persons change.
  static const std::vector<GroupListItem> kNone;
  auto found = m_BindPersons.find(companyIdText);
  return found != m_BindPersons.end() ? found->second : kNone;
}

int CBusFriendList::OnlineCount(const CString& companyIdText) const {
  const std::vector<GroupListItem>& persons = GetBindPersons(companyIdText);
  return static_cast<int>(
      std::count_if(persons.begin(), persons.end(), [](const GroupListItem& p) { return IsOnline(p.presence); }));
}

// ---- company-wide changes -------------------------------------------------------

void CBusFriendList::ItemStateChg(const CString& enterprise, int state) {
  for (int i = 0; i < GetCount(); ++i) {
    ItemInfo* row = GetCompanyRow(i);
    // The walk goes on after a match, so every company row with this enterprise number is updated;
    // rows already in the state are not redrawn.
    if (row == nullptr || row->enterpriseNumber != enterprise || row->state == state) continue;
    row->state = state;
    RedrawRow(row);
  }
}

void CBusFriendList::UpdateItem(const CString& enterprise, const CString& signature, const CString& logo,
                                const CString& stateText) {
  for (int i = 0; i < GetCount(); ++i) {
    ItemInfo* row = GetCompanyRow(i);
    if (row == nullptr || row->enterpriseNumber != enterprise) continue;
    // A data set brings one part at a time: an empty text leaves its part.
    if (!signature.IsEmpty()) row->signature = signature;
    if (!logo.IsEmpty()) row->logo = logo;
    row->state = define_by_wmk::AtoiText(stateText);
    RedrawRow(row);
  }
}

// ---- painting -------------------------------------------------------------------

void CBusFriendList::DrawRoot(CDC& dc, const CRect& row, const ItemInfo& info) {
  dc.FillSolidRect(row.left, row.bottom - 1, row.Width(), 1, kRowLine);
  CPen pen(PS_SOLID, 1, kGreyText);
  {
    ScopedSelect use_pen(dc, pen);
    const int cx = row.left + 10;
    const int cy = row.top + row.Height() / 2;
    // Four shrinking strokes make a filled triangle, as LineTo leaves out its end point. Expanded,
    // they are horizontal and 7, 5, 3 and 1 pixels long, pointing down; collapsed, the same
    // lengths run vertically and point right.
    for (int i = 0; i < 4; ++i) {
      if (info.expanded) {
        dc.MoveTo(cx - 3 + i, cy - 2 + i);
        dc.LineTo(cx + 4 - i, cy - 2 + i);
      } else {
        dc.MoveTo(cx - 1 + i, cy - 3 + i);
        dc.LineTo(cx - 1 + i, cy + 4 - i);
      }
    }
  }
  int companies = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const ItemInfo* child = GetCompanyRow(i);
    // Children are recognised by the address of their parent, so info has to be the list's own row
    // and not a copy.
    if (child != nullptr && child->parent == &info) ++companies;
  }
  CString text;
  text.Format("%s [%d]", info.caption.GetString(), companies);
  CRect textRect = row;
  textRect.left += 20;
  ScopedSelect use_bold_font(dc, m_BoldFont);
  dc.SetTextColor(kRootText);
  dc.DrawText(text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void CBusFriendList::DrawCompany(CDC& dc, const CRect& row, const ItemInfo& info) {
  // The picture: a building with rows of windows.
  const int size = GetLogoWidth();
  CRect logo(row.left + 10, row.top + (row.Height() - size) / 2, 0, 0);
  logo.right = logo.left + size;
  logo.bottom = logo.top + size;
  const COLORREF body = IsOnline(info.state) ? kOnlineBlue : kOfflineGrey;
  dc.FillSolidRect(&logo, skin::kWhite);
  CRect building(logo.left + size / 5, logo.top + size / 6, logo.right - size / 5, logo.bottom - 1);
  dc.FillSolidRect(&building, body);
  // The lower limit of 2 also keeps the loops below moving: a size under 8 would give 0, and a
  // step of 0 would never end. A size of 32 gives windows of 4 pixels, two across and two down.
  const int window = std::max(2, size / 8);
  for (int y = building.top + window; y + window < building.bottom - window; y += window * 2) {
    for (int x = building.left + window; x + window <= building.right - window; x += window * 2)
      dc.FillSolidRect(x, y, window, window, skin::kWhite);
  }
  CBrush frame(kLogoFrame);
  dc.FrameRect(&logo, &frame);

  const CString companyId = IdText(info.companyId);
  const std::vector<GroupListItem>& persons = GetBindPersons(companyId);
  CRect text = row;
  text.left = logo.right + 8;
  text.right -= 6;
  if (!persons.empty()) {
    CString count;
    count.Format("%d/%d", OnlineCount(companyId), static_cast<int>(persons.size()));
    CRect countRect = text;
    dc.SetTextColor(kSignature);
    dc.DrawText(count, &countRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    // Keeps the caption and signature clear of the online/total count at the right edge; a company
    // without persons uses the full width.
    text.right -= 36;
  }
  dc.SetTextColor(IsOnline(info.state) ? kText : kGreyText);
  // Two lines are drawn only with large icons and a signature to show. In a text area 40 high the
  // caption sits on the bottom of the upper 20 and the signature starts at 22.
  if (IsLargeIcons() && !info.signature.IsEmpty()) {
    CRect caption = text;
    caption.bottom = text.top + text.Height() / 2;
    dc.DrawText(info.caption, &caption, DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect signature = text;
    signature.top = caption.bottom + 2;
    dc.SetTextColor(kSignature);
    dc.DrawText(info.signature, &signature, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
  } else {
    dc.DrawText(info.caption, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

// Expects the full rectangle of the open row, extra height included, since the lines are measured
// up from its bottom.
void CBusFriendList::DrawBindPersons(CDC& dc, const CRect& row, const ItemInfo& info) {
  const std::vector<GroupListItem>& persons = GetBindPersons(IdText(info.companyId));
  for (int line = 0; line < static_cast<int>(persons.size()); ++line) {
    const GroupListItem& person = persons[static_cast<size_t>(line)];
    const int top = row.bottom - m_nOpenExtra + line * kPersonLine;
    dc.FillSolidRect(row.left + 28, top, row.Width() - 34, 1, kPersonSeparator);
    // A dot for the person's presence, the name and the employee number.
    dc.FillSolidRect(row.left + 30, top + kPersonLine / 2 - 3, 6, 6, IsOnline(person.presence) ? kOnlineBlue : kOfflineGrey);
    // The name ends 100 pixels before the right edge and the link starts at 96, so a long name is
    // cut with an ellipsis before it reaches the link.
    CRect name(row.left + 42, top, row.right - 100, top + kPersonLine);
    dc.SetTextColor(IsOnline(person.presence) ? kText : kGreyText);
    CString text = person.name;
    if (!person.employeeNumber.IsEmpty()) text += "(" + person.employeeNumber + ")";
    dc.DrawText(text, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect link = PrimaryContactLink(line);
    dc.SetTextColor(kOnlineBlue);
    dc.DrawText(GBK("设为首要联系人"), &link, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  }
}

void CBusFriendList::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kNormalBk);
  ScopedSelect use_list_font(dc, m_ListFont);
  dc.SetBkMode(TRANSPARENT);
  const int selected = GetCurSel();
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    GetItemRect(i, &row);
    // Rows follow one another downwards, so the first one starting below the client area ends the
    // painting.
    if (row.top >= client.bottom) break;
    const ItemInfo* info = GetRow(i);
    if (info == nullptr) continue;
    COLORREF bk = info->parent == nullptr ? kRootBk : kNormalBk;
    // Selection is tested before hover, so a selected row under the mouse keeps its selected
    // colour.
    if (i == selected || i == GetSelIndex()) {
      bk = kSelectedBk;
    } else if (i == GetHoverIndex()) {
      bk = kHoverBk;
    }
    dc.FillSolidRect(&row, bk);
    if (info->parent == nullptr) {
      DrawRoot(dc, row, *info);
    } else if (info == m_pOpenRow && m_nOpenExtra > 0) {
      CRect company = row;
      // The company part gets the row without the person lines, so its picture and caption stay
      // centred where they were before the row opened.
      company.bottom -= m_nOpenExtra;
      DrawCompany(dc, company, *info);
      DrawBindPersons(dc, row, *info);
    } else {
      DrawCompany(dc, row, *info);
    }
  }
}
