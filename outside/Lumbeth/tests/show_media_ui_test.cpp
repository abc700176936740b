// The media component: its callbacks, the calls and meetings it keeps, and
// the windows a person works it with (the call surface in a chat window,
// the meeting panel), headless, clicked as a person would.
#include "outside/Lumbeth/show_media_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "local_store/dorvane.h"
#include "protocol/media_surface.h"
#include "protocol/wire_text.h"
#include "protocol/window_messages.h"
#include "outside/Lumbeth/call_window.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

const char kSep[] = "\xA6\xCC\xA1\xEA";

using lumbeth::CallBack;
using lumbeth::MediaKind;
using lumbeth::SessionState;

// What the callbacks saw; the callbacks are plain functions, as the main
// window's are.
struct Seen {
  CallBack which{};
  void* user = nullptr;
  std::vector<std::string> args;
};
std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}
void Note(CallBack which, void* user, std::vector<std::string> args) {
  Log().push_back({which, user, std::move(args)});
}
std::string S(int v) { return std::to_string(v); }

int OnFreeRoom(CString& room, int& a, int& b, int& c, void* user, const CString& prefix) {
  Note(CallBack::kMediaGetFreeRoom, user, {prefix.str()});
  room = "room-7";
  a = 1;
  b = 2;
  c = 3;
  return 1;
}
void OnSendOtherLoginMedia(int i1, int i2, int i3, const MediaTexts& members, void* user,
                           const CString& t1, const CString& t2, const CString& t3,
                           const CString& t4, const CString& t5, const CString& t6) {
  Note(CallBack::kSendOtherLoginMedia, user,
       {S(i1), S(i2), S(i3), S(static_cast<int>(members.size())), t1.str(), t2.str(), t3.str(),
        t4.str(), t5.str(), t6.str()});
}
int OnUpdateMeetingStatus(int i, int flag, void* user) {
  Note(CallBack::kUpdateMeetingStatus, user, {S(i), S(flag)});
  return 1;
}
void OnSendOtherLoginMediaSucess(MEDIA_ROOM room, const CString& t1, const MediaRows& rows,
                                 void* user, const CString& t2, const CString& t3) {
  Note(CallBack::kSendOtherLoginMediaSucess, user,
       {S(room.n1), S(room.n4), S(room.n5), t1.str(), S(static_cast<int>(rows.size())), t2.str(),
        t3.str()});
}
void OnCloseMutipleMediaMeeting(int i1, int i2, const CString& t1, void* user, const CString& t2,
                                const CString& t3, int i3) {
  Note(CallBack::kCloseMutipleMediaMeeting, user,
       {S(i1), S(i2), t1.str(), t2.str(), t3.str(), S(i3)});
}
void OnRejectMutipleMediaMeeting(int i1, int i2, int i3, const CString& t1, void* user,
                                 const CString& t2, const CString& t3) {
  Note(CallBack::kRejectMutipleMediaMeeting, user,
       {S(i1), S(i2), S(i3), t1.str(), t2.str(), t3.str()});
}
int OnSendChatLoginMedia(int i1, int i2, int i3, void* user, const CString& peerAccount,
                         const CString& peerId, const CString& t1, const CString& t2,
                         const CString& t3) {
  Note(CallBack::kSendChatLoginMedia, user,
       {S(i1), S(i2), S(i3), peerAccount.str(), peerId.str(), t1.str(), t2.str(), t3.str()});
  return 1;
}
void OnUserRefuseForTowMedia(const CString& invitation, void* user) {
  Note(CallBack::kUserRefuseForTowMedia, user, {invitation.str()});
}
void OnUserAgreeForTowMedia(int i1, int i2, int i3, const CString& peerAccount,
                            const CString& peerId, void* user, const CString& t1) {
  Note(CallBack::kUserAgreeForTowMedia, user,
       {S(i1), S(i2), S(i3), peerAccount.str(), peerId.str(), t1.str()});
}

// The nine registrations in the main window's order, each with its own user
// pointer (users[k] for callback k).
void RegisterAll(CShowMediaUI& ui, int* users) {
  ui.Lumbeth_SetMediaGetFreeRoomCallBack(OnFreeRoom, &users[0]);
  ui.Lumbeth_SetSendOtherLoginMediaCallBack(OnSendOtherLoginMedia, &users[1]);
  ui.Lumbeth_SetUpdateMeetingStatusCallBack(OnUpdateMeetingStatus, &users[2]);
  ui.Lumbeth_SetSendOtherLoginMediaSucessCallBack(OnSendOtherLoginMediaSucess, &users[3]);
  ui.Lumbeth_SetCloseMutipleMediaMeetingCallBack(OnCloseMutipleMediaMeeting, &users[4]);
  ui.Lumbeth_SetRejectMutipleMediaMeetingCallBack(OnRejectMutipleMediaMeeting, &users[5]);
  ui.Lumbeth_SetSendChatLoginMediaCallBack(OnSendChatLoginMedia, &users[6]);
  ui.Lumbeth_SetUserRefuseForTowMediaCallBack(OnUserRefuseForTowMedia, &users[7]);
  ui.Lumbeth_SetUserAgreeForTowMediaCallBack(OnUserAgreeForTowMedia, &users[8]);
}

// An invitation or control payload: fields each followed by the separator.
CString Fields(std::initializer_list<const char*> fields) {
  CString out;
  for (const char* f : fields) {
    out += f;
    out += kSep;
  }
  return out;
}

HBITMAP Logo() { return CreateCompatibleBitmap(nullptr, 4, 4); }

std::string Int32Bytes(int value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((static_cast<unsigned>(value) >> shift) & 0xFF));
  return out;
}

// Runs this thread's messages until done() or about two seconds passed.
bool PumpUntil(const std::function<bool()>& done) {
  for (int round = 0; round < 400; ++round) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    if (done()) return true;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return done();
}

void Click(CWnd& button) {
  CRect r;
  button.GetClientRect(&r);
  platform::ui::InjectClick(button.m_hWnd, r.Width() / 2, r.Height() / 2);
}

void SavePicture(HWND window, const std::string& name) {
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  const std::string path = std::string(TARNEX_ARTEFACT_DIR) + "/" + name + ".png";
  ASSERT_TRUE(platform::gdi::SaveWindowTreePng(window, path));
  std::printf("media picture: %s\n", path.c_str());
}

// A chat window as far as the call surface sees it: a window of its own
// that notes what the surface tells it.
class ChatStandIn : public CWnd {
 public:
  ChatStandIn() {
    for (WORD code : {media_surface::kAccept, media_surface::kRefuse, media_surface::kHangUp}) {
      OnControl(code, media_surface::kSurfaceId, [this, code] { told.push_back(code); });
    }
  }
  std::vector<WORD> told;
};

// The main window as far as the meeting panel sees it: it notes the
// messages and closes the panel at the component as the real one does.
class MainStandIn : public CWnd {
 public:
  explicit MainStandIn(CShowMediaUI& ui) {
    OnMessage(WM_CLOSE_MEETING_PANEL, [&ui](WPARAM, LPARAM) { return LRESULT{ui.CloseVideoMeetingPanel(nullptr)}; });
    OnMessage(WM_MEETING_CHAT_SEND, [this](WPARAM wParam, LPARAM) {
      chats.push_back(*reinterpret_cast<const MeetingChatSendRecord*>(wParam));
      return LRESULT{0};
    });
    OnMessage(WM_MEDIA_RECORD, [this, &ui](WPARAM wParam, LPARAM lParam) {
      const CString& text = *reinterpret_cast<const CString*>(wParam);
      records.push_back(text.str());
      if (lParam != 1) ui.Media_StartRecord(std::atoi(text));
      if (lParam == 1) ui.Media_StopRecord("rec", 1);
      return LRESULT{0};
    });
  }
  std::vector<MeetingChatSendRecord> chats;
  std::vector<std::string> records;
};

class MediaUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    ASSERT_TRUE(chat_.CreateEx(0, "", "chat", WS_POPUP | WS_VISIBLE, 100, 100, 620, 500, nullptr, 0));
    ASSERT_TRUE(mainWindow_.CreateEx(0, "", "main", WS_POPUP, 0, 0, 300, 600, nullptr, 0));
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    for (HWND panel : {ui_.Panel() != nullptr ? ui_.Panel()->GetSafeHwnd() : nullptr}) {
      if (panel != nullptr) ::DestroyWindow(panel);
    }
    chat_.DestroyWindow();
    mainWindow_.DestroyWindow();
  }

  // Joins meeting `key` from an invitation with two members.
  int Join(int key) {
    const MediaTexts own{"5", "Me", "9", "Co", "me@x"};
    const MediaRows rows{{"11", "host@x", "part", "v1"}, {"12", "bob@x", "Bob", "-1"}};
    return ui_.Media_ReceiveMediaMeetingInterFace(&main_, 3, "f7", 8, 2, key, own, rows,
                                                  "host@x?11", "f6", nullptr, "tail");
  }

  CShowMediaUI ui_;
  CWnd main_;
  CWnd chat1_;
  CWnd chat2_;
  ChatStandIn chat_;
  MainStandIn mainWindow_{ui_};
};

TEST_F(MediaUiTest, CallBacksAreRegisteredInOrderAndRaisedWithTheirUserPointer) {
  int users[9] = {};
  RegisterAll(ui_, users);
  EXPECT_EQ(ui_.Registrations(),
            (std::vector<CallBack>{
                CallBack::kMediaGetFreeRoom, CallBack::kSendOtherLoginMedia,
                CallBack::kUpdateMeetingStatus, CallBack::kSendOtherLoginMediaSucess,
                CallBack::kCloseMutipleMediaMeeting, CallBack::kRejectMutipleMediaMeeting,
                CallBack::kSendChatLoginMedia, CallBack::kUserRefuseForTowMedia,
                CallBack::kUserAgreeForTowMedia}));

  CString room;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(1, ui_.RaiseMediaGetFreeRoom(room, a, b, c, "pre"));
  EXPECT_EQ("room-7", room.str());
  EXPECT_EQ(1, a);
  EXPECT_EQ(2, b);
  EXPECT_EQ(3, c);
  ui_.RaiseSendOtherLoginMedia(1, 2, 3, MediaTexts{"a?1", "b?2"}, "t1", "t2", "t3", "t4", "t5",
                               "t6");
  EXPECT_EQ(1, ui_.RaiseUpdateMeetingStatus(4, 1));
  MEDIA_ROOM r;
  r.n1 = 10;
  r.n4 = 40;
  r.n5 = 50;
  ui_.RaiseSendOtherLoginMediaSucess(r, "t1", MediaRows{{"x", "y", "z"}}, "t2", "t3");
  ui_.RaiseCloseMutipleMediaMeeting(1, 2, "t1", "t2", "t3", 3);
  ui_.RaiseRejectMutipleMediaMeeting(1, 2, -1, "list", "0", "-1");
  EXPECT_EQ(1, ui_.RaiseSendChatLoginMedia(1, 2, 3, "peer@x", "77", "1", "u", "v"));
  ui_.RaiseUserRefuseForTowMedia("invitation");
  ui_.RaiseUserAgreeForTowMedia(1, 2, 3, "peer@x", "77", "last");

  const std::vector<std::vector<std::string>> expected = {
      {"pre"},
      {"1", "2", "3", "2", "t1", "t2", "t3", "t4", "t5", "t6"},
      {"4", "1"},
      {"10", "40", "50", "t1", "1", "t2", "t3"},
      {"1", "2", "t1", "t2", "t3", "3"},
      {"1", "2", "-1", "list", "0", "-1"},
      {"1", "2", "3", "peer@x", "77", "1", "u", "v"},
      {"invitation"},
      {"1", "2", "3", "peer@x", "77", "last"},
  };
  ASSERT_EQ(9u, Log().size());
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(static_cast<CallBack>(k), Log()[k].which);
    EXPECT_EQ(&users[k], Log()[k].user);
    EXPECT_EQ(expected[k], Log()[k].args);
  }
}

TEST_F(MediaUiTest, RaisingWithoutACallBackCallsNothingAndANewRegistrationReplaces) {
  CString room = "kept";
  int a = 9, b = 9, c = 9;
  EXPECT_EQ(0, ui_.RaiseMediaGetFreeRoom(room, a, b, c, "pre"));
  EXPECT_EQ(0, ui_.RaiseUpdateMeetingStatus(1, 1));
  EXPECT_EQ(0, ui_.RaiseSendChatLoginMedia(1, 2, 3, "p", "1", "1", "", ""));
  ui_.RaiseUserRefuseForTowMedia("x");
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ("kept", room.str());
  EXPECT_EQ(9, a);

  // A null user pointer is passed as it is; the later registration wins.
  int first = 0;
  ui_.Lumbeth_SetUserRefuseForTowMediaCallBack(OnUserRefuseForTowMedia, &first);
  ui_.Lumbeth_SetUserRefuseForTowMediaCallBack(OnUserRefuseForTowMedia, nullptr);
  ui_.RaiseUserRefuseForTowMedia("x");
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(nullptr, Log()[0].user);
  ui_.Lumbeth_SetUserRefuseForTowMediaCallBack(nullptr, &first);
  ui_.RaiseUserRefuseForTowMedia("x");
  EXPECT_EQ(1u, Log().size());
}

TEST_F(MediaUiTest, OutgoingCallRingsRunsOnTheAnswerAndEndsWhenReleased) {
  int users[9] = {};
  RegisterAll(ui_, users);
  const MediaTexts list{"Me", "5", "me@x", GBK("李四"), "77", "peer@x"};
  EXPECT_EQ(0, ui_.Media_TowSoundInterface(nullptr, list, CRect(), Logo(), Logo(), &main_, nullptr));
  HBITMAP own = Logo();
  ASSERT_EQ(1, ui_.Media_TowSoundInterface(&chat_, list, CRect(400, 78, 576, 278), own, Logo(), &mainWindow_,
                                           nullptr));
  auto call = ui_.CallOf(&chat_);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(MediaKind::kVoice, call->kind);
  EXPECT_TRUE(call->outgoing);
  EXPECT_EQ(SessionState::kOffered, call->state);
  EXPECT_EQ("peer@x", call->peerAccount.str());
  EXPECT_EQ("77", call->peerId.str());
  EXPECT_EQ(own, call->ownLogo);
  // The component invites the peer at once: its call's number, voice.
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(CallBack::kSendChatLoginMedia, Log()[0].which);
  const std::string number = S(call->numbers[0]);
  EXPECT_EQ((std::vector<std::string>{number, "0", "0", "peer@x", "77", "0", number, "0"}), Log()[0].args);

  // The surface rings in the chat window, where it was placed.
  CMediaCallWnd* surface = ui_.SurfaceOf(&chat_);
  ASSERT_NE(nullptr, surface);
  CRect place;
  surface->GetWindowRect(&place);
  chat_.ScreenToClient(&place);
  EXPECT_EQ(CRect(400, 78, 576, 278), place);
  EXPECT_EQ(GBK("正在呼叫，等待对方接受…"), surface->StateText());
  EXPECT_TRUE(surface->GetHangUpButton().IsWindowVisible());
  EXPECT_FALSE(surface->GetAcceptButton().IsWindowVisible());

  // A ringing call is a live session: no second call, no meeting.
  EXPECT_EQ(0, ui_.Media_TowVideoInterface(&chat2_, {"Me"}, CRect(), "x@x", &main_, "8"));
  EXPECT_EQ(2, Join(41));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());

  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("peer@x?77", "3", 1, 1, "me@x?5", &chat_, &main_);
  EXPECT_EQ(SessionState::kRunning, ui_.CallOf(&chat_)->state);
  ASSERT_TRUE(PumpUntil([&] { return surface->Shown().state == SessionState::kRunning; }));
  EXPECT_EQ(0, surface->StateText().Find(GBK("通话中 00:0")));
  SavePicture(chat_.m_hWnd, "lumbeth_call_running");

  // "挂断" tells the chat window; its clear, with a text, tells the peer.
  Click(surface->GetHangUpButton());
  ASSERT_TRUE(PumpUntil([&] { return chat_.told == std::vector<WORD>{media_surface::kHangUp}; }));
  EXPECT_EQ(1, ui_.Media_ClearPtpResource("refusal", &main_, &chat_));
  call = ui_.CallOf(&chat_);
  EXPECT_EQ(SessionState::kEnded, call->state);
  EXPECT_EQ(nullptr, call->ownLogo);  // deleted with the call
  ASSERT_EQ(2u, Log().size());
  EXPECT_EQ(CallBack::kUserRefuseForTowMedia, Log()[1].which);
  EXPECT_EQ(std::vector<std::string>{"refusal"}, Log()[1].args);
  EXPECT_TRUE(PumpUntil([&] { return ui_.SurfaceOf(&chat_) == nullptr; }));
  EXPECT_EQ(0, ui_.Media_ClearPtpResource("again", &main_, &chat_));
  EXPECT_EQ(2u, Log().size());
  EXPECT_EQ(1, Join(41));
}

TEST_F(MediaUiTest, IncomingInvitationIsOfferedUntilAcceptedAndDoesNotBlock) {
  int users[9] = {};
  RegisterAll(ui_, users);
  // Kind "1" is video, read as a number; anything else voice.
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace(" 01", "3", 0, 0, "me@x?5", &chat1_, &main_);
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("2", "13", 0, 0, "me@x?5", &chat_, &main_);
  EXPECT_EQ(MediaKind::kVideo, ui_.CallOf(&chat1_)->kind);
  EXPECT_EQ(MediaKind::kVoice, ui_.CallOf(&chat_)->kind);
  EXPECT_EQ(SessionState::kOffered, ui_.CallOf(&chat_)->state);
  EXPECT_FALSE(ui_.CallOf(&chat_)->outgoing);
  EXPECT_TRUE(Log().empty());

  // The invitation shows where the chat window keeps its call surface.
  CMediaCallWnd* surface = ui_.SurfaceOf(&chat_);
  ASSERT_NE(nullptr, surface);
  CRect client;
  chat_.GetClientRect(&client);
  CRect place;
  surface->GetWindowRect(&place);
  chat_.ScreenToClient(&place);
  EXPECT_EQ(media_surface::PlaceIn(client), place);
  EXPECT_EQ(GBK("邀请您进行语音通话"), surface->StateText());
  SavePicture(chat_.m_hWnd, "lumbeth_call_invitation");
  Click(surface->GetRefuseButton());
  Click(surface->GetAcceptButton());
  ASSERT_TRUE(PumpUntil([&] { return chat_.told.size() == 2; }));
  EXPECT_EQ((std::vector<WORD>{media_surface::kRefuse, media_surface::kAccept}), chat_.told);

  // An answer (1) only runs an outgoing call.
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("k", "3", 1, 1, "x", &chat_, &main_);
  EXPECT_EQ(SessionState::kOffered, ui_.CallOf(&chat_)->state);

  // The chat window's accept runs it, and the agreement goes out with the
  // invitation's numbers (list items 8, 7 and 11: fields 1, 2 and 3).
  const MediaTexts list{"Me", "5", "me@x", GBK("李四"), "77", "peer@x", "12", "11", "ptp", "0", "13"};
  ASSERT_EQ(1, ui_.Media_ReceiveTowSoundInterFace(CRect(), &chat_, list, Logo(), nullptr, &main_, nullptr));
  EXPECT_EQ(SessionState::kRunning, ui_.CallOf(&chat_)->state);
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ((std::vector<std::string>{"11", "12", "13", "peer@x", "77", "0"}), Log()[0].args);
  EXPECT_EQ(surface, ui_.SurfaceOf(&chat_));  // the same surface shows the call
  ASSERT_TRUE(PumpUntil([&] { return surface->Shown().state == SessionState::kRunning; }));
  EXPECT_TRUE(surface->GetHangUpButton().IsWindowVisible());

  // Busy now: another accept is refused, and the peer's hang-up (a clear
  // without a text) ends the call without a word back.
  EXPECT_EQ(0, ui_.Media_ReceiveTowVideoInterFace(CRect(), &chat1_, {}, &main_));
  EXPECT_EQ(1, ui_.Media_ClearPtpResource("", &main_, &chat_));
  EXPECT_EQ(1u, Log().size());
  EXPECT_TRUE(PumpUntil([&] { return ui_.SurfaceOf(&chat_) == nullptr; }));
  const MediaTexts video{"Me", "f5", "f6", "f2", "f1", "peer@x", "77"};
  ASSERT_EQ(1, ui_.Media_ReceiveTowVideoInterFace(CRect(), &chat1_, video, &main_));
  EXPECT_EQ("77", ui_.CallOf(&chat1_)->peerId.str());
}

// A surface that goes with its chat window ends the call.
TEST_F(MediaUiTest, ACallEndsWithItsChatWindow) {
  ASSERT_EQ(1, ui_.Media_TowVideoInterface(&chat_, {"Me"}, CRect(), "peer@x", &main_, "77"));
  ASSERT_NE(nullptr, ui_.SurfaceOf(&chat_));
  chat_.DestroyWindow();
  EXPECT_EQ(SessionState::kEnded, ui_.CallOf(&chat_)->state);
  EXPECT_EQ(1, Join(41));
}

// Invited from a notice: the panel asks to join; joining reports the user
// in the room; the host's and members' codes show on the panel; the host's
// close ends it and the panel goes.
TEST_F(MediaUiTest, AnInvitedMemberJoinsOnThePanelAndSeesTheMeeting) {
  int users[9] = {};
  RegisterAll(ui_, users);
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  const MediaTexts own{"5", "Me", "9", "Co", "me@x"};
  const MediaRows rows{{"11", "host@x", GBK("主持"), "v1"}, {"12", "bob@x", "Bob", "-1"}};
  ASSERT_EQ(1, ui_.Media_ReceiveMediaMeetingInterFace(&mainWindow_, 3, "f7", 8, 2, 41, own, rows, "host@x?11", "f6",
                                                      nullptr, "tail"));
  EXPECT_NE(0, ui_.ExistVideoMeeting());
  auto meeting = ui_.CurrentMeeting();
  EXPECT_EQ(41, meeting->key);
  EXPECT_EQ(lumbeth::MeetingRole::kMember, meeting->role);
  EXPECT_EQ(SessionState::kOffered, meeting->state);
  EXPECT_EQ("host@x?11", meeting->hostKey.str());
  EXPECT_EQ("tail", meeting->tailText.str());
  CMeetingPanel* panel = ui_.Panel();
  ASSERT_NE(nullptr, panel);
  ASSERT_EQ(3u, panel->Rows().size());  // the user, the host, Bob
  EXPECT_TRUE(panel->Rows()[0].own);
  EXPECT_TRUE(panel->Rows()[1].host);
  // Not in the room before he joins: his own row says he is invited.
  EXPECT_EQ(GBK("已邀请"), panel->RowWords(0));
  EXPECT_EQ(GBK("主持人"), panel->RowWords(1));
  EXPECT_TRUE(panel->GetButton(CMeetingPanel::kJoinId).IsWindowVisible());
  EXPECT_FALSE(panel->GetChat().IsWindowVisible());
  // Already in a meeting: nothing else starts.
  EXPECT_EQ(2, Join(42));

  Click(panel->GetButton(CMeetingPanel::kJoinId));
  EXPECT_EQ(SessionState::kRunning, ui_.CurrentMeeting()->state);
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(CallBack::kSendOtherLoginMediaSucess, Log()[0].which);
  EXPECT_EQ((std::vector<std::string>{"2", "1", "41", "me@x?5", "2", "", "0"}), Log()[0].args);
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().IsWindowVisible(); }));
  EXPECT_FALSE(panel->GetButton(CMeetingPanel::kMuteId).IsWindowVisible());  // the host's only
  EXPECT_EQ(GBK("已加入"), panel->RowWords(0));

  // Bob in the room, then gone; the host mutes the user and speaks in the chat.
  ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(1, Fields({"41", "2", "1", "", "0", "bob@x?12"}));
  ASSERT_TRUE(PumpUntil([&] { return panel->Rows()[2].member.state == lumbeth::MemberState::kInRoom; }));
  ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(0, Fields({"41", "2", "0", "0", "", "bob@x?12"}));
  ui_.Media_OpenStopSoudnCtrl(Fields({"41", "me@x?5"}), 2);
  ui_.Media_ChangeSayMode(Fields({"41"}), 1);
  const std::string joined = "2024-05-06 07:08:09<T>" + std::string(GBK("大家好"));
  const std::string bytes = Int32Bytes(41) + std::string(60, '\0') + Int32Bytes(static_cast<int>(joined.size()) + 1) +
                            joined + '\0' + Int32Bytes(11) + GBK("主持") + '\0';
  ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().GetItems().size() == 1; }));
  // He was in the room: he left, he did not refuse.
  EXPECT_EQ(lumbeth::MemberState::kLeft, panel->Rows()[2].member.state);
  EXPECT_EQ(GBK("已退出"), panel->RowWords(2));
  EXPECT_TRUE(panel->Rows()[0].member.muted);
  EXPECT_NE(-1, panel->StatusText().Find(GBK("主持人指定发言")));
  EXPECT_NE(-1, panel->StatusText().Find(GBK("您已被主持人静音")));
  EXPECT_EQ(GBK("大家好"), panel->GetChat().GetItems()[0].text);
  EXPECT_EQ(GBK("主持"), panel->GetChat().GetItems()[0].sender);

  // The user's own line goes to the main window and shows at once.
  panel->GetInput().SetWindowText(GBK("收到"));
  Click(panel->GetButton(CMeetingPanel::kSendId));
  ASSERT_EQ(1u, mainWindow_.chats.size());
  EXPECT_EQ("41", mainWindow_.chats[0].text1.str());
  EXPECT_EQ("5", mainWindow_.chats[0].text2.str());
  EXPECT_EQ(GBK("收到"), mainWindow_.chats[0].text4);
  EXPECT_EQ("Me", mainWindow_.chats[0].text5.str());
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().GetItems().size() == 2; }));
  EXPECT_TRUE(panel->GetChat().GetItems()[1].own);
  EXPECT_EQ(0, panel->GetInput().GetWindowTextLength());

  // Enter in the chat field sends as "发送" does.
  CRect field;
  panel->GetInput().GetClientRect(&field);
  platform::ui::person::Click(panel->GetInput().m_hWnd, field.CenterPoint().x, field.CenterPoint().y);
  platform::ui::person::Type("好的");
  platform::ui::person::Press(VK_RETURN);
  ASSERT_EQ(2u, mainWindow_.chats.size());
  EXPECT_EQ(GBK("好的"), mainWindow_.chats[1].text4);
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().GetItems().size() == 3; }));
  EXPECT_EQ(GBK("好的"), panel->GetChat().GetItems()[2].text);
  EXPECT_EQ(0, panel->GetInput().GetWindowTextLength());
  // Enter on an empty field sends nothing.
  platform::ui::person::Press(VK_RETURN);
  EXPECT_EQ(2u, mainWindow_.chats.size());
  // A typed picture tag and record end travel carried and show as typed.
  const std::string tagged = "see <IMG>a.png</IMG> μ? end";
  platform::ui::person::Type(tagged);
  platform::ui::person::Press(VK_RETURN);
  ASSERT_EQ(3u, mainWindow_.chats.size());
  const CString typed(platform::text::Utf8ToGbk(tagged));
  EXPECT_EQ(wire_text::Carry(typed), mainWindow_.chats[2].text4);
  ASSERT_TRUE(PumpUntil([&] { return panel->GetChat().GetItems().size() == 4; }));
  EXPECT_EQ(typed, panel->GetChat().GetItems()[3].shownText);
  EXPECT_TRUE(panel->GetChat().GetItems()[3].pictures.empty());

  // Recording on and off through the main window.
  Click(panel->GetButton(CMeetingPanel::kRecordId));
  ASSERT_TRUE(PumpUntil([&] { return panel->Shown().recording; }));
  EXPECT_NE(-1, panel->StatusText().Find(GBK("录制中")));
  SavePicture(panel->m_hWnd, "lumbeth_meeting_member");
  Click(panel->GetButton(CMeetingPanel::kRecordId));
  ASSERT_TRUE(PumpUntil([&] { return !panel->Shown().recording; }));
  ASSERT_EQ(2u, mainWindow_.records.size());
  EXPECT_EQ("41", mainWindow_.records[0]);
  EXPECT_EQ(0u, mainWindow_.records[1].find(std::string(GBK("会议录像")) + kSep + "41" + kSep + "1" + kSep));

  // The host closes the meeting: it ends, and its panel goes.
  EXPECT_EQ(0, ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(3, Fields({"41", "2", "0", "", "bye"})));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  EXPECT_TRUE(PumpUntil([&] { return ui_.Panel() == nullptr; }));
  EXPECT_EQ(1u, Log().size());  // the host's close needs no word back
}

// Refusing on the panel, or a panel closed any way, ends the meeting and
// tells the host; "in a meeting" never outlives the panel.
TEST_F(MediaUiTest, APanelClosedEndsItsMeeting) {
  int users[9] = {};
  RegisterAll(ui_, users);
  const MediaTexts own{"5", "Me", "9", "Co", "me@x"};
  ASSERT_EQ(1, ui_.Media_ReceiveMediaMeetingInterFace(&mainWindow_, 1, "", 0, 2, 41, own, {}, "", "", nullptr, ""));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kRefuseId));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(CallBack::kRejectMutipleMediaMeeting, Log()[0].which);
  EXPECT_EQ((std::vector<std::string>{"2", "41", "0", "me@x?5", "0", ""}), Log()[0].args);
  EXPECT_TRUE(PumpUntil([&] { return ui_.Panel() == nullptr; }));

  // Joined, then its panel destroyed: the user leaves.
  ASSERT_EQ(1, ui_.Media_ReceiveMediaMeetingInterFace(&mainWindow_, 1, "", 0, 2, 43, own, {}, "", "", nullptr, ""));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kJoinId));
  ui_.Panel()->DestroyWindow();
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  ASSERT_EQ(3u, Log().size());
  EXPECT_EQ(CallBack::kRejectMutipleMediaMeeting, Log()[2].which);
  EXPECT_EQ("43", Log()[2].args[1]);

  // Joined, then "退出会议": the main window closes the panel.
  ASSERT_EQ(1, ui_.Media_ReceiveMediaMeetingInterFace(&mainWindow_, 1, "", 0, 2, 44, own, {}, "", "", nullptr, ""));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kJoinId));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kLeaveId));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  EXPECT_EQ(5u, Log().size());
  EXPECT_TRUE(PumpUntil([&] { return ui_.Panel() == nullptr; }));
  EXPECT_EQ(0, ui_.CloseVideoMeetingPanel(&main_));
}

// The home page's meeting runs its panel modally: it returns once the
// panel is closed, and the meeting is over then. Nothing was invited, so
// nothing goes out.
TEST_F(MediaUiTest, AHostedMeetingLastsAsLongAsItsModalPanel) {
  int users[9] = {};
  RegisterAll(ui_, users);
  bool shown = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* panel = dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(hwnd));
    if (panel == nullptr) return;
    shown = true;
    EXPECT_NE(0, ui_.ExistVideoMeeting());
    EXPECT_EQ(lumbeth::MeetingRole::kHost, panel->Shown().role);
    EXPECT_TRUE(panel->GetButton(CMeetingPanel::kInviteId).IsWindowVisible());
    Click(panel->GetButton(CMeetingPanel::kInviteId));  // nobody chosen: nothing
    SavePicture(hwnd, "lumbeth_meeting_host_choosing");
    Click(panel->GetButton(CMeetingPanel::kLeaveId));
  });
  MediaTexts ids{"-1"};
  ui_.Media_MeetingInterface({"5", "Me", "9", "Co", "me@x"}, &mainWindow_, nullptr, &ids, {"9"});
  EXPECT_TRUE(shown);
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  EXPECT_EQ(nullptr, ui_.Panel());
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ids, ui_.Relays().memberIds);
  EXPECT_EQ(1, Join(41));
}

TEST_F(MediaUiTest, MeetingControlCodesAnswerThreeWhenTheMeetingIsOver) {
  struct Case {
    int type;
    const char* key;  // field 1 of the payload
    int result;
    bool stillRunning;
  };
  const Case cases[] = {
      {3, "41", 0, false},  // the host closed the meeting the user is in
      {3, "99", 3, true},   // another meeting closed: over, not ours
      {4, "41", 0, false},  // the host cancelled the user
      {4, "99", 0, true},
      {1, "41", 0, true},   // a member in the room
      {0, "99", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + S(c.type) + " key " + c.key);
    CShowMediaUI ui;
    const MediaTexts own{"5"};
    ASSERT_EQ(1, ui.Media_ReceiveMediaMeetingInterFace(&main_, 1, "", 0, 0, 41, own, {}, "", "", nullptr, ""));
    EXPECT_EQ(c.result, ui.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(c.type, Fields({c.key, "2", "3", "0", "x"})));
    EXPECT_EQ(c.stillRunning, ui.ExistVideoMeeting() != 0);
  }
  // Without any meeting a close is always over.
  EXPECT_EQ(3, ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(3, Fields({"41", "2"})));
}

TEST(MeetingChatRecordTest, ReadsTheRecordTheMainWindowSendsAndRefusesBrokenOnes) {
  using namespace std::string_literals;
  const std::string good = "\x07\0\0\0"s + std::string(60, 'f') + "\x06\0\0\0"s + "t<T>hi"s.substr(0, 5) + '\0' +
                           "\xF7\xFF\xFF\xFF"s + "Me" + '\0';
  const std::optional<lumbeth::MeetingChatRecord> record = lumbeth::DecodeMeetingChat(good);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(7, record->number);
  EXPECT_EQ('f', record->format[59]);
  EXPECT_EQ("t", record->time.str());
  EXPECT_EQ("h", record->text.str());
  EXPECT_EQ(-9, record->sender);
  EXPECT_EQ("Me", record->name.str());
  // An empty joined text still carries L = 1 and its zero byte.
  const std::string empty = "\x01\0\0\0"s + std::string(60, '\0') + "\x01\0\0\0"s + '\0' + "\0\0\0\0"s + '\0';
  ASSERT_TRUE(lumbeth::DecodeMeetingChat(empty).has_value());
  EXPECT_TRUE(lumbeth::DecodeMeetingChat(empty)->text.IsEmpty());
  for (const std::string& bad : {good.substr(0, 60), good.substr(0, good.size() - 1),
                                 "\x01\0\0\0"s + std::string(60, '\0') + "\xFF\0\0\0"s + "x"}) {
    EXPECT_FALSE(lumbeth::DecodeMeetingChat(bad).has_value());
  }
}

TEST_F(MediaUiTest, MultiPartyVideoFromAChatWindowIsAMeeting) {
  HBITMAP own = Logo();
  ASSERT_EQ(1, ui_.Media_ReceiveMulitiVideoInterFace(
                   CRect(0, 0, 10, 10), &chat1_, {"5"}, {{"11", "a@x", "A", "v"}}, &main_, "f2",
                   "41", "f7", "f8", "f3", own, "f5", nullptr));
  EXPECT_EQ(own, ui_.CurrentMeeting()->ownLogo);
  EXPECT_EQ(&chat1_, ui_.CurrentMeeting()->chatWnd);
  EXPECT_NE(0, ui_.ExistVideoMeeting());
  EXPECT_EQ(2, ui_.Media_ReceiveMulitiVideoInterFace(CRect(), &chat2_, {}, {}, &main_, "", "42",
                                                     "", "", "", Logo(), "", nullptr));
  ui_.Media_MulitiVideoInterFace({}, &main_, CRect(), &chat2_, "t", nullptr);  // busy: ignored
  EXPECT_EQ(&chat1_, ui_.CurrentMeeting()->chatWnd);
  EXPECT_EQ(0, ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(3, Fields({"41"})));
  EXPECT_EQ(nullptr, ui_.CurrentMeeting()->ownLogo);

  ui_.Media_MulitiVideoInterFace({nullptr, nullptr}, &main_, CRect(), &chat2_, "t", nullptr);
  EXPECT_EQ(lumbeth::MeetingRole::kHost, ui_.CurrentMeeting()->role);
  EXPECT_EQ(2, ui_.CurrentMeeting()->itemCount);
}

TEST_F(MediaUiTest, MultiPartyVoiceFollowsItsControlCodes) {
  ui_.Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(1, "1x", &chat1_, &main_);
  ui_.Media_UserNotOnlineExitMulitSound(&chat1_, &main_, "12", "bob@x");
  auto voice = ui_.MultiVoiceOf(&chat1_);
  ASSERT_TRUE(voice.has_value());
  EXPECT_EQ(SessionState::kRunning, voice->state);
  EXPECT_EQ(std::vector<CString>{"bob@x?12"}, voice->goneMembers);
  ui_.Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(3, "3x", &chat1_, &main_);
  EXPECT_EQ(SessionState::kEnded, ui_.MultiVoiceOf(&chat1_)->state);
  EXPECT_FALSE(ui_.MultiVoiceOf(&chat2_).has_value());
  EXPECT_EQ(0, ui_.ExistVideoMeeting());  // a voice call is no video meeting
}

TEST_F(MediaUiTest, RecordingStopsOnlyWhatWasStarted) {
  EXPECT_NE(0, ui_.Media_StopRecord("ab", 3));
  ui_.Media_StartRecord(7);
  EXPECT_TRUE(ui_.Relays().recording);
  EXPECT_EQ(0, ui_.Media_StopRecord("ab", 3));
  const auto relays = ui_.Relays();
  EXPECT_FALSE(relays.recording);
  EXPECT_EQ("ab", relays.stoppedRecordName.str());
  EXPECT_EQ(3, relays.stoppedRecordValue);
  EXPECT_NE(0, ui_.Media_StopRecord("ab", 3));
}

// A meeting chat record: the meeting's number, the time and text, and the
// sender's id and name as the sending client wrote them.
std::string ChatRecord(int number, const std::string& timed, int sender, const std::string& name) {
  return Int32Bytes(number) + std::string(60, '\0') + Int32Bytes(static_cast<int>(timed.size()) + 1) + timed + '\0' +
         Int32Bytes(sender) + name + '\0';
}

// Relays and chat lines are taken for the meeting in the room only, from
// those in it; every operation is recorded all the same.
TEST_F(MediaUiTest, RelaysAndMeetingChatAreKeptForTheMeetingInTheRoomAndEveryCallRecorded) {
  ui_.TakeCalls();
  const std::string line = ChatRecord(41, "t<T>hi", 11, "x");
  ui_.Media_ChangeSayMode(Fields({"41"}), 1);
  ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(-1, ui_.Relays().sayMode);
  EXPECT_TRUE(ui_.Relays().chats.empty());

  ASSERT_EQ(1, Join(41));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kJoinId));
  ui_.Media_ChangeSayMode(Fields({"41"}), 1);
  ui_.Media_VideoMeetingSayCtrl(Fields({"41", "bob@x?12"}), 0);
  ui_.Media_OpenStopSoudnCtrl(Fields({"42", "me@x?5"}), 2);  // another meeting's
  ui_.Media_MoveMutilPanelPos(CRect(3, 1, 4, 2), nullptr);
  const std::string other = ChatRecord(42, "t<T>hi", 11, "x");
  ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, other.data(), static_cast<int>(other.size()));
  ui_.Media_ReceiveMediaMeetingChatMsg("bob@x", 12, line.data(), static_cast<int>(line.size()));  // not in the room
  ui_.Media_ReceiveMediaMeetingChatMsg("host@x", -5, line.data(), static_cast<int>(line.size()));  // nobody's id
  ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, line.data(), static_cast<int>(line.size()));
  const auto relays = ui_.Relays();
  EXPECT_EQ(1, relays.sayMode);
  EXPECT_EQ(0, relays.sayCtrl);
  EXPECT_EQ(-1, relays.soundCtrl);
  EXPECT_FALSE(ui_.CurrentMeeting()->muted);
  EXPECT_EQ(CRect(3, 1, 4, 2), relays.panelRect);
  ASSERT_EQ(1u, relays.chats.size());
  EXPECT_EQ(line, relays.chats[0].bytes);
  EXPECT_EQ(11, relays.chats[0].id);

  const auto calls = ui_.TakeCalls();
  ASSERT_EQ(11u, calls.size());
  EXPECT_EQ("Media_MoveMutilPanelPos", calls[6].operation);
  EXPECT_EQ((std::vector<std::string>{"3,1,4,2", lumbeth::PointerText(nullptr)}), calls[6].args);
  EXPECT_EQ((std::vector<std::string>{"host@x", "-5", std::to_string(line.size())}), calls[9].args);
  EXPECT_EQ(0u, ui_.Calls().size());
  EXPECT_NE(0, ui_.Media_StopRecord("n", 1));
  EXPECT_EQ(1, ui_.Calls().back().result);
}

// A control code of the meeting in the room is taken from its sender only
// as far as he may send it: the end and the cancel from the host, an
// answer about himself from a member. What is not taken changes nothing.
TEST_F(MediaUiTest, ControlCodesAreTakenOnlyFromThoseWhoMaySendThem) {
  using lumbeth::MemberState;
  struct Case {
    const char* what;
    int type;
    const char* sender;
    bool running;
    MemberState bob;
  };
  const Case cases[] = {
      {"a stranger ends it", 3, "eve@x?13", true, MemberState::kInvited},
      {"a member ends it", 3, "bob@x?12", true, MemberState::kInvited},
      {"the host ends it", 3, "host@x?11", false, MemberState::kInvited},
      {"a stranger cancels the user", 4, "eve@x?13", true, MemberState::kInvited},
      {"the host cancels the user", 4, "host@x?11", false, MemberState::kInvited},
      {"a stranger says Bob is in", 1, "eve@x?13", true, MemberState::kInvited},
      {"a stranger says Bob refused", 0, "eve@x?13", true, MemberState::kInvited},
      {"Bob is in", 1, "bob@x?12", true, MemberState::kInRoom},
      {"Bob refuses", 0, "bob@x?12", true, MemberState::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CShowMediaUI ui;
    const MediaRows rows{{"11", "host@x", "Host", "0"}, {"12", "bob@x", "Bob", "-1"}};
    ASSERT_EQ(1, ui.Media_ReceiveMediaMeetingInterFace(&main_, 2, "", 0, 2, 41, {"5", "Me", "9", "Co", "me@x"}, rows,
                                                       "host@x?11", "", nullptr, ""));
    // Field 6 names Bob whoever sends it.
    const CString payload = Fields({"41", "2", "1", "0", "", "bob@x?12"});
    EXPECT_EQ(0, ui.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(c.type, payload, c.sender));
    EXPECT_EQ(c.running, ui.ExistVideoMeeting() != 0);
    EXPECT_EQ(c.bob, ui.CurrentMeeting()->members.at(1).state);
  }
}

// The sum of the bytes the component keeps of what others sent.
size_t BytesKept(const CShowMediaUI& ui) {
  size_t bytes = 0;
  for (const lumbeth::MediaCallRecord& call : ui.Calls())
    for (const std::string& arg : call.args) bytes += arg.size();
  const lumbeth::MediaRelays relays = ui.Relays();
  for (const lumbeth::MeetingChat& chat : relays.chats) bytes += chat.bytes.size();
  bytes += relays.sayModeText.GetLength() + relays.sayCtrlText.GetLength() + relays.soundCtrlText.GetLength();
  if (const std::optional<lumbeth::Meeting> meeting = ui.CurrentMeeting())
    for (const lumbeth::MeetingChatLine& line : meeting->chat) bytes += line.text.GetLength();
  return bytes;
}

// 300 chat records and relays of 1 MB while no meeting runs leave only
// their small, bounded record; a meeting keeps its newest lines, and none
// once it has ended.
TEST_F(MediaUiTest, WhatOthersSendIsKeptBounded) {
  const std::string huge = ChatRecord(41, "t<T>" + std::string(1 << 20, 'x'), 11, "x");
  const CString hugeRelay = Fields({"41", std::string(1 << 20, 'y').c_str()});
  for (int i = 0; i < 300; ++i) {
    ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, huge.data(), static_cast<int>(huge.size()));
    ui_.Media_OpenStopSoudnCtrl(hugeRelay, 2);
  }
  EXPECT_TRUE(ui_.Relays().chats.empty());
  EXPECT_LE(BytesKept(ui_), 300 * lumbeth::kMaxRecordArg + 300 * 64);
  for (int i = 0; i < 1000; ++i) ui_.Media_StartRecord(i);
  EXPECT_EQ(lumbeth::kMaxRecord, ui_.Calls().size());

  ASSERT_EQ(1, Join(41));
  Click(ui_.Panel()->GetButton(CMeetingPanel::kJoinId));
  ui_.TakeCalls();
  const std::string line = ChatRecord(41, "t<T>" + std::string(4096, 'z'), 11, "x");
  const size_t lines = lumbeth::kMaxChatLines + 50;
  for (size_t i = 0; i < lines; ++i) {
    ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, line.data(), static_cast<int>(line.size()));
    ui_.Media_ReceiveMediaMeetingChatMsg("host@x", 11, huge.data(), static_cast<int>(huge.size()));  // too long
  }
  EXPECT_EQ(lumbeth::kMaxChatLines, ui_.CurrentMeeting()->chat.size());
  EXPECT_EQ(lines, ui_.CurrentMeeting()->chatTotal);
  EXPECT_EQ(lumbeth::kMaxKeptChats, ui_.Relays().chats.size());
  EXPECT_LE(BytesKept(ui_), (lumbeth::kMaxChatLines + lumbeth::kMaxKeptChats) * line.size() + 2 * lines * 64);
  EXPECT_EQ(0, ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(3, Fields({"41", "2"}), "host@x?11"));
  EXPECT_TRUE(ui_.CurrentMeeting()->chat.empty());
  EXPECT_TRUE(ui_.Relays().chats.empty());
}

// A callback may block (the free-room request waits for the server) while
// the client's other threads keep calling the component.
TEST_F(MediaUiTest, ABlockedCallBackDoesNotHoldTheComponent) {
  static std::promise<void>* entered;
  static std::shared_future<void>* release;
  std::promise<void> enteredPromise;
  std::promise<void> releasePromise;
  std::shared_future<void> releaseFuture = releasePromise.get_future().share();
  entered = &enteredPromise;
  release = &releaseFuture;
  ui_.Lumbeth_SetMediaGetFreeRoomCallBack(
      [](CString& room, int&, int&, int&, void*, const CString&) {
        entered->set_value();
        release->wait();
        room = "r";
        return 1;
      },
      nullptr);
  std::thread media([this] {
    CString room;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(1, ui_.RaiseMediaGetFreeRoom(room, a, b, c, "p"));
  });
  enteredPromise.get_future().wait();
  EXPECT_EQ(1, Join(41));
  EXPECT_NE(0, ui_.ExistVideoMeeting());
  ui_.Lumbeth_SetUpdateMeetingStatusCallBack(OnUpdateMeetingStatus, nullptr);
  releasePromise.set_value();
  media.join();
}

// The member list holds more rows than it shows. Whether a row shows whole:
// between the list's top (where the chat starts beside it) and the host's
// controls under it.
bool InSight(CMeetingPanel& panel, int row) {
  CRect chat;
  panel.GetChat().GetWindowRect(&chat);
  panel.ScreenToClient(&chat);
  CRect controls;
  panel.GetButton(CMeetingPanel::kInviteId).GetWindowRect(&controls);
  panel.ScreenToClient(&controls);
  const CRect shown = panel.RowRect(row);
  return !shown.IsRectEmpty() && shown.top >= chat.top && shown.bottom <= controls.top;
}

// A store whose company (Co) has the user (5) and, on line, his colleagues
// 6 to 5 + kColleagues.
class ManyColleaguesTest : public MediaUiTest {
 protected:
  static constexpr int kColleagues = 15;

  void SetUp() override {
    MediaUiTest::SetUp();
    folder_ = std::filesystem::path(::testing::TempDir()) / ("lumbeth_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    platform::settings::SetValue("protect_key_file", (folder_ / "protect.key").string());
    platform::settings::SetValue("program_folder", folder_.string() + "/");
    std::vector<CString> args = {(folder_ / "tnkPerson.db").string().c_str(), "0", "#9000"};
    ManageDb front(store_);
    ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
    std::string sql = "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC) VALUES (9, 'co#9000', 'Co');"
                      "INSERT INTO BMBMB (BMID, BOSSID, BMMC) VALUES (3, 9, 'Dept');";
    for (int id = 5; id <= 5 + kColleagues; ++id) {
      const std::string n = std::to_string(id);
      sql += "INSERT INTO YGJBXX (ID, YGXM, ZXZT) VALUES (" + n + ", 'P" + n + "', 1);"
             "INSERT INTO YGDLZHB (YGID, YGZH, BMID) VALUES (" + n + ", 'p" + n + "', 3);";
    }
    ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH));
  }
  void TearDown() override {
    MediaUiTest::TearDown();
    store_.GetSqliteDb().CloseDatabase();
    platform::settings::ClearOverrides();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  Dorvane store_;
};

// A host with more colleagues on line than the list shows turns the wheel
// over it until the last shows, ticks him and invites him: he alone is
// invited.
TEST_F(ManyColleaguesTest, TheLastOfManyColleaguesIsReachedWithTheWheelTickedAndInvited) {
  int users[9] = {};
  RegisterAll(ui_, users);
  size_t rows = 0;
  bool hiddenAtFirst = false;
  bool reached = false;
  bool ticked = false;
  CString lastKey;
  std::vector<lumbeth::MeetingMember> invited;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* panel = dynamic_cast<CMeetingPanel*>(CWnd::FromHandlePermanent(hwnd));
    if (panel == nullptr) return;
    rows = panel->Rows().size();
    const int last = static_cast<int>(rows) - 1;
    lastKey = panel->Rows().back().member.Key();
    hiddenAtFirst = !InSight(*panel, last);
    const CPoint over = panel->RowRect(0).CenterPoint();
    for (int turns = 0; turns < 10 && !InSight(*panel, last); ++turns) {
      platform::ui::person::Wheel(hwnd, over.x, over.y, -1);
    }
    reached = InSight(*panel, last);
    if (reached) {
      const CPoint at = panel->RowRect(last).CenterPoint();
      platform::ui::person::Click(hwnd, at.x, at.y);
      ticked = panel->Rows().back().picked;
      panel->UpdateWindow();
      SavePicture(hwnd, "lumbeth_meeting_many_colleagues");
      Click(panel->GetButton(CMeetingPanel::kInviteId));
      invited = ui_.CurrentMeeting()->members;
    }
    Click(panel->GetButton(CMeetingPanel::kLeaveId));
  });
  MediaTexts ids{"-1"};
  ui_.Media_MeetingInterface({"5", "Me", "9", "Co", "me@x"}, &mainWindow_, &store_, &ids, {"9"});
  EXPECT_EQ(rows, static_cast<size_t>(kColleagues));
  EXPECT_TRUE(hiddenAtFirst);
  ASSERT_TRUE(reached);
  EXPECT_TRUE(ticked);
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(invited[0].Key(), lastKey);
  EXPECT_EQ(invited[0].name, "P20");
}

// A member of a meeting with more members than the list shows clicks his
// own row and presses End: the last member is selected and shows; a change
// to the meeting lists the rows anew with him still selected and in sight.
TEST_F(MediaUiTest, TheLastOfManyMembersIsReachedWithEndAndStaysSelected) {
  const MediaTexts own{"5", "Me", "9", "Co", "me@x"};
  MediaRows rows{{"11", "host@x", "Host", "v1"}};
  for (int id = 12; id <= 26; ++id) {
    const std::string n = std::to_string(id);
    rows.push_back({n.c_str(), "m@x", ("M" + n).c_str(), "-1"});
  }
  ASSERT_EQ(1, ui_.Media_ReceiveMediaMeetingInterFace(&mainWindow_, 3, "f7", 8, 2, 41, own, rows, "host@x?11", "f6",
                                                      nullptr, "tail"));
  CMeetingPanel* panel = ui_.Panel();
  ASSERT_NE(nullptr, panel);
  Click(panel->GetButton(CMeetingPanel::kJoinId));
  const int last = static_cast<int>(panel->Rows().size()) - 1;
  ASSERT_EQ(last, 16);  // the user, the host and fifteen more
  EXPECT_FALSE(InSight(*panel, last));
  const CPoint first = panel->RowRect(0).CenterPoint();
  platform::ui::person::Click(panel->m_hWnd, first.x, first.y);
  platform::ui::person::Press(VK_END);
  EXPECT_EQ(panel->GetSelected(), last);
  EXPECT_TRUE(InSight(*panel, last));
  ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(1, Fields({"41", "2", "1", "", "0", "m@x?26"}));
  ASSERT_TRUE(PumpUntil([&] { return panel->RowWords(last) == GBK("已加入"); }));
  EXPECT_EQ(panel->GetSelected(), last);
  EXPECT_TRUE(InSight(*panel, last));
  panel->UpdateWindow();
  SavePicture(panel->m_hWnd, "lumbeth_meeting_many_members");
}

}  // namespace
