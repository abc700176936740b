// The platform-links panel: modules from the store, icons renewed from the
// server's Base64 and written under a safe name, the grid wrapping by the
// main window's width, the deal-window modules handed to the main window,
// web modules opened with the user's values percent-encoded (the token made
// once), and nothing but web pages handed to the desktop's opener.
#include "client/panels/modules/jq_and_ozt_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "outside/Nollivar/base64.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/process/process.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "testing/messaging_server/notice_responder.h"

namespace {

using startup_test::G;

// The main window's stand-in: notes each WM_OPEN_DEAL_WND.
class Host : public ZqBaseDlg {
 public:
  Host() {
    OnMessage(WM_OPEN_DEAL_WND, [this](WPARAM w, LPARAM l) {
      const auto* module = reinterpret_cast<const CJqAndOztWnd::ModuleEntry*>(w);
      deals.push_back(module->code.str() + "," + std::to_string(l));
      return LRESULT{0};
    });
  }
  std::vector<std::string> deals;
};

std::string Icon(const std::string& code) { return CBase64::encode(msgserver::ModuleIcon(code)); }

class PlatformLinksTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    std::filesystem::create_directories(folder_ / "Image");
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    g_SelfInfo.userId = 1001;
    g_SelfInfo.employeeNumber = "A 1";
    g_SelfInfo.loginText13 = "x";
    g_SelfInfo.companyId = 80001;
    platform::process::ClearDesktopOpenRequests();
  }
  void TearDown() override {
    panel_.reset();
    if (host_ != nullptr && ::IsWindow(host_->GetSafeHwnd())) host_->DestroyWindow();
    host_.reset();
    g_SelfInfo = define_by_wmk::UserSelfInfo();
    StartupTest::TearDown();
  }

  // A module the user may use, as the login writes it (no icon yet).
  static void AddModule(const std::string& code, const std::string& name, const std::string& url) {
    CSqliteDb& db = g_LogInfoDb.GetSqliteDb();
    ASSERT_EQ(0, db.ExeSql("INSERT INTO GNBMB (GNBM, GNMC, URLDZ, GGSJ, GNTB) VALUES ('" + code + "', '" +
                               platform::text::Utf8ToGbk(name) + "', '" + url + "', '2026-01-05 09:00:00', '')",
                           EXE_SQL_WAY_INSERT));
    ASSERT_EQ(0, db.ExeSql("INSERT INTO YGQXB (YGID, GNBM) VALUES (1001, '" + code + "')", EXE_SQL_WAY_INSERT));
  }

  void Open(int width) {
    host_ = std::make_unique<Host>();
    ASSERT_TRUE(host_->Create(131, nullptr));
    host_->MoveWindow(0, 0, width, 600);
    panel_ = std::make_unique<CJqAndOztWnd>();
    ASSERT_TRUE(panel_->Create(CJqAndOztWnd::kTemplateId, host_.get()));
    panel_->MoveWindow(0, 160, width - 2, 380);
    panel_->ShowWindow(SW_SHOW);
    host_->ShowWindow(SW_SHOW);
  }
  void Click(int index) {
    const CPoint at = panel_->GetModule(index).cell.CenterPoint();
    platform::ui::person::Click(panel_->m_hWnd, at.x, at.y);
  }

  std::unique_ptr<Host> host_;
  std::unique_ptr<CJqAndOztWnd> panel_;
};

TEST_F(PlatformLinksTest, IconsArriveFromTheServerUnderSafeNamesAndTheGridWraps) {
  AddModule("JqBUY", "采购平台", "http://127.0.0.1/buy?u={$0}");
  AddModule("JqSALE", "销售平台", "http://127.0.0.1/sale?u={$0}");
  AddModule("OA", "办公系统", "http://127.0.0.1/oa?u={$0}&k={$1}&n={$2}");
  AddModule("EVIL", "..\\..\\逃逸", "http://127.0.0.1/e");
  Open(315);
  ASSERT_EQ(panel_->GetModuleCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(panel_->GetModule(i).icon, nullptr);  // none sent yet
  // Two rows for OA: the later icon is the one kept; a row for a module the
  // panel does not have changes nothing; a broken icon leaves no picture.
  panel_->UpdateModuleIcons({{"JqBUY", Icon("JqBUY").c_str()},
                             {"OA", Icon("first").c_str()},
                             {"OA", Icon("OA").c_str()},
                             {"EVIL", Icon("EVIL").c_str()},
                             {"JqSALE", "***"},
                             {"NONE", Icon("NONE").c_str()}});
  ASSERT_EQ(panel_->GetModuleCount(), 4);
  EXPECT_NE(panel_->GetModule(0).icon, nullptr);
  EXPECT_EQ(panel_->GetModule(1).icon, nullptr);
  EXPECT_NE(panel_->GetModule(2).icon, nullptr);
  EXPECT_NE(panel_->GetModule(3).icon, nullptr);
  // The file names: the module's name, reduced to its last component, on
  // disk as it is called.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Image" / "逃逸.ico"));
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "逃逸.ico"));
  EXPECT_EQ(CJqAndOztWnd::IconPath(".."), "");
  // The icons stay stored: a new panel shows them at once.
  const RecordSet stored = Rows(g_LogInfoDb, SO_GetPicInfo, {"1001"});
  ASSERT_EQ(stored.size(), 4u);
  for (const auto& row : stored) {
    if (row[4] != "OA") continue;
    EXPECT_EQ(row[3].str(), Icon("OA"));
  }

  // Three a row at 315 pixels, each row under the captions of the one above.
  EXPECT_EQ(panel_->GetModule(0).cell, CRect(30, 20, 85, 75));
  EXPECT_EQ(panel_->GetModule(2).cell, CRect(220, 20, 275, 75));
  EXPECT_EQ(panel_->GetModule(3).cell, CRect(30, 93, 85, 148));
  EXPECT_EQ(panel_->GetModule(3).caption, CRect(20, 148, 95, 166));
  const CPoint over = panel_->GetModule(2).cell.CenterPoint();
  platform::ui::person::MoveTo(panel_->m_hWnd, over.x, over.y);
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(platform::gdi::SaveWindowTreePng(host_->GetSafeHwnd(), folder + "/platform_links.png"));

  // A narrow panel: one module a row.
  panel_.reset();
  host_->DestroyWindow();
  Open(120);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(panel_->GetModule(i).cell.left, 30) << i;
    EXPECT_EQ(panel_->GetModule(i).cell.top, panel_->GetModule(i - 1).caption.bottom) << i;
  }
}

TEST_F(PlatformLinksTest, DealModulesGoToTheMainWindowAndWebModulesToTheBrowser) {
  AddModule("JqBUY", "采购平台", "http://127.0.0.1/buy?u={$0}");
  AddModule("OA", "办公系统", "https://oa.example/in?u={$0}&k={$1}&n={$2}&again={$1}");
  AddModule("PLAIN", "门户", "https://portal.example/home");
  AddModule("FILE", "本地", "file:///etc/passwd?u={$0}");
  Open(600);
  Click(0);
  EXPECT_EQ(host_->deals, std::vector<std::string>{"JqBUY,0"});
  EXPECT_TRUE(platform::process::DesktopOpenRequests().empty());  // never the browser
  EXPECT_TRUE(panel_->GetToken().IsEmpty());

  Click(1);
  Click(2);
  Click(3);
  // The token: the deal window's encoding of employee number, the text after
  // the edition suffix and the company id ("A 1x80001").
  EXPECT_EQ(panel_->GetToken(), "QSAxeDgwMDAx");
  EXPECT_EQ(platform::process::DesktopOpenRequests(),
            (std::vector<std::string>{"https://oa.example/in?u=1001&k=QSAxeDgwMDAx&n=A%201&again=QSAxeDgwMDAx",
                                      "https://portal.example/home"}));
  EXPECT_EQ(host_->deals.size(), 1u);
}

}  // namespace
