// What a person chooses in 系统设置 and where it shows: the close choice
// ("关闭主面板时") is the one the close prompt comes up with; the send key
// reaches the chat windows opened after it.
#include <initializer_list>
#include <string>

#include "client/panels/close_prompt/close_prompt_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Estrivel/base_estrivel.h"
#include "protocol/command_codes.h"
#include "outside/Nimbrath/user_sys_set_wnd.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace {

using live_client::kWait;

constexpr int kSettingsFunction = 4;
constexpr int kExitFunction = 7;

class SettingsJourney : public journeys::JourneyTest {
 protected:
  // 系统设置 from the function bar: the person clicks his choices, one
  // after the other, and 确定. True when each showed as chosen then.
  bool ChooseInSettings(std::initializer_list<UINT> radios) {
    bool chosen = false;
    OnNextModal([&](HWND dialog) {
      auto* settings = static_cast<CUserSysSetWnd*>(CWnd::FromHandle(dialog));
      for (UINT radio : radios) {
        CWnd* choice = settings->GetDlgItem(radio);
        if (choice == nullptr || !Click(*choice)) return;
        if (!PumpUntil([&] { return choice->SendMessage(BM_GETCHECK) == BST_CHECKED; })) return;
      }
      chosen = true;
      for (UINT radio : radios) chosen = chosen && Checked(*settings, static_cast<int>(radio));
      Click(*settings->GetDlgItem(IDOK));
      PumpUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); });
    });
    if (!ClickOn(*main_wnd_, main_wnd_->GetFunctionButton(kSettingsFunction).rect.CenterPoint())) return false;
    return PumpUntil([&] { return Ostrel::Instance()->GetModalNum() == 0 && OnScreen(*main_wnd_); }, kWait) && chosen;
  }

  // The prompt on the screen, once `close` has asked for it.
  CWnd* PromptAfter(bool byExitFunction) {
    const bool asked = byExitFunction
                           ? ClickOn(*main_wnd_, main_wnd_->GetFunctionButton(kExitFunction).rect.CenterPoint())
                           : CloseByItsButton(*main_wnd_);
    if (!asked) return nullptr;
    CWnd* prompt = nullptr;
    PumpUntil([&] { return (prompt = main_wnd_->GetClosePrompt()) != nullptr && OnScreen(prompt->GetSafeHwnd()); },
              kWait);
    return prompt;
  }

  static bool Checked(CWnd& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    return control != nullptr && control->SendMessage(BM_GETCHECK) == BST_CHECKED;
  }

  // A double click on the friend's row; his chat window once it is on the screen.
  BaseEstrivel* OpenChatOf(const std::string& row, const CString& key) {
    HWND list = nullptr;
    POINT at{};
    if (!ShowPage(PageOf(journeys::Panel::kFriends)) || !RowPoint(journeys::Panel::kFriends, row, &list, &at) ||
        !DoubleClickOn(list, at)) {
      return nullptr;
    }
    HWND window = nullptr;
    if (!PumpUntil([&] { return (window = g_ChatWindowMap.Find(key)) != nullptr && OnScreen(window); }, kWait)) {
      return nullptr;
    }
    return dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(window));
  }
  // Whether a chat text ending in `utf8` reached the server after the mark.
  bool SentAfter(size_t mark, const std::string& utf8) {
    const std::string text = platform::text::Utf8ToGbk(utf8.c_str());
    msgserver::ReceivedPacket sent;
    return WaitForPacket(protocol::MSG_USER_CHATMSG, mark, &sent) && sent.body.size() >= text.size() &&
           sent.body.compare(sent.body.size() - text.size(), text.size(), text) == 0;
  }
};

TEST_F(SettingsJourney, ThePromptComesUpWithTheChoiceOfTheSystemSettings) {
  ASSERT_TRUE(SignIn());
  // Each visit to the settings sets the close choice and the send key, in
  // either order; then 退出 or the close button asks.
  const struct {
    std::initializer_list<UINT> choices;
    bool exits;
    int sendKey;
    bool byExitFunction;
  } kSteps[] = {
      {{CUserSysSetWnd::kCloseExitRadio, CUserSysSetWnd::kSendEnterRadio}, true, 1, true},
      {{CUserSysSetWnd::kSendCtrlEnterRadio, CUserSysSetWnd::kCloseHideRadio}, false, 0, false},
      {{CUserSysSetWnd::kSendEnterRadio, CUserSysSetWnd::kCloseExitRadio}, true, 1, false},
      {{CUserSysSetWnd::kCloseHideRadio, CUserSysSetWnd::kSendCtrlEnterRadio}, false, 0, true},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.exits ? "退出程序" : "最小化");
    ASSERT_TRUE(ChooseInSettings(step.choices));
    EXPECT_EQ(g_SysSetInfo.sendKey, step.sendKey);
    CWnd* prompt = PromptAfter(step.byExitFunction);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(Checked(*prompt, CClosePromptWnd::kExitRadio), step.exits);
    EXPECT_EQ(Checked(*prompt, CClosePromptWnd::kMinimiseRadio), !step.exits);
    // 取消: nothing happens, the main window stays.
    ASSERT_TRUE(Click(*prompt->GetDlgItem(CClosePromptWnd::kCancelButton)));
    ASSERT_TRUE(PumpUntil([&] { return !prompt->IsWindowVisible(); }));
    ASSERT_TRUE(OnScreen(*main_wnd_));
  }
}

}  // namespace

namespace {

// The send key travels to a chat window as it is opened. A window open while
// the setting changes keeps its key, and its hint goes on naming it, also
// when a double click raises it again; closed and opened anew, it sends with
// the new key.
TEST_F(SettingsJourney, TheSendKeyOfTheSettingsReachesTheChatWindowsOpenedAfterIt) {
  ASSERT_TRUE(SignIn());
  ASSERT_EQ(g_SysSetInfo.sendKey, 0);  // Ctrl+Enter sends, as stored at first
  const CString key = "80001#1000?1003";
  BaseEstrivel* chat = OpenChatOf("李经理", key);
  ASSERT_NE(chat, nullptr);
  ASSERT_FALSE(chat->GetSendFlag());
  ASSERT_TRUE(ChooseInSettings({CUserSysSetWnd::kSendEnterRadio}));
  EXPECT_EQ(g_SysSetInfo.sendKey, 1);

  // The open window: Return starts a line, as its hint says.
  size_t mark = PacketMark();
  ASSERT_TRUE(TypeInto(chat->GetInput(), "一"));
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(Type("二"));
  ASSERT_TRUE(PumpUntil([&] { return Text(chat->GetInput()) == "一\r\n二"; })) << Text(chat->GetInput());
  EXPECT_FALSE(HasPacket(protocol::MSG_USER_CHATMSG, mark));
  // A double click raises the same window, with its key.
  ASSERT_EQ(OpenChatOf("李经理", key), chat);
  EXPECT_FALSE(chat->GetSendFlag());
  ASSERT_TRUE(Click(chat->GetInput()));
  ASSERT_TRUE(Keys("ctrl+Return"));
  EXPECT_TRUE(SentAfter(mark, "一\r\n二"));

  // Closed and opened again, Return sends.
  ASSERT_TRUE(CloseByItsButton(chat->GetSafeHwnd()));
  ASSERT_TRUE(PumpUntil([&] { return g_ChatWindowMap.Find(key) == nullptr; }));
  chat = OpenChatOf("李经理", key);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->GetSendFlag());
  mark = PacketMark();
  ASSERT_TRUE(TypeInto(chat->GetInput(), "三"));
  ASSERT_TRUE(Keys("Return"));
  EXPECT_TRUE(SentAfter(mark, "三"));
}

}  // namespace
