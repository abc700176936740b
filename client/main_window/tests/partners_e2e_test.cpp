// The demo company's business partners end to end: 张伟 signs in to the
// test messaging server serving the demo company, opens the 商务伙伴 page
// with its tab and each of the panel's tabs with a click, as a person does,
// and finds every kind of partner the demo holds: the company friend
// 东方物流 under 单位好友 with its contact persons, the supplier 新源材料
// and the customer 东方物流. A double click on a company opens its chat
// window, which names the company and its kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/ui/person.h"
#include "platform/ui/display_backend.h"

namespace partners_e2e {

using startup_test::Utf8;

class PartnersEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  // The rows of a tab's list as the person reads them: "# " before a group.
  std::vector<std::string> Rows(int tab) {
    std::vector<std::string> rows;
    CBusFriendList& list = Panel().GetList(tab);
    for (int i = 0; i < list.GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = list.GetRow(i);
      rows.push_back((row->parent == nullptr ? "# " : "") + Utf8(row->caption.str()));
    }
    return rows;
  }
  CBusinessFriendWnd& Panel() { return *wnd_->Panels().PartnerPanel(); }
  // The pointer goes to the tab, and once the page tab's tooltip has gone
  // from over it, clicks.
  void ClickTab(int tab) {
    const CPoint at = Panel().GetTabRect(tab).CenterPoint();
    platform::ui::person::MoveTo(Panel().GetSafeHwnd(), at.x, at.y);
    const POINT screen = platform::ui::person::ScreenPoint(Panel().GetSafeHwnd(), at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] { return platform::ui::detail::TopLevelAt(screen) == wnd_->GetSafeHwnd(); }));
    platform::ui::person::Click(Panel().GetSafeHwnd(), at.x, at.y);
  }
  // The person double-clicks the company's row of the tab; the chat window
  // that opens under the enterprise number and the tab's number: its
  // header's name and its card (label: value), or nothing.
  std::vector<std::string> OpenChat(int tab, const char* company, const char* key) {
    CBusFriendList& list = Panel().GetList(tab);
    int index = -1;
    for (int i = 0; i < list.GetCount() && index < 0; ++i)
      if (list.GetCompanyRow(i) != nullptr && Utf8(list.GetRow(i)->caption.str()) == company) index = i;
    if (index < 0) return {};
    CRect row;
    list.GetItemRect(index, &row);
    platform::ui::person::DoubleClick(list.GetSafeHwnd(), row.CenterPoint().x, row.top + 3);
    BaseEstrivel* chat = nullptr;
    PumpUntil([&] { return (chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key))) != nullptr; });
    if (chat == nullptr) return {};
    std::vector<std::string> shown = {Utf8(chat->GetShownName().str())};
    for (const auto& [label, value] : chat->GetCardRows()) shown.push_back(Utf8((label + ": " + value).str()));
    return shown;
  }
  void Picture(const std::string& name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(startup_test::SaveSnapshot(wnd_->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }
};

TEST_F(PartnersEndToEndTest, TheDemosPartnersShowInTheirTabs) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  ASSERT_NE(wnd_->Panels().PartnerPanel(), nullptr);
  ASSERT_TRUE(ShowPage(wnd_->Pages().partners));
  ASSERT_TRUE(PumpUntil([&] { return Panel().IsPartnerDataShown(); }));

  // 常用单位联系人: the company friend under its group, its two contact
  // persons bound to it (马超 is on line).
  EXPECT_EQ(Rows(CBusinessFriendWnd::kCompanyTab),
            (std::vector<std::string>{"# 单位好友", "东方物流", "# 物流伙伴"}));
  const std::vector<define_by_wmk::GroupListItem>& contacts = Panel().GetList(0).GetBindPersons("2");
  std::vector<std::string> names;
  for (const define_by_wmk::GroupListItem& contact : contacts) names.push_back(Utf8(contact.name.str()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"朱红", "马超"}));
  EXPECT_EQ(Panel().GetOnlineCount("80002"), 1);
  Picture("partners_company_friends.png");
  EXPECT_EQ(OpenChat(CBusinessFriendWnd::kCompanyTab, "东方物流", "80002?0"),
            (std::vector<std::string>{"东方物流有限公司", "单位: 东方物流有限公司", "编号: 80002", "类别: 单位好友",
                                      "对象: "}));

  ClickTab(CBusinessFriendWnd::kSupplierTab);
  ASSERT_EQ(Panel().GetCurrentTab(), CBusinessFriendWnd::kSupplierTab);
  EXPECT_EQ(Rows(CBusinessFriendWnd::kSupplierTab), (std::vector<std::string>{"# 原料供应商", "新源材料"}));
  Picture("partners_suppliers.png");
  EXPECT_EQ(OpenChat(CBusinessFriendWnd::kSupplierTab, "新源材料", "80003?1"),
            (std::vector<std::string>{"新源材料股份有限公司", "单位: 新源材料股份有限公司", "编号: 80003",
                                      "类别: 商务伙伴", "对象: "}));

  ClickTab(CBusinessFriendWnd::kCustomerTab);
  ASSERT_EQ(Panel().GetCurrentTab(), CBusinessFriendWnd::kCustomerTab);
  EXPECT_EQ(Rows(CBusinessFriendWnd::kCustomerTab), (std::vector<std::string>{"# 重点客户", "东方物流"}));
  Picture("partners_customers.png");
}

}  // namespace partners_e2e
