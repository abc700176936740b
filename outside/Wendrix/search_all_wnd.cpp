/*
 * Shows three tabs over one result list. A press on a tab sets the kind and empties the list;
 * Search sends the keyword with that kind to the parent and notes which kind the stored rows
 * answer. Rows are kept as raw texts: GetShownRow splits one afresh at each draw, by the noted
 * kind, and TakeChoice keeps the chosen text whole.
 */
#include "outside/Wendrix/search_all_wnd.h"

#include <algorithm>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kTabTop = 36;
constexpr int kTabHeight = 26;
using skin::search_all::kTabBack;
using skin::search_all::kTabCurrent;
using skin::search_all::kOtherTab;
const char* const kTabNames[] = {"找人", "找群", "找企业"};

constexpr SearchDlgBase::Layout kLayout = {
    CSearchAllWnd::kWidth,        CSearchAllWnd::kHeight,       kTabTop + kTabHeight + 12,
    CSearchAllWnd::kRowHeight,    CSearchAllWnd::kKeywordEdit,  CSearchAllWnd::kSearchButton,
    CSearchAllWnd::kResultList,   "查找/添加",                  "添加"};

}  // namespace

CSearchAllWnd::CSearchAllWnd(CWnd* parent) : SearchDlgBase(parent, kLayout) {}

CSearchAllWnd::~CSearchAllWnd() = default;

void CSearchAllWnd::SetSearchInfo(const CString& ownId, const CString& account, const CString& employeeNumber,
                                  const CString& text1, const CString& text2, const CString& companyId,
                                  const CString& text3, bool fullLevel, int kind) {
  // A kind outside the three pages moves to the nearest one: 7 becomes 2 and -1 becomes 0.
  m_Info = {ownId, account, employeeNumber, text1, text2, companyId, text3, fullLevel, std::clamp(kind, 0, 2)};
}

void CSearchAllWnd::Search(const CString& keyword) {
  CString kind;
  kind.Format("%d", m_Info.kind);
  const CString sep = kFieldSeparator;
  if (SendSearch(m_pParentWnd, WM_PERSON_SEARCH, keyword, &m_Results, sep + kind + sep)) {
    m_bSearched = true;
    // Kept apart from m_Info.kind because SetSearchInfo can change that without clearing
    // m_Results; the rows must still be read with the field layout they came in.
    m_nResultKind = m_Info.kind;
  }
}

CSearchAllWnd::ShownRow CSearchAllWnd::GetShownRow(int row) const {
  if (row < 0 || row >= RowCount()) return {};
  const CString& text = m_Results[static_cast<size_t>(row)];
  std::vector<CString> f;
  // GetToken has to move pos forward on each call, or this loop would not end.
  for (int pos = 0; pos < text.GetLength();) {
    CString field;
    ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, pos);
    f.push_back(field);
  }
  // A text with too few fields yields empty strings for the absent ones instead of an index past
  // the end of f.
  auto at = [&f](size_t i) { return i < f.size() ? f[i] : CString(); };
  switch (m_nResultKind) {
    case 0: {
      CString where = at(4);
      // The dash needs both parts: "A" and "B" give "A - B", while either one alone stands without
      // it.
      if (!at(5).IsEmpty()) where += (where.IsEmpty() ? "" : " - ") + at(5);
      return {at(1) + "(" + at(2) + ")", where};
    }
    case 1:
      return {at(2), GBK("群号 ") + at(0) + (at(1) == "1" ? GBK("  内部群") : GBK("  外部群"))};
    default:
      return {at(2), GBK("企业号 ") + at(1)};
  }
}

CRect CSearchAllWnd::TabRect(int kind) const {
  // Tabs lie 94 pixels apart (90 wide, 4 between), so tab 2 starts 188 pixels right of kMargin.
  // Drawing and hit testing both use this rectangle and so agree.
  const int left = kMargin + kind * (kTabWidth + 4);
  return CRect(left, kTabTop, left + kTabWidth, kTabTop + kTabHeight);
}

void CSearchAllWnd::OnLButtonDown(UINT flags, CPoint point) {
  for (int kind = 0; kind < 3; ++kind) {
    if (TabRect(kind).PtInRect(point)) {
      m_Info.kind = kind;
      // A press on the current tab clears the rows too. With m_bSearched false, EmptyText prompts
      // for a keyword instead of reporting that nothing was found.
      m_Results.clear();
      m_bSearched = false;
      ShowResults();
      Invalidate();
      return;
    }
  }
  SearchDlgBase::OnLButtonDown(flags, point);
}

void CSearchAllWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  {
    ScopedSelect use_font(dc, GetFont());
    CBrush frame(kFrame);
    for (int kind = 0; kind < 3; ++kind) {
      CRect tab = TabRect(kind);
      dc.FillSolidRect(&tab, kind == m_Info.kind ? kTabCurrent : kTabBack);
      dc.FrameRect(&tab, &frame);
      dc.SetTextColor(kind == m_Info.kind ? m_crTitle : kOtherTab);
      dc.DrawText(CString(platform::text::GbkText(kTabNames[kind])), &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  SearchDlgBase::DrawWnd(dc, rect);
}

bool CSearchAllWnd::TakeChoice(int row) {
  if (row < 0 || row >= RowCount()) return false;
  // A copy, so the choice outlives a later clearing of m_Results.
  m_strChoice = m_Results[static_cast<size_t>(row)];
  return true;
}

void CSearchAllWnd::DrawRow(CDC& dc, int row, const CRect& place) {
  const ShownRow shown = GetShownRow(row);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  // The name column stops 5 pixels short of the detail column, which is 159 pixels wide; longer
  // texts end in an ellipsis.
  CRect name(place.left + 8, place.top, place.right - 170, place.bottom);
  dc.SetTextColor(kName);
  dc.DrawText(shown.name, &name, oneLine);
  CRect detail(place.right - 165, place.top, place.right - 6, place.bottom);
  dc.SetTextColor(kDetail);
  dc.DrawText(shown.detail, &detail, oneLine);
}
