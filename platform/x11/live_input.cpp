// What the X server reports becomes the windows' messages, posted to their
// threads' queues. All of it runs on the event thread.
//
// The pointer and the keys go to the input router (display_backend.h),
// which the headless display's synthetic hand uses too:
//
//  X event                         message(s)
//  MotionNotify, EnterNotify       WM_MOUSEMOVE to the window under the pointer
//                                  (while a button is held: the window it was
//                                  pressed on; the capture); WM_MOUSELEAVE to
//                                  windows tracking the leave that it left
//  LeaveNotify                     WM_MOUSELEAVE to the tracking windows
//  ButtonPress/Release 1, 2, 3     WM_[LMR]BUTTONDOWN/UP, WM_[LR]BUTTONDBLCLK;
//                                  a press gives the window the keyboard
//  ButtonPress 4, 5                WM_MOUSEWHEEL (+/-120) to the window under
//                                  the pointer
//  KeyPress/Release                WM_KEYDOWN (WM_SYSKEYDOWN with Alt) and the
//                                  WM_CHAR bytes of the typed text in GBK, to
//                                  the focus window (see keyboard.cpp); WM_KEYUP
//  KeyPress of a grabbed key       WM_HOTKEY (PressHotKey)
//  FocusIn/FocusOut                WM_ACTIVATE (WA_INACTIVE when the keyboard
//                                  went to another program); the focus goes
//                                  back to the control that had it
//  ConfigureNotify                 WM_MOVE/WM_SIZE when the window manager or
//                                  the user moved or sized the window
//  WM_STATE                        WM_SIZE minimised/restored
//  WM_DELETE_WINDOW                WM_CLOSE (not to a disabled window)
//  Expose                          the kept picture is put again
//  _NET_WORKAREA of the root       the work area (SystemParametersInfo)
// A disabled top-level window (the owner of a modal dialog) gets no mouse
// or keyboard input.
//
// The keys held (GetKeyState, the modifiers a key message carries) follow
// the X server, not only the key events that reach our windows: while a
// hot key holds the keyboard (ours or another program's) every key goes to
// the grab, and the keyboard may be elsewhere when a key is let go. So
// Shift, Ctrl and Alt are taken from the state of each key and pointer
// event, the keys let go during our own grab are noted, and the whole key
// table is read from the server whenever one of our windows gets the
// keyboard (also when a grab gives it back).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <array>
#include <cstdlib>

#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/live_display.h"
#include "platform/x11/x11_keys.h"

namespace platform::x11 {
namespace {

// MK_* flags of an X state (which buttons and modifiers were down).
WPARAM MouseKeys(unsigned int state) {
  WPARAM keys = 0;
  if ((state & Button1Mask) != 0) keys |= MK_LBUTTON;
  if ((state & Button2Mask) != 0) keys |= MK_MBUTTON;
  if ((state & Button3Mask) != 0) keys |= MK_RBUTTON;
  if ((state & ShiftMask) != 0) keys |= MK_SHIFT;
  if ((state & ControlMask) != 0) keys |= MK_CONTROL;
  return keys;
}

// Shift, Ctrl and Alt as the X server had them just before an event.
void FollowModifiers(unsigned int state) {
  platform::ui::detail::SetKeyDown(VK_SHIFT, (state & ShiftMask) != 0);
  platform::ui::detail::SetKeyDown(VK_CONTROL, (state & ControlMask) != 0);
  platform::ui::detail::SetKeyDown(VK_MENU, (state & Mod1Mask) != 0);
}

bool IsModifier(UINT vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

unsigned int ButtonMask(unsigned int button) {
  switch (button) {
    case Button1: return Button1Mask;
    case Button2: return Button2Mask;
    case Button3: return Button3Mask;
    default: return 0;
  }
}

// The text a key typed, UTF-8.
std::string TypedText(XIC ic, XKeyEvent& event) {
  char buffer[64];
  KeySym keysym = NoSymbol;
  if (ic != nullptr) {
    Status status = 0;
    int n = Xutf8LookupString(ic, &event, buffer, sizeof buffer, &keysym, &status);
    if (status == XBufferOverflow) {
      std::string big(static_cast<size_t>(n), '\0');
      n = Xutf8LookupString(ic, &event, big.data(), n, &keysym, &status);
      return status == XLookupChars || status == XLookupBoth ? big.substr(0, static_cast<size_t>(n)) : "";
    }
    return status == XLookupChars || status == XLookupBoth ? std::string(buffer, static_cast<size_t>(n)) : "";
  }
  // Without an input method: Latin-1 from the key alone.
  const int n = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
  std::string utf8;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

void LiveDisplay::Handle(XEvent& event) {
  if (HandleSelectionEvent(event) || HandleTrayEvent(event)) return;
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  if (event.type == ClientMessage) {
    OnClientMessage(event.xclient);
    return;
  }
  if ((event.type == KeyPress || event.type == KeyRelease) && event.xkey.window == root_) {
    OnGrabbedKey(event.xkey, event.type == KeyPress);
    return;
  }
  if (event.type == PropertyNotify && event.xproperty.window == root_) {
    if (event.xproperty.atom == atoms_->net_workarea) ReadWorkArea();
    return;
  }
  if (event.type == DestroyNotify && event.xdestroywindow.window == tray_manager_) {
    tray_manager_ = 0;  // the tray went away; a new one announces itself
    has_tray_ = false;
    for (auto& icon : tray_windows_) icon->docked = false;
    return;
  }
  std::shared_ptr<TopWindow> top = FindByXid(event.xany.window);
  if (top == nullptr) return;
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      OnKey(*top, event.xkey, event.type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
      OnMouse(*top, event);
      break;
    case FocusIn:
    case FocusOut:
      OnFocus(*top, event.xfocus);
      break;
    case Expose:
      Repaint(*top, RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                         event.xexpose.y + event.xexpose.height});
      break;
    case ConfigureNotify:
      OnConfigure(*top, event.xconfigure);
      break;
    case ReparentNotify:
      if (event.xreparent.window == top->xid) top->framed = event.xreparent.parent != root_;
      break;
    case MapNotify:
      top->mapped = true;
      if (top->want_activate) Activate(*top);
      break;
    case UnmapNotify:
      top->mapped = false;
      break;
    case PropertyNotify:
      OnProperty(*top, event.xproperty);
      break;
    default:
      break;
  }
}

void LiveDisplay::OnMouse(TopWindow& top, XEvent& event) {
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned int state = 0;
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      x = event.xbutton.x, y = event.xbutton.y, root_x = event.xbutton.x_root, root_y = event.xbutton.y_root;
      state = event.xbutton.state;
      break;
    case MotionNotify:
      x = event.xmotion.x, y = event.xmotion.y, root_x = event.xmotion.x_root, root_y = event.xmotion.y_root;
      state = event.xmotion.state;
      break;
    default:
      x = event.xcrossing.x, y = event.xcrossing.y, root_x = event.xcrossing.x_root,
      root_y = event.xcrossing.y_root;
      state = event.xcrossing.state;
      break;
  }
  FollowModifiers(state);
  const POINT screen{root_x, root_y};
  // The pointer over this X window, or (while a grab holds it) anywhere.
  RECT client{};
  ::GetClientRect(top.hwnd, &client);
  const bool over = ::PtInRect(&client, POINT{x, y}) != FALSE;
  const HWND under = over ? top.hwnd : nullptr;
  const POINT pt{x, y};
  if (event.type == LeaveNotify) {
    if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior &&
        platform::ui::detail::PressedWindow() == nullptr) {
      platform::ui::detail::MouseAt(screen, nullptr);
    }
    return;
  }
  const WPARAM keys = MouseKeys(state);
  switch (event.type) {
    case MotionNotify:
    case EnterNotify:
      platform::ui::detail::PointerMoved(under, pt, screen, keys);
      return;
    case ButtonPress: {
      const unsigned int button = event.xbutton.button;
      if (button == 4 || button == 5) {
        platform::ui::detail::PointerWheel(under, pt, screen, button == 4 ? WHEEL_DELTA : -WHEEL_DELTA, keys);
        return;
      }
      if (ButtonMask(button) == 0) return;
      // A click gives its window the desktop's keyboard, as a window manager
      // would; with one, the window manager does it.
      if (under != nullptr && !top.has_focus && ::IsWindowEnabled(top.hwnd) && !HasWindowManager() &&
          (::GetWindowLongPtr(top.hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0) {
        XRaiseWindow(events_, top.xid);
        XSetInputFocus(events_, top.xid, RevertToParent, CurrentTime);
      }
      platform::ui::detail::PointerButton(under, pt, screen, static_cast<int>(button == Button2 ? 2 : button == Button3 ? 3 : 1),
                                          true, keys, static_cast<DWORD>(event.xbutton.time));
      return;
    }
    case ButtonRelease: {
      const unsigned int button = event.xbutton.button;
      if (ButtonMask(button) == 0) return;
      platform::ui::detail::PointerButton(under, pt, screen, static_cast<int>(button == Button2 ? 2 : button == Button3 ? 3 : 1),
                                          false, keys, static_cast<DWORD>(event.xbutton.time));
      return;
    }
    default:
      return;
  }
}

void LiveDisplay::OnKey(TopWindow& top, XKeyEvent& event, bool press) {
  const KeySym keysym = XLookupKeysym(&event, 0);
  const UINT vk = VirtualKeyOf(keysym);
  FollowModifiers(event.state);  // a modifier's own change follows in KeyChanged
  const LPARAM scan = static_cast<LPARAM>((event.keycode - 8) & 0xFF) << 16;
  // Alt types nothing; the text is what the input method made of the key.
  const std::string text = press && (event.state & Mod1Mask) == 0 ? TypedText(top.ic, event) : std::string();
  platform::ui::detail::KeyChanged(top.hwnd, vk, press, text, scan);
}

void LiveDisplay::OnGrabbedKey(XKeyEvent& event, bool press) {
  // While a hot key of ours holds the keyboard, every key comes here: the
  // modifiers let go before the hot key's letter are noted as let go.
  const UINT vk = VirtualKeyOf(XLookupKeysym(&event, 0));
  FollowModifiers(event.state);
  if (vk == 0) return;
  if (IsModifier(vk) || !press) {
    platform::ui::detail::SetKeyDown(vk, press);
    return;
  }
  platform::ui::PressHotKey(ModifiersOf(event.state), vk);
}

void LiveDisplay::FollowKeyboard() {
  char keymap[32] = {};
  XQueryKeymap(events_, keymap);
  std::array<bool, 256> down{};
  for (int code = 8; code < 256; ++code) {
    if ((keymap[code / 8] & (1 << (code % 8))) == 0) continue;
    const UINT vk = VirtualKeyOf(XkbKeycodeToKeysym(events_, static_cast<KeyCode>(code), 0, 0));
    if (vk != 0 && vk < down.size()) down[vk] = true;
  }
  for (UINT vk = 0; vk < down.size(); ++vk) platform::ui::detail::SetKeyDown(vk, down[vk]);
}

void LiveDisplay::OnFocus(TopWindow& top, XFocusChangeEvent& event) {
  // The keys pressed or let go while the keyboard was elsewhere (or held
  // by a grab) never came here.
  if (event.type == FocusIn) FollowKeyboard();
  // A grab (a hot key being pressed) moves the focus only for its duration.
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab) return;
  if (event.detail == NotifyPointer || event.detail == NotifyInferior) return;
  if (event.type == FocusIn) {
    top.has_focus = true;
    if (top.ic != nullptr) XSetICFocus(top.ic);
    // WM_ACTIVATE gives the focus back to the control that had it.
    platform::ui::detail::ActivateWindow(top.hwnd, WA_ACTIVE);
    return;
  }
  top.has_focus = false;
  if (top.ic != nullptr) XUnsetICFocus(top.ic);
  // The keyboard went elsewhere; when it went to another of our windows,
  // that one's FocusIn follows.
  if (::GetForegroundWindow() == top.hwnd) platform::ui::detail::ActivateWindow(nullptr, WA_INACTIVE);
}

void LiveDisplay::OnConfigure(TopWindow& top, XConfigureEvent& event) {
  if (event.window != top.xid) return;
  int x = event.x;
  int y = event.y;
  // The server's report on a window of the root's own (a bare X server)
  // and a window manager's synthetic one give the place on the screen as it
  // was then. The server's report on a window in a window manager's frame
  // is relative to the frame: where it is on the screen can only be asked,
  // and the answer is where it is now, which later requests may have moved.
  const bool placeOfNow = top.framed && !event.send_event;
  if (placeOfNow) {
    Window child = 0;
    XTranslateCoordinates(events_, top.xid, root_, 0, 0, &x, &y, &child);
  }
  const RECT rect{x, y, x + event.width, y + event.height};
  for (auto it = top.requested.begin(); it != top.requested.end(); ++it) {
    // The answer to our own request (by its size alone where the place is
    // of now).
    const bool ours = placeOfNow ? it->right - it->left == event.width && it->bottom - it->top == event.height
                                 : ::EqualRect(&*it, &rect) != FALSE;
    if (ours) {
      top.requested.erase(top.requested.begin(), it + 1);
      return;
    }
  }
  RECT now{};
  if (!::GetWindowRect(top.hwnd, &now) || ::EqualRect(&now, &rect)) return;
  platform::ui::detail::PlaceFromScreen(top.hwnd, rect);
}

void LiveDisplay::OnProperty(TopWindow& top, XPropertyEvent& event) {
  if (event.atom != atoms_->wm_state || event.state != PropertyNewValue) return;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(events_, top.xid, atoms_->wm_state, 0, 2, False, atoms_->wm_state, &type, &format,
                         &count, &after, &data) != Success || data == nullptr) {
    return;
  }
  const long state = count > 0 ? reinterpret_cast<const long*>(data)[0] : NormalState;
  XFree(data);
  if (state == IconicState) {
    platform::ui::detail::ShowStateFromScreen(top.hwnd, SW_MINIMIZE);
  } else if (state == NormalState && ::IsIconic(top.hwnd)) {
    platform::ui::detail::ShowStateFromScreen(top.hwnd, SW_RESTORE);
  }
}

void LiveDisplay::OnClientMessage(XClientMessageEvent& event) {
  if (event.message_type == atoms_->manager && static_cast<Atom>(event.data.l[1]) == atoms_->net_system_tray_selection) {
    DockTrayIcons();  // a tray has started
    return;
  }
  if (event.message_type != atoms_->wm_protocols) return;
  const auto protocol = static_cast<Atom>(event.data.l[0]);
  if (protocol == atoms_->net_wm_ping) {
    event.window = root_;
    XSendEvent(events_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&event));
    return;
  }
  if (protocol != atoms_->wm_delete_window) return;
  std::shared_ptr<TopWindow> top = FindByXid(event.window);
  if (top != nullptr && ::IsWindowEnabled(top->hwnd)) ::PostMessage(top->hwnd, WM_CLOSE, 0, 0);
}

}  // namespace platform::x11
