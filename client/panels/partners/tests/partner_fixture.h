// What the business-partner tests share: a signed-in user with his store,
// company friends (with bound contact persons in the store), the five
// login-time partner texts, a bare main window with a real main link to
// the test messaging server whose answers a receiving thread hands back to
// the window as the answer handlers do, and the partner panel the window
// made, at the business level the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/panel_factory.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/main_window/tests/requests_fixture.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/partners/partner_lists.h"
#include "client/session/client_globals.h"
#include "outside/Torvessa/torvessa_wnd.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/person.h"
#include "platform/ui/popup_menu.h"
#include "platform/text/gbk.h"

namespace partner_test {

using main_wnd_test::G;
using main_wnd_test::kSelf;
using main_wnd_test::kSelfId;
using main_wnd_test::kWait;
using main_wnd_test::Sep;
using main_wnd_test::Table;
using msgserver::ReceivedPacket;
using msgserver::Reply;
using define_by_wmk::ItemInfo;

constexpr LONGLONG kOwnCompany = 500;

inline std::string U(const char* utf8) { return G(utf8).str(); }

class PartnerWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  using CMainWnd::m_Panels;
};

class PartnerFixture : public main_wnd_test::MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    platform::settings::SetTimeoutMs("partner_loader_poll", 5);
    platform::settings::SetTimeoutMs("main_wnd_request", kWait);
    g_SelfInfo.companyId = kOwnCompany;
    g_SelfInfo.orgRootName = G("示例公司");
    g_BusinessLevel = level_;
    AddCompanyGroups();
    AddCompanyFriend(601, "6001#9000", "华东物流", "物流伙伴", 12, 9001,
                     {{7001, "王经理", 1}, {7002, "赵会计", 5}});
    AddCompanyFriend(602, "6002#9000", "北方机械", "", 11, 9002, {{7003, "孙工", 5}});
    for (int i = 0; i < more_companies_; ++i) {
      const std::string number = std::to_string(6100 + i);
      AddCompanyFriend(6100 + i, (number + "#9000").c_str(), ("Company " + number).c_str(), "", 12, 9100 + i, {});
    }
    if (with_partner_texts_) KeepPartnerTexts();

    wnd_ = std::make_unique<PartnerWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    answers_ = std::make_unique<requests_test::AnswerThread>(*wnd_);
    main_link_.SetNotifyThread(answers_.get());
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    wnd_->SetMainClient(&main_link_);
    wnd_->MoveWindow(CRect(300, 40, 580, 600));
    wnd_->ShowWindow(SW_SHOW);
    wnd_->m_Panels.partners = panel_factory::MakePartnerPanel(*wnd_, wnd_->GetQuitEvent());
    panel_ = wnd_->Panels().PartnerPanel();
    ASSERT_NE(panel_, nullptr);
    panel_->MoveWindow(CRect(0, 0, 280, 520));
    panel_->ShowWindow(SW_SHOW);
    yarrick::TakeCalls();
  }

  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    platform::ui::SetMenuHook(nullptr);
    main_link_.Close();
    answers_.reset();
    if (wnd_ != nullptr) {
      wnd_->m_Panels.partners.reset();
      EndWindow(*wnd_);
      wnd_.reset();
    }
    for (auto* g : g_BusinessGroups) delete g;
    g_BusinessGroups.clear();
    for (auto* c : g_CompanyFriends) delete c;
    g_CompanyFriends.clear();
    for (auto* g : g_PartnerGroups) delete g;
    g_PartnerGroups.clear();
    for (auto* p : g_PartnerCompanies) delete p;
    g_PartnerCompanies.clear();
    ClearLoginMaps();
    for (std::string** text : {&g_PartnerGroupsText, &g_PartnerCompaniesText, &g_PartnerCompanyDetailsText,
                               &g_PartnerContactsText, &g_PartnerContactDetailsText}) {
      delete *text;
      *text = nullptr;
    }
    g_PartnerDataLoaded = false;
    g_SelfInfo.companyId = 0;
    MainWndFixture::TearDown();
  }

  struct Person {
    LONGLONG id;
    const char* name;
    int state;
  };
  static void AddCompanyGroups() {
    for (auto [id, name] : {std::pair<LONGLONG, const char*>{11, "常用客户分组"}, {12, "合作单位"}, {13, "空分组"}}) {
      auto* group = new define_by_wmk::BusinessGroupInfo;
      group->flag = 2;
      group->name = G(name);
      group->groupId = id;
      g_BusinessGroups.push_back(group);
      ASSERT_TRUE(Run(g_UserDb, SO_InsertBusGroupInfo, {CString(std::to_string(id).c_str()), G(name), "2"}));
    }
  }
  static void AddCompanyFriend(LONGLONG id, const char* enterprise, const char* name, const char* remark,
                               LONGLONG group, LONGLONG relation, const std::vector<Person>& persons) {
    auto* company = new CompanyFriendInfo;
    company->companyId = id;
    company->enterpriseNumber = enterprise;
    company->text3 = G(name);
    company->companyName = G(name);
    company->remark = G(remark);
    company->partnerGroupId = group;
    company->kind = 2;
    company->relationId = relation;
    g_CompanyFriends.push_back(company);
    const CString idText = std::to_string(id).c_str();
    const CString relationText = std::to_string(relation).c_str();
    ASSERT_TRUE(Run(g_UserDb, SO_InsertCompFriend,
                    {idText, G(remark), CString(std::to_string(group).c_str()), relationText}));
    for (const Person& p : persons) {
      ASSERT_TRUE(Run(g_UserDb, SO_InsertBindPerid,
                      {idText, CString(std::to_string(p.id).c_str()), "", "e" + CString(std::to_string(p.id).c_str()),
                       G(p.name), enterprise, G(name), CString(std::to_string(p.state).c_str()), "", relationText}));
    }
  }
  // Groups 1 (suppliers, the events' default), 21 (suppliers), 22 and 23
  // (customers); suppliers 701, 703 in 21; customer 702 in 22 and 23;
  // one contact person 8001 of 701. They are kept as the receive thread
  // keeps them, while the panel's loader may be looking; without the
  // contact details (the second 2524) the loader waits.
  static void KeepPartnerTexts(bool withContactDetails = true) {
    auto keep = [](std::string*& kept, const std::string& text) {
      KeepLoginText(kept, CString(text.c_str(), static_cast<int>(text.size())));
    };
    keep(g_PartnerGroupsText, Table({{"1", U("默认供应商"), "0"},
                                     {"21", U("核心供应商"), "0"},
                                     {"22", U("重点客户"), "1"},
                                     {"23", U("普通客户"), "1"}}));
    keep(g_PartnerCompaniesText, Table({{"301", "21", "701", U("钢材供应"), "0"},
                                        {"302", "22,23", "702", U("汽车客户"), "1"},
                                        {"303", "21", "703", U("配件厂"), "0"}}));
    auto detail = [](const char* id, const char* number, const char* name) {
      return std::vector<std::string>{number, "", "0", U(name), id, number, U(name), "t1", "t2", "t3"};
    };
    keep(g_PartnerCompanyDetailsText, Table({detail("701", "7010#9000", "宝山钢铁"),
                                             detail("702", "7020#9000", "长城汽车"),
                                             detail("703", "7030#9000", "东风配件")}));
    keep(g_PartnerContactsText, Table({{"8001", "701", "301", "", "0"}}));
    if (!withContactDetails) return;
    keep(g_PartnerContactDetailsText, Table({{"1", "701", "301", std::to_string(kOwnCompany), "8001", U("钱主管"),
                                              "e8001", "1", "7010#9000", "", "", "", "b1", "l1", "a1", "", U("男"),
                                              ""}}));
  }

  // Waits until the loader's lists reached the panel.
  bool WaitForPartners() {
    return PumpUntil([this] { return panel_->IsPartnerDataShown(); });
  }

  // The rows of a tab's list: "# " before a root.
  std::vector<std::string> Captions(int tab) {
    std::vector<std::string> captions;
    CBusFriendList& list = panel_->GetList(tab);
    for (int i = 0; i < list.GetCount(); ++i) {
      const ItemInfo* row = list.GetRow(i);
      captions.push_back((row->parent == nullptr ? "# " : "") + platform::text::GbkToUtf8(row->caption.str()));
    }
    return captions;
  }
  int IndexOf(int tab, const char* utf8Caption) {
    CBusFriendList& list = panel_->GetList(tab);
    for (int i = 0; i < list.GetCount(); ++i) {
      if (list.GetRow(i)->caption == G(utf8Caption)) return i;
    }
    return -1;
  }
  // The person clicks the panel at `point` (its client coordinates).
  void Click(CPoint point) { platform::ui::person::Click(panel_->m_hWnd, point.x, point.y); }
  void ClickTab(int tab) { Click(panel_->GetTabRect(tab).CenterPoint()); }
  // The person right-clicks row `index` of the shown tab's list (-1: the
  // empty area under the rows) and picks `item` (UTF-8; "": closes the menu).
  void Pick(int index, const char* item) {
    CBusFriendList& list = panel_->GetList(panel_->GetCurrentTab());
    CRect row;
    if (index >= 0) {
      list.GetItemRect(index, &row);
    } else {
      list.GetClientRect(&row);
      row.top = row.bottom - 5;
    }
    platform::ui::person::AnswerNextMenu(item);
    platform::ui::person::RightClick(list.m_hWnd, row.CenterPoint().x, row.top + 3);
  }
  void Pick(const char* row, const char* item) { Pick(IndexOf(panel_->GetCurrentTab(), row), item); }
  // The person clicks row `index` of tab `tab`'s list (its first line).
  void ClickRow(int tab, int index) {
    CBusFriendList& list = panel_->GetList(tab);
    CRect row;
    list.GetItemRect(index, &row);
    platform::ui::person::Click(list.m_hWnd, row.CenterPoint().x, row.top + 3);
  }
  // The person types `text` over the name dialog's text and presses Enter.
  static void NameDialogAnswers(const std::string& text) {
    platform::ui::SetModalHook([text](HWND hwnd) {
      auto* dialog = dynamic_cast<CTorvessaWnd*>(CWnd::FromHandlePermanent(hwnd));
      if (dialog == nullptr) return;
      using namespace platform::ui;
      person::Click(dialog->GetEdit().m_hWnd, 5, 5);
      person::Press('A', MOD_CONTROL);
      person::Press(VK_DELETE);
      person::Type(text);
      person::Press(VK_RETURN);
    });
  }
  // The message-box texts shown since the last look (UTF-8).
  static std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") boxes.push_back(platform::text::GbkToUtf8(call.argument));
    }
    return boxes;
  }
  size_t PacketCount(WORD code) {
    size_t n = 0;
    for (const ReceivedPacket& p : server_.Received()) n += p.command == code ? 1 : 0;
    return n;
  }
  // The packets of `code` the server received, once `count` have come (or
  // after the wait): what was sent last may still be on its way.
  size_t PacketCountOnce(WORD code, size_t count) {
    size_t n = PacketCount(code);
    for (int i = 0; i < 1500 && n < count; ++i) {
      server_.WaitForPacket(0xFFFF, 10);  // a short wait for more traffic
      n = PacketCount(code);
    }
    return n;
  }
  void Snapshot(const char* name) {
    panel_->Invalidate();
    panel_->UpdateWindow();
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    ASSERT_TRUE(platform::gdi::SaveWindowTreePng(panel_->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }

  int level_ = 1;
  bool with_partner_texts_ = true;
  // Company friends 6100, 6101, ... ("6100#9000", "Company 6100") in group
  // 12, with no contact persons.
  int more_companies_ = 0;
  VrtClient main_link_;
  std::unique_ptr<PartnerWnd> wnd_;
  std::unique_ptr<requests_test::AnswerThread> answers_;
  CBusinessFriendWnd* panel_ = nullptr;
};

}  // namespace partner_test
