// The organisation-management form: the tables the main window hands over
// are shown, a stopped or re-enabled account is shown at once, and the
// form's requests go to the main window with a result list to fill.
#include "outside/Ossander/manage_main_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "protocol/window_messages.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

namespace {

std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::string text = "nCount=" + std::to_string(rows.size()) + "|";
  for (size_t i = 0; i < rows.size(); ++i) {
    text += "Ret" + std::to_string(i + 1) + "=";
    for (const std::string& field : rows[i]) text += field + kFieldSeparator;
    text += kRecordEnd;
  }
  return text;
}

void Parse(ReplyTable& table, const std::string& text) {
  CString copy(text.c_str());
  table.Parse(copy);
}

std::string G(const char* utf8) { return platform::text::GbkText(utf8); }

class MainStandIn : public CWnd {
 public:
  MainStandIn() {
    OnMessage(WM_USER + 900, [this](WPARAM w, LPARAM l) -> LRESULT {
      payload = *reinterpret_cast<CString*>(w);
      ManageMainForm::SetOpRet(reinterpret_cast<std::vector<CString>*>(l), {"0", "done"});
      return 0;
    });
  }
  CString payload;
};

TEST(ManageMainFormTest, ShowsItsTablesAndTheAccountStatesItIsTold) {
  MainStandIn main;
  ASSERT_TRUE(main.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  define_by_wmk::UserSelfInfo self;
  self.userId = 4294967296LL + 5;
  SetLogUserInfo(self, nullptr, &main, -1);
  EXPECT_EQ(ossander::GetLogUserInfo().mode, -1);
  EXPECT_EQ(ossander::GetLogUserInfo().self.userId, 4294967296LL + 5);

  ManageMainForm form;
  ReplyTable departments, members, purviews, states;
  Parse(departments, Table({{G("总经理办公室"), "10", "-1", "1"}, {G("研发部"), "11", "-1", "1"},
                            {G("平台组"), "12", "11", "1"}}));
  Parse(members, Table({{G("张三"), "7", "4294967301", "10", "8001", "1", G("男")},
                        {G("李四"), "8", "502", "12", "8001", "5", G("女")},
                        {G("王五"), "9", "503", "12", "8001", "1", G("男")}}));
  Parse(purviews, Table({{"502", "M1"}}));
  Parse(states, Table({{"4294967301", "1"}, {"502", "-2"}, {"503", "1"}}));
  form.SetAllDepartments(departments);
  form.SetAllMembers(members);
  form.SetPurviews(purviews);
  form.SetMemberState(states);
  EXPECT_EQ(form.GetDepartments().size(), 3u);
  EXPECT_EQ(form.GetMembers().size(), 3u);
  EXPECT_EQ(form.GetPurviews().size(), 1u);
  EXPECT_EQ(form.GetMemberState("502"), "-2");
  // Told while open: the stopped account is enabled, another one stopped.
  form.ManageformWdn_ReFlash("502", 0);
  form.ManageformWdn_ReFlash("503", -2);
  EXPECT_EQ(form.GetMemberState("502"), "0");
  EXPECT_EQ(form.GetMemberState("503"), "-2");
  EXPECT_EQ(form.GetMemberState("999"), "");

  std::vector<CString> result;
  LRESULT answered = -1;
  platform::ui::SetModalHook([&](HWND hwnd) {
    const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / "ossander_manage_form.png").string()));
    form.SelectDepartment("12");
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / "ossander_manage_form_department.png").string()));
    answered = form.SendRequest(WM_USER + 900, "a", result);
    form.SendMessage(WM_COMMAND, MAKEWPARAM(ManageMainForm::kCloseButton, BN_CLICKED), 0);
  });
  EXPECT_EQ(form.DoModal(), IDCANCEL);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(main.payload, "a");
  EXPECT_EQ(result, (std::vector<CString>{"0", "done"}));
  SetLogUserInfo(define_by_wmk::UserSelfInfo(), nullptr, nullptr, 0);
  main.DestroyWindow();
}

// Whether row `row` of a list of the form shows whole.
bool Shown(ManageMainForm& form, CListBox& list, int row) {
  CRect place;
  list.GetWindowRect(&place);
  form.ScreenToClient(&place);
  const CRect rect = form.RowRect(list, row);
  return !rect.IsRectEmpty() && rect.top >= place.top && rect.bottom <= place.bottom;
}

// More departments and members than the form's lists show: twenty
// departments under 研发中心 and twenty-four members in the last. The last
// department is reached with the wheel or the keys and selected, and its
// last member is reached and seen the same way.
TEST(ManageMainFormTest, EveryDepartmentAndMemberIsReachedWithTheWheelOrTheKeys) {
  using namespace platform::ui;
  std::vector<std::vector<std::string>> departmentRows = {{G("研发中心"), "100", "-1", "1"}};
  for (int i = 1; i <= 20; ++i)
    departmentRows.push_back({G("小组") + std::to_string(i), std::to_string(100 + i), "100", "1"});
  std::vector<std::vector<std::string>> memberRows = {{G("张三"), "1", "501", "101", "8001", "1", G("男")}};
  for (int i = 1; i <= 24; ++i)
    memberRows.push_back({G("成员") + std::to_string(i), std::to_string(10 + i), std::to_string(600 + i), "120",
                          "8001", "1", G("女")});
  ReplyTable departments, members;
  Parse(departments, Table(departmentRows));
  Parse(members, Table(memberRows));
  const CString lastDepartment = "120";
  const CString lastMember = CString(G("成员24").c_str());

  for (const bool byKeys : {false, true}) {
    SCOPED_TRACE(byKeys ? "keys" : "wheel");
    ManageMainForm form;
    form.SetAllDepartments(departments);
    form.SetAllMembers(members);
    // What the person does with the form open (the form closes after, a
    // failed step or not).
    auto walk = [&](HWND hwnd) {
      CListBox& tree = form.GetDepartmentList();
      CListBox& list = form.GetMemberList();
      const int lastRow = tree.GetCount() - 1;
      ASSERT_EQ(lastRow, 21);
      EXPECT_FALSE(Shown(form, tree, lastRow));
      if (byKeys) {
        const CPoint first = form.RowRect(tree, 0).CenterPoint();
        person::Click(hwnd, first.x, first.y);
        person::Press(VK_END);
      } else {
        const CPoint middle = form.RowRect(tree, 3).CenterPoint();
        person::Wheel(hwnd, middle.x, middle.y, -10);
        ASSERT_TRUE(Shown(form, tree, lastRow));
        const CPoint at = form.RowRect(tree, lastRow).CenterPoint();
        person::Click(hwnd, at.x, at.y);
      }
      EXPECT_TRUE(Shown(form, tree, lastRow));
      EXPECT_EQ(form.GetSelectedDepartment(), lastDepartment);
      // The department's members, the last of them out of sight.
      ASSERT_EQ(list.GetCount(), 24);
      const int lastMemberRow = list.GetCount() - 1;
      EXPECT_FALSE(Shown(form, list, lastMemberRow));
      if (byKeys) {
        const CPoint first = form.RowRect(list, 0).CenterPoint();
        person::Click(hwnd, first.x, first.y);
        person::Press(VK_END);
      } else {
        const CPoint middle = form.RowRect(list, 3).CenterPoint();
        person::Wheel(hwnd, middle.x, middle.y, -10);
      }
      ASSERT_TRUE(Shown(form, list, lastMemberRow));
      CString name;
      list.GetText(lastMemberRow, name);
      EXPECT_EQ(name, lastMember);
      if (!byKeys) {
        const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / "ossander_manage_form_scrolled.png").string()));
      }
    };
    platform::ui::SetModalHook([&](HWND hwnd) {
      walk(hwnd);
      form.SendMessage(WM_COMMAND, MAKEWPARAM(ManageMainForm::kCloseButton, BN_CLICKED), 0);
    });
    EXPECT_EQ(form.DoModal(), IDCANCEL);
    platform::ui::SetModalHook(nullptr);
  }
}

// Organisation changes pushed while the form is open reach its tables
// through the pushes' window messages; changes naming what the form does
// not hold, doubles and a department its own parent change nothing.
TEST(ManageMainFormTest, PushedOrganisationChangesReachItsTables) {
  ManageMainForm form;
  ReplyTable departments, members;
  Parse(departments, Table({{G("研发部"), "11", "-1", "1"}}));
  Parse(members, Table({{G("李四"), "8", "502", "11", "8001", "1", G("女")}}));
  form.SetAllDepartments(departments);
  form.SetAllMembers(members);
  using Fields = std::vector<CString>;
  platform::ui::SetModalHook([&](HWND) {
    auto push = [&](UINT message, Fields fields) {
      form.SendMessage(message, reinterpret_cast<WPARAM>(&fields), 0);
    };
    push(WM_ORG_DEPT_ADDED_PUSH, {"12", "", "11", G("平台组"), ""});
    push(WM_ORG_DEPT_ADDED_PUSH, {"12", "", "11", G("重复"), ""});  // a double
    push(WM_ORG_DEPT_ADDED_PUSH, {"13", "", "13", G("自环"), ""});  // its own parent
    push(WM_ORG_DEPT_CHANGED_PUSH, {"", "11", G("研发中心"), ""});
    Fields added(17);
    added[0] = "4294967301";
    added[2] = G("王五");
    added[3] = G("男");
    added[12] = "9";
    added[14] = "12";
    push(WM_ORG_EMPLOYEE_ADDED, added);
    added[0] = "600";
    added[14] = "99";  // an unknown department
    push(WM_ORG_EMPLOYEE_ADDED, added);
    push(WM_ORG_EMPLOYEE_MOVED, {"", "12", "502"});
    push(WM_ORG_EMPLOYEE_MOVED, {"", "99", "4294967301"});
    Fields changed(15);
    changed[0] = "502";
    changed[1] = G("李四四");
    changed[2] = G("女");
    changed[12] = "18";
    push(WM_ORG_EMPLOYEE_CHANGED, changed);
    push(WM_ORG_DEPT_DELETED_PUSH, {"", "77"});
    form.SendMessage(WM_COMMAND, MAKEWPARAM(ManageMainForm::kCloseButton, BN_CLICKED), 0);
  });
  EXPECT_EQ(form.DoModal(), IDCANCEL);
  platform::ui::SetModalHook(nullptr);

  const std::vector<ReplyRow> d = form.GetDepartments();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (ReplyRow{G("研发中心"), "11", "-1", "1"}));
  EXPECT_EQ(d[1], (ReplyRow{G("平台组"), "12", "11", "1"}));
  const std::vector<ReplyRow> m = form.GetMembers();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (ReplyRow{G("李四四"), "18", "502", "12", "8001", "1", G("女")}));
  EXPECT_EQ(m[1], (ReplyRow{G("王五"), "9", "4294967301", "12", "8001", "0", G("男")}));

  // A department deleted by a push leaves the form.
  Fields deleted = {"", "12"};
  form.ApplyOrgPush(WM_ORG_DEPT_DELETED_PUSH, deleted);
  EXPECT_EQ(form.GetDepartments().size(), 1u);
}

}  // namespace
