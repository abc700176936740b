// The client on a live display: an X server of the test's own (Xvfb), the
// real login dialog signed in by typing into it with xdotool against the
// test messaging server serving the demo company on loopback, the main
// window that follows on the screen, and a chat message typed into a chat
// window and sent. The screen read back equals the windows' canvases.
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/live_client.h"

namespace {

using live_client::kWait;

// 李娜 is employee 3 (user id 1003), stored under the company's account
// (BOSS number and suffix).
constexpr char kColleagueAccount[] = "80001#1000";
constexpr char kColleagueId[] = "1003";

class LiveClientTest : public live_client::LiveClient {};

TEST_F(LiveClientTest, TheLoginDialogIsSignedInByTypingAndTheMainWindowFollows) {
  // The dialog on the screen as its canvases draw it, centred on the screen.
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*dlg_); }));
  EXPECT_TRUE(ScreenMatches(*dlg_, "login_dialog"));
  EXPECT_GT(IconValues(*dlg_), 2u);  // the desktop shows the program's icon
  CRect placed;
  dlg_->GetWindowRect(&placed);
  EXPECT_EQ(placed.left, (DisplayWidth(x(), DefaultScreen(x())) - placed.Width()) / 2);
  EXPECT_EQ(placed.top, (DisplayHeight(x(), DefaultScreen(x())) - placed.Height()) / 2);

  ASSERT_TRUE(SignInByTyping()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  EXPECT_EQ(Text(dlg_->GetBossEdit()), "80001");
  EXPECT_EQ(Text(dlg_->GetEmployeeEdit()), "1");
  EXPECT_EQ(std::string(g_SelfInfo.account), "80001#1000");
  EXPECT_EQ(g_SelfInfo.userId, 1001);
  // The dialog made way for the main window. The system message waiting
  // for him comes up on its own window above it; once he closes that, the
  // main window shows as drawn.
  EXPECT_FALSE(OnScreen(*dlg_));
  CSysMsgListWnd* messages = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    messages = main_wnd_->GetSysMsgList() != nullptr ? main_wnd_->GetSysMsgList()->GetWnd() : nullptr;
    return messages != nullptr && OnScreen(*messages);
  }));
  EXPECT_TRUE(ScreenMatches(*messages, "system_messages"));
  messages->SendMessage(WM_CLOSE);
  ASSERT_TRUE(PumpUntil([&] { return !OnScreen(*messages); }));
  EXPECT_TRUE(ScreenMatches(*main_wnd_, "main_window"));
  EXPECT_GT(IconValues(*main_wnd_), 2u);
  EXPECT_TRUE(startup_test::ShownTexts().empty()) << testing::PrintToString(startup_test::ShownTexts());
}

TEST_F(LiveClientTest, AMessageTypedIntoAChatWindowAndSentReachesTheServer) {
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*dlg_); }));
  // Signed in, and the system message that waits for him read and closed:
  // its window would otherwise come up over the chat window at any time.
  ASSERT_TRUE(SignIn()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  // Once the colleagues are stored, the colleague's chat window opens.
  BaseEstrivel* chat = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!g_OrgDataLoaded.load()) return false;
        chat = static_cast<BaseEstrivel*>(OpenChatByKey(kColleagueAccount, kColleagueId, main_wnd_, 1));
        return chat != nullptr;
      },
      kWait));
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(*chat); }));
  EXPECT_TRUE(ScreenMatches(*chat, "chat_window"));

  ASSERT_TRUE(TypeInto(chat->GetInput(), "hello 你好"));
  ASSERT_TRUE(PumpUntil([&] { return Text(chat->GetInput()) == "hello 你好"; })) << Text(chat->GetInput());
  const size_t shown = chat->GetShownItems().size();
  ASSERT_TRUE(Click(chat->GetSendButton()));

  // The click is handled on this thread: the server is watched while it runs.
  msgserver::ReceivedPacket sent;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const msgserver::ReceivedPacket& p : server_.Received()) {
          if (p.command != protocol::MSG_USER_CHATMSG) continue;
          sent = p;
          return true;
        }
        return false;
      },
      kWait));
  EXPECT_EQ(sent.toAccount, kColleagueAccount);
  EXPECT_EQ(sent.toUserId, 1003);
  const std::string typed = "<T>0hello " + std::string(platform::text::GbkText("你好"));
  ASSERT_GE(sent.body.size(), typed.size());
  EXPECT_EQ(sent.body.substr(sent.body.size() - typed.size()), typed);
  // The field is emptied and the message shows in the history, on the screen.
  EXPECT_TRUE(PumpUntil([&] { return Text(chat->GetInput()).empty() && chat->GetShownItems().size() == shown + 1; }));
  EXPECT_TRUE(ScreenMatches(*chat, "chat_sent"));
}

}  // namespace
