// CTarnexClientDlg: the login window and, for the whole run, the
// application's main window object. The user types a BOSS number, an
// employee number and a password, picks a presence and signs in; the
// dialog checks the input, takes the per-account lock and hands the sign-in
// to the login session (login_handoff.h). It keeps the remembered accounts
// and the server configuration row, loads the user's settings, sounds and
// hot keys after a sign-in, and ends the process when it is closed.
#pragma once

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "client/session/dialog_controls.h"
#include "client/session/login_handoff.h"
#include "client/session/login_records.h"
#include "client/session/login_waiting.h"
#include "client/session/saved_accounts.h"
#include "client/session/server_link.h"
#include "client/session/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Ebbrin/log_info_list.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/kernel/kernel.h"

class CMainWnd;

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

  // ---- what the login session and the tests use ----
  void SetLoginSession(std::unique_ptr<ILoginSession> session) { m_pSession = std::move(session); }
  ILoginSession* GetLoginSession() const { return m_pSession.get(); }
  CMainWnd* GetMainWnd() const { return m_pMainWnd; }
  void SetMainWnd(CMainWnd* wnd) { m_pMainWnd = wnd; }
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
  CMainWnd* m_pMainWnd = nullptr;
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
  // receive-dispatch thread).
  std::list<PendingChatMsg*> m_PendingChats;
  std::list<PendingChatMsg*> m_PendingGroupChats;
  std::list<CString*> m_PendingTexts;
  std::list<define_by_wmk::MsgItemInfo*> m_PendingItems;
  bool m_bForcedLogout = false;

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
  bool m_bAutoReconnect = true;
  bool m_bTyping = false;
  bool m_bBusy = false;
  DWORD m_dwLastKey = 0;
  bool m_bErrorShown = false;

  HICON m_hArrow = nullptr;
  HICON m_hDefaultPicture = nullptr;
  HICON m_hLogo = nullptr;
  HICON m_hStatusIcons[5] = {};
  std::unique_ptr<ILoginSession> m_pSession;
};
