// CShowMediaUI: the voice and video call and meeting interface of the
// outside media library. The client keeps one instance (g_MediaUI).
//
// The media library runs two-party calls inside a chat window, video
// meetings (hosted from the home page or joined from an invitation),
// multi-party video and voice calls of chat windows, and recording. It does
// not talk to the messaging server itself: whenever a call or meeting
// changes state it raises one of nine callbacks that the main window
// registered, each with the user pointer registered beside it.
//
// This stand-in moves no audio or video, but a person sees and works its
// windows, and what he does raises the callback the real component raises
// at that moment:
//   - the call surface (CMediaCallWnd, a child of the chat window, at the
//     place protocol/media_surface.h names): an outgoing call
//     ringing with "取消", an incoming invitation with "接受" and "拒绝", a
//     running call with its duration and "挂断". Its buttons tell the chat
//     window, which answers through the main window (accept: the accept
//     message, which makes the call run here and raises the agreement;
//     refuse, cancel, hang up: the clear message with the refusal text,
//     which ends the call here and raises the refusal that tells the peer).
//   - the meeting panel (CMeetingPanel, a window of its own): the members
//     with their states, the host's speaking mode and sound controls, the
//     meeting's chat, recording on and off, and leaving or ending. A hosted
//     meeting picks its members among the colleagues on line in the local
//     store and invites them (free room, status, invitation); an invited
//     member joins ("加入会议", in the room) or refuses.
// A window closed ends its session, so "in a call" never outlives what the
// person sees: the panel's close goes through the main window
// (WM_CLOSE_MEETING_PANEL, then CloseVideoMeetingPanel), and a panel or a
// surface destroyed any other way ends its session too. The home page's
// meeting (Media_MeetingInterface) runs its panel modally and returns once
// the panel is closed.
//
// It also records every operation it was asked (Calls) and lets a test
// raise any callback itself (the Raise... operations, which change none of
// the state).
//
// Sessions (what "already in a call" means): at most one live session at a
// time, the one camera and microphone. A session is live while it is a
// running two-party call, an outgoing two-party call still ringing, or a
// meeting whose panel is open (hosted, invited to or joined). An incoming
// invitation shown in a chat window is not a session yet; accepting it
// makes it one.
//
// Two-party calls, one per chat window (a newer call on the same window
// replaces an ended one):
//   Media_TowSoundInterface / Media_TowVideoInterface   outgoing, offered;
//                                                       raises the invitation
//   Media_ReceiveAgreeOrRejectMediaInterFace, answer 0  incoming, offered
//   Media_ReceiveAgreeOrRejectMediaInterFace, answer 1  offered -> running
//   Media_ReceiveTowSoundInterFace / ...VideoInterFace  incoming, running;
//                                                       raises the agreement
//   Media_ClearPtpResource                              -> ended; with a text,
//                                                       raises it as refusal
// Meetings, one at a time:
//   Media_MeetingInterface                   hosted from the home page (modal)
//   Media_MulitiVideoInterFace               hosted from a chat window: the
//                                            rows' first person is the user,
//                                            the others are invited at once
//   Media_ReceiveMediaMeetingInterFace       invited (the panel asks to join)
//   Media_ReceiveMulitiVideoInterFace        joined from a chat window
//   Medai_ReceiveAgreeOrRejcetMediaMeetingInterface, type 3 (host closed)
//   or 4 (host cancelled this user) for the running meeting,
//   Media_UserNotOnlineExitMulitVedio of its host (he is gone), or
//   CloseVideoMeetingPanel                   -> ended
//
// The texts this component gives its callbacks (its own; [F] the field
// separator, the own key account "?" id as the own list names them):
//   2304 invitation   i1 the call's number, i2 1 video / 0 voice, i3 0;
//                     t1 "1" video / "0" voice (the media kind), t2 the
//                     call's number, t3 "0"
//   2305 agreement    the invitation's numbers, the peer, t1 the kind
//   2306 refusal      the text the chat window gave the clear message:
//                     three numbers, the peer's key, the kind, the kind
//   2307 free room    prefix "meeting:"
//   2308 status       the meeting key, 1
//   2310 invitation   i1 key (the free room's number), i2 its first port,
//                     i3 1; t1 the room's address, t2 its second port, t3
//                     "0", t4 the host's name, t5 "" (no chat window), t6
//                     "0" (video); members: the host "account?id?name",
//                     then each invited "account?id?name?1?-1"
//   2312 in the room  room {n1 the invitation's field 2, n4 1, n5 key}; t1
//                     the own key, t2 "", t3 "0"; rows: the members
//   2314 refused/left i1 field 2, i2 key, i3 0; t1 the own key, t2 "0", t3 ""
//   2315 closed       i1 field 2, i2 key, i3 0; t1 the host's name, t2 "",
//                     t3 "0"
// and what it reads of the other participants' relayed texts:
//   meeting relays    key [F] member key [F] (sound control: mode 2 mutes,
//                     1 unmutes the member; say control: the member may
//                     speak (1) or not (0)); say mode: key [F], mode 1 the
//                     host gives the floor, 0 everyone speaks
//   meeting chat      the record the main window encodes (DecodeMeetingChat),
//                     its number the meeting key; shown under the name the
//                     local store gives the sender and the time it came
//   control codes     2312, 2314: the member is the sender the client
//                     names (else field 6).
//
// Standing: a control code, a relay or a chat line is taken only for the
// meeting that runs (its key in the first field, or the chat record's
// number) and from one who may send it: the end (3) and the cancel (4)
// only from the host, an answer (0, 1) only from a member, about himself,
// a chat line only from the host or a member in the room. What is not
// taken changes nothing and is logged.
//
// Bounds: what the component keeps of others' packets is bounded (the
// k... limits in namespace lumbeth): a meeting's members and chat lines,
// the chat records and relayed texts, the call record, the calls and
// multi-party voice calls of chat windows. What a meeting kept of its chat
// goes when it ends.
//
// Arguments: what the client passes without fixing its meaning is kept or
// recorded as given. A meeting is known by the number in the first field of
// its control payloads (the invitation's first field); an invitation's
// media kind is video when it reads as the number 1.
//
// Threads: the client calls the component from its user-interface thread
// and from its receive threads, and the callbacks may block (the free-room
// callback waits up to 20 s for the server). One lock, m_Lock, guards all
// state below; it is never held while a callback runs or a window is
// called, so a callback may block while other threads keep calling the
// component. The windows live on the user-interface thread (the thread of
// the operation that opened them); a change made on another thread reaches
// a window as a posted refresh, after which it reads the state again.
//
// Hand-over: a bitmap handle passed to an operation (the logos the client
// loads and detaches) belongs to the component from then on; it is kept
// with the call or meeting and deleted when that ends, is refused, or the
// component is destroyed. Lists, rows and windows stay the caller's; the
// component copies what it keeps. The local store it is given is only read
// (the colleagues a host may invite).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx.h"

class Dorvane;
class CMediaCallWnd;
class CMeetingPanel;
namespace define_by_wmk {
struct ROW_DATA;  // built by the chat window library (outside/Estrivel/row_data.h)
}  // namespace define_by_wmk

// A list of texts (the own list, the member id list, company ids).
using MediaTexts = std::list<CString>;
// Rows of texts (the member rows of a join, the rows of a 2312 report).
using MediaRow = std::vector<CString>;
using MediaRows = std::list<MediaRow>;
// The chat window's rows of a multi-party video.
using MediaRowDataList = std::list<define_by_wmk::ROW_DATA*>;

// The room a participant reports himself in (2312). Five 32-bit integers;
// the client reads the first, fourth and fifth.
struct MEDIA_ROOM {
  std::int32_t n1 = 0;  // second field of 2312
  std::int32_t n2 = 0;
  std::int32_t n3 = 0;
  std::int32_t n4 = 0;  // third field of 2312: the member value
  std::int32_t n5 = 0;  // first field of 2312: the meeting key
};

// The nine callbacks, in the order the main window registers them. `user`
// is the pointer registered with the callback, passed as it is (null too).
// 1. Asks the server for a free room; blocks until answered. Out: the room
//    text and three numbers; 1 when a room was found, else 0.
using MediaGetFreeRoomCallBack = int (*)(CString& room, int& a, int& b, int& c, void* user,
                                         const CString& prefix);
// 2. Invites to a meeting or multi-party voice call (2310).
using SendOtherLoginMediaCallBack = void (*)(int i1, int i2, int i3, const MediaTexts& members,
                                             void* user, const CString& t1, const CString& t2,
                                             const CString& t3, const CString& t4,
                                             const CString& t5, const CString& t6);
// 3. Reports the meeting status (2308); 1 when sent.
using UpdateMeetingStatusCallBack = int (*)(int i, int flag, void* user);
// 4. Reports this user in the room (2312).
using SendOtherLoginMediaSucessCallBack = void (*)(MEDIA_ROOM room, const CString& t1,
                                                   const MediaRows& rows, void* user,
                                                   const CString& t2, const CString& t3);
// 5. The host closes the meeting (2315).
using CloseMutipleMediaMeetingCallBack = void (*)(int i1, int i2, const CString& t1, void* user,
                                                  const CString& t2, const CString& t3, int i3);
// 6. This user refuses a meeting (2314).
using RejectMutipleMediaMeetingCallBack = void (*)(int i1, int i2, int i3, const CString& t1,
                                                   void* user, const CString& t2,
                                                   const CString& t3);
// 7. Invites the peer of a two-party call (2304); 1 when sent.
using SendChatLoginMediaCallBack = int (*)(int i1, int i2, int i3, void* user,
                                           const CString& peerAccount, const CString& peerId,
                                           const CString& t1, const CString& t2,
                                           const CString& t3);
// 8. This user refuses a two-party call (2306).
using UserRefuseForTowMediaCallBack = void (*)(const CString& invitation, void* user);
// 9. This user agrees to a two-party call (2305).
using UserAgreeForTowMediaCallBack = void (*)(int i1, int i2, int i3, const CString& peerAccount,
                                              const CString& peerId, void* user,
                                              const CString& t1);

// What the meeting panel's chat hands the main window to send
// (WM_MEETING_CHAT_SEND, wParam): four texts, a word the main window does
// not read, the 60-byte character-format block of the text, a fifth text.
struct MeetingChatSendRecord {
  CString text1;  // a number
  CString text2;  // a number
  CString text3;  // joined with "<T>" and text4: the timed text
  CString text4;
  std::int32_t unused = 0;
  std::array<unsigned char, 60> format{};
  CString text5;
};

namespace lumbeth {

// What the component keeps of others' packets, at most.
constexpr size_t kMaxMembers = 256;                // members of a meeting
constexpr size_t kMaxChatLines = 200;              // lines of a meeting's chat (the newest)
constexpr size_t kMaxChatRecordBytes = 64 * 1024;  // a longer chat record is no line
constexpr size_t kMaxKeptChats = 32;               // chat records (MediaRelays::chats, the newest)
constexpr size_t kMaxRelayText = 1024;             // a longer relayed control is none
constexpr size_t kMaxRecord = 1024;                // operations in the record (the newest)
constexpr size_t kMaxRecordArg = 4096;             // bytes of one recorded argument
constexpr size_t kMaxCalls = 64;                   // chat windows' two-party calls
constexpr size_t kMaxMultiVoices = 64;             // chat windows' multi-party voice calls

// The nine callbacks by their registration operation.
enum class CallBack {
  kMediaGetFreeRoom,
  kSendOtherLoginMedia,
  kUpdateMeetingStatus,
  kSendOtherLoginMediaSucess,
  kCloseMutipleMediaMeeting,
  kRejectMutipleMediaMeeting,
  kSendChatLoginMedia,
  kUserRefuseForTowMedia,
  kUserAgreeForTowMedia,
};

enum class MediaKind { kVoice, kVideo };
enum class SessionState { kOffered, kRunning, kEnded };

// A two-party call, kept per chat window.
struct TwoPartyCall {
  CWnd* chatWnd = nullptr;
  MediaKind kind = MediaKind::kVoice;
  bool outgoing = false;
  SessionState state = SessionState::kOffered;
  // The peer, where the operation names him (empty when it does not: an
  // invitation shown from its payload).
  CString peerAccount;
  CString peerId;
  // The texts the chat window passed: the invitation's media kind text for
  // an incoming invitation, else empty; the key passed with the request or
  // answer.
  CString inviteKind;
  CString key;
  CRect rect;
  CString peerName;  // as the call's list names him; empty when it does not
  // The call's numbers: its own for an outgoing call, the invitation's
  // (fields 1 to 3) once an incoming one is accepted.
  int numbers[3] = {0, 0, 0};
  DWORD runningSince = 0;  // tick when it began to run
  HWND surface = nullptr;  // the call surface while it shows
  // Owned by the component while the call is not ended (null after).
  HBITMAP ownLogo = nullptr;
  HBITMAP peerLogo = nullptr;
};

// Where a member of a meeting stands.
enum class MemberState {
  kInvited,  // asked, no answer yet
  kInRoom,   // reported himself in the room (2312)
  kRefused,  // refused without joining (2314 while invited)
  kLeft,     // was in the room and left it (2314 after 2312)
};

// A member of a meeting; the parts not known are empty.
struct MeetingMember {
  CString id;
  CString account;
  CString name;
  CString value;
  MemberState state = MemberState::kInvited;
  bool muted = false;     // the host stopped his sound
  bool mayspeak = false;  // the host gave him the floor
  CString Key() const { return account + "?" + id; }
};

// One line of the meeting's chat.
struct MeetingChatLine {
  CString sender;
  CString time;
  CString text;
  bool own = false;
};

enum class MeetingRole {
  kHost,    // Media_MeetingInterface, Media_MulitiVideoInterFace
  kMember,  // Media_ReceiveMediaMeetingInterFace, Media_ReceiveMulitiVideoInterFace
};

struct Meeting {
  MeetingRole role = MeetingRole::kHost;
  // A hosted meeting runs from its panel's start (picking its members) on;
  // an invited member's meeting is offered until he joins (kRunning) or
  // refuses. Both are live sessions.
  // The chat window of a multi-party video; null for a video meeting.
  CWnd* chatWnd = nullptr;
  // A multi-party voice call hosted from a chat window: that window's key,
  // which the invitation carries (empty for a video meeting).
  CString chatKey;
  // The meeting key (first field of the invitation); 0 for a hosted one,
  // whose key this stand-in is not told.
  int key = 0;
  SessionState state = SessionState::kRunning;
  MediaTexts ownList;
  std::vector<MeetingMember> members;
  CString hostKey;   // joined from an invitation: the host's account "?" id
  Dorvane* db = nullptr;  // the local store it was given (chat senders' names)
  CString tailText;  // joined from an invitation: what closed the member list
  int itemCount = 0;
  CRect rect;
  std::vector<CString> addedMembers;  // AddNewAddMediaMeetingManInterface texts
  HBITMAP ownLogo = nullptr;          // owned while running (null after)
  // What the panel shows and works with.
  CString ownKey;   // own account "?" own id (from the own list)
  CString ownName;
  int number = 0;   // the invitation's field 2 (a hosted one: the room's first port)
  CString room;     // a hosted one's room address (the free room)
  bool invited = false;  // a hosted one: its invitation went out
  std::vector<MeetingMember> candidates;  // a hosted one: colleagues on line to pick from
  int sayMode = 0;       // 0 everyone speaks, 1 the host gives the floor
  bool muted = false;    // the host stopped this user's sound
  bool recording = false;
  DWORD recordingSince = 0;
  std::vector<MeetingChatLine> chat;  // the newest kMaxChatLines
  size_t chatTotal = 0;               // lines ever added (the last of them in chat)
  CString notice;        // the panel's last word to the user ("" none)
  HWND mainWnd = nullptr;
  HWND panel = nullptr;  // the meeting panel while it shows
};

// A multi-party voice call of a chat window, as far as the control codes
// relayed to it tell: the last type (0 refused, 1 ready, 3 closed, 4
// cancelled) and whether it ended (3 or 4).
struct MultiVoice {
  CWnd* chatWnd = nullptr;
  int lastType = -1;
  CString lastText;
  SessionState state = SessionState::kRunning;
  std::vector<CString> goneMembers;  // Media_UserNotOnlineExitMulitSound: "first?second", each once
};

// A meeting chat record received (2318): sender and the record's bytes.
struct MeetingChat {
  CString account;
  std::int64_t id = 0;
  std::string bytes;
};

// Speaking, sound and recording state relayed by the other participants
// and the client.
struct MediaRelays {
  int sayMode = -1;  // Media_ChangeSayMode: 0 or 1; -1 none yet
  CString sayModeText;
  int sayCtrl = -1;  // Media_VideoMeetingSayCtrl: 0 or 1
  CString sayCtrlText;
  int soundCtrl = -1;  // Media_OpenStopSoudnCtrl: 1 open, 2 stop
  CString soundCtrlText;
  bool recording = false;
  int recordValue = 0;  // Media_StartRecord's number
  CString stoppedRecordName;  // Media_StopRecord's name of the last stop
  int stoppedRecordValue = 0;
  CRect panelRect;  // Media_MoveMutilPanelPos
  std::vector<MeetingChat> chats;  // the running meeting's, the newest kMaxKeptChats
  MediaTexts memberIds;  // GetMultiMediaUserIdsRet's list
};

// One operation the component was asked: its name, its arguments as texts
// (numbers in decimal, windows and pointers as PointerText, rectangles as
// "left,top,right,bottom", lists as "[a,b]", rows as "[[a,b],[c]]") and
// the result it gave (0 for operations without one).
struct MediaCallRecord {
  std::string operation;
  std::vector<std::string> args;
  int result = 0;
};

std::string PointerText(const void* pointer);

// A meeting chat record as the main window sends it (2318): the numbers
// and texts of the sender's MeetingChatSendRecord.
struct MeetingChatRecord {
  std::int32_t number = 0;   // atoi of text1
  std::array<unsigned char, 60> format{};
  CString time;              // text3
  CString text;              // text4
  std::int32_t sender = 0;   // atoi of text2
  CString name;              // text5
};
// Reads a record: int32 number, the 60-byte format block, int32 L, L bytes
// (text3 "<T>" text4 and a zero byte), int32 sender, the name and a zero
// byte (little-endian). Nothing for bytes that do not hold one.
std::optional<MeetingChatRecord> DecodeMeetingChat(const std::string& bytes);

}  // namespace lumbeth

class CShowMediaUI {
 public:
  CShowMediaUI();
  ~CShowMediaUI();
  CShowMediaUI(const CShowMediaUI&) = delete;
  CShowMediaUI& operator=(const CShowMediaUI&) = delete;

  // The protocol version the client speaks to the media server (2 once
  // signed in; 0 before).
  void SetSoftVersion(int version);
  int GetSoftVersion() const;

  // ---- Callback registration (a later registration replaces the earlier) --
  void Lumbeth_SetMediaGetFreeRoomCallBack(MediaGetFreeRoomCallBack callback, void* user);
  void Lumbeth_SetSendOtherLoginMediaCallBack(SendOtherLoginMediaCallBack callback, void* user);
  void Lumbeth_SetUpdateMeetingStatusCallBack(UpdateMeetingStatusCallBack callback, void* user);
  void Lumbeth_SetSendOtherLoginMediaSucessCallBack(SendOtherLoginMediaSucessCallBack callback,
                                                    void* user);
  void Lumbeth_SetCloseMutipleMediaMeetingCallBack(CloseMutipleMediaMeetingCallBack callback,
                                                   void* user);
  void Lumbeth_SetRejectMutipleMediaMeetingCallBack(RejectMutipleMediaMeetingCallBack callback,
                                                    void* user);
  void Lumbeth_SetSendChatLoginMediaCallBack(SendChatLoginMediaCallBack callback, void* user);
  void Lumbeth_SetUserRefuseForTowMediaCallBack(UserRefuseForTowMediaCallBack callback,
                                                void* user);
  void Lumbeth_SetUserAgreeForTowMediaCallBack(UserAgreeForTowMediaCallBack callback, void* user);

  // ---- Two-party calls (chat window messages 598 to 604, 599) ----
  // Outgoing voice call. list: own name, own id, own account, peer name,
  // peer id, peer account. 1 when the call surface opened; 0 without a chat
  // window or while another session is live.
  int Media_TowSoundInterface(CWnd* chatWnd, const MediaTexts& list, const CRect& rect,
                              HBITMAP ownLogo, HBITMAP peerLogo, CWnd* mainWnd, Dorvane* db);
  // Outgoing video call. list: the own name. Results as above.
  int Media_TowVideoInterface(CWnd* chatWnd, const MediaTexts& list, const CRect& rect,
                              const CString& peerAccount, CWnd* mainWnd, const CString& peerId);
  // Accepting a voice call. list: own name, own id, own account, peer name,
  // peer id, peer account, then five texts of the invitation. 1 when the
  // call runs; 0 without a chat window or while another session is live.
  int Media_ReceiveTowSoundInterFace(const CRect& rect, CWnd* chatWnd, const MediaTexts& list,
                                     HBITMAP ownLogo, HBITMAP peerLogo, CWnd* mainWnd,
                                     Dorvane* db);
  // Accepting a video call. list: own name, four invitation texts, peer
  // account, peer id. Results as above.
  int Media_ReceiveTowVideoInterFace(const CRect& rect, CWnd* chatWnd, const MediaTexts& list,
                                     CWnd* mainWnd);
  // Releases the call of the chat window: it ends. 1 when a call that had
  // not ended was released, else 0. text: passed on by the chat window.
  int Media_ClearPtpResource(const CString& text, CWnd* mainWnd, CWnd* chatWnd);
  // A request or an answer of a two-party call shown in its chat window.
  // answer 0: an invitation arrived (kindText "1": video; key: the own key)
  // and is offered there, unless the window's call is live. answer 1: the
  // peer answered the window's outgoing call, which now runs.
  void Media_ReceiveAgreeOrRejectMediaInterFace(const CString& kindText, const CString& text,
                                                int value, int answer, const CString& key,
                                                CWnd* chatWnd, CWnd* mainWnd);

  // ---- Meetings ----
  // Nonzero while a meeting runs.
  int ExistVideoMeeting();
  // Hosts a video meeting from the home page, unless a session is live:
  // runs the host's panel modally (the colleagues on line in `db` to pick
  // from) and returns once it is closed, the meeting over.
  // ownList: own id, own name, own company id, company text, own account.
  // memberIds: the member id list ("-1": none fetched), kept (Relays).
  void Media_MeetingInterface(const MediaTexts& ownList, CWnd* mainWnd, Dorvane* db,
                              MediaTexts* memberIds, const MediaTexts& companyIds);
  // Offers a meeting from its invitation on a panel that asks to join or
  // refuse. meetingKey: its first field. 2 while a session is live
  // (nothing offered); else 1.
  int Media_ReceiveMediaMeetingInterFace(CWnd* mainWnd, int itemCount, const CString& field7,
                                         int field8, int field2, int meetingKey,
                                         const MediaTexts& ownList, const MediaRows& members,
                                         const CString& hostKey, const CString& field6,
                                         Dorvane* db, const CString& tailText);
  // Joins a chat window's multi-party video; results as above.
  // meetingKey: the invitation's first field, read as a number.
  int Media_ReceiveMulitiVideoInterFace(const CRect& rect, CWnd* chatWnd,
                                        const MediaTexts& ownList, const MediaRows& members,
                                        CWnd* mainWnd, const CString& field2,
                                        const CString& meetingKey, const CString& field7,
                                        const CString& field8, const CString& field3,
                                        HBITMAP ownLogo, const CString& field5, Dorvane* db);
  // Hosts a multi-party video of a chat window, unless a session is live.
  void Media_MulitiVideoInterFace(const MediaRowDataList& rows, CWnd* mainWnd, const CRect& rect,
                                  CWnd* chatWnd, const CString& text, Dorvane* db);
  // A control code of a meeting (type 0 refused or left; 1 in the room; 3
  // closed by the host; 4 this user cancelled), field 1 of the payload
  // being the meeting key, from sender (account "?" id as the packet's
  // header names him; empty: the member field 6 names):
  //  - for the running meeting: 3 and 4 from its host end it, 0 marks the
  //    member (the sender) refused or left, 1 in the room; result 0;
  //  - type 3 for any other meeting: 3, the meeting is over;
  //  - otherwise 0.
  int Medai_ReceiveAgreeOrRejcetMediaMeetingInterface(int type, const CString& payload,
                                                      const CString& sender = CString());
  // Ends the running meeting as the person's leaving does (the host's
  // close or a member's refusal is raised) and lets its panel go. 1 when
  // one was ended, else 0.
  int CloseVideoMeetingPanel(CWnd* mainWnd);
  // The member ids fetched for the next hosted meeting, kept (Relays).
  // Null: nothing.
  void GetMultiMediaUserIdsRet(MediaTexts* memberIds);
  // The person (account "?" id) went offline: he leaves the running
  // meeting; when he hosts it, it ends, and the main window it was opened
  // with is posted WM_SHOW_TEXT_BOX with a heap text saying so (the
  // receiver frees it).
  void Media_UserNotOnlineExitMulitVedio(const CString& personKey);
  void AddNewAddMediaMeetingManInterface(const CString& text);
  void Media_MoveMutilPanelPos(const CRect& rect, CWnd* wnd);

  // ---- Multi-party voice calls of chat windows ----
  // A control code (type as above) relayed to the chat window's call.
  void Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(int type, const CString& text,
                                                      CWnd* chatWnd, CWnd* mainWnd);
  void Media_UserNotOnlineExitMulitSound(CWnd* chatWnd, CWnd* mainWnd, const CString& second,
                                         const CString& first);

  // ---- Relays of the other participants, meeting chat, recording ----
  void Media_VideoMeetingSayCtrl(const CString& text, int value);
  void Media_ChangeSayMode(const CString& text, int mode);
  void Media_OpenStopSoudnCtrl(const CString& text, int mode);
  void Media_ReceiveMediaMeetingChatMsg(const CString& account, std::int64_t id,
                                        const char* bytes, int length);
  void Media_StartRecord(int value);
  // Nonzero on failure: no recording runs.
  int Media_StopRecord(const CString& name, int value);

  // ---- Driving the component (tests): raise one callback now ----
  // Each calls the registered callback with its user pointer and answers
  // its result; without a registered callback nothing is called and the
  // result is 0.
  int RaiseMediaGetFreeRoom(CString& room, int& a, int& b, int& c, const CString& prefix);
  void RaiseSendOtherLoginMedia(int i1, int i2, int i3, const MediaTexts& members,
                                const CString& t1, const CString& t2, const CString& t3,
                                const CString& t4, const CString& t5, const CString& t6);
  int RaiseUpdateMeetingStatus(int i, int flag);
  void RaiseSendOtherLoginMediaSucess(const MEDIA_ROOM& room, const CString& t1,
                                      const MediaRows& rows, const CString& t2,
                                      const CString& t3);
  void RaiseCloseMutipleMediaMeeting(int i1, int i2, const CString& t1, const CString& t2,
                                     const CString& t3, int i3);
  void RaiseRejectMutipleMediaMeeting(int i1, int i2, int i3, const CString& t1,
                                      const CString& t2, const CString& t3);
  int RaiseSendChatLoginMedia(int i1, int i2, int i3, const CString& peerAccount,
                              const CString& peerId, const CString& t1, const CString& t2,
                              const CString& t3);
  void RaiseUserRefuseForTowMedia(const CString& invitation);
  void RaiseUserAgreeForTowMedia(int i1, int i2, int i3, const CString& peerAccount,
                                 const CString& peerId, const CString& t1);

  // ---- The windows (user-interface thread) ----
  // The call surface of a chat window's call; null when none shows.
  CMediaCallWnd* SurfaceOf(const CWnd* chatWnd) const;
  // The meeting panel; null when none shows.
  CMeetingPanel* Panel() const;

  // ---- What the component keeps (tests); copies taken under the lock ----
  // The registrations so far, in the order they were made.
  std::vector<lumbeth::CallBack> Registrations() const;
  std::optional<lumbeth::TwoPartyCall> CallOf(const CWnd* chatWnd) const;
  std::vector<lumbeth::TwoPartyCall> TwoPartyCalls() const;
  std::optional<lumbeth::Meeting> CurrentMeeting() const;  // running or the last ended
  std::optional<lumbeth::MultiVoice> MultiVoiceOf(const CWnd* chatWnd) const;
  lumbeth::MediaRelays Relays() const;
  std::vector<lumbeth::MediaCallRecord> Calls() const;
  std::vector<lumbeth::MediaCallRecord> TakeCalls();  // the record so far, then emptied

 private:
  friend class CMediaCallWnd;
  friend class CMeetingPanel;

  template <class Fn>
  struct Slot {
    Fn callback = nullptr;
    void* user = nullptr;
  };
  struct CallSlot;
  struct MeetingSlot;

  template <class Fn>
  void Register(Slot<Fn>& slot, lumbeth::CallBack which, const char* operation, Fn callback,
                void* user);
  // A copy of the slot, taken under the lock.
  template <class Fn>
  Slot<Fn> Registered(const Slot<Fn>& slot) const;

  // ---- What the windows do (user-interface thread) ----
  // A new surface / panel names itself, before it first reads its state.
  void AttachSurface(const CWnd* chatWnd, HWND surface);
  void AttachPanel(HWND panel);
  // The surface went (its chat window closed, or the call ended): the call
  // ends if it had not.
  void SurfaceGone(HWND surface);
  // The panel went: the meeting ends if it had not, as CloseVideoMeetingPanel.
  void PanelGone(HWND panel);
  // A host invites the chosen colleagues: a room when the meeting has none
  // yet, the status, then the invitation. False, with the reason in the
  // meeting's notice, when no room came.
  bool InviteChosen(const std::vector<lumbeth::MeetingMember>& chosen);
  // An invited member joins (in the room) or refuses.
  void JoinOffered();
  void RefuseOffered();
  // The own side of the host's controls, the chat and the recording.
  void SetMemberMuted(const CString& memberKey, bool muted);
  void SetOwnSayMode(int mode);
  void AddOwnChat(const CString& time, const CString& text);

  // Opens the surface of a call / the panel of the meeting, or makes the
  // shown one read its state again; a window of another thread is posted a
  // refresh. Without the lock.
  void ShowSurface(CWnd* chatWnd);
  void RefreshPanel();
  // Opens a modeless panel for the meeting just made.
  void OpenPanel(CWnd* mainWnd);
  // Ends the meeting as the panel's close or the exit does: the host's
  // close or the member's leaving is raised. 1 when one was ended.
  int EndMeeting();
  // The candidates of a hosted meeting from the local store.
  static std::vector<lumbeth::MeetingMember> OnlineColleagues(Dorvane* db, const CString& ownId);

  // Caller holds m_Lock.
  bool LiveSessionLocked() const;
  bool MeetingRunningLocked() const;
  CallSlot* CallLocked(const CWnd* chatWnd) const;
  CallSlot& NewCallLocked(CWnd* chatWnd);
  lumbeth::MultiVoice& MultiVoiceLocked(CWnd* chatWnd);
  void EndMeetingLocked();
  void RemoveMemberLocked(const CString& personKey);
  // An answer of this meeting (type 0 left or refused, 1 in the room, 3
  // and 4 ended) applied to it: from sender (empty: the member field 6 of
  // the payload names). False, and nothing changes, when he may not send
  // it.
  bool ApplyAnswerLocked(int type, const CString& payload, const CString& sender);
  // Whether person (account "?" id) hosts the meeting / is in its room.
  bool IsHostLocked(const CString& person) const;
  bool InRoomLocked(const CString& person);
  // Whether a relayed control names the running meeting.
  bool RelayTakenLocked(const char* operation, const CString& text) const;
  lumbeth::MeetingMember* MemberLocked(const CString& personKey);
  int NextCallNumberLocked() { return ++m_nCallNumber; }
  // Adds an operation to the record: each argument its first
  // kMaxRecordArg bytes, the oldest operation going beyond kMaxRecord.
  void RecordLocked(std::string operation, std::vector<std::string> args, int result = 0);

  std::atomic<int> m_nSoftVersion{0};

  mutable std::mutex m_Lock;
  Slot<MediaGetFreeRoomCallBack> m_GetFreeRoom;                    // GUARDED_BY(m_Lock)
  Slot<SendOtherLoginMediaCallBack> m_SendOtherLoginMedia;         // GUARDED_BY(m_Lock)
  Slot<UpdateMeetingStatusCallBack> m_UpdateMeetingStatus;         // GUARDED_BY(m_Lock)
  Slot<SendOtherLoginMediaSucessCallBack> m_SendOtherLoginMediaSucess;  // GUARDED_BY(m_Lock)
  Slot<CloseMutipleMediaMeetingCallBack> m_CloseMutipleMediaMeeting;    // GUARDED_BY(m_Lock)
  Slot<RejectMutipleMediaMeetingCallBack> m_RejectMutipleMediaMeeting;  // GUARDED_BY(m_Lock)
  Slot<SendChatLoginMediaCallBack> m_SendChatLoginMedia;           // GUARDED_BY(m_Lock)
  Slot<UserRefuseForTowMediaCallBack> m_UserRefuseForTowMedia;     // GUARDED_BY(m_Lock)
  Slot<UserAgreeForTowMediaCallBack> m_UserAgreeForTowMedia;       // GUARDED_BY(m_Lock)
  std::vector<lumbeth::CallBack> m_RegistrationOrder;              // GUARDED_BY(m_Lock)
  std::vector<std::unique_ptr<CallSlot>> m_Calls;                  // GUARDED_BY(m_Lock)
  std::unique_ptr<MeetingSlot> m_Meeting;                          // GUARDED_BY(m_Lock)
  std::vector<lumbeth::MultiVoice> m_MultiVoices;                  // GUARDED_BY(m_Lock)
  lumbeth::MediaRelays m_Relays;                                   // GUARDED_BY(m_Lock)
  std::vector<lumbeth::MediaCallRecord> m_Record;                  // GUARDED_BY(m_Lock)
  int m_nCallNumber = 0;                                           // GUARDED_BY(m_Lock)
  // Every surface and panel that shows (a replaced meeting's panel goes on
  // its next refresh), so that none outlives the component.
  std::vector<HWND> m_Windows;                                     // GUARDED_BY(m_Lock)
};
