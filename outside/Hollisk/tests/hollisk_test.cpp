// The chat history viewer on a real keyed per-user database, run modally
// as the client runs it, with a person's hand scripted through the modal
// hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "local_store/dorvane.h"
#include "outside/Estrivel/tests/chat_view_reading.h"
#include "outside/Hollisk/hollisk.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

// The descriptor of a bold red 黑体 of 10 points.
const char* RedBold() {
  static const CString text = CString("60<|||>255<|||>1<|||>-402653169<|||>200<|||>0<|||>") + GBK("黑体") +
                              "<|||>2<|||>86<|||>";
  return text.GetString();
}

class HolliskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("hollisk_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    platform::settings::SetValue("protect_key_file", (folder_ / "protect.key").string());
    platform::settings::SetValue("program_folder", folder_.string() + "/");
    std::vector<CString> args = {(folder_ / "tnkPerson.db").string().c_str(), "0", "#9000"};
    ManageDb front(store_);
    ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
    // The user 张三 (17), his colleagues 李四 (18) and 王五 (19).
    Exec(std::string("INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (17, '8001#9000', '") + GBK("张三") + "');"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (17, '8001#9000', 'zs');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (18, '8002#9000', '" + GBK("李四") + "');"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (18, '8002#9000', 'ls');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (19, '8003#9000', '" + GBK("王五") + "');"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (19, '8003#9000', 'ww');");
    self_.userId = 17;
    self_.name = GBK("张三");
    self_.account = "8001#9000";
    self_.employeeNumber = "zs";
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    store_.GetSqliteDb().CloseDatabase();
    platform::settings::ClearOverrides();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Exec(const std::string& sql) { ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH)) << sql; }

  // One chat-log row as the main window writes it.
  void Write(const char* fromAccount, const char* fromId, const char* toAccount, const char* toId,
             const std::string& time, const std::string& text, const char* kind = "2",
             const char* font = "") {
    std::vector<CString> row = {fromAccount, fromId, toAccount, toId, font, time.c_str(), text.c_str(), kind, "0"};
    int result = -1;
    RecordSet* rows = store_.ExeOrder(SO_WriteChatMsg, &row, result);
    store_.GetSqliteDb().FreeRecordSet(rows);
    ASSERT_EQ(result, 0);
  }

  // Runs the viewer modally; `look` gets it while it shows.
  INT_PTR Run(CHollisk& viewer, const std::function<void(CHollisk&)>& look) {
    platform::ui::SetModalHook([&look](HWND hwnd) {
      auto* shown = static_cast<CHollisk*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(shown, nullptr);
      look(*shown);
      shown->GetDlgItem(CHollisk::kCloseId)->SendMessage(BM_CLICK);
    });
    return viewer.DoModal();
  }

  // A viewer set up as the friend list sets it up.
  void SetUpViewer(CHollisk& viewer, int kind, const char* id, const char* account) {
    viewer.setLocatDb(&store_);
    viewer.setSelfInfo(self_, false);
    viewer.setParentDlg(nullptr);
    viewer.m_nChatKind = kind;
    viewer.m_strId = id;
    viewer.m_strAccount = account;
    viewer.m_nFlag = 1;
    viewer.ReClickRightKey();
  }

  fs::path folder_;
  Dorvane store_;
  define_by_wmk::UserSelfInfo self_;
};

std::string Time(int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-05-01 09:%02d:00", minute);
  return text;
}

TEST_F(HolliskTest, ListsAPersonsRowsNewestPageFirstAndPagesBack) {
  for (int i = 1; i <= 25; ++i) {
    const bool mine = i % 2 == 1;
    Write(mine ? "8001#9000" : "8002#9000", mine ? "17" : "18", mine ? "8002#9000" : "8001#9000",
          mine ? "18" : "17", Time(i), "m" + std::to_string(i), "2", i == 25 ? RedBold() : "");
  }
  Write("8001#9000", "17", "8003#9000", "19", Time(30), "to someone else");
  Write("8001#9000", "17", "8002#9000", "18", Time(31), "trade", "68");

  CHollisk viewer;
  SetUpViewer(viewer, 1, "18", "8002#9000");
  const INT_PTR result = Run(viewer, [](CHollisk& shown) {
    EXPECT_TRUE(shown.IsWindowVisible());
    EXPECT_EQ(shown.GetTotal(), 25);
    EXPECT_EQ(shown.GetPageCount(), 2);
    const auto& rows = shown.GetRows();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().text, CString("m6"));
    EXPECT_EQ(rows.back().text, CString("m25"));
    EXPECT_EQ(rows.back().time, CString(Time(25).c_str()));
    EXPECT_EQ(rows.back().sender, CString(GBK("张三")));
    EXPECT_TRUE(rows.back().own);
    EXPECT_EQ(rows.back().font.crTextColor, 255u);  // the row's own font
    EXPECT_EQ(rows[0].sender, CString(GBK("李四")));
    EXPECT_FALSE(rows[0].own);
    EXPECT_EQ(shown.GetView().GetItems().size(), 20u);
    EXPECT_EQ(shown.GetHeading(), CString(GBK("与 李四 的消息记录    共 25 条, 第 2/2 页")));

    shown.GetDlgItem(CHollisk::kOlderId)->SendMessage(BM_CLICK);
    ASSERT_EQ(shown.GetRows().size(), 5u);
    EXPECT_EQ(shown.GetRows().front().text, CString("m1"));
    EXPECT_FALSE(shown.GetDlgItem(CHollisk::kOlderId)->IsWindowEnabled());
    shown.GetDlgItem(CHollisk::kNewerId)->SendMessage(BM_CLICK);
    EXPECT_EQ(shown.GetRows().size(), 20u);
  });
  EXPECT_EQ(result, IDCANCEL);

  // The trade rows of the same pair are the partner company's history.
  CHollisk trade;
  SetUpViewer(trade, 0, "18", "8002#9000");
  Run(trade, [](CHollisk& shown) {
    ASSERT_EQ(shown.GetRows().size(), 1u);
    EXPECT_EQ(shown.GetRows()[0].text, CString("trade"));
  });
}

TEST_F(HolliskTest, ListsAGroupsRowsAndEverythingWithoutAContact) {
  const fs::path pictures = folder_ / "8001#9000~zs" / "MessageImage";
  fs::create_directories(pictures);
  platform::gdi::Canvas canvas(120, 80);
  canvas.Fill(0xFF3A7BD5u);
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(canvas, (pictures / "plan.png").string()));

  Write("8003#9000", "19", "3021", "1", Time(1), GBK("本周五前提交周报"), "52", RedBold());
  Write("8001#9000", "17", "3021", "1", Time(2), GBK("好的, 计划如下:<IMG>plan.png</IMG>"), "52");
  Write("8003#9000", "19", "3022", "1", Time(3), GBK("另一个群"), "52");
  Write("8002#9000", "18", "8001#9000", "17", Time(4), GBK("私聊"));

  CHollisk group;
  SetUpViewer(group, 2, "3021", "1");
  Run(group, [](CHollisk& shown) {
    const auto& rows = shown.GetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sender, CString(GBK("王五")));
    EXPECT_FALSE(rows[0].own);
    EXPECT_EQ(rows[1].sender, CString(GBK("张三")));
    EXPECT_TRUE(rows[1].own);
    ASSERT_EQ(shown.GetView().GetItems().size(), 2u);
    EXPECT_EQ(shown.GetView().GetItems()[1].pictures.size(), 1u);
    shown.UpdateWindow();
    fs::create_directories(TARNEX_ARTEFACT_DIR);
    const std::string path = std::string(TARNEX_ARTEFACT_DIR) + "/hollisk_group_history.png";
    ASSERT_TRUE(platform::gdi::SaveWindowTreePng(shown.GetSafeHwnd(), path));
    std::printf("history picture: %s\n", path.c_str());
    EXPECT_EQ(shown.GetView().GetDrawnPictures(), 1);
  });

  // The function button's history: no contact set, the user's chat rows as
  // the store's search finds them (person rows either way; every group row
  // of his log, the other members' lines as well as his own).
  CHollisk all;
  all.setLocatDb(&store_);
  all.setSelfInfo(self_, true);
  Run(all, [](CHollisk& shown) {
    ASSERT_EQ(shown.GetRows().size(), 4u);
    EXPECT_EQ(shown.GetTotal(), 4);
    EXPECT_EQ(shown.GetRows()[0].sender, CString(GBK("李四 → 张三")));
    EXPECT_EQ(shown.GetRows()[1].sender, CString(GBK("王五 (群消息)")));
    EXPECT_EQ(shown.GetRows()[1].text, CString(GBK("本周五前提交周报")));
    EXPECT_FALSE(shown.GetRows()[1].own);
    EXPECT_EQ(shown.GetRows()[2].sender, CString(GBK("张三 (群消息)")));
    EXPECT_TRUE(shown.GetRows()[2].own);
    EXPECT_EQ(shown.GetRows()[3].text, CString(GBK("另一个群")));
    EXPECT_EQ(shown.GetHeading().Left(12), CString(GBK("全部消息记录")));
  });

  // A contact without rows, and no store at all, list nothing.
  CHollisk empty;
  SetUpViewer(empty, 1, "19", "8003#9000");
  Run(empty, [](CHollisk& shown) {
    EXPECT_TRUE(shown.GetRows().empty());
    ASSERT_EQ(shown.GetView().GetItems().size(), 1u);
    EXPECT_EQ(shown.GetView().GetItems()[0].kind, ChatItem::kNote);
  });
  CHollisk nowhere;
  nowhere.m_nChatKind = 1;
  nowhere.m_strId = "18";
  Run(nowhere, [](CHollisk& shown) { EXPECT_EQ(shown.GetTotal(), 0); });
}

// A row taller than the viewer is read whole, down to its last line and back
// to its sender and time, with the wheel, the scroll bar and the keys; the
// rows after it too.
TEST_F(HolliskTest, EveryLineOfARowTallerThanTheViewerIsReached) {
  using chat_view_reading::Way;
  std::string text;
  for (int n = 0; n < 300; ++n) text += std::to_string(1000 + n) + GBK("这是很长的消息");  // 3,300 characters
  Write("8002#9000", "18", "8001#9000", "17", Time(1), text);
  Write("8001#9000", "17", "8002#9000", "18", Time(2), "after");
  CHollisk viewer;
  SetUpViewer(viewer, 1, "18", "8002#9000");
  Run(viewer, [](CHollisk& shown) {
    ChatView& view = shown.GetView();
    shown.UpdateWindow();
    view.UpdateWindow();
    const COLORREF peer = RGB(30, 80, 200), own = RGB(0, 128, 64);  // the headers' colours
    EXPECT_EQ(view.GetScrollPosition(), 0);
    for (Way way : {Way::kWheel, Way::kBarPages, Way::kBarDrag, Way::kKeys}) {
      SCOPED_TRACE(chat_view_reading::WayName(way));
      chat_view_reading::ReadThrough(view, way);
      // The last row's header shows at the end.
      const int last = view.GetItemTop(1) - view.GetScrollPosition();
      EXPECT_TRUE(chat_view_reading::ShowsColour(view, own, last, last + ChatView::kHeaderHeight));
      chat_view_reading::ToEnd(view, way, false);
      EXPECT_TRUE(chat_view_reading::ShowsColour(view, peer, 4, 4 + ChatView::kHeaderHeight));
    }
  });
}

}  // namespace
