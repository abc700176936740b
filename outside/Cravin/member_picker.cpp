/*
 * Reads the people to offer from the store into m_Candidates and paints them as a list box with
 * ticks. A row's index is its candidate's index, so Load refills the list box after it replaces
 * the vector. Create and Load may come in either order: Fill does nothing without a window, and
 * Create fills again. Ticks live in the candidates; the list box selection just marks the row that
 * Space toggles.
 */
#include "outside/Cravin/member_picker.h"

#include <algorithm>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Corbelin/scrolled_list.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

using skin::group_dialogs::kBand;
using skin::group_dialogs::kInternalGroup;
using skin::group_dialogs::kLabel;
using skin::group_dialogs::kText;

namespace {

CString At(const std::vector<CString>& row, size_t i) { return i < row.size() ? row[i] : CString(); }

// The rows of one store command (none when it fails).
RecordSet Rows(Dorvane& db, SqlOrder order, std::vector<CString> args) {
  // The rows are returned as a copy, so the caller doesn't depend on this local ManageDb.
  ManageDb store(db);
  if (!store.ExeOrders(order, &args)) return {};
  const auto* rows = static_cast<const RecordSet*>(store.GetRecordSet());
  return rows != nullptr ? *rows : RecordSet();
}

}  // namespace

BOOL MemberPicker::Create(ZqBaseDlg* dialog, const CRect& place, UINT id) {
  // Place and font are set before the window exists, so a paint during creation finds them. The
  // font is borrowed from the dialog.
  m_Place = place;
  m_pFont = &dialog->GetFont();
  if (!CreateScrolledList(*this, *dialog, place, id)) return FALSE;
  Fill();
  return TRUE;
}

void MemberPicker::Load(Dorvane* db, const CString& ownId, const std::set<CString>& leaveOut) {
  m_Candidates.clear();
  // Starts with the ids not to offer. An insert succeeds just for a new id, so one test settles
  // exclusions and duplicates: a friend who is also a colleague stays listed as a friend, with his
  // company.
  std::set<CString> listed = leaveOut;
  if (!ownId.IsEmpty()) listed.insert(ownId);
  if (db != nullptr) {
    // YGID, YGXM, ZXZT, YGXB, YGZH, DWMC, bossh: a friend is invited by his
    // enterprise number (bossh) and id, as every peer key names him; his
    // employee number (YGZH) names no one on the server.
    for (const auto& row : Rows(*db, SO_GetGroupFriend, {})) {
      // The size is tested first: it guards the columns read, and a short row doesn't use up its
      // id.
      if (row.size() > 6 && listed.insert(row[0]).second)
        m_Candidates.push_back(Candidate{row[0], row[1], row[6], row[5]});
    }
    // ID, YGXM, YGZH, BMMC, DWMC, BOSSID, BOSSH, YGXB of the active persons
    // with an account in an enabled department: his own row names his
    // company, whose other persons are his colleagues.
    const RecordSet own = ownId.IsEmpty() ? RecordSet() : Rows(*db, SO_GetMeettingUser, {"= " + ownId});
    // Without his own row the company stays empty and colleagues are skipped; an empty company
    // would otherwise match persons who have none.
    const CString company = own.empty() ? CString() : At(own.front(), 5);
    if (!company.IsEmpty()) {
      for (const auto& row : Rows(*db, SO_GetMeettingUser, {"<> " + ownId})) {
        if (row.size() > 6 && row[5] == company && listed.insert(row[0]).second)
          m_Candidates.push_back(Candidate{row[0], row[1], row[6], row[3]});
      }
    }
  }
  // Also runs when db is null, so the people of an earlier load leave the list.
  Fill();
}

void MemberPicker::Fill() {
  if (GetSafeHwnd() == nullptr) return;
  ResetContent();
  for (size_t i = 0; i < m_Candidates.size(); ++i) {
    // Rows must keep the vector's order, because Toggle and OnPaint index m_Candidates by row.
    const int row = AddString(m_Candidates[i].name);
    SetItemHeight(row, kRowHeight);
    SetItemData(row, i);
  }
  ShowCount();
}

void MemberPicker::Toggle(int row) {
  // Also catches the -1 that GetCurSel returns when no row is selected.
  if (row < 0 || row >= static_cast<int>(m_Candidates.size())) return;
  m_Candidates[static_cast<size_t>(row)].chosen = !m_Candidates[static_cast<size_t>(row)].chosen;
  Invalidate();
  ShowCount();
}

CRect MemberPicker::RowRect(int row) const { return ListRowRect(*this, row); }

void MemberPicker::DrawHead(CDC& dc, const CRect& client) const {
  // For a list top of 84 the band covers 48 to 78, leaving a gap of 6.
  CRect band(client.left, m_Place.top - kHeadHeight, client.right, m_Place.top - 6);
  dc.FillSolidRect(&band, kBand);
  band.left += 16;
  dc.SetTextColor(kText);
  CString head;
  head.Format(GBK("邀请同事和好友 (已选 %d 人)"), ChosenCount());
  dc.DrawText(head, &band, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void MemberPicker::ShowCount() {
  // The count is drawn on the parent, so repainting the list alone would leave the old number
  // standing.
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  CRect band;
  parent->GetClientRect(&band);
  band.top = m_Place.top - kHeadHeight;
  band.bottom = m_Place.top;
  parent->InvalidateRect(&band, FALSE);
}

LRESULT MemberPicker::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    // The row under the press is chosen and its tick turns.
    BOOL below = FALSE;
    // The row is looked up before the list handles the press, which may scroll it. ItemFromPoint
    // names the nearest row even for a point outside, hence the test of below.
    const UINT row = ItemFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), below);
    // A double click is passed on as a plain press, so two quick clicks tick and untick.
    const LRESULT result = CListBox::DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
    if (!below) Toggle(static_cast<int>(row));
    return result;
  }
  if (message == WM_KEYDOWN && wParam == VK_SPACE) {
    Toggle(GetCurSel());
    return 0;
  }
  return CListBox::DefWindowProc(message, wParam, lParam);
}

void MemberPicker::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  ScopedSelect use_font(dc, m_pFont);
  dc.SetBkMode(TRANSPARENT);
  if (m_Candidates.empty()) {
    CRect none(client.left + 6, client.top, client.right, client.top + kRowHeight);
    dc.SetTextColor(kLabel);
    dc.DrawText(GBK("没有可邀请的同事或好友"), &none, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const int current = GetCurSel();
  const bool focused = ::GetFocus() == GetSafeHwnd();
  // Painting starts at the first visible row and stops at the first one below the client area.
  for (int i = GetTopIndex(); i < GetCount() && i < static_cast<int>(m_Candidates.size()); ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    const Candidate& c = m_Candidates[static_cast<size_t>(i)];
    dc.FillSolidRect(&row, c.chosen ? skin::kChosenRow : (i % 2 == 0 ? skin::kWhite : skin::kAlternateRow));
    if (i == current && focused) {
      // The row Space ticks: a frame in the ticks' colour.
      dc.FillSolidRect(CRect(row.left, row.top, row.right, row.top + 1), kInternalGroup);
      dc.FillSolidRect(CRect(row.left, row.bottom - 1, row.right, row.bottom), kInternalGroup);
      dc.FillSolidRect(CRect(row.left, row.top, row.left + 1, row.bottom), kInternalGroup);
      dc.FillSolidRect(CRect(row.right - 1, row.top, row.right, row.bottom), kInternalGroup);
    }
    // In a 24 high row the box spans 6 to 18; shrinking it by 1 leaves a one pixel frame around
    // the tick.
    CRect box(row.left + 6, row.top + 6, row.left + 18, row.top + 18);
    dc.FillSolidRect(&box, kLabel);
    box.DeflateRect(1, 1);
    dc.FillSolidRect(&box, c.chosen ? kInternalGroup : skin::kWhite);
    // Name and place share the width after the box: in a row 326 wide, the name gets 26 to 176 and
    // the place 176 to 320.
    CRect name(row.left + 26, row.top, row.left + 26 + (row.Width() - 26) / 2, row.bottom);
    dc.SetTextColor(kText);
    dc.DrawText(c.name, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect where(name.right, row.top, row.right - 6, row.bottom);
    dc.SetTextColor(kLabel);
    dc.DrawText(c.where, &where, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

int MemberPicker::ChosenCount() const {
  return static_cast<int>(std::count_if(m_Candidates.begin(), m_Candidates.end(),
                                        [](const Candidate& c) { return c.chosen; }));
}

// Ids 7 and 9, both with account 500, give "500?7?500?9", in list order; nobody ticked gives empty
// text.
CString MemberPicker::Invitees() const {
  CString invitees;
  for (const Candidate& c : m_Candidates) {
    if (!c.chosen) continue;
    if (!invitees.IsEmpty()) invitees += "?";
    invitees += c.account + "?" + c.id;
  }
  return invitees;
}
