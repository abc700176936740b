/*
 * Ties three views of the rows together: m_Rows owns the records, the list box stores their
 * addresses as item data, and m_Order mirrors those addresses in list order. Inserting, deleting
 * and moving change the list box first and then the mirror at the same index, while searches walk
 * Order(), which rebuilds the mirror when its size differs from the list box's count. A person's
 * parent pointer leads to the group's record, so a group with people still listed is not deleted.
 * Changes only invalidate areas; OnPaint later draws the visible rows from the records.
 */
#include "outside/Pemberra/user_list.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/scoped_select.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::person_list::kOnlineLogo;
using skin::person_list::kOfflineLogo;
using skin::person_list::kGreyText;
using skin::person_list::kLogoFrame;
using skin::person_list::kBusyMark;
using skin::person_list::kAwayMark;
using skin::person_list::kStoppedMark;

using define_by_wmk::ItemInfo;

UserList::UserList() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_MOUSEMOVE, &UserList::OnMouseMove);
  OnMessage(WM_MOUSELEAVE, &UserList::OnMouseLeave);
  OnMessage(WM_ERASEBKGND, &UserList::OnEraseBkgnd);
}

UserList::~UserList() = default;

void UserList::SetParentWnd(const CWnd* parent) { m_pParentWnd = parent; }

// Each record is allocated on its own, so its address, which serves as its key, stays the same
// while m_Rows grows. The height is fixed here: a later SetRootNodeHeight or SetLeafNodeHeight
// does not touch rows already in the list.
int UserList::InsertNode(const ItemInfo& row, const unsigned long& parentKey) {
  if (m_hWnd == nullptr) return -1;
  const std::vector<ItemInfo*>& order = Order();
  auto copy = std::make_unique<ItemInfo>(row);
  int at = static_cast<int>(order.size());
  if (parentKey != 0) {
    int group = -1;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
      if (reinterpret_cast<unsigned long>(order[i]) == parentKey) group = i;
    }
    if (group < 0) return -1;
    copy->parent = order[group];
    // Skips the people already in the group. With g1, a, g2 and a new person for g1, group is 0,
    // at starts at 1, passes a and stops at g2, so the row goes in at 2.
    at = group + 1;
    while (at < static_cast<int>(order.size()) && order[at]->parent == copy->parent) ++at;
  } else {
    copy->parent = nullptr;
  }
  const int index = InsertString(at, copy->caption);
  SetItemData(index, reinterpret_cast<DWORD_PTR>(copy.get()));
  SetItemHeight(index, static_cast<UINT>(parentKey == 0 ? m_nRootHeight : m_nLeafHeight));
  // The mirror takes the address before the move below, which leaves copy empty.
  m_Order.insert(m_Order.begin() + index, copy.get());
  m_Rows.push_back(std::move(copy));
  Invalidate();
  return index;
}

// Only the sizes are compared, so code that changes the list box here must update m_Order in the
// same step. Without a window the count is 0 and the mirror is emptied.
const std::vector<ItemInfo*>& UserList::Order() const {
  const int count = m_hWnd != nullptr ? GetCount() : 0;
  if (static_cast<int>(m_Order.size()) != count) {
    m_Order.clear();
    for (int i = 0; i < count; ++i) m_Order.push_back(reinterpret_cast<ItemInfo*>(GetItemData(i)));
  }
  return m_Order;
}

ItemInfo* UserList::GetRow(int index) const {
  // The range is checked first because a list box answers a bad index with an error value, which
  // the cast would turn into a pointer.
  if (index < 0 || index >= GetCount()) return nullptr;
  return reinterpret_cast<ItemInfo*>(GetItemData(index));
}

unsigned long UserList::GetRowKey(int index) const {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(GetRow(index)));
}

void UserList::DrawBorderLine(COLORREF colour) {
  m_clrBorder = colour;
  Invalidate();
}

LRESULT UserList::OnMouseMove(WPARAM, LPARAM lParam) {
  // A leave request is used up once WM_MOUSELEAVE arrives. OnMouseLeave sets the index back to -1,
  // so the next move onto the list asks again.
  if (m_nHoverIndex < 0) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  BOOL outside = FALSE;
  const UINT index = ItemFromPoint(CPoint(lParam), outside);
  const int hover = outside ? -1 : static_cast<int>(index);
  // Repaints only when the row under the mouse changes, not on every move.
  if (hover != m_nHoverIndex) {
    m_nHoverIndex = hover;
    Invalidate();
  }
  return Default();
}

LRESULT UserList::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // When SendKeyboardMenuTo takes the message, it ends here; otherwise the list box gets it like
  // any other.
  if (message == WM_CONTEXTMENU &&
      SendKeyboardMenuTo(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd), *this, lParam))
    return 0;
  // The list box handles the message before the owner hears of it, and its result is what the
  // caller gets, whatever the owner does.
  const LRESULT result = CListBox::DefWindowProc(message, wParam, lParam);
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd);
      SendMouseTo(owner, m_hWnd, message, wParam, lParam);
      break;
    }
    default:
      break;
  }
  return result;
}

LRESULT UserList::OnMouseLeave(WPARAM, LPARAM) {
  m_nHoverIndex = -1;
  Invalidate();
  return 0;
}

// ---- the friend list's operations ----------------------------------------

ItemInfo* UserList::GetItem(const CString& enterprise, LONGLONG personId) const {
  for (ItemInfo* row : Order()) {
    if (row != nullptr && row->parent != nullptr && row->personId == personId && row->enterpriseNumber == enterprise)
      return row;
  }
  return nullptr;
}

ItemInfo* UserList::GetRootItem(LONGLONG groupId) const {
  for (ItemInfo* row : Order()) {
    if (row != nullptr && row->parent == nullptr && row->groupId == groupId) return row;
  }
  return nullptr;
}

// Text that does not start with a number is read as 0 and looks up group id 0. Test the answer
// before passing it to InsertNode, where a key of 0 means a new group row.
unsigned long UserList::GetRootItemById(const CString& groupIdText) const {
  return static_cast<unsigned long>(
      reinterpret_cast<ULONG_PTR>(GetRootItem(std::strtoll(groupIdText.GetString(), nullptr, 10))));
}

// Compares addresses and never reads through `row`, so a pointer that is no longer listed simply
// gives -1.
int UserList::GetItemIndex(const ItemInfo* row) const {
  if (row == nullptr) return -1;
  const std::vector<ItemInfo*>& order = Order();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == row) return static_cast<int>(i);
  }
  return -1;
}

bool UserList::IsRootNode(int index) const {
  const ItemInfo* row = GetRow(index);
  return row != nullptr && row->parent == nullptr;
}

int UserList::IsClickedItem(CPoint point) const {
  if (GetCount() == 0) return -1;
  BOOL outside = FALSE;
  const UINT index = ItemFromPoint(point, outside);
  return outside ? -1 : static_cast<int>(index);
}

// Replaces any height set by SetLeafNodeHeight with 40 or 24. The list box keeps a height for each
// row, so the person rows already listed are changed one by one; group rows keep theirs.
void UserList::SetIconSize() {
  m_bLargeIcons = !m_bLargeIcons;
  m_nLeafHeight = m_bLargeIcons ? 40 : 24;
  m_nLogoWidth = m_bLargeIcons ? 32 : 18;
  const std::vector<ItemInfo*>& order = Order();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] != nullptr && order[i]->parent != nullptr) SetItemHeight(static_cast<int>(i), static_cast<UINT>(m_nLeafHeight));
  }
  Invalidate();
}

void UserList::ItemStateChg(const CString& enterprise, LONGLONG personId, int state) {
  ItemInfo* row = GetItem(enterprise, personId);
  if (row == nullptr || row->state == state) return;
  row->state = state;
  RedrawRow(row);
  // GetItem returns only rows that have a parent, so there is always a group row to repaint here.
  RedrawRow(row->parent);  // its count of people present
}

void UserList::UpdateItem(const CString& enterprise, LONGLONG personId, const CString& name,
                          const CString& signature, const CString& logo) {
  ItemInfo* row = GetItem(enterprise, personId);
  if (row == nullptr) return;
  // A remark shown before the name stays: only the name in brackets changes.
  const int open = row->caption.Find('[');
  // With the caption "Bo[Robert]" and the name "Rob", open is 2, Left(3) gives "Bo[" and the
  // result is "Bo[Rob]". A caption without a bracket, or with one at its very start, is replaced
  // whole.
  if (!name.IsEmpty()) row->caption = open > 0 ? row->caption.Left(open + 1) + name + "]" : name;
  // A data set brings one part at a time: an empty text leaves its part.
  if (!signature.IsEmpty()) row->signature = signature;
  if (!logo.IsEmpty()) row->logo = logo;
  RedrawRow(row);
}

void UserList::ChgAllItemGray() {
  for (ItemInfo* row : Order()) {
    if (row != nullptr && row->parent != nullptr && row->state != define_by_wmk::kStateStopped)
      row->state = define_by_wmk::kStatusOffline;
  }
  // The whole list is repainted, since the counts in the group rows change along with the people.
  Invalidate();
}

std::vector<ItemInfo*> UserList::GetGroupInfo() const {
  std::vector<ItemInfo*> groups;
  for (ItemInfo* row : Order()) {
    if (row != nullptr && row->parent == nullptr) groups.push_back(row);
  }
  return groups;
}

bool UserList::HasFriendInGroup(const ItemInfo* group) const {
  if (group == nullptr) return false;
  for (const ItemInfo* row : Order()) {
    if (row != nullptr && row->parent == group) return true;
  }
  return false;
}

// Erasing the owner destroys the record, so list box and mirror must have dropped the address
// before, and the caller must not read the row afterwards.
bool UserList::FreeRow(const ItemInfo* row) {
  auto it = std::find_if(m_Rows.begin(), m_Rows.end(),
                         [row](const std::unique_ptr<ItemInfo>& copy) { return copy.get() == row; });
  if (it == m_Rows.end()) return false;
  m_Rows.erase(it);
  return true;
}

void UserList::DeleteFriend(ItemInfo* row) {
  if (row == nullptr || row->parent == nullptr) return;
  const int index = GetItemIndex(row);
  // A row already taken out of the list box from outside has no index, but its record is still
  // freed below.
  if (index >= 0) {
    DeleteString(static_cast<UINT>(index));
    m_Order.erase(m_Order.begin() + index);
  }
  // The group is read while the row still exists; its count of people needs a repaint once the row
  // is gone.
  const ItemInfo* group = row->parent;
  if (FreeRow(row)) RedrawRow(group);
  // Drops a stored index that now lies past the end: with four rows and index 3, one deletion
  // leaves a count of 3, and the index becomes -1.
  if (m_nSelIndex >= GetCount()) m_nSelIndex = -1;
  Invalidate();
}

void UserList::DeleteGroup(ItemInfo* row) {
  // A group with people left is refused, because their parent pointers would lead to a freed
  // record.
  if (row == nullptr || row->parent != nullptr || HasFriendInGroup(row)) return;
  const int index = GetItemIndex(row);
  if (index >= 0) {
    DeleteString(static_cast<UINT>(index));
    m_Order.erase(m_Order.begin() + index);
  }
  FreeRow(row);
  if (m_nSelIndex >= GetCount()) m_nSelIndex = -1;
  Invalidate();
}

// The record stays in m_Rows and keeps its address, so pointers and keys held elsewhere remain
// valid; only its place, parent and group id change.
void UserList::MoveFriend(unsigned long targetKey, ItemInfo* row) {
  const int from = GetItemIndex(row);
  // The index is tested first, so a null or unlisted row is never read.
  if (from < 0 || row->parent == nullptr) return;
  const std::vector<ItemInfo*>& order = Order();
  int group = -1;
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    if (reinterpret_cast<unsigned long>(order[i]) == targetKey && order[i]->parent == nullptr) group = i;
  }
  if (group < 0) return;
  ItemInfo* target = order[group];
  if (target == row->parent) return;
  DeleteString(static_cast<UINT>(from));
  m_Order.erase(m_Order.begin() + from);
  // Removing a row above the target moves the target up by one. In g1, a, b, g2, c, moving a to g2
  // has from 1 and group 3; after the removal group is 2, at passes c, and a goes in at 4.
  if (group > from) --group;
  int at = group + 1;
  while (at < static_cast<int>(m_Order.size()) && m_Order[at]->parent == target) ++at;
  row->parent = target;
  row->groupId = target->groupId;
  const int index = InsertString(at, row->caption);
  SetItemData(index, reinterpret_cast<DWORD_PTR>(row));
  SetItemHeight(index, static_cast<UINT>(m_nLeafHeight));
  m_Order.insert(m_Order.begin() + index, row);
  Invalidate();
}

void UserList::RedrawRow(const ItemInfo* row) {
  const int index = GetItemIndex(row);
  // A null or unlisted row has index -1 and needs no repaint, so callers need not check first.
  if (index < 0 || m_hWnd == nullptr) return;
  CRect rect;
  GetItemRect(index, &rect);
  InvalidateRect(&rect);
}

// ---- painting ---------------------------------------------------------------

namespace {

// The face colour of a state: online, busy and away in colour, anyone else
// grey.
COLORREF FaceColour(int state) {
  switch (state) {
    case define_by_wmk::kStatusOnline:
    case define_by_wmk::kStatusBusy:
    case define_by_wmk::kStatusAway:
      return kOnlineLogo;
    default:
      return kOfflineLogo;
  }
}

// Relies on the numeric order of the state constants: any value from online to away counts as
// present, so a new state must not be numbered between them by accident.
bool IsPresent(int state) { return state >= define_by_wmk::kStatusOnline && state <= define_by_wmk::kStatusAway; }

}  // namespace

void UserList::DrawGroupRow(CDC& dc, const CRect& row, const ItemInfo& info) {
  // The arrow: pointing down while the group is open.
  CPen pen(PS_SOLID, 1, kGreyText);
  {
    ScopedSelect use_pen(dc, pen);
    const int cx = row.left + 10;
    const int cy = row.top + row.Height() / 2;
    // LineTo leaves out its end point, so the four strokes are 7, 5, 3 and 1 pixels long and form
    // a filled triangle, pointing right when the group is closed.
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
  int present = 0;
  int total = 0;
  for (const ItemInfo* person : Order()) {
    // People are matched through their parent's group id, not their own, which InsertNode does not
    // set from the group. With two people and one present, the caption g1 is drawn as "g1 [1/2]".
    if (person == nullptr || person->parent == nullptr || person->parent->groupId != info.groupId) continue;
    ++total;
    if (IsPresent(person->state)) ++present;
  }
  CString text;
  text.Format("%s [%d/%d]", info.caption.GetString(), present, total);
  CRect textRect = row;
  textRect.left += 20;
  dc.SetTextColor(m_clrText);
  dc.DrawText(text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void UserList::DrawPersonRow(CDC& dc, const CRect& row, const ItemInfo& info) {
  // The picture: a framed face, grey unless the person is present.
  const int size = m_nLogoWidth;
  // Centres the picture in the row's height: in a 40-pixel row a 32-pixel picture starts 4 pixels
  // down.
  CRect logo(row.left + 10, row.top + (row.Height() - size) / 2, 0, 0);
  logo.right = logo.left + size;
  logo.bottom = logo.top + size;
  const COLORREF face = FaceColour(info.state);
  dc.FillSolidRect(&logo, skin::kWhite);
  CBrush frame(kLogoFrame);
  dc.FrameRect(&logo, &frame);
  CBrush faceBrush(face);
  CPen facePen(PS_SOLID, 1, face);
  {
    ScopedSelect use_face_brush(dc, faceBrush);
    ScopedSelect use_face_pen(dc, facePen);
    // For a 32-pixel picture the head is 12 pixels wide and starts 10 pixels in; the corner size
    // equals its width, which makes it round.
    const int head = size * 2 / 5;
    const int hx = logo.left + (size - head) / 2;
    dc.RoundRect(hx, logo.top + size / 6, hx + head, logo.top + size / 6 + head, head, head);
    dc.RoundRect(logo.left + size / 6, logo.top + size * 3 / 5, logo.right - size / 6, logo.bottom + size / 4, size / 2,
                 size / 2);
  }
  dc.FillSolidRect(logo.left, logo.bottom - 1, size, 2, skin::kWhite);
  // The frame is drawn a second time because the shoulders run over its lower edge.
  dc.FrameRect(&logo, &frame);
  // The state mark at the picture's lower right corner.
  COLORREF mark = CLR_INVALID;
  if (info.state == define_by_wmk::kStatusBusy) mark = kBusyMark;
  if (info.state == define_by_wmk::kStatusAway) mark = kAwayMark;
  if (info.state == define_by_wmk::kStateStopped) mark = kStoppedMark;
  if (mark != CLR_INVALID) {
    // The mark follows the picture's size: 10 pixels on the 32-pixel picture, 7 on the 18-pixel
    // one.
    const int m = size >= 30 ? 10 : 7;
    CRect markRect(logo.right - m, logo.bottom - m, logo.right, logo.bottom);
    dc.FillSolidRect(&markRect, mark);
    if (info.state == define_by_wmk::kStateStopped) {
      CPen white(PS_SOLID, 1, skin::kWhite);
      ScopedSelect use_white(dc, white);
      // As LineTo omits the end point, the two strokes start and stop at different offsets so that
      // both cover pixels 1 to 8 of a 10-pixel mark.
      dc.MoveTo(markRect.left + 1, markRect.top + 1);
      dc.LineTo(markRect.right - 1, markRect.bottom - 1);
      dc.MoveTo(markRect.right - 2, markRect.top + 1);
      dc.LineTo(markRect.left, markRect.bottom - 1);
    }
  }
  CRect text = row;
  text.left = logo.right + 8;
  text.right -= 4;
  const COLORREF captionColour = IsPresent(info.state) ? m_clrText : kGreyText;
  dc.SetTextColor(captionColour);
  // Only large rows have the height for two lines: 40 pixels are split at 20, with the signature
  // starting at 22. Small rows put the signature after the caption on one line.
  if (m_bLargeIcons && !info.signature.IsEmpty()) {
    CRect caption = text;
    caption.bottom = text.top + text.Height() / 2;
    dc.DrawText(info.caption, &caption, DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect signature = text;
    signature.top = caption.bottom + 2;
    dc.SetTextColor(m_clrSignature);
    dc.DrawText(info.signature, &signature, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
  } else {
    CString line = info.caption;
    if (!m_bLargeIcons && !info.signature.IsEmpty()) line += "  " + info.signature;
    dc.DrawText(line, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

void UserList::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // OnEraseBkgnd leaves the old picture standing, so the whole client area is filled here,
  // including the part below the last row.
  dc.FillSolidRect(&client, m_clrNormalBk);
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  const int selected = GetCurSel();
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    GetItemRect(i, &row);
    // Rows are laid out downwards, so the first one below the client area ends the loop.
    if (row.top >= client.bottom) break;
    const ItemInfo* info = GetRow(i);
    COLORREF bk = m_clrNormalBk;
    // Selection is tested first, so a selected row keeps its colour under the mouse.
    if (i == selected) {
      bk = m_clrSelectedBk;
    } else if (i == m_nHoverIndex) {
      bk = m_clrHoverBk;
    }
    dc.FillSolidRect(&row, bk);
    // A row without a record still gets its background, but there is nothing to write on it.
    if (info == nullptr) continue;
    if (info->parent == nullptr) {
      if (m_bGroupList) {
        // The change-group dialog lists bare group names.
        CRect text = row;
        text.left += 8;
        dc.SetTextColor(m_clrText);
        dc.DrawText(info->caption, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      } else {
        DrawGroupRow(dc, row, *info);
      }
    } else {
      DrawPersonRow(dc, row, *info);
    }
  }
  // Drawn last, as the row backgrounds would otherwise cover the frame.
  if (m_clrBorder != CLR_INVALID) {
    CBrush frame(m_clrBorder);
    dc.FrameRect(&client, &frame);
  }
}
