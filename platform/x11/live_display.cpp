// The live display: connections, the event thread and its tasks, the X
// windows of top-level windows, and their pictures.
#include "platform/x11/live_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box_window.h"
#include "platform/ui/winuser_ext.h"
#include "platform/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

namespace platform::x11 {
namespace {

using platform::ui::detail::PaintedWindow;
using platform::ui::detail::TopLevelOf;
using platform::ui::detail::VisibleTree;

constexpr long kTopEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            ExposureMask | StructureNotifyMask | PropertyChangeMask;

// Places asked for of one window whose answers are awaited, at most.
constexpr size_t kRequestsKept = 1024;

// The offset of a window's client area from its top-level window's.
POINT OffsetInTop(HWND hwnd, HWND top) {
  // Both origins are taken to screen coordinates and subtracted: a child at (110, 130) in a
  // top-level window whose client area starts at (100, 100) gives (10, 30).
  POINT a{0, 0};
  POINT b{0, 0};
  ::ClientToScreen(hwnd, &a);
  ::ClientToScreen(top, &b);
  return POINT{a.x - b.x, a.y - b.y};
}

RECT Union(const RECT& a, const RECT& b) {
  RECT out{};
  ::UnionRect(&out, &a, &b);
  return out;
}

// The locale decides what the input method speaks: a plain C locale is
// moved to C.UTF-8 so typed text arrives as UTF-8.
void PrepareLocale() {
  // setlocale may return null, which compares as no match.
  auto is = [](const char* locale, const char* name) { return locale != nullptr && std::strcmp(locale, name) == 0; };
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || is(current, "C") || is(current, "POSIX")) {
    // The user's environment is tried first. C.UTF-8 is the fallback when that locale does not
    // exist, Xlib does not support it, or it is plain C as well.
    if (std::setlocale(LC_CTYPE, "") == nullptr || !XSupportsLocale() || is(std::setlocale(LC_CTYPE, nullptr), "C")) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
  }
  // If Xlib supports none of these, plain C at least lets it work with basic characters.
  if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
  XSetLocaleModifiers("");
}

}  // namespace

// ---- opening and closing ----------------------------------------------------------

LiveDisplay::~LiveDisplay() { Close(); }

// Opens both connections, checks the screen's pixel format, makes the shared X resources and
// starts the event thread last, when all it uses exists. Failures before the format check is
// passed close the connections by hand; later ones go through Close, which also marks the display
// closed. The reason goes to error when that is not null.
bool LiveDisplay::Open(const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  static std::once_flag threads;
  // Xlib wants this before its other calls when several threads use it; once per process is
  // enough.
  std::call_once(threads, [] { XInitThreads(); });
  InstallErrorHandler();
  PrepareLocale();
  const char* display_name = name.empty() ? nullptr : name.c_str();
  events_ = XOpenDisplay(display_name);
  if (events_ == nullptr) return fail("cannot connect to the X server");
  // Pictures get a connection of their own, guarded by pictures_mu_, so a painting thread can send
  // them without going through the event thread.
  pictures_ = XOpenDisplay(display_name);
  if (pictures_ == nullptr) {
    XCloseDisplay(events_);
    events_ = nullptr;
    return fail("cannot open a second connection to the X server");
  }
  screen_ = DefaultScreen(events_);
  root_ = RootWindow(events_, screen_);
  visual_ = DefaultVisual(events_, screen_);
  depth_ = DefaultDepth(events_, screen_);
  // Pixels are sent as they lie in memory, with red in bits 16 to 23, green in 8 to 15 and blue in
  // 0 to 7. A screen with another layout would show wrong colours, so it is refused.
  if (visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32) || visual_->red_mask != 0xFF0000 ||
      visual_->green_mask != 0xFF00 || visual_->blue_mask != 0xFF) {
    XCloseDisplay(pictures_);
    XCloseDisplay(events_);
    pictures_ = events_ = nullptr;
    return fail("the screen is not 24-bit true colour");
  }
  shm_ = XShmQueryExtension(pictures_) != 0 && platform::settings::Value("display_shm", "on") != "off";
  atoms_ = std::make_unique<Atoms>(events_);
  im_ = XOpenIM(events_, nullptr, nullptr, nullptr);
  // A held key then repeats as a row of presses, without a release between them that would look
  // like the key going up.
  XkbSetDetectableAutoRepeat(events_, True, nullptr);
  // A one-pixel window that is not mapped here. It owns our selections and receives the answers to
  // our selection requests.
  utility_ = XCreateSimpleWindow(events_, root_, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(events_, utility_, PropertyChangeMask);
  // MANAGER announcements of trays; the desktop's work area.
  XSelectInput(events_, root_, StructureNotifyMask | PropertyChangeMask);
  picture_gc_ = XCreateGC(pictures_, RootWindow(pictures_, screen_), 0, nullptr);
  platform::ui::SetDisplaySize(DisplayWidth(events_, screen_), DisplayHeight(events_, screen_));
  // Non-blocking at both ends: Wake cannot hang on a full pipe, and the loop that drains it stops
  // when nothing is left.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    Close();
    return fail("cannot make the event thread's wake pipe");
  }
  // Until the thread starts, this thread is free to use events_. Both connections are brought
  // level with the server before the event loop takes over.
  XSync(events_, False);
  XSync(pictures_, False);
  if (!thread_.Start([this] { EventLoop(); })) {
    Close();
    return fail("cannot start the event thread");
  }
  return true;
}

// Ends the event thread first, so that nothing else uses events_ while the windows go. Then it
// releases the pictures, destroys the X windows and closes the connections. The exchange makes a
// second call, such as the destructor's after an explicit Close, return at once.
void LiveDisplay::Close() {
  if (closed_.exchange(true)) return;
  stopping_ = true;
  Wake();
  thread_.Join();
  std::vector<std::shared_ptr<TopWindow>> tops;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The windows are copied out and the maps emptied in one step, so Find gives null from here on
    // while the copies keep the objects alive for the cleaning up below.
    for (auto& [hwnd, top] : tops_) tops.push_back(top);
    tops_.clear();
    by_xid_.clear();
    dirty_.clear();
  }
  {
    // The windows' surface locks come before the pictures lock, as where a
    // window is presented.
    std::vector<std::unique_lock<std::mutex>> surfaces;
    surfaces.reserve(tops.size());
    for (auto& top : tops) surfaces.emplace_back(top->surface_mu);
    std::lock_guard<std::mutex> lock(pictures_mu_);
    for (auto& top : tops) {
      if (pictures_ != nullptr) top->surface.Release();
    }
    if (pictures_ != nullptr) {
      if (picture_gc_ != nullptr) XFreeGC(pictures_, picture_gc_);
      XCloseDisplay(pictures_);
    }
    pictures_ = nullptr;
    picture_gc_ = nullptr;
  }
  if (events_ != nullptr) {
    for (auto& top : tops) {
      // Input contexts belong to the input method and refer to the window, so they go before both.
      if (top->ic != nullptr) XDestroyIC(top->ic);
      XDestroyWindow(events_, top->xid);
    }
    for (auto& icon : tray_windows_) XDestroyWindow(events_, icon->xid);
    if (tip_ != 0) XDestroyWindow(events_, tip_);
    if (im_ != nullptr) XCloseIM(im_);
    XCloseDisplay(events_);
    events_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    tray_windows_.clear();
  }
  // Closed only after the join, as the event thread polls this pipe. Setting -1 makes a later Wake
  // do nothing.
  for (int& fd : wake_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// ---- the event thread -----------------------------------------------------------------

bool LiveDisplay::OnEventThread() const { return event_thread_id_.load() == GetCurrentThreadId(); }

// Ends the event thread's poll. The result of the write may be ignored: if the pipe is full, the
// bytes already in it wake the thread just as well.
void LiveDisplay::Wake() {
  if (wake_pipe_[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_pipe_[1], &byte, 1);
}

// Each turn runs the waiting tasks, handles the X events, and sleeps only if neither has left more
// to do. Storing the thread's id first lets RunTask recognise calls made from here.
void LiveDisplay::EventLoop() {
  event_thread_id_ = GetCurrentThreadId();
  platform::ui::EnsureMessageQueue();
  ReadWorkArea();
  DockTrayIcons();
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(tasks_mu_);
      if (stopping_) break;
      // The queue is swapped out so tasks run without tasks_mu_; a task may then post another
      // without locking itself out.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    ProcessPendingEvents();
    {
      std::lock_guard<std::mutex> lock(tasks_mu_);
      // Tasks and event handlers may have posted more work, so look again before going to sleep.
      if (!tasks_.empty() || stopping_) continue;
    }
    // Events Xlib has already read into its own queue no longer make the socket readable, so poll
    // would sleep while they wait.
    if (XEventsQueued(events_, QueuedAlready) > 0) continue;
    const DWORD hover_ms = platform::ui::detail::ReportHovers();
    pollfd fds[2] = {{ConnectionNumber(events_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // Sleeps until the server sends something, Wake writes a byte or the next hover is due; -1
    // means no time limit.
    poll(fds, 2, hover_ms == INFINITE ? -1 : static_cast<int>(hover_ms));
    char drain[64];
    // Takes out all the bytes at once: ten wakes during one sleep cost one extra turn, not ten.
    while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
    }
  }
  // Tasks handed in while the loop ended still run, so nobody waits forever.
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    rest.swap(tasks_);
  }
  for (auto& task : rest) task();
}

void LiveDisplay::ProcessPendingEvents() {
  while (XPending(events_) > 0) {
    XEvent event;
    XNextEvent(events_, &event);
    // The input method sees each event first. One it takes, such as a key that is part of a
    // composed character, must not be handled again as a plain key.
    if (XFilterEvent(&event, None)) continue;
    Handle(event);
  }
}

// Queues work for the event thread and returns at once, so the task must own what it captures.
// After stopping_ is set the task is dropped without notice.
void LiveDisplay::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  Wake();
}

// Runs a task on the event thread and waits for it, so captures by reference are fine. If the
// display is stopping, it returns without running the task; callers therefore give their results a
// usable value beforehand, as HotKeyRegistered does with granted = true.
void LiveDisplay::RunTask(std::function<void()> task) {
  // Queued from the event thread itself, the task would wait for a loop that is waiting for the
  // task.
  if (OnEventThread()) {
    task();
    return;
  }
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    if (stopping_) return;
    tasks_.push_back([&] {
      task();
      // Held during the notification: the waiting caller cannot leave, and so destroy done_mu and
      // done_cv on its stack, before notify_all has returned.
      std::lock_guard<std::mutex> inner(done_mu);
      done = true;
      done_cv.notify_all();
    });
  }
  Wake();
  std::unique_lock<std::mutex> lock(done_mu);
  done_cv.wait(lock, [&] { return done; });
}

// Returns when the server has dealt with all requests sent so far on both connections and the
// events they caused on events_ have been handled. False keeps those events in the queue instead
// of discarding them.
void LiveDisplay::Sync() {
  if (closed_) return;
  RunTask([this] {
    XSync(events_, False);
    ProcessPendingEvents();
  });
  std::lock_guard<std::mutex> lock(pictures_mu_);
  if (pictures_ != nullptr) XSync(pictures_, False);
}

// ---- windows --------------------------------------------------------------------------------

std::shared_ptr<TopWindow> LiveDisplay::Find(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tops_.find(hwnd);
  return it == tops_.end() ? nullptr : it->second;
}

std::shared_ptr<TopWindow> LiveDisplay::FindByXid(Window xid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_xid_.find(xid);
  return it == by_xid_.end() ? nullptr : it->second;
}

// Gives the window its X window, or returns the one it has. Must run on the event thread, because
// it uses events_; its callers here reach it through RunTask or PostTask. The X window is not
// mapped here, only made and described.
std::shared_ptr<TopWindow> LiveDisplay::CreateTop(HWND hwnd) {
  if (auto existing = Find(hwnd)) return existing;
  RECT place{};
  ::GetWindowRect(hwnd, &place);
  // X refuses a window with zero width or height, so an empty one is made 1 x 1.
  const int width = std::max<int>(1, place.right - place.left);
  const int height = std::max<int>(1, place.bottom - place.top);
  auto top = std::make_shared<TopWindow>();
  top->hwnd = hwnd;

  XSetWindowAttributes attributes{};
  attributes.event_mask = kTopEvents;
  // On a resize the server keeps the old pixels at the top left, and with no background it does
  // not clear the new ones. Together this avoids a flash before the next picture comes.
  attributes.bit_gravity = NorthWestGravity;
  attributes.background_pixmap = None;
  // A pop-up that never takes the keyboard (a menu, a card, a tip) is put
  // on the screen as it is, past any window manager.
  const auto style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, GWL_EXSTYLE));
  attributes.override_redirect = (style & WS_POPUP) != 0 && (ex_style & WS_EX_NOACTIVATE) != 0 ? True : False;
  top->xid = XCreateWindow(events_, root_, place.left, place.top, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, depth_, InputOutput, visual_,
                           CWEventMask | CWBitGravity | CWBackPixmap | CWOverrideRedirect, &attributes);
  // With these the window manager sends a message for its close button instead of cutting the
  // connection, and can ask whether the program still responds.
  Atom protocols[] = {atoms_->wm_delete_window, atoms_->net_wm_ping};
  XSetWMProtocols(events_, top->xid, protocols, 2);
  XClassHint class_hint{const_cast<char*>(program_invocation_short_name), const_cast<char*>("Tarnex")};
  XSetClassHint(events_, top->xid, &class_hint);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(events_, top->xid, &wm_hints);
  XSizeHints size_hints{};
  // The user-specified flags ask the window manager to keep this place rather than choose one of
  // its own.
  size_hints.flags = PPosition | USPosition | PSize | USSize;
  size_hints.x = place.left;
  size_hints.y = place.top;
  size_hints.width = width;
  size_hints.height = height;
  XSetWMNormalHints(events_, top->xid, &size_hints);
  // A long, not a pid_t, since Xlib reads format-32 data as longs.
  const long pid = getpid();
  XChangeProperty(events_, top->xid, atoms_->net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (HWND owner = ::GetParent(hwnd)) {
    // The tie to the owner is made only if the owner already has its X window; none is created for
    // it here.
    if (auto owner_top = Find(TopLevelOf(owner))) XSetTransientForHint(events_, top->xid, owner_top->xid);
  }
  if (im_ != nullptr) {
    top->ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, top->xid,
                        XNFocusWindow, top->xid, nullptr);
    long filter = 0;
    // XGetICValues returns null on success, otherwise the name of the first value it could not
    // get.
    if (top->ic != nullptr && XGetICValues(top->ic, XNFilterEvents, &filter, nullptr) == nullptr) {
      // XSelectInput replaces the whole mask, so our own events are named again beside those the
      // input method needs.
      XSelectInput(events_, top->xid, kTopEvents | filter);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The two maps hold the same windows and change together under mu_: events look a window up by
    // X id, the rest of the program by handle.
    tops_[hwnd] = top;
    by_xid_[top->xid] = top;
  }
  ApplyHints(*top);
  ApplyTitle(*top);
  ApplyIcon(*top);
  return top;
}

// Turns the window's styles into what the window manager reads: decorations, window type and the
// task-bar and stay-above states. It is called again when the styles change and before each normal
// showing.
void LiveDisplay::ApplyHints(TopWindow& top) {
  const auto style = static_cast<DWORD>(::GetWindowLongPtr(top.hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtr(top.hwnd, GWL_EXSTYLE));
  // For a top-level window GetParent gives the owner, so this tells dialogs and owned pop-ups from
  // main windows.
  const bool owned = ::GetParent(top.hwnd) != nullptr;
  // The skinned windows draw their own frames: no decorations without a caption.
  struct {
    // WS_CAPTION is two style bits, hence the comparison with the whole mask below: a window with
    // just WS_BORDER counts as having no caption. The five fields are longs because the property
    // has format 32.
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } motif{2, 0, (style & WS_CAPTION) == WS_CAPTION ? 1UL : 0UL, 0, 0};
  XChangeProperty(events_, top.xid, atoms_->motif_wm_hints, atoms_->motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&motif), 5);
  const long type = static_cast<long>(owned ? atoms_->net_wm_window_type_dialog : atoms_->net_wm_window_type_normal);
  XChangeProperty(events_, top.xid, atoms_->net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  // A tool window stays off the task bar in any case. An owned window stays off too unless it has
  // WS_EX_APPWINDOW; one without an owner is shown there.
  const bool skip_taskbar = (ex_style & WS_EX_TOOLWINDOW) != 0 || (owned && (ex_style & WS_EX_APPWINDOW) == 0);
  SetWmState(top.xid, atoms_->net_wm_state_skip_taskbar, skip_taskbar, top.mapped);
  SetWmState(top.xid, atoms_->net_wm_state_above, (ex_style & WS_EX_TOPMOST) != 0, top.mapped);
}

// Switches one _NET_WM_STATE entry on or off. While a window is mapped the window manager keeps
// that property, so it must be asked; before mapping, the program writes it itself.
void LiveDisplay::SetWmState(Window xid, Atom state, bool on, bool mapped) {
  if (mapped) {  // a mapped window asks the window manager
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atoms_->net_wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(state);
    // Marks the request as coming from an ordinary application.
    event.xclient.data.l[3] = 1;
    XSendEvent(events_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return;
  }
  // An unmapped one states it in its property, read when it is mapped.
  std::vector<long> states;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(events_, xid, atoms_->net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data != nullptr) {
    const long* atoms = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      // The state is left out of the copy and added again only if it is wanted, so switching it on
      // twice still leaves one entry, and other states are kept.
      if (static_cast<Atom>(atoms[i]) != state) states.push_back(atoms[i]);
    }
    XFree(data);
  }
  if (on) states.push_back(static_cast<long>(state));
  XChangeProperty(events_, xid, atoms_->net_wm_state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// Sets the title twice: as UTF-8 in _NET_WM_NAME for current window managers, and in WM_NAME for
// those that read the older property.
void LiveDisplay::ApplyTitle(TopWindow& top) {
  const int length = ::GetWindowTextLength(top.hwnd);
  std::string gbk(static_cast<size_t>(length) + 1, '\0');
  // The buffer had room for the ending zero; it is cut to the number of bytes GetWindowText really
  // copied, which drops that zero.
  gbk.resize(static_cast<size_t>(::GetWindowText(top.hwnd, gbk.data(), length + 1)));
  std::string utf8 = Utf8OfGbk(gbk);
  XChangeProperty(events_, top.xid, atoms_->net_wm_name, atoms_->utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  char* list[] = {utf8.data()};
  XTextProperty property{};
  // A positive result counts characters that could not be converted, but the property has still
  // been made and must be freed. Negative values are the failures.
  if (Xutf8TextListToTextProperty(events_, list, 1, XStdICCTextStyle, &property) >= Success) {
    XSetWMName(events_, top.xid, &property);
    XFree(property.value);
  }
}

namespace {

// A window's icons as _NET_WM_ICON wants them (format-32 properties are
// arrays of long): width, height, then the ARGB pixels, per icon.
std::vector<long> IconProperty(const TopWindow& top) {
  // The result is empty when neither icon is set or has pixels. Each icon adds 2 + width x height
  // entries: one of 32 x 32 adds 1026.
  std::vector<long> data;
  for (HICON icon : {top.big_icon, top.small_icon}) {
    if (icon == nullptr) continue;
    const platform::gdi::Canvas& image = icon->image();
    if (image.Empty()) continue;
    data.push_back(image.Width());
    data.push_back(image.Height());
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) data.push_back(static_cast<long>(image.At(x, y)));
    }
  }
  return data;
}

}  // namespace

// Chooses the icon in order: the window's own, the nearest owner's that has one, then the
// program's. If all are empty the property is removed, so no earlier icon stays behind.
void LiveDisplay::ApplyIcon(TopWindow& top) {
  std::vector<long> data = IconProperty(top);
  // Set by the first window that brings an icon and not replaced afterwards.
  if (!data.empty() && program_icon_.empty()) program_icon_ = data;
  // A window without an icon of its own shows its owner's, else the
  // program's (the first one a window was given).
  for (HWND owner = ::GetParent(top.hwnd); data.empty() && owner != nullptr; owner = ::GetParent(owner)) {
    if (std::shared_ptr<TopWindow> owner_top = Find(TopLevelOf(owner))) data = IconProperty(*owner_top);
  }
  if (data.empty()) data = program_icon_;
  if (data.empty()) {
    XDeleteProperty(events_, top.xid, atoms_->net_wm_icon);
  } else {
    XChangeProperty(events_, top.xid, atoms_->net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
}

// A window manager following the EWMH standard names its check window in this property on the root
// window. One entry there counts as its presence.
bool LiveDisplay::HasWindowManager() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(events_, root_, atoms_->net_supporting_wm_check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// Reads four numbers, x, y, width and height, and turns them into edges: 0, 27, 1920, 1053 becomes
// the rectangle (0, 27, 1920, 1080). If the property is missing or too short, an empty rectangle
// is passed on.
void LiveDisplay::ReadWorkArea() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  RECT area{};
  if (XGetWindowProperty(events_, root_, atoms_->net_workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 4) {
    const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    area = RECT{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
                static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3])};
  }
  if (data != nullptr) XFree(data);
  platform::ui::SetWorkArea(area);
}

// Asks the window manager, if there is one, and also raises and focuses the window directly. X
// reports an error when the focus is set to a window that is not viewable, so callers check mapped
// first and otherwise set want_activate.
void LiveDisplay::Activate(TopWindow& top) {
  top.want_activate = false;
  if (HasWindowManager()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = top.xid;
    event.xclient.message_type = atoms_->net_active_window;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // a request from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(events_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XRaiseWindow(events_, top.xid);
  XSetInputFocus(events_, top.xid, RevertToParent, CurrentTime);
  XFlush(events_);
}

void LiveDisplay::InvalidateTree(HWND hwnd) {
  for (const PaintedWindow& w : VisibleTree(hwnd)) ::InvalidateRect(w.hwnd, nullptr, TRUE);
}

// Child windows have no X window of their own; they are part of the top-level window's picture, so
// showing or hiding one comes down to repainting. A top-level window is mapped, iconified or
// withdrawn on the event thread.
void LiveDisplay::WindowShown(HWND hwnd, int cmd) {
  if (closed_) return;
  if ((::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
    const HWND top = TopLevelOf(hwnd);
    if (top == nullptr || Find(top) == nullptr) return;
    if (cmd != SW_HIDE && ::IsWindowVisible(hwnd)) {
      InvalidateTree(hwnd);
    } else {
      // What the child covered shows its parents again.
      RECT area{};
      ::GetClientRect(hwnd, &area);
      // Moves the child's area into top-level coordinates: a 50 x 20 child at offset (10, 30)
      // uncovers (10, 30, 60, 50).
      const POINT at = OffsetInTop(hwnd, top);
      ::OffsetRect(&area, at.x, at.y);
      ::InvalidateRect(top, &area, TRUE);
      InvalidateTree(top);
    }
    return;
  }
  // Hiding a window that was never shown must not create an X window for it.
  if (cmd == SW_HIDE && Find(hwnd) == nullptr) return;
  RunTask([this, hwnd, cmd] {
    std::shared_ptr<TopWindow> top = CreateTop(hwnd);
    switch (cmd) {
      case SW_HIDE:
        // Cancels an activation still waiting for the window to be mapped.
        top->want_activate = false;
        // Unlike a bare unmap, this also tells the window manager, which matters for an iconified
        // window that is already unmapped.
        XWithdrawWindow(events_, top->xid, screen_);
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        // A mapped window is iconified by request. One not yet mapped instead states that it
        // starts as an icon, and is then mapped.
        if (top->mapped) {
          XIconifyWindow(events_, top->xid, screen_);
        } else {
          XWMHints hints{};
          hints.flags = StateHint | InputHint;
          hints.input = True;
          hints.initial_state = IconicState;
          XSetWMHints(events_, top->xid, &hints);
          XMapWindow(events_, top->xid);
        }
        break;
      default: {
        XWMHints hints{};
        // XSetWMHints replaces all the hints, so an urgency asked for while the window was hidden
        // has to be put in again here.
        hints.flags = StateHint | InputHint | (top->urgent ? XUrgencyHint : 0);
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(events_, top->xid, &hints);
        // Written before the mapping, because the window manager reads these properties when the
        // window is mapped.
        ApplyHints(*top);
        const bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE;
        XMapWindow(events_, top->xid);
        if (activate) {
          if (top->mapped) {
            Activate(*top);
          } else {
            // Mapping is not finished when the call returns, so the activation is noted for later.
            top->want_activate = true;
          }
        }
        break;
      }
    }
    XFlush(events_);
  });
  // Done after RunTask, when the X window exists: CanvasChanged drops pictures of windows it
  // cannot find.
  if (cmd != SW_HIDE) InvalidateTree(hwnd);
}

// The window leaves the maps first, so no other thread can look it up; then its picture is
// released and the X window destroyed on the event thread. Tasks posted earlier hold their own
// shared_ptr, so the object outlives them.
void LiveDisplay::WindowDestroyed(HWND hwnd) {
  if (closed_) return;
  std::shared_ptr<TopWindow> top;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dirty_.erase(hwnd);
    auto it = tops_.find(hwnd);
    if (it == tops_.end()) return;
    top = it->second;
    tops_.erase(it);
    by_xid_.erase(top->xid);
  }
  {
    // Surface lock first, then the pictures lock, the same order as in Present; the reverse could
    // deadlock with a thread that is painting.
    std::lock_guard<std::mutex> surface(top->surface_mu);
    std::lock_guard<std::mutex> lock(pictures_mu_);
    if (pictures_ != nullptr) top->surface.Release();
  }
  RunTask([this, top] {
    if (top->ic != nullptr) XDestroyIC(top->ic);
    top->ic = nullptr;
    XDestroyWindow(events_, top->xid);
    XFlush(events_);
  });
}

// A moved child leaves its old place to be repainted and draws itself at the new one. For a
// top-level window the place goes to the server, and is remembered so that the server's report of
// it can be told from a move made by the user.
void LiveDisplay::WindowPlaced(HWND hwnd, const RECT& before, const RECT& after) {
  if (closed_) return;
  if ((::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
    const HWND top = TopLevelOf(hwnd);
    if (top == nullptr || Find(top) == nullptr || !::IsWindowVisible(hwnd)) return;
    const HWND parent = ::GetParent(hwnd);
    // The old place is relative to the parent's client area, so the parent's offset, not the
    // child's, takes it to top-level coordinates.
    const POINT at = OffsetInTop(parent, top);
    RECT uncovered = before;
    ::OffsetRect(&uncovered, at.x, at.y);
    ::InvalidateRect(top, &uncovered, TRUE);
    InvalidateTree(hwnd);
    return;
  }
  std::shared_ptr<TopWindow> top = Find(hwnd);
  if (top == nullptr) return;
  PostTask([this, top, after] {
    // X has no empty windows: a window sized to nothing is 1 x 1 there, and
    // that is the place the server reports back, ours all the same (taken
    // for the person's, it gave a window laid out later that 1-pixel height).
    const unsigned width = static_cast<unsigned>(std::max<LONG>(1, after.right - after.left));
    const unsigned height = static_cast<unsigned>(std::max<LONG>(1, after.bottom - after.top));
    // The adjusted size is what is remembered: a window placed at (10, 20) with width 50 and
    // height 0 is kept as (10, 20, 60, 21), matching what the server will report.
    top->requested.push_back(RECT{after.left, after.top, after.left + static_cast<LONG>(width),
                                  after.top + static_cast<LONG>(height)});
    // Places asked for in a burst (a window laid out step by step, a sliding
    // pop-up) all wait for their answers: one forgotten here would be taken
    // for the person's when it comes, and the window put back there.
    if (top->requested.size() > kRequestsKept) top->requested.pop_front();
    XMoveResizeWindow(events_, top->xid, after.left, after.top, width, height);
    XFlush(events_);
  });
  // Just a new size needs painting; a window that only moves takes its picture along.
  if (before.right - before.left != after.right - after.left ||
      before.bottom - before.top != after.bottom - after.top) {
    InvalidateTree(hwnd);
  }
}

void LiveDisplay::WindowZOrder(HWND hwnd, HWND insertAfter) {
  std::shared_ptr<TopWindow> top = closed_ ? nullptr : Find(hwnd);
  if (top == nullptr) return;
  PostTask([this, top, insertAfter] {
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      SetWmState(top->xid, atoms_->net_wm_state_above, insertAfter == HWND_TOPMOST, top->mapped);
    }
    if (insertAfter == HWND_BOTTOM) {
      XLowerWindow(events_, top->xid);
    } else {
      XRaiseWindow(events_, top->xid);
    }
    XFlush(events_);
  });
}

void LiveDisplay::WindowTextChanged(HWND hwnd) {
  std::shared_ptr<TopWindow> top = closed_ ? nullptr : Find(hwnd);
  if (top == nullptr) return;
  PostTask([this, top] {
    ApplyTitle(*top);
    XFlush(events_);
  });
}

void LiveDisplay::WindowStyleChanged(HWND hwnd) {
  std::shared_ptr<TopWindow> top = closed_ ? nullptr : Find(hwnd);
  if (top == nullptr) return;
  PostTask([this, top] {
    ApplyHints(*top);
    XFlush(events_);
  });
}

// Creates the X window if there is none, so an icon set before the first showing is kept. The
// handles are stored and read again when an owned window looks for an icon, so an icon must stay
// alive while it is set.
void LiveDisplay::WindowIconChanged(HWND hwnd, HICON icon, bool big) {
  if (closed_ || (::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) return;
  // The window keeps using the icon it is given (WM_SETICON does not copy).
  RunTask([this, hwnd, icon, big] {
    std::shared_ptr<TopWindow> top = CreateTop(hwnd);
    (big ? top->big_icon : top->small_icon) = icon;
    ApplyIcon(*top);
    XFlush(events_);
  });
}

void LiveDisplay::WindowUrgent(HWND hwnd, bool urgent) {
  if (closed_ || (::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) return;
  PostTask([this, hwnd, urgent] {
    std::shared_ptr<TopWindow> top = Find(hwnd);
    if (top == nullptr) {
      if (!urgent) return;
      top = CreateTop(hwnd);  // a hidden window: the hint waits for its showing
    }
    top->urgent = urgent;
    ApplyUrgency(*top);
    XFlush(events_);
  });
}

// Reads the present hints and changes one flag, so that the others, such as the initial state, are
// kept. The same wish is also stated as the demands-attention state, since desktops differ in
// which of the two they show.
void LiveDisplay::ApplyUrgency(TopWindow& top) {
  XWMHints* current = XGetWMHints(events_, top.xid);
  XWMHints hints{};
  if (current != nullptr) {
    hints = *current;
    XFree(current);
  }
  if (top.urgent) {
    hints.flags |= XUrgencyHint;
  } else {
    hints.flags &= ~XUrgencyHint;
  }
  XSetWMHints(events_, top.xid, &hints);
  SetWmState(top.xid, atoms_->net_wm_state_demands_attention, top.urgent, top.mapped);
}

// Runs when the mouse capture changes; null, or a window without an X window, ends the grab. The
// grab is made on the top-level window, since a child has none in X.
void LiveDisplay::CaptureChanged(HWND hwnd) {
  if (closed_) return;
  std::shared_ptr<TopWindow> top = hwnd != nullptr ? Find(TopLevelOf(hwnd)) : nullptr;
  PostTask([this, top] {
    if (top == nullptr) {
      XUngrabPointer(events_, CurrentTime);
    } else {
      // Events over our other windows still come to them (owner events);
      // the rest of the screen reports to the capturing window.
      XGrabPointer(events_, top->xid, True,
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    }
    XFlush(events_);
  });
}

// A window not mapped yet cannot take the focus, so the wish is noted in want_activate instead.
void LiveDisplay::WindowActivated(HWND hwnd) {
  std::shared_ptr<TopWindow> top = closed_ ? nullptr : Find(hwnd);
  if (top == nullptr) return;
  PostTask([this, top] {
    if (top->mapped) {
      Activate(*top);
    } else {
      top->want_activate = true;
    }
  });
}

// ---- pictures ----------------------------------------------------------------------------------

void LiveDisplay::Invalidated(HWND hwnd, const RECT* rect) {
  if (closed_) return;
  // dirty_ holds one rectangle per window, in its own client coordinates, growing until
  // CanvasChanged shows it.
  RECT area{};
  if (rect != nullptr) {
    area = *rect;
  } else if (!::GetClientRect(hwnd, &area)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, added] = dirty_.try_emplace(hwnd, area);
  // The union is the box around both: (0, 0, 10, 10) and (50, 50, 60, 60) give (0, 0, 60, 60),
  // including the unmarked corners.
  if (!added) it->second = Union(it->second, area);
}

// Reads the marked area without clearing it; CanvasChanged clears it once the paint is done. False
// means nothing is marked.
bool LiveDisplay::PaintArea(HWND hwnd, RECT* area) {
  if (closed_) return false;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = dirty_.find(hwnd);
  if (it == dirty_.end()) return false;
  *area = it->second;
  return true;
}

// What is shown again: all a paint drew and all marked since the last
// showing; the whole client area after a drawing outside a paint, which may
// have gone anywhere (a view moving its lines up), whatever is marked.
void LiveDisplay::CanvasChanged(HWND hwnd, const RECT* drawn) {
  if (closed_) return;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  RECT area = client;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = dirty_.find(hwnd);
    if (drawn != nullptr) {
      area = *drawn;
      if (it != dirty_.end()) ::UnionRect(&area, &area, &it->second);
      ::IntersectRect(&area, &area, &client);
    }
    // The marks are dropped in both cases, since the area shown covers their visible part.
    if (it != dirty_.end()) dirty_.erase(it);
  }
  const HWND top_hwnd = TopLevelOf(hwnd);
  std::shared_ptr<TopWindow> top = Find(top_hwnd);
  if (top == nullptr || ::IsRectEmpty(&area)) return;
  const POINT at = OffsetInTop(hwnd, top_hwnd);
  ::OffsetRect(&area, at.x, at.y);
  Present(*top, area);
}

// Composes the area from the window and its children into the kept surface, then sends it to the X
// window. It may run on any painting thread: surface_mu guards the pixels and pictures_mu_ the
// connection, taken in that order.
void LiveDisplay::Present(TopWindow& top, const RECT& requested) {
  RECT client{};
  if (!::GetClientRect(top.hwnd, &client) || ::IsRectEmpty(&client)) return;
  std::lock_guard<std::mutex> surface(top.surface_mu);
  std::lock_guard<std::mutex> lock(pictures_mu_);
  if (pictures_ == nullptr) return;
  // Compared before Ensure, which may bring the surface to the new size and so hide the
  // difference.
  const bool resized = top.surface.width() != client.right || top.surface.height() != client.bottom;
  if (!top.surface.Ensure(pictures_, visual_, depth_, shm_, client.right, client.bottom)) return;
  RECT area = requested;
  // A new or resized surface has no valid pixels outside the requested area, so the whole client
  // area is composed.
  if (resized || !top.surface.painted) area = client;
  platform::gdi::ComposeWindowArea(top.hwnd, area, top.surface.pixels(), top.surface.width(),
                                   top.surface.height(), top.surface.stride());
  // From now on Repaint may send these pixels again without composing them.
  top.surface.painted = true;
  const std::uint64_t bytes = top.surface.Put(pictures_, top.xid, picture_gc_, area);
  // The server reads shared pixels later: wait for it before they change again.
  XSync(pictures_, False);
  RECT drawn{};
  ::IntersectRect(&drawn, &area, &client);
  // The counters are only statistics and order nothing between threads, so relaxed additions are
  // enough.
  puts_.fetch_add(1, std::memory_order_relaxed);
  // Widened before multiplying, so a large area cannot overflow 32 bits; a full 1920 x 1080
  // picture adds 2,073,600.
  pixels_.fetch_add(static_cast<std::uint64_t>(drawn.right - drawn.left) * (drawn.bottom - drawn.top),
                    std::memory_order_relaxed);
  bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

// Shows an area again from the kept pixels, without asking the window to paint. The locks are
// released before the fallback marks the windows, since their painting leads back to Present,
// which takes the same locks.
void LiveDisplay::Repaint(TopWindow& top, const RECT& area) {
  {
    std::lock_guard<std::mutex> surface(top.surface_mu);
    if (top.surface.painted) {
      std::lock_guard<std::mutex> lock(pictures_mu_);
      if (pictures_ == nullptr) return;
      top.surface.Put(pictures_, top.xid, picture_gc_, area);
      XSync(pictures_, False);
      return;
    }
  }
  InvalidateTree(top.hwnd);  // nothing kept yet: the window paints itself
}

// ---- cursor, hot keys, message boxes -------------------------------------------------

bool LiveDisplay::QueryCursor(POINT* point) {
  std::lock_guard<std::mutex> lock(pictures_mu_);
  if (pictures_ == nullptr) return false;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // False when the pointer is on another screen; the coordinates would then mean nothing here.
  if (!XQueryPointer(pictures_, RootWindow(pictures_, screen_), &root, &child, &root_x, &root_y, &x, &y,
                     &mask)) {
    return false;
  }
  *point = POINT{root_x, root_y};
  return true;
}

bool LiveDisplay::WarpCursor(int x, int y) {
  std::lock_guard<std::mutex> lock(pictures_mu_);
  if (pictures_ == nullptr) return false;
  // With no source window the move is unconditional, and x and y are relative to the root window.
  XWarpPointer(pictures_, None, RootWindow(pictures_, screen_), 0, 0, 0, 0, x, y);
  XSync(pictures_, False);
  return true;
}

// Grabs the combination for the whole screen and answers whether that worked. A closed display, or
// a key X has no symbol for, also answers true: there is no other program to lose it to.
bool LiveDisplay::HotKeyRegistered(UINT modifiers, UINT key) {
  const KeySym keysym = KeySymOf(key);
  if (closed_ || keysym == NoSymbol) return true;
  bool granted = true;
  RunTask([&] {
    const KeyCode code = XKeysymToKeycode(events_, keysym);
    if (code == 0) return;  // no such key on this keyboard: it never comes
    const unsigned int mask = XModifiersOf(modifiers);
    // Counts registrations per X combination. The first makes the grab; later ones for the same
    // mask and key code just raise the count.
    int& count = grabs_[{mask, code}];
    if (count++ > 0) return;
    // A refused grab comes back as an X error, not as a return value, so errors are caught while
    // the grabs are made.
    ErrorTrap trap(events_);
    // Caps Lock and Num Lock must not hide the combination.
    for (unsigned int locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                               static_cast<unsigned>(LockMask | Mod2Mask)}) {
      XGrabKey(events_, code, mask | locks, root_, False, GrabModeAsync, GrabModeAsync);
    }
    if (trap.Failed()) {  // another program holds it
      for (unsigned int locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                                 static_cast<unsigned>(LockMask | Mod2Mask)}) {
        // Some of the four grabs may have succeeded before one was refused; all are given back so
        // that no half-grabbed combination remains.
        XUngrabKey(events_, code, mask | locks, root_);
      }
      // Without this the count would stay at 1, and the next attempt would be taken for a second
      // holder and granted without a grab.
      grabs_.erase({mask, code});
      granted = false;
    }
  });
  return granted;
}

void LiveDisplay::HotKeyUnregistered(UINT modifiers, UINT key) {
  const KeySym keysym = KeySymOf(key);
  if (closed_ || keysym == NoSymbol) return;
  RunTask([&] {
    const KeyCode code = XKeysymToKeycode(events_, keysym);
    auto it = grabs_.find({XModifiersOf(modifiers), code});
    // With two registrations the first release lowers the count from 2 to 1 and keeps the grab;
    // the second brings it to 0 and goes on to ungrab.
    if (it == grabs_.end() || --it->second > 0) return;
    for (unsigned int locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                               static_cast<unsigned>(LockMask | Mod2Mask)}) {
      // The modifier mask comes from the map entry, so the entry is erased after this loop. The
      // same four lock combinations as in HotKeyRegistered must be released.
      XUngrabKey(events_, code, it->first.first | locks, root_);
    }
    grabs_.erase(it);
    XFlush(events_);
  });
}

int LiveDisplay::AskMessageBox(const platform::ui::MessageBoxRequest& request) {
  return platform::ui::detail::ShowMessageBoxWindow(request);
}

// ---- for x11_display.h -----------------------------------------------------------------------

unsigned long LiveDisplay::XWindowOf(HWND hwnd) {
  std::shared_ptr<TopWindow> top = Find(hwnd);
  return top != nullptr ? top->xid : 0;
}

unsigned long LiveDisplay::XTrayWindowOf(HWND hwnd, UINT id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& icon : tray_windows_) {
    if (icon->hwnd == hwnd && icon->id == id) return icon->xid;
  }
  return 0;
}

// Each counter is read on its own, so while a window is being painted the numbers may belong to
// slightly different moments.
FrameStats LiveDisplay::Stats() {
  FrameStats stats;
  stats.puts = puts_.load();
  stats.pixels = pixels_.load();
  stats.bytes_sent = bytes_.load();
  stats.shared_memory = shm_;
  return stats;
}

namespace {

// Null when the display in use is of another kind, such as the headless one; the functions below
// then answer 0 or empty statistics.
LiveDisplay* CurrentLive() {
  return dynamic_cast<LiveDisplay*>(&platform::ui::detail::Display());
}

}  // namespace

std::unique_ptr<platform::ui::detail::DisplayBackend> OpenX11Display(const std::string& name,
                                                                     std::string* error) {
  auto live = std::make_unique<LiveDisplay>();
  // On failure the half-opened display is destroyed on return, and its destructor releases what is
  // left; error already holds the reason.
  if (!live->Open(name, error)) return nullptr;
  return live;
}

unsigned long XWindowOf(HWND hwnd) {
  LiveDisplay* live = CurrentLive();
  return live != nullptr ? live->XWindowOf(hwnd) : 0;
}

unsigned long XTrayWindowOf(HWND hwnd, UINT id) {
  LiveDisplay* live = CurrentLive();
  return live != nullptr ? live->XTrayWindowOf(hwnd, id) : 0;
}

FrameStats CurrentFrameStats() {
  LiveDisplay* live = CurrentLive();
  return live != nullptr ? live->Stats() : FrameStats{};
}

}  // namespace platform::x11
