// Chat end to end: two real clients signed in to one test messaging server
// (the demo company) at once. 张伟 (employee 1) is this process: the login
// dialog signs in and the real main window runs, so what his chat windows
// show, his notices, his tray and his keyed database are checked directly.
// 刘强 (employee 4) is the demo client in a process of its own
// (peer_client.h), chatting as its settings say and printing the chat-log
// rows it wrote. Hostile packets come from the server itself (Push), as a
// peer's relayed packet would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_files.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_client.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "protocol/wire_text.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/person.h"
#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"

namespace {

using chat_e2e::PeerClient;
using msgserver::Reply;
using startup_test::G;
using namespace protocol;
using signed_in_test::kPeerSignInWait;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;
constexpr int64_t kLiu = 1004;
constexpr char kGroupKey[] = "600001?1";  // 研发讨论组: both are members

std::string Bin() { return TARNEX_BIN_DIR; }
// A small picture to send: a sun in a blue sky.
void MakePicture(const std::string& path) {
  platform::gdi::Canvas canvas(48, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      const bool sun = (x - 32) * (x - 32) + (y - 12) * (y - 12) < 49;
      canvas.SetColour(x, y, sun ? RGB(250, 200, 40) : RGB(90 + 2 * y, 150 + y, 235));
    }
  }
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(canvas, path));
}

// The name a picture file goes by between the clients (its content name).
std::string SentName(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return chat_files::PictureNameFor(std::filesystem::path(path).filename().c_str(), bytes).str();
}

std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

// The real main window, counting the tray's flashes.
class E2eWnd : public CMainWnd {
 public:
  void OnTimer(UINT_PTR id) override {
    if (id == TrayIcon::kFlashTimer) ++flashes;
    CMainWnd::OnTimer(id);
  }
  int flashes = 0;
};

class ChatEndToEndTest : public signed_in_test::SignedInTest<E2eWnd> {
 protected:
  void TearDown() override {
    peer_.reset();
    SignedInTest::TearDown();
  }

  // 张伟 signs in; the chat-log rows after this one are the run's.
  bool SignIn() {
    if (!SignedInTest::SignIn()) return false;
    // The sign-in's own rows (its offline notices) may still wait in the
    // chat log's batch: they are written first, so the test's rows come
    // after them.
    wnd_->ChatLogRows().CommitStoredRows();
    first_row_ = g_UserDb.GetSqliteDb().GetRecordCount("SELECT COALESCE(MAX(XXWYBZ), 0) FROM XXGLB");
    return true;
  }

  // 刘强 in his own process, chatting with 张伟 as settings says
  // (DemoChat's names without the prefix, e.g. "texts=a|b").
  void StartPeer(std::vector<std::string> settings) {
    const std::filesystem::path bin = Bin();
    const std::filesystem::path peer = folder_ / "peer";
    std::filesystem::create_directories(peer);
    for (const char* item : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image", "TarnexClient.ver"}) {
      if (std::filesystem::exists(bin / item)) std::filesystem::create_symlink(bin / item, peer / item);
    }
    const std::string log = (folder_ / "peer_prepare.log").string();
    const std::vector<std::string> env = {"TARNEX_SETTING_PRIVATE_FOLDER=" + (folder_ / "private").string()};
    ASSERT_EQ(chat_e2e::RunProgram((bin / "../tools/make_boss_config").string(),
                                   {(peer / "bossConfig.db").string(), "#1000"}, env, log),
              0);
    ASSERT_EQ(chat_e2e::RunProgram((bin / "tarnex_demo_prep").string(),
                                   {"prepare", "--folder", peer.string(), "--server-port",
                                    std::to_string(server_.Port()), "--update-port", std::to_string(updates_.Port()),
                                    "--boss", "80001", "--suffix", "#1000", "--employee", "4", "--password", "demo",
                                    "--user-id", "1004"},
                                   env, log),
              0);
    std::vector<std::string> peerEnv = {env[0], "TARNEX_SETTING_PROGRAM_FOLDER=" + peer.string(),
                                        "TARNEX_SETTING_DISPLAY=headless",
                                        "TARNEX_SETTING_DEMO_CHAT_PEER=" + std::string(kAccount) + "?1001"};
    for (const std::string& setting : settings) {
      std::string name = setting.substr(0, setting.find('='));
      std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      peerEnv.push_back("TARNEX_SETTING_DEMO_CHAT_" + name + setting.substr(setting.find('=')));
    }
    peer_ = std::make_unique<PeerClient>((bin / "tarnex_demo_client").string(), peerEnv);
    ASSERT_TRUE(peer_->Started());
  }

  bool PeerReady() {
    return PumpUntil([this] { return peer_->HasLine("ready: ") || peer_->Ended(); }, kPeerSignInWait) &&
           peer_->HasLine("ready: ");
  }
  // The rows the peer reported writing, once it ended.
  std::vector<std::string> PeerLog() {
    EXPECT_TRUE(PumpUntil([this] { return peer_->Ended(); }, kPeerSignInWait)) << peer_->Output();
    EXPECT_EQ(peer_->ExitCode(), 0) << peer_->Output();
    std::vector<std::string> rows;
    for (const std::string& line : peer_->Section("chat log of ")) rows.push_back(line.substr(line.find("  ") + 2));
    return rows;
  }
  std::filesystem::path PeerPictures() const { return folder_ / "peer" / "80001#1000~4" / "MessageImage"; }

  // 张伟's chat-log rows of this run: sender id, receiver account and id,
  // kind, text (once every row handed to the chat log is written).
  RecordSet Rows() const {
    wnd_->ChatLogRows().CommitStoredRows();
    int code = 0;
    RecordSet rows;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
        "SELECT FSRID, JSDWID, JSRID, XXLX, XXLR FROM XXGLB WHERE XXWYBZ > " + std::to_string(first_row_) +
            " ORDER BY XXWYBZ",
        code);
    if (set != nullptr) rows = *set;
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return rows;
  }

  static std::vector<std::string> Shown(const BaseEstrivel* window) {
    std::vector<std::string> texts;
    for (const ChatItem& item : window->GetShownItems()) texts.push_back(Utf8(item.text));
    return texts;
  }

  static void Snapshot(HWND window, const char* name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    platform::gdi::SaveWindowTreePng(window, std::string(TARNEX_ARTEFACT_DIR) + "/" + name);
  }

  // Types into a chat window and presses its send button.
  static bool Type(BaseEstrivel* window, const std::string& utf8) {
    window->GetInput().SetWindowText(G(utf8.c_str()));
    return window->SendTypedText();
  }

  std::unique_ptr<PeerClient> peer_;
  long long first_row_ = 0;
};

// A long text: several thousand bytes, more than one datagram.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 6000; ++i) text += "第" + std::to_string(i) + "段：测试报告的内容很长。";
  return text;
}

// Texts, a long text, a picture and a group line go both ways: with the
// person's window open his messages land in it; the group's window is
// closed, so its line becomes a notice and the tray flashes, and opening
// the notice opens the group window with the line. Every row is in both
// chat logs; the picture is in both users' picture folders.
TEST_F(ChatEndToEndTest, TextsPicturesAndGroupLinesGoBothWays) {
  const std::string picture = (folder_ / "peer_photo.png").string();
  MakePicture(picture);
  StartPeer({"texts=张总好！|" + LongText(), "picture=" + picture, "group=" + std::string(kGroupKey),
             "group_text=大家好，我是刘强。", "send_after=4", "expect=4"});
  ASSERT_TRUE(PeerReady()) << peer_->Output();
  ASSERT_TRUE(SignIn());
  // His offline replay left notices flashing: the flash starts afresh.
  wnd_->SendMessage(WM_STOP_TRAY_FLASH);
  wnd_->flashes = 0;

  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(Type(window, "刘强，你好！"));
  ASSERT_TRUE(Type(window, LongText()));
  const std::string own_picture = (folder_ / "sunrise.png").string();
  MakePicture(own_picture);
  ASSERT_TRUE(window->SendPictures({CString(own_picture.c_str())}));
  define_by_wmk::ChatMsg group_line;
  group_line.font = wnd_->GetOwnChatFont();
  group_line.time = ChatLog::Now();
  group_line.message = G("各位，新版本今晚发布。");
  group_line.kind = "52";
  CString group_key = kGroupKey;
  ASSERT_EQ(wnd_->SendMessage(WM_SEND_GROUP_TEXT, reinterpret_cast<WPARAM>(&group_line),
                              reinterpret_cast<LPARAM>(&group_key)),
            0);

  const std::string sunrise = "<IMG>" + SentName(own_picture) + "</IMG>";
  const std::string peer_photo = "<IMG>" + SentName(picture) + "</IMG>";
  // 刘强 got all four and answered with his four.
  const std::vector<std::string> peer_rows = PeerLog();
  ASSERT_EQ(peer_rows.size(), 8u) << peer_->Output();
  const std::vector<std::string> expected_peer = {
      "张伟 -> 刘强: 刘强，你好！", "张伟 -> 刘强: " + LongText(), "张伟 -> 刘强: " + sunrise,
      "张伟 -> group 600001: 各位，新版本今晚发布。"};
  for (size_t i = 0; i < expected_peer.size(); ++i) {
    EXPECT_NE(peer_rows[i].find(expected_peer[i]), std::string::npos) << peer_rows[i];
  }
  EXPECT_TRUE(std::filesystem::exists(PeerPictures() / SentName(own_picture)));

  // His person messages landed in the open window, the picture file with
  // them; the group line waits as a notice and the tray flashes.
  ASSERT_TRUE(PumpUntil([&] { return Shown(window).size() >= 6; })) << Shown(window).size();
  const std::vector<std::string> shown = Shown(window);
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 3, shown.end()),
            (std::vector<std::string>{"张总好！", LongText(), peer_photo}));
  EXPECT_TRUE(std::filesystem::exists(
      platform::fs::ToNative((chat_files::MessageImageFolder() + "\\" + SentName(picture).c_str()).str())));
  ASSERT_TRUE(PumpUntil([&] {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(kGroupKey, 52);
    return item && item->messages.size() == 2 && wnd_->flashes > 0;
  }));
  EXPECT_EQ(g_ChatWindowMap.Find(kGroupKey), nullptr);
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(kGroupKey)));
  auto* group = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(kGroupKey));
  ASSERT_NE(group, nullptr);
  // With the line his offline replay queued under the same notice.
  EXPECT_EQ(Shown(group), (std::vector<std::string>{"新版本的测试包已经上传，请大家验证。", "大家好，我是刘强。"}));
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(kGroupKey, 52));
  Snapshot(window->GetSafeHwnd(), "chat_e2e_person.png");
  Snapshot(group->GetSafeHwnd(), "chat_e2e_group.png");

  // 张伟's chat log: his four, then 刘强's four, each once.
  const std::string zhang = std::to_string(kZhang);
  const std::string liu = std::to_string(kLiu);
  const RecordSet expected = {
      {zhang, kAccount, liu, "2", G("刘强，你好！")},
      {zhang, kAccount, liu, "2", G(LongText().c_str())},
      {zhang, kAccount, liu, "2", sunrise.c_str()},
      {zhang, "600001", "1", "52", G("各位，新版本今晚发布。")},
      {liu, kAccount, zhang, "2", G("张总好！")},
      {liu, kAccount, zhang, "2", G(LongText().c_str())},
      {liu, kAccount, zhang, "2", peer_photo.c_str()},
      {liu, "600001", "1", "52", G("大家好，我是刘强。")},
  };
  EXPECT_EQ(Rows(), expected);
}

// Sent while 张伟 was offline: he gets each message once, at his next
// sign-in, as notices (the picture's file too); the server keeps nothing.
TEST_F(ChatEndToEndTest, OfflineMessagesArriveOnceAtTheNextSignIn) {
  const std::string picture = (folder_ / "while_away.png").string();
  MakePicture(picture);
  StartPeer({"texts=张总，您不在线时的留言一。|留言二。", "picture=" + picture});
  ASSERT_TRUE(PeerReady()) << peer_->Output();
  EXPECT_EQ(PeerLog().size(), 3u) << peer_->Output();
  EXPECT_EQ(state_->QueuedMessages(kZhang), 3u + 3u);  // with the company data's three
  EXPECT_EQ(state_->QueuedPackets(kZhang), 1u);

  ASSERT_TRUE(SignIn());
  EXPECT_EQ(state_->QueuedMessages(kZhang), 0u);
  EXPECT_EQ(state_->QueuedPackets(kZhang), 0u);
  int code = 0;
  RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
      "SELECT XXLR FROM XXGLB WHERE XXLX = 2 AND FSRID = '1004' ORDER BY XXWYBZ", code);
  ASSERT_NE(set, nullptr);
  const RecordSet rows = *set;
  g_UserDb.GetSqliteDb().FreeRecordSet(set);
  const std::string shown = "<IMG>" + SentName(picture) + "</IMG>";
  EXPECT_EQ(rows, (RecordSet{{G("张总，您不在线时的留言一。")}, {G("留言二。")}, {shown.c_str()}}));
  ASSERT_TRUE(PumpUntil([&] {
    return std::filesystem::exists(
        platform::fs::ToNative((chat_files::MessageImageFolder() + "\\" + SentName(picture).c_str()).str()));
  }));
  // The notice opens his window with the three.
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(user_id::PeerKey(kAccount, kLiu))));
  auto* window = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(user_id::PeerKey(kAccount, kLiu)));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Shown(window), (std::vector<std::string>{"张总，您不在线时的留言一。", "留言二。", shown}));
}

// The demo company's text that waited for 张伟 (from 李娜, 1003) is logged
// with him as its receiver, so his history with her counts it.
TEST_F(ChatEndToEndTest, TheTextThatWaitedIsInTheHistoryWithItsSender) {
  ASSERT_TRUE(SignIn());
  int code = 0;
  RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
      "SELECT FSDWID, FSRID, JSDWID, JSRID FROM XXGLB WHERE XXLX = 2 AND FSRID = '1003'", code);
  ASSERT_NE(set, nullptr);
  const RecordSet rows = *set;
  g_UserDb.GetSqliteDb().FreeRecordSet(set);
  EXPECT_EQ(rows, (RecordSet{{kAccount, "1003", kAccount, "1001"}}));
  RecordSet count;
  {
    ManageDb db(g_UserDb);
    std::vector<CString> args = {"1001", kAccount, "1003", kAccount, "2"};
    ASSERT_TRUE(db.ExeOrders(SO_GetCountByPerson, &args));
    count = *static_cast<const RecordSet*>(db.GetRecordSet());
  }
  EXPECT_EQ(count, (RecordSet{{"1"}}));

  // 消息记录 on her row of 最近联系人 lists it.
  const PageTabs& pages = wnd_->Pages();
  wnd_->Invalidate(FALSE);
  wnd_->UpdateWindow();  // the tabs are placed by the paint
  // The system message that waited (放假通知) shows in its own window over
  // the main window's tabs: the person closes it first.
  CSysMsgListWnd* messages = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    messages = wnd_->GetSysMsgList() != nullptr ? wnd_->GetSysMsgList()->GetWnd() : nullptr;
    return messages != nullptr && messages->IsWindowVisible();
  }));
  const CPoint close = messages->GetCaptionButtonRect(ZqBaseDlg::kCloseButton).CenterPoint();
  platform::ui::person::Click(messages->m_hWnd, close.x, close.y);
  ASSERT_TRUE(PumpUntil([&] { return !messages->IsWindowVisible(); }));
  platform::ui::person::Click(wnd_->m_hWnd, pages.items[pages.recent].rect.CenterPoint().x,
                              pages.items[pages.recent].rect.CenterPoint().y);
  ASSERT_TRUE(PumpUntil([&] { return pages.current == pages.recent; })) << pages.current;
  CRecentChatPersonWnd* recent = wnd_->Panels().RecentPanel();
  ASSERT_NE(recent, nullptr);
  int row = -1;
  ASSERT_TRUE(PumpUntil([&] { return (row = recent->GetList().FindRow(kAccount, "1003", "0")) >= 0; }));
  CRect rect;
  recent->GetList().GetItemRect(row, &rect);
  std::vector<std::string> listed;
  std::string heading;
  platform::ui::SetModalHook([&](HWND hwnd) {
    if (auto* history = dynamic_cast<CHollisk*>(CWnd::FromHandle(hwnd))) {
      for (const CHollisk::HistoryRow& shown : history->GetRows()) listed.push_back(Utf8(shown.text));
      heading = Utf8(history->GetHeading());
    }
    static_cast<CDialog*>(CWnd::FromHandle(hwnd))->EndDialog(IDCANCEL);
  });
  platform::ui::person::AnswerNextMenu("消息记录");
  platform::ui::person::RightClick(recent->GetList().m_hWnd, rect.left + 60, rect.top + 5);
  EXPECT_TRUE(PumpUntil([&] { return !heading.empty(); }));
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(listed, (std::vector<std::string>{"张总，明天的评审会改到上午十点。"}));
  EXPECT_EQ(heading, "与 李娜 的消息记录    共 1 条, 第 1/1 页");
}

// Texts typed with the wire's marks, sent while 张伟 is offline: one that
// holds a record end and what follows it of a record naming 1002 as sender
// at a time of its own, one that holds a record end, one after it, one that
// holds a field separator. At his next sign-in each is one message from
// 刘强, whole in his store, his notice and his window; no message from 1002
// and none at the forged time exists.
TEST_F(ChatEndToEndTest, TypedMarksInOfflineTextsArriveWholeAndForgeNothing) {
  const std::string forged = "hiμ?Ret5=80001#1000μ￡80001#1000μ￡2μ￡1002μ￡1001μ￡2024-03-03 09:09:09μ￡μ￡"
                             "80001#1000μ￡1001μ￡FORGED 伪造μ￡μ?";
  const std::vector<std::string> texts = {forged, "A headμ? tail", "A-after", "B headμ￡ tail"};
  std::string setting = "texts=";
  for (const std::string& text : texts) setting += text + (&text == &texts.back() ? "" : "|");
  StartPeer({setting});
  ASSERT_TRUE(PeerReady()) << peer_->Output();
  EXPECT_EQ(PeerLog().size(), texts.size()) << peer_->Output();

  ASSERT_TRUE(SignIn());
  int code = 0;
  RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
      "SELECT FSRID, XXLR FROM XXGLB WHERE XXLX = 2 AND (FSRID IN ('1004', '1002') OR FSSJ = '2024-03-03 09:09:09' "
      "OR XXLR LIKE '%FORGED%') ORDER BY XXWYBZ",
      code);
  ASSERT_NE(set, nullptr);
  const RecordSet rows = *set;
  g_UserDb.GetSqliteDb().FreeRecordSet(set);
  ASSERT_EQ(rows.size(), texts.size()) << testing::PrintToString(rows);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(rows[i][0], "1004") << i;
    EXPECT_EQ(Utf8(wire_text::ReadCarried(rows[i][1])), texts[i]) << i;
  }
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(user_id::PeerKey(kAccount, 1002), 2));
  // The notice opens his window with the four, as typed.
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(user_id::PeerKey(kAccount, kLiu))));
  auto* window = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(user_id::PeerKey(kAccount, kLiu)));
  ASSERT_NE(window, nullptr);
  std::vector<std::string> shown;
  for (const ChatItem& item : window->GetShownItems()) shown.push_back(Utf8(item.shownText));
  EXPECT_EQ(shown, texts);
}

// A typed picture tag is words, not a picture, in the sender's own window
// and in the receiver's, both ways: 张伟 types it through his chat window's
// field and send button; 刘强 answers with his own.
TEST_F(ChatEndToEndTest, TypedPictureTagsShowAsTextOnBothSides) {
  const std::string theirs = "see <IMG>pic-d68088c4b9c1b383.png</IMG> there";
  StartPeer({"texts=" + theirs, "send_after=1", "expect=1"});
  ASSERT_TRUE(PeerReady()) << peer_->Output();
  ASSERT_TRUE(SignIn());
  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  const std::string mine = "look <IMG>pic-d68088c4b9c1b383.png</IMG> end";
  CRect field;
  window->GetInput().GetClientRect(&field);
  platform::ui::person::Click(window->GetInput().m_hWnd, 10, field.Height() / 2);
  platform::ui::person::Type(mine);
  CRect button;
  window->GetSendButton().GetClientRect(&button);
  platform::ui::person::Click(window->GetSendButton().m_hWnd, button.Width() / 2, button.Height() / 2);

  const std::vector<std::string> peer_rows = PeerLog();
  ASSERT_EQ(peer_rows.size(), 2u) << peer_->Output();
  EXPECT_NE(peer_rows[0].find("张伟 -> 刘强: " + mine), std::string::npos) << peer_rows[0];
  EXPECT_NE(peer_rows[1].find("刘强 -> 张伟: " + theirs), std::string::npos) << peer_rows[1];
  ASSERT_TRUE(PumpUntil([&] { return window->GetShownItems().size() >= 2; }));
  const auto& items = window->GetShownItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].own);
  EXPECT_EQ(Utf8(items[0].shownText), mine);
  EXPECT_EQ(Utf8(items[1].shownText), theirs);
  for (const ChatItem& item : items) EXPECT_TRUE(item.pictures.empty()) << Utf8(item.shownText);
}

// While 张伟 is busy, 刘强's message is answered with his busy reply, which
// 刘强 receives and logs; 张伟's log has both.
TEST_F(ChatEndToEndTest, ABusyUserAnswersAutomatically) {
  ASSERT_TRUE(SignIn());
  g_SelfInfo.status = define_by_wmk::kStatusBusy;
  g_SysSetInfo.busyReply = G("在开会，稍后回复");
  StartPeer({"texts=张总在吗？", "expect=1"});
  const std::vector<std::string> peer_rows = PeerLog();
  ASSERT_EQ(peer_rows.size(), 2u) << peer_->Output();
  EXPECT_NE(peer_rows[0].find("刘强 -> 张伟: 张总在吗？"), std::string::npos) << peer_rows[0];
  EXPECT_NE(peer_rows[1].find("张伟 -> 刘强: [忙碌自动回复]在开会，稍后回复"), std::string::npos) << peer_rows[1];
  // The reply is logged as it goes, before the message that caused it.
  // (Only the two men's rows: a notice of the sign-in may come in late.)
  RecordSet rows;
  for (const auto& row : Rows()) {
    const bool between = (row[0] == "1001" && row[2] == "1004") || (row[0] == "1004" && row[2] == "1001");
    if (between) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(Rows());
  EXPECT_EQ(rows[0][4], G("[忙碌自动回复]在开会，稍后回复"));
  EXPECT_EQ(rows[1][4], G("张总在吗？"));
}

// Until 刘强 signs in 张伟 sees him offline (his organisation tree node,
// his chat window, the store), whatever the company data says; his signing
// in and out reaches 张伟's open window for him and his store.
TEST_F(ChatEndToEndTest, ThePeersSignInAndOutReachTheOpenWindowAndTheStore) {
  ASSERT_TRUE(SignIn());
  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  auto stored = [] {
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT ZXZT FROM YGJBXX WHERE ID = 1004");
  };
  CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
  ASSERT_NE(tree, nullptr);
  HTREEITEM node = tree->FindPersonItem("1004");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Utf8(tree->GetTreeCtrl().GetItemText(node)), "刘强(4)");
  EXPECT_EQ(window->GetPeerState(), define_by_wmk::kStatusOffline);
  EXPECT_EQ(stored(), define_by_wmk::kStatusOffline);
  // He stays a few seconds, waiting for a message that does not come.
  StartPeer({"expect=1", "wait=3000"});
  ASSERT_TRUE(PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOnline; }, kPeerSignInWait))
      << window->GetPeerState();
  EXPECT_EQ(stored(), define_by_wmk::kStatusOnline);
  ASSERT_TRUE(PumpUntil([&] { return peer_->Ended(); }));
  ASSERT_TRUE(PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOffline; }))
      << window->GetPeerState();
  EXPECT_EQ(stored(), define_by_wmk::kStatusOffline);
}

// What a hostile peer can make the server relay: picture names that try
// to leave the folder, an oversized picture, a chat text too short for its
// font block, a font descriptor without its separators, messages from a
// sender nobody knows. Each is refused or ignored, nothing is written
// outside the user's picture folder, and the client goes on: a plain
// message after them still arrives.
TEST_F(ChatEndToEndTest, HostilePacketsAreRefusedOrIgnored) {
  platform::settings::SetValue("chat_picture_max_bytes", "1024");
  // A record whose font descriptor lacks its separators waits for him.
  companydata::OfflineMessage bad_font;
  bad_font.senderAccount = kAccount;
  bad_font.kind = 2;
  bad_font.senderId = kLiu;
  bad_font.time = "2026-12-14 08:00:00";
  bad_font.font = "60,255,0,宋体";
  bad_font.keyFirst = kAccount;
  bad_font.keySecond = "1001";
  bad_font.text = "字体描述坏了";
  state_->QueueOfflineMessage(kZhang, bad_font);
  ASSERT_TRUE(SignIn());
  const int main_link = state_->MainLinkOf(kZhang);
  const int second_link = state_->SecondLinkOf(kZhang);
  ASSERT_NE(main_link, 0);
  ASSERT_NE(second_link, 0);
  const std::string sep = kFieldSeparator;
  const std::string font = yarrick::EncodeFontBlock(chat_font::DefaultFont());
  const std::string time = ChatLog::Now().str();
  struct Case {
    const char* what;
    bool second;  // on the second link, else the main link
    WORD code;
    std::string body;  // GBK
    const char* account;
    LONG id;
  };
  const Case cases[] = {
      {"a picture name going up", true, MSG_USER_PERSONIMAGE, "..\\..\\..\\escape.png" + sep + "EVIL", kAccount, kLiu},
      {"a picture path going up", true, MSG_USER_PERSONIMAGE, "../../up.png" + sep + "UP", kAccount, kLiu},
      {"an oversized picture", true, MSG_USER_PERSONIMAGE, "big.png" + sep + std::string(4096, 'x'), kAccount, kLiu},
      {"a text shorter than its font block", false, MSG_USER_CHATMSG, "short", kAccount, kLiu},
      {"a sender nobody knows", false, MSG_USER_CHATMSG, font + time + "<T>0" + G("谁在？").str(), "99999#1000", 4242},
      {"a group nobody knows", false, MSG_USER_GROUPCHATMSG,
       "9" + sep + "999999" + sep + "1" + sep + font + time + "<T>" + G("陌生群").str(), kAccount, kLiu},
      // Taken after all of the above on its link: once it is there, they
      // have been handled.
      {"a plain picture last", true, MSG_USER_PERSONIMAGE, "last.png" + sep + "LAST", kAccount, kLiu},
  };
  for (const Case& c : cases) {
    Reply packet(c.code, c.body);
    packet.fromAccount = c.account;
    packet.fromUserId = c.id;
    ASSERT_TRUE(server_.Push(c.second ? second_link : main_link, packet)) << c.what;
  }
  Reply plain(MSG_USER_CHATMSG, font + time + "<T>0" + G("最后一条。").str());
  plain.fromAccount = kAccount;
  plain.fromUserId = kLiu;
  ASSERT_TRUE(server_.Push(main_link, plain));
  // The two links are read by two threads: wait for the last of each (and
  // for the offline record, which the second link brings at sign-in).
  const std::string pictures = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  auto texts_from_liu = [this] {
    std::vector<std::string> texts;
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(user_id::PeerKey(kAccount, kLiu), 2);
    if (item) {
      for (const auto& msg : item->messages) texts.push_back(Utf8(msg->message));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  const std::vector<std::string> expected_texts = [] {
    std::vector<std::string> texts{"字体描述坏了", "最后一条。"};
    std::sort(texts.begin(), texts.end());
    return texts;
  }();
  ASSERT_TRUE(PumpUntil([&] {
    return texts_from_liu() == expected_texts &&
           std::filesystem::exists(pictures + "/" + chat_files::PictureNameFor("last.png", "LAST").str());
  }));

  // Only the two pictures with plain names, in the picture folder (each
  // under its content name).
  const std::string escape = chat_files::PictureNameFor("escape.png", "EVIL").str();
  const std::string up = chat_files::PictureNameFor("up.png", "UP").str();
  const std::string big = chat_files::PictureNameFor("big.png", std::string(4096, 'x')).str();
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    const std::string name = entry.path().filename();
    for (const std::string& picture : {std::string("escape.png"), std::string("up.png"), std::string("big.png"), escape, up, big}) {
      if (name == picture) written.insert(entry.path().string());
    }
  }
  EXPECT_EQ(written, (std::set<std::string>{pictures + "/" + escape, pictures + "/" + up}));
  // The short text was dropped; the bad descriptor's message is kept.
  EXPECT_EQ(texts_from_liu(), expected_texts);
  EXPECT_EQ(g_ChatWindowMap.Find("999999?1"), nullptr);
  // The unknown sender's notice opens nothing.
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(user_id::PeerKey("99999#1000", 4242))));
  EXPECT_EQ(g_ChatWindowMap.Find(user_id::PeerKey("99999#1000", 4242)), nullptr);
  EXPECT_TRUE(::IsWindow(wnd_->GetSafeHwnd()));
}

// ---- pictures of peers that send their files' own names ---------------

// Peers that name their pictures as their files are named, as the server
// relays them to 张伟: their texts on his main link, their pictures on his
// second link, in the order each test gives.
class PlainPicturesTest : public ChatEndToEndTest {
 protected:
  static constexpr int64_t kIntruder = 1005;  // another sender of the company

  void SetUp() override {
    ChatEndToEndTest::SetUp();
    ASSERT_TRUE(SignIn());
    main_link_ = state_->MainLinkOf(kZhang);
    second_link_ = state_->SecondLinkOf(kZhang);
    ASSERT_NE(main_link_, 0);
    ASSERT_NE(second_link_, 0);
    folder_images_ = platform::fs::ToNative(chat_files::MessageImageFolder().str());
    std::filesystem::create_directories(folder_images_);
  }

  // The texts from `from` shown so far (as notices), each as the window
  // would show it.
  std::vector<std::string> TextsFrom(int64_t from) {
    std::vector<std::string> texts;
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(user_id::PeerKey(kAccount, from), 2);
    if (item) {
      for (const auto& msg : item->messages) texts.push_back(msg->message.str());
    }
    return texts;
  }

  // Sends `text` (GBK) from `from` and waits until it is shown.
  void SendText(int64_t from, const std::string& text) {
    const size_t before = TextsFrom(from).size();
    Reply packet(MSG_USER_CHATMSG, yarrick::EncodeFontBlock(chat_font::DefaultFont()) + ChatLog::Now().str() + "<T>0" + text);
    packet.fromAccount = kAccount;
    packet.fromUserId = static_cast<LONG>(from);
    ASSERT_TRUE(server_.Push(main_link_, packet));
    ASSERT_TRUE(PumpUntil([&] { return TextsFrom(from).size() > before; })) << text;
  }

  // Sends a picture from `from`; SettlePictures waits until it is taken.
  void SendPicture(int64_t from, const std::string& name, const std::string& bytes) {
    Reply packet(MSG_USER_PERSONIMAGE, name + kFieldSeparator + bytes);
    packet.fromAccount = kAccount;
    packet.fromUserId = static_cast<LONG>(from);
    ASSERT_TRUE(server_.Push(second_link_, packet));
  }

  // Waits until the pictures sent so far are taken: a picture of its own
  // content name sent after them lies in the folder.
  void SettlePictures() {
    const std::string bytes = "MARK" + std::to_string(++marks_);
    const std::string name = chat_files::PictureNameFor("mark.png", bytes).str();
    SendPicture(kLiu, name, bytes);
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(folder_images_ / name); })) << name;
  }

  // The picture name a shown text "<IMG>name</IMG>" names.
  static std::string NameIn(const std::string& text) {
    const size_t open = text.find("<IMG>");
    const size_t close = text.find("</IMG>");
    if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
    return text.substr(open + 5, close - open - 5);
  }

  // The bytes of a picture of the folder; empty when there is none (the
  // text shows the grey box).
  std::string Held(const std::string& name) const {
    std::ifstream in(folder_images_ / platform::text::GbkToUtf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int main_link_ = 0;
  int second_link_ = 0;
  int marks_ = 0;
  std::filesystem::path folder_images_;
};

// A text whose picture never comes, then a second text of the same file
// name with its picture: the first never shows the second's picture. A
// picture refused as too large counts as its text's: the next text of
// that name shows its own.
TEST_F(PlainPicturesTest, APictureThatNeverComesShiftsNoOtherPicture) {
  platform::settings::SetValue("chat_picture_max_bytes", "1024");
  struct Case {
    const char* what;
    const char* name;
    bool refused;         // the first picture comes too large, else never
    bool secondShowsOwn;  // the second text must show its own picture
  };
  const Case cases[] = {
      {"the first picture never comes", "shot.png", false, false},
      {"the first picture is refused as too large", "large.png", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reference = std::string("<IMG>") + c.name + "</IMG>";
    SendText(kLiu, reference);
    if (c.refused) SendPicture(kLiu, c.name, std::string(2048, 'L'));
    SendText(kLiu, reference);
    SendPicture(kLiu, c.name, std::string("SECOND-") + c.name);
    SettlePictures();
    const std::vector<std::string> texts = TextsFrom(kLiu);
    ASSERT_GE(texts.size(), 2u);
    const std::string first = NameIn(texts[texts.size() - 2]);
    const std::string second = NameIn(texts.back());
    EXPECT_EQ(Held(first), "") << first << ": the grey box";
    if (c.secondShowsOwn) {
      EXPECT_EQ(Held(second), std::string("SECOND-") + c.name) << second;
    } else {
      EXPECT_TRUE(Held(second).empty() || Held(second) == std::string("SECOND-") + c.name) << second;
    }
  }
}

// 34 texts of one file name, then their 34 pictures; and 34 pictures of
// another, then their texts: each text shows its own picture.
TEST_F(PlainPicturesTest, ManyPicturesOfOneNameEachShowInTheirOwnText) {
  constexpr int kMany = 34;
  auto bytes = [](const char* name, int i) { return std::string(name) + "#" + std::to_string(i); };
  const size_t first = TextsFrom(kLiu).size();
  for (int i = 0; i < kMany; ++i) SendText(kLiu, "<IMG>many.png</IMG>");
  for (int i = 0; i < kMany; ++i) SendPicture(kLiu, "many.png", bytes("many.png", i));
  SettlePictures();
  for (int i = 0; i < kMany; ++i) SendPicture(kLiu, "more.png", bytes("more.png", i));
  SettlePictures();
  for (int i = 0; i < kMany; ++i) SendText(kLiu, "<IMG>more.png</IMG>");
  const std::vector<std::string> texts = TextsFrom(kLiu);
  ASSERT_EQ(texts.size(), first + 2 * kMany);
  for (int i = 0; i < 2 * kMany; ++i) {
    const std::string name = NameIn(texts[first + i]);
    EXPECT_EQ(Held(name), bytes(i < kMany ? "many.png" : "more.png", i % kMany)) << i << ": " << name;
  }
}

// 刘强's text waits for victim.png; another sender sends a text naming 256
// plain names, then a picture of his own called victim.png. 刘强's text
// never shows it; it shows his own picture once that comes.
TEST_F(PlainPicturesTest, AnotherSendersPictureNeverShowsInAWaitingText) {
  SendText(kLiu, "<IMG>victim.png</IMG>");
  std::string flood;
  for (int i = 0; i < 256; ++i) flood += "<IMG>n" + std::to_string(i) + ".png</IMG>";
  SendText(kIntruder, flood);
  SendPicture(kIntruder, "victim.png", "EVIL");
  SettlePictures();
  const std::string waiting = NameIn(TextsFrom(kLiu).back());
  EXPECT_EQ(Held(waiting), "") << waiting;
  SendPicture(kLiu, "victim.png", "MINE");
  SettlePictures();
  EXPECT_EQ(Held(waiting), "MINE") << waiting;
}

// With a thousand pictures of one name in the folder, one more comes,
// before its text and after it: each text shows the picture that came
// with it, none an old one, none is dropped.
TEST_F(PlainPicturesTest, AThousandSameNamedPicturesLeaveRoomForTheNext) {
  std::ofstream(folder_images_ / "same.png", std::ios::binary) << "OLD";
  for (int i = 1; i < 1000; ++i) {
    std::ofstream(folder_images_ / ("same(" + std::to_string(i) + ").png"), std::ios::binary) << "OLD" << i;
  }
  SendText(kLiu, "<IMG>same.png</IMG>");
  SendPicture(kLiu, "same.png", "NEW-TEXT-FIRST");
  SettlePictures();
  const std::string textFirst = NameIn(TextsFrom(kLiu).back());
  EXPECT_EQ(Held(textFirst), "NEW-TEXT-FIRST") << textFirst;
  SendPicture(kLiu, "same.png", "NEW-PICTURE-FIRST");
  SettlePictures();
  SendText(kLiu, "<IMG>same.png</IMG>");
  const std::string pictureFirst = NameIn(TextsFrom(kLiu).back());
  EXPECT_EQ(Held(pictureFirst), "NEW-PICTURE-FIRST") << pictureFirst;
  EXPECT_EQ(Held("same.png"), "OLD");
}

// Whether a thread of this process waits in the opening of a pipe for its
// other end.
bool AThreadWaitsForAPipe() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "wchan");
    std::string wchan;
    std::getline(in, wchan);
    if (wchan.find("wait_for_partner") != std::string::npos) return true;
  }
  return false;
}

// Opens a pipe's writing end, and closes it, when a reader waits for it:
// that reader goes on (reading nothing).
void ReleasePipe(const std::filesystem::path& pipe) {
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// A picture whose name lies in the folder is compared with that file; the
// file is slow to read (a pipe that gives nothing until the test opens its
// other end). While it is being read, a text comes and is shown: nothing
// the window waits for is held while a file is read. The text then shows
// the picture.
TEST_F(PlainPicturesTest, ATextIsShownWhileAPictureIsComparedWithAFile) {
  const std::string bytes = "SLOW";
  const std::filesystem::path plain = folder_images_ / "slow.png";
  const std::filesystem::path content = folder_images_ / chat_files::PictureNameFor("slow.png", bytes).str();
  ASSERT_EQ(::mkfifo(plain.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(content.c_str(), 0600), 0);
  SendPicture(kLiu, "slow.png", bytes);
  ASSERT_TRUE(PumpUntil([] { return AThreadWaitsForAPipe(); }));
  // Should the window be held, the pipes are let go after a while, so the
  // test ends and tells.
  std::mutex lock;
  std::condition_variable changed;
  bool shown = false;       // GUARDED_BY(lock)
  bool let_go = false;      // GUARDED_BY(lock)
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!changed.wait_for(hold, std::chrono::milliseconds(kPeerSignInWait), [&] { return shown; })) let_go = true;
    hold.unlock();
    while (AThreadWaitsForAPipe()) {
      ReleasePipe(plain);
      ReleasePipe(content);
      std::this_thread::yield();
    }
  });
  SendText(kLiu, "<IMG>slow.png</IMG>");
  bool held = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    held = let_go;
    shown = true;
  }
  changed.notify_all();
  guard.join();
  EXPECT_FALSE(held) << "the text waited for the file to be read";
  SettlePictures();
  const std::string name = NameIn(TextsFrom(kLiu).back());
  EXPECT_EQ(Held(name), bytes) << name;
}

}  // namespace
