// The received-system-messages window: made on the first message, each
// message added and the window shown again, the caller's list untouched;
// closing hides it and keeps the messages; a long message and the older
// ones are read whole.
#include "outside/Palvorn/show_disp_sys_msg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/Estrivel/tests/chat_view_reading.h"
#include "platform/gdi/window_canvas.h"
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

// Whatever peers send, the window keeps a bounded part of a flood, the
// newest: past kMaxMessages messages or about kMaxBytes of them, the oldest
// go.
TEST(ShowDispSysMsgTest, AFloodOfMessagesKeepsTheNewestWithinBounds) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "Owner", "", WS_POPUP, 0, 0, 200, 100, nullptr, 0));
  ShowDispSysMsg show;
  const size_t many = CSysMsgListWnd::kMaxMessages + 20;
  for (size_t i = 0; i < many; ++i) ASSERT_TRUE(show.ShowSysMsgWnd({CString(std::to_string(i).c_str())}, &owner));
  const auto& shown = show.GetWnd()->GetMessages();
  ASSERT_EQ(shown.size(), CSysMsgListWnd::kMaxMessages);
  EXPECT_EQ(shown.front().title, "20");
  EXPECT_EQ(shown.back().title, CString(std::to_string(many - 1).c_str()));

  const CString mega(std::string(1u << 20, 'x').c_str());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(show.ShowSysMsgWnd({CString(std::to_string(i).c_str()), mega}, &owner));
  EXPECT_LE(show.GetWnd()->HeldBytes(), CSysMsgListWnd::kMaxBytes);
  EXPECT_GE(show.GetWnd()->HeldBytes(), CSysMsgListWnd::kMaxBytes - (2u << 20));
  EXPECT_EQ(show.GetWnd()->GetMessages().back().title, "19");
  owner.DestroyWindow();
}

// The window's pixels, row by row.
std::vector<platform::gdi::Pixel> Pixels(CWnd& wnd) {
  wnd.UpdateWindow();
  std::vector<platform::gdi::Pixel> pixels;
  const platform::gdi::Canvas* canvas = platform::gdi::FindWindowCanvas(wnd.GetSafeHwnd());
  if (canvas == nullptr) return pixels;
  for (int y = 0; y < canvas->Height(); ++y) pixels.insert(pixels.end(), canvas->Row(y), canvas->Row(y) + canvas->Width());
  return pixels;
}

// A message longer than the window (3,000 characters), and the older ones
// below it, are read to the end and back with the wheel, the scroll bar
// and the keys; a new message shows at the top.
TEST(ShowDispSysMsgTest, EveryLineOfALongMessageAndEveryOlderOneIsReached) {
  using chat_view_reading::Way;
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "Owner", "", WS_POPUP, 0, 0, 200, 100, nullptr, 0));
  ShowDispSysMsg show;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(show.ShowSysMsgWnd({GBK("旧通知"), GBK("较早的系统消息。"), "2026-01-05 17:00:00", GBK("行政部")}, &owner));
  }
  std::string text;
  for (int n = 0; n < 300; ++n) text += std::to_string(1000 + n) + GBK("这是很长的通知");
  ASSERT_TRUE(show.ShowSysMsgWnd({GBK("长通知"), CString(text.c_str()), "2026-01-06 09:00:00", GBK("行政部")}, &owner));
  CSysMsgListWnd& wnd = *show.GetWnd();
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.GetScrollPosition(), 0);
  const std::vector<platform::gdi::Pixel> newest = Pixels(wnd);
  for (Way way : {Way::kWheel, Way::kBarPages, Way::kBarDrag, Way::kKeys}) {
    chat_view_reading::ReadThrough(wnd, way);
    EXPECT_FALSE(Pixels(wnd) == newest) << chat_view_reading::WayName(way) << ": the end shows as the start";
  }
  ASSERT_TRUE(show.ShowSysMsgWnd({GBK("新通知"), GBK("最新的系统消息。"), "2026-01-06 10:00:00", GBK("行政部")}, &owner));
  EXPECT_EQ(show.GetWnd()->GetScrollPosition(), 0);
  owner.DestroyWindow();
}

}  // namespace
