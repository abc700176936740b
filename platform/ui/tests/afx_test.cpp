// Modal dialogs and MFC-style threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/tests/ui_test_util.h"

namespace platform::ui::testing {
namespace {

constexpr UINT kFinish = WM_USER + 732;

// Ends with whatever result the lParam of kFinish carries. Another thread can thus finish it by
// posting, while EndDialog itself runs on the dialog's thread.
class StepDialog : public CDialog {
 public:
  explicit StepDialog(CWnd* parent) : CDialog(107, parent) {
    OnMessage(kFinish, &StepDialog::OnFinish);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    initialised = true;
    if (end_in_init) EndDialog(5);
    return TRUE;
  }
  LRESULT OnFinish(WPARAM, LPARAM result) {
    EndDialog(static_cast<int>(result));
    return 0;
  }
  bool initialised = false;
  bool end_in_init = false;
};

// Clears the hook on every way out of a test, including the early return of a failed ASSERT, so no
// later dialog calls a lambda whose captured locals are gone. It does not bring back an earlier
// hook, so scopes must not be nested.
class ModalHookScope {
 public:
  explicit ModalHookScope(ModalHook hook) { SetModalHook(std::move(hook)); }
  ~ModalHookScope() { SetModalHook(nullptr); }
};

// A worker posts the result to the dialog, as an update check would.
TEST(UiDialogs, ModalLoopEndsOnEndDialogWithItsResult) {
  FnWnd owner([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  StepDialog dlg(&owner);
  HWND seen = nullptr;
  bool owner_disabled = false;
  bool shown = false;
  platform::kernel::Thread worker;
  // The hook is the place to look at the dialog while it is up: the values are stored here and
  // checked after DoModal. The worker also starts here, because only now is there a window to post
  // to.
  ModalHookScope hook([&](HWND hwnd) {
    seen = hwnd;
    owner_disabled = !owner.IsWindowEnabled();
    shown = IsWindowVisible(hwnd) != FALSE;
    worker.Start([hwnd] { PostMessage(hwnd, kFinish, 0, 2); });
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  worker.Join();
  EXPECT_TRUE(dlg.initialised);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(owner.IsWindowEnabled());  // enabled again
  EXPECT_FALSE(IsWindow(seen));          // the dialog window is gone
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(UiDialogs, EndedFromAnotherThreadOrByButtons) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    INT_PTR expected;
  };
  platform::kernel::Thread worker;
  const Case cases[] = {
      {"EndModalLoop from a worker",
       [&](HWND h) { worker.Start([h] { EndModalLoop(h, 9); }); }, 9},
      {"OK button", [](HWND h) { PostMessage(h, WM_COMMAND, IDOK, 0); }, IDOK},
      {"close box", [](HWND h) { PostMessage(h, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"Esc key", [](HWND h) { PostMessage(h, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
      {"Enter key", [](HWND h) { PostMessage(h, WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
  };
  for (const Case& c : cases) {
    StepDialog dlg(nullptr);
    ModalHookScope hook(c.act);
    EXPECT_EQ(dlg.DoModal(), c.expected) << c.name;
    // Joined after each case although only the first starts it, so Join has to accept a thread
    // with nothing running.
    worker.Join();
  }
}

TEST(UiDialogs, EndDialogDuringInitNeverShows) {
  StepDialog dlg(nullptr);
  dlg.end_in_init = true;
  bool hook_ran = false;
  // Despite its name, the flag records whether the dialog was visible when the hook ran. A hook
  // call with the window still hidden would pass as well.
  ModalHookScope hook([&](HWND hwnd) { hook_ran = IsWindowVisible(hwnd) != FALSE; });
  EXPECT_EQ(dlg.DoModal(), 5);
  EXPECT_FALSE(hook_ran);
}

TEST(UiDialogs, QuitEndsModalLoopAndIsPostedAgain) {
  StepDialog dlg(nullptr);
  ModalHookScope hook([](HWND) { PostQuitMessage(4); });
  EXPECT_EQ(dlg.DoModal(), -1);
  MSG msg;
  // Taking the quit message out also keeps it from ending the loops of later tests on this thread.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 4u);
}

// A dialog sized in OnInitDialog, moved there too when `moved_to` is set.
class SizedDialog : public CDialog {
 public:
  // Keeps the pointer, not a copy, so the rectangle must outlive the dialog. Only its left and top
  // are used; the size is fixed at 200 by 100.
  SizedDialog(CWnd* parent, const RECT* moved_to) : CDialog(108, parent), moved_to_(moved_to) {}
  BOOL OnInitDialog() override {
    if (moved_to_ != nullptr) {
      MoveWindow(moved_to_->left, moved_to_->top, 200, 100);
    } else {
      // SWP_NOMOVE changes the size alone, so the dialog still counts as one that did not place
      // itself.
      SetWindowPos(nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
    }
    return TRUE;
  }

 private:
  const RECT* moved_to_;
};

// As the desktop places dialogs: one that did not place itself is centred on
// its visible owner, else on the screen, and kept on the screen; a dialog
// that placed itself stays there; modal and modeless alike.
TEST(UiDialogs, AnUnplacedDialogIsCentredOnItsOwnerOrTheScreen) {
  const int screen_w = GetSystemMetrics(SM_CXSCREEN);
  const int screen_h = GetSystemMetrics(SM_CYSCREEN);
  FnWnd owner([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  const RECT placed{30, 40, 0, 0};
  struct Case {
    const char* name;
    RECT owner;  // empty: no owner
    bool owner_visible;
    const RECT* moved_to;
    POINT expected;
  };
  // The visible owner's centre is (350, 300); taking off half of 200 by 100 gives (250, 250). The
  // owner at the corner has its centre at (-20, -20), which would put the dialog at (-120, -70),
  // so it is kept on the screen at (0, 0).
  const Case cases[] = {
      {"no owner", {}, false, nullptr, {(screen_w - 200) / 2, (screen_h - 100) / 2}},
      {"visible owner", {100, 100, 600, 500}, true, nullptr, {250, 250}},
      {"hidden owner", {100, 100, 600, 500}, false, nullptr, {(screen_w - 200) / 2, (screen_h - 100) / 2}},
      {"owner at the screen's corner", {-100, -80, 60, 40}, true, nullptr, {0, 0}},
      {"placed by itself", {100, 100, 600, 500}, true, &placed, {30, 40}},
  };
  for (const Case& c : cases) {
    for (const bool modal : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (modal ? ", modal" : ", modeless"));
      const bool owned = c.owner.right > c.owner.left;
      if (owned) owner.MoveWindow(&c.owner);
      owner.ShowWindow(c.owner_visible ? SW_SHOW : SW_HIDE);
      SizedDialog dlg(owned ? &owner : nullptr, c.moved_to);
      RECT at{};
      if (modal) {
        // The position has to be read inside the hook, since the window no longer exists once
        // DoModal returns.
        ModalHookScope hook([&](HWND h) {
          GetWindowRect(h, &at);
          PostMessage(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
      } else {
        ASSERT_TRUE(dlg.Create(108, owned ? &owner : nullptr));
        GetWindowRect(dlg.m_hWnd, &at);
        dlg.DestroyWindow();
      }
      EXPECT_EQ(at.left, c.expected.x);
      EXPECT_EQ(at.top, c.expected.y);
      EXPECT_EQ(at.right - at.left, 200);
    }
  }
}

// A modal loop still answers sends from other threads (the sent-first rule).
TEST(UiDialogs, ModalLoopAnswersSends) {
  StepDialog dlg(nullptr);
  // Starts at -1 so that an answer of 0 can be told from no answer at all.
  std::atomic<LRESULT> answer{-1};
  platform::kernel::Thread worker;
  ModalHookScope hook([&](HWND h) {
    worker.Start([&answer, h] {
      // Blocks the worker until the dialog's thread answers. The message that ends the dialog is
      // posted only afterwards, so a modal loop that ignored sends would never finish.
      answer = SendMessage(h, WM_GETTEXTLENGTH, 0, 0);
      PostMessage(h, kFinish, 0, 1);
    });
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  worker.Join();
  EXPECT_EQ(answer.load(), 0);
}

// A receiving thread as the system's dispatcher uses it: a thread-message
// loop, messages posted right after the start are not lost.
class DispatchThread : public CWinThread {
 public:
  explicit DispatchThread(std::vector<WPARAM>* got) : got_(got) {
    // The test reads the thread's handle after the thread has ended and deletes the object itself,
    // so the object must not delete itself on exit.
    m_bAutoDelete = FALSE;
    OnThreadMessage(WM_USER + 14, [this](WPARAM w, LPARAM) { got_->push_back(w); });
    // The quit value becomes the thread's exit code, which the test reads back as 6.
    OnThreadMessage(WM_USER + 99, [](WPARAM, LPARAM) { PostQuitMessage(6); });
  }
  BOOL InitInstance() override { return TRUE; }

 private:
  std::vector<WPARAM>* got_;
};

TEST(UiThreads, UserInterfaceThreadGetsItsThreadMessages) {
  std::vector<WPARAM> got;
  auto* thread = new DispatchThread(&got);
  ASSERT_EQ(AfxBeginThread(thread), thread);
  // Posted at once, without waiting for the thread to get going. The numbers 1 to 5 show both a
  // lost message and a changed order, and the quit message posted last ends the loop after them.
  for (WPARAM i = 1; i <= 5; ++i) ASSERT_TRUE(thread->PostThreadMessage(WM_USER + 14, i, 0));
  ASSERT_TRUE(thread->PostThreadMessage(WM_USER + 99, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 6u);
  // Read without a lock, which is fine only because the wait above has seen the thread end.
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3, 4, 5}));
  delete thread;
}

UINT WorkerProc(LPVOID arg) {
  auto* seen = static_cast<std::atomic<DWORD>*>(arg);
  MSG msg;
  GetMessage(&msg, nullptr, 0, 0);  // the queue exists before AfxBeginThread returns
  *seen = static_cast<DWORD>(msg.wParam);
  return 0;
}

TEST(UiThreads, WorkerThreadCanBeStartedSuspended) {
  std::atomic<DWORD> seen{0};
  CWinThread* thread = AfxBeginThread(&WorkerProc, &seen, 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;  // still held: the thread waits for ResumeThread
  // Posted before the thread has run any of its own code: the message must wait in the queue until
  // GetMessage in WorkerProc takes it and stores its 77 in `seen`.
  ASSERT_TRUE(thread->PostThreadMessage(WM_USER, 77, 0));
  thread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(seen.load(), 77u);
  delete thread;
}

}  // namespace
}  // namespace platform::ui::testing
