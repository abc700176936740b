/*
 * Moves work between threads by message. Run wraps a closure on the heap and Post turns it into an
 * Item, for which Hand decides under the lock whether it waits, is posted or is dropped. Send
 * passes a pointer to the caller's own closure instead, and the nonzero answer of RunSent tells it
 * that the work ran.
 */
#include "client/main_window/ui_hand_over.h"

#include <utility>

UiHandOver::UiHandOver(UINT message, UINT sentMessage)
    : message_(message), sentMessage_(sentMessage), uiThread_(::GetCurrentThreadId()) {}

UiHandOver::~UiHandOver() { Free(waiting_); }

void UiHandOver::Run(std::function<void()> work) {
  if (!work) return;
  if (OnUiThread()) {
    work();
    return;
  }
  Post(message_, std::make_unique<std::function<void()>>(std::move(work)));
}

void UiHandOver::Send(const std::function<void()>& work) {
  if (!work) return;
  // Window() releases the lock before the message is sent, so the work may itself hand over items
  // while the sender waits.
  const HWND window = OnUiThread() ? nullptr : Window();
  if (window == nullptr) {
    work();
    return;
  }
  // A window destroyed meanwhile answers 0 unrun; the work then changes
  // what nobody shows any longer, on this thread.
  if (::SendMessage(window, sentMessage_, reinterpret_cast<WPARAM>(&work), 0) == 0) work();
}

void UiHandOver::Hand(Item item) {
  // Clean-up runs after the lock is released, since a payload's destructor might call back here
  // and the mutex is not recursive.
  std::vector<Item> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) {
      dropped.push_back(item);  // freed below, once the lock is let go
    } else if (window_ == nullptr) {
      waiting_.push_back(item);
    } else {
      platform::ui::PostMessageWithCleanup(window_, item.message, item.wParam, 0, item.cleanup);
    }
  }
  Free(dropped);
}

HWND UiHandOver::Window() const {
  std::lock_guard<std::mutex> hold(lock_);
  return window_;
}

void UiHandOver::Open(HWND window) {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = window;
  closed_ = false;
  for (const Item& item : waiting_) {
    platform::ui::PostMessageWithCleanup(window_, item.message, item.wParam, 0, item.cleanup);
  }
  // The queue owns these payloads now; keeping them here would free them a second time.
  waiting_.clear();
}

void UiHandOver::Close() {
  std::vector<Item> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    window_ = nullptr;
    closed_ = true;
    dropped.swap(waiting_);
  }
  Free(dropped);
}

void UiHandOver::Free(std::vector<Item>& items) {
  for (const Item& item : items) item.cleanup(item.wParam, 0);
  items.clear();
}

LRESULT UiHandOver::RunSent(WPARAM wParam) {
  const auto* work = reinterpret_cast<const std::function<void()>*>(wParam);
  if (work == nullptr || !*work) return 0;
  (*work)();
  return 1;
}

LRESULT UiHandOver::RunPosted(WPARAM wParam) {
  // Takes ownership first, so the closure is freed even if it is empty or throws.
  const std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(wParam));
  if (work != nullptr && *work) (*work)();
  return 0;
}
