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
#include "client/session/local_files.h"
#include "client/session/login/login_loaders.h"
#include "client/session/login/receive_dispatcher.h"
#include "client/session/login_waiting.h"
#include "client/session/server_link.h"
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
  SectionLock lock;
  MainWndFactory factory;  // GUARDED_BY(lock)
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
  // By character: "誠" ends in the byte of '\'.
  while (trimmed.GetLength() > 1 && trimmed[trimmed.GetLength() - 1] == '\\' &&
         platform::fs::SplitPath(trimmed.str()).back().empty()) {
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
    {
      SectionGuard hold(g_ContactListsLock);
      business_groups_.splice(business_groups_.end(), g_BusinessGroups);
      company_friends_.splice(company_friends_.end(), g_CompanyFriends);
      friends_.splice(friends_.end(), g_Friends);
      partner_contacts_.push_back(std::move(g_PartnerContacts));
      g_PartnerContacts.clear();
      group_members_.push_back(std::move(g_GroupMembers));
      g_GroupMembers.clear();
      friend_groups_.splice(friend_groups_.end(), g_FriendGroups);
      departments_.splice(departments_.end(), g_Departments);
      groups_.splice(groups_.end(), g_Groups);
      deal_rows_.splice(deal_rows_.end(), g_DealInfoRows);
      g_CompanyIdTexts.clear();
    }
    {
      SectionGuard hold(g_OrgMembersLock);
      org_members_.insert(org_members_.end(), g_OrgMembers.begin(), g_OrgMembers.end());
      g_OrgMembers.clear();
    }
    SectionGuard hold(g_LoginTextsLock);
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
  {
    SectionGuard hold(g_ContactListsLock);
    FreeRecords(g_BusinessGroups);
    FreeRecords(g_CompanyFriends);
    FreeRecords(g_Friends);
    FreeGrouped(g_PartnerContacts);
    FreeGrouped(g_GroupMembers);
    FreeRecords(g_FriendGroups);
    FreeRecords(g_Departments);
    FreeRecords(g_Groups);
    FreeDealRows(g_DealInfoRows);
    g_CompanyIdTexts.clear();
  }
  {
    SectionGuard hold(g_OrgMembersLock);
    FreeRecords(g_OrgMembers);
  }
  SectionGuard hold(g_LoginTextsLock);
  for (std::string** text : KeptTexts()) FreeText(*text);
}

void SetMainWndFactory(MainWndFactory factory) {
  SectionGuard guard(MainFactory().lock);
  MainFactory().factory = std::move(factory);
}

std::unique_ptr<MainWndSession> CreateMainWnd() {
  MainWndFactory factory;
  {
    SectionGuard guard(MainFactory().lock);
    factory = MainFactory().factory;
  }
  return factory ? factory() : nullptr;
}

void InstallLoginSession() {
  SetLoginSessionFactory([] { return std::make_unique<LoginSession>(); });
}

// ---- LoginSession ------------------------------------------------------------------

LoginSession::LoginSession() : quit_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

LoginSession::~LoginSession() {
  // The dialog calls Shutdown at its end; a session dropped without it still
  // stops its threads.
  SetSessionStopping();
  login_.Join();
  reconnect_.Join();
  if (dlg_ != nullptr) StopDispatcher(*dlg_);
  if (quit_ != nullptr) CloseHandle(quit_);
}

void LoginSession::StartDispatcher(LoginHost& dlg) {
  if (dispatch_ != nullptr) return;
  dlg_ = &dlg;
  auto thread = std::make_unique<CWinThread>(&ReceiveDispatcher::ThreadProc, &dlg.Receiver());
  thread->m_bAutoDelete = FALSE;
  if (!thread->CreateThread()) return;
  dispatch_ = std::move(thread);
  // Set before the links deliver to the thread: their first message comes
  // after it.
  dlg.Receiver().SetReconnectStarter([this, &dlg] { StartReconnectThread(dlg); });
  if (dlg.MainLink() != nullptr) dlg.MainLink()->SetNotifyThread(dispatch_.get());
  if (dlg.ReportLink() != nullptr) dlg.ReportLink()->SetNotifyThread(dispatch_.get());
}

void LoginSession::ClearPreviousAttempt(LoginHost& dlg) {
  // A cancelled attempt's thread sees its cancel flag within one poll.
  login_.Join();
  if (dlg_ == nullptr) dlg_ = &dlg;
  if (dlg.MainLink() != nullptr) dlg.MainLink()->Close();
  FreeLoginData();
  dlg.Receiver().Loaders().ClearAttempt();
  dlg.Receiver().SetForcedLogout(false);
  SetCancelled(false);
}

void LoginSession::StartLoginThread(LoginHost& dlg, const LoginInput& input) {
  login_.Join();
  if (dlg_ == nullptr) dlg_ = &dlg;
  input_ = input;
  {
    SectionGuard guard(cancel_lock_);
    cancelled_ = false;
    error_shown_ = false;
  }
  if (IsSessionStopping()) return;
  login_.Start([this] { RunLogin(); });
}

LRESULT LoginSession::OnLoginCancelled(LoginHost& dlg, WPARAM wParam) {
  if (wParam == 0) SetCancelled(true);
  if (dlg.MainLink() != nullptr) dlg.MainLink()->Close();
  return 0;
}

LRESULT LoginSession::OnReconnect(LoginHost& dlg) {
  StartReconnect(dlg, false);
  return 0;
}

void LoginSession::StartReconnectThread(LoginHost& dlg) { StartReconnect(dlg, true); }

bool LoginSession::StartReconnect(LoginHost& dlg, bool automatic) {
  SectionGuard guard(reconnect_lock_);
  if (shut_down_) return false;
  if (dlg_ == nullptr) dlg_ = &dlg;
  if (reconnect_running_.load()) {
    // The user's own ask (his answer to a forced sign-out) may come while
    // the re-login the 58 ended still winds down: it runs once that has.
    if (automatic) return false;
    asked_again_ = true;
    return true;
  }
  reconnect_running_.store(true);
  auto_reconnect_.store(automatic);
  // Start joins the previous run, which has already ended.
  const bool started = reconnect_.Start([this] {
    for (;;) {
      const int signedInAt = RunReconnect();
      // The ask kept meanwhile is met when this run signed in and no 58
      // has come since.
      const bool out = signedInAt < 0 || dlg_->Receiver().KickCount() != signedInAt;
      SectionGuard hold(reconnect_lock_);
      if (!asked_again_ || !out || shut_down_ || IsSessionStopping()) {
        asked_again_ = false;
        reconnect_running_.store(false);
        return;
      }
      asked_again_ = false;
      auto_reconnect_.store(false);
    }
  });
  if (!started) reconnect_running_.store(false);
  return started;
}

void LoginSession::RetireLoginData() {
  SectionGuard guard(retired_lock_);
  if (retired_ == nullptr) retired_ = std::make_unique<RetiredLoginData>();
  retired_->TakeFromGlobals();
}

void LoginSession::StopDispatcher(LoginHost& dlg) {
  if (dispatch_ == nullptr) return;
  if (dlg.MainLink() != nullptr) dlg.MainLink()->SetNotifyThread(nullptr);
  if (dlg.ReportLink() != nullptr) dlg.ReportLink()->SetNotifyThread(nullptr);
  dispatch_->PostThreadMessage(WM_QUIT, 0, 0);
  // The dispatch thread may be sending to a window of this thread: keep
  // handling sent messages while waiting for it.
  while (platform::ui::PumpingWait(dispatch_->m_hThread, 2000) == WAIT_TIMEOUT) {
  }
  dispatch_.reset();
  dlg.Receiver().SetReconnectStarter(nullptr);
}

void LoginSession::Shutdown(LoginHost& dlg) {
  if (quit_ != nullptr) SetEvent(quit_);
  SetSessionStopping();
  {
    SectionGuard guard(reconnect_lock_);
    shut_down_ = true;
  }
  login_.Join();
  reconnect_.Join();
  StopDispatcher(dlg);
  if (MainWndSession* wnd = dlg.Receiver().Early().MainWnd(); wnd != nullptr) wnd->StopWorkerThreads();
  for (Dorvane* store : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb, &g_OfficeLvDb}) {
    store->GetSqliteDb().CloseDatabase();
  }
}

// ---- the protocol steps ---------------------------------------------------------------

bool LoginSession::IsCancelled() {
  SectionGuard guard(cancel_lock_);
  return cancelled_;
}

void LoginSession::SetCancelled(bool cancelled) {
  SectionGuard guard(cancel_lock_);
  cancelled_ = cancelled;
}

ZqMsgBox* LoginSession::NewMessageBox(const char* utf8Text, int kind) {
  return new ZqMsgBox(CString(platform::text::GbkText(utf8Text)), 1, 0, kind, &dlg_->Window());
}

bool LoginSession::TakeErrorShown() {
  SectionGuard guard(cancel_lock_);
  if (error_shown_) return false;
  error_shown_ = true;
  return true;
}

void LoginSession::PostResult(std::unique_ptr<ZqMsgBox> box, LPARAM kind) {
  platform::ui::PostOwnedMessage(dlg_->Window().GetSafeHwnd(), WM_LOGIN_RESULT, std::move(box), kind);
}

bool LoginSession::WaitForAnswer(const std::function<bool()>& answered, DWORD ms, int linkLosses, bool* lost) {
  const ReceiveDispatcher& dispatcher = dlg_->Receiver();
  *lost = false;
  const DWORD start = GetTickCount();
  for (;;) {
    if (answered()) return true;
    if (dispatcher.MainLinkLossCount() != linkLosses) {
      *lost = true;
      return false;
    }
    if (IsCancelled() || IsSessionStopping()) return false;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    WaitForSingleObject(dispatcher.GetReplyEvent(), std::min(ms - elapsed, kPollMs));
  }
}

bool LoginSession::WaitForQuit(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (IsSessionStopping()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    if (quit_ != nullptr && WaitForSingleObject(quit_, std::min(ms - elapsed, kPollMs)) == WAIT_OBJECT_0) {
      SetEvent(quit_);  // the quit event stays set for whoever else watches it
      return true;
    }
    if (quit_ == nullptr) Sleep(std::min(ms - elapsed, kPollMs));
  }
}

void LoginSession::RunLogin() {
  std::unique_ptr<ZqMsgBox> message;
  const int tried = TryLogin(&message);
  if (tried == kTryNothing) return;
  if (tried == kTryShowMessage) {
    PostResult(std::move(message), kLoginFailed);
    return;
  }
  // Signed in: wait for the login-time data.
  const ReceiveDispatcher& dispatcher = dlg_->Receiver();
  const LoginLoaders& loaders = dispatcher.Loaders();
  const DWORD limit = LoadWaitMs();
  const DWORD start = GetTickCount();
  bool lost = false;
  for (;;) {
    if (loaders.IsAllLoaded() || dispatcher.IsForcedLogout()) break;
    if (IsCancelled() || IsSessionStopping()) return;
    if (dispatcher.MainLinkLossCount() != login_link_losses_) {
      lost = true;
      break;
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= limit) break;
    WaitForSingleObject(loaders.GetAllLoadedEvent(), std::min(limit - elapsed, kPollMs));
  }
  if (IsCancelled() || IsSessionStopping()) return;
  if (lost) {
    // The link went while the data came: the attempt ends at once.
    PostResult(std::unique_ptr<ZqMsgBox>(TakeErrorShown() ? NewMessageBox(kNetworkFailed, 18) : nullptr),
               kLoginFailed);
    return;
  }
  const LPARAM kind = dispatcher.IsForcedLogout() ? kLoginForcedOut
                      : loaders.IsAllLoaded()      ? kLoginSucceeded
                                                   : kLoginIncomplete;
  dlg_->Window().PostMessage(WM_LOGIN_RESULT, 0, kind);
}

int LoginSession::TryLogin(std::unique_ptr<ZqMsgBox>* message) {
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
  const int code = dlg_->Receiver().Loaders().GetLoginResultCode();
  if (code == 0) return kTrySignedIn;
  return failure(LoginRefusalText(code), 0);
}

int LoginSession::LookupServer(const CString& account) {
  ReceiveDispatcher& dispatcher = dlg_->Receiver();
  CYarrickManage helper;
  lookup_address_ = helper.FromWWWGetIp(input_.lookupAddress);
  dispatcher.Loaders().ForgetLoginServer();
  IServerLink* link = dlg_->MainLink();
  if (link == nullptr) return kRequestNoConnection;
  if (!link->Connect(lookup_address_, PortFromText(input_.lookupPort))) {
    link->Close();
    return kRequestNoConnection;
  }
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  const int answers = dispatcher.AnswerCount(MSG_USER_SERVERLOOKUP);
  const int losses = dispatcher.MainLinkLossCount();
  ResetEvent(dispatcher.GetReplyEvent());
  SendAnonymousPacket(*link, MSG_USER_SERVERLOOKUP, account);
  bool lost = false;
  const bool answered =
      WaitForAnswer([&dispatcher, answers] { return dispatcher.AnswerCount(MSG_USER_SERVERLOOKUP) != answers; },
                    LookupWaitMs(), losses, &lost);
  link->Close();
  if (answered) return kRequestAnswered;
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  return lost ? kRequestNoConnection : kRequestNoAnswer;
}

bool LoginSession::CreateUserFolders() {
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

int LoginSession::SendLogin() {
  ReceiveDispatcher& dispatcher = dlg_->Receiver();
  const LoginLoaders& loaders = dispatcher.Loaders();
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  if (loaders.GetLoginServer().IsEmpty() || loaders.GetLoginPort() == 0) return kRequestNoAnswer;
  IServerLink* link = dlg_->MainLink();
  if (link == nullptr) return kRequestNoAnswer;
  if (!link->Connect(loaders.GetLoginServer(), loaders.GetLoginPort())) {
    link->Close();
    return kRequestNoAnswer;
  }
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  CString body;
  body += g_SelfInfo.account;
  body += kFieldSeparator;
  body += g_SelfInfo.employeeNumber;
  body += kFieldSeparator;
  body += input_.password;
  body += kFieldSeparator;
  body += Decimal(g_LoginStatus);
  body += kFieldSeparator;
  const int answers = dispatcher.AnswerCount(MSG_USER_LOGIN);
  login_link_losses_ = dispatcher.MainLinkLossCount();
  ResetEvent(dispatcher.GetReplyEvent());
  SendOwnPacket(*link, MSG_USER_LOGIN, body, false);
  bool lost = false;
  const bool answered =
      WaitForAnswer([&dispatcher, answers] { return dispatcher.AnswerCount(MSG_USER_LOGIN) != answers; },
                    LoginWaitMs(), login_link_losses_, &lost);
  if (answered) return kRequestAnswered;
  if (IsCancelled() || IsSessionStopping()) return kRequestCancelled;
  return lost ? kRequestNoConnection : kRequestNoAnswer;
}

bool LoginSession::SendStatus() {
  IServerLink* link = dlg_ != nullptr ? dlg_->MainLink() : nullptr;
  if (link == nullptr) return false;
  return SendOwnPacket(*link, MSG_USER_LOGINSTATUS, Decimal(OwnStatus()), true);
}

bool LoginSession::SendMacAddress() {
  IServerLink* link = dlg_ != nullptr ? dlg_->MainLink() : nullptr;
  if (link == nullptr) return false;
  CString address;
  GetMacAddress(address);
  CString body = address;
  body += kFieldSeparator;
  body += Decimal(g_SelfInfo.companyId);
  body += kFieldSeparator;
  return SendOwnPacket(*link, MSG_USER_MACREPORT, body, true);
}

// The network cards are the entries of the system's network-interface folder
// (a setting, so tests can point it elsewhere), in name order; a card answers
// with the permanent address in its "address" file. The loopback device and
// an all-zero address do not count.
bool LoginSession::GetMacAddress(CString& address) {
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

bool LoginSession::ReLogin() {
  IServerLink* link = dlg_->MainLink();
  if (link == nullptr) return false;
  ReceiveDispatcher& dispatcher = dlg_->Receiver();
  LoginLoaders& loaders = dispatcher.Loaders();
  link->Close();
  // The server sends the login-time data again: start the lists afresh. The
  // main window may still point into the old records, so they are kept.
  if (MainWndSession* wnd = dispatcher.Early().MainWnd(); wnd != nullptr) {
    wnd->BeginReLogin();
    // What comes live is checked against these lists once they are in.
    dispatcher.Early().HoldForReload();
  }
  loaders.ResetLoadCounters();
  loaders.ResetLoadSteps();
  loaders.BeginReloadWait();
  RetireLoginData();
  if (loaders.GetLoginServer().IsEmpty() || loaders.GetLoginPort() == 0) return false;
  if (!link->Connect(loaders.GetLoginServer(), loaders.GetLoginPort())) return false;
  {
    // As at a sign-in: the store's people offline and unconfirmed, its
    // departments and groups disabled and its friends replaced by what the
    // re-login brings, so that nothing is held twice and what went meanwhile
    // goes.
    std::vector<CString> args = {CString("1")};
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_UpdataAllState, &args);
  }
  // The server answers a re-login with 2443 or with a login answer (6),
  // or with 58 when another sign-in holds the account.
  const int relogins = dispatcher.AnswerCount(MSG_USER_RELOGIN);
  const int logins = dispatcher.AnswerCount(MSG_USER_LOGIN);
  const int kicks = dispatcher.KickCount();
  const int losses = dispatcher.MainLinkLossCount();
  ResetEvent(dispatcher.GetReplyEvent());
  SendOwnPacket(*link, MSG_USER_RELOGIN, Decimal(OwnStatus()), true);
  bool lost = false;
  const bool answered = WaitForAnswer(
      [&dispatcher, relogins, logins, kicks] {
        return dispatcher.AnswerCount(MSG_USER_RELOGIN) != relogins ||
               dispatcher.AnswerCount(MSG_USER_LOGIN) != logins || dispatcher.KickCount() != kicks;
      },
      ReLoginWaitMs(), losses, &lost);
  if (!answered || dispatcher.KickCount() != kicks) return false;
  // A login answer that refuses signs nobody in: tried again as a failure.
  return dispatcher.AnswerCount(MSG_USER_RELOGIN) != relogins || loaders.GetLoginResultCode() == 0;
}

int LoginSession::RunReconnect() {
  const bool automatic = auto_reconnect_.load();
  MainWndSession* wnd = dlg_->Receiver().Early().MainWnd();
  DWORD delay = 0;
  // After a link loss the main window chooses the delay; the login dialog's
  // reason is marked on it while this thread runs.
  std::optional<MainWndSession::ReconnectReason> reason;
  bool quit = false;
  if (automatic && wnd != nullptr) {
    delay = static_cast<DWORD>(std::max(0, wnd->GetReconnectDelay()));
    reason.emplace(*wnd, MainWndSession::kReconnectByLoginDlg);
    quit = WaitForQuit(delay);
  }
  ReceiveDispatcher& dispatcher = dlg_->Receiver();
  while (!quit) {
    const int kicks = dispatcher.KickCount();
    if (ReLogin()) {
      dispatcher.SetReconnecting(false);
      return kicks;
    }
    // Signed in elsewhere: the main window asks the user, and only his
    // answer signs in again.
    if (dispatcher.KickCount() != kicks) {
      dispatcher.SetReconnecting(false);
      break;
    }
    if (WaitForQuit(ReconnectPollMs())) break;
    quit = WaitForQuit(automatic ? delay : ReconnectIntervalMs(reconnect_ms_));
  }
  return -1;
}
