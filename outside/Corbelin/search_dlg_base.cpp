/*
 * Runs a search dialog whose rows belong to the derived window: the list box holds empty strings,
 * one per row, for selection and scrolling, while DrawRow paints the content. A search goes from
 * the button or Enter through SearchTyped to the derived Search, which can use SendSearch to fetch
 * results and relist them. ShowResults, OnOK and the painting each ask RowCount again, so the
 * results must be in place before the rows are listed.
 */
#include "outside/Corbelin/search_dlg_base.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/scrolled_list.h"
#include "outside/Corbelin/typed_field.h"

namespace {

using skin::search::kSelected;

}  // namespace

SearchDlgBase::SearchDlgBase(CWnd* parent, const Layout& layout) : ZqBaseDlg(0, parent), m_Layout(layout) {
  // The controls are placed once, in OnInitDialog, so a maximised window would not lay them out
  // again.
  m_bMaxBox = FALSE;
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnCommandId(m_Layout.searchButton, [this] { SearchTyped(); });
}

SearchDlgBase::~SearchDlgBase() = default;

void SearchDlgBase::SearchTyped() {
  CString keyword;
  m_KeywordEdit.GetWindowText(keyword);
  Search(keyword);
}

BOOL SearchDlgBase::PreTranslateMessage(MSG* msg) {
  // Enter in the keyword edit searches; the dialog manager would press the
  // accept button, which wants a chosen row.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_KeywordEdit.m_hWnd != nullptr &&
      msg->hwnd == m_KeywordEdit.m_hWnd) {
    SearchTyped();
    return TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

bool SearchDlgBase::SendSearch(CWnd* receiver, UINT message, const CString& keyword,
                               std::vector<CString>* results, const CString& more) {
  CString text = keyword;
  text.Trim();
  if (text.IsEmpty() || receiver == nullptr || !::IsWindow(receiver->GetSafeHwnd())) return false;
  // The keyword is a field of the search.
  if (typed_field::Refused(this, &m_KeywordEdit, text, GBK("关键字"))) return false;
  // Added after the check, so only the typed part can be refused for its marks, not `more`.
  text += more;
  results->clear();
  // SendMessage returns once the receiver has handled the message, so the results can be listed
  // straight away. `text` is a local: the receiver must not keep its address.
  receiver->SendMessage(message, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(results));
  ShowResults();
  return true;
}

void SearchDlgBase::ShowResults() {
  // Before OnInitDialog there is no list; OnInitDialog calls this again once it has made one.
  if (m_ResultList.GetSafeHwnd() == nullptr) return;
  m_ResultList.ResetContent();
  for (int i = 0; i < RowCount(); ++i) m_ResultList.SetItemHeight(m_ResultList.AddString(""), m_Layout.rowHeight);
  m_ResultList.Invalidate();
}

void SearchDlgBase::SetSelection(int row) {
  if (m_ResultList.GetSafeHwnd() != nullptr) m_ResultList.SetCurSel(row);
}

CRect SearchDlgBase::RowRect(int row) const { return ListRowRect(m_ResultList, row); }

CRect SearchDlgBase::ListRect() const {
  // The 36 pixels cover the 24-pixel edit and a gap of 12; below, the 26-pixel buttons and a gap
  // of 10. Width 400, height 300 and searchTop 40 give (14, 76) to (386, 250).
  const int listTop = m_Layout.searchTop + 36;
  return CRect(kMargin, listTop, m_Layout.width - kMargin, m_Layout.height - kMargin - 36);
}

BOOL SearchDlgBase::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  const int width = m_Layout.width;
  const int height = m_Layout.height;
  const int top = m_Layout.searchTop;
  SetWindowText(platform::text::GbkText(m_Layout.title));
  m_KeywordEdit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                         CRect(kMargin, top, width - kMargin - 80, top + 24), this, m_Layout.keywordEdit);
  m_KeywordEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  m_SearchButton.Create(GBK("查找"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(width - kMargin - 70, top - 1, width - kMargin, top + 25), this, m_Layout.searchButton);
  CreateScrolledList(m_ResultList, *this, ListRect(), m_Layout.resultList);
  ShowResults();
  // Two 70-pixel buttons, 12 apart: at width 400, accept spans 234 to 304 and close 316 to 386.
  const int buttonsTop = height - kMargin - 26;
  m_AcceptButton.Create(platform::text::GbkText(m_Layout.acceptText), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(width - kMargin - 2 * 76, buttonsTop, width - kMargin - 82, buttonsTop + 26), this,
                        IDOK);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(width - kMargin - 70, buttonsTop, width - kMargin, buttonsTop + 26), this, IDCANCEL);
  // A dialog larger than the screen starts at 0, so its top left corner stays in view.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  MoveWindow(x, y, width, height);
  return TRUE;
}

void SearchDlgBase::OnOK() {
  const int chosen = m_ResultList.GetSafeHwnd() != nullptr ? m_ResultList.GetCurSel() : -1;
  // TakeChoice is asked last, only for a row in range; its false keeps the dialog open.
  if (chosen < 0 || chosen >= RowCount() || !TakeChoice(chosen)) {
    ::MessageBox(m_hWnd, GBK("请先在列表中选择一项"), GBK("提示"), MB_OK | MB_ICONINFORMATION);
    return;
  }
  ZqBaseDlg::OnOK();
}

void SearchDlgBase::DrawWnd(CDC& dc, const CRect&) {
  // The frames of the keyword edit and of the list.
  CBrush frame(kFrame);
  // Both frames lie one pixel outside their controls, where the child windows do not cover them.
  CRect listFrame = ListRect();
  listFrame.InflateRect(1, 1);
  dc.FrameRect(&listFrame, &frame);
  const int top = m_Layout.searchTop;
  CRect edit(kMargin - 1, top - 1, m_Layout.width - kMargin - 79, top + 25);
  dc.FrameRect(&edit, &frame);
}

LRESULT SearchDlgBase::ResultRows::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDBLCLK) {
    // A double click on a row chooses it as the accept button does.
    BOOL below = FALSE;
    const UINT row = ItemFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), below);
    // The list handles the click first, so its selection is settled before the comparison. A click
    // on no row must not accept the row selected earlier.
    const LRESULT result = CListBox::DefWindowProc(message, wParam, lParam);
    if (!below && GetCurSel() == static_cast<int>(row)) m_owner.OnOK();
    return result;
  }
  return CListBox::DefWindowProc(message, wParam, lParam);
}

void SearchDlgBase::ResultRows::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  ScopedSelect use_font(dc, m_owner.GetFont());
  dc.SetBkMode(TRANSPARENT);
  // The results may have changed since the rows were listed; the smaller count keeps DrawRow
  // within both.
  const int rows = std::min(GetCount(), m_owner.RowCount());
  if (rows == 0) {
    dc.SetTextColor(kDetail);
    CRect none(client.left, client.top, client.right, client.top + m_owner.m_Layout.rowHeight);
    dc.DrawText(CString(platform::text::GbkText(m_owner.EmptyText())), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const int selected = GetCurSel();
  for (int i = GetTopIndex(); i < rows; ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    if (i == selected) dc.FillSolidRect(&row, kSelected);
    m_owner.DrawRow(dc, i, row);
  }
}
