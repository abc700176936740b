// The friend-category window as a person uses it: "确定" without a group to
// hand back says why and keeps the window; a group clicked and "确定" ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/Brantle/show_group_info_wnd.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"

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

  DispGroupInfoWnd* Open(std::vector<UserGroupInfo>& groups) {
    std::list<UserGroupInfo*> pointers;
    for (UserGroupInfo& group : groups) pointers.push_back(&group);
    define_by_wmk::CMemberInfo person;
    person.slot[define_by_wmk::CMemberInfo::kName] = GBK("张伟");
    DispGroupInfoWnd* window = ShowGroupInfoWnd().CreateGroupInfoWnd(pointers, person, nullptr, "", 0, false);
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

}  // namespace
