// LogInfoList: the drop-down list of remembered accounts under the login
// dialog's BOSS and employee edits.
//
// Rows are the items the dialog inserts: a BOSS number text (BOSS list) or
// a SavedAccount record (employee list, "logo flag" set), which the list
// points at and never frees; DeleteUserAccountMem drops the list's own
// copies of the BOSS texts.
//
// A click on a row picks it: the parent dialog gets WM_ACCOUNT_PICKED with
// the item (a CString* for a BOSS row, the SavedAccount* for an employee
// row) and lParam 0 for the BOSS list, 1 for the employee list. In the
// employee list a click on the row's forget mark (the last kForgetWidth
// pixels of the row) forgets the account instead: the row goes and the
// parent gets WM_ACCOUNT_FORGET with the SavedAccount*.
#pragma once

#include <memory>
#include <vector>

#include "protocol/saved_accounts.h"
#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

constexpr UINT WM_ACCOUNT_PICKED = WM_USER + 614;
constexpr UINT WM_ACCOUNT_FORGET = WM_USER + 756;

class LogInfoList : public CListBox {
 public:
  static constexpr int kRowHeight = 22;
  static constexpr int kLogoRowHeight = 36;
  static constexpr int kForgetWidth = 16;

  LogInfoList() = default;
  ~LogInfoList() override = default;

  void SetParentDlg(CWnd* dlg) { m_pParentDlg = dlg; }
  void SetLogoFlg(bool logo) { m_bLogo = logo; }
  bool GetLogoFlg() const { return m_bLogo; }

  // BOSS list: one row with the text.
  int InsertItem(const CString& bossNumber);
  // Employee list: one row for the record.
  int InsertItem(SavedAccount* account);
  // Frees the list's copies of its BOSS texts.
  void DeleteUserAccountMem();

  // What a click on row `index` does (a person's pick or forget).
  void PickItem(int index);
  void ForgetItem(int index);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  CWnd* m_pParentDlg = nullptr;
  bool m_bLogo = false;
  std::vector<std::unique_ptr<CString>> m_texts;
  int m_nHover = -1;
};
