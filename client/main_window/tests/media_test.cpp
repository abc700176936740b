// Calls and meetings between three signed-in users of the demo company on
// one test messaging server: 张伟 (1001) is this process, a main window
// whose main link the test's dispatch thread serves as the receive-dispatch
// thread does, with the media component driven as the real one would be
// (its operations called by the chat windows' and panels' messages, its
// callbacks raised); 李娜 (1003) and 刘强 (1004) are links of their own,
// played by the test. Every packet is checked where the server received it
// and where it arrived, every state at the media component.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/protocol/msg_packet.h"
#include "client/protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;
using lumbeth::SessionState;

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kWang = 1002;  // has no sign-in: always offline
constexpr LONG kLi = 1003;
constexpr LONG kLiu = 1004;

std::string U(const CString& gbk) { return startup_test::Utf8(gbk.str()); }
std::string Gs(const char* utf8) { return G(utf8).str(); }
std::string F() { return kFieldSeparator; }
std::string Key(LONG id) { return std::string(kAccount) + "?" + std::to_string(id); }
std::string DemoCompanyFile() {
  return (std::filesystem::path(__FILE__).parent_path() / "../../../testing/demo_company.txt").string();
}

// Packs and sends one packet on a link, from `fromId`, to a receiver when
// toId is not -1.
void Send(VrtClient& link, WORD code, const std::string& body, LONG fromId, LONG toId = -1) {
  const char* text = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = kAccount;
  args.fromAccountLength = static_cast<int>(std::strlen(kAccount));
  args.fromUserId = fromId;
  args.toAccount = toId == -1 ? nullptr : kAccount;
  args.toAccountLength = toId == -1 ? 0 : static_cast<int>(std::strlen(kAccount));
  args.toUserId = toId;
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
}

std::string LoginBody(const std::string& employee) {
  return std::string(kAccount) + F() + employee + F() + "demo" + F() + "1" + F();
}

// The main window with no panels; it registers the media callbacks as its
// start-up does.
class MediaWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    ZqBaseDlg::OnInitDialog();
    RegisterMediaCallbacks();
    return TRUE;
  }
  void SetUserIdsRequesters(HWND type1, HWND type2) {
    m_hMediaUserIdsWnd1 = type1;
    m_hMediaUserIdsWnd2 = type2;
  }
  bool FreeRoomWaitOpen() { return m_freeRoom.IsOpen(); }
  MediaTexts& MemberIds() { return m_MeetingMemberIds; }
};

// The receive-dispatch thread of the window's main link: the media codes go
// to the window's handlers as the login dialog's thread hands them over;
// every code is counted.
class DispatchThread : public CWinThread {
 public:
  explicit DispatchThread(CMainWnd& wnd) : wnd_(wnd) {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~DispatchThread() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    ::WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    if (packet == nullptr || msg->lParam != 0) return TRUE;
    const WORD code = static_cast<WORD>(msg->message - WM_USER);
    CString body(packet->GetBuffer());
    CString account = packet->GetFromAccount();
    __int64 id = user_id::FromHeader(packet->GetFromUserId());
    __int64 zero = 0;
    CString none;
    switch (code) {
      case MSG_USER_MEDIAINVITE: wnd_.OnPersonalMediaInvite(account, id, body); break;
      case MSG_USER_MEDIAAGREE:
      case MSG_USER_MEDIAREFUSE: wnd_.OnPersonalMediaAnswer(account, id, body, code); break;
      case MSG_USER_MEDIAFREEROOM: wnd_.OnFreeRoomAnswer(body); break;
      case MSG_USER_MEETINGINVITE: wnd_.OnMeetingInvite(body, id, account); break;
      case MSG_USER_MEETINGREADY: wnd_.OnMeetingControl(1, body, id, account); break;
      case MSG_USER_MEETINGCANCELMEMBER: wnd_.OnMeetingControl(4, body, zero, none); break;
      case MSG_USER_MEETINGREJECT: wnd_.OnMeetingControl(0, body, zero, none); break;
      case MSG_USER_MEETINGCLOSE: wnd_.OnMeetingControl(3, body, id, account); break;
      case MSG_USER_MEETINGCHAT: wnd_.OnMeetingChatMsg(account, id, packet->GetBuffer(), packet->GetLength()); break;
      case MSG_USER_MEETINGSAYCTRL0: wnd_.OnMeetingSayCtrl0(body); break;
      case MSG_USER_MEETINGSAYCTRL1: wnd_.OnMeetingSayCtrl1(body); break;
      case MSG_USER_MEETINGSAYMODE0: wnd_.OnMeetingSayMode(body, 0); break;
      case MSG_USER_MEETINGSAYMODE1: wnd_.OnMeetingSayMode(body, 1); break;
      case MSG_USER_MEETINGSOUND2: wnd_.OnMeetingSoundCtrl(body, 2); break;
      case MSG_USER_MEETINGSOUND1: wnd_.OnMeetingSoundCtrl(body, 1); break;
      default: break;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      codes_.push_back(code);
    }
    return TRUE;
  }
  // How many packets of code were handled.
  size_t Handled(WORD code) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(std::count(codes_.begin(), codes_.end(), code));
  }

 private:
  CMainWnd& wnd_;
  std::mutex lock_;
  std::vector<WORD> codes_;  // GUARDED_BY(lock_)
};

// Another signed-in user, played by the test.
struct Peer {
  LONG id = 0;
  PacketCollector got;
  VrtClient link;
  void Send(WORD code, const std::string& body, LONG to = -1) { ::Send(link, code, body, id, to); }
  // The next packet of code after `from` packets; empty code 0 when none.
  CollectedPacket Next(WORD code, size_t from = 0) {
    CollectedPacket packet;
    got.WaitForCode(code, from, &packet);
    return packet;
  }
  size_t CountOf(WORD code) {
    const std::vector<CollectedPacket> all = got.Got();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [code](const CollectedPacket& p) { return p.code == code; }));
  }
};

class MediaTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DemoCompanyFile(), data.get(), &error)) << error;
    msgserver::CompanyOptions options;
    options.loginPort = server_.Port();
    state_ = msgserver::ServeCompany(server_.Script(), data, options);

    g_SelfInfo.account = kAccount;
    g_SelfInfo.userId = kZhang;
    g_SelfInfo.name = G("张伟");
    g_SelfInfo.companyId = 1;
    g_SelfInfo.orgRootName = G("东方科技");
    StorePerson(std::to_string(kLi), "李娜", kAccount);
    StorePerson(std::to_string(kLiu), "刘强", kAccount);
    StorePerson(std::to_string(kWang), "王芳", kAccount);
    g_SysSetInfo.soundsOn = true;
    voice_.audioSound = "sound/audio.wav";
    platform::settings::SetTimeoutMs("media_free_room", 5000);

    wnd_ = std::make_unique<MediaWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    wnd_->SetVoiceInfo(&voice_);
    dispatch_ = std::make_unique<DispatchThread>(*wnd_);
    main_link_.SetNotifyThread(dispatch_.get());
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ::Send(main_link_, MSG_USER_LOGIN, LoginBody("1"), -1);
    for (auto [peer, employee] : {std::pair<Peer*, const char*>{&li_, "3"}, {&liu_, "4"}}) {
      peer->id = employee[0] == '3' ? kLi : kLiu;
      peer->link.SetNotifyThread(&peer->got);
      ASSERT_TRUE(peer->link.Connect("127.0.0.1", server_.Port()));
      peer->Send(MSG_USER_LOGIN, LoginBody(employee));
      ASSERT_TRUE(peer->got.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
    }
    ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kZhang) != 0; }));
    wnd_->SetMainClient(&main_link_);
    yarrick::TakeCalls();
    g_MediaUI.TakeCalls();
  }

  void TearDown() override {
    // The media component outlives the window: its calls and meeting end,
    // and its callbacks no longer name the window.
    for (const lumbeth::TwoPartyCall& call : g_MediaUI.TwoPartyCalls())
      if (call.state != SessionState::kEnded) g_MediaUI.Media_ClearPtpResource("", nullptr, call.chatWnd);
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
    g_MediaUI.Lumbeth_SetMediaGetFreeRoomCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetSendOtherLoginMediaCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetUpdateMeetingStatusCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetSendOtherLoginMediaSucessCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetCloseMutipleMediaMeetingCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetRejectMutipleMediaMeetingCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetSendChatLoginMediaCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetUserRefuseForTowMediaCallBack(nullptr, nullptr);
    g_MediaUI.Lumbeth_SetUserAgreeForTowMediaCallBack(nullptr, nullptr);
    g_MediaUI.TakeCalls();
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    ShowEstrivel().SetEstrivelTopLeftToZero();
    g_SysSetInfo.soundsOn = false;
    main_link_.Close();
    li_.link.Close();
    liu_.link.Close();
    dispatch_.reset();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }

  // The chat window of a peer, opened as the user would.
  BaseEstrivel* OpenChat(LONG peer) {
    return dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, std::to_string(peer).c_str(), wnd_.get(), 0));
  }
  // The packets of code the server got from the window's link, once n came.
  std::vector<ReceivedPacket> FromWindow(WORD code, size_t n = 1) {
    std::vector<ReceivedPacket> mine;
    PumpUntil([&] {
      mine.clear();
      for (const ReceivedPacket& p : server_.Received())
        if (p.command == code && p.fromUserId == kZhang) mine.push_back(p);
      return mine.size() >= n;
    });
    return mine;
  }
  // Waits until the window's dispatch thread handled n packets of code.
  bool WindowHandled(WORD code, size_t n = 1) {
    return PumpUntil([&] { return dispatch_->Handled(code) >= n; });
  }
  // The operations the media component was asked, by name.
  static std::vector<lumbeth::MediaCallRecord> MediaCalls(const std::string& operation) {
    std::vector<lumbeth::MediaCallRecord> found;
    for (const lumbeth::MediaCallRecord& call : g_MediaUI.Calls())
      if (call.operation == operation) found.push_back(call);
    return found;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls())
      if (call.operation == "ShowMessageBox") texts.push_back(startup_test::Utf8(call.argument));
    return texts;
  }
  static int PlayedSounds() {
    int played = 0;
    for (const yarrick::Call& call : yarrick::Calls()) played += call.operation == "PlayLocalSound";
    return played;
  }
  MsgBoxManage& Queue() { return *wnd_->GetMsgBoxManage(); }
  // The queued notice's last message (a copy) and its attached text.
  bool QueuedNotice(const CString& symbol, int kind, define_by_wmk::ChatMsg* last, CString* attached) {
    LockedMsgItem item = Queue().GetOneMsgBySymbol(symbol, kind);
    if (!item || item->messages.empty()) return false;
    *last = *item->messages.back();
    std::shared_ptr<CString> text = wnd_->Attachments().Take<CString>(last->extra);
    if (text != nullptr) {
      *attached = *text;
      item->messages.back()->extra = wnd_->Attachments().Put(std::make_unique<CString>(*text));
    }
    return true;
  }
  void OpenNotice(const CString& symbol) {
    MsgBoxManage::ItemCopies items;
    Queue().GetMsgBySymbol(symbol, &items);
    ASSERT_FALSE(items.empty());
    wnd_->OpenMsgItem(items.front().get());
  }
  void Snapshot(CWnd& window, const std::string& name) {
    window.ShowWindow(SW_SHOW);
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(window.m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }

  std::shared_ptr<msgserver::CompanyState> state_;
  define_by_wmk::VoiceInfo voice_;
  std::unique_ptr<MediaWnd> wnd_;
  std::unique_ptr<DispatchThread> dispatch_;
  VrtClient main_link_;
  Peer li_;
  Peer liu_;
};

// A start text: peer account, id, then top, bottom, left, right.
std::string StartText(LONG peer) {
  return std::string(kAccount) + F() + std::to_string(peer) + F() + "10" + F() + "250" + F() + "20" + F() + "340" + F();
}
// An invitation as a caller's component words it (kind "1" video).
std::string Invitation(const std::string& kind, LONG caller) {
  return "11" + F() + "12" + F() + "13" + F() + kind + F() + Key(caller) + F() + "ptp" + F();
}

// ---- personal calls --------------------------------------------------------------

// 张伟 calls 刘强: his chat window opens the call surface, the component
// invites through the server, 刘强 agrees and the call runs until the chat
// window releases it.
TEST_F(MediaTest, AVoiceCallOfferedAndAccepted) {
  BaseEstrivel* chat = OpenChat(kLiu);
  ASSERT_NE(chat, nullptr);
  const std::string start = StartText(kLiu);
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_TWO_VOICE_START, reinterpret_cast<WPARAM>(chat),
                          reinterpret_cast<LPARAM>(start.c_str())),
            1);
  std::optional<lumbeth::TwoPartyCall> call = g_MediaUI.CallOf(chat);
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->outgoing);
  EXPECT_EQ(call->state, SessionState::kOffered);
  EXPECT_EQ(call->rect, CRect(20, 10, 340, 250));
  EXPECT_EQ(U(call->peerAccount), kAccount);
  EXPECT_EQ(U(call->peerId), "1004");

  EXPECT_EQ(g_MediaUI.RaiseSendChatLoginMedia(11, 12, 13, kAccount, "1004", "0", Key(kZhang).c_str(), "ptp"), 1);
  const std::string invitation = Invitation("0", kZhang);
  const ReceivedPacket sent = FromWindow(MSG_USER_MEDIAINVITE).at(0);
  EXPECT_EQ(sent.body, invitation);
  EXPECT_EQ(sent.toAccount, kAccount);
  EXPECT_EQ(sent.toUserId, kLiu);
  EXPECT_EQ(sent.param, -1);
  EXPECT_EQ(liu_.Next(MSG_USER_MEDIAINVITE).body, invitation);
  EXPECT_EQ(li_.CountOf(MSG_USER_MEDIAINVITE), 0u);

  // 刘强's component agrees: field 5 its last text, field 6 his key.
  const std::string agreed =
      "11" + F() + "12" + F() + "13" + F() + Key(kZhang) + F() + "1" + F() + Key(kLiu) + F();
  liu_.Send(MSG_USER_MEDIAAGREE, agreed, kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_MEDIA_AGREED) == 1; }));
  // The chat window hands the answer to the component.
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_TWO_MEDIA_ANSWER, reinterpret_cast<WPARAM>(new CString(agreed.c_str())),
                          reinterpret_cast<LPARAM>(chat)),
            0);
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kRunning);
  const lumbeth::MediaCallRecord answer = MediaCalls("Media_ReceiveAgreeOrRejectMediaInterFace").at(0);
  EXPECT_EQ(answer.args.at(0), Key(kLiu));  // field 6
  EXPECT_EQ(answer.args.at(2), "1");        // atoi(field 5)
  EXPECT_EQ(answer.args.at(3), "1");        // an answer

  CString clear = "done";
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_PTP_CLEAR, reinterpret_cast<WPARAM>(&clear), reinterpret_cast<LPARAM>(chat)),
            1);
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  Snapshot(*chat, "media_call_chat.png");
}

// 李娜 calls 张伟 while his chat window with her is open: the window shows
// the invitation (no notice, no flash, the sound plays); the window's
// request offers it at the component, the accept runs the call, and the
// component's agreement goes back to 李娜 with 张伟's key.
TEST_F(MediaTest, AnIncomingCallIsAcceptedInTheOpenChatWindow) {
  BaseEstrivel* chat = OpenChat(kLi);
  ASSERT_NE(chat, nullptr);
  const std::string invitation = Invitation("0", kLi);
  li_.Send(MSG_USER_MEDIAINVITE, invitation, kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_VOICE_START) == 1; }));
  EXPECT_FALSE(Queue().HasNoReadData());
  EXPECT_EQ(PlayedSounds(), 1);

  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_TWO_MEDIA_REQUEST, reinterpret_cast<WPARAM>(new CString(invitation.c_str())),
                          reinterpret_cast<LPARAM>(chat)),
            80001);  // atoi(field 5): the caller's key
  std::optional<lumbeth::TwoPartyCall> call = g_MediaUI.CallOf(chat);
  ASSERT_TRUE(call.has_value());
  EXPECT_FALSE(call->outgoing);
  EXPECT_EQ(call->state, SessionState::kOffered);
  EXPECT_EQ(U(call->key), Key(kZhang));

  const std::string accept = invitation + "5" + F() + "205" + F() + "6" + F() + "306" + F() + Key(kLi) + F();
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_TWO_VOICE_ACCEPT, reinterpret_cast<WPARAM>(chat),
                          reinterpret_cast<LPARAM>(accept.c_str())),
            1);
  call = g_MediaUI.CallOf(chat);
  EXPECT_EQ(call->state, SessionState::kRunning);
  EXPECT_EQ(call->rect, CRect(6, 5, 306, 205));
  const lumbeth::MediaCallRecord accepted = MediaCalls("Media_ReceiveTowSoundInterFace").at(0);
  EXPECT_EQ(accepted.args.at(2), "[" + Gs("张伟") + ",1001," + kAccount + "," + Gs("李娜") + ",1003," + kAccount +
                                     ",12,11,"+ Key(kLi) + ",ptp,13]");

  g_MediaUI.RaiseUserAgreeForTowMedia(11, 12, 13, kAccount, "1003", "1");
  const std::string agreed = "11" + F() + "12" + F() + "13" + F() + Key(kLi) + F() + "1" + F() + Key(kZhang) + F();
  EXPECT_EQ(FromWindow(MSG_USER_MEDIAAGREE).at(0).body, agreed);
  EXPECT_EQ(li_.Next(MSG_USER_MEDIAAGREE).body, agreed);
}

// Refusals both ways, and an invitation missed while no chat window was
// open: it waits as a notice that ends when the caller gives up.
TEST_F(MediaTest, RefusedCallsAndAMissedInvitation) {
  // 张伟 refuses 李娜's video call: the component's refusal goes back
  // unchanged, to the caller its field 4 names.
  const std::string video = Invitation(" 01", kLi);  // read as a number: video
  li_.Send(MSG_USER_MEDIAINVITE, video, kZhang);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAINVITE));
  const CString symbol = CString(Key(kLi).c_str()) + "?63";
  define_by_wmk::ChatMsg last;
  CString attached;
  ASSERT_TRUE(QueuedNotice(symbol, 63, &last, &attached));
  EXPECT_EQ(U(last.message), "发起个人视频");
  EXPECT_EQ(attached.str(), video);
  EXPECT_FALSE(last.ended);
  EXPECT_EQ(PlayedSounds(), 1);
  const std::string refused = "11" + F() + "12" + F() + "13" + F() + Key(kLi) + F() + "1" + F() + Key(kZhang) + F();
  g_MediaUI.RaiseUserRefuseForTowMedia(refused.c_str());
  const ReceivedPacket refusal = FromWindow(MSG_USER_MEDIAREFUSE).at(0);
  EXPECT_EQ(refusal.body, refused);
  EXPECT_EQ(refusal.toUserId, kLi);
  EXPECT_EQ(li_.Next(MSG_USER_MEDIAREFUSE).body, refused);

  // 李娜 gives up (her 2306: field 5 "1", field 6 "1" for video): the
  // notice is over, and opening it tells her chat window so.
  li_.Send(MSG_USER_MEDIAREFUSE, "11" + F() + "12" + F() + "13" + F() + Key(kZhang) + F() + "1" + F() + "1" + F(),
           kZhang);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAREFUSE));
  ASSERT_TRUE(QueuedNotice(symbol, 63, &last, &attached));
  EXPECT_TRUE(last.ended);
  OpenNotice(symbol);
  BaseEstrivel* liChat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(Key(kLi).c_str()));
  ASSERT_NE(liChat, nullptr);
  EXPECT_EQ(liChat->ReceivedCount(WM_MEDIA_MODE), 1);
  EXPECT_EQ(liChat->ReceivedCount(WM_TWO_VIDEO_START), 0);

  // 刘强 refuses 张伟's call: the open chat window hears it.
  BaseEstrivel* chat = OpenChat(kLiu);
  const std::string start = StartText(kLiu);
  ::SendMessage(wnd_->m_hWnd, WM_TWO_VIDEO_START, reinterpret_cast<WPARAM>(chat),
                reinterpret_cast<LPARAM>(start.c_str()));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->kind, lumbeth::MediaKind::kVideo);
  liu_.Send(MSG_USER_MEDIAREFUSE, Invitation("1", kZhang), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_MEDIA_REFUSED) == 1; }));
  CString clear;
  ::SendMessage(wnd_->m_hWnd, WM_PTP_CLEAR, reinterpret_cast<WPARAM>(&clear), reinterpret_cast<LPARAM>(chat));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  Snapshot(*liChat, "media_missed_call_chat.png");
}

// 王芳 is not signed in: the invitation reaches the server and nobody else;
// the call rings on at the component until the caller hangs up.
TEST_F(MediaTest, ACallToAPeerWhoIsOffline) {
  BaseEstrivel* chat = OpenChat(kWang);
  ASSERT_NE(chat, nullptr);
  const std::string start = StartText(kWang);
  ::SendMessage(wnd_->m_hWnd, WM_TWO_VOICE_START, reinterpret_cast<WPARAM>(chat),
                reinterpret_cast<LPARAM>(start.c_str()));
  g_MediaUI.RaiseSendChatLoginMedia(11, 12, 13, kAccount, "1002", "0", Key(kZhang).c_str(), "ptp");
  EXPECT_EQ(FromWindow(MSG_USER_MEDIAINVITE).at(0).toUserId, kWang);
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kOffered);
  // A later packet to 李娜 arrives; the invitation went nowhere before it.
  g_MediaUI.RaiseSendChatLoginMedia(11, 12, 13, kAccount, "1003", "0", Key(kZhang).c_str(), "ptp");
  li_.Next(MSG_USER_MEDIAINVITE);
  EXPECT_EQ(li_.CountOf(MSG_USER_MEDIAINVITE) + liu_.CountOf(MSG_USER_MEDIAINVITE), 1u);
  CString clear;
  ::SendMessage(wnd_->m_hWnd, WM_PTP_CLEAR, reinterpret_cast<WPARAM>(&clear), reinterpret_cast<LPARAM>(chat));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
}

}  // namespace
