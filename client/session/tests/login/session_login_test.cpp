// The login session end to end: the login dialog signs in against the test
// messaging server serving the demo company over real UDP, with the
// receive-dispatch thread, the loaders and a recording main window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/recording_main_wnd.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "platform/settings.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace startup_test {
namespace {

using msgserver::CompanyOptions;
using msgserver::MessagingServer;
using msgserver::ReceivedPacket;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);
constexpr int64_t kDemoUserId = 1001;  // employee 1 of BOSS number 80001

std::string DemoCompanyFile() { return TARNEX_DEMO_COMPANY; }

// The main window the session creates, recording what it is told; the
// reconnect delay is short.
class TestMainWnd : public RecordingMainWnd {
 public:
  TestMainWnd() {
    reconnect_delay = 200;
    // The body copies the dispatcher posts are the taker's to free (the
    // test server now reports the contacts' states after a sign-in).
    for (UINT message : {WM_LINE_STATES, WM_LOCAL_MEMBER_STATES, WM_LINE_STATES_REFRESH, WM_ADDRBOOK_LIST}) {
      OnMessage(message, [](WPARAM w, LPARAM) {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(w));
        return LRESULT{0};
      });
    }
  }
  void SetLoginDlg(CTarnexClientDlg* dlg) override {
    RecordingMainWnd::SetLoginDlg(dlg);
    login_dlg = dlg;
  }
  BOOL OnInitDialog() override {
    // What the login dialog published while this window was being made.
    published_while_made = login_dlg != nullptr && login_dlg->GetMainWnd() != nullptr;
    return RecordingMainWnd::OnInitDialog();
  }
  CTarnexClientDlg* login_dlg = nullptr;
  bool published_while_made = false;
};

std::string Field(const std::string& text) { return text + kFieldSeparator; }

class SessionTest : public StartupTest {
 protected:
  void SetUp() override {
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    StartupTest::SetUp();
    // The transport libraries live in the program folder, as installed.
    for (const char* library : {"libMarlisk.so", "libQuintaro.so"}) {
      std::filesystem::create_symlink(bin / library, folder_ / library);
    }
    for (const auto& [name, ms] : std::vector<std::pair<const char*, DWORD>>{{"login_lookup_reply", 3000},
                                                                             {"login_reply", 3000},
                                                                             {"login_data_wait", 1500},
                                                                             {"relogin_reply", 3000},
                                                                             {"reconnect_quit_poll", 50},
                                                                             {"reconnect_interval", 200},
                                                                             {"server_link_connect", 3000}}) {
      platform::settings::SetTimeoutMs(name, ms);
    }
    std::filesystem::create_directories(folder_ / "cards");
    platform::settings::SetValue("network_card_folder", (folder_ / "cards").string());
    InstallVrtClientFactory();
    InstallLoginSession();
    SetMainWndFactory([this] {
      auto wnd = std::make_unique<TestMainWnd>();
      main_wnd_ = wnd.get();
      return wnd;
    });
    CTarnexClientDlg::SetProcessEnder([](int) {});
    std::string error;
    auto data = std::make_shared<companydata::CompanyData>();
    ASSERT_TRUE(companydata::ReadCompanyFile(DemoCompanyFile(), data.get(), &error)) << error;
    company_ = data;
    ASSERT_TRUE(server_.Start());
    Serve(CompanyOptions());
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    CString port;
    port.Format("%u", static_cast<unsigned>(server_.Port()));
    ASSERT_TRUE(Run(g_LogInfoDb, SO_SaveSysConfig, {CString("127.0.0.1"), port, CString("1")}));
    g_SelfInfo.editionSuffix = "#1000";
    g_ParamLimits.clear();
    FreeLoginData();
    dlg_ = std::make_unique<CTarnexClientDlg>();
    ASSERT_TRUE(dlg_->Create(CTarnexClientDlg::kTemplateId, nullptr));
    dlg_->ShowWindow(SW_SHOW);
  }

  void TearDown() override {
    if (dlg_ != nullptr) {
      dlg_->SendMessage(WM_CLOSE);
      dlg_.reset();
    }
    server_.Stop();
    FreeLoginData();
    g_ParamLimits.clear();
    SetMainWndFactory(nullptr);
    SetLoginSessionFactory(nullptr);
    CTarnexClientDlg::SetProcessEnder(nullptr);
    StartupTest::TearDown();
  }

  void Serve(CompanyOptions options) {
    options.loginPort = server_.Port();
    msgserver::ServeCompany(server_.Script(), company_, options);
  }

  LoginSession& Session() { return *dynamic_cast<LoginSession*>(dlg_->GetLoginSession()); }

  void PressLogin(const char* boss, const char* employee, const char* password) {
    ::SetWindowText(dlg_->GetBossEdit().m_hWnd, boss);
    ::SetWindowText(dlg_->GetEmployeeEdit().m_hWnd, employee);
    ::SetWindowText(dlg_->GetPasswordEdit().m_hWnd, password);
    dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
  }

  // Runs this thread's messages until done() holds.
  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = kWait) {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
        if (done()) return true;
      }
      if (done()) return true;
      if (GetTickCount() - start > ms) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }

  // The attempt ended: the main window shows, or the dialog is back.
  bool AttemptEnded() {
    return PumpUntil([this] { return dlg_->IsWindowVisible() || dlg_->GetMainWnd() != nullptr; });
  }

  bool SignIn() {
    PressLogin("80001", "1", "demo");
    return AttemptEnded() && dlg_->GetMainWnd() != nullptr;
  }

  std::vector<ReceivedPacket> Sent(WORD code) {
    std::vector<ReceivedPacket> out;
    for (const ReceivedPacket& p : server_.Received()) {
      if (p.command == code) out.push_back(p);
    }
    return out;
  }

  int CountRows(const char* table) {
    return g_UserDb.GetSqliteDb().GetRecordCount(std::string("SELECT COUNT(*) FROM ") + table);
  }

  MessagingServer server_;
  std::shared_ptr<const companydata::CompanyData> company_;
  std::unique_ptr<CTarnexClientDlg> dlg_;
  TestMainWnd* main_wnd_ = nullptr;
};

TEST_F(SessionTest, EachRefusalShowsItsMessageAndGivesTheDialogBack) {
  struct Case {
    const char* boss;
    const char* employee;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
      {"80001", "1", "wrong", "密码错误!"},
      {"80001", "77", "demo", "员工号不存在, 检查是否输入正确!"},
      {"80009", "1", "demo", "BOSS号不存在, 检查是否输入正确!"},
      {"80009", "77", "demo", "BOSS号或员工号不存在, 检查是否输入正确!"},
      {"80001", "2", "demo", "该账号被屏蔽, 请联系管理员!"},
      {"80001", "5", "demo", "BOSS号或员工号不存在, 检查是否输入正确!"},  // empty answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const size_t shown = ShownTexts().size();
    PressLogin(c.boss, c.employee, c.password);
    ASSERT_TRUE(AttemptEnded());
    ASSERT_EQ(ShownTexts().size(), shown + 1);
    EXPECT_EQ(ShownTexts().back(), c.message);
    EXPECT_EQ(dlg_->GetMainWnd(), nullptr);
    EXPECT_EQ(g_AccountLock, nullptr);
    EXPECT_FALSE(dlg_->GetWaitingWnd()->IsWindowVisible());
  }
  // Any other result code (one the demo company never gives).
  server_.Script().Answer(6, {Reply(6, "nCount=1|Ret1=" + Field("-5") + kRecordEnd)});
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(AttemptEnded());
  EXPECT_EQ(ShownTexts().back(), "信息异常!");
  // The login packet: account, employee number, password, status, each
  // followed by the separator; sent from the account with no id.
  const std::vector<ReceivedPacket> logins = Sent(6);
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(logins.front().body, Field("80001#1000") + Field("1") + Field("wrong") + Field("1"));
  EXPECT_EQ(logins.front().fromAccount, "80001#1000");
  EXPECT_EQ(logins.front().fromUserId, -1);
  // Every attempt asked the lookup server first, anonymously.
  const std::vector<ReceivedPacket> lookups = Sent(2075);
  ASSERT_EQ(lookups.size(), std::size(cases) + 1);
  EXPECT_EQ(lookups.front().body, "80001#1000");
  EXPECT_EQ(lookups.front().fromAccount, "");
}

TEST_F(SessionTest, AWaitEndsOnlyOnItsOwnAnswer) {
  // The answer comes late; a push of another code arrives during the wait.
  struct Case {
    const char* what;
    WORD delayed;
    const char* password;
    const char* message;  // "": signed in
  };
  const Case cases[] = {
      {"login", 6, "wrong", "密码错误!"},
      {"lookup", 2075, "demo", ""},  // signs in: last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompanyOptions options;
    options.delayMs[c.delayed] = 600;
    Serve(options);
    const size_t asked = Sent(c.delayed).size();
    const size_t shown = ShownTexts().size();
    PressLogin("80001", "1", c.password);
    ASSERT_TRUE(PumpUntil([&] { return Sent(c.delayed).size() > asked; }));
    ASSERT_TRUE(server_.Push(Sent(c.delayed).back().link, Reply(16, "pushed")));
    ASSERT_TRUE(AttemptEnded());
    if (*c.message == '\0') {
      EXPECT_NE(dlg_->GetMainWnd(), nullptr);
      EXPECT_EQ(ShownTexts().size(), shown);
    } else {
      ASSERT_EQ(ShownTexts().size(), shown + 1);
      EXPECT_EQ(ShownTexts().back(), c.message);
    }
  }
}

TEST_F(SessionTest, TheLoginCarriesThePasswordAsTypedWhenTheButtonWasPressed) {
  // What the field holds once the lookup is answered does not count.
  CompanyOptions options;
  options.delayMs[2075] = 600;
  Serve(options);
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(PumpUntil([&] { return !Sent(2075).empty(); }));
  ::SetWindowText(dlg_->GetPasswordEdit().m_hWnd, "wrong");
  ASSERT_TRUE(AttemptEnded());
  EXPECT_NE(dlg_->GetMainWnd(), nullptr) << (ShownTexts().empty() ? "" : ShownTexts().back());
}

TEST_F(SessionTest, NetworkFailuresBeforeTheLogin) {
  // A lookup server that never answers; one that cannot be reached.
  platform::settings::SetTimeoutMs("login_lookup_reply", 500);
  platform::settings::SetTimeoutMs("server_link_connect", 1000);
  CompanyOptions silent_lookup;
  silent_lookup.silent = {2075};
  Serve(silent_lookup);
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(AttemptEnded());
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"请检查单位号或服务器IP是否输入正确!"});
  EXPECT_EQ(g_AccountLock, nullptr);
  EXPECT_TRUE(server_.WaitForLinkEnd(Sent(2075).back().link, kWait));

  MessagingServer nobody;
  ASSERT_TRUE(nobody.Start());
  CString port;
  port.Format("%u", static_cast<unsigned>(nobody.Port()));
  nobody.Stop();
  dlg_->GetServerRow().ownPort = port;
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(AttemptEnded());
  EXPECT_EQ(ShownTexts().back(), "网络连接失败!");
  EXPECT_EQ(ShownTexts().size(), 2u);
  EXPECT_EQ(dlg_->GetMainWnd(), nullptr);
}

TEST_F(SessionTest, SignInLoadsEveryDataSetAndShowsTheMainWindowWhereTheWaitingWindowWas) {
  CRect dialog_place;
  dlg_->GetWindowRect(&dialog_place);
  ASSERT_TRUE(SignIn()) << (ShownTexts().empty() ? "" : ShownTexts().back());
  MainWndSession* wnd = dlg_->GetMainWnd();
  ASSERT_EQ(wnd, main_wnd_);
  // The object is kept before its window is made, so what the server sends
  // meanwhile finds it.
  EXPECT_TRUE(main_wnd_->published_while_made);
  EXPECT_TRUE(wnd->IsWindowVisible());
  EXPECT_FALSE(dlg_->IsWindowVisible());
  EXPECT_EQ(dlg_->GetWaitingWnd(), nullptr);
  EXPECT_NE(g_AccountLock, nullptr);
  CRect place;
  wnd->GetWindowRect(&place);
  EXPECT_EQ(place, dialog_place);
  EXPECT_TRUE(ShownTexts().empty());
  // Set up in order, before and after its window was made.
  std::vector<std::string> setup;
  for (const std::string& call : main_wnd_->Calls()) {
    if (call.rfind("Set", 0) == 0) setup.push_back(call.substr(0, call.find('(')));
  }
  const std::vector<std::string> expected = {"SetModuleListText", "SetLoginDlg",      "SetSecondaryServer",
                                             "SetMainClient",     "SetBusinessLevel", "SetVoiceInfo"};
  ASSERT_GE(setup.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(setup.begin(), setup.begin() + 6), expected);
  // The signed-in user.
  EXPECT_EQ(g_SelfInfo.userId, kDemoUserId);
  EXPECT_TRUE(g_SelfInfo.signedIn);
  EXPECT_EQ(g_SelfInfo.status, 1);
  EXPECT_EQ(std::string(g_SelfInfo.signInPassword), "demo");
  EXPECT_EQ(g_ParamLimits[CString("PS_FN")], 300);

  // The fourteen load steps, the lists in memory and the rows in tnkPerson.db.
  EXPECT_TRUE(dlg_->IsAllLoaded());
  size_t friend_groups = 0, friends = 0, groups = 0;
  for (const auto& g : company_->friendGroups) friend_groups += g.ownerId == kDemoUserId;
  for (const auto& f : company_->friends) friends += f.ownerId == kDemoUserId;
  for (const auto& m : company_->groupMembers) groups += m.personId == kDemoUserId;
  size_t employees = 0;
  for (const auto& p : company_->persons) employees += p.employee;
  EXPECT_EQ(g_FriendGroups.size(), friend_groups);
  EXPECT_EQ(g_Friends.size(), friends);
  EXPECT_EQ(g_Groups.size(), groups);
  EXPECT_EQ(g_GroupMembers.size(), groups);
  EXPECT_EQ(g_Departments.size(), company_->departments.size());
  EXPECT_EQ(g_OrgMembers.size(), employees);
  EXPECT_FALSE(g_CompanyFriends.empty());
  EXPECT_FALSE(g_BusinessGroups.empty());
  EXPECT_FALSE(g_CompanyIdTexts.empty());
  EXPECT_FALSE(g_PartnerContacts.empty());
  EXPECT_NE(g_AllDepartmentsText, nullptr);
  EXPECT_NE(g_AllMembersText, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "80001#1000~1" / "tnkPerson.db"));
  struct Stored {
    const char* set;
    const char* table;
  };
  for (const Stored& s : {Stored{"2091 friend groups", "YGHYFZB"}, Stored{"2092 friends", "YGHYXXB"},
                          Stored{"2093 company friends", "DWHYB"}, Stored{"2094 partner groups", "SWHBFZB"},
                          Stored{"2095 partner contacts", "SWHBLXRXXB"}, Stored{"2163 companies", "DWJBXXB"},
                          Stored{"2349 groups", "LMB"}, Stored{"2350 group members", "LMCB"},
                          Stored{"2432 recent contacts", "ZJLXDWB"}}) {
    EXPECT_GT(CountRows(s.table), 0) << s.set;
  }
  EXPECT_EQ(CountRows("YGHYFZB"), static_cast<int>(friend_groups));

  // The reports after the window shows: the status, then the network card
  // (none here) and the company id.
  ReceivedPacket status, mac;
  ASSERT_TRUE(server_.WaitForPacket(2450, kWait, &status));
  ASSERT_TRUE(server_.WaitForPacket(2492, kWait, &mac));
  EXPECT_EQ(status.body, "1");
  EXPECT_EQ(status.fromAccount, "80001#1000");
  EXPECT_EQ(status.fromUserId, kDemoUserId);
  EXPECT_EQ(mac.body, Field("") + Field("1"));
}

TEST_F(SessionTest, AMissingDataSetEndsTheWaitWithGetInfoFailed) {
  CompanyOptions options;
  options.omitSets = {2432};
  Serve(options);
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(AttemptEnded());
  EXPECT_EQ(dlg_->GetMainWnd(), nullptr);
  ASSERT_FALSE(ShownTexts().empty());
  EXPECT_EQ(ShownTexts().back(), "获取信息失败!");
  EXPECT_EQ(g_AccountLock, nullptr);
  EXPECT_FALSE(dlg_->IsAllLoaded());
  // The main link was closed: the server sees the link end.
  EXPECT_TRUE(server_.WaitForLinkEnd(Sent(6).back().link, kWait));
}

TEST_F(SessionTest, ASignInElsewhereDuringLoadingEndsTheWaitAtOnce) {
  platform::settings::SetTimeoutMs("login_data_wait", 60000);
  CompanyOptions options;
  options.omitSets = {2432};
  Serve(options);
  PressLogin("80001", "1", "demo");
  ReceivedPacket login;
  ASSERT_TRUE(server_.WaitForPacket(6, kWait, &login));
  // Signed in (the login answer marked step 0), the data still loading.
  ASSERT_TRUE(PumpUntil([this] { return WaitForSingleObject(dlg_->GetLoadStepEvent(0), 0) == WAIT_OBJECT_0; }));
  ASSERT_TRUE(server_.Push(login.link, Reply(58, "")));
  ASSERT_TRUE(AttemptEnded());
  ASSERT_FALSE(ShownTexts().empty());
  EXPECT_EQ(ShownTexts().back(),
            "您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露.");
  EXPECT_EQ(dlg_->GetMainWnd(), nullptr);
  EXPECT_EQ(g_AccountLock, nullptr);
}

TEST_F(SessionTest, CancelDuringTheLoginWaitShowsNothingAndTheSameAccountSignsInAgain) {
  platform::settings::SetTimeoutMs("login_reply", 60000);
  CompanyOptions options;
  options.silent = {6};
  Serve(options);
  PressLogin("80001", "1", "demo");
  ASSERT_TRUE(server_.WaitForPacket(6, kWait));
  platform::ui::InjectClick(dlg_->GetWaitingWnd()->GetCancelButton().m_hWnd, 3, 3);
  EXPECT_TRUE(dlg_->IsWindowVisible());
  EXPECT_EQ(g_AccountLock, nullptr);
  // Answered again: the same account signs in at once; nothing showed.
  Serve(CompanyOptions());
  ASSERT_TRUE(SignIn());
  EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(SessionTest, ALinkLostDuringSignInEndsTheAttemptAtOnce) {
  // Neither the 60 s login wait nor the 60 s loading wait runs out.
  platform::settings::SetTimeoutMs("login_reply", 60000);
  platform::settings::SetTimeoutMs("login_data_wait", 60000);
  struct Case {
    const char* what;
    CompanyOptions options;
  };
  CompanyOptions silent_login;
  silent_login.silent = {6};
  CompanyOptions incomplete_data;
  incomplete_data.omitSets = {2432};
  for (const Case& c : {Case{"while the login waits", silent_login}, Case{"while the data loads", incomplete_data}}) {
    SCOPED_TRACE(c.what);
    Serve(c.options);
    const size_t logins = Sent(6).size();
    PressLogin("80001", "1", "demo");
    ASSERT_TRUE(PumpUntil([&] { return Sent(6).size() > logins; }));
    const int link = Sent(6).back().link;
    if (!c.options.omitSets.empty()) {
      // Signed in: the login answer marked step 0.
      ASSERT_TRUE(PumpUntil([this] { return WaitForSingleObject(dlg_->GetLoadStepEvent(0), 0) == WAIT_OBJECT_0; }));
    }
    ASSERT_TRUE(server_.DropLink(link));
    ASSERT_TRUE(AttemptEnded());
    ASSERT_FALSE(ShownTexts().empty());
    EXPECT_EQ(ShownTexts().back(), "网络连接失败!");
    EXPECT_EQ(dlg_->GetMainWnd(), nullptr);
    EXPECT_EQ(g_AccountLock, nullptr);
  }
}

// Walks the login-time lists over and over, as the main window's worker
// threads do beside a re-login, under the locks the lists' declarations
// name, until it is stopped.
class ListWalker {
 public:
  ListWalker() : thread_([this] { Walk(); }) {}
  ~ListWalker() {
    stop_ = true;
    thread_.join();
  }
  ListWalker(const ListWalker&) = delete;
  ListWalker& operator=(const ListWalker&) = delete;
  // Walks done (each over every list).
  int Walks() const { return walks_.load(); }

 private:
  void Walk() {
    using define_by_wmk::CMemberInfo;
    while (!stop_) {
      CString seen;
      {
        SectionGuard hold(g_OrgMembersLock);
        for (const CMemberInfo* member : g_OrgMembers) seen = member->slot[CMemberInfo::kPersonId];
      }
      {
        SectionGuard hold(g_ContactListsLock);
        for (const FriendInfo* person : g_Friends) seen = person->enterpriseNumber;
        for (const CompanyFriendInfo* company : g_CompanyFriends) seen = company->enterpriseNumber;
        for (const auto& [group, members] : g_GroupMembers) {
          for (const CMemberInfo* member : *members) seen = member->slot[CMemberInfo::kPersonId];
        }
        for (const auto& [company, contacts] : g_PartnerContacts) {
          for (const PartnerContactInfo* contact : *contacts) seen = contact->basicTime;
        }
        for (const GroupItemInfo* group : g_Groups) seen = group->groupNumber;
        for (const define_by_wmk::UserGroupInfo* group : g_FriendGroups) seen = group->name;
        for (const DepartmentInfo* department : g_Departments) seen = department->slot[DepartmentInfo::kName];
        for (const define_by_wmk::BusinessGroupInfo* group : g_BusinessGroups) seen = group->name;
        for (const CString* row : g_DealInfoRows) seen = row[0];
        for (const CString& company : g_CompanyIdTexts) seen = company;
      }
      {
        SectionGuard hold(g_LoginTextsLock);
        for (const std::string* text : {g_AllDepartmentsText, g_AllMembersText, g_PartnerGroupsText}) {
          if (text != nullptr) seen = CString(text->c_str(), static_cast<int>(text->size()));
        }
      }
      walks_.fetch_add(1);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> walks_{0};
  std::thread thread_;
};

TEST_F(SessionTest, ALostLinkAfterSignInLogsInAgainAfterTheDelayWithFreshLists) {
  ASSERT_TRUE(SignIn());
  const size_t friends = g_Friends.size();
  ASSERT_GT(friends, 0u);
  // The lists are taken away and filled again while another thread walks
  // them (a sanitizer build tells when that is not under their locks).
  ListWalker walker;
  const int first_link = server_.WaitForPacket(2450, kWait) ? Sent(2450).back().link : 0;
  ASSERT_NE(first_link, 0);
  ASSERT_TRUE(server_.DropLink(first_link));
  // The dispatch thread starts the reconnect thread; a second automatic
  // start while it runs does nothing, and the user's ask meanwhile is met
  // by its sign-in.
  ASSERT_TRUE(PumpUntil([this] { return Session().IsReconnectRunning(); }));
  EXPECT_FALSE(Session().StartReconnect(dlg_->Host(), true));
  EXPECT_TRUE(Session().StartReconnect(dlg_->Host(), false));
  ReceivedPacket relogin;
  ASSERT_TRUE(server_.WaitForPacket(2443, kWait, &relogin));
  EXPECT_NE(relogin.link, first_link);
  EXPECT_EQ(relogin.body, "1");
  EXPECT_EQ(relogin.fromAccount, "80001#1000");
  EXPECT_EQ(relogin.fromUserId, kDemoUserId);
  // Once the thread ends its reason is cleared and the data came afresh:
  // the lists hold one sign-in's records, not two.
  ASSERT_TRUE(PumpUntil([this] { return !Session().IsReconnectRunning(); }));
  ASSERT_TRUE(PumpUntil([this] { return dlg_->IsAllLoaded(); }));
  const int walks = walker.Walks();
  ASSERT_TRUE(PumpUntil([&] { return walker.Walks() > walks; }));
  EXPECT_EQ(g_Friends.size(), friends);
  EXPECT_FALSE(dlg_->Host().Receiver().IsReconnecting());
  const std::vector<std::string> calls = main_wnd_->Calls();
  const auto set = std::find(calls.begin(), calls.end(), "SetReconnectReason(1,1)");
  ASSERT_NE(set, calls.end());
  EXPECT_NE(std::find(set, calls.end(), "SetReconnectReason(1,0)"), calls.end());
  EXPECT_EQ(Sent(2443).size(), 1u);
  // The re-login's link is the session's link now: a new reconnect may start.
  EXPECT_TRUE(Session().StartReconnect(dlg_->Host(), false));
  ASSERT_TRUE(PumpUntil([this] { return !Session().IsReconnectRunning(); }));
}

TEST_F(SessionTest, ClosingTheDialogStopsTheThreadsAndClosesTheStores) {
  ASSERT_TRUE(SignIn());
  ASSERT_NE(Session().GetDispatchThread(), nullptr);
  ASSERT_GT(CountRows("YGHYFZB"), 0);
  TestMainWnd* wnd = main_wnd_;
  const std::vector<std::string> before = wnd->Calls();
  // OnClose deletes the main window; read what it was told first through
  // the session's shutdown, which runs before.
  Session().SetSessionStopping();
  Session().Shutdown(dlg_->Host());
  EXPECT_EQ(Session().GetDispatchThread(), nullptr);
  const std::vector<std::string> after = wnd->Calls();
  EXPECT_NE(std::find(after.begin() + static_cast<long>(before.size()), after.end(), "StopWorkerThreads()"),
            after.end());
  EXPECT_FALSE(Session().StartReconnect(dlg_->Host(), false));
  // The stores are closed: nothing can be read any more.
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM YGHYFZB"), 0);
}

// ---- the parts that need no server -----------------------------------------------

TEST_F(SessionTest, UserFoldersAndTheNetworkCardAddress) {
  g_SelfInfo.account = "a.b#1000";
  g_SelfInfo.employeeNumber = "7";
  {
    // The user's own folders are private whatever the umask.
    struct UmaskGuard {
      mode_t old = umask(0);
      ~UmaskGuard() { umask(old); }
    } permissive;
    ASSERT_TRUE(dlg_->CreateUserFolders());
  }
  for (const char* made : {"a-b#1000~7", "a-b#1000~7/MessageImage", "a-b#1000~7/Temp", "copytemp", "httpTemp",
                           "Image"}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / made)) << made;
  }
  for (const char* own : {"a-b#1000~7", "a-b#1000~7/MessageImage", "a-b#1000~7/Temp"}) {
    struct stat st{};
    ASSERT_EQ(0, stat((folder_ / own).c_str(), &st)) << own;
    EXPECT_EQ(0700u, st.st_mode & 07777u) << own;
  }
  // No card answers: false and an empty text.
  CString address("x");
  EXPECT_FALSE(CTarnexClientDlg::GetMacAddress(address));
  EXPECT_TRUE(address.IsEmpty());
  // The first card in name order with a real address.
  for (const auto& [card, text] : std::vector<std::pair<const char*, const char*>>{
           {"lo", "00:00:00:00:00:01"}, {"eth0", "00:00:00:00:00:00"}, {"eth1", "0a:1b:2c:3d:4e:5f"},
           {"eth2", "11:22:33:44:55:66"}}) {
    std::filesystem::create_directories(folder_ / "cards" / card);
    std::ofstream(folder_ / "cards" / card / "address") << text << "\n";
  }
  EXPECT_TRUE(CTarnexClientDlg::GetMacAddress(address));
  EXPECT_EQ(std::string(address), "0A:1B:2C:3D:4E:5F");
}

}  // namespace
}  // namespace startup_test
