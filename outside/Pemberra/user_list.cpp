#include "outside/Pemberra/user_list.h"

#include <algorithm>

using define_by_wmk::ItemInfo;

UserList::UserList() {
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_MOUSEMOVE, &UserList::OnMouseMove);
  OnMessage(WM_MOUSELEAVE, &UserList::OnMouseLeave);
  OnMessage(WM_ERASEBKGND, &UserList::OnEraseBkgnd);
}

UserList::~UserList() = default;

void UserList::SetParentWnd(const CWnd* parent) { m_pParentWnd = parent; }

int UserList::InsertNode(const ItemInfo& row, const unsigned long& parentKey) {
  if (m_hWnd == nullptr) return -1;
  auto copy = std::make_unique<ItemInfo>(row);
  int at = GetCount();
  if (parentKey != 0) {
    int group = -1;
    for (int i = 0; i < GetCount(); ++i) {
      if (GetRowKey(i) == parentKey) group = i;
    }
    if (group < 0) return -1;
    copy->parent = GetRow(group);
    at = group + 1;
    while (at < GetCount() && GetRow(at)->parent == copy->parent) ++at;
  } else {
    copy->parent = nullptr;
  }
  const int index = InsertString(at, copy->caption);
  SetItemData(index, reinterpret_cast<DWORD_PTR>(copy.get()));
  SetItemHeight(index, static_cast<UINT>(parentKey == 0 ? m_nRootHeight : m_nLeafHeight));
  m_Rows.push_back(std::move(copy));
  Invalidate();
  return index;
}

ItemInfo* UserList::GetRow(int index) const {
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
  if (m_nHoverIndex < 0) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  BOOL outside = FALSE;
  const UINT index = ItemFromPoint(CPoint(lParam), outside);
  const int hover = outside ? -1 : static_cast<int>(index);
  if (hover != m_nHoverIndex) {
    m_nHoverIndex = hover;
    Invalidate();
  }
  return Default();
}

LRESULT UserList::OnMouseLeave(WPARAM, LPARAM) {
  m_nHoverIndex = -1;
  Invalidate();
  return 0;
}

void UserList::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, m_clrNormalBk);
  CFont* oldFont = dc.SelectObject(&m_Font);
  dc.SetBkMode(TRANSPARENT);
  const int selected = GetCurSel();
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    GetItemRect(i, &row);
    if (row.top >= client.bottom) break;
    const ItemInfo* info = GetRow(i);
    COLORREF bk = m_clrNormalBk;
    if (i == selected) {
      bk = m_clrSelectedBk;
    } else if (i == m_nHoverIndex) {
      bk = m_clrHoverBk;
    }
    dc.FillSolidRect(&row, bk);
    if (info == nullptr) continue;
    dc.SetTextColor(m_clrText);
    CRect text = row;
    text.left += info->parent == nullptr ? 8 : 8 + m_nLogoWidth + 4;
    if (info->parent != nullptr && !info->signature.IsEmpty()) {
      CRect caption = text;
      caption.bottom = text.top + text.Height() / 2;
      dc.DrawText(info->caption, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      CRect signature = text;
      signature.top = caption.bottom;
      dc.SetTextColor(m_clrSignature);
      dc.DrawText(info->signature, &signature, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    } else {
      dc.DrawText(info->caption, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
  }
  dc.SelectObject(oldFont);
  if (m_clrBorder != CLR_INVALID) {
    CBrush frame(m_clrBorder);
    dc.FrameRect(&client, &frame);
  }
}
