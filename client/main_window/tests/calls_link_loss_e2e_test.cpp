// Calls and meetings when a link is lost. 张伟 (employee 1) is this process
// and 刘强 (employee 4) a group_peer_client process; each reaches the
// messaging server through a relay of his own, as through his own cable,
// and a silent link is found lost after 4 s, here, at 刘强's and at the
// server, which then tells the others that he signed out (2376).
//   - A group's voice call that 张伟 hosts and 刘强 is in: whoever loses his
//     link leaves it with a word (his panel goes); the others see him
//     leave, and a host who stays keeps his call running; the host's loss
//     ends it for everyone, as his end does, and the invitation 刘强 has not
//     answered yet (the "多人语音" notice) says so when he opens it.
//   - A call 刘强 missed (his chat window with 张伟 closed: the "发起个人语音"
//     notice) is over once 张伟 is gone or 刘强's own link is lost: the
//     notice says so when he opens it and offers no dead call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/main_window/tests/group_call_fixture.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/session/login/receive_dispatcher.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/text/gbk.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace {

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kLiu = 1004;
// Each signs in again soon after a loss (刘强 finding a silent link lost
// after 4 s, as 张伟 does).
constexpr link_loss::Reconnect kReconnect{.firstDelay = 200, .delayStep = 1};

class CallsLinkLossEndToEndTest : public GroupCallFixture {
 protected:
  // The transport reads its settings from the environment before any
  // thread runs (this process's and the server's).
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    link_loss::ShortenReconnect(kReconnect);
    zhangCable_ = link_loss::StartRelay(server_.Port());
    liuCable_ = link_loss::StartRelay(server_.Port());
    ASSERT_NE(zhangCable_, nullptr);
    ASSERT_NE(liuCable_, nullptr);
    options.loginPort = zhangCable_->port();
  }
  void TearDown() override {
    GroupCallFixture::TearDown();
    zhangCable_.reset();
    liuCable_.reset();
  }
  PeerClient* StartLiu() {
    state_->SetLookupPort(liuCable_->port());
    return StartPeer("4", kLiu, {link_loss::PeerTimeouts(kReconnect)});
  }
  // The cable of one of them is cut until both links of his are found lost
  // (his own client, and the server), then mended until he is back.
  void CutUntilFound(lossy_relay::LossyRelay& cable, int64_t user, PeerClient* liu) {
    cable.Cut(true);
    if (user == 1001) {
      ASSERT_TRUE(PumpUntil([&] { return !g_SelfInfo.signedIn; })) << "张伟's loss never found";
    } else {
      ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "signedin") == "signedin 0"; })) << "刘强's loss never found";
    }
    ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(user) == 0; })) << "the server kept his link";
  }
  void MendAndWaitBack(lossy_relay::LossyRelay& cable, PeerClient* liu) {
    cable.Cut(false);
    ASSERT_TRUE(PumpUntil([&] {
      return state_->MainLinkOf(1001) != 0 && state_->MainLinkOf(kLiu) != 0 && g_SelfInfo.signedIn &&
             Ask(liu, "signedin") == "signedin 1" && !dlg_->Host().Receiver().IsReconnecting();
    })) << "not both back";
  }
  // The message boxes shown in this process since the last ask.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls())
      if (call.operation == "ShowMessageBox") texts.push_back(platform::text::GbkToUtf8(call.argument));
    return texts;
  }
  // Whether 张伟's group window (opened when it is not) shows 刘强 on line
  // (he is invited).
  bool LiuShownOnline() {
    auto* chat = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", "600001", wnd_));
    if (chat == nullptr) return false;
    for (const ChatGroupMember& member : chat->GetMembers())
      if (member.userId == "1004") return member.state >= 1 && member.state <= 3;
    return false;
  }

  std::unique_ptr<lossy_relay::LossyRelay> zhangCable_;
  std::unique_ptr<lossy_relay::LossyRelay> liuCable_;
};

TEST_F(CallsLinkLossEndToEndTest, AGroupCallEndsForWhoeverLosesHisLinkAndForAllWithItsHost) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartLiu();
  ASSERT_NE(liu, nullptr);
  const std::string notice = "\t600001?1?62\t62";
  const struct {
    const char* loss;
    bool hostLost;
    bool inCall;            // 刘强 joined (else the call waits as his notice)
    const char* liuIsTold;  // the box 刘强 sees, in the call
  } cases[] = {
      {"刘强's cable is cut: he leaves, 张伟's call runs on", false, true, "与服务器的连接已断开，会议已结束"},
      {"张伟's cable is cut: his call ends for both", true, true, "主持人已离线，会议已结束"},
      {"张伟's cable is cut: the call 刘强 has not answered is over", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loss);
    ASSERT_EQ(Ask(liu, c.inCall ? "opengroup\t600001\t1" : "closegroup\t600001\t1"),
              c.inCall ? "opengroup 1" : "closegroup 1");
    ASSERT_TRUE(PumpUntil([&] { return LiuShownOnline(); }));
    StartCall();
    if (c.inCall) {
      ASSERT_TRUE(PeerMeetingIs(liu, "offered member")) << Ask(liu, "meeting");
      ASSERT_EQ(Ask(liu, "panel\tjoin"), "panel 1");
      ASSERT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kInRoom; }));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "notices" + notice) == "notices 1"; }));
      EXPECT_EQ(Ask(liu, "noticeended" + notice), "noticeended 0");
    }
    Ask(liu, "boxes");
    Boxes();

    CutUntilFound(c.hostLost ? *zhangCable_ : *liuCable_, c.hostLost ? 1001 : kLiu, liu);
    if (c.inCall) {
      // 刘强's panel goes, with a word, whoever lost his link.
      EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
      std::string liuSaw;
      EXPECT_TRUE(PumpUntil([&] {
        liuSaw += Ask(liu, "boxes");
        return liuSaw.find(c.liuIsTold) != std::string::npos;
      })) << liuSaw;
    } else {
      EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "noticeended" + notice) == "noticeended 1"; }));
    }
    if (c.hostLost) {
      EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, lumbeth::SessionState::kEnded);
      EXPECT_EQ(g_MediaUI.Panel(), nullptr);
      std::vector<std::string> zhangSaw;
      EXPECT_TRUE(PumpUntil([&] {
        for (const std::string& box : Boxes()) zhangSaw.push_back(box);
        return std::count(zhangSaw.begin(), zhangSaw.end(), "与服务器的连接已断开，会议已结束") == 1;
      }));
    } else {
      // 张伟 sees him leave; his call runs on.
      EXPECT_TRUE(PumpUntil([] { return LiuOnHostPanel() == lumbeth::MemberState::kLeft; }));
      EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, lumbeth::SessionState::kRunning);
      EXPECT_NE(g_MediaUI.Panel(), nullptr);
    }
    MendAndWaitBack(c.hostLost ? *zhangCable_ : *liuCable_, liu);
    if (c.inCall) {
      EXPECT_TRUE(PeerMeetingIs(liu, "ended member")) << Ask(liu, "meeting");
    }
    EXPECT_EQ(g_MediaUI.CurrentMeeting()->state,
              c.hostLost ? lumbeth::SessionState::kEnded : lumbeth::SessionState::kRunning);
    if (!c.hostLost) EndCall();
  }
  // Opened, the notice of the call that is over offers nothing.
  EXPECT_EQ(Ask(liu, "open\t62\tok"), "opened 62");
  EXPECT_EQ(Ask(liu, "lastnote\t600001\t1"), "lastnote 多人语音已结束，无法加入");
}

TEST_F(CallsLinkLossEndToEndTest, AMissedCallEndsOnceItsCallerIsGoneOrTheLinkIsLost) {
  ASSERT_TRUE(SignIn());
  PeerClient* liu = StartLiu();
  ASSERT_NE(liu, nullptr);
  const std::string notice = std::string("\t") + kAccount + "?1001?61\t61";
  const struct {
    const char* loss;
    bool callerLost;
  } cases[] = {{"张伟, who calls, loses his link", true}, {"刘强, who is called, loses his link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loss);
    // 张伟 calls; 刘强's window with him is closed, so the call waits as a
    // notice, offered.
    auto* chat = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 1));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return chat->GetPeerState() == define_by_wmk::kStatusOnline; }));
    ::SetForegroundWindow(chat->GetSafeHwnd());
    ClickButton(chat->GetToolButton(BaseEstrivel::kVoiceId));
    ASSERT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kCalling);
    ASSERT_TRUE(PumpUntil([&] { return Ask(liu, "notices" + notice) != "notices 0"; }));
    EXPECT_EQ(Ask(liu, "noticeended" + notice), "noticeended 0");

    CutUntilFound(c.callerLost ? *zhangCable_ : *liuCable_, c.callerLost ? 1001 : kLiu, liu);
    EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "noticeended" + notice) == "noticeended 1"; }));
    MendAndWaitBack(c.callerLost ? *zhangCable_ : *liuCable_, liu);
    EXPECT_EQ(Ask(liu, "noticeended" + notice), "noticeended 1");
    EXPECT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
  }
  // Opened, the notice says the call is over and nothing rings.
  EXPECT_EQ(Ask(liu, "open\t61\tok"), "opened 61");
  const std::string zhang = std::string(kAccount) + "\t1001";
  EXPECT_EQ(Ask(liu, "lastnote\t" + zhang), "lastnote 对方已取消语音通话邀请");
  EXPECT_EQ(Ask(liu, "call\t" + zhang), "call none none");
}

}  // namespace
