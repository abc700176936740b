// 添加 and 加入 of 查找/添加 end to end: 李娜 (employee 3, business level 1),
// or 刘强 (employee 4, level 0, whose 查找 is the group search) is this
// process; 刘强 (employee 4) and 张伟 (employee 1, a manager of
// 销售周会) are group_peer_client processes. She searches as a person does
// (the function bar's 查找, the page's tab, the keyword, 查找), chooses a
// row with 添加 or a double click, and the other side receives her friend
// request or her application to join, or the server her request that a
// company become a unit friend.
#include <gtest/gtest.h>

#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"

namespace {

using startup_test::Utf8;

constexpr int kSearchFunction = 2;

class SearchAddEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // The row whose shown name starts with `name`; -1 for none.
  static int RowOf(const CSearchAllWnd& search, const std::string& name) {
    for (int row = 0; row < static_cast<int>(search.GetResults().size()); ++row) {
      if (Utf8(search.GetShownRow(row).name.str()).rfind(name, 0) == 0) return row;
    }
    return -1;
  }
  static bool Shown(const std::string& text) {
    for (const std::string& shown : startup_test::ShownTexts()) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The person's gestures in the search window: the page's tab, the
  // keyword, 查找, then `choose` on the window; 关闭 when it chose nothing
  // (choose returns false).
  template <class Choose>
  void Search(int page, const char* keyword, Choose choose) {
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* search = dynamic_cast<CSearchAllWnd*>(CWnd::FromHandle(hwnd));
      if (search == nullptr) return;
      const CPoint tab = search->TabRect(page).CenterPoint();
      platform::ui::person::Click(hwnd, tab.x, tab.y);
      ClickItem(*search, CSearchAllWnd::kKeywordEdit);
      platform::ui::person::Type(keyword);
      ClickItem(*search, CSearchAllWnd::kSearchButton);
      if (!choose(*search)) ClickItem(*search, IDCANCEL);
    });
    const CPoint at = wnd_->GetFunctionButton(kSearchFunction).rect.CenterPoint();
    platform::ui::person::Click(wnd_->GetSafeHwnd(), at.x, at.y);
    platform::ui::SetModalHook(nullptr);
  }
};

TEST_F(SearchAddEndToEndTest, AChosenPersonGetsAFriendRequestAndAChosenGroupAnApplication) {
  ASSERT_TRUE(SignIn("3"));
  PeerClient* liu = StartPeer("4", 1004);
  PeerClient* zhang = StartPeer("1", 1001);

  // Nothing chosen: 添加 says so and the window stays.
  bool stayed = false;
  Search(0, "刘强", [&](CSearchAllWnd& search) {
    ClickItem(search, IDOK);
    stayed = search.IsWindowVisible() != FALSE;
    return false;
  });
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(Shown("请先在列表中选择一项"));

  // A person found by the company's account, chosen with a click and 添加,
  // then filed under 我的好友 in the category window: 刘强 is asked.
  Search(0, "80001", [&](CSearchAllWnd& search) {
    const int row = RowOf(search, "刘强");
    EXPECT_GE(row, 0);
    if (row < 0) return false;
    const CPoint at = search.RowRect(row).CenterPoint();
    platform::ui::person::Click(search.GetSafeHwnd(), at.x, at.y);
    ClickItem(search, IDOK);
    return true;
  });
  auto category = g_GroupInfoWnds.find(CString("80001#1000?1004"));
  ASSERT_NE(category, g_GroupInfoWnds.end());
  auto* window = dynamic_cast<DispGroupInfoWnd*>(category->second);
  ASSERT_NE(window, nullptr);
  platform::ui::person::Click(window->GetSafeHwnd(), 40,
                              DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
  ClickItem(*window, IDOK);
  EXPECT_TRUE(PumpUntil([&] { return Ask(liu, "open\t7\trefuse") == "opened 7"; }));

  // A group chosen with a double click: its manager 张伟 gets her
  // application to join.
  Search(1, "销售", [&](CSearchAllWnd& search) {
    const int row = RowOf(search, "销售周会");
    EXPECT_GE(row, 0);
    if (row < 0) return false;
    const CPoint at = search.RowRect(row).CenterPoint();
    platform::ui::person::DoubleClick(search.GetSafeHwnd(), at.x, at.y);
    return true;
  });
  EXPECT_TRUE(PumpUntil([&] { return Ask(zhang, "open\t55\trefuse") == "opened 55"; }));
  StopPeer("1", 1001);
  StopPeer("4", 1004);
}

// 刘强's 查找 is the group search: a group chosen and 加入, and its
// manager 张伟 gets his application to join.
TEST_F(SearchAddEndToEndTest, TheGroupSearchsJoinAppliesToJoin) {
  ASSERT_TRUE(SignIn("4"));
  PeerClient* zhang = StartPeer("1", 1001);
  size_t rows = 0;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
    if (search == nullptr) return;
    ClickItem(*search, VelquornWnd::kKeywordEdit);
    platform::ui::person::Type("销售");
    ClickItem(*search, VelquornWnd::kSearchButton);
    rows = search->GetRows().size();
    if (rows != 1) {
      ClickItem(*search, IDCANCEL);
      return;
    }
    const CPoint at = search->RowRect(0).CenterPoint();
    platform::ui::person::Click(search->GetSafeHwnd(), at.x, at.y);
    ClickItem(*search, IDOK);
  });
  const CPoint at = wnd_->GetFunctionButton(kSearchFunction).rect.CenterPoint();
  platform::ui::person::Click(wnd_->GetSafeHwnd(), at.x, at.y);
  platform::ui::SetModalHook(nullptr);
  ASSERT_EQ(rows, 1u);
  EXPECT_TRUE(PumpUntil([&] { return Ask(zhang, "open\t55\trefuse") == "opened 55"; }));
  StopPeer("1", 1001);
}

// 找企业: 李娜 (who has the partner features) chooses a company with 添加
// or a double click; each choice says what it did. 新源材料 is asked to be
// a unit friend (the server takes her request); 东方物流 is one already and
// 华信科技 is her own company, and neither is asked.
TEST_F(SearchAddEndToEndTest, AChosenCompanyIsAskedToBeAUnitFriendOrTheRefusalSaid) {
  ASSERT_TRUE(SignIn("3"));
  struct Case {
    const char* keyword;
    const char* company;  // the row's name
    bool doubleClick;     // else a click and 添加
    const char* said;
  };
  const Case cases[] = {
      {"新源", "新源材料股份有限公司", false, "已发送添加单位好友请求, 请等待对方验证"},
      {"东方", "东方物流有限公司", true, "该单位已经是单位好友,不能添加!"},
      {"华信", "华信科技有限公司", false, "不能添加自己单位为单位好友!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    Search(2, c.keyword, [&](CSearchAllWnd& search) {
      const int row = RowOf(search, c.company);
      EXPECT_GE(row, 0);
      if (row < 0) return false;
      const CPoint at = search.RowRect(row).CenterPoint();
      if (c.doubleClick) {
        platform::ui::person::DoubleClick(search.GetSafeHwnd(), at.x, at.y);
      } else {
        platform::ui::person::Click(search.GetSafeHwnd(), at.x, at.y);
        ClickItem(search, IDOK);
      }
      return true;
    });
    EXPECT_TRUE(PumpUntil([&] { return Shown(c.said); })) << testing::PrintToString(startup_test::ShownTexts());
  }
  std::vector<std::string> asked;
  for (const msgserver::ReceivedPacket& p : server_.Received()) {
    if (p.command == protocol::MSG_USER_CONTACTREQ2408) asked.push_back(p.body);
  }
  ASSERT_EQ(asked.size(), 1u);
  const std::vector<std::string> fields = msgserver::BodyValues(asked[0]);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[2], "80003");
  EXPECT_EQ(fields[3], "3");
}

}  // namespace
