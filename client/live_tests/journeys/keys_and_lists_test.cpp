// Journeys with the keyboard and the lists on a live display: a double
// click on a row opens its chat, Enter and Escape do in each panel what the
// panel gives them, the wheel and the keys scroll a list of 200 rows, text
// is typed, selected and moved through the desktop's clipboard and primary
// selection to and from another program (xclip), the chat's send key sends
// and the other one starts a line, the signature is committed with Enter,
// and the keys follow the click between two clients on one screen; without
// a tray, a text that arrives brings the notice pop-up up.
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "client/main_window/chat_font.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Ambrick/zq_tl_tip.h"
#include "outside/Kemblin/show_search_bar.h"
#include "outside/Orvella/show_float_wnd.h"
#include "outside/Tavisk/show_search_dlg.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/text/gbk.h"
#include "platform/ui/tray.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace {

using namespace protocol;
using journeys::Panel;
using live_client::kWait;

struct RowJourney {
  const char* name;
  Panel panel;
  const char* row;
  const char* chat;  // the chat the row opens ("": none)
};

void PrintTo(const RowJourney& j, std::ostream* out) { *out << j.name; }

const RowJourney kRows[] = {
    {"Friends", Panel::kFriends, "李经理", "80001#1000?1003"},
    {"Recent", Panel::kRecent, "李娜", "80001#1000?1003"},
    {"Groups", Panel::kGroups, "研发讨论组", "600001?1"},
    {"Partners", Panel::kPartners, "东方物流", "80002?0"},
    {"Org", Panel::kOrg, "李娜", "80001#1000?1003"},
};

class RowKeysTest : public journeys::JourneyTest, public ::testing::WithParamInterface<RowJourney> {
 protected:
  bool ChatOnScreen(const char* key) {
    const HWND chat = g_ChatWindowMap.Find(key);
    return chat != nullptr && OnScreen(chat);
  }
  // Shows the panel and finds the row.
  void Reach(const RowJourney& j, HWND* list, POINT* at) {
    ASSERT_TRUE(SignIn()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
    ASSERT_TRUE(ShowPage(PageOf(j.panel)));
    ASSERT_TRUE(RowPoint(j.panel, j.row, list, at)) << j.row;
  }
};

TEST_P(RowKeysTest, ADoubleClickOnTheRowOpensItsChat) {
  const RowJourney& j = GetParam();
  HWND list = nullptr;
  POINT at{};
  Reach(j, &list, &at);
  ASSERT_TRUE(DoubleClickOn(list, at));
  EXPECT_TRUE(PumpUntil([&] { return ChatOnScreen(j.chat); }, kWait)) << j.chat;
}

// Enter on a clicked row opens its chat where the panel gives Enter that
// meaning (the organisation tree takes it for nothing); Escape does
// nothing: the main window stays.
TEST_P(RowKeysTest, EnterOnAClickedRowAndEscape) {
  const RowJourney& j = GetParam();
  HWND list = nullptr;
  POINT at{};
  Reach(j, &list, &at);
  ASSERT_TRUE(ClickOn(list, at));
  ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == list; }));
  ASSERT_TRUE(Keys("Return"));
  if (j.panel == Panel::kOrg) {
    Settle();
    EXPECT_EQ(g_ChatWindowMap.Find(j.chat), nullptr);
  } else {
    EXPECT_TRUE(PumpUntil([&] { return ChatOnScreen(j.chat); }, kWait)) << j.chat;
  }
  ASSERT_TRUE(ClickOn(list, at));
  ASSERT_TRUE(Keys("Escape"));
  Settle();
  EXPECT_TRUE(main_wnd_->IsWindowVisible());
  EXPECT_TRUE(OnScreen(*main_wnd_));
}

INSTANTIATE_TEST_SUITE_P(Rows, RowKeysTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowJourney>& info) { return std::string(info.param.name); });

// ---- the group name fields --------------------------------------------------------

class GroupFieldTest : public journeys::JourneyTest, public ::testing::WithParamInterface<Panel> {};

// Escape drops the name being typed into the field "添加分组" opens; the
// next name goes to the server with Enter.
TEST_P(GroupFieldTest, EscapeDropsTheNameAndTheNextOneIsAdded) {
  const Panel panel = GetParam();
  const WORD add = panel == Panel::kFriends ? MSG_USER_ADDFRIENDGROUP : MSG_USER_PARTNERADDGROUP;
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(ShowPage(PageOf(panel)));
  CEdit& edit = panel == Panel::kFriends ? main_wnd_->Panels().FriendList()->GetGroupEdit()
                                         : main_wnd_->Panels().PartnerPanel()->GetGroupEdit();
  const size_t mark = PacketMark();
  auto begin = [&] {
    HWND list = nullptr;
    POINT at{};
    ASSERT_TRUE(RowPoint(panel, "", &list, &at));
    AnswerNextMenu("添加分组");
    ASSERT_TRUE(RightClickOn(list, at));
    ASSERT_TRUE(PumpUntil([&] { return edit.IsWindowVisible() && ::GetFocus() == edit.m_hWnd; }));
  };
  begin();
  ASSERT_TRUE(Type("丢"));
  ASSERT_TRUE(Keys("Escape"));
  ASSERT_TRUE(PumpUntil([&] { return !edit.IsWindowVisible(); }));
  Settle();
  EXPECT_FALSE(HasPacket(add, mark));
  begin();
  ASSERT_TRUE(Keys("ctrl+a"));  // over what the dropped entry left
  ASSERT_TRUE(Type("朋友"));
  ASSERT_TRUE(Keys("Return"));
  msgserver::ReceivedPacket sent;
  ASSERT_TRUE(WaitForPacket(add, mark, &sent));
  EXPECT_NE(sent.body.find(platform::text::Utf8ToGbk("朋友")), std::string::npos);
  EXPECT_EQ(sent.body.find(platform::text::Utf8ToGbk("丢")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Panels, GroupFieldTest, ::testing::Values(Panel::kFriends, Panel::kPartners),
                         [](const ::testing::TestParamInfo<Panel>& info) {
                           return std::string(info.param == Panel::kFriends ? "Friends" : "Partners");
                         });

// ---- a long list -------------------------------------------------------------------

class LongListTest : public journeys::JourneyTest {
 protected:
  // 200 more colleagues, every one a friend of the user's.
  void ShapeCompany(companydata::CompanyData& company) override {
    JourneyTest::ShapeCompany(company);
    for (int i = 0; i < 200; ++i) {
      companydata::Person p;
      p.id = 6000 + i;
      p.companyId = 1;
      p.employeeNo = std::to_string(100 + i);
      p.name = "测试员" + std::to_string(i);
      p.gender = "男";
      p.departmentId = 12;
      p.state = 5;
      p.title = "测试";
      company.persons.push_back(p);
      company.friends.push_back({1001, p.id, 1, ""});
    }
  }
};

// The wheel over the list moves it three rows a notch and the scroll frame
// follows; End goes to the last row; the screen shows what is drawn.
TEST_F(LongListTest, TheWheelAndTheKeysScrollTwoHundredRows) {
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(ShowPage(PageOf(Panel::kFriends)));
  UserList& list = main_wnd_->Panels().FriendList()->GetList();
  ASSERT_GT(list.GetCount(), 200);
  EXPECT_EQ(list.GetTopIndex(), 0);
  ASSERT_TRUE(Wheel(list, POINT{60, 40}, -2));
  EXPECT_TRUE(PumpUntil([&] { return list.GetTopIndex() == 6; })) << list.GetTopIndex();
  ASSERT_TRUE(Wheel(list, POINT{60, 40}, 1));
  EXPECT_TRUE(PumpUntil([&] { return list.GetTopIndex() == 3; })) << list.GetTopIndex();
  EXPECT_TRUE(ScreenMatches(*main_wnd_, "long_list_wheel"));
  ASSERT_TRUE(ClickOn(list, POINT{60, 10}));
  ASSERT_TRUE(Keys("End"));
  EXPECT_TRUE(PumpUntil([&] { return list.GetCurSel() == list.GetCount() - 1; }));
  CRect last;
  CRect client;
  list.GetItemRect(list.GetCount() - 1, &last);
  list.GetClientRect(&client);
  EXPECT_LE(last.bottom, client.bottom);  // in view
  EXPECT_GT(last.top, 0);
  EXPECT_TRUE(ScreenMatches(*main_wnd_, "long_list_end"));
}

// ---- text ----------------------------------------------------------------------------

class JourneyTextTest : public journeys::JourneyTest {
 protected:
  // Opens 李娜's chat with a double click on her friend row.
  BaseEstrivel* OpenChat() {
    if (!SignIn() || !ShowPage(PageOf(Panel::kFriends))) return nullptr;
    HWND list = nullptr;
    POINT at{};
    if (!RowPoint(Panel::kFriends, "李经理", &list, &at) || !DoubleClickOn(list, at)) return nullptr;
    HWND chat = nullptr;
    if (!PumpUntil([&] { return (chat = g_ChatWindowMap.Find("80001#1000?1003")) != nullptr && OnScreen(chat); },
                   kWait)) {
      return nullptr;
    }
    return dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(chat));
  }
  // The selection another program reads ("clipboard" or "primary").
  std::string Read(const char* selection) {
    const std::string out = (program_.folder() / "xclip.out").string();
    std::remove(out.c_str());
    if (!RunBeside({platform::x11::testing::FindProgram("xclip"), "-selection", selection, "-o"}, out)) {
      return "(xclip failed)";
    }
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Another program takes the selection with this text (UTF-8).
  bool Offer(const char* selection, const std::string& utf8) {
    const std::string in = (program_.folder() / "xclip.in").string();
    std::ofstream(in) << utf8;
    // xclip keeps serving the selection in the background until another
    // program takes it or the X server ends.
    return RunBeside({platform::x11::testing::FindProgram("xclip"), "-selection", selection, "-i", in}, std::string());
  }
  static std::string Field(ChatInput& input) { return Text(input); }
};

TEST_F(JourneyTextTest, TypingSelectingAndTheClipboardsOfTheDesktop) {
  if (platform::x11::testing::FindProgram("xclip").empty()) TARNEX_LIVE_SKIP("xclip is not installed (scripts/setup)");
  BaseEstrivel* chat = OpenChat();
  ASSERT_NE(chat, nullptr);
  ChatInput& input = chat->GetInput();
  ASSERT_TRUE(TypeInto(input, "hello world"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "hello world"; })) << Field(input);
  // Home, then Shift+End selects the line; Ctrl+C gives it to the desktop.
  ASSERT_TRUE(Keys("Home shift+End"));
  int start = -1, end = -1;
  ASSERT_TRUE(PumpUntil([&] {
    input.GetSel(start, end);
    return start == 0 && end == 11;
  })) << start << "," << end;
  EXPECT_EQ(Read("primary"), "hello world");  // a selection is the primary one
  ASSERT_TRUE(Keys("ctrl+c"));
  Settle();
  EXPECT_EQ(Read("clipboard"), "hello world");
  // Backspace takes whole Chinese characters.
  ASSERT_TRUE(Keys("End"));
  ASSERT_TRUE(Type("你好"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "hello world你好"; })) << Field(input);
  ASSERT_TRUE(Keys("BackSpace"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "hello world你"; })) << Field(input);
  // Delete at the line's start.
  ASSERT_TRUE(Keys("Home Delete"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "ello world你"; })) << Field(input);
  // Another program's clipboard, pasted with Ctrl+V at the end.
  ASSERT_TRUE(Offer("clipboard", "粘贴的字"));
  ASSERT_TRUE(Keys("ctrl+End ctrl+v"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "ello world你粘贴的字"; })) << Field(input);
  // Its primary selection, pasted with the middle button where it clicks.
  ASSERT_TRUE(Offer("primary", "中键"));
  CRect box;
  input.GetClientRect(&box);
  ASSERT_TRUE(ClickOn(input, POINT{2, 6}, 2));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "中键ello world你粘贴的字"; })) << Field(input);
  // Ctrl+A and Ctrl+X empty the field into the clipboard.
  ASSERT_TRUE(Keys("ctrl+a ctrl+x"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input).empty(); })) << Field(input);
  EXPECT_EQ(Read("clipboard"), "中键ello world你粘贴的字");
  EXPECT_TRUE(ScreenMatches(*chat, "chat_after_typing"));
}

// The send key of the settings sends what was typed, the other key starts
// a new line in it (Ctrl+Enter reaches the chat's handling, not the
// dialog's).
class SendKeyTest : public JourneyTextTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendKeyTest, TheSendKeySendsAndTheOtherStartsALine) {
  const bool enterSends = GetParam() == 1;
  BaseEstrivel* chat = nullptr;
  {
    // The setting as the system settings keep it, before the chat opens.
    ASSERT_TRUE(SignIn());
    g_SysSetInfo.sendKey = GetParam();
    ASSERT_TRUE(ShowPage(PageOf(Panel::kFriends)));
    HWND list = nullptr;
    POINT at{};
    ASSERT_TRUE(RowPoint(Panel::kFriends, "李经理", &list, &at));
    ASSERT_TRUE(DoubleClickOn(list, at));
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (window = g_ChatWindowMap.Find("80001#1000?1003")) != nullptr && OnScreen(window); }, kWait));
    chat = dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(window));
    ASSERT_NE(chat, nullptr);
  }
  ChatInput& input = chat->GetInput();
  const size_t mark = PacketMark();
  ASSERT_TRUE(TypeInto(input, "第一行"));
  ASSERT_TRUE(Keys(enterSends ? "ctrl+Return" : "Return"));
  ASSERT_TRUE(Type("第二行"));
  ASSERT_TRUE(PumpUntil([&] { return Field(input) == "第一行\r\n第二行"; })) << Field(input);
  EXPECT_FALSE(HasPacket(MSG_USER_CHATMSG, mark));
  ASSERT_TRUE(Keys(enterSends ? "Return" : "ctrl+Return"));
  msgserver::ReceivedPacket sent;
  ASSERT_TRUE(WaitForPacket(MSG_USER_CHATMSG, mark, &sent));
  const std::string typed = platform::text::Utf8ToGbk("第一行\r\n第二行");
  ASSERT_GE(sent.body.size(), typed.size());
  EXPECT_EQ(sent.body.substr(sent.body.size() - typed.size()), typed);
  EXPECT_TRUE(PumpUntil([&] { return Field(input).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Settings, SendKeyTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "EnterSends" : "CtrlEnterSends");
                         });

// A click on the signature line opens it for typing; Enter commits it: the
// server is told, the line shows it.
TEST_F(JourneyTextTest, TheSignatureIsTypedAndCommittedWithEnter) {
  ASSERT_TRUE(SignIn());
  const size_t mark = PacketMark();
  ASSERT_TRUE(ClickOn(*main_wnd_, main_wnd_->GetSignatureRect().CenterPoint()));
  CWnd* edit = main_wnd_->GetDlgItem(MainHeader::kSignatureEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return edit->IsWindowVisible() && ::GetFocus() == edit->m_hWnd; }));
  ASSERT_TRUE(Keys("ctrl+a"));
  ASSERT_TRUE(Type("今天也要加油"));
  ASSERT_TRUE(PumpUntil([&] { return Text(*edit) == "今天也要加油"; })) << Text(*edit);
  EXPECT_TRUE(ScreenMatches(*main_wnd_, "signature_typing"));
  ASSERT_TRUE(Keys("Return"));
  msgserver::ReceivedPacket sent;
  ASSERT_TRUE(WaitForPacket(MSG_USER_SIGNATURE, mark, &sent));
  EXPECT_NE(sent.body.find(platform::text::Utf8ToGbk("今天也要加油")), std::string::npos);
  EXPECT_FALSE(edit->IsWindowVisible());
  EXPECT_EQ(main_wnd_->GetOwnSignature(), CString(platform::text::Utf8ToGbk("今天也要加油").c_str()));
  EXPECT_TRUE(main_wnd_->IsWindowVisible());
}

// The status area's menu: the person picks 忙碌 and the server is told.
TEST_F(JourneyTextTest, TheStatusMenuChangesTheStatus) {
  ASSERT_TRUE(SignIn());
  const size_t mark = PacketMark();
  AnswerNextMenu("忙碌");
  ASSERT_TRUE(ClickOn(*main_wnd_, main_wnd_->GetStatusRect().CenterPoint()));
  ASSERT_TRUE(PumpUntil([&] { return !LastMenu().empty(); }));
  EXPECT_EQ(LastMenu().size(), 6u);
  EXPECT_TRUE(WaitForPacket(MSG_USER_STATUS, mark));
}

// A Chinese name typed into the search box lists the persons of that name
// (not everyone); Enter in the box leaves the window up; Down goes into
// the results and Enter takes the first one: the friend list shows it, and
// of the tabs only its tab is lit (not the one clicked before the box).
TEST_F(JourneyTextTest, SearchingAChineseNameAndTakingTheResult) {
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(ShowPage(PageOf(Panel::kGroups)));
  ShowSearchBar* bar = main_wnd_->GetSearchBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(Click(*bar));
  ASSERT_TRUE(PumpUntil([&] { return bar->IsEditShown() && ::GetFocus() == bar->GetEdit().m_hWnd; }));
  ASSERT_TRUE(Type("李"));
  ShowSearchDlg* results = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    results = main_wnd_->GetSearchDlg();
    return results != nullptr && results->IsShown() && !results->GetRows().empty();
  }));
  std::string names;
  for (const ShowSearchDlg::ResultRow& row : results->GetRows()) {
    names += journeys::U8(row.name) + " ";
    EXPECT_NE(journeys::U8(row.name).find("李"), std::string::npos) << journeys::U8(row.name);
  }
  EXPECT_EQ(journeys::U8(results->GetRows().front().name).rfind("李娜", 0), 0u) << names;
  EXPECT_TRUE(ScreenMatches(*results, "search_results"));
  ASSERT_TRUE(Keys("Return"));
  Settle();
  EXPECT_TRUE(main_wnd_->IsWindowVisible());
  EXPECT_TRUE(OnScreen(*main_wnd_));
  ASSERT_TRUE(Keys("Down Return"));
  EXPECT_TRUE(PumpUntil([&] { return !results->IsShown(); }));
  EXPECT_TRUE(PumpUntil([&] { return main_wnd_->Pages().current == PageOf(Panel::kFriends); }));
  for (const PageItem& tab : main_wnd_->Pages().items) EXPECT_FALSE(tab.hover) << journeys::U8(tab.caption);
  UserList& friends = main_wnd_->Panels().FriendList()->GetList();
  const define_by_wmk::ItemInfo* chosen = friends.GetRow(friends.GetCurSel());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->personId, 1003);
}

// ---- cards and tips ---------------------------------------------------------------

// Resting on a friend's picture brings his card beside the main window, left
// of it, or right of it where the screen has no room on the left; a tab's
// tip goes once the pointer has left the window.
TEST_F(JourneyTextTest, TheCardKeepsToTheScreenAndTheTipGoesWithThePointer) {
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(ShowPage(PageOf(Panel::kFriends)));
  UserList& list = main_wnd_->Panels().FriendList()->GetList();
  ShowFloatWnd* card = main_wnd_->Panels().FriendList()->GetFloatWnd();
  ASSERT_NE(card, nullptr);
  HWND hwnd = nullptr;
  POINT at{};
  ASSERT_TRUE(RowPoint(Panel::kFriends, "李经理", &hwnd, &at));
  auto restOnPicture = [&] {
    return MoveTo(list, POINT{20, at.y}) && PumpUntil([&] { return card->IsShown() && OnScreen(*card); });
  };
  CRect window;
  CRect shown;
  for (int left : {400, 2}) {
    main_wnd_->GetWindowRect(&window);
    main_wnd_->MoveWindow(left, 20, window.Width(), window.Height());
    main_wnd_->GetWindowRect(&window);
    // Off the picture first (onto the row's name): the card goes.
    ASSERT_TRUE(MoveTo(list, POINT{at.x + 60, at.y}));
    ASSERT_TRUE(PumpUntil([&] { return !card->IsShown(); }));
    ASSERT_TRUE(restOnPicture()) << left;
    card->GetWindowRect(&shown);
    if (left == 400) {
      EXPECT_EQ(shown.right, window.left - 2);
    } else {
      EXPECT_EQ(shown.left, window.right + 2);
    }
    EXPECT_GE(shown.left, 0);
  }
  // A tab's tip, then the pointer leaves the window from the tab.
  ZqTlTip& tip = main_wnd_->GetTooltip();
  const CRect tab = main_wnd_->Pages().items[0].rect;
  ASSERT_TRUE(MoveTo(*main_wnd_, tab.CenterPoint()));
  ASSERT_TRUE(PumpUntil([&] { return tip.IsShown(); }));
  ASSERT_TRUE(MoveTo(*main_wnd_, POINT{window.Width() + 150, tab.CenterPoint().y}));
  EXPECT_TRUE(PumpUntil([&] { return !tip.IsShown(); }, 1000));  // well before its own 5 s
}

// The groups' head row closes the list with a click and opens it again
// with the next one.
TEST_F(JourneyTextTest, ClicksOnTheGroupsHeadRowCloseAndOpenTheList) {
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(ShowPage(PageOf(Panel::kGroups)));
  const int rows = RowCount(Panel::kGroups);
  ASSERT_GT(rows, 1);
  CListBox& list = main_wnd_->Panels().GroupPanel()->GetList();
  CRect head;
  list.GetItemRect(0, &head);
  ASSERT_TRUE(ClickOn(list, head.CenterPoint()));
  EXPECT_TRUE(PumpUntil([&] { return RowCount(Panel::kGroups) == 1; })) << RowCount(Panel::kGroups);
  // The second click a little apart, so that it is no double click.
  ASSERT_TRUE(ClickOn(list, POINT{head.CenterPoint().x + 20, head.CenterPoint().y}));
  EXPECT_TRUE(PumpUntil([&] { return RowCount(Panel::kGroups) == rows; })) << RowCount(Panel::kGroups);
}

// ---- notices without a tray ------------------------------------------------------

// The screen has no tray: a text from 刘强 that arrives while his chat
// window is closed brings the notice pop-up up by itself in the screen's
// corner with his name on his line, and a click on it opens his chat with
// the text.
TEST_F(JourneyTextTest, WithoutATrayATextPopsUpAndAClickOnItOpensTheChat) {
  ASSERT_TRUE(SignIn());
  ASSERT_FALSE(platform::ui::TrayAvailable());
  const int link = state_->MainLinkOf(1001);
  ASSERT_NE(link, 0);
  msgserver::Reply text(MSG_USER_CHATMSG, yarrick::EncodeFontBlock(chat_font::DefaultFont()) +
                                              "2026-12-14 10:00:00<T>0" + platform::text::GbkText("方案发您了。"));
  text.fromAccount = "80001#1000";
  text.fromUserId = 1004;
  ASSERT_TRUE(server_.Push(link, text));

  MsgBoxManage* notices = main_wnd_->GetMsgBoxManage();
  CRect shown;
  ASSERT_TRUE(PumpUntil([&] { return notices->GetMsgRect(&shown); }, kWait));
  CNewMessageBox* popup = notices->MsgCreateDastrum();
  EXPECT_TRUE(PumpUntil([&] { return OnScreen(popup->GetSafeHwnd()); }));
  EXPECT_EQ(shown.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(shown.bottom, ::GetSystemMetrics(SM_CYSCREEN));
  const CString key = "80001#1000?1004";
  int row = -1;
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<NoticeRow>& rows = popup->GetRows();
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < CNewMessageBox::kMaxRows; ++i) {
      if (rows[i].symbol == key) row = static_cast<int>(i);
    }
    return row >= 0;
  }));
  // His line names him as his chat window's caption does, not by his account.
  EXPECT_EQ(journeys::U8(popup->GetRows()[row].name), "刘强");
  EXPECT_TRUE(popup->GetRows()[row].sender.IsEmpty()) << journeys::U8(popup->GetRows()[row].sender);
  const CRect line = popup->RowRect(row);
  ASSERT_TRUE(ClickOn(popup->GetSafeHwnd(), POINT{line.left + 60, line.top + 10}));
  HWND chat = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (chat = g_ChatWindowMap.Find(key)) != nullptr && OnScreen(chat); }, kWait));
  const auto* window = dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(chat));
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(journeys::U8(window->GetShownItems().back().text), "方案发您了。");
  EXPECT_FALSE(notices->GetOneMsgBySymbol(key, 2));
}

}  // namespace
