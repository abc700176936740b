// The business-partner panel: its three tabs at business levels 1 and 2,
// the company friends with their online counts, the supplier and customer
// tabs the loader fills from the login-time texts (and rebuilds per
// sub-tab), presence, and its commands, each through the main window's
// request to the test messaging server and back into the rows, the shared
// lists and the store.
#include <climits>
#include <thread>

#include "client/panels/partners/tests/partner_fixture.h"
#include "client/panels/tests/framed_field_check.h"

#include "platform/ui/winuser_ext.h"

#include "controls/Tessal/tessal_wnd.h"
#include "outside/Quenlow/quenlow_wnd.h"
#include "outside/Torvessa/torvessa_wnd.h"

namespace {

using namespace partner_test;
using namespace protocol;

class PartnerPanelTest : public PartnerFixture {};

class PartnerPanelLevelTwoTest : public PartnerFixture {
 protected:
  void SetUp() override {
    level_ = 2;
    PartnerFixture::SetUp();
  }
};

class ManyCompanyFriendsTest : public PartnerFixture {
 protected:
  static constexpr int kMany = 60;
  void SetUp() override {
    more_companies_ = kMany;
    PartnerFixture::SetUp();
  }
};

class PartnerLoaderWaitTest : public PartnerFixture {
 protected:
  void SetUp() override {
    with_partner_texts_ = false;
    PartnerFixture::SetUp();
  }
};

// The loader gets its texts only once the test has kept them.
class PartnerLoaderRowsTest : public PartnerFixture {
 protected:
  void SetUp() override {
    with_partner_texts_ = false;
    PartnerFixture::SetUp();
  }
};

TEST_F(PartnerPanelTest, CompanyFriendsShowUnderTheirGroupsWithTheirOnlineCounts) {
  EXPECT_EQ(Captions(0), (std::vector<std::string>{"# 常用客户分组", "北方机械", "# 合作单位", "物流伙伴", "# 空分组"}));
  // 601 has one of its two persons online, 602 none.
  EXPECT_EQ(panel_->GetOnlineCount("6001#9000"), 1);
  EXPECT_EQ(panel_->GetOnlineCount("6002#9000"), 0);
  EXPECT_EQ(panel_->GetList(0).GetRow(IndexOf(0, "物流伙伴"))->state, 1);
  EXPECT_EQ(panel_->GetList(0).GetRow(IndexOf(0, "北方机械"))->state, 5);
  EXPECT_EQ(panel_->GetList(0).GetBindPersons("601").size(), 2u);
  EXPECT_TRUE(panel_->SelectPartner("6002#9000"));
  EXPECT_FALSE(panel_->SelectPartner("9999#9000"));
  EXPECT_EQ(panel_->GetList(0).GetSelIndex(), IndexOf(0, "北方机械"));  // unchanged by the miss
  ASSERT_TRUE(WaitForPartners());
  Snapshot("partner_panel_company_friends.png");
}

TEST_F(PartnerPanelTest, TheLoaderFillsSuppliersAndCustomersAndWritesTheStore) {
  ASSERT_TRUE(WaitForPartners());
  EXPECT_TRUE(g_PartnerDataLoaded.load());
  for (std::string* text : {g_PartnerGroupsText, g_PartnerCompaniesText, g_PartnerCompanyDetailsText,
                            g_PartnerContactsText, g_PartnerContactDetailsText})
    EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Captions(1), (std::vector<std::string>{"# 默认供应商", "# 核心供应商", "钢材供应", "配件厂"}));
  // A customer in two groups shows under both.
  EXPECT_EQ(Captions(2), (std::vector<std::string>{"# 重点客户", "汽车客户", "# 普通客户", "汽车客户"}));
  ASSERT_EQ(g_PartnerCompanies.size(), 3u);
  const CompanyFriendInfo* steel = partners::FindPartner(701, 0);
  ASSERT_NE(steel, nullptr);
  EXPECT_EQ(steel->enterpriseNumber, "7010#9000");
  EXPECT_EQ(steel->companyName, G("宝山钢铁"));
  EXPECT_EQ(steel->relationId, 301);
  EXPECT_EQ(partners::FindPartner(702, 1)->groupIds, (std::list<LONGLONG>{22, 23}));
  ASSERT_EQ(g_BusinessPartnerContacts.count("7010#9000"), 1u);
  EXPECT_EQ(g_BusinessPartnerContacts["7010#9000"]->front()->personId, 8001);
  EXPECT_EQ(Rows("SELECT BOSSID, DWMC FROM DWJBXXB WHERE BOSSH = '7020#9000'"),
            (RecordSet{{"702", G("长城汽车")}}));

  ClickTab(1);
  EXPECT_EQ(panel_->GetCurrentTab(), 1);
  EXPECT_TRUE(panel_->GetList(1).IsWindowVisible());
  EXPECT_FALSE(panel_->GetList(0).IsWindowVisible());
  Snapshot("partner_panel_suppliers.png");
  ClickTab(2);
  EXPECT_EQ(panel_->GetCurrentTab(), 2);
  Snapshot("partner_panel_customers.png");
}

TEST_F(PartnerPanelTest, MySuppliersListsOnlyThoseTheUserIsAContactOf) {
  ASSERT_TRUE(WaitForPartners());
  // The user is the own side's contact of supplier record 301.
  ASSERT_TRUE(Run(g_UserDb, SO_AddBsPrider,
                  {"701", "21", "8001", "301", "7010#9000", "e8001", U("钱主管").c_str(), U("钢材供应").c_str(), "",
                   CString(user_id::UserIdText(kSelfId)), CString(std::to_string(kOwnCompany).c_str())}));
  ClickTab(1);
  Click(panel_->GetSubTabRect(1).CenterPoint());
  EXPECT_EQ(panel_->GetSubTab(1), 1);
  EXPECT_EQ(Captions(1), (std::vector<std::string>{"# 默认供应商", "# 核心供应商", "钢材供应"}));
  Snapshot("partner_panel_my_suppliers.png");
  Click(panel_->GetSubTabRect(0).CenterPoint());
  EXPECT_EQ(Captions(1), (std::vector<std::string>{"# 默认供应商", "# 核心供应商", "钢材供应", "配件厂"}));
}

TEST_F(PartnerPanelLevelTwoTest, TheCustomerTabHasNoCaptionNoListAndIgnoresClicks) {
  ASSERT_TRUE(WaitForPartners());
  EXPECT_TRUE(panel_->GetTabCaption(2).IsEmpty());
  EXPECT_EQ(panel_->GetTabList(2), nullptr);
  ClickTab(2);
  EXPECT_EQ(panel_->GetCurrentTab(), 0);
  ClickTab(1);
  EXPECT_EQ(panel_->GetCurrentTab(), 1);
  EXPECT_EQ(Captions(1).size(), 4u);
  Snapshot("partner_panel_level2.png");
  ClickTab(0);
  EXPECT_EQ(panel_->GetCurrentTab(), 0);
}

TEST_F(PartnerLoaderWaitTest, WithoutEveryTextTheLoaderWaitsAndEndsWithTheQuitEvent) {
  KeepPartnerTexts(false);  // the second 2524 never came
  EXPECT_FALSE(PumpUntil([this] { return panel_->IsPartnerDataShown(); }, 200));
  EXPECT_FALSE(g_PartnerDataLoaded.load());
  EXPECT_TRUE(HasLoginText(g_PartnerGroupsText));  // nothing taken
  EXPECT_EQ(panel_->GetList(1).GetCount(), 0);
  // The quit event ends the wait; the panel then goes at once.
  wnd_->StopWorkerThreads();
  wnd_->m_Panels.partners.reset();
  EXPECT_FALSE(g_PartnerDataLoaded.load());
}

// Rows of the five partner texts whose group, record, company or person id
// is no positive number within the 64-bit range are left out, from the
// tabs, the lists and the store; the good rows around them are all kept,
// the largest id among them.
TEST_F(PartnerLoaderRowsTest, RowsWhoseIdsAreNoIdsAreLeftOut) {
  const std::string top = "9223372036854775807";
  auto detail = [](const std::string& id, const char* number, const char* name) {
    return std::vector<std::string>{number, "", "0", U(name), id, number, U(name), "t1", "t2", "t3"};
  };
  auto person = [](const std::string& id, const std::string& company, const char* number) {
    return std::vector<std::string>{"1", company, "301", std::to_string(kOwnCompany), id, U("钱主管"), "e" + id, "1",
                                    number, "", "", "", "b1", "l1", "a1", "", U("男"), ""};
  };
  // Each list: its good rows, then (fields, good row) for the rows spoilt
  // by a text that is no id in one field; spoilt rows name 790, 7900#9000,
  // 8009 and "坏" where they hold a good id.
  struct Text {
    std::string*& kept;
    std::vector<std::vector<std::string>> good;
    std::vector<size_t> idFields;
    std::vector<std::string> bad;
  };
  Text texts[] = {
      {g_PartnerGroupsText, {{"21", U("核心供应商"), "0"}, {top, U("重点客户"), "1"}}, {0}, {"29", U("坏"), "0"}},
      {g_PartnerCompaniesText,
       {{"301", "21", "701", U("钢材供应"), "0"}, {top, top, top, U("汽车客户"), "1"}},
       {0, 2},
       {"309", "21", "790", U("坏"), "0"}},
      {g_PartnerCompanyDetailsText,
       {detail("701", "7010#9000", "宝山钢铁"), detail(top, "7020#9000", "长城汽车")},
       {4},
       detail("790", "7900#9000", "坏")},
      {g_PartnerContactsText, {{"8001", "701", "301", "", "0"}, {top, top, top, "", "1"}}, {0, 1, 2},
       {"8009", "701", "301", "", "0"}},
      {g_PartnerContactDetailsText, {person("8001", "701", "7010#9000"), person(top, top, "7020#9000")}, {4},
       person("8009", "790", "7900#9000")},
  };
  for (Text& text : texts) {
    std::vector<std::vector<std::string>> bad;
    for (const size_t field : text.idFields) {
      for (const char* noId : {"abc", "", "0", "-0", "-7", " 7", "1e3", "9223372036854775808", "99999999999999999999",
                               "18446744073709551617"}) {
        bad.push_back(text.bad);
        bad.back()[field] = noId;
      }
    }
    std::vector<std::vector<std::string>> rows = {text.good[0]};
    rows.insert(rows.end(), bad.begin(), bad.end());
    rows.push_back(text.good[1]);
    rows.insert(rows.end(), bad.begin(), bad.end());
    const std::string table = Table(rows);
    KeepLoginText(text.kept, CString(table.c_str(), static_cast<int>(table.size())));
  }
  ASSERT_TRUE(WaitForPartners());
  EXPECT_EQ(Captions(1), (std::vector<std::string>{"# 核心供应商", "钢材供应"}));
  EXPECT_EQ(Captions(2), (std::vector<std::string>{"# 重点客户", "汽车客户"}));
  ASSERT_EQ(g_PartnerCompanies.size(), 2u);
  const CompanyFriendInfo* largest = partners::FindPartner(LLONG_MAX, 1);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(largest->relationId, LLONG_MAX);
  EXPECT_EQ(largest->enterpriseNumber, "7020#9000");
  size_t contacts = 0;
  for (const auto& [key, persons] : g_BusinessPartnerContacts) contacts += persons->size();
  EXPECT_EQ(contacts, 2u);
  const CString topText = top.c_str();
  EXPECT_EQ(Rows("SELECT gysfzid FROM bsgysfzb UNION ALL SELECT khfzid FROM bskhfzb"), (RecordSet{{"21"}, {topText}}));
  EXPECT_EQ(Rows("SELECT GYSID, GYSBOSSID FROM GYSB UNION ALL SELECT KHID, KHBOSSID FROM KHB"),
            (RecordSet{{"301", "701"}, {topText, topText}}));
  EXPECT_EQ(Rows("SELECT YGID, BOSSID FROM GYSLXRXXB UNION ALL SELECT YGID, BOSSID FROM KHLXRXXB"),
            (RecordSet{{"8001", "701"}, {topText, topText}}));
  EXPECT_EQ(Rows("SELECT BOSSID FROM DWJBXXB WHERE BOSSH IN ('7010#9000', '7020#9000', '7900#9000') ORDER BY BOSSID"),
            (RecordSet{{"701"}, {topText}}));
  EXPECT_EQ(Rows("SELECT ID FROM YGJBXX WHERE SSBOSSH IN ('7010#9000', '7020#9000', '7900#9000') ORDER BY ID"),
            (RecordSet{{"8001"}, {topText}}));
  EXPECT_EQ(Rows("SELECT * FROM YGJBXX WHERE IFNULL(ID, 0) = 0 OR typeof(ID) <> 'integer'"), RecordSet{});
}

TEST_F(PartnerPanelTest, PresenceKeepsACompanyOnlineWhileOneOfItsPersonsIs) {
  auto state = [this] { return panel_->GetList(0).GetRow(IndexOf(0, "物流伙伴"))->state; };
  panel_->UpdateLineState("6001#9000", 7002, 1);
  EXPECT_EQ(panel_->GetOnlineCount("6001#9000"), 2);
  panel_->UpdateLineState("6001#9000", 7002, 2);  // busy after online counts once
  EXPECT_EQ(panel_->GetOnlineCount("6001#9000"), 2);
  panel_->UpdateLineState("6001#9000", 7001, 5);
  EXPECT_EQ(state(), 1);
  panel_->UpdateLineState("6001#9000", 7002, 5);
  EXPECT_EQ(panel_->GetOnlineCount("6001#9000"), 0);
  EXPECT_EQ(state(), 5);
  panel_->UpdateLineState("6001#9000", 9999, 1);  // nobody bound: no change
  EXPECT_EQ(state(), 5);
  // The main window's presence handlers reach the panel.
  CString body = "1";
  CString account = "6002#9000";
  __int64 id = 7003;
  wnd_->OnContactStatusChanged(body, account, id);
  EXPECT_EQ(panel_->GetList(0).GetRow(IndexOf(0, "北方机械"))->state, 1);
}

TEST_F(PartnerPanelTest, MenusOfferWhatTheRowAllows) {
  using platform::ui::person::LastMenuIds;
  Pick("常用客户分组", "");
  EXPECT_EQ(LastMenuIds(), (std::vector<UINT>{32849, 32854, 32855, 32857}));  // never "添加商务伙伴"
  EXPECT_EQ(panel_->GetList(0).GetCurSel(), IndexOf(0, "常用客户分组"));  // the row right-clicked is chosen
  Pick("物流伙伴", "");
  EXPECT_EQ(LastMenuIds(), (std::vector<UINT>{32863, 32864, 32865, 32866, 32868, 32869}));
  Pick(-1, "");
  EXPECT_EQ(LastMenuIds(), (std::vector<UINT>{32849, 32852}));
  Pick(-1, "显示大头像");
  EXPECT_TRUE(panel_->IsLargeIcons());
  Pick(-1, "");
  EXPECT_EQ(LastMenuIds(), (std::vector<UINT>{32849, 32851}));
  Snapshot("partner_panel_large_icons.png");
  // The other tabs have no menu.
  ASSERT_TRUE(WaitForPartners());
  ClickTab(1);
  Pick(0, "");
  EXPECT_TRUE(platform::ui::person::LastMenu().empty());
}

// ---- commands --------------------------------------------------------------------------

TEST_F(PartnerPanelTest, AddingAGroupGoesToTheServerAndIntoRowsListAndStore) {
  server_.Script().Answer(MSG_USER_PARTNERADDGROUP, {Reply(MSG_USER_CONTACTANSWER2394, Table({{"777"}}))});
  using namespace platform::ui;
  CEdit& edit = panel_->GetGroupEdit();
  // Esc drops what was typed; a system group name is refused without a
  // request once the box loses the focus (a click on the list).
  Pick(-1, "添加分组");
  ASSERT_EQ(::GetFocus(), edit.m_hWnd);
  person::Type("丢");
  person::Press(VK_ESCAPE);
  EXPECT_FALSE(edit.IsWindowVisible());
  Pick(-1, "添加分组");
  EXPECT_TRUE(edit.IsWindowVisible());
  person::Press('A', MOD_CONTROL);
  person::Type("黑名单");
  person::Click(panel_->GetList(0).m_hWnd, 30, 5);
  EXPECT_FALSE(edit.IsWindowVisible());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"该分组名称为系统默认分组名称, 不能添加."}));
  EXPECT_EQ(PacketCount(MSG_USER_PARTNERADDGROUP), 0u);

  // Enter adds it.
  Pick(-1, "添加分组");
  person::Press('A', MOD_CONTROL);
  person::Type("新伙伴");
  person::Press(VK_RETURN);
  EXPECT_FALSE(edit.IsWindowVisible());
  ReceivedPacket sent;
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_PARTNERADDGROUP, kWait, &sent));
  EXPECT_EQ(sent.body, "2" + Sep() + U("新伙伴") + Sep());
  EXPECT_EQ(Captions(0).back(), "# 新伙伴");
  EXPECT_EQ(panel_->GetList(0).GetRow(panel_->GetList(0).GetCount() - 1)->groupId, 777);
  EXPECT_EQ(g_BusinessGroups.back()->name, G("新伙伴"));
  EXPECT_EQ(g_BusinessGroups.back()->flag, 2);
  EXPECT_EQ(Rows("SELECT SWHBFZMC, FLBZ FROM SWHBFZB WHERE KHFZID = 777"), (RecordSet{{G("新伙伴"), "2"}}));
}

// A field separator, record end or row separator typed into a partner
// group's name or a company's remark would reshape the request: each is
// refused with a message naming it, nothing reaches the server, and the
// field keeps the text (the name dialog stays open, the inline field comes
// back).
TEST_F(PartnerPanelTest, MarksTypedIntoGroupNamesAndRemarksAreRefusedAndNothingIsSent) {
  using namespace platform::ui;
  std::vector<std::string> boxes;
  SetMessageBoxAnswerer([&boxes](const MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  const std::string refusal = "不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  CEdit& edit = panel_->GetGroupEdit();
  for (const char* mark : {"μ?", "μ￡", "μ¤"}) {
    const std::string typed = std::string("A") + mark + "B";
    boxes.clear();
    Pick(-1, "添加分组");
    person::Press('A', MOD_CONTROL);
    person::Type(typed);
    person::Press(VK_RETURN);
    EXPECT_EQ(boxes, std::vector<std::string>{"分组名称" + refusal}) << mark;
    EXPECT_TRUE(edit.IsWindowVisible()) << mark;
    CString kept;
    edit.GetWindowText(kept);
    EXPECT_EQ(platform::text::GbkToUtf8(kept.str()), typed);
    person::Press(VK_ESCAPE);
    const std::pair<const char*, const char*> places[] = {{"合作单位", "修改分组名称"}, {"物流伙伴", "修改公司名称"}};
    for (const auto& [row, item] : places) {
      boxes.clear();
      bool stayedOpen = false;
      SetModalHook([&](HWND hwnd) {
        auto* dialog = dynamic_cast<CTorvessaWnd*>(CWnd::FromHandlePermanent(hwnd));
        if (dialog == nullptr) return;
        person::Click(dialog->GetEdit().m_hWnd, 5, 5);
        person::Press('A', MOD_CONTROL);
        person::Type(typed);
        person::Press(VK_RETURN);
        stayedOpen = ::IsWindowVisible(hwnd) != FALSE && ::GetFocus() == dialog->GetEdit().m_hWnd;
        person::Click(::GetDlgItem(hwnd, IDCANCEL), 5, 5);  // 取消
      });
      Pick(row, item);
      EXPECT_EQ(boxes, std::vector<std::string>{"名称" + refusal}) << mark << row;
      EXPECT_TRUE(stayedOpen) << mark << row;
    }
  }
  SetMessageBoxAnswerer(nullptr);
  for (WORD code : {MSG_USER_PARTNERADDGROUP, MSG_USER_PARTNERRENAMEGROUP, MSG_USER_PARTNERREMARK})
    EXPECT_EQ(PacketCount(code), 0u) << code;
  EXPECT_GE(IndexOf(0, "合作单位"), 0);
  EXPECT_GE(IndexOf(0, "物流伙伴"), 0);
}

// The name field "添加分组" opens under the rows has the edits' frame all
// round, inside the panel, and the list above it stays whole; the list
// takes its place back once the field closes.
TEST_F(PartnerPanelTest, TheGroupNameFieldIsFramedAsTheOtherEdits) {
  CBusFriendList& list = panel_->GetList(0);
  CRect whole;
  list.GetWindowRect(&whole);
  Pick(-1, "添加分组");
  panel_test::ExpectFramedField(*panel_, panel_->GetGroupEdit(), list);
  Snapshot("partner_group_name_field.png");
  platform::ui::person::Press(VK_ESCAPE);
  EXPECT_FALSE(panel_->GetGroupEdit().IsWindowVisible());
  CRect back;
  list.GetWindowRect(&back);
  EXPECT_EQ(back, whole);
}

TEST_F(PartnerPanelTest, GroupRenamesAndDeletionsFollowTheRulesAndTheServer) {
  server_.Script().Answer(MSG_USER_PARTNERRENAMEGROUP, {Reply(MSG_USER_CONTACTANSWER2396, Table({{"0"}}))});
  server_.Script().Answer(MSG_USER_PARTNERDELGROUP, {Reply(MSG_USER_CONTACTANSWER2393, Table({{"-1"}}))});
  struct Case {
    const char* what;
    const char* row;
    const char* item;
    const char* typed;
    std::vector<std::string> boxes;
    const char* caption;  // the row's caption afterwards
  };
  const std::vector<Case> cases = {
      {"system group kept even with a valid name", "常用客户分组", "修改分组名称", "大客户",
       {"该分组为系统默认分组, 不能修改名称."}, "常用客户分组"},
      {"no system name as new name", "合作单位", "修改分组名称", "黑名单",
       {"不能修改为系统分组名称."}, "合作单位"},
      {"no empty name", "合作单位", "修改分组名称", "", {"分组名称不能为空."}, "合作单位"},
      {"renamed", "合作单位", "修改分组名称", "长期合作", {}, "长期合作"},
      {"system group not deleted", "常用客户分组", "删除分组", "",
       {"该分组为系统默认分组, 不能删除."}, "常用客户分组"},
      {"group with companies not deleted", "长期合作", "删除分组", "",
       {"分组下有单位好友"}, "长期合作"},
      {"refused deletion keeps the group", "空分组", "删除分组", "",
       {"删除单位分组失败"}, "空分组"},
  };
  for (const Case& c : cases) {
    NameDialogAnswers(c.typed);
    const int index = IndexOf(0, c.row);
    ASSERT_GE(index, 0) << c.what;
    Pick(index, c.item);
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    EXPECT_EQ(panel_->GetList(0).GetRow(index)->caption, G(c.caption)) << c.what;
  }
  EXPECT_EQ(PacketCount(MSG_USER_PARTNERRENAMEGROUP), 1u);
  EXPECT_EQ(PacketsOf(MSG_USER_PARTNERRENAMEGROUP).front().body, "12" + Sep() + "2" + Sep() + U("长期合作") + Sep());
  EXPECT_EQ(PacketCount(MSG_USER_PARTNERDELGROUP), 1u);
  EXPECT_EQ(g_BusinessGroups.size(), 3u);

  server_.Script().Answer(MSG_USER_PARTNERDELGROUP, {Reply(MSG_USER_CONTACTANSWER2393, Table({{"0"}}))});
  Pick("空分组", "删除分组");
  EXPECT_EQ(IndexOf(0, "空分组"), -1);
  EXPECT_EQ(g_BusinessGroups.size(), 2u);
}

TEST_F(PartnerPanelTest, RemarksShowTheDisplayNameWhenEqualAndStayOnARefusal) {
  server_.Script().Answer(MSG_USER_PARTNERREMARK, {Reply(MSG_USER_PARTNERREMARKRESULT, Table({{"-1"}}))});
  NameDialogAnswers("物流总部");
  Pick("物流伙伴", "修改公司名称");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"修改备注失败"}));
  EXPECT_GE(IndexOf(0, "物流伙伴"), 0);

  server_.Script().Answer(MSG_USER_PARTNERREMARK, {Reply(MSG_USER_PARTNERREMARKRESULT, Table({{"0"}}))});
  NameDialogAnswers("O'Neil物流");
  Pick("物流伙伴", "修改公司名称");
  // The wire carries the apostrophe doubled, as the server's SQL takes it;
  // the list and the shared lists keep what was typed.
  EXPECT_EQ(server_.Received().back().body, "12" + Sep() + "601" + Sep() + U("O''Neil物流") + Sep());
  EXPECT_GE(IndexOf(0, "O'Neil物流"), 0);
  EXPECT_EQ(IndexOf(0, "O''Neil物流"), -1);
  EXPECT_EQ(g_CompanyFriends.front()->remark, G("O'Neil物流"));

  NameDialogAnswers("华东物流");  // the display name
  Pick("O'Neil物流", "修改公司名称");
  EXPECT_GE(IndexOf(0, "华东物流"), 0);
  EXPECT_TRUE(Boxes().empty());

  // A group's new name likewise.
  server_.Script().Answer(MSG_USER_PARTNERRENAMEGROUP, {Reply(MSG_USER_CONTACTANSWER2396, Table({{"0"}}))});
  NameDialogAnswers("O'Brien伙伴");
  Pick("合作单位", "修改分组名称");
  EXPECT_EQ(PacketsOf(MSG_USER_PARTNERRENAMEGROUP).back().body, "12" + Sep() + "2" + Sep() + U("O''Brien伙伴") + Sep());
  EXPECT_GE(IndexOf(0, "O'Brien伙伴"), 0);
  EXPECT_EQ(IndexOf(0, "O''Brien伙伴"), -1);
}

TEST_F(PartnerPanelTest, MovingAndPrimaryContactsReachServerRowsAndStore) {
  server_.Script().Answer(MSG_USER_MOVEPARTNER, {Reply(MSG_USER_MOVEPARTNERRESULT, Table({{"0"}}))});
  server_.Script().Answer(MSG_USER_PRIMARYCONTACT, {Reply(MSG_USER_PRIMARYCONTACTRESULT, Table({{"0"}}))});
  platform::ui::SetModalHook([](HWND hwnd) {
    auto* dialog = dynamic_cast<CTessalWnd*>(CWnd::FromHandlePermanent(hwnd));
    if (dialog == nullptr) return;
    // The person clicks "空分组" and the OK button.
    UserList& list = dialog->GetGroupList();
    for (int i = 0; i < list.GetCount(); ++i) {
      if (list.GetRow(i)->caption != G("空分组")) continue;
      CRect row;
      list.GetItemRect(i, &row);
      platform::ui::person::Click(list.m_hWnd, row.left + 5, row.top + 3);
    }
    platform::ui::person::Click(dialog->GetOkButton().m_hWnd, 5, 5);
  });
  Pick("物流伙伴", "移动到...");
  ASSERT_EQ(PacketCount(MSG_USER_MOVEPARTNER), 1u);
  EXPECT_EQ(server_.Received().back().body, "13" + Sep() + "601" + Sep());
  EXPECT_EQ(Captions(0), (std::vector<std::string>{"# 常用客户分组", "北方机械", "# 合作单位", "# 空分组", "物流伙伴"}));
  EXPECT_EQ(g_CompanyFriends.front()->partnerGroupId, 13);

  // The selected company shows its bound persons, one line each; a click
  // on a line's "设为首要联系人" hands the person to the panel, which asks
  // and stores.
  CBusFriendList& list = panel_->GetList(0);
  ClickRow(0, IndexOf(0, "北方机械"));
  const int row = IndexOf(0, "物流伙伴");
  const int closed = list.GetItemHeight(row);
  ClickRow(0, row);
  ASSERT_EQ(list.GetItemHeight(row), closed + 2 * CBusFriendList::kPersonLine);
  Snapshot("partner_panel_bound_persons.png");
  define_by_wmk::GroupListItem person = list.GetBindPersons("601").back();
  const CPoint link = list.PrimaryContactLink(1).CenterPoint();
  platform::ui::InjectClick(list.GetSafeHwnd(), link.x, link.y);
  ASSERT_EQ(PacketCount(MSG_USER_PRIMARYCONTACT), 1u);
  EXPECT_EQ(server_.Received().back().body,
            std::to_string(kOwnCompany) + Sep() + user_id::UserIdText(kSelfId).str() + Sep() + "601" + Sep() +
                person.personId.str() + Sep());
  EXPECT_EQ(Rows("SELECT SWHBYGID FROM SWHBLXRXXB WHERE LXRXH = 1"), (RecordSet{{person.personId}}));
  // No answer: the message, nothing stored.
  server_.Script().Silence(MSG_USER_PRIMARYCONTACT);
  platform::settings::SetTimeoutMs("main_wnd_request", 100);
  define_by_wmk::GroupListItem other = panel_->GetList(0).GetBindPersons("601").front();
  panel_->SendMessage(WM_PARTNER_PRIMARY_CONTACT, reinterpret_cast<WPARAM>(&other), 0);
  EXPECT_EQ(Boxes().back(), "修改首要联系人失败");
  EXPECT_EQ(Rows("SELECT SWHBYGID FROM SWHBLXRXXB WHERE LXRXH = 1"), (RecordSet{{person.personId}}));
}

TEST_F(PartnerPanelTest, DeletingACompanyFriendSends2412AndDropsCompanyChatAndStore) {
  CWnd chat;
  ASSERT_TRUE(chat.CreateEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  g_ChatWindowMap.Register("6001#9000?0", &chat);
  Pick("物流伙伴", "删除");
  ReceivedPacket sent;
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_DELPARTNER, kWait, &sent));
  EXPECT_EQ(sent.body, U("示例公司") + Sep() + U("张三") + Sep() + "6001#9000" + Sep() + "2" + Sep() + "12" + Sep() +
                           "601" + Sep() + "7001" + Sep() + "7002" + Sep());
  EXPECT_EQ(sent.toUserId, -1);
  EXPECT_EQ(IndexOf(0, "物流伙伴"), -1);
  EXPECT_EQ(g_CompanyFriends.size(), 1u);
  EXPECT_FALSE(::IsWindow(chat.m_hWnd));
  EXPECT_TRUE(Rows("SELECT * FROM DWHYB WHERE HYBOSSID = 601").empty());
  EXPECT_TRUE(Rows("SELECT * FROM SWHBLXRXXB WHERE DWHYID = 9001").empty());
  // No request text: the message, nothing sent.
  wnd_->SendMessage(WM_PARTNER_DELETE, 0, 0);
  EXPECT_EQ(Boxes().back(), "删除商务伙伴失败");
  EXPECT_EQ(PacketCount(MSG_USER_DELPARTNER), 1u);
}

// The user deletes company friends one after the other while the profile
// refresh goes through them: the refresh walks a copy and changes only the
// companies still listed, so nothing it reads is freed under it (a
// sanitizer build reported the record read after the deletion freed it).
TEST_F(ManyCompanyFriendsTest, DeletingCompanyFriendsWhileTheProfileRefreshGoesThroughThem) {
  // Each company takes the refresh a while, so the deletions overtake it.
  platform::settings::SetTimeoutMs("main_wnd_sync_item", 10);
  std::thread refresh([this] { CMainWnd::ProfileRefreshThread(wnd_.get()); });
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "Company " + std::to_string(6100 + i);
    Pick(name.c_str(), "删除");
    EXPECT_EQ(IndexOf(0, name.c_str()), -1) << name;
  }
  refresh.join();
  EXPECT_EQ(g_CompanyFriends.size(), 2u);
  EXPECT_EQ(PacketCountOnce(MSG_USER_DELPARTNER, kMany), static_cast<size_t>(kMany));
}

TEST_F(PartnerPanelTest, CompanyInformationShowsTheStoredCompany) {
  ASSERT_TRUE(Run(g_UserDb, SO_InserBossid, {"601", G("华东物流")}));
  std::vector<std::pair<std::string, std::string>> lines;
  std::string name;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* dialog = dynamic_cast<QuenlowWnd*>(CWnd::FromHandlePermanent(hwnd));
    if (dialog == nullptr) return;
    name = platform::text::GbkToUtf8(dialog->GetCompanyName().str());
    for (const auto& [label, value] : dialog->GetLines())
      lines.emplace_back(platform::text::GbkToUtf8(label.str()), platform::text::GbkToUtf8(value.str()));
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    platform::gdi::SaveWindowTreePng(hwnd, std::string(TARNEX_ARTEFACT_DIR) + "/partner_company_info.png");
    dialog->EndDialog(IDCANCEL);
  });
  Pick("物流伙伴", "查看公司信息");
  EXPECT_EQ(name, "华东物流");
  EXPECT_FALSE(lines.empty());
}

}  // namespace
