// The searches of 查找 end to end: the real client signs in to the test
// messaging server serving the demo company, and the person opens the
// search window from the function bar (or 查找添加群 in 我的群), picks its
// page by its tab, types the keyword and presses 查找, all with the
// synthetic hand. The server's rows show in the window; nothing waits for
// a time-out and no "搜索失败" comes up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/my_groups/group_wnd.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "protocol/user_id.h"

namespace search_e2e {

using startup_test::Utf8;

constexpr int kSearchFunction = 2;

class SearchEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  // A click in the middle of a dialog's control.
  // The keyword typed into the window's field, and 查找.
  static void TypeAndSearch(CWnd& dialog, UINT edit, UINT button, const char* keyword) {
    ClickItem(dialog, edit);
    platform::ui::person::Type(keyword);
    ClickItem(dialog, button);
  }
  void ClickFunction(int index) {
    const CPoint at = wnd_->GetFunctionButton(index).rect.CenterPoint();
    platform::ui::person::Click(wnd_->GetSafeHwnd(), at.x, at.y);
  }
  // The window as it shows, among the test's pictures.
  static void Picture(HWND hwnd, const std::string& name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(startup_test::SaveSnapshot(hwnd, std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }
  // The searches the server has received.
  size_t Searches() const {
    size_t n = 0;
    for (const msgserver::ReceivedPacket& p : server_.Received()) n += p.command == protocol::MSG_USER_SEARCH ? 1 : 0;
    return n;
  }
  static bool SearchFailed() { return WasShown("搜索失败"); }
  static bool WasShown(const std::string& part) {
    for (const std::string& text : startup_test::ShownTexts()) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The packets of `code` the server has received.
  size_t Received(WORD code) const { return PacketsOf(code).size(); }
  std::vector<msgserver::ReceivedPacket> PacketsOf(WORD code) const {
    std::vector<msgserver::ReceivedPacket> packets;
    for (const msgserver::ReceivedPacket& p : server_.Received())
      if (p.command == code) packets.push_back(p);
    return packets;
  }
  // Whether result row `row` shows whole in the window's result list.
  static bool InSight(SearchDlgBase& search, int row) {
    CRect list;
    search.GetResultList().GetWindowRect(&list);
    search.ScreenToClient(&list);
    const CRect shown = search.RowRect(row);
    return !shown.IsRectEmpty() && shown.top >= list.top && shown.bottom <= list.bottom;
  }
};

// 张伟 (business level 1) finds a person, a group and a company from the
// function bar's 查找, each on its page, and a group from 我的群.
TEST_F(SearchEndToEndTest, ThePagesOfFindAndAddShowTheServersRows) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  struct Case {
    bool fromGroupPanel;  // else the function bar
    int page;
    const char* keyword;
    const char* name;  // what the first row shows (UTF-8)
    const char* detail;
  };
  const Case cases[] = {
      {false, 0, "李娜", "李娜(3)", "华信科技有限公司 - 研发部"},
      {false, 1, "销售", "销售周会", "群号 600002  内部群"},
      {false, 2, "东方", "东方物流有限公司", "企业号 80002"},
      {true, 1, "研发", "研发讨论组", "群号 600001  内部群"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    int kind = -1;
    std::vector<CSearchAllWnd::ShownRow> shown;
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* search = dynamic_cast<CSearchAllWnd*>(CWnd::FromHandle(hwnd));
      if (search == nullptr) return;
      const CPoint tab = search->TabRect(c.page).CenterPoint();
      platform::ui::person::Click(hwnd, tab.x, tab.y);
      kind = search->GetKind();
      TypeAndSearch(*search, CSearchAllWnd::kKeywordEdit, CSearchAllWnd::kSearchButton, c.keyword);
      for (int row = 0; row < static_cast<int>(search->GetResults().size()); ++row)
        shown.push_back(search->GetShownRow(row));
      search->UpdateWindow();
      Picture(hwnd, "search_all_page_" + std::to_string(c.page) + ".png");
      ClickItem(*search, IDCANCEL);
    });
    if (c.fromGroupPanel) {
      ASSERT_TRUE(ShowPage(wnd_->Pages().groups));
      CListBox& list = wnd_->Panels().GroupPanel()->GetList();
      CRect client;
      list.GetClientRect(&client);
      platform::ui::person::AnswerNextMenu("查找添加群");
      platform::ui::person::RightClick(list.GetSafeHwnd(), 30, client.bottom - 6);
    } else {
      ClickFunction(kSearchFunction);
    }
    platform::ui::SetModalHook(nullptr);
    EXPECT_EQ(kind, c.page);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(Utf8(shown[0].name.str()), c.name);
    EXPECT_EQ(Utf8(shown[0].detail.str()), c.detail);
    EXPECT_FALSE(SearchFailed());
  }
}

// 刘强 (business level 0) finds a group in the group search of the
// function bar's 查找.
TEST_F(SearchEndToEndTest, TheGroupSearchShowsTheServersRows) {
  ASSERT_TRUE(SignIn("4"));
  std::vector<VelquornWnd::ShownRow> shown;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    TypeAndSearch(*search, VelquornWnd::kKeywordEdit, VelquornWnd::kSearchButton, "销售");
    for (int row = 0; row < static_cast<int>(search->GetRows().size()); ++row)
      shown.push_back(search->GetShownRow(row));
    search->UpdateWindow();
    Picture(hwnd, "group_search.png");
    ClickItem(*search, IDCANCEL);
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(Utf8(shown[0].name.str()), "销售周会");
  EXPECT_EQ(Utf8(shown[0].detail.str()), "群号 600002  内部群");
  EXPECT_FALSE(SearchFailed());
}

// A keyword holding a field separator, record end or row separator would
// turn one search into another (a person search into a group search):
// each is refused with a message naming the keyword, no search reaches the
// server, and the keyword stays in its field.
TEST_F(SearchEndToEndTest, AKeywordHoldingAMarkIsRefusedAndNoSearchIsSent) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  const size_t searchesBefore = Searches();
  const std::string refusal = "关键字不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  for (const char* keyword : {"李μ￡1", "李μ?", "李μ¤1"}) {
    SCOPED_TRACE(keyword);
    const size_t boxesBefore = startup_test::ShownTexts().size();
    std::string kept;
    for (bool groupSearch : {false, true}) {
      platform::ui::SetModalHook([&](HWND hwnd) {
        CWnd* window = CWnd::FromHandle(hwnd);
        auto* search = dynamic_cast<CSearchAllWnd*>(window);
        auto* groups = dynamic_cast<VelquornWnd*>(window);
        if (search == nullptr && groups == nullptr) return;
        const UINT edit = search != nullptr ? CSearchAllWnd::kKeywordEdit : VelquornWnd::kKeywordEdit;
        TypeAndSearch(*window, edit, search != nullptr ? CSearchAllWnd::kSearchButton : VelquornWnd::kSearchButton,
                      keyword);
        CString text;
        window->GetDlgItem(edit)->GetWindowText(text);
        kept = Utf8(text.str());
        ClickItem(*window, IDCANCEL);
      });
      if (groupSearch) {
        ASSERT_TRUE(ShowPage(wnd_->Pages().groups));
        CListBox& list = wnd_->Panels().GroupPanel()->GetList();
        CRect client;
        list.GetClientRect(&client);
        platform::ui::person::AnswerNextMenu("查找添加群");
        platform::ui::person::RightClick(list.GetSafeHwnd(), 30, client.bottom - 6);
      } else {
        ClickFunction(kSearchFunction);
      }
      platform::ui::SetModalHook(nullptr);
      EXPECT_EQ(kept, keyword);
    }
    const std::vector<std::string> boxes = startup_test::ShownTexts();
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(boxesBefore), boxes.end()),
              (std::vector<std::string>{refusal, refusal}));
  }
  EXPECT_EQ(Searches(), searchesBefore);
}

// The group search of 刘强 (business level 0) refuses such a keyword too.
TEST_F(SearchEndToEndTest, TheGroupSearchRefusesAKeywordHoldingAMark) {
  ASSERT_TRUE(SignIn("4"));
  const size_t searchesBefore = Searches();
  const size_t boxesBefore = startup_test::ShownTexts().size();
  std::string kept;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    TypeAndSearch(*search, VelquornWnd::kKeywordEdit, VelquornWnd::kSearchButton, "销售μ?");
    CString text;
    search->GetDlgItem(VelquornWnd::kKeywordEdit)->GetWindowText(text);
    kept = Utf8(text.str());
    ClickItem(*search, IDCANCEL);
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(kept, "销售μ?");
  const std::vector<std::string> boxes = startup_test::ShownTexts();
  EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(boxesBefore), boxes.end()),
            std::vector<std::string>{"关键字不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。"});
  EXPECT_EQ(Searches(), searchesBefore);
}

// Enter in the keyword field searches, on each page of 查找/添加 as in 查找群
// (below), and the window stays open with the rows; it never asks for a
// row to be chosen.
TEST_F(SearchEndToEndTest, EnterInTheKeywordFieldSearches) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  struct Case {
    int page;
    const char* keyword;
    const char* name;  // the first row's (UTF-8)
  };
  const Case cases[] = {{0, "李娜", "李娜(3)"}, {1, "销售", "销售周会"}, {2, "东方", "东方物流有限公司"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::string first;
    bool open = false;
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* search = dynamic_cast<CSearchAllWnd*>(CWnd::FromHandle(hwnd));
      if (search == nullptr) return;
      const CPoint tab = search->TabRect(c.page).CenterPoint();
      platform::ui::person::Click(hwnd, tab.x, tab.y);
      ClickItem(*search, CSearchAllWnd::kKeywordEdit);
      platform::ui::person::Type(c.keyword);
      platform::ui::person::Press(VK_RETURN);
      open = search->IsWindowVisible() != FALSE;
      if (!search->GetResults().empty()) first = Utf8(search->GetShownRow(0).name.str());
      if (open) ClickItem(*search, IDCANCEL);
    });
    ClickFunction(kSearchFunction);
    platform::ui::SetModalHook(nullptr);
    EXPECT_TRUE(open);
    EXPECT_EQ(first, c.name);
  }
  EXPECT_FALSE(WasShown("请先在列表中选择一项"));
  EXPECT_FALSE(SearchFailed());
}

TEST_F(SearchEndToEndTest, EnterInTheGroupSearchsKeywordFieldSearches) {
  ASSERT_TRUE(SignIn("4"));
  size_t rows = 0;
  bool open = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    ClickItem(*search, VelquornWnd::kKeywordEdit);
    platform::ui::person::Type("销售");
    platform::ui::person::Press(VK_RETURN);
    rows = search->GetRows().size();
    open = search->IsWindowVisible() != FALSE;
    if (open) ClickItem(*search, IDCANCEL);
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  EXPECT_TRUE(open);
  EXPECT_EQ(rows, 1u);
  EXPECT_FALSE(WasShown("请先在列表中选择一项"));
}

// An answer of more rows than the result list shows: every row can be
// reached and acted on. 张伟 finds the twelve persons of his company by its
// account, turns the wheel over the list until the last one shows, clicks
// him, 添加 and files him under 我的好友: his friend request goes to that
// person.
TEST_F(SearchEndToEndTest, TheLastOfManyFoundPersonsIsReachedWithTheWheelAndAsked) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  std::string lastName;
  bool hiddenAtFirst = false;
  bool reached = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<CSearchAllWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    TypeAndSearch(*search, CSearchAllWnd::kKeywordEdit, CSearchAllWnd::kSearchButton, "80001");
    const int last = static_cast<int>(search->GetResults().size()) - 1;
    lastName = Utf8(search->GetShownRow(last).name.str());
    hiddenAtFirst = last > 0 && !InSight(*search, last);
    const HWND list = search->GetResultList().GetSafeHwnd();
    for (int turns = 0; turns < 30 && !InSight(*search, last); ++turns) platform::ui::person::Wheel(list, 20, 20, -1);
    reached = InSight(*search, last);
    search->UpdateWindow();
    Picture(hwnd, "search_all_scrolled.png");
    if (!reached) {
      ClickItem(*search, IDCANCEL);
      return;
    }
    const CPoint at = search->RowRect(last).CenterPoint();
    platform::ui::person::Click(hwnd, at.x, at.y);
    ClickItem(*search, IDOK);
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(lastName, "孙艳(12)");
  EXPECT_TRUE(hiddenAtFirst);
  ASSERT_TRUE(reached);
  auto category = g_GroupInfoWnds.find(CString("80001#1000?1012"));
  ASSERT_NE(category, g_GroupInfoWnds.end());
  auto* window = dynamic_cast<DispGroupInfoWnd*>(category->second);
  ASSERT_NE(window, nullptr);
  platform::ui::person::Click(window->GetSafeHwnd(), 40, DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
  ClickItem(*window, IDOK);
  ASSERT_TRUE(PumpUntil([&] { return !PacketsOf(protocol::MSG_USER_FRIENDREQUEST).empty(); }));
  EXPECT_EQ(PacketsOf(protocol::MSG_USER_FRIENDREQUEST)[0].toUserId, user_id::ToHeader(1012));
}

// 刘强 finds twelve groups made during the run in 查找群, clicks the first
// row and presses End: the last group is chosen and shows; Enter applies to
// join it.
TEST_F(SearchEndToEndTest, TheLastOfManyFoundGroupsIsReachedWithEndAndApplied) {
  ASSERT_TRUE(SignIn("4"));
  std::vector<std::string> numbers;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = std::string("项目组") + std::to_string(i);
    numbers.push_back(state_->Groups().Create(state_->NextId(), 1001, name, 1, "").number);
  }
  bool hiddenAtFirst = false;
  bool reached = false;
  size_t rows = 0;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    TypeAndSearch(*search, VelquornWnd::kKeywordEdit, VelquornWnd::kSearchButton, "项目组");
    rows = search->GetRows().size();
    const int last = static_cast<int>(rows) - 1;
    hiddenAtFirst = last > 0 && !InSight(*search, last);
    const CPoint first = search->RowRect(0).CenterPoint();
    platform::ui::person::Click(hwnd, first.x, first.y);
    platform::ui::person::Press(VK_END);
    reached = InSight(*search, last);
    search->UpdateWindow();
    Picture(hwnd, "group_search_scrolled.png");
    if (reached) {
      platform::ui::person::Press(VK_RETURN);
    } else {
      ClickItem(*search, IDCANCEL);
    }
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(rows, numbers.size());
  EXPECT_TRUE(hiddenAtFirst);
  ASSERT_TRUE(reached);
  ASSERT_TRUE(PumpUntil([&] { return !PacketsOf(protocol::MSG_USER_JOINAPPLY).empty(); }));
  const std::vector<std::string> fields = msgserver::BodyValues(PacketsOf(protocol::MSG_USER_JOINAPPLY)[0].body);
  ASSERT_GT(fields.size(), 2u);
  EXPECT_EQ(fields[2], numbers.back());
}

// 刘强's application to join cannot go out once his main link is closed
// (the search goes on the second link): 加入 says it failed, not that it
// was sent, and the server receives none.
TEST_F(SearchEndToEndTest, AnApplicationThatCouldNotBeSentSaysSo) {
  ASSERT_TRUE(SignIn("4"));
  dlg_->GetMainLink()->Close();
  const size_t applications = Received(protocol::MSG_USER_JOINAPPLY);
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    TypeAndSearch(*search, VelquornWnd::kKeywordEdit, VelquornWnd::kSearchButton, "销售");
    if (search->GetRows().empty()) {
      ClickItem(*search, IDCANCEL);
      return;
    }
    const CPoint at = search->RowRect(0).CenterPoint();
    platform::ui::person::Click(hwnd, at.x, at.y);
    ClickItem(*search, IDOK);
  });
  ClickFunction(kSearchFunction);
  platform::ui::SetModalHook(nullptr);
  EXPECT_TRUE(WasShown("发送加入请求失败"));
  EXPECT_FALSE(WasShown("已发送加入请求"));
  EXPECT_EQ(Received(protocol::MSG_USER_JOINAPPLY), applications);
}

}  // namespace search_e2e
