// Organisation pushes end to end: 张伟 signs in to the test messaging server
// with the demo company; the server pushes a script of changes (some of
// them naming departments nobody knows) over the real link; every change
// reaches his store, his organisation tree changes where it has the nodes a
// change names (what names an unknown department leaves it as it is), and
// the server's company data follows the valid ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/messaging_server/org_push.h"

namespace {

using namespace protocol;


std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

class OrgPushEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  void Prepare(msgserver::CompanyOptions& options) override {
    // The first sign-in's data sync asks for every contact's data on the
    // second link; an answer made before a push and stored after it would
    // put back the old department. What is tested here is the pushes.
    options.silent.insert(MSG_USER_GETCONTACTDATA);
  }

  static RecordSet Rows(const std::string& sql) {
    RecordSet rows;
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, code);
    if (set != nullptr) rows = *set;
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return rows;
  }

};

TEST_F(OrgPushEndToEndTest, PushedChangesReachTheStoreAndTheTreeWhereItHasTheNodes) {
  ASSERT_TRUE(SignIn());
  CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
  ASSERT_NE(tree, nullptr);
  ZqAchTree& ctrl = tree->GetTreeCtrl();
  const CString bigDept = "8589934593";
  std::string error;
  const int sent = msgserver::PushOrgChanges(server_, *state_,
                                             "department_added   | 8589934593 | 11 | 测试组 | 质量\n"
                                             "department_changed | 8589934593 | 测试部 | 质量保证\n"
                                             "employee_added     | 8589934999 | 13 | 钱进 | 男 | 8589934593\n"
                                             "employee_moved     | 1005 | 8589934593\n"
                                             "employee_stopped   | 1006\n"
                                             "# an unknown parent, itself as parent, a move to an unknown department\n"
                                             "department_added   | 20 | 99 | 孤儿 | -\n"
                                             "department_added   | 21 | 21 | 自指 | -\n"
                                             "employee_moved     | 1004 | 99\n"
                                             "department_changed | 8589934593 | 测试中心 | 完\n",
                                             &error);
  ASSERT_GT(sent, 0) << error;
  ASSERT_TRUE(PumpUntil([&] {
    HTREEITEM item = tree->FindDepartmentItem(bigDept);
    return item != nullptr && Utf8(ctrl.GetItemText(item)) == "测试中心";
  }));
  HTREEITEM dept = tree->FindDepartmentItem(bigDept);
  EXPECT_EQ(ctrl.GetParentItem(dept), tree->FindDepartmentItem("11"));
  ASSERT_NE(tree->FindPersonItem("8589934999"), nullptr);
  EXPECT_EQ(ctrl.GetParentItem(tree->FindPersonItem("8589934999")), dept);
  EXPECT_EQ(ctrl.GetParentItem(tree->FindPersonItem("1005")), dept);
  int image = 0;
  int selected = 0;
  ctrl.GetItemImage(tree->FindPersonItem("1006"), image, selected);
  EXPECT_EQ(image, CLocalFrameWnd::kManStopped);  // the demo account administers the organisation
  // What names an unknown department leaves the tree as it is: the
  // department under an unknown parent and the one that is its own parent
  // are not placed, and 刘强, moved to an unknown department, stays.
  EXPECT_EQ(tree->FindDepartmentItem("20"), nullptr);
  EXPECT_EQ(tree->FindDepartmentItem("21"), nullptr);
  EXPECT_EQ(ctrl.GetParentItem(tree->FindPersonItem("1004")), tree->FindDepartmentItem("11"));
  // The store holds every change as it came.
  EXPECT_EQ(Rows("SELECT BMMC, FJDID FROM BMBMB WHERE BMID = '8589934593'"),
            (RecordSet{{CString(platform::text::Utf8ToGbk("测试中心").c_str()), "11"}}));
  EXPECT_EQ(Rows("SELECT BMID, FJDID FROM BMBMB WHERE BMID IN (20, 21) ORDER BY BMID"),
            (RecordSet{{"20", "99"}, {"21", "21"}}));
  EXPECT_EQ(Rows("SELECT BMID FROM YGDLZHB WHERE YGID = 1005"), (RecordSet{{bigDept}}));
  EXPECT_EQ(Rows("SELECT BMID FROM YGDLZHB WHERE YGID = 8589934999"), (RecordSet{{bigDept}}));
  EXPECT_EQ(Rows("SELECT BMID FROM YGDLZHB WHERE YGID = 1004"), (RecordSet{{"99"}}));
  // The server's data follows the valid changes only.
  const companydata::CompanyData& data = state_->Data();
  EXPECT_EQ(data.FindPerson(1005)->departmentId, 8589934593LL);
  EXPECT_EQ(data.FindPerson(1004)->departmentId, 11);
  EXPECT_TRUE(data.FindPerson(1006)->stopped);
  EXPECT_NE(data.FindPerson(8589934999LL), nullptr);
  EXPECT_EQ(std::count_if(data.departments.begin(), data.departments.end(),
                          [](const companydata::Department& d) { return d.id == 20 || d.id == 21; }),
            0);
  ctrl.EnsureVisible(tree->FindPersonItem("8589934999"));
  wnd_->SelectPage(wnd_->Pages().localOrg);
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(wnd_->GetSafeHwnd(), TARNEX_ARTEFACT_DIR "/org_tree_main_window.png"));
}

}  // namespace
