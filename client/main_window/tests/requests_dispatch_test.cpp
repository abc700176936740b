// The main window's waiting requests with the login dialog's real
// receive-dispatch thread behind the main link: answers travel from the
// test messaging server through the link and the dispatcher to the main
// window's answer handlers, and what the dispatcher sends the main window
// meanwhile is handled during the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mutex>

#include "client/main_window/main_wnd.h"
#include "client/session/tests/login/dispatch_fixture.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace dispatch_test {
namespace {

using msgserver::MessagingServer;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);

// The real main window as a bare window (its start-up connects nothing and
// starts no thread), noting the chat messages it is sent.
class ObservedMainWnd : public CMainWnd {
 public:
  ObservedMainWnd() {
    OnMessage(WM_CHAT_MSG_ARRIVED, [this](WPARAM, LPARAM l) {
      std::lock_guard<std::mutex> hold(lock_);
      chats_.push_back(reinterpret_cast<define_by_wmk::ChatMsg*>(l)->message.str());
      return LRESULT{0};
    });
  }
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  std::vector<std::string> Chats() {
    std::lock_guard<std::mutex> hold(lock_);
    return chats_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> chats_;
};

class RequestsThroughDispatchTest : public DispatchTest {
 protected:
  void SetUp() override {
    real_links_ = true;
    DispatchTest::SetUp();
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
    ASSERT_TRUE(dlg_->GetMainLink()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    main_ = std::make_unique<ObservedMainWnd>();
    ASSERT_TRUE(main_->Create(CMainWnd::kTemplateId, nullptr));
    main_->SetMainClient(dlg_->GetMainLink());
    dlg_->SetMainWnd(main_.get());
  }
  void TearDown() override {
    dlg_->GetMainLink()->Close();
    server_.Stop();
    dlg_->SetMainWnd(nullptr);
    DispatchTest::TearDown();
    main_.reset();
  }

  MessagingServer server_;
  std::unique_ptr<ObservedMainWnd> main_;
};

// A chat message that arrives while a request waits: the dispatcher sends
// it to the main window and blocks until it is handled, which the pumping
// wait does at once; the request's answer, behind it, then ends the wait.
TEST_F(RequestsThroughDispatchTest, AChatMessageDuringTheWaitDoesNotHoldUpTheAnswer) {
  platform::settings::SetTimeoutMs("main_wnd_request", kWait);
  server_.Script().Answer(2419, {Reply(14, ChatText("hello")),
                                 Reply(2420, Table({{"g1", "ok"}}), 200)});
  CString text = "remark";
  ResultTexts result;
  EXPECT_EQ(main_->SendMessage(WM_PARTNER_REMARK, reinterpret_cast<WPARAM>(&text),
                               reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, (ResultTexts{"g1", "ok"}));
  EXPECT_EQ(main_->Chats(), std::vector<std::string>{"hello"});
}

// The generic requests 2131 and 2380 are answered by their own codes (the
// dispatcher hands each answer over with its code), and the address book
// (2503) by 2504, whose event the dispatcher sets.
TEST_F(RequestsThroughDispatchTest, DispatchedAnswersEndTheirRequests) {
  platform::settings::SetTimeoutMs("main_wnd_request", kWait);
  platform::settings::SetTimeoutMs("main_wnd_request_short", kWait);
  // 2131 comes without its count prefix: the fields follow a first "0".
  server_.Script().Answer(2131, {Reply(2131, "done" + std::string(kFieldSeparator))});
  server_.Script().Answer(2380, {Reply(2380, Table({{"renamed"}}))});
  server_.Script().Answer(2503, {Reply(2504, "groups")});
  CString text = "op";
  ResultTexts result;
  EXPECT_EQ(main_->SendMessage(WM_SYNC_REQ_2131, reinterpret_cast<WPARAM>(&text),
                              reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, (ResultTexts{"0", "done"}));
  ResultTexts remark;
  EXPECT_EQ(main_->SendMessage(WM_FRIEND_REMARK, reinterpret_cast<WPARAM>(&text),
                              reinterpret_cast<LPARAM>(&remark)),
            0);
  EXPECT_EQ(remark, (ResultTexts{"renamed"}));
  EXPECT_EQ(main_->AddToAddressBook("123", 0), 0);
}

}  // namespace
}  // namespace dispatch_test
