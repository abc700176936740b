// Modal loops and message boxes.
#include <mutex>

#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"

using namespace platform::ui::detail;

namespace platform::ui {
namespace {

// Process-wide hooks that can answer in place of a person. The mutex guards both; callers copy a
// hook out and run it unlocked, so it may itself set another.
struct Answerers {
  std::mutex mu;
  ModalHook modal_hook;
  MessageBoxAnswerer message_box;
};

Answerers& answerers() {
  static NoDestructor<Answerers> a;
  return *a.get();
}

}  // namespace

// Pumps the thread's messages until EndModalLoop is called for the window, and returns the result
// given there. The answer is -1 if the window is not this thread's, disappears, or a WM_QUIT
// arrives.
int RunModalLoop(HWND hwnd, const std::function<BOOL(MSG*)>& preTranslate) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    WindowState* w = FindLocked(hwnd);
    if (w == nullptr || w->owner != self) return -1;
    w->modal.active = true;
  }
  Display().ModalLoopStarted(hwnd);
  ModalHook hook;
  {
    std::lock_guard<std::mutex> lock(answerers().mu);
    hook = answerers().modal_hook;
  }
  // Runs before the first message is taken. If the hook already ends the loop or destroys the
  // window, the check below sees that without waiting for a message.
  if (hook) hook(hwnd);
  for (;;) {
    {
      Registry& reg = registry();
      std::lock_guard<std::mutex> lock(reg.mu);
      // Looked up afresh each round, since any dispatched message may have destroyed the window.
      WindowState* w = FindLocked(hwnd);
      if (w == nullptr) return -1;
      if (w->modal.ended) {
        int result = w->modal.result;
        // Cleared so that the same window can go through another modal loop later.
        w->modal = ModalState{};
        return result;
      }
    }
    MSG msg{};
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mu);
        if (WindowState* w = FindLocked(hwnd)) w->modal = ModalState{};
      }
      // The quit was meant for the whole thread, so it is posted again for the loop outside this
      // one.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return -1;
    }
    if (preTranslate && preTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

int RunModalLoop(HWND hwnd) { return RunModalLoop(hwnd, nullptr); }

// Only records the result; RunModalLoop returns after the message in hand is finished. The window
// itself is not destroyed.
void EndModalLoop(HWND hwnd, int result) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  std::shared_ptr<MessageQueue> owner;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    WindowState* w = FindLocked(hwnd);
    if (w == nullptr) return;
    w->modal.ended = true;
    w->modal.result = result;
    owner = w->owner;
  }
  // The loop checks its flag after each message: give it one.
  if (owner != self) PostMessage(hwnd, WM_NULL, 0, 0);
}

BOOL IsInModalLoop(HWND hwnd) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  WindowState* w = FindLocked(hwnd);
  return w != nullptr && w->modal.active && !w->modal.ended ? TRUE : FALSE;
}

void SetModalHook(ModalHook hook) {
  std::lock_guard<std::mutex> lock(answerers().mu);
  answerers().modal_hook = std::move(hook);
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  std::lock_guard<std::mutex> lock(answerers().mu);
  answerers().message_box = std::move(answerer);
}

// The table is indexed by the low four bits of the type, so its order must follow the MB_ values.
// MB_YESNO | MB_DEFBUTTON2 gives set 4 and index 1, hence IDNO. An index beyond the set falls back
// to the first button.
int DefaultMessageBoxAnswer(UINT type) {
  static const std::vector<int> kButtons[] = {
      {IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO}, {IDRETRY, IDCANCEL},
  };
  UINT set = type & 0xF;
  const std::vector<int>& buttons = set < 6 ? kButtons[set] : kButtons[0];
  size_t index = (type & 0xF00) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

}  // namespace platform::ui

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace platform::ui;
  MessageBoxAnswerer answerer;
  {
    std::lock_guard<std::mutex> lock(answerers().mu);
    answerer = answerers().message_box;
  }
  const MessageBoxRequest request{owner, text != nullptr ? text : "", caption != nullptr ? caption : "",
                                  type};
  int answer = -1;
  // An installed answerer replaces the display altogether. Otherwise the display is asked, and a
  // negative reply falls back to the default button.
  if (answerer) {
    answer = answerer(request);
  } else {
    answer = platform::ui::detail::Display().AskMessageBox(request);
    if (answer < 0) answer = DefaultMessageBoxAnswer(type);
  }
  platform::ui::detail::Display().MessageBoxAnswered(request, answer);
  return answer;
}
