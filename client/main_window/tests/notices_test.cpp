// Opening notice items: the chat kinds hand their queued messages to the
// right chat window, the invitation kinds pass the newest invitation (or its
// end), the message-box kinds show their first text, unknown persons, groups
// and kinds are removed silently, the tray flash stops with the last unread
// item, and the ways of opening (by key, next unread) behave when nothing
// waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/fs/fs.h"
#include "platform/ui/person.h"

namespace {

using define_by_wmk::ChatMsg;
using startup_test::G;

constexpr char kSelf[] = "8001#9000";
constexpr LONGLONG kSelfId = 4294967296LL + 42;
constexpr char kPeer[] = "8002#9000";
constexpr char kPeerId[] = "4294967373";
constexpr char kGroup[] = "G100";

// The main window as a bare window: no panels, threads or links.
class NoticeWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
};

class NoticesTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    g_SelfInfo.account = kSelf;
    g_SelfInfo.employeeNumber = "7";
    g_SelfInfo.userId = kSelfId;
    std::filesystem::create_directories(platform::fs::ToNative((PerUserFolder() + "MessageImage").str()));
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("tnkPerson.db"));
    // The peer as the login data stores a colleague.
    ASSERT_TRUE(Run(g_UserDb, SO_AddNewEmployeeInfo,
                    {kPeerId, G("李四"), "1", "", "", "", "", "", kPeerId, "0", "", "", "", "e2", "", "0", "", kPeer}));
    wnd_ = std::make_unique<NoticeWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    queue_ = wnd_->GetMsgBoxManage();
    yarrick::TakeCalls();
  }

  void TearDown() override {
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    g_ChatWindowMap.Clear();
    ShowEstrivel().SetEstrivelTopLeftToZero();
    if (wnd_ != nullptr && ::IsWindow(wnd_->m_hWnd)) wnd_->DestroyWindow();
    wnd_.reset();
    for (GroupItemInfo* group : g_Groups) delete group;
    g_Groups.clear();
    StartupTest::TearDown();
  }

  static CString PeerKey() { return CString(kPeer) + "?" + kPeerId; }

  // A message of `kind` from the peer; `attached` is kept as its attachment.
  ChatMsg Msg(const char* kind, const char* text, const char* attached = nullptr, bool ended = false) {
    ChatMsg msg;
    msg.senderAccount = kPeer;
    msg.senderId = kPeerId;
    msg.time = "2024-05-06 07:08:09";
    msg.kind = kind;
    msg.message = G(text);
    msg.ended = ended;
    if (attached != nullptr) {
      msg.extra = wnd_->Attachments().Put(std::make_unique<CString>(attached), CString(kPeer) + "?" + kPeerId);
    }
    return msg;
  }
  void Queue(const CString& symbol, const ChatMsg& msg, const CString& title = CString()) {
    if (title.IsEmpty()) {
      queue_->CreateMsgBox(symbol, msg, true);
    } else {
      queue_->CreateMsgBox(symbol, msg, title, true);
    }
  }
  static void AddGroup(const char* number, int kind, const char* name) {
    auto* group = new GroupItemInfo;
    group->groupNumber = number;
    group->kind = kind;
    group->name = G(name);
    g_Groups.push_back(group);
  }
  static BaseEstrivel* Window(const CString& key) { return dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key)); }
  // The texts the window shows (messages and notes), in order, UTF-8.
  static std::vector<std::string> Shown(const BaseEstrivel& window) {
    std::vector<std::string> texts;
    for (const ChatItem& item : window.GetShownItems()) texts.push_back(startup_test::Utf8(item.text.str()));
    return texts;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") texts.push_back(startup_test::Utf8(call.argument));
    }
    return texts;
  }

  std::unique_ptr<NoticeWnd> wnd_;
  MsgBoxManage* queue_ = nullptr;
};

// ---- chat kinds --------------------------------------------------------------

TEST_F(NoticesTest, APersonChatNoticeOpensThePersonsWindowWithTheQueuedMessages) {
  Queue(PeerKey(), Msg("2", "你好"));
  Queue(PeerKey(), Msg("2", "在吗"));
  wnd_->OpenNextUnread();

  EXPECT_FALSE(queue_->HasNoReadData());
  BaseEstrivel* window = Window(PeerKey());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetType(), ShowEstrivel::kPersonChat);
  EXPECT_EQ(window->ReceivedCount(WM_CHAT_WINDOW_SHOW_MSGS), 1);
  EXPECT_EQ(Shown(*window), (std::vector<std::string>{"你好", "在吗"}));
  EXPECT_EQ(window->GetInitData().number, 0);
}

// The item's title names the window; a live message's item has none, and
// the group's own name stands in.
TEST_F(NoticesTest, AGroupChatNoticeOpensTheGroupsWindowWithTheQueuedMessages) {
  AddGroup(kGroup, 1, "项目组");
  const CString key = CString(kGroup) + "?1";
  for (const char* title : {"预算讨论", ""}) {
    SCOPED_TRACE(title);
    Queue(key, Msg("52", "开会了"), G(title));
    wnd_->OpenNextUnread();

    BaseEstrivel* window = Window(key);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetType(), ShowEstrivel::kGroupChat);
    EXPECT_EQ(startup_test::Utf8(window->GetInitData().title.str()),
              std::string(*title != 0 ? title : "项目组") + "(G100)");
    EXPECT_EQ(Shown(*window), std::vector<std::string>{"开会了"});
    window->DestroyWindow();
  }
}

// The trade number comes from the first message's attachment, "0" when it
// carries none (a replayed message); every attachment is gone afterwards.
TEST_F(NoticesTest, ATradeChatNoticeOpensTheTradeWindowOfItsNumberAndNamesThePeer) {
  struct Case {
    const char* number;  // attached to each message, or none
    const char* windowKey;
  };
  for (const Case& c : {Case{"3", "8002#9000?3"}, Case{nullptr, "8002#9000?0"}}) {
    SCOPED_TRACE(c.windowKey);
    Queue(CString(kPeer) + "?" + (c.number != nullptr ? c.number : "0"), Msg("68", "报价单", c.number));
    Queue(CString(kPeer) + "?" + (c.number != nullptr ? c.number : "0"), Msg("68", "请确认", c.number));
    wnd_->OpenNextUnread();

    BaseEstrivel* window = Window(c.windowKey);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetType(), ShowEstrivel::kGeneralChat);
    EXPECT_EQ(Shown(*window), (std::vector<std::string>{"报价单", "请确认"}));
    EXPECT_EQ(window->GetDealPeerKey().str(), PeerKey().str());
    EXPECT_EQ(wnd_->Attachments().Size(), 0u);
  }
}

TEST_F(NoticesTest, AnOfflineFileNoticeHandsEachOfferToItsSendersWindow) {
  const CString symbol = PeerKey() + "?65";
  Queue(symbol, Msg("65", "a.doc"), G("离线文件"));
  Queue(symbol, Msg("65", "b.xls"), G("离线文件"));
  wnd_->OpenNextUnread();

  BaseEstrivel* window = Window(PeerKey());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ReceivedCount(WM_OFFLINE_FILE), 2);
  EXPECT_EQ(window->GetInitData().number, 1);
}

// ---- invitation kinds ---------------------------------------------------------

// The newest invitation decides; an ended one tells the window the call is
// over (1 for personal voice, else 0) and passes no invitation. Every
// invitation's data is gone afterwards.
TEST_F(NoticesTest, TheNewestInvitationDecidesWhatTheWindowIsTold) {
  AddGroup(kGroup, 1, "项目组");
  struct Case {
    const char* kind;
    bool olderEnded;
    bool newerEnded;
    UINT start;        // the invitation message of the kind
    int starts;        // how often the window gets it
    int modes;         // how often WM_MEDIA_MODE
    const char* note;  // the window's last note
  };
  const char* kVoiceEnded = "对方已取消语音通话邀请";
  const char* kOtherEnded = "对方已取消视频邀请";
  const Case cases[] = {
      {"61", false, false, WM_TWO_VOICE_START, 1, 0, "对方邀请您进行语音通话"},
      {"61", false, true, WM_TWO_VOICE_START, 0, 1, kVoiceEnded},
      {"61", true, false, WM_TWO_VOICE_START, 1, 0, "对方邀请您进行语音通话"},
      {"63", false, true, WM_TWO_VIDEO_START, 0, 1, kOtherEnded},
      {"63", true, false, WM_TWO_VIDEO_START, 1, 0, "对方邀请您进行视频通话"},
      {"62", false, false, WM_MULTI_VIDEO_START, 1, 0, "收到多人语音邀请"},
      {"62", false, true, WM_MULTI_VIDEO_START, 0, 1, "多人语音已结束，无法加入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.olderEnded ? " older ended" : "") + (c.newerEnded ? " newer ended" : ""));
    const bool group = std::string(c.kind) == "62";
    const CString windowKey = group ? CString(kGroup) + "?1" : PeerKey();
    const CString symbol = windowKey + "?" + c.kind;
    Queue(symbol, Msg(c.kind, "邀请", "first invitation", c.olderEnded));
    Queue(symbol, Msg(c.kind, "邀请", "second invitation", c.newerEnded));
    wnd_->OpenNextUnread();

    BaseEstrivel* window = Window(windowKey);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ReceivedCount(c.start), c.starts);
    EXPECT_EQ(window->ReceivedCount(WM_MEDIA_MODE), c.modes);
    ASSERT_FALSE(Shown(*window).empty());
    EXPECT_EQ(Shown(*window).back(), c.note);
    EXPECT_EQ(wnd_->Attachments().Size(), 0u);
    window->DestroyWindow();
    // A group's invitation was offered at the media component.
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
  }
}

// A notice that opens a group's or a person's window, clicked in the
// pop-up, first shows every line of that contact that waited, in the order
// they came, then what the notice tells; no waiting line is shown twice,
// and the lines of other contacts stay unread.
TEST_F(NoticesTest, AWindowOpenedFromAnyNoticeOfItsContactShowsTheWaitingLinesFirst) {
  AddGroup(kGroup, 1, "项目组");
  const CString group = CString(kGroup) + "?1";
  struct Case {
    const char* name;
    CString window;  // the contact's window key, and its lines' symbol
    const char* lines;  // their kind
    CString symbol;  // the notice clicked
    const char* kind;
    bool ended;
    const char* note;  // what the notice tells the window
  };
  const Case cases[] = {
      {"a group's ended call", group, "52", group + "?62", "62", true, "多人语音已结束，无法加入"},
      {"a personal voice call", PeerKey(), "2", PeerKey() + "?61", "61", false, "对方邀请您进行语音通话"},
      {"offline files", PeerKey(), "2", PeerKey() + "?65", "65", false, "对方给您发送了离线文件: 通知"},
      {"a file offered", PeerKey(), "2", PeerKey(), "67", false, ""},
  };
  CNewMessageBox* popup = queue_->MsgCreateDastrum();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another contact's line, then the contact's line, the notice, and a
    // later line.
    Queue("8003#9000?77", Msg("2", "别人的"));
    Queue(c.window, Msg(c.lines, "第一句"));
    const bool invitation = std::string(c.kind) == "61" || std::string(c.kind) == "62";
    Queue(c.symbol, Msg(c.kind, "通知", invitation ? "invitation" : nullptr, c.ended));
    Queue(c.window, Msg(c.lines, "第二句"));
    queue_->DisplayMsgBox(true);
    int row = -1;
    for (size_t i = 0; i < popup->GetRows().size(); ++i) {
      if (popup->GetRows()[i].kind == std::atoi(c.kind)) row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0);
    const CRect rect = popup->RowRect(row);
    platform::ui::person::Click(popup->GetSafeHwnd(), rect.left + 60, rect.top + 10);

    BaseEstrivel* window = Window(c.window);
    ASSERT_NE(window, nullptr);
    std::vector<std::string> expected = {"第一句", "第二句"};
    if (*c.note != '\0') expected.push_back(c.note);
    EXPECT_EQ(Shown(*window), expected);
    std::unique_ptr<define_by_wmk::MsgItemInfo> left = queue_->GetAMsg();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->symbol.str(), "8003#9000?77");
    queue_->DelFromMsgQueue(left->symbol, left->kind);
    EXPECT_FALSE(queue_->HasNoReadData());
    window->DestroyWindow();
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
  }
}

// What notices attach is bounded. One peer's flood keeps his newest
// kMaxEntriesPerOwner, and what another's notice attached before it stays
// to be answered; the floods of many keep kMaxEntries in all, whoever keeps
// the most giving way. A key that went gives nothing.
TEST_F(NoticesTest, TheAttachmentsOfAFloodOfNoticesAreBounded) {
  NoticeAttachments& attachments = wnd_->Attachments();
  const auto owner = [](int i) { return CString(("80001#1000?" + std::to_string(2000 + i)).c_str()); };
  void* other = attachments.Put(std::make_unique<CString>("wang's request"), "80001#1000?1002");
  void* first = attachments.Put(std::make_unique<CString>("first"), owner(0));
  void* last = nullptr;
  for (size_t i = 0; i < NoticeAttachments::kMaxEntries; ++i) {
    last = attachments.Put(std::make_unique<CString>("more"), owner(0));
  }
  EXPECT_EQ(attachments.Size(), NoticeAttachments::kMaxEntriesPerOwner + 1);
  EXPECT_EQ(attachments.Take<CString>(first), nullptr);
  ASSERT_NE(attachments.Take<CString>(last), nullptr);
  for (int i = 1; i <= 8; ++i) {
    for (size_t n = 0; n < NoticeAttachments::kMaxEntriesPerOwner; ++n) {
      last = attachments.Put(std::make_unique<CString>("more"), owner(i));
    }
  }
  EXPECT_EQ(attachments.Size(), NoticeAttachments::kMaxEntries);
  ASSERT_NE(attachments.Take<CString>(last), nullptr);
  const std::shared_ptr<CString> kept = attachments.Take<CString>(other);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, CString("wang's request"));
}

// And by bytes: invitations of 60 KB from one peer keep about
// kMaxBytesPerOwner, those of many about kMaxBytes, the newest; a text
// taken counts no more.
TEST_F(NoticesTest, TheAttachmentsOfAFloodOfLargeNoticesAreBoundedInBytes) {
  NoticeAttachments& attachments = wnd_->Attachments();
  const CString large(std::string(60 * 1024, 'x').c_str());
  const auto owner = [](int i) { return CString(("80001#1000?" + std::to_string(2000 + i)).c_str()); };
  for (int i = 0; i < 100; ++i) attachments.Put(std::make_unique<CString>(large), owner(99));
  EXPECT_LE(attachments.Bytes(), NoticeAttachments::kMaxBytesPerOwner);
  EXPECT_GT(attachments.Bytes(), NoticeAttachments::kMaxBytesPerOwner - 2 * 61 * 1024);
  void* first = attachments.Put(std::make_unique<CString>(large), owner(0));
  void* last = nullptr;
  for (int i = 1; i < 400; ++i) last = attachments.Put(std::make_unique<CString>(large), owner(i % 8));
  EXPECT_LE(attachments.Bytes(), NoticeAttachments::kMaxBytes);
  EXPECT_GT(attachments.Bytes(), NoticeAttachments::kMaxBytes - 2 * 61 * 1024);
  EXPECT_TRUE(attachments.Take<CString>(first) == nullptr);
  const size_t before = attachments.Bytes();
  ASSERT_NE(attachments.Take<CString>(last), nullptr);
  EXPECT_EQ(attachments.Bytes(), before - sizeof(CString) - 60 * 1024);
}

// ---- message boxes, unknown targets and kinds ----------------------------------

TEST_F(NoticesTest, MessageBoxKindsShowTheirFirstTextOnly) {
  for (const char* kind : {"5", "6", "8", "9", "30", "47", "49", "50", "53", "54", "56", "57", "69"}) {
    SCOPED_TRACE(kind);
    Queue(G("系统消息"), Msg(kind, "第一条"));
    Queue(G("系统消息"), Msg(kind, "第二条"));
    wnd_->OpenNextUnread();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"第一条"});
    EXPECT_FALSE(queue_->HasNoReadData());
  }
  EXPECT_TRUE(ShowEstrivel::OpenWindows().empty());
}

// A person the store does not hold, a group the user no longer has, and a
// kind without an action: the item goes, nothing opens or shows, and its
// data is dropped.
TEST_F(NoticesTest, ItemsWithoutATargetOrActionAreRemovedSilently) {
  struct Case {
    const char* what;
    CString symbol;
    const char* kind;
    const char* attached;
  };
  const Case cases[] = {
      {"unknown person", CString("8009#9000?4294967999"), "2", nullptr},
      {"unknown person's call", CString("8009#9000?4294967999?61"), "61", "invitation"},
      {"unknown group", CString("G999?1"), "52", nullptr},
      {"unknown group's voice meeting", CString("G999?1?62"), "62", "invitation"},
      {"kind without action", PeerKey(), "3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Queue(c.symbol, Msg(c.kind, "文本", c.attached));
    wnd_->OpenNextUnread();
    EXPECT_FALSE(queue_->HasNoReadData());
    EXPECT_TRUE(ShowEstrivel::OpenWindows().empty());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(wnd_->Attachments().Size(), 0u);
  }
}

// ---- the ways of opening --------------------------------------------------------

// Opening one of two unread items (from the pop-up) leaves the flash
// running; opening the last one (hot key) stops it. KillTimer tells whether
// timer 1001 still ran.
TEST_F(NoticesTest, OpeningTheLastUnreadItemStopsTheTrayFlash) {
  Queue("a", Msg("3", "x"));
  Queue("b", Msg("3", "y"));
  wnd_->SetTimer(TrayIcon::kFlashTimer, TrayIcon::kFlashPeriodMs);

  std::unique_ptr<define_by_wmk::MsgItemInfo> item = queue_->GetAMsg();
  wnd_->SendMessage(WM_OPEN_MSG_ITEM, reinterpret_cast<WPARAM>(item.get()), 0);
  EXPECT_TRUE(queue_->HasNoReadData());
  EXPECT_TRUE(wnd_->KillTimer(TrayIcon::kFlashTimer));

  wnd_->SetTimer(TrayIcon::kFlashTimer, TrayIcon::kFlashPeriodMs);
  wnd_->OpenNextUnread();
  EXPECT_FALSE(queue_->HasNoReadData());
  EXPECT_FALSE(wnd_->KillTimer(TrayIcon::kFlashTimer));
}

// A click for a contact opens every item of its symbol and no other; with
// nothing unread the handler only frees the text.
TEST_F(NoticesTest, OpeningByKeyOpensEveryItemOfThatSymbol) {
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(PeerKey())), 0);
  EXPECT_TRUE(ShowEstrivel::OpenWindows().empty());
  EXPECT_TRUE(BoxTexts().empty());

  Queue(PeerKey(), Msg("2", "你好"));
  Queue("other", Msg("8", "别的"));
  Queue(PeerKey(), Msg("9", "已拒绝"));
  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(PeerKey())), 0);

  BaseEstrivel* window = Window(PeerKey());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Shown(*window), std::vector<std::string>{"你好"});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"已拒绝"});
  std::unique_ptr<define_by_wmk::MsgItemInfo> left = queue_->GetAMsg();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->symbol.str(), "other");
}

// With nothing unread the window comes to the front, unless a modal dialog
// is open: then nothing visible happens.
TEST_F(NoticesTest, NextUnreadWithNothingQueuedShowsTheWindowUnlessAModalDialogRuns) {
  wnd_->ShowWindow(SW_HIDE);
  Ostrel::Instance()->IncModalNum();
  wnd_->OpenNextUnread();
  Ostrel::Instance()->DecModalNum();
  EXPECT_FALSE(wnd_->IsWindowVisible());
  EXPECT_TRUE(ShowEstrivel::OpenWindows().empty());

  wnd_->OpenNextUnread();
  EXPECT_TRUE(wnd_->IsWindowVisible());
}

}  // namespace
