// Chat in the main window: what the chat windows hand it goes out on the
// links byte for byte and into the chat log; what arrives reaches the open
// window or becomes a notice; automatic replies; received pictures; the
// chat font descriptor; presence reaching the store and the chat windows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_files.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/ui/person.h"
#include "platform/ui/tray.h"
#include "testing/company_data/company_sets.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

// The real main window as a bare window: its start-up connects nothing and
// starts no thread; the test connects its two links.
class ChatWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
};

class ChatTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    wnd_ = std::make_unique<ChatWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(wnd_->GetSecondaryClient()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(2, kWait));
    wnd_->SetMainClient(&main_link_);
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
  }
  void TearDown() override {
    platform::ui::SetHeadlessTray(true);
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
    main_link_.Close();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }

  // A chat message as a chat window hands it.
  static define_by_wmk::ChatMsg Message(const char* text, const char* kind) {
    define_by_wmk::ChatMsg msg;
    msg.font = chat_font::DefaultFont();
    msg.time = "2026-12-14 10:00:00";
    msg.message = text;
    msg.kind = kind;
    return msg;
  }

  // The wire form of a text: the 60-byte font block, time, "<T>", text.
  static std::string TextPart(const std::string& body) { return body.size() > 60 ? body.substr(60) : std::string(); }

  BaseEstrivel* OpenPeerWindow() {
    CWnd* window = OpenChatByKey(kPeer, user_id::UserIdText(kPeerId), wnd_.get(), 1);
    return static_cast<BaseEstrivel*>(window);
  }

  VrtClient main_link_;
  std::unique_ptr<ChatWnd> wnd_;
};

// ---- sending ---------------------------------------------------------------

// A person text goes out with its flag character; the row keeps the text
// without it. A trade text goes as 2414 and keeps the trade window's first
// character on the wire only.
TEST_F(ChatTest, PersonAndTradeTextsGoOutWithTheirFlagAndAreLoggedWithout) {
  CString key = CString(kPeer) + "?" + user_id::UserIdText(kPeerId);
  define_by_wmk::ChatMsg text = Message("hello", "2");
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_CHAT_TEXT, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&key)), 0);
  define_by_wmk::ChatMsg trade = Message("3deal", "68");
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_CHAT_TEXT, reinterpret_cast<WPARAM>(&trade), reinterpret_cast<LPARAM>(&key)), 0);

  const ReceivedPacket person = PacketsOf(MSG_USER_CHATMSG).front();
  EXPECT_EQ(TextPart(person.body), "2026-12-14 10:00:00<T>0hello");
  EXPECT_EQ(person.toAccount, kPeer);
  EXPECT_EQ(person.toUserId, 77);
  EXPECT_EQ(TextPart(PacketsOf(MSG_USER_TRADECHATMSG).front().body), "2026-12-14 10:00:00<T>3deal");
  // Both logged as the user's, without their first character.
  wnd_->ChatLogRows().CommitStoredRows();
  EXPECT_EQ(Rows("SELECT FSRID, JSDWID, XXLX, XXLR FROM XXGLB ORDER BY XXWYBZ"),
            (RecordSet{{"4294967338", kPeer, "2", "hello"}, {"4294967338", kPeer, "68", "deal"}}));
  // Without a main link nothing goes.
  wnd_->SetMainClient(nullptr);
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_CHAT_TEXT, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&key)),
            -1);
}

// A group text names the group's other members and their count.
TEST_F(ChatTest, AGroupTextListsTheOtherMembers) {
  ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"91", "G1", "Team", "1", kSelf, user_id::UserIdText(kSelfId), ""}));
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson, {"G1", "1", "Team", kPeer, user_id::UserIdText(kPeerId), "2", "1", "B"}));
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson, {"G1", "1", "Team", "8003#9000", "5003", "2", "1", "C"}));
  CString key = "G1?1";
  define_by_wmk::ChatMsg text = Message("hi all", "52");
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_GROUP_TEXT, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&key)), 0);
  const std::string body = PacketsOf(MSG_USER_GROUPCHATMSG).front().body;
  const std::string head = "G1" + Sep() + "1" + Sep();
  ASSERT_EQ(body.compare(0, head.size(), head), 0);
  const std::string text_part = "2026-12-14 10:00:00<T>hi all";
  size_t at = head.size() + 60;
  uint32_t length = 0;
  std::memcpy(&length, body.data() + at, 4);
  EXPECT_EQ(length, text_part.size());
  EXPECT_EQ(body.substr(at + 4, length), text_part);
  uint32_t count = 0;
  std::memcpy(&count, body.data() + at + 4 + length, 4);
  EXPECT_EQ(count, 2u);
  const std::string members = body.substr(at + 8 + length);
  EXPECT_NE(members.find(std::string(kPeer) + "?4294967373" + Sep()), std::string::npos);
  EXPECT_NE(members.find("8003#9000?5003" + Sep()), std::string::npos);
  EXPECT_EQ(members.find(kSelf), std::string::npos);
}

// A picture is copied into the user's MessageImage folder under its
// content name (its stem, "-", 16 digits of the SHA-256 of its bytes) and
// sent whole on the second link under that name, which the chat window
// gets back: two pictures of one file name go by two names, the same
// picture again by the same one, and a file that holds other bytes under
// the name stays (the picture takes a fresh name, which goes out).
TEST_F(ChatTest, APictureIsCopiedAndSentOnTheSecondLinkUnderItsContentName) {
  const std::string source = (folder_ / "photo.png").string();
  std::ofstream(source, std::ios::binary) << "PNGDATA";
  std::filesystem::create_directories(folder_ / "other");
  const std::string other = (folder_ / "other" / "photo.png").string();
  std::ofstream(other, std::ios::binary) << "OTHER";
  const std::filesystem::path pictures = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  std::filesystem::create_directories(pictures);
  std::ofstream(pictures / "old-2d4566582844690f.png", std::ios::binary) << "EARLIER";
  std::vector<CString> paths = {CString(kPeer) + "?" + user_id::UserIdText(kPeerId), source.c_str(), other.c_str(),
                                source.c_str(), source.c_str()};
  std::vector<CString> names = {"photo.png", "photo.png", "photo.png", "old.png"};
  EXPECT_EQ(wnd_->SendMessage(WM_SEND_CHAT_IMAGE, reinterpret_cast<WPARAM>(&paths), reinterpret_cast<LPARAM>(&names)),
            0);
  const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_PERSONIMAGE, 4);
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"photo-2d4566582844690f.png", "PNGDATA"},
      {"photo-1c55d9b826e8dfa9.png", "OTHER"},
      {"photo-2d4566582844690f.png", "PNGDATA"},
      {"old-2d4566582844690f(*).png", "PNGDATA"},  // a fresh name: 16 hexadecimal digits
  };
  ASSERT_EQ(paths.size(), wanted.size());  // the chat window shows the copies
  for (size_t i = 0; i < wanted.size(); ++i) {
    std::string name = wanted[i].first;
    const std::string& bytes = wanted[i].second;
    const size_t star = name.find('*');
    if (star != std::string::npos) {
      const std::string& body = sent[i].body;
      const size_t length = name.size() - 1 + 16;
      ASSERT_GE(body.size(), length);
      const std::string digits = body.substr(star, 16);
      EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << body;
      name.replace(star, 1, digits);
    }
    EXPECT_EQ(sent[i].body, name + Sep() + bytes);
    EXPECT_EQ(sent[i].toAccount, kPeer);
    EXPECT_EQ(paths[i], chat_files::MessageImageFolder() + "\\" + name.c_str());
    std::ifstream copy(pictures / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), bytes) << name;
  }
  std::ifstream kept(pictures / "old-2d4566582844690f.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "EARLIER");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures), std::filesystem::directory_iterator()), 4);
}

// The name a picture goes by: a content name stays what it is for its own
// bytes, and is made anew for others; a long name is cut at a character to
// leave room for the digits; refused names stay refused.
TEST(ChatPictureNameTest, APictureIsNamedByItsContent) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string named;
  };
  const std::string longStem = std::string(178, 'x') + GBK("運");  // 180 bytes: 運 does not fit whole
  const Case cases[] = {
      {"photo.png", "PNGDATA", "photo-2d4566582844690f.png"},
      {"C:\\pictures\\photo.png", "PNGDATA", "photo-2d4566582844690f.png"},
      {"photo-2d4566582844690f.png", "PNGDATA", "photo-2d4566582844690f.png"},
      {"photo-2d4566582844690f.png", "OTHER", "photo-1c55d9b826e8dfa9.png"},
      {"photo-2D4566582844690F.png", "PNGDATA", "photo-2D4566582844690F-2d4566582844690f.png"},
      {"notes", "PNGDATA", "notes-2d4566582844690f"},
      {".hidden", "PNGDATA", ".hidden-2d4566582844690f"},
      {longStem + ".png", "PNGDATA", std::string(178, 'x') + "-2d4566582844690f.png"},
      {"..", "PNGDATA", ""},
      {"", "PNGDATA", ""},
  };
  for (const Case& c : cases) {
    const CString named = chat_files::PictureNameFor(c.name.c_str(), c.bytes);
    EXPECT_EQ(named, CString(c.named.c_str())) << c.name;
    EXPECT_LE(named.GetLength(), chat_files::kMaxNameBytes);
    if (!c.named.empty()) {
      EXPECT_TRUE(chat_files::IsContentName(named)) << c.name;
    }
  }
  EXPECT_FALSE(chat_files::IsContentName("photo.png"));
  EXPECT_FALSE(chat_files::IsContentName("photo-2d4566582844690f(1).png"));
}

// What the log holds is known to a later run (the client started again):
// a text filed then is a copy; a text that differs in its text, its time,
// its sender or its group is none.
TEST_F(ChatTest, ATextTheLogHoldsFromAnEarlierRunIsACopy) {
  define_by_wmk::ChatMsg msg = Message("晚上见", "2");
  msg.senderAccount = kPeer;
  msg.senderId = user_id::UserIdText(kPeerId);
  msg.time = "2026-01-07 10:00:00";
  const CString self = kSelf;
  const CString selfId = user_id::UserIdText(kSelfId);
  define_by_wmk::ChatMsg line = msg;
  line.kind = "52";
  CString number = "600001";
  CString kind = "1";
  wnd_->ChatLogRows().StorePersonMessage(msg, 1, 1);
  wnd_->ChatLogRows().StoreGroupMessage(line, number, kind, 1);
  wnd_->ChatLogRows().CommitStoredRows();

  ReceivedTexts later(g_UserDb);
  ChatLog log(g_UserDb);
  const auto person = [&](void (*change)(define_by_wmk::ChatMsg&)) {
    define_by_wmk::ChatMsg copy = msg;
    change(copy);
    return ChatLog::PersonRow(copy, true, true, self, selfId);
  };
  const struct {
    const char* what;
    ChatLog::Row row;
    bool first;
  } cases[] = {
      {"the same text", person([](define_by_wmk::ChatMsg&) {}), false},
      {"the same line of the group", log.GroupRow(line, number, kind, true), false},
      {"another text", person([](define_by_wmk::ChatMsg& m) { m.message = "晚上不见"; }), true},
      {"another time", person([](define_by_wmk::ChatMsg& m) { m.time = "2026-01-07 10:00:01"; }), true},
      {"another sender", person([](define_by_wmk::ChatMsg& m) { m.senderId = "78"; }), true},
      {"another group", log.GroupRow(line, number, "2", true), true},
  };
  for (const auto& c : cases) EXPECT_EQ(later.First(c.row, "test"), c.first) << c.what;
  // Each taken now is known from then on, before it is filed.
  EXPECT_FALSE(later.First(person([](define_by_wmk::ChatMsg& m) { m.message = "晚上不见"; }), "test"));
}

// The chat log writes rows in the order they were handed over: the rows of
// incoming messages wait for the end of the dispatch thread's run (or for a
// full batch), the user's own go with whatever waits before them.
TEST_F(ChatTest, TheChatLogWritesRowsInTheOrderTheyWereHandedOver) {
  ChatRows& log = wnd_->ChatLogRows();
  auto incoming = [&](const char* text) {
    define_by_wmk::ChatMsg msg = Message(text, "2");
    msg.senderAccount = kPeer;
    msg.senderId = user_id::UserIdText(kPeerId);
    log.StorePersonMessage(msg, 1, 1);
  };
  auto texts = [] { return Rows("SELECT XXLR FROM XXGLB WHERE XXLX = '2' ORDER BY XXWYBZ"); };
  incoming("in 1");
  incoming("in 2");
  EXPECT_TRUE(texts().empty());
  define_by_wmk::ChatMsg own = Message("out 1", "2");
  own.senderAccount = kPeer;
  own.senderId = user_id::UserIdText(kPeerId);
  wnd_->StorePersonMessage(own, 0, 1);
  incoming("in 3");
  log.CommitStoredRows();
  EXPECT_EQ(texts(), (RecordSet{{"in 1"}, {"in 2"}, {"out 1"}, {"in 3"}}));
  // The writer thread that writes the user's own row leaves the rows kept
  // after it alone: they wait for the commit or for a full batch, which is
  // written before the row that fills it is handed over.
  auto many = [] { return Rows("SELECT XXLR FROM XXGLB WHERE XXLR = 'many'").size(); };
  for (size_t round = 0; round < 3; ++round) {
    wnd_->StorePersonMessage(own, 0, 1);
    for (size_t i = 0; i + 1 < ChatLog::kMaxKeptRows; ++i) incoming("many");
    EXPECT_EQ(many(), round * ChatLog::kMaxKeptRows) << "round " << round;
    incoming("many");
    EXPECT_EQ(many(), (round + 1) * ChatLog::kMaxKeptRows) << "round " << round;
  }
}
// ---- receiving -------------------------------------------------------------

// With the sender's window open the message goes there, without its flag;
// with none it becomes a notice and the tray flashes.
TEST_F(ChatTest, AnIncomingTextReachesTheOpenWindowOrBecomesANotice) {
  CString key = user_id::PeerKey(kPeer, kPeerId);
  define_by_wmk::ChatMsg first = Message("0queued", "2");
  first.senderAccount = kPeer;
  EXPECT_EQ(wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&first)),
            0);
  {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(key, 2);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->messages.front()->message, CString("queued"));
  }
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  define_by_wmk::ChatMsg second = Message("0shown", "2");
  second.senderAccount = kPeer;
  wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&second));
  EXPECT_EQ(window->ReceivedCount(WM_CHAT_MSG_ARRIVED), 1);
  EXPECT_EQ(window->GetShownItems().back().text, CString("shown"));
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(key, 2)->messages.size(), 1u);
}

// Where the desktop has no tray, a text that arrives while its window is
// closed shows the notice pop-up at the screen's corner, naming the sender
// by his name; one click on the pop-up opens the window with the text.
TEST_F(ChatTest, WithoutATrayAnIncomingTextPopsUpAndOneClickOpensIt) {
  platform::ui::SetHeadlessTray(false);
  StorePerson("4321", "王五", kPeer);
  CString key = user_id::PeerKey(kPeer, 4321);
  define_by_wmk::ChatMsg msg = Message("0are you there", "2");
  msg.senderAccount = kPeer;
  msg.senderId = "4321";
  wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&msg));
  MsgBoxManage* notices = wnd_->GetMsgBoxManage();
  CRect shown;
  ASSERT_TRUE(PumpUntil([&] { return notices->GetMsgRect(&shown); }));
  EXPECT_EQ(shown.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(shown.bottom, ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(g_ChatWindowMap.Empty());

  CNewMessageBox* popup = notices->MsgCreateDastrum();
  // The line names the sender as his chat window does, by his name.
  ASSERT_TRUE(PumpUntil([&] { return !popup->GetRows().empty(); }));
  EXPECT_EQ(popup->GetRows().front().name, CString(GBK("王五")));
  EXPECT_TRUE(popup->GetRows().front().sender.IsEmpty());
  const CRect row = popup->RowRect(0);
  platform::ui::person::Click(popup->GetSafeHwnd(), row.left + 60, row.top + 10);
  BaseEstrivel* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    window = static_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    return window != nullptr;
  }));
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(window->GetShownItems().back().text, CString("are you there"));
  EXPECT_TRUE(PumpUntil([&] { return !notices->GetMsgRect(&shown); }));
}

// A stranger who wrote (he is in the "陌生人" friend group now) has an id
// above 32 bits, of which a header carries the low half: the notice of his
// text, opened with a click on the pop-up, opens his chat with the text.
TEST_F(ChatTest, TheNoticeOfAPersonWithAWideIdOpensHisChat) {
  platform::ui::SetHeadlessTray(false);
  auto* stranger = new FriendInfo;
  stranger->personId = kPeerId;
  stranger->enterpriseNumber = kPeer;
  g_Friends.push_back(stranger);
  CString key = user_id::PeerKey(kPeer, kPeerId);
  define_by_wmk::ChatMsg msg = Message("0from afar", "2");
  msg.senderAccount = kPeer;
  msg.senderId = user_id::UserIdText(user_id::FromHeader(user_id::ToHeader(kPeerId)));  // as received
  wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&msg));
  MsgBoxManage* notices = wnd_->GetMsgBoxManage();
  CRect shown;
  ASSERT_TRUE(PumpUntil([&] { return notices->GetMsgRect(&shown); }));
  CNewMessageBox* popup = notices->MsgCreateDastrum();
  ASSERT_TRUE(PumpUntil([&] { return !popup->GetRows().empty(); }));
  const CRect row = popup->RowRect(0);
  platform::ui::person::Click(popup->GetSafeHwnd(), row.left + 60, row.top + 10);
  BaseEstrivel* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    window = static_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    return window != nullptr || !notices->HasNoReadData();
  }));
  ASSERT_NE(window, nullptr) << "the notice went, no chat opened";
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(window->GetShownItems().back().text, CString("from afar"));
  EXPECT_FALSE(notices->HasNoReadData());
}

// While busy or away a person message is answered with the stored reply,
// except a message that is itself an automatic reply.
TEST_F(ChatTest, BusyAndAwayAnswerWithTheStoredReply) {
  CString key = user_id::PeerKey(kPeer, kPeerId);
  struct Case {
    int status;
    const char* incoming;
    const char* reply;  // null: none goes out
  };
  g_SysSetInfo.busyReply = "in a meeting";
  g_SysSetInfo.awayReply = "out";
  const Case cases[] = {
      {define_by_wmk::kStatusBusy, "0hi", "1[忙碌自动回复]in a meeting"},
      {define_by_wmk::kStatusAway, "0hi", "1[离开自动回复]out"},
      {define_by_wmk::kStatusAway, "1[离开自动回复]back soon", nullptr},
      {define_by_wmk::kStatusOnline, "0hi", nullptr},
  };
  size_t replies = 0;
  int second = 0;
  for (const Case& c : cases) {
    g_SelfInfo.status = c.status;
    define_by_wmk::ChatMsg msg = Message(c.incoming, "2");
    msg.senderAccount = kPeer;
    msg.time.Format("2026-12-14 09:00:%02d", ++second);  // each its own text, not a copy of the last
    wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&msg));
    if (c.reply == nullptr) continue;
    const ReceivedPacket reply = PacketsOf(MSG_USER_CHATMSG, ++replies).back();
    EXPECT_NE(TextPart(reply.body).find(platform::text::Utf8ToGbk(c.reply)), std::string::npos) << c.reply;
  }
  // Only the two replies went out.
  CString probe = user_id::PeerKey(kPeer, kPeerId);
  define_by_wmk::ChatMsg last = Message("end", "2");
  wnd_->SendMessage(WM_SEND_CHAT_TEXT, reinterpret_cast<WPARAM>(&last), reinterpret_cast<LPARAM>(&probe));
  EXPECT_EQ(TextPart(PacketsOf(MSG_USER_CHATMSG, 3).back().body), "2026-12-14 10:00:00<T>0end");
}

// The bytes of a file of the picture folder (empty when there is none).
std::string PictureBytes(const std::string& name) {
  std::ifstream in(platform::fs::ToNative((chat_files::MessageImageFolder() + "\\" + name.c_str()).str()),
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The content name of `bytes` sent under the (safe) name `name`.
std::string ContentName(const std::string& name, const std::string& bytes) {
  return chat_files::PictureNameFor(name.c_str(), bytes).str();
}

// A received picture is written under the content name of its base name
// into the user's folder, never outside it, never over an earlier one,
// never too large; the messages that come with the pictures show them,
// each its own.
TEST_F(ChatTest, ReceivedPicturesStayInTheFolderUnderSafeNames) {
  platform::settings::SetValue("chat_picture_max_bytes", "64");
  struct Case {
    std::string name;
    std::string bytes;
    std::string written;  // the base name it is kept under the content name of, or none
  };
  const Case cases[] = {
      {"a.png", "AAAA", "a.png"},
      {"a.png", "AAAA", ""},  // the same picture again
      {"a.png", "BBBB", "a.png"},  // the first stays
      {"..\\..\\evil.png", "EVIL", "evil.png"},
      {"../../up.png", "UP", "up.png"},
      {"..", "X", ""},
      {"", "X", ""},
      {"big.png", std::string(100, 'x'), ""},
      // GBK names whose characters end in the byte of '\' (運, ‐, 誠).
      {GBK("運動會.png"), "R", GBK("運動會.png")},
      {GBK("a‐b.png"), "D", GBK("a‐b.png")},
      {GBK("誠"), "C", GBK("誠")},
  };
  CString account = kPeer;
  __int64 id = 77;
  std::vector<std::string> wanted;
  for (const Case& c : cases) {
    const std::string payload = c.name + Sep() + c.bytes;
    wnd_->SaveMessageImage(payload.data(), static_cast<int>(payload.size()), account, id);
    if (c.written.empty()) continue;
    wanted.push_back(ContentName(c.written, c.bytes));
    EXPECT_EQ(PictureBytes(wanted.back()), c.bytes) << wanted.back();
  }
  const std::filesystem::path folder = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.push_back(platform::text::Utf8ToGbk(entry.path().filename().string()));
  }
  std::sort(files.begin(), files.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(files, wanted);
  // The messages that come with the pictures show them, each its own (the
  // first two once the third came and the counts agree).
  CString key = CString(kPeer) + "?77";
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    define_by_wmk::ChatMsg msg;
    msg.kind = "2";
    msg.senderAccount = kPeer;
    msg.senderId = "77";
    msg.message = "0look <IMG>a.png</IMG> <IMG>..\\evil.png</IMG>";
    wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&msg));
    const std::string text = msg.message.str();
    const std::string head = "look <IMG>", tail = "</IMG> <IMG>..\\evil.png</IMG>";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
    shown.push_back(text.substr(head.size(), text.size() - head.size() - tail.size()));
  }
  EXPECT_EQ(PictureBytes(shown[0]), "AAAA");
  EXPECT_EQ(PictureBytes(shown[1]), "AAAA");
  EXPECT_EQ(PictureBytes(shown[2]), "BBBB");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "evil.png"));
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "up.png"));
}

// Pictures of one file name from peers, their texts coming before them or
// after them: each text ends up naming the bytes its sender sent, whatever
// the folder held under that name; a received picture never takes a name
// another picture holds, nor a content name that is not its own.
TEST_F(ChatTest, EachReceivedTextShowsThePictureItsSenderSent) {
  const std::filesystem::path folder = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "b.png", std::ios::binary) << "OLD";  // a picture from long ago
  const std::string aaaa = "a-63c1dd951ffedf6f.png";         // AAAA's content name
  const std::string bbbb = "a-4a8d8134f29b0b7b.png";         // BBBB's
  struct Step {
    LONG from;          // the sender's id
    bool picture;       // a picture, else a text that shows one
    std::string name;   // the picture's name as sent
    std::string bytes;  // its bytes; for a text, the bytes it must show
    std::string shown;  // for a text, the name it shows (empty: a name of its own)
  };
  const Step steps[] = {
      // Content names: the same whatever the order; a text naming another
      // picture's content name never shows these bytes.
      {71, false, aaaa, "AAAA", aaaa},
      {71, true, aaaa, "AAAA", ""},
      {72, true, bbbb, "BBBB", ""},
      {72, false, bbbb, "BBBB", bbbb},
      {73, true, aaaa, "EVIL", ""},
      {73, false, aaaa, "AAAA", aaaa},
      // Names of their files: a text that comes first shows a fresh name,
      // one that comes after shows the picture's content name.
      {71, false, "b.png", "NEW", ""},
      {71, true, "b.png", "NEW", ""},
      {72, true, "b.png", "NEWER", ""},
      {72, false, "b.png", "NEWER", ContentName("b.png", "NEWER")},
      // Two senders, both texts first, the pictures in the other order.
      {71, false, "c.png", "X", ""},
      {72, false, "c.png", "Y", ""},
      {72, true, "c.png", "Y", ""},
      {71, true, "c.png", "X", ""},
  };
  std::vector<std::pair<std::string, std::string>> shown;  // name, bytes wanted
  std::set<std::string> files = {"b.png"};                // what the folder holds in the end
  for (const Step& step : steps) {
    CString account = kPeer;
    __int64 id = step.from;
    if (step.picture) {
      const std::string payload = step.name + Sep() + step.bytes;
      wnd_->SaveMessageImage(payload.data(), static_cast<int>(payload.size()), account, id);
      files.insert(ContentName(step.name, step.bytes));
      continue;
    }
    define_by_wmk::ChatMsg msg;
    msg.kind = "2";
    msg.senderAccount = kPeer;
    msg.senderId = std::to_string(step.from).c_str();
    msg.message = ("0<IMG>" + step.name + "</IMG>").c_str();
    CString key = user_id::PeerKey(kPeer, step.from);
    wnd_->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&msg));
    const std::string text = msg.message.str();
    ASSERT_TRUE(text.size() > 11 && text.compare(0, 5, "<IMG>") == 0 && text.compare(text.size() - 6, 6, "</IMG>") == 0)
        << text;
    const std::string name = text.substr(5, text.size() - 11);
    if (!step.shown.empty()) {
      EXPECT_EQ(name, step.shown) << step.name << " from " << step.from;
    }
    if (!chat_files::IsContentName(step.name.c_str())) {
      EXPECT_NE(name, step.name) << "a plain name holds any picture";
    }
    shown.emplace_back(name, step.bytes);
    files.insert(name);
  }
  for (const auto& [name, bytes] : shown) EXPECT_EQ(PictureBytes(name), bytes) << name;
  EXPECT_EQ(PictureBytes("b.png"), "OLD");
  // The lie is kept under its own content name, and nothing else lies there.
  EXPECT_EQ(PictureBytes("a-a4cae81b6d0480d3.png"), "EVIL");
  std::set<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) held.insert(entry.path().filename());
  EXPECT_EQ(held, files);
}

// A text kept for the user while he was away names a picture of a name
// his folder already holds; the picture comes after it: the notice and
// the chat log row name the picture that came, not the one of long ago.
TEST_F(ChatTest, AnOfflineTextShowsThePictureThatCameWithIt) {
  const std::filesystem::path folder = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "d.png", std::ios::binary) << "OLD";
  companydata::OfflineMessage kept;
  kept.senderAccount = kPeer;
  kept.kind = 2;
  kept.senderId = 77;
  kept.time = "2026-12-14 08:00:00";
  kept.keyFirst = g_SelfInfo.account.str();
  kept.keySecond = user_id::UserIdText(g_SelfInfo.userId).str();
  kept.text = "<IMG>d.png</IMG>";
  CString body = companydata::OfflineMessagesBody({kept}).c_str();
  wnd_->OnOfflineMessages(body);
  const std::string payload = "d.png" + Sep() + "NEW";
  CString account = kPeer;
  __int64 id = 77;
  wnd_->SaveMessageImage(payload.data(), static_cast<int>(payload.size()), account, id);

  LockedMsgItem notice = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(user_id::PeerKey(kPeer, 77), 2);
  ASSERT_TRUE(notice);
  ASSERT_EQ(notice->messages.size(), 1u);
  const std::string text = notice->messages.front()->message.str();
  ASSERT_TRUE(text.size() > 11 && text.compare(0, 5, "<IMG>") == 0 && text.compare(text.size() - 6, 6, "</IMG>") == 0)
      << text;
  const std::string name = text.substr(5, text.size() - 11);
  EXPECT_NE(name, "d.png");
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE FSRID = '77'"), (RecordSet{{text}}));
  EXPECT_EQ(PictureBytes(name), "NEW");
  EXPECT_EQ(PictureBytes("d.png"), "OLD");
}

// An answer from a server that keeps texts as they came: texts hold a
// record end (one followed by a record key that is not the next), a field
// separator, and the last one a record end too. Each message is kept and
// shown whole, and none after a record end is lost.
TEST_F(ChatTest, RawMarksInOfflineTextsCostNoMessageAndNoWord) {
  const std::string end = kRecordEnd;
  const std::vector<std::string> texts = {"A head" + end + " tail", "A-after", "hi" + end + "Ret9=" + kPeer + Sep(),
                                          "B head" + Sep() + " tail", "C head" + end + " tail"};
  std::string body = "nCount=5|";
  for (size_t i = 0; i < texts.size(); ++i) {
    body += "Ret" + std::to_string(i + 1) + "=";
    for (const std::string& field : {std::string(kPeer), std::string(), std::string("2"), std::string("77"),
                                     std::string(), std::string("2026-12-14 08:00:0") + std::to_string(i),
                                     std::string(), g_SelfInfo.account.str(),
                                     user_id::UserIdText(g_SelfInfo.userId).str(), texts[i]}) {
      body += field + Sep();
    }
    body += end;
  }
  CString answer = body.c_str();
  wnd_->OnOfflineMessages(answer);
  RecordSet expected;
  for (const std::string& text : texts) expected.push_back({text.c_str()});
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE FSRID = '77' ORDER BY FSSJ"), expected);
  LockedMsgItem notice = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(user_id::PeerKey(kPeer, 77), 2);
  ASSERT_TRUE(notice);
  std::vector<std::string> kept;
  for (const auto& msg : notice->messages) kept.push_back(msg->message.str());
  EXPECT_EQ(kept, texts);
}

// ---- the chat font ---------------------------------------------------------

TEST(ChatFontTest, TheDescriptorReadsBackToTheSameBlock) {
  const CHARFORMATA font = chat_font::DefaultFont();
  const CString text = chat_font::Format(font);
  EXPECT_EQ(text, CString("60<|||>16711680<|||>0<|||>-402653169<|||>180<|||>0<|||>") + GBK("宋体") + "<|||>2<|||>86<|||>");
  CHARFORMATA back{};
  ASSERT_TRUE(chat_font::Parse(text, back));
  EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);
  // An empty or short descriptor leaves the block as it was.
  CHARFORMATA unchanged = font;
  EXPECT_FALSE(chat_font::Parse("", unchanged));
  EXPECT_FALSE(chat_font::Parse("60<|||>1<|||>", unchanged));
  EXPECT_EQ(std::memcmp(&unchanged, &font, sizeof font), 0);
  // A long face name is cut on a whole GBK character.
  const CString longFace = CString("1<|||>2<|||>3<|||>4<|||>5<|||>6<|||>") + GBK("宋体宋体宋体宋体宋体宋体宋体宋体宋") + "<|||>2<|||>86<|||>";
  ASSERT_TRUE(chat_font::Parse(longFace, back));
  EXPECT_EQ(std::strlen(back.szFaceName), 30u);
}

// ---- presence --------------------------------------------------------------

// A contact logging in as invisible is shown offline in his window while
// the store keeps what the server said; a lost link shows everybody
// offline.
TEST_F(ChatTest, StatesReachTheStoreAndTheChatWindows) {
  auto* peer = new FriendInfo;  // a friend: the client knows his whole id
  peer->personId = kPeerId;
  peer->enterpriseNumber = kPeer;
  g_Friends.push_back(peer);
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  CString body = "4";
  CString account = kPeer;
  __int64 id = 77;  // as a header carries it
  wnd_->OnContactPresence(body, account, id);
  PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOffline; });
  EXPECT_EQ(Rows("SELECT ZXZT FROM YGJBXX WHERE ID = '4294967373'"), (RecordSet{{"4"}}));
  body = "1";
  wnd_->OnContactPresence(body, account, id);
  PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOnline; });
  wnd_->SendMessage(WM_ALL_CONTACTS_OFFLINE);
  PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOffline; });
  EXPECT_EQ(window->GetPeerState(), define_by_wmk::kStatusOffline);
  EXPECT_FALSE(g_SelfInfo.signedIn);
}

}  // namespace
