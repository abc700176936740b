// The desktop's shared services on the live display: the tray (with a tray
// of the test's own taking the system-tray selection), the clipboard between
// us and another program, and message boxes a person answers.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/canvas.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/tests/live_test_util.h"
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::x11::testing {
namespace {

// Plays the other side of each desktop exchange with raw Xlib calls, while the code under test is
// driven through Win32-style calls. Events meant for the test's side are read by NextEvent
// straight from an X connection, which runs no window procedure; what the program's windows
// receive is awaited with PumpUntil or Settle, so each wait has to use the one for its side. The
// dialog and message box tests act from inside a modal hook, because DoModal and MessageBox return
// only once the box has been answered. The hook refers to locals of the test, so it is cleared as
// soon as the call returns.
constexpr UINT kTrayMessage = WM_USER + 77;

// Waits up to `ms` for an event on the connection that `wanted` accepts.
bool NextEvent(::Display* x, XEvent* event, const std::function<bool(const XEvent&)>& wanted, int ms = 5000) {
  // One deadline serves the whole wait, so a stream of unwanted events cannot stretch it beyond
  // `ms`.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Xlib's own queue is emptied before poll: events it has already read no longer make the
    // socket readable, and poll would sleep past them. XPending also flushes requests still
    // waiting to be sent.
    while (XPending(x) > 0) {
      XNextEvent(x, event);
      // An event that is not wanted is dropped for good, so events have to be awaited in the order
      // they arrive.
      if (wanted(*event)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal the loop looks at the queue
    // again, and the deadline alone ends the wait.
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// A system tray as a desktop panel runs one: it owns _NET_SYSTEM_TRAY_S0,
// announces itself, and embeds the icons that ask to dock.
class TestTray {
 public:
  // The order matters: the window has to exist to own the selection, and the selection has to be
  // owned before it is announced, or a client that reacts to the announcement would find no owner.
  explicit TestTray(::Display* x) : x_(x) {
    const Window root = DefaultRootWindow(x_);
    tray_ = XCreateSimpleWindow(x_, root, 600, 10, 200, 30, 0, 0, 0x404040);
    XSelectInput(x_, tray_, SubstructureNotifyMask);
    XMapWindow(x_, tray_);
    const Atom selection = XInternAtom(x_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(x_, selection, tray_, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(x_, "MANAGER", False);
    manager.xclient.format = 32;
    // The layout of a MANAGER announcement: the time, the selection that was taken, and the window
    // that owns it.
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(tray_);
    // Sent to the root window with StructureNotifyMask, so it reaches the clients that selected
    // those events there, which is how one that started before the tray learns of it.
    XSendEvent(x_, root, False, StructureNotifyMask, &manager);
    XSync(x_, False);
  }

  // Waits for an icon's dock request and embeds it at the tray's left end.
  Window AwaitDock() {
    // In an opcode message l[1] is the request, 0 being a request to dock, and l[2] is the icon's
    // window. Other opcodes are passed over, and 0 is returned if no request comes within
    // NextEvent's 5 seconds.
    const Atom opcode = XInternAtom(x_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XEvent event{};
    if (!NextEvent(x_, &event, [&](const XEvent& e) {
          return e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0;
        })) {
      return 0;
    }
    const auto icon = static_cast<Window>(event.xclient.data.l[2]);
    XReparentWindow(x_, icon, tray_, 0, 0);
    XResizeWindow(x_, icon, 24, 24);
    XMapWindow(x_, icon);
    // The server has embedded, sized and mapped the icon before the caller looks at it or clicks
    // on it.
    XSync(x_, False);
    return icon;
  }

  // In screen coordinates: the tray lies at (600, 10) without a border and the icon fills 24 x 24
  // pixels at its corner, so the centre is (612, 22). It has to change along with the numbers in
  // the constructor and in AwaitDock.
  POINT IconCentre() const { return POINT{600 + 12, 10 + 12}; }

 private:
  ::Display* x_;
  Window tray_ = 0;
};

// Keeps the tray notifications that reach it.
class TrayOwner : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // wParam carries the icon's id and lParam the mouse message.
    if (message == kTrayMessage) notices.emplace_back(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Counts only icon 1, the uID the test registers. The notices are never cleared, so this answers
  // for the whole life of the owner and not just for the last click.
  bool Saw(UINT mouse_message) const {
    for (const auto& [id, mouse] : notices) {
      if (id == 1 && mouse == mouse_message) return true;
    }
    return false;
  }
  std::vector<std::pair<UINT, UINT>> notices;
};

using LiveShell = LiveTest;

TEST_F(LiveShell, TrayIconWaitsForATrayThenDocksAndReportsClicks) {
  TrayOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, "t", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // A 16 x 16 icon with transparent corners.
  platform::gdi::Canvas picture(16, 16);
  // Pixels are 0xAARRGGBB: this is opaque red, and the zeros put into the top row below are fully
  // transparent.
  picture.Fill(0xFFCC3333u);
  for (int i = 0; i < 4; ++i) picture.Put(i, 0, 0x00000000u);
  platform::gdi::Icon icon(picture);
  NOTIFYICONDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = &icon;
  std::strcpy(data.szTip, GBK("小明(1001)"));

  ::testing::internal::CaptureStderr();
  // Added while no tray exists, so the later docking has to come from the tray's announcement and
  // not from this call.
  ASSERT_TRUE(::Shell_NotifyIcon(NIM_ADD, &data));
  ASSERT_TRUE(::Shell_NotifyIcon(NIM_MODIFY, &data));  // a flash tick
  // Synced before the capture ends, so that a complaint made while the display catches up is
  // captured too.
  platform::ui::SyncDisplay();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no system tray"), std::string::npos) << said;
  // The first and the last occurrence are the same only if there is just one. Both would also be
  // equal if there were none, which the check before this rules out.
  EXPECT_EQ(said.find("no system tray"), said.rfind("no system tray"));  // once

  TestTray tray(x());
  const Window docked = tray.AwaitDock();
  ASSERT_NE(docked, 0u);
  EXPECT_EQ(docked, XTrayWindowOf(owner, 1));
  platform::ui::SyncDisplay();

  // Its name is the tip; its picture the icon, the tray showing through.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* name = nullptr;
  ASSERT_EQ(XGetWindowProperty(x(), docked, XInternAtom(x(), "_NET_WM_NAME", False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &name),
            Success);
  // The tip was given in GBK, 10 bytes, and is published in UTF-8, 12 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), count), "小明(1001)");
  XFree(name);
  // Polled, as the icon may be painted some time after it is mapped.
  EXPECT_TRUE(PumpUntil([&] {
    XImage* shown = XGetImage(x(), docked, 0, 0, 24, 24, AllPlanes, ZPixmap);
    if (shown == nullptr) return false;
    // The middle of the icon shows the picture's red; its top left corner shows 0x404040, the
    // background of the tray window.
    const bool ok = (XGetPixel(shown, 12, 12) & 0xFFFFFF) == 0xCC3333 && (XGetPixel(shown, 0, 0) & 0xFFFFFF) == 0x404040;
    XDestroyImage(shown);
    return ok;
  }));

  ASSERT_TRUE(ClickAt(tray.IconCentre()));
  EXPECT_TRUE(PumpUntil([&] { return owner.Saw(WM_LBUTTONDOWN) && owner.Saw(WM_LBUTTONUP) && owner.Saw(WM_MOUSEMOVE); }));
  ASSERT_TRUE(ClickAt(tray.IconCentre(), 1, 2));
  EXPECT_TRUE(PumpUntil([&] { return owner.Saw(WM_LBUTTONDBLCLK); }));
  ASSERT_TRUE(ClickAt(tray.IconCentre(), 3));
  EXPECT_TRUE(PumpUntil([&] { return owner.Saw(WM_RBUTTONDOWN) && owner.Saw(WM_RBUTTONUP); }));

  ASSERT_TRUE(::Shell_NotifyIcon(NIM_DELETE, &data));
  platform::ui::SyncDisplay();
  EXPECT_EQ(XTrayWindowOf(owner, 1), 0u);
}

// Reads a property once and deletes it, as a paste does when it has taken its data. The length is
// in 32-bit units, so up to 256 KiB are read. The item count is used as a byte count, which holds
// for properties of format 8. A missing property gives an empty string.
std::string ReadProperty(::Display* x, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(x, window, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success && data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

// The work area a desktop announces on the root window (_NET_WORKAREA, as
// the window manager of a desktop with a bottom panel sets it) is what
// SystemParametersInfo answers, and follows its changes; without one the
// whole screen is.
TEST_F(LiveShell, TheWorkAreaIsTheOneTheDesktopAnnounces) {
  const Window root = DefaultRootWindow(x());
  const Atom workarea = XInternAtom(x(), "_NET_WORKAREA", False);
  const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  // A failed call gives -1, which matches neither expected bottom.
  auto bottom = [] {
    RECT area{};
    return ::SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0) ? area.bottom : -1;
  };
  // The baseline: nothing has announced a work area on this display yet.
  ASSERT_EQ(bottom(), screen.bottom);
  // Left, top, width and height. Xlib takes data of format 32 as an array of long, even where long
  // has 64 bits. On a screen 600 pixels high the announced area ends at 560.
  const long values[4] = {0, 0, screen.right, screen.bottom - 40};
  XChangeProperty(x(), root, workarea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values),
                  4);
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] { return bottom() == screen.bottom - 40; }));
  XDeleteProperty(x(), root, workarea);
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] { return bottom() == screen.bottom; }));
}

TEST_F(LiveShell, ClipboardTextGoesToAndComesFromOtherPrograms) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "t", "clip", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  const Atom clipboard = XInternAtom(x(), "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(x(), "UTF8_STRING", False);
  const Atom property = XInternAtom(x(), "TEST_PASTE", False);

  // Copied here, pasted by another program.
  const std::string copied = GBK("复制 copy");
  ASSERT_TRUE(::OpenClipboard(window));
  ASSERT_TRUE(::EmptyClipboard());
  // The extra byte holds the terminating null that CF_TEXT needs. Once SetClipboardData has
  // accepted the block it belongs to the clipboard, so it is not freed here.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, copied.size() + 1);
  std::memcpy(::GlobalLock(block), copied.c_str(), copied.size() + 1);
  ::GlobalUnlock(block);
  ASSERT_NE(::SetClipboardData(CF_TEXT, block), nullptr);
  ASSERT_TRUE(::CloseClipboard());
  platform::ui::SyncDisplay();
  const Window paster = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 1, 1, 0, 0, 0);
  // The selection's owner is asked to write the text into `property` on the paster's window and
  // then to send SelectionNotify. The wait below pumps no messages, so the program has to answer
  // without this thread's message loop.
  XConvertSelection(x(), clipboard, utf8, property, paster, CurrentTime);
  XFlush(x());
  XEvent event{};
  ASSERT_TRUE(NextEvent(x(), &event, [](const XEvent& e) { return e.type == SelectionNotify; }));
  // A refused conversion is reported with the property None.
  ASSERT_EQ(event.xselection.property, property);
  EXPECT_EQ(ReadProperty(x(), paster, property), "复制 copy");

  // Copied by another program, pasted here.
  std::atomic<bool> owning{false};
  // The other program needs a thread of its own, since GetClipboardData waits for its answer on
  // this one, and a connection of its own, so that the two threads do not share a Display.
  std::thread other([&] {
    ::Display* own = XOpenDisplay(display_name().c_str());
    const Window holder = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(own, clipboard, holder, CurrentTime);
    // The server has to know the new owner before `owning` is set, or the paste could still find
    // the old one.
    XSync(own, False);
    owning = true;
    XEvent request{};
    // Answers a single request, with UTF-8 text whatever target was asked for.
    if (NextEvent(own, &request, [](const XEvent& e) { return e.type == SelectionRequest; })) {
      const std::string text = "粘贴 paste";
      XSelectionRequestEvent& r = request.xselectionrequest;
      // The data is stored before the reply is sent, because the requestor reads the property as
      // soon as it is notified.
      XChangeProperty(own, r.requestor, r.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.property = r.property;
      reply.xselection.time = r.time;
      XSendEvent(own, r.requestor, False, NoEventMask, &reply);
      XSync(own, False);
    }
    XCloseDisplay(own);
  });
  while (!owning) std::this_thread::yield();
  ASSERT_TRUE(::OpenClipboard(window));
  HGLOBAL pasted = ::GetClipboardData(CF_TEXT);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(::GlobalLock(pasted))), GBK("粘贴 paste"));
  ::CloseClipboard();
  other.join();
}

// One field, the desktop's edit, in a dialog of its own.
class PasteDialog : public CDialog {
 public:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    MoveWindow(200, 150, 300, 100);
    field.Create(WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(20, 20, 260, 44), this, 11);
    field.SetFocus();
    // FALSE tells the dialog that the focus has already been set and should be left alone.
    return FALSE;
  }
  std::string Text() const {
    CString text;
    field.GetWindowText(text);
    return text.str();
  }
  CEdit field;
};

// Another program offers only a picture on the clipboard (and hands its
// bytes out whatever is asked for): Ctrl+V in an edit pastes nothing.
TEST_F(LiveShell, APictureOnTheClipboardIsNoTextToPaste) {
  if (FindProgram("xclip").empty()) TARNEX_LIVE_SKIP("xclip is not installed (scripts/setup installs it)");
  // The process id keeps test programs running at the same time from sharing the file.
  const std::string png = ::testing::TempDir() + "/clipboard_picture_" + std::to_string(::getpid()) + ".png";
  platform::gdi::Canvas red(8, 8);
  red.Fill(platform::gdi::PixelFromColour(RGB(220, 30, 30)));
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(red, png));
  ASSERT_TRUE(RunOnDisplay(display_name(), {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png}));
  const Atom clipboard = XInternAtom(x(), "CLIPBOARD", False);
  // xclip goes on in the background to serve the picture, so its taking of the clipboard is waited
  // for.
  ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(x(), clipboard) != None; }));

  PasteDialog dialog;
  std::string typed;
  platform::ui::SetModalHook([&](HWND) {
    Settle();
    // "c" after the paste: once it is there, the paste has been handled.
    const bool done = ClickAt(ScreenPoint(dialog.field, 20, 12)) && Xdotool({"type", "--delay", "30", "ab"}) &&
                      Xdotool({"key", "ctrl+v"}) && Xdotool({"type", "--delay", "30", "c"}) &&
                      PumpUntil([&] { return dialog.Text().find('c') != std::string::npos; });
    // Not an ASSERT, which would leave the hook before EndDialog and keep DoModal from returning.
    EXPECT_TRUE(done);
    typed = dialog.Text();
    dialog.EndDialog(IDOK);
  });
  dialog.DoModal();
  platform::ui::SetModalHook(nullptr);
  // Picture bytes that were pasted would stand between "ab" and "c".
  EXPECT_EQ(typed, "abc");

  // Text copied here takes the clipboard back, and the other program ends.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, 2);
  std::memcpy(::GlobalLock(block), "x", 2);
  ::SetClipboardData(CF_TEXT, block);
  ::CloseClipboard();
  platform::ui::SyncDisplay();
  std::remove(png.c_str());
}

TEST_F(LiveShell, MessageBoxesAreAnsweredWithKeysAndClicks) {
  struct Case {
    UINT type;
    // The actions capture nothing, so the fixture that sends the keys and clicks is handed to
    // them.
    std::function<void(LiveShell*, HWND)> act;
    int expected;
  };
  const Case cases[] = {
      {MB_YESNO | MB_DEFBUTTON2, [](LiveShell* t, HWND) { t->Xdotool({"key", "Return"}); }, IDNO},
      {MB_OKCANCEL, [](LiveShell* t, HWND) { t->Xdotool({"key", "Escape"}); }, IDCANCEL},
      {MB_YESNO,
       [](LiveShell* t, HWND box) {
         // The first of two 75-pixel buttons centred 12 pixels above the bottom.
         RECT client{};
         ::GetClientRect(box, &client);
         // 158 is two buttons of 75 and a gap of 8, and 37 is half a button. In a client area 300
         // wide the first button starts at 71 and the click lands at 108. Vertically it lands 11
         // pixels above the button's lower edge.
         t->ClickAt(ScreenPoint(box, (client.right - 158) / 2 + 37, client.bottom - 12 - 11));
       },
       IDYES},
  };
  int index = 0;
  for (const Case& c : cases) {
    platform::ui::SetModalHook([&](HWND box) {
      Settle();
      // An EXPECT, so that a picture that differs does not stop the action below from closing the
      // box.
      EXPECT_TRUE(ScreenMatches(box, "message_box_" + std::to_string(index)));
      c.act(this, box);
    });
    EXPECT_EQ(::MessageBox(nullptr, GBK("连接服务器失败，是否重试？"), GBK("提示"), c.type), c.expected) << index;
    platform::ui::SetModalHook(nullptr);
    ++index;
  }
}

// A box centred on an owner at the screen's edge is moved onto the screen
// whole, so that the start of its text and its buttons can be read and hit.
TEST_F(LiveShell, AMessageBoxStaysOnTheScreenBesideAnOwnerAtItsEdge) {
  const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  // One owner in the top left corner and one in the bottom right. A box 400 wide centred on the
  // first, whose middle is at 60, would start at -140.
  const RECT owners[] = {{0, 0, 120, 300}, {screenWidth - 120, screenHeight - 60, screenWidth, screenHeight}};
  for (const RECT& place : owners) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "t", "owner", WS_POPUP, place.left, place.top, place.right - place.left,
                               place.bottom - place.top, nullptr, 0));
    owner.ShowWindow(SW_SHOW);
    RECT box{};
    // The rectangle is taken while the box is up, before Escape closes it and its window is gone.
    platform::ui::SetModalHook([&](HWND shown) {
      Settle();
      ::GetWindowRect(shown, &box);
      Xdotool({"key", "Escape"});
    });
    EXPECT_EQ(owner.MessageBox(GBK("您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露，"
                                   "建议您修改密码!是否重新登陆?"),
                               GBK("提示"), MB_OKCANCEL),
              IDCANCEL);
    platform::ui::SetModalHook(nullptr);
    EXPECT_GE(box.left, 0) << place.left;
    EXPECT_GE(box.top, 0) << place.left;
    EXPECT_LE(box.right, screenWidth) << place.left;
    EXPECT_LE(box.bottom, screenHeight) << place.left;
    // Without this, a hook that never ran would go unnoticed: the rectangle would still be all
    // zeros and pass the four checks above.
    EXPECT_GT(box.right, box.left) << place.left;
    owner.DestroyWindow();
  }
}

}  // namespace
}  // namespace platform::x11::testing
