// The hot keys with two clients on one screen. The program itself, signed
// in first as 刘强, holds Ctrl+Alt+R and Ctrl+Alt+B for the whole desktop;
// this client, 张伟, signs in after him and is refused them. What a person
// does here: types, presses the hot key he expects to be his (it is the
// other client's), types again; sees in 系统设置 that his key is taken and
// picks another; hosts a meeting and ends it; and, with the other client's
// main window lying over his own (both open at the same place), gets his
// window back with his own key.
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/panels/home_page/home_page_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "outside/Nimbrath/user_sys_set_wnd.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"
#include "platform/x11/x11_display.h"

namespace {

using live_client::kWait;

constexpr int kSystemSettingsButton = 4;

class HotKeyJourney : public journeys::JourneyTest {
 protected:
  // 刘强's client, signed in before this one: his main window is on the
  // screen, put aside for now at the screen's left edge, clear of this
  // client's main window and dialogs.
  bool StartTheOtherClient(live_client::SecondClient* other) {
    std::string why;
    if (!other->Start(display_name(), program_.folder(), server_.Port(), "4", 1004, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
    const bool signedIn = PumpUntil(
        [&] {
          for (const msgserver::ReceivedPacket& p : server_.Received()) {
            if (p.fromUserId == 1004) return true;
          }
          return false;
        },
        kWait);
    // His main window is the one left once his login dialog made way; his
    // hot keys are registered with it, well before this client has signed
    // in (its settings dialog below shows them refused).
    if (!signedIn || !PumpUntil(
                         [&] {
                           const std::vector<::Window> shown = live_client::WindowsOfProcess(x(), other->pid());
                           if (shown.size() != 1) return false;
                           other_ = shown.front();
                           return true;
                         },
                         kWait)) {
      ADD_FAILURE() << "the other client did not come up: " << other->Log();
      return false;
    }
    return Xdotool({"windowmove", "--sync", std::to_string(other_), "0", "20"});
  }

  // The top-level X window the screen shows at a screen point.
  ::Window TopAt(POINT point) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    XSync(x(), False);
    if (XQueryTree(x(), DefaultRootWindow(x()), &root, &parent, &children, &count) == 0) return 0;
    ::Window top = 0;
    for (unsigned int i = count; i-- > 0 && top == 0;) {  // the top of the stack first
      XWindowAttributes a{};
      if (XGetWindowAttributes(x(), children[i], &a) == 0 || a.map_state != IsViewable) continue;
      if (point.x >= a.x && point.x < a.x + a.width && point.y >= a.y && point.y < a.y + a.height) top = children[i];
    }
    if (children != nullptr) XFree(children);
    return top;
  }

  ::Window KeyboardWindow() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x(), &focus, &revert);
    return focus;
  }

  POINT MainCentre() {
    CRect client;
    main_wnd_->GetClientRect(&client);
    return ScreenPoint(*main_wnd_, client.CenterPoint().x, client.CenterPoint().y);
  }

  ::Window other_ = 0;
};

TEST_F(HotKeyJourney, AnotherClientHoldingTheHotKeysNeverCostsThePersonHisKeysOrHisWindow) {
  live_client::SecondClient other;
  ASSERT_TRUE(StartTheOtherClient(&other));
  ASSERT_TRUE(SignIn());
  const ::Window mine = platform::x11::XWindowOf(*main_wnd_);

  // He types, presses Ctrl+Alt+R (the other client takes it), clicks his
  // input again and types on: every key after the hot key still types.
  ASSERT_TRUE(ShowPage(PageOf(journeys::Panel::kFriends)));
  HWND list = nullptr;
  POINT row{};
  ASSERT_TRUE(RowPoint(journeys::Panel::kFriends, "李经理", &list, &row));
  ASSERT_TRUE(DoubleClickOn(list, row));
  HWND chatWindow = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] { return (chatWindow = g_ChatWindowMap.Find("80001#1000?1003")) != nullptr && OnScreen(chatWindow); },
      kWait));
  auto* chat = dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(chatWindow));
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(TypeInto(chat->GetInput(), "x1"));
  ASSERT_TRUE(PumpUntil([&] { return Text(chat->GetInput()) == "x1"; })) << Text(chat->GetInput());
  ASSERT_TRUE(Keys("ctrl+alt+r"));
  ASSERT_TRUE(Click(chat->GetInput()));
  ASSERT_TRUE(Type("y2"));
  EXPECT_TRUE(PumpUntil([&] { return Text(chat->GetInput()) == "x1y2"; })) << Text(chat->GetInput());
  ASSERT_TRUE(CloseByItsButton(chatWindow));

  // 系统设置 says his fetch key is taken; he gives it Q and presses 确定.
  bool markedTaken = false;
  bool registered = false;
  OnNextModal([&](HWND dialog) {
    auto* settings = static_cast<CUserSysSetWnd*>(CWnd::FromHandle(dialog));
    markedTaken = !settings->IsHotKeyRegistered(0) && !settings->IsHotKeyRegistered(1);
    CWnd* fetch = settings->GetDlgItem(CUserSysSetWnd::kFetchKeyEdit);
    if (Click(*fetch) && Keys("ctrl+a") && Type("q") && PumpUntil([&] { return Text(*fetch) == "q"; })) {
      Click(*settings->GetDlgItem(IDOK));
      PumpUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); });
    }
    registered = settings->IsHotKeyRegistered(0);
  });
  ASSERT_TRUE(ClickOn(*main_wnd_, main_wnd_->GetFunctionButton(kSystemSettingsButton).rect.CenterPoint()));
  ASSERT_TRUE(PumpUntil([&] { return Ostrel::Instance()->GetModalNum() == 0 && OnScreen(*main_wnd_); }, kWait));
  EXPECT_TRUE(markedTaken);
  EXPECT_TRUE(registered);
  EXPECT_EQ(g_HotKeys[0], 'Q');

  // He hosts a meeting from his home page and ends it: his main window,
  // hidden while the meeting ran, is back.
  CHomePageWnd* home = main_wnd_->GetHomePage();
  ASSERT_NE(home, nullptr);
  if (!home->IsWindowVisible()) {
    ASSERT_TRUE(ClickOn(*main_wnd_, main_wnd_->GetHomeButton().rect.CenterPoint()));
  }
  ASSERT_TRUE(PumpUntil([&] { return home->IsWindowVisible() != FALSE; }));
  CRect meetingIcon;
  for (int i = 0; i < CHomePageWnd::kItemCount; ++i) {
    if (home->GetItem(i).caption == GBK("视频会议")) meetingIcon = home->GetItem(i).iconRect;
  }
  ASSERT_FALSE(meetingIcon.IsRectEmpty());
  bool hosted = false;
  OnNextModal([&](HWND panel) {
    hosted = !main_wnd_->IsWindowVisible() && g_MediaUI.ExistVideoMeeting() != 0;
    auto* meeting = static_cast<CMeetingPanel*>(CWnd::FromHandle(panel));
    Click(meeting->GetButton(CMeetingPanel::kLeaveId));
    PumpUntil([&] { return !::IsWindow(panel) || !::IsWindowVisible(panel); });
  });
  ASSERT_TRUE(ClickOn(*home, meetingIcon.CenterPoint()));
  ASSERT_TRUE(PumpUntil([&] { return Ostrel::Instance()->GetModalNum() == 0 && OnScreen(*main_wnd_); }, kWait));
  EXPECT_TRUE(hosted);
  EXPECT_EQ(g_MediaUI.ExistVideoMeeting(), 0);

  // His own key opens what waited for him first, one notice a press; he
  // reads them and closes their windows.
  MsgBoxManage* waiting = main_wnd_->GetMsgBoxManage();
  ASSERT_NE(waiting, nullptr);
  for (int press = 0; press < 5 && waiting->HasNoReadData(); ++press) {
    const size_t open = g_ChatWindowMap.Windows().size();
    ASSERT_TRUE(Keys("ctrl+alt+q"));
    PumpUntil([&] { return g_ChatWindowMap.Windows().size() != open || !waiting->HasNoReadData(); });
  }
  ASSERT_FALSE(waiting->HasNoReadData());
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
    ASSERT_TRUE(PumpUntil([&] { return OnScreen(window); }));
    ASSERT_TRUE(CloseByItsButton(window));
  }
  ASSERT_TRUE(PumpUntil([&] { return g_ChatWindowMap.Empty() && KeyboardWindow() == mine; }));
  Settle();

  // The other client's main window lies over his, where both clients open
  // it, and has the keyboard. His own key brings his window to the front,
  // with the keyboard.
  CRect placed;
  main_wnd_->GetWindowRect(&placed);
  ASSERT_TRUE(Xdotool({"windowmove", "--sync", std::to_string(other_), std::to_string(placed.left),
                       std::to_string(placed.top)}));
  ASSERT_TRUE(Xdotool({"windowraise", std::to_string(other_)}));
  ASSERT_TRUE(ClickAt(MainCentre()));
  ASSERT_TRUE(PumpUntil([&] { return TopAt(MainCentre()) == other_ && KeyboardWindow() == other_; }))
      << "in front: " << TopAt(MainCentre()) << ", the keyboard: " << KeyboardWindow() << ", his: " << mine
      << ", the other's: " << other_;
  ASSERT_TRUE(Keys("ctrl+alt+q"));
  EXPECT_TRUE(PumpUntil([&] { return TopAt(MainCentre()) == mine && KeyboardWindow() == mine; }))
      << "in front: " << TopAt(MainCentre()) << ", the keyboard: " << KeyboardWindow() << ", his: " << mine
      << ", the other's: " << other_;
}

}  // namespace
