// UiHandOver: how the main window's other threads (receive dispatch, second
// link, workers) hand work and messages to its user-interface thread.
//
// The thread that makes the object is the user-interface thread: the main
// window's object is made on the thread that then makes its window.
//
//   waiting --Open(window)--> open --Close()--> closed
//
// - waiting: the window is not made yet. What is handed over waits here, in
//   the order it came.
// - open: Open, on the user-interface thread as the window is made, posts
//   what waited to the window in its order; from then on what is handed
//   over is posted at once. Both happen under the lock, so nothing handed
//   over later overtakes what waited.
// - closed: the window is gone; what is handed over is freed unrun.
//
// Work (Run) handed over on the user-interface thread itself runs at once,
// in every state; from any other thread it runs on the user-interface
// thread, never on the one that handed it over.
//
// Work sent (Send) runs on the user-interface thread while the sender waits,
// as a sent message does: ahead of what was posted, and also while that
// thread waits for the sender (it runs sent messages as it waits). With
// no window (not made yet, or gone) nothing on that thread shows what the
// work changes, and it runs on the sender's thread.
//
// Every item posted owns its payload by the queue's clean-up
// (PostOwnedMessage): the window's handler frees what it takes, the queue
// what the window never took, this object what never went out.
//
// The window's handle is this object's own copy, written by the
// user-interface thread under the lock: other threads read it here
// (Window), never the window's handle field that the user-interface thread
// writes as it makes and destroys the window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/ui.h"

class UiHandOver {
 public:
  // `message` is the window's message that runs a posted work item (its
  // handler calls RunPosted), `sentMessage` the one that runs a sent one
  // (RunSent).
  explicit UiHandOver(UINT message, UINT sentMessage);
  ~UiHandOver();
  UiHandOver(const UiHandOver&) = delete;
  UiHandOver& operator=(const UiHandOver&) = delete;

  // Any thread.
  void Run(std::function<void()> work);
  void Send(const std::function<void()>& work);
  // Posts the window `message` with `payload` as wParam; its handler takes
  // it back as std::unique_ptr<T>(reinterpret_cast<T*>(wParam)).
  template <typename T>
  void Post(UINT message, std::unique_ptr<T> payload) {
    Hand(Item{message, reinterpret_cast<WPARAM>(payload.release()), &platform::ui::DeleteWParam<T>});
  }
  // The window while open; null before it is made and once it is gone.
  HWND Window() const;
  bool OnUiThread() const { return ::GetCurrentThreadId() == uiThread_; }

  // The user-interface thread: the window is made (what waited goes to
  // it) or gone (what still waits is freed).
  void Open(HWND window);
  void Close();

  // The message handlers' parts: runs the posted work item and frees it;
  // runs the sent one (the sender keeps it).
  static LRESULT RunPosted(WPARAM wParam);
  static LRESULT RunSent(WPARAM wParam);

 private:
  // A message and the payload it owns (freed by `cleanup` unless posted).
  struct Item {
    UINT message;
    WPARAM wParam;
    platform::ui::PostedCleanup cleanup;
  };
  void Hand(Item item);
  static void Free(std::vector<Item>& items);

  const UINT message_;
  const UINT sentMessage_;
  const DWORD uiThread_;
  mutable std::mutex lock_;
  HWND window_ = nullptr;      // GUARDED_BY(lock_)
  bool closed_ = false;        // GUARDED_BY(lock_)
  std::vector<Item> waiting_;  // GUARDED_BY(lock_)
};
