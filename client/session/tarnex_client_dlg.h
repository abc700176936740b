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
#include "client/session/login/receive_dispatcher.h"
#include "client/session/login_dlg_look.h"
#include "client/session/login_handoff.h"
#include "client/session/login_host.h"
#include "protocol/login_records.h"
#include "client/session/login_waiting.h"
#include "protocol/saved_accounts.h"
#include "client/session/server_link.h"
#include "client/session/type_ahead.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Ebbrin/log_info_list.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"
#include "platform/kernel/kernel.h"

class LoginSession;
class MainWndSession;
class ZqMsgBox;

constexpr UINT WM_GET_PENDING_CHATS = WM_USER + 671;
constexpr UINT WM_GET_PENDING_ITEMS = WM_USER + 672;

// The server configuration row (WLCSPZB).
struct ServerConfigRow {
  CString proxyAddress;
  CString proxyPort;
  CString ownAddress;
  CString ownPort;
  CString loginType;
  bool loaded = false;  // the row was read from the saved-login file
};

// The login dialog's template (dialog 102): its controls, the status menu's
// commands and the dialog's timers.
struct LoginDlgIds {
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
};

// One drop-down of remembered accounts: its list and the scroll-bar frame
// the dialog shows and hides in its place (the list itself without one).
class AccountDropDown {
 public:
  explicit AccountDropDown(LogInfoList& list) : list_(list) {}
  void SetFrame(CWnd* frame) { frame_ = frame != nullptr ? frame : &list_; }
  CWnd* Frame() const { return frame_; }
  bool IsVisible() const {
    return frame_ != nullptr && frame_->GetSafeHwnd() != nullptr && (frame_->GetStyle() & WS_VISIBLE) != 0;
  }
  void Show(bool show) {
    if (frame_ == nullptr || frame_->GetSafeHwnd() == nullptr) return;
    frame_->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (frame_ != &list_ && list_.GetSafeHwnd() != nullptr) list_.ShowWindow(show ? SW_SHOW : SW_HIDE);
  }

 private:
  LogInfoList& list_;
  CWnd* frame_ = nullptr;
};

class CTarnexClientDlg : public ZqBaseDlg, public LoginDlgIds, private LoginDlgLook {
 public:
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

  // ---- login-time loaders and the login session ----
  //
  // The protocol runs in the login session (login/login_session.h) and the
  // receive-dispatch thread (login/receive_dispatcher.h); the members below
  // are their entry points on the dialog. The dialog hands the session the
  // password as it was typed when the login button is pressed, and shows
  // the outcomes the session posts (WM_LOGIN_RESULT).
  bool OnLoginReply(CString& body) { return m_Dispatcher.Loaders().OnLoginReply(body); }
  void OnServerLookupReply(CString& body) { m_Dispatcher.Loaders().OnServerLookupReply(body); }
  bool OnCompanyFriendList(CString& body) { return m_Dispatcher.Loaders().OnCompanyFriendList(body); }
  void OnCompanyFriendGroups(CString& body) { m_Dispatcher.Loaders().OnCompanyFriendGroups(body); }
  void OnFriendGroupList(CString& body) { m_Dispatcher.Loaders().OnFriendGroupList(body); }
  bool OnFriendList(CString& body) { return m_Dispatcher.Loaders().OnFriendList(body); }
  void OnDepartmentList(CString& body) { m_Dispatcher.Loaders().OnDepartmentList(body); }
  void OnMemberList(CString& body) { m_Dispatcher.Loaders().OnMemberList(body); }
  void OnCompanyList(CString& body) { m_Dispatcher.Loaders().OnCompanyList(body); }
  void OnAllDepartmentsText(CString& body) { m_Dispatcher.Loaders().OnAllDepartmentsText(body); }
  void OnAllMembersText(CString& body) { m_Dispatcher.Loaders().OnAllMembersText(body); }
  void OnBusinessLevel(CString& body) { m_Dispatcher.Loaders().OnBusinessLevel(body); }
  void OnGroupList(CString& body) { m_Dispatcher.Loaders().OnGroupList(body); }
  void OnGroupMemberList(CString& body) { m_Dispatcher.Loaders().OnGroupMemberList(body); }
  void OnRecentContacts(CString& body) { m_Dispatcher.Loaders().OnRecentContacts(body); }
  bool OnCompanyContactList(CString& body) { return m_Dispatcher.Loaders().OnCompanyContactList(body); }
  void OnModuleRights(CString& body) { m_Dispatcher.Loaders().OnModuleRights(body); }
  void OnModuleList(CString& body) { m_Dispatcher.Loaders().OnModuleList(body); }
  void OnDepartmentRows(CString& body) { m_Dispatcher.Loaders().OnDepartmentRows(body); }
  void OnCompanyRows(CString& body) { m_Dispatcher.Loaders().OnCompanyRows(body); }
  void OnDealInfo(CString& body) { m_Dispatcher.Loaders().OnDealInfo(body); }
  void OnParamLimits(CString& body) { m_Dispatcher.Loaders().OnParamLimits(body); }
  void OnPartnerGroupsText(CString& body) { m_Dispatcher.Loaders().OnPartnerGroupsText(body); }
  void OnPartnerCompaniesText(CString& body) { m_Dispatcher.Loaders().OnPartnerCompaniesText(body); }
  void OnPartnerContactsText(CString& body) { m_Dispatcher.Loaders().OnPartnerContactsText(body); }
  void OnUserOffline(CString& account, __int64& id) { m_Dispatcher.Early().OnUserOffline(account, id); }
  void OnContactStatusNotice(CString& body, CString& account, __int64& id) {
    m_Dispatcher.Early().OnContactStatusNotice(body, account, id);
  }
  void OnPersonChatMsg(CString& account, __int64& id, const char* raw, int length, const CString& kind) {
    m_Dispatcher.Early().OnPersonChatMsg(account, id, raw, length, kind);
  }
  void OnGroupChatMsg(CString& account, __int64& id, const char* raw, int length) {
    m_Dispatcher.Early().OnGroupChatMsg(account, id, raw, length);
  }
  void SetLoadStep(int step) { m_Dispatcher.Loaders().SetLoadStep(step); }
  bool IsAllLoaded() { return m_Dispatcher.Loaders().IsAllLoaded(); }

  int TryLogin(std::unique_ptr<ZqMsgBox>* message);
  int LookupServer(const CString& account);
  bool CreateUserFolders();
  int SendLogin();
  LRESULT OnLoginResult(WPARAM box, LPARAM kind);
  LRESULT OnLoginCancelled(WPARAM wParam);
  bool SendStatus();
  bool SendMacAddress();
  static bool GetMacAddress(CString& address);
  bool ReLogin();
  LRESULT OnReconnect();

  // ---- what the tests and the main window's start-up use ----
  // The dialog as the login session sees it.
  LoginHost& Host() { return m_Host; }
  ILoginSession* GetLoginSession() const { return m_pSession.get(); }
  IServerLink* GetMainLink() const { return m_pMainLink.get(); }
  IServerLink* GetReportLink() const { return m_pReportLink.get(); }
  CLoginWaiting* GetWaitingWnd() const { return m_pWaiting.get(); }
  MainWndSession* GetMainWnd() const { return m_Dispatcher.Early().MainWnd(); }
  // Publishes the main window once its window exists: for the dispatch
  // routes and, under the lock the early queues use, for chat messages.
  void SetMainWnd(MainWndSession* wnd) { m_Dispatcher.Early().SetMainWnd(wnd); }
  // A new waiting window in place of the previous one, made over `place`
  // and then published to the session; null when it could not be made.
  CLoginWaiting* MakeWaitingWnd(const CRect& place);
  HANDLE GetReplyEvent() const { return m_Dispatcher.GetReplyEvent(); }
  HANDLE GetLoadStepEvent(int step) const { return m_Dispatcher.Loaders().GetLoadStepEvent(step); }
  const std::vector<SavedBoss*>& GetSavedBosses() const { return m_Bosses; }
  ServerConfigRow& GetServerRow() { return m_ServerRow; }
  define_by_wmk::VoiceInfo* GetVoiceInfo() const { return m_pVoice.get(); }
  void SetSessionPassword(const CString& password) { m_strPassword = password; }

  ZqEdt& GetBossEdit() { return m_BossEdt; }
  ZqEdt& GetEmployeeEdit() { return m_EmployeeEdt; }
  ZqEdt& GetPasswordEdit() { return m_PasswordEdt; }
  LogInfoList& GetBossList() { return m_BossList; }
  LogInfoList& GetEmployeeList() { return m_EmployeeList; }
  CWnd* GetEmployeeDropDown() const { return m_EmployeeDropDown.Frame(); }
  CCheckButton& GetRememberCheck() { return m_RememberChk; }
  CCheckButton& GetAutoLoginCheck() { return m_AutoLoginChk; }
  ZqBtimapBtn& GetLoginButton() { return m_LoginBtn; }
  CRect GetNetSettingsRect() const { return m_rcNetSet; }
  CRect GetRegisterRect() const { return m_rcRegister; }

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
  void OnAutoLoginCheck();
  void SetStatus(int status);
  LRESULT OnCopyData(WPARAM, LPARAM data);
  void OpenStatusMenu();
  void ReleaseAccountLock();
  void FreeSavedAccounts();
  void ReloadPicture();
  void RepaintStatusBox();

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
  AccountDropDown m_BossDropDown{m_BossList};
  AccountDropDown m_EmployeeDropDown{m_EmployeeList};

  // The receive-dispatch side: the loaders, the early messages and what
  // the session's waits read.
  LoginHost m_Host{*this, m_Dispatcher};
  ReceiveDispatcher m_Dispatcher{m_Host};
  std::unique_ptr<IServerLink> m_pMainLink;
  std::unique_ptr<IServerLink> m_pReportLink;

  // Remembered accounts and the server configuration row.
  std::vector<SavedBoss*> m_Bosses;
  CString m_strSelectedKey;
  ServerConfigRow m_ServerRow;

  CString m_strPassword;
  std::unique_ptr<define_by_wmk::VoiceInfo> m_pVoice;
  std::unique_ptr<CLoginWaiting> m_pWaiting;

  CString m_strTitle;
  EmployeeTypeAhead m_TypeAhead;

  std::unique_ptr<ILoginSession> m_pSession;

  // Drops the waiting window (the session forgets it first).
  void DropWaitingWnd();
};
