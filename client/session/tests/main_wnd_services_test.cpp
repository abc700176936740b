/*
 * Drives a recording window through a CMainWnd reference and compares the recorded lines, so a
 * call counts only if it dispatches virtually with its arguments intact. Create leaves no line, so
 * six calls give five lines.
 */
#include "client/session/main_wnd_services.h"

#include <gtest/gtest.h>

#include "client/session/tests/recording_main_wnd.h"

namespace {

// The session reaches the main window only through CMainWnd.
TEST(MainWndServicesTest, TheSessionCallsReachTheImplementationInOrder) {
  RecordingMainWnd recording;
  CMainWnd& main_wnd = recording;
  main_wnd.SetBusinessLevel(1);
  main_wnd.SetSecondaryServer("10.0.0.2", 8001);
  ASSERT_TRUE(main_wnd.Create(CMainWnd::kTemplateId, nullptr));
  CString body = "5";
  CString account = "BOSS#1000";
  // 4294967297 is 2^32 + 1; cut to 32 bits it would be recorded as 1.
  __int64 id = 4294967297LL;  // above 2^32: passed whole
  main_wnd.OnContactLoginState(body, account, id, 1);
  main_wnd.SetOwnStatusIcon(true);
  main_wnd.CloseWnd();  // the base closes the modeless window
  EXPECT_FALSE(::IsWindow(main_wnd.m_hWnd));
  EXPECT_EQ((std::vector<std::string>{"SetBusinessLevel(1)", "SetSecondaryServer(10.0.0.2,8001)",
                                      "OnContactLoginState(5,BOSS#1000,4294967297,1)",
                                      "SetOwnStatusIcon(1)", "CloseWnd()"}),
            recording.Calls());
}

}  // namespace
