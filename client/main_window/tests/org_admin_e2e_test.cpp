// Organisation administration and rights end to end: 张伟, the demo
// company's administrator (rights "100,901"), signs in through the login
// dialog against the test messaging server, which keeps the company's
// accounts. He opens the organisation-management form (its data comes from
// the server), stops and re-enables 李娜's account, reads and changes her
// rights through the rights dialog; the server's company data, the local
// store and what the user is told are checked. Scripted answers show the
// failures: an empty rights answer, a refusal, a silent server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/set_user_limit.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Ossander/manage_main_form.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"

namespace {

using msgserver::ReceivedPacket;
using msgserver::Reply;
using namespace protocol;

constexpr char kAccount[] = "80001#1000";
constexpr char kLiNa[] = "1003";  // rights "901"


void Snapshot(HWND hwnd, const char* name) {
  const std::filesystem::path dir = std::filesystem::path(TARNEX_ARTEFACT_DIR) / "org_admin";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / name).string()));
}

class OrgAdminTest : public signed_in_test::SignedInTest<> {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(SignIn());
    yarrick::TakeCalls();
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    SignedInTest::TearDown();
  }
  void Prepare(msgserver::CompanyOptions& options) override {
    std::filesystem::create_directory_symlink(std::filesystem::path(TARNEX_BIN_DIR) / "res", folder_ / "res");
    platform::settings::SetTimeoutMs("main_wnd_request_short", 5000);
    // The first sign-in's data sync asks for every contact's data on the
    // second link, and goes on after the main window is up; an answer made
    // before a change and stored after it would put back the old rights or
    // state. What is tested here is the changes.
    options.silent.insert(MSG_USER_GETCONTACTDATA);
  }

  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls())
      if (call.operation == "ShowMessageBox") texts.push_back(startup_test::Utf8(call.argument));
    return texts;
  }

  // The store's values for a person: SOCKETID and the rights text.
  static std::string StoredSocket(const char* id) {
    return Value("SELECT SOCKETID FROM YGJBXX WHERE ID = " + std::string(id));
  }
  static std::string StoredRights(const char* id) {
    return Value("SELECT YGQX FROM YGDLZHB WHERE YGID = " + std::string(id));
  }
  static std::string Value(const std::string& sql) {
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, code);
    std::string value = set != nullptr && !set->empty() && !set->front().empty() ? set->front()[0].str() : "?";
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return value;
  }

  const companydata::Person& ServerPerson(int64_t id) { return *state_->Data().FindPerson(id); }
  std::string ServerRights(int64_t id) {
    for (const companydata::Account& a : state_->Data().accounts) {
      const companydata::Person* p = companydata::AccountPerson(state_->Data(), a);
      if (p != nullptr && p->id == id) return a.rights;
    }
    return "?";
  }

  // The status packets the server received on behalf of `id`.
  std::vector<std::string> StatusBodies(LONG id) {
    std::vector<std::string> bodies;
    for (const ReceivedPacket& p : server_.Received())
      if (p.command == MSG_USER_STATUS && p.fromUserId == id) bodies.push_back(p.body);
    return bodies;
  }

};

// The form opens with the company's data from the server and is closed
// again; the main window forgets it.
TEST_F(OrgAdminTest, TheManagementFormShowsTheCompanyFromTheServer) {
  size_t members = 0;
  size_t departments = 0;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* form = dynamic_cast<ManageMainForm*>(CWnd::FromHandle(hwnd));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(wnd_->GetOrgManageForm(), form);
    members = form->GetMembers().size();
    departments = form->GetDepartments().size();
    Snapshot(hwnd, "manage_form.png");
    form->EndDialog(IDCANCEL);
  });
  wnd_->RunFunction(0);
  size_t employees = 0;
  for (const companydata::Person& p : state_->Data().persons) employees += p.employee ? 1 : 0;
  EXPECT_EQ(members, employees);
  EXPECT_EQ(departments, state_->Data().departments.size());
  EXPECT_EQ(wnd_->GetOrgManageForm(), nullptr);
  EXPECT_TRUE(BoxTexts().empty());
}

// A stop and a re-enable: the server keeps them, the store marks the
// account, the open form shows it and the person's status (6, then 7) goes
// out on her behalf; the window message asks the same way.
TEST_F(OrgAdminTest, AnAccountIsStoppedAndEnabledAgain) {
  wnd_->SetAccountState(kAccount, kLiNa, -2);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"操作成功！"}));
  EXPECT_TRUE(ServerPerson(1003).stopped);
  EXPECT_EQ(StoredSocket(kLiNa), "-2");
  ASSERT_TRUE(PumpUntil([&] { return StatusBodies(1003).size() == 1; }));
  EXPECT_EQ(StatusBodies(1003)[0], "6");

  CString text = CString(kAccount) + "?" + kLiNa;
  EXPECT_EQ(wnd_->SendMessage(WM_SET_ACCOUNT_STATE, 0, reinterpret_cast<LPARAM>(&text)), 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"操作成功！"}));
  EXPECT_FALSE(ServerPerson(1003).stopped);
  EXPECT_EQ(StoredSocket(kLiNa), "0");
  ASSERT_TRUE(PumpUntil([&] { return StatusBodies(1003).size() == 2; }));
  EXPECT_EQ(StatusBodies(1003)[1], "7");

  // Texts without an account or without "?" ask nothing.
  for (const char* bad : {"?1003", "80001#1000", "80001#1000?"}) {
    CString badText = bad;
    EXPECT_EQ(wnd_->SendMessage(WM_SET_ACCOUNT_STATE, static_cast<WPARAM>(-2), reinterpret_cast<LPARAM>(&badText)), 0);
  }
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_FALSE(ServerPerson(1003).stopped);

  // A person the server does not know is refused; nothing changes.
  wnd_->SetAccountState(kAccount, "1099", -2);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"操作失败！"}));
}

// The rights dialog opens with her rights from the server; a ticked box
// goes back to the server and into the store. The second request reuses the
// dialog.
TEST_F(OrgAdminTest, RightsAreReadAndChangedThroughTheDialog) {
  wnd_->GetCurrentUserLimit(kAccount, kLiNa);
  SetUserLimit* dlg = wnd_->GetUserLimitDlg();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_TRUE(dlg->IsTicked(SetUserLimit::kSystemMessageBox));
  EXPECT_FALSE(dlg->IsTicked(SetUserLimit::kVoiceBox));
  ::SendMessage(::GetDlgItem(dlg->GetSafeHwnd(), SetUserLimit::kVoiceBox), BM_CLICK, 0, 0);
  Snapshot(dlg->GetSafeHwnd(), "set_user_limit.png");
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"设置权限成功！"}));
  EXPECT_EQ(ServerRights(1003), "901,904,905,");
  EXPECT_EQ(StoredRights(kLiNa), "901,904,905,");

  wnd_->GetCurrentUserLimit(kAccount, kLiNa);
  EXPECT_EQ(wnd_->GetUserLimitDlg(), dlg);
  EXPECT_TRUE(dlg->IsTicked(SetUserLimit::kVoiceBox));
  EXPECT_TRUE(BoxTexts().empty());
}

// An empty answer is a failure, never an empty dialog nor a stored change;
// "-1" refuses a change; a silent server times out and leaves the dialog.
TEST_F(OrgAdminTest, EmptyRefusedAndMissingRightsAnswersAreFailures) {
  server_.Script().Answer(MSG_USER_GETUSERLIMIT, {Reply(MSG_USER_GETUSERLIMIT, "nCount=0|")});
  wnd_->GetCurrentUserLimit(kAccount, kLiNa);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"获取当前权限失败！"}));
  EXPECT_EQ(wnd_->GetUserLimitDlg(), nullptr);

  server_.Script().Answer(MSG_USER_GETUSERLIMIT,
                          {Reply(MSG_USER_GETUSERLIMIT, companydata::TableText().Row({"100,901,"}).Text())});
  wnd_->GetCurrentUserLimit(kAccount, kLiNa);
  SetUserLimit* dlg = wnd_->GetUserLimitDlg();
  ASSERT_NE(dlg, nullptr);
  const std::string before = StoredRights(kLiNa);
  for (const std::string& answer : {std::string("nCount=0|"), companydata::TableText().Row({"-1"}).Text()}) {
    server_.Script().Answer(MSG_USER_SETUSERLIMIT, {Reply(MSG_USER_SETUSERLIMIT, answer)});
    wnd_->GetCurrentUserLimit(kAccount, kLiNa);
    ::SendMessage(::GetDlgItem(dlg->GetSafeHwnd(), SetUserLimit::kVideoBox), BM_CLICK, 0, 0);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"设置权限失败！"}));
    EXPECT_EQ(StoredRights(kLiNa), before);
  }

  platform::settings::SetTimeoutMs("main_wnd_request_short", 200);
  server_.Script().Silence(MSG_USER_GETUSERLIMIT);
  dlg->ShowWindow(SW_HIDE);
  wnd_->GetCurrentUserLimit(kAccount, kLiNa);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"获取当前权限超时！"}));
  EXPECT_FALSE(dlg->IsWindowVisible());
}

// The data answers fill only an open form, and only with rows: an empty
// answer sets no event (the data request then times out).
TEST_F(OrgAdminTest, DataAnswersFillOnlyAnOpenFormWithRows) {
  const std::string rows = companydata::TableText().Row({"a", "1"}).Text();
  CString body(rows.c_str());
  wnd_->OnOrgMembers(body);  // no form: nothing
  ManageMainForm form;
  wnd_->SetOrgManageForm(&form);
  CString empty("nCount=0|");
  wnd_->OnOrgMembers(empty);
  EXPECT_EQ(::WaitForSingleObject(form.GetDataEvent(ManageMainForm::kMembersEvent), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(form.GetMembers().empty());
  wnd_->OnOrgMembers(body);
  wnd_->OnOrgMemberStates(body);
  EXPECT_EQ(::WaitForSingleObject(form.GetDataEvent(ManageMainForm::kMembersEvent), 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(form.GetDataEvent(ManageMainForm::kMemberStatesEvent), 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(form.GetDataEvent(ManageMainForm::kDepartmentsEvent), 0), WAIT_TIMEOUT);
  EXPECT_EQ(form.GetMembers().size(), 1u);
  EXPECT_EQ(form.GetMemberState("a"), "1");
  wnd_->SetOrgManageForm(nullptr);
}

// The join application goes to the group's owner with the seven texts' first
// five, the own gender, company name, employee number, status and
// signature; the receiver's id keeps its full width up to the header.
TEST_F(OrgAdminTest, TheJoinApplicationCarriesTheOwnRecord) {
  std::vector<CString> texts = {"t1", "t2", "t3", "t4", "t5", kAccount, "1003"};
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&texts), 0), 0);
  std::vector<ReceivedPacket> sent;
  ASSERT_TRUE(PumpUntil([&] {
    sent.clear();
    for (const ReceivedPacket& p : server_.Received())
      if (p.command == MSG_USER_JOINAPPLY) sent.push_back(p);
    return !sent.empty();
  }));
  const std::vector<std::string> fields = msgserver::BodyValues(sent[0].body);
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 5),
            (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5"}));
  EXPECT_EQ(fields[5], "男");
  EXPECT_EQ(fields[7], "1");
  EXPECT_EQ(sent[0].toAccount, kAccount);
  EXPECT_EQ(sent[0].toUserId, 1003);
  // Too few texts: nothing goes, and the asking window is told so.
  std::vector<CString> few = {"t1"};
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&few), 0), -1);
}

}  // namespace
