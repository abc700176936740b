// The headless display and the desktop services every display offers:
// reports on standard error, tray icons, hot keys, the clipboard, and key
// messages as a display hands them over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::testing {
namespace {

// These tests use the headless display through the calls a program would make, then check its
// reports, its stored state or the messages it queues. KeepingWnd records the messages of
// interest, while RunPending empties the calling thread's queue where a test has no loop of its
// own. The tray test runs its window on a second thread and uses kDelivered as a marker to know
// when earlier messages have been handled. Tray icons, hot keys, the clipboard and the message box
// hooks outlive a single call, so the tests put them back before they end.
constexpr UINT kTray = WM_USER + 40;
constexpr UINT kDelivered = WM_USER + 41;  // lParam: an Event set when it arrives

// Keeps every message at or above WM_USER, and WM_HOTKEY, with the thread it ran on.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

class KeepingWnd : public CWnd {
 public:
  // Records before passing on to CWnd, on whichever thread runs the procedure. There is no lock,
  // so another thread may read seen only after it has synchronised with the window's thread.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Answered before the recording step, so the marker itself never adds to the counts that the
    // tests compare.
    if (message == kDelivered) {
      reinterpret_cast<Event*>(lParam)->Set();
      return 0;
    }
    if (message >= WM_USER || message == WM_HOTKEY || message == WM_CHAR || message == WM_KEYDOWN) {
      seen.push_back(Seen{message, wParam, lParam, GetCurrentThreadId()});
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<Seen> seen;
};

// Returns once the queue is empty and does not wait for messages still to come.
void RunPending() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

TEST(HeadlessDisplay, ReportsMessageBoxesAndModalDialogsOnStandardError) {
  ASSERT_EQ(CurrentDisplayKind(), DisplayKind::kHeadless);
  ::testing::internal::CaptureStderr();
  // With no answerer set, the display answers by itself, and for MB_RETRYCANCEL the answer is
  // Retry.
  EXPECT_EQ(MessageBox(nullptr, GBK("连接服务器失败"), GBK("提示"), MB_RETRYCANCEL), IDRETRY);
  SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
  EXPECT_EQ(MessageBox(nullptr, "again?", "", MB_YESNO), IDNO);
  // Back to the display's own answers, so that later message boxes do not get IDNO.
  SetMessageBoxAnswerer(nullptr);

  class NamedDialog : public CDialog {
   public:
    BOOL OnInitDialog() override {
      // The title is set during initialisation, and the report must show it, so the dialog has to
      // be reported after OnInitDialog has run.
      SetWindowText(GBK("登录"));
      return CDialog::OnInitDialog();
    }
  } dialog;
  // The hook acts while the dialog is modal; ending the loop here lets DoModal return without a
  // person.
  SetModalHook([](HWND hwnd) { EndModalLoop(hwnd, IDCANCEL); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  SetModalHook(nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The texts went in through GBK() but are looked for as plain literals, so the report has to
  // convert them back.
  EXPECT_NE(said.find("[message box] 提示: 连接服务器失败 -> Retry\n"), std::string::npos) << said;
  EXPECT_NE(said.find("[message box] : again? -> No\n"), std::string::npos) << said;
  EXPECT_NE(said.find("[modal dialog] 登录\n"), std::string::npos) << said;
}

TEST(HeadlessDisplay, TrayIconsKeepTheirStateAndClicksReachTheOwnersThread) {
  KeepingWnd* owner = nullptr;
  UiThread thread([&](UiThread& self) {
    KeepingWnd wnd;
    wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
    // Set before ready(), since the test uses owner as soon as the thread object is built. The
    // window lives on this thread's stack, and the pump below keeps it there.
    owner = &wnd;
    self.ready();
    PumpUntilQuit();
  });
  platform::gdi::Canvas picture(16, 16);
  picture.Fill(0xFF112233u);
  auto icon = std::make_unique<platform::gdi::Icon>(picture);
  NOTIFYICONDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = owner->m_hWnd;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTray;
  data.hIcon = icon.get();
  std::memset(data.szTip, 'x', sizeof data.szTip);  // no terminator: cut to 127
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data));  // the same (window, id) again
  icon.reset();  // the tray keeps its own copy

  // data.hIcon points at a destroyed icon from here on, so NIF_ICON must stay off. The picture and
  // callback message from NIM_ADD have to survive a change of the tip alone.
  data.uFlags = NIF_TIP;
  std::strcpy(data.szTip, GBK("小明(1001)"));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &data));
  TrayIcon kept;
  ASSERT_TRUE(FindTrayIcon(owner->m_hWnd, 1, &kept));
  EXPECT_EQ(kept.tip, GBK("小明(1001)"));
  EXPECT_EQ(kept.callback_message, kTray);
  EXPECT_EQ(kept.image, picture);

  ASSERT_TRUE(ClickTrayIcon(owner->m_hWnd, 1, WM_LBUTTONDBLCLK));
  EXPECT_FALSE(ClickTrayIcon(owner->m_hWnd, 2, WM_LBUTTONDBLCLK));
  Event delivered;
  // Posted after the click, so it arrives behind the click's message. Once the event is set, that
  // message has been recorded and seen can be read from this thread.
  PostMessage(owner->m_hWnd, kDelivered, 0, reinterpret_cast<LPARAM>(&delivered));
  ASSERT_TRUE(delivered.Wait(5000));
  ASSERT_EQ(owner->seen.size(), 1u);
  EXPECT_EQ(owner->seen[0].message, kTray);
  // The callback message carries the icon's id in wParam and the mouse message in lParam.
  EXPECT_EQ(owner->seen[0].wParam, 1u);
  EXPECT_EQ(owner->seen[0].lParam, static_cast<LPARAM>(WM_LBUTTONDBLCLK));
  EXPECT_EQ(owner->seen[0].thread, thread.id());

  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &data));
  // Looks at the whole tray, so an icon left behind by another test would fail here.
  EXPECT_TRUE(TrayIcons().empty());
}

TEST(HeadlessDisplay, HotKeysArePressedToTheirRegistration) {
  KeepingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // A registration is known by its window and id, and a key combination belongs to one
  // registration at a time.
  ASSERT_TRUE(RegisterHotKey(wnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(RegisterHotKey(wnd, 0, MOD_CONTROL | MOD_ALT, 'R'));   // the same again
  EXPECT_FALSE(RegisterHotKey(wnd, 1, MOD_CONTROL | MOD_ALT, 'R'));  // held by id 0
  ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, 'B'));  // a thread hot key

  EXPECT_FALSE(PressHotKey(MOD_CONTROL | MOD_SHIFT, 'R'));
  EXPECT_TRUE(PressHotKey(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(PressHotKey(MOD_CONTROL | MOD_ALT, 'B'));
  MSG msg;
  // The messages are read straight from the queue in the order pressed, 'R' and then 'B'. They are
  // not dispatched, as the second has no window to go to.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, wnd.m_hWnd);
  EXPECT_EQ(msg.message, WM_HOTKEY);
  EXPECT_EQ(msg.wParam, 0u);
  // Modifiers are in the low word and the key in the high word: control and alt give 3 and 'R' is
  // 0x52, so the value is 0x00520003.
  EXPECT_EQ(msg.lParam, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'R'));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);  // to the registering thread
  EXPECT_EQ(msg.wParam, 7u);

  EXPECT_TRUE(UnregisterHotKey(wnd, 0));
  EXPECT_TRUE(UnregisterHotKey(nullptr, 7));
  EXPECT_FALSE(PressHotKey(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(RegisterHotKey(wnd, 1, MOD_CONTROL | MOD_ALT, 'R'));  // free again
  UnregisterHotKey(wnd, 1);

  // A destroyed window's keys are free again, for another window.
  KeepingWnd gone;
  ASSERT_TRUE(gone.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  ASSERT_TRUE(RegisterHotKey(gone, 3, MOD_CONTROL | MOD_ALT, 'Q'));
  EXPECT_FALSE(RegisterHotKey(wnd, 3, MOD_CONTROL | MOD_ALT, 'Q'));
  // Destroying the window has to release the combination, since nothing here unregisters id 3 for
  // it.
  gone.DestroyWindow();
  EXPECT_FALSE(PressHotKey(MOD_CONTROL | MOD_ALT, 'Q'));
  EXPECT_TRUE(RegisterHotKey(wnd, 3, MOD_CONTROL | MOD_ALT, 'Q'));
  UnregisterHotKey(wnd, 3);
}

std::string Text(HGLOBAL block) {
  return block != nullptr ? std::string(static_cast<const char*>(GlobalLock(block))) : std::string("<none>");
}

TEST(HeadlessDisplay, ClipboardHoldsTextForOneOpenerAtATime) {
  KeepingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "t", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  HGLOBAL refused = GlobalAlloc(GHND, 4);
  EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);  // not open: the block stays the caller's
  GlobalFree(refused);
  ASSERT_TRUE(OpenClipboard(wnd));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), "<none>");
  const std::string copied = GBK("复制的文字");
  // One byte more than the text, because CF_TEXT data ends with a terminator.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, copied.size() + 1);
  std::memcpy(GlobalLock(block), copied.c_str(), copied.size() + 1);
  GlobalUnlock(block);
  // On success the block belongs to the clipboard, so unlike the refused one it is not freed here.
  ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
  EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), copied);
  EXPECT_EQ(GetClipboardData(2), nullptr);  // only text

  // Starts as TRUE so that the FALSE expected below can come only from the refused call. Join
  // comes before the check, so the other thread has finished writing.
  BOOL other_opened = TRUE;
  UiThread other([&](UiThread& self) {
    other_opened = OpenClipboard(nullptr);
    self.ready();
  });
  other.Join();
  EXPECT_FALSE(other_opened);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), copied);  // kept after closing
  // Emptying needs the clipboard open, and it leaves no text behind for later tests.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST(HeadlessDisplay, DisplayKeysGoToTheFocusOfTheMomentAndSwallowedKeysTypeNothing) {
  KeepingWnd top;
  ASSERT_TRUE(top.CreateEx(0, "t", "", WS_POPUP, 0, 0, 100, 100, nullptr, 0));
  KeepingWnd edit;
  ASSERT_TRUE(edit.CreateEx(0, "e", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, 1));
  KeepingWnd elsewhere;
  ASSERT_TRUE(elsewhere.CreateEx(0, "o", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // What a display posts for a typed 'a', then for Enter.
  const DWORD a = detail::NextKeySerial();
  // The key-down and its character carry the same serial, which lets the display tell later which
  // key a character came from.
  PostMessage(top, WM_KEYDOWN, 'A', detail::MarkKeyMessage(0x001E0001, a));
  PostMessage(top, WM_CHAR, 'a', detail::MarkKeyMessage(0x001E0001, a));
  const DWORD enter = detail::NextKeySerial();
  PostMessage(top, WM_KEYDOWN, VK_RETURN, detail::MarkKeyMessage(0x001C0001, enter));
  PostMessage(top, WM_CHAR, '\r', detail::MarkKeyMessage(0x001C0001, enter));

  edit.SetFocus();  // after the keys were posted: they still go to the edit
  MSG msg;
  // Posted to top but handed out for edit: the target is chosen when the message is taken from the
  // queue, not when it is posted.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, edit.m_hWnd);
  DispatchMessage(&msg);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, edit.m_hWnd);
  DispatchMessage(&msg);
  // Taken but neither translated nor dispatched, as a dialog does with a key it uses itself. The
  // '\r' with the same serial must then be dropped.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // Enter: a dialog swallows it
  EXPECT_EQ(msg.wParam, VK_RETURN);
  RunPending();  // its '\r' goes nowhere
  // The two are the key-down and character of 'a'; a third would mean that something of Enter got
  // through.
  ASSERT_EQ(edit.seen.size(), 2u);
  EXPECT_EQ(edit.seen[1].message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(edit.seen[1].wParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(edit.seen[1].lParam, 0x001E0001);  // the procedure sees no serial
  EXPECT_TRUE(top.seen.empty());

  // The focus outside the window: the keys stay with the window.
  elsewhere.SetFocus();
  const DWORD b = detail::NextKeySerial();
  PostMessage(top, WM_KEYDOWN, 'B', detail::MarkKeyMessage(0x00300001, b));
  RunPending();
  // RunPending also calls TranslateMessage, so a count of one shows that top got no extra WM_CHAR
  // for this key.
  ASSERT_EQ(top.seen.size(), 1u);
  EXPECT_EQ(top.seen[0].wParam, static_cast<WPARAM>('B'));
}

TEST(HeadlessDisplay, ForegroundWindowIsTheTopLevelWindowMadeActive) {
  KeepingWnd top;
  ASSERT_TRUE(top.CreateEx(0, "t", "", WS_POPUP, 0, 0, 100, 100, nullptr, 0));
  KeepingWnd child;
  ASSERT_TRUE(child.CreateEx(0, "c", "", WS_CHILD, 0, 0, 10, 10, top, 1));
  // Asking for a child brings forward the top-level window that holds it, and that window is the
  // one reported.
  ASSERT_TRUE(SetForegroundWindow(child));
  EXPECT_EQ(GetForegroundWindow(), top.m_hWnd);
  EXPECT_FALSE(SetForegroundWindow(nullptr));
}

}  // namespace
}  // namespace platform::ui::testing
