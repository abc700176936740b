// BaseEstrivel: a chat window (a person, a partner company or trade chat,
// or a group), made by ShowEstrivel::ShowWnd.
//
// Look (a skinned ZqBaseDlg, kWidth x kHeight):
//   - the caption: the title the window was given;
//   - a header band: for a person the avatar square (coloured by the state),
//     the name with the state text and the signature; for a group the group
//     square, the title and how many members are on line;
//   - the message history (ChatView): sender, time, text in the message's
//     chat font, pictures, and notes (a file or call offered, a member left);
//   - a strip naming the user's chat font, the edit field, and the buttons
//     "关闭" and "发送" with the send-key hint;
//   - at the right: the person's card (state, phone, mobile, e-mail,
//     company, department, duty) or the group's member list with states;
//     during a call the media component's call surface covers the top of
//     the card; once files go to or come from the person, the transfer
//     list below it, and under the list a file offered now with "接收" and
//     "拒绝";
//   - tools at the right of the header band: "语音" and "视频" (a call),
//     "文件" (send a file) for a person, "图片" (send a picture) and "记录"
//     (the chat history) for a person or a group.
//
// Tools (chat_tools.cpp has the details):
//   语音 / 视频  asks the main window to start a call (WM_TWO_VOICE_START,
//               WM_TWO_VIDEO_START) with the place of the call surface;
//               the media component shows the call, and its surface's
//               buttons come back here (protocol/media_surface.h):
//               an accept is sent as WM_TWO_VOICE_ACCEPT / _VIDEO_ACCEPT, a
//               refusal, cancel or hang-up as WM_PTP_CLEAR with the refusal
//               text (three numbers, the person's key, the kind twice). An
//               invitation that arrives (WM_TWO_*_START) is offered at the
//               component (WM_TWO_MEDIA_REQUEST); the person's agreement
//               (WM_TWO_MEDIA_AGREED) runs the call (WM_TWO_MEDIA_ANSWER),
//               his refusal or hang-up (WM_TWO_MEDIA_REFUSED) ends it
//               (WM_PTP_CLEAR without a text). Closing the window hangs up.
//   文件        a file chosen in the file dialog goes through the file
//               transfer library: offered now while the person is on line,
//               else left on the server as an offline file.
//   图片        a picture chosen in the file dialog (pictures only) is sent
//               as SendPictures sends it.
//   记录        the chat history viewer for the person or the group.
//
// What the window sends its main window (the window given to ShowWnd; all
// with SendMessage, every pointer valid for the call only):
//   WM_SEND_2431        wParam CString* send key, lParam kChatPersonText
//                       (1566) or kChatGroupText (1642): the user has begun
//                       typing a message (once per message; not for the
//                       general type)
//   WM_SEND_CHAT_TEXT   wParam define_by_wmk::ChatMsg*, lParam CString* send
//                       key: a person or trade text (types 0 and 1)
//   WM_SEND_GROUP_TEXT  the same for a group (type 2; key group number "?"
//                       group kind)
//   WM_SEND_CHAT_IMAGE / WM_SEND_GROUP_IMAGE
//                       wParam std::vector<CString>* (the key, then the
//                       picture paths), lParam std::vector<CString>* (the
//                       file names): the main window replaces the first list
//                       by the paths of its copies, which the text that
//                       follows names
//   WM_CHAT_WINDOW_CLOSED  wParam CString* the window's key, lParam 0: the
//                       window is being destroyed (sent once)
//
// The message of a text: font = the user's chat font (WM_CHAT_WINDOW_INIT
// selector 8, else the default font), time "%Y-%m-%d %H:%M:%S" (local),
// sender = the user's account and user id, kind "2" for a person, "52" for
// a group, "68" for the general type, and the text as typed. The person
// chat's flag character is the main window's (it puts "0" in front and takes
// it off again); a trade text starts with the trade number character (the
// number the window was given, selector 20), which the main window takes off
// after sending. The send key is the window's key; for the general type
// after WM_DEAL_CHAT_TEXT the peer key given there: the general type has
// no receiver before it (its key names a company or a name, not a person),
// and sends nothing then, with a note. A text the main window refuses (-1)
// stays in the edit field and a note says it was not sent; otherwise it
// shows in the history and the field is emptied.
//
// Keys: with the send flag set, Enter sends; Ctrl+Enter and the button send
// in either case. After a click in the history its keys (Up, Down, PageUp,
// PageDown, Home, End) scroll it; every other key goes to the edit field,
// which takes the keyboard again.
//
// What the window takes (the client's table of messages to chat windows;
// every handler answers 0 and copies what it keeps before it returns):
//   WM_CHAT_WINDOW_INIT (value, selector)     kept, see ChatInitData
//   WM_CHAT_MSG_ARRIVED (CString* sender key or 0, ChatMsg*)  shown
//   WM_CHAT_WINDOW_SHOW_MSGS (std::list<std::unique_ptr<ChatMsg>>*, 1)  shown
//   WM_CONTACT_STATE (state, 0)                the person's state; offline
//       (5) ends a call with him, as a hang-up does
//   WM_CHAT_GROUP_MEMBERS (RecordSet*, 0)      the members, rows as
//       SO_GetSureGroupPersonInfo gives them (type, name, gender, employee
//       number, company, user id, account, state, logo, socket id)
//   WM_GROUP_MEMBER_STATE (state, CString* account "?" id)
//   WM_ALL_OFFLINE_CHAT                        every member off line
//   WM_GROUP_MEMBER_JOINED (define_by_wmk::GroupListItem*: name, employee
//       number, person id, companyKey = the account, presence)  added, note
//   WM_GROUP_MEMBER_CHANGED (CString* account "?" id)  the member leaves, note
//   WM_GROUP_MEMBERS_SET (CString* member id, CString* new member type)
//   WM_GROUP_CLOSING                           note; the close that follows
//       does not ask
//   WM_TRANS_FILE (posted; std::string* event text, the transfer)  event
//       kept and noted: 14 a file offered (waits for "接收" or "拒绝"), 13
//       complete, 15 failed, 16 refused, 21 withdrawn, 22 an offline file
//       stored or fetched
//   WM_OFFLINE_FILE (CString* offer, 0/1)      note
//   WM_TWO_VIDEO_START / WM_TWO_VOICE_START (const char* invitation, 0)
//       note; offered at the media component
//   WM_MULTI_VIDEO_START (CString* invitation, 0)  note; a group window
//       offers it at the media component (WM_MULTI_VIDEO_ACCEPT with the
//       place of the surface and the invitation), whose panel joins or
//       refuses
//   WM_MULTI_VOICE_ANSWER (const char* control text, 0)  a group window
//       hands it to the media component (WM_MULTI_VOICE_ANSWER to the main
//       window, lParam the window); the call's end is noted
//   WM_MEDIA_MODE (1 voice / 0, 0)             note; the call is over (a
//       group window: its voice call ended before it was answered)
//   WM_TWO_MEDIA_AGREED / WM_TWO_MEDIA_REFUSED (CString* answer, list)
//       note; the call runs / is over
//   WM_DEAL_CHAT_TEXT (CString* peer key)      the trade peer (对象: the
//       one the general type's texts go to, shown by the name the store
//       keeps for him)
//   WM_CHAT_TEXT_RETURNED (ChatMsg* the text as sent, 0)  note: the
//       server sent a text of this window's back, for nobody can receive it
//   WM_CHAT_WINDOW_724 (partner person list, 0)  note
//   WM_CHAT_QUERY_ROWS (std::vector<ReplyRow>*), WM_CHAT_QUERY_ROW (CString*)
//                                              kept
//   WM_HOTKEY_SCREEN_CUT, WM_CHAT_WINDOW_FWD_625 to 627  counted
//
// Threads: the window lives on the thread that made it; GetChatFont may be
// called from any thread while the window exists.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Estrivel/chat_input.h"
#include "outside/Estrivel/chat_view.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Haddrin/zq_btn.h"

class CTransListWnd;
class Dorvane;
class TransFile;

// What WM_CHAT_WINDOW_INIT gave the window (copies).
struct ChatInitData {
  // Selector 0: the user (the fields the window uses; never the password).
  CString selfName;
  CString selfAccount;
  LONGLONG selfUserId = 0;
  CString selfEmployeeNumber;
  bool hasSelf = false;
  CString logo;        // 1
  CString title;       // 2
  CString name;        // 3
  CString phone;       // 4
  CString mobile;      // 5
  CString email;       // 6
  int state = define_by_wmk::kStatusOffline;  // 7
  bool hasChatFont = false;  // 8 (the font itself: GetChatFont)
  bool hasFriends = false;   // 9 (the client's friend list; not read)
  int number = 0;      // 10 (by address) or 20 (by value)
  CString signature;   // 11
  int psTofs = 0;      // 12
  int psTfn = 0;       // 13
  int cutType = 0;     // 14
  bool hasCutType = false;
  CString department;  // 15
  CString company;     // 16
  CString duty;        // 17
  int psTdfs = 0;      // 19
};

// One member of a group window.
struct ChatGroupMember {
  CString memberType;  // "0" owner, "1" manager, "2" member
  CString name;
  CString employeeNumber;
  CString userId;
  CString account;
  int state = define_by_wmk::kStatusOffline;
};

class BaseEstrivel : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 620;
  static constexpr int kHeight = 500;
  static constexpr int kHeaderHeight = 50;
  static constexpr int kSideWidth = 176;
  static constexpr UINT kHistoryId = 1001;
  static constexpr UINT kInputId = 1002;
  static constexpr UINT kSendId = 1003;
  static constexpr UINT kCloseId = 1004;
  static constexpr UINT kVoiceId = 1005;
  static constexpr UINT kVideoId = 1006;
  static constexpr UINT kFileId = 1007;
  static constexpr UINT kHistoryToolId = 1008;
  static constexpr UINT kAcceptFileId = 1009;
  static constexpr UINT kRefuseFileId = 1010;
  static constexpr UINT kTransListId = 1011;
  static constexpr UINT kPictureId = 1012;

  // Where the window's call stands, as far as the window takes part.
  enum class CallState {
    kNone,
    kCalling,  // the user's call rings at the person
    kInvited,  // the person's invitation waits for the user's answer
    kTalking,  // the call runs
  };

  // Use ShowEstrivel::ShowWnd.
  BaseEstrivel(const CString& key, Dorvane* db, bool sendFlag, CWnd* mainWnd,
               ShowEstrivel::EstrivelType type);
  ~BaseEstrivel() override;

  // Creates the window at (x, y) and shows it; false when it cannot be made.
  BOOL CreateChatWindow(int x, int y);

  const CString& GetKey() const { return m_strKey; }
  ShowEstrivel::EstrivelType GetType() const { return m_nType; }
  Dorvane* GetDb() const { return m_pDb; }
  bool GetSendFlag() const { return m_bSendFlag; }
  // The key texts and pictures are sent under (see the top).
  CString GetSendKey() const;

  // The user's chat font: the block of selector 8, else the default font.
  // Any thread.
  CHARFORMATA GetChatFont() const;

  // Busy kinds (ShowEstrivel::kTask* bits).
  int GetTaskKinds() const { return m_nTaskKinds.load(); }
  void SetTaskKinds(int kinds) { m_nTaskKinds.store(kinds); }
  // What ShowEstrivel::JudgeHasTasks reports for this window, when a test
  // scripts it (0: the first of its busy kinds).
  int GetReportedTask() const { return m_nReportedTask.load(); }
  void SetReportedTask(int kind) { m_nReportedTask.store(kind); }

  // What the window shows and keeps.
  const std::vector<ChatItem>& GetShownItems() const { return m_History.GetItems(); }
  const ChatInitData& GetInitData() const { return m_Init; }
  int GetPeerState() const { return m_Init.state; }
  static CString StateText(int state);
  const std::vector<ChatGroupMember>& GetMembers() const { return m_Members; }
  int GetOnlineMembers() const;
  const CString& GetDealPeerKey() const { return m_strDealPeerKey; }
  // Whether a text has someone to go to (every type but a general one
  // without its trade peer).
  bool HasReceiver() const;
  // The name the header shows, and the card beside the history (label,
  // value): a person's details, or a partner company's name, enterprise
  // number and kind.
  CString GetShownName() const { return ShownName(); }
  std::vector<std::pair<CString, CString>> GetCardRows() const;
  const std::vector<ReplyRow>& GetQueryRows() const { return m_QueryRows; }
  const CString& GetQueryRow() const { return m_strQueryRow; }
  const std::vector<int>& GetFileEvents() const { return m_FileEvents; }
  // How often a message of the client's table reached the window.
  int ReceivedCount(UINT message) const;
  // The folder the window looks for pictures in.
  const CString& GetPictureFolder() const { return m_History.GetPictureFolder(); }

  // The controls, for a person's (or a test's) typing and clicking.
  ChatInput& GetInput() { return m_Input; }
  CButton& GetSendButton() { return m_SendButton; }
  CButton& GetCloseButton() { return m_CloseButton; }
  ChatView& GetHistory() { return m_History; }
  // A tool by its id (kVoiceId ... kRefuseFileId, kPictureId).
  CButton& GetToolButton(UINT id);
  CallState GetCallState() const { return m_CallState; }
  bool IsVideoCall() const { return m_bVideoCall; }
  // The transfer list once it shows (null before).
  CTransListWnd* GetTransList() const { return m_pTransList.get(); }
  // The files the person offered that wait for an answer, oldest first.
  const std::vector<TransFile*>& GetFileOffers() const { return m_FileOffers; }

  // What the tools do (the buttons call these).
  // Starts a call; false when the main window or the component refused it.
  bool StartCall(bool video);
  // A group's window: asks the main window for a multi-party voice call of
  // the user and the group's other members on line (WM_MULTI_VIDEO_START);
  // false when it was refused or nobody else is on line.
  bool StartGroupCall();
  // Chooses a file in the file dialog and sends it.
  void ChooseAndSendFile();
  // Chooses a picture in the file dialog and sends it.
  void ChooseAndSendPicture();
  // Sends a file (a path of the system: GBK, '\' or '/'): offered now while
  // the person is on line, else left on the server. False when nothing
  // could be sent.
  bool SendFile(const CString& path);
  // Takes or refuses the oldest file the person offered.
  void AnswerFileOffer(bool accept);
  void ShowChatHistory();

  // Sends the typed text (what the send button does); false when there is
  // nothing to send or the main window refused it.
  bool SendTypedText();
  // Sends pictures (files) with a text that shows them, each by the name of
  // the copy the main window kept and sent; false when the main window is
  // missing, kept no copy or refused the text. A picture larger than the
  // main window sends, or one it could not send, is named in the history.
  bool SendPictures(const std::vector<CString>& paths);

  // ---- ZqBaseDlg ----
  BOOL OnInitDialog() override;
  void OnOK() override {}      // Enter does not end a chat window
  void OnCancel() override {}  // nor does Esc
  void CloseWnd() override;    // asks first while busy (tip way not 0); stops its files
  void DrawWnd(CDC& dc, const CRect& rect) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSize(UINT type, int cx, int cy) override;

 protected:
  void OnClose() override;
  void OnDestroy() override;
  void PostNcDestroy() override;

 private:
  friend class ShowEstrivel;
  void RegisterHandlers();
  void Count(UINT message) { ++m_Received[message]; }
  // One selector of WM_CHAT_WINDOW_INIT.
  void TakeInit(LPARAM selector, WPARAM value);
  // Shows an incoming or queued message.
  void ShowIncoming(const define_by_wmk::ChatMsg& msg);
  // The shown name of a sender.
  CString SenderName(const CString& account, const CString& id) const;
  bool IsSelf(const CString& account, const CString& id) const;
  ChatGroupMember* FindMember(const CString& key);
  // Sends one text message (the typed one, or picture references).
  bool SendText(const CString& text);
  void OnInputChanged();
  void Layout();
  void Note(const CString& text) { m_History.AddNote(text); }
  static int ValidState(int state);

  // ---- tools (chat_tools.cpp) ----
  void RegisterToolHandlers();
  void CreateTools();
  void LayoutTools(const CRect& client, const CRect& side);
  CString PeerAccount() const;
  CString PeerId() const;
  // The place of the call surface, as the four texts of a start or accept
  // text (top, bottom, left, right), each followed by the field separator.
  CString SurfacePlaceText() const;
  // The text of a refusal, cancel or hang-up (see the top).
  CString RefusalText() const;
  void OnSurface(WORD code);
  void OnInvitation(const char* invitation, bool video);
  // A group's voice call: its invitation offered at the media component,
  // and its control codes handed on.
  void OnGroupCallInvitation(const CString& invitation);
  void OnGroupCallControl(const char* control);
  void OnCallAgreed(const CString* answer);
  void OnCallRefused(const CString* refusal);
  // The person shows offline (he signed out or his link was lost, or the
  // user's own link was lost): a call with him ends, with a word, as a
  // hang-up ends it; the peer is told, should he still hear it.
  void OnPeerGone();
  // Ends the window's call at the component; with tell, the person hears.
  void ClearCall(bool tell);
  void OnFileEvent(const std::string& event, TransFile* file);
  void OnOfflineOffer(const CString& offer);
  void ShowTransfers();
  void UpdateFileTask();
  // Whether a picture is within the size the main window sends; says so in
  // the history when it is not.
  bool PictureFits(const CString& path, const CString& name);
  // Stops the files on their way to or from the peer (closing the window).
  void StopTransfers();
  void SetCallState(CallState state);

  void DrawPersonHeader(CDC& dc, const CRect& band);
  void DrawGroupHeader(CDC& dc, const CRect& band);
  void DrawPersonCard(CDC& dc, const CRect& side);
  void DrawMemberList(CDC& dc, const CRect& side);
  void DrawFontStrip(CDC& dc, const CRect& strip);
  CString ShownName() const;

  const CString m_strKey;
  Dorvane* const m_pDb;
  const bool m_bSendFlag;
  const HWND m_hMainWnd;  // what the window sends to; may be null
  const ShowEstrivel::EstrivelType m_nType;

  ChatInitData m_Init;
  mutable std::mutex m_FontLock;
  CHARFORMATA m_ChatFont;  // GUARDED_BY(m_FontLock)
  std::atomic<int> m_nTaskKinds{0};
  std::atomic<int> m_nReportedTask{0};
  std::vector<ChatGroupMember> m_Members;
  CString m_strDealPeerKey;
  CString m_strDealPeerName;  // the name the store keeps for the trade peer
  std::vector<ReplyRow> m_QueryRows;
  CString m_strQueryRow;
  std::vector<int> m_FileEvents;
  std::map<UINT, int> m_Received;
  bool m_bTypingAnnounced = false;
  bool m_bGroupClosing = false;
  bool m_bClosedReported = false;
  bool m_bAutoDelete = false;  // set by the broker once the window is made

  // The call, as far as the window takes part.
  CallState m_CallState = CallState::kNone;
  bool m_bVideoCall = false;
  CString m_strInvitation;  // the person's invitation, its six fields
  DWORD m_dwTalkingSince = 0;
  // Files the person offered that wait for an answer (the library's
  // transfers live as long as the library).
  std::vector<TransFile*> m_FileOffers;
  // Received files the window has told of.
  std::set<const TransFile*> m_ToldFiles;

  ChatView m_History;
  ChatInput m_Input;
  ZqBtn m_SendButton;
  ZqBtn m_CloseButton;
  ZqBtn m_VoiceButton;
  ZqBtn m_VideoButton;
  ZqBtn m_FileButton;
  ZqBtn m_PictureButton;
  ZqBtn m_HistoryButton;
  ZqBtn m_AcceptFileButton;
  ZqBtn m_RefuseFileButton;
  std::unique_ptr<CTransListWnd> m_pTransList;  // a child once files moved
  CFont m_BoldFont;
  CFont m_NameFont;
  CFont m_GlyphFont;
};
