// The offline replay through a messaging server that keeps texts as they
// came. While 张伟 (employee 1) is away, 李娜 (employee 3) makes a group and
// invites him, 王芳 (employee 2) asks him as a friend, and 李娜, from a
// client that sends texts raw, writes him two lines: one that holds the
// record end's bytes, and one that holds a record end, the next record's
// key and a record of 刘强's (1004) making. 张伟 signs in through the login
// dialog; the real main window runs in this process. 李娜 and 王芳 are links
// of their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/raw_colleague.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/session/client_globals.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser_ext.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace offline_replay_e2e {

using namespace protocol;

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kWang = 1002;
constexpr LONG kLi = 1003;
const std::string kSep = kFieldSeparator;

std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }
std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

using raw_colleague::Colleague;

class OfflineReplayEndToEndTest : public signed_in_test::SignedInTest<CMainWnd> {
 protected:
  void Prepare(msgserver::CompanyOptions& options) override { options.rawOfflineTexts = true; }
  void TearDown() override {
    li_.link.Close();
    wang_.link.Close();
    SignedInTest::TearDown();
  }

  static GroupItemInfo* FindGroup(const std::string& number) {
    for (GroupItemInfo* group : g_Groups) {
      if (group->groupNumber == number.c_str()) return group;
    }
    return nullptr;
  }

  Colleague li_;
  Colleague wang_;
};

// The invitation and the request are opened and answered; the honest line
// is whole in the store and the chat window; the line with a record in it
// is whole too (the answer's count shows that record is its text's), and
// nothing from 刘强 or at his record's time exists.
TEST_F(OfflineReplayEndToEndTest, AnOddTextCostsNoRequestAndForgesNothing) {
  // What waited for him in the demo company is not this test's.
  state_->TakeOffline(kZhang);
  // 王芳, whose account the demo company keeps blocked, may sign in here.
  state_->ChangeData([](companydata::CompanyData& data) {
    for (companydata::Account& account : data.accounts) {
      if (account.employeeNo == "2") account.answer = "ok";
    }
  });
  ASSERT_TRUE(li_.SignIn(server_.Port(), "3", kLi));
  ASSERT_TRUE(wang_.SignIn(server_.Port(), "2", kWang));

  // 李娜 makes 报价讨论组 and invites him.
  const size_t made = li_.got.Count();
  ASSERT_TRUE(li_.Send(MSG_USER_CREATEGROUP, Gbk("报价讨论组") + kSep + "1" + kSep + kSep + kSep));
  CollectedPacket created;
  ASSERT_TRUE(li_.got.WaitForCode(MSG_USER_CREATEGROUP, made, &created));
  ReplyTable table;
  table.ParseStd(created.body);
  ASSERT_EQ(table.GetSize(), 1);
  ASSERT_GE(table.GetRow(0).size(), 2u);
  const std::string number = table.GetRow(0)[1].str();
  ASSERT_TRUE(li_.Send(MSG_USER_GROUPINVITE,
                       "1?" + number + "?" + Gbk("李娜") + "?" + kAccount + "?" + std::to_string(kZhang) + "?"));
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == 1; }));

  // 王芳 asks him as a friend.
  const size_t asked = wang_.got.Count();
  ASSERT_TRUE(wang_.Send(MSG_USER_FRIENDREQUEST, "0" + kSep + "1" + kSep + "x" + kSep + "x" + kSep, kZhang));
  ASSERT_TRUE(wang_.got.WaitForCode(MSG_USER_FRIENDREQUESTACK, asked, nullptr));

  // 李娜's two lines. The second holds the key of the record after its
  // own, and what follows it reads as 刘强's line at a time of its own.
  const std::string odd = "单价是5μ?吗";
  const size_t own = state_->QueuedMessages(kZhang) + 2;  // the second line's record
  ASSERT_TRUE(li_.Chat(kZhang, "2026-12-17 09:00:00", Gbk(odd)));
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == own - 1; }));
  const std::string forging = "好的μ￡μ?Ret" + std::to_string(own + 1) + "=80001#1000μ￡μ￡2μ￡1004μ￡μ￡" +
                              "2024-03-03 09:09:09μ￡μ￡80001#1000μ￡1001μ￡伪造";
  ASSERT_TRUE(li_.Chat(kZhang, "2026-12-17 09:01:00", Gbk(forging)));
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == own; }));

  ASSERT_TRUE(SignIn());
  // He opens what waits, oldest first, with the hot key: he joins the
  // group and refuses the request.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& box) {
    return box.text.find(Gbk("报价讨论组")) != std::string::npos ? IDOK : IDCANCEL;
  });
  std::pair<UINT, UINT> fetch;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
  const size_t liBefore = li_.got.Count();
  const size_t wangBefore = wang_.got.Count();
  std::optional<CollectedPacket> agreed, refused;
  const bool answered = PumpUntil([&] {
    agreed = li_.Came(MSG_USER_INVITEAGREE, liBefore);
    refused = wang_.Came(MSG_USER_FRIENDREFUSE, wangBefore);
    if (agreed && refused) return true;
    platform::ui::PressHotKey(fetch.first, fetch.second);
    return false;
  });
  platform::ui::SetMessageBoxAnswerer(nullptr);
  EXPECT_TRUE(answered) << "agreed " << agreed.has_value() << ", refused " << refused.has_value();
  if (agreed) {
    EXPECT_EQ(agreed->fromUserId, kZhang);
    EXPECT_TRUE(PumpUntil([&] { return FindGroup(number) != nullptr; }));
  }
  if (refused) {
    EXPECT_EQ(refused->fromUserId, kZhang);
  }

  // Her lines, whole, in his store and in the chat window the notice
  // opened; nothing from 刘强, nothing at his record's time.
  auto rows = [](const std::string& sql) {
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, code);
    std::vector<std::string> got;
    if (set != nullptr) {
      for (const auto& row : *set) got.push_back(row.empty() ? "" : Utf8(row[0]));
    }
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return got;
  };
  EXPECT_EQ(rows("SELECT XXLR FROM XXGLB WHERE XXLX = 2 AND FSRID = '1003' ORDER BY XXWYBZ"),
            (std::vector<std::string>{odd, forging}));
  EXPECT_EQ(rows("SELECT XXLR FROM XXGLB WHERE FSRID = '1004' OR FSSJ = '2024-03-03 09:09:09'"),
            std::vector<std::string>{});
  // Her text's notice may come after the two requests' (the replay hands
  // each record to its handler): he opens the notices until her window is
  // there.
  BaseEstrivel* window = nullptr;
  EXPECT_TRUE(PumpUntil([&] {
    window = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(user_id::PeerKey(kAccount, kLi)));
    if (window == nullptr) platform::ui::PressHotKey(fetch.first, fetch.second);
    return window != nullptr;
  }));
  ASSERT_NE(window, nullptr);
  std::vector<std::string> shown;
  for (const ChatItem& item : window->GetShownItems()) shown.push_back(Utf8(item.shownText));
  EXPECT_EQ(shown, (std::vector<std::string>{odd, forging}));
}

}  // namespace offline_replay_e2e
