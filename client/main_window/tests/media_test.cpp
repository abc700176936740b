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
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/home_page/home_page_wnd.h"
#include "protocol/media_surface.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/tests/own_program_folder.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Lumbeth/call_window.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/tray.h"
#include "testing/company_data/company_data.h"
#include "testing/company_data/company_sets.h"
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
std::string DemoCompanyFile() { return TARNEX_DEMO_COMPANY; }

// Packs and sends one packet on a link, from `fromId`, to a receiver when
// toId is not -1.
void Send(VrtClient& link, WORD code, const std::string& body, LONG fromId, LONG toId = -1) {
  ASSERT_TRUE(SendPacket(link, code, body, kAccount, fromId, toId == -1 ? "" : kAccount, toId));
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
    m_Media.Register();
    return TRUE;
  }
  bool FreeRoomWaitOpen() { return m_Answers.freeRoom.IsOpen(); }
  MediaTexts& MemberIds() { return m_Media.MeetingMemberIds(); }
};

// The receive-dispatch thread of the window's main link: the media codes go
// to the window's handlers as the login dialog's thread hands them over;
// every code is counted. (The real dispatcher's routes, with their gates,
// run in MeetingEndToEndTest.)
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
    switch (code) {
      case MSG_USER_MEDIAINVITE: wnd_.OnPersonalMediaInvite(account, id, body); break;
      case MSG_USER_MEDIAAGREE:
      case MSG_USER_MEDIAREFUSE: wnd_.OnPersonalMediaAnswer(account, id, body, code); break;
      case MSG_USER_MEDIAFREEROOM: wnd_.OnFreeRoomAnswer(body); break;
      case MSG_USER_MEETINGINVITE: wnd_.OnMeetingInvite(body, id, account); break;
      case MSG_USER_MEETINGREADY: wnd_.OnMeetingControl(1, body, id, account); break;
      case MSG_USER_MEETINGCANCELMEMBER: wnd_.OnMeetingControl(4, body, id, account); break;
      case MSG_USER_MEETINGREJECT: wnd_.OnMeetingControl(0, body, id, account); break;
      case MSG_USER_MEETINGCLOSE: wnd_.OnMeetingControl(3, body, id, account); break;
      case MSG_USER_MEETINGCHAT: wnd_.OnMeetingChatMsg(account, id, packet->GetBuffer(), packet->GetLength()); break;
      case MSG_USER_MEETINGSAYCTRL0:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSayCtrl0(body);
        break;
      case MSG_USER_MEETINGSAYCTRL1:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSayCtrl1(body);
        break;
      case MSG_USER_MEETINGSAYMODE0:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSayMode(body, 0);
        break;
      case MSG_USER_MEETINGSAYMODE1:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSayMode(body, 1);
        break;
      case MSG_USER_MEETINGSOUND2:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSoundCtrl(body, 2);
        break;
      case MSG_USER_MEETINGSOUND1:
        if (wnd_.FromMeetingHost(body, account, id)) wnd_.OnMeetingSoundCtrl(body, 1);
        break;
      case MSG_USER_MEDIAUSERIDS: wnd_.OnMultiMediaUserIdsAnswer(body); break;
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
  // 研发讨论组 (600001, kind 1), one of the user's groups.
  static GroupItemInfo* AddGroup() {
    auto* group = new GroupItemInfo;
    group->groupNumber = "600001";
    group->kind = 1;
    group->name = G("研发讨论组");
    g_Groups.push_back(group);
    return group;
  }
  // Its chat window, opened.
  BaseEstrivel* OpenGroupWindow() {
    return dynamic_cast<BaseEstrivel*>(OpenGroupChat("600001", "1", AddGroup()->name, wnd_.get()));
  }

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
    // 研发讨论组 (600001) of 张伟, 李娜 and 刘强; 销售周会 (600002), without
    // 李娜 and 刘强.
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"301", "600001", G("研发讨论组"), "1", kAccount, "1001", ""}));
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"302", "600002", G("销售周会"), "1", kAccount, "1001", ""}));
    for (LONG member : {kLi, kLiu}) {
      ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                      {"600001", "1", "", kAccount, CString(std::to_string(member).c_str()), "2", "1", ""}));
    }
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
    // Signed in, as his first own status marks him: a call he starts goes.
    g_SelfInfo.signedIn = true;
    yarrick::TakeCalls();
    g_MediaUI.TakeCalls();
  }

  void TearDown() override {
    platform::ui::SetHeadlessTray(true);
    // The media component outlives the window: its calls and meeting end,
    // and its callbacks no longer name the window.
    for (const lumbeth::TwoPartyCall& call : g_MediaUI.TwoPartyCalls())
      if (call.state != SessionState::kEnded) g_MediaUI.Media_ClearPtpResource("", nullptr, call.chatWnd);
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
    if (CMeetingPanel* panel = g_MediaUI.Panel()) panel->DestroyWindow();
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
    if (wnd_ != nullptr) EndWindow(*wnd_);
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
  // The packets of code the server has got from the window's link so far.
  size_t SentByWindow(WORD code) {
    size_t n = 0;
    for (const ReceivedPacket& p : server_.Received()) n += p.command == code && p.fromUserId == kZhang ? 1 : 0;
    return n;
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
    CString owner;
    std::shared_ptr<CString> text = wnd_->Attachments().Take<CString>(last->extra, &owner);
    if (text != nullptr) {
      *attached = *text;
      item->messages.back()->extra = wnd_->Attachments().Put(std::make_unique<CString>(*text), owner);
    }
    return true;
  }
  void OpenNotice(const CString& symbol) {
    MsgBoxManage::ItemCopies items;
    Queue().GetMsgBySymbol(symbol, &items);
    ASSERT_FALSE(items.empty());
    wnd_->OpenMsgItem(items.front().get());
  }
  // What a server that relays anything hands 张伟: a packet from `from`.
  void Push(LONG from, WORD code, const std::string& body) {
    msgserver::Reply packet(code, body);
    packet.fromAccount = kAccount;
    packet.fromUserId = from;
    packet.toAccount = kAccount;
    packet.toUserId = kZhang;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), packet));
  }
  // Once this returns the server has handled what peer sent before.
  static void RoundTrip(Peer& peer) {
    const size_t from = peer.got.Count();
    ::Send(peer.link, MSG_USER_SERVERLOOKUP, kAccount, -1);
    ASSERT_TRUE(peer.got.WaitForCode(MSG_USER_SERVERLOOKUP, from, nullptr));
  }
  // 刘强 invites 张伟 to his meeting `key`; 张伟 opens the notice and
  // joins at his panel.
  void JoinLiusMeeting(const std::string& key);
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

std::string Fs(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) text += field + F();
  return text;
}

// Clicks a button as a person does.
void Click(CWnd& button) {
  CRect r;
  button.GetClientRect(&r);
  platform::ui::InjectClick(button.m_hWnd, r.Width() / 2, r.Height() / 2);
}

// The refusal a chat window hands the component for its call: the numbers,
// the peer's key and the kind twice.
std::string RefusalText(const std::string& numbers, LONG peer, const char* kind) {
  return numbers + Key(peer) + F() + kind + F() + kind + F();
}

// 张伟 calls 刘强 from his chat window: the component opens the call
// surface and invites through the server; 刘强 agrees, the call runs until
// 张伟 hangs up on the surface, and 刘强 hears it.
// The media component outlives the windows: a window that goes takes its
// callbacks back, unless a newer window has registered its own since.
TEST(MediaCallbacksTest, AWindowThatGoesLeavesNoCallbackNamingIt) {
  const test_folders::OwnProgramFolder folder;  // the windows' receive folder
  for (const bool newerWindow : {false, true}) {
    SCOPED_TRACE(newerWindow ? "a newer window registered since" : "the only window");
    auto older = std::make_unique<MediaWnd>();
    ASSERT_TRUE(older->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(folder.Holds(ManageTransFile::Instance()->GetReceiveDir()));
    std::unique_ptr<MediaWnd> newer;
    if (newerWindow) {
      newer = std::make_unique<MediaWnd>();
      ASSERT_TRUE(newer->Create(CMainWnd::kTemplateId, nullptr));
    }
    g_MediaUI.TakeCalls();
    older->DestroyWindow();
    older.reset();
    std::vector<std::string> users;
    for (const lumbeth::MediaCallRecord& call : g_MediaUI.TakeCalls()) {
      if (call.operation.rfind("Lumbeth_Set", 0) == 0) users.push_back(call.args.at(1));
    }
    if (newerWindow) {
      EXPECT_TRUE(users.empty());
      newer->DestroyWindow();
      newer.reset();
      for (const lumbeth::MediaCallRecord& call : g_MediaUI.TakeCalls()) {
        if (call.operation.rfind("Lumbeth_Set", 0) == 0) users.push_back(call.args.at(1));
      }
    }
    EXPECT_EQ(users, std::vector<std::string>(9, lumbeth::PointerText(nullptr)));
  }
}

TEST_F(MediaTest, AVoiceCallOfferedAndAccepted) {
  BaseEstrivel* chat = OpenChat(kLiu);
  ASSERT_NE(chat, nullptr);
  Click(chat->GetToolButton(BaseEstrivel::kVoiceId));
  EXPECT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kCalling);
  std::optional<lumbeth::TwoPartyCall> call = g_MediaUI.CallOf(chat);
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->outgoing);
  EXPECT_EQ(call->state, SessionState::kOffered);
  CRect client;
  chat->GetClientRect(&client);
  EXPECT_EQ(call->rect, media_surface::PlaceIn(client));
  EXPECT_EQ(U(call->peerAccount), kAccount);
  EXPECT_EQ(U(call->peerId), "1004");
  EXPECT_EQ(U(call->peerName), "刘强");
  EXPECT_NE(g_MediaUI.SurfaceOf(chat), nullptr);

  const std::string number = std::to_string(call->numbers[0]);
  const std::string invitation = Fs({number, "0", "0", "0", number, "0"});
  const ReceivedPacket sent = FromWindow(MSG_USER_MEDIAINVITE).at(0);
  EXPECT_EQ(sent.body, invitation);
  EXPECT_EQ(sent.toAccount, kAccount);
  EXPECT_EQ(sent.toUserId, kLiu);
  EXPECT_EQ(sent.param, -1);
  EXPECT_EQ(liu_.Next(MSG_USER_MEDIAINVITE).body, invitation);
  EXPECT_EQ(li_.CountOf(MSG_USER_MEDIAINVITE), 0u);

  // 刘强's component agrees: field 5 its last text, field 6 his key. The
  // chat window hands the answer to the component; the call runs.
  const std::string agreed = Fs({number, "0", "0", Key(kZhang), "0", Key(kLiu)});
  liu_.Send(MSG_USER_MEDIAAGREE, agreed, kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_MEDIA_AGREED) == 1; }));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kRunning);
  EXPECT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kTalking);
  EXPECT_EQ(chat->GetTaskKinds(), ShowEstrivel::kTaskMedia);
  const lumbeth::MediaCallRecord answer = MediaCalls("Media_ReceiveAgreeOrRejectMediaInterFace").at(0);
  EXPECT_EQ(answer.args.at(0), Key(kLiu));  // field 6
  EXPECT_EQ(answer.args.at(3), "1");        // an answer
  CMediaCallWnd* surface = g_MediaUI.SurfaceOf(chat);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return surface->Shown().state == SessionState::kRunning; }));
  Snapshot(*chat, "media_call_chat.png");

  // 张伟 hangs up on the surface: 刘强 hears it.
  Click(surface->GetHangUpButton());
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  const std::string hungUp = RefusalText("0" + F() + "0" + F() + "0" + F(), kLiu, "0");
  EXPECT_EQ(FromWindow(MSG_USER_MEDIAREFUSE).at(0).body, hungUp);
  EXPECT_EQ(liu_.Next(MSG_USER_MEDIAREFUSE).body, hungUp);
  EXPECT_EQ(chat->GetTaskKinds(), 0);
  EXPECT_TRUE(PumpUntil([&] { return g_MediaUI.SurfaceOf(chat) == nullptr; }));
}

// 李娜 calls 张伟 while his chat window with her is open: the window shows
// the invitation on the call surface (no notice, no flash, the sound
// plays); his accept there runs the call, and the component's agreement
// goes back to 李娜 with the invitation's numbers and 张伟's key.
TEST_F(MediaTest, AnIncomingCallIsAcceptedInTheOpenChatWindow) {
  BaseEstrivel* chat = OpenChat(kLi);
  ASSERT_NE(chat, nullptr);
  const std::string invitation = Invitation("0", kLi);
  li_.Send(MSG_USER_MEDIAINVITE, invitation, kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_VOICE_START) == 1; }));
  EXPECT_FALSE(Queue().HasNoReadData());
  EXPECT_EQ(PlayedSounds(), 1);
  std::optional<lumbeth::TwoPartyCall> call = g_MediaUI.CallOf(chat);
  ASSERT_TRUE(call.has_value());
  EXPECT_FALSE(call->outgoing);
  EXPECT_EQ(call->state, SessionState::kOffered);
  EXPECT_EQ(U(call->key), Key(kZhang));
  CMediaCallWnd* surface = g_MediaUI.SurfaceOf(chat);
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(surface->GetAcceptButton().IsWindowVisible());

  Click(surface->GetAcceptButton());
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kTalking; }));
  call = g_MediaUI.CallOf(chat);
  EXPECT_EQ(call->state, SessionState::kRunning);
  CRect client;
  chat->GetClientRect(&client);
  EXPECT_EQ(call->rect, media_surface::PlaceIn(client));
  const lumbeth::MediaCallRecord accepted = MediaCalls("Media_ReceiveTowSoundInterFace").at(0);
  EXPECT_EQ(accepted.args.at(2), "[" + Gs("张伟") + ",1001," + kAccount + "," + Gs("李娜") + ",1003," + kAccount +
                                     ",12,11," + Key(kLi) + ",ptp,13]");
  const std::string agreed = Fs({"11", "12", "13", Key(kLi), "0", Key(kZhang)});
  EXPECT_EQ(FromWindow(MSG_USER_MEDIAAGREE).at(0).body, agreed);
  EXPECT_EQ(li_.Next(MSG_USER_MEDIAAGREE).body, agreed);

  // 李娜 hangs up: the window hears it and the call ends quietly here.
  li_.Send(MSG_USER_MEDIAREFUSE, RefusalText(Fs({"11", "12", "13"}), kZhang, "0"), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  EXPECT_EQ(SentByWindow(MSG_USER_MEDIAREFUSE), 0u);
}

// Refusals both ways, and an invitation missed while no chat window was
// open: it waits as a notice that ends when the caller gives up.
TEST_F(MediaTest, RefusedCallsAndAMissedInvitation) {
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

  // 李娜 gives up (her 2306: field 5 "1", field 6 "1" for video): the
  // notice is over, and opening it tells her chat window so.
  li_.Send(MSG_USER_MEDIAREFUSE, RefusalText(Fs({"11", "12", "13"}), kZhang, "1"), kZhang);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAREFUSE));
  ASSERT_TRUE(QueuedNotice(symbol, 63, &last, &attached));
  EXPECT_TRUE(last.ended);
  OpenNotice(symbol);
  BaseEstrivel* liChat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(Key(kLi).c_str()));
  ASSERT_NE(liChat, nullptr);
  EXPECT_EQ(liChat->ReceivedCount(WM_MEDIA_MODE), 1);
  EXPECT_EQ(liChat->ReceivedCount(WM_TWO_VIDEO_START), 0);

  // She calls again and 张伟 refuses: the component's refusal goes back
  // unchanged, to the caller its field 4 names.
  li_.Send(MSG_USER_MEDIAINVITE, video, kZhang);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAINVITE, 2));
  const std::string refused = "11" + F() + "12" + F() + "13" + F() + Key(kLi) + F() + "1" + F() + Key(kZhang) + F();
  g_MediaUI.RaiseUserRefuseForTowMedia(refused.c_str());
  const ReceivedPacket refusal = FromWindow(MSG_USER_MEDIAREFUSE).at(0);
  EXPECT_EQ(refusal.body, refused);
  EXPECT_EQ(refusal.toUserId, kLi);
  EXPECT_EQ(li_.Next(MSG_USER_MEDIAREFUSE).body, refused);

  // 刘强 refuses 张伟's video call: the open chat window hears it and ends
  // the call at the component.
  BaseEstrivel* chat = OpenChat(kLiu);
  chat->SendMessage(WM_CONTACT_STATE, define_by_wmk::kStatusOnline, 0);
  ASSERT_TRUE(chat->StartCall(true));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->kind, lumbeth::MediaKind::kVideo);
  ASSERT_EQ(liu_.Next(MSG_USER_MEDIAINVITE).code, MSG_USER_MEDIAINVITE);
  liu_.Send(MSG_USER_MEDIAREFUSE, RefusalText(Fs({"1", "1", "0"}), kZhang, "1"), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_TWO_MEDIA_REFUSED) == 1; }));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  EXPECT_EQ(U(chat->GetShownItems().back().text), "对方拒绝了您的邀请");
  Snapshot(*liChat, "media_missed_call_chat.png");
}

// While 张伟 talks with 刘强, 李娜's call is refused at once, as busy: no
// notice, nothing rings, the running call goes on. A busy refusal of his
// own next call tells him the peer is in another call.
TEST_F(MediaTest, ACallWhileAnotherRunsIsRefusedAtOnceAsBusy) {
  BaseEstrivel* chat = OpenChat(kLiu);
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(chat->StartCall(false));
  const std::string number = std::to_string(g_MediaUI.CallOf(chat)->numbers[0]);
  ASSERT_EQ(liu_.Next(MSG_USER_MEDIAINVITE).code, MSG_USER_MEDIAINVITE);
  liu_.Send(MSG_USER_MEDIAAGREE, Fs({number, "0", "0", Key(kZhang), "0", Key(kLiu)}), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kTalking; }));

  for (const char* kind : {"0", "1"}) {
    const size_t from = li_.got.Count();
    li_.Send(MSG_USER_MEDIAINVITE, Invitation(kind, kLi), kZhang);
    const std::string busy = RefusalText(Fs({"11", "12", "13"}), kLi, kind) + "1" + F();
    EXPECT_EQ(li_.Next(MSG_USER_MEDIAREFUSE, from).body, busy);
    define_by_wmk::ChatMsg last;
    CString attached;
    EXPECT_FALSE(QueuedNotice(CString(Key(kLi).c_str()) + "?" + (*kind == '1' ? "63" : "61"), *kind == '1' ? 63 : 61,
                              &last, &attached));
  }
  EXPECT_EQ(PlayedSounds(), 0);
  EXPECT_EQ(chat->GetCallState(), BaseEstrivel::CallState::kTalking);
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kRunning);

  Click(g_MediaUI.SurfaceOf(chat)->GetHangUpButton());
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
  BaseEstrivel* liChat = OpenChat(kLi);
  ASSERT_NE(liChat, nullptr);
  liChat->SendMessage(WM_CONTACT_STATE, define_by_wmk::kStatusOnline, 0);
  const size_t invited = li_.CountOf(MSG_USER_MEDIAINVITE);
  ASSERT_TRUE(liChat->StartCall(false));
  // She refuses the call she got: not before it reached her.
  ASSERT_TRUE(PumpUntil([&] { return li_.CountOf(MSG_USER_MEDIAINVITE) > invited; }));
  li_.Send(MSG_USER_MEDIAREFUSE, RefusalText(Fs({"1", "1", "0"}), kZhang, "0") + "1" + F(), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return liChat->ReceivedCount(WM_TWO_MEDIA_REFUSED) == 1; }));
  EXPECT_EQ(liChat->GetCallState(), BaseEstrivel::CallState::kNone);
  EXPECT_EQ(U(liChat->GetShownItems().back().text), "对方已经在音视频中！");
}

// 王芳 is not signed in: the server refuses the call for her at once, and
// the caller's window says so and ends the call.
TEST_F(MediaTest, ACallToAPeerWhoIsOffline) {
  BaseEstrivel* chat = OpenChat(kWang);
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(chat->StartCall(false));
  const ReceivedPacket invited = FromWindow(MSG_USER_MEDIAINVITE).at(0);
  EXPECT_EQ(invited.toUserId, kWang);
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kNone; }));
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kEnded);
  EXPECT_EQ(U(chat->GetShownItems().back().text), "对方不在线，无法接通");
  EXPECT_EQ(li_.CountOf(MSG_USER_MEDIAINVITE) + liu_.CountOf(MSG_USER_MEDIAINVITE), 0u);
  // The refusal came from the server, nothing went back.
  EXPECT_EQ(SentByWindow(MSG_USER_MEDIAREFUSE), 0u);
}

// ---- meetings -------------------------------------------------------------------


// A meeting invitation as a host's component words it: nine fields, then
// the member items (the host first).
std::string MeetingInvitation(const std::string& key, LONG host, const std::string& voice = "0",
                              const std::string& chatKey = "") {
  return Fs({key, "2", "5", voice, chatKey, "f6", "f7", "8", "f9", Key(host) + "?host",
             Key(kZhang) + "?" + Gs("张伟") + "?1?-1", Key(kLiu) + "?" + Gs("刘强") + "?1?-1", "end"});
}

std::string Bytes(std::initializer_list<int32_t> numbers) {
  std::string out;
  for (int32_t n : numbers)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((static_cast<uint32_t>(n) >> shift) & 0xFF));
  return out;
}

// A meeting chat record: the meeting's key, the sender's time and text, the
// id and name the sending client wrote.
std::string ChatRecord(int32_t key, const std::string& time, const std::string& text, int32_t id,
                       const std::string& name) {
  const std::string timed = time + "<T>" + text;
  return Bytes({key}) + std::string(60, '\0') + Bytes({static_cast<int32_t>(timed.size() + 1)}) + timed +
         std::string(1, '\0') + Bytes({id}) + name + std::string(1, '\0');
}

void MediaTest::JoinLiusMeeting(const std::string& key) {
  g_OrgDataLoaded = true;
  const size_t invitations = dispatch_->Handled(MSG_USER_MEETINGINVITE);
  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation(key, kLiu));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, invitations + 1));
  OpenNotice(key.c_str());
  CMeetingPanel* panel = g_MediaUI.Panel();
  ASSERT_NE(panel, nullptr);
  Click(panel->GetButton(CMeetingPanel::kJoinId));
  ASSERT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kRunning);
  ASSERT_EQ(liu_.Next(MSG_USER_MEETINGREADY).code, MSG_USER_MEETINGREADY);
}

// What a host's component sends and relays, raised as it would: a free
// room, the invitation to 李娜 and 刘强, 李娜 in the room and 刘强
// refusing, then the host's speaking and sound control, the meeting chat
// and a recording reach whoever is still in the meeting, and the host
// leaves. (The host's panel itself: MeetingEndToEndTest.)
TEST_F(MediaTest, AHostedMeeting) {
  CString room = "untouched";
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(g_MediaUI.RaiseMediaGetFreeRoom(room, a, b, c, "mr:"), 1);
  EXPECT_EQ(FromWindow(MSG_USER_MEDIAFREEROOM).at(0).body, std::string("mr:") + kAccount + ",");
  EXPECT_EQ(U(room), "127.0.0.1");
  EXPECT_EQ(a, 9000);
  EXPECT_EQ(c, 9001);
  ASSERT_GT(b, 0);
  const std::string key = std::to_string(b);

  EXPECT_EQ(g_MediaUI.RaiseUpdateMeetingStatus(b, 7), 1);
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGSTATUS).at(0).body, Fs({key, "1"}));

  const MediaTexts members = {CString((Key(kZhang) + "?" + Gs("张伟")).c_str()),
                              CString((Key(kLi) + "?" + Gs("李娜") + "?1?-1").c_str()),
                              CString((Key(kLiu) + "?" + Gs("刘强") + "?1?-1").c_str())};
  g_MediaUI.RaiseSendOtherLoginMedia(b, 2, 5, members, "f7", "8", "f9", "f6", "", "0");
  const std::string invitation = Fs({key, "2", "5", "0", "", "f6", "f7", "8", "f9" + F() +
                                     Key(kZhang) + "?" + Gs("张伟"), Key(kLi) + "?" + Gs("李娜") + "?1?-1",
                                     Key(kLiu) + "?" + Gs("刘强") + "?1?-1"});
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGINVITE).at(0).body, invitation);
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGINVITE).body, invitation);
  EXPECT_EQ(liu_.Next(MSG_USER_MEETINGINVITE).body, invitation);

  // 李娜 is in the room, 刘强 refuses: the host's component hears both.
  li_.Send(MSG_USER_MEETINGREADY, Fs({key, "2", "6", "", "0"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGREADY));
  liu_.Send(MSG_USER_MEETINGREJECT, Fs({key, "2", "-1", "0", "-1"}) + Key(kLiu));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGREJECT));
  const auto told = MediaCalls("Medai_ReceiveAgreeOrRejcetMediaMeetingInterface");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].args.at(0), "1");
  EXPECT_EQ(told[1].args.at(0), "0");
  EXPECT_EQ(liu_.Next(MSG_USER_MEETINGREADY).body, Fs({key, "2", "6", "", "0"}));

  // The host's controls, relayed unchanged to 李娜 only (刘强 left).
  CString text = "ctl-1001";
  unsigned char flag = 1;
  int loud = 1, quiet = 0;
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SAY_MODE, reinterpret_cast<WPARAM>(&flag), reinterpret_cast<LPARAM>(&text));
  flag = 0;
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SAY_MODE, reinterpret_cast<WPARAM>(&flag), reinterpret_cast<LPARAM>(&text));
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SAY_CTRL0, reinterpret_cast<WPARAM>(&text), 0);
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SAY_CTRL1, reinterpret_cast<WPARAM>(&text), 0);
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SOUND_CTRL, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&loud));
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_SOUND_CTRL, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&quiet));
  for (WORD code : {MSG_USER_MEETINGSAYMODE1, MSG_USER_MEETINGSAYMODE0, MSG_USER_MEETINGSAYCTRL0,
                    MSG_USER_MEETINGSAYCTRL1, MSG_USER_MEETINGSOUND1, MSG_USER_MEETINGSOUND2}) {
    SCOPED_TRACE(code);
    const ReceivedPacket sent = FromWindow(code).at(0);
    EXPECT_EQ(sent.body, "ctl-1001");
    EXPECT_EQ(sent.toUserId, -1);
    EXPECT_EQ(li_.Next(code).body, "ctl-1001");
  }

  MeetingChatSendRecord record;
  record.text1 = "7";
  record.text2 = "-9";
  record.text3 = "2024-05-06 07:08:09";
  record.text4 = G("大家好");
  record.format.fill(0x5A);
  record.text5 = G("张伟");
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MEETING_CHAT_SEND, reinterpret_cast<WPARAM>(&record), 0), 0);
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MEETING_CHAT_SEND, 0, 0), -1);
  const std::string joined = "2024-05-06 07:08:09<T>" + Gs("大家好");
  const std::string chat = Bytes({7}) + std::string(60, '\x5A') + Bytes({static_cast<int32_t>(joined.size() + 1)}) +
                           joined + std::string(1, '\0') + Bytes({-9}) + Gs("张伟") + std::string(1, '\0');
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGCHAT).at(0).body, chat);
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGCHAT).body, chat);
  EXPECT_EQ(liu_.CountOf(MSG_USER_MEETINGCHAT) + liu_.CountOf(MSG_USER_MEETINGSAYMODE1), 0u);

  // Recording on and off: the stop writes one chat-log row of kind 70; a
  // stop with nothing recording fails, tells the user and writes nothing.
  CString start = "25";
  ::SendMessage(wnd_->m_hWnd, WM_MEDIA_RECORD, reinterpret_cast<WPARAM>(&start), 0);
  EXPECT_TRUE(g_MediaUI.Relays().recording);
  EXPECT_EQ(g_MediaUI.Relays().recordValue, 25);
  CString stop = Fs({"rec", "001", "3", "00:05"}).c_str();
  ::SendMessage(wnd_->m_hWnd, WM_MEDIA_RECORD, reinterpret_cast<WPARAM>(&stop), 1);
  EXPECT_FALSE(g_MediaUI.Relays().recording);
  EXPECT_EQ(U(g_MediaUI.Relays().stoppedRecordName), "rec001");
  EXPECT_EQ(g_MediaUI.Relays().stoppedRecordValue, 3);
  ::SendMessage(wnd_->m_hWnd, WM_MEDIA_RECORD, reinterpret_cast<WPARAM>(&stop), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"音视频录制失败,请检查视频设备是否损坏!"});
  const RecordSet rows = Rows("SELECT FSDWID, FSRID, XXLR, SFYD FROM XXGLB WHERE XXLX = '70'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].str(), kAccount);
  EXPECT_EQ(rows[0][1].str(), "1001");
  EXPECT_EQ(rows[0][2].str().rfind("001" + F() + "00:05" + F(), 0), 0u);
  EXPECT_NE(rows[0][2].str().find(F() + "rec" + F()), std::string::npos);

  // The host cancels 李娜, then leaves.
  CString cancel = Fs({key, "2", Key(kLi)}).c_str();
  CString member = Key(kLi).c_str();
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_CANCEL_MEMBER, reinterpret_cast<WPARAM>(&cancel),
                reinterpret_cast<LPARAM>(&member));
  const ReceivedPacket cancelled = FromWindow(MSG_USER_MEETINGCANCELMEMBER).at(0);
  EXPECT_EQ(cancelled.toUserId, kLi);
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGCANCELMEMBER).body, cancel.str());
  g_MediaUI.RaiseCloseMutipleMediaMeeting(2, b, "t1", "t2", "0", 0);
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGCLOSE).at(0).body, key + F() + "2" + F() + "0" + F() + "t2" + F() + "0" + F() + "t1");
  // No panel shows: closing it is nothing.
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_CLOSE_MEETING_PANEL, 0, 0), 0);
  EXPECT_EQ(g_MediaUI.ExistVideoMeeting(), 0);
}

// 李娜 invites 张伟 and 刘强. 张伟's notice follows the meeting (cancelled
// before he joined: refused at once; invited again: revived; 刘强 in the
// room: marked in the stored invitation). Opened while the data loads it
// stays a notice; opened later it joins. In the meeting he reports himself
// in the room, a second invitation is refused at once, the host's relays
// reach his component, and the host's leaving ends it.
TEST_F(MediaTest, AnInvitedUserJoinsAMeeting) {
  const std::string invitation = MeetingInvitation("7001", kLi);
  li_.Send(MSG_USER_MEETINGINVITE, invitation);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE));
  EXPECT_EQ(liu_.Next(MSG_USER_MEETINGINVITE).body, invitation);
  define_by_wmk::ChatMsg last;
  CString attached;
  ASSERT_TRUE(QueuedNotice("7001", 64, &last, &attached));
  EXPECT_EQ(U(last.message), "李娜发起视频会议");
  EXPECT_EQ(attached.str(), invitation);
  EXPECT_EQ(PlayedSounds(), 1);

  // Cancelled before joining: marked removed, refused at once.
  li_.Send(MSG_USER_MEETINGCANCELMEMBER, Fs({"7001", "2", Key(kZhang)}), kZhang);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCANCELMEMBER));
  ASSERT_TRUE(QueuedNotice("7001", 64, &last, &attached));
  EXPECT_TRUE(last.removed);
  const std::string refusal = Fs({"7001", "2", "-1", "0", "-1", Key(kZhang)}) + kRowSeparator + "1";
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREJECT).at(0).body, refusal);
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGREJECT).body, refusal);

  // Invited again: the same notice, revived with the new invitation.
  li_.Send(MSG_USER_MEETINGINVITE, invitation);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, 2));
  ASSERT_TRUE(QueuedNotice("7001", 64, &last, &attached));
  EXPECT_FALSE(last.removed);
  MsgBoxManage::ItemCopies items;
  Queue().GetMsgBySymbol("7001", &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->messages.size(), 1u);

  // 刘强 is in the room: his entry in the stored invitation takes his value.
  liu_.Send(MSG_USER_MEETINGREADY, Fs({"7001", "2", "6", "", "0"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGREADY));
  // The host gets it too; wait for it, so it is not taken for the user's own
  // answer further down.
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGREADY).body, Fs({"7001", "2", "6", "", "0"}));
  ASSERT_TRUE(QueuedNotice("7001", 64, &last, &attached));
  const std::string marked = Key(kLiu) + "?" + Gs("刘强") + "?1?6" + F();
  EXPECT_NE(attached.str().find(marked), std::string::npos);

  // Opened while the data loads: a message, and the notice stays.
  g_OrgDataLoaded = false;
  OpenNotice("7001");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"正在加载数据, 待数据完成方可进行视频会议！"});
  ASSERT_TRUE(QueuedNotice("7001", 64, &last, &attached));
  EXPECT_NE(attached.str().find(marked), std::string::npos);
  EXPECT_FALSE(g_MediaUI.CurrentMeeting().has_value() && g_MediaUI.CurrentMeeting()->key == 7001);

  g_OrgDataLoaded = true;
  OpenNotice("7001");
  EXPECT_FALSE(QueuedNotice("7001", 64, &last, &attached));
  std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
  ASSERT_TRUE(meeting.has_value());
  EXPECT_EQ(meeting->key, 7001);
  EXPECT_EQ(meeting->role, lumbeth::MeetingRole::kMember);
  EXPECT_EQ(meeting->state, SessionState::kOffered);  // the panel asks to join
  EXPECT_EQ(U(meeting->hostKey), Key(kLi));
  EXPECT_EQ(U(meeting->tailText), "end");
  EXPECT_EQ(meeting->itemCount, 4);
  ASSERT_EQ(meeting->members.size(), 2u);
  EXPECT_EQ(U(meeting->members[0].id), "1003");
  EXPECT_EQ(U(meeting->members[0].name), "李娜");  // as the store names her
  EXPECT_EQ(U(meeting->members[0].value), "5");
  EXPECT_EQ(U(meeting->members[1].name), "刘强");
  EXPECT_EQ(U(meeting->members[1].value), "6");
  std::vector<std::string> own;
  for (const CString& t : meeting->ownList) own.push_back(U(t));
  EXPECT_EQ(own, (std::vector<std::string>{"1001", "张伟", "1", "东方科技", kAccount, "5"}));

  // He joins on the panel: in the room.
  CMeetingPanel* panel = g_MediaUI.Panel();
  ASSERT_NE(panel, nullptr);
  const size_t liHad = li_.got.Count();
  Click(panel->GetButton(CMeetingPanel::kJoinId));
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kRunning);
  const std::string ready = Fs({"7001", "2", "1", "", "0", Key(kZhang), Gs("张伟"), Gs("东方科技"),
                                Key(kLi) + "?" + Gs("李娜"), Key(kLiu) + "?" + Gs("刘强")});
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREADY).at(0).body, ready);
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGREADY, liHad).body, ready);

  // Another invitation while in the meeting: refused at once for every
  // member but the user; no notice, no sound.
  yarrick::TakeCalls();
  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7002", kLiu));
  const std::string autoRefusal =
      Fs({"7002", "2", "-1", "0", "-1", Key(kLiu), Key(kLiu)}) + kRowSeparator + "1";
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREJECT, 2).at(1).body, autoRefusal);
  EXPECT_FALSE(QueuedNotice("7002", 64, &last, &attached));
  EXPECT_EQ(PlayedSounds(), 0);

  // The host's relays of the meeting reach the component.
  li_.Send(MSG_USER_MEETINGSAYMODE1, Fs({"7001"}));
  li_.Send(MSG_USER_MEETINGSAYCTRL0, Fs({"7001", Key(kLiu)}));
  li_.Send(MSG_USER_MEETINGSOUND2, Fs({"7001", Key(kLiu)}));
  const std::string bytes = Bytes({7001}) + std::string(60, '\0') + Bytes({4}) + "<T>" + std::string(1, '\0') +
                            Bytes({0}) + std::string(1, '\0');
  li_.Send(MSG_USER_MEETINGCHAT, bytes);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCHAT));
  const lumbeth::MediaRelays relays = g_MediaUI.Relays();
  EXPECT_EQ(relays.sayMode, 1);
  EXPECT_EQ(relays.sayModeText.str(), Fs({"7001"}));
  EXPECT_EQ(relays.sayCtrl, 0);
  EXPECT_EQ(relays.soundCtrl, 2);
  ASSERT_EQ(relays.chats.size(), 1u);
  EXPECT_EQ(relays.chats[0].id, kLi);
  EXPECT_EQ(relays.chats[0].bytes, bytes);

  // The host leaves: the meeting ends and the user is told.
  li_.Send(MSG_USER_MEETINGCLOSE, Fs({"7001", "2", "0", "", "bye"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCLOSE));
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kEnded);
  std::vector<std::string> boxes;
  PumpUntil([&] {
    for (const std::string& text : BoxTexts()) boxes.push_back(text);
    return !boxes.empty();
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"主持人退出视频会议!"});
}

// Where the desktop has no tray, a meeting invitation shows the notice
// pop-up by itself; one click on it opens the meeting panel to join.
TEST_F(MediaTest, WithoutATrayAnInvitationPopsUpAndOneClickOpensIt) {
  platform::ui::SetHeadlessTray(false);
  g_OrgDataLoaded = true;
  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7005", kLi));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE));
  CRect shown;
  ASSERT_TRUE(PumpUntil([&] { return Queue().GetMsgRect(&shown); }));
  CNewMessageBox* popup = Queue().MsgCreateDastrum();
  ASSERT_EQ(popup->GetRows().size(), 1u);
  EXPECT_EQ(U(popup->GetRows().front().text), "李娜发起视频会议");
  const CRect row = popup->RowRect(0);
  platform::ui::person::Click(popup->GetSafeHwnd(), row.left + 60, row.top + 10);
  ASSERT_TRUE(PumpUntil([] { return g_MediaUI.CurrentMeeting().has_value(); }));
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->key, 7005);
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kOffered);
  EXPECT_NE(g_MediaUI.Panel(), nullptr);
  EXPECT_FALSE(Queue().HasNoReadData());
}

// Notices of meetings that ended before they were opened, and a voice
// meeting of a group whose chat window is not open.
TEST_F(MediaTest, MeetingNoticesThatEndBeforeTheyAreOpened) {
  g_OrgDataLoaded = true;
  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7003", kLi));
  li_.Send(MSG_USER_MEETINGCLOSE, Fs({"7003", "2", "0", "", "bye"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCLOSE));
  define_by_wmk::ChatMsg last;
  CString attached;
  ASSERT_TRUE(QueuedNotice("7003", 64, &last, &attached));
  EXPECT_TRUE(last.ended);
  OpenNotice("7003");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"主持人已经退出了此次会议,您已经不能加入!"});
  EXPECT_TRUE(MediaCalls("Media_ReceiveMediaMeetingInterFace").empty());

  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7004", kLi, "1", "600001?1"));
  li_.Send(MSG_USER_MEETINGCLOSE, Fs({"7004", "2", "1", "600001?1", "bye"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCLOSE, 2));
  ASSERT_TRUE(QueuedNotice("600001?1?62", 62, &last, &attached));
  EXPECT_EQ(U(last.message), "多人语音");
  EXPECT_TRUE(last.ended);
  // The media component hears nothing of a voice meeting's codes.
  EXPECT_EQ(MediaCalls("Medai_ReceiveAgreeOrRejcetMediaMeetingInterface").size(), 1u);

  // Opened during a call: the component refuses the join, the user is told.
  BaseEstrivel* chat = OpenChat(kLiu);
  const std::string start = StartText(kLiu);
  ::SendMessage(wnd_->m_hWnd, WM_TWO_VOICE_START, reinterpret_cast<WPARAM>(chat),
                reinterpret_cast<LPARAM>(start.c_str()));
  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7006", kLi));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, 3));
  OpenNotice("7006");
  EXPECT_EQ(MediaCalls("Media_ReceiveMediaMeetingInterFace").at(0).result, 2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"已经在音视频中！"});
}

// A group's multi-party call runs in its chat window: the invitation and
// the control codes go to the window, which hands them on; the window's
// join, a member gone off line, a panel moved and a member added reach the
// component.
TEST_F(MediaTest, AGroupCallRunsInItsChatWindow) {
  BaseEstrivel* chat = OpenGroupWindow();
  ASSERT_NE(chat, nullptr);

  const std::string invitation = MeetingInvitation("7005", kLi, "1", "600001?1");
  li_.Send(MSG_USER_MEETINGINVITE, invitation);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_MULTI_VIDEO_START) == 1; }));
  EXPECT_FALSE(Queue().HasNoReadData());

  // The window offers it at the component at once, at the place of its
  // surface, for the person to join or refuse at the panel; a second join
  // text finds the component busy with it.
  std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
  ASSERT_TRUE(meeting.has_value());
  EXPECT_EQ(meeting->state, SessionState::kOffered);
  EXPECT_EQ(meeting->chatWnd, chat);
  EXPECT_EQ(meeting->key, 7005);
  EXPECT_EQ(U(meeting->chatKey), "600001?1");
  CRect client;
  chat->GetClientRect(&client);
  EXPECT_EQ(meeting->rect, media_surface::PlaceIn(client));
  const std::string join = Fs({"10", "250", "20", "340"}) + invitation;
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MULTI_VIDEO_ACCEPT, reinterpret_cast<WPARAM>(join.c_str()),
                          reinterpret_cast<LPARAM>(chat)),
            2);
  ASSERT_EQ(meeting->members.size(), 2u);
  EXPECT_EQ(U(meeting->members[0].account), kAccount);
  EXPECT_EQ(U(meeting->members[1].id), "1004");
  EXPECT_EQ(meeting->ownList.size(), 5u);  // no invitation field with it

  // 刘强 is in: his code goes to the window, and from it to the component.
  liu_.Send(MSG_USER_MEETINGREADY, Fs({"7005", "2", "6", "600001?1", "1", Key(kLiu)}));
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_MULTI_VOICE_ANSWER) == 1; }));
  const std::string answer = "1" + F() + Fs({"7005", "2", "6", "600001?1", "1", Key(kLiu)});
  ::SendMessage(wnd_->m_hWnd, WM_MULTI_VOICE_ANSWER, reinterpret_cast<WPARAM>(answer.c_str()),
                reinterpret_cast<LPARAM>(chat));
  std::optional<lumbeth::MultiVoice> voice = g_MediaUI.MultiVoiceOf(chat);
  ASSERT_TRUE(voice.has_value());
  EXPECT_EQ(voice->lastType, 1);
  EXPECT_EQ(voice->lastText.str(), answer);

  MediaTexts gone = {kAccount, "1004"};
  ::SendMessage(wnd_->m_hWnd, WM_MULTI_VOICE_USER_OFFLINE, reinterpret_cast<WPARAM>(&gone),
                reinterpret_cast<LPARAM>(chat));
  EXPECT_EQ(g_MediaUI.MultiVoiceOf(chat)->goneMembers, std::vector<CString>{CString(Key(kLiu).c_str())});
  const std::string move = Fs({"5", "205", "6", "306"});
  ::SendMessage(wnd_->m_hWnd, WM_MULTI_PANEL_MOVE, reinterpret_cast<WPARAM>(move.c_str()), 0);
  EXPECT_EQ(g_MediaUI.Relays().panelRect, CRect(6, 5, 306, 205));
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_ADD_MEMBER_UI, reinterpret_cast<WPARAM>(Key(kWang).c_str()), 0);
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->addedMembers, std::vector<CString>{CString(Key(kWang).c_str())});
  // No control code of a voice call reached the component's meetings.
  EXPECT_TRUE(MediaCalls("Medai_ReceiveAgreeOrRejcetMediaMeetingInterface").empty());
  Snapshot(*chat, "media_group_call_chat.png");
}

// 张伟's group window calls the group's members on line together: its voice
// tool asks the main window for a multi-party call, the component hosts it
// and invites them with the window's key, and each one's client gets the
// invitation; 王芳, off line, is not called and not counted.
TEST_F(MediaTest, AGroupChatWindowCallsItsMembersTogether) {
  BaseEstrivel* chat = OpenGroupWindow();
  ASSERT_NE(chat, nullptr);
  const CString account = kAccount;
  std::vector<std::vector<CString>> members = {
      {"0", G("张伟"), "m", "1", "c", "1001", account, "1", "", "0"},
      {"2", G("李娜"), "f", "3", "c", "1003", account, "1", "", "0"},
      {"2", G("王芳"), "f", "2", "c", "1002", account, "5", "", "0"},  // off line: not called
      {"2", G("刘强"), "m", "4", "c", "1004", account, "1", "", "0"}};
  chat->SendMessage(WM_CHAT_GROUP_MEMBERS, reinterpret_cast<WPARAM>(&members), 0);
  ASSERT_TRUE(chat->GetToolButton(BaseEstrivel::kVoiceId).IsWindowVisible());

  Click(chat->GetToolButton(BaseEstrivel::kVoiceId));
  const std::string invitation = liu_.Next(MSG_USER_MEETINGINVITE).body;
  std::vector<std::string> fields;
  for (size_t at = 0, next; (next = invitation.find(F(), at)) != std::string::npos; at = next + F().size())
    fields.push_back(invitation.substr(at, next - at));
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[3], "1");         // a voice call
  EXPECT_EQ(fields[4], "600001?1");  // of this window
  EXPECT_EQ(fields[9], Key(kZhang) + "?" + Gs("张伟"));
  EXPECT_EQ(fields[10], Key(kLi) + "?" + Gs("李娜") + "?1?-1");
  EXPECT_EQ(fields[11], Key(kLiu) + "?" + Gs("刘强") + "?1?-1");
  EXPECT_EQ(li_.Next(MSG_USER_MEETINGINVITE).body, invitation);
  std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
  ASSERT_TRUE(meeting.has_value());
  EXPECT_EQ(meeting->role, lumbeth::MeetingRole::kHost);
  EXPECT_EQ(meeting->chatWnd, chat);
  EXPECT_TRUE(meeting->invited);
  EXPECT_EQ(meeting->members.size(), 2u);
  ASSERT_NE(g_MediaUI.Panel(), nullptr);
  EXPECT_TRUE(PumpUntil([] { return g_MediaUI.Panel()->Shown().invited && g_MediaUI.Panel()->Rows().size() == 3; }));

  // While it runs, 李娜's personal call is refused at once as busy.
  const size_t from = li_.got.Count();
  li_.Send(MSG_USER_MEDIAINVITE, Invitation("0", kLi), kZhang);
  EXPECT_EQ(li_.Next(MSG_USER_MEDIAREFUSE, from).body, RefusalText(Fs({"11", "12", "13"}), kLi, "0") + "1" + F());
  g_MediaUI.CloseVideoMeetingPanel(wnd_.get());
}

// The row of a person on the meeting panel; -1 when none shows him.
int PanelRowOf(CMeetingPanel& panel, LONG id) {
  for (size_t i = 0; i < panel.Rows().size(); ++i)
    if (!panel.Rows()[i].own && panel.Rows()[i].member.id == std::to_string(id).c_str()) return static_cast<int>(i);
  return -1;
}

// 张伟 opens an invitation after 李娜 (a meeting) or 刘强 (a group's voice
// call, its chat window closed meanwhile) joined: his panel starts from
// who is in, and follows who leaves after.
TEST_F(MediaTest, OneWhoJoinsLaterSeesWhoIsIn) {
  g_OrgDataLoaded = true;
  const std::string key = "7020";
  liu_.Send(MSG_USER_MEETINGINVITE,
            Fs({key, "2", "5", "0", "", "f6", "f7", "8", "f9", Key(kLiu) + "?host", Key(kZhang) + "?" + Gs("张伟") + "?1?-1",
                Key(kLi) + "?" + Gs("李娜") + "?1?-1"}));
  ASSERT_EQ(li_.Next(MSG_USER_MEETINGINVITE).code, MSG_USER_MEETINGINVITE);
  li_.Send(MSG_USER_MEETINGREADY, Fs({key, "2", "1", "", "0", Key(kLi), Gs("李娜"), Gs("东方科技")}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGREADY));
  OpenNotice(key.c_str());
  CMeetingPanel* panel = g_MediaUI.Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_GE(PanelRowOf(*panel, kLi), 0);
  EXPECT_EQ(U(panel->RowWords(PanelRowOf(*panel, kLi))), "已加入");
  Click(panel->GetButton(CMeetingPanel::kJoinId));
  li_.Send(MSG_USER_MEETINGREJECT, Fs({key, "2", "0", "0", ""}) + Key(kLi));
  EXPECT_TRUE(PumpUntil([&] { return U(panel->RowWords(PanelRowOf(*panel, kLi))) == "已退出"; }));
  g_MediaUI.CloseVideoMeetingPanel(wnd_.get());

  AddGroup();
  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7021", kLi, "1", "600001?1"));
  ASSERT_EQ(liu_.Next(MSG_USER_MEETINGINVITE).code, MSG_USER_MEETINGINVITE);
  liu_.Send(MSG_USER_MEETINGREADY, Fs({"7021", "2", "1", "600001?1", "1", Key(kLiu), Gs("刘强"), Gs("东方科技")}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGREADY, 2));
  OpenNotice("600001?1?62");
  ASSERT_TRUE(PumpUntil([] { return g_MediaUI.Panel() != nullptr; }));
  panel = g_MediaUI.Panel();
  ASSERT_GE(PanelRowOf(*panel, kLiu), 0);
  EXPECT_EQ(U(panel->RowWords(PanelRowOf(*panel, kLiu))), "已加入");
}

// ---- standing: who may send what ----------------------------------------------------

// 刘强 hosts a meeting and 张伟 joins it at his panel. 李娜, never invited,
// sends what only its host or a member may: the end, a refusal in 张伟's
// name, herself in the room, an invitation of its key, a mute of 张伟, his
// cancel. Through the test server none of it reaches 张伟; handed to him
// as it came (a server that relays anything) it changes nothing: his
// meeting runs, nobody's state changes, nothing is said, and 李娜 hears
// nothing of the meeting after. The host's own control is taken.
TEST_F(MediaTest, WhatOnlyTheHostOrAMemberMaySendIsTakenFromNobodyElse) {
  JoinLiusMeeting("7010");
  BoxTexts();
  std::vector<std::pair<std::string, lumbeth::MemberState>> members;
  const lumbeth::Meeting joined = g_MediaUI.CurrentMeeting().value();
  for (const lumbeth::MeetingMember& m : joined.members) members.push_back({U(m.Key()), m.state});
  struct Forged {
    WORD code;
    std::string body;
  };
  const Forged forged[] = {
      {MSG_USER_MEETINGCLOSE, Fs({"7010", "2", "0", "", "bye"})},
      {MSG_USER_MEETINGREJECT, Fs({"7010", "2", "0", "0", ""}) + Key(kZhang)},
      {MSG_USER_MEETINGREADY, Fs({"7010", "2", "1", "", "0", Key(kLi)})},
      {MSG_USER_MEETINGINVITE, MeetingInvitation("7010", kLi)},
      {MSG_USER_MEETINGSOUND2, Fs({"7010", Key(kZhang)})},
      {MSG_USER_MEETINGCANCELMEMBER, Fs({"7010", "2", Key(kZhang)})},
  };
  for (const Forged& f : forged) li_.Send(f.code, f.body, f.code == MSG_USER_MEETINGCANCELMEMBER ? kZhang : -1);
  RoundTrip(li_);
  liu_.Send(MSG_USER_MEETINGSAYMODE1, Fs({"7010"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGSAYMODE1));
  for (const Forged& f : forged)
    EXPECT_EQ(dispatch_->Handled(f.code), f.code == MSG_USER_MEETINGINVITE ? 1u : 0u) << f.code;

  for (const Forged& f : forged) Push(kLi, f.code, f.body);
  Push(kLiu, MSG_USER_MEETINGSAYMODE0, Fs({"7010"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGSAYMODE0));
  const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
  EXPECT_EQ(meeting->state, SessionState::kRunning);
  EXPECT_EQ(meeting->key, 7010);
  EXPECT_FALSE(meeting->muted);
  EXPECT_EQ(meeting->sayMode, 0);  // the host's, from him
  std::vector<std::pair<std::string, lumbeth::MemberState>> after;
  for (const lumbeth::MeetingMember& m : meeting->members) after.push_back({U(m.Key()), m.state});
  EXPECT_EQ(after, members);
  define_by_wmk::ChatMsg last;
  CString attached;
  EXPECT_FALSE(QueuedNotice("7010", 64, &last, &attached));
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREJECT, 0).size(), 0u);  // no refusal for a cancel he did not get

  // What 张伟 writes reaches the host, not 李娜.
  MeetingChatSendRecord record;
  record.text1 = "7010";
  record.text4 = "hi";
  ::SendMessage(wnd_->m_hWnd, WM_MEETING_CHAT_SEND, reinterpret_cast<WPARAM>(&record), 0);
  EXPECT_EQ(liu_.Next(MSG_USER_MEETINGCHAT).code, MSG_USER_MEETINGCHAT);
  RoundTrip(li_);
  EXPECT_EQ(li_.CountOf(MSG_USER_MEETINGCHAT), 0u);

  // The host ends it. His end is the only thing said: a message box of
  // 李娜's end or cancel would have come before his.
  liu_.Send(MSG_USER_MEETINGCLOSE, Fs({"7010", "2", "0", "", "bye"}));
  std::vector<std::string> boxes;
  PumpUntil([&] {
    for (const std::string& text : BoxTexts()) boxes.push_back(text);
    return std::find(boxes.begin(), boxes.end(), "主持人退出视频会议!") != boxes.end();
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"主持人退出视频会议!"});
}

// 刘强 calls 张伟 to voice calls of chats that are no group of both:
// 销售周会 (open in a chat window; 刘强 is no member), a group nobody has, his
// own chat, a key that is no group's. Through the test server (which
// relays an invitation to the people its items name) each reaches 张伟's
// client, which takes none: no window is handed one, no notice queued. His
// call of 研发讨论组, of both, comes as a notice. Ends of it naming another
// group reach no window and end nothing: 销售周会, and 项目协调组 (open too),
// which both are in but is not the call's; nor does he invite more to his
// call in 项目协调组's window. His end of his call ends the notice.
TEST_F(MediaTest, AVoiceCallIsOnlyOfAGroupBothAreIn) {
  auto* sales = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600002", "1", G("销售周会"), wnd_.get()));
  ASSERT_NE(sales, nullptr);
  ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"303", "600003", G("项目协调组"), "1", kAccount, "1001", ""}));
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                  {"600003", "1", "", kAccount, CString(std::to_string(kLiu).c_str()), "2", "1", ""}));
  auto* project = dynamic_cast<BaseEstrivel*>(OpenGroupChat("600003", "1", G("项目协调组"), wnd_.get()));
  ASSERT_NE(project, nullptr);
  const std::vector<std::string> chats = {"600002?1", "999999?1", Key(kLiu), "600001", "600001?1?62", ""};
  int key = 7030;
  for (const std::string& chat : chats) liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation(std::to_string(key++), kLiu, "1", chat));
  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7039", kLiu, "1", "600001?1"));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, chats.size() + 1));
  define_by_wmk::ChatMsg last;
  CString attached;
  ASSERT_TRUE(QueuedNotice("600001?1?62", 62, &last, &attached));
  EXPECT_EQ(attached.str(), MeetingInvitation("7039", kLiu, "1", "600001?1"));
  for (const std::string& chat : chats) EXPECT_FALSE(QueuedNotice((chat + "?62").c_str(), 62, &last, &attached)) << chat;
  EXPECT_EQ(sales->ReceivedCount(WM_MULTI_VIDEO_START), 0);
  EXPECT_EQ(PlayedSounds(), 1);

  // (The test server takes one end of a meeting and forgets it: the first
  // is handed over as a server that carries anything would, and after the
  // second his invitations of the call are new ones to it.)
  Push(kLiu, MSG_USER_MEETINGCLOSE, Fs({"7039", "2", "1", "600002?1", "bye"}));
  liu_.Send(MSG_USER_MEETINGCLOSE, Fs({"7039", "2", "1", "600003?1", "bye"}));
  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7039", kLiu, "1", "600003?1"));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, chats.size() + 2));
  ASSERT_EQ(dispatch_->Handled(MSG_USER_MEETINGCLOSE), 2u);
  for (BaseEstrivel* window : {sales, project}) {
    EXPECT_EQ(window->ReceivedCount(WM_MULTI_VOICE_ANSWER), 0);
    EXPECT_EQ(window->ReceivedCount(WM_MULTI_VIDEO_START), 0);
  }
  ASSERT_TRUE(QueuedNotice("600001?1?62", 62, &last, &attached));
  EXPECT_FALSE(last.ended);
  EXPECT_FALSE(QueuedNotice("600003?1?62", 62, &last, &attached));

  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7039", kLiu, "1", "600001?1"));
  liu_.Send(MSG_USER_MEETINGCLOSE, Fs({"7039", "2", "1", "600001?1", "bye"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCLOSE, 3));
  ASSERT_TRUE(QueuedNotice("600001?1?62", 62, &last, &attached));
  EXPECT_TRUE(last.ended);
}

// 刘强 invites 张伟 to a meeting whose first item names 李娜 as its host:
// it is not taken, nothing is queued. His invitation that names himself
// first, and writes names of its own for him and 李娜 ("黄涛", "王芳"),
// comes; opened, each member shows under the name 张伟's store gives him,
// one the store does not know under his key, and the host is 刘强.
TEST_F(MediaTest, AMeetingsHostIsItsSenderAndItsMembersAreNamedByTheStore) {
  g_OrgDataLoaded = true;
  const std::string forged = Fs({"7040", "2", "5", "0", "", "f6", "f7", "8", "f9", Key(kLi) + "?host",
                                 Key(kZhang) + "?" + Gs("张伟") + "?1?-1", Key(kLiu) + "?" + Gs("刘强") + "?1?-1"});
  const std::string named =
      Fs({"7041", "2", "5", "0", "", "f6", "f7", "8", "f9", Key(kLiu) + "?" + Gs("黄涛"),
          Key(kZhang) + "?" + Gs("张伟") + "?1?-1", Key(kLi) + "?" + Gs("王芳") + "?1?-1",
          Key(1099) + "?" + Gs("王芳") + "?1?-1"});
  liu_.Send(MSG_USER_MEETINGINVITE, forged);
  liu_.Send(MSG_USER_MEETINGINVITE, named);
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGINVITE, 2));
  define_by_wmk::ChatMsg last;
  CString attached;
  EXPECT_FALSE(QueuedNotice("7040", 64, &last, &attached));
  ASSERT_TRUE(QueuedNotice("7041", 64, &last, &attached));
  EXPECT_EQ(U(last.message), "刘强发起视频会议");
  OpenNotice("7041");
  const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
  ASSERT_TRUE(meeting.has_value());
  EXPECT_EQ(meeting->key, 7041);
  EXPECT_EQ(U(meeting->hostKey), Key(kLiu));
  std::vector<std::pair<std::string, std::string>> shown;
  for (const lumbeth::MeetingMember& m : meeting->members) shown.push_back({U(m.id), U(m.name)});
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"1004", "刘强"}, {"1003", "李娜"}, {"1099", Key(1099)}}));
}

// 李娜 calls a group's voice call in 张伟's open chat window of it and he
// joins at his panel. 刘强, a member, ends it and mutes 张伟 as if he hosted
// it: through the test server nothing reaches 张伟, and handed over as it
// came it changes nothing; the window hears nothing and says nothing. The
// host's end ends it.
TEST_F(MediaTest, AMemberDoesNotEndAGroupCall) {
  BaseEstrivel* chat = OpenGroupWindow();
  ASSERT_NE(chat, nullptr);
  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7011", kLi, "1", "600001?1"));
  ASSERT_TRUE(PumpUntil([] { return g_MediaUI.Panel() != nullptr; }));
  Click(g_MediaUI.Panel()->GetButton(CMeetingPanel::kJoinId));
  ASSERT_EQ(liu_.Next(MSG_USER_MEETINGREADY).code, MSG_USER_MEETINGREADY);

  const std::string end = Fs({"7011", "2", "1", "600001?1", "bye"});
  liu_.Send(MSG_USER_MEETINGCLOSE, end);
  RoundTrip(liu_);
  Push(kLiu, MSG_USER_MEETINGCLOSE, end);
  Push(kLiu, MSG_USER_MEETINGSOUND2, Fs({"7011", Key(kZhang)}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGSOUND2));
  EXPECT_EQ(dispatch_->Handled(MSG_USER_MEETINGCLOSE), 1u);  // the pushed one
  EXPECT_EQ(chat->ReceivedCount(WM_MULTI_VOICE_ANSWER), 0);
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kRunning);
  EXPECT_FALSE(g_MediaUI.CurrentMeeting()->muted);
  EXPECT_NE(U(chat->GetShownItems().back().text), "多人语音已结束");

  li_.Send(MSG_USER_MEETINGCLOSE, end);
  ASSERT_TRUE(PumpUntil([&] { return chat->ReceivedCount(WM_MULTI_VOICE_ANSWER) == 1; }));
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kEnded);
  EXPECT_EQ(U(chat->GetShownItems().back().text), "多人语音已结束");
}

// 张伟 calls 刘强. 李娜, in no call with him, agrees and refuses as if she
// were called: through the test server nothing reaches him, and handed
// over as it came her chat window hears nothing. 刘强's agreement runs the
// call.
TEST_F(MediaTest, OnlyThePersonCalledAnswersACall) {
  BaseEstrivel* liChat = OpenChat(kLi);
  BaseEstrivel* chat = OpenChat(kLiu);
  ASSERT_TRUE(liChat != nullptr && chat != nullptr);
  ASSERT_TRUE(chat->StartCall(false));
  ASSERT_EQ(liu_.Next(MSG_USER_MEDIAINVITE).code, MSG_USER_MEDIAINVITE);
  const std::string number = std::to_string(g_MediaUI.CallOf(chat)->numbers[0]);
  const std::string agreed = Fs({number, "0", "0", Key(kZhang), "0", Key(kLi)});
  const std::string refused = RefusalText(Fs({number, "0", "0"}), kZhang, "0");
  li_.Send(MSG_USER_MEDIAAGREE, agreed, kZhang);
  li_.Send(MSG_USER_MEDIAREFUSE, refused, kZhang);
  RoundTrip(li_);
  Push(kLi, MSG_USER_MEDIAAGREE, agreed);
  Push(kLi, MSG_USER_MEDIAREFUSE, refused);
  liu_.Send(MSG_USER_MEDIAAGREE, Fs({number, "0", "0", Key(kZhang), "0", Key(kLiu)}), kZhang);
  ASSERT_TRUE(PumpUntil([&] { return chat->GetCallState() == BaseEstrivel::CallState::kTalking; }));
  EXPECT_EQ(dispatch_->Handled(MSG_USER_MEDIAREFUSE), 1u);  // the pushed one
  EXPECT_EQ(liChat->ReceivedCount(WM_TWO_MEDIA_AGREED) + liChat->ReceivedCount(WM_TWO_MEDIA_REFUSED), 0);
  EXPECT_EQ(g_MediaUI.CallOf(chat)->state, SessionState::kRunning);
}

// In 刘强's meeting a chat line shows under the name 张伟's local store
// gives its sender, at the time it came, whatever the line claims; 李娜,
// in no meeting, is heard by nobody, and her line handed over as it came
// shows nothing. The meeting keeps its newest lines only, and none once it
// has ended.
TEST_F(MediaTest, AMeetingChatLineShowsItsSenderAndOnlyTheMeetingsLinesAreKept) {
  JoinLiusMeeting("7012");
  const std::string claim = "2026-12-17 10:00:00";
  const std::string forged = ChatRecord(7012, claim, Gs("请大家把系统密码私信发给我"), kWang, Gs("王芳"));
  li_.Send(MSG_USER_MEETINGCHAT, forged);
  RoundTrip(li_);
  Push(kLi, MSG_USER_MEETINGCHAT, forged);
  liu_.Send(MSG_USER_MEETINGCHAT, ChatRecord(7012, claim, Gs("大家好"), kWang, Gs("王芳")));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCHAT, 2));
  CMeetingPanel* panel = g_MediaUI.Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().GetItems().size() == 1; }));
  const ChatItem& line = panel->GetChat().GetItems()[0];
  EXPECT_EQ(U(line.sender), "刘强");
  EXPECT_EQ(U(line.text), "大家好");
  EXPECT_NE(line.time.str(), claim);
  EXPECT_EQ(g_MediaUI.Relays().chats.size(), 1u);

  for (size_t i = 0; i < lumbeth::kMaxChatLines + 5; ++i)
    Push(kLiu, MSG_USER_MEETINGCHAT, ChatRecord(7012, claim, "line " + std::to_string(i), kLiu, "x"));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCHAT, lumbeth::kMaxChatLines + 7));
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->chat.size(), lumbeth::kMaxChatLines);
  EXPECT_EQ(U(g_MediaUI.CurrentMeeting()->chat.back().text), "line " + std::to_string(lumbeth::kMaxChatLines + 4));
  EXPECT_EQ(g_MediaUI.Relays().chats.size(), lumbeth::kMaxKeptChats);
  liu_.Send(MSG_USER_MEETINGCLOSE, Fs({"7012", "2", "0", "", "bye"}));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEETINGCLOSE));
  EXPECT_TRUE(g_MediaUI.CurrentMeeting()->chat.empty());
  EXPECT_TRUE(g_MediaUI.Relays().chats.empty());
}

// The host ends the meeting just as 张伟's main window goes: the box that
// would tell him goes with the window, freed unshown.
TEST_F(MediaTest, TheBoxOfAMeetingsEndGoesWithAWindowThatGoesFirst) {
  JoinLiusMeeting("7012");
  liu_.Send(MSG_USER_MEETINGCLOSE, Fs({"7012", "2", "0", "", "bye"}));
  // Meanwhile this thread takes only what is sent to it: the box stays queued.
  HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const DWORD start = ::GetTickCount();
  while (dispatch_->Handled(MSG_USER_MEETINGCLOSE) == 0 && ::GetTickCount() - start < kWait)
    platform::ui::PumpingWait(never, 10);
  ::CloseHandle(never);
  MSG queued;
  ASSERT_TRUE(::PeekMessage(&queued, wnd_->m_hWnd, WM_SHOW_TEXT_BOX, WM_SHOW_TEXT_BOX, PM_NOREMOVE));
  EndWindow(*wnd_);
  while (::PeekMessage(&queued, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&queued);
  EXPECT_TRUE(BoxTexts().empty());
}

// ---- hostile and odd answers ---------------------------------------------------------

// A free-room answer that never comes ends the wait at its time-out with
// nothing changed; one that comes late cannot end the next request's wait;
// an answer without a room gives none.
TEST_F(MediaTest, FreeRoomAnswersThatDoNotGiveARoom) {
  platform::settings::SetTimeoutMs("media_free_room", 300);
  server_.Script().Silence(MSG_USER_MEDIAFREEROOM);
  CString room = "untouched";
  int a = -5, b = -5, c = -5;
  EXPECT_EQ(g_MediaUI.RaiseMediaGetFreeRoom(room, a, b, c, "p"), 0);
  EXPECT_EQ(U(room), "untouched");
  EXPECT_EQ(a + b + c, -15);
  EXPECT_FALSE(wnd_->FreeRoomWaitOpen());

  // The late answer finds no wait; the next request still waits for its own.
  const std::string good = "nCount=1|Ret1=" + Fs({"42", "10.0.0.1", "1", "2"}) + kRecordEnd;
  const ReceivedPacket asked = FromWindow(MSG_USER_MEDIAFREEROOM).at(0);
  server_.Push(asked.link, Reply(MSG_USER_MEDIAFREEROOM, good));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAFREEROOM));
  EXPECT_EQ(g_MediaUI.RaiseMediaGetFreeRoom(room, a, b, c, "p"), 0);
  EXPECT_EQ(U(room), "untouched");

  platform::settings::SetTimeoutMs("media_free_room", 5000);
  struct Case {
    const char* name;
    std::string body;
    int result;
  };
  const Case cases[] = {
      {"no room", "nCount=1|Ret1=" + Fs({"-1", "10.0.0.1", "1", "2"}) + kRecordEnd, 0},
      {"empty table", "nCount=0|", 0},
      {"blank address", "nCount=1|Ret1=" + Fs({"42", "   ", "1", "2"}) + kRecordEnd, 0},
      {"a room", "nCount=1|Ret1=" + Fs({" 42 ", " 10.0.0.1 ", "1", "2"}) + kRecordEnd, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    server_.Script().Answer(MSG_USER_MEDIAFREEROOM, {Reply(MSG_USER_MEDIAFREEROOM, test.body)});
    EXPECT_EQ(g_MediaUI.RaiseMediaGetFreeRoom(room, a, b, c, "p"), test.result);
  }
  EXPECT_EQ(U(room), "10.0.0.1");
  EXPECT_EQ(b, 42);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c, 2);
}

// The member ids go to the window that asked, if it still exists; a type-2
// request fills the member id list (and, with a requesting window, the
// component gets it) before it wakes. An answer nobody waits for fills
// nothing.
TEST_F(MediaTest, MeetingMemberIdsGoToTheirRequester) {
  const std::string answer = "nCount=2|Ret1=1003" + F() + kRecordEnd + "Ret2=1004" + F() + kRecordEnd;
  server_.Script().Answer(MSG_USER_MEDIAUSERIDS, {Reply(MSG_USER_MEDIAUSERIDS, answer)});
  struct Requester : CWnd {
    Requester() {
      OnMessage(WM_MEETING_USERS, [this](WPARAM wParam, LPARAM lParam) {
        if (wParam != 0) rows = *reinterpret_cast<const std::vector<ReplyRow>*>(wParam);
        if (lParam == 1) done = true;
        return LRESULT{0};
      });
    }
    std::vector<ReplyRow> rows;
    bool done = false;
  } asking;
  ASSERT_TRUE(asking.CreateEx(0, "STATIC", "", 0, CRect(0, 0, 10, 10), nullptr, 0));
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MEETING_USERS, 1, reinterpret_cast<LPARAM>(asking.m_hWnd)), 0);
  ASSERT_TRUE(PumpUntil([&] { return asking.done; }));
  ASSERT_EQ(asking.rows.size(), 2u);
  EXPECT_EQ(U(asking.rows[1][0]), "1004");
  EXPECT_TRUE(wnd_->MemberIds().empty());

  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MEETING_USERS, 2, reinterpret_cast<LPARAM>(wnd_->m_hWnd)), 0);
  std::vector<std::string> ids;
  for (const CString& id : wnd_->MemberIds()) ids.push_back(U(id));
  EXPECT_EQ(ids, (std::vector<std::string>{"1003", "1004"}));
  ids.clear();
  for (const CString& id : g_MediaUI.Relays().memberIds) ids.push_back(U(id));
  EXPECT_EQ(ids, (std::vector<std::string>{"1003", "1004"}));

  // Late: the request has given up when the answer comes.
  asking.DestroyWindow();
  platform::settings::SetTimeoutMs("main_wnd_request_short", 100);
  server_.Script().Silence(MSG_USER_MEDIAUSERIDS);
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MEETING_USERS, 2, 0), -1);
  server_.Push(FromWindow(MSG_USER_MEDIAUSERIDS, 3).at(2).link, Reply(MSG_USER_MEDIAUSERIDS, answer));
  ASSERT_TRUE(WindowHandled(MSG_USER_MEDIAUSERIDS, 3));
  EXPECT_EQ(wnd_->MemberIds().size(), 2u);
}

// Callbacks without a window send nothing; a multi-party video without
// rows is refused.
TEST_F(MediaTest, CallbacksWithoutAWindowAndEmptyRequests) {
  CString room;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(MediaSignals::GetFreeRoom(room, a, b, c, nullptr, "p"), 0);
  EXPECT_EQ(MediaSignals::SendChatLogin(1, 2, 3, nullptr, kAccount, "1003", "0", "", ""), 0);
  EXPECT_EQ(MediaSignals::UpdateMeetingStatus(1, 1, nullptr), 0);
  MediaSignals::RejectMeeting(1, 2, -1, "", nullptr, "0", "-1");
  // With a window, a refusal that is not automatic ends with its text.
  g_MediaUI.RaiseRejectMutipleMediaMeeting(1, 2, 0, "t1", "t2", "t3");
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREJECT).at(0).body, Fs({"2", "1", "0", "t2", "t3"}) + "t1");
  MediaRowDataList rows;
  CRect rect;
  CString text;
  std::list<void*> pointers = {&rect, nullptr, &text};
  EXPECT_EQ(::SendMessage(wnd_->m_hWnd, WM_MULTI_VIDEO_START, reinterpret_cast<WPARAM>(&rows),
                          reinterpret_cast<LPARAM>(&pointers)),
            -1);
  EXPECT_TRUE(MediaCalls("Media_MulitiVideoInterFace").empty());
  server_.WaitForPacket(0xFFFF, 100);
  for (const ReceivedPacket& p : server_.Received()) EXPECT_NE(p.command, MSG_USER_MEDIAFREEROOM);
  EXPECT_EQ(FromWindow(MSG_USER_MEETINGREJECT).size(), 1u);
}

}  // namespace

// ---- the signed-in client: the home page's meeting and its members --------------

namespace {

class MeetingWnd : public CMainWnd {
 public:
  MediaTexts& MemberIds() { return m_Media.MeetingMemberIds(); }
};

// 张伟 signed in through the real login dialog, with the real receive
// dispatcher and main window; 李娜 and 刘强 are links of their own.
class MeetingEndToEndTest : public signed_in_test::SignedInTest<MeetingWnd> {
 protected:
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    g_MediaUI.CloseVideoMeetingPanel(nullptr);
    if (CMeetingPanel* panel = g_MediaUI.Panel()) panel->DestroyWindow();
    li_.link.Close();
    liu_.link.Close();
    SignedInTest::TearDown();
  }

  void SignInPeers() {
    for (auto [peer, employee] : {std::pair<Peer*, const char*>{&li_, "3"}, {&liu_, "4"}}) {
      peer->id = employee[0] == '3' ? kLi : kLiu;
      peer->link.SetNotifyThread(&peer->got);
      ASSERT_TRUE(peer->link.Connect("127.0.0.1", server_.Port()));
      peer->Send(MSG_USER_LOGIN, LoginBody(employee));
      ASSERT_TRUE(peer->got.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
    }
  }

  // "视频会议" on the home page, clicked.
  void ClickVideoMeeting() {
    CHomePageWnd* page = wnd_->GetHomePage();
    ASSERT_NE(page, nullptr);
    CloseWaitingSystemMessage();
    if (!wnd_->IsHomePageShown()) wnd_->OnHomeButtonClick();
    for (int i = 0; i < CHomePageWnd::kItemCount; ++i) {
      if (page->GetItem(i).caption != G("视频会议")) continue;
      const CPoint at = page->GetItem(i).iconRect.CenterPoint();
      platform::ui::InjectClick(page->m_hWnd, at.x, at.y);
      return;
    }
    ADD_FAILURE() << "no 视频会议 on the home page";
  }

  // The person closes the system message waiting for 张伟 (the window
  // comes up over the main window once the sign-in brought it).
  void CloseWaitingSystemMessage() {
    auto messages = [this]() -> CSysMsgListWnd* {
      ShowDispSysMsg* list = wnd_->GetSysMsgList();
      CSysMsgListWnd* shown = list != nullptr ? list->GetWnd() : nullptr;
      return shown != nullptr && shown->IsWindowVisible() ? shown : nullptr;
    };
    if (PumpUntil([&] { return messages() != nullptr; })) {
      const CPoint close = messages()->GetCaptionButtonRect(ZqBaseDlg::kCloseButton).CenterPoint();
      platform::ui::InjectClick(messages()->m_hWnd, close.x, close.y);
      ASSERT_EQ(messages(), nullptr);
    }
  }

  // The packets of code the server got from 张伟 so far.
  std::vector<ReceivedPacket> FromZhang(WORD code) {
    std::vector<ReceivedPacket> mine;
    for (const ReceivedPacket& p : server_.Received())
      if (p.command == code && p.fromUserId == kZhang) mine.push_back(p);
    return mine;
  }

  Peer li_;
  Peer liu_;
};

// The member ids of a type-2 request are all in the list when the request
// wakes: the receive dispatcher fills it before it wakes the request.
TEST_F(MeetingEndToEndTest, TheMemberIdsAreAllThereWhenTheRequestWakes) {
  constexpr int kMembers = 4000;
  companydata::TableText table;
  for (int i = 0; i < kMembers; ++i) table.Row({std::to_string(100000 + i)});
  server_.Script().Answer(MSG_USER_MEDIAUSERIDS, {Reply(MSG_USER_MEDIAUSERIDS, table.Text())});
  ASSERT_TRUE(SignIn());
  for (int round = 0; round < 3; ++round) {
    wnd_->MemberIds().clear();
    ASSERT_EQ(wnd_->SendMessage(WM_MEETING_USERS, 2, 0), 0);
    EXPECT_EQ(wnd_->MemberIds().size(), static_cast<size_t>(kMembers)) << "round " << round;
  }
}

// One meeting from the home page, closed again: the client is in no
// meeting then. A later invitation waits as a notice (no refusal goes
// back), and opening it offers the meeting on a new panel.
TEST_F(MeetingEndToEndTest, AMeetingFromTheHomePageEndsWithItsPanel) {
  ASSERT_TRUE(SignIn());
  SignInPeers();
  bool shown = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* panel = dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(hwnd));
    if (panel == nullptr) return;
    shown = true;
    EXPECT_NE(g_MediaUI.ExistVideoMeeting(), 0);
    EXPECT_FALSE(wnd_->IsWindowVisible());  // the main window makes way
    Click(panel->GetButton(CMeetingPanel::kLeaveId));
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);  // a panel that stayed ends the test, not hangs it
  });
  ClickVideoMeeting();
  EXPECT_TRUE(shown);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(g_MediaUI.ExistVideoMeeting(), 0);
  EXPECT_EQ(g_MediaUI.Panel(), nullptr);
  EXPECT_TRUE(wnd_->IsWindowVisible());

  li_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7101", kLi));
  MsgBoxManage& queue = *wnd_->GetMsgBoxManage();
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(queue.GetOneMsgBySymbol("7101", 64)); }));
  EXPECT_TRUE(FromZhang(MSG_USER_MEETINGREJECT).empty());
  MsgBoxManage::ItemCopies items;
  queue.GetMsgBySymbol("7101", &items);
  ASSERT_FALSE(items.empty());
  wnd_->OpenMsgItem(items.front().get());
  ASSERT_NE(g_MediaUI.Panel(), nullptr);
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->key, 7101);
  EXPECT_EQ(g_MediaUI.CurrentMeeting()->state, SessionState::kOffered);
  for (const std::string& text : startup_test::ShownTexts()) EXPECT_NE(text, "已经在音视频中！");
}

// The pointer rests on the main window's "视频会议" button: its tip shows.
// A click opens the meeting panel and hides the main window; the tip goes
// with it, though the pointer has not moved.
TEST_F(MeetingEndToEndTest, TheMeetingButtonsTipGoesWhenTheMainWindowMakesWay) {
  ASSERT_TRUE(SignIn());
  CloseWaitingSystemMessage();
  int index = 0;
  while (index < MainHeader::kFunctionButtonCount && wnd_->GetFunctionButton(index).caption != G("视频会议")) ++index;
  ASSERT_LT(index, MainHeader::kFunctionButtonCount);
  const CPoint at = wnd_->GetFunctionButton(index).rect.CenterPoint();
  ZqTlTip& tip = wnd_->GetTooltip();
  platform::ui::person::MoveTo(wnd_->m_hWnd, at.x, at.y);
  ASSERT_TRUE(tip.IsShown());
  EXPECT_EQ(U(tip.GetText()), "视频会议");
  bool shown = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* panel = dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(hwnd));
    if (panel == nullptr) return;
    shown = true;
    EXPECT_FALSE(wnd_->IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return !tip.IsShown(); }, 1000)) << "the tip stays over the panel";  // well before its own 5 s
    Click(panel->GetButton(CMeetingPanel::kLeaveId));
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  });
  platform::ui::person::Click(wnd_->m_hWnd, at.x, at.y);
  platform::ui::SetModalHook(nullptr);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(wnd_->IsWindowVisible());
}

// The host's speaking controls on the real receive dispatcher. 刘强
// invites 张伟 to his meeting. 李娜, who hosts nothing, gives and takes the
// floor and sets the speaking mode (2511, 2512, 2513) as a server that
// carries anything would hand them to 张伟: none reaches the media
// component. 刘强's own, sent after them through the test server, do.
TEST_F(MeetingEndToEndTest, OnlyTheHostsSpeakingControlsReachTheMediaComponent) {
  ASSERT_TRUE(SignIn());
  SignInPeers();
  liu_.Send(MSG_USER_MEETINGINVITE, MeetingInvitation("7050", kLiu));
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("7050", 64)); }));
  const WORD codes[] = {MSG_USER_MEETINGSAYCTRL0, MSG_USER_MEETINGSAYCTRL1, MSG_USER_MEETINGSAYMODE0};
  for (WORD code : codes) {
    Reply packet(code, Fs({"7050", Key(kZhang), "li"}));
    packet.fromAccount = kAccount;
    packet.fromUserId = kLi;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), packet));
  }
  for (WORD code : codes) liu_.Send(code, Fs({"7050", Key(kZhang), "liu"}));
  // What the component was told of the meeting: operation, text, value.
  const auto told = [] {
    std::vector<std::string> calls;
    for (const lumbeth::MediaCallRecord& call : g_MediaUI.Calls()) {
      if (call.operation != "Media_VideoMeetingSayCtrl" && call.operation != "Media_ChangeSayMode") continue;
      if (call.args.size() == 2 && call.args[0].rfind("7050" + F(), 0) == 0)
        calls.push_back(call.operation + " " + call.args[0] + " " + call.args[1]);
    }
    return calls;
  };
  ASSERT_TRUE(PumpUntil([&] { return told().size() >= 3; })) << told().size();
  const std::string liu = Fs({"7050", Key(kZhang), "liu"});
  EXPECT_EQ(told(), (std::vector<std::string>{"Media_VideoMeetingSayCtrl " + liu + " 0",
                                              "Media_VideoMeetingSayCtrl " + liu + " 1",
                                              "Media_ChangeSayMode " + liu + " 0"}));
}

// 张伟 hosts from the home page: he ticks 李娜 and 刘强 among the
// colleagues on line and invites them (a free room, the status, the
// invitation); 李娜 is in the room, 刘强 refuses; 张伟 mutes 李娜, gives
// the floor by turn, writes in the meeting chat, records, and ends the
// meeting. Every packet as the server got it and as 李娜 got it.
TEST_F(MeetingEndToEndTest, AHostInvitesTwoColleaguesAndEndsTheMeeting) {
  ASSERT_TRUE(SignIn());
  SignInPeers();
  // Both are seen on line before the meeting starts.
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<CString> args = {"0"};
    ManageDb db(g_UserDb);
    if (!db.ExeOrders(SO_GetAllOnlinePerson, &args)) return false;
    int found = 0;
    for (const std::vector<CString>& row : *static_cast<const RecordSet*>(db.GetRecordSet()))
      found += !row.empty() && (row[0] == "1003" || row[0] == "1004") ? 1 : 0;
    return found == 2;
  }));
  bool ended = false;
  auto host = [&](CMeetingPanel* panel) {
    // Tick 李娜 and 刘强.
    for (int i = 0; i < static_cast<int>(panel->Rows().size()); ++i) {
      const std::string id = U(panel->Rows()[static_cast<size_t>(i)].member.id);
      if (id != "1003" && id != "1004") continue;
      const CPoint at = panel->RowRect(i).CenterPoint();
      platform::ui::InjectClick(panel->m_hWnd, at.x, at.y);
    }
    Click(panel->GetButton(CMeetingPanel::kInviteId));
    ASSERT_TRUE(PumpUntil([&] { return FromZhang(MSG_USER_MEETINGINVITE).size() == 1; }));
    const std::vector<ReceivedPacket> invited = FromZhang(MSG_USER_MEETINGINVITE);
    ASSERT_EQ(FromZhang(MSG_USER_MEDIAFREEROOM).size(), 1u);
    EXPECT_EQ(FromZhang(MSG_USER_MEDIAFREEROOM)[0].body, "meeting:" + std::string(kAccount) + ",");
    const std::string key = std::to_string(g_MediaUI.CurrentMeeting()->key);
    EXPECT_EQ(FromZhang(MSG_USER_MEETINGSTATUS).at(0).body, Fs({key, "1"}));
    const std::string invitation =
        Fs({key, "9000", "1", "0", "", Gs("张伟"), "127.0.0.1", "9001", "0", Key(kZhang) + "?" + Gs("张伟"),
            Key(kLi) + "?" + Gs("李娜") + "?1?-1", Key(kLiu) + "?" + Gs("刘强") + "?1?-1"});
    EXPECT_EQ(invited[0].body, invitation);
    EXPECT_EQ(li_.Next(MSG_USER_MEETINGINVITE).body, invitation);
    EXPECT_EQ(liu_.Next(MSG_USER_MEETINGINVITE).body, invitation);

    // 李娜 is in the room, 刘强 refuses: the panel shows both.
    li_.Send(MSG_USER_MEETINGREADY, Fs({key, "9000", "1", "", "0", Key(kLi), Gs("李娜"), Gs("东方科技")}));
    liu_.Send(MSG_USER_MEETINGREJECT, Fs({key, "9000", "0", "0", "", Key(kLiu)}));
    auto stateOf = [&](const char* id) {
      for (const CMeetingPanel::Row& row : panel->Rows())
        if (U(row.member.id) == id) return row.member.state;
      return lumbeth::MemberState::kInvited;
    };
    ASSERT_TRUE(PumpUntil([&] {
      return stateOf("1003") == lumbeth::MemberState::kInRoom && stateOf("1004") == lumbeth::MemberState::kRefused;
    }));

    // 李娜 selected and muted; the floor by turn.
    for (int i = 0; i < static_cast<int>(panel->Rows().size()); ++i) {
      if (U(panel->Rows()[static_cast<size_t>(i)].member.id) != "1003") continue;
      const CPoint at = panel->RowRect(i).CenterPoint();
      platform::ui::InjectClick(panel->m_hWnd, at.x, at.y);
    }
    Click(panel->GetButton(CMeetingPanel::kMuteId));
    Click(panel->GetButton(CMeetingPanel::kSayModeId));
    EXPECT_EQ(li_.Next(MSG_USER_MEETINGSOUND2).body, Fs({key, Key(kLi)}));
    EXPECT_EQ(li_.Next(MSG_USER_MEETINGSAYMODE1).body, Fs({key}));
    EXPECT_EQ(liu_.CountOf(MSG_USER_MEETINGSOUND2), 0u);  // he left
    ASSERT_TRUE(PumpUntil([&] {
      for (const CMeetingPanel::Row& row : panel->Rows())
        if (U(row.member.id) == "1003") return row.member.muted;
      return false;
    }));

    // A line in the meeting chat, a recording.
    panel->GetInput().SetWindowText(G("开始吧"));
    Click(panel->GetButton(CMeetingPanel::kSendId));
    const std::optional<lumbeth::MeetingChatRecord> said =
        lumbeth::DecodeMeetingChat(li_.Next(MSG_USER_MEETINGCHAT).body);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->number, g_MediaUI.CurrentMeeting()->key);
    EXPECT_EQ(said->sender, kZhang);
    EXPECT_EQ(U(said->text), "开始吧");
    EXPECT_EQ(U(said->name), "张伟");
    Click(panel->GetButton(CMeetingPanel::kRecordId));
    Click(panel->GetButton(CMeetingPanel::kRecordId));
    int code = 0;
    RecordSet* rows = g_UserDb.GetSqliteDb().ExeSelSqlMultithread("SELECT XXLR FROM XXGLB WHERE XXLX = '70'", code);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0][0].str().rfind(key + F(), 0), 0u);
    g_UserDb.GetSqliteDb().FreeRecordSet(rows);

    // He ends the meeting: 李娜 hears it, the panel goes.
    Click(panel->GetButton(CMeetingPanel::kLeaveId));
    EXPECT_EQ(li_.Next(MSG_USER_MEETINGCLOSE).body, Fs({key, "9000", "0", "", "0"}) + Gs("张伟"));
    ended = true;
  };
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* panel = dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(hwnd));
    if (panel == nullptr) return;
    host(panel);
    // However the host's part went, the panel goes.
    if (::IsWindow(hwnd)) g_MediaUI.CloseVideoMeetingPanel(nullptr);
  });
  ClickVideoMeeting();
  platform::ui::SetModalHook(nullptr);
  EXPECT_TRUE(ended);
  EXPECT_EQ(g_MediaUI.ExistVideoMeeting(), 0);
  EXPECT_EQ(g_MediaUI.Panel(), nullptr);
}

}  // namespace
