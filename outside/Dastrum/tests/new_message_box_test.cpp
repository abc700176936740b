#include "outside/Dastrum/new_message_box.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/tray.h"
#include "platform/ui/winuser_ext.h"

namespace {

using define_by_wmk::ChatMsg;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

ChatMsg Msg(const char* kind, const char* sender, const char* time, const char* text, const char* senderId = "") {
  ChatMsg msg;
  msg.kind = kind;
  msg.senderAccount = sender;
  msg.senderId = senderId;
  msg.time = time;
  msg.message = text;
  return msg;
}

// GBK bytes of a UTF-8 text.
const char* G(const char* utf8) { return platform::text::GbkText(utf8); }

void PumpMessages() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

// The main window as far as the pop-up sees it: it takes WM_OPEN_MSG_BY_KEY
// and makes the pop-up when the queue asks for it.
class OwnerWindow : public CWnd {
 public:
  OwnerWindow() {
    OnMessage(WM_OPEN_MSG_BY_KEY, [this](WPARAM wParam, LPARAM) {
      std::unique_ptr<CString> key(reinterpret_cast<CString*>(wParam));
      opened.push_back(key->GetString());
      return LRESULT{0};
    });
    OnMessage(WM_CREATE_NOTICE_POPUP, [this](WPARAM, LPARAM) {
      return reinterpret_cast<LRESULT>(queue != nullptr ? queue->MsgCreateDastrum() : nullptr);
    });
  }
  std::vector<std::string> opened;
  MsgBoxManage* queue = nullptr;
};

class NewMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetDisplaySize(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(owner_.CreateEx(0, "", "main", WS_POPUP, 0, 0, 300, 600, nullptr, 0));
    queue_ = std::make_unique<MsgBoxManage>(&owner_);
    owner_.queue = queue_.get();
  }
  void TearDown() override {
    platform::ui::SetHeadlessTray(true);
    platform::ui::SetWorkArea(RECT{});
    owner_.queue = nullptr;
    queue_.reset();
  }

  void QueueSome() {
    queue_->CreateMsgBox("8001#9000?17", Msg("2", GBK("张三"), "2024-05-01 09:30:15", GBK("下午的会议改到三点")), true);
    queue_->CreateMsgBox("8001#9000?17", Msg("2", GBK("张三"), "2024-05-01 09:31:02", GBK("会议室在三楼\r\n记得带电脑")), true);
    queue_->CreateMsgBox("3021?1", Msg("52", GBK("李四"), "2024-05-01 09:32:40", GBK("周报已经发到群里了")), GBK("研发部"), true);
    queue_->CreateMsgBox("8002#9000?18", Msg("7", GBK("王五"), "2024-05-01 09:35:00", GBK("王五请求添加您为好友")), GBK("系统消息"), false);
    queue_->CreateMsgBox("8003#9000?19?61", Msg("61", GBK("赵六"), "2024-05-01 09:36:12", GBK("邀请您进行语音通话")), true);
  }

  OwnerWindow owner_;
  std::unique_ptr<MsgBoxManage> queue_;
};

TEST_F(NewMessageBoxTest, ShowsTheUnreadNoticesAtTheBottomRightAndSavesAPicture) {
  CRect rect;
  EXPECT_FALSE(queue_->GetMsgRect(&rect));
  QueueSome();
  queue_->DisplayMsgBox(true);
  ASSERT_TRUE(queue_->GetMsgRect(&rect));
  EXPECT_EQ(rect.right, kScreenWidth);
  EXPECT_EQ(rect.bottom, kScreenHeight);
  EXPECT_EQ(rect.Height(), CNewMessageBox::kCaptionHeight + 4 * CNewMessageBox::kRowHeight);

  CNewMessageBox* popup = queue_->MsgCreateDastrum();
  const auto& rows = popup->GetRows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, CString(GBK("张三")));
  EXPECT_EQ(rows[0].time, CString("09:31"));
  EXPECT_EQ(rows[0].text, CString(GBK("会议室在三楼")));
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[1].name, CString(GBK("研发部")));
  EXPECT_EQ(rows[1].sender, CString(GBK("李四")));

  const std::string path =
      (std::filesystem::path(::testing::TempDir()) / "dastrum_new_message_box.png").string();
  ASSERT_TRUE(platform::gdi::SaveWindowTreePng(popup->GetSafeHwnd(), path)) << path;
  std::printf("pop-up picture: %s\n", path.c_str());
  CClientDC dc(popup);
  EXPECT_EQ(dc.GetPixel(rect.Width() / 2, 2), RGB(52, 120, 196));  // caption band

  queue_->DisplayMsgBox(false);
  EXPECT_FALSE(queue_->GetMsgRect(&rect));
}

TEST_F(NewMessageBoxTest, AClickedRowAsksTheOwnerToOpenItsSymbol) {
  QueueSome();
  queue_->DisplayMsgBox(true);
  CNewMessageBox* popup = queue_->MsgCreateDastrum();
  const CRect row = popup->RowRect(1);
  platform::ui::InjectClick(popup->GetSafeHwnd(), 40, row.top + 10);
  platform::ui::InjectClick(popup->GetSafeHwnd(), 40, 5);  // the caption opens nothing
  PumpMessages();
  EXPECT_EQ(owner_.opened, std::vector<std::string>{"3021?1"});
}

// Where the desktop has no tray, a notice that arrives live (on a receive
// thread) shows the pop-up by itself at the corner of the work area (above
// a panel along the screen's bottom), without taking the keyboard; a
// replayed one does not, nor does any where a tray shows the icon to rest
// on.
TEST_F(NewMessageBoxTest, ALiveNoticeShowsThePopupByItselfOnlyWithoutATray) {
  constexpr int kPanelHeight = 40;
  platform::ui::SetWorkArea(RECT{0, 0, kScreenWidth, kScreenHeight - kPanelHeight});
  struct Case {
    bool tray;
    bool live;
    bool shown;
  };
  for (const Case c : {Case{true, true, false}, Case{false, false, false}, Case{false, true, true}}) {
    platform::ui::SetHeadlessTray(c.tray);
    owner_.queue = nullptr;
    queue_ = std::make_unique<MsgBoxManage>(&owner_);
    owner_.queue = queue_.get();
    std::thread receive([&] {
      queue_->CreateMsgBox("8001#9000?17", Msg("2", GBK("张三"), "2024-05-01 09:30:15", GBK("在吗")), c.live);
    });
    receive.join();
    PumpMessages();
    CRect rect;
    ASSERT_EQ(queue_->GetMsgRect(&rect), c.shown) << c.tray << c.live;
    if (!c.shown) continue;
    EXPECT_EQ(rect.right, kScreenWidth);
    EXPECT_EQ(rect.bottom, kScreenHeight - kPanelHeight);
    EXPECT_NE(::GetForegroundWindow(), queue_->MsgCreateDastrum()->GetSafeHwnd());
    // Read elsewhere (the hot key, a panel): it goes with its last notice.
    queue_->DelFromMsgQueue("8001#9000?17", 2);
    PumpMessages();
    EXPECT_FALSE(queue_->GetMsgRect(&rect));
  }
}

TEST_F(NewMessageBoxTest, FollowsChangesFromOtherThreadsAndHidesWhenEmpty) {
  queue_->DisplayMsgBox(true);  // shown empty
  CNewMessageBox* popup = queue_->MsgCreateDastrum();
  EXPECT_TRUE(popup->GetRows().empty());

  std::thread receive([this] {
    for (int i = 0; i < 8; ++i) {
      CString symbol;
      symbol.Format("%d?1", 100 + i);
      queue_->CreateMsgBox(symbol, Msg("2", "x", "", "hello"), true);
    }
  });
  receive.join();
  PumpMessages();
  EXPECT_EQ(popup->GetRows().size(), 8u);
  CRect rect;
  ASSERT_TRUE(queue_->GetMsgRect(&rect));
  EXPECT_EQ(rect.Height(), CNewMessageBox::kCaptionHeight +
                               CNewMessageBox::kMaxRows * CNewMessageBox::kRowHeight +
                               CNewMessageBox::kFooterHeight);
  EXPECT_EQ(rect.bottom, kScreenHeight);

  while (auto item = queue_->GetAMsg()) queue_->DelFromMsgQueue(item->symbol, item->kind);
  PumpMessages();
  EXPECT_FALSE(queue_->GetMsgRect(&rect));
}

// The rows name persons and groups as their chat windows do, from the
// user's store: a group line's row by its group and its sender, offline
// files and an offline group line by their sender, a person by his name
// even when the notice came with the low 32 bits of his id only; a picture
// shows as "[图片]". Who the store does not know keeps his account.
class NoticeNamesTest : public NewMessageBoxTest {
 protected:
  void SetUp() override {
    NewMessageBoxTest::SetUp();
    folder_ = std::filesystem::path(::testing::TempDir()) / ("dastrum_names_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    platform::settings::SetValue("protect_key_file", (folder_ / "protect.key").string());
    platform::settings::SetValue("program_folder", folder_.string() + "/");
    std::vector<CString> args = {(folder_ / "tnkPerson.db").string().c_str(), "0", "#1000"};
    ManageDb front(store_);
    ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
    std::string sql = "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC) VALUES (1, '80001#1000', 'HX');";
    for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>>{
             {"1003", "李娜"}, {"1004", "刘强"}, {"6000000002", "钱多多"}}) {
      sql += std::string("INSERT INTO YGJBXX (ID, SSBOSSh, YGXM) VALUES (") + id + ", '80001#1000', '" + G(name) +
             "');INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (" + id + ", '80001#1000', 'e" + id + "');";
    }
    for (const auto& [number, name] : std::vector<std::pair<const char*, const char*>>{
             {"600001", "研发讨论组"}, {"600002", "销售周会"}, {"600004", "读书会"}}) {
      sql += std::string("INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ) VALUES (") + number + ", '" + G(name) + "', '" +
             number + "', 1);";
    }
    for (const auto& [number, id] : std::vector<std::pair<const char*, const char*>>{
             {"600001", "1004"}, {"600002", "1003"}, {"600004", "6000000002"}}) {
      sql += std::string("INSERT INTO LMCB (YGID, CYLX, LMBZMC, BOSSH, LWBBZ, LMH) VALUES (") + id +
             ", 2, '', '80001#1000', 1, '" + number + "');";
    }
    ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH)) << sql;
    queue_->SetDb(&store_);
  }
  void TearDown() override {
    NewMessageBoxTest::TearDown();
    store_.GetSqliteDb().CloseDatabase();
    platform::settings::ClearOverrides();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const NoticeRow* Row(const char* symbol) {
    for (const NoticeRow& row : queue_->MsgCreateDastrum()->GetRows()) {
      if (row.symbol == CString(symbol)) return &row;
    }
    ADD_FAILURE() << "no row " << symbol;
    return nullptr;
  }

  std::filesystem::path folder_;
  Dorvane store_;
};

TEST_F(NoticeNamesTest, RowsNamePersonsAndGroupsAsTheirChatWindowsDo) {
  const char* kAccount = "80001#1000";
  const char* kTime = "2026-01-05 19:02:00";
  // A group line while the group's window is closed: no title.
  queue_->CreateMsgBox("600001?1", Msg("52", kAccount, kTime, GBK("新版本的测试包已经上传"), "1004"), true);
  // An offline group line and offline files, titled as the replay titles them.
  queue_->CreateMsgBox("600002?1", Msg("52", kAccount, kTime, GBK("周报"), "1003"), GBK("销售周会"), false);
  queue_->CreateMsgBox("80001#1000?1003?65", Msg("65", kAccount, kTime, GBK("评审材料.docx"), "1003"),
                       GBK("离线文件"), false);
  // A picture while the chat is closed.
  queue_->CreateMsgBox("80001#1000?1004", Msg("2", kAccount, kTime, "<IMG>cyan_check.png</IMG>", "1004"), true);
  // A person whose id needs 32 bits or more: the key and the first message
  // as received (the low 32 bits), the second with his whole id.
  queue_->CreateMsgBox("80001#1000?1705032706", Msg("2", kAccount, kTime, GBK("在吗"), "1705032706"), true);
  queue_->CreateMsgBox("80001#1000?1705032706",
                       Msg("2", kAccount, kTime, GBK("看<IMG>a.png</IMG>这个"), "6000000002"), true);
  // His group line, as received.
  queue_->CreateMsgBox("600004?1", Msg("52", kAccount, kTime, GBK("好书"), "1705032706"), true);
  // Someone the store does not know.
  queue_->CreateMsgBox("80009#1000?77", Msg("2", "80009#1000", kTime, GBK("你好"), "77"), true);

  struct Case {
    const char* symbol;
    const char* name;
    const char* sender;
    const char* text;
  };
  const Case cases[] = {
      {"600001?1", "研发讨论组", "刘强", "新版本的测试包已经上传"},
      {"600002?1", "销售周会", "李娜", "周报"},
      {"80001#1000?1003?65", "离线文件", "李娜", "评审材料.docx"},
      {"80001#1000?1004", "刘强", "", "[图片]"},
      {"80001#1000?1705032706", "钱多多", "", "看[图片]这个"},
      {"600004?1", "读书会", "钱多多", "好书"},
      {"80009#1000?77", "80009#1000", "", "你好"},
  };
  queue_->DisplayMsgBox(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const NoticeRow* row = Row(c.symbol);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, CString(G(c.name)));
    EXPECT_EQ(row->sender, CString(G(c.sender)));
    EXPECT_EQ(row->text, CString(G(c.text)));
  }
}

}  // namespace
