// The close prompt: filled from the stored choice, OK (Enter on it) hands the
// choice to the main window, Cancel only closes; without a tray
// the first choice names the task bar. A person clicks its buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/panels/close_prompt/close_prompt_wnd.h"
#include "protocol/window_messages.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "platform/ui/tray.h"

namespace {

// The main window's stand-in, noting each WM_CLOSE_CHOICE.
class Host : public ZqBaseDlg {
 public:
  Host() {
    OnMessage(WM_CLOSE_CHOICE, [this](WPARAM w, LPARAM l) {
      choices.push_back({static_cast<int>(w), static_cast<int>(l)});
      return LRESULT{0};
    });
  }
  std::vector<std::pair<int, int>> choices;
};

class ClosePromptTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    std::filesystem::create_directory_symlink(std::filesystem::path(TARNEX_BIN_DIR) / "res", folder_ / "res");
    ASSERT_TRUE(host_.Create(131, nullptr));
  }
  void TearDown() override {
    platform::ui::SetHeadlessTray(true);
    prompt_.reset();
    host_.DestroyWindow();
    StartupTest::TearDown();
  }

  void Open(int mode, int flag) {
    prompt_ = std::make_unique<CClosePromptWnd>(&host_);
    prompt_->SetCloseInfo(mode, flag);
    ASSERT_TRUE(prompt_->Create(CClosePromptWnd::kTemplateId, &host_));
    prompt_->ShowWindow(SW_SHOW);
  }
  int Checked(int id) { return static_cast<int>(::SendMessage(::GetDlgItem(prompt_->GetSafeHwnd(), id), BM_GETCHECK, 0, 0)); }
  // The person clicks the button (or radio button, check box) `id`.
  void Command(int id) { platform::ui::person::Click(::GetDlgItem(prompt_->GetSafeHwnd(), id), 4, 4); }
  std::string Text(int id) {
    char text[128] = {};
    ::GetWindowText(::GetDlgItem(prompt_->GetSafeHwnd(), id), text, sizeof(text));
    return platform::text::GbkToUtf8(text);
  }

  Host host_;
  std::unique_ptr<CClosePromptWnd> prompt_;
};

// The stored mode picks the radio button (any mode but 0 means exit), the
// flag ticks "不再提醒"; OK sends what is chosen and leaves the prompt open.
TEST_F(ClosePromptTest, OkSendsTheChoiceAsFilledOrChanged) {
  struct Case {
    int mode;
    int flag;
    std::pair<int, int> sent;  // (no remind, exit)
  };
  for (const Case& c : {Case{0, 0, {0, 0}}, Case{1, 1, {1, 1}}, Case{7, 0, {0, 1}}}) {
    SCOPED_TRACE(c.mode);
    Open(c.mode, c.flag);
    EXPECT_EQ(Checked(CClosePromptWnd::kMinimiseRadio), c.mode == 0 ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Checked(CClosePromptWnd::kExitRadio), c.mode == 0 ? BST_UNCHECKED : BST_CHECKED);
    EXPECT_EQ(Checked(CClosePromptWnd::kNoRemindCheck), c.flag == 1 ? BST_CHECKED : BST_UNCHECKED);
    host_.choices.clear();
    Command(CClosePromptWnd::kOkButton);
    ASSERT_EQ(host_.choices.size(), 1u);
    EXPECT_EQ(host_.choices[0], c.sent);
    EXPECT_TRUE(prompt_->IsWindowVisible());
    if (c.mode == 1) {
      const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
      std::filesystem::create_directories(folder);
      EXPECT_TRUE(platform::gdi::SaveWindowTreePng(prompt_->GetSafeHwnd(), folder + "/close_prompt.png"));
    }
    prompt_->DestroyWindow();
  }
}

// Shown again, the prompt is filled afresh; a changed choice goes out; Cancel
// sends nothing and hides it.
TEST_F(ClosePromptTest, RefilledForTheNextPromptAndCancelSendsNothing) {
  Open(1, 1);
  prompt_->CloseWnd();
  EXPECT_FALSE(prompt_->IsWindowVisible());
  prompt_->SetCloseInfo(0, 0);
  prompt_->InitChecks();
  prompt_->ShowWindow(SW_SHOW);
  EXPECT_EQ(Checked(CClosePromptWnd::kMinimiseRadio), BST_CHECKED);
  EXPECT_EQ(Checked(CClosePromptWnd::kExitRadio), BST_UNCHECKED);
  EXPECT_EQ(Checked(CClosePromptWnd::kNoRemindCheck), BST_UNCHECKED);
  // The person picks "退出程序" and ticks "不再提醒".
  Command(CClosePromptWnd::kExitRadio);
  Command(CClosePromptWnd::kNoRemindCheck);
  EXPECT_EQ(Checked(CClosePromptWnd::kMinimiseRadio), BST_UNCHECKED);
  Command(CClosePromptWnd::kOkButton);
  ASSERT_EQ(host_.choices.size(), 1u);
  EXPECT_EQ(host_.choices[0], std::make_pair(1, 1));
  Command(CClosePromptWnd::kCancelButton);
  EXPECT_EQ(host_.choices.size(), 1u);
  EXPECT_FALSE(prompt_->IsWindowVisible());
}

// The keys: Tab reaches OK and Enter presses it.
TEST_F(ClosePromptTest, TabReachesOkAndEnterPressesIt) {
  Open(0, 0);
  Command(CClosePromptWnd::kExitRadio);  // the focus in the prompt
  const HWND ok = ::GetDlgItem(prompt_->GetSafeHwnd(), CClosePromptWnd::kOkButton);
  for (int i = 0; i < 5 && ::GetFocus() != ok; ++i) platform::ui::person::Press(VK_TAB);
  ASSERT_EQ(::GetFocus(), ok);
  platform::ui::person::Press(VK_RETURN);
  ASSERT_EQ(host_.choices.size(), 1u);
  EXPECT_EQ(host_.choices[0], std::make_pair(0, 1));
}

// With a tray the window hides to it; without one it goes to the task bar,
// and the choice says so.
TEST_F(ClosePromptTest, TheFirstChoiceNamesWhereTheWindowGoes) {
  Open(0, 0);
  EXPECT_EQ(Text(CClosePromptWnd::kMinimiseRadio), "最小化到系统托盘，不退出程序");
  prompt_->DestroyWindow();
  platform::ui::SetHeadlessTray(false);
  Open(0, 0);
  EXPECT_EQ(Text(CClosePromptWnd::kMinimiseRadio), "最小化到任务栏，不退出程序");
}

}  // namespace
