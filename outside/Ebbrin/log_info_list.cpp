/*
 * Handles clicks, hover and painting for the account list. Each row's item data is a pointer, to a
 * text held in m_texts or to a caller's SavedAccount, and m_bLogo alone decides which of the two
 * painting takes it for. The flag therefore has to be set before rows go in and must match their
 * kind. Clicks leave as synchronous messages to the parent dialog, or to the window's own parent
 * when none was set.
 */
#include "outside/Ebbrin/log_info_list.h"

#include "platform/gdi/afxgdi.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::account_list::kHotRow;
using skin::account_list::kLogoFrame;

// The row keeps the address of the heap text, not of the vector's slot, so earlier rows stay valid
// when m_texts grows.
int LogInfoList::InsertItem(const CString& bossNumber) {
  m_texts.push_back(std::make_unique<CString>(bossNumber));
  const int index = AddString(bossNumber);
  SetItemData(index, reinterpret_cast<DWORD_PTR>(m_texts.back().get()));
  SetItemHeight(index, kRowHeight);
  return index;
}

int LogInfoList::InsertItem(SavedAccount* account) {
  if (account == nullptr) return LB_ERR;
  const int index = AddString(account->employeeNumber);
  SetItemData(index, reinterpret_cast<DWORD_PTR>(account));
  // The height is fixed at insertion from the current flag; changing the flag later leaves
  // existing rows as they were.
  SetItemHeight(index, m_bLogo ? kLogoRowHeight : kRowHeight);
  return index;
}

void LogInfoList::DeleteUserAccountMem() {
  // Rows pointing at the texts go first.
  for (int i = GetCount() - 1; i >= 0; --i) {
    // Counting down keeps the indexes still to be visited valid after a deletion. Account rows
    // match no text and stay.
    for (const auto& text : m_texts) {
      if (GetItemData(i) == reinterpret_cast<DWORD_PTR>(text.get())) {
        DeleteString(static_cast<UINT>(i));
        break;
      }
    }
  }
  m_texts.clear();
}

void LogInfoList::PickItem(int index) {
  if (index < 0 || index >= GetCount()) return;
  SetCurSel(index);
  CWnd* parent = m_pParentDlg != nullptr ? m_pParentDlg : GetParent();
  if (parent == nullptr) return;
  parent->SendMessage(WM_ACCOUNT_PICKED, static_cast<WPARAM>(GetItemData(index)), m_bLogo ? 1 : 0);
}

void LogInfoList::ForgetItem(int index) {
  if (!m_bLogo || index < 0 || index >= GetCount()) return;
  // Read before the deletion, since the item data goes with the row. The parent hears last, when
  // this row no longer points at the record.
  const DWORD_PTR record = GetItemData(index);
  DeleteString(static_cast<UINT>(index));
  Invalidate();
  CWnd* parent = m_pParentDlg != nullptr ? m_pParentDlg : GetParent();
  if (parent != nullptr) parent->SendMessage(WM_ACCOUNT_FORGET, static_cast<WPARAM>(record), 0);
}

LRESULT LogInfoList::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONUP) {
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    BOOL outside = TRUE;
    const int index = static_cast<int>(ItemFromPoint(point, outside));
    // ItemFromPoint names the nearest row even for a point below the last one, so the flag
    // decides, not the index.
    if (outside) return 0;
    CRect client;
    GetClientRect(&client);
    if (m_bLogo && point.x >= client.right - kForgetWidth) {
      ForgetItem(index);
    } else {
      PickItem(index);
    }
    return 0;
  }
  if (message == WM_MOUSEMOVE) {
    BOOL outside = TRUE;
    const int index = static_cast<int>(ItemFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), outside));
    const int hover = outside ? -1 : index;
    if (hover != m_nHover) {
      m_nHover = hover;
      Invalidate();
    }
    return 0;
  }
  // OnPaint fills the whole client area itself, so erasing first would only add flicker.
  if (message == WM_ERASEBKGND) return TRUE;
  return CListBox::DefWindowProc(message, wParam, lParam);
}

void LogInfoList::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  dc.SetBkMode(TRANSPARENT);
  for (int i = GetTopIndex(); i < GetCount(); ++i) {
    CRect row;
    if (GetItemRect(i, &row) == LB_ERR || row.top >= client.bottom) break;
    if (i == m_nHover || i == GetCurSel()) dc.FillSolidRect(&row, kHotRow);
    CRect text = row;
    text.left += 6;
    dc.SetTextColor(skin::kLoginText);
    if (m_bLogo) {
      const auto* account = reinterpret_cast<const SavedAccount*>(GetItemData(i));
      // In a row 36 high the square is 30 by 30, from 4 to 34, and the text starts at 40.
      CRect logo(row.left + 4, row.top + 3, row.left + 4 + row.Height() - 6, row.bottom - 3);
      dc.Draw3dRect(&logo, kLogoFrame, kLogoFrame);
      text.left = logo.right + 6;
      CString line = account->employeeNumber;
      if (!account->name.IsEmpty()) line += " " + account->name;
      dc.DrawText(line, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      CRect forget(row.right - kForgetWidth, row.top, row.right, row.bottom);
      dc.SetTextColor(skin::kGreyText);
      dc.DrawText(CString("x"), &forget, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
      CString line;
      GetText(i, line);
      dc.DrawText(line, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
  }
}
