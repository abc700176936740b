// Shared state of the ui layer: the window table and the per-thread queues.
// Not part of the public interface.
//
// Locking: the registry mutex guards the window table and every field of
// every WindowState; each MessageQueue has its own mutex. Code never holds
// both, and never calls a window procedure while holding either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/ui.h"

namespace platform::ui::detail {

using Clock = std::chrono::steady_clock;

class MessageQueue;

// One message handed from one thread to a window of another. `sender` is
// null for a notification nobody waits for.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<MessageQueue> sender;
  LRESULT result = 0;  // guarded by sender->mu
  bool done = false;   // guarded by sender->mu
};

// One posted message with the clean-up of what its parameters own (null:
// nothing to free). See PostMessageWithCleanup.
struct PostedMessage {
  MSG msg;
  PostedCleanup cleanup = nullptr;
  void Discard() const {
    if (cleanup != nullptr) cleanup(msg.wParam, msg.lParam);
  }
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval_ms;
  TIMERPROC proc;
  Clock::time_point due;
};

class MessageQueue {
 public:
  explicit MessageQueue(DWORD thread_id) : thread_id_(thread_id) {}
  DWORD thread_id() const { return thread_id_; }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentMessage>> sent;  // messages sent to this thread
  std::deque<PostedMessage> posted;
  bool quit_posted = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  std::vector<HWND> paint;  // windows marked for WM_PAINT
  bool dead = false;        // the thread has ended
  // Set whenever something is queued; reset by a waiter that found nothing
  // it wants. Made by the first PumpingWait/MsgWaitForMultipleObjects.
  HANDLE wake_event = nullptr;
  UINT_PTR next_thread_timer = 0x7000;

 private:
  const DWORD thread_id_;
};

struct ModalState {
  bool active = false;
  bool ended = false;
  int result = -1;
};

struct WindowState {
  HWND hwnd = nullptr;
  std::shared_ptr<MessageQueue> owner;
  WNDPROC proc = nullptr;
  void* object = nullptr;
  std::string text;
  RECT rect{};  // relative to the parent's client area (screen for top level)
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  HWND parent = nullptr;
  int show_state = SW_SHOWNORMAL;  // minimised/maximised/normal
  bool destroying = false;
  HWND last_focus = nullptr;  // the focus it had when it was last left (top-level windows)
  ModalState modal;
  // What the next paint must draw: the union of the rectangles invalidated
  // since the last paint, or the whole client area (a new or resized
  // window, or an invalidation of all of it).
  RECT update{};
  bool update_all = true;
};

struct Registry {
  std::mutex mu;
  std::unordered_map<UINT_PTR, std::shared_ptr<WindowState>> windows;
  std::vector<HWND> order;  // creation order of live windows
  // Top-level windows from the front to the back of the screen: the
  // topmost (WS_EX_TOPMOST) ones first, an owned window before its owner.
  std::vector<HWND> stacking;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
  UINT_PTR next_handle = 0x10000;
  HWND focus = nullptr;
  HWND capture = nullptr;  // SetCapture: every mouse message goes to it
  int display_width = 1920;
  int display_height = 1080;
  RECT work_area{};  // empty: the whole screen
};

// Holds an object that is never destroyed: threads that end during process
// exit still run their queue clean-up against it.
template <typename T>
class NoDestructor {
 public:
  NoDestructor() { new (storage_) T(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

Registry& registry();

// The calling thread's queue (created on first use).
std::shared_ptr<MessageQueue> CurrentQueue();
// The window's state, or null when `hwnd` is not a live window. Caller holds registry().mu.
WindowState* FindLocked(HWND hwnd);
// The owner queue of a live window (null otherwise).
std::shared_ptr<MessageQueue> OwnerOf(HWND hwnd);

// Runs one sent message on this thread and answers its sender.
void HandleSent(const std::shared_ptr<SentMessage>& m);
// Answers a sent message without running it.
void Complete(const std::shared_ptr<SentMessage>& m, LRESULT result);
// Calls the window procedure of a live window (0 when it is gone).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Removes the window's timers, queued paint marks, pending sends (answered 0)
// and posted messages (their clean-ups run).
void ForgetWindowInQueue(const std::shared_ptr<MessageQueue>& q, HWND hwnd);
// Wakes a thread that waits for messages.
void Wake(const std::shared_ptr<MessageQueue>& q);
// Frees the hot keys a window holds (it is being destroyed).
void ForgetHotKeysOf(HWND hwnd);

// What DefWindowProc does with WM_SETTEXT: keeps the text (window.cpp).
BOOL StoreWindowText(HWND hwnd, LPCSTR text);

// What DefWindowProc does with WM_ACTIVATE (activation.cpp).
void FocusOnActivation(HWND hwnd, WPARAM wParam);

// The stacking order of the top-level windows (window_tree.cpp). Caller
// holds registry().mu.
void StackLocked(HWND hwnd);         // a new top-level window: to the front of its band
void UnstackLocked(HWND hwnd);       // it is being destroyed
void RaiseLocked(HWND hwnd);         // to the front, its owned windows before it
void LowerLocked(HWND hwnd);         // to the back

}  // namespace platform::ui::detail
