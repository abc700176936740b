#include "outside/Lumbeth/show_media_ui.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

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

class MediaUiTest : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }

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
  const MediaTexts list{"Me", "5", "me@x", "Peer", "77", "peer@x"};
  EXPECT_EQ(0, ui_.Media_TowSoundInterface(nullptr, list, CRect(), Logo(), Logo(), &main_,
                                           nullptr));
  HBITMAP own = Logo();
  ASSERT_EQ(1, ui_.Media_TowSoundInterface(&chat1_, list, CRect(1, 2, 3, 4), own, Logo(),
                                           &main_, nullptr));
  auto call = ui_.CallOf(&chat1_);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(MediaKind::kVoice, call->kind);
  EXPECT_TRUE(call->outgoing);
  EXPECT_EQ(SessionState::kOffered, call->state);
  EXPECT_EQ("peer@x", call->peerAccount.str());
  EXPECT_EQ("77", call->peerId.str());
  EXPECT_EQ(own, call->ownLogo);

  // A ringing call is a live session: no second call, no meeting.
  EXPECT_EQ(0, ui_.Media_TowVideoInterface(&chat2_, {"Me"}, CRect(), "x@x", &main_, "8"));
  EXPECT_EQ(2, Join(41));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());

  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("peer@x?77", "3", 1, 1, "me@x?5", &chat1_,
                                               &main_);
  EXPECT_EQ(SessionState::kRunning, ui_.CallOf(&chat1_)->state);

  EXPECT_EQ(1, ui_.Media_ClearPtpResource("t", &main_, &chat1_));
  call = ui_.CallOf(&chat1_);
  EXPECT_EQ(SessionState::kEnded, call->state);
  EXPECT_EQ(nullptr, call->ownLogo);  // deleted with the call
  EXPECT_EQ(0, ui_.Media_ClearPtpResource("t", &main_, &chat1_));
  EXPECT_EQ(1, Join(41));
}

TEST_F(MediaUiTest, IncomingInvitationIsOfferedUntilAcceptedAndDoesNotBlock) {
  // Kind "1" is video, read as a number; anything else voice.
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace(" 01", "3", 0, 0, "me@x?5", &chat1_, &main_);
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("2", "3", 0, 0, "me@x?5", &chat2_, &main_);
  EXPECT_EQ(MediaKind::kVideo, ui_.CallOf(&chat1_)->kind);
  EXPECT_EQ(MediaKind::kVoice, ui_.CallOf(&chat2_)->kind);
  EXPECT_EQ(SessionState::kOffered, ui_.CallOf(&chat1_)->state);
  EXPECT_FALSE(ui_.CallOf(&chat1_)->outgoing);

  // An answer (1) only runs an outgoing call.
  ui_.Media_ReceiveAgreeOrRejectMediaInterFace("k", "3", 1, 1, "x", &chat1_, &main_);
  EXPECT_EQ(SessionState::kOffered, ui_.CallOf(&chat1_)->state);

  const MediaTexts list{"Me", "f5", "f6", "f2", "f1", "peer@x", "77"};
  ASSERT_EQ(1, ui_.Media_ReceiveTowVideoInterFace(CRect(), &chat1_, list, &main_));
  EXPECT_EQ(SessionState::kRunning, ui_.CallOf(&chat1_)->state);
  EXPECT_EQ("77", ui_.CallOf(&chat1_)->peerId.str());
  EXPECT_EQ(0, ui_.Media_ReceiveTowSoundInterFace(CRect(), &chat2_, {}, Logo(), Logo(), &main_,
                                                  nullptr));
  EXPECT_EQ(2, Join(41));
}

TEST_F(MediaUiTest, JoinedMeetingRunsUntilClosedAndKeepsItsMembers) {
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  ASSERT_EQ(1, Join(41));
  EXPECT_NE(0, ui_.ExistVideoMeeting());
  auto meeting = ui_.CurrentMeeting();
  EXPECT_EQ(41, meeting->key);
  EXPECT_EQ(lumbeth::MeetingRole::kMember, meeting->role);
  EXPECT_EQ("host@x?11", meeting->hostKey.str());
  EXPECT_EQ("tail", meeting->tailText.str());
  ASSERT_EQ(2u, meeting->members.size());

  // Already in a call: nothing else starts.
  EXPECT_EQ(2, Join(42));
  EXPECT_EQ(0, ui_.Media_TowSoundInterface(&chat1_, {}, CRect(), Logo(), nullptr, &main_,
                                           nullptr));

  // A member refusing (field 6) and a person going offline leave it.
  ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(
      0, Fields({"41", "2", "3", "0", "", "bob@x?12"}));
  ui_.Media_UserNotOnlineExitMulitVedio("host@x?11");
  EXPECT_TRUE(ui_.CurrentMeeting()->members.empty());

  EXPECT_EQ(1, ui_.CloseVideoMeetingPanel(&main_));
  EXPECT_EQ(0, ui_.ExistVideoMeeting());
  EXPECT_EQ(SessionState::kEnded, ui_.CurrentMeeting()->state);
  EXPECT_EQ(0, ui_.CloseVideoMeetingPanel(&main_));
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
    ASSERT_EQ(1, ui.Media_ReceiveMediaMeetingInterFace(&main_, 1, "", 0, 0, 41, own, {}, "", "",
                                                       nullptr, ""));
    EXPECT_EQ(c.result, ui.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(
                            c.type, Fields({c.key, "2", "3", "0", "x"})));
    EXPECT_EQ(c.stillRunning, ui.ExistVideoMeeting() != 0);
  }
  // Without any meeting a close is always over.
  EXPECT_EQ(3, ui_.Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(3, Fields({"41", "2"})));
}

TEST_F(MediaUiTest, HostedMeetingTakesTheFetchedMemberIds) {
  MediaTexts fetched{"11", "12"};
  ui_.GetMultiMediaUserIdsRet(&fetched);
  EXPECT_EQ(fetched, ui_.Relays().memberIds);
  ui_.GetMultiMediaUserIdsRet(nullptr);

  MediaTexts ids{"-1"};
  ui_.Media_MeetingInterface({"5", "Me", "9", "Co", "me@x"}, &main_, nullptr, &ids, {"9"});
  EXPECT_NE(0, ui_.ExistVideoMeeting());
  ASSERT_EQ(1u, ui_.CurrentMeeting()->members.size());
  ui_.GetMultiMediaUserIdsRet(&fetched);
  EXPECT_EQ(2u, ui_.CurrentMeeting()->members.size());
  ui_.AddNewAddMediaMeetingManInterface("more");
  EXPECT_EQ(1u, ui_.CurrentMeeting()->addedMembers.size());
  EXPECT_EQ(2, Join(41));
  EXPECT_EQ(1, ui_.CloseVideoMeetingPanel(&main_));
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

TEST_F(MediaUiTest, RelaysAndMeetingChatAreKeptAndEveryCallRecorded) {
  ui_.TakeCalls();
  ui_.Media_ChangeSayMode("m", 1);
  ui_.Media_VideoMeetingSayCtrl("s", 0);
  ui_.Media_OpenStopSoudnCtrl("o", 2);
  ui_.Media_MoveMutilPanelPos(CRect(3, 1, 4, 2), nullptr);
  const char chat[] = {'\x01', '\0', '\x02'};
  ui_.Media_ReceiveMediaMeetingChatMsg("a@x", -5, chat, 3);
  const auto relays = ui_.Relays();
  EXPECT_EQ(1, relays.sayMode);
  EXPECT_EQ(0, relays.sayCtrl);
  EXPECT_EQ(2, relays.soundCtrl);
  EXPECT_EQ(CRect(3, 1, 4, 2), relays.panelRect);
  ASSERT_EQ(1u, relays.chats.size());
  EXPECT_EQ(std::string(chat, 3), relays.chats[0].bytes);
  EXPECT_EQ(-5, relays.chats[0].id);

  const auto calls = ui_.TakeCalls();
  ASSERT_EQ(5u, calls.size());
  EXPECT_EQ("Media_MoveMutilPanelPos", calls[3].operation);
  EXPECT_EQ((std::vector<std::string>{"3,1,4,2", lumbeth::PointerText(nullptr)}), calls[3].args);
  EXPECT_EQ((std::vector<std::string>{"a@x", "-5", "3"}), calls[4].args);
  EXPECT_EQ(0u, ui_.Calls().size());
  EXPECT_NE(0, ui_.Media_StopRecord("n", 1));
  EXPECT_EQ(1, ui_.Calls().back().result);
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

}  // namespace
