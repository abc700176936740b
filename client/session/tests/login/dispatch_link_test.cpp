// The dispatch thread behind real links: the main link and the report link
// are VrtClient connections to the test messaging server over UDP on
// loopback, so the links themselves tell the dispatcher where a packet or a
// loss came from.
#include "client/session/tests/login/dispatch_fixture.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace dispatch_test {
namespace {

using msgserver::MessagingServer;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);

class DispatchOverLinkTest : public DispatchTest {
 protected:
  void SetUp() override {
    real_links_ = true;
    DispatchTest::SetUp();
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
  }
  void TearDown() override {
    server_.Stop();
    DispatchTest::TearDown();
  }
  // Waits until the dispatch thread has handled the next message.
  void WaitHandled() {
    ASSERT_EQ(platform::ui::PumpingWait(dlg_->GetReplyEvent(), kWait), WAIT_OBJECT_0);
    PumpPosted();
  }

  MessagingServer server_;
};

TEST_F(DispatchOverLinkTest, OnlyTheMainLinksPacketsAndLossReachTheSession) {
  DispatchMainWnd& wnd = ShowMainWnd();
  ASSERT_TRUE(dlg_->GetMainLink()->Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(1, kWait));
  ASSERT_TRUE(dlg_->GetReportLink()->Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(server_.WaitForLinks(2, kWait));
  const int mainLink = 1;
  const int reportLink = 2;

  ASSERT_TRUE(server_.Push(reportLink, Reply(16, "from the report link")));
  WaitHandled();
  ASSERT_TRUE(server_.Push(mainLink, Reply(16, "from the main link")));
  WaitHandled();
  EXPECT_EQ(wnd.Calls(), std::vector<std::string>{"OnContactStatusChanged(from the main link,,-1)"});

  ASSERT_TRUE(server_.DropLink(reportLink));
  WaitHandled();
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 0);
  EXPECT_EQ(Session().reconnects.load(), 0);

  ASSERT_TRUE(server_.DropLink(mainLink));
  WaitHandled();
  EXPECT_EQ(dlg_->Host().Receiver().MainLinkLossCount(), 1);
  EXPECT_EQ(Session().reconnects.load(), 1);
  EXPECT_TRUE(dlg_->Host().Receiver().IsReconnecting());
  EXPECT_EQ(wnd.Calls().back(), "Posted(653)");
}

}  // namespace
}  // namespace dispatch_test
