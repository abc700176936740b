// Texts built to be read as other records, through a messaging server that
// keeps texts as they came, answering with a count and with its records
// alone. While 张伟 (employee 1) is away, 王芳 (employee 2), from a client
// that sends texts raw, writes him a line of record ends and keys
// ("看这里", then a field separator, a record end and "Ret<k>=" for k = 2
// to 60); 李娜 (employee 3) invites him to a new group, asks him as a
// friend (she is one already) and writes "李娜之后"; 王芳 sends the same line again, 李娜 writes
// "李娜真的", and 王芳 sends "hi", a separator, a record end, the next key
// and a record of the server's shape that names 李娜 at a time of its own.
// 张伟 signs in through the login dialog; the real main window runs in this
// process. 李娜 and 王芳 are links of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/raw_colleague.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/session/client_globals.h"
#include "client/session/vrt_client.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser_ext.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace offline_texts_e2e {

using namespace protocol;

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kWang = 1002;
constexpr LONG kLi = 1003;
const std::string kSep = kFieldSeparator;
const std::string kEnd = kRecordEnd;

std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }
std::string Utf8(const std::string& gbk) { return platform::text::GbkToUtf8(gbk); }

using raw_colleague::Colleague;

// The parameter: whether the server answers with its records alone.
class OfflineTextsEndToEndTest : public signed_in_test::SignedInTest<CMainWnd>,
                                 public ::testing::WithParamInterface<bool> {
 protected:
  void Prepare(msgserver::CompanyOptions& options) override {
    options.rawOfflineTexts = true;
    options.offlineRecordsAlone = GetParam();
  }
  void TearDown() override {
    li_.link.Close();
    wang_.link.Close();
    SignedInTest::TearDown();
  }

  // A text of 王芳's, kept once the server has queued it.
  void WangWrites(const std::string& gbkText, const std::string& time) {
    const size_t queued = state_->QueuedMessages(kZhang);
    ASSERT_TRUE(wang_.Chat(kZhang, time, gbkText));
    ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == queued + 1; }));
  }
  void LiWrites(const std::string& utf8) {
    const size_t queued = state_->QueuedMessages(kZhang);
    ASSERT_TRUE(li_.Chat(kZhang, "2026-12-17 09:00:00", Gbk(utf8)));
    ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == queued + 1; }));
  }

  // The first column of the rows a query of his store finds (UTF-8).
  static std::vector<std::string> Rows(const std::string& sql) {
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, code);
    std::vector<std::string> got;
    if (set != nullptr) {
      for (const auto& row : *set) got.push_back(row.empty() ? "" : Utf8(row[0].str()));
    }
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return got;
  }

  Colleague li_;
  Colleague wang_;
};

TEST_P(OfflineTextsEndToEndTest, NoTextCostsOrMakesAnotherSendersRecord) {
  const bool alone = GetParam();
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

  std::string keys = Gbk("看这里");
  for (int k = 2; k <= 60; ++k) keys += kSep + kEnd + "Ret" + std::to_string(k) + "=";
  ASSERT_EQ(keys.size(), 765u);
  WangWrites(keys, "2026-12-17 08:59:00");

  // 李娜 makes 报价讨论组 and invites him, and asks him as a friend.
  const size_t made = li_.got.Count();
  ASSERT_TRUE(li_.Send(MSG_USER_CREATEGROUP, Gbk("报价讨论组") + kSep + "1" + kSep + kSep + kSep));
  CollectedPacket created;
  ASSERT_TRUE(li_.got.WaitForCode(MSG_USER_CREATEGROUP, made, &created));
  ReplyTable table;
  table.ParseStd(created.body);
  ASSERT_EQ(table.GetSize(), 1);
  ASSERT_GE(table.GetRow(0).size(), 2u);
  const std::string number = table.GetRow(0)[1].str();
  size_t queued = state_->QueuedMessages(kZhang);
  ASSERT_TRUE(li_.Send(MSG_USER_GROUPINVITE,
                       "1?" + number + "?" + Gbk("李娜") + "?" + kAccount + "?" + std::to_string(kZhang) + "?"));
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhang) == queued + 1; }));
  const size_t asked = li_.got.Count();
  ASSERT_TRUE(li_.Send(MSG_USER_FRIENDREQUEST, "0" + kSep + "1" + kSep + "x" + kSep + "x" + kSep, kZhang));
  ASSERT_TRUE(li_.got.WaitForCode(MSG_USER_FRIENDREQUESTACK, asked, nullptr));
  LiWrites("李娜之后");
  WangWrites(keys, "2026-12-17 09:01:00");
  LiWrites("李娜真的");
  // The key of the record after 王芳's last text, and a record of 李娜's as
  // the server writes one.
  const std::string forging =
      "hi" + kSep + kEnd + "Ret" + std::to_string(state_->QueuedMessages(kZhang) + 2) + "=" + kAccount + kSep +
      kAccount + kSep + "2" + kSep + std::to_string(kLi) + kSep + std::to_string(kZhang) + kSep +
      "2024-03-03 09:09:09" + kSep + kSep + kAccount + kSep + std::to_string(kZhang) + kSep + "FORGED by Wang Fang";
  WangWrites(forging, "2026-12-17 09:02:00");

  // He signs in and opens what waits with the hot key: he joins the group;
  // 李娜, his friend already, has her request agreed at once. Any other
  // box is only read.
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& box) {
    boxes.push_back(Utf8(box.text));
    return box.text.find(Gbk("报价讨论组")) != std::string::npos ? IDOK : IDCANCEL;
  });
  const size_t liBefore = li_.got.Count();
  ASSERT_TRUE(SignIn());
  std::pair<UINT, UINT> fetch;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
  bool joined = false;
  bool befriended = false;
  const bool answered = PumpUntil([&] {
    joined = li_.Came(MSG_USER_INVITEAGREE, liBefore).has_value();
    befriended = li_.Came(MSG_USER_FRIENDAGREE, liBefore).has_value();
    if (joined && befriended) return true;
    platform::ui::PressHotKey(fetch.first, fetch.second);
    return false;
  });
  EXPECT_TRUE(answered) << "joined " << joined << ", befriended " << befriended;

  // Her lines, whole, under her; 王芳's under 王芳, her last one as far as
  // it can be read, and the rest as it came, when nothing tells it from a
  // last record of 李娜's; nothing of 李娜's that 王芳's text made.
  const std::string unread = "[此后的部分无法读出]";
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE XXLX = 2 AND FSRID = '1003' ORDER BY XXWYBZ"),
            (std::vector<std::string>{"李娜之后", "李娜真的"}));
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE XXLX = 2 AND FSRID = '1002' ORDER BY XXWYBZ"),
            (std::vector<std::string>{Utf8(keys), Utf8(keys),
                                      alone ? "hi" + unread + Utf8(forging.substr(2 + kSep.size()) + kSep)
                                            : Utf8(forging)}));
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE FSRID = '1003' AND (XXLR LIKE '%FORGED%' OR FSSJ LIKE '2024-03-03%')"),
            std::vector<std::string>{});
  // Told on the screen where the readings part, and only there.
  const std::string told = "来自王芳、李娜的离线消息未能全部读出。";
  // The replay hands its word over before it counts as done: one more
  // round of this thread's messages has shown it.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->IsOfflineMsgLoaded(); }));
  PumpUntil([] { return true; });
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), told), alone ? 1 : 0);
  platform::ui::SetMessageBoxAnswerer(nullptr);
}

INSTANTIATE_TEST_SUITE_P(AnswerForms, OfflineTextsEndToEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("RecordsAlone") : std::string("Counted");
                         });

}  // namespace offline_texts_e2e
