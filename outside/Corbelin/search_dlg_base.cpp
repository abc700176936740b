#include "outside/Corbelin/search_dlg_base.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"

namespace {

using skin::search::kSelected;

}  // namespace

SearchDlgBase::SearchDlgBase(CWnd* parent, const Layout& layout) : ZqBaseDlg(0, parent), m_Layout(layout) {
  m_bMaxBox = FALSE;
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  OnCommandId(m_Layout.searchButton, [this] { SearchTyped(); });
  // A double click on a row chooses it as the accept button does.
  OnMessage(WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM lParam) -> LRESULT {
    const CPoint point(lParam);
    const CRect list = ListRect();
    if (list.PtInRect(point) && (point.y - list.top) / m_Layout.rowHeight < RowCount()) {
      SelectRowAt(point);
      OnOK();
    }
    return 0;
  });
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
  text += more;
  results->clear();
  m_nSelected = -1;
  receiver->SendMessage(message, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(results));
  if (m_hWnd != nullptr) Invalidate();
  return true;
}

CRect SearchDlgBase::ListRect() const {
  const int listTop = m_Layout.searchTop + 36;
  return CRect(kMargin, listTop, m_Layout.width - kMargin, m_Layout.height - kMargin - 36);
}

bool SearchDlgBase::SelectRowAt(CPoint point) {
  const CRect list = ListRect();
  if (!list.PtInRect(point)) return false;
  const int row = (point.y - list.top) / m_Layout.rowHeight;
  if (row < RowCount()) m_nSelected = row;
  Invalidate();
  return true;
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
  const int buttonsTop = height - kMargin - 26;
  m_AcceptButton.Create(platform::text::GbkText(m_Layout.acceptText), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(width - kMargin - 2 * 76, buttonsTop, width - kMargin - 82, buttonsTop + 26), this,
                        IDOK);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(width - kMargin - 70, buttonsTop, width - kMargin, buttonsTop + 26), this, IDCANCEL);
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  MoveWindow(x, y, width, height);
  return TRUE;
}

void SearchDlgBase::OnLButtonDown(UINT flags, CPoint point) {
  if (SelectRowAt(point)) return;
  ZqBaseDlg::OnLButtonDown(flags, point);
}

void SearchDlgBase::OnOK() {
  if (m_nSelected < 0 || m_nSelected >= RowCount() || !TakeChoice(m_nSelected)) {
    ::MessageBox(m_hWnd, GBK("请先在列表中选择一项"), GBK("提示"), MB_OK | MB_ICONINFORMATION);
    return;
  }
  ZqBaseDlg::OnOK();
}

void SearchDlgBase::DrawWnd(CDC& dc, const CRect&) { DrawList(dc, RowCount()); }

void SearchDlgBase::DrawList(CDC& dc, int rows) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, GetFont());
  const CRect list = ListRect();
  dc.FillSolidRect(&list, skin::kWhite);
  CBrush frame(kFrame);
  CRect listFrame = list;
  listFrame.InflateRect(1, 1);
  dc.FrameRect(&listFrame, &frame);
  const int top = m_Layout.searchTop;
  CRect edit(kMargin - 1, top - 1, m_Layout.width - kMargin - 79, top + 25);
  dc.FrameRect(&edit, &frame);
  const int rowHeight = m_Layout.rowHeight;
  if (rows == 0) {
    dc.SetTextColor(kDetail);
    CRect none(list.left, list.top, list.right, list.top + rowHeight);
    dc.DrawText(CString(platform::text::GbkText(EmptyText())), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  for (int i = 0; i < rows; ++i) {
    const int rowTop = list.top + i * rowHeight;
    if (rowTop + rowHeight > list.bottom) break;
    if (i == m_nSelected) dc.FillSolidRect(list.left, rowTop, list.Width(), rowHeight, kSelected);
    DrawRow(dc, i, CRect(list.left, rowTop, list.right, rowTop + rowHeight));
  }
}
