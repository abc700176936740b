// What reaches a person while his link is down, end to end. 张伟 (employee
// 1) signs in through the login dialog and the real main window runs in
// this process, with his chat with 刘强 and 研发讨论组 open; his links reach
// the messaging server through a relay, as through a cable, which the test
// cuts and mends. What 刘强 (1004) writes to him reaches him through the
// server: live, or kept for him while he is away.
//   - What 刘强 writes while 张伟's line is cut waits on the server and
//     shows in 张伟's open windows once he is back, as a live text does.
//   - A text that comes twice (the sender sent it again because the
//     server's acknowledgement was lost, or the server kept a relay the
//     receiver had taken and replays it) is filed and shown once; another
//     text with the same time is no copy.
//   - A system notice the server delivers again is not shown again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Yarrick/chat_text.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace waited_texts_e2e {

using startup_test::G;
using startup_test::Utf8;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;
constexpr int64_t kLiu = 1004;

class WaitedTextsTest : public signed_in_test::SignedInTest<> {
 protected:
  // A silent link is found lost after 4 s: the transport library reads its
  // settings from the environment, which is set before any thread runs.
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // He signs in again at once.
    link_loss::ShortenReconnect({.firstDelay = 200, .delayStep = 1});
    relay_ = link_loss::StartRelay(server_.Port());
    ASSERT_NE(relay_, nullptr);
    options.loginPort = relay_->port();
  }
  void TearDown() override {
    SignedInTest::TearDown();
    relay_.reset();
  }

  // 张伟 signs in with his chat with 刘强 and 研发讨论组 open.
  void SignInWithWindowsOpen() {
    ASSERT_TRUE(SignIn());
    CloseSystemMessages();
    person_ = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
    group_ = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", G("研发讨论组"), wnd_));
    ASSERT_NE(person_, nullptr);
    ASSERT_NE(group_, nullptr);
  }

  // The line is cut until 张伟's client finds its link lost.
  void CutLine() {
    losses_ = dlg_->Host().Receiver().MainLinkLossCount();
    relay_->Cut(true);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->Host().Receiver().MainLinkLossCount() > losses_; }));
  }
  // The line is back; true once he signed in again and fetched what waited.
  bool MendLine() {
    const size_t logins = Logins();
    relay_->Cut(false);
    return PumpUntil([&] {
      return g_SelfInfo.signedIn && Logins() > logins && !dlg_->Host().Receiver().IsReconnecting() &&
             dlg_->Host().Receiver().Loaders().IsAllLoaded() && state_->QueuedMessages(kZhang) == 0;
    });
  }
  size_t Logins() const {
    size_t logins = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) logins += p.command == protocol::MSG_USER_RELOGIN;
    return logins;
  }

  // How often a window shows a text (UTF-8) that is not the user's own.
  static int Shown(const BaseEstrivel& window, const std::string& text) {
    int shown = 0;
    for (const ChatItem& item : window.GetShownItems()) shown += !item.own && Utf8(item.shownText.str()) == text;
    return shown;
  }
  // The chat-log rows of a text (UTF-8).
  int Filed(const std::string& text) const {
    wnd_->ChatLogRows().CommitStoredRows();
    return static_cast<int>(g_UserDb.GetSqliteDb().GetRecordCount(
        "SELECT COUNT(*) FROM XXGLB WHERE XXLR = '" + std::string(G(text.c_str()).str()) + "'"));
  }
  // The messages queued under a notice.
  size_t Queued(const CString& symbol, int kind) const {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(symbol, kind);
    return item ? item->messages.size() : 0;
  }

  // A chat text from 刘强 as the server relays it (time and text).
  static std::string ChatText(const std::string& time, const std::string& text) {
    return yarrick::EncodeFontBlock(chat_font::DefaultFont()) + time + "<T>" + G(text.c_str()).str();
  }
  bool PushFromLiu(uint16_t code, const std::string& body) {
    msgserver::Reply packet(code, body);
    packet.fromAccount = kAccount;
    packet.fromUserId = kLiu;
    return server_.Push(state_->MainLinkOf(kZhang), packet);
  }
  bool PushPersonText(const std::string& time, const std::string& text) {
    return PushFromLiu(protocol::MSG_USER_CHATMSG, ChatText(time, "0" + text));
  }
  bool PushGroupLine(const std::string& time, const std::string& text) {
    const std::string sep = kFieldSeparator;
    return PushFromLiu(protocol::MSG_USER_GROUPCHATMSG, "9" + sep + "600001" + sep + "1" + sep + ChatText(time, text));
  }
  // The server's record of a text it kept for 张伟 (kind 2 or 52).
  void KeepForZhang(int kind, const std::string& time, const std::string& text) {
    companydata::OfflineMessage record;
    record.receiverId = kZhang;
    record.senderAccount = kAccount;
    record.kind = kind;
    record.senderId = kLiu;
    record.time = time;
    record.font = "60,0,0,-402653169,180,0,宋体,2,86";
    if (kind == 52) {
      record.keyFirst = "600001";
      record.keySecond = "1";
    } else {
      record.field2 = kAccount;
      record.field5 = std::to_string(kZhang);
      record.keyFirst = kAccount;
      record.keySecond = std::to_string(kZhang);
    }
    record.text = text;
    state_->QueueOfflineMessage(kZhang, record);
  }

  std::unique_ptr<lossy_relay::LossyRelay> relay_;
  BaseEstrivel* person_ = nullptr;
  BaseEstrivel* group_ = nullptr;
  int losses_ = 0;
};

// 刘强 writes to 张伟 and to the group while 张伟's line is cut: the server
// keeps both for him. After 张伟 signed in again by himself, his open
// windows show each once, as live texts, and no notice waits for them
// (what waited for his first sign-in, with no window open, waits as a
// notice).
TEST_F(WaitedTextsTest, TextsSentWhileHisLineIsCutShowInHisOpenWindowsOnce) {
  SignInWithWindowsOpen();
  // What waited for the first sign-in waits as a notice.
  EXPECT_EQ(Queued("80001#1000?1003", 2), 1u);
  const size_t person = Queued("80001#1000?1004", 2);
  const size_t group = Queued("600001?1", 52);
  CutLine();
  const std::string time = ChatLog::Now().str();
  KeepForZhang(2, time, "断线时对你说");
  KeepForZhang(52, time, "断线时群里说");
  ASSERT_TRUE(MendLine());

  const struct {
    BaseEstrivel* window;
    const char* text;
  } texts[] = {{person_, "断线时对你说"}, {group_, "断线时群里说"}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_TRUE(PumpUntil([&] { return Shown(*t.window, t.text) >= 1 && Filed(t.text) >= 1; }));
    EXPECT_EQ(Shown(*t.window, t.text), 1);
    EXPECT_EQ(Filed(t.text), 1);
  }
  EXPECT_EQ(Queued("80001#1000?1004", 2), person);
  EXPECT_EQ(Queued("600001?1", 52), group);
}

// Texts that come twice to 张伟, live or as what the server kept for him,
// show and are filed once; a text of the same time that differs is taken.
TEST_F(WaitedTextsTest, ATextThatComesAgainIsShownAndFiledOnce) {
  SignInWithWindowsOpen();
  const std::string time = "2026-01-07 10:00:00";
  // The sender sent it again (its acknowledgement was lost): both live.
  ASSERT_TRUE(PushPersonText(time, "两次到达的话"));
  ASSERT_TRUE(PushPersonText(time, "两次到达的话"));
  ASSERT_TRUE(PushGroupLine(time, "两次到达的群消息"));
  ASSERT_TRUE(PushGroupLine(time, "两次到达的群消息"));
  // Taken live, and kept by the server all the same (its relay was not
  // acknowledged): it comes again at the next sign-in.
  ASSERT_TRUE(PushPersonText(time, "已收到又补发的话"));
  ASSERT_TRUE(PushGroupLine(time, "已收到又补发的群消息"));
  ASSERT_TRUE(PumpUntil([&] { return Filed("已收到又补发的群消息") == 1 && Filed("已收到又补发的话") == 1; }));
  CutLine();
  KeepForZhang(2, time, "已收到又补发的话");
  KeepForZhang(52, time, "已收到又补发的群消息");
  // The same time, other texts: no copies.
  KeepForZhang(2, time, "同一时刻的另一句话");
  KeepForZhang(52, time, "同一时刻的另一条群消息");
  KeepForZhang(52, time, "同一时刻的另一条群消息");
  ASSERT_TRUE(MendLine());

  const struct {
    BaseEstrivel* window;
    const char* text;
  } texts[] = {{person_, "两次到达的话"},       {group_, "两次到达的群消息"},
               {person_, "已收到又补发的话"},   {group_, "已收到又补发的群消息"},
               {person_, "同一时刻的另一句话"}, {group_, "同一时刻的另一条群消息"}};
  EXPECT_TRUE(PumpUntil([&] { return Filed("同一时刻的另一句话") == 1 && Filed("同一时刻的另一条群消息") == 1; }));
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(Shown(*t.window, t.text), 1);
    EXPECT_EQ(Filed(t.text), 1);
  }
}

// 放假通知 shows at the first sign-in; the server delivers it again (as
// after a restart that read its company file again), with a new notice: at
// the re-sign-in only the new one shows.
TEST_F(WaitedTextsTest, ASystemNoticeDeliveredAgainIsNotShownAgain) {
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const CSysMsgListWnd* list = wnd_->GetSysMsgList()->GetWnd();
  ASSERT_EQ(list->GetMessages().size(), 1u);
  CutLine();
  for (companydata::OfflineNotice notice : state_->Data().offlineNotices) {
    if (notice.receiverId != kZhang) continue;
    state_->QueueOfflineNotice(kZhang, notice);
    notice.noticeId = "90002";
    notice.f1 = "调休通知";
    notice.time = "2026-01-06 17:00:00";
    state_->QueueOfflineNotice(kZhang, notice);
  }
  ASSERT_EQ(state_->QueuedNotices(kZhang), 2u);
  ASSERT_TRUE(MendLine());
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedNotices(kZhang) == 0 && list->IsWindowVisible(); }));
  // The two are shown (or not) in the order they came: once the new one
  // shows, the one that came again had its turn.
  ASSERT_TRUE(PumpUntil([&] {
    return !list->GetMessages().empty() && Utf8(list->GetMessages().back().title.str()) == "调休通知";
  }));
  ASSERT_EQ(list->GetMessages().size(), 2u);
  EXPECT_EQ(Utf8(list->GetMessages().back().title.str()), "调休通知");
}

}  // namespace waited_texts_e2e
