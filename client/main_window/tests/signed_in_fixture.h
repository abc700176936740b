// The end-to-end tests' own client: 张伟 (employee 1 of the demo company)
// signs in through the real login dialog to a test messaging server that
// serves the demo company on loopback, and the real main window runs in
// this process. An update server answers "no update" for the tests' peer
// processes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "platform/settings.h"
#include "platform/ui/person.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace signed_in_test {

// How long a test waits for what it expects before it fails.
constexpr DWORD kSignedInWait = test_waits::Scaled(30000);
// How long it waits for a client in a process of its own to start and sign
// in (and for a run that holds a sign-in): as long as the login waits for
// its data sets. Client processes starting on a loaded machine, or in a
// sanitizer build, take far longer than a step in this process.
constexpr DWORD kPeerSignInWait = 120000;

// Wnd: the main window the sign-in makes (a CMainWnd that a test extends).
template <class Wnd = CMainWnd>
class SignedInTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    const std::filesystem::path bin = TARNEX_BIN_DIR;
    for (const char* library : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so"}) {
      std::filesystem::create_symlink(bin / library, folder_ / library);
    }
    // The waits end on the answer they wait for; they are as long as the
    // product's so that a loaded machine does not fail a run. Contacts'
    // data is asked for without pauses.
    for (const auto& [name, ms] : std::vector<std::pair<const char*, DWORD>>{{"login_lookup_reply", 30000},
                                                                             {"login_reply", 30000},
                                                                             {"login_data_wait", 60000},
                                                                             {"server_link_connect", 10000},
                                                                             {"main_wnd_sync_item", 1}}) {
      platform::settings::SetTimeoutMs(name, ms);
    }
    std::filesystem::create_directories(folder_ / "cards");
    platform::settings::SetValue("network_card_folder", (folder_ / "cards").string());
    InstallVrtClientFactory();
    InstallLoginSession();
    SetMainWndFactory([this] {
      auto wnd = std::make_unique<Wnd>();
      wnd_ = wnd.get();
      return wnd;
    });
    CTarnexClientDlg::SetProcessEnder([](int) {});
    std::string error;
    auto data = std::make_shared<companydata::CompanyData>();
    ASSERT_TRUE(companydata::ReadCompanyFile(TARNEX_DEMO_COMPANY, data.get(), &error)) << error;
    ASSERT_TRUE(server_.Start());
    msgserver::CompanyOptions options;
    options.loginPort = server_.Port();
    Prepare(options);
    state_ = msgserver::ServeCompany(server_.Script(), data, options);
    const std::string sep = kFieldSeparator;
    const std::string end = kRecordEnd;
    updates_.Script().Answer(
        protocol::MSG_USER_CHECKUPDATE,
        {msgserver::Reply(protocol::MSG_USER_CHECKUPDATE,
                          "nCount=2|Ret1=0" + sep + "2" + sep + end + "Ret2=0" + sep + "0" + sep + "0" + sep + end +
                              kRowSeparator + "Ret1=127.0.0.1" + sep + "0" + sep + end)});
    ASSERT_TRUE(updates_.Start());
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    CString port;
    port.Format("%u", static_cast<unsigned>(server_.Port()));
    ASSERT_TRUE(Run(g_LogInfoDb, SO_SaveSysConfig, {CString("127.0.0.1"), port, CString("1")}));
    g_SelfInfo.editionSuffix = "#1000";
    g_ParamLimits.clear();
    FreeLoginData();
    dlg_ = std::make_unique<CTarnexClientDlg>();
    ASSERT_TRUE(dlg_->Create(CTarnexClientDlg::kTemplateId, nullptr));
    dlg_->ShowWindow(SW_SHOW);
  }

  void TearDown() override {
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
    if (dlg_ != nullptr) {
      dlg_->SendMessage(WM_CLOSE);
      dlg_.reset();
    }
    updates_.Stop();
    server_.Stop();
    FreeLoginData();
    g_ParamLimits.clear();
    g_ChatWindowMap.Clear();
    g_ContactTimers.Clear();
    // The sign-in's marks: the next test's sign-in waits for its own.
    g_OrgDataLoaded = false;
    g_PartnerDataLoaded = false;
    SetMainWndFactory(nullptr);
    SetLoginSessionFactory(nullptr);
    SetServerLinkFactory(nullptr);
    CTarnexClientDlg::SetProcessEnder(nullptr);
    StartupTest::TearDown();
  }

  // What a test sets before the server serves the company: the server's
  // options, settings, links in the program folder.
  virtual void Prepare(msgserver::CompanyOptions& /*options*/) {}

  // A click in the middle of the dialog's control id, as a person clicks it.
  static void ClickItem(CWnd& dialog, UINT id) {
    CWnd* item = dialog.GetDlgItem(id);
    ASSERT_NE(item, nullptr) << id;
    CRect rect;
    item->GetClientRect(&rect);
    platform::ui::person::Click(item->GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
  }

  // Handles this thread's messages until done() holds; false after ms.
  template <class Done>
  static bool PumpUntil(Done done, DWORD ms = kSignedInWait) {
    const DWORD start = ::GetTickCount();
    for (;;) {
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
      if (done()) return true;
      if (::GetTickCount() - start > ms) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }

  // 张伟 (or the demo company's employee of that number) signs in; true
  // once the main window runs and his offline replay and lists are in.
  bool SignIn(const char* employee = "1") {
    ::SetWindowText(dlg_->GetBossEdit().m_hWnd, "80001");
    ::SetWindowText(dlg_->GetEmployeeEdit().m_hWnd, employee);
    ::SetWindowText(dlg_->GetPasswordEdit().m_hWnd, "demo");
    dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(CTarnexClientDlg::kLoginButton, BN_CLICKED), 0);
    return PumpUntil([this] { return wnd_ != nullptr && wnd_->IsOfflineMsgLoaded() && g_OrgDataLoaded.load(); });
  }

  // A click on the page's tab; true once the page slid into view.
  bool ShowPage(int page) {
    const CPoint tab = wnd_->Pages().items[page].rect.CenterPoint();
    platform::ui::person::Click(wnd_->GetSafeHwnd(), tab.x, tab.y);
    return PumpUntil([&] {
      return wnd_->Pages().current == page && wnd_->Pages().inView && !wnd_->Pages().sliding;
    });
  }
  // The system message that waits for 张伟 comes up on its own window at
  // sign-in, over the main window; the person closes it.
  void CloseSystemMessages() {
    CWnd* messages = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      messages = wnd_->GetSysMsgList() != nullptr ? wnd_->GetSysMsgList()->GetWnd() : nullptr;
      return messages != nullptr && messages->IsWindowVisible();
    }));
    messages->SendMessage(WM_CLOSE);
    ASSERT_FALSE(messages->IsWindowVisible());
  }

  msgserver::MessagingServer server_;
  msgserver::MessagingServer updates_;
  std::shared_ptr<msgserver::CompanyState> state_;
  std::unique_ptr<CTarnexClientDlg> dlg_;
  Wnd* wnd_ = nullptr;
};

}  // namespace signed_in_test
