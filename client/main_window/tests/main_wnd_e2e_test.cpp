// The main window end to end, with 张伟 signed in through the login dialog
// to the test messaging server (the demo company): what reaches the window
// while it is being made.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "protocol/window_messages.h"

namespace {

// The main window, counting the state batches its window handles.
class BatchCountingWnd : public CMainWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LINE_STATES || message == WM_LOCAL_MEMBER_STATES) ++handled[message];
    return CMainWnd::WindowProc(message, wParam, lParam);
  }
  std::map<UINT, int> handled;  // UI thread only
};

class MainWndSignInTest : public signed_in_test::SignedInTest<BatchCountingWnd> {};

// The server sends the contacts' and colleagues' states as soon as the
// second link signs in, while the main window is still being made, and
// again once it reports its status: the window takes both.
TEST_F(MainWndSignInTest, StateBatchesSentWhileTheWindowIsMadeAreTaken) {
  ASSERT_TRUE(SignIn());
  EXPECT_TRUE(PumpUntil([this] {
    return wnd_->handled[WM_LINE_STATES] >= 2 && wnd_->handled[WM_LOCAL_MEMBER_STATES] >= 2;
  })) << wnd_->handled[WM_LINE_STATES] << " " << wnd_->handled[WM_LOCAL_MEMBER_STATES];
}

}  // namespace
