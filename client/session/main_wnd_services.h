// What the session layer relies on of the main window CMainWnd: the
// operations the login dialog and the receive-dispatch thread call on it,
// and the window messages they send it.
//
// The main window itself (its panels, tray, threads and painting) is built
// on this declaration: the operations here are pure virtual until then, so
// the session's code and tests run against any implementation of them
// (tests use RecordingMainWnd, tests/recording_main_wnd.h).
#pragma once

#include "platform/afx.h"
#include "client/session/login_records.h"
#include "client/session/main_wnd_events.h"
#include "client/session/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"

class IServerLink;       // a link to the messaging server
class CTarnexClientDlg;  // the login dialog

// Window messages the session sends or posts to the main window.
constexpr UINT WM_CHAT_MSG_ARRIVED = WM_USER + 544;      // wParam CString* peer key, lParam ChatMsg*
constexpr UINT WM_CONTACT_STATE = WM_USER + 546;         // wParam CString* body, lParam CString* key
constexpr UINT WM_CONTACT_OFFLINE = WM_USER + 547;       // wParam CString* account, lParam __int64* id
constexpr UINT WM_SET_OWN_LOGO = WM_USER + 583;          // the uploaded avatar was accepted
constexpr UINT WM_TOPMOST_TOGGLE = WM_USER + 652;        // applies the always-on-top setting
constexpr UINT WM_ALL_CONTACTS_OFFLINE = WM_USER + 653;  // posted (0, 0) when the main link is lost
constexpr UINT WM_LINE_STATES = WM_USER + 655;           // posted, wParam a heap CString (2444)
constexpr UINT WM_LOCAL_MEMBER_STATES = WM_USER + 656;   // posted, wParam a heap CString (2447)
constexpr UINT WM_LINE_STATES_REFRESH = WM_USER + 657;   // posted, wParam a heap CString (2448)
constexpr UINT WM_SET_GLOBAL_TEXT = WM_USER + 720;       // wParam the new sign-in password text
constexpr UINT WM_SAVE_HOTKEYS = WM_USER + 730;          // send-key setting and g_HotKeys
constexpr UINT WM_CLOSE_CHOICE = WM_USER + 757;          // close choice and close prompt
constexpr UINT WM_ADDRBOOK_LIST = WM_USER + 762;         // posted, wParam a heap CString (2504)

class CMainWnd : public ZqBaseDlg, public MainWndEvents {
 public:
  static constexpr UINT kTemplateId = 131;

  // No window yet; the login dialog passes no parent.
  explicit CMainWnd(CWnd* parent = nullptr) : ZqBaseDlg(kTemplateId, parent) {}
  ~CMainWnd() override = default;

  // ---- set by the login dialog before and after Create ----
  virtual void SetModuleListText(CString text) = 0;
  virtual void SetLoginDlg(CTarnexClientDlg* dlg) = 0;
  virtual void SetSecondaryServer(const CString& host, WORD port) = 0;
  virtual void SetMainClient(IServerLink* client) = 0;  // the login dialog's main link
  virtual void SetBusinessLevel(int level) = 0;  // 0, 1 or 2
  virtual void SetVoiceInfo(define_by_wmk::VoiceInfo* voice) = 0;
  virtual IServerLink* GetSecondaryClient() = 0;

  // ---- called on the receive-dispatch thread ----
  virtual void OnContactStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 16
  virtual void OnContactPresence(CString& body, CString& account, __int64& id) = 0;      // 17
  virtual void OnMemberStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 18
  virtual void OnLoggedInElsewhere() = 0;                                                // 58
  virtual void OnSystemMessage(CString& body, CString& account, __int64& id,
                               int replay = 0) = 0;  // 87
  // withState: 1 the state is in the text (2371), 0 offline (2373).
  virtual void OnContactLoginState(CString& body, CString& account, __int64& id,
                                   int withState) = 0;
  // withState: 1 (2374), 0 offline (2376).
  virtual void OnMemberLoginState(CString& body, CString& account, __int64& id,
                                  int withState) = 0;
  virtual void OnChatQueryRows(CString& body) = 0;  // 2478
  virtual void OnChatQueryRow(CString& body) = 0;   // 2479
  virtual void OnAccountBlocked(CString& body, int senderId, CString& account) = 0;  // 2508
  // The record stays owned by g_Groups.
  virtual void AddGroupListItem(GroupItemInfo* group) = 0;
  virtual void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) = 0;
  virtual void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber,
                                 CString& groupKind, int incoming) = 0;
  virtual void NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber,
                             CString& groupKind) = 0;
  // True once the messages stored while the user was offline have been
  // replayed; until then group messages are queued by the login dialog.
  virtual bool IsOfflineMsgLoaded() = 0;

  // ---- own status, closing and reconnecting ----
  // Sets the tray status icon; the first call with true after a login marks
  // g_SelfInfo signed in, false (link lost) clears it.
  virtual void SetOwnStatusIcon(bool connected) = 0;
  // The caption's close action: hide to the tray or ask (g_SysSetInfo's
  // close choice and close prompt).
  void CloseWnd() override = 0;
  // The teardown when the program ends (chat windows, both links, tray icon).
  virtual void ExitProgram() = 0;
  virtual void StopWorkerThreads() = 0;
  // The outage's reconnect delay in milliseconds, and the reconnect reason
  // bits (1 login dialog, 2 main window).
  virtual int GetReconnectDelay() = 0;
  virtual void SetReconnectReason(int reason, bool set) = 0;

  // Worker threads of the main window (argument: the main window).
  static UINT LoaderThread(LPVOID mainWnd);          // writes the held-back login texts
  static UINT SecondaryReceiveLoop(LPVOID mainWnd);  // receives on the second link
  static UINT ReconnectThread(LPVOID mainWnd);       // reconnects the second link
};
