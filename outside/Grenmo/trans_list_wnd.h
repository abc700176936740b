// CTransListWnd: the transfer list a chat window shows for one peer (or,
// without a key, every peer's): one row per file with its direction mark,
// its name on a line as wide as the list (ending in "..." only when it is
// wider), its size and state under it, and a progress bar. It reads the
// manager on every paint and repaints itself while a transfer moves (a
// 300 ms timer).
//
// Rows that do not all fit scroll by whole rows: the wheel (a row a notch,
// each row being three lines high), Up and Down, PageUp and PageDown, Home
// and End (a click gives the list the keyboard), and the scroll bar along
// its right edge (drag the thumb, click the track above or below it for a
// page). A new row scrolls the list to the newest. A file on its way
// (connecting or moving) shows "停止" at the right of its name line; a
// click there stops it (TransFile::CancelFile), and the peer is told.
#pragma once

#include "outside/Grenmo/trans_file.h"
#include "platform/afx.h"

class CTransListWnd : public CWnd {
 public:
  static constexpr int kRowHeight = 46;
  static constexpr int kTitleHeight = 26;
  static constexpr int kBarWidth = 10;
  static constexpr UINT_PTR kRefreshTimer = 1;

  CTransListWnd(ManageTransFile* manager, const CString& key);

  // A child of parent at rect.
  BOOL CreateList(CWnd* parent, const RECT& rect, UINT id);

  // The names the rows show (GBK), first row first: a file that came under
  // the name it was kept as.
  std::vector<CString> ShownNames() const;
  // The same for the rows on view, top first (a row cut by the bottom edge
  // counts).
  std::vector<CString> VisibleNames() const;
  // The row shown at the top.
  int GetTopRow() const { return m_nTop; }
  // Client rectangles: row `index` (of all rows; empty when not on view),
  // its "停止" (empty when it has none or is not on view), the scroll bar's
  // track and thumb (empty while every row fits).
  CRect RowRect(int index) const;
  CRect StopRect(int index) const;
  CRect TrackRect() const;
  CRect ThumbRect() const;

 protected:
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;

 private:
  std::vector<TransFile*> Rows() const;
  static CString ShownName(TransFile* file);
  static bool Stoppable(const TransFile::View& view);
  CRect ListRect() const;
  // Rows wholly on view (at least one), and the largest top row.
  int PageRows() const;
  int MaxTop(int rows) const;
  // Follows the rows: a new row scrolls to the newest; the top row stays
  // within the rows.
  void Sync(int rows);
  void ScrollTo(int top);
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM);
  LRESULT OnKeyDown(WPARAM key, LPARAM);

  ManageTransFile* m_pManager;
  CString m_Key;
  int m_nTop = 0;        // the row shown at the top
  int m_nRows = 0;       // the rows the list last had
  bool m_bDragging = false;
  int m_nDragFrom = 0;   // the press's distance from the thumb's top
};
