// ShowDispSysMsg: the window of received system messages. The main window
// keeps one object for the whole run and hands it each system message as a
// list of four texts: F1 the title, F2 the text, F3 the send time, F4 the
// sender's signature line (ShowSysMsgWnd). The object makes its window the
// first time, adds the message at the top of the list and shows the window
// (or brings it to the front). The list stays the caller's.
//
// The window (CSysMsgListWnd) is a skinned pop-up, "系统消息" in the caption,
// that draws the messages newest first: each as a card with the title and
// the time on its first line, the text wrapped under it and the signature
// line at its foot; the count stands under the caption. The cards scroll
// by pixels below the count, so every line of a long message and every
// older message can be reached: the wheel (three lines a notch), a scroll
// bar at the right (shown while the cards are taller than their place:
// the thumb dragged, a click on the track a page) and the keys (Up and
// Down a line, PageUp and PageDown a page, Home and End, with or without
// Ctrl, the newest and the oldest). A new message scrolls to the top,
// where it stands. The user closes the window with its close button (it is
// hidden, and the messages are kept). A paint measures each card once (at
// the window's width) and lays out only what shows.
//
// Whatever peers send, the window keeps at most kMaxMessages messages and
// about kMaxBytes of them (their four texts); past either, the oldest go
// (the newest always stays).
//
// Lives on the user-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Estrivel/chat_view.h"

class CSysMsgListWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 380;
  static constexpr size_t kMaxMessages = 1000;
  static constexpr size_t kMaxBytes = 16u << 20;

  struct Message {
    CString title;   // F1
    CString text;    // F2
    CString time;    // F3
    CString signer;  // F4
  };

  CSysMsgListWnd();
  ~CSysMsgListWnd() override;

  // Makes the hidden window, centred on the screen.
  BOOL CreateFor(CWnd* owner);
  // Puts a message at the top and repaints.
  void AddMessage(const Message& message);
  // Every message shown, oldest first, and what they count against
  // kMaxBytes.
  const std::vector<Message>& GetMessages() const { return m_Messages; }
  size_t HeldBytes() const { return m_nBytes; }

  // Where the cards show (client coordinates), their whole height and the
  // position: the pixels of them above the top of that place.
  CRect GetShownRect() const;
  int GetContentHeight();
  int GetScrollPosition();
  // Scrolls to a position (kept within its range), or by pixels (+ down).
  void ScrollTo(int position);
  void ScrollBy(int pixels);
  ChatScrollBar& GetScrollBar() { return m_Bar; }

  BOOL OnInitDialog() override;
  void CloseWnd() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM);
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  // The card of m_Messages[index]'s height at the cards' width, measured once.
  int CardHeight(CDC& dc, size_t index);
  // The cards' whole height, every card measured.
  int MeasureAll(CDC& dc);
  // Draws the card of `message` with its top-left at (left, top).
  void DrawCard(CDC& dc, const Message& message, int left, int top, int width, int height);
  void UpdateBar(int total);

  static size_t BytesOf(const Message& message);

  std::vector<Message> m_Messages;
  size_t m_nBytes = 0;         // what m_Messages count against kMaxBytes
  std::vector<int> m_Heights;  // by message: its card's height at m_nLayoutWidth, 0 when not measured
  int m_nLayoutWidth = -1;
  int m_nPosition = 0;
  ChatScrollBar m_Bar;
};

class ShowDispSysMsg {
 public:
  ShowDispSysMsg();
  ~ShowDispSysMsg();
  ShowDispSysMsg(const ShowDispSysMsg&) = delete;
  ShowDispSysMsg& operator=(const ShowDispSysMsg&) = delete;

  // Shows the message [F1, F2, F3, F4] (missing texts count as empty) in the
  // window, made with mainWnd as its owner the first time; false when the
  // window cannot be made.
  bool ShowSysMsgWnd(const std::vector<CString>& message, CWnd* mainWnd);
  // The window (null until the first message).
  CSysMsgListWnd* GetWnd() const { return m_pWnd.get(); }

 private:
  std::unique_ptr<CSysMsgListWnd> m_pWnd;
};
