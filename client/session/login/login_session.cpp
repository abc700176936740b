#include "client/session/login/login_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "outside/Fulbray/zq_msg_box.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

// How often the session's waits look at the cancel, stopping and link-lost
// states while nothing wakes them.
constexpr DWORD kPollMs = 50;

DWORD LookupWaitMs() { return platform::settings::TimeoutMs("login_lookup_reply", 20000); }
DWORD LoginWaitMs() { return platform::settings::TimeoutMs("login_reply", 20000); }
DWORD LoadWaitMs() { return platform::settings::TimeoutMs("login_data_wait", 120000); }
DWORD ReLoginWaitMs() { return platform::settings::TimeoutMs("relogin_reply", 20000); }
DWORD ReconnectPollMs() { return platform::settings::TimeoutMs("reconnect_quit_poll", 500); }
DWORD ReconnectIntervalMs(int defaultMs) {
  return platform::settings::TimeoutMs("reconnect_interval", static_cast<DWORD>(defaultMs));
}

// ---- texts -------------------------------------------------------------------

constexpr char kNetworkFailed[] = "网络连接失败!";
constexpr char kCheckServer[] = "请检查单位号或服务器IP是否输入正确!";
constexpr char kFolderFailed[] = "创建文件夹失败!";
constexpr char kDbFailed[] = "打开本地数据库失败!";
constexpr char kDataIncomplete[] = "获取信息失败!";
constexpr char kForcedLogout[] =
    "您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露.";

// The message of a refused login, by the result code of the login answer.
const char* LoginRefusalText(int code) {
  switch (code) {
    case -9: return "BOSS号或员工号不存在, 检查是否输入正确!";
    case -1: return "员工号不存在, 检查是否输入正确!";
    case -2: return "密码错误!";
    case -3: return "BOSS号不存在, 检查是否输入正确!";
    case -4: return "该账号被屏蔽, 请联系管理员!";
    default: return "信息异常!";
  }
}

// ---- the main window factory ------------------------------------------------------

struct MainWndFactoryHolder {
  std::mutex lock;
  MainWndFactory factory;
};

MainWndFactoryHolder& MainFactory() {
  static MainWndFactoryHolder holder;
  return holder;
}

// ---- packets -------------------------------------------------------------------

// Sends one packet from the signed-in account (sender id: the low 32 bits of
// the user id, or -1 before the login answer gave one), no receiver.
bool SendOwnPacket(IServerLink& link, WORD command, const CString& body, bool withUserId) {
  const char* data = body.GetString();
  PacketArgs args;
  args.command = command;
  args.body = &data;
  args.bodyLength = body.GetLength();
  args.fromAccount = g_SelfInfo.account.GetString();
  args.fromAccountLength = g_SelfInfo.account.GetLength();
  args.fromUserId = withUserId ? user_id::ToHeader(g_SelfInfo.userId) : -1;
  args.toAccount = nullptr;
  args.toAccountLength = 0;
  args.toUserId = -1;
  MsgPacket packet;
  if (packet.Pack(args) != 1) return false;
  return link.Send(packet.GetBuffer(), packet.GetLength()) != 0;
}

CString Decimal(long long value) {
  CString text;
  text.Format("%I64d", value);
  return text;
}

// ---- folders -------------------------------------------------------------------

CString WithoutTrailingBackslash(const CString& path) {
  CString trimmed = path;
  while (trimmed.GetLength() > 1 && trimmed[trimmed.GetLength() - 1] == '\\') {
    trimmed = trimmed.Left(trimmed.GetLength() - 1);
  }
  return trimmed;
}

// Who may read a folder that is made: the user alone (the user's own
// messages, pictures and files), or anyone the umask allows (program folders).
enum class FolderAccess { kUserOnly, kDefault };

// True when the folder exists or could be made.
bool EnsureFolder(const CString& path, FolderAccess access) {
  const CString folder = WithoutTrailingBackslash(path);
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFile(folder, &data);
  if (find != INVALID_HANDLE_VALUE && find != nullptr) {
    FindClose(find);
    return true;
  }
  const BOOL made = access == FolderAccess::kUserOnly ? platform::fs::CreatePrivateDirectory(folder)
                                                      : CreateDirectory(folder, nullptr);
  return made != FALSE;
}

// ---- the login-time lists ------------------------------------------------------

template <class Container>
void FreeRecords(Container& records) {
  for (auto* record : records) delete record;
  records.clear();
}

template <class Record>
void FreeGrouped(std::map<CString, std::list<Record*>*>& groups) {
  for (auto& [key, records] : groups) {
    if (records == nullptr) continue;
    FreeRecords(*records);
    delete records;
  }
  groups.clear();
}

void FreeDealRows(std::list<CString*>& rows) {
  for (CString* row : rows) delete[] row;
  rows.clear();
}

void FreeText(std::string*& text) {
  delete text;
  text = nullptr;
}

// The login-time texts kept for the main window's loaders.
std::array<std::string**, 7> KeptTexts() {
  return {&g_AllDepartmentsText,   &g_AllMembersText,       &g_PartnerGroupsText,
          &g_PartnerCompaniesText, &g_PartnerCompanyDetailsText, &g_PartnerContactsText,
          &g_PartnerContactDetailsText};
}

}  // namespace

// What re-logins took out of the globals, freed with the session.
class RetiredLoginData {
 public:
  RetiredLoginData() = default;
  ~RetiredLoginData() {
    FreeRecords(business_groups_);
    FreeRecords(company_friends_);
    FreeRecords(friend_groups_);
    FreeRecords(friends_);
    FreeRecords(departments_);
    FreeRecords(org_members_);
    FreeRecords(groups_);
    for (auto& map : partner_contacts_) FreeGrouped(map);
    for (auto& map : group_members_) FreeGrouped(map);
    FreeDealRows(deal_rows_);
    for (std::string* text : texts_) delete text;
  }
  RetiredLoginData(const RetiredLoginData&) = delete;
  RetiredLoginData& operator=(const RetiredLoginData&) = delete;

  // Moves the globals' login-time records here; the globals are left empty.
  void TakeFromGlobals() {
    business_groups_.splice(business_groups_.end(), g_BusinessGroups);
    company_friends_.splice(company_friends_.end(), g_CompanyFriends);
    friend_groups_.splice(friend_groups_.end(), g_FriendGroups);
    friends_.splice(friends_.end(), g_Friends);
    departments_.splice(departments_.end(), g_Departments);
    org_members_.insert(org_members_.end(), g_OrgMembers.begin(), g_OrgMembers.end());
    g_OrgMembers.clear();
    groups_.splice(groups_.end(), g_Groups);
    partner_contacts_.push_back(std::move(g_PartnerContacts));
    g_PartnerContacts.clear();
    group_members_.push_back(std::move(g_GroupMembers));
    g_GroupMembers.clear();
    deal_rows_.splice(deal_rows_.end(), g_DealInfoRows);
    g_CompanyIdTexts.clear();
    for (std::string** text : KeptTexts()) {
      if (*text != nullptr) texts_.push_back(*text);
      *text = nullptr;
    }
  }

 private:
  std::list<define_by_wmk::BusinessGroupInfo*> business_groups_;
  std::list<CompanyFriendInfo*> company_friends_;
  std::list<define_by_wmk::UserGroupInfo*> friend_groups_;
  std::list<FriendInfo*> friends_;
  std::list<DepartmentInfo*> departments_;
  std::vector<define_by_wmk::CMemberInfo*> org_members_;
  std::list<GroupItemInfo*> groups_;
  std::vector<PartnerContactMap> partner_contacts_;
  std::vector<GroupMemberMap> group_members_;
  std::list<CString*> deal_rows_;
  std::vector<std::string*> texts_;
};

void FreeLoginData() {
  FreeRecords(g_BusinessGroups);
  FreeRecords(g_CompanyFriends);
  FreeRecords(g_FriendGroups);
  FreeRecords(g_Friends);
  FreeRecords(g_Departments);
  FreeRecords(g_OrgMembers);
  FreeRecords(g_Groups);
  FreeGrouped(g_PartnerContacts);
  FreeGrouped(g_GroupMembers);
  FreeDealRows(g_DealInfoRows);
  g_CompanyIdTexts.clear();
  for (std::string** text : KeptTexts()) FreeText(*text);
}

void SetMainWndFactory(MainWndFactory factory) {
  std::lock_guard<std::mutex> guard(MainFactory().lock);
  MainFactory().factory = std::move(factory);
}

std::unique_ptr<MainWndSession> CreateMainWnd() {
  MainWndFactory factory;
  {
    std::lock_guard<std::mutex> guard(MainFactory().lock);
    factory = MainFactory().factory;
  }
  return factory ? factory() : nullptr;
}

void InstallLoginSession() {
  SetLoginSessionFactory([] { return std::make_unique<LoginSession>(); });
}

// ---- LoginSession ------------------------------------------------------------------

LoginSession::LoginSession() = default;

LoginSession::~LoginSession() {
  // The dialog calls Shutdown at its end; a session dropped without it still
  // stops its threads.
  if (dlg_ != nullptr) dlg_->SetSessionStopping();
  login_.Join();
  reconnect_.Join();
  if (dlg_ != nullptr) StopDispatcher(*dlg_);
}

void LoginSession::StartDispatcher(CTarnexClientDlg& dlg) {
  if (dispatch_ != nullptr) return;
  auto thread = std::make_unique<CWinThread>(&CTarnexClientDlg::DispatchThreadProc, &dlg);
  thread->m_bAutoDelete = FALSE;
  if (!thread->CreateThread()) return;
  dispatch_ = std::move(thread);
  dlg_ = &dlg;
  if (dlg.GetMainLink() != nullptr) dlg.GetMainLink()->SetNotifyThread(dispatch_.get());
  if (dlg.GetReportLink() != nullptr) dlg.GetReportLink()->SetNotifyThread(dispatch_.get());
}

void LoginSession::ClearPreviousAttempt(CTarnexClientDlg& dlg) {
  // A cancelled attempt's thread sees its cancel flag within one poll.
  login_.Join();
  dlg.ClearPreviousAttempt();
}

void LoginSession::StartLoginThread(CTarnexClientDlg& dlg) {
  login_.Join();
  if (dlg.IsSessionStopping()) return;
  login_.Start([&dlg] { CTarnexClientDlg::LoginThreadProc(&dlg); });
}

LRESULT LoginSession::OnLoginResult(CTarnexClientDlg& dlg, WPARAM wParam, LPARAM kind) {
  return dlg.OnLoginResult(wParam, kind);
}

LRESULT LoginSession::OnLoginCancelled(CTarnexClientDlg& dlg, WPARAM wParam) {
  return dlg.OnLoginCancelled(wParam);
}

LRESULT LoginSession::OnReconnect(CTarnexClientDlg& dlg) { return dlg.OnReconnect(); }

void LoginSession::StartReconnectThread(CTarnexClientDlg& dlg) { StartReconnect(dlg, true); }

bool LoginSession::StartReconnect(CTarnexClientDlg& dlg, bool automatic) {
  std::lock_guard<std::mutex> guard(reconnect_lock_);
  if (shut_down_ || reconnect_running_.load()) return false;
  reconnect_running_.store(true);
  dlg.SetAutoReconnect(automatic);
  // Start joins the previous run, which has already ended.
  const bool started = reconnect_.Start([this, &dlg] {
    CTarnexClientDlg::ReconnectThreadProc(&dlg);
    reconnect_running_.store(false);
  });
  if (!started) reconnect_running_.store(false);
  return started;
}

void LoginSession::RetireLoginData() {
  std::lock_guard<std::mutex> guard(retired_lock_);
  if (retired_ == nullptr) retired_ = std::make_unique<RetiredLoginData>();
  retired_->TakeFromGlobals();
}

void LoginSession::StopDispatcher(CTarnexClientDlg& dlg) {
  if (dispatch_ == nullptr) return;
  if (dlg.GetMainLink() != nullptr) dlg.GetMainLink()->SetNotifyThread(nullptr);
  if (dlg.GetReportLink() != nullptr) dlg.GetReportLink()->SetNotifyThread(nullptr);
  dispatch_->PostThreadMessage(WM_QUIT, 0, 0);
  // The dispatch thread may be sending to a window of this thread: keep
  // handling sent messages while waiting for it.
  while (platform::ui::PumpingWait(dispatch_->m_hThread, 2000) == WAIT_TIMEOUT) {
  }
  dispatch_.reset();
}

void LoginSession::Shutdown(CTarnexClientDlg& dlg) {
  dlg.SetSessionStopping();
  {
    std::lock_guard<std::mutex> guard(reconnect_lock_);
    shut_down_ = true;
  }
  login_.Join();
  reconnect_.Join();
  StopDispatcher(dlg);
  if (dlg.GetMainWnd() != nullptr) dlg.GetMainWnd()->StopWorkerThreads();
  for (Dorvane* store : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb, &g_OfficeLvDb}) {
    store->GetSqliteDb().CloseDatabase();
  }
}

// ---- the login dialog's session members --------------------------------------------

ZqMsgBox* CTarnexClientDlg::NewMessageBox(const char* utf8Text, int kind) {
  return new ZqMsgBox(CString(platform::text::GbkText(utf8Text)), 1, 0, kind, this);
}

bool CTarnexClientDlg::TakeErrorShown() {
  platform::kernel::ScopedLock guard(m_CancelLock);
  if (m_bErrorShown) return false;
  m_bErrorShown = true;
  return true;
}

bool CTarnexClientDlg::WaitForAnswer(const std::function<bool()>& answered, DWORD ms, int linkLosses,
                                     bool* lost) {
  *lost = false;
  const DWORD start = GetTickCount();
  for (;;) {
    if (answered()) return true;
    if (MainLinkLossCount() != linkLosses) {
      *lost = true;
      return false;
    }
    if (IsCancelled() || IsSessionStopping()) return false;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    WaitForSingleObject(m_hReply, std::min(ms - elapsed, kPollMs));
  }
}

bool CTarnexClientDlg::WaitForQuit(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (IsSessionStopping()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    if (m_hQuit != nullptr && WaitForSingleObject(m_hQuit, std::min(ms - elapsed, kPollMs)) == WAIT_OBJECT_0) {
      SetEvent(m_hQuit);  // the quit event stays set for whoever else watches it
      return true;
    }
    if (m_hQuit == nullptr) Sleep(std::min(ms - elapsed, kPollMs));
  }
}

void CTarnexClientDlg::ClearPreviousAttempt() {
  if (m_pMainLink) m_pMainLink->Close();
  ResetLoadCounters();
  FreeLoginData();
  m_nLoginResult = 0;
  m_bForcedLogout = false;
  SetCancelled(false);
  for (HANDLE step : m_hLoadSteps) {
    if (step != nullptr) ResetEvent(step);
  }
  if (m_hAllLoaded != nullptr) ResetEvent(m_hAllLoaded);
}

UINT CTarnexClientDlg::LoginThreadProc(LPVOID param) {
  auto* self = static_cast<CTarnexClientDlg*>(param);
  std::unique_ptr<ZqMsgBox> message;
  const int tried = self->TryLogin(&message);
  if (tried == kTryNothing) return 0;
  if (tried == kTryShowMessage) {
    platform::ui::PostOwnedMessage(self->GetSafeHwnd(), WM_LOGIN_RESULT, std::move(message), kLoginFailed);
    return 0;
  }
  // Signed in: wait for the login-time data.
  const DWORD limit = LoadWaitMs();
  const DWORD start = GetTickCount();
  bool lost = false;
  for (;;) {
    if (self->IsAllLoaded() || self->m_bForcedLogout.load()) break;
    if (self->IsCancelled() || self->IsSessionStopping()) return 0;
    if (self->MainLinkLossCount() != self->m_nLoginLinkLosses) {
      lost = true;
      break;
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= limit) break;
    WaitForSingleObject(self->m_hAllLoaded, std::min(limit - elapsed, kPollMs));
  }
  if (self->IsCancelled() || self->IsSessionStopping()) return 0;
  if (lost) {
    // The link went while the data came: the attempt ends at once.
    std::unique_ptr<ZqMsgBox> box(self->TakeErrorShown() ? self->NewMessageBox(kNetworkFailed, 18) : nullptr);
    platform::ui::PostOwnedMessage(self->GetSafeHwnd(), WM_LOGIN_RESULT, std::move(box), kLoginFailed);
    return 0;
  }
  const LPARAM kind = self->m_bForcedLogout.load() ? kLoginForcedOut
                      : self->IsAllLoaded()        ? kLoginSucceeded
                                                   : kLoginIncomplete;
  self->PostMessage(WM_LOGIN_RESULT, 0, kind);
  return 0;
}

int CTarnexClientDlg::TryLogin(std::unique_ptr<ZqMsgBox>* message) {
  // A network failure shows once per press of the login button.
  auto network_failure = [this, message](const char* text, int kind) {
    if (!TakeErrorShown()) return kTryNothing;
    message->reset(NewMessageBox(text, kind));
    return kTryShowMessage;
  };
  auto failure = [this, message](const char* text, int kind) {
    message->reset(NewMessageBox(text, kind));
    return kTryShowMessage;
  };
  switch (LookupServer(g_SelfInfo.account)) {
    case kRequestCancelled: return kTryNothing;
    case kRequestNoConnection: return network_failure(kNetworkFailed, 18);
    case kRequestNoAnswer: return network_failure(kCheckServer, 0);
    default: break;
  }
  if (IsCancelled() || IsSessionStopping()) return kTryNothing;
  if (!CreateUserFolders()) return failure(kFolderFailed, 19);
  if (!OpenLocalDb("tnkPerson.db")) return failure(kDbFailed, 20);
  {
    // Everybody offline, departments and groups disabled, until the fresh
    // login-time data arrives.
    std::vector<CString> args = {CString("1")};
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_UpdataAllState, &args);
  }
  switch (SendLogin()) {
    case kRequestCancelled: return kTryNothing;
    case kRequestNoConnection: return network_failure(kNetworkFailed, 18);
    case kRequestNoAnswer: return network_failure(kCheckServer, 0);
    default: break;
  }
  const int code = GetLoginResultCode();
  if (code == 0) return kTrySignedIn;
  return failure(LoginRefusalText(code), 0);
}

int CTarnexClientDlg::LookupServer(const CString& account) {
  CString address, port;
  GetLookupServer(address, port);
  CYarrickManage helper;
  m_strLookupAddress = helper.FromWWWGetIp(address);
  m_strLookupPort = port;
  m_strLoginServer.Empty();
  m_nLoginPort = 0;
  IServerLink* link = m_pMainLink.get();
  if (link == nullptr) return kRequestNoConnection;
  if (!link->Connect(m_strLookupAddress, PortFromText(port))) {
    link->Close();
    return kRequestNoConnection;
  }
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  const int answers = AnswerCount(MSG_USER_SERVERLOOKUP);
  const int losses = MainLinkLossCount();
  ResetEvent(m_hReply);
  SendAnonymousPacket(*link, MSG_USER_SERVERLOOKUP, account);
  bool lost = false;
  const bool answered = WaitForAnswer([this, answers] { return AnswerCount(MSG_USER_SERVERLOOKUP) != answers; },
                                      LookupWaitMs(), losses, &lost);
  link->Close();
  if (answered) return kRequestAnswered;
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  return lost ? kRequestNoConnection : kRequestNoAnswer;
}

bool CTarnexClientDlg::CreateUserFolders() {
  CurDirKeeper keeper;
  CYarrickManage helper;
  const CString program = helper.GetExeFilePath();
  const CString user = PerUserFolder();
  const std::pair<CString, FolderAccess> folders[] = {{user, FolderAccess::kUserOnly},
                                                      {user + "MessageImage", FolderAccess::kUserOnly},
                                                      {user + "Temp", FolderAccess::kUserOnly},
                                                      {program + "copytemp\\", FolderAccess::kDefault},
                                                      {program + "httpTemp\\", FolderAccess::kDefault},
                                                      {program + "Image", FolderAccess::kDefault}};
  bool made = true;
  for (const auto& [folder, access] : folders) {
    if (!EnsureFolder(folder, access)) made = false;
  }
  return made;
}

int CTarnexClientDlg::SendLogin() {
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  if (m_strLoginServer.IsEmpty() || m_nLoginPort == 0) return kRequestNoAnswer;
  IServerLink* link = m_pMainLink.get();
  if (link == nullptr) return kRequestNoAnswer;
  if (!link->Connect(m_strLoginServer, m_nLoginPort)) {
    link->Close();
    return kRequestNoAnswer;
  }
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  CString password;
  m_PasswordEdt.GetWindowText(password);
  CString body;
  body += g_SelfInfo.account;
  body += kFieldSeparator;
  body += g_SelfInfo.employeeNumber;
  body += kFieldSeparator;
  body += password;
  body += kFieldSeparator;
  body += Decimal(g_LoginStatus);
  body += kFieldSeparator;
  const int answers = AnswerCount(MSG_USER_LOGIN);
  m_nLoginLinkLosses = MainLinkLossCount();
  ResetEvent(m_hReply);
  SendOwnPacket(*link, MSG_USER_LOGIN, body, false);
  bool lost = false;
  const bool answered = WaitForAnswer([this, answers] { return AnswerCount(MSG_USER_LOGIN) != answers; },
                                      LoginWaitMs(), m_nLoginLinkLosses, &lost);
  if (answered) return kRequestAnswered;
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  return lost ? kRequestNoConnection : kRequestNoAnswer;
}

bool CTarnexClientDlg::IsAllLoaded() {
  for (HANDLE step : m_hLoadSteps) {
    if (step == nullptr) return false;
  }
  return WaitForMultipleObjects(static_cast<DWORD>(m_hLoadSteps.size()), m_hLoadSteps.data(), TRUE, 0) !=
         WAIT_TIMEOUT;
}

LRESULT CTarnexClientDlg::OnLoginResult(WPARAM box, LPARAM kind) {
  std::unique_ptr<ZqMsgBox> message(reinterpret_cast<ZqMsgBox*>(box));
  if (kind != kLoginSucceeded) {
    ReleaseAccountLock();
    if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    if (IsCancelled()) return 0;
    if (kind == kLoginFailed) {
      if (message != nullptr) message->DoModal();
    } else if (kind == kLoginForcedOut) {
      std::unique_ptr<ZqMsgBox>(NewMessageBox(kForcedLogout, 0))->DoModal();
    } else if (kind == kLoginIncomplete) {
      if (m_pMainLink) m_pMainLink->Close();
      std::unique_ptr<ZqMsgBox>(NewMessageBox(kDataIncomplete, 21))->DoModal();
    }
    return 0;
  }
  g_SelfInfo.status = g_LoginStatus;
  g_SelfInfo.signedIn = true;
  m_PasswordEdt.GetWindowText(m_strPassword);
  SaveLoginInfo();
  if (m_pMainWnd != nullptr || IsCancelled()) return 0;
  StoreDefaultParamLimits(g_ParamLimits);
  std::unique_ptr<MainWndSession> wnd = CreateMainWnd();
  if (wnd != nullptr) {
    wnd->SetModuleListText(m_strModuleList);
    wnd->SetLoginDlg(this);
    wnd->SetSecondaryServer(m_strSecondServer, m_nSecondPort);
    wnd->SetMainClient(m_pMainLink.get());
    wnd->SetBusinessLevel(m_nBusinessLevel);
    // The object is kept before its window is made: what the server sends
    // once the window's start-up signs in the second link (the presence
    // batches) finds it, and is posted to the window.
    m_pMainWnd = wnd.get();
    if (!wnd->Create(MainWndSession::kTemplateId, this)) {
      m_pMainWnd = nullptr;
      wnd.reset();
    }
  }
  if (wnd == nullptr) {
    // No main window to show: the sign-in ends here.
    if (m_pMainLink) m_pMainLink->Close();
    ReleaseAccountLock();
    if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    return 0;
  }
  MainWndSession* main = wnd.release();
  SetMainWnd(main);  // its window exists: chat messages go to it now
  InitUserSettings();
  g_SelfInfo.signInPassword = m_strPassword;
  main->SetVoiceInfo(m_pVoice.get());
  {
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_GetSearchUrl, nullptr);
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    if (rows != nullptr && !rows->empty() && rows->front().size() >= 2) {
      g_SelfInfo.searchPageAddress = "http://" + rows->front()[0] + ":" + rows->front()[1] + "/search.aspx";
    }
  }
  CRect place;
  GetWindowRect(&place);
  if (m_pWaiting != nullptr) {
    if (m_pWaiting->GetSafeHwnd() != nullptr) {
      m_pWaiting->SendMessage(WM_CLOSE);
      if (m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->DestroyWindow();
    }
    place = m_pWaiting->GetWndRect();
    m_pWaiting.reset();
  }
  if (g_SysSetInfo.alwaysOnTop) main->SendMessage(WM_TOPMOST_TOGGLE);
  main->MoveWindow(&place);
  main->ShowWindow(SW_SHOW);
  SendStatus();
  SendMacAddress();
  return 0;
}

LRESULT CTarnexClientDlg::OnLoginCancelled(WPARAM wParam) {
  ShowWindow(SW_SHOW);
  if (wParam == 0) SetCancelled(true);
  if (m_pMainLink) m_pMainLink->Close();
  ReleaseAccountLock();
  return 0;
}

bool CTarnexClientDlg::SendStatus() {
  if (!m_pMainLink) return false;
  return SendOwnPacket(*m_pMainLink, MSG_USER_LOGINSTATUS, Decimal(g_SelfInfo.status), true);
}

bool CTarnexClientDlg::SendMacAddress() {
  if (!m_pMainLink) return false;
  CString address;
  GetMacAddress(address);
  CString body = address;
  body += kFieldSeparator;
  body += Decimal(g_SelfInfo.companyId);
  body += kFieldSeparator;
  return SendOwnPacket(*m_pMainLink, MSG_USER_MACREPORT, body, true);
}

// The network cards are the entries of the system's network-interface folder
// (a setting, so tests can point it elsewhere), in name order; a card answers
// with the permanent address in its "address" file. The loopback device and
// an all-zero address do not count.
bool CTarnexClientDlg::GetMacAddress(CString& address) {
  address.Empty();
  const std::filesystem::path cards(platform::settings::Value("network_card_folder", "/sys/class/net"));
  std::error_code error;
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(cards, error)) names.push_back(entry.path());
  if (error) return false;
  std::sort(names.begin(), names.end());
  for (const auto& card : names) {
    if (card.filename() == "lo") continue;
    std::ifstream file(card / "address");
    std::string text;
    if (!(file >> text)) continue;
    unsigned bytes[6] = {};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &bytes[4], &bytes[5], &tail) != 6) {
      continue;
    }
    if (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned b) { return b == 0; })) continue;
    address.Format("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return true;
  }
  return false;
}

bool CTarnexClientDlg::ReLogin() {
  IServerLink* link = m_pMainLink.get();
  if (link == nullptr) return false;
  link->Close();
  // The server sends the login-time data again: start the lists afresh. The
  // main window may still point into the old records, so they are kept.
  ResetLoadCounters();
  for (HANDLE step : m_hLoadSteps) {
    if (step != nullptr) ResetEvent(step);
  }
  if (auto* session = dynamic_cast<LoginSession*>(m_pSession.get())) session->RetireLoginData();
  if (m_strLoginServer.IsEmpty() || m_nLoginPort == 0) return false;
  if (!link->Connect(m_strLoginServer, m_nLoginPort)) return false;
  // The server answers a re-login with 2443 or with a login answer (6).
  const int relogins = AnswerCount(MSG_USER_RELOGIN);
  const int logins = AnswerCount(MSG_USER_LOGIN);
  const int losses = MainLinkLossCount();
  ResetEvent(m_hReply);
  SendOwnPacket(*link, MSG_USER_RELOGIN, Decimal(g_SelfInfo.status), true);
  bool lost = false;
  return WaitForAnswer(
      [this, relogins, logins] {
        return AnswerCount(MSG_USER_RELOGIN) != relogins || AnswerCount(MSG_USER_LOGIN) != logins;
      },
      ReLoginWaitMs(), losses, &lost);
}

UINT CTarnexClientDlg::ReconnectThreadProc(LPVOID param) {
  auto* self = static_cast<CTarnexClientDlg*>(param);
  const bool automatic = self->IsAutoReconnect();
  MainWndSession* wnd = self->GetMainWnd();
  DWORD delay = 0;
  // After a link loss the main window chooses the delay; the login dialog's
  // reason is marked on it while this thread runs.
  std::optional<MainWndSession::ReconnectReason> reason;
  bool quit = false;
  if (automatic && wnd != nullptr) {
    delay = static_cast<DWORD>(std::max(0, wnd->GetReconnectDelay()));
    reason.emplace(*wnd, MainWndSession::kReconnectByLoginDlg);
    quit = self->WaitForQuit(delay);
  }
  while (!quit) {
    if (self->ReLogin()) {
      self->SetReconnecting(false);
      break;
    }
    if (self->WaitForQuit(ReconnectPollMs())) break;
    quit = self->WaitForQuit(automatic ? delay : ReconnectIntervalMs(self->m_nReconnectMs));
  }
  return 0;
}

LRESULT CTarnexClientDlg::OnReconnect() {
  if (auto* session = dynamic_cast<LoginSession*>(m_pSession.get())) session->StartReconnect(*this, false);
  return 0;
}
