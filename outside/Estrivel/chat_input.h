// ChatInput: the edit field of a chat window: a multi-line edit (the
// native control's typing, caret, selection, clipboard and wrapping; see
// CEdit) laid out with a 4-pixel margin.
//
// Keys that send: Enter tells the parent kNotifyEnter and Ctrl+Enter (the
// line feed it types) kNotifyCtrlEnter, both through WM_COMMAND with the
// field's id; neither changes the text. The window decides which of them
// sends; for the other it calls NewLine, as a person expects of the key
// that does not send.
#pragma once

#include "outside/Sifrane/zq_edt.h"

class ChatInput : public ZqEdt {
 public:
  static constexpr WORD kNotifyEnter = 0x7E01;
  static constexpr WORD kNotifyCtrlEnter = 0x7E02;
  static constexpr int kPadding = 4;

  ChatInput() = default;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  // Starts a new line at the caret (over the selection).
  void NewLine() { ReplaceSel("\r\n"); }

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void NotifyParent(WORD code);
};
