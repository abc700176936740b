// MediaSignals: the main window's side of the media component. The
// component's callbacks each turn a change of a call or meeting into one
// packet on the main link, from the user, param -1; the free-room callback
// also waits for its answer (2307). The component calls them on any of its
// threads, with this object as user pointer (null: nothing is sent, and
// those with a result answer 0). The payloads are laid out in
// client/events/media_signalling.cpp. It also keeps the member ids of the
// meeting the user holds, which the media component reads, and the book of
// who may send what of the user's calls and meetings: what the user sends
// goes into it here, what others send is taken by the handlers only when
// the book gives them standing (protocol/media_standing.h).
#pragma once

#include <string>

#include "client/main_window/pending_answer.h"
#include "client/main_window/waiting_answers.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "platform/afx.h"
#include "protocol/media_standing.h"

class IServerLink;

class MediaSignals {
 public:
  // People are known by account "?" id as headers carry them.
  using Standing = MediaStanding<std::string>;
  // The most an invitation may hold to be taken: its bytes and its members.
  static constexpr int kMaxInvitationBytes = 64 * 1024;
  static constexpr size_t kMaxMembers = 256;
  // The most meetings of one host and calls of one caller the book keeps,
  // and of all.
  static constexpr size_t kPerSender = 8;
  static constexpr size_t kMostKept = 64;

  // `link` is the window's main-link field, read at each send (it is set
  // before the media component can call); `freeRoom` the wait of 2307.
  MediaSignals(IServerLink* const& link, PendingAnswer<FreeRoomTexts>& freeRoom)
      : link_(link), freeRoom_(freeRoom) {}
  MediaSignals(const MediaSignals&) = delete;
  MediaSignals& operator=(const MediaSignals&) = delete;

  // Sends one media packet from the user on the main link (no receiver
  // unless given). The result of the send is not looked at.
  void Send(WORD code, const CString& body, const CString& receiverAccount = CString(), LONG receiverId = -1);

  // Hands the media component the callbacks below with this object as
  // their user (user-interface thread); Unregister takes them back while
  // they still name this object, so the component never calls one that is
  // gone.
  void Register();
  void Unregister();

  // The callbacks.
  static int GetFreeRoom(CString& room, int& a, int& b, int& c, void* user, const CString& prefix);
  static void SendOtherLogin(int i1, int i2, int i3, const MediaTexts& members, void* user, const CString& t1,
                             const CString& t2, const CString& t3, const CString& t4, const CString& t5,
                             const CString& t6);
  static int UpdateMeetingStatus(int i, int flag, void* user);
  static void SendOtherLoginSuccess(MEDIA_ROOM room, const CString& t1, const MediaRows& rows, void* user,
                                    const CString& t2, const CString& t3);
  static void CloseMeeting(int i1, int i2, const CString& t1, void* user, const CString& t2, const CString& t3,
                           int i3);
  static void RejectMeeting(int i1, int i2, int i3, const CString& t1, void* user, const CString& t2,
                            const CString& t3);
  static int SendChatLogin(int i1, int i2, int i3, void* user, const CString& peerAccount, const CString& peerId,
                           const CString& t1, const CString& t2, const CString& t3);
  static void UserRefuseTwo(const CString& invitation, void* user);
  static void UserAgreeTwo(int i1, int i2, int i3, const CString& peerAccount, const CString& peerId, void* user,
                           const CString& t1);

  // The member ids of the user's meeting: set by the user-interface thread
  // as it opens the meeting, filled by the answer of 2509 while that
  // request waits.
  MediaTexts& MeetingMemberIds() { return meetingMemberIds_; }

  // Who may send what (guards itself; any thread).
  Standing& Book() { return standing_; }

 private:
  IServerLink* const& link_;
  PendingAnswer<FreeRoomTexts>& freeRoom_;
  MediaTexts meetingMemberIds_;
  // Only the user's own meetings are held: the one he hosts or is in.
  Standing standing_{Standing::Limits{kMostKept, kMaxMembers, kMostKept, kPerSender, false}};
};
