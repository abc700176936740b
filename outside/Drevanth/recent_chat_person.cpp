#include "outside/Drevanth/recent_chat_person.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/scoped_select.h"
#include "protocol/user_id.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

using define_by_wmk::ItemInfo;
using define_by_wmk::RecentChatInfo;

namespace {

using skin::recent_list::kNormalBk;
using skin::recent_list::kSelectedBk;
using skin::recent_list::kHoverBk;
using skin::recent_list::kOnlineLogo;
using skin::recent_list::kOfflineLogo;
using skin::recent_list::kGroupLogo;
using skin::recent_list::kText;
using skin::recent_list::kGrey;

bool IsOnline(int state) { return state >= 1 && state <= 3; }

CString FirstCharacter(const CString& text) {
  return text.Left(!text.IsEmpty() && (text[0] & 0x80) != 0 ? 2 : 1);
}

}  // namespace

namespace define_by_wmk {

RecentChatInfo::~RecentChatInfo() { Clear(); }

void RecentChatInfo::Clear() {
  switch (kind) {
    case 0: delete static_cast<ItemInfo*>(data); break;
    case 1: delete static_cast<GroupItemInfo*>(data); break;
    default: delete static_cast<CString*>(data); break;
  }
  data = nullptr;
}

}  // namespace define_by_wmk

RecentChatPerson::RecentChatPerson() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
}

RecentChatPerson::~RecentChatPerson() = default;

void RecentChatPerson::InsertRecentChatInfo(RecentChatInfo* info) {
  if (info == nullptr) return;
  m_Owned.emplace_back(info);
}

void RecentChatPerson::Forget(RecentChatInfo* info) {
  m_Owned.erase(std::remove_if(m_Owned.begin(), m_Owned.end(),
                               [info](const std::unique_ptr<RecentChatInfo>& p) { return p.get() == info; }),
                m_Owned.end());
}

RecentChatInfo* RecentChatPerson::GetInfo(int index) const {
  if (m_hWnd == nullptr || index < 0 || index >= GetCount()) return nullptr;
  return reinterpret_cast<RecentChatInfo*>(GetItemData(index));
}

int RecentChatPerson::FindRow(const CString& key1, const CString& key2, const CString& kind) const {
  for (int i = 0; m_hWnd != nullptr && i < GetCount(); ++i) {
    const RecentChatInfo* info = GetInfo(i);
    if (info == nullptr) continue;
    if (kind == "0") {
      const ItemInfo* person = info->Person();
      // A key built from a received header carries the id's low 32 bits only.
      if (person != nullptr && person->enterpriseNumber == key1 &&
          user_id::Same(person->personId, user_id::FromText(key2)))
        return i;
    } else if (const GroupItemInfo* group = info->Group()) {
      if (group->kind == std::atoi(key1) && group->groupNumber == key2) return i;
    }
  }
  return -1;
}

int RecentChatPerson::AddRecentChatPerson(const CString& key1, const CString& key2, const CString& kind) {
  if (m_hWnd == nullptr) return -1;
  const int existing = FindRow(key1, key2, kind);
  if (existing == 0) return 0;
  if (existing > 0) {
    // Moves the row to the top, keeping its record.
    const DWORD_PTR data = GetItemData(existing);
    DeleteString(static_cast<UINT>(existing));
    InsertString(0, "");
    SetItemData(0, data);
    SetItemHeight(0, m_bSmall ? kSmallRowHeight : kRowHeight);
    Invalidate();
    return 0;
  }
  if (m_pParentWnd == nullptr) return -1;
  auto info = std::make_unique<RecentChatInfo>();
  info->kind = -1;
  std::vector<CString> request = {kind, key1, key2};
  m_pParentWnd->SendMessage(WM_RECENT_ITEM_INFO, reinterpret_cast<WPARAM>(&request),
                            reinterpret_cast<LPARAM>(info.get()));
  if (info->data == nullptr || (info->kind != 0 && info->kind != 1)) {
    info->data = nullptr;
    return -1;
  }
  InsertString(0, "");
  SetItemData(0, reinterpret_cast<DWORD_PTR>(info.get()));
  SetItemHeight(0, m_bSmall ? kSmallRowHeight : kRowHeight);
  m_Owned.push_back(std::move(info));
  Invalidate();
  return 0;
}

void RecentChatPerson::DeleteRecentChatFromList(int index) {
  RecentChatInfo* info = GetInfo(index);
  if (info == nullptr) return;
  DeleteString(static_cast<UINT>(index));
  Forget(info);
  if (m_nSelIndex == index) m_nSelIndex = -1;
  Invalidate();
}

void RecentChatPerson::DeleteRecentChatFromList(const CString& key1, const CString& key2, const CString& kind) {
  const int row = FindRow(key1, key2, kind);
  if (row >= 0) DeleteRecentChatFromList(row);
}

void RecentChatPerson::DeleteAllChatPerson() {
  if (m_hWnd != nullptr) ResetContent();
  m_Owned.clear();
  m_nSelIndex = -1;
  Invalidate();
}

void RecentChatPerson::UpdateItem(LONGLONG personId, const CString& logo) {
  for (int i = 0; m_hWnd != nullptr && i < GetCount(); ++i) {
    RecentChatInfo* info = GetInfo(i);
    if (info != nullptr && info->Person() != nullptr && info->Person()->personId == personId) {
      info->Person()->logo = logo;
      Invalidate();
    }
  }
}

void RecentChatPerson::ChangeLogoState(const CString& enterpriseNumber, LONGLONG personId, int state) {
  for (int i = 0; m_hWnd != nullptr && i < GetCount(); ++i) {
    RecentChatInfo* info = GetInfo(i);
    ItemInfo* person = info != nullptr ? info->Person() : nullptr;
    if (person != nullptr && person->personId == personId && person->enterpriseNumber == enterpriseNumber) {
      person->state = state;
      Invalidate();
    }
  }
}

void RecentChatPerson::ChangeItemHeight() {
  m_bSmall = !m_bSmall;
  for (int i = 0; m_hWnd != nullptr && i < GetCount(); ++i) {
    SetItemHeight(i, m_bSmall ? kSmallRowHeight : kRowHeight);
  }
  Invalidate();
}

int RecentChatPerson::IsClickedItem(CPoint point) const {
  if (m_hWnd == nullptr || GetCount() == 0) return -1;
  BOOL outside = FALSE;
  const UINT index = ItemFromPoint(point, outside);
  return outside ? -1 : static_cast<int>(index);
}

void RecentChatPerson::SetSeledSel(int index) {
  m_nSelIndex = index;
  Invalidate();
}

LRESULT RecentChatPerson::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) {
    const int hover = IsClickedItem(CPoint(lParam));
    if (hover != m_nHoverIndex) {
      m_nHoverIndex = hover;
      Invalidate();
    }
  } else if (message == WM_ERASEBKGND) {
    return TRUE;
  }
  if (message == WM_CONTEXTMENU &&
      SendKeyboardMenuTo(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd), *this, lParam))
    return 0;
  const LRESULT result = CListBox::DefWindowProc(message, wParam, lParam);
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) {
    SendMouseTo(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd), m_hWnd, message, wParam,
                lParam);
  }
  return result;
}

void RecentChatPerson::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kNormalBk);
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    GetItemRect(i, &row);
    if (row.top >= client.bottom) break;
    dc.FillSolidRect(&row, i == m_nSelIndex ? kSelectedBk : i == m_nHoverIndex ? kHoverBk : kNormalBk);
    if (const RecentChatInfo* info = GetInfo(i)) DrawRow(dc, row, *info);
  }
}

void RecentChatPerson::DrawRow(CDC& dc, const CRect& row, const RecentChatInfo& info) {
  if (info.kind == 2) {
    dc.SetTextColor(kGrey);
    CRect text = row;
    text.left += kLogoLeft;
    if (info.data != nullptr)
      dc.DrawText(*static_cast<const CString*>(info.data), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  CString name;
  CString second;
  COLORREF colour = kGroupLogo;
  if (const ItemInfo* person = info.Person()) {
    name = person->caption;
    second = person->signature;
    colour = IsOnline(person->state) ? kOnlineLogo : kOfflineLogo;
  } else if (const GroupItemInfo* group = info.Group()) {
    name = group->name;
    second = group->kind == 1 ? GBK("内部群") : GBK("外部群");
  }
  const int size = row.Height() - 12;
  const CRect logo(row.left + kLogoLeft, row.top + 6, row.left + kLogoLeft + size, row.top + 6 + size);
  CBrush brush(colour);
  CPen pen(PS_SOLID, 1, colour);
  {
    ScopedSelect use_brush(dc, brush);
    ScopedSelect use_pen(dc, pen);
    dc.RoundRect(&logo, CPoint(8, 8));
  }
  const bool twoLines = !m_bSmall && !second.IsEmpty();
  {
    ScopedSelect use_bold_font(dc, m_BoldFont);
    dc.SetTextColor(skin::kWhite);
    CRect logoText = logo;
    dc.DrawText(FirstCharacter(name), &logoText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SetTextColor(kText);
    CRect nameRect(logo.right + 8, row.top, row.right - 4, twoLines ? row.top + row.Height() / 2 + 2 : row.bottom);
    dc.DrawText(name, &nameRect, DT_LEFT | (twoLines ? DT_BOTTOM : DT_VCENTER) | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  if (twoLines) {
    dc.SetTextColor(kGrey);
    CRect secondRect(logo.right + 8, row.top + row.Height() / 2 + 4, row.right - 4, row.bottom - 4);
    dc.DrawText(second, &secondRect, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}
