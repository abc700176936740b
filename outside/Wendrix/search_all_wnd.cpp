#include "outside/Wendrix/search_all_wnd.h"

#include <algorithm>

#include "protocol/window_messages.h"
#include "platform/text/gbk.h"

namespace {

constexpr int kMargin = 14;
constexpr int kTabTop = 36;
constexpr int kTabHeight = 26;
constexpr int kSearchTop = kTabTop + kTabHeight + 12;
constexpr int kListTop = kSearchTop + 36;
const COLORREF kFrame = RGB(127, 157, 185);
const COLORREF kTabBack = RGB(226, 238, 252);
const COLORREF kTabCurrent = RGB(255, 255, 255);
const COLORREF kSelected = RGB(204, 228, 247);
const char* const kTabNames[] = {"找人", "找群", "找企业"};

}  // namespace

CSearchAllWnd::CSearchAllWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnCommandId(kSearchButton, [this] {
    CString keyword;
    m_KeywordEdit.GetWindowText(keyword);
    Search(keyword);
  });
}

CSearchAllWnd::~CSearchAllWnd() = default;

void CSearchAllWnd::SetSearchInfo(const CString& ownId, const CString& account, const CString& employeeNumber,
                                  const CString& text1, const CString& text2, const CString& companyId,
                                  const CString& text3, bool fullLevel, int kind) {
  m_Info = {ownId, account, employeeNumber, text1, text2, companyId, text3, fullLevel, std::clamp(kind, 0, 2)};
}

void CSearchAllWnd::Search(const CString& keyword) {
  CString text = keyword;
  text.Trim();
  if (text.IsEmpty() || m_pParentWnd == nullptr || !::IsWindow(m_pParentWnd->GetSafeHwnd())) return;
  m_Results.clear();
  m_nSelected = -1;
  m_pParentWnd->SendMessage(WM_PERSON_SEARCH, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&m_Results));
  m_bSearched = true;
  if (m_hWnd != nullptr) Invalidate();
}

CRect CSearchAllWnd::ListRect() const { return CRect(kMargin, kListTop, kWidth - kMargin, kHeight - kMargin - 36); }

CRect CSearchAllWnd::TabRect(int kind) const {
  const int left = kMargin + kind * (kTabWidth + 4);
  return CRect(left, kTabTop, left + kTabWidth, kTabTop + kTabHeight);
}

BOOL CSearchAllWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("查找/添加"));
  m_KeywordEdit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                         CRect(kMargin, kSearchTop, kWidth - kMargin - 80, kSearchTop + 24), this, kKeywordEdit);
  m_KeywordEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  m_SearchButton.Create(GBK("查找"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(kWidth - kMargin - 70, kSearchTop - 1, kWidth - kMargin, kSearchTop + 25), this,
                        kSearchButton);
  const int buttonsTop = kHeight - kMargin - 26;
  m_AddButton.Create(GBK("添加"), WS_VISIBLE | BS_PUSHBUTTON,
                     CRect(kWidth - kMargin - 2 * 76, buttonsTop, kWidth - kMargin - 82, buttonsTop + 26), this, IDOK);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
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
  const CRect list = ListRect();
  if (list.PtInRect(point)) {
    const int row = (point.y - list.top) / kRowHeight;
    if (row < static_cast<int>(m_Results.size())) m_nSelected = row;
    Invalidate();
    return;
  }
  ZqBaseDlg::OnLButtonDown(flags, point);
}

void CSearchAllWnd::OnOK() {
  if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_Results.size())) return;
  m_strChoice = m_Results[static_cast<size_t>(m_nSelected)];
  ZqBaseDlg::OnOK();
}

void CSearchAllWnd::DrawWnd(CDC& dc, const CRect&) {
  dc.SetBkMode(TRANSPARENT);
  CFont* old = dc.SelectObject(&GetFont());
  CBrush frame(kFrame);
  for (int kind = 0; kind < 3; ++kind) {
    CRect tab = TabRect(kind);
    dc.FillSolidRect(&tab, kind == m_Info.kind ? kTabCurrent : kTabBack);
    dc.FrameRect(&tab, &frame);
    dc.SetTextColor(kind == m_Info.kind ? m_crTitle : RGB(90, 90, 90));
    dc.DrawText(CString(platform::text::GbkText(kTabNames[kind])), &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  const CRect list = ListRect();
  dc.FillSolidRect(&list, RGB(255, 255, 255));
  CRect listFrame = list;
  listFrame.InflateRect(1, 1);
  dc.FrameRect(&listFrame, &frame);
  CRect edit(kMargin - 1, kSearchTop - 1, kWidth - kMargin - 79, kSearchTop + 25);
  dc.FrameRect(&edit, &frame);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  if (m_Results.empty()) {
    dc.SetTextColor(RGB(120, 120, 120));
    CRect none(list.left, list.top, list.right, list.top + kRowHeight);
    const char* text = m_bSearched ? "没有找到相关结果" : "输入关键字查找";
    dc.DrawText(CString(platform::text::GbkText(text)), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  for (size_t i = 0; i < m_Results.size(); ++i) {
    const int top = list.top + static_cast<int>(i) * kRowHeight;
    if (top + kRowHeight > list.bottom) break;
    if (static_cast<int>(i) == m_nSelected) dc.FillSolidRect(list.left, top, list.Width(), kRowHeight, kSelected);
    CRect text(list.left + 8, top, list.right - 8, top + kRowHeight);
    dc.SetTextColor(RGB(30, 30, 30));
    dc.DrawText(m_Results[i], &text, oneLine);
  }
  dc.SelectObject(old);
}
