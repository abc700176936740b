// The received-system-messages window: made on the first message, each
// message added and the window shown again, the caller's list untouched;
// closing hides it and keeps the messages.
#include "outside/Palvorn/show_disp_sys_msg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"

namespace {

TEST(ShowDispSysMsgTest, ShowsEachMessageNewestFirstAndKeepsThemWhenClosed) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "Owner", "", WS_POPUP, 0, 0, 200, 100, nullptr, 0));
  ShowDispSysMsg show;
  EXPECT_EQ(show.GetWnd(), nullptr);
  const std::vector<CString> first = {GBK("放假通知"), GBK("元旦放假三天，1月4日正常上班。"), "2026-01-05 17:00:00",
                                      GBK("行政部")};
  ASSERT_TRUE(show.ShowSysMsgWnd(first, &owner));
  ASSERT_NE(show.GetWnd(), nullptr);
  EXPECT_TRUE(show.GetWnd()->IsWindowVisible());
  EXPECT_EQ(first.size(), 4u);  // the list stays the caller's, as it was

  show.GetWnd()->CloseWnd();
  EXPECT_FALSE(show.GetWnd()->IsWindowVisible());
  // A short list: the missing texts are empty.
  ASSERT_TRUE(show.ShowSysMsgWnd({GBK("停电通知"), GBK("本周六 9:00-12:00 办公楼停电检修，请提前保存文件。")}, &owner));
  EXPECT_TRUE(show.GetWnd()->IsWindowVisible());
  const auto& shown = show.GetWnd()->GetMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, GBK("放假通知"));
  EXPECT_EQ(shown[0].signer, GBK("行政部"));
  EXPECT_EQ(shown[1].title, GBK("停电通知"));
  EXPECT_TRUE(shown[1].time.IsEmpty());

  const std::string folder = std::string(TARNEX_ARTEFACT_DIR);
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(show.GetWnd()->GetSafeHwnd(), folder + "/system_messages.png"));
  owner.DestroyWindow();
}

}  // namespace
