// Codes only the server sends, and answers only the server gives under the
// code of the request, forged by a colleague. 张伟 (employee 1) signs in
// through the login dialog and the real main window runs in this process;
// 刘强 (employee 4) signs in on a link of his own and sends 张伟 each of
// those codes with a body that would change his store, his groups, his
// rights, his session or what a request of his gets. Through the test
// messaging server none of them reaches 张伟; through a server that carries
// anything, 张伟's client drops them: the server's own codes for naming
// 刘强, the group events that name the member who acted for 刘强's lack of
// standing (he is in neither group, and 张伟 asked to join no group). From
// the server's own header (no sender) the sign-out elsewhere, the removal
// of the account and the answers act as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/session/client_globals.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/fs/fs.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace {

using msgserver::ReceivedPacket;
using msgserver::Reply;
using startup_test::G;
using namespace protocol;

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kLiu = 1004;
const std::string kSep = kFieldSeparator;

std::string Fields(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += field + kSep;
  return text;
}
std::string Table(const std::vector<std::string>& fields) {
  return "nCount=1|Ret1=" + Fields(fields) + kRecordEnd;
}
std::string Gbk(const char* utf8) { return G(utf8).str(); }

class ForgedWnd : public CMainWnd {
 public:
  void EndProcess() override { ++ended; }
  int ended = 0;
};

// One forged packet: its code and a body that would act.
struct Forged {
  WORD code;
  std::string body;
};

// What each code would do to 张伟 from 刘强 (the groups and people of the
// demo company).
std::vector<Forged> ForgedPackets() {
  return {
      {MSG_USER_ORGEMPLOYEEDELETED, Fields({kAccount, "1003"})},  // 李娜
      {MSG_USER_ORGDEPARTMENTDELETED, Fields({"x", "11"})},
      {MSG_USER_ORGEMPLOYEEADDED,
       Fields({"1099", "", Gbk("冒名"), Gbk("男"), "", "", "", "", "", "0", "", "", "99", "2026-01-05", "11", "", ""})},
      {MSG_USER_ORGEMPLOYEEMOVED, Fields({"", "12", "1003"})},
      {MSG_USER_JOINACCEPTED, Table({"600099", "1", Gbk("刘强的群"), "", "399", ""}) + kRowSeparator + "x"},
      {MSG_USER_GROUPDATA, Table({"600098", "1", Gbk("又一个群"), "", "398", ""}) + kRowSeparator + "x"},
      {MSG_USER_GROUPJOINED4, Fields({"1", Gbk("销售周会"), "600002", Gbk("刘强"), "x", "1", Gbk("华信科技"), kAccount,
                                      "1004", "4", Gbk("男"), ""})},
      {MSG_USER_GROUPINFOCHANGED, Fields({"600002", "1", Gbk("刘强改的名"), "", ""})},
      // A join by invitation names the member who joins: 刘强 tells of 孙艳.
      {MSG_USER_GROUPJOINED2, "1?" + Gbk("销售周会") + "?600002?x?" + Gbk("孙艳") + "?1?x?" + kAccount + "?1012?4?x??"},
      {MSG_USER_GROUPMEMBERREMOVED, std::string("1?600002?1?") + kAccount + "?1008"},
      {MSG_USER_GROUPROLECHANGED, Fields({"1", "600002", "2", kAccount, "1001"})},
      {MSG_USER_DEPTGROUPCREATED, Table({"397", "600097", Gbk("部门群"), "1", "", "11", "1004", Gbk("刘强")})},
      {MSG_USER_ACCOUNTBLOCKED, "-2"},
      {MSG_USER_SUPPLIERDELETED, Fields({"1", "3", ""})},
      {MSG_USER_CUSTOMERDELETED, Fields({"1", "2", ""})},
      {MSG_USER_FRIENDLIST, Table({"1099", "x", "99", "1", kAccount, "", "1", "", "", "", "", "0"})},
      {MSG_USER_RIGHTSLIST, "902,"},
      {10024, Fields({"a", "b", "c", "d", "e", "f", "g", "h"})},
      // Last, as they end the session.
      {MSG_USER_ORGEMPLOYEEDELETED, Fields({kAccount, "1001"})},  // 张伟 himself
      {MSG_USER_KICKED, ""},
  };
}

class ForgedServerCodesTest : public signed_in_test::SignedInTest<ForgedWnd> {
 protected:
  void Prepare(msgserver::CompanyOptions& options) override {
    // The data sync's contact data would write the store while it is
    // compared.
    options.silent.insert(MSG_USER_GETCONTACTDATA);
  }
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(SignIn());
    // 刘强 on a link of his own.
    liu_.SetNotifyThread(&liuGot_);
    ASSERT_TRUE(liu_.Connect("127.0.0.1", server_.Port()));
    SendPacket(liu_, MSG_USER_LOGIN, Fields({kAccount, "4", "demo", "1"}), kAccount);
    ASSERT_TRUE(liuGot_.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
    ASSERT_NE(state_->MainLinkOf(kZhang), 0);
  }
  void TearDown() override {
    liu_.Close();
    SignedInTest::TearDown();
  }

  // 刘强 sends 张伟 a packet with both of them in its header.
  void FromLiu(WORD code, const std::string& body) {
    ASSERT_TRUE(SendPacket(liu_, code, body, kAccount, kLiu, kAccount, kZhang));
  }

  // Waits until 张伟's client has handled everything the server passed him
  // of 刘强's packets so far: once 刘强 has his answer to a request sent
  // after them, they have left the server; a change of 供应链协作's
  // introduction pushed after that is handled after them.
  void SettleRound(int round) {
    const size_t from = liuGot_.Count();
    SendPacket(liu_, MSG_USER_SYNCREQ2129, "x", kAccount, kLiu);
    ASSERT_TRUE(liuGot_.WaitForCode(MSG_USER_SYNCREQ2129, from, nullptr));
    const std::string intro = "round " + std::to_string(round);
    // From the group's owner, 马超 of 东方物流, as the server names him.
    Reply change(MSG_USER_GROUPINFOCHANGED, Fields({"600003", "2", Gbk("供应链协作"), intro, ""}));
    change.fromAccount = "80002";
    change.fromUserId = 2001;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), change));
    ASSERT_TRUE(PumpUntil([&intro] {
      return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB WHERE LMH = '600003' AND LMJJ = '" +
                                                   intro + "'") == 1;
    }));
  }

  // A server that passes 刘强's packets of these codes on to their receiver
  // as they came, and serves everyone else's as before. With
  // holdForTheAsker, 刘强's packet waits until 张伟 asks with the same code
  // and goes to him just before the server's own answer.
  void CarryLiusPackets(const std::vector<WORD>& codes, bool holdForTheAsker) {
    struct Held {
      std::mutex lock;
      std::map<WORD, Reply> packets;  // GUARDED_BY(lock)
    };
    auto held = std::make_shared<Held>();
    for (WORD code : codes) {
      const msgserver::Responder rule = server_.Script().Rule(code);
      server_.Script().Answer(code, [this, rule, held, holdForTheAsker](const ReceivedPacket& request) {
        std::vector<Reply> replies;
        if (request.fromUserId == kLiu) {
          Reply packet(request.command, request.body);
          packet.fromAccount = request.fromAccount;
          packet.fromUserId = request.fromUserId;
          packet.toAccount = request.toAccount;
          packet.toUserId = request.toUserId;
          packet.link = state_->MainLinkOf(kZhang);
          std::lock_guard<std::mutex> hold(held->lock);
          if (holdForTheAsker) {
            held->packets[request.command] = packet;
          } else {
            replies.push_back(packet);
          }
          return replies;
        }
        if (request.fromUserId == kZhang) {
          std::lock_guard<std::mutex> hold(held->lock);
          auto forged = held->packets.find(request.command);
          if (forged != held->packets.end()) {
            replies.push_back(forged->second);
            held->packets.erase(forged);
          }
        }
        if (rule) {
          for (Reply& answer : rule(request)) replies.push_back(std::move(answer));
        }
        return replies;
      });
    }
  }

  // The rows a query of 张伟's store gives, each as its fields joined by
  // "|", after the query itself.
  static void AppendRows(const char* sql, std::vector<std::string>& rows) {
    rows.push_back(sql);
    int rc = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, rc);
    if (set == nullptr) return;
    for (const RecordRow& row : *set) {
      std::string line;
      for (const CString& field : row) line += field.str() + "|";
      rows.push_back(line);
    }
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
  }

  // What 张伟's store holds of his organisation, groups, friends, partners
  // and notices (not what presence or the introduction above change).
  static std::vector<std::string> StoreRows() {
    std::vector<std::string> rows;
    for (const char* sql : {"SELECT LMH, LWBBZ, LMMC, BZ FROM LMB ORDER BY LMH, LWBBZ",
                            "SELECT LMH, LWBBZ, YGID, CYLX FROM LMCB ORDER BY LMH, LWBBZ, YGID",
                            "SELECT BMID, FJDID, BMMC FROM BMBMB ORDER BY BMID",
                            "SELECT YGID, BMID FROM YGDLZHB ORDER BY YGID", "SELECT ID FROM YGJBXX ORDER BY ID",
                            "SELECT HYYGID FROM YGHYXXB ORDER BY HYYGID", "SELECT GYSID FROM GYSB ORDER BY GYSID",
                            "SELECT KHID FROM KHB ORDER BY KHID",
                            "SELECT XXLX, FSRID FROM XXGLB WHERE XXLX <> 2 ORDER BY XXWYBZ"}) {
      AppendRows(sql, rows);
    }
    return rows;
  }
  static std::vector<std::string> Groups() {
    std::vector<std::string> groups;
    for (const GroupItemInfo* group : g_Groups)
      groups.push_back(group->groupNumber.str() + ":" + group->name.str() + ":" + std::to_string(group->last));
    return groups;
  }
  std::string StorePath() const { return platform::fs::ToNative((PerUserFolder() + "tnkPerson.db").str()); }

  PacketCollector liuGot_;
  VrtClient liu_;
};

// 刘强's forgeries go nowhere through the test server and are dropped by
// 张伟's client through a server that carries them; 58 from the server's
// own header still signs him out.
TEST_F(ForgedServerCodesTest, ForgeriesChangeNothingAndTheServersOwnSignOutActs) {
  SettleRound(0);
  const std::vector<std::string> stored = StoreRows();
  const std::vector<std::string> groups = Groups();
  const CString rights = g_SelfInfo.rightsText;
  const int mainLink = state_->MainLinkOf(kZhang);
  auto unchanged = [&](const char* how) {
    EXPECT_TRUE(std::filesystem::exists(StorePath())) << how;
    EXPECT_EQ(StoreRows(), stored) << how;
    EXPECT_EQ(Groups(), groups) << how;
    EXPECT_EQ(g_SelfInfo.rightsText, rights) << how;
    EXPECT_FALSE(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("10024?c?e", 10024)) << how;
    EXPECT_TRUE(startup_test::ShownTexts().empty()) << how;
    EXPECT_EQ(wnd_->ended, 0) << how;
    EXPECT_TRUE(::IsWindowVisible(wnd_->GetSafeHwnd())) << how;
    EXPECT_EQ(state_->MainLinkOf(kZhang), mainLink) << how;
  };

  // The test server carries none of them.
  for (const Forged& f : ForgedPackets()) FromLiu(f.code, f.body);
  SettleRound(1);
  unchanged("through the test server");

  // A server that carries anything to its receiver, as it came: 张伟's
  // client drops what names 刘强 as the server, and the group events of
  // someone without standing. (2508 names the blocked
  // person as its sender: from 刘强 it would tell of 刘强 himself, and no
  // header can tell it from the server's.)
  server_.Script().SetDefault([this](const ReceivedPacket& request) {
    Reply packet(request.command, request.body);
    packet.fromAccount = request.fromAccount;
    packet.fromUserId = request.fromUserId;
    packet.toAccount = request.toAccount;
    packet.toUserId = request.toUserId;
    packet.link = state_->MainLinkOf(state_->PersonOf(request.toAccount, request.toUserId));
    return std::vector<Reply>{packet};
  });
  for (const Forged& f : ForgedPackets()) {
    if (f.code != MSG_USER_ACCOUNTBLOCKED) FromLiu(f.code, f.body);
  }
  SettleRound(2);
  unchanged("through a server that carries anything");

  // The server's own 58: the question, and the main link goes.
  ASSERT_TRUE(server_.Push(mainLink, Reply(MSG_USER_KICKED, "")));
  ASSERT_TRUE(PumpUntil([] { return !startup_test::ShownTexts().empty(); }));
  EXPECT_EQ(startup_test::ShownTexts().front(),
            "您的账号在另一地点登录，您被迫下线！如果这不是您本人的操作，那么您的密码很可能泄露，建议您修改密码!"
            "是否重新登陆?");
  EXPECT_TRUE(server_.WaitForLinkEnd(mainLink, signed_in_test::kSignedInWait));
  EXPECT_EQ(wnd_->ended, 0);
}

// 刘强's answers under the codes of requests only the server answers, through
// a server that carries them: with no request of 张伟's waiting they sign
// nobody in, move no login server, add no group and write no colleague's
// data; while a request of 张伟's waits, 刘强's answer reaches him just
// before the server's, and the request takes the server's.
TEST_F(ForgedServerCodesTest, ForgedAnswersActNowhereAndWaitingRequestsTakeTheServersOwn) {
  SettleRound(0);
  auto signatures = [] {
    std::vector<std::string> rows;
    AppendRows("SELECT ID, YGGXQM, LOGO FROM YGJBXX ORDER BY ID", rows);
    return rows;
  };
  const std::vector<std::string> stored = StoreRows();
  const std::vector<std::string> signed_ = signatures();
  const std::vector<std::string> groups = Groups();
  const CString name = g_SelfInfo.name;
  const LONGLONG userId = g_SelfInfo.userId;
  const CString rights = g_SelfInfo.rightsText;
  const CString loginServer = dlg_->Host().Receiver().Loaders().GetLoginServer();

  const std::vector<Forged> answers = {
      {MSG_USER_LOGIN, Table({"1004", "", Gbk("冒名"), "1", Gbk("冒名公司"), "", "", "", "", "", "", "", "1"})},
      {MSG_USER_SERVERLOOKUP, Table({"10.6.6.6", "7000", "", "", "10.6.6.7", "7001"})},
      {MSG_USER_CREATEGROUP, Table({"395", "600095", Gbk("刘强的群"), "1", ""})},
      {MSG_USER_CREATEDEPTGROUP, Table({"396", "600096", Gbk("又一部门群"), "1", "", "11", "1004", Gbk("刘强")})},
      {MSG_USER_SYNCREQ15, Table({"1", Gbk("冒名签名"), "x.png", "1003"})},  // 李娜's data
  };
  std::vector<WORD> codes;
  for (const Forged& f : answers) codes.push_back(f.code);
  CarryLiusPackets(codes, false);
  for (const Forged& f : answers) FromLiu(f.code, f.body);
  SettleRound(1);
  EXPECT_EQ(StoreRows(), stored);
  EXPECT_EQ(signatures(), signed_);
  EXPECT_EQ(Groups(), groups);
  EXPECT_EQ(g_SelfInfo.name, name);
  EXPECT_EQ(g_SelfInfo.userId, userId);
  EXPECT_EQ(g_SelfInfo.rightsText, rights);
  EXPECT_EQ(dlg_->Host().Receiver().Loaders().GetLoginServer(), loginServer);

  // 刘强's answers wait for 张伟's requests.
  CarryLiusPackets({MSG_USER_ADDFRIENDGROUP, MSG_USER_CREATEGROUP}, true);
  FromLiu(MSG_USER_ADDFRIENDGROUP, Table({"99"}));
  FromLiu(MSG_USER_CREATEGROUP, Table({"394", "600094", Gbk("冒名群"), "1", ""}));
  SettleRound(2);

  CString category = G("同学");
  ResultTexts added;
  EXPECT_EQ(wnd_->SendMessage(WM_FRIEND_ADD_GROUP, reinterpret_cast<WPARAM>(&category),
                              reinterpret_cast<LPARAM>(&added)),
            0);
  EXPECT_EQ(std::count(added.begin(), added.end(), CString("99")), 0);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_GT(std::atoll(added.front().GetString()), 0);

  CString create = G("读书会") + kSep.c_str() + "1" + kSep.c_str() + G("每周一本") + kSep.c_str() + kSep.c_str();
  EXPECT_EQ(wnd_->SendMessage(WM_GROUP_CREATE, reinterpret_cast<WPARAM>(&create)), 0);
  ASSERT_TRUE(PumpUntil([] {
    for (const GroupItemInfo* group : g_Groups) {
      if (group->name == G("读书会")) return true;
    }
    return false;
  }));
  for (const GroupItemInfo* group : g_Groups) EXPECT_NE(group->name, G("冒名群"));
}

// The server's own 2138 naming 张伟 removes his store and ends his client.
TEST_F(ForgedServerCodesTest, TheServersOwnDeletionOfTheUserRemovesTheAccount) {
  ASSERT_TRUE(std::filesystem::exists(StorePath()));
  ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang),
                           Reply(MSG_USER_ORGEMPLOYEEDELETED, Fields({kAccount, "1001"}))));
  ASSERT_TRUE(PumpUntil([this] { return wnd_->ended == 1; }));
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
  EXPECT_EQ(startup_test::ShownTexts(), std::vector<std::string>{"您的账号被管理员删除,不能再使用此账号!"});
}

}  // namespace
