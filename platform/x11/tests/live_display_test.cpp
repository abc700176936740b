// The live display on an X server of the test's own (Xvfb): windows on the
// screen exactly as their canvases hold them, used with xdotool as a person
// would — pointer, buttons, wheel, keys and typed Chinese text — and moved,
// closed and named by the desktop.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/tests/live_test_util.h"
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::x11::testing {
namespace {

// A window that paints its colour, a frame, its label and a row of coloured
// dots, and keeps the input messages that reach it.
class PaintedWnd : public CWnd {
 public:
  PaintedWnd(COLORREF colour, const char* label) : colour(colour), label(label) {}

  void OnPaint() override {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, colour);
    CBrush frame(RGB(20, 20, 20));
    dc.FrameRect(&r, &frame);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(4, 4, label);
    for (int i = 0; i < r.Width(); i += 5) dc.SetPixel(i, r.Height() - 3, RGB((i * 3) & 255, 90, 255 - (i & 255)));
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if ((message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_MOUSELEAVE || message == WM_MOUSEHOVER ||
        message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_HOTKEY ||
        message == WM_CLOSE || message == WM_MOVE || message == WM_SIZE) {
      seen.push_back(MSG{m_hWnd, message, wParam, lParam, 0, POINT{0, 0}});
      if (message == WM_CLOSE) return 0;  // kept: the test looks at it
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

  // The first message of a kind, or null.
  const MSG* Find(UINT message) const {
    for (const MSG& m : seen) {
      if (m.message == message) return &m;
    }
    return nullptr;
  }
  bool Has(UINT message) const { return Find(message) != nullptr; }

  COLORREF colour;
  CString label;
  std::vector<MSG> seen;
};

using LiveWindows = LiveTest;

TEST_F(LiveWindows, ScreenEqualsTheCanvasesAndOnlyChangedRectanglesAreSent) {
  PaintedWnd top(RGB(236, 240, 244), GBK("新窗口"));
  ASSERT_TRUE(top.CreateEx(0, "t", GBK("新窗口"), WS_POPUP, 40, 50, 320, 200, nullptr, 0));
  PaintedWnd left(RGB(200, 60, 60), "left");
  ASSERT_TRUE(left.CreateEx(0, "c", "", WS_CHILD | WS_VISIBLE, 10, 10, 140, 60, top, 1));
  PaintedWnd over(RGB(60, 160, 90), GBK("上面"));  // made later: drawn over `left`
  ASSERT_TRUE(over.CreateEx(0, "c", "", WS_CHILD | WS_VISIBLE, 100, 40, 200, 90, top, 2));
  PaintedWnd inner(RGB(40, 80, 200), "clipped");  // sticks out of `over`: clipped to it
  ASSERT_TRUE(inner.CreateEx(0, "c", "", WS_CHILD | WS_VISIBLE, 150, 50, 110, 50, over, 3));
  PaintedWnd hidden(RGB(255, 0, 255), "hidden");
  ASSERT_TRUE(hidden.CreateEx(0, "c", "", WS_CHILD, 20, 120, 60, 40, top, 4));
  top.ShowWindow(SW_SHOW);
  EXPECT_TRUE(ScreenMatches(top, "tree"));

  // A hover-sized change is painted and sent alone.
  Settle();
  const FrameStats before = CurrentFrameStats();
  over.colour = RGB(250, 200, 40);
  over.InvalidateRect(CRect(5, 5, 25, 25));
  EXPECT_TRUE(ScreenMatches(top, "hover"));
  const FrameStats after = CurrentFrameStats();
  EXPECT_EQ(after.pixels - before.pixels, 20u * 20u);
  EXPECT_EQ(Screen(top).At(100 + 20, 40 + 22) & 0xFFFFFF, 0xFAC828u);  // inside the rectangle: new
  EXPECT_EQ(Screen(top).At(100 + 40, 40 + 22) & 0xFFFFFF, 0x3CA05Au);  // outside: as before

  // Children shown, moved and hidden; the top window resized.
  hidden.ShowWindow(SW_SHOW);
  left.MoveWindow(30, 100, 60, 30);
  inner.ShowWindow(SW_HIDE);
  top.MoveWindow(60, 70, 360, 240);
  EXPECT_TRUE(ScreenMatches(top, "changed"));
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x(), XWindowOf(top), &attributes));
  EXPECT_EQ(attributes.width, 360);
  EXPECT_EQ(attributes.height, 240);
}

// A window draws outside a paint (as a chat view moves its lines up
// through a client device context) while a part of it waits to be painted,
// and another part is marked after that: the drawing reaches the screen
// whole, and so does every part the next paint draws.
TEST_F(LiveWindows, DrawingOutsideAPaintAndThePaintAfterItBothReachTheScreen) {
  PaintedWnd top(RGB(236, 240, 244), "top");
  ASSERT_TRUE(top.CreateEx(0, "t", "top", WS_POPUP, 40, 50, 320, 200, nullptr, 0));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(top, "first"));
  top.colour = RGB(60, 160, 90);
  top.InvalidateRect(CRect(0, 40, 20, 60));
  {
    CClientDC dc(&top);
    dc.FillSolidRect(CRect(100, 60, 200, 120), RGB(220, 30, 30));
  }
  top.InvalidateRect(CRect(20, 40, 40, 60));
  EXPECT_TRUE(ScreenMatches(top, "drawn"));
  EXPECT_EQ(Screen(top).At(150, 90) & 0xFFFFFF, 0xDC1E1Eu);  // the client device context's drawing
  EXPECT_EQ(Screen(top).At(10, 50) & 0xFFFFFF, 0x3CA05Au);  // the first part, painted
}

// Lines of colour, the newest at the bottom; a new line moves the others up
// through a client device context and marks only the strip it takes (and
// the strip still waiting to be painted, moved up with the lines), as the
// chat history does.
class ScrollingWnd : public CWnd {
 public:
  static constexpr int kLine = 17;

  void Add(COLORREF colour) {
    lines.push_back(colour);
    CRect client;
    GetClientRect(&client);
    CRect pending;
    const bool waiting = ::GetUpdateRect(m_hWnd, &pending, FALSE) != FALSE;
    CClientDC dc(this);
    dc.BitBlt(0, 0, client.Width(), client.Height() - kLine, &dc, 0, kLine, SRCCOPY);
    CRect strip(0, (waiting ? pending.top : client.bottom) - kLine, client.right, client.bottom);
    InvalidateRect(&strip, FALSE);
  }

  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(250, 250, 250));
    int bottom = client.bottom;
    for (auto it = lines.rbegin(); it != lines.rend() && bottom > 0; ++it, bottom -= kLine) {
      dc.FillSolidRect(4, bottom - kLine + 2, client.Width() - 8, kLine - 4, *it);
    }
  }

  std::vector<COLORREF> lines;
};

// The lines move up while a paint waits (two lines come before it), and the
// X server asks for the window again in between (a window of another program
// covered it): each step shows what the canvases hold, and once painted the
// screen is what a whole repaint draws.
TEST_F(LiveWindows, LinesMovedUpWhileAPaintWaitsReachTheScreenAsAWholeRepaint) {
  PaintedWnd top(RGB(236, 240, 244), "top");
  ASSERT_TRUE(top.CreateEx(0, "t", "lines", WS_POPUP, 60, 60, 300, 220, nullptr, 0));
  ScrollingWnd view;
  ASSERT_TRUE(view.CreateEx(0, "c", "", WS_CHILD | WS_VISIBLE, 10, 30, 280, 180, top, 1));
  for (int i = 0; i < 12; ++i) view.lines.push_back(RGB(20 * i, 120, 200 - 10 * i));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(top, "lines"));
  for (COLORREF colour : {RGB(220, 30, 30), RGB(30, 160, 60), RGB(40, 60, 220)}) {
    view.Add(colour);
    platform::ui::SyncDisplay();
    EXPECT_TRUE(Screen(top) == Composed(top));  // moved, the strip not painted yet
    Window cover = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 40, 40, 200, 150, 0, 0, 0x102030);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(x(), cover, CWOverrideRedirect, &attributes);
    XMapRaised(x(), cover);
    XSync(x(), False);
    XDestroyWindow(x(), cover);
    XSync(x(), False);
    platform::ui::SyncDisplay();
    EXPECT_TRUE(Screen(top) == Composed(top));  // shown again as kept
  }
  EXPECT_TRUE(ScreenMatches(top, "lines_painted"));
  const platform::gdi::Canvas painted = Screen(top);
  view.Invalidate();
  ASSERT_TRUE(ScreenMatches(top, "lines_whole"));
  EXPECT_TRUE(painted == Screen(top));
}

TEST_F(LiveWindows, MouseButtonsWheelAndLeavingReachTheWindowUnderThePointer) {
  PaintedWnd top(RGB(230, 230, 230), "top");
  ASSERT_TRUE(top.CreateEx(0, "t", "mouse", WS_POPUP, 100, 100, 300, 200, nullptr, 0));
  PaintedWnd child(RGB(90, 140, 200), "child");
  ASSERT_TRUE(child.CreateEx(0, "c", "", WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, top, 1));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(top, "mouse"));

  ASSERT_TRUE(ClickAt(ScreenPoint(child, 10, 20)));
  ASSERT_TRUE(PumpUntil([&] { return child.Has(WM_LBUTTONUP); }));
  const MSG* down = child.Find(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 10);  // in the child's client coordinates
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 20);
  EXPECT_EQ(down->wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_FALSE(top.Has(WM_LBUTTONDOWN));
  POINT cursor{};
  ASSERT_TRUE(::GetCursorPos(&cursor));
  EXPECT_EQ(cursor.x, ScreenPoint(child, 10, 20).x);
  EXPECT_EQ(cursor.y, ScreenPoint(child, 10, 20).y);

  ASSERT_TRUE(ClickAt(ScreenPoint(child, 30, 30), 1, 2));
  EXPECT_TRUE(PumpUntil([&] { return child.Has(WM_LBUTTONDBLCLK); }));
  ASSERT_TRUE(ClickAt(ScreenPoint(top, 250, 20), 3));
  EXPECT_TRUE(PumpUntil([&] { return top.Has(WM_RBUTTONDOWN) && top.Has(WM_RBUTTONUP); }));
  ASSERT_TRUE(ClickAt(ScreenPoint(child, 30, 30), 5));
  ASSERT_TRUE(PumpUntil([&] { return child.Has(WM_MOUSEWHEEL); }));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(child.Find(WM_MOUSEWHEEL)->wParam), -WHEEL_DELTA);

  // Resting on the child, then leaving it for its parent, then the window for the desktop.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, child, 30};
  ASSERT_TRUE(::TrackMouseEvent(&track));
  ASSERT_TRUE(PumpUntil([&] { return child.Has(WM_MOUSEHOVER); }));
  EXPECT_EQ(GET_X_LPARAM(child.Find(WM_MOUSEHOVER)->lParam), 30);
  const POINT on_top = ScreenPoint(top, 250, 150);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(on_top.x), std::to_string(on_top.y)}));
  EXPECT_TRUE(PumpUntil([&] { return child.Has(WM_MOUSELEAVE) && top.Has(WM_MOUSEMOVE); }));
  TRACKMOUSEEVENT track_top{sizeof(TRACKMOUSEEVENT), TME_LEAVE, top, HOVER_DEFAULT};
  ASSERT_TRUE(::TrackMouseEvent(&track_top));
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", "700", "600"}));
  EXPECT_TRUE(PumpUntil([&] { return top.Has(WM_MOUSELEAVE); }));

  // A disabled window (the owner of a modal dialog) takes no clicks.
  top.EnableWindow(FALSE);
  child.seen.clear();
  ASSERT_TRUE(ClickAt(ScreenPoint(child, 10, 10)));
  Settle();
  EXPECT_FALSE(child.Has(WM_LBUTTONDOWN));

  // The program moves the pointer.
  ASSERT_TRUE(::SetCursorPos(321, 234));
  Window root = 0, under = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(x(), DefaultRootWindow(x()), &root, &under, &root_x, &root_y, &win_x, &win_y, &mask);
  EXPECT_EQ(root_x, 321);
  EXPECT_EQ(root_y, 234);
}

// A press whose window hides before the button is let go (a button that
// opens a panel in its place): the desktop drops the window's grab and the
// release goes to no window of the program. The panel shown there next
// takes the very first click.
TEST_F(LiveWindows, AWindowHiddenUnderAHeldButtonDoesNotTakeTheNextClick) {
  PaintedWnd first(RGB(230, 230, 230), "first");
  ASSERT_TRUE(first.CreateEx(0, "t", "first", WS_POPUP, 120, 120, 300, 200, nullptr, 0));
  PaintedWnd panel(RGB(200, 220, 240), "panel");
  ASSERT_TRUE(panel.CreateEx(0, "t", "panel", WS_POPUP, 120, 120, 300, 200, nullptr, 0));
  first.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(first, "held_first"));
  const POINT at = ScreenPoint(first, 40, 50);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return first.Has(WM_LBUTTONDOWN); }));
  first.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x(), XWindowOf(first), &a) != 0 && a.map_state != IsViewable;
  }));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  panel.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(panel, "held_panel"));
  first.seen.clear();
  ASSERT_TRUE(ClickAt(ScreenPoint(panel, 40, 50)));
  EXPECT_TRUE(PumpUntil([&] { return panel.Has(WM_LBUTTONUP); }));
  EXPECT_TRUE(panel.Has(WM_LBUTTONDOWN));
  EXPECT_FALSE(first.Has(WM_LBUTTONDOWN));
}

// An edit that appends what is typed into it (bytes of WM_CHAR), as the
// skinned edits do, and takes the focus when clicked.
class TypedEdit : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CHAR) {
      if (wParam == VK_BACK) {
        // The last character, one or two GBK bytes.
        size_t last = 0;
        for (size_t i = 0; i < text.size(); i += static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1) last = i;
        text.erase(std::min(last, text.size()));
      } else if (wParam >= 0x20) {
        text += static_cast<char>(wParam);
      }
      return 0;
    }
    if (message == WM_LBUTTONDOWN) {
      SetFocus();
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::string text;  // GBK
};

class TypingDialog : public CDialog {
 public:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    MoveWindow(200, 150, 300, 160);
    name.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 20, 20, 200, 24, m_hWnd, 11);
    password.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 20, 60, 200, 24, m_hWnd, 12);
    ok.CreateEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE, 200, 110, 80, 30, m_hWnd, IDOK);
    name.SetFocus();
    return FALSE;
  }
  TypedEdit name;
  TypedEdit password;
  CButton ok;
};

TEST_F(LiveWindows, ADialogIsFilledInByTypingAndClosedWithItsButton) {
  MapKeysFor({0x1004E2D, 0x1006587});  // 中, 文
  TypingDialog dialog;
  bool typed = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    Settle();
    ASSERT_TRUE(ScreenMatches(hwnd, "typing_before"));
    typed = ClickAt(ScreenPoint(dialog.name, 20, 12)) &&
            Xdotool({"type", "--delay", "30", "ab 中文"}) && Xdotool({"key", "BackSpace"}) &&
            ClickAt(ScreenPoint(dialog.password, 20, 12)) && Xdotool({"type", "--delay", "30", "s3cret"}) &&
            ClickAt(ScreenPoint(dialog.ok, 40, 15));
  });
  const INT_PTR result = dialog.DoModal();
  platform::ui::SetModalHook(nullptr);
  EXPECT_TRUE(typed);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.name.text, std::string("ab ") + GBK("中"));
  EXPECT_EQ(dialog.password.text, "s3cret");
}

TEST_F(LiveWindows, EnterPressesTheDefaultButtonWithoutTypingIntoTheEdit) {
  TypingDialog dialog;
  platform::ui::SetModalHook([&](HWND hwnd) {
    Settle();
    ASSERT_TRUE(ScreenMatches(hwnd, "enter"));
    ClickAt(ScreenPoint(dialog.name, 20, 12));
    Xdotool({"type", "--delay", "30", "x"});
    Xdotool({"key", "Return"});
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(dialog.name.text, "x");  // no '\r' reached the edit
}

TEST_F(LiveWindows, TheDesktopMovesClosesAndNamesTheWindow) {
  PaintedWnd top(RGB(200, 220, 240), "moved");
  ASSERT_TRUE(top.CreateEx(0, "t", GBK("会话窗口"), WS_POPUP | WS_CAPTION, 100, 100, 200, 120, nullptr, 0));
  platform::gdi::Canvas picture(16, 16);
  picture.Fill(0xFF3366CCu);
  platform::gdi::Icon icon(picture);
  top.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&icon));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(top, "named"));
  const Window xid = XWindowOf(top);

  // Its name, UTF-8, and its icon.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(x(), xid, XInternAtom(x(), "_NET_WM_NAME", False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "会话窗口");
  XFree(data);
  ASSERT_EQ(XGetWindowProperty(x(), xid, XInternAtom(x(), "_NET_WM_ICON", False), 0, 1024, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  const long* values = reinterpret_cast<const long*>(data);
  ASSERT_EQ(count, 2u + 16u * 16u);
  EXPECT_EQ(values[0], 16);
  EXPECT_EQ(values[2] & 0xFFFFFFFF, 0xFF3366CC);
  XFree(data);

  // The desktop moves and sizes it (as a window manager or the user would).
  XMoveResizeWindow(x(), xid, 300, 200, 260, 150);
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] {
    RECT r{};
    top.GetWindowRect(&r);
    return r.left == 300 && r.top == 200 && r.right == 560 && r.bottom == 350;
  }));
  EXPECT_TRUE(top.Has(WM_MOVE));
  EXPECT_TRUE(top.Has(WM_SIZE));
  EXPECT_TRUE(ScreenMatches(top, "resized"));

  // Closing it from the desktop asks the window (WM_DELETE_WINDOW -> WM_CLOSE).
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = xid;
  close.xclient.message_type = XInternAtom(x(), "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x(), "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x(), xid, False, NoEventMask, &close);
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] { return top.Has(WM_CLOSE); }));

  // Hidden: off the screen.
  top.ShowWindow(SW_HIDE);
  EXPECT_TRUE(PumpUntil([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x(), xid, &a) && a.map_state == IsUnmapped;
  }));
}

// What the desktop learns of a window: a window laid out while hidden
// keeps its place (X's 1-pixel answer to a size of nothing is no move of
// the person's), its class, an owned window its owner's icon, and the
// urgency hint while the window asks for attention.
TEST_F(LiveWindows, TheDesktopKeepsThePlacesTheProgramGaveAndShowsUrgency) {
  PaintedWnd top(RGB(230, 230, 200), "main");
  ASSERT_TRUE(top.CreateEx(0, "t", "main", WS_POPUP, 0, 0, 0, 0, nullptr, 0));
  platform::gdi::Canvas picture(16, 16);
  picture.Fill(0xFF3366CCu);
  platform::gdi::Icon icon(picture);
  top.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&icon));  // the X window exists, hidden
  top.MoveWindow(50, 60, 320, 0);
  top.MoveWindow(50, 60, 320, 600);
  platform::ui::SyncDisplay();
  Settle();
  RECT r{};
  top.GetWindowRect(&r);
  EXPECT_EQ(r.bottom - r.top, 600);
  // Many places asked for at once (a window laid out step by step, a
  // sliding pop-up): every answer is ours, and the last place stays.
  for (int i = 1; i <= 40; ++i) top.MoveWindow(50 + i, 60, 320 + i, 600 - i);
  platform::ui::SyncDisplay();
  Settle();
  top.GetWindowRect(&r);
  EXPECT_EQ(r.left, 90);
  EXPECT_EQ(r.right - r.left, 360);
  EXPECT_EQ(r.bottom - r.top, 560);
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ScreenMatches(top, "laid_out_hidden"));
  const Window xid = XWindowOf(top);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(x(), xid, &hint));
  EXPECT_STREQ(hint.res_class, "Tarnex");
  XFree(hint.res_name);
  XFree(hint.res_class);

  // An owned window without an icon shows its owner's.
  PaintedWnd owned(RGB(200, 230, 230), "owned");
  ASSERT_TRUE(owned.CreateEx(0, "t", "owned", WS_POPUP, 400, 60, 100, 80, top.m_hWnd, 0));
  owned.ShowWindow(SW_SHOWNA);
  ASSERT_TRUE(PumpUntil([&] { return XWindowOf(owned) != 0; }));
  platform::ui::SyncDisplay();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(x(), XWindowOf(owned), XInternAtom(x(), "_NET_WM_ICON", False), 0, 1024, False, XA_CARDINAL,
                     &type, &format, &count, &after, &data);
  EXPECT_EQ(count, 2u + 16u * 16u);
  if (data != nullptr) XFree(data);

  // Asking for attention sets the urgency hint; the person coming clears it.
  ::FlashWindow(top.m_hWnd, TRUE);
  auto urgent = [&] {
    platform::ui::SyncDisplay();
    XWMHints* hints = XGetWMHints(x(), xid);
    const bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
    if (hints != nullptr) XFree(hints);
    return set;
  };
  EXPECT_TRUE(PumpUntil(urgent));
  ::SetForegroundWindow(owned.m_hWnd);
  ::SetForegroundWindow(top.m_hWnd);
  EXPECT_TRUE(PumpUntil([&] { return !urgent(); }));
  owned.DestroyWindow();
  top.DestroyWindow();
}

TEST_F(LiveWindows, HotKeysFireWhenPressedAndTakenOnesAreRefused) {
  PaintedWnd top(RGB(250, 250, 250), "keys");
  ASSERT_TRUE(top.CreateEx(0, "t", "keys", WS_POPUP, 10, 10, 100, 60, nullptr, 0));
  ASSERT_TRUE(::RegisterHotKey(top, 0, MOD_CONTROL | MOD_ALT, 'R'));
  // Another program holds Ctrl+Alt+B.
  XGrabKey(x(), XKeysymToKeycode(x(), XStringToKeysym("b")), ControlMask | Mod1Mask, DefaultRootWindow(x()), False,
           GrabModeAsync, GrabModeAsync);
  XSync(x(), False);
  EXPECT_FALSE(::RegisterHotKey(top, 1, MOD_CONTROL | MOD_ALT, 'B'));

  ASSERT_TRUE(Xdotool({"key", "ctrl+alt+r"}));
  ASSERT_TRUE(PumpUntil([&] { return top.Has(WM_HOTKEY); }));
  const MSG* hot = top.Find(WM_HOTKEY);
  EXPECT_EQ(hot->wParam, 0u);
  EXPECT_EQ(LOWORD(hot->lParam), MOD_CONTROL | MOD_ALT);
  EXPECT_EQ(HIWORD(hot->lParam), 'R');

  // Ctrl+Shift with the letter is not the hot key; once unregistered it is gone.
  ASSERT_TRUE(::UnregisterHotKey(top, 0));
  top.seen.clear();
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+r"}));
  ASSERT_TRUE(Xdotool({"key", "ctrl+alt+r"}));
  Settle();
  EXPECT_FALSE(top.Has(WM_HOTKEY));
}

// A dialog that counts the hot keys it is sent.
class HotKeyDialog : public TypingDialog {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HOTKEY) ++hot_keys;
    return TypingDialog::WindowProc(message, wParam, lParam);
  }
  int hot_keys = 0;
};

// Ctrl and Alt are let go while a hot key holds the keyboard (ours or
// another program's), so their releases never come to the window that had
// them pressed: the keys typed afterwards still type.
TEST_F(LiveWindows, TypingGoesOnAfterAHotKeyWhateverOrderItsKeysAreLetGo) {
  struct Case {
    const char* name;
    const char* letter;  // the hot key's letter
    bool ours;           // registered by the program, else another program's
    std::vector<const char*> releases;
  };
  const Case cases[] = {
      {"ours, letter let go first", "r", true, {"r", "alt", "ctrl"}},
      {"ours, Ctrl and Alt let go first", "r", true, {"ctrl", "alt", "r"}},
      {"ours, as xdotool's key presses it", "r", true, {}},
      {"another program's, Ctrl and Alt let go first", "t", false, {"ctrl", "alt", "t"}},
  };
  // Another program holds Ctrl+Alt+T.
  const KeyCode t = XKeysymToKeycode(x(), XStringToKeysym("t"));
  for (unsigned int locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                             static_cast<unsigned>(LockMask | Mod2Mask)}) {
    XGrabKey(x(), t, ControlMask | Mod1Mask | locks, DefaultRootWindow(x()), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(x(), False);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HotKeyDialog dialog;
    platform::ui::SetModalHook([&](HWND hwnd) {
      Settle();
      [&] {
        ASSERT_TRUE(!c.ours || ::RegisterHotKey(hwnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
        ASSERT_TRUE(ClickAt(ScreenPoint(dialog.name, 20, 12)));
        ASSERT_TRUE(Xdotool({"type", "--delay", "30", "x1"}));
        ASSERT_TRUE(PumpUntil([&] { return dialog.name.text == "x1"; }));
        if (c.releases.empty()) {
          ASSERT_TRUE(Xdotool({"key", std::string("ctrl+alt+") + c.letter}));
        } else {
          for (const char* key : {"ctrl", "alt", c.letter}) ASSERT_TRUE(Xdotool({"keydown", key}));
          for (const char* key : c.releases) ASSERT_TRUE(Xdotool({"keyup", key}));
        }
        if (c.ours) {
          ASSERT_TRUE(PumpUntil([&] { return dialog.hot_keys == 1; }));
        }
        ASSERT_TRUE(Xdotool({"type", "--delay", "30", "y2"}));
        EXPECT_TRUE(PumpUntil([&] { return dialog.name.text == "x1y2"; })) << dialog.name.text;
      }();
      if (c.ours) ::UnregisterHotKey(hwnd, 0);
      ClickAt(ScreenPoint(dialog.ok, 40, 15));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    platform::ui::SetModalHook(nullptr);
    EXPECT_EQ(dialog.hot_keys, c.ours ? 1 : 0);
  }
  XUngrabKey(x(), t, AnyModifier, DefaultRootWindow(x()));
  XSync(x(), False);
}

}  // namespace
}  // namespace platform::x11::testing
