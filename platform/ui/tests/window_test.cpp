// Window state on the headless display, destruction, message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/tests/ui_test_util.h"

namespace platform::ui::testing {
namespace {

// Records what reaches the window.
class RecordingWnd : public CWnd {
 public:
  // Borrowed from the test and set before creation. Windows that share one log leave a single
  // interleaved record, which is how the order between parent and child is checked; while it is
  // null, nothing is recorded.
  std::vector<std::string>* log = nullptr;
  std::string name;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      // WM_SIZE packs the new client width in the low word of lParam and the height in the high
      // word, so 320 by 240 is logged as "size 320x240".
      case WM_SIZE: Log("size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam))); break;
      case WM_MOVE: Log("move"); break;
      case WM_ENABLE: Log(wParam ? "enable" : "disable"); break;
      case WM_SHOWWINDOW: Log(wParam ? "show" : "hide"); break;
      case WM_SETFOCUS: Log("setfocus"); break;
      case WM_KILLFOCUS: Log("killfocus"); break;
      case WM_DESTROY: Log("destroy"); break;
      case WM_NCDESTROY: Log("ncdestroy"); break;
      default: break;
    }
    // The entry is written before the base class acts, so messages the base sends while handling
    // this one are logged after it. Unlisted messages pass through unrecorded.
    return CWnd::WindowProc(message, wParam, lParam);
  }
  void Log(const std::string& what) {
    if (log != nullptr) log->push_back(name + ":" + what);
  }
};

// Drives a parent and child through each state change, checks the return values on the way, and
// compares the whole notification log once at the end. Adding a call that notifies therefore
// changes the expected list too.
TEST(UiWindows, StateAndItsNotifications) {
  std::vector<std::string> log;
  RecordingWnd top;
  top.log = &log;
  top.name = "top";
  ASSERT_TRUE(top.CreateEx(0, "t", "caption", WS_POPUP, 100, 50, 300, 200, nullptr, 0));
  RecordingWnd child;
  child.log = &log;
  child.name = "child";
  ASSERT_TRUE(child.Create("c", "ok", WS_VISIBLE, CRect(10, 20, 60, 45), &top, 1001));
  // Creation sends its own WM_SIZE and WM_MOVE; dropping them makes the expected log begin with
  // the first ShowWindow.
  log.clear();

  EXPECT_FALSE(top.IsWindowVisible());
  EXPECT_FALSE(child.IsWindowVisible());  // hidden with its parent
  // ShowWindow returns the previous visibility, not success: FALSE here because the window was
  // hidden, TRUE on the repeat below. EnableWindow likewise reports whether the window was
  // disabled before.
  EXPECT_FALSE(top.ShowWindow(SW_SHOW));
  EXPECT_TRUE(child.IsWindowVisible());
  EXPECT_TRUE(top.ShowWindow(SW_SHOW));  // no change, no notification

  EXPECT_FALSE(top.EnableWindow(FALSE));
  EXPECT_FALSE(top.IsWindowEnabled());
  EXPECT_TRUE(top.EnableWindow(TRUE));

  top.MoveWindow(120, 60, 320, 240);
  CRect rc;
  child.GetWindowRect(&rc);
  // The child keeps its offset in the moved parent: 120 + 10 = 130 and 60 + 20 = 80, and its 50 x
  // 25 size gives the corner 180, 105.
  EXPECT_EQ(rc, CRect(130, 80, 180, 105));  // screen coordinates through the parent
  child.GetClientRect(&rc);
  EXPECT_EQ(rc, CRect(0, 0, 50, 25));
  CPoint pt(5, 5);
  child.ClientToScreen(&pt);
  EXPECT_EQ(pt, CPoint(135, 85));

  top.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_NE(top.GetExStyle() & WS_EX_TOPMOST, 0u);
  top.CenterWindow();  // on the 1920 x 1080 display
  top.GetWindowRect(&rc);
  // (1920 - 320) / 2 = 800 and (1080 - 240) / 2 = 420; adding the size gives 1120 and 660.
  EXPECT_EQ(rc, CRect(800, 420, 1120, 660));
  top.MoveWindow(120, 60, 320, 240);

  top.SetWindowText("新窗口");
  CString text;
  top.GetWindowText(text);
  EXPECT_EQ(text, CString("新窗口"));
  EXPECT_EQ(top.GetDlgItem(1001)->m_hWnd, child.m_hWnd);
  // The return value is the length of the copied text, 2 for "ok".
  EXPECT_EQ(top.GetDlgItemText(1001, text), 2);

  child.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), &child);
  top.SetFocus();

  // Shown, the window becomes the active one and takes the focus, as on
  // the desktop.
  std::vector<std::string> expected = {"top:show",    "top:setfocus",   "top:disable",     "top:enable",
                                       "top:size 320x240", "top:move",  "top:move",        "top:move",
                                       "top:killfocus", "child:setfocus", "child:killfocus", "top:setfocus"};
  // The three moves come from MoveWindow, CenterWindow and the MoveWindow back. Only the first
  // also logs a size, since the later two keep 320 x 240, and the topmost change logs nothing.
  EXPECT_EQ(log, expected);
}

// The parent hears WM_DESTROY first and WM_NCDESTROY last, with the child's complete destruction
// in between.
TEST(UiWindows, DestroyTellsParentAndChildrenInOrder) {
  std::vector<std::string> log;
  RecordingWnd top;
  top.log = &log;
  top.name = "top";
  ASSERT_TRUE(top.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  RecordingWnd child;
  child.log = &log;
  child.name = "child";
  ASSERT_TRUE(child.Create("c", "", 0, CRect(0, 0, 5, 5), &top, 1));
  // Destruction nulls m_hWnd, so the raw handles are saved for the checks afterwards.
  HWND top_hwnd = top.m_hWnd;
  HWND child_hwnd = child.m_hWnd;
  // The timer and the focus give destruction something to clean up; the checks below expect no
  // focus window and no WM_TIMER left.
  top.SetTimer(1, 10);
  child.SetFocus();
  log.clear();

  ASSERT_TRUE(top.DestroyWindow());
  // The child held the focus, yet no killfocus is expected in the log.
  EXPECT_EQ(log, (std::vector<std::string>{"top:destroy", "child:destroy", "child:ncdestroy",
                                           "top:ncdestroy"}));
  EXPECT_FALSE(IsWindow(top_hwnd));
  EXPECT_FALSE(IsWindow(child_hwnd));
  EXPECT_EQ(top.m_hWnd, nullptr);
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SendMessage(top_hwnd, WM_USER, 0, 0), 0);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, top_hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST(UiWindows, OnlyTheOwnerThreadDestroys) {
  FnWnd wnd([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  // Starts as TRUE so that the FALSE checked below can only come from DestroyWindow on the other
  // thread. Join comes before the check, so the result has been written by then.
  std::atomic<BOOL> result{TRUE};
  platform::kernel::Thread other;
  other.Start([&] { result = DestroyWindow(wnd.m_hWnd); });
  other.Join();
  EXPECT_FALSE(result.load());
  EXPECT_TRUE(IsWindow(wnd.m_hWnd));
}

TEST(UiWindows, CloseDestroysByDefault) {
  // Made without a CWnd, so the default handling alone answers WM_CLOSE.
  HWND hwnd = CreateWindowEx(0, "plain", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(hwnd));
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(UiWindows, CreateFailsWhenCreateHandlerRefuses) {
  class Refuses : public CWnd {
    // A result of -1 from WM_CREATE cancels the creation, and the object must end up without a
    // handle.
    int OnCreate(LPCREATESTRUCT) override { return -1; }
  } wnd;
  EXPECT_FALSE(wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST(UiWindows, PaintComesWhenQueueIsOtherwiseEmpty) {
  int paints = 0;
  class PaintWnd : public CWnd {
   public:
    // A local class cannot use the test's automatic variables, so the counter is reached through a
    // pointer.
    int* count = nullptr;
    void OnPaint() override { ++*count; }
  } wnd;
  wnd.count = &paints;
  ASSERT_TRUE(wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  wnd.Invalidate();
  wnd.Invalidate();  // marks merge
  wnd.PostMessage(WM_USER);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // WM_USER comes out first although the window was invalidated earlier: a paint is produced only
  // once no posted message is left.
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  DispatchMessage(&msg);
  EXPECT_EQ(paints, 1);
  // OnPaint validates nothing; the mark was already cleared when WM_PAINT was handed out, so no
  // second paint follows.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  wnd.Invalidate();
  wnd.UpdateWindow();  // paints at once
  EXPECT_EQ(paints, 2);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(UiWindows, CommandsGoToTheirRegisteredHandlers) {
  std::vector<std::string> ran;
  class Commands : public CDialog {
   public:
    std::vector<std::string>* ran = nullptr;
    void OnCancel() override { ran->push_back("cancel"); }
  } dlg;
  dlg.ran = &ran;
  // Handlers are keyed by control id and notification code. OnCommandId answers a click (code 0)
  // and an accelerator (code 1), but not EN_CHANGE from the same id.
  dlg.OnCommandId(1007, [&] { ran.push_back("login"); });
  dlg.OnControl(EN_CHANGE, 1010, [&] { ran.push_back("changed"); });
  ASSERT_TRUE(dlg.Create(111));
  struct Case {
    WPARAM wParam;
    const char* expected;  // nullptr: nothing runs
  };
  const Case cases[] = {
      {MAKEWPARAM(1007, BN_CLICKED), "login"},
      {MAKEWPARAM(1007, 1), "login"},  // accelerator
      {MAKEWPARAM(1010, EN_CHANGE), "changed"},
      {MAKEWPARAM(1010, BN_CLICKED), nullptr},
      {MAKEWPARAM(1007, EN_CHANGE), nullptr},
      {MAKEWPARAM(IDCANCEL, BN_CLICKED), "cancel"},
  };
  for (const Case& c : cases) {
    ran.clear();
    dlg.SendMessage(WM_COMMAND, c.wParam, 0);
    if (c.expected == nullptr) {
      EXPECT_TRUE(ran.empty()) << c.wParam;
    } else {
      EXPECT_EQ(ran, std::vector<std::string>{c.expected}) << c.wParam;
    }
  }
}

// The default button flag picks by position: the second button of MB_YESNO is No. MB_OK has no
// third button, so MB_DEFBUTTON3 falls back to OK.
TEST(UiMessageBoxes, DefaultAnswerIsTheDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},           {MB_OKCANCEL, IDOK},       {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},       {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY}, {MB_OK | MB_DEFBUTTON3, IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBox(nullptr, "t", "c", c.type), c.answer) << c.type;
}

TEST(UiMessageBoxes, ScriptedAnswerSeesTheBox) {
  std::vector<MessageBoxRequest> asked;
  SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  FnWnd owner([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  EXPECT_EQ(owner.MessageBox("有新版本", "提示", MB_YESNO), IDNO);
  // The answerer holds a reference to the local `asked`, so it must be removed before the test
  // returns. The next box then gets the default IDYES instead of IDNO and is not recorded.
  SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(MessageBox(nullptr, "again", nullptr, MB_YESNO), IDYES);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].owner, owner.m_hWnd);
  EXPECT_EQ(asked[0].text, "有新版本");
  EXPECT_EQ(asked[0].caption, "提示");
  EXPECT_EQ(asked[0].type, MB_YESNO);
}

}  // namespace
}  // namespace platform::ui::testing
