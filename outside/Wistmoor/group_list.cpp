/*
 * Draws a list box itself and adds a hover row, a collapsible root row and mouse forwarding.
 * DefWindowProc first updates the expanded and hover state, then lets CListBox act, and last
 * passes the mouse message to the parent; OnPaint reads that state along with the list box's own
 * selection and scroll position. Row 0 is treated as the root throughout: it toggles, has no group
 * record and has its own drawing.
 */
#include "outside/Wistmoor/group_list.h"

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

using skin::group_list::kNormalBk;
using skin::group_list::kSelectedBk;
using skin::group_list::kHoverBk;
using skin::group_list::kRootBk;
using skin::group_list::kInternalLogo;
using skin::group_list::kExternalLogo;
using skin::group_list::kText;
using skin::group_list::kGrey;

}  // namespace

GroupList::GroupList() {
  // Both fonts live as long as the list, so painting only selects them.
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
}

GroupList::~GroupList() = default;

int GroupList::IsClickedItem(CPoint point) const {
  if (m_hWnd == nullptr || GetCount() == 0) return -1;
  BOOL outside = FALSE;
  // ItemFromPoint names the nearest row even for a point off the rows, so its flag must be
  // checked; otherwise blank space could count as a row.
  const UINT index = ItemFromPoint(point, outside);
  return outside ? -1 : static_cast<int>(index);
}

void GroupList::SetSelIndex(int index) {
  // The index is kept even before the window exists, but is not applied to it later. Only this
  // method writes m_nSelIndex: a choice by mouse or keys changes GetCurSel alone, which is what
  // OnPaint reads.
  m_nSelIndex = index;
  if (m_hWnd != nullptr) {
    SetCurSel(index);
    Invalidate();
  }
}

GroupItemInfo* GroupList::GetGroup(int index) const {
  if (index <= 0 || index >= GetCount()) return nullptr;
  // The item value is taken as a pointer unchecked, so a group's record must outlive its row. A
  // value of 0 comes back as null, and OnPaint then draws just the background.
  return reinterpret_cast<GroupItemInfo*>(GetItemData(index));
}

LRESULT GroupList::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      if (IsClickedItem(CPoint(lParam)) == 0) m_bExpanded = !m_bExpanded;
      break;
    case WM_MOUSEMOVE: {
      const int hover = IsClickedItem(CPoint(lParam));
      // Repaints only when the mouse reaches another row, not on each move; -1 takes the highlight
      // away.
      if (hover != m_nHoverIndex) {
        m_nHoverIndex = hover;
        Invalidate();
      }
      break;
    }
    case WM_ERASEBKGND:
      // OnPaint fills the whole client area, so erasing first would only add flicker.
      return TRUE;
    default:
      break;
  }
  if (message == WM_CONTEXTMENU &&
      SendKeyboardMenuTo(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd), *this, lParam))
    return 0;
  // The list box acts before the parent hears of the mouse, so a parent that queries the list
  // finds this message already handled. The list box's result is returned whatever the parent
  // does.
  const LRESULT result = CListBox::DefWindowProc(message, wParam, lParam);
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) {
    SendMouseTo(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : ::GetParent(m_hWnd), m_hWnd, message, wParam,
                lParam);
  }
  return result;
}

void GroupList::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kNormalBk);
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  const int selected = GetCurSel();
  // Starts at the first visible row and stops at the first one below the client area, so rows out
  // of view cost nothing.
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    GetItemRect(i, &row);
    if (row.top >= client.bottom) break;
    CString text;
    GetText(i, text);
    if (i == 0) {
      DrawRoot(dc, row, text);
      continue;
    }
    // Selection wins over hover when both fall on the same row.
    dc.FillSolidRect(&row, i == selected ? kSelectedBk : i == m_nHoverIndex ? kHoverBk : kNormalBk);
    if (const GroupItemInfo* group = GetGroup(i)) DrawGroup(dc, row, text, *group);
  }
}

void GroupList::DrawRoot(CDC& dc, const CRect& row, const CString& text) {
  dc.FillSolidRect(&row, kRootBk);
  // The arrow: down when expanded, right when collapsed.
  const int cx = row.left + 10;
  const int cy = row.top + row.Height() / 2;
  CPen pen(PS_SOLID, 1, kGrey);
  {
    ScopedSelect use_pen(dc, pen);
    // Four lines, each 2 pixels shorter than the last, fill the triangle. LineTo leaves out its
    // end point, so the lengths are 9, 7, 5 and 3.
    for (int k = 0; k < 4; ++k) {
      if (m_bExpanded) {
        dc.MoveTo(cx - 4 + k, cy - 2 + k);
        dc.LineTo(cx + 5 - k, cy - 2 + k);
      } else {
        dc.MoveTo(cx - 2 + k, cy - 4 + k);
        dc.LineTo(cx - 2 + k, cy + 5 - k);
      }
    }
  }
  CString caption;
  // The root row is not counted: a list of 6 rows shows [5].
  caption.Format("%s [%d]", text.GetString(), GetCount() - 1);
  CRect textRect = row;
  textRect.left += 22;
  ScopedSelect use_bold_font(dc, m_BoldFont);
  dc.SetTextColor(kText);
  dc.DrawText(caption, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void GroupList::DrawGroup(CDC& dc, const CRect& row, const CString& text, const GroupItemInfo& group) {
  // Centred by height: a row 50 pixels high leaves 8 above and below the 34-pixel square.
  const CRect logo(row.left + kLogoLeft, row.top + (row.Height() - kLogoSize) / 2, row.left + kLogoLeft + kLogoSize,
                   row.top + (row.Height() - kLogoSize) / 2 + kLogoSize);
  // Any kind other than 1 takes the external colour here and the external label below.
  const COLORREF colour = group.kind == 1 ? kInternalLogo : kExternalLogo;
  CBrush brush(colour);
  CPen pen(PS_SOLID, 1, colour);
  {
    ScopedSelect use_brush(dc, brush);
    ScopedSelect use_pen(dc, pen);
    dc.RoundRect(&logo, CPoint(8, 8));
  }
  // The first character of the name (two bytes for a GBK character).
  CString initial = group.name.Left(!group.name.IsEmpty() && (group.name[0] & 0x80) != 0 ? 2 : 1);
  {
    ScopedSelect use_bold_font(dc, m_BoldFont);
    dc.SetTextColor(skin::kWhite);
    CRect logoText = logo;
    dc.DrawText(initial, &logoText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SetTextColor(kText);
    CRect name(logo.right + 8, row.top + 6, row.right - 4, row.top + row.Height() / 2);
    dc.DrawText(text, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  dc.SetTextColor(kGrey);
  // Name and kind share the row's height: in a 50-pixel row the name spans 6 to 25 and the kind 25
  // to 44.
  CRect kind(logo.right + 8, row.top + row.Height() / 2, row.right - 4, row.bottom - 6);
  dc.DrawText((group.kind == 1 ? GBK("内部群") : GBK("外部群")), &kind, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}
