// LiveDisplay: the display backend over Xlib.
//
// Two connections to the X server:
//  - the event connection belongs to one event thread. It makes and
//    changes the X windows, grabs the hot keys, docks the tray icons, owns
//    the clipboard and reads every event; other threads hand it work as
//    tasks (RunTask waits for one, PostTask does not). It never waits for a
//    window's thread: what it learns becomes messages posted to the windows'
//    queues (PostMessage, SendNotifyMessage).
//  - the picture connection carries the windows' pictures from whichever
//    thread painted them (a window's owner thread), under its own lock, so a
//    paint never waits for the event thread.
//
// A top-level window gets its X window when it is first shown. Its picture
// is kept in a Surface: the canvases of the window and its visible children
// composed at the places the window layer gives them. A paint (EndPaint or
// ReleaseDC of a window) composes the part that changed — the rectangles
// invalidated since the last paint, within the window that painted — and
// puts it on the screen; an Expose puts the kept picture again.
//
// Locks, in the order they may be taken: a window's surface lock, then the
// picture connection's lock; the window table's lock is taken alone.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/display_backend.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_surface.h"

namespace platform::x11 {

// A press of a mouse button, for telling a double click (the tray icons).
struct ClickRecord {
  HWND hwnd = nullptr;
  unsigned int button = 0;
  Time time = 0;
  int x = 0, y = 0;
};

// One shown top-level window.
struct TopWindow {
  HWND hwnd = nullptr;
  Window xid = 0;  // set once, on the event thread, before the entry is published

  // Event-thread state.
  XIC ic = nullptr;
  bool mapped = false;
  bool want_activate = false;          // give it the keyboard once it is mapped
  std::deque<RECT> requested;          // places we asked for, not yet reported back
  bool framed = false;                 // a window manager put it into a frame of its own
  bool has_focus = false;              // it has the X server's keyboard focus
  bool urgent = false;                 // the urgency hint is set
  HICON small_icon = nullptr;
  HICON big_icon = nullptr;

  // The picture, guarded by surface_mu.
  std::mutex surface_mu;
  Surface surface;  // GUARDED_BY(surface_mu)
};

// One tray icon's window.
struct TrayWindow {
  HWND hwnd = nullptr;
  UINT id = 0;
  Window xid = 0;
  bool docked = false;
  UINT callback_message = 0;
  std::string tip;              // GBK
  platform::gdi::Canvas image;  // the icon's picture
  ClickRecord last_click;
};

class LiveDisplay final : public platform::ui::detail::DisplayBackend {
 public:
  LiveDisplay() = default;
  ~LiveDisplay() override;
  // Connects and starts the event thread; false with the reason in *error.
  bool Open(const std::string& name, std::string* error);

  platform::ui::DisplayKind kind() const override { return platform::ui::DisplayKind::kLive; }
  void Close() override;
  void Sync() override;

  void WindowDestroyed(HWND hwnd) override;
  void WindowShown(HWND hwnd, int cmd) override;
  void WindowPlaced(HWND hwnd, const RECT& before, const RECT& after) override;
  void WindowZOrder(HWND hwnd, HWND insertAfter) override;
  void WindowTextChanged(HWND hwnd) override;
  void WindowStyleChanged(HWND hwnd) override;
  void WindowIconChanged(HWND hwnd, HICON icon, bool big) override;
  void WindowActivated(HWND hwnd) override;
  void WindowUrgent(HWND hwnd, bool urgent) override;
  void CaptureChanged(HWND hwnd) override;
  void Invalidated(HWND hwnd, const RECT* rect) override;
  void CanvasChanged(HWND hwnd, const RECT* drawn) override;
  bool PaintArea(HWND hwnd, RECT* area) override;
  void MouseTracked() override { Wake(); }
  bool QueryCursor(POINT* point) override;
  bool WarpCursor(int x, int y) override;
  bool HotKeyRegistered(UINT modifiers, UINT key) override;
  void HotKeyUnregistered(UINT modifiers, UINT key) override;
  void TrayIconChanged(DWORD op, const platform::ui::TrayIcon& icon) override;
  bool HasTray() override { return has_tray_.load(); }
  void ClipboardTextSet(const std::string& gbk) override { SelectionSet(Selection::kClipboard, gbk); }
  bool ClipboardText(std::string* gbk) override { return SelectionText(Selection::kClipboard, gbk); }
  void PrimaryTextSet(const std::string& gbk) override { SelectionSet(Selection::kPrimary, gbk); }
  bool PrimaryText(std::string* gbk) override { return SelectionText(Selection::kPrimary, gbk); }
  int AskMessageBox(const platform::ui::MessageBoxRequest& request) override;

  // For x11_display.h.
  unsigned long XWindowOf(HWND hwnd);
  unsigned long XTrayWindowOf(HWND hwnd, UINT id);
  FrameStats Stats();

 private:
  // ---- event thread (live_display.cpp) ----
  void EventLoop();
  void ProcessPendingEvents();
  void RunTask(std::function<void()> task);   // waits until it ran
  void PostTask(std::function<void()> task);  // does not wait
  void Wake();
  bool OnEventThread() const;

  // ---- windows (live_display.cpp) ----
  std::shared_ptr<TopWindow> Find(HWND hwnd);
  std::shared_ptr<TopWindow> FindByXid(Window xid);
  std::shared_ptr<TopWindow> CreateTop(HWND hwnd);  // event thread
  void ApplyHints(TopWindow& top);                  // event thread
  void ApplyTitle(TopWindow& top);                  // event thread
  void ApplyIcon(TopWindow& top);                   // event thread
  void Activate(TopWindow& top);                    // event thread
  void ApplyUrgency(TopWindow& top);                // event thread
  void SetWmState(Window xid, Atom state, bool on, bool mapped);  // event thread
  bool HasWindowManager();                          // event thread
  // The desktop's _NET_WORKAREA (its first desktop's) becomes the work
  // area; none: the whole screen.
  void ReadWorkArea();                              // event thread
  void InvalidateTree(HWND top);
  void Present(TopWindow& top, const RECT& area);   // owner thread
  void Repaint(TopWindow& top, const RECT& area);   // any thread: the kept picture

  // ---- input (live_input.cpp), event thread ----
  void Handle(XEvent& event);
  void OnMouse(TopWindow& top, XEvent& event);
  void OnKey(TopWindow& top, XKeyEvent& event, bool press);
  // A key of a grab of ours (a hot key held): WM_HOTKEY for the press of
  // a hot key's key; the keys let go are noted.
  void OnGrabbedKey(XKeyEvent& event, bool press);
  // The keys held, as the X server has them now.
  void FollowKeyboard();
  void OnFocus(TopWindow& top, XFocusChangeEvent& event);
  void OnConfigure(TopWindow& top, XConfigureEvent& event);
  void OnProperty(TopWindow& top, XPropertyEvent& event);
  void OnClientMessage(XClientMessageEvent& event);
  // The tray (live_tray.cpp): WM_xBUTTONDOWN, or WM_xBUTTONDBLCLK for the
  // second press of a double click.
  UINT ClickMessage(ClickRecord& last, HWND target, const XButtonEvent& event);

  // ---- tray (live_tray.cpp), event thread ----
  void TrayChanged(DWORD op, const platform::ui::TrayIcon& icon);
  void DockTrayIcons();
  void Dock(TrayWindow& icon);
  void DrawTrayIcon(TrayWindow& icon);
  bool HandleTrayEvent(XEvent& event);
  void ShowTip(const TrayWindow& icon, int x, int y);
  void PutTip();
  void HideTip();

  // ---- clipboard and primary selection (live_clipboard.cpp) ----
  enum class Selection { kClipboard = 0, kPrimary = 1 };
  Atom SelectionAtom(Selection which) const;
  void SelectionSet(Selection which, const std::string& gbk);   // any thread
  bool SelectionText(Selection which, std::string* gbk);        // any thread but the event thread
  bool HandleSelectionEvent(XEvent& event);                     // event thread

  // Connections and what they speak.
  ::Display* events_ = nullptr;    // the event thread's
  ::Display* pictures_ = nullptr;  // GUARDED_BY(pictures_mu_)
  std::mutex pictures_mu_;
  GC picture_gc_ = nullptr;        // GUARDED_BY(pictures_mu_)
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool shm_ = false;
  std::unique_ptr<Atoms> atoms_;
  XIM im_ = nullptr;
  Window utility_ = 0;  // hidden: owns the clipboard, receives selections

  // The event thread and its tasks.
  platform::kernel::Thread thread_;
  std::atomic<DWORD> event_thread_id_{0};
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex tasks_mu_;
  std::deque<std::function<void()>> tasks_;  // GUARDED_BY(tasks_mu_)
  std::atomic<bool> closed_{false};

  // Windows.
  std::mutex mu_;
  std::unordered_map<HWND, std::shared_ptr<TopWindow>> tops_;     // GUARDED_BY(mu_)
  std::unordered_map<Window, std::shared_ptr<TopWindow>> by_xid_;  // GUARDED_BY(mu_)
  std::unordered_map<HWND, RECT> dirty_;  // GUARDED_BY(mu_): invalidated since the last paint

  // The first icon a window was given, as _NET_WM_ICON data. Event thread.
  std::vector<long> program_icon_;

  // Hot keys grabbed: (X modifiers, keycode) -> number of registrations. Event thread.
  std::map<std::pair<unsigned int, KeyCode>, int> grabs_;

  // Tray. Event thread, except tray_windows_ which mu_ guards for XTrayWindowOf.
  std::vector<std::unique_ptr<TrayWindow>> tray_windows_;  // GUARDED_BY(mu_) for reading
  Window tray_manager_ = 0;
  std::atomic<bool> has_tray_{false};  // tray_manager_ is set, for other threads
  bool said_no_tray_ = false;
  Window tip_ = 0;
  platform::gdi::Canvas tip_picture_;

  // Clipboard and primary selection, by Selection.
  std::mutex clip_mu_;
  std::condition_variable clip_cv_;
  std::string clip_owned_utf8_[2];    // GUARDED_BY(clip_mu_): what we offer
  bool clip_owned_[2] = {false, false};  // GUARDED_BY(clip_mu_)
  std::optional<std::string> clip_received_;  // GUARDED_BY(clip_mu_): a conversion's answer (UTF-8)
  unsigned clip_request_ = 0;         // GUARDED_BY(clip_mu_)

  // Counters.
  std::atomic<std::uint64_t> puts_{0};
  std::atomic<std::uint64_t> pixels_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace platform::x11
