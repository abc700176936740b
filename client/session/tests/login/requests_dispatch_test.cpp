// The main window's waiting requests with the login dialog's real
// receive-dispatch thread behind the main link: answers travel from the
// test messaging server through the link and the dispatcher to the main
// window's answer handlers, and what the dispatcher sends the main window
// meanwhile is handled during the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/session/tests/login/dispatch_fixture.h"
#include "testing/messaging_server/messaging_server.h"

namespace dispatch_test {
namespace {

using msgserver::MessagingServer;
using msgserver::Reply;

constexpr DWORD kWait = 15000;

// A main window whose generic-result handlers do what the answer handlers
// do with a waiting request: the reply's first row goes to it.
class AnsweringMainWnd : public DispatchMainWnd {
 public:
  void OnSyncOpResult(CString& body, CString& account, __int64& id, int code) override {
    DispatchMainWnd::OnSyncOpResult(body, account, id, code);
    HandRow(static_cast<WORD>(code), body);
  }
  void OnOrgManageResult2420(CString& body) override {
    DispatchMainWnd::OnOrgManageResult2420(body);
    HandRow(2420, body);
  }

 private:
  void HandRow(WORD code, CString body) {
    ReplyTable table;
    table.Parse(body);
    if (table.GetSize() > 0) SetOpRet(code, table.GetRow(0));
  }
};

class RequestsThroughDispatchTest : public DispatchTest {
 protected:
  void SetUp() override {
    real_links_ = true;
    DispatchTest::SetUp();
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
    ASSERT_TRUE(dlg_->GetMainLink()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    auto wnd = std::make_unique<AnsweringMainWnd>();
    ASSERT_TRUE(wnd->Create(CMainWnd::kTemplateId, nullptr));
    wnd->SetMainClient(dlg_->GetMainLink());
    dlg_->SetMainWnd(wnd.get());
    wnd_ = std::move(wnd);
  }
  void TearDown() override {
    dlg_->GetMainLink()->Close();
    server_.Stop();
    DispatchTest::TearDown();
  }

  MessagingServer server_;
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
  EXPECT_EQ(wnd_->SendMessage(WM_PARTNER_REMARK, reinterpret_cast<WPARAM>(&text),
                              reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, (ResultTexts{"g1", "ok"}));
  bool chat_seen = false;
  for (const std::string& call : wnd_->Calls()) {
    if (call.find("Sent(544,") == 0 && call.find("hello") != std::string::npos) chat_seen = true;
  }
  EXPECT_TRUE(chat_seen);
}

// The generic requests 2131 and 2380 are answered by their own codes (the
// dispatcher hands each answer over with its code), and the address book
// (2503) by 2504, whose event the dispatcher sets.
TEST_F(RequestsThroughDispatchTest, DispatchedAnswersEndTheirRequests) {
  platform::settings::SetTimeoutMs("main_wnd_request", kWait);
  platform::settings::SetTimeoutMs("main_wnd_request_short", kWait);
  server_.Script().Answer(2131, {Reply(2131, Table({{"done"}}))});
  server_.Script().Answer(2380, {Reply(2380, Table({{"renamed"}}))});
  server_.Script().Answer(2503, {Reply(2504, "groups")});
  CString text = "op";
  ResultTexts result;
  EXPECT_EQ(wnd_->SendMessage(WM_SYNC_REQ_2131, reinterpret_cast<WPARAM>(&text),
                              reinterpret_cast<LPARAM>(&result)),
            0);
  EXPECT_EQ(result, (ResultTexts{"done"}));
  ResultTexts remark;
  EXPECT_EQ(wnd_->SendMessage(WM_FRIEND_REMARK, reinterpret_cast<WPARAM>(&text),
                              reinterpret_cast<LPARAM>(&remark)),
            0);
  EXPECT_EQ(remark, (ResultTexts{"renamed"}));
  EXPECT_EQ(wnd_->AddToAddressBook("123", 0), 0);
}

}  // namespace
}  // namespace dispatch_test
