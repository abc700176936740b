// Tray icons on the live display, by the system-tray protocol: each icon is
// a small X window that asks the owner of the _NET_SYSTEM_TRAY_S<screen>
// selection to embed it (SYSTEM_TRAY_REQUEST_DOCK, XEmbed with the
// XEMBED_MAPPED flag, so the tray maps it). Its picture is the icon scaled
// to the window, the tray's own background showing through where the icon
// is transparent. What the mouse does over it becomes the icon's callback
// message; resting on it shows the tip. With no tray the icons wait, and
// dock when a tray announces itself (MANAGER). All on the event thread.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/live_display.h"
#include "platform/gdi/system_colours.h"

using system_colours::tip::kBack;
using system_colours::tip::kFrame;

namespace platform::x11 {
namespace {

// StructureNotifyMask is here for ConfigureNotify: the picture is scaled to the window, so it has
// to be drawn again when the tray gives the window another size.
constexpr long kIconEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                             LeaveWindowMask | ExposureMask | StructureNotifyMask;
constexpr int kDefaultIconSize = 24;
constexpr long kRequestDock = 0;
constexpr unsigned long kXembedMapped = 1;
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

}  // namespace

// Gives the button-down or double-click message for a press and updates the caller's record of the
// previous one. With left presses at 1000 ms and 1400 ms, 3 pixels apart, the first gives
// WM_LBUTTONDOWN and the second WM_LBUTTONDBLCLK; one more at 1500 ms is a plain WM_LBUTTONDOWN
// again, because the double click emptied the record.
UINT LiveDisplay::ClickMessage(ClickRecord& last, HWND target, const XButtonEvent& event) {
  const UINT down = event.button == Button1 ? WM_LBUTTONDOWN : event.button == Button3 ? WM_RBUTTONDOWN
                                                                                       : WM_MBUTTONDOWN;
  // Both limits are inclusive, and the distance is checked on each axis separately, in screen
  // coordinates. The middle button never pairs, so the +2 below only meets the left and right
  // messages.
  const bool twice = event.button != Button2 && last.hwnd == target && last.button == event.button &&
                     event.time - last.time <= kDoubleClickMs &&
                     std::abs(event.x_root - last.x) <= kDoubleClickDistance &&
                     std::abs(event.y_root - last.y) <= kDoubleClickDistance;
  if (twice) {
    last = ClickRecord{};  // a third press starts again
    return down + 2;       // WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK
  }
  last = ClickRecord{target, event.button, event.time, event.x_root, event.y_root};
  return down;
}

// Hands the change to the event thread, which owns the X windows of the icons. The task holds its
// own copy of the icon, so the caller's may change or go before the task runs.
void LiveDisplay::TrayIconChanged(DWORD op, const platform::ui::TrayIcon& icon) {
  if (closed_) return;
  PostTask([this, op, icon] { TrayChanged(op, icon); });
}

// An icon is known by its window and id together. Every op but NIM_DELETE takes the same path: an
// unknown icon is created, a known one updated, and all three fields are overwritten, so `changed`
// must carry the full state and not just what differs.
void LiveDisplay::TrayChanged(DWORD op, const platform::ui::TrayIcon& changed) {
  auto it = std::find_if(tray_windows_.begin(), tray_windows_.end(), [&](const auto& icon) {
    return icon->hwnd == changed.hwnd && icon->id == changed.id;
  });
  if (op == NIM_DELETE) {
    if (it == tray_windows_.end()) return;
    // The tip may be this icon's. Once the entry is erased, a LeaveNotify for its window is no
    // longer recognised, and nothing would take the tip down.
    HideTip();
    XDestroyWindow(events_, (*it)->xid);
    // The list is changed under mu_, while the lookups on this thread go without it. That holds
    // only as long as no other thread changes the list.
    std::lock_guard<std::mutex> lock(mu_);
    tray_windows_.erase(it);
    XFlush(events_);
    return;
  }
  TrayWindow* icon = nullptr;
  if (it == tray_windows_.end()) {
    auto made = std::make_unique<TrayWindow>();
    made->hwnd = changed.hwnd;
    made->id = changed.id;
    XSetWindowAttributes attributes{};
    attributes.event_mask = kIconEvents;
    // With ParentRelative, XClearWindow paints the parent's background, which after docking is the
    // tray's. X requires the window and its parent to have the same depth for this.
    attributes.background_pixmap = ParentRelative;
    made->xid = XCreateWindow(events_, root_, 0, 0, kDefaultIconSize, kDefaultIconSize, 0, depth_, InputOutput,
                              visual_, CWEventMask | CWBackPixmap, &attributes);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits; an
    // array of 32-bit integers would be misread there.
    const long info[] = {0, static_cast<long>(kXembedMapped)};  // XEmbed version 0, mapped
    XChangeProperty(events_, made->xid, atoms_->xembed_info, atoms_->xembed_info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    // The pointer stays good after the move into the list and when the list grows, since only the
    // unique_ptr moves, not the TrayWindow.
    icon = made.get();
    std::lock_guard<std::mutex> lock(mu_);
    tray_windows_.push_back(std::move(made));
  } else {
    icon = it->get();
  }
  icon->callback_message = changed.callback_message;
  icon->tip = changed.tip;
  icon->image = changed.image;
  const std::string name = Utf8OfGbk(icon->tip);
  XChangeProperty(events_, icon->xid, atoms_->net_wm_name, atoms_->utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  // With no tray, `docked` stays false, so each later change tries again until DockTrayIcons does
  // it.
  if (!icon->docked) Dock(*icon);
  DrawTrayIcon(*icon);
  XFlush(events_);
}

// Runs when a tray announces itself. A new tray knows nothing of the windows given to an earlier
// one, so every icon is marked undocked and asks again. StructureNotifyMask on the tray's window
// brings the DestroyNotify on which Handle forgets the tray.
void LiveDisplay::DockTrayIcons() {
  tray_manager_ = XGetSelectionOwner(events_, atoms_->net_system_tray_selection);
  has_tray_ = tray_manager_ != 0;
  if (tray_manager_ != 0) XSelectInput(events_, tray_manager_, StructureNotifyMask);
  for (auto& icon : tray_windows_) {
    icon->docked = false;
    Dock(*icon);
  }
  XFlush(events_);
}

// Asks the tray to embed the icon, or says once on stderr that there is none. `docked` means that
// the request was sent, not that the tray has taken the icon.
void LiveDisplay::Dock(TrayWindow& icon) {
  if (tray_manager_ == 0) {
    if (!said_no_tray_) {
      std::fprintf(stderr, "no system tray on this desktop: the tray icon waits until one starts\n");
      std::fflush(stderr);
      said_no_tray_ = true;
    }
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = tray_manager_;
  event.xclient.message_type = atoms_->net_system_tray_opcode;
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = kRequestDock;
  event.xclient.data.l[2] = static_cast<long>(icon.xid);
  // With an empty event mask the X server delivers the event to the client that created the tray's
  // window, whatever events that client selected.
  XSendEvent(events_, tray_manager_, False, NoEventMask, &event);
  icon.docked = true;
}

// Asks the server for the window's size on each draw, because the tray decides it and it need not
// be kDefaultIconSize.
void LiveDisplay::DrawTrayIcon(TrayWindow& icon) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(events_, icon.xid, &root, &x, &y, &width, &height, &border, &depth)) return;
  // Comes before the check for an empty image, so that an icon without a picture shows the bare
  // tray and not its previous picture.
  XClearWindow(events_, icon.xid);
  const platform::gdi::Canvas& image = icon.image;
  if (image.Empty() || width == 0 || height == 0) return;
  // The icon scaled to the window (nearest pixel), and a mask of its
  // opaque pixels: the rest shows the tray.
  const size_t mask_stride = (width + 7) / 8;
  // One bit per pixel, each row padded to whole bytes: 24 pixels take 3 bytes, 25 take 4.
  std::vector<unsigned char> mask(mask_stride * height, 0);
  // Allocated with calloc because XDestroyImage releases the pixels with free.
  char* pixels = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));  // owned by `picture`
  if (pixels == nullptr) return;
  auto* out = reinterpret_cast<platform::gdi::Pixel*>(pixels);
  for (unsigned int row = 0; row < height; ++row) {
    for (unsigned int col = 0; col < width; ++col) {
      // Multiplying before dividing keeps the precision and the index inside the image: for a
      // 32-pixel icon in a 24-pixel window, column 23 reads 23 * 32 / 24 = 30.
      const platform::gdi::Pixel p = image.At(static_cast<int>(col * image.Width() / width),
                                              static_cast<int>(row * image.Height() / height));
      out[static_cast<size_t>(row) * width + col] = p;
      // The mask has no half tones: alpha 0x80 and above is drawn in full, 0x7F and below not at
      // all. XCreateBitmapFromData wants the lowest bit leftmost, so column 10 is bit 2 of byte 1.
      if (platform::gdi::PixelAlpha(p) >= 0x80) mask[row * mask_stride + col / 8] |= 1u << (col % 8);
    }
  }
  XImage* picture = XCreateImage(events_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, pixels, width,
                                 height, 32, static_cast<int>(width) * 4);
  // No image took over the pixels, so they are freed here.
  if (picture == nullptr) {
    std::free(pixels);
    return;
  }
  Pixmap clip = XCreateBitmapFromData(events_, icon.xid, reinterpret_cast<const char*>(mask.data()), width, height);
  GC gc = XCreateGC(events_, icon.xid, 0, nullptr);
  XSetClipMask(events_, gc, clip);
  XPutImage(events_, icon.xid, gc, picture, 0, 0, 0, 0, width, height);
  XFreeGC(events_, gc);
  XFreePixmap(events_, clip);
  XDestroyImage(picture);
}

// Returns true when the event was for the tip or an icon, which makes Handle stop there; false
// passes it on to the other windows.
bool LiveDisplay::HandleTrayEvent(XEvent& event) {
  if (tip_ != 0 && event.xany.window == tip_) {
    // Exposes come in series, with `count` telling how many follow. The whole picture is put each
    // time, so the last one is enough.
    if (event.type == Expose && event.xexpose.count == 0) PutTip();
    return true;
  }
  auto it = std::find_if(tray_windows_.begin(), tray_windows_.end(),
                         [&](const auto& icon) { return icon->xid == event.xany.window; });
  if (it == tray_windows_.end()) return false;
  TrayWindow& icon = **it;
  // The callback message carries the icon's id in wParam and the mouse message in lParam. An icon
  // with callback message 0 gets none.
  auto notify = [&](UINT mouse_message) {
    if (icon.callback_message != 0) {
      ::PostMessage(icon.hwnd, icon.callback_message, icon.id, static_cast<LPARAM>(mouse_message));
    }
  };
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) DrawTrayIcon(icon);
      break;
    case ConfigureNotify:
      DrawTrayIcon(icon);
      break;
    case EnterNotify:
      // The null window says that the pointer is over none of the program's own windows, as
      // OnMouse does on a leave.
      platform::ui::detail::MouseAt(POINT{event.xcrossing.x_root, event.xcrossing.y_root}, nullptr);
      // The tip is placed where the pointer came in and does not follow it. After a press has
      // hidden it, it stays away until the next EnterNotify.
      ShowTip(icon, event.xcrossing.x_root, event.xcrossing.y_root);
      notify(WM_MOUSEMOVE);
      break;
    case MotionNotify:
      platform::ui::detail::MouseAt(POINT{event.xmotion.x_root, event.xmotion.y_root}, nullptr);
      notify(WM_MOUSEMOVE);
      break;
    case LeaveNotify:
      HideTip();
      break;
    case ButtonPress: {
      HideTip();
      const unsigned int button = event.xbutton.button;
      if (button != Button1 && button != Button3) break;
      // The click record belongs to the icon, so presses on two neighbouring icons never make a
      // double click.
      notify(ClickMessage(icon.last_click, icon.hwnd, event.xbutton));
      break;
    }
    case ButtonRelease:
      if (event.xbutton.button == Button1) notify(WM_LBUTTONUP);
      if (event.xbutton.button == Button3) notify(WM_RBUTTONUP);
      break;
    default:
      break;
  }
  XFlush(events_);
  return true;
}

void LiveDisplay::ShowTip(const TrayWindow& icon, int x, int y) {
  if (icon.tip.empty()) return;
  // The tip's picture: its text in the controls' font on pale yellow.
  HDC dc = ::CreateCompatibleDC(nullptr);
  HFONT font = ::CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, platform::text::GbkText("宋体"));
  SIZE size{};
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  {  // the font and the bitmap are selected back before they go
    ScopedSelect use_font(dc, font);
    ::GetTextExtentPoint32(dc, icon.tip.c_str(), static_cast<int>(icon.tip.size()), &size);
    // Leaves 4 pixels at each side and 3 above and below, matching the text's origin at (4, 3): a
    // 60x12 text gives a 68x18 tip.
    width = size.cx + 8;
    height = std::max<int>(size.cy, 12) + 6;
    bitmap = ::CreateCompatibleBitmap(dc, width, height);
    ScopedSelect use_bitmap(dc, bitmap);
    const RECT all{0, 0, width, height};
    HBRUSH fill = ::CreateSolidBrush(kBack);
    ::FillRect(dc, &all, fill);
    ::DeleteObject(fill);
    HBRUSH frame = ::CreateSolidBrush(kFrame);
    ::FrameRect(dc, &all, frame);
    ::DeleteObject(frame);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, system_colours::kWindowText);
    ::TextOut(dc, 4, 3, icon.tip.c_str(), static_cast<int>(icon.tip.size()));
    // Kept in a member because PutTip needs the picture again at later Exposes, when the bitmap is
    // gone.
    tip_picture_ = *platform::gdi::DcCanvas(dc);
  }
  ::DeleteObject(bitmap);
  ::DeleteObject(font);
  ::DeleteDC(dc);

  const int screen_width = DisplayWidth(events_, screen_);
  const int screen_height = DisplayHeight(events_, screen_);
  // Keeps the right edge on the screen: at x = 1900 on a 1920 wide screen, a 100 wide tip starts
  // at 1820. One wider than the screen starts at 0.
  const int left = std::max(0, std::min(x, screen_width - width));
  // Below the pointer if it fits, else above. On a 1080 high screen with y = 1070, an 18 high tip
  // would end at 1108, so it goes to 1070 - 4 - 18 = 1048.
  const int top = y + 20 + height <= screen_height ? y + 20 : std::max(0, y - 4 - height);
  if (tip_ == 0) {
    XSetWindowAttributes attributes{};
    // Keeps the window manager from framing or placing the tip.
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.event_mask = ExposureMask;
    tip_ = XCreateWindow(events_, root_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                         depth_, InputOutput, visual_, CWOverrideRedirect | CWSaveUnder | CWEventMask, &attributes);
    const long type = static_cast<long>(atoms_->net_wm_window_type_tooltip);
    XChangeProperty(events_, tip_, atoms_->net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
  } else {
    XMoveResizeWindow(events_, tip_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  XMapRaised(events_, tip_);
  // A tip that was already up may get no Expose for its new text, so it is drawn here too.
  PutTip();
}

void LiveDisplay::PutTip() {
  const int width = tip_picture_.Width();
  const int height = tip_picture_.Height();
  if (tip_ == 0 || tip_picture_.Empty()) return;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  char* pixels = static_cast<char*>(std::malloc(bytes));  // owned by `image`
  if (pixels == nullptr) return;
  // One copy for all rows, which relies on the canvas keeping them one after another without gaps,
  // 4 bytes a pixel. XDestroyImage frees this copy, and tip_picture_ stays for the next Expose.
  std::memcpy(pixels, tip_picture_.Row(0), bytes);
  XImage* image = XCreateImage(events_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, pixels,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  if (image == nullptr) {
    std::free(pixels);
    return;
  }
  GC gc = XCreateGC(events_, tip_, 0, nullptr);
  XPutImage(events_, tip_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(events_, gc);
  XDestroyImage(image);
}

// Only unmaps: ShowTip reuses the window. The request is not flushed here; both callers do that
// afterwards.
void LiveDisplay::HideTip() {
  if (tip_ != 0) XUnmapWindow(events_, tip_);
}

}  // namespace platform::x11
