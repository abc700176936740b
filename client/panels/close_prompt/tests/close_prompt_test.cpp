// The close prompt: filled from the stored choice, OK hands the choice to
// the main window, Cancel only closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/panels/close_prompt/close_prompt_wnd.h"
#include "client/protocol/window_messages.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/gdi/window_snapshot.h"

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
  void Command(int id) { prompt_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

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
  ::SendMessage(::GetDlgItem(prompt_->GetSafeHwnd(), CClosePromptWnd::kExitRadio), BM_CLICK, 0, 0);
  ::SendMessage(::GetDlgItem(prompt_->GetSafeHwnd(), CClosePromptWnd::kNoRemindCheck), BM_CLICK, 0, 0);
  EXPECT_EQ(Checked(CClosePromptWnd::kMinimiseRadio), BST_UNCHECKED);
  Command(CClosePromptWnd::kOkButton);
  ASSERT_EQ(host_.choices.size(), 1u);
  EXPECT_EQ(host_.choices[0], std::make_pair(1, 1));
  Command(CClosePromptWnd::kCancelButton);
  EXPECT_EQ(host_.choices.size(), 1u);
  EXPECT_FALSE(prompt_->IsWindowVisible());
}

}  // namespace
