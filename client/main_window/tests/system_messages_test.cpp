// System messages, server notices and the deal window: a system message is
// logged and shown once, live or replayed; offline notices are logged once
// each and shown unless the user sent them, their scope leaves him out or
// they are not later than the reference time; a server notice of every code
// is queued with its deal text; opening one shows its page in the deal
// window (buying or selling by its direction), one window at a time, and a
// notice whose address is no web page opens nothing; the platform links'
// modules open in the deal window with their preselection.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/main_window/panel_factory.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/panels/modules/jq_and_ozt_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Pellomar/docket_msg_wnd.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/process/process.h"

namespace main_wnd_test {
namespace {

// The main window as a bare window; a test gives it the platform-links
// panel.
class NoticeWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  void AddPlatformLinks() { m_Panels.platformLinks = panel_factory::MakePlatformLinksPanel(*this); }
  void RemovePlatformLinks() { m_Panels.platformLinks.reset(); }
};

std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }
std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

std::string Fields(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) body += platform::text::Utf8ToGbk(field) + Sep();
  return body;
}

class SystemMessagesTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    wnd_ = std::make_unique<NoticeWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    platform::process::ClearDesktopOpenRequests();
    yarrick::TakeCalls();
  }
  void TearDown() override {
    if (CDocketMsgWnd* deal = wnd_->GetDealWnd()) ::SendMessage(deal->GetSafeHwnd(), WM_CLOSE, 0, 0);
    EndWindow(*wnd_);
    wnd_.reset();
    for (CString* row : g_DealInfoRows) delete[] row;
    g_DealInfoRows.clear();
    g_SelfInfo.noticeTime.Empty();
    CreateWnd::SetFailCreate(false);
    MainWndFixture::TearDown();
  }

  static void AddDealRows(int count) {
    for (int i = 0; i < count; ++i) {
      auto* row = new CString[3];
      row[0].Format("%d", i + 1);
      row[1] = G(i == 0 ? "采购订单" : "销售订单");
      row[2] = "http://127.0.0.1/deal";
      g_DealInfoRows.push_back(row);
    }
  }
  static void AddModule(const std::string& code, const std::string& name, const std::string& url) {
    CSqliteDb& db = g_LogInfoDb.GetSqliteDb();
    ASSERT_EQ(0, db.ExeSql("INSERT INTO GNBMB (GNBM, GNMC, URLDZ, GGSJ, GNTB) VALUES ('" + code + "', '" +
                               platform::text::Utf8ToGbk(name) + "', '" + url + "', '2026-01-05 09:00:00', '')",
                           EXE_SQL_WAY_INSERT));
    CString id;
    id.Format("%lld", static_cast<long long>(kSelfId));
    ASSERT_EQ(
        0, db.ExeSql("INSERT INTO YGQXB (YGID, GNBM) VALUES (" + id.str() + ", '" + code + "')", EXE_SQL_WAY_INSERT));
  }

  // The messages the received-system-messages window shows, as "title|text".
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    if (wnd_->GetSysMsgList() == nullptr || wnd_->GetSysMsgList()->GetWnd() == nullptr) return shown;
    for (const auto& m : wnd_->GetSysMsgList()->GetWnd()->GetMessages()) {
      shown.push_back(Utf8(m.title) + "|" + Utf8(m.text));
    }
    return shown;
  }
  bool WaitShown(size_t count) {
    return PumpUntil([&] { return Shown().size() >= count; });
  }
  // Handles the posts the receive threads left, then says what shows.
  std::vector<std::string> ShownNow() {
    PumpUntil([] { return false; }, 50);
    return Shown();
  }
  static RecordSet SystemRows() { return Rows("SELECT FSDWID, FSRID, FSSJ, XXLR, SFYD FROM XXGLB WHERE XXLX = 3"); }

  void Notice(int code, const std::vector<std::string>& fields, int replay = 0) {
    CString body = Fields(fields).c_str();
    CString account = kPeer;
    __int64 id = kPeerId;
    wnd_->OnServerNotice(body, account, id, code, replay);
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") texts.push_back(Utf8(call.argument));
    }
    return texts;
  }

  std::unique_ptr<NoticeWnd> wnd_;
};

// ---- system messages -------------------------------------------------------------

TEST_F(SystemMessagesTest, ASystemMessageIsLoggedAndShownOnceLiveAndOnceReplayed) {
  CString body = Fields({"放假通知", "元旦放假三天", "2026-01-05 17:00:00", "行政部"}).c_str();
  CString account = kPeer;
  __int64 id = kPeerId;
  // Live, from the receive-dispatch thread.
  std::thread([&] { wnd_->OnSystemMessage(body, account, id, 0); }).join();
  ASSERT_TRUE(WaitShown(1));
  EXPECT_EQ(ShownNow(), std::vector<std::string>{"放假通知|元旦放假三天"});
  const RecordSet rows = SystemRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], kPeer);
  EXPECT_EQ(rows[0][1], "4294967373");
  EXPECT_EQ(rows[0][2], "2026-01-05 17:00:00");
  EXPECT_EQ(rows[0][3].str(), Gbk("元旦放假三天") + Sep() + Gbk("放假通知"));
  EXPECT_EQ(rows[0][4], "0");
  // The same message replayed from the offline store: logged again (it is
  // stored even though the same row exists) and shown again.
  std::thread([&] { wnd_->OnSystemMessage(body, account, id, 0); }).join();
  ASSERT_TRUE(WaitShown(2));
  EXPECT_EQ(ShownNow().size(), 2u);
  EXPECT_EQ(SystemRows().size(), 2u);
  EXPECT_TRUE(wnd_->GetSysMsgList()->GetWnd()->IsWindowVisible());
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(wnd_->GetSysMsgList()->GetWnd()->GetSafeHwnd(),
                                               folder + "/received_system_messages.png"));
}

// A live message names its sender by the low 32 bits of a wide id, as a
// header does: its row names him by the whole id the client knows him by.
TEST_F(SystemMessagesTest, ALiveMessageFromAWideIdIsLoggedUnderTheWholeId) {
  auto* peer = new FriendInfo;
  peer->personId = kPeerId;
  peer->enterpriseNumber = kPeer;
  g_Friends.push_back(peer);
  CString body = Fields({"放假通知", "元旦放假三天", "2026-01-05 17:00:00", "行政部"}).c_str();
  CString account = kPeer;
  __int64 id = user_id::FromHeader(user_id::ToHeader(kPeerId));
  std::thread([&] { wnd_->OnSystemMessage(body, account, id, 0); }).join();
  ASSERT_TRUE(WaitShown(1));
  const RecordSet rows = SystemRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], user_id::UserIdText(kPeerId));
}

// A message's signature line is its writer's text: the window names, beside
// it, who sent the message, as the local store knows him (by his account
// and id when it does not), live and from the offline notices alike.
TEST_F(SystemMessagesTest, ASystemMessageShowsWhoSentItBesideItsSignature) {
  {
    ManageDb db(g_UserDb);
    std::vector<CString> person = {G("研发部"), "11", user_id::UserIdText(kPeerId), G("刘强"), G("男"), "", "", "", "",
                                   kPeer, "9", "12", G("演示公司"), G("演示")};
    ASSERT_TRUE(db.ExeOrders(SO_InsertSearchPer, &person));
  }
  auto signer = [this] { return Utf8(wnd_->GetSysMsgList()->GetWnd()->GetMessages().back().signer); };
  CString body = Fields({"放假通知", "元旦放假三天", "2026-01-05 17:00:00", "王芳"}).c_str();
  CString account = kPeer;
  __int64 id = kPeerId;
  std::thread([&] { wnd_->OnSystemMessage(body, account, id, 0); }).join();
  ASSERT_TRUE(WaitShown(1));
  EXPECT_EQ(signer(), "王芳  (发送人: 刘强)");
  CString stranger = "9999#9000";
  __int64 strangerId = 5;
  std::thread([&] { wnd_->OnSystemMessage(body, stranger, strangerId, 0); }).join();
  ASSERT_TRUE(WaitShown(2));
  EXPECT_EQ(signer(), "王芳  (发送人: 9999#9000?5)");
  CString offline = Table({{"n1", kPeer, Gbk("通知"), Gbk("内容"), "", "", "", "", "2026-01-05 17:00:00",
                            user_id::UserIdText(kPeerId).str(), "1"}})
                        .c_str();
  std::thread([&] { wnd_->OnOfflineNotices(offline); }).join();
  ASSERT_TRUE(WaitShown(3));
  EXPECT_EQ(signer(), "发送人: 刘强");
}

TEST_F(SystemMessagesTest, OfflineNoticesAreLoggedOnceAndShownUnlessFilteredOut) {
  auto record = [](const std::string& id, const std::string& account, const std::string& title, const std::string& time,
                   const std::string& sender, const std::string& scope) {
    return std::vector<std::string>{id, account, Gbk(title), Gbk("内容" + id), "",   Gbk("行政部"),
                                    "", "",      time,       sender,           scope};
  };
  const std::string self = std::to_string(kSelfId);
  const std::vector<std::vector<std::string>> table = {
      record("n1", kPeer, "通知一", "2026-01-05 17:00:00", "4294967373", "1"),
      record("n2", kPeer, "自己发的", "2026-01-05 17:00:00", self, "1"),                  // his own
      record("n3", "9999#9000", "别家公司", "2026-01-05 17:00:00", "5", "0"),             // another company's only
      record("n4", "9999#9000", "广播", "2026-01-05 18:00:00", "5", "1"),                 // to everyone
      std::vector<std::string>{"n5", kPeer, "x", "", "", "", "", "", "2026-01-05", "1"},  // ten fields: skipped
  };
  CString body = Table(table).c_str();
  std::thread([&] { wnd_->OnOfflineNotices(body); }).join();
  ASSERT_TRUE(WaitShown(2));
  EXPECT_EQ(ShownNow(), (std::vector<std::string>{"通知一|内容n1", "广播|内容n4"}));
  RecordSet rows = SystemRows();
  ASSERT_EQ(rows.size(), 4u);  // every full record logged, filtered or not
  EXPECT_EQ(rows[1][4], "n2");
  // Delivered again (another sign-in's answer): not logged twice.
  std::thread([&] { wnd_->OnOfflineNotices(body); }).join();
  ShownNow();
  EXPECT_EQ(SystemRows().size(), 4u);

  // With a reference time only the later notices show; a time that is no
  // date-time is not later.
  g_SelfInfo.noticeTime = "2026-01-05 17:30:00";
  const std::vector<std::vector<std::string>> timed = {
      record("t1", kPeer, "早", "2026-01-05 17:00:00", "4294967373", "1"),
      record("t2", kPeer, "同时", "2026-01-05 17:30:00", "4294967373", "1"),
      record("t3", kPeer, "晚", "2026-01-05 17:30:01", "4294967373", "1"),
      record("t4", kPeer, "坏", "昨天", "4294967373", "1"),
      record("t5", kPeer, "坏日", "2026-02-30 18:00:00", "4294967373", "1"),
  };
  const size_t before = ShownNow().size();
  CString later = Table(timed).c_str();
  std::thread([&] { wnd_->OnOfflineNotices(later); }).join();
  ASSERT_TRUE(WaitShown(before + 1));
  const std::vector<std::string> shown = ShownNow();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(shown.back(), "晚|内容t3");
}

// ---- server notices ---------------------------------------------------------------

TEST_F(SystemMessagesTest, EveryServerNoticeCodeIsQueuedWithItsDealText) {
  std::vector<int> codes = {4097, 4098, 4099, 10049, 10072, 10079};
  for (int code = 10001; code <= 10011; ++code) codes.push_back(code);
  for (int code = 10024; code <= 10046; ++code) codes.push_back(code);
  MsgBoxManage* queue = wnd_->GetMsgBoxManage();
  int queued = 0;
  for (int code : codes) {
    SCOPED_TRACE(code);
    Notice(code, {"a&b c", "新询价[#]单", "s3", "https://t.example/n?x={$2}&y={$2}", "s5", "", "", "2"}, code % 2);
    ++queued;
    EXPECT_EQ(wnd_->UnreadServerNotices(), queued);
    const CString symbol = (std::to_string(code) + "?s3?s5").c_str();
    LockedMsgItem item = queue->GetOneMsgBySymbol(symbol, code);
    ASSERT_TRUE(item);
    EXPECT_EQ(Utf8(item->text1), "新询价&单");
    ASSERT_EQ(item->messages.size(), 1u);
    const define_by_wmk::ChatMsg& msg = *item->messages.front();
    EXPECT_EQ(Utf8(msg.message), "新询价&单");
    EXPECT_EQ(msg.kind, std::to_string(code).c_str());
    // F1 goes into the address encoded, in both places.
    const std::shared_ptr<CString> deal = wnd_->Attachments().Take<CString>(msg.extra);
    ASSERT_NE(deal, nullptr);
    EXPECT_EQ(deal->str(), "https://t.example/n?x=a%26b%20c&y=a%26b%20c" + Sep() + "2");
  }
  // No log row for server notices.
  EXPECT_TRUE(Rows("SELECT * FROM XXGLB").empty());
}

TEST_F(SystemMessagesTest, OpeningANoticeShowsItsPageInOneDealWindow) {
  AddDealRows(2);
  AddModule(kModuleJqBuy, "采购平台", "http://127.0.0.1/buy?u={$0}");
  AddModule(kModuleJqSale, "销售平台", "http://127.0.0.1/sale?u={$0}");
  wnd_->AddPlatformLinks();
  // Buying (direction 2).
  Notice(10001, {"7", "新询价单", "a", "https://trade.example/n?id={$2}", "b", "", "", "2"});
  wnd_->OpenNextUnread();
  CDocketMsgWnd* first = wnd_->GetDealWnd();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsWindowVisible());
  EXPECT_EQ(first->GetModuleCode(), kModuleJqBuy);
  EXPECT_EQ(Utf8(first->GetModuleName()), "采购平台");
  EXPECT_EQ(Utf8(first->GetPreselected()), "采购订单");
  EXPECT_EQ(first->GetAddress(), "https://trade.example/n?id=7");
  EXPECT_EQ(first->GetCalls(), (std::vector<std::string>{"SetParentWnd", "InitCbx", "SetSelfInfo", "LoadHttpAddress"}));
  EXPECT_EQ(wnd_->UnreadServerNotices(), 0);
  EXPECT_EQ(wnd_->Attachments().Size(), 0u);
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(first->GetSafeHwnd(), folder + "/deal_window_notice.png"));

  // Any other direction sells; the old window closes first.
  Notice(10024, {"8", "新订单", "c", "https://trade.example/o?id={$2}", "d", "", "", "1"});
  wnd_->OpenNextUnread();
  CDocketMsgWnd* second = wnd_->GetDealWnd();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 1);
  EXPECT_EQ(second->GetModuleCode(), kModuleJqSale);
  EXPECT_EQ(Utf8(second->GetPreselected()), "销售订单");

  // A page that is no web page opens nothing: no window, nothing for the
  // browser, the notice read.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "FILE:///x?{$2}"}) {
    SCOPED_TRACE(address);
    Notice(10002, {"9", "可疑", address, address, "e", "", "", "2"});
    wnd_->OpenNextUnread();
    EXPECT_EQ(wnd_->GetDealWnd(), second);
    EXPECT_EQ(wnd_->UnreadServerNotices(), 0);
    EXPECT_EQ(wnd_->Attachments().Size(), 0u);
  }
  EXPECT_EQ(platform::process::DesktopOpenRequests(),
            (std::vector<std::string>{"https://trade.example/n?id=7", "https://trade.example/o?id=8"}));

  // Without the platform-links panel the window is made but stays hidden.
  wnd_->RemovePlatformLinks();
  Notice(10003, {"1", "无面板", "f", "https://trade.example/p", "g", "", "", "2"});
  wnd_->OpenNextUnread();
  ASSERT_NE(wnd_->GetDealWnd(), nullptr);
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 1);
  EXPECT_EQ(wnd_->GetDealWnd()->GetCalls(), (std::vector<std::string>{"SetParentWnd", "InitCbx"}));
  EXPECT_FALSE(wnd_->GetDealWnd()->IsWindowVisible());
  EXPECT_EQ(platform::process::DesktopOpenRequests().size(), 2u);
}

TEST_F(SystemMessagesTest, ModulesOpenInTheDealWindowWithTheirPreselection) {
  AddDealRows(1);
  AddModule(kModuleJqBuy, "采购平台", "http://127.0.0.1/buy?u={$0}&e={$2}");
  AddModule(kModuleJqSale, "销售平台", "http://127.0.0.1/sale?u={$0}");
  wnd_->AddPlatformLinks();
  CJqAndOztWnd* links = wnd_->Panels().PlatformLinks();
  ASSERT_NE(links, nullptr);
  const CJqAndOztWnd::ModuleEntry* sale = links->FindModuleByCode(kModuleJqSale);
  const CJqAndOztWnd::ModuleEntry* buy = links->FindModuleByCode(kModuleJqBuy);
  ASSERT_NE(sale, nullptr);
  ASSERT_NE(buy, nullptr);
  // Only one deal row: selling has no preselection.
  EXPECT_EQ(wnd_->SendMessage(WM_OPEN_DEAL_WND, reinterpret_cast<WPARAM>(sale), 0), 0);
  ASSERT_NE(wnd_->GetDealWnd(), nullptr);
  EXPECT_TRUE(wnd_->GetDealWnd()->GetPreselected().IsEmpty());
  EXPECT_EQ(wnd_->GetDealWnd()->GetCalls(),
            (std::vector<std::string>{"SetParentWnd", "SetSelfInfo", "InitCbx", "LoadSpecialWeb(cbx)"}));
  // The user closes it: the main window lets it go.
  wnd_->GetDealWnd()->CloseWnd();
  EXPECT_EQ(wnd_->GetDealWnd(), nullptr);
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 0);
  // Without the selection box; the employee number goes in encoded.
  g_SelfInfo.employeeNumber = "7&x=1";
  EXPECT_EQ(wnd_->SendMessage(WM_OPEN_DEAL_WND, reinterpret_cast<WPARAM>(buy), 1), 0);
  g_SelfInfo.employeeNumber = "7";
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 1);
  EXPECT_EQ(wnd_->GetDealWnd()->GetCalls(),
            (std::vector<std::string>{"SetParentWnd", "SetSelfInfo", "LoadSpecialWeb"}));
  EXPECT_EQ(wnd_->GetDealWnd()->GetAddress(), "http://127.0.0.1/buy?u=4294967338&e=7%26x%3D1");
  // The factory fails: the message box, no window.
  CreateWnd::SetFailCreate(true);
  EXPECT_EQ(wnd_->SendMessage(WM_OPEN_DEAL_WND, reinterpret_cast<WPARAM>(buy), 0), -1);
  EXPECT_EQ(wnd_->GetDealWnd(), nullptr);
  EXPECT_EQ(CDocketMsgWnd::LiveCount(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"创建交易窗口失败!"});
  EXPECT_EQ(wnd_->SendMessage(WM_OPEN_DEAL_WND, 0, 0), -1);
}

}  // namespace
}  // namespace main_wnd_test
