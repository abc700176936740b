// Journeys with the notice pop-up on a live display without a tray (it
// shows by itself): a text from a colleague whose id needs 32 bits or more,
// whose packets carry only its low 32 bits, is named by his name on its line
// and shows in his chat when he is double-clicked in 我的好友, in the
// organisation tree or in the recent contacts; and the pop-up's lines name
// groups and senders by their names and show a picture as the chat does.
#include <cstdlib>
#include <string>
#include <vector>

#include "client/main_window/chat_font.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/text/gbk.h"
#include "platform/ui/tray.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace {

using namespace protocol;
using journeys::Panel;
using live_client::kWait;

constexpr char kAccount[] = "80001#1000";
// 钱多多: an id beyond 32 bits; a header carries 1705032706 of it.
constexpr LONGLONG kQianId = 6000000002LL;
constexpr char kQianKey[] = "80001#1000?6000000002";

// The wire text of a chat line: the font block, the time, "<T>" and the
// text (UTF-8 here).
std::string ChatText(const std::string& utf8) {
  return yarrick::EncodeFontBlock(chat_font::DefaultFont()) + "2026-12-14 10:00:00<T>" +
         platform::text::GbkText(utf8.c_str());
}

class NoticeRowsTest : public journeys::JourneyTest {
 protected:
  // Beside the journeys' company: 钱多多 of 研发部, a friend of 张伟's in
  // 我的好友 and among his recent contacts; and 张伟's friend group for
  // strangers who write (his business level files them there).
  void ShapeCompany(companydata::CompanyData& company) override {
    JourneyTest::ShapeCompany(company);
    company.friendGroups.push_back({1001, 5, "陌生人"});
    companydata::Person qian;
    qian.id = kQianId;
    qian.companyId = 1;
    qian.employeeNo = "13";
    qian.name = "钱多多";
    qian.gender = "男";
    qian.departmentId = 11;
    qian.state = 1;
    qian.title = "软件工程师";
    auto at = company.persons.begin();
    while (at != company.persons.end() && at->employee) ++at;  // employees come first
    company.persons.insert(at, qian);
    company.friends.push_back({1001, kQianId, 1, ""});
    company.recents.push_back({1001, false, kQianId, "2026-01-05 07:00:00"});
  }

  // The server passes 张伟 a packet as the peer's would come.
  void Push(WORD code, const std::string& body, LONGLONG from) {
    msgserver::Reply packet(code, body);
    packet.fromAccount = kAccount;
    packet.fromUserId = user_id::ToHeader(from);
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(1001), packet));
  }

  // The pop-up, once it shows by itself, and its line of `symbol` (-1: none
  // within the wait).
  CNewMessageBox* ShownPopup() {
    MsgBoxManage* notices = main_wnd_->GetMsgBoxManage();
    CRect shown;
    if (!PumpUntil([&] { return notices->GetMsgRect(&shown); }, kWait)) return nullptr;
    CNewMessageBox* popup = notices->MsgCreateDastrum();
    return PumpUntil([&] { return OnScreen(popup->GetSafeHwnd()); }) ? popup : nullptr;
  }
  int LineOf(CNewMessageBox& popup, const CString& symbol) {
    int line = -1;
    PumpUntil([&] {
      const std::vector<NoticeRow>& rows = popup.GetRows();
      for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].symbol == symbol) line = static_cast<int>(i);
      }
      return line >= 0;
    });
    return line;
  }
};

// ---- a colleague with a wide id ------------------------------------------------------

class WideIdListTest : public NoticeRowsTest, public ::testing::WithParamInterface<Panel> {};

std::string PanelName(const ::testing::TestParamInfo<Panel>& info) {
  switch (info.param) {
    case Panel::kFriends: return "Friends";
    case Panel::kOrg: return "Org";
    case Panel::kRecent: return "Recent";
    default: return "Other";
  }
}

// 钱多多 writes while his chat is closed: the pop-up names him, he moves to
// the top of the recent contacts, and a double click on him in the list
// opens his chat with the text and takes his line out of the pop-up. He is
// taken for the friend he is, not a stranger; the chat log keeps the text
// under his whole id, which his history asks for.
TEST_P(WideIdListTest, HisWaitingTextShowsInHisChatOpenedFromTheList) {
  const Panel panel = GetParam();
  ASSERT_TRUE(SignIn());
  ASSERT_FALSE(platform::ui::TrayAvailable());
  Push(MSG_USER_CHATMSG, ChatText("0这是我的新号码。"), kQianId);

  CNewMessageBox* popup = ShownPopup();
  ASSERT_NE(popup, nullptr);
  const CString received = user_id::PeerKey(kAccount, kQianId);  // as the header has it
  const int line = LineOf(*popup, received);
  ASSERT_GE(line, 0);
  EXPECT_EQ(journeys::U8(popup->GetRows()[line].name), "钱多多");

  RecentChatPerson& recent = main_wnd_->Panels().RecentPanel()->GetList();
  EXPECT_TRUE(PumpUntil([&] {
    const define_by_wmk::RecentChatInfo* top = recent.GetInfo(0);
    return top != nullptr && top->Person() != nullptr && top->Person()->personId == kQianId;
  })) << "not at the top of the recent contacts";

  ASSERT_TRUE(ShowPage(PageOf(panel)));
  HWND list = nullptr;
  POINT at{};
  ASSERT_TRUE(RowPoint(panel, "钱多多", &list, &at));
  ASSERT_TRUE(DoubleClickOn(list, at));
  HWND chat = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (chat = g_ChatWindowMap.Find(kQianKey)) != nullptr && OnScreen(chat); }, kWait));
  const auto* window = dynamic_cast<BaseEstrivel*>(CWnd::FromHandlePermanent(chat));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    return !window->GetShownItems().empty() && journeys::U8(window->GetShownItems().back().text) == "这是我的新号码。";
  })) << window->GetShownItems().size();
  EXPECT_FALSE(main_wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(received, 2));
  // A friend is no stranger: nothing was filed for him, nothing failed.
  for (const std::string& text : startup_test::ShownTexts()) {
    EXPECT_EQ(text.find("加好友失败"), std::string::npos) << text;
  }

  // His history (查看消息记录) asks the log by his whole id.
  const auto logged = [] {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {user_id::UserIdText(g_SelfInfo.userId), g_SelfInfo.account,
                                 user_id::UserIdText(kQianId), kAccount, "2"};
    if (!db.ExeOrders(SO_GetCountByPerson, &args)) return -1;
    const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
    return rows != nullptr && !rows->empty() && !rows->front().empty() ? std::atoi(rows->front()[0].GetString()) : -1;
  };
  EXPECT_TRUE(PumpUntil([&] { return logged() == 1; })) << logged();
}

INSTANTIATE_TEST_SUITE_P(Lists, WideIdListTest, ::testing::Values(Panel::kFriends, Panel::kOrg, Panel::kRecent),
                         PanelName);

// ---- what the lines show ---------------------------------------------------------------

// At the sign-in 张伟 finds a line of 刘强's in 研发讨论组 and an offline file
// from 李娜 waiting; then 黄涛 writes in 销售周会 and 刘强 sends a picture,
// with their windows closed. The pop-up shows by itself: the group's line
// is named by the group, every sender by his name, the picture as "[图片]".
TEST_F(NoticeRowsTest, TheLinesNameGroupsAndSendersAndShowAPictureAsTheChatDoes) {
  ASSERT_TRUE(SignIn());
  ASSERT_FALSE(platform::ui::TrayAvailable());
  const std::string sep = kFieldSeparator;
  Push(MSG_USER_GROUPCHATMSG, "9" + sep + "600002" + sep + "1" + sep + ChatText("本周的报表已经发出。"), 1008);
  Push(MSG_USER_CHATMSG, ChatText("0<IMG>cyan_check.png</IMG>"), 1004);

  CNewMessageBox* popup = ShownPopup();
  ASSERT_NE(popup, nullptr);
  struct Case {
    const char* symbol;
    const char* name;
    const char* sender;
    const char* text;
  };
  const Case cases[] = {
      {"600002?1", "销售周会", "黄涛", "本周的报表已经发出。"},
      {"600001?1", "研发讨论组", "刘强", "新版本的测试包已经上传，请大家验证。"},
      {"80001#1000?1003?65", "离线文件", "李娜", "评审材料.docx"},
      {"80001#1000?1004", "刘强", "", "[图片]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const int line = LineOf(*popup, c.symbol);
    ASSERT_GE(line, 0);
    // The texts as the line draws them.
    EXPECT_TRUE(PumpUntil([&] { return journeys::U8(popup->GetRows()[line].text) == c.text; }))
        << journeys::U8(popup->GetRows()[line].text);
    const NoticeRow& row = popup->GetRows()[line];
    EXPECT_EQ(journeys::U8(row.name), c.name);
    EXPECT_EQ(journeys::U8(row.sender), c.sender);
  }
}

}  // namespace
