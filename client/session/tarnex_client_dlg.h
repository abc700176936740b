// CTarnexClientDlg: the login window and, for the whole run, the
// application's main window object. The user types a BOSS number, an
// employee number and a password, picks a presence and signs in; the
// dialog checks the input, takes the per-account lock and hands the sign-in
// to the login session (login_handoff.h). It keeps the remembered accounts
// and the server configuration row, loads the user's settings, sounds and
// hot keys after a sign-in, and ends the process when it is closed.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "client/session/dialog_controls.h"
#include "client/session/login_handoff.h"
#include "protocol/login_records.h"
#include "client/session/login_waiting.h"
#include "protocol/saved_accounts.h"
#include "client/session/server_link.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Ebbrin/log_info_list.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/kernel/kernel.h"

class MainWndSession;
class ZqMsgBox;

constexpr UINT WM_GET_PENDING_CHATS = WM_USER + 671;
constexpr UINT WM_GET_PENDING_ITEMS = WM_USER + 672;
constexpr UINT WM_TYPEAHEAD = WM_USER + 776;

// The server configuration row (WLCSPZB).
struct ServerConfigRow {
  CString proxyAddress;
  CString proxyPort;
  CString ownAddress;
  CString ownPort;
  CString loginType;
};

class CTarnexClientDlg : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 102;
  // Controls.
  static constexpr int kBossEdit = 1021;
  static constexpr int kEmployeeEdit = 1002;
  static constexpr int kPasswordEdit = 1012;
  static constexpr int kRememberCheck = 1003;
  static constexpr int kAutoLoginCheck = 1004;
  static constexpr int kLoginButton = 1007;
  static constexpr int kBossButton = 1018;
  static constexpr int kEmployeeButton = 1019;
  static constexpr int kBossList = 1020;
  static constexpr int kEmployeeList = 1014;
  static constexpr int kNetSettings = 1030;
  static constexpr int kForgetPassword = 1031;
  static constexpr int kSeparator = 1032;
  static constexpr int kRegister = 1045;
  // Status menu commands.
  static constexpr UINT kStatusOnline = 32837;
  static constexpr UINT kStatusBusy = 32838;
  static constexpr UINT kStatusInvisible = 32839;
  static constexpr UINT kStatusAway = 32840;
  static constexpr UINT kMenuPersonal = 32841;
  static constexpr UINT kMenuSystem = 32842;
  // Timers.
  static constexpr UINT_PTR kAutoLoginTimer = 2;
  static constexpr UINT_PTR kTypeAheadTimer = 3;
  static constexpr int kLoadSteps = 14;

  explicit CTarnexClientDlg(CWnd* parent = nullptr);
  ~CTarnexClientDlg() override;

  static const CRuntimeClass classCTarnexClientDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCTarnexClientDlg; }

  // ---- virtual operations ----
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void DrawWnd(CDC& dc, const CRect& rect) override;
  // The caption band shows the icon; the product logo that DrawWnd puts
  // beside it names the program (the title is the desktop's).
  void DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight, const CString& text,
                       int textGap) override;

  // ---- sign-in ----
  void OnLogin();
  bool PrepareLogin();
  void OpenServerSettings();
  void ReportUpdate();
  void GetLookupServer(CString& address, CString& port) const;

  // ---- remembered accounts and user settings ----
  void InitAccounts();
  void LoadSavedAccounts();
  void LoadServerConfig();
  void LoadRememberedPassword(const CString& key, const CString& employee);
  void LoadAutoLoginFlag(const CString& key, const CString& employee);
  int GetSavedStatus(const CString& key, const CString& employee) const;
  void GetFirstEmployee(const CString& key, CString& employee) const;
  CString GetSavedLogo() const;
  LRESULT OnAccountPicked(WPARAM item, LPARAM listKind);
  LRESULT OnAccountForget(WPARAM record, LPARAM);
  void SaveLoginInfo();
  void InitUserSettings();
  void LoadSounds();
  void RegisterHotKeys();

  // ---- receive-dispatch thread and login-time loaders (login/receive_dispatcher.cpp,
  //      login/login_loaders.cpp, login/early_messages.cpp) ----
  //
  // The receive-dispatch thread (argument: the dialog) takes every packet
  // the main link and the report link post, calls its handler (a loader
  // below, a main-window handler, or a fixed action), frees the packet and
  // sets the reply event. It ends, returning 0, when its loop receives
  // WM_QUIT. Packets of the report link other than 2486 are dropped; a
  // report link's loss starts nothing. Code 58 closes the main link, so
  // a wait for an answer on it also ends on IsForcedLogout().
  //
  // The main window takes the early person queue (WM_GET_PENDING_CHATS)
  // while its window is created, before it is published with SetMainWnd;
  // what the early queues still hold when the dispatch thread first sees
  // the main window is delivered by that thread (early_messages.cpp).
  //
  // What the session's waits read after the reply event (each written
  // before the reply event is set):
  //   AnswerCount(6 | 2075 | 2443)  how many answers of that code arrived:
  //                                 a wait for one ends only when its count
  //                                 moved, never on a push of another code
  //   MainLinkLossCount()           losses of the main link so far
  //   LastHandledCode()             the code of the last packet handled
  //   GetLoginResultCode()          the login answer's result (-9: empty)
  //   GetLoginServer()/...          the lookup answer
  static UINT DispatchThreadProc(LPVOID dlg);

  // Login-time data loaders, one per code; those returning bool say
  // whether their load step may be marked.
  bool OnLoginReply(CString& body);           // 6
  void OnServerLookupReply(CString& body);    // 2075
  bool OnCompanyFriendList(CString& body);    // 2093
  void OnCompanyFriendGroups(CString& body);  // 2094
  void OnFriendGroupList(CString& body);      // 2091
  bool OnFriendList(CString& body);           // 2092
  void OnDepartmentList(CString& body);       // 2096
  void OnMemberList(CString& body);           // 2097
  void OnCompanyList(CString& body);          // 2163
  void OnAllDepartmentsText(CString& body);   // 2164
  void OnAllMembersText(CString& body);       // 2165
  void OnBusinessLevel(CString& body);        // 2166
  void OnGroupList(CString& body);            // 2349
  void OnGroupMemberList(CString& body);      // 2350
  void OnRecentContacts(CString& body);       // 2432
  bool OnCompanyContactList(CString& body);   // 2095
  void OnModuleRights(CString& body);         // 2422
  void OnModuleList(CString& body);           // 2423
  void OnDepartmentRows(CString& body);       // 2459
  void OnCompanyRows(CString& body);          // 2460
  void OnDealInfo(CString& body);             // 2476
  void OnParamLimits(CString& body);          // 2488
  void OnPartnerGroupsText(CString& body);    // 2520
  void OnPartnerCompaniesText(CString& body);  // 2522
  void OnPartnerContactsText(CString& body);   // 2524
  // Presence forwarders and chat messages.
  void OnUserOffline(CString& account, __int64& id);                             // 11
  void OnContactStatusNotice(CString& body, CString& account, __int64& id);      // 13
  void OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length,
                       const CString& kind);                                    // 14, 2414
  void OnGroupChatMsg(CString& account, __int64& id, const char* raw, int length);  // 2348
  // Marks a load step; the last of the fourteen closes the waiting window
  // and sets the all-loaded event.
  void SetLoadStep(int step);

  // Before each sign-in attempt: the counters of the multi-message codes
  // back to 0.
  void ResetLoadCounters();
  int AnswerCount(WORD code) const;
  int MainLinkLossCount() const { return m_nMainLinkLosses.load(); }
  int LastHandledCode() const { return m_nLastCode.load(); }
  int GetLoginResultCode() const { return m_nLoginResult; }
  const CString& GetLoginServer() const { return m_strLoginServer; }
  WORD GetLoginPort() const { return m_nLoginPort; }
  const CString& GetSecondServer() const { return m_strSecondServer; }
  WORD GetSecondPort() const { return m_nSecondPort; }
  int GetBusinessLevel() const { return m_nBusinessLevel; }
  const CString& GetModuleListText() const { return m_strModuleList; }
  // Set when the main link is lost while the main window exists; the
  // reconnect clears it.
  bool IsReconnecting() const { return m_bReconnecting.load(); }
  void SetReconnecting(bool reconnecting) { m_bReconnecting.store(reconnecting); }
  bool IsForcedLogout() const { return m_bForcedLogout; }

  // ---- login session (login/login_session.cpp) ----
  //
  // The login thread runs one attempt: lookup, folders and database, login,
  // then the wait for the login-time data; it reports the outcome with
  // WM_LOGIN_RESULT. Each of its waits ends only on the answer it waits for
  // (AnswerCount moved), on the cancel flag, on the loss of the main link
  // (MainLinkLossCount moved: the attempt ends at once with "网络连接失败!")
  // or when the program ends (SetSessionStopping). A re-login (2443) is
  // answered by 2443 or by a login answer (6); it resets the load counters
  // and steps and starts the login-time lists afresh, keeping the old
  // records until the session ends, as the main window may point into them.
  //
  // Results of LookupServer and SendLogin.
  static constexpr int kRequestCancelled = 1;
  static constexpr int kRequestAnswered = 2;
  static constexpr int kRequestNoConnection = 3;  // cannot connect, or the link was lost
  static constexpr int kRequestNoAnswer = 4;
  // Results of TryLogin; with kTryShowMessage the box to show is in *message.
  static constexpr int kTrySignedIn = 0;
  static constexpr int kTryShowMessage = 1;
  static constexpr int kTryNothing = -1;
  // Outcome kinds of WM_LOGIN_RESULT (lParam).
  static constexpr LPARAM kLoginFailed = 1;  // wParam: a heap ZqMsgBox the handler deletes, or 0
  static constexpr LPARAM kLoginForcedOut = 2;
  static constexpr LPARAM kLoginIncomplete = 3;
  static constexpr LPARAM kLoginSucceeded = 4;

  static UINT LoginThreadProc(LPVOID dlg);
  int TryLogin(std::unique_ptr<ZqMsgBox>* message);
  int LookupServer(const CString& account);
  bool CreateUserFolders();
  int SendLogin();
  bool IsAllLoaded();
  LRESULT OnLoginResult(WPARAM box, LPARAM kind);
  LRESULT OnLoginCancelled(WPARAM wParam);
  bool SendStatus();
  bool SendMacAddress();
  static bool GetMacAddress(CString& address);
  bool ReLogin();
  static UINT ReconnectThreadProc(LPVOID dlg);
  LRESULT OnReconnect();
  // First step of every attempt (the session calls it from PrepareLogin).
  void ClearPreviousAttempt();
  // The program ends: every wait of the session's threads gives up.
  void SetSessionStopping() { m_bSessionStopping.store(true); }
  bool IsSessionStopping() const { return m_bSessionStopping.load(); }
  bool IsAutoReconnect() const { return m_bAutoReconnect.load(); }
  void SetAutoReconnect(bool automatic) { m_bAutoReconnect.store(automatic); }
  const CString& GetLookupAddress() const { return m_strLookupAddress; }

  // ---- what the login session and the tests use ----
  void SetLoginSession(std::unique_ptr<ILoginSession> session) { m_pSession = std::move(session); }
  ILoginSession* GetLoginSession() const { return m_pSession.get(); }
  MainWndSession* GetMainWnd() const { return m_pMainWnd; }
  // Publishes the main window once its window exists: for the dispatch
  // routes and, under the lock the early queues use, for chat messages.
  void SetMainWnd(MainWndSession* wnd);
  IServerLink* GetMainLink() const { return m_pMainLink.get(); }
  IServerLink* GetReportLink() const { return m_pReportLink.get(); }
  CLoginWaiting* GetWaitingWnd() const { return m_pWaiting.get(); }
  std::unique_ptr<CLoginWaiting>& WaitingWnd() { return m_pWaiting; }
  HANDLE GetReplyEvent() const { return m_hReply; }
  HANDLE GetQuitEvent() const { return m_hQuit; }
  HANDLE GetAllLoadedEvent() const { return m_hAllLoaded; }
  HANDLE GetLoadStepEvent(int step) const { return m_hLoadSteps[static_cast<size_t>(step)]; }
  const std::vector<SavedBoss*>& GetSavedBosses() const { return m_Bosses; }
  const CString& GetSelectedKey() const { return m_strSelectedKey; }
  bool HasServerRow() const { return m_bServerRow; }
  ServerConfigRow& GetServerRow() { return m_ServerRow; }
  define_by_wmk::VoiceInfo* GetVoiceInfo() const { return m_pVoice.get(); }
  const CString& GetTitleText() const { return m_strTitle; }
  void SetSessionPassword(const CString& password) { m_strPassword = password; }
  const CString& GetSessionPassword() const { return m_strPassword; }
  bool IsCancelled();
  void SetCancelled(bool cancelled);
  platform::kernel::CriticalSection& GetCancelLock() { return m_CancelLock; }

  ZqEdt& GetBossEdit() { return m_BossEdt; }
  ZqEdt& GetEmployeeEdit() { return m_EmployeeEdt; }
  ZqEdt& GetPasswordEdit() { return m_PasswordEdt; }
  LogInfoList& GetBossList() { return m_BossList; }
  LogInfoList& GetEmployeeList() { return m_EmployeeList; }
  CWnd* GetBossDropDown() const { return m_pBossFrame; }
  CWnd* GetEmployeeDropDown() const { return m_pEmployeeFrame; }
  CCheckButton& GetRememberCheck() { return m_RememberChk; }
  CCheckButton& GetAutoLoginCheck() { return m_AutoLoginChk; }
  ZqBtimapBtn& GetLoginButton() { return m_LoginBtn; }
  CRect GetStatusRect() const { return m_rcStatus; }
  CRect GetNetSettingsRect() const { return m_rcNetSet; }
  CRect GetRegisterRect() const { return m_rcRegister; }
  bool IsStatusHover() const { return m_bStatusHover; }

  // The per-account lock's name: account text, "?", employee number.
  static CString AccountLockName();
  // The address of the registration web page (a setting).
  static CString RegisterPageUrl();
  // The window title for an edition suffix.
  static CString TitleForEdition(const CString& suffix);
  // How the process ends when the dialog is closed (tests replace it).
  static void SetProcessEnder(std::function<void(int)> ender);

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnClose() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  void CreateTemplateControls();
  void RegisterHandlers();
  void ToggleBossDropDown();
  void ToggleEmployeeDropDown();
  void HideDropDowns();
  void ShowDropDown(CWnd* frame, bool show);
  bool IsDropDownVisible(CWnd* frame) const;
  void OnAutoLoginCheck();
  void SetStatus(int status);
  void OnEmployeeChange();
  void OnTypeAheadPoll();
  LRESULT OnTypeAhead(WPARAM text, LPARAM);
  LRESULT OnCopyData(WPARAM, LPARAM data);
  void OpenStatusMenu();
  void ReleaseAccountLock();
  void FreeSavedAccounts();
  void ReloadPicture();
  void RepaintStatusBox();
  static CString KeyPart(const CString& key);

  // Controls.
  ZqEdt m_BossEdt;
  ZqEdt m_EmployeeEdt;
  ZqEdt m_PasswordEdt;
  LogInfoList m_BossList;
  LogInfoList m_EmployeeList;
  ZqBtimapBtn m_BossBtn;
  ZqBtimapBtn m_EmployeeBtn;
  ZqBtimapBtn m_LoginBtn;
  CCheckButton m_RememberChk;
  CCheckButton m_AutoLoginChk;
  CStaticText m_NetSetStatic;
  CStaticText m_ForgetStatic;
  CStaticText m_SepStatic;
  CStaticText m_RegisterStatic;
  CWnd* m_pBossFrame = nullptr;
  CWnd* m_pEmployeeFrame = nullptr;

  // Lookup server and module list.
  CString m_strLookupAddress;
  CString m_strLookupPort;
  CString m_strModuleList;
  // Published by the UI thread as soon as the object exists, before its
  // window is made (what the server sends meanwhile is posted to the window
  // once it has a handle); read by the receive-dispatch thread.
  std::atomic<MainWndSession*> m_pMainWnd{nullptr};
  std::unique_ptr<IServerLink> m_pMainLink;
  std::unique_ptr<IServerLink> m_pReportLink;
  HANDLE m_hReply = nullptr;
  CString m_strLoginServer;
  WORD m_nLoginPort = 0;
  CString m_strSecondServer;
  WORD m_nSecondPort = 0;
  HANDLE m_hQuit = nullptr;
  std::array<HANDLE, kLoadSteps> m_hLoadSteps{};

  // Remembered accounts and the server configuration row.
  std::vector<SavedBoss*> m_Bosses;
  CString m_strSelectedKey;
  ServerConfigRow m_ServerRow;
  bool m_bServerRow = false;

  CString m_strPassword;
  int m_nLoginResult = 0;
  std::unique_ptr<define_by_wmk::VoiceInfo> m_pVoice;
  int m_nReconnectMs = 30000;
  std::unique_ptr<CLoginWaiting> m_pWaiting;

 public:
  // Objects received before the main window existed (filled by the
  // receive-dispatch thread). m_PendingChats is guarded by m_EarlyLock: the
  // dispatch thread appends to it while the main window, being created on
  // the UI thread, takes what it holds (TakeEarlyChats).
  std::list<PendingChatMsg*> m_PendingChats;       // guarded by m_EarlyLock
  // The main window once its window exists: chat messages are queued until
  // then.
  MainWndSession* m_pChatWnd = nullptr;            // guarded by m_EarlyLock
  std::list<PendingChatMsg*> m_PendingGroupChats;  // guarded by m_EarlyLock
  std::list<CString*> m_PendingTexts;
  std::atomic<bool> m_bForcedLogout{false};

 private:
  HANDLE m_hAllLoaded = nullptr;
  bool m_bCancel = false;
  platform::kernel::CriticalSection m_CancelLock;

  COLORREF m_crLink = RGB(6, 113, 168);
  CRect m_rcNetSet, m_rcForget, m_rcRegister, m_rcPicture, m_rcBossArea, m_rcEmployeeArea, m_rcStatus,
      m_rcPasswordArea, m_rcStatusLabel, m_rcBossLabel, m_rcEmployeeLabel, m_rcPasswordLabel;
  bool m_bStatusHover = false;
  CBitmap m_Picture;
  ZqMnuImageList m_StatusImages;
  CFont m_EditFont;
  CFont m_LinkFont;
  int m_nBusinessLevel = 0;
  CString m_strTitle;
  std::atomic<bool> m_bAutoReconnect{true};
  bool m_bTyping = false;
  // A password typed since the last key in the employee field: the
  // type-ahead keeps it (never empties it or fills a remembered one over it).
  bool m_bPasswordTyped = false;
  bool m_bBusy = false;
  DWORD m_dwLastKey = 0;
  bool m_bErrorShown = false;

  HICON m_hArrow = nullptr;
  HICON m_hDefaultPicture = nullptr;
  HICON m_hLogo = nullptr;
  HICON m_hStatusIcons[5] = {};
  std::unique_ptr<ILoginSession> m_pSession;

  // ---- receive-dispatch thread and login-time loaders ----
  void DispatchPacket(MSG& msg);
  // WM_GET_PENDING_CHATS and WM_GET_PENDING_ITEMS: move the early person or
  // group messages, under the lock, into the list handed to the main
  // window (its replay alone touches it from then on; the main window
  // deletes what it takes, the dialog what is left).
  std::list<PendingChatMsg*>& TakeEarlyChats();
  std::list<PendingChatMsg*>& TakeEarlyGroupChats();
  platform::kernel::CriticalSection m_EarlyLock;
  std::list<PendingChatMsg*> m_HandedChats;
  std::list<PendingChatMsg*> m_HandedGroupChats;
  void DeliverPersonMsg(MainWndSession* wnd, PendingChatMsg& item);
  static void DeliverGroupMsg(MainWndSession* wnd, PendingChatMsg& item);

  std::atomic<int> m_nLookupAnswers{0};   // 2075 answers (the lookup's wait)
  std::atomic<int> m_nLoginAnswers{0};    // 6 answers (the login's wait)
  std::atomic<int> m_nReLoginAnswers{0};  // 2443 answers (the re-login's wait)
  std::atomic<int> m_nMainLinkLosses{0};
  std::atomic<int> m_nLastCode{0};
  std::atomic<bool> m_bReconnecting{false};
  // Counters of the codes that come in several messages.
  std::atomic<int> m_nFriendLists{0};
  std::atomic<int> m_nCompanyFriendLists{0};
  std::atomic<int> m_nPartnerCompanyTexts{0};
  std::atomic<int> m_nPartnerContactTexts{0};
  std::atomic<int> m_nPartnerBindings{0};

  // ---- login session ----
  // Waits for the reply event until answered() holds; false on the time-out,
  // the cancel flag, a loss of the main link after linkLosses, or the end of
  // the program. *lost tells whether the link was lost.
  bool WaitForAnswer(const std::function<bool()>& answered, DWORD ms, int linkLosses, bool* lost);
  // Waits up to ms for the quit event or the end of the program: true when
  // the thread is to end.
  bool WaitForQuit(DWORD ms);
  // Makes the message of a network failure once per press of the login button.
  bool TakeErrorShown();
  ZqMsgBox* NewMessageBox(const char* utf8Text, int kind);

  std::atomic<bool> m_bSessionStopping{false};
  int m_nLoginLinkLosses = 0;  // main-link losses counted when the login was sent (login thread)
};
