// The org-management tree panel over a store with two companies: branches
// load once when first selected, persons sit in state order, a stopped
// account shows only to an administrator, presence and account changes move
// and mark the nodes, and a company is found down its parent chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/panels/org_manage/ach_frame_wnd.h"
#include "client/panels/tests/test_panel_host.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Morvant/zq_ach_tree.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/gdi/window_snapshot.h"

namespace {

using namespace main_wnd_test;

// The panel's host in place of the main window: it takes the chat keys the
// panel posts it, as the main window does.
class HostWnd : public TestPanelHost {
 public:
  HostWnd() {
    OnMessage(WM_OPEN_MSG_BY_KEY, [](WPARAM key, LPARAM) {
      std::unique_ptr<CString> taken(reinterpret_cast<CString*>(key));
      return LRESULT{0};
    });
  }
};

class AchFrameWndTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    // 演示集团 (1) owns 演示科技 (2); 1 has 研发部 (10) with 平台组 (12)
    // below it and 市场部 (11); persons of all states in 研发部.
    Sql("INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, TJDWID) VALUES (1, '8001', '" + U("演示集团") + "', -1)");
    Sql("INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, TJDWID) VALUES (2, '8002', '" + U("演示科技") + "', 1)");
    Sql("INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, TJDWID) VALUES (3, '8003', '" + U("演示软件") + "', 2)");
    Sql("INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC) VALUES (9, 1, -1, '" + U("演示集团") + "')");
    Sql("INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC) VALUES (10, 1, 9, '" + U("研发部") + "')");
    Sql("INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC) VALUES (11, 1, 9, '" + U("市场部") + "')");
    Sql("INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC) VALUES (12, 1, 10, '" + U("平台组") + "')");
    Sql("INSERT INTO BMBMB (BMID, BOSSID, FJDID, BMMC) VALUES (30, 3, -1, '" + U("演示软件") + "')");
    // id, name, gender, department, state, socket
    Person(101, "周一", "男", 10, 5, 0);
    Person(102, "吴二", "女", 10, 2, 0);
    Person(103, "郑三", "男", 10, 1, 0);
    Person(104, "王四", "女", 10, 3, 0);
    Person(105, "冯五", "男", 10, 2, 0);
    Person(106, "陈六", "女", 10, 1, 0);
    Person(107, "楚七", "男", 9, 1, 0);
    Person(4294967296LL + 42, "张三", "男", 11, 1, 0);
    Person(108, "卫八", "男", 12, 1, 0);
    g_OwnCompany.slot[OwnCompanyInfo::kCompanyName] = G("演示集团");
    g_OwnCompany.slot[OwnCompanyInfo::kField2] = "1";
    g_OwnCompany.slot[OwnCompanyInfo::kField3] = "-1";
    g_SelfInfo.status = 1;
    g_SelfInfo.SetRightsText("100,901,");
    g_OrgDataLoaded = true;
    ASSERT_TRUE(host_.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 260, 480), nullptr, 0));
    panel_.SetMainWnd(&host_);
    ASSERT_TRUE(panel_.Create(AchFrameWnd::kTemplateId, &host_));
    panel_.MoveWindow(0, 0, 260, 480);
    panel_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    crestwan::SetMenuAnswerer(nullptr);
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
    panel_.DestroyWindow();
    host_.DestroyWindow();
    g_SelfInfo.SetRightsText("");
    g_OwnCompany = OwnCompanyInfo();
    MainWndFixture::TearDown();
  }

  static std::string U(const char* utf8) { return G(utf8).str(); }
  std::string Text(TreeItem item) { return startup_test::Utf8(panel_.GetTree().GetItemText(item).str()); }
  static void Sql(const std::string& sql) {
    ASSERT_EQ(g_UserDb.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_INSERT), 0) << sql;
  }
  static void Person(LONGLONG id, const char* name, const char* gender, int department, int state, int socket) {
    const std::string i = std::to_string(id);
    Sql("INSERT INTO YGJBXX (ID, YGXM, YGXB, ZXZT, SOCKETID, SSBOSSh) VALUES (" + i + ", '" + U(name) + "', '" +
        U(gender) + "', " + std::to_string(state) + ", " + std::to_string(socket) + ", '8001')");
    Sql("INSERT INTO YGDLZHB (YGID, YGZH, BMID, SSBOSSH) VALUES (" + i + ", 'E" + i + "', " +
        std::to_string(department) + ", '8001')");
  }

  // The captions under a node, in order.
  std::vector<std::string> Captions(TreeItem parent) {
    std::vector<std::string> captions;
    for (TreeItem item : panel_.GetTree().GetChildren(parent))
      captions.push_back(Text(item));
    return captions;
  }
  TreeItem Child(TreeItem parent, const char* caption) {
    for (TreeItem item : panel_.GetTree().GetChildren(parent))
      if (panel_.GetTree().GetItemText(item) == G(caption)) return item;
    return 0;
  }
  void Snapshot(const char* name) {
    const std::filesystem::path dir = std::filesystem::path(TARNEX_ARTEFACT_DIR) / "panels";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(panel_.GetSafeHwnd(), (dir / name).string()));
  }

  // A point in the middle of a visible item's row (tree coordinates).
  CPoint RowPoint(TreeItem item) {
    for (int y = OrgManageTree::kRowHeight / 2; y < 480; y += OrgManageTree::kRowHeight) {
      if (panel_.GetTree().HitTest(CPoint(40, y)) == item) return CPoint(40, y);
    }
    ADD_FAILURE() << "item " << item << " is not shown";
    return CPoint();
  }

  HostWnd host_;
  AchFrameWnd panel_;
};

// The reload shows the own company with its root persons, departments and
// sub-companies; a department loads once however often it is selected, and
// its persons sit online, busy, away, then the rest, each in load order.
TEST_F(AchFrameWndTest, BranchesLoadOnceAndPersonsSitInStateOrder) {
  EXPECT_EQ(Captions(OrgManageTree::kRoot), (std::vector<std::string>{"数据正在加载...."}));
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  EXPECT_EQ(Text(company), "演示集团");
  EXPECT_EQ(Captions(company), (std::vector<std::string>{"市场部", "研发部", "楚七", "演示科技"}));
  EXPECT_EQ(panel_.GetLoadCount(), 1);

  const TreeItem research = Child(company, "研发部");
  panel_.GetTree().SelectItem(research);
  panel_.GetTree().SelectItem(company);
  panel_.GetTree().SelectItem(research);
  EXPECT_EQ(panel_.GetLoadCount(), 2);
  EXPECT_EQ(Captions(research), (std::vector<std::string>{"平台组", "郑三", "陈六", "吴二(忙碌)", "冯五(忙碌)",
                                                          "王四(离开)", "周一"}));
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(102)), 2);  // woman, online
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(101)), 1);  // man, offline
  panel_.GetTree().SelectItem(panel_.FindPerson(103));
  Snapshot("ach_frame_wnd.png");

  // A busy person comes online: he goes after the online ones; the next
  // busy one still follows the busy group.
  panel_.UpdateLineState(105, 1);
  EXPECT_EQ(Captions(research), (std::vector<std::string>{"平台组", "郑三", "陈六", "冯五", "吴二(忙碌)",
                                                          "王四(离开)", "周一"}));
  panel_.UpdateLineState(101, 2);
  EXPECT_EQ(Captions(research), (std::vector<std::string>{"平台组", "郑三", "陈六", "冯五", "吴二(忙碌)",
                                                          "周一(忙碌)", "王四(离开)"}));
  // Unknown or unchanged: nothing moves.
  panel_.UpdateLineState(999, 1);
  panel_.UpdateLineState(101, 2);
  EXPECT_EQ(Captions(research).size(), 7u);
}

// Stopping an account marks the node for an administrator and removes it
// for anyone else; enabling it again brings it back under its loaded
// department. Everyone goes offline when the link is lost.
TEST_F(AchFrameWndTest, AccountChangesAndTheLostLink) {
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  const TreeItem research = Child(company, "研发部");
  panel_.ExpandNode(research);
  panel_.SetAccountState(103, -2);
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(103)), AchFrameWnd::kStoppedImage);
  EXPECT_EQ(Text(panel_.FindPerson(103)), "郑三(E103)");
  panel_.SetAccountState(103, 0);
  EXPECT_EQ(Text(panel_.FindPerson(103)), "郑三");
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(103)), 1);

  g_SelfInfo.SetRightsText("901,1001,");  // no administrator ("1001" is not "100")
  panel_.SetAccountState(106, -2);
  EXPECT_EQ(panel_.FindPerson(106), 0);
  panel_.SetAccountState(106, 0);
  ASSERT_NE(panel_.FindPerson(106), 0);
  EXPECT_EQ(panel_.GetTree().GetParentItem(panel_.FindPerson(106)), research);

  panel_.SetAllOffline();
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(102)), 3);
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(107)), 1);
  panel_.DeletePersonById(102);
  EXPECT_EQ(panel_.FindPerson(102), 0);
}

// A company below a company that is not loaded yet is found by loading its
// chain of parents; an unknown one is not.
TEST_F(AchFrameWndTest, ACompanyIsFoundDownItsParentChain) {
  panel_.ReloadTree();
  EXPECT_TRUE(panel_.SelectCompany("3"));
  const TreeItem selected = panel_.GetTree().GetSelectedItem();
  EXPECT_EQ(Text(selected), "演示软件");
  EXPECT_EQ(Text(panel_.GetTree().GetParentItem(selected)), "演示科技");
  EXPECT_FALSE(panel_.SelectCompany("77"));
  // A person two departments down, not loaded yet, is reached through his
  // chain; a stranger is not.
  const TreeItem person = panel_.SelectPerson("108", "8001", "1");
  ASSERT_NE(person, 0);
  EXPECT_EQ(Text(person), "卫八");
  EXPECT_EQ(panel_.GetTree().GetSelectedItem(), person);
  EXPECT_EQ(Text(panel_.GetTree().GetParentItem(person)), "平台组");
  EXPECT_EQ(panel_.SelectPerson("999", "8001", "1"), 0);
  Snapshot("ach_frame_wnd_companies.png");
}

// The organisation pushes change the loaded branches: a new department
// under its parent, a renamed one, a new person after the first of his
// department, a moved and a changed person, and a department deleted with
// everything below it.
TEST_F(AchFrameWndTest, PushesChangeTheLoadedBranches) {
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  const TreeItem research = Child(company, "研发部");
  panel_.ExpandNode(research);
  auto fields = [](std::vector<std::pair<size_t, CString>> set) {
    std::vector<CString> list(17);
    for (auto& [number, text] : set) list[number - 1] = text;
    return list;
  };
  panel_.AddDepartment(fields({{1, "13"}, {3, "10"}, {4, G("测试组")}}));
  panel_.AddDepartment(fields({{1, "14"}, {3, "99"}, {4, G("无处")}}));  // no parent node
  EXPECT_NE(Child(research, "测试组"), 0);
  EXPECT_EQ(panel_.FindDepartment("14"), 0);
  panel_.UpdateDepartment(fields({{2, "13"}, {3, G("质量组")}}));
  const TreeItem quality = Child(research, "质量组");
  ASSERT_NE(quality, 0);

  panel_.AddPerson(fields({{1, "201"}, {3, G("孙八")}, {4, G("男")}, {13, "E201"}, {15, "10"}}));
  const std::vector<std::string> withNew = Captions(research);
  EXPECT_EQ(std::count(withNew.begin(), withNew.end(), "孙八"), 1);
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(201)), 1);

  panel_.MovePerson(fields({{2, "13"}, {3, "201"}}));
  EXPECT_EQ(panel_.GetTree().GetParentItem(panel_.FindPerson(201)), quality);
  panel_.UpdatePersonInfo(fields({{1, "201"}, {2, G("孙九")}, {3, G("女")}, {13, "E201"}}));
  EXPECT_EQ(Text(panel_.FindPerson(201)), "孙九");
  EXPECT_EQ(panel_.GetTree().GetItemImage(panel_.FindPerson(201)), 3);

  panel_.DeleteDepartment(fields({{2, "13"}}));
  EXPECT_EQ(panel_.FindDepartment("13"), 0);
  EXPECT_EQ(panel_.FindPerson(201), 0);
}

}  // namespace

namespace {

// A person's menu keeps chat, history, adding a friend and details (the
// rights entry goes in this panel); its chat command, and a double click,
// open the person's chat window; a company or department has no menu.
TEST_F(AchFrameWndTest, PersonsHaveTheirMenuAndADoubleClickOpensTheChat) {
  g_SelfInfo.account = "8001";  // the enterprise account the store holds the persons under
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  std::vector<std::vector<UINT>> menus;
  crestwan::SetMenuAnswerer([&menus](const crestwan::TrackedMenu& menu) {
    std::vector<UINT> ids;
    for (const ZqMnuItem& item : menu.items) ids.push_back(item.id);
    menus.push_back(ids);
    return static_cast<UINT>(AchFrameWnd::kCmdOpenChat);
  });
  auto rightClick = [this](TreeItem item) {
    CPoint at = RowPoint(item);
    panel_.GetTree().ClientToScreen(&at);
    ::SetCursorPos(at.x, at.y);
    panel_.GetTree().ScreenToClient(&at);
    panel_.GetTree().SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  };
  rightClick(Child(company, "市场部"));
  EXPECT_TRUE(menus.empty());
  rightClick(Child(company, "楚七"));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], (std::vector<UINT>{AchFrameWnd::kCmdOpenChat, AchFrameWnd::kCmdHistory,
                                         AchFrameWnd::kCmdAddFriend, AchFrameWnd::kCmdDetails}));
  const CString key = "8001?107";
  ASSERT_TRUE(PumpUntil([&key] { return g_ChatWindowMap.Find(key) != nullptr; }, 5000));
  ::DestroyWindow(g_ChatWindowMap.Find(key));
  g_ChatWindowMap.Clear();

  // With the keys alone: the arrows to 楚七, the menu key (or Shift+F10)
  // asks for his menu, as the right click did; a department has none.
  for (const UINT modifiers : {0u, static_cast<UINT>(MOD_SHIFT)}) {
    const UINT menuKey = modifiers == 0 ? VK_APPS : VK_F10;
    menus.clear();
    const CPoint first = RowPoint(company);
    platform::ui::person::Click(panel_.GetTree().GetSafeHwnd(), first.x, first.y);
    ASSERT_EQ(::GetFocus(), panel_.GetTree().GetSafeHwnd());
    platform::ui::person::Press(menuKey, modifiers);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(menus.empty());  // the company: no menu
    const TreeItem chu = Child(company, "楚七");
    for (int steps = 0; steps < 20 && panel_.GetTree().GetSelectedItem() != chu; ++steps) {
      platform::ui::person::Press(VK_DOWN);
      PumpUntil([] { return false; }, 20);
    }
    ASSERT_EQ(panel_.GetTree().GetSelectedItem(), chu);
    platform::ui::person::Press(menuKey, modifiers);
    ASSERT_TRUE(PumpUntil([&menus] { return !menus.empty(); }, 5000));
    EXPECT_EQ(menus[0].front(), AchFrameWnd::kCmdOpenChat);
    ASSERT_TRUE(PumpUntil([] { return g_ChatWindowMap.Find("8001?107") != nullptr; }, 5000));
    ::DestroyWindow(g_ChatWindowMap.Find("8001?107"));
    g_ChatWindowMap.Clear();
  }

  panel_.GetTree().SelectItem(Child(company, "研发部"));
  const CPoint person = RowPoint(panel_.FindPerson(103));
  panel_.GetTree().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(person.x, person.y));
  EXPECT_TRUE(PumpUntil([] { return g_ChatWindowMap.Find("8001?103") != nullptr; }, 5000));
}

// "加为好友" on a person asks the host for his friend-category window, in
// the mode that sends a friend request with a verification message; once
// he is a friend the entry is greyed.
TEST_F(AchFrameWndTest, AddingAFriendGoesToTheHost) {
  g_SelfInfo.account = "8001";
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  std::vector<bool> greyed;
  crestwan::SetMenuAnswerer([&greyed](const crestwan::TrackedMenu& menu) {
    for (const ZqMnuItem& item : menu.items) {
      if (item.id == static_cast<UINT>(AchFrameWnd::kCmdAddFriend)) greyed.push_back(item.grayed);
    }
    // The entry when it can be chosen; nothing when it is greyed.
    return greyed.back() ? 0u : static_cast<UINT>(AchFrameWnd::kCmdAddFriend);
  });
  const CPoint at = RowPoint(Child(company, "楚七"));
  CPoint screen = at;
  panel_.GetTree().ClientToScreen(&screen);
  ::SetCursorPos(screen.x, screen.y);
  panel_.GetTree().SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  ASSERT_TRUE(PumpUntil([this] { return !host_.calls.empty(); }, 5000));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"category 8001?107 2"}));

  FriendInfo known;
  known.enterpriseNumber = "8001";
  known.personId = 107;
  g_Friends.push_back(&known);
  panel_.GetTree().SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  g_Friends.remove(&known);
  EXPECT_EQ(greyed, (std::vector<bool>{false, true}));
}

// The mouse resting on a company, a department or a person shows its card;
// the hover reset forgets the item; Enter and Escape go nowhere.
TEST_F(AchFrameWndTest, CardsOfCompaniesDepartmentsAndPersons) {
  panel_.ReloadTree();
  const TreeItem company = panel_.GetTree().GetChildren(OrgManageTree::kRoot).front();
  ShowFloatWnd* card = panel_.GetFloatWnd();
  ASSERT_NE(card, nullptr);
  struct Case {
    TreeItem item;
    int kind;
  };
  for (const Case& c : {Case{company, ShowFloatWnd::kCompanyCard}, Case{Child(company, "研发部"), ShowFloatWnd::kDepartmentCard},
                        Case{Child(company, "楚七"), ShowFloatWnd::kPersonCard}}) {
    card->SetFloatWndState(0);
    const CPoint at = RowPoint(c.item);
    platform::ui::InjectMouseMove(panel_.GetTree().GetSafeHwnd(), at.x, at.y);
    EXPECT_EQ(panel_.GetHoverItem(), c.item);
    ASSERT_TRUE(PumpUntil([card] { return card->IsShown(); }, 5000)) << c.kind;
    EXPECT_EQ(card->GetKind() == c.kind || card->GetKind() == ShowFloatWnd::kEmptyCard, true) << c.kind;
  }
  EXPECT_EQ(card->GetTitle().Find(G("楚七")), 0);
  panel_.SendMessage(WM_LIST_HOVER_RESET, 0, 0);
  EXPECT_EQ(panel_.GetHoverItem(), 0);
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    MSG msg{panel_.GetTree().GetSafeHwnd(), WM_KEYDOWN, key, 0, 0, {}};
    EXPECT_TRUE(panel_.PreTranslateMessage(&msg)) << key;
  }
  EXPECT_EQ(panel_.GetScrollFrame() != nullptr, panel_.GetScrollSkin() != nullptr);
}

}  // namespace
