// One account at two desks. Desk A is 张伟 signed in in this process, his
// links through a relay, as through a cable; desk B is 张伟 again, in a
// group_peer_client process of his own. While A's cable is cut B signs in
// and is used; when the cable is back, A's automatic re-login finds the
// account signed in elsewhere: A asks its user and does not sign in again
// by itself, B keeps the account, and what A still held never goes.
// Before that, a cut with no other sign-in meanwhile ends with A signed in
// again by itself, as it should.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/peer_processes.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/ui/person.h"
#include "testing/company_data/company_sets.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace {

using startup_test::G;
using startup_test::Utf8;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;
constexpr int64_t kLiu = 1004;
constexpr char kSignedInElsewhere[] = "您的账号在另一地点登录";

// The main window of desk A: the program's end is only noted. The login
// dialog's reconnect thread clears its reason as it ends; a test may hold
// it there once (windDown), so that what comes meanwhile finds it running.
class DeskWnd : public CMainWnd {
 public:
  std::atomic<int> ended{0};
  std::function<void()> windDown;  // set before the thread it holds runs

  bool SetReconnectReason(int reason, bool set) override {
    if (reason == kReconnectByLoginDlg && !set && windDown) {
      windDown();
      windDown = nullptr;
    }
    return CMainWnd::SetReconnectReason(reason, set);
  }

 protected:
  void EndProcess() override { ended.fetch_add(1); }
};

class SignedInElsewhereTest : public peer_processes::PeerProcessesTest<DeskWnd> {
 protected:
  // A silent link is found lost after 3 s, on both sides (the transport
  // reads its settings from the environment, the test server's included).
  static constexpr DWORD kLinkTimeoutMs = 3000;
  static constexpr link_loss::Reconnect kReconnect{.firstDelay = 200, .delayStep = 1, .quitPoll = 50};
  static void SetUpTestSuite() {
    link_loss::SetTimeoutsInEnvironment(link_loss::Timeouts(kReconnect, kLinkTimeoutMs));
  }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // A re-login waits for its answer longer than the server waits for the
    // link that holds the account (the 3 s link time-out and a margin).
    link_loss::Reconnect reconnect = kReconnect;
    reconnect.reloginReply = 10000;
    link_loss::ShortenReconnect(reconnect);
    relay_ = link_loss::StartRelay(server_.Port());
    ASSERT_NE(relay_, nullptr);
    options.loginPort = server_.Port();
    // A's user has each question before him until the test answers it;
    // at the test's end every question is answered "Cancel".
    startup_test::MessageBoxes().answer = [this](const std::string& text) {
      if (text.find(kSignedInElsewhere) == std::string::npos) return IDOK;
      std::unique_lock<std::mutex> hold(answer_lock_);
      asked_ += 1;
      answer_ready_.wait(hold, [this] { return !answers_.empty() || ending_; });
      if (answers_.empty()) return IDCANCEL;
      const int answer = answers_.front();
      answers_.pop_front();
      answered_ += 1;
      return answer;
    };
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> hold(answer_lock_);
      ending_ = true;
    }
    answer_ready_.notify_all();
    Base::TearDown();
    relay_.reset();
  }
  // The user's answer to the next question (IDOK to sign in again).
  void Answer(int answer) {
    {
      std::lock_guard<std::mutex> hold(answer_lock_);
      answers_.push_back(answer);
    }
    answer_ready_.notify_all();
  }
  int Asked() {
    std::lock_guard<std::mutex> hold(answer_lock_);
    return asked_;
  }
  int Answered() {
    std::lock_guard<std::mutex> hold(answer_lock_);
    return answered_;
  }

  // Desk A signs in through the relay; desks after it reach the server
  // directly, so that only A's cable is cut.
  bool SignInThroughTheRelay() {
    const msgserver::Responder direct = server_.Script().Rule(protocol::MSG_USER_SERVERLOOKUP);
    const std::string relay = std::to_string(relay_->port());
    server_.Script().Answer(protocol::MSG_USER_SERVERLOOKUP,
                            {msgserver::Reply(protocol::MSG_USER_SERVERLOOKUP,
                                              companydata::TableText()
                                                  .Row({"127.0.0.1", relay, "127.0.0.1", relay, "127.0.0.1", relay})
                                                  .Text())});
    const bool signedIn = SignIn();
    server_.Script().Answer(protocol::MSG_USER_SERVERLOOKUP, direct);
    return signedIn;
  }

  // Desk B signs in to 张伟's account: another desk, with a private folder
  // of its own, where the account's lock is (the remembered password is
  // read with the user's key as before).
  PeerClient* StartDeskB() {
    std::filesystem::create_directories(folder_ / "deskB");
    return StartPeer("1", kZhang,
                     {link_loss::PeerTimeouts(kReconnect, kLinkTimeoutMs),
                      "TARNEX_SETTING_PRIVATE_FOLDER=" + (folder_ / "deskB").string(),
                      "TARNEX_SETTING_PROTECT_KEY_FILE=" + (folder_ / "private" / "protect.key").string()});
  }

  size_t ReLogins() const {
    size_t count = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) count += p.command == protocol::MSG_USER_RELOGIN;
    return count;
  }
  // Whether any packet that reached the server holds the text (UTF-8).
  bool ServerGot(const std::string& text) const {
    const std::string gbk = G(text.c_str()).str();
    for (const msgserver::ReceivedPacket& p : server_.Received())
      if (p.body.find(gbk) != std::string::npos) return true;
    return false;
  }
  static void TypeAndSend(BaseEstrivel& window, const std::string& text) {
    ::SetForegroundWindow(window.GetSafeHwnd());
    CRect field;
    window.GetInput().GetClientRect(&field);
    platform::ui::person::Click(window.GetInput().m_hWnd, 10, field.Height() / 2);
    platform::ui::person::Type(text);
    platform::ui::person::Press(VK_RETURN, MOD_CONTROL);
  }

  std::unique_ptr<lossy_relay::LossyRelay> relay_;
  std::mutex answer_lock_;
  std::condition_variable answer_ready_;
  std::deque<int> answers_;  // GUARDED_BY(answer_lock_): given, not yet taken
  bool ending_ = false;      // GUARDED_BY(answer_lock_)
  int asked_ = 0;            // GUARDED_BY(answer_lock_)
  int answered_ = 0;         // GUARDED_BY(answer_lock_)
};

TEST_F(SignedInElsewhereTest, ADeskPushedOutWhileItsLinkWasDownAsksAndLeavesTheOtherDeskAlone) {
  ASSERT_TRUE(SignInThroughTheRelay());
  auto* chat = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(chat, nullptr);
  ReceiveDispatcher& receiver = dlg_->Host().Receiver();

  // A cut with nobody else signing in: A is back by itself.
  relay_->Cut(true);
  ASSERT_TRUE(PumpUntil([&] { return receiver.MainLinkLossCount() >= 1; }));
  relay_->Cut(false);
  ASSERT_TRUE(PumpUntil([&] { return !receiver.IsReconnecting() && state_->MainLinkOf(kZhang) != 0; }));
  ASSERT_TRUE(PumpUntil([&] { return g_SelfInfo.signedIn; }));
  EXPECT_EQ(Asked(), 0);

  // Cut again: A takes two texts before it knows, and loses its link.
  relay_->Cut(true);
  TypeAndSend(*chat, "A断线前写的一");
  TypeAndSend(*chat, "A断线前写的二");
  ASSERT_TRUE(PumpUntil([&] { return receiver.MainLinkLossCount() >= 2; }));
  // B signs in to the same account, and is used.
  PeerClient* b = StartDeskB();
  ASSERT_NE(b, nullptr);
  const int bLink = state_->MainLinkOf(kZhang);
  ASSERT_NE(bLink, 0);
  ASSERT_EQ(Ask(b, "post\t600001\t1\tB在用"), "posted 1");

  // A's cable is back: its re-login is told the account is signed in
  // elsewhere, and its user is asked.
  const size_t reLoginsBefore = ReLogins();
  relay_->Cut(false);
  ASSERT_TRUE(PumpUntil([&] { return Asked() == 1; })) << "A never asked";
  const size_t reLogins = ReLogins();
  EXPECT_GT(reLogins, reLoginsBefore);
  // While he thinks, A does not sign in again by itself (a re-login would
  // have given up its wait and tried again by now).
  EXPECT_FALSE(PumpUntil([&] { return ReLogins() > reLogins; }, 5000)) << "A tried again by itself";
  EXPECT_FALSE(receiver.IsReconnecting());

  // B kept the account throughout and still works; nobody asked him.
  EXPECT_EQ(state_->MainLinkOf(kZhang), bLink);
  ASSERT_EQ(Ask(b, "post\t600001\t1\tB还在用"), "posted 1");
  EXPECT_EQ(Ask(b, "boxes").find(kSignedInElsewhere), std::string::npos);
  // What A held went nowhere: 刘强 can never get it.
  EXPECT_FALSE(ServerGot("A断线前写的一"));
  EXPECT_FALSE(ServerGot("A断线前写的二"));
  EXPECT_TRUE(ServerGot("B还在用"));
}

// The user answers the question. His "Yes", given while the re-login that
// the 58 ended is still winding down, signs in again, once: desk B still
// holds the account, so that sign-in is answered 58 too and the question
// comes back. Once B has quit, "Yes" signs A in again. When B signs in
// once more A is pushed out live and asked again; "No" ends A's program,
// which signs in no more, and B keeps the account.
TEST_F(SignedInElsewhereTest, EachYesSignsInAgainOnceAndANoLeavesTheDeskOut) {
  ASSERT_TRUE(SignInThroughTheRelay());
  ReceiveDispatcher& receiver = dlg_->Host().Receiver();
  // The reconnect thread that the cut starts ends only once the 58 and the
  // user's answer to it have been handled (a bounded hold).
  wnd_->windDown = [&receiver] {
    const DWORD start = ::GetTickCount();
    while (receiver.LastHandledCode() != protocol::MSG_USER_KICKED && ::GetTickCount() - start < 10000) ::Sleep(5);
  };
  relay_->Cut(true);
  ASSERT_TRUE(PumpUntil([&] { return receiver.MainLinkLossCount() >= 1; }));
  PeerClient* b = StartDeskB();
  ASSERT_NE(b, nullptr);
  relay_->Cut(false);
  ASSERT_TRUE(PumpUntil([&] { return Asked() == 1; })) << "A never asked";
  const size_t reLogins = ReLogins();
  const int bLink = state_->MainLinkOf(kZhang);

  // Yes, while A's re-login winds down: one re-login, answered 58 again.
  Answer(IDOK);
  ASSERT_TRUE(PumpUntil([&] { return Asked() == 2; })) << "the Yes went nowhere";
  EXPECT_EQ(ReLogins(), reLogins + 1);
  EXPECT_EQ(state_->MainLinkOf(kZhang), bLink);

  // B quits; Yes signs A in again.
  StopPeer("1", kZhang);
  Answer(IDOK);
  EXPECT_TRUE(PumpUntil([&] {
    return state_->MainLinkOf(kZhang) != 0 && !receiver.IsReconnecting() && g_SelfInfo.signedIn;
  })) << "A did not sign in again";
  EXPECT_EQ(ReLogins(), reLogins + 2);
  EXPECT_EQ(wnd_->ended.load(), 0);

  // B signs in again and pushes A out; No ends A's program.
  b = StartDeskB();
  ASSERT_NE(b, nullptr);
  const int bAgain = state_->MainLinkOf(kZhang);
  ASSERT_TRUE(PumpUntil([&] { return Asked() == 3; })) << "A was not asked again";
  Answer(IDCANCEL);
  EXPECT_TRUE(PumpUntil([&] { return wnd_->ended.load() == 1; }));
  EXPECT_FALSE(PumpUntil([&] { return ReLogins() > reLogins + 2; }, 2000)) << "A signed in again after No";
  EXPECT_EQ(state_->MainLinkOf(kZhang), bAgain);
  EXPECT_EQ(Asked(), 3);
}

}  // namespace
