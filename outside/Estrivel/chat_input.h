// ChatInput: the edit field of a chat window. Typing works as in ZqEdt
// (each typed byte is inserted, backspace removes, EN_CHANGE to the parent);
// the text is drawn wrapped over the whole field with a caret after it while
// the field has the focus.
//
// Keys that send: Enter (WM_KEYDOWN VK_RETURN) tells the parent kNotifyEnter
// and Ctrl+Enter (the line-feed character it types, WM_CHAR 0x0A) tells it
// kNotifyCtrlEnter, both through WM_COMMAND with the field's id; neither
// changes the text. The window decides which of them sends.
#pragma once

#include "outside/Sifrane/zq_edt.h"

class ChatInput : public ZqEdt {
 public:
  static constexpr WORD kNotifyEnter = 0x7E01;
  static constexpr WORD kNotifyCtrlEnter = 0x7E02;

  ChatInput() = default;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  void NotifyParent(WORD code);
};
