// Input as a person gives it at the headless display: the pointer lands on
// the deepest window under it on the front-most window, a click activates
// and gives the focus, keys go where the focus is and pass through the
// PreTranslateMessage walk and the dialog manager, the capture takes the
// mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace platform::ui;

// A window that writes what reaches it into a shared log.
class Logger : public CWnd {
 public:
  Logger(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_LBUTTONDOWN: Say("down " + Point(lParam)); break;
      case WM_LBUTTONDBLCLK: Say("dblclk " + Point(lParam)); break;
      case WM_RBUTTONUP: Say("rup"); break;
      case WM_MOUSEMOVE: if (log_moves) Say("move " + Point(lParam)); break;
      case WM_MOUSEWHEEL: Say("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam))); break;
      case WM_ACTIVATE: Say(LOWORD(wParam) == WA_INACTIVE ? "inactive" : "active"); break;
      case WM_SETFOCUS: Say("setfocus"); break;
      case WM_KILLFOCUS: Say("killfocus"); break;
      case WM_KEYDOWN: Say("key " + std::to_string(wParam)); break;
      case WM_CHAR: Say(std::string("char ") + static_cast<char>(wParam)); break;
      default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  bool log_moves = false;

 private:
  static std::string Point(LPARAM l) { return std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l)); }
  void Say(const std::string& what) { log_->push_back(name_ + ": " + what); }
  std::vector<std::string>* log_;
  std::string name_;
};

class PersonInputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (CWnd* w : made_) {
      if (::IsWindow(w->m_hWnd)) w->DestroyWindow();
    }
  }
  Logger& Make(const char* name, DWORD style, const CRect& rect, CWnd* parent) {
    loggers_.push_back(std::make_unique<Logger>(&log_, name));
    Logger& w = *loggers_.back();
    EXPECT_TRUE(w.CreateEx(0, "t", name, style, rect, parent, 0));
    made_.push_back(&w);
    return w;
  }
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Logger>> loggers_;
  std::vector<CWnd*> made_;
};

TEST_F(PersonInputTest, ThePointerLandsOnTheDeepestWindowOfTheFrontWindowAndActivatesIt) {
  Logger& back = Make("back", WS_POPUP | WS_VISIBLE, CRect(100, 100, 300, 300), nullptr);
  Logger& child = Make("child", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), &back);
  Logger& front = Make("front", WS_POPUP | WS_VISIBLE, CRect(250, 100, 400, 300), nullptr);
  log_.clear();
  // The front window hides the back one where they overlap.
  person::Click(back.m_hWnd, 160, 50);  // screen (260, 150): the front window's (10, 50)
  person::Click(back.m_hWnd, 20, 20);   // the child's (10, 10)
  EXPECT_EQ(log_, (std::vector<std::string>{"front: active", "front: setfocus", "front: down 10,50", "front: inactive",
                                            "back: active", "front: killfocus", "back: setfocus", "child: down 10,10"}));
  // Activation brought the back window to the front: it takes the point now.
  EXPECT_EQ(detail::StackingOrder().front(), back.m_hWnd);
  log_.clear();
  person::Click(back.m_hWnd, 160, 50);
  EXPECT_EQ(log_, (std::vector<std::string>{"back: down 160,50"}));

  // Two quick presses on one window make a double click; separate clicks do not.
  log_.clear();
  person::DoubleClick(child.m_hWnd, 5, 5);
  person::Click(child.m_hWnd, 5, 5);
  EXPECT_EQ(log_, (std::vector<std::string>{"child: down 5,5", "child: dblclk 5,5", "child: down 5,5"}));

  // A disabled window (the owner of a modal dialog) gets nothing.
  log_.clear();
  back.EnableWindow(FALSE);
  person::Click(child.m_hWnd, 5, 5);
  person::Wheel(child.m_hWnd, 5, 5, 1);
  EXPECT_TRUE(log_.empty());
  back.EnableWindow(TRUE);

  // The wheel goes to the window under the pointer, and on to its parent
  // when it does not scroll.
  person::Wheel(child.m_hWnd, 5, 5, -1);
  EXPECT_EQ(log_, (std::vector<std::string>{"child: wheel -120", "back: wheel -120"}));
  front.DestroyWindow();
}

TEST_F(PersonInputTest, TheCaptureAndAHeldButtonKeepTheMouse) {
  Logger& a = Make("a", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr);
  Logger& b = Make("b", WS_POPUP | WS_VISIBLE, CRect(200, 0, 300, 100), nullptr);
  a.log_moves = true;
  b.log_moves = true;
  // A button pressed on a keeps the mouse for a until it is released.
  const POINT on_a = person::ScreenPoint(a.m_hWnd, 50, 50);
  PointerMoveTo(on_a.x, on_a.y);
  PointerPress(1);
  PointerMoveTo(250, 50);
  PointerRelease(1);
  PointerMoveTo(260, 50);
  RunPendingInput();
  EXPECT_EQ(log_.back(), "b: move 60,50");
  EXPECT_NE(std::find(log_.begin(), log_.end(), "a: move 250,50"), log_.end());
  // The capture takes every mouse message, in its client coordinates.
  log_.clear();
  ::SetCapture(a.m_hWnd);
  person::MoveTo(b.m_hWnd, 10, 10);
  EXPECT_EQ(log_, (std::vector<std::string>{"a: move 210,10"}));
  ::ReleaseCapture();
  EXPECT_EQ(::GetCapture(), nullptr);
}

// The walk of a key: the controls, their parents up to the top-level
// window, the dialog manager last.
class Panel : public CDialog {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && msg->hwnd == list.m_hWnd) {
      ++enters;
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  CListBox list;
  int enters = 0;
};

class Dialog : public CDialog {
 public:
  Dialog() {
    OnCommandId(IDOK, [this] { log.push_back("ok"); });
    OnCommandId(IDCANCEL, [this] { log.push_back("cancel"); });
    OnCommandId(7, [this] { log.push_back("button"); });
  }
  std::vector<std::string> log;
};

TEST_F(PersonInputTest, KeysWalkFromTheFocusUpAndTheDialogManagerComesLast) {
  Dialog dialog;
  ASSERT_TRUE(dialog.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, 0));
  Panel panel;
  ASSERT_TRUE(panel.CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, dialog.m_hWnd, 0));
  ASSERT_TRUE(panel.list.Create(WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY, CRect(0, 0, 100, 80), &panel, 5));
  panel.list.AddString("row");
  CEdit first;
  CEdit second;
  CButton button;
  ASSERT_TRUE(first.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 110, 100, 130), &dialog, 3));
  ASSERT_TRUE(second.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 140, 100, 160), &dialog, 4));
  ASSERT_TRUE(button.Create("b", WS_VISIBLE | WS_TABSTOP, CRect(150, 110, 250, 130), &dialog, 7));
  second.SetWindowText("text");

  // Enter in the list is the panel's; the dialog never sees it.
  person::Click(panel.list.m_hWnd, 10, 5);
  person::Press(VK_RETURN);
  EXPECT_EQ(panel.enters, 1);
  EXPECT_TRUE(dialog.log.empty());
  // Tab goes on in creation order (into the panel too), Shift+Tab back; an
  // edit reached so has its text selected.
  person::Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), first.m_hWnd);
  person::Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), second.m_hWnd);
  int start = 0;
  int end = 0;
  second.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4);
  person::Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), button.m_hWnd);
  person::Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), panel.list.m_hWnd);
  person::Press(VK_TAB, MOD_SHIFT);
  EXPECT_EQ(::GetFocus(), button.m_hWnd);
  // Enter on a focused push button clicks it; elsewhere the default button.
  person::Press(VK_RETURN);
  person::Click(first.m_hWnd, 5, 5);
  person::Press(VK_RETURN);
  person::Press(VK_ESCAPE);
  EXPECT_EQ(dialog.log, (std::vector<std::string>{"button", "ok", "cancel"}));
  // Keys typed in an edit reach it.
  person::Type("ab");
  CString typed;
  first.GetWindowText(typed);
  EXPECT_EQ(typed, CString("ab"));
  dialog.DestroyWindow();
}

TEST_F(PersonInputTest, ActivationTakesTheFocusBackToTheControlThatHadIt) {
  Dialog one;
  ASSERT_TRUE(one.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0));
  CEdit a;
  CEdit b;
  ASSERT_TRUE(a.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 100, 20), &one, 1));
  ASSERT_TRUE(b.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 30, 100, 50), &one, 2));
  Dialog two;
  ASSERT_TRUE(two.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 300, 0, 200, 100, nullptr, 0));
  CEdit c;
  ASSERT_TRUE(c.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 100, 20), &two, 1));

  person::Click(b.m_hWnd, 5, 5);
  person::Type("x");
  person::Click(two.m_hWnd, 150, 80);  // the second window's empty area
  EXPECT_EQ(::GetForegroundWindow(), two.m_hWnd);
  EXPECT_EQ(::GetFocus(), c.m_hWnd);   // a dialog's first control
  person::Type("y");
  person::Click(one.m_hWnd, 150, 80);
  EXPECT_EQ(::GetFocus(), b.m_hWnd);   // where it was when the window was left
  person::Type("z");
  CString text;
  b.GetWindowText(text);
  EXPECT_EQ(text, CString("xz"));
  c.GetWindowText(text);
  EXPECT_EQ(text, CString("y"));
  // A control hidden while it has the focus gives it to its window.
  b.ShowWindow(SW_HIDE);
  EXPECT_EQ(::GetFocus(), one.m_hWnd);
  two.DestroyWindow();
  one.DestroyWindow();
}

TEST_F(PersonInputTest, KeyStateIsTheOneOfTheKeyBeingHandled) {
  Logger& w = Make("w", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr);
  bool shifted = false;
  w.OnMessage(WM_KEYDOWN, [&](WPARAM key, LPARAM) {
    if (key == VK_RIGHT) shifted = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    return LRESULT{0};
  });
  person::Click(w.m_hWnd, 5, 5);
  // Shift is let go before the program reads the key: it still counts.
  PressKey(VK_SHIFT);
  PressKey(VK_RIGHT);
  ReleaseKey(VK_RIGHT);
  ReleaseKey(VK_SHIFT);
  RunPendingInput();
  EXPECT_TRUE(shifted);
  EXPECT_EQ(::GetKeyState(VK_SHIFT) & 0x8000, 0);  // the key up came last
}

}  // namespace
