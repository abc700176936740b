// ShowEstrivel: the broker of the chat windows. The main window makes one on
// the stack for each call; the state that outlives it (where the next window
// opens, the open windows, the tip way) is process-wide and belongs to the
// user-interface thread.
//
// Ownership: the broker owns no window. ShowWnd creates a BaseEstrivel with
// new and shows it; the window deletes itself once it is destroyed (the
// user closes it, WM_CLOSE, DestroyWindow). The pointer ShowWnd returns is
// valid until then; the window reports its end to the main window first
// (WM_CHAT_WINDOW_CLOSED, see base_estrivel.h).
//
// Cascade: the first window opens at kFirstLeft, kFirstTop of the screen;
// each further new window kCascadeStep pixels right of and below the one
// opened before it, starting again at the first place when it would leave
// the screen. SetEstrivelTopLeftToZero makes the next new window open at the
// first place again (the main window calls it when its last chat window
// has closed).
#pragma once

#include <vector>

#include "protocol/shared_records.h"
#include "platform/afx.h"

class BaseEstrivel;
class Dorvane;

class ShowEstrivel {
 public:
  // The kinds of chat window.
  enum EstrivelType : int {
    kPersonChat = 0,   // a person (key: account "?" user id)
    kGeneralChat = 1,  // a partner company or the trade chat (key: name "?" number)
    kGroupChat = 2,    // a group (key: group number "?" group kind)
  };

  // Busy kinds of JudgeHasTasks.
  static constexpr int kTaskFileTransfer = 1;
  static constexpr int kTaskTopic = 2;
  static constexpr int kTaskMedia = 4;

  static constexpr int kFirstLeft = 120;
  static constexpr int kFirstTop = 60;
  static constexpr int kCascadeStep = 24;

  ShowEstrivel() = default;
  ShowEstrivel(const ShowEstrivel&) = delete;
  ShowEstrivel& operator=(const ShowEstrivel&) = delete;

  // A new chat window for `key`, created at the next cascade place and
  // shown; null for an unknown type or when the window cannot be made.
  // `sendFlag`: Enter sends (true) or only the send button and Ctrl+Enter
  // do (false). `mainWnd` receives what the window sends (texts, pictures,
  // its closing); it may be null (nothing is sent then). The store is kept
  // for the window; it may be null.
  BaseEstrivel* ShowWnd(const CString& key, Dorvane* db, bool sendFlag, CWnd* mainWnd,
                        EstrivelType type);

  // The next new window opens at the first cascade place.
  void SetEstrivelTopLeftToZero();

  // The busy kind of one open chat window: 1 file transfer, 2 topic
  // discussion, 4 voice or video, 0 idle, and 0 for a window that is no
  // open chat window (the pointer is only compared, never followed then).
  // A window busy in several ways reports the first of 1, 2, 4.
  int JudgeHasTasks(const CWnd* window) const;
  // The busy kind of the first busy open chat window, 0 when none is.
  int JudgeHasTasks() const;
  // Whether an open chat window is in a voice or video call (ringing,
  // invited or talking), whatever else it is busy with. Any thread.
  bool InMediaCall() const;

  // How a busy window's close is handled: 0 closes without asking (the main
  // window sets it before it exits); any other value (the default, 1) asks
  // the user first whether the running task may end.
  void SetTipWay(int way);
  static int GetTipWay();

  // Copies the chat font of the open chat window `window` into `font`;
  // false (font unchanged) when that is no open chat window. Any thread:
  // the window cannot go away during the call.
  static bool GetChatFont(HWND window, CHARFORMATA* font);

  // The open chat windows, oldest first (user-interface thread).
  static std::vector<BaseEstrivel*> OpenWindows();
  // Where the next new window opens.
  static CPoint NextPosition();

 private:
  friend class BaseEstrivel;
  // Called by a window when it is made and when it is destroyed.
  static void Register(BaseEstrivel* window);
  static void Unregister(BaseEstrivel* window);
};

// The window type itself, so that ShowWnd's result converts to CWnd*.
#include "outside/Estrivel/base_estrivel.h"
