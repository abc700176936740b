// A chat window on a live display (Xvfb) whose received picture is saved by
// another thread while the history paints: the file comes between the paint
// looking for it and drawing the message. The screen ends showing the
// picture whole at the bottom of the history, equal to the window's
// canvases and to what a whole repaint draws. A message taller than the
// history is read on the screen from its sender and time to its end with
// the wheel, the keys and the scroll bar's thumb.
#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "outside/Estrivel/base_estrivel.h"
#include "outside/Estrivel/show_estrivel.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/image_files.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "protocol/shared_records.h"
#include "protocol/window_messages.h"

// Last: Xlib's macros would clash with the headers above.
#include "platform/x11/tests/live_test_util.h"

namespace {

namespace fs = std::filesystem;
using platform::x11::testing::LiveTest;

class ChatPictureLiveTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = fs::path(::testing::TempDir()) / ("chat_picture_live_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    platform::settings::SetValue("program_folder", folder_.string() + "/");
    ASSERT_TRUE(owner_.CreateEx(0, "", "main", WS_POPUP, 0, 0, 200, 200, nullptr, 0));
  }
  void TearDown() override {
    platform::gdi::SetImageFileHook(nullptr);
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    if (owner_.GetSafeHwnd() != nullptr) owner_.DestroyWindow();
    platform::settings::ClearOverrides();
    LiveTest::TearDown();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  CWnd owner_;
};

// The pixels of `colour` the screen shows in the window's history.
int ShownOnScreen(const platform::gdi::Canvas& screen, const CRect& history, platform::gdi::Pixel colour) {
  int n = 0;
  for (int y = std::max<LONG>(0, history.top); y < std::min<LONG>(history.bottom, screen.Height()); ++y) {
    for (int x = std::max<LONG>(0, history.left); x < std::min<LONG>(history.right, screen.Width()); ++x) {
      n += (screen.At(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
  }
  return n;
}

TEST_F(ChatPictureLiveTest, APictureWhoseFileComesWhileTheHistoryPaintsEndsWholeOnTheScreen) {
  constexpr int kWidth = 100, kHeight = 120;
  const platform::gdi::Pixel red = 0xFFDC1E1Eu;
  ShowEstrivel().SetEstrivelTopLeftToZero();
  BaseEstrivel* window = ShowEstrivel().ShowWnd("80001#1000?1004", nullptr, true, &owner_, ShowEstrivel::kPersonChat);
  ASSERT_NE(window, nullptr);
  define_by_wmk::UserSelfInfo self;
  self.userId = 1001;
  self.name = GBK("张伟");
  self.account = "80001#1000";
  self.employeeNumber = "1";
  window->SendMessage(WM_CHAT_WINDOW_INIT, reinterpret_cast<WPARAM>(&self), kInitSelfInfo);
  ASSERT_TRUE(ScreenMatches(*window, "chat_picture_open"));

  define_by_wmk::ChatMsg msg;
  msg.senderAccount = "80001#1000";
  msg.senderId = "1004";
  msg.time = "2024-05-01 09:32:45";
  msg.message = "<IMG>red.png</IMG>";
  msg.kind = "2";
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  // The history has looked for the file once and waits for its paint; the
  // file comes as that paint looks for it the second time.
  int looked = 0;
  platform::gdi::SetImageFileHook([&](const std::string& path, bool read) {
    if (read || fs::path(path).filename() != "red.png" || ++looked != 2) return;
    platform::gdi::Canvas picture(kWidth, kHeight);
    picture.Fill(red);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(platform::gdi::SaveCanvasPng(picture, path));
  });
  CRect history;
  window->GetHistory().GetWindowRect(&history);
  window->ScreenToClient(&history);
  EXPECT_TRUE(PumpUntil([&] { return ShownOnScreen(Screen(*window), history, red) == kWidth * kHeight; }))
      << ShownOnScreen(Screen(*window), history, red) << " of " << kWidth * kHeight;
  EXPECT_TRUE(ScreenMatches(*window, "chat_picture_came"));
  const platform::gdi::Canvas shown = Screen(*window);
  window->GetHistory().Invalidate();
  ASSERT_TRUE(ScreenMatches(*window, "chat_picture_whole"));
  EXPECT_TRUE(shown == Screen(*window));
}

TEST_F(ChatPictureLiveTest, AMessageTallerThanTheHistoryIsReadOnTheScreen) {
  ShowEstrivel().SetEstrivelTopLeftToZero();
  BaseEstrivel* window = ShowEstrivel().ShowWnd("80001#1000?1004", nullptr, true, &owner_, ShowEstrivel::kPersonChat);
  ASSERT_NE(window, nullptr);
  define_by_wmk::UserSelfInfo self;
  self.userId = 1001;
  self.name = GBK("张伟");
  self.account = "80001#1000";
  self.employeeNumber = "1";
  window->SendMessage(WM_CHAT_WINDOW_INIT, reinterpret_cast<WPARAM>(&self), kInitSelfInfo);
  std::string text;
  for (int n = 0; n < 300; ++n) text += std::to_string(1000 + n) + GBK("这是很长的消息");  // 3,300 characters
  define_by_wmk::ChatMsg msg;
  msg.senderAccount = "80001#1000";
  msg.senderId = "1004";
  msg.time = "2024-05-01 09:32:45";
  msg.message = text.c_str();
  msg.kind = "2";
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  ChatView& history = window->GetHistory();
  ASSERT_TRUE(PumpUntil([&] { return history.GetScrollBar().IsWindowVisible(); }));
  CRect client;
  history.GetClientRect(&client);
  const int end = history.GetContentHeight() - client.Height();
  ASSERT_GT(end, client.Height());
  EXPECT_EQ(history.GetScrollPosition(), end);
  CRect place;  // the history in the window's client area
  history.GetWindowRect(&place);
  window->ScreenToClient(&place);
  const platform::gdi::Pixel header = 0xFF1E50C8u;  // another's sender and time
  const CRect headerRows(place.left, place.top + 4, place.right, place.top + 4 + ChatView::kHeaderHeight);
  EXPECT_EQ(ShownOnScreen(Screen(*window), headerRows, header), 0);

  // The wheel up over the history, a notch at a time, to its start.
  const POINT middle = ScreenPoint(history.GetSafeHwnd(), client.Width() / 2, client.Height() / 2);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(middle.x), std::to_string(middle.y)}));
  int last = end;
  for (int notch = 0; notch < 200 && history.GetScrollPosition() > 0; ++notch) {
    ASSERT_TRUE(Xdotool({"click", "4"}));
    ASSERT_TRUE(PumpUntil([&] { return history.GetScrollPosition() < last; }));
    EXPECT_LE(last - history.GetScrollPosition(), client.Height());
    last = history.GetScrollPosition();
  }
  EXPECT_EQ(history.GetScrollPosition(), 0);
  EXPECT_TRUE(PumpUntil([&] { return ShownOnScreen(Screen(*window), headerRows, header) > 0; }));
  EXPECT_TRUE(ScreenMatches(*window, "long_message_start"));

  // A click gives the history the keys: Ctrl+End, then PageUp.
  ASSERT_TRUE(ClickAt(middle));
  ASSERT_TRUE(Xdotool({"key", "ctrl+End"}));
  EXPECT_TRUE(PumpUntil([&] { return history.GetScrollPosition() == end; }));
  ASSERT_TRUE(Xdotool({"key", "Prior"}));
  EXPECT_TRUE(PumpUntil([&] { return history.GetScrollPosition() == end - (client.Height() - ChatView::kScrollLine); }));

  // The scroll bar's thumb dragged to the top.
  ChatScrollBar& bar = history.GetScrollBar();
  const CPoint thumb = bar.GetThumbRect().CenterPoint();
  const POINT from = ScreenPoint(bar.GetSafeHwnd(), thumb.x, thumb.y);
  const POINT to = ScreenPoint(bar.GetSafeHwnd(), thumb.x, -200);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1", "mousemove",
                       std::to_string(to.x), std::to_string(to.y), "mouseup", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return history.GetScrollPosition() == 0; }));
  EXPECT_TRUE(ScreenMatches(*window, "long_message_dragged"));
}

}  // namespace
