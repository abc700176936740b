// CTransListWnd: the transfer list a chat window shows for one peer (or,
// without a key, every peer's): one row per file with its direction mark,
// its name on a line as wide as the list (ending in "..." only when it is
// wider), its size and state under it, and a progress bar. It reads the
// manager on every paint and repaints itself while a transfer moves (a
// 300 ms timer).
#pragma once

#include "outside/Grenmo/trans_file.h"
#include "platform/afx.h"

class CTransListWnd : public CWnd {
 public:
  static constexpr int kRowHeight = 46;
  static constexpr UINT_PTR kRefreshTimer = 1;

  CTransListWnd(ManageTransFile* manager, const CString& key) : m_pManager(manager), m_Key(key) {}

  // A child of parent at rect.
  BOOL CreateList(CWnd* parent, const RECT& rect, UINT id);

  // The names the rows show (GBK), first row first: a file that came under
  // the name it was kept as.
  std::vector<CString> ShownNames() const;

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;

 private:
  std::vector<TransFile*> Rows() const;
  static CString ShownName(TransFile* file);

  ManageTransFile* m_pManager;
  CString m_Key;
};
