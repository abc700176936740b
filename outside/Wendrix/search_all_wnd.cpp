#include "outside/Wendrix/search_all_wnd.h"

#include <algorithm>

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
    CSearchAllWnd::kWidth,        CSearchAllWnd::kHeight,       kTabTop + kTabHeight + 12, CSearchAllWnd::kRowHeight,
    CSearchAllWnd::kKeywordEdit, CSearchAllWnd::kSearchButton, "查找/添加",               "添加"};

}  // namespace

CSearchAllWnd::CSearchAllWnd(CWnd* parent) : SearchDlgBase(parent, kLayout) {}

CSearchAllWnd::~CSearchAllWnd() = default;

void CSearchAllWnd::SetSearchInfo(const CString& ownId, const CString& account, const CString& employeeNumber,
                                  const CString& text1, const CString& text2, const CString& companyId,
                                  const CString& text3, bool fullLevel, int kind) {
  m_Info = {ownId, account, employeeNumber, text1, text2, companyId, text3, fullLevel, std::clamp(kind, 0, 2)};
}

void CSearchAllWnd::Search(const CString& keyword) {
  if (SendSearch(m_pParentWnd, WM_PERSON_SEARCH, keyword, &m_Results)) m_bSearched = true;
}

CRect CSearchAllWnd::TabRect(int kind) const {
  const int left = kMargin + kind * (kTabWidth + 4);
  return CRect(left, kTabTop, left + kTabWidth, kTabTop + kTabHeight);
}

void CSearchAllWnd::OnLButtonDown(UINT flags, CPoint point) {
  for (int kind = 0; kind < 3; ++kind) {
    if (TabRect(kind).PtInRect(point)) {
      m_Info.kind = kind;
      m_Results.clear();
      m_bSearched = false;
      m_nSelected = -1;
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
  m_strChoice = m_Results[static_cast<size_t>(row)];
  return true;
}

void CSearchAllWnd::DrawRow(CDC& dc, int row, const CRect& place) {
  CRect text(place.left + 8, place.top, place.right - 8, place.bottom);
  dc.SetTextColor(kName);
  dc.DrawText(m_Results[static_cast<size_t>(row)], &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}
