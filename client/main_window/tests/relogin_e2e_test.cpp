// Signing in again after a lost link, end to end: 张伟 signs in through the
// real login dialog to the test messaging server (the demo company) and the
// real main window runs in this process; 刘强 is a group_peer_client
// process of his own. The server stops and starts again on the same port,
// three times; each time both clients sign in again by themselves (the main
// link's re-login and the second link's reconnection), 刘强 first. After
// each re-sign-in every list the sign-in fills shows each entry once (the
// partner panel's tabs among them, less a supplier dropped meanwhile), the
// colleagues show as the server sees them, and what waited for 张伟 while
// his link was down (刘强's group text among it) is fetched and filed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/login/receive_dispatcher.h"
#include "client/session/login/login_loaders.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/settings.h"
#include "protocol/command_codes.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/partner_responder.h"

namespace {

constexpr int64_t kZhang = 1001;
constexpr int64_t kLiu = 1004;

// The main window, counting how often a re-login's data refilled the
// panels, and how often sets that came after its wait refilled what shows
// them.
class ReLoginWnd : public CMainWnd {
 public:
  std::atomic<int> reloads{0};
  std::atomic<int> lateRefills{0};
  void OnLoginDataReloaded() override {
    reloads.fetch_add(1);
    CMainWnd::OnLoginDataReloaded();
  }
  void OnLateLoginSets(const std::set<WORD>& codes) override {
    lateRefills.fetch_add(1);
    CMainWnd::OnLateLoginSets(codes);
  }
};

class ReLoginEndToEndTest : public peer_processes::PeerProcessesTest<ReLoginWnd> {
 protected:
  void Prepare(msgserver::CompanyOptions&) override {
    // Both links try again after a fixed delay in place of a drawn one:
    // 刘强's soon, 张伟's once 刘强 has written to him.
    for (const char* name : {"main_wnd_reconnect_first_delay", "main_wnd_reconnect_delay_base"}) {
      platform::settings::SetTimeoutMs(name, kZhangDelayMs);
    }
    platform::settings::SetTimeoutMs("main_wnd_reconnect_delay_step", 0);
    platform::settings::SetTimeoutMs("relogin_reply", 5000);
    platform::settings::SetTimeoutMs("reconnect_quit_poll", 50);
  }

  // The server goes away and comes back on the same port, with what it knew.
  void RestartServer() {
    const WORD port = server_.Port();
    const size_t links = server_.Links().size();
    server_.Stop();
    ASSERT_TRUE(PumpUntil([this] { return dlg_->Host().Receiver().IsReconnecting(); })) << "the loss never reached him";
    ASSERT_GT(links, 0u);
    // What is sent to him while he is away waits for his next sign-in.
    QueueWhileAway();
    // The port is free again once the old links' sockets are gone.
    ASSERT_TRUE(PumpUntil([&] { return server_.Start("127.0.0.1", port); })) << "port " << port;
  }
  // Waits until both links signed in again and the lists are filled.
  bool SignedInAgain(size_t mainLinksBefore) {
    return PumpUntil([&] {
      return state_->MainLinkOf(kZhang) != 0 && CountLogins() > mainLinksBefore &&
             !dlg_->Host().Receiver().IsReconnecting() && dlg_->Host().Receiver().Loaders().IsAllLoaded();
    });
  }
  size_t CountLogins() const {
    size_t logins = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) logins += p.command == protocol::MSG_USER_RELOGIN;
    return logins;
  }

  // A person text from 刘强 and a group text in 研发讨论组, kept by the
  // server for 张伟's next offline-message request.
  void QueueWhileAway() {
    ++round_;
    companydata::OfflineMessage person;
    person.receiverId = kZhang;
    person.senderAccount = "80001#1000";
    person.field2 = "80001#1000";
    person.kind = 2;
    person.senderId = 1004;
    person.field5 = "1001";
    person.time = "2026-01-06 09:0" + std::to_string(round_) + ":00";
    person.font = "60,0,0,-402653169,180,0,宋体,2,86";
    person.keyFirst = "80001#1000";
    person.keySecond = "1001";
    person.text = "等你上线" + std::to_string(round_);
    state_->QueueOfflineMessage(kZhang, person);
    companydata::OfflineMessage group = person;
    group.kind = 52;
    group.field2.clear();
    group.field5.clear();
    group.keyFirst = "600001";
    group.keySecond = "1";
    group.text = "群里等你" + std::to_string(round_);
    state_->QueueOfflineMessage(kZhang, group);
  }
  // The chat-log rows of a text (GBK in the store).
  int Filed(const std::string& utf8) const {
    wnd_->ChatLogRows().CommitStoredRows();
    return static_cast<int>(g_UserDb.GetSqliteDb().GetRecordCount(
        "SELECT COUNT(*) FROM XXGLB WHERE XXLR LIKE '%" + std::string(startup_test::G(utf8.c_str()).str()) + "%'"));
  }

  // 我的群's rows of a group.
  int GroupRows(const char* number) const {
    int rows = 0;
    CGroupWnd* panel = wnd_->Panels().GroupPanel();
    for (int i = 1; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const GroupItemInfo* group = panel->GetList().GetGroup(i);
      rows += group != nullptr && group->groupNumber == number;
    }
    return rows;
  }
  // The friend panel's rows (friend groups and friends).
  int FriendRows() const {
    CUserFriendWnd* panel = wnd_->Panels().FriendList();
    return panel != nullptr ? panel->GetList().GetCount() : -1;
  }
  // The signatures the friend panel shows, a line each.
  std::string FriendSignatures() const {
    CUserFriendWnd* panel = wnd_->Panels().FriendList();
    std::string signatures;
    for (int i = 0; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = panel->GetList().GetRow(i);
      if (row != nullptr && !row->signature.IsEmpty()) signatures += std::string(row->signature.GetString()) + "\n";
    }
    return signatures;
  }
  // The colleagues the organisation tree lists, and those it shows on line.
  int TreePersons() const {
    CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
    return tree != nullptr ? static_cast<int>(tree->GetTreeItemMap().size()) : -1;
  }
  // The colleagues the tree shows on line, busy or away.
  int TreeOnline() const {
    using define_by_wmk::CMemberInfo;
    CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
    if (tree == nullptr) return -1;
    int online = 0;
    for (const auto& [item, person] : tree->GetTreeItemMap()) {
      const int state = std::atoi(person->slot[CMemberInfo::kPresence].GetString());
      online += state >= 1 && state <= 3;
    }
    return online;
  }
  // A partner tab as it shows: each group root, and each company row with
  // its state and "online/bound" of its contact persons.
  std::string PartnerTab(int tab) const {
    CBusinessFriendWnd* panel = wnd_->Panels().PartnerPanel();
    CBusFriendList* list = panel != nullptr ? panel->GetTabList(tab) : nullptr;
    if (list == nullptr) return "(none)";
    std::string shown;
    for (int i = 0; i < list->GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = list->GetRow(i);
      if (row == nullptr) continue;
      shown += row->kind == 0 ? "[" : "  ";
      shown += row->caption.GetString();
      if (row->kind != 0) {
        CString company;
        company.Format("%I64d", row->companyId);
        shown += " state " + std::to_string(row->state) + " " + std::to_string(list->OnlineCount(company)) + "/" +
                 std::to_string(list->GetBindPersons(company).size());
      }
      shown += "\n";
    }
    return shown;
  }
  static int StoredFriends() {
    return static_cast<int>(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM YGHYXXB"));
  }

  static constexpr DWORD kZhangDelayMs = 10000;
  int round_ = 0;
};

// Three times the server goes and comes back while 张伟 is signed in: each
// time his lists hold each entry once, as after the first sign-in, and the
// person text and the group text that waited for him are filed once.
TEST_F(ReLoginEndToEndTest, EachReSignInListsEveryEntryOnceAndFetchesWhatWaited) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  PeerClient* liu = StartPeer("4", kLiu,
                              {"TARNEX_TIMEOUTS=main_wnd_reconnect_first_delay=300,main_wnd_reconnect_delay_base=300,"
                               "main_wnd_reconnect_delay_step=0,reconnect_quit_poll=50,relogin_reply=5000"});
  ASSERT_NE(liu, nullptr);
  auto liuPanelRows = [&] {
    const std::string answer = Ask(liu, "state\t600001\t1");
    const size_t at = answer.find("panel=");
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 6);
  };
  ASSERT_EQ(liuPanelRows(), 1);
  ASSERT_TRUE(ShowPage(wnd_->Pages().groups));
  const int groups = GroupRows("600001") + GroupRows("600002") + GroupRows("600003");
  ASSERT_EQ(GroupRows("600001"), 1);
  ASSERT_EQ(groups, 3);
  const int friendRows = FriendRows();
  ASSERT_TRUE(PumpUntil([&] { return !FriendSignatures().empty(); }));
  const std::string signatures = FriendSignatures();
  const int treePersons = TreePersons();
  const int treeOnline = TreeOnline();
  const int storedFriends = StoredFriends();
  ASSERT_GT(friendRows, 0);
  ASSERT_GT(treePersons, 0);
  ASSERT_GT(treeOnline, 0);
  ASSERT_GT(storedFriends, 0);
  // The partner panel: 东方物流, a unit friend with 马超 on line, is a
  // customer too; 新源材料 a supplier.
  using Tab = CBusinessFriendWnd::Tab;
  ASSERT_TRUE(PumpUntil([&] { return wnd_->Panels().PartnerPanel()->IsPartnerDataShown(); }));
  const std::string unitFriends = PartnerTab(Tab::kCompanyTab);
  const std::string customers = PartnerTab(Tab::kCustomerTab);
  const std::string suppliers = PartnerTab(Tab::kSupplierTab);
  ASSERT_NE(unitFriends.find("state 1 1/2"), std::string::npos) << unitFriends;
  ASSERT_EQ(std::count(customers.begin(), customers.end(), '\n'), 2) << customers;
  ASSERT_EQ(std::count(suppliers.begin(), suppliers.end(), '\n'), 2) << suppliers;
  const std::string supplierGroupOnly = suppliers.substr(0, suppliers.find('\n') + 1);

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("re-sign-in " + std::to_string(round));
    const size_t logins = CountLogins();
    RestartServer();
    // The second time, the company drops 新源材料 as a supplier meanwhile.
    if (round == 2) {
      msgserver::PartnerRelationDeleted(*state_, protocol::MSG_USER_SUPPLIERDELETED, 1, 3);
    }
    // 刘强 is back first and writes to the group while 张伟 is still away.
    ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kLiu) != 0; }));
    ASSERT_TRUE(PumpUntil([&] { return liuPanelRows() == 1; })) << "刘强's 我的群 after re-sign-in " << round;
    const std::string posted = "刘强写给大家" + std::to_string(round);
    ASSERT_EQ(Ask(liu, "post\t600001\t1\t" + posted), "posted 1");
    const bool posted_while_away = state_->MainLinkOf(kZhang) == 0;
    ASSERT_TRUE(SignedInAgain(logins));
    const std::string person = "等你上线" + std::to_string(round);
    const std::string group = "群里等你" + std::to_string(round);
    EXPECT_TRUE(PumpUntil([&] { return Filed(person) >= 1 && Filed(group) >= 1 && Filed(posted) >= 1; }))
        << "person " << Filed(person) << ", group " << Filed(group) << ", 刘强's " << Filed(posted);
    EXPECT_TRUE(posted_while_away) << "张伟 was back before 刘强 wrote";
    // The panels follow the re-login's lists once they are all in.
    EXPECT_TRUE(PumpUntil([&] {
      return GroupRows("600001") == 1 && GroupRows("600001") + GroupRows("600002") + GroupRows("600003") == groups;
    })) << GroupRows("600001") << " rows of 600001";
    EXPECT_EQ(FriendRows(), friendRows);
    EXPECT_TRUE(PumpUntil([&] { return FriendSignatures() == signatures; }))
        << FriendSignatures() << "instead of\n" << signatures;
    EXPECT_EQ(TreePersons(), treePersons);
    // The colleagues show as the server sees them, not as the loss left them.
    EXPECT_TRUE(PumpUntil([&] { return TreeOnline() == treeOnline; })) << TreeOnline() << " of " << treeOnline;
    EXPECT_EQ(StoredFriends(), storedFriends);
    // The partner tabs list each partner once, on line as before; the
    // supplier dropped meanwhile goes.
    const std::string suppliersNow = round >= 2 ? supplierGroupOnly : suppliers;
    EXPECT_TRUE(PumpUntil([&] {
      return PartnerTab(Tab::kCompanyTab) == unitFriends && PartnerTab(Tab::kCustomerTab) == customers &&
             PartnerTab(Tab::kSupplierTab) == suppliersNow;
    })) << "unit friends:\n" << PartnerTab(Tab::kCompanyTab) << "customers:\n" << PartnerTab(Tab::kCustomerTab)
        << "suppliers:\n" << PartnerTab(Tab::kSupplierTab);
    EXPECT_EQ(Filed(person), 1);
    EXPECT_EQ(Filed(group), 1);
    EXPECT_EQ(Filed(posted), 1);
    EXPECT_EQ(liuPanelRows(), 1);
    // Open windows keep working: the group's row opens its group.
    EXPECT_NE(FindListedGroup("600001", 1), nullptr);
    // Every set came within the wait: the panels were filled once.
    EXPECT_EQ(wnd_->reloads.load(), round);
    EXPECT_EQ(wnd_->lateRefills.load(), 0);
  }
}

// The re-login's group list comes late, as from a busy server: what 刘强
// writes to 研发讨论组 meanwhile reaches 张伟 while his groups are still
// being listed again.
class ReLoginWhileListsFillTest : public ReLoginEndToEndTest {
 protected:
  static constexpr DWORD kGroupListDelayMs = 2000;
  void Prepare(msgserver::CompanyOptions& options) override {
    ReLoginEndToEndTest::Prepare(options);
    options.delayMs[protocol::MSG_USER_GROUPLIST] = kGroupListDelayMs;
  }
};

// A live group text (and a live person text) that arrives during the
// re-login, before its group list, is checked against the groups as the
// re-login leaves them: filed once, not refused for a group he is in.
TEST_F(ReLoginWhileListsFillTest, ALiveGroupTextDuringTheReloadIsFiledOnceTheListsAreIn) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const size_t logins = CountLogins();
  RestartServer();
  ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kZhang) != 0 && CountLogins() > logins; }));
  ASSERT_FALSE(dlg_->Host().Receiver().Loaders().IsAllLoaded()) << "the group list came before the text";
  const std::string sep = kFieldSeparator;
  const std::string chat = yarrick::EncodeFontBlock(chat_font::DefaultFont()) + ChatLog::Now().str() + "<T>";
  const std::string groupText = "重连时群里说";
  const std::string personText = "重连时对你说";
  msgserver::Reply group(protocol::MSG_USER_GROUPCHATMSG,
                         "9" + sep + "600001" + sep + "1" + sep + chat + startup_test::G(groupText.c_str()).str());
  msgserver::Reply person(protocol::MSG_USER_CHATMSG, chat + "0" + startup_test::G(personText.c_str()).str());
  for (msgserver::Reply* packet : {&group, &person}) {
    packet->fromAccount = "80001#1000";
    packet->fromUserId = kLiu;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), *packet));
  }
  ASSERT_TRUE(SignedInAgain(logins));
  EXPECT_TRUE(PumpUntil([&] { return Filed(groupText) >= 1 && Filed(personText) >= 1; }))
      << "group " << Filed(groupText) << ", person " << Filed(personText);
  EXPECT_EQ(Filed(groupText), 1);
  EXPECT_EQ(Filed(personText), 1);
}

// The server comes back without one of the sets a sign-in brings (the
// recent contacts): the re-login is not held for it past a short quiet
// while, so 张伟 hears again and his second link signs in again.
class ReLoginWithFewerSetsTest : public ReLoginEndToEndTest {
 protected:
  void Prepare(msgserver::CompanyOptions& options) override {
    ReLoginEndToEndTest::Prepare(options);
    platform::settings::SetTimeoutMs("relogin_sets_quiet", 500);
    for (const char* name : {"main_wnd_reconnect_first_delay", "main_wnd_reconnect_delay_base"}) {
      platform::settings::SetTimeoutMs(name, 300);
    }
  }
  // The server stops and comes back on its port serving the company again,
  // less the login-time set `left out`.
  void RestartLeavingOut(WORD leftOut) {
    const WORD port = server_.Port();
    server_.Stop();
    ASSERT_TRUE(PumpUntil([this] { return dlg_->Host().Receiver().IsReconnecting(); }));
    std::string error;
    auto data = std::make_shared<companydata::CompanyData>();
    ASSERT_TRUE(companydata::ReadCompanyFile(TARNEX_DEMO_COMPANY, data.get(), &error)) << error;
    msgserver::CompanyOptions options;
    options.loginPort = port;
    options.omitSets.insert(leftOut);
    state_ = msgserver::ServeCompany(server_.Script(), data, options);
    ASSERT_TRUE(PumpUntil([&] { return server_.Start("127.0.0.1", port); })) << "port " << port;
  }
};

TEST_F(ReLoginWithFewerSetsTest, AGroupLineShowsInTheOpenWindowAndTheSecondLinkSignsInAgain) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  PeerClient* liu = StartPeer("4", kLiu,
                              {"TARNEX_TIMEOUTS=main_wnd_reconnect_first_delay=300,main_wnd_reconnect_delay_base=300,"
                               "main_wnd_reconnect_delay_step=0,reconnect_quit_poll=50,relogin_reply=5000,"
                               "relogin_sets_quiet=500"});
  ASSERT_NE(liu, nullptr);
  auto* group = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", startup_test::G("研发讨论组"), wnd_));
  ASSERT_NE(group, nullptr);
  const size_t logins = CountLogins();
  RestartLeavingOut(protocol::MSG_USER_RECENTCONTACTLIST);
  ASSERT_TRUE(PumpUntil([&] {
    return state_->MainLinkOf(kZhang) != 0 && state_->MainLinkOf(kLiu) != 0 && CountLogins() > logins;
  }));
  ASSERT_FALSE(dlg_->Host().Receiver().Loaders().IsAllLoaded()) << "the recent contacts came all the same";
  const std::string line = "少一组数据也能收到";
  ASSERT_EQ(Ask(liu, "post\t600001\t1\t" + line), "posted 1");
  auto shown = [&] {
    for (const ChatItem& item : group->GetShownItems())
      if (startup_test::Utf8(item.text.str()).find(line) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(PumpUntil(shown)) << "not in the open group window";
  EXPECT_TRUE(PumpUntil([&] { return state_->SecondLinkOf(kZhang) != 0; })) << "the second link stayed off";
  EXPECT_FALSE(dlg_->Host().Receiver().IsReconnecting());
}

// The server comes back slow: every set from the friend groups on (the
// friends, the company friends, the colleagues, the groups, the recent
// contacts) comes after the re-login's wait has ended on a quiet while. The
// sets join the lists all the same, and every panel that shows them is
// filled again as a fresh one would be, once or twice for the burst.
class ReLoginWithLateSetsTest : public ReLoginEndToEndTest {
 protected:
  static constexpr DWORD kLateMs = 3000;
  void Prepare(msgserver::CompanyOptions& options) override {
    ReLoginEndToEndTest::Prepare(options);
    options.delayMs[protocol::MSG_USER_FRIENDGROUPLIST] = kLateMs;
    platform::settings::SetTimeoutMs("relogin_sets_quiet", 500);
    for (const char* name : {"main_wnd_reconnect_first_delay", "main_wnd_reconnect_delay_base"}) {
      platform::settings::SetTimeoutMs(name, 300);
    }
  }
};

TEST_F(ReLoginWithLateSetsTest, SetsThatComeAfterTheWaitFillThePanelsThatShowThem) {
  using Tab = CBusinessFriendWnd::Tab;
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  ASSERT_TRUE(ShowPage(wnd_->Pages().groups));
  const int groups = GroupRows("600001") + GroupRows("600002") + GroupRows("600003");
  ASSERT_EQ(groups, 3);
  const int friendRows = FriendRows();
  ASSERT_TRUE(PumpUntil([&] { return !FriendSignatures().empty(); }));
  const std::string signatures = FriendSignatures();
  const int treePersons = TreePersons();
  const int treeOnline = TreeOnline();
  ASSERT_GT(friendRows, 0);
  ASSERT_GT(treePersons, 0);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->Panels().PartnerPanel()->IsPartnerDataShown(); }));
  const std::string unitFriends = PartnerTab(Tab::kCompanyTab);
  ASSERT_NE(unitFriends.find("state 1 1/2"), std::string::npos) << unitFriends;

  const size_t logins = CountLogins();
  RestartServer();
  ReceiveDispatcher& receiver = dlg_->Host().Receiver();
  ASSERT_TRUE(PumpUntil([&] {
    return state_->MainLinkOf(kZhang) != 0 && CountLogins() > logins && !receiver.Early().IsHoldingForReload();
  }));
  ASSERT_FALSE(receiver.Loaders().IsAllLoaded()) << "the sets came within the wait";
  EXPECT_EQ(wnd_->reloads.load(), 1);
  EXPECT_EQ(wnd_->lateRefills.load(), 0);
  ASSERT_TRUE(PumpUntil([&] { return receiver.Loaders().IsAllLoaded(); }));
  EXPECT_TRUE(PumpUntil([&] {
    return FriendRows() == friendRows && FriendSignatures() == signatures && TreePersons() == treePersons &&
           TreeOnline() == treeOnline && PartnerTab(Tab::kCompanyTab) == unitFriends &&
           GroupRows("600001") + GroupRows("600002") + GroupRows("600003") == groups;
  })) << FriendRows() << " friend rows of " << friendRows << ", signatures\n" << FriendSignatures() << "instead of\n"
      << signatures << TreePersons() << " colleagues (" << TreeOnline() << " on line) of " << treePersons << " ("
      << treeOnline << "), unit friends\n" << PartnerTab(Tab::kCompanyTab) << "instead of\n" << unitFriends;
  EXPECT_GE(wnd_->lateRefills.load(), 1);
  EXPECT_LE(wnd_->lateRefills.load(), 2);
}

}  // namespace
