// The friend-category window as a person uses it: "确定" without a group to
// hand back says why and keeps the window; a group clicked and "确定" ends it,
// saying how a friend request or an acceptance went; the groups follow the
// user's while it is open, and it stays in front of its main window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/Brantle/show_group_info_wnd.h"
#include "protocol/window_messages.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser_ext.h"

namespace {

namespace person = platform::ui::person;
using define_by_wmk::UserGroupInfo;

class GroupInfoWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest& request) {
      asked_.push_back(request.text);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    ShowGroupInfoWnd::FreeAll();
  }

  DispGroupInfoWnd* Open(std::vector<UserGroupInfo>& groups, CWnd* main = nullptr, int mode = 0) {
    std::list<UserGroupInfo*> pointers;
    for (UserGroupInfo& group : groups) pointers.push_back(&group);
    define_by_wmk::CMemberInfo person;
    person.slot[define_by_wmk::CMemberInfo::kName] = GBK("张伟");
    DispGroupInfoWnd* window = ShowGroupInfoWnd().CreateGroupInfoWnd(pointers, person, main, "", mode, false);
    if (window != nullptr) window->ShowWindow(SW_SHOW);
    return window;
  }
  void ClickOk(DispGroupInfoWnd* window) {
    CWnd* ok = window->GetDlgItem(IDOK);
    ASSERT_NE(ok, nullptr);
    person::Click(ok->m_hWnd, 5, 5);
  }

  std::vector<std::string> asked_;
};

// The main window as the category window meets it: what it answers a
// request or an acceptance, and whether it fills the request's list.
class AnsweringWnd : public CWnd {
 public:
  AnsweringWnd() {
    for (UINT message : {WM_ADD_FRIEND_REQ, WM_ACCEPT_FRIEND}) {
      OnMessage(message, [this](WPARAM, LPARAM lParam) {
        if (fills) *reinterpret_cast<std::vector<CString>*>(lParam) = {"1"};
        return answer;
      });
    }
  }
  LRESULT answer = 0;
  bool fills = false;
};

TEST_F(GroupInfoWndTest, OkWithoutAGroupToHandBackSaysWhy) {
  struct Case {
    std::vector<UserGroupInfo> groups;
    const char* said;
  };
  std::vector<Case> cases = {{{}, GBK("没有可选的分组, 请先添加分组")},
                             {{{1, GBK("同事")}, {2, GBK("同学")}}, GBK("请选择一个分组")}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.groups.size());
    asked_.clear();
    DispGroupInfoWnd* window = Open(c.groups);
    ASSERT_NE(window, nullptr);
    ClickOk(window);
    EXPECT_EQ(asked_, std::vector<std::string>{c.said});
    EXPECT_TRUE(::IsWindow(window->m_hWnd));
    if (c.groups.empty()) continue;
    // A group clicked, then "确定": taken without a word.
    person::Click(window->m_hWnd, 40, DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
    ClickOk(window);
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_FALSE(::IsWindow(window->m_hWnd));
  }
}

// A request says whether it went (a list the main window left empty: it
// said why itself); an acceptance says only that it failed.
TEST_F(GroupInfoWndTest, AConfirmedRequestOrAcceptanceSaysHowItWent) {
  struct Case {
    int mode;
    LRESULT answer;
    bool fills;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {1, 0, true, {GBK("已发送好友请求, 请等待对方验证")}},
      {2, 0, true, {GBK("已发送好友请求, 请等待对方验证")}},
      {1, 0, false, {}},
      {1, -1, false, {GBK("发送好友请求失败")}},
      {2, -1, false, {GBK("发送好友请求失败")}},
      {3, 0, false, {}},
      {3, -1, false, {GBK("添加好友失败")}},
  };
  AnsweringWnd main;
  ASSERT_TRUE(main.CreateEx(0, "", "main", WS_POPUP, 0, 0, 300, 600, nullptr, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.answer);
    asked_.clear();
    main.answer = c.answer;
    main.fills = c.fills;
    std::vector<UserGroupInfo> groups = {{1, GBK("同事")}};
    DispGroupInfoWnd* window = Open(groups, &main, c.mode);
    ASSERT_NE(window, nullptr);
    person::Click(window->m_hWnd, 40, DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight / 2);
    ClickOk(window);
    EXPECT_EQ(asked_, c.said);
    EXPECT_FALSE(::IsWindow(window->m_hWnd));
  }
  main.DestroyWindow();
}

// The groups it lists follow the user's while it is open (the main window
// hands them again), the chosen one staying chosen; and it stays in front
// of its main window while the person works there.
TEST_F(GroupInfoWndTest, ItListsTheGroupsAsTheyAreNowInFrontOfItsMainWindow) {
  CWnd main;
  std::vector<CString> filed;
  main.OnMessage(WM_ADD_FRIEND, [&filed](WPARAM, LPARAM lParam) {
    filed.push_back(*reinterpret_cast<CString*>(lParam));
    return LRESULT{0};
  });
  ASSERT_TRUE(main.CreateEx(0, "", "main", WS_POPUP | WS_VISIBLE, 0, 0, 4000, 3000, nullptr, 0));
  std::vector<UserGroupInfo> none;
  DispGroupInfoWnd* window = Open(none, &main);
  ASSERT_NE(window, nullptr);
  // The person clicks in the main window (adding a group there); the
  // clicks below land on the category window, which the main window (the
  // whole screen) would cover else.
  person::Click(main.m_hWnd, 10, 10);
  UserGroupInfo colleagues{1, GBK("同事")};
  UserGroupInfo classmates{2, GBK("同学")};
  UserGroupInfo added{3, GBK("新组")};
  window->SetGroups({&colleagues, &classmates});
  person::Click(window->m_hWnd, 40, DispGroupInfoWnd::kListTop + DispGroupInfoWnd::kRowHeight * 3 / 2);
  window->SetGroups({&added, &classmates});
  ClickOk(window);
  EXPECT_EQ(filed, std::vector<CString>{"2"});
  EXPECT_TRUE(asked_.empty());
  main.DestroyWindow();
}

// Whether group row `row` shows whole in the window's list.
bool InSight(DispGroupInfoWnd& window, int row) {
  CRect list;
  window.GetGroupList().GetWindowRect(&list);
  window.ScreenToClient(&list);
  const CRect shown = window.RowRect(row);
  return !shown.IsRectEmpty() && shown.top >= list.top && shown.bottom <= list.bottom;
}

// More groups than the list shows: the last is reached with the wheel, or
// with End once a click on the first gave the list the keyboard, and chosen;
// the groups handed again while the window is open (one more at the top)
// keep it chosen and in sight; "确定" files the person under it.
TEST_F(GroupInfoWndTest, TheLastOfManyGroupsIsReachedChosenAndConfirmed) {
  CWnd main;
  std::vector<CString> filed;
  main.OnMessage(WM_ADD_FRIEND, [&filed](WPARAM, LPARAM lParam) {
    filed.push_back(*reinterpret_cast<CString*>(lParam));
    return LRESULT{0};
  });
  ASSERT_TRUE(main.CreateEx(0, "", "main", WS_POPUP, 0, 0, 300, 600, nullptr, 0));
  std::vector<UserGroupInfo> groups;
  for (int i = 1; i <= 14; ++i) groups.push_back({i, CString(GBK("分组")) + std::to_string(i).c_str()});
  UserGroupInfo added{99, GBK("新组")};
  for (const bool wheel : {true, false}) {
    SCOPED_TRACE(wheel ? "wheel" : "End");
    filed.clear();
    DispGroupInfoWnd* window = Open(groups, &main);
    ASSERT_NE(window, nullptr);
    const int last = static_cast<int>(groups.size()) - 1;
    EXPECT_FALSE(InSight(*window, last));
    if (wheel) {
      const HWND list = window->GetGroupList().GetSafeHwnd();
      for (int turns = 0; turns < 10 && !InSight(*window, last); ++turns) person::Wheel(list, 20, 20, -1);
      ASSERT_TRUE(InSight(*window, last));
      const CPoint at = window->RowRect(last).CenterPoint();
      person::Click(window->m_hWnd, at.x, at.y);
    } else {
      const CPoint first = window->RowRect(0).CenterPoint();
      person::Click(window->m_hWnd, first.x, first.y);
      person::Press(VK_END);
    }
    EXPECT_TRUE(InSight(*window, last));
    std::list<UserGroupInfo*> again = {&added};
    for (UserGroupInfo& group : groups) again.push_back(&group);
    window->SetGroups(again);
    EXPECT_TRUE(InSight(*window, last + 1));
    if (!wheel) {
      window->UpdateWindow();
      std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
      platform::gdi::SaveWindowTreePng(window->m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/brantle_many_groups.png");
    }
    ClickOk(window);
    EXPECT_EQ(filed, std::vector<CString>{"14"});
    EXPECT_FALSE(::IsWindow(window->m_hWnd));
  }
  main.DestroyWindow();
}

}  // namespace
