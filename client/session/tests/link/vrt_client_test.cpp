// The server link against the test messaging server over real UDP on
// loopback: the link binds the client's transport build by ordinal, the
// server the other build, and packets travel as the application protocol.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/update_checker.h"
#include "protocol/user_id.h"
#include "client/session/vrt_client.h"
#include "platform/text/gbk.h"
#include "testing/lossy_relay/lossy_relay.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace {

using msgserver::MessagingServer;
using msgserver::ReceivedPacket;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);
constexpr UINT kSentinel = WM_USER + 18900;

// What the receiving thread took from its queue.
struct Delivered {
  UINT message = 0;
  LPARAM lParam = 0;
  bool onReceiver = false;  // handled on the receiving thread
  // The packet as handed over.
  WORD command = 0;
  int length = 0;
  bool hasBuffer = false;
  std::string body;
  std::string fromAccount;
  LONG fromUserId = 0;
};

// A receiving thread that records every thread message it gets and deletes
// the packets, as the client's receiving threads do.
class Receiver : public CWinThread {
 public:
  Receiver() {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~Receiver() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    if (msg->message == kSentinel) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++drained_;
      }
      changed_.notify_all();
      return TRUE;
    }
    Delivered got;
    got.message = msg->message;
    got.lParam = msg->lParam;
    got.onReceiver = GetCurrentThreadId() == m_nThreadID;
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    if (packet != nullptr) {
      got.command = packet->GetCommand();
      got.length = packet->GetLength();
      got.hasBuffer = packet->GetBuffer() != nullptr;
      if (got.hasBuffer) got.body.assign(packet->GetBuffer(), static_cast<size_t>(packet->GetLength()));
      got.fromAccount = packet->GetFromAccount().GetString();
      got.fromUserId = packet->GetFromUserId();
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      delivered_.push_back(got);
    }
    changed_.notify_all();
    return TRUE;
  }

  // Waits for the n-th message (1-based) and returns all so far.
  std::vector<Delivered> WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(kWait), [&] { return delivered_.size() >= n; });
    return delivered_;
  }
  // Everything posted before this call has been handled when it returns.
  std::vector<Delivered> Drain() {
    int target;
    {
      std::lock_guard<std::mutex> hold(lock_);
      target = drained_ + 1;
    }
    ::PostThreadMessage(m_nThreadID, kSentinel, 0, 0);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(kWait), [&] { return drained_ >= target; });
    return delivered_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Delivered> delivered_;
  int drained_ = 0;
};

// A packed packet from the given sender.
std::string Packet(WORD command, const std::string& body, const std::string& account = "",
                   LONG fromUserId = -1) {
  const char* data = body.data();
  PacketArgs args;
  args.command = command;
  args.body = &data;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = account.c_str();
  args.fromAccountLength = static_cast<int>(account.size());
  args.fromUserId = fromUserId;
  MsgPacket packet;
  EXPECT_EQ(packet.Pack(args), 1);
  return std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
}

int Send(VrtClient& link, const std::string& wire) {
  return link.Send(wire.data(), static_cast<int>(wire.size()));
}

class VrtClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "the transport library is not available"; }

  MessagingServer server_;
};

TEST_F(VrtClientTest, PacketsTravelBothWaysAndArriveOnTheReceivingThread) {
  const std::string account = "80001234#1000";
  const std::string text = GBK("你好, 世界");
  // Larger than one part of a transport message.
  std::string large(200000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  server_.Script().Echo(100);
  server_.Script().Answer(2391, {Reply(2391, "nCount=0|", 50)});

  Receiver receiver;
  VrtClient link;
  link.SetNotifyThread(&receiver);
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(1, kWait));
  const int number = server_.Links().at(0);

  // Shorter than a header: not a packet, and the server says so.
  EXPECT_NE(link.Send("abc", 3), 0);
  EXPECT_NE(Send(link, Packet(100, text, account, user_id::ToHeader(4294967296LL + 77))), 0);
  EXPECT_NE(Send(link, Packet(2391, large)), 0);
  ASSERT_EQ(receiver.WaitFor(2).size(), 2u);
  ASSERT_TRUE(server_.Push(number, Reply(87, "notice")));
  const std::vector<Delivered> got = receiver.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);

  // What the server decoded, byte for byte.
  const std::vector<ReceivedPacket> sent = server_.Received(number);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 100);
  EXPECT_EQ(sent[0].param, -1);
  EXPECT_EQ(sent[0].fromAccount, account);
  EXPECT_EQ(sent[0].fromUserId, 77);
  EXPECT_EQ(sent[0].toAccount, "");
  EXPECT_EQ(sent[0].toUserId, -1);
  EXPECT_EQ(sent[0].body, text);
  EXPECT_EQ(sent[1].body, large);

  // The echo, the answer after its delay, then the push, each as
  // WM_USER + code with the packet in wParam and lParam 0.
  EXPECT_EQ(got[0].message, WM_USER + 100);
  EXPECT_EQ(got[0].body, text);
  EXPECT_EQ(got[0].fromAccount, account);
  EXPECT_EQ(user_id::FromHeader(got[0].fromUserId), 77);
  EXPECT_EQ(got[1].message, WM_USER + 2391);
  EXPECT_EQ(got[1].body, "nCount=0|");
  EXPECT_EQ(got[2].message, WM_USER + 87);
  EXPECT_EQ(got[2].body, "notice");
  for (const Delivered& d : got) {
    EXPECT_EQ(d.lParam, 0);
    EXPECT_TRUE(d.onReceiver);
  }

  // Closing ends the server's side too, delivers nothing and leaves no
  // connection; sending afterwards sends nothing.
  link.Close();
  EXPECT_FALSE(link.HasConnection());
  EXPECT_TRUE(server_.WaitForLinkEnd(number, kWait));
  EXPECT_EQ(Send(link, Packet(100, "late")), 0);
  link.Close();
  EXPECT_EQ(receiver.Drain().size(), 3u);
  EXPECT_EQ(server_.Malformed(), 1);
}

TEST_F(VrtClientTest, SeveralLinksAreServedAtOnce) {
  server_.Script().SetDefault(msgserver::EchoResponder());
  Receiver first_receiver, second_receiver;
  VrtClient first, second;
  first.SetNotifyThread(&first_receiver);
  second.SetNotifyThread(&second_receiver);
  ASSERT_TRUE(first.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(second.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(2, kWait));
  Send(first, Packet(2424, "first"));
  Send(second, Packet(48, "second"));
  const auto a = first_receiver.WaitFor(1);
  const auto b = second_receiver.WaitFor(1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].message, WM_USER + 2424);
  EXPECT_EQ(a[0].body, "first");
  EXPECT_EQ(b[0].message, WM_USER + 48);
  EXPECT_EQ(b[0].body, "second");
  EXPECT_EQ(server_.Links().size(), 2u);
  first.Close();
  second.Close();
  EXPECT_EQ(first_receiver.Drain().size(), 1u);
  EXPECT_EQ(second_receiver.Drain().size(), 1u);
}

TEST_F(VrtClientTest, LinkLossIsDeliveredOnceAfterWhatCameBefore) {
  // The server answers 58 and then ends the link.
  Reply answer(58, "bye");
  answer.dropAfter = true;
  server_.Script().Answer(58, {answer});
  Receiver receiver;
  VrtClient link;
  link.SetNotifyThread(&receiver);
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  Send(link, Packet(58, ""));
  const std::vector<Delivered> got = receiver.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_USER + 58);
  EXPECT_EQ(got[0].body, "bye");
  EXPECT_EQ(got[1].message, WM_USER + MSG_USER_LINKLOST);
  EXPECT_EQ(got[1].lParam, 1);
  EXPECT_EQ(got[1].command, 0xFFFF);
  EXPECT_EQ(got[1].length, -1);
  EXPECT_FALSE(got[1].hasBuffer);
  EXPECT_TRUE(got[1].onReceiver);

  // The lost link keeps its object until closed; sends on it send nothing.
  EXPECT_TRUE(link.HasConnection());
  EXPECT_EQ(Send(link, Packet(58, "")), 0);
  link.Close();
  EXPECT_FALSE(link.HasConnection());
  EXPECT_EQ(receiver.Drain().size(), 2u);

  // Connecting again gives a fresh link whose loss is told again.
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(2, kWait));
  ASSERT_TRUE(server_.DropLink(server_.Links().at(0)));
  const std::vector<Delivered> again = receiver.WaitFor(3);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2].message, WM_USER + MSG_USER_LINKLOST);
  link.Close();
  EXPECT_EQ(receiver.Drain().size(), 3u);
}

// A receipt says whether the server's transport took the message: set for
// what it took, small or in many parts, in order; never for a message the
// link took after the server went silent, nor once the link is closed.
TEST_F(VrtClientTest, AReceiptIsSetOnlyForWhatTheServerTook) {
  lossy_relay::RelayOptions options;
  options.target_port = server_.Port();
  std::string error;
  std::unique_ptr<lossy_relay::LossyRelay> relay = lossy_relay::LossyRelay::Start(options, &error);
  ASSERT_NE(relay, nullptr) << error;
  Receiver receiver;
  VrtClient link;
  link.SetNotifyThread(&receiver);
  ASSERT_TRUE(link.Connect("127.0.0.1", relay->port()));
  const std::string small = Packet(100, "small");
  const std::string large = Packet(2391, std::string(200000, 'x'));
  std::shared_ptr<SendReceipt> first, second;
  ASSERT_NE(link.SendWithReceipt(small.data(), static_cast<int>(small.size()), &first), 0);
  EXPECT_NE(Send(link, small), 0);  // no receipt asked: the order stays
  ASSERT_NE(link.SendWithReceipt(large.data(), static_cast<int>(large.size()), &second), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const DWORD start = ::GetTickCount();
  while (!second->acknowledged.load() && ::GetTickCount() - start < kWait) ::Sleep(10);
  EXPECT_TRUE(first->acknowledged.load());
  EXPECT_TRUE(second->acknowledged.load());
  ASSERT_TRUE(server_.WaitForPacket(2391, kWait));
  EXPECT_EQ(server_.Received().size(), 3u);

  // The relay goes silent: the link does not know yet and takes the
  // message, which never arrives.
  relay->Stop();
  std::shared_ptr<SendReceipt> lost;
  ASSERT_NE(link.SendWithReceipt(small.data(), static_cast<int>(small.size()), &lost), 0);
  ASSERT_NE(lost, nullptr);
  link.Close();
  EXPECT_FALSE(lost->acknowledged.load());
  EXPECT_EQ(server_.Received().size(), 3u);
  // A closed link takes nothing, and gives no receipt.
  std::shared_ptr<SendReceipt> none = std::make_shared<SendReceipt>();
  EXPECT_EQ(link.SendWithReceipt(small.data(), static_cast<int>(small.size()), &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(VrtClientTest, RefusedConnectLeavesAnObjectUntilClosed) {
  server_.Script().RefuseConnections(true);
  Receiver receiver;
  VrtClient link;
  link.SetNotifyThread(&receiver);
  EXPECT_FALSE(link.HasConnection());
  link.Close();  // never connected: nothing to do
  EXPECT_FALSE(link.Connect("127.0.0.1", server_.Port()));
  EXPECT_TRUE(link.HasConnection());
  EXPECT_EQ(Send(link, Packet(100, "x")), 0);
  link.Close();
  link.Close();
  EXPECT_FALSE(link.HasConnection());
  EXPECT_TRUE(server_.Links().empty());
  EXPECT_TRUE(receiver.Drain().empty());
}

TEST_F(VrtClientTest, WithoutAReceivingThreadPacketsAndTheLossAreDropped) {
  // Leak checkers (TARNEX_ASAN) see any packet that was made and not freed.
  Reply answer(100, "unheard");
  answer.dropAfter = true;
  server_.Script().Answer(100, {answer});
  VrtClient link;
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(1, kWait));
  Send(link, Packet(100, ""));
  ASSERT_TRUE(server_.WaitForLinkEnd(1, kWait));  // the only link of this server
  link.Close();  // the transport's callbacks are over once this returns
  Receiver receiver;
  link.SetNotifyThread(&receiver);
  EXPECT_TRUE(receiver.Drain().empty());
}

TEST_F(VrtClientTest, SecondaryLoginSendsAccountAndIdAndNeedsAnAddress) {
  g_SelfInfo.account = "80001234#1000";
  g_SelfInfo.userId = 4294967296LL + 5;
  VrtClient link;
  EXPECT_FALSE(LoginSecondaryLink(link, "", server_.Port()));
  EXPECT_FALSE(LoginSecondaryLink(link, "127.0.0.1", 0));
  EXPECT_FALSE(link.HasConnection());

  ASSERT_TRUE(LoginSecondaryLink(link, "127.0.0.1", server_.Port()));
  ReceivedPacket login;
  ASSERT_TRUE(server_.WaitForPacket(6, kWait, &login));
  EXPECT_EQ(login.body, std::string("80001234#1000") + kFieldSeparator + "4294967301");
  EXPECT_EQ(login.fromAccount, "80001234#1000");
  EXPECT_EQ(login.fromUserId, 5);
  EXPECT_EQ(login.param, -1);
  EXPECT_EQ(login.toUserId, -1);
  link.Close();
  g_SelfInfo = define_by_wmk::UserSelfInfo();
}

// ---- the start-up's update check through the real link ------------------------

class UpdateCheckOverLinkTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    StartupTest::SetUp();
    // The transport libraries live in the program folder, as installed.
    for (const char* library : {"libMarlisk.so", "libQuintaro.so"})
      std::filesystem::create_symlink(bin / library, folder_ / library);
    InstallVrtClientFactory();
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    ASSERT_TRUE(Run(g_ServerConfigDb, SO_UpdateMysql,
                    {CString("127.0.0.1"), CString(std::to_string(server_.Port()).c_str())}));
  }
  void TearDown() override {
    server_.Stop();
    StartupTest::TearDown();
  }

  MessagingServer server_;
};

TEST_F(UpdateCheckOverLinkTest, TheAnswerTo2424DecidesAndALostLinkIsNoAnswer) {
  const std::string sep = kFieldSeparator;
  const std::string end = kRecordEnd;
  // Two records, decision "2": no update, go on to the login.
  const std::string noUpdate = "nCount=2|Ret1=x" + sep + "2" + sep + end + "Ret2=20130101" + sep + "v" +
                               sep + "1" + sep + end + kRowSeparator + "Ret1=10.0.0.9" + sep + "2001" +
                               sep + end;
  server_.Script().Answer(MSG_USER_CHECKUPDATE, {Reply(MSG_USER_CHECKUPDATE, noUpdate)});
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kGoOn);
    EXPECT_EQ(checker.GetDecision(), "2");
  }
  ReceivedPacket question;
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_CHECKUPDATE, kWait, &question));
  EXPECT_EQ(question.fromAccount, "");
  EXPECT_EQ(question.toUserId, -1);

  // The server drops the link instead of answering: the wait ends at once.
  server_.Script().Answer(MSG_USER_CHECKUPDATE, [this](const ReceivedPacket& p) {
    server_.DropLink(p.link);
    return std::vector<Reply>{};
  });
  {
    UpdateChecker checker;
    EXPECT_EQ(checker.Run(), UpdateChecker::kNoAnswer);
    EXPECT_FALSE(checker.HasAnswer());
  }
  EXPECT_EQ(server_.Received().size(), 2u);
}

}  // namespace
