// Window handles and their state on the headless display.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/gdi/window_canvas.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/winuser_ext.h"

namespace platform::ui::detail {
namespace {

// The desktop is not in the window table; it only answers for its rectangle.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xFFF0));

// Top-left corner of the window's client area on the screen. Caller holds the lock.
POINT ScreenOriginLocked(const WindowState* w) {
  // A child's rectangle is relative to its parent, so the offsets add up on the way to the first
  // window without WS_CHILD. A child at (10, 20) in a popup at (100, 50) gives (110, 70).
  POINT p{0, 0};
  for (const WindowState* cur = w; cur != nullptr; cur = FindLocked(cur->parent)) {
    p.x += cur->rect.left;
    p.y += cur->rect.top;
    if ((cur->style & WS_CHILD) == 0) break;  // a popup's rectangle is on the screen
  }
  return p;
}

template <typename Fn>
auto WithWindow(HWND hwnd, Fn fn) -> decltype(fn(static_cast<WindowState*>(nullptr))) {
  // `fn` runs with the registry lock held and gets nullptr for an unknown handle, so it has to
  // test for that. The mutex is not recursive: calling GetParent, SendMessage or anything else
  // that may lock the registry from inside `fn` would deadlock. Callers therefore copy out what
  // they need and act after the return.
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return fn(FindLocked(hwnd));
}

}  // namespace

// The caller must hold the registry lock, and the pointer is good only while it stays held:
// DestroyWindow erases the table entry under the same lock.
WindowState* FindLocked(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  Registry& reg = registry();
  auto it = reg.windows.find(reinterpret_cast<UINT_PTR>(hwnd));
  return it == reg.windows.end() ? nullptr : it->second.get();
}

// Hands out a shared pointer, so the queue outlives the lock and even the window. It is empty for
// an unknown handle, which callers use as their test for a dead window.
std::shared_ptr<MessageQueue> OwnerOf(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) {
    return w != nullptr ? w->owner : std::shared_ptr<MessageQueue>();
  });
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The filter gets the address of `lParam` and may rewrite it before the procedure sees it. When
  // it returns false the message ends here with 0.
  if (!FilterKeyMessage(msg, &lParam)) return 0;
  // Keeps apart the two cases in which `proc` comes back null: a window that is gone gets no
  // message at all, while a living one without a procedure gets the default handling.
  bool live = false;
  WNDPROC proc = WithWindow(hwnd, [&](WindowState* w) -> WNDPROC {
    live = w != nullptr;
    return w != nullptr ? w->proc : nullptr;
  });
  if (!live) return 0;
  if (proc == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The procedure runs without the registry lock, so it can create, move or destroy windows, this
  // one included.
  return proc(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

namespace platform::ui {

// Registers the window first and sends WM_CREATE afterwards, so the procedure can already use its
// own handle. The calling thread's queue becomes the owner, and DestroyWindow later accepts calls
// from that owner alone. Null comes back for an unknown parent, for a WM_CREATE answered with -1,
// and for a window that did not survive its own creation.
HWND CreateWindowWithProc(WNDPROC proc, DWORD exStyle, LPCSTR windowName, DWORD style, int x,
                          int y, int width, int height, HWND parent, UINT id, LPVOID param) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  auto w = std::make_shared<WindowState>();
  w->owner = self;
  w->proc = proc;
  w->text = windowName != nullptr ? windowName : "";
  w->rect = RECT{x, y, x + width, y + height};
  w->style = style;
  w->ex_style = exStyle;
  w->id = id;
  w->parent = parent;
  HWND hwnd = nullptr;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Checked under the same lock as the insertion, so the parent cannot disappear in between. A
    // null parent is fine.
    if (parent != nullptr && FindLocked(parent) == nullptr) return nullptr;
    // Taking the handle and stepping the counter under the lock gives two threads that create
    // windows at once different handles.
    hwnd = reinterpret_cast<HWND>(reg.next_handle);
    reg.next_handle += 2;
    w->hwnd = hwnd;
    reg.windows[reinterpret_cast<UINT_PTR>(hwnd)] = w;
    reg.order.push_back(hwnd);
    // Only top-level windows enter the stacking list; children are layered by their place in
    // `order`. The table entry must exist by now, because stacking looks up the window's topmost
    // bit there.
    if ((style & WS_CHILD) == 0) StackLocked(hwnd);
  }
  // Lives on this stack frame, so a procedure may read it during WM_CREATE but must not keep the
  // pointer.
  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.dwExStyle = exStyle;
  // With -1 the procedure refuses the window. It is already registered, so it has to go through
  // the full DestroyWindow and gets WM_DESTROY and WM_NCDESTROY too.
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed the window itself; its handle must not reach the
  // caller then.
  if (!IsWindow(hwnd)) return nullptr;
  // The first size and position are announced even though nothing changed, so that layout code in
  // these handlers runs once at the start. The size is packed into two 16-bit halves, width low:
  // 640 x 480 becomes 0x01E00280.
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  return hwnd;
}

// Stores the numbers and sends no message; GetSystemMetrics and the desktop's rectangle show the
// new size from the next call on.
void SetDisplaySize(int width, int height) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.display_width = width;
  reg.display_height = height;
}

// The area is kept as given, even if it is larger than the display. SystemParametersInfo cuts it
// to the screen when it is read.
void SetWorkArea(const RECT& area) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.work_area = area;
}

// A copy taken under the lock, so the caller can walk it while windows come and go. A handle in it
// may be dead by the time it is used.
std::vector<HWND> AllWindows() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return reg.order;
}

// The lock covers the stored pointer, not the object behind it, whose lifetime is up to the
// caller. An unknown window is ignored, and GetWindowObject returns null for it.
void SetWindowObject(HWND hwnd, void* object) {
  WithWindow(hwnd, [&](WindowState* w) {
    if (w != nullptr) w->object = object;
  });
}

void* GetWindowObject(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) { return w != nullptr ? w->object : nullptr; });
}

}  // namespace platform::ui

// Passes a null procedure, which makes CallProc use DefWindowProc until SetWindowLongPtr installs
// another. `menuOrId` is the control id for a child window; for a top-level window it is dropped
// and the id is 0.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
  // Every class behaves as a plain window here, but static text lets the mouse through.
  UINT id = (style & WS_CHILD) != 0 ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(menuOrId)) : 0;
  HWND hwnd = platform::ui::CreateWindowWithProc(nullptr, exStyle, windowName, style, x, y, width,
                                                 height, parent, id, param);
  // Needs no test of `hwnd`: a failed creation gives null, and the callee returns at once on null.
  NoteWindowClass(hwnd, className, style);
  return hwnd;
}

// Takes the window apart in a fixed order: hide it, give up capture and activation, WM_DESTROY,
// the children, WM_NCDESTROY, and then the table entry. The entry stays until both messages are
// handled, so the procedures can still query the window. A call from a thread other than the
// owner's returns FALSE.
BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  std::shared_ptr<MessageQueue> owner;
  bool allowed = WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr || w->destroying || w->owner != self) return false;
    // Set under the same lock as the test above, so a second DestroyWindow, for example from the
    // WM_DESTROY handler, returns FALSE instead of running the teardown twice.
    w->destroying = true;
    w->style &= ~WS_VISIBLE;
    // Kept for the last ForgetWindowInQueue below: once the table entry is erased, OwnerOf can no
    // longer find the queue.
    owner = w->owner;
    return true;
  });
  if (!allowed) return FALSE;

  if (::GetCapture() == hwnd) ::ReleaseCapture();
  ActivateAnotherThan(hwnd);
  Display().WindowShown(hwnd, SW_HIDE);
  CallProc(hwnd, WM_DESTROY, 0, 0);
  // The handles are collected first, because destroying a child takes this same lock and removes
  // entries from `order`. The test looks at the parent alone, not at WS_CHILD, so popups owned by
  // the window go with it.
  std::vector<HWND> children;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    for (HWND h : reg.order) {
      WindowState* c = FindLocked(h);
      if (c != nullptr && c->parent == hwnd) children.push_back(h);
    }
  }
  for (HWND child : children) {
    if (!DestroyWindow(child)) {
      // Without this the surviving child would keep the handle of a parent that is about to leave
      // the table.
      WithWindow(child, [](WindowState* c) {
        if (c != nullptr) c->parent = nullptr;  // a child of another thread stays, orphaned
      });
    }
  }
  ForgetWindowInQueue(owner, hwnd);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  ForgetHotKeysOf(hwnd);  // a destroyed window's hot keys are free again
  {
    // The table, both orders, focus and capture are cleaned in one locked step, so no other thread
    // sees the focus or the capture on a window that is already gone.
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    reg.windows.erase(reinterpret_cast<UINT_PTR>(hwnd));
    std::erase(reg.order, hwnd);
    UnstackLocked(hwnd);
    if (reg.focus == hwnd) reg.focus = nullptr;
    if (reg.capture == hwnd) reg.capture = nullptr;
  }
  Display().WindowDestroyed(hwnd);
  // The set of mouse-transparent windows is separate from the table, so erasing the entry above
  // does not clear it.
  SetMouseTransparent(hwnd, false);
  platform::gdi::DropWindowCanvas(hwnd);
  // Sends that were queued between the two steps above find no window: answer them.
  ForgetWindowInQueue(owner, hwnd);
  return TRUE;
}

// The answer holds for the moment of the call. A window in the middle of DestroyWindow still
// counts until its table entry is erased.
BOOL IsWindow(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) { return w != nullptr ? TRUE : FALSE; });
}

// Handles messages for windows without a procedure and those a procedure passes on. Messages with
// no case here are answered with 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      // Stores the text directly. SetWindowText would send WM_SETTEXT again and recurse without
      // end.
      return StoreWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
      // `wParam` is the size of the buffer including the terminating zero, as GetWindowText
      // expects it.
      return GetWindowText(hwnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLength(hwnd);
    case WM_SETICON:
      Display().WindowIconChanged(hwnd, reinterpret_cast<HICON>(lParam), wParam == ICON_BIG);
      return 0;
    case WM_ACTIVATE:
      FocusOnActivation(hwnd, wParam);
      return 0;
    case WM_KEYUP:
      // The menu key, on its release as the desktop does.
      if (wParam == VK_APPS) SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Shift+F10 does the same as the menu key. The 0x8000 bit of GetKeyState says that the key
      // is down, and an lParam of -1 marks a context menu asked for by keyboard, without a mouse
      // position.
      if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0)
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
      return 0;
    case WM_CONTEXTMENU:
      // Climbs one level per call: a parent that also leaves the message to this function passes
      // it on to its own parent, until a window without WS_CHILD ends it. `wParam` is passed on
      // unchanged, so the handler still sees which window the request started from.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        if (HWND parent = GetParent(hwnd)) return SendMessage(parent, msg, wParam, lParam);
      }
      return 0;
    case WM_MOUSEWHEEL:
      // A child that does not scroll hands the wheel to its parent.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        if (HWND parent = GetParent(hwnd)) return SendMessage(parent, msg, wParam, lParam);
      }
      return 0;
    default:
      return 0;
  }
}

// Accepts the null that SetWindowLongPtr returns as the old procedure of a plain window, so a
// subclass can chain to it without a test of its own.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  return proc(hwnd, msg, wParam, lParam);
}

// 0 can mean an unknown window, an index not listed here, or a stored value that is 0; the caller
// cannot tell them apart.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  return WithWindow(hwnd, [&](WindowState* w) -> LONG_PTR {
    if (w == nullptr) return 0;
    switch (index) {
      case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
      case GWLP_ID: return w->id;
      case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
      case GWLP_USERDATA: return w->user_data;
      default: return 0;
    }
  });
}

// Swaps one field and returns its old value, both under one lock, so two threads that swap at once
// do not lose a value. An index not listed here changes nothing and returns 0.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  const LONG_PTR result = WithWindow(hwnd, [&](WindowState* w) -> LONG_PTR {
    if (w == nullptr) return 0;
    LONG_PTR old = 0;
    switch (index) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWLP_ID: old = w->id; w->id = value; break;
      case GWL_STYLE: old = w->style; w->style = static_cast<DWORD>(value); break;
      case GWL_EXSTYLE: old = w->ex_style; w->ex_style = static_cast<DWORD>(value); break;
      case GWLP_USERDATA: old = w->user_data; w->user_data = value; break;
      default: break;
    }
    return old;
  });
  // Told after the lock is released, so that a backend may query the window from this call.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) Display().WindowStyleChanged(hwnd);
  return result;
}

// The window table belongs to this process, so the process id is our own and only the thread id
// depends on the window. For an unknown window `processId` is left untouched.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::shared_ptr<MessageQueue> owner = OwnerOf(hwnd);
  if (!owner) return 0;
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return owner->thread_id();
}

// Returns whether the window was disabled before, not whether the call worked; an unknown window
// gives FALSE as well.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool live = false;
  bool was_disabled = WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return false;
    live = true;
    bool was = (w->style & WS_DISABLED) != 0;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
    return was;
  });
  // WM_ENABLE goes out on a real change only. Enabling a disabled window compares true with false
  // and sends; enabling one that is already enabled compares false with false and stays quiet.
  if (live && was_disabled != !enable) SendNotifyMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

// Looks at the window's own bit and not at its parents, unlike IsWindowVisible.
BOOL IsWindowEnabled(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) {
    return w != nullptr && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
  });
}

namespace {

// ShowWindow commands that make a top-level window the active one.
bool Activates(int cmd) {
  // SW_SHOWNA is not among them, which is how SetWindowPos shows a window without activating it.
  return cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOW || cmd == SW_RESTORE;
}

}  // namespace

// Changes the state and takes notes under the lock, then does everything that sends messages or
// calls the display after it. The result is the visibility before the call, so FALSE is no sign of
// failure.
BOOL ShowWindow(HWND hwnd, int cmd) {
  bool live = false;
  bool now_visible = false;
  bool top_level = false;
  bool may_activate = false;
  bool was_visible = WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return false;
    live = true;
    top_level = (w->style & WS_CHILD) == 0;
    // A disabled window or one with WS_EX_NOACTIVATE is shown and raised but does not become
    // active.
    may_activate = top_level && (w->style & WS_DISABLED) == 0 && (w->ex_style & WS_EX_NOACTIVATE) == 0;
    bool was = (w->style & WS_VISIBLE) != 0;
    switch (cmd) {
      // `show_state` holds just minimized, maximized or normal. Hiding leaves it alone, and so
      // does SW_SHOW through the default case: a minimized window that is hidden and then shown
      // with SW_SHOW is still minimized.
      case SW_HIDE: break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE: w->show_state = SW_MINIMIZE; break;
      case SW_SHOWMAXIMIZED: w->show_state = SW_MAXIMIZE; break;
      case SW_SHOWNORMAL:
      case SW_RESTORE: w->show_state = SW_SHOWNORMAL; break;
      default: break;
    }
    if (cmd == SW_HIDE) {
      w->style &= ~WS_VISIBLE;
    } else {
      // This covers the minimizing commands too: a minimized window keeps WS_VISIBLE, and
      // TopLevelAt skips it by its `show_state`.
      w->style |= WS_VISIBLE;
      if (top_level && Activates(cmd)) RaiseLocked(hwnd);
    }
    now_visible = (w->style & WS_VISIBLE) != 0;
    return was;
  });
  if (!live) return FALSE;
  // A child window that goes out of sight with the focus gives it to its
  // parent: keys never go to a window nobody sees.
  if (!top_level && cmd == SW_HIDE) {
    // The window has lost WS_VISIBLE by now. The focus may also sit deeper inside it, hence the
    // test with IsChild.
    const HWND focus = ::GetFocus();
    if (focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus))) ::SetFocus(::GetParent(hwnd));
  }
  // A top-level window that goes out of sight hands the activation on.
  if (top_level && (cmd == SW_HIDE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE)) {
    ActivateAnotherThan(hwnd);
  }
  if (was_visible != now_visible) SendNotifyMessage(hwnd, WM_SHOWWINDOW, now_visible ? TRUE : FALSE, 0);
  // Called even if the visibility did not change, since minimizing or restoring a visible window
  // matters to the display as well.
  Display().WindowShown(hwnd, cmd);
  if (may_activate && Activates(cmd)) ActivateWindow(hwnd, WA_ACTIVE);
  return was_visible ? TRUE : FALSE;
}

// A child is visible only if its parents are, up to the first window without WS_CHILD: a shown
// button in a hidden dialog gives FALSE. A popup's owner is not asked.
BOOL IsWindowVisible(HWND hwnd) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  const WindowState* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  for (; w != nullptr; w = FindLocked(w->parent)) {
    if ((w->style & WS_VISIBLE) == 0) return FALSE;
    if ((w->style & WS_CHILD) == 0) break;
  }
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) {
    return w != nullptr && w->show_state == SW_MINIMIZE ? TRUE : FALSE;
  });
}

BOOL IsZoomed(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) {
    return w != nullptr && w->show_state == SW_MAXIMIZE ? TRUE : FALSE;
  });
}

// Computes the new rectangle and the new order under the lock, then tells the display, and after
// that the window through WM_SIZE and WM_MOVE. Both messages depend on a comparison of the old and
// new rectangles, so a call that changes nothing sends neither.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool live = false;
  RECT before{};
  RECT after{};
  WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return;
    live = true;
    before = w->rect;
    // With SWP_NOMOVE or SWP_NOSIZE the matching arguments are ignored and the old values stand
    // in, so one formula serves all cases.
    LONG nx = (flags & SWP_NOMOVE) != 0 ? before.left : x;
    LONG ny = (flags & SWP_NOMOVE) != 0 ? before.top : y;
    LONG nw = (flags & SWP_NOSIZE) != 0 ? before.right - before.left : cx;
    LONG nh = (flags & SWP_NOSIZE) != 0 ? before.bottom - before.top : cy;
    w->rect = RECT{nx, ny, nx + nw, ny + nh};
    after = w->rect;
    // A new size puts the whole window out of date; a mere move leaves its update area as it was.
    if (nw != before.right - before.left || nh != before.bottom - before.top) w->update_all = true;
    if ((flags & SWP_NOZORDER) == 0) {
      // The topmost bit has to change before RaiseLocked runs, because that picks the window's
      // band by this bit.
      if (insertAfter == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
      if ((w->style & WS_CHILD) == 0) {
        if (insertAfter == HWND_BOTTOM) {
          LowerLocked(hwnd);
        } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
          RaiseLocked(hwnd);
        }
      } else {
        // Among its siblings a child lies below the ones after it in the
        // window order: it is painted before them and the mouse finds them
        // first. HWND_TOP: above all of them; HWND_BOTTOM: below all; a
        // sibling: just below that one.
        std::vector<HWND>& order = registry().order;
        // Excludes the window itself, so asking to be placed below itself leaves the order alone.
        auto sibling = [&](HWND h) {
          const WindowState* other = FindLocked(h);
          return h != hwnd && other != nullptr && other->parent == w->parent;
        };
        const WindowState* under = FindLocked(insertAfter);
        if (insertAfter == HWND_BOTTOM || insertAfter == HWND_TOP || (under != nullptr && sibling(insertAfter))) {
          // Taken out first and the target searched afterwards: erasing would invalidate an
          // iterator found earlier.
          std::erase(order, hwnd);
          if (insertAfter == HWND_BOTTOM) {
            order.insert(std::find_if(order.begin(), order.end(), sibling), hwnd);
          } else if (insertAfter == HWND_TOP) {
            auto last = std::find_if(order.rbegin(), order.rend(), sibling);
            // `base()` of a reverse iterator points just behind the element it found. With
            // siblings A, B, C, raising A leaves B, C and inserts behind C: B, C, A.
            order.insert(last == order.rend() ? order.end() : last.base(), hwnd);
          } else {
            // Inserted in front of `insertAfter`, which means painted before it and so below it:
            // with A, B, C, putting A under C gives B, A, C.
            order.insert(std::find(order.begin(), order.end(), insertAfter), hwnd);
          }
        }
      }
    }
  });
  if (!live) return FALSE;
  if (!::EqualRect(&before, &after)) Display().WindowPlaced(hwnd, before, after);
  if ((flags & SWP_NOZORDER) == 0) Display().WindowZOrder(hwnd, insertAfter);
  LONG w0 = before.right - before.left, h0 = before.bottom - before.top;
  LONG w1 = after.right - after.left, h1 = after.bottom - after.top;
  if (w0 != w1 || h0 != h1) SendNotifyMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w1, h1));
  if (before.left != after.left || before.top != after.top) {
    SendNotifyMessage(hwnd, WM_MOVE, 0, MAKELPARAM(after.left, after.top));
  }
  // SW_SHOWNA shows the window without raising or activating it.
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(hwnd, SW_SHOWNA);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER is needed here: the null for `insertAfter` has the same value as HWND_TOP and
  // would otherwise raise the window.
  if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// The corner comes from the sum over the parents, the size from the window's own rectangle. A
// child at 10,20 - 60,40 in a popup at (100, 50) gives 110,70 - 160,90.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (hwnd == kDesktop) {
    *rect = RECT{0, 0, reg.display_width, reg.display_height};
    return TRUE;
  }
  const WindowState* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  POINT origin = ScreenOriginLocked(w);
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// Windows have no frame here, so the client area is as large as the window and starts at (0, 0).
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (hwnd == kDesktop) {
    *rect = RECT{0, 0, reg.display_width, reg.display_height};
    return TRUE;
  }
  const WindowState* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Adds the same origin that ScreenToClient subtracts, so the two undo each other as long as no
// window on the way up moves in between.
BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  if (pt == nullptr) return FALSE;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  const WindowState* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  POINT origin = ScreenOriginLocked(w);
  pt->x += origin.x;
  pt->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  if (pt == nullptr) return FALSE;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  const WindowState* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  POINT origin = ScreenOriginLocked(w);
  pt->x -= origin.x;
  pt->y -= origin.y;
  return TRUE;
}

namespace platform::ui::detail {

// The last stop of SetWindowText, reached through WM_SETTEXT and DefWindowProc. A procedure that
// handles the message and does not pass it on thus keeps the old text. Null is stored as an empty
// text.
BOOL StoreWindowText(HWND hwnd, LPCSTR text) {
  const BOOL done = WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return FALSE;
    w->text = text != nullptr ? text : "";
    return TRUE;
  });
  if (done) Display().WindowTextChanged(hwnd);
  return done;
}

}  // namespace platform::ui::detail

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  // As on the desktop the window hears of it (WM_SETTEXT): an edit control
  // puts its caret back and repaints.
  if (!IsWindow(hwnd)) return FALSE;
  // Null is replaced by an empty string, so a handler can read `lParam` without a test.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0 ? TRUE : FALSE;
}

// Reads the stored text without sending WM_GETTEXT, which lets DefWindowProc answer that message
// from here.
int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  return WithWindow(hwnd, [&](WindowState* w) {
    // Also guards the subtraction below: a size of 0 would turn into a huge unsigned number.
    if (w == nullptr || buffer == nullptr || size <= 0) return 0;
    // Leaves room for the terminating zero: "Hello" with a size of 4 copies "Hel" and returns 3.
    size_t n = std::min(w->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  });
}

// Counts bytes without the terminating zero, so a buffer for GetWindowText needs one more.
int GetWindowTextLength(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) {
    return w != nullptr ? static_cast<int>(w->text.size()) : 0;
  });
}

// Null takes the focus away from every window. The return value is the previous focus window, and
// null if there was none or `hwnd` is unknown.
HWND SetFocus(HWND hwnd) {
  // The keyboard goes with the active window: focusing a window of another
  // (shown) top-level window makes that one active first.
  if (hwnd != nullptr) {
    const HWND top = TopLevelOf(hwnd);
    if (top != nullptr && top != ::GetForegroundWindow() && ::IsWindowVisible(top) && ::IsWindowEnabled(top) &&
        (::GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0) {
      // Runs before the exchange below, so a focus set while the activation is being handled is
      // overridden by the one asked for.
      ActivateWindow(top, WA_ACTIVE);
    }
  }
  HWND previous = nullptr;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Checked here, after the activation, because window code that ran during it may have
    // destroyed `hwnd`.
    if (hwnd != nullptr && FindLocked(hwnd) == nullptr) return nullptr;
    previous = reg.focus;
    reg.focus = hwnd;
  }
  if (previous != hwnd) {
    // The focus has already moved when the messages go out. Each carries the other window in
    // `wParam`: the loser learns who gains it, the gainer who had it.
    if (previous != nullptr) SendNotifyMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd != nullptr) SendNotifyMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND GetFocus() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return reg.focus;
}

HWND SetCapture(HWND hwnd) {
  HWND previous = nullptr;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Null is not found either, so SetCapture(nullptr) changes nothing; ReleaseCapture is the way
    // to let go.
    if (FindLocked(hwnd) == nullptr) return nullptr;
    previous = reg.capture;
    reg.capture = hwnd;
  }
  if (previous != hwnd) {
    // `lParam` names the window that takes over the mouse; ReleaseCapture sends 0 there because
    // nobody does.
    if (previous != nullptr) SendNotifyMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    Display().CaptureChanged(hwnd);
  }
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = nullptr;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Read and cleared in one locked step, so of two threads releasing at once only one sends the
    // message. TRUE is returned even when nothing was captured.
    previous = reg.capture;
    reg.capture = nullptr;
  }
  if (previous != nullptr) {
    Display().CaptureChanged(nullptr);
    SendNotifyMessage(previous, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return reg.capture;
}

// For a child this is the window it sits in, for a popup the window that owns it.
HWND GetParent(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) { return w != nullptr ? w->parent : nullptr; });
}

// Finds indirect children too, but follows WS_CHILD links only: a popup owned by `parent` does not
// count, nor does anything inside it. A window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  for (const WindowState* w = FindLocked(hwnd); w != nullptr && (w->style & WS_CHILD) != 0;
       w = FindLocked(w->parent)) {
    if (w->parent == parent) return TRUE;
  }
  return FALSE;
}

// Searches direct children, not deeper ones. If two share an id, the first in the window order
// wins.
HWND GetDlgItem(HWND dialog, int id) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  for (HWND h : reg.order) {
    const WindowState* w = FindLocked(h);
    if (w != nullptr && w->parent == dialog && w->id == id) return h;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  return WithWindow(hwnd, [](WindowState* w) { return w != nullptr ? static_cast<int>(w->id) : 0; });
}

HWND GetDesktopWindow() { return kDesktop; }

int GetSystemMetrics(int index) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  switch (index) {
    case SM_CXSCREEN: return reg.display_width;
    case SM_CYSCREEN: return reg.display_height;
    default: return 0;
  }
}

// Answers SPI_GETWORKAREA alone. A display of 1024 x 768 with a stored area of 0,0 - 1920,1040
// reports 0,0 - 1024,768.
BOOL SystemParametersInfo(UINT action, UINT, PVOID value, UINT) {
  if (action != SPI_GETWORKAREA || value == nullptr) return FALSE;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  const RECT screen{0, 0, reg.display_width, reg.display_height};
  RECT area{};
  // An area that is empty or lies wholly off the screen has no intersection; the whole screen is
  // used instead.
  if (!::IntersectRect(&area, &reg.work_area, &screen)) area = screen;
  *static_cast<RECT*>(value) = area;
  return TRUE;
}

// Marks the area in the window, then puts the window on its owner's paint list and wakes that
// thread. The registry lock and the queue lock are taken one after the other, not nested.
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL) {
  if (hwnd == nullptr) return TRUE;
  std::shared_ptr<MessageQueue> q = OwnerOf(hwnd);
  if (!q) return FALSE;
  WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return;
    if (rect == nullptr) {
      // A flag instead of a rectangle, so it still means the whole window after a later change of
      // size.
      w->update_all = true;
    } else {
      ::UnionRect(&w->update, &w->update, rect);
    }
  });
  Display().Invalidated(hwnd, rect);
  {
    std::lock_guard<std::mutex> lock(q->mu);
    // A window is listed once however often it is invalidated; the areas have already been merged
    // above.
    if (std::find(q->paint.begin(), q->paint.end(), hwnd) == q->paint.end()) q->paint.push_back(hwnd);
    // The owner may be waiting on the event or on the condition variable, so both are signalled.
    if (q->wake_event != nullptr) SetEvent(q->wake_event);
  }
  q->cv.notify_all();
  return TRUE;
}

// Clears the whole update area whatever rectangle is passed, and takes the window off the paint
// list.
BOOL ValidateRect(HWND hwnd, LPCRECT) {
  std::shared_ptr<MessageQueue> q = OwnerOf(hwnd);
  if (!q) return FALSE;
  WithWindow(hwnd, [](WindowState* w) {
    if (w == nullptr) return;
    w->update = RECT{};
    w->update_all = false;
  });
  std::lock_guard<std::mutex> lock(q->mu);
  std::erase(q->paint, hwnd);
  return TRUE;
}

// TRUE means there is something to paint. `rect` may be null when only that answer is wanted.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  RECT area{};
  WithWindow(hwnd, [&](WindowState* w) {
    if (w == nullptr) return;
    area = w->update_all ? RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top} : w->update;
  });
  if (rect != nullptr) *rect = area;
  return !::IsRectEmpty(&area);
}

BOOL UpdateWindow(HWND hwnd) {
  std::shared_ptr<MessageQueue> q = OwnerOf(hwnd);
  if (!q) return FALSE;
  bool marked = false;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    // Removed from the list before WM_PAINT is sent, so the same request is not painted a second
    // time from the queue. A window that is not listed gets no message.
    marked = std::erase(q->paint, hwnd) > 0;
  }
  // Sent with the queue lock released: a handler that calls ValidateRect or InvalidateRect takes
  // that lock itself.
  if (marked) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}
