// The local organisation tree: built from the login-time lists (structure,
// order, states, the administrator's view of stopped accounts), kept
// current by presence, and changed by organisation pushes, which all reach
// the store and change the tree where it has the nodes they name; what
// would break the tree, from a push or the login lists, leaves it as it is.
// Pictures of the demo and the large company's trees are saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "client/main_window/panel_factory.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/org_tree/tests/org_lists.h"
#include "platform/gdi/window_snapshot.h"

namespace {

using namespace main_wnd_test;
using namespace org_tree_test;
using define_by_wmk::CMemberInfo;

std::string DemoCompanyFile() { return TARNEX_DEMO_COMPANY; }

std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

// The real main window as a bare window with the organisation page only.
class OrgWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  void MakeTree() { m_Panels.localOrg = panel_factory::MakeLocalFramePanel(*this); }
  PresencePainter& Presence() { return m_Presence; }
};

class OrgTreeTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DemoCompanyFile(), &demo_, &error)) << error;
    g_SelfInfo.account = "80001#1000";
    g_SelfInfo.userId = 1001;
    g_SelfInfo.companyId = 1;
    g_SelfInfo.status = define_by_wmk::kStatusBusy;
    g_SelfInfo.orgRootName = Gbk("华信科技");
    g_SelfInfo.SetRightsText("100,901");
    wnd_ = std::make_unique<OrgWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
  }
  void TearDown() override {
    EndWindow(*wnd_);
    wnd_.reset();
    FreeOrgLists();
    g_SelfInfo.SetRightsText("");
    MainWndFixture::TearDown();
  }

  CLocalFrameWnd& Build(const companydata::CompanyData& data) {
    FillOrgLists(data);
    wnd_->MakeTree();
    CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
    EXPECT_NE(tree, nullptr);
    tree->MoveWindow(0, 0, 260, 460);
    tree->ShowWindow(SW_SHOW);
    wnd_->ShowWindow(SW_SHOW);
    return *tree;
  }

  // Every node in tree order: depth spaces, caption (UTF-8), "#" image.
  static std::vector<std::string> Nodes(ZqAchTree& tree) {
    std::vector<std::string> out;
    std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
      for (; item != nullptr; item = tree.GetNextSiblingItem(item)) {
        int image = 0;
        int selected = 0;
        tree.GetItemImage(item, image, selected);
        out.push_back(std::string(static_cast<size_t>(depth), ' ') + Utf8(tree.GetItemText(item)) + "#" +
                      std::to_string(image));
        walk(tree.GetChildItem(item), depth + 1);
      }
    };
    walk(tree.GetRootItem(), 0);
    return out;
  }

  static void Snapshot(CLocalFrameWnd& tree, const char* name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(tree.GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR "/") + name));
  }

  // The store rows of the demo company's organisation.
  void StoreDemoOrganisation() {
    for (const companydata::Department& d : demo_.departments) {
      ASSERT_TRUE(Run(g_UserDb, SO_InsertNewDepartInfo,
                      {CString(std::to_string(d.id).c_str()), "1", CString(std::to_string(d.parentId).c_str()), "",
                       Gbk(d.name), ""}));
    }
    for (const companydata::Person& p : demo_.persons) {
      if (p.companyId != 1) continue;
      const CString id = std::to_string(p.id).c_str();
      ASSERT_TRUE(Run(g_UserDb, SO_AddNewEmployeeInfo,
                      {id, Gbk(p.name), Gbk(p.gender), "", "", "", "", "", id, "0", "", "",
                       "", p.employeeNo.c_str(), CString(std::to_string(p.departmentId).c_str()), "0", "109620",
                       g_SelfInfo.account}));
    }
  }

  // A push as the receive-dispatch thread hands it over.
  void Push(UINT message, int fieldsPlusOne, const std::vector<std::string>& utf8Fields) {
    CString body;
    for (const std::string& field : utf8Fields) body += Gbk(field) + kFieldSeparator;
    wnd_->OnOrgStructureChange(body, fieldsPlusOne, message);
  }

  companydata::CompanyData demo_;
  std::unique_ptr<OrgWnd> wnd_;
};

// ---- building -------------------------------------------------------------

TEST_F(OrgTreeTest, DemoCompanyShowsDepartmentsAboveTheirPeopleInStateOrder) {
  CLocalFrameWnd& tree = Build(demo_);
  // Sibling departments in reverse list order above the persons; persons
  // by state; the user himself with his own status (busy); a stopped
  // account shown to the administrator with the stopped picture.
  EXPECT_EQ(Nodes(tree.GetTreeCtrl()), (std::vector<std::string>{
                                            "华信科技#5",
                                            " 销售部#5",
                                            "  黄涛(8)#0",
                                            "  吴丽(10)#2",
                                            "  孙艳(12)#3",
                                            "  周洋(9)#1",
                                            "  徐军(11)#1",
                                            " 研发部#5",
                                            "  李娜(3)#2",
                                            "  刘强(4)(忙碌)#0",
                                            "  杨磊(6)(离开)#0",
                                            "  陈静(5)#3",
                                            "  赵敏(7)#11",
                                            " 张伟(1)(忙碌)#0",
                                            " 王芳(2)#3",
                                        }));
  ZqAchTree& ctrl = tree.GetTreeCtrl();
  EXPECT_EQ(ctrl.GetSelectedItem(), ctrl.GetRootItem());
  EXPECT_NE(ctrl.GetItemState(ctrl.GetRootItem(), TVIS_EXPANDED), 0u);
  EXPECT_EQ(tree.GetTreeItemMap().size(), 12u);
  EXPECT_EQ(tree.GetDepartmentMap().size(), 3u);  // the root node stands for department 10
  ctrl.Expand(tree.FindDepartmentItem("11"), TVE_EXPAND);
  ctrl.Expand(tree.FindDepartmentItem("12"), TVE_EXPAND);
  Snapshot(tree, "org_tree_demo.png");
}

TEST_F(OrgTreeTest, WithoutAdministratorRightsAStoppedAccountIsHiddenUntilReenabled) {
  g_SelfInfo.SetRightsText("901");
  CLocalFrameWnd& tree = Build(demo_);
  EXPECT_EQ(tree.FindPersonItem("1007"), nullptr);
  EXPECT_EQ(tree.GetTreeItemMap().size(), 11u);
  tree.SetAccountState(1007, 0);
  HTREEITEM back = tree.FindPersonItem("1007");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(tree.GetTreeCtrl().GetNextSiblingItem(back), nullptr);  // last of 研发部
  EXPECT_EQ(Utf8(tree.GetTreeCtrl().GetItemText(back)), "赵敏(7)");
  // Stopping again removes him once more.
  tree.SetAccountState(1007, define_by_wmk::kAccountStopped);
  EXPECT_EQ(tree.FindPersonItem("1007"), nullptr);
}

TEST_F(OrgTreeTest, HostileLoginListsBuildEachDepartmentOnce) {
  companydata::CompanyData data = demo_;
  // A second top department (ignored), a department its own parent, a pair
  // that name each other, and a repeated id under the root's child.
  data.departments.push_back({13, "第二总部", -1});
  data.departments.push_back({14, "自指", 14});
  data.departments.push_back({15, "甲", 16});
  data.departments.push_back({16, "乙", 15});
  data.departments.push_back({10, "重复", 11});
  CLocalFrameWnd& tree = Build(data);
  const std::vector<std::string> nodes = Nodes(tree.GetTreeCtrl());
  EXPECT_EQ(nodes.size(), 3u + 1u + 12u);  // root, 销售部, 研发部, the copy of 10, the people once
  EXPECT_EQ(nodes[0], "华信科技#5");
  for (const char* absent : {"第二总部", "自指", "甲", "乙"}) {
    for (const std::string& node : nodes) EXPECT_EQ(node.find(absent), std::string::npos) << node;
  }
}

// ---- presence ---------------------------------------------------------------

TEST_F(OrgTreeTest, PresenceMovesPeopleAndSetsTheirPicturesAndSuffixes) {
  CLocalFrameWnd& tree = Build(demo_);
  ZqAchTree& ctrl = tree.GetTreeCtrl();
  auto children = [&](const char* department) {
    std::vector<std::string> out;
    for (HTREEITEM i = ctrl.GetChildItem(tree.FindDepartmentItem(department)); i; i = ctrl.GetNextSiblingItem(i)) {
      int image = 0;
      int selected = 0;
      ctrl.GetItemImage(i, image, selected);
      out.push_back(Utf8(ctrl.GetItemText(i)) + "#" + std::to_string(image));
    }
    return out;
  };
  // 5 -> 2: busy, online picture, after the two who were online or busy.
  wnd_->Presence().ShowInOrgTree(1005, define_by_wmk::kStatusBusy);
  EXPECT_EQ(children("11"), (std::vector<std::string>{"李娜(3)#2", "刘强(4)(忙碌)#0", "陈静(5)(忙碌)#2",
                                                       "杨磊(6)(离开)#0", "赵敏(7)#11"}));
  // Invisible shows offline; a stopped account does not take presence.
  wnd_->Presence().ShowInOrgTree(1003, define_by_wmk::kStatusInvisible);
  wnd_->Presence().ShowInOrgTree(1007, define_by_wmk::kStatusOnline);
  EXPECT_NE(std::find(children("11").begin(), children("11").end(), "赵敏(7)#11"), children("11").end());
  EXPECT_NE(std::find(children("11").begin(), children("11").end(), "李娜(3)#3"), children("11").end());
  // Code 18 with 6 stops an account; 7 enables it again.
  wnd_->Presence().ShowInOrgTree(1006, define_by_wmk::kStateStopped);
  EXPECT_NE(std::find(children("11").begin(), children("11").end(), "杨磊(6)#9"), children("11").end());
  wnd_->Presence().ShowInOrgTree(1006, 7);
  EXPECT_NE(std::find(children("11").begin(), children("11").end(), "杨磊(6)#1"), children("11").end());
  // The link lost: everybody offline, captions kept.
  wnd_->Presence().ShowAllOfflineInOrgTree();
  EXPECT_EQ(children("12"), (std::vector<std::string>{"黄涛(8)#1", "吴丽(10)#3", "孙艳(12)#3", "周洋(9)#1",
                                                       "徐军(11)#1"}));
}

// ---- organisation pushes -----------------------------------------------------

TEST_F(OrgTreeTest, PushedChangesReachTheStoreAndTheTree) {
  StoreDemoOrganisation();
  CLocalFrameWnd& tree = Build(demo_);
  ZqAchTree& ctrl = tree.GetTreeCtrl();
  const std::string bigDept = "8589934593";  // above 32 bits
  const std::string bigPerson = "8589934999";
  // Department added under 研发部: its first child.
  Push(WM_ORG_DEPT_ADDED_PUSH, 6, {bigDept, "", "11", "测试组", "质量"});
  HTREEITEM added = tree.FindDepartmentItem(bigDept.c_str());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(ctrl.GetChildItem(tree.FindDepartmentItem("11")), added);
  EXPECT_EQ(Rows("SELECT BMMC, FJDID, BZ FROM BMBMB WHERE BMID = '" + bigDept + "'"),
            (RecordSet{{Gbk("测试组"), "11", Gbk("质量")}}));
  // Renamed.
  Push(WM_ORG_DEPT_CHANGED_PUSH, 5, {"", bigDept, "测试部", "质量保证"});
  EXPECT_EQ(Utf8(ctrl.GetItemText(added)), "测试部");
  EXPECT_EQ(Rows("SELECT BMMC FROM BMBMB WHERE BMID = '" + bigDept + "'"), (RecordSet{{Gbk("测试部")}}));
  // An employee added to it: offline, stored with state id 0, role 109620
  // and an empty logo.
  Push(WM_ORG_EMPLOYEE_ADDED, 18, {bigPerson, "", "钱进", "男", "", "", "", "", "", "0", "测试", "", "13",
                                   "2026-01-05", bigDept, "", ""});
  HTREEITEM person = tree.FindPersonItem(bigPerson.c_str());
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(ctrl.GetParentItem(person), added);
  EXPECT_EQ(Utf8(ctrl.GetItemText(person)), "钱进(13)");
  EXPECT_EQ(Rows("SELECT a.BMID, a.YGZTID, a.WLJSID, p.LOGO FROM YGDLZHB a JOIN YGJBXX p ON p.ID = a.YGID "
                 "WHERE a.YGID = " + bigPerson),
            (RecordSet{{CString(bigDept.c_str()), "0", "109620", ""}}));
  // Changed.
  Push(WM_ORG_EMPLOYEE_CHANGED, 16, {bigPerson, "钱进军", "女", "", "", "", "", "", "", "", "", "", "14", "0",
                                     "109620"});
  person = tree.FindPersonItem(bigPerson.c_str());
  EXPECT_EQ(Utf8(ctrl.GetItemText(person)), "钱进军(14)");
  int image = 0;
  int selected = 0;
  ctrl.GetItemImage(person, image, selected);
  EXPECT_EQ(image, CLocalFrameWnd::kWomanOffline);
  // 陈静 moved to the new department: stored within the own enterprise.
  Push(WM_ORG_EMPLOYEE_MOVED, 4, {"", bigDept, "1005"});
  ASSERT_NE(tree.FindPersonItem("1005"), nullptr);
  EXPECT_EQ(ctrl.GetParentItem(tree.FindPersonItem("1005")), added);
  EXPECT_EQ(Rows("SELECT BMID FROM YGDLZHB WHERE YGID = 1005 AND SSBOSSH = '80001#1000'"),
            (RecordSet{{CString(bigDept.c_str())}}));
  ctrl.EnsureVisible(tree.FindPersonItem(bigPerson.c_str()));
  Snapshot(tree, "org_tree_pushed.png");
  // The department removed with what hangs below it.
  Push(WM_ORG_DEPT_DELETED_PUSH, 3, {"", bigDept});
  EXPECT_EQ(tree.FindDepartmentItem(bigDept.c_str()), nullptr);
  EXPECT_EQ(tree.FindPersonItem(bigPerson.c_str()), nullptr);
  EXPECT_TRUE(Rows("SELECT 1 FROM BMBMB WHERE BMID = '" + bigDept + "'").empty());
  // An employee deleted: gone from the tree and the store.
  CString deleted = CString(g_SelfInfo.account) + kFieldSeparator + "1009" + kFieldSeparator;
  wnd_->OnEmployeeDeleted(deleted);
  EXPECT_EQ(tree.FindPersonItem("1009"), nullptr);
  EXPECT_TRUE(Rows("SELECT 1 FROM YGJBXX WHERE ID = 1009").empty());
}

// Every push is written to the store as it came, but for one whose id is
// no id, which is left out (see below). The tree changes only
// where it has the node a push names: a department or a person whose
// department has no node is not placed, a person moved to such a department
// stays where he is, and what would break the tree (a number that is no id,
// a second node for an id, a department its own parent or below its own
// child, the root removed) leaves it as it is.
TEST_F(OrgTreeTest, EveryPushReachesTheStoreAndTheTreeWhereItHasTheNode) {
  StoreDemoOrganisation();
  CLocalFrameWnd& tree = Build(demo_);
  struct Case {
    const char* what;
    UINT message;
    int n;
    std::vector<std::string> fields;
    std::string stored;        // a query of what the push wrote ("" for nothing to ask)
    RecordSet rows;            // its rows afterwards
  };
  const std::vector<Case> cases = {
      {"department under an unknown parent", WM_ORG_DEPT_ADDED_PUSH, 6, {"20", "", "99", "孤儿", ""},
       "SELECT FJDID FROM BMBMB WHERE BMID = 20", {{"99"}}},
      {"department its own parent", WM_ORG_DEPT_ADDED_PUSH, 6, {"21", "", "21", "自指", ""},
       "SELECT FJDID FROM BMBMB WHERE BMID = 21", {{"21"}}},
      {"known department hung below its child (a cycle)", WM_ORG_DEPT_ADDED_PUSH, 6, {"10", "", "11", "环", ""},
       "SELECT FJDID FROM BMBMB WHERE BMID = 10 ORDER BY FJDID", {{"-1"}, {"11"}}},
      {"department id that is no number (not stored)", WM_ORG_DEPT_ADDED_PUSH, 6, {"x1", "", "11", "坏", ""},
       "SELECT FJDID FROM BMBMB WHERE BMID = 'x1'", {}},
      {"employee into an unknown department", WM_ORG_EMPLOYEE_ADDED, 18,
       {"3001", "", "无", "男", "", "", "", "", "", "0", "", "", "30", "", "99", "", ""},
       "SELECT BMID FROM YGDLZHB WHERE YGID = 3001", {{"99"}}},
      {"employee id that is no number (not stored: no employee 0)", WM_ORG_EMPLOYEE_ADDED, 18,
       {"y2", "", "无号", "男", "", "", "", "", "", "0", "", "", "31", "", "11", "", ""},
       "SELECT p.ID FROM YGJBXX p WHERE p.YGXM = '" + Gbk("无号").str() + "' OR p.ID = 0 "
       "UNION ALL SELECT YGID FROM YGDLZHB WHERE YGID = 0 OR YGZH = '31'",
       {}},
      {"employee moved to an unknown department", WM_ORG_EMPLOYEE_MOVED, 4, {"", "99", "1004"},
       "SELECT BMID FROM YGDLZHB WHERE YGID = 1004", {{"99"}}},
      {"the root department removed", WM_ORG_DEPT_DELETED_PUSH, 3, {"", "10"},
       "SELECT FJDID FROM BMBMB WHERE BMID = 10", {}},
      {"unknown department removed", WM_ORG_DEPT_DELETED_PUSH, 3, {"", "98"}, "", {}},
      {"unknown department renamed", WM_ORG_DEPT_CHANGED_PUSH, 5, {"", "98", "无", ""},
       "SELECT * FROM BMBMB WHERE BMID = 98", {}},
      {"unknown employee changed", WM_ORG_EMPLOYEE_CHANGED, 16,
       {"4242", "无", "男", "", "", "", "", "", "", "", "", "", "1", "0", "109620"},
       "SELECT * FROM YGJBXX WHERE ID = 4242", {}},
      {"empty body", WM_ORG_DEPT_ADDED_PUSH, 6, {}, "", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = Nodes(tree.GetTreeCtrl());
    Push(c.message, c.n, c.fields);
    if (!c.stored.empty()) {
      EXPECT_EQ(Rows(c.stored), c.rows) << c.what;
    }
    EXPECT_EQ(Nodes(tree.GetTreeCtrl()), expected) << c.what;
  }
  // The forwarders of the form's own changes take the same field lists and
  // leave the tree the same way; a null list is nothing.
  const std::vector<std::string> before = Nodes(tree.GetTreeCtrl());
  std::vector<CString> cycle = {"11", "", "12", Gbk("环"), ""};
  wnd_->SendMessage(WM_ORG_DEPT_ADDED, reinterpret_cast<WPARAM>(&cycle), 0);
  wnd_->SendMessage(WM_ORG_EMPLOYEE_MOVED_LOCAL, 0, 0);
  EXPECT_EQ(Nodes(tree.GetTreeCtrl()), before);
}

// A push whose person, department or parent department id is no positive
// number within the 64-bit range is left out: the store and the tree stay
// as they were, whichever of its ids it is. The largest id is kept, and so
// is a department whose parent is "-1" (a root).
TEST_F(OrgTreeTest, PushesWhoseIdsAreNoIdsAreLeftOut) {
  StoreDemoOrganisation();
  CLocalFrameWnd& tree = Build(demo_);
  const std::string organisation =
      "SELECT 'd', BMID, FJDID, BMMC FROM BMBMB UNION ALL SELECT 'p', ID, YGXM, ZXZT FROM YGJBXX "
      "UNION ALL SELECT 'a', YGID, BMID, YGZH FROM YGDLZHB ORDER BY 1, 2, 3";
  const RecordSet stored = Rows(organisation);
  const std::vector<std::string> nodes = Nodes(tree.GetTreeCtrl());
  auto added = [](const std::string& id, const std::string& department) {
    return std::vector<std::string>{id, "", "幻影", "男", "", "", "", "", "", "0", "", "", "31", "", department, "", ""};
  };
  const char* const noIds[] = {"abc", "", "0", "-0", "-7", "+7", " 7", "7a", "1e3", "9223372036854775808",
                               "99999999999999999999", "18446744073709551617"};
  for (const char* noId : noIds) {
    const std::string id = noId;
    struct Case {
      UINT message;
      int n;
      std::vector<std::string> fields;
    };
    const Case cases[] = {
        {WM_ORG_DEPT_ADDED_PUSH, 6, {id, "", "11", "幻影", ""}},
        {WM_ORG_DEPT_ADDED_PUSH, 6, {"30", "", id, "幻影", ""}},
        {WM_ORG_DEPT_CHANGED_PUSH, 5, {"", id, "幻影", ""}},
        {WM_ORG_DEPT_DELETED_PUSH, 3, {"", id}},
        {WM_ORG_EMPLOYEE_ADDED, 18, added(id, "11")},
        {WM_ORG_EMPLOYEE_ADDED, 18, added("3002", id)},
        {WM_ORG_EMPLOYEE_CHANGED, 16, {id, "幻影", "男", "", "", "", "", "", "", "", "", "", "31", "0", "109620"}},
        {WM_ORG_EMPLOYEE_MOVED, 4, {"", id, "1005"}},
        {WM_ORG_EMPLOYEE_MOVED, 4, {"", "11", id}},
    };
    for (const Case& c : cases) Push(c.message, c.n, c.fields);
    EXPECT_EQ(Rows(organisation), stored) << "id '" << id << "'";
    EXPECT_EQ(Nodes(tree.GetTreeCtrl()), nodes) << "id '" << id << "'";
  }
  const std::string largest = "9223372036854775807";
  Push(WM_ORG_DEPT_ADDED_PUSH, 6, {largest, "", "11", "最大", ""});
  Push(WM_ORG_DEPT_ADDED_PUSH, 6, {"31", "", "-1", "根", ""});
  Push(WM_ORG_EMPLOYEE_ADDED, 18, added(largest, largest));
  EXPECT_EQ(Rows("SELECT BMID, FJDID FROM BMBMB WHERE BMID IN (" + largest + ", 31) ORDER BY BMID"),
            (RecordSet{{"31", "-1"}, {CString(largest.c_str()), "11"}}));
  EXPECT_EQ(Rows("SELECT YGID, BMID FROM YGDLZHB WHERE YGID = " + largest),
            (RecordSet{{CString(largest.c_str()), CString(largest.c_str())}}));
  EXPECT_NE(tree.FindPersonItem(largest.c_str()), nullptr);
}

TEST_F(OrgTreeTest, OwnDeletionEndsTheSessionAndDeletesNothing) {
  StoreDemoOrganisation();
  CLocalFrameWnd& tree = Build(demo_);
  CString body = CString(g_SelfInfo.account) + kFieldSeparator + "1001" + kFieldSeparator;
  wnd_->OnEmployeeDeleted(body);
  MSG msg;
  bool removed = false;
  while (::PeekMessage(&msg, wnd_->GetSafeHwnd(), WM_ACCOUNT_REMOVED, WM_ACCOUNT_REMOVED, PM_REMOVE)) removed = true;
  EXPECT_TRUE(removed);
  EXPECT_NE(tree.FindPersonItem("1001"), nullptr);
  EXPECT_FALSE(Rows("SELECT 1 FROM YGJBXX WHERE ID = 1001").empty());
}

// ---- the large company ---------------------------------------------------------

TEST_F(OrgTreeTest, LargeCompanyTreeHoldsEveryoneInOrder) {
  const companydata::CompanyData large = companydata::GenerateLargeCompany(7);
  g_SelfInfo.orgRootName = Gbk(large.OwnCompany()->name);
  g_SelfInfo.userId = 0;
  CLocalFrameWnd& tree = Build(large);
  ZqAchTree& ctrl = tree.GetTreeCtrl();
  // The tree holds the first top department's subtree (the generator makes
  // ten top departments; the later ones are not shown).
  std::set<int64_t> reachable;
  for (const companydata::Department& d : large.departments) {
    if (reachable.empty() ? d.parentId == -1 : reachable.count(d.parentId) != 0) reachable.insert(d.id);
  }
  size_t shown = 0;
  for (const companydata::Person& p : large.persons) {
    shown += p.companyId == large.OwnCompany()->id && reachable.count(p.departmentId) != 0 ? 1 : 0;
  }
  EXPECT_GT(reachable.size(), 500u);
  EXPECT_EQ(tree.GetTreeItemMap().size(), shown);  // the administrator sees the stopped ones too
  EXPECT_EQ(tree.GetDepartmentMap().size(), reachable.size());
  EXPECT_EQ(ctrl.GetCount(), shown + reachable.size());
  // Under every department: departments first, then people by state.
  for (const auto& [node, department] : tree.GetDepartmentMap()) {
    bool people = false;
    int last = 0;
    for (HTREEITEM child = ctrl.GetChildItem(node); child != nullptr; child = ctrl.GetNextSiblingItem(child)) {
      const auto person = tree.GetTreeItemMap().find(child);
      if (person == tree.GetTreeItemMap().end()) {
        ASSERT_FALSE(people) << "a department below people";
        continue;
      }
      people = true;
      const int state = define_by_wmk::AtoiText(person->second->slot[CMemberInfo::kPresence]);
      EXPECT_LE(last, state);
      last = state;
      EXPECT_EQ(person->second->slot[CMemberInfo::kDepartmentId], department->slot[DepartmentInfo::kDepartmentId]);
    }
  }
  HTREEITEM first = ctrl.GetChildItem(ctrl.GetRootItem());
  ctrl.Expand(first, TVE_EXPAND);
  Snapshot(tree, "org_tree_large.png");
}

}  // namespace
