// MFC-like window classes over the ui layer: CWnd, CDialog, CWinThread,
// CWinApp and the geometry classes CPoint, CSize, CRect.
//
// Message handling: CWnd::WindowProc passes each message to OnWndMsg, which
// tries, in order, the handlers a class registered (OnMessage for a message,
// OnCommandId for a WM_COMMAND id, OnThreadMessage on a CWinThread), then the
// virtual handlers below (OnCreate, OnTimer, OnSize, ...); what is left goes
// to DefWindowProc. A class either registers handlers in its constructor,
// as a message map would, or overrides WindowProc/OnWndMsg.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/kernel.h"
#include "platform/text/cstring.h"
#include "platform/types.h"
#include "platform/ui/ui.h"

// ---- geometry -------------------------------------------------------------

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT
  bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
  bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT
  explicit CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
  void Offset(int dx, int dy) { x += dx; y += dy; }
  void SetPoint(int x0, int y0) { x = x0; y = y0; }
  bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
  bool operator!=(const POINT& o) const { return !(*this == o); }
  CPoint operator+(const SIZE& s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(const SIZE& s) const { return CPoint(x - s.cx, y - s.cy); }
  CSize operator-(const POINT& p) const { return CSize(x - p.x, y - p.y); }
  operator LPPOINT() { return this; }  // NOLINT
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  CRect(LPCRECT r) : RECT(*r) {}      // NOLINT
  CRect(POINT topLeft, SIZE size)
      : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  CRect(POINT topLeft, POINT bottomRight)
      : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void CopyRect(LPCRECT src) { ::CopyRect(this, src); }
  BOOL EqualRect(LPCRECT o) const { return ::EqualRect(this, o); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
  void MoveToXY(int x, int y) { ::OffsetRect(this, x - left, y - top); }
  void MoveToX(int x) { ::OffsetRect(this, x - left, 0); }
  void MoveToY(int y) { ::OffsetRect(this, 0, y - top); }
  void NormalizeRect();
  BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
  bool operator==(const RECT& o) const { return ::EqualRect(this, &o) != FALSE; }
  bool operator!=(const RECT& o) const { return !(*this == o); }
  operator LPRECT() { return this; }         // NOLINT
  operator LPCRECT() const { return this; }  // NOLINT
};

// ---- windows --------------------------------------------------------------

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  // Z-order places for SetWindowPos.
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT
  // The CWnd that owns the window; for a window without one, a wrapper kept
  // by the layer for as long as the window exists. NULL for no window.
  static CWnd* FromHandle(HWND hwnd);
  // Only the owning CWnd (NULL for other windows).
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Creation. The class name is only recorded by Windows; here every window
  // gets this object's procedure.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                        int y, int width, int height, HWND parent, UINT id, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  virtual BOOL DestroyWindow();

  // Messages.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // DefWindowProc of the message being handled.
  LRESULT Default();

  // The device context of the client area (drawing lives in platform/gdi).
  class CDC* GetDC();
  int ReleaseDC(class CDC* dc);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);

  // Handler registration (the message map).
  using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
  void OnMessage(UINT message, MessageHandler handler);
  template <class T>
  void OnMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    T* self = static_cast<T*>(this);
    OnMessage(message, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); });
  }
  // WM_COMMAND from a menu, a button click (code 0) or an accelerator (code 1).
  void OnCommandId(UINT id, std::function<void()> handler);
  template <class T>
  void OnCommandId(UINT id, void (T::*fn)()) {
    T* self = static_cast<T*>(this);
    OnCommandId(id, [self, fn] { (self->*fn)(); });
  }
  // WM_COMMAND with a control's notification code (EN_CHANGE, ...).
  void OnControl(WORD code, UINT id, std::function<void()> handler);

  // Virtual handlers of frequent messages; the defaults do what Windows does.
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual void OnDestroy();
  virtual void OnNcDestroy();  // detaches, then PostNcDestroy
  virtual void PostNcDestroy();
  virtual void OnClose();  // default: destroys the window
  virtual void OnTimer(UINT_PTR id);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnShowWindow(BOOL show, UINT status);
  // Painting seam: called for WM_PAINT; the gdi layer's CPaintDC paints here.
  virtual void OnPaint();

  // Window state.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ClientToScreen(LPPOINT pt) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT pt) const;
  void ScreenToClient(LPRECT rect) const;
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR buffer, int size) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, LPCSTR text);
  int GetDlgItemText(int id, CString& text) const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
  void UpdateWindow();
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  // Modal loop over this window.
  int RunModalLoop(DWORD flags = 0);
  virtual void EndModalLoop(int result);
  BOOL ContinueModal();

  // The window procedure of every CWnd.
  static LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  explicit CWnd(HWND placeholder);
  bool placeholder_ = false;
  std::unordered_map<UINT, MessageHandler> message_handlers_;
  std::unordered_map<DWORD, std::function<void()>> command_handlers_;  // MAKELONG(id, code)
};

// Offers a message to the PreTranslateMessage of its window and of the
// window's parents up to its top-level window, the innermost first; TRUE
// when one of them handled it. A top-level dialog runs the dialog manager
// there last (IsDialogMessage: Tab, Enter, Esc).
BOOL AfxPreTranslateMessage(MSG* msg);

class CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr);

  // Creates the dialog window, disables the owner, runs OnInitDialog, shows
  // the dialog and runs its modal loop until EndDialog; then enables the
  // owner again and destroys the window. Returns the EndDialog value, -1
  // when the window could not be made or went away.
  virtual INT_PTR DoModal();
  // Modeless.
  virtual BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
  // Both: a top-level dialog that OnInitDialog did not move is centred on
  // its owner, or on the screen when it has no visible owner, as the
  // desktop places dialogs.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual BOOL UpdateData(BOOL saveAndValidate = TRUE);

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The dialog manager of a top-level dialog (IsDialogMessage): Tab and
  // Shift+Tab move the focus, Enter presses the default button (OK) and
  // Esc Cancel, unless the control with the focus wants the key. A child
  // dialog handles nothing here.
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDHelp = 0;  // the dialog resource id
  CWnd* m_pParentWnd = nullptr;

 private:
  BOOL CreateDialogWindow(DWORD style);
  // Sends WM_INITDIALOG, then places the dialog as described at Create.
  void InitDialog();
  std::atomic<bool> modal_{false};
  std::atomic<bool> ended_{false};  // EndDialog may come from another thread
};

// ---- threads --------------------------------------------------------------

using AFX_THREADPROC = UINT (*)(LPVOID);
#define THREAD_PRIORITY_NORMAL 0

class CWinThread {
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread; it has its message queue before this returns, so
  // PostThreadMessage to m_nThreadID is never lost. CREATE_SUSPENDED holds
  // it until ResumeThread.
  BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, void* security = nullptr);
  DWORD ResumeThread();
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  virtual BOOL InitInstance();
  // The thread's message loop; ends on WM_QUIT and returns ExitInstance().
  virtual int Run();
  virtual int ExitInstance();
  // Thread messages go to the registered handlers; window messages to the
  // PreTranslateMessage chain of their window.
  virtual BOOL PreTranslateMessage(MSG* msg);

  void OnThreadMessage(UINT message, std::function<void(WPARAM, LPARAM)> handler);

  operator HANDLE() const { return m_hThread; }  // NOLINT

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;  // the object deletes itself when the thread ends
  CWnd* m_pMainWnd = nullptr;

 protected:
  MSG m_msgCur{};

 private:
  static DWORD WINAPI ThreadEntry(LPVOID arg);
  AFX_THREADPROC proc_ = nullptr;
  LPVOID param_ = nullptr;
  HANDLE started_ = nullptr;
  HANDLE go_ = nullptr;
  std::unordered_map<UINT, std::function<void(WPARAM, LPARAM)>> thread_handlers_;
};

// Starts `proc(param)` on a new CWinThread (auto-deleting).
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);
// Starts a user-interface thread object made by the caller with new
// (InitInstance, Run, ExitInstance on the new thread).
CWinThread* AfxBeginThread(CWinThread* thread, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);
// The CWinThread running on the calling thread (NULL for other threads).
CWinThread* AfxGetThread();

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;
  LPCSTR m_pszAppName = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Runs the application object on the calling thread: InitInstance, then Run
// when it succeeded, else ExitInstance. Returns the exit code.
int AfxWinMain();
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
