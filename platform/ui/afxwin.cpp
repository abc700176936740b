/*
 * Puts window, dialog, thread and application objects on top of the platform's HWND calls. A
 * message enters at CWnd::AfxWndProc, which looks up the object stored on the window and passes
 * the message through WindowProc to OnWndMsg; there registered handlers come before the virtual
 * On... methods, and what is not taken ends in DefWindowProc. Thread-local variables carry the
 * object being created and the message being handled, so creation and Default work only on the
 * window's own thread. CDialog adds a modal loop and OK/Cancel commands, while CWinThread and
 * AfxWinMain supply the outer message loop.
 */
#include "platform/ui/afxwin.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/winuser_ext.h"

namespace {

// The CWnd whose window is being created on this thread; it is attached on
// the window's first message (WM_CREATE).
thread_local CWnd* t_creating = nullptr;
// The message being handled on this thread, for CWnd::Default.
thread_local MSG t_current{};
// Set by ThreadEntry for threads started here and by AfxWinMain for the application's thread; null
// on other threads.
thread_local CWinThread* t_thread = nullptr;

// Initialised at compile time, so a CWinApp defined as a global in another source file can set it
// during its own construction.
CWinApp* g_app = nullptr;

// Wrappers for windows that have no CWnd of their own. They do not own
// their window; an entry goes when its window is found gone.
struct WrapperMap {
  // Guards the map only while FromHandle searches or changes it; the wrapper pointers it hands out
  // are used without the lock.
  std::mutex mu;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> wrappers;
};

// Built on the first call, so it does not depend on the order in which source files initialise
// their globals.
WrapperMap& wrappers() {
  static WrapperMap m;
  return m;
}

}  // namespace

// Swaps each axis on its own: left 10, top 5, right 2, bottom 20 becomes left 2, top 5, right 10,
// bottom 20.
void CRect::NormalizeRect() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

// ---- CWnd -----------------------------------------------------------------

CWnd::CWnd() = default;

// The handle is one of the special z-order values and no real window, so placeholder_ makes the
// destructor skip its window calls.
CWnd::CWnd(HWND placeholder) : m_hWnd(placeholder), placeholder_(true) {}

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
  // The derived object is gone: its registered handlers must not run for
  // the messages that destroying the window sends.
  message_handlers_.clear();
  command_handlers_.clear();
  // Wrappers made by FromHandle are not registered on their window, so the comparison with this
  // keeps them from destroying it. Virtual calls already resolve to CWnd's own versions here, so a
  // derived PostNcDestroy that deletes the object cannot run a second time.
  if (!placeholder_ && m_hWnd != nullptr && platform::ui::GetWindowObject(m_hWnd) == this) {
    // The window outlives its object only if another thread owns it: then it
    // just stops reaching this object.
    if (!::DestroyWindow(m_hWnd)) platform::ui::SetWindowObject(m_hWnd, nullptr);
  }
}

// Makes no wrapper: null means that no object is attached to the window. The cast relies on a CWnd
// pointer having been stored, as AfxWndProc does.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  return static_cast<CWnd*>(platform::ui::GetWindowObject(hwnd));
}

// Prefers the attached object, then an existing wrapper, then a new one. The map owns the wrapper,
// so callers must not delete it or keep it beyond the life of its window.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (CWnd* owner = FromHandlePermanent(hwnd)) return owner;
  if (!::IsWindow(hwnd)) return nullptr;
  WrapperMap& map = wrappers();
  std::lock_guard<std::mutex> lock(map.mu);
  auto it = map.wrappers.find(hwnd);
  if (it != map.wrappers.end()) return it->second.get();
  // Dead windows are swept out only when a new wrapper is about to be added, which keeps the map
  // from growing without end.
  std::erase_if(map.wrappers, [](const auto& entry) { return !::IsWindow(entry.first); });
  auto wrapper = std::make_unique<CWnd>();
  wrapper->m_hWnd = hwnd;
  CWnd* result = wrapper.get();
  map.wrappers.emplace(hwnd, std::move(wrapper));
  return result;
}

LRESULT CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hwnd);
  if (wnd == nullptr && t_creating != nullptr) {
    wnd = t_creating;
    // Cleared before the message is handled; otherwise a child window created inside OnCreate
    // would be taken for this object.
    t_creating = nullptr;
    wnd->m_hWnd = hwnd;
    platform::ui::SetWindowObject(hwnd, wnd);
  }
  if (wnd == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  // A handler may send further messages and so re-enter this function. Saving the record in a
  // local lets Default still refer to the outer message afterwards, and the restore needs nothing
  // from wnd.
  MSG saved = t_current;
  t_current = MSG{hwnd, message, wParam, lParam, 0, POINT{0, 0}};
  LRESULT result = wnd->WindowProc(message, wParam, lParam);  // may delete wnd (WM_NCDESTROY)
  t_current = saved;
  return result;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, UINT id, LPVOID param) {
  // One object holds one window at a time; it can create another after OnNcDestroy has cleared
  // m_hWnd.
  if (m_hWnd != nullptr) return FALSE;
  CWnd* outer = t_creating;
  t_creating = this;
  HWND hwnd = platform::ui::CreateWindowWithProc(&CWnd::AfxWndProc, exStyle, windowName, style, x, y,
                                                 width, height, parent, id, param);
  // If creation failed before a first message arrived, t_creating would still point here, and the
  // next unattached window to get a message would be bound to this object.
  t_creating = outer;
  platform::ui::detail::NoteWindowClass(hwnd, className, style);
  // A window destroyed while it was being created has already cleared m_hWnd in OnNcDestroy, so
  // the comparison reports that as a failure too.
  return hwnd != nullptr && m_hWnd == hwnd ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
  // Turns edges into a size: a rectangle of 10, 20, 110, 70 gives position 10, 20 and size 100 x
  // 50.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr, id, param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void*) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// The default handler's answer is used only when OnWndMsg returns FALSE; a handled message keeps
// the result stored there, which is 0 unless a handler set it.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (message == WM_NCDESTROY) {  // always detaches, whatever else is registered
    OnNcDestroy();
    return TRUE;
  }
  // Commands go straight to OnCommand, so a handler registered for WM_COMMAND through OnMessage
  // does not run; use OnCommandId or OnControl.
  if (message == WM_COMMAND) return OnCommand(wParam, lParam);
  auto it = message_handlers_.find(message);
  // A registered handler takes the place of the virtual method below. Default handling then
  // happens only if the handler calls Default itself.
  if (it != message_handlers_.end()) {
    MessageHandler handler = it->second;  // the handler may register others
    *result = handler(wParam, lParam);
    return TRUE;
  }
  switch (message) {
    case WM_CREATE:
      *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return TRUE;
    case WM_CLOSE:
      OnClose();
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_SIZE:
      // The new size is packed in lParam, width in the low word: 0x00C80140 gives 320 x 200.
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return TRUE;
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      return TRUE;
    case WM_PAINT:
      OnPaint();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Uses the parameters as they reached AfxWndProc, so changing a handler's own copies has no effect
// on what is passed on.
LRESULT CWnd::Default() {
  return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  WORD id = LOWORD(wParam);
  WORD code = HIWORD(wParam);
  // The key holds the notification code in the high word and the id in the low word. An
  // accelerator for id 5 arrives as 0x00010005; if that has no entry, the menu command's key
  // 0x00000005 is tried.
  auto it = command_handlers_.find(static_cast<DWORD>(MAKELONG(id, code)));
  if (it == command_handlers_.end() && code == 1) {  // an accelerator runs the menu command
    it = command_handlers_.find(static_cast<DWORD>(MAKELONG(id, 0)));
  }
  if (it == command_handlers_.end()) return FALSE;
  // The copy stays valid if the handler replaces its own entry or destroys the object that holds
  // the map.
  std::function<void()> handler = it->second;
  handler();
  return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// One handler per message: registering again replaces the earlier one.
void CWnd::OnMessage(UINT message, MessageHandler handler) {
  message_handlers_[message] = std::move(handler);
}

// Code 0 covers menu commands and button clicks, so this shares its slot with OnControl(0, id,
// ...).
void CWnd::OnCommandId(UINT id, std::function<void()> handler) {
  command_handlers_[static_cast<DWORD>(MAKELONG(id, 0))] = std::move(handler);
}

// Only the low 16 bits of the id are kept, as in WM_COMMAND itself: id 70000 would be stored as
// 4464.
void CWnd::OnControl(WORD code, UINT id, std::function<void()> handler) {
  command_handlers_[static_cast<DWORD>(MAKELONG(id, code))] = std::move(handler);
}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
// The object lets go of the window before PostNcDestroy runs, so that hook may delete the object
// or create a new window with it. Nothing may touch members after the call.
void CWnd::OnNcDestroy() {
  HWND hwnd = m_hWnd;
  m_hWnd = nullptr;
  if (hwnd != nullptr && FromHandlePermanent(hwnd) == this) platform::ui::SetWindowObject(hwnd, nullptr);
  PostNcDestroy();  // may delete this
}
void CWnd::PostNcDestroy() {}
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnPaint() { Default(); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapseMs, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // Null gives the same handle value as wndTop, so a caller who wants the z-order left alone must
  // pass SWP_NOZORDER.
  HWND after = insertAfter != nullptr ? insertAfter->m_hWnd : nullptr;
  return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT pt) const { ::ClientToScreen(m_hWnd, pt); }
// Only the client origin is converted and the rectangle shifted by it, so its size stays the same.
// With the origin at 100, 50, a left and top of 1, 2 become 101, 52.
void CWnd::ClientToScreen(LPRECT rect) const {
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  ::OffsetRect(rect, origin.x, origin.y);
}
void CWnd::ScreenToClient(LPPOINT pt) const { ::ScreenToClient(m_hWnd, pt); }
void CWnd::ScreenToClient(LPRECT rect) const {
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  ::OffsetRect(rect, -origin.x, -origin.y);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT area{};
  // With no alternate owner, GetParent gives the parent of a child or the owner of a popup. A
  // hidden or absent one is replaced by the desktop.
  HWND around = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  if (around == nullptr || !::IsWindowVisible(around)) around = ::GetDesktopWindow();
  ::GetWindowRect(around, &area);
  RECT me{};
  ::GetWindowRect(m_hWnd, &me);
  int w = me.right - me.left;
  int h = me.bottom - me.top;
  // Half the spare room goes on each side: an area from 100 to 500 and a width of 200 give 100 +
  // (400 - 200) / 2 = 200.
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  // SetWindowPos takes a child's position in its parent's client coordinates, while the sums above
  // are in screen coordinates.
  if ((GetStyle() & WS_CHILD) != 0) {
    POINT p{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x;
    y = p.y;
  } else {  // a top-level window stays on the screen
    // The outer max wins for a window larger than the screen: width 1200 on a screen of 1000 gives
    // -200, then 0, which keeps the top left corner in view.
    x = std::max(0, std::min(x, ::GetSystemMetrics(SM_CXSCREEN) - w));
    y = std::max(0, std::min(y, ::GetSystemMetrics(SM_CYSCREEN) - h));
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
void CWnd::GetWindowText(CString& text) const {
  // The extra byte is for the terminating null; the string is then built from the count actually
  // copied, not from the buffer's size.
  std::vector<char> buffer(static_cast<size_t>(::GetWindowTextLength(m_hWnd)) + 1);
  int n = ::GetWindowText(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
  text = CString(buffer.data(), n);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCSTR text) { ::SetWindowText(::GetDlgItem(m_hWnd, id), text); }
// A missing control empties the text and returns 0, which a caller cannot tell from a control with
// no text.
int CWnd::GetDlgItemText(int id, CString& text) const {
  CWnd* item = GetDlgItem(id);
  if (item == nullptr) {
    text.Empty();
    return 0;
  }
  item->GetWindowText(text);
  return text.GetLength();
}
// Returns the window that had the focus before, which may be null or a temporary wrapper from
// FromHandle.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const {
  return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE));
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  DWORD style = GetStyle();
  // Bits are removed before others are added, so a bit named in both ends up set. The return value
  // says whether the style differed, not whether the call succeeded.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  DWORD style = GetExStyle();
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(changed));
  return TRUE;
}
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption, type);
}

// The hook gives the nested loop the same key handling as CWinThread::Run, so PreTranslateMessage
// overrides keep working while a dialog is modal.
int CWnd::RunModalLoop(DWORD) { return platform::ui::RunModalLoop(m_hWnd, AfxPreTranslateMessage); }
void CWnd::EndModalLoop(int result) { platform::ui::EndModalLoop(m_hWnd, result); }
BOOL CWnd::ContinueModal() { return platform::ui::IsInModalLoop(m_hWnd); }

BOOL AfxPreTranslateMessage(MSG* msg) {
  // From the window the message is for, through its parents, up to its
  // top-level window (an owner is not a parent: a popup's keys stay its own).
  for (HWND h = msg->hwnd; h != nullptr;) {
    CWnd* wnd = CWnd::FromHandlePermanent(h);
    if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
    // PreTranslateMessage may have destroyed the window, so the handle is tested again before its
    // style and parent are read.
    if (!::IsWindow(h) || (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) == 0) break;
    h = ::GetParent(h);
  }
  return FALSE;
}

// ---- CDialog --------------------------------------------------------------

CDialog::CDialog() = default;

// The id is only stored; no template is read from it. The window starts bare, so the derived class
// sizes it and creates its controls.
CDialog::CDialog(UINT idTemplate, CWnd* parent) : m_nIDHelp(idTemplate), m_pParentWnd(parent) {}

BOOL CDialog::CreateDialogWindow(DWORD style) {
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  return CreateEx(0, "#32770", "", style, 0, 0, 0, 0, parent, 0);
}

// Returns the value given to EndDialog, or -1 if there is no window to run. A window that already
// exists is reused.
INT_PTR CDialog::DoModal() {
  if (m_hWnd == nullptr && !CreateDialogWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU)) return -1;
  HWND owner = ::GetParent(m_hWnd);
  // Remembers whether this call did the disabling, so an owner that was already disabled, say by
  // another modal dialog, is not enabled on the way out.
  bool disabled_owner = owner != nullptr && ::IsWindowEnabled(owner);
  if (disabled_owner) ::EnableWindow(owner, FALSE);
  modal_ = true;
  // Reset before InitDialog, because OnInitDialog may call EndDialog; the window is then not
  // shown. The loop is still entered, as the result comes back only through it.
  ended_ = false;
  InitDialog();
  if (m_hWnd != nullptr && !ended_) ShowWindow(SW_SHOW);
  HWND self = m_hWnd;
  int result = self != nullptr ? RunModalLoop() : -1;
  modal_ = false;
  // The owner is enabled before the dialog is hidden; a disabled owner could not take the
  // activation, which would pass to some other window.
  if (disabled_owner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  // A handler may already have destroyed the window, and the handle may have been reused, so it
  // must still belong to this object.
  if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) {
    ShowWindow(SW_HIDE);
    DestroyWindow();
  }
  return result;
}

// Makes a modeless dialog. The style has no WS_VISIBLE, so the caller shows it, and a null parent
// keeps the one given to the constructor.
BOOL CDialog::Create(UINT idTemplate, CWnd* parent) {
  m_nIDHelp = idTemplate;
  if (parent != nullptr) m_pParentWnd = parent;
  if (!CreateDialogWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU)) return FALSE;
  InitDialog();
  return TRUE;
}

// Sends WM_INITDIALOG and then centres the dialog unless its top left corner moved meanwhile. One
// that only resizes itself is centred; one that moves itself stays put.
void CDialog::InitDialog() {
  RECT before{};
  ::GetWindowRect(m_hWnd, &before);
  SendMessage(WM_INITDIALOG, 0, 0);
  // OnInitDialog may have destroyed the window, and a child dialog keeps the place its parent gave
  // it.
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd) || (GetStyle() & WS_CHILD) != 0) return;
  RECT after{};
  ::GetWindowRect(m_hWnd, &after);
  if (after.left != before.left || after.top != before.top) return;  // placed by the dialog
  if (after.right <= after.left || after.bottom <= after.top) return;
  CenterWindow();
}

// Does not destroy the window. In the modal case DoModal does so once its loop returns; a modeless
// dialog is just hidden, its result is dropped, and its creator has to destroy it.
void CDialog::EndDialog(int result) {
  ended_ = true;
  if (modal_) {
    EndModalLoop(result);
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() { return UpdateData(FALSE); }
// An UpdateData override that returns FALSE keeps the dialog open, for instance when a field holds
// bad input.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
BOOL CDialog::UpdateData(BOOL) { return TRUE; }

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_INITDIALOG) {
    *result = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Registered handlers come first, so one registered for IDOK or IDCANCEL replaces OnOK or
  // OnCancel.
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  // Codes 0 and 1 are a click or menu command and an accelerator. Higher codes are other
  // notifications from a control, which must not close the dialog even if its id is IDOK.
  if (HIWORD(wParam) > 1) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {  // a dialog's close box is its Cancel button
    // Sent as a command rather than by calling OnCancel, so that a handler registered for IDCANCEL
    // also sees the close box.
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  if (message == WM_ACTIVATE) {
    // Back to the control that had the focus, else the first control a
    // person can tab to.
    const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
    // Focus still on the dialog itself means that the default handling had no earlier control to
    // return to.
    if (LOWORD(wParam) != WA_INACTIVE && ::GetFocus() == m_hWnd) {
      if (HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE)) ::SetFocus(first);
    }
    return result;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // The dialog manager works for a top-level dialog, once the controls and
  // the child dialogs in between have had the key (the walk comes here
  // last); a child dialog leaves it to its top-level window.
  if (m_hWnd == nullptr || (GetStyle() & WS_CHILD) != 0) return FALSE;
  // TRUE means the key was used, for example Tab to move the focus or Esc sent as an IDCANCEL
  // command, and must not be dispatched again.
  return ::IsDialogMessage(m_hWnd, msg);
}

// ---- CWinThread -----------------------------------------------------------

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : proc_(proc), param_(param) {}

// Closing the handles neither stops the thread nor waits for it.
CWinThread::~CWinThread() {
  if (m_hThread != nullptr) CloseHandle(m_hThread);
  if (started_ != nullptr) CloseHandle(started_);
  if (go_ != nullptr) CloseHandle(go_);
}

// Start-up handshake: the new thread makes its queue and sets `started_`;
// the creator, having filled in m_hThread and m_nThreadID, sets `go_` (at
// once, or in ResumeThread for CREATE_SUSPENDED). So the thread cannot end,
// and an auto-deleting object cannot go, before the creator is done with it.
DWORD WINAPI CWinThread::ThreadEntry(LPVOID arg) {
  auto* thread = static_cast<CWinThread*>(arg);
  platform::ui::EnsureMessageQueue();
  t_thread = thread;
  SetEvent(thread->started_);
  WaitForSingleObject(thread->go_, INFINITE);
  int code = 0;
  // A thread made with a function runs just that; otherwise InitInstance decides whether Run gets
  // to pump messages.
  if (thread->proc_ != nullptr) {
    code = static_cast<int>(thread->proc_(thread->param_));
  } else if (thread->InitInstance()) {
    code = thread->Run();
  } else {
    code = thread->ExitInstance();
  }
  // Cleared before the delete so that AfxGetThread cannot return a dying object. The exit code is
  // in a local for the same reason.
  t_thread = nullptr;
  if (thread->m_bAutoDelete) delete thread;
  return static_cast<DWORD>(code);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, void*) {
  // An object can be started only once; started_ stays set even after a failed attempt, so a retry
  // needs a new object.
  if (m_hThread != nullptr || started_ != nullptr) return FALSE;
  // Both events are manual-reset and stay set once signalled, which lets ResumeThread test go_
  // without using up the signal.
  started_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  go_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE handle = ::CreateThread(nullptr, stackSize, &CWinThread::ThreadEntry, this, 0, &id);
  if (handle == nullptr) return FALSE;
  m_hThread = handle;
  m_nThreadID = id;
  // Once this returns the new thread has its message queue, so PostThreadMessage has somewhere to
  // deliver even while the thread is held back.
  WaitForSingleObject(started_, INFINITE);
  // After this signal an auto-deleting object may vanish at any moment, so no member may be used
  // below.
  if ((flags & CREATE_SUSPENDED) == 0) SetEvent(go_);
  return TRUE;
}

// Returns 1 if the thread was still held back, 0 if it had been let go, and -1 if CreateThread has
// not made the events. It does not count repeated suspends.
DWORD CWinThread::ResumeThread() {
  if (go_ == nullptr) return static_cast<DWORD>(-1);
  DWORD was_suspended = WaitForSingleObject(go_, 0) == WAIT_OBJECT_0 ? 0 : 1;
  SetEvent(go_);
  return was_suspended;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

// A derived class must return TRUE to get a message loop; with FALSE the thread goes straight to
// ExitInstance.
BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  for (;;) {
    BOOL got = ::GetMessage(&m_msgCur, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error. The last message stays in m_msgCur, where ExitInstance finds
    // the exit code: PostQuitMessage(3) makes it return 3.
    if (got == 0 || got == -1) break;
    if (!PreTranslateMessage(&m_msgCur)) {
      ::TranslateMessage(&m_msgCur);
      ::DispatchMessage(&m_msgCur);
    }
  }
  return ExitInstance();
}

int CWinThread::ExitInstance() {
  return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  // A message posted to the thread has no window, so dispatching it would reach no window
  // procedure; handlers from OnThreadMessage take it here.
  if (msg->hwnd == nullptr) {
    auto it = thread_handlers_.find(msg->message);
    if (it == thread_handlers_.end()) return FALSE;
    std::function<void(WPARAM, LPARAM)> handler = it->second;
    handler(msg->wParam, msg->lParam);
    return TRUE;
  }
  return AfxPreTranslateMessage(msg);
}

void CWinThread::OnThreadMessage(UINT message, std::function<void(WPARAM, LPARAM)> handler) {
  thread_handlers_[message] = std::move(handler);
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT stackSize, DWORD flags,
                           void* security) {
  auto thread = std::make_unique<CWinThread>(proc, param);
  if (!thread->CreateThread(flags, stackSize, security)) return nullptr;
  // Unless started suspended, the thread may already have ended and deleted the object. To keep
  // using the pointer, start with CREATE_SUSPENDED, clear m_bAutoDelete, then call ResumeThread.
  return thread.release();  // deletes itself when the thread ends
}

CWinThread* AfxBeginThread(CWinThread* thread, int, UINT stackSize, DWORD flags, void* security) {
  if (thread == nullptr) return nullptr;
  if (!thread->CreateThread(flags, stackSize, security)) {
    // The thread never ran and so cannot delete itself. After a null return the caller must not
    // touch an auto-deleting object again.
    if (thread->m_bAutoDelete) delete thread;
    return nullptr;
  }
  return thread;
}

CWinThread* AfxGetThread() { return t_thread; }

// ---- CWinApp --------------------------------------------------------------

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
  // The application object is not created by AfxBeginThread and is usually a global, so it must
  // not be deleted when its run ends.
  m_bAutoDelete = FALSE;
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() {
  // A thread with its own main window gets that one; others fall back to the application's.
  if (CWinThread* thread = AfxGetThread(); thread != nullptr && thread->m_pMainWnd != nullptr) {
    return thread->m_pMainWnd;
  }
  return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  // The display and the queue must be ready before InitInstance, which usually creates the first
  // windows.
  platform::ui::ChooseDisplayAtStartup();
  platform::ui::EnsureMessageQueue();
  app->m_nThreadID = GetCurrentThreadId();
  CWinThread* outer = t_thread;
  t_thread = app;
  // A FALSE from InitInstance skips the message loop, but ExitInstance still supplies the exit
  // code.
  int code = app->InitInstance() ? app->Run() : app->ExitInstance();
  t_thread = outer;
  return code;
}

// Works before there is a main window or an application object: the box then has no owner, or a
// null caption.
int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  CWinApp* app = AfxGetApp();
  return ::MessageBox(main != nullptr ? main->m_hWnd : nullptr, text,
                      app != nullptr ? app->m_pszAppName : nullptr, type);
}
