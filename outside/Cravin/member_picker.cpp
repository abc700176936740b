#include "outside/Cravin/member_picker.h"

#include <algorithm>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"

using skin::group_dialogs::kBand;
using skin::group_dialogs::kInternalGroup;
using skin::group_dialogs::kLabel;
using skin::group_dialogs::kText;

void MemberPicker::Load(Dorvane* db, const std::set<CString>& leaveOut) {
  m_Candidates.clear();
  if (db == nullptr) return;
  ManageDb store(*db);
  if (!store.ExeOrders(SO_GetGroupFriend, nullptr)) return;
  const auto* rows = static_cast<const RecordSet*>(store.GetRecordSet());
  if (rows == nullptr) return;
  // YGID, YGXM, ZXZT, YGXB, YGZH, DWMC, bossh: a friend is invited by his
  // enterprise number (bossh) and id, as every peer key names him; his
  // employee number (YGZH) names no one on the server.
  for (const auto& row : *rows) {
    if (row.size() > 6 && leaveOut.count(row[0]) == 0) m_Candidates.push_back(Candidate{row[0], row[1], row[6]});
  }
}

void MemberPicker::Toggle(int row) {
  if (row < 0 || row >= static_cast<int>(m_Candidates.size())) return;
  m_Candidates[static_cast<size_t>(row)].chosen = !m_Candidates[static_cast<size_t>(row)].chosen;
}

int MemberPicker::ShownRows() const {
  return std::min(static_cast<int>(m_Candidates.size()), std::max(0, (m_nBottom - m_nTop) / kRowHeight));
}

int MemberPicker::RowAt(CPoint point) const {
  if (point.y < m_nTop) return -1;
  const int row = (point.y - m_nTop) / kRowHeight;
  return row < ShownRows() && RowRect(row).PtInRect(point) ? row : -1;
}

CRect MemberPicker::RowRect(int row) const {
  return CRect(16, m_nTop + row * kRowHeight, m_nWidth - 16, m_nTop + (row + 1) * kRowHeight);
}

void MemberPicker::Draw(CDC& dc, const CRect& client) const {
  CRect band(0, m_nTop - 36, client.right, m_nTop - 6);
  dc.FillSolidRect(&band, kBand);
  band.left += 16;
  dc.SetTextColor(kText);
  CString head;
  head.Format(GBK("邀请好友加入 (已选 %d 人)"), ChosenCount());
  dc.DrawText(head, &band, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  for (int i = 0; i < ShownRows(); ++i) {
    const Candidate& c = m_Candidates[static_cast<size_t>(i)];
    CRect row = RowRect(i);
    dc.FillSolidRect(&row, c.chosen ? skin::kChosenRow : (i % 2 == 0 ? skin::kWhite : skin::kAlternateRow));
    CRect box(row.left + 6, row.top + 6, row.left + 18, row.top + 18);
    dc.FillSolidRect(&box, kLabel);
    box.DeflateRect(1, 1);
    dc.FillSolidRect(&box, c.chosen ? kInternalGroup : skin::kWhite);
    CRect name = row;
    name.left += 26;
    dc.DrawText(c.name, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
}

int MemberPicker::ChosenCount() const {
  return static_cast<int>(std::count_if(m_Candidates.begin(), m_Candidates.end(),
                                        [](const Candidate& c) { return c.chosen; }));
}

CString MemberPicker::Invitees() const {
  CString invitees;
  for (const Candidate& c : m_Candidates) {
    if (!c.chosen) continue;
    if (!invitees.IsEmpty()) invitees += "?";
    invitees += c.account + "?" + c.id;
  }
  return invitees;
}
