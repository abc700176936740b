// CNewMessageBox: the new-message pop-up of the notice queue. A small
// top-most tool window at the bottom-right corner of the screen's work area
// that lists the unread notice items, oldest first.
//
// Look (all drawn here):
//   - a caption band "新消息" with the number of unread messages at its right;
//   - one row per item: a coloured square with a glyph of the item's sort
//     (chat, group, invitation, file, system); the item's name (its title,
//     else the sender; the queue puts a person's or a group's own name in)
//     and the time of its newest message; under them the sender and the
//     first line of the newest message (a chat text's pictures as "[图片]",
//     as the chat window shows them), and a red badge with the number of
//     messages of the item;
//   - at most kMaxRows rows; a footer counts the items left out;
//   - "没有未读消息" when the queue is empty.
// The row under the mouse is highlighted. A click on a row (press and
// release on the same row) posts the owner WM_OPEN_MSG_BY_KEY with the row's
// symbol. The window resizes itself to its rows on each refresh, shows
// itself (without taking the keyboard) when a live notice asked for it
// (the queue's rule: only where the desktop has no tray) and hides itself
// once the queue has gone empty.
//
// Every call runs on the thread that created the window; other threads reach
// it through the queue's posted refresh (kRefreshMessage).
#pragma once

#include <vector>

#include "protocol/shared_records.h"
#include "platform/afx.h"
#include "platform/ui/input.h"

class MsgBoxManage;

// What the pop-up shows of one notice item.
struct NoticeRow {
  CString symbol;
  int kind = 0;
  CString name;    // the item's title, else the newest message's sender
  CString sender;  // the newest message's sender, when it is not the name
  CString time;    // the clock part of the newest message's time
  CString text;    // the first line of the newest message, as shown
  int count = 0;   // messages of the item
};

// The row of an item (an item without messages shows its title only).
NoticeRow NoticeRowOf(const define_by_wmk::MsgItemInfo& item);

class CNewMessageBox : public CWnd {
 public:
  static constexpr UINT kRefreshMessage = WM_USER + 1;
  static constexpr int kWidth = 280;
  static constexpr int kCaptionHeight = 28;
  static constexpr int kRowHeight = 50;
  static constexpr int kFooterHeight = 24;
  static constexpr int kMaxRows = 6;

  CNewMessageBox(MsgBoxManage* queue, CWnd* owner);
  ~CNewMessageBox() override;

  // Creates the hidden window.
  BOOL CreatePopup();
  // Re-reads the queue, fits the window to the rows at the bottom-right
  // corner of the work area and repaints; shows the window when a live
  // notice asked for it, hides a shown one when the queue has gone empty.
  void Refresh();

  const std::vector<NoticeRow>& GetRows() const { return m_Rows; }
  // The row at a client point, -1 for none.
  int RowAt(POINT client) const;
  // A row's rectangle in client coordinates.
  CRect RowRect(int row) const;

 protected:
  void OnPaint() override;

 private:
  LRESULT OnRefreshMessage(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM point);
  LRESULT OnLButtonUp(WPARAM, LPARAM point);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
  int ShownRows() const;
  CSize WantedSize() const;
  void DrawRow(CDC& dc, int row);
  void OpenRow(int row);

  MsgBoxManage* const m_pQueue;
  CWnd* const m_pOwner;
  std::vector<NoticeRow> m_Rows;
  int m_nUnreadMessages = 0;
  int m_nHoverRow = -1;
  int m_nPressedRow = -1;
  CFont m_Font;
  CFont m_BoldFont;
  CFont m_GlyphFont;
};
