/*
 * Draws and runs a message box as a plain popup window and returns the id of the button that
 * answered it. ShowMessageBoxWindow lays out a Box on its own stack, hangs it on the window's user
 * data and blocks in RunModalLoop. Meanwhile BoxProc turns mouse, key and close messages into
 * EndModalLoop calls, and Paint draws from the same Box. The Box must therefore outlive the
 * window's use of it, so the pointer is cleared before the window is destroyed.
 */
#include "platform/ui/message_box_window.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/winuser_ext.h"
#include "platform/gdi/system_colours.h"

namespace platform::ui::detail {
namespace {

constexpr int kCaptionHeight = 24;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;

struct Button {
  int id;
  const char* label;  // UTF-8
  RECT place;
};

// State of one open box, shared by the layout code, Paint and BoxProc. The rectangles are in
// client coordinates and stay fixed once laid out; only pressed, dragging and drag_from change
// while the box is open.
struct Box {
  MessageBoxRequest request;
  std::vector<Button> buttons;
  size_t default_button = 0;
  int pressed = -1;  // index of the button under a held press
  bool dragging = false;
  POINT drag_from{};
  RECT text_place{};
  HFONT font = nullptr;
};

// The low four bits of the type choose the set, and the order here is both the drawing order and
// the index that default_button counts by. An unknown set gets a single OK, so the list is never
// empty.
std::vector<Button> ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, "确定", {}}, {IDCANCEL, "取消", {}}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "中止", {}}, {IDRETRY, "重试", {}}, {IDIGNORE, "忽略", {}}};
    case MB_YESNOCANCEL: return {{IDYES, "是", {}}, {IDNO, "否", {}}, {IDCANCEL, "取消", {}}};
    case MB_YESNO: return {{IDYES, "是", {}}, {IDNO, "否", {}}};
    case MB_RETRYCANCEL: return {{IDRETRY, "重试", {}}, {IDCANCEL, "取消", {}}};
    default: return {{IDOK, "确定", {}}};
  }
}

// Esc and the close box: Cancel when there is one, the only button else.
int EscapeAnswer(const Box& box) {
  for (const Button& b : box.buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  // -1 means there is no way out but a button: with MB_YESNO or MB_ABORTRETRYIGNORE, Esc and
  // closing are ignored.
  return box.buttons.size() == 1 ? box.buttons[0].id : -1;
}

Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

void Paint(HWND hwnd, Box& box) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  HBRUSH face = ::CreateSolidBrush(system_colours::kFace);
  ::FillRect(dc, &client, face);
  ::DeleteObject(face);
  RECT band{0, 0, client.right, kCaptionHeight};
  HBRUSH caption = ::CreateSolidBrush(system_colours::kCaption);
  ::FillRect(dc, &band, caption);
  ::DeleteObject(caption);
  {
    // The inner block puts the old font back before EndPaint gives up the DC.
    ScopedSelect use_font(dc, box.font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, system_colours::kCaptionText);
    RECT caption_text{8, 0, client.right - 8, kCaptionHeight};
    ::DrawText(dc, box.request.caption.c_str(), -1, &caption_text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetTextColor(dc, system_colours::kWindowText);
    RECT text = box.text_place;
    ::DrawText(dc, box.request.text.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
      const Button& b = box.buttons[i];
      const bool down = box.pressed == static_cast<int>(i);
      HBRUSH fill = ::CreateSolidBrush(down ? system_colours::kButtonPressed : system_colours::kButton);
      ::FillRect(dc, &b.place, fill);
      ::DeleteObject(fill);
      HBRUSH frame = ::CreateSolidBrush(i == box.default_button ? system_colours::kDefaultButtonFrame
                                                                : system_colours::kButtonFrame);
      ::FrameRect(dc, &b.place, frame);
      ::DeleteObject(frame);
      RECT label = b.place;
      ::DrawText(dc, platform::text::GbkText(b.label), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The border goes on last, or the fills above would cover it.
    HBRUSH border = ::CreateSolidBrush(system_colours::kCaption);
    ::FrameRect(dc, &client, border);
    ::DeleteObject(border);
  }
  ::EndPaint(hwnd, &ps);
}

int ButtonAt(const Box& box, POINT pt) {
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    if (::PtInRect(&box.buttons[i].place, pt)) return static_cast<int>(i);
  }
  return -1;
}

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Box* box = BoxOf(hwnd);
  // Messages sent during creation arrive before the Box is attached, and those during destruction
  // after it is detached; both get default handling.
  if (box == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_PAINT:
      Paint(hwnd, *box);
      return 0;
    case WM_LBUTTONDOWN:
      box->pressed = ButtonAt(*box, pt);
      if (box->pressed >= 0) {
        ::InvalidateRect(hwnd, &box->buttons[static_cast<size_t>(box->pressed)].place, TRUE);
      } else if (pt.y < kCaptionHeight) {
        // The box has no system caption, so the title band is dragged by hand. Positions are taken
        // in screen coordinates because client coordinates shift as the window moves under the
        // pointer.
        box->dragging = true;
        ::GetCursorPos(&box->drag_from);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (box->dragging) {
        POINT now{};
        ::GetCursorPos(&now);
        RECT place{};
        ::GetWindowRect(hwnd, &place);
        ::SetWindowPos(hwnd, nullptr, place.left + now.x - box->drag_from.x, place.top + now.y - box->drag_from.y,
                       0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Each move is relative to the last one, so the start point advances with the window.
        box->drag_from = now;
      }
      return 0;
    case WM_LBUTTONUP: {
      box->dragging = false;
      const int was = box->pressed;
      box->pressed = -1;
      if (was < 0) return 0;
      ::InvalidateRect(hwnd, &box->buttons[static_cast<size_t>(was)].place, TRUE);
      // A press counts only if it is released over the same button; sliding off before letting go
      // cancels it. EndModalLoop merely records the answer, so box is still valid afterwards.
      if (ButtonAt(*box, pt) == was) EndModalLoop(hwnd, box->buttons[static_cast<size_t>(was)].id);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_SPACE) {
        EndModalLoop(hwnd, box->buttons[box->default_button].id);
      } else if (wParam == VK_ESCAPE && EscapeAnswer(*box) >= 0) {
        EndModalLoop(hwnd, EscapeAnswer(*box));
      }
      return 0;
    case WM_CLOSE:
      if (EscapeAnswer(*box) >= 0) EndModalLoop(hwnd, EscapeAnswer(*box));
      return 0;
    default:
      return ::DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int ShowMessageBoxWindow(const MessageBoxRequest& request) {
  Box box;
  box.request = request;
  box.buttons = ButtonsOf(request.type);
  // Bits 8 to 11 hold the default button's index, held to the last button: MB_YESNO with
  // MB_DEFBUTTON3 gives 2, cut to 1, which is No.
  box.default_button = std::min<size_t>((request.type & 0xF00) >> 8, box.buttons.size() - 1);
  box.font = ::CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, platform::text::GbkText("宋体"));

  // Size: the text wrapped at most 480 pixels wide, the buttons below it.
  HDC measure = ::GetDC(nullptr);
  RECT text{0, 0, 480, 0};
  {
    // Measured with the font and wrapping flags that Paint uses, so the text breaks into lines
    // that fit the space reserved here. DT_CALCRECT draws nothing and sets the rectangle to the
    // size needed.
    ScopedSelect use_font(measure, box.font);
    ::DrawText(measure, request.text.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  }
  ::ReleaseDC(nullptr, measure);
  // The last button has no gap after it: two buttons take 2 * 83 - 8 = 158 pixels. With short text
  // the width is then the minimum 240, and the buttons start at x = 41 and x = 124.
  const int buttons_width = static_cast<int>(box.buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
  const int width = std::max<int>({text.right + 2 * kMargin, buttons_width + 2 * kMargin, 240});
  // One 12 pixel line of text gives 24 + 16 + 12 + 16 + 23 + 12 = 103, with the buttons from y =
  // 68 to 91.
  const int height = kCaptionHeight + kMargin + std::max<int>(text.bottom, 12) + kMargin + kButtonHeight + 12;
  box.text_place = RECT{kMargin, kCaptionHeight + kMargin, width - kMargin, kCaptionHeight + kMargin + text.bottom};
  int x = (width - buttons_width) / 2;
  for (Button& b : box.buttons) {
    b.place = RECT{x, height - 12 - kButtonHeight, x + kButtonWidth, height - 12};
    x += kButtonWidth + kButtonGap;
  }

  // Centred on the owner's window, else on the screen, and whole on the
  // screen: an owner at its edge (a narrow main window at the left) would
  // put the start of the text out of sight.
  HWND owner = request.owner != nullptr ? TopLevelOf(request.owner) : nullptr;
  const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT around = screen;
  if (owner != nullptr && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &around);
  // The right edge is limited first and zero last, so a box wider than the screen still shows its
  // left side. An owner spanning 0 to 200 would put a 240 wide box at -20, which becomes 0.
  const int left = std::max(0, std::min(around.left + ((around.right - around.left) - width) / 2, screen.right - width));
  const int top = std::max(0, std::min(around.top + ((around.bottom - around.top) - height) / 2, screen.bottom - height));
  HWND hwnd = CreateWindowWithProc(&BoxProc, WS_EX_TOPMOST, request.caption.c_str(), WS_POPUP, left, top,
                                   width, height, owner, 0, nullptr);
  if (hwnd == nullptr) {
    ::DeleteObject(box.font);
    return -1;
  }
  ::SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  // Remembers whether this call disabled the owner; one that was already disabled stays so
  // afterwards.
  const bool disabled_owner = owner != nullptr && ::IsWindowEnabled(owner);
  if (disabled_owner) ::EnableWindow(owner, FALSE);
  ::ShowWindow(hwnd, SW_SHOW);
  ::SetForegroundWindow(hwnd);
  ::SetFocus(hwnd);
  const int answer = RunModalLoop(hwnd);
  if (disabled_owner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  // The window may already be gone if something destroyed it during the loop, in which case the
  // answer is -1.
  if (::IsWindow(hwnd)) {
    ::SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
  }
  ::DeleteObject(box.font);
  if (owner != nullptr && ::IsWindow(owner)) ::SetForegroundWindow(owner);
  return answer;
}

}  // namespace platform::ui::detail
