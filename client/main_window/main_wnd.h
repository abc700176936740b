// CMainWnd: the client's main window, created by the login dialog once the
// user is signed in and alive until the program ends. It ties the client
// together after login: the second link and its receive thread, the
// loader, data-sync and profile-refresh threads, the notice queue, the
// events the synchronous requests wait on, the text-cipher library, and
// the message map that routes the window messages of the panels, the
// outside windows, its own threads and the receive-dispatch thread.
//
// Its member functions live in the folder of the concern that defines
// them, one file per concern:
//   client/main_window/main_wnd.cpp        construction, OnInitDialog,
//                                          destruction, the message map
//   client/main_window/requests.cpp        synchronous requests and answers
//   client/main_window/relays.cpp          requests nothing waits for
//   client/main_window/second_link.cpp     the second link and its loop
//   client/main_window/loading.cpp         loader, data-sync, profile refresh
//   client/main_window/offline_replay.cpp  the offline messages (2430)
//   client/main_window/text_cipher.cpp     the text-cipher library
//   client/main_window/notices.cpp         opening notice items
//   client/main_window/timers.cpp          timers, mouse, hot keys
//   client/main_window/commands.cpp        function buttons, dialogs, search
//   client/main_window/own_profile.cpp     own logo, signature, hover card
//   client/main_window/exit.cpp            close, exit, forced sign-out
//   client/events/*.cpp                    the server-event handlers and
//                                          the media and file bridges, one
//                                          file per family: friends, groups,
//                                          topics, calls and meetings, files,
//                                          organisation, rights, partners,
//                                          deal window, system messages
//
// The state and the work of each concern live in an object of its own
// (second_link.h, waiting_answers.h, tray_icon.h, ...); the window's
// members named here hand over to them.
//
// Threads. Unless a comment says otherwise a member runs on the
// user-interface thread. The receive-dispatch thread calls the
// MainWndEvents handlers and the chat calls; the second-link thread runs
// SecondaryReceiveLoop and what it calls; the worker threads run the
// static thread procedures. State shared between them is guarded by the
// lock named beside it, or is an atomic, or is set once before the threads
// start (said beside each field).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/dialogs/set_user_limit.h"
#include "client/main_window/answer_book.h"
#include "client/main_window/ask_book.h"
#include "client/main_window/chat_log.h"
#include "client/main_window/chat_outbox.h"
#include "client/main_window/picture_outbox.h"
#include "client/main_window/file_transfers.h"
#include "client/main_window/last_recent.h"
#include "client/main_window/load_progress.h"
#include "client/main_window/login_handover.h"
#include "client/main_window/notice_attachments.h"
#include "client/main_window/org_form.h"
#include "client/main_window/main_header.h"
#include "client/main_window/main_panels.h"
#include "client/main_window/media_signals.h"
#include "client/main_window/own_profile.h"
#include "client/main_window/page_item.h"
#include "client/main_window/page_tabs.h"
#include "client/main_window/pending_answer.h"
#include "client/main_window/presence_painter.h"
#include "client/main_window/received_messages.h"
#include "client/main_window/received_texts.h"
#include "client/main_window/searches.h"
#include "client/main_window/group_joins_asked.h"
#include "client/main_window/sent_invitations.h"
#include "client/main_window/second_link.h"
#include "client/main_window/sent_friend_requests.h"
#include "client/main_window/shell_dialogs.h"
#include "client/main_window/shell_tooltip.h"
#include "client/main_window/text_cipher.h"
#include "client/main_window/user_rights.h"
#include "client/main_window/user_sounds.h"
#include "client/main_window/waiting_answers.h"
#include "client/main_window/waiting_request.h"
#include "client/main_window/worker_threads.h"
#include "client/main_window/tray_icon.h"
#include "client/main_window/tray_pos.h"
#include "client/main_window/ui_hand_over.h"
#include "client/main_window/unit_friend_asks.h"
#include "client/panels/child_panel.h"
#include "client/panels/close_prompt/close_prompt_wnd.h"
#include "client/panels/home_page/home_page_wnd.h"
#include "client/panels/panel_host.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "client/session/about_tarnex.h"
#include "client/session/main_wnd_session.h"
#include "local_store/sql_order.h"
#include "outside/Ambrick/zq_tl_tip.h"
#include "outside/Kemblin/show_search_bar.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "outside/Orvella/show_float_wnd.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "outside/Sorquin/show_disp_resize_pic.h"
#include "outside/Tavisk/show_search_dlg.h"
#include "outside/Zalbrent/zalbrent.h"
#include "platform/afx.h"
#include "platform/ui/tray.h"

class IServerLink;
class MsgPacket;
class CTarnexClientDlg;
class ManageMainForm;  // the organisation-management form (outside/Ossander)
struct NoticeFrom;     // who a notice is from (outside/Dastrum)
class MsgBoxManage;    // the notice queue (outside/Dastrum)
class SelectImBook;    // the address-book picker (a panel)
class VelquornWnd;     // the group search window (outside/Velquorn)
class CUserFriendWnd;  // the friend list panel
class CLocalFrameWnd;  // the local organisation tree panel
class CDocketMsgWnd;   // the deal window (outside/Pellomar)
class CJqAndOztWnd;    // the platform-links panel


class ManageTransFile;
class TransFile;

class CMainWnd : public MainWndSession, public PanelHost {
 public:

  // No window yet; the login dialog passes no parent. Makes the events the
  // requests wait on, the quit event of the worker threads, the second link
  // (CreateServerLink; none without a link factory), the notice queue, the
  // normal font, and registers the message map.
  explicit CMainWnd(CWnd* parent = nullptr);
  // Stops and joins the worker threads still running, then frees what the
  // window owns.
  ~CMainWnd() override;

  // ---- virtual operations of the window ----
  // The window's handle goes to the hand-over of the other threads' work
  // as the window is made (OnCreate), and leaves it as it goes (OnDestroy).
  int OnCreate(LPCREATESTRUCT cs) override;
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  // Enter that nobody took (the base dialog's OnOK would end the dialog)
  // leaves the main window as it is: it is modeless, and hiding it would
  // lose it.
  void OnOK() override {}
  void MinWnd() override;
  void CloseWnd() override;
  // Out of the way: to the tray when the desktop has one, else minimised
  // (its task-bar button stays), so the program is never out of reach.
  void HideToTray();
  void DrawWnd(CDC& dc, const CRect& rect) override;
  // The caption band shows the icon; the header's product logo names the
  // program (the title, the login dialog's, is the desktop's).
  void DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight, const CString& text,
                       int textGap) override;
  void OnTimer(UINT_PTR id) override;

  // ---- MainWndSession: set by the login dialog ----
  void SetModuleListText(CString text) override;
  void SetLoginDlg(CTarnexClientDlg* dlg) override;
  void SetSecondaryServer(const CString& host, WORD port) override;
  void SetMainClient(IServerLink* client) override;
  void SetBusinessLevel(int level) override;
  void SetVoiceInfo(define_by_wmk::VoiceInfo* voice) override;
  IServerLink* GetSecondaryClient() override;
  CTarnexClientDlg* GetLoginDlg() const { return m_Login.Dialog(); }

  // ---- MainWndSession: the receive-dispatch thread's calls ----
  void AddGroupListItem(GroupItemInfo* group) override;
  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override;
  void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                         int incoming) override;
  ChatRows& ChatLogRows() override;
  bool NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind) override;
  bool TakesGroupMessage(const define_by_wmk::ChatMsg& msg, const CString& groupNumber,
                         const CString& groupKind) override;
  bool IsOfflineMsgLoaded() override { return m_Progress.allMsgsReplayed.load(); }
  // ---- MainWndSession: a re-login (loading.cpp) ----
  void BeginReLogin() override;
  void OnLoginDataReloaded() override;
  void OnLateLoginSets(const std::set<WORD>& codes) override;
  bool IsPersonMsgsReplayed() const { return m_Progress.personMsgsReplayed.load(); }
  // The own chat font (auto-replies, group rows of messages without a font).
  CHARFORMATA GetOwnChatFont();

  // ---- PanelHost: the panels' calls (panel_host.cpp; the other four are
  // declared with their concern below) ----
  CWnd* HostWnd() override { return this; }
  CWnd* OpenChatWithPerson(const CString& account, const CString& id, int n) override;
  CWnd* OpenChatWithGroup(const CString& number, const CString& kind, const CString& name) override;
  CWnd* OpenChatByName(const CString& name, int n) override;
  bool HasFriend(const CString& account, const CString& idText) override { return IsFriend(account, idText); }

  // ---- MainWndEvents: the server-event handlers (client/events) ----
  void OnContactStatusChanged(CString& body, CString& account, __int64& id) override;
  void OnContactPresence(CString& body, CString& account, __int64& id) override;
  void OnMemberStatusChanged(CString& body, CString& account, __int64& id) override;
  void OnLoggedInElsewhere() override;
  void OnSystemMessage(CString& body, CString& account, __int64& id, int replay = 0) override;
  void OnContactLoginState(CString& body, CString& account, __int64& id, int withState) override;
  void OnMemberLoginState(CString& body, CString& account, __int64& id, int withState) override;
  void OnChatQueryRows(CString& body) override;
  void OnChatQueryRow(CString& body) override;
  void OnAccountBlocked(CString& body, int senderId, CString& account) override;
  void OnChatTextReturned(WORD code, CString& receiverAccount, __int64& receiverId, const char* raw,
                          int length) override;
  void OnSyncOpResult(CString& body, CString& account, __int64& id, int code) override;
  void OnContactOpAnswer(CString& body, int kind, WORD code) override;
  void OnFriendRequestAck(WORD code) override;
  void OnMovePartnerResult(CString& body) override;
  void OnPrimaryContactResult(CString& body) override;
  void OnPartnerRemarkResult(CString& body) override;
  void OnOrgStructureChange(CString& body, int n, UINT message) override;
  void OnEmployeeDeleted(CString& body) override;
  void OnOrgDepartments(CString& body) override;
  void OnOrgMembers(CString& body) override;
  void OnOrgPurviews(CString& body) override;
  void OnOrgMemberStates(CString& body) override;
  void OnSetUserLimitAnswer(CString& body) override;
  void OnGetUserLimitAnswer(CString& body) override;
  void OnSetAccountStateAnswer(CString& body) override;
  void OnPersonalMediaInvite(CString& account, __int64& id, CString& body) override;
  void OnPersonalMediaAnswer(CString& account, __int64& id, CString& body, int code) override;
  void OnFreeRoomAnswer(CString& body) override;
  void OnMeetingInvite(CString& body, __int64& id, CString& account) override;
  void OnMeetingControl(int type, CString& body, __int64& id, CString& account) override;
  void OnMeetingChatMsg(CString& account, __int64& id, const char* raw, int length) override;
  bool FromMeetingHost(CString& body, CString& account, __int64& id) override;
  void OnMeetingSayCtrl0(CString& body) override;
  void OnMeetingSayCtrl1(CString& body) override;
  void OnMeetingSayMode(CString& body, int mode) override;
  void OnMeetingSoundCtrl(CString& body, int ctrl) override;
  void OnMultiMediaUserIdsAnswer(CString& body) override;
  void OnOfflineTransFiles(CString& body, CString& account, __int64& id, int* marker) override;
  void OnLiveTransFiles(CString& body, CString& account, __int64& id) override;
  void OnOfflineFileNotice(CString& body, CString& account, __int64& id) override;
  void OnJoinRequestAccepted(CString& body, CString& account, __int64& id, int flag) override;
  void OnGroupInfoRows(CString& body) override;
  void OnInvitationAccepted(CString& body, CString& account, __int64& id, int flag) override;
  void OnInvitationRefused(CString& body, CString& account, __int64& id, int flag, int notice) override;
  void OnJoinGroupRequest(CString& body, CString& account, __int64& id, int flag) override;
  void OnJoinRequestRefused(CString& body, CString& account, __int64& id, int flag) override;
  void OnGroupOpAnswer(CString& body, int* code) override;
  void OnGroupInvitation(CString& body, CString& account, __int64& id, int flag, int notice) override;
  void OnRemovedFromGroup(CString& body, CString& account, __int64& id, int flag, int notice) override;
  void OnGroupDissolved(CString& body, CString& account, __int64& id, int flag) override;
  void OnGroupMemberQuit(CString& body, CString& account, __int64& id, int flag) override;
  void OnGroupMemberChange(CString& body, CString& account, __int64& id, int* code) override;
  void OnDeptGroupCreated(CString& body, int code, int flag) override;
  void OnFriendRequest(CString& body, CString& account, __int64& id, int flag) override;
  void OnFriendAgreed(CString& body, CString& account, __int64& id, int flag) override;
  void OnFriendRefused(CString& body, CString& account, __int64& id, int flag) override;
  void DoUnitFriendAdded(const CString& body, const CString& account, LONGLONG id);
  // 2408 passed on by the server: a company asks to become a unit friend
  // (its name, the asking user's name, its company id); a kind-1 notice.
  void OnUnitFriendRequest(CString& body, CString& account, __int64& id, int flag) override;
  bool RequestUnitFriend(const CString& enterprise, const CString& companyId) override;
  // Whether the store binds the person to a company friend.
  static bool IsBoundToACompany(const CString& personId);
  void OnUnitFriendAdded(CString& body, CString& account, __int64& id, CString& receiverAccount,
                         __int64& receiverId) override;
  void OnUnitFriendAgreed(CString& body, CString& account, __int64& id, int flag) override;
  void OnAddUnitFriendAnswer(CString& body, CString& account, __int64& id) override;
  void OnUnitFriendRefused(CString& body, CString& account, __int64& id, int flag) override;
  void OnPartnerRemovedMe(CString& body, CString& account, __int64& id, int flag) override;
  void OnSupplierRelationAdded(CString& body) override;
  void OnSupplierRelationDeleted(CString& body) override;
  void OnCustomerRelationAdded(CString& body) override;
  void OnCustomerRelationDeleted(CString& body) override;
  void OnPartnerPersonChanged(CString& body, int kind) override;
  void OnTopicStartAnswer(CString& body, int code) override;
  void OnTopicStarted(CString& body, CString& account, __int64& id) override;
  void OnTopicEnded(CString& body, CString& account, __int64& id) override;
  void OnServerNotice(CString& body, CString& account, __int64& id, int code, int replay = 0) override;
  // An event replayed from the offline messages (the second-link thread,
  // offline_replay.cpp): the record's text of `kind` from (account, id)
  // goes to its handler, which decides on the thread its live event is
  // handled on and tells `decided` whether it took the event. False, with
  // nothing done, for a kind no handler takes.
  bool ReplayEvent(int kind, CString text, const CString& account, LONGLONG id,
                   const std::function<void(bool)>& decided);
  // Waits until the user-interface thread has run the work handed to it
  // before (RunOnUiThread keeps its order), or the quit event is set.
  void AwaitUiThread();

  // ---- the second link's handlers (its receive thread) ----
  // One packet of the second link, by its code (lParam: the thread
  // message's, 1 on a link loss).
  void OnSecondaryPacket(UINT code, const MsgPacket& packet, LPARAM lParam);
  virtual void OnGroupSearchResult(CString& body);                                   // 51
  virtual void SaveMessageImage(const char* raw, int length, CString& account, __int64& id);  // 2057/2060/2061
  virtual void OnCompanyBaseInfo(CString& body);                                     // 2113
  virtual void OnCompanyLogos(CString& body);                                        // 2114
  virtual void OnCompanyDetails(CString& body);                                      // 2115
  virtual void OnUserBaseInfo(CString& body);                                        // 2117
  virtual void OnUserLogos(CString& body);                                           // 2118
  virtual void OnUserAccountInfo(CString& body);                                     // 2119
  virtual void OnSecondaryQueryAnswer(CString& body);                                // 2123
  virtual void OnPlatformModuleUpdate(CString& body);                                // 2422
  virtual void OnOfflineMessages(CString& body);                                     // 2430
  virtual void OnOfflineNotices(CString& body);                                      // 2518
  // Writes the records of the offline answer, each once, to the message log
  // (one cut short with the fields it lacks empty).
  void WriteOfflineMessages(std::vector<ReplyRow> rows);

  // ---- chat (client/main_window/chat_*.cpp) ----
  // The person card of (account, id): name, account, phone, mobile,
  // e-mail, logo, state, signature, then company, department and duty when
  // stored; empty when the person is not stored.
  static std::vector<CString> GetPersonContactInfo(const CString& account, const CString& id);
  // Sends a person text (kind "2", or "68" for the trade chat) to the peer
  // key, with its flag character in front; true when the link took it,
  // and only then is its log row written.
  bool SendChatText(define_by_wmk::ChatMsg& msg, const CString& key);
  // Sends one packet (the texts 14, 2414, 2348; an offline file's offer
  // 2436) on the main link and keeps it until the server's transport
  // acknowledges it; false when the link did not take it. One the link did
  // not take is kept only with keepUntaken (a typed text stays in its field
  // instead).
  bool SendKeptText(WORD code, const std::string& body, const CString& account, LONG id, bool keepUntaken = false);
  // The link is back after a loss: the texts it took and never delivered
  // go again, in order.
  void ResendUnacknowledgedTexts();
  // The texts not acknowledged yet (for tests).
  ChatOutbox& Outbox() { return m_Outbox; }
  // Sends one picture on the second link and keeps it until the server's
  // transport acknowledges it (one the link does not take waits too).
  void SendKeptPicture(PictureOutbox::Picture picture);
  // The second link is signed in again: the pictures it took and never
  // delivered, or never took, go again, in order.
  void ResendUnacknowledgedPictures();
  // The pictures not acknowledged yet (for tests).
  PictureOutbox& SentPictures() { return m_PictureOutbox; }
  // The group's members but the user (account "?" id FS each) appended to
  // `list`; the member count as the store lists them, minus the user.
  int GetGroupMemberList(const CString& number, const CString& kind, CString& list);
  void AddRecentPerson(const CString& key);
  void AddRecentGroup(const CString& key);
  // The recent contacts panel fills itself again from the store; what was
  // added last counts as added no more.
  void ReloadRecentContacts();
  // How a received chat text reached the window: live, with its flag
  // character; or replayed from what waited on the server, at the first
  // sign-in (a quiet notice: the hot key opens it) or at a re-sign-in
  // (shown as a live one). A replayed text carries its own send time and no
  // flag character, and is not answered automatically: it waited.
  enum class ChatArrival { kLive, kWaitedAtSignIn, kWaitedAtReSignIn };
  // A person or trade text as WM_CHAT_MSG_ARRIVED takes it (key: the
  // sender's account "?" id); kChatMsgRefused when it is not to be filed (a
  // trade text from someone who is no partner, a copy of one received
  // before).
  LRESULT TakeChatMsg(const CString& senderKey, define_by_wmk::ChatMsg& msg, ChatArrival arrival);
  // The received texts taken so far (a copy of one is dropped).
  ReceivedTexts& TextsReceived() { return m_ReceivedTexts; }
  // A group line as NotifyChatMsg takes it; `title` names the group in its
  // notice where known. False for a copy.
  bool TakeGroupChatMsg(define_by_wmk::ChatMsg& msg, const CString& groupNumber, const CString& groupKind,
                        ChatArrival arrival, const CString& title = CString());
  // What queued notices carry for their actions.
  NoticeAttachments& Attachments() { return m_Attachments; }
  // Friend categories: files a sender who is no friend under strangers;
  // whether a trade message's sender is refused under its trade number
  // ("0" company friend, "1" supplier, "2" customer): under "0" true unless
  // the store binds him to a company friend of his company, under any other
  // number unless the store knows his company.
  void AddSenderToStrangers(define_by_wmk::ChatMsg& msg);
  bool IsNotBusinessFriend(const CString& account, const CString& id, const CString& number);
  // Logs a trade text refused by IsNotBusinessFriend (sender account, id
  // text, its trade number or empty when it carries none).
  static void ReportRefusedTradeText(const CString& account, const CString& id, const CString& tradeNumber);

  // ---- notice items (client/main_window/notices.cpp) ----
  // Opens one notice item: removes it from the queue, stops the tray flash
  // when nothing unread is left, and runs the action of its kind. `item` is
  // a copy the queue handed out (GetAMsg, GetMsgBySymbol); it stays the
  // caller's. Null does nothing.
  void OpenMsgItem(const define_by_wmk::MsgItemInfo* item);
  // The next unread item; with none, the window brought to the front (and
  // given the keyboard) unless a modal dialog is open.
  void OpenNextUnread();
  // Ends the tray flash: timer TrayIcon::kFlashTimer stops, the status icon shows.
  void StopTrayFlash();
  // The actions of the kinds this window opens itself.
  void OpenChatNotice(const define_by_wmk::MsgItemInfo& item);           // 2
  void OpenGroupChatNotice(const define_by_wmk::MsgItemInfo& item);      // 52
  void OpenOfflineFileNotice(const define_by_wmk::MsgItemInfo& item);    // 65
  void OpenDealChatNotice(const define_by_wmk::MsgItemInfo& item);       // 68
  void OpenPersonalVoiceNotice(const define_by_wmk::MsgItemInfo& item);  // 61
  void OpenVoiceMeetingNotice(const define_by_wmk::MsgItemInfo& item);   // 62
  void OpenPersonalVideoNotice(const define_by_wmk::MsgItemInfo& item);  // 63
  // The kinds that only show their first message's text.
  void OpenUnitFriendAgreedNotice(const define_by_wmk::MsgItemInfo& item);    // 5
  void OpenUnitFriendRefusedNotice(const define_by_wmk::MsgItemInfo& item);   // 6
  void OpenFriendAgreedNotice(const define_by_wmk::MsgItemInfo& item);        // 8
  void OpenFriendRefusedNotice(const define_by_wmk::MsgItemInfo& item);       // 9
  void OpenPartnerRemovedNotice(const define_by_wmk::MsgItemInfo& item);      // 30
  void OpenRemovedFromGroupNotice(const define_by_wmk::MsgItemInfo& item);    // 47
  void OpenInvitationAcceptedNotice(const define_by_wmk::MsgItemInfo& item);  // 49
  void OpenInvitationRefusedNotice(const define_by_wmk::MsgItemInfo& item);   // 50
  void OpenMemberQuitNotice(const define_by_wmk::MsgItemInfo& item);          // 53
  void OpenGroupDissolvedNotice(const define_by_wmk::MsgItemInfo& item);      // 54
  void OpenJoinAcceptedNotice(const define_by_wmk::MsgItemInfo& item);        // 56
  void OpenJoinRefusedNotice(const define_by_wmk::MsgItemInfo& item);         // 57
  void OpenDeptGroupCreatedNotice(const define_by_wmk::MsgItemInfo& item);    // 69
  // The kinds answered by the friend, group, meeting, file and deal-window
  // handlers (client/events).
  void AnswerUnitFriendRequest(const define_by_wmk::MsgItemInfo& item);  // 1
  void AnswerFriendRequest(const define_by_wmk::MsgItemInfo& item);      // 7
  void AnswerGroupInvitation(const define_by_wmk::MsgItemInfo& item);    // 46
  void AnswerJoinGroupRequest(const define_by_wmk::MsgItemInfo& item);   // 55
  void AnswerMeetingInvite(const define_by_wmk::MsgItemInfo& item);      // 64
  void OpenFileTransferNotice(const define_by_wmk::MsgItemInfo& item);   // 67
  void OpenDealNotice(const define_by_wmk::MsgItemInfo& item);           // 4096 and above

  // ---- system messages, server notices, deal window, platform links and
  // address book (system_messages.cpp, deal_window.cpp, modules.cpp,
  // addr_book.cpp; UI thread unless said) ----
  // The received-system-messages window (null until the first message).
  ShowDispSysMsg* GetSysMsgList() const { return m_Received.list.get(); }
  // The open deal window (null when none, or once the user has closed it).
  CDocketMsgWnd* GetDealWnd() const;
  // Unread server notices: raised by the receive threads, lowered when one
  // is opened in the deal window.
  int UnreadServerNotices() const { return m_Received.unreadServerNotices.load(); }
  // The address-book picker, made hidden when there is none (null when its
  // window cannot be made); the open one.
  SelectImBook* EnsureAddressBookPicker(int sourceType);
  SelectImBook* GetAddressBookPicker() const;
  // Sends the deal window WM_CLOSE and forgets it (nothing when none).
  void CloseDealWnd();
  void KeepDealWnd(CDocketMsgWnd* wnd);

  // ---- presence (client/main_window/presence.cpp) ----
  // What one state change does besides the store and the panels.
  enum StateStep : unsigned {
    kFriendRecord = 1,   // the friend's record in g_Friends takes the state
    kLogonSound = 2,     // the logon sound for states other than 4 and 5
    kStoppedSocket = 4,  // state 6 marks the account stopped in the store
    kChatWindow = 16,    // the person's own chat window is told
    kStopTimer = 32,     // the person's contact timer stops
    kPersonGone = 64,    // he signed out or lost his link: he leaves the
                         // running meeting, and his missed calls and the
                         // invitations to his meetings end
  };
  // One person's new state: stored as `storedState`, shown in `panels`
  // and in the open group windows that list him, and the steps named.
  void ApplyPersonState(const CString& account, LONGLONG headerId, int state, const CString& storedState,
                        unsigned steps, unsigned panels);
  // A person's sign-in in that state: the live file offers to him that no
  // receiver came for go again.
  void OfferFilesToSignedIn(const CString& account, LONGLONG headerId, int state);
  // The full id of a person the client knows (friends, colleagues, group
  // members, the contact persons of company friends and partners) whose id
  // a header carried; the header's id when none matches. Any thread.
  static LONGLONG ResolveUserId(const CString& account, LONGLONG id);
  void OpenOwnDetails();
  void OpenSystemSettings();
  void StartContactTimer(const CString& key);
  // A message from `key` while no contact timer runs for him: an invisible
  // colleague or friend is shown present for a while.
  void RevealInvisibleSender(const CString& key);
  // A contact timer ran out: the person is shown invisible again.
  void OnContactTimer(UINT_PTR id);

  // ---- friends (client/main_window/friends.cpp, friend_requests.cpp,
  // friend_categories.cpp; UI thread unless said) ----
  // Makes the friend list panel and its page; the page index.
  int AddFriendPage();
  // True unless the local store holds a friend row for the person.
  static bool IsNotPersonFriend(const CString& account, const CString& id);
  // Opens (or restores) the category window of a person for a mode.
  void OpenCategoryWnd(const define_by_wmk::CMemberInfo& person, const CString& key, const CString& text,
                       int mode) override;
  // Every open category window lists the friend groups as they are now.
  void FriendGroupsChanged() override;
  // Whether g_Friends holds (account, id text).
  static bool IsFriend(const CString& account, const CString& idText);
  // The friend group g_Friends lists (account, id) in, the id whole or as
  // a header carries it; none when he is no friend.
  static std::optional<LONGLONG> ListedFriendGroup(const CString& account, LONGLONG id);
  // The slot of a category window's person record that holds the account.
  static constexpr int kCategoryAccountSlot = 16;
  // Queues a system notice of `kind` under `key` (its log row when
  // writeRow, shown as a pop-up when popup) and starts the tray flash when
  // `flash`; any thread.
  void QueueFriendNotice(const CString& peerAccount, const CString& peerId, const CString& key, const CString& text,
                         int kind, bool writeRow, bool popup, std::unique_ptr<CString> attached, bool flash = true);
  // The category window's mode in which the user accepts a request.
  static constexpr int kAcceptFriendMode = 3;
  // How a request that waits for the user's answer comes: live (its log
  // row and its pop-up), replayed from the offline messages (neither), or
  // kept from an earlier run and shown again at this sign-in (its pop-up;
  // its row was written when it came). Each is kept in the answer book
  // until he answers it.
  enum class RequestArrival { kLive, kReplayed, kKept };
  // Queues the notice of a request that waits for the user's answer
  // (kinds 1, 7, 46, 55) once, with what answering it needs attached for
  // its sender (from.sender): a notice of the same symbol and kind that
  // still waits is that request already (kept and replayed again, or sent
  // again), and nothing is queued then. True when queued; any thread.
  bool QueueRequestNotice(const CString& symbol, define_by_wmk::ChatMsg msg, const CString& title, bool popup,
                          const NoticeFrom& from, std::unique_ptr<CString> attached);
  // At the first offline replay of the run: the requests kept from earlier
  // runs are shown again, each through its handler; one its handler no
  // longer takes ends. UI thread.
  void ShowWaitingRequests();
  // Queues the notice of a friend request (as received) from (account, id
  // text) again: the user closed its answer without a choice, or the
  // agreement failed, and answers it later.
  void KeepFriendRequestAnswerable(const CString& account, const CString& idText, const CString& request);
  // The same for a unit-friend request whose partner-group window under
  // `key` closed without a choice, or whose agreement failed.
  void KeepUnitFriendRequestAnswerable(const CString& key);

  // ---- panels and pages (client/main_window/pages.cpp; UI thread) ----
  // Tab width and height: the size of bitmap 679.
  void LoadTabMetrics();
  // Every page gets the bitmaps 685, 679 and 32875, then its icon and caption.
  void SetPageIcons();
  void SetPageCaptions();
  // The rectangles of the tabs, function buttons, slide bar and home button.
  void LayoutBars();
  // Makes a page current: shows its panel, hides the one current before,
  // puts a raised platform-links panel back down and hides the home page.
  void SelectPage(int index);
  // What a click does (the mouse handler calls these; nothing while a
  // slide runs): on a tab, on the home button, on the slide bar.
  void OnTabClick(int index);
  void OnHomeButtonClick();
  void OnSlideBarClick();
  // One tick of the slide up (timer 1006) and down (timer 1007).
  void OnSlideUpTick();
  void OnSlideDownTick();
  // The page list and the state of the page area.
  const PageTabs& Pages() const { return m_PageTabs; }
  const PageItem& GetHomeButton() const { return m_Header.homeButton; }
  const PageItem& GetFunctionButton(int index) const { return m_Header.functionButtons[index]; }
  bool IsHomePageShown() const { return m_Header.homeButton.state != 0; }
  CHomePageWnd* GetHomePage() const { return m_Panels.homePage.get(); }
  CWnd* GetPlatformLinksPanel() const { return m_Panels.platformLinks.get(); }
  // The panels by their kinds.
  const MainPanels& Panels() const { return m_Panels; }
  ShowSearchBar* GetSearchBar() const { return m_Panels.searchBar.get(); }
  ShowFloatWnd* GetFloatWnd() const { return m_Panels.floatWnd.get(); }
  void OnSize(UINT type, int cx, int cy) override;

  // ---- painting (client/main_window/painting.cpp) ----
  // Keeps the logo text (a Base64 picture) as the own logo and prepares the
  // colour and grey bitmaps the header shows.
  void SetOwnLogo(const CString& logo);
  // Makes the two bitmaps again when the own logo text changed since they
  // were made (the second-link thread stores a new logo text and repaints).
  void PrepareOwnLogo();
  // Gives the base the status icon of status 1-4 (672, 676, 675, 674);
  // other values leave the icon shown last.
  void SetStatusIcon(int status);
  // The header's hot areas as the last paint placed them.
  CRect GetOwnLogoRect() const { return m_Header.ownLogo; }
  CRect GetStatusRect() const { return m_Header.status; }
  CRect GetSignatureRect() const { return m_Header.signature; }

  // ---- tray icon, flashing and hover tracking (client/main_window/tray.cpp) ----
  // The tray icon (its hover tracker, its removal).
  TrayIcon& Tray() { return m_TrayIcon; }
  // One tick of the flash (timer 1001) and of the pop-up watch (timer 1008).
  void OnTrayFlashTick();
  void OnNoticePopupTick();

  // ---- the business-partner page (partner_panel.cpp, partner_events.cpp) ----
  // Asks the second link for a partner company's data (2098) when its
  // change-date key says something is out of date.
  void RequestCompanyData(const CString& enterprise) override;
  // The UI thread's part of the partner events.
  void DoRelationAdded(const std::vector<CString>& fields, bool customerEvent);
  void DoRelationDeleted(const std::vector<CString>& fields, bool customerEvent);
  void DoPartnerPersonChanged(const std::vector<CString>& fields, int kind);
  // True when the remover was a company friend's person (the user learns it).
  bool DoPartnerRemovedMe(const CString& body, const CString& account, LONGLONG id, bool live);
  // The friend and unit-friend answers and requests, live or replayed;
  // true when the handler took the packet (false: refused or unreadable,
  // nothing shown or filed).
  bool TakeFriendRequest(const CString& body, const CString& account, LONGLONG id, bool live);
  bool TakeFriendRequest(const CString& body, const CString& account, LONGLONG id, RequestArrival arrival);
  bool TakeUnitFriendRequest(const CString& body, const CString& account, LONGLONG id, RequestArrival arrival);
  bool TakeFriendAgreement(const CString& body, const CString& account, LONGLONG id, bool live);
  bool TakeFriendRefusal(const CString& body, const CString& account, LONGLONG id, bool live);
  bool TakeUnitFriendAgreement(const CString& body, const CString& account, LONGLONG id, bool live);  // UI thread
  bool TakeUnitFriendRefusal(const CString& body, const CString& account, LONGLONG id, bool live);    // UI thread

  // ---- loading and data sync (worker threads) ----
  void StartAfterLogin();
  CString GetOwnCompanyChgDateKey();
  // Empty when no change time is stored for the company or the company has
  // no contact person.
  CString GetBusChgDateKey(const CString& companyKey);
  CString GetUserChgDateKey(const CString& id, const CString& account, const CString& basicTime,
                            const CString& logoTime, const CString& accountTime);
  // The level the voice and video rights dialog hands over; nothing is done
  // with it.
  void OnMediaViewSetDone(const CString& level);

  // ---- answers to waiting requests (receive threads) ----
  // Each takes the code of the answer it carries and acts only when a
  // waiting request accepts that code (see PendingAnswer): then it fills the
  // request's result as said and wakes it; true. Otherwise nothing at all
  // happens (no request waits for it: a push, or a late answer) and the
  // result is false. Answer codes per request: see the table in
  // requests.cpp.
  //
  // Generic-result answers (15, 2129-2135, 2323-2325, 2335, 2378-2383,
  // 2416, 2418, 2420): the row's fields are appended, in order, to the
  // request's result list.
  bool SetOpRet(WORD code, const ReplyRow& row);
  // 2399, and 2397 echoed from the own account: the request's result list
  // becomes the single text "1".
  bool SetFriendRequestAck(WORD code);
  // Contact-operation answers (2393, 2394, 2396 with their first field;
  // 2402, 2406, 2409, 2411 with none): a given field is appended to the
  // contact-operation result list.
  bool SetContactOpResult(WORD code, const CString* field);
  // Topic answer (2451 from the own account): the row's fields are appended
  // to the request's result list, which is then forgotten.
  bool SetTopicResult(WORD code, const ReplyRow& row);
  // Second-link query answer (2123): each row is appended to the request's
  // row list.
  bool SetSecondaryQueryResult(WORD code, const ReplyTable& table);
  // Search answer (51, second link), to the person or group search that
  // waits: each row is appended to its result list as one text.
  bool SetSearchResult(WORD code, const std::vector<ReplyRow>& rows);
  // Answers that only wake their request.
  bool SetAddressBookEvent(WORD code) override;       // 2504
  bool SetDealEvent(WORD code) override;              // 2476
  bool SetRightsEvent(WORD code) override;            // 2495, 2498
  bool SetGroupOpEvent(WORD code);                    // 2339, 2340, 2347
  bool SetAccountStateEvent(WORD code);               // 2506

  // ---- synchronous requests (user-interface thread) ----
  // The generic request on the main link: sends code with the payload (and
  // the receiver), waits on the generic-result event for an answer of the
  // same code (2397 also 2399) with `result` as the list the answer fills.
  // 0 answered; -1 on time-out, a null payload, no main link or a link that
  // does not take the packet.
  int SendSyncRequest(WORD code, CString* payload, int receiverId, CString receiverAccount,
                      ResultTexts* result = nullptr);
  // Keeps the contact text, sends 2503 and waits for the address-book
  // groups (2504); 0, or -1 on time-out ("获取通讯录超时！") or when nothing
  // could be sent.
  int AddToAddressBook(CString contact, int sourceType);
  // The deal rows (2475/2476): true at once when g_DealInfoRows holds rows;
  // false on time-out ("获取信息失败!") or when nothing could be sent.
  bool LoadDealInfo();
  // The organisation-management form while it is open (null otherwise).
  // Clearing it waits until no answer handler uses the form any more.
  void SetOrgManageForm(ManageMainForm* form) { m_OrgForm.Set(form); }
  ManageMainForm* GetOrgManageForm() const { return m_OrgForm.Get(); }

  // Sends the module list text as 2421 on the second link (nothing when it
  // is empty); true when sent.
  bool SendModuleIconRequest();
  // Sends 2429 on the second link listing the user's groups; always true.
  bool RequestOfflineMessages();
  // The address-book picker's choice ("-1": cancelled): sends 2505.
  void SendAddressBookChoice(CString selection) override;
  // Connects the second link to its stored address and logs in on it
  // (code 6: own account, field separator, own user id); true when sent.
  bool LoginSecondaryLink();
  // One reconnection of the second link: close, log in, ask for the offline
  // messages again, apply the always-on-top setting; true on success. While
  // the main link signs in again it waits (false): the re-login's data
  // asks for it once the lists are filled.
  bool ReconnectOnce();

  // ---- the message map ----
  // One entry per window message the main window handles: the message and
  // its handler. Registered by the constructor; CMainWnd::MessageMap lists
  // them for the tests.
  using Handler = LRESULT (CMainWnd::*)(WPARAM, LPARAM);
  struct MessageEntry {
    UINT message;
    Handler handler;
    const char* name;  // the handler's name
  };
  static const std::vector<MessageEntry>& MessageMap();
  // The WM_COMMAND ids the main window handles (menus, the about box).
  static const std::vector<UINT>& CommandIds();

  // Requests and relays of the session.
  LRESULT OnPartnerRemark(WPARAM wParam, LPARAM lParam);           // 2419
  LRESULT OnPartnerPrimaryContact(WPARAM wParam, LPARAM lParam);   // 2417
  LRESULT OnPartnerMove(WPARAM wParam, LPARAM lParam);             // 2415
  LRESULT OnFriendRemark(WPARAM wParam, LPARAM lParam);            // 2380
  LRESULT OnFriendRenameGroup(WPARAM wParam, LPARAM lParam);       // 2378
  LRESULT OnFriendMove(WPARAM wParam, LPARAM lParam);              // 2379
  LRESULT OnFriendDelGroup(WPARAM wParam, LPARAM lParam);          // 2381
  LRESULT OnFriendAddGroup(WPARAM wParam, LPARAM lParam);          // 2383
  LRESULT OnSyncReq15(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2129(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2130(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2131(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2132(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2133(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2134(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2135(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2323(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2324(WPARAM wParam, LPARAM lParam);
  LRESULT OnSyncReq2325(WPARAM wParam, LPARAM lParam);
  LRESULT OnContactReq2410(WPARAM wParam, LPARAM lParam);
  LRESULT OnContactReq2408(WPARAM wParam, LPARAM lParam);
  LRESULT OnContactReq2401(WPARAM wParam, LPARAM lParam);
  LRESULT OnPartnerRenameGroup(WPARAM wParam, LPARAM lParam);      // 2395
  LRESULT OnPartnerDelGroup(WPARAM wParam, LPARAM lParam);         // 2392
  LRESULT OnPartnerAddGroup(WPARAM wParam, LPARAM lParam);         // 2391
  LRESULT OnPersonSearch(WPARAM wParam, LPARAM lParam);            // 48, second link
  LRESULT OnGroupSearch(WPARAM wParam, LPARAM lParam);             // 48, second link
  LRESULT OnSecQuery2122(WPARAM wParam, LPARAM lParam);            // second link
  LRESULT OnTopicStart(WPARAM wParam, LPARAM lParam);              // 2451
  LRESULT OnGetOrgManageData(WPARAM wParam, LPARAM lParam);        // 2167
  LRESULT OnGetMediaUserIds(WPARAM wParam, LPARAM lParam);         // 2509
  LRESULT OnChatQuery2478(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatQuery2479(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatQuery2480(WPARAM wParam, LPARAM lParam);
  LRESULT OnLiveTransQuery(WPARAM wParam, LPARAM lParam);          // 2481
  LRESULT OnDeptGroupCreate(WPARAM wParam, LPARAM lParam);         // 2500
  LRESULT OnDeptGroupCreate2(WPARAM wParam, LPARAM lParam);        // 2500
  LRESULT OnSystemMessageSend(WPARAM wParam, LPARAM lParam);       // 87 to the own account
  LRESULT OnTopicEnd(WPARAM wParam, LPARAM lParam);                // 2453
  LRESULT OnSend2439(WPARAM wParam, LPARAM lParam);
  LRESULT OnRecentSync(WPARAM wParam, LPARAM lParam);              // 2437
  LRESULT OnSend2487(WPARAM wParam, LPARAM lParam);
  LRESULT OnSend2058(WPARAM wParam, LPARAM lParam);                // second link
  LRESULT OnSend2319(WPARAM wParam, LPARAM lParam);
  LRESULT OnSend2436(WPARAM wParam, LPARAM lParam);
  LRESULT OnSend2431(WPARAM wParam, LPARAM lParam);
  LRESULT OnSend2403(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetGlobalNumber(WPARAM wParam, LPARAM lParam);  // g_LoginStatus
  LRESULT OnSetGlobalText(WPARAM wParam, LPARAM lParam);    // the sign-in password text
  LRESULT OnGetFriendGroups(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub521(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub608(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub650(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub718(WPARAM wParam, LPARAM lParam);

  // Tray icon and notice pop-up.
  LRESULT OnTrayIcon(WPARAM wParam, LPARAM lParam);
  LRESULT OnStopTrayFlash(WPARAM wParam, LPARAM lParam);
  LRESULT OnCreateNoticePopup(WPARAM wParam, LPARAM lParam);
  // Timers, mouse and hot keys.
  LRESULT OnTopmostToggle(WPARAM wParam, LPARAM lParam);
  LRESULT OnSaveHotKeys(WPARAM wParam, LPARAM lParam);
  // Commands, dialogs and own profile.
  LRESULT OnAllocList(WPARAM wParam, LPARAM lParam);
  LRESULT OnLocalSearch(WPARAM wParam, LPARAM lParam);
  LRESULT OnSearchListFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetOwnLogo(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetOwnName(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowUserInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnRecentRemove(WPARAM wParam, LPARAM lParam);
  LRESULT OnHomeAction(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowPicture(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowTextBox(WPARAM wParam, LPARAM lParam);
  // Exit and reconnection.
  LRESULT OnReconnectOnce(WPARAM wParam, LPARAM lParam);
  LRESULT OnAccountRemoved(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseChoice(WPARAM wParam, LPARAM lParam);
  // The chat window broker.
  LRESULT OnChatWindowClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatWindowRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatWindowForward625(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatWindowForward626(WPARAM wParam, LPARAM lParam);
  LRESULT OnChatWindowForward627(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenChat(WPARAM wParam, LPARAM lParam);
  // Sending chat messages.
  LRESULT OnSendChatText(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendChatImage(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendGroupText(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendGroupImage(WPARAM wParam, LPARAM lParam);
  LRESULT OnSaveChatFont(WPARAM wParam, LPARAM lParam);
  // Incoming chat messages.
  LRESULT OnChatMsgArrived(WPARAM wParam, LPARAM lParam);
  // Notice items. WM_OPEN_MSG_ITEM: sent, wParam a MsgItemInfo* copy the
  // queue handed out, which stays the sender's. WM_OPEN_MSG_BY_KEY: posted,
  // wParam a heap CString symbol, freed here.
  LRESULT OnOpenMsgItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenMsgByKey(WPARAM wParam, LPARAM lParam);
  // Presence.
  LRESULT OnContactState(WPARAM wParam, LPARAM lParam);
  LRESULT OnContactOffline(WPARAM wParam, LPARAM lParam);
  LRESULT OnAllContactsOffline(WPARAM wParam, LPARAM lParam);
  LRESULT OnLineStates(WPARAM wParam, LPARAM lParam);
  LRESULT OnLocalMemberStates(WPARAM wParam, LPARAM lParam);
  LRESULT OnLineStatesRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnStartContactTimer(WPARAM wParam, LPARAM lParam);
  // Friend requests, unit friends, categories.
  LRESULT OnAddFriendReq(WPARAM wParam, LPARAM lParam);
  LRESULT OnAcceptFriend(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddUnitFriend(WPARAM wParam, LPARAM lParam);
  LRESULT OnChooseCategory(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddFriend(WPARAM wParam, LPARAM lParam);
  LRESULT OnCategoryWndClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnChooseFriendCategory(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddContact(WPARAM wParam, LPARAM lParam);
  // Group requests.
  LRESULT OnCreateGroup(WPARAM wParam, LPARAM lParam);
  LRESULT OnGroupMembersOp(WPARAM wParam, LPARAM lParam);
  LRESULT OnGroupOp2339(WPARAM wParam, LPARAM lParam);
  LRESULT OnQuitGroup(WPARAM wParam, LPARAM lParam);
  LRESULT OnDissolveGroup(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetAutoLogin(WPARAM wParam, LPARAM lParam);
  // Personal calls.
  LRESULT OnTwoVideoStart(WPARAM wParam, LPARAM lParam);
  LRESULT OnPtpClear(WPARAM wParam, LPARAM lParam);
  LRESULT OnTwoVoiceStart(WPARAM wParam, LPARAM lParam);
  LRESULT OnTwoVideoAccept(WPARAM wParam, LPARAM lParam);
  LRESULT OnTwoVoiceAccept(WPARAM wParam, LPARAM lParam);
  LRESULT OnTwoMediaAnswer(WPARAM wParam, LPARAM lParam);
  LRESULT OnTwoMediaRequest(WPARAM wParam, LPARAM lParam);
  // Meetings.
  LRESULT OnMeetingCancelMember(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseMeetingPanel(WPARAM wParam, LPARAM lParam);
  LRESULT OnMeetingAddMemberUi(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendMeetingChat(WPARAM wParam, LPARAM lParam);
  LRESULT OnMultiVideoStart(WPARAM wParam, LPARAM lParam);
  LRESULT OnMultiVoiceAnswer(WPARAM wParam, LPARAM lParam);
  LRESULT OnMultiPanelMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnMultiVoiceUserOffline(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendMeetingSayMode(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendMeetingSayCtrl0(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendMeetingSayCtrl1(WPARAM wParam, LPARAM lParam);
  LRESULT OnMediaRecord(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendMeetingSoundCtrl(WPARAM wParam, LPARAM lParam);
  LRESULT OnMultiVideoAccept(WPARAM wParam, LPARAM lParam);
  // Files.
  LRESULT OnTransFile(WPARAM wParam, LPARAM lParam);
  // Organisation administration and changes.
  LRESULT OnDeleteFriendRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnSendJoinApply(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetAccountStateRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnLocatePerson(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgDeptAdded(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgDeptUpdated(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgDeptDeleted(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgEmployeeNew(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgEmployeeUpdated(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrgEmployeeMovedLocal(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeleteUserLocal(WPARAM wParam, LPARAM lParam);
  // Business partners, deal window, system messages, address book.
  LRESULT OnDeletePartner(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenDealWnd(WPARAM wParam, LPARAM lParam);
  LRESULT OnParseRecord(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowSystemMessages(WPARAM wParam, LPARAM lParam);
  LRESULT OnAddrBookList(WPARAM wParam, LPARAM lParam);

  // WM_COMMAND entries.
  void OnTrayMenuCommand(UINT id);    // 32805-32808
  void OnStatusCommand(UINT id);      // 32837-32842
  void OnAboutCommand();              // 32870
  void OnSignatureKillFocus();        // EN_KILLFOCUS of the signature edit

  // ---- own status, closing and reconnecting ----
  // Sets the tray status icon; the first call with true after a login marks
  // g_SelfInfo signed in, false (link lost) clears it.
  virtual void SetOwnStatusIcon(bool connected);
  // Stores the user's own status as his state in the store (the lists of
  // the sign-in write the server's word on him there).
  void StoreOwnStatus();
  // The teardown when the program ends (chat windows, both links, tray icon).
  virtual void ExitProgram();

  // The main window's worker threads.
  enum WorkerThread {
    kSecondaryReceiveThread,
    kProfileRefreshThread,
    kDataSyncThread,
    kLoaderThread,
    kReconnectThread,
    kWorkerThreadCount
  };
  // Starts proc(this main window) as the worker `which`; false when that
  // worker already runs or no thread could be started. The worker ends by
  // returning once the quit event is set (or, for a message loop, on the
  // WM_QUIT that StopWorkerThreads posts it).
  bool StartWorkerThread(WorkerThread which, AFX_THREADPROC proc) { return m_Workers.Start(which, proc, this); }
  // The thread id of a running worker (0 when it does not run).
  DWORD WorkerThreadId(WorkerThread which) const { return m_Workers.ThreadId(which); }
  // Manual-reset; set once by StopWorkerThreads.
  HANDLE GetQuitEvent() const { return m_Workers.QuitEvent(); }
  // Runs work on the user-interface thread (ui_hand_over.h): at once when
  // called there; from another thread posted to the window, in the order
  // handed over; before the window is made it waits for it, and once the
  // window is gone it is dropped.
  void RunOnUiThread(std::function<void()> work);
  LRESULT OnRunOnUiThread(WPARAM wParam, LPARAM lParam);
  void RunOnUiThreadAndWait(const std::function<void()>& work) override { m_UiHandOver.Send(work); }
  LRESULT OnRunSentOnUiThread(WPARAM wParam, LPARAM lParam);
  // Posts the window `message` with `payload` as its wParam, which the
  // handler frees: handed over as RunOnUiThread hands over work, in the
  // same order. Any thread.
  template <typename T>
  void PostToWindow(UINT message, std::unique_ptr<T> payload) {
    m_UiHandOver.Post(message, std::move(payload));
  }
  HWND HandOverWindow() const override { return m_UiHandOver.Window(); }
  // True once the quit event is set; otherwise waits up to ms for it.
  bool WaitForQuit(DWORD ms) const { return m_Workers.WaitForQuit(ms); }
  // Sets the quit event, posts WM_QUIT to each worker, then waits up to
  // 2 s (main_wnd_worker_stop) for each: the second-link receive thread,
  // the two after-login workers, the loader thread and the reconnect
  // thread. Threads are never killed: one that has not ended by then keeps
  // running, and the window's destructor waits for it. True when every
  // worker ended.
  bool StopWorkerThreads() override;
  // Starts the reconnect thread of the second link. While one runs, a
  // forced sign-out (tryNow) has it try at once and then at the fixed
  // interval; a loss while one runs changes nothing.
  void ReconnectSecondLink(bool tryNow);
  int GetReconnectDelay() override;
  bool SetReconnectReason(int reason, bool set) override;

  // Worker threads of the main window (argument: the main window).
  // Writes the two large login-time lists the login dialog held back.
  void WriteHeldLoginLists();
  static UINT LoaderThread(LPVOID mainWnd);          // writes the held-back login texts
  static UINT SecondaryReceiveLoop(LPVOID mainWnd);  // receives on the second link
  static UINT DataSyncThread(LPVOID mainWnd);        // asks for out-of-date contact data (2098)
  static UINT ProfileRefreshThread(LPVOID mainWnd);  // refreshes shown contact data
  static UINT ReconnectThread(LPVOID mainWnd);       // reconnects the second link
  // The reconnect thread's work, until the link is up or the quit event set.
  void RunReconnect();

  // ---- calls and meetings (media_signalling.cpp, calls.cpp, meetings.cpp,
  // meeting_relays.cpp) ----
  // Joins the meeting of a stored invitation (user-interface thread).
  void JoinVideoMeeting(const CString& invitation);
  // Queues the kind-64 notice of a meeting invitation (the invitation text
  // attached), or revives the one of the same meeting key.
  void QueueMeetingNotice(const CString& meetingKey, const CString& invitation, const CString& inviterName,
                          const CString& inviter);
  // The calls of a person who is gone (peer key), or of everyone once the
  // user's own link is lost, are over: their missed-call notices (61, 63)
  // end as a cancelled call's do. Any thread.
  void EndMissedCallsOf(const CString& peerKey);
  void EndAllMissedCalls();
  // A host who is gone (account and id as the header carried them) holds
  // no meeting: the invitations to his meetings still queued (64, 62) end
  // as his close ends them. Any thread.
  void EndInvitationsOf(const CString& account, LONGLONG headerId);
  // The user's link is lost: his running meeting or group call ends as his
  // leaving ends it, and he is told (user-interface thread).
  void LeaveMeetingOnLinkLoss();

  // ---- the text-cipher library (loaded by OnInitDialog, freed with the window) ----
  const TextCipher& Cipher() const { return m_TextCipher; }

  // ---- for the tests and the benchmark ----
  // The notice queue (made by the constructor).
  MsgBoxManage* GetMsgBoxManage() const { return m_pMsgBoxManage.get(); }
  // How many code 2098 packets the data-sync thread has sent.
  int ContactDataRequestsSent() const { return m_Progress.contactDataRequests.load(); }
  // How many packets the second link has delivered.
  int SecondaryPacketsReceived() const { return m_SecondLink.PacketsReceived(); }

  // ---- timers, mouse and hot keys (client/main_window/timers.cpp; UI thread) ----
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  // Enter in the signature edit commits the signature.
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT OnHotKey(WPARAM wParam, LPARAM lParam);
  // The cursor left the window's own area (for a child window, such as the
  // search box or a panel, or for another window): the painted areas lose
  // their hover marks.
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonUp(WPARAM wParam, LPARAM lParam);
  // The tooltip of the tabs and the function buttons at the cursor.
  void UpdateTooltip(CPoint point);
  ZqTlTip& GetTooltip() { return m_Tooltip.Tip(); }
  // One tick of the own logo's hover delay.
  void OnOwnHoverTick();
  // The status menu at the cursor.
  void ShowStatusMenu();
  // Hides the main window, runs the screen capture modally under the modal
  // count, shows the window again.
  virtual void RunScreenCapture();
  bool IsStatusHover() const { return m_Header.statusHover; }
  bool IsSignatureHover() const { return m_Header.signatureHover; }

  // ---- commands, dialogs and own profile (commands.cpp, own_profile.cpp; UI thread) ----
  // The function buttons' actions, index 0-7.
  void RunFunction(int index);
  // Runs `dlg` the main window's modal way: hides the window, counts the
  // dialog in the modal count, runs it, counts it out, shows the window.
  INT_PTR RunModalDialog(CDialog& dlg);
  // Starts editing the signature in place; ends the edit (true when one
  // was in progress): stores, sends and shows the new signature. A
  // signature that holds a mark of the wire is refused with a message, and
  // the edit goes on with it (false).
  void StartSignatureEdit();
  bool CommitSignature();
  // The one way a new own signature is taken, from the edit in place or the
  // own details (WM_SET_OWN_NAME): shown, sent as 2438 and stored; false,
  // with the refusal said, when it holds a mark of the wire.
  bool SaveOwnSignature(const CString& text);
  // The own hover card beside the window, while `point` is on the own logo.
  void ShowOwnCard(CPoint point);
  CString GetOwnSignature() const;
  CString GetOwnLogo() const;
  // The own-details dialog while it runs (null otherwise).
  CWnd* GetOwnDetailsDlg() const { return m_Dialogs.ownDetails; }
  ShowSearchDlg* GetSearchDlg() const { return m_Searches.GetLocalDialog(); }
  ShowDispResizePic* GetPictureViewer() const { return m_Dialogs.pictureViewer.get(); }

  // ---- exit, forced sign-out, blocked and deleted accounts (exit.cpp) ----
  // Asks about the first busy chat window; false when the user cancels.
  bool ConfirmExit();
  CWnd* GetClosePrompt() const;
  bool IsExitQuestionOpen() const { return m_Exit.questionOpen; }
  // Ends the process at once with exit code 0, running no destructors.
  virtual void EndProcess();
  // Another user's account state changed by the administrator (the
  // organisation handlers define it).
  virtual void ApplyAccountState(LONGLONG userId, int state, const CString& text);

  // ---- organisation administration and rights (org_admin.cpp, rights.cpp;
  // UI thread unless said) ----
  // Stops (value -2) or re-enables (value 0) a person's account: sends 2506,
  // waits up to 10 s with the application disabled, tells the user the
  // outcome; on success applies the state, tells the open form and sends
  // the person's status 16 ("6" stopped, "7" enabled).
  void SetAccountState(const CString& account, const CString& idText, int value);
  // Asks the server for a person's rights (2498, 10 s) and opens the rights
  // dialog with them (made on first use, then kept).
  void GetCurrentUserLimit(const CString& account, const CString& idText) override;
  // Sends the rights dialog's new rights (2495, 10 s) and stores them once
  // the server took them; nothing without a dialog.
  void SendSetUserLimit();
  SetUserLimit* GetUserLimitDlg() const { return m_Rights.Dialog(); }

  // ---- organisation changes (org_changes.cpp) and the local organisation
  // tree's page. The receive-dispatch thread writes the store and hands the
  // tree's part to the user-interface thread (RunOnUiThread), which alone
  // touches the panel. ----
  void ApplyEmployeeAdded(const std::vector<CString>& fields);      // 2136
  void ApplyEmployeeChanged(const std::vector<CString>& fields);    // 2137
  void ApplyDepartmentAdded(const std::vector<CString>& fields);    // 2139
  void ApplyDepartmentChanged(const std::vector<CString>& fields);  // 2140
  void ApplyDepartmentDeleted(const std::vector<CString>& fields);  // 2141
  void ApplyEmployeeMoved(const std::vector<CString>& fields);      // 2142
  // Takes a user out of the panels, the open chats and the store.
  void DeleteUserLocally(const CString& account, const CString& idText);

 protected:
  // ---- steps of OnInitDialog whose work belongs to the window's shell ----
  void ReadTabSize();
  bool CreatePanels();
  void LayoutPages();
  void AddTrayIcon();
  // Loads the own chat font from the store (the default font when none).
  void LoadChatFont();
  void LoadOwnLogoAndSignature();

  // One pass of the data-sync thread's walks; the keys of the out-of-date
  // contacts, each followed by the field separator.
  void SyncContactData();
  // One pass of the profile-refresh thread.
  void RefreshProfiles();
  // Sends a contact-data request (2098) with the keys collected; nothing
  // when there are none.
  void SendContactDataRequest(CString keys);

  // ---- groups and recent contacts (groups.cpp, group_requests.cpp,
  // topics.cpp, recent_contacts.cpp) ----
  // The group events change g_Groups, the two panels and the open group
  // chats on the user-interface thread only: a receive thread hands its
  // work over with RunOnUiThread.
  // The stored group name and person name (each left as given when the
  // store has no row).
  void GetGroupAndUserName(const CString& number, const CString& kind, const CString& account, LONGLONG id,
                           CString& groupName, CString& userName);
  bool OnGroupInfoChanged(const CString& body);   // 2352
  // What the store now holds of a group shows at once wherever the group
  // is shown: a new name in g_Groups, the my-groups and recent-contacts
  // rows, its chat window's title and its open data and member windows
  // (ShowGroupRenamed); members and roles in those windows
  // (GroupWindowsFollow). A group the user no longer has closes them, each
  // with the word given (GroupWindowsGone).
  void ShowGroupRenamed(const CString& number, const CString& kind, const CString& name);
  void GroupWindowsFollow(const CString& number, const CString& kind);
  void GroupWindowsGone(const CString& number, const CString& kind, const CString& word);
  bool OnMemberRoleChanged(const CString& body);  // 2355
  // The user-interface thread's part of the group events; those of an
  // event the offline replay files say whether they took it (false: it
  // was refused or unreadable, and nothing changed).
  bool DoGroupInvitation(const CString& body, const CString& account, LONGLONG id, bool writeRow, bool popup);
  bool DoInvitationRefused(const CString& body, const CString& account, LONGLONG id, bool writeRow, bool popup);
  bool DoJoinGroupRequest(const CString& body, const CString& account, LONGLONG id, int replay);
  bool DoJoinGroupRequest(const CString& body, const CString& account, LONGLONG id, RequestArrival arrival);
  bool DoJoinRequestAccepted(const CString& body, const CString& account, LONGLONG id, int replay);
  bool DoJoinRequestRefused(const CString& body, const CString& account, LONGLONG id, int replay);
  void DoGroupInfoRows(const CString& body);
  // What a member's joining came to: refused (nothing changed), taken, or
  // taken and shown in the group's open chat window (or none is open).
  enum class MemberJoined { kRefused, kTaken, kShown };
  MemberJoined DoGroupMemberJoined(const CString& body, const CString& account, LONGLONG id, int joinType);
  void DoMembersRemoved(const CString& body);
  bool DoGroupDissolved(const CString& body, const CString& account, LONGLONG id);
  bool DoGroupMemberQuit(const CString& body, const CString& account, LONGLONG id, bool live);
  bool DoRemovedFromGroup(const CString& body, const CString& account, LONGLONG id, bool writeRow, bool popup);
  void DoDeptGroupCreated(const CString& body, int code, bool live);
  void DoTopicStarted(const CString& body, const CString& account, LONGLONG id);
  void DoTopicEnded(const CString& body, const CString& account, LONGLONG id);
  // A notice row in the message log.
  void WriteNoticeRow(const CString& account, LONGLONG id, const CString& text, const CString& kind,
                      const CString& time = CString());
  // Sends 2345 or 2343 (no answer comes) and removes the group from the
  // recent contacts: 0; when it could not be sent, failureText is shown and
  // the result is -1.
  LRESULT LeaveGroup(WORD code, WPARAM wParam, const char* failureText);

  // ---- fields, in the order the window declares them ----
  // Made first and gone last: the receive threads hand work over through it
  // from before the window exists until the object goes. Guards itself.
  UiHandOver m_UiHandOver{WM_RUN_ON_UI_THREAD, WM_RUN_SENT_ON_UI_THREAD};
  // The header and the function bar: their fonts, buttons, hot areas, the
  // signature's edit and the own logo's pictures.
  MainHeader m_Header;
  // The notice queue; guards itself (the receive threads queue notices).
  std::unique_ptr<MsgBoxManage> m_pMsgBoxManage;
  // Links: the main link is the login dialog's; the second link is owned,
  // with its address and reconnect state. Both are set before the worker
  // threads start.
  IServerLink* m_pMainClient = nullptr;
  SecondLink m_SecondLink;
  // Set from the main link's loss (or a re-login's start) until the
  // re-login's data are all in: what waited for the user is not asked for
  // against lists that are being filled again.
  std::atomic<bool> m_bReLoginPending{false};
  // How many re-logins began (each main-link loss, each re-login's start):
  // a second-link sign-in that saw one begin may have reached a server
  // that no longer knew the user.
  std::atomic<unsigned> m_ReLoginsBegun{0};
  // The chat log: the own chat font and the chat-log rows.
  ChatLog m_ChatLog;
  // The received texts taken, so that a copy is dropped (guards itself).
  ReceivedTexts m_ReceivedTexts;
  // Texts the main link took, and offline-file offers, that the server has
  // not acknowledged.
  ChatOutbox m_Outbox;
  // Pictures the second link took (or not) and the server has not
  // acknowledged.
  PictureOutbox m_PictureOutbox;

  // What the requests wait on (one request of each kind at a time; each
  // slot guards its own result).
  WaitingAnswers m_Answers;
  // The media component's callbacks and the media packets they send.
  MediaSignals m_Media{m_pMainClient, m_Answers.freeRoom};

  // The contact text of the address-book request, and the picker.
  AddressBookPick m_AddressBook;
  // The organisation-management form and the account-state answer.
  OrgForm m_OrgForm;
  // The login dialog and the module-list text it handed over (set before
  // the window is created).
  LoginHandover m_Login;
  // The user's sounds, with the voice settings the login dialog hands over.
  UserSounds m_Sounds;
  ExitPrompt m_Exit;
  // The own logo, signature and chat font (the second-link thread writes
  // the signature from 2117; the UI thread paints it); guards itself.
  OwnProfile m_OwnProfile;

  // The replay of the offline messages and the contact-data requests (the
  // second-link and data-sync threads write it; the dispatch thread reads
  // IsOfflineMsgLoaded).
  LoadProgress m_Progress;
  // The last person and group added to the recent contacts.
  LastRecent m_LastRecent;
  // The attachments of queued notices (guards itself).
  NoticeAttachments m_Attachments;
  // What the user asked and awaits answers to, kept in his store across
  // his runs (guards itself); the four below keep their asks in it.
  AskBook m_AskBook;
  // What others asked of the user and awaits his answer, kept in his store
  // across his runs (guards itself).
  AnswerBook m_AnswerBook;
  // Held while a request's notice is looked for and queued (any thread).
  SectionLock m_RequestNoticesLock;
  // The requests kept from earlier runs were shown again (once a run).
  std::atomic<bool> m_bWaitingRequestsShown{false};
  // The friend requests the user sent and awaits answers to.
  SentFriendRequests m_SentFriendRequests{m_AskBook};

  // ---- file transfer and offline files (file_transfer.cpp) ----
  FileTransfers m_Files;
  // Points the library at this window and the user's receive folder.
  void InitFileTransfer();
  void EndFileTransfer();
  // Signed in again: the live file offers no receiver came for go again,
  // and so do the offline files whose store never answered; with a peer
  // key, the live offers to that person alone, who signed in again.
  void OfferWaitingFilesAgain(const CString& peerKey = CString());
  // The text-cipher library; loaded by OnInitDialog before any reader runs.
  TextCipher m_TextCipher;

  // ---- panels, pages and painting state: UI thread only ----
  // The search bar, the hover card and the panels, each a child dialog of
  // the main window (made by CreatePanels).
  MainPanels m_Panels;
  // People's states in the panels.
  PresencePainter m_Presence{m_Panels, [this](std::function<void()> work) { RunOnUiThread(std::move(work)); }};
  // The pages in tab order, the current one and the slide bar.
  PageTabs m_PageTabs;
  // The tray icon, its status picture and flash, and its hover tracker
  // (made by AddTrayIcon).
  TrayIcon m_TrayIcon;

  // ---- timers, mouse, dialogs and exit: UI thread only ----
  ShellTooltip m_Tooltip;
  OwnLogoHover m_OwnHover;
  ShellDialogs m_Dialogs;
  // The local search dialog and the open group search window.
  Searches m_Searches;
  // The group invitations the user sent and nobody has answered yet.
  SentInvitations m_SentInvitations{m_AskBook};
  // The groups the user applied to or agreed to join, whose data has not
  // come yet.
  GroupJoinsAsked m_GroupJoinsAsked{m_AskBook};

  // ---- rights (rights.cpp): the answer of 2495 and 2498 and the rights
  // dialog ----
  UserRights m_Rights;

  // ---- unit friends (unit_friends.cpp): the requests under way ----
  UnitFriendAsks m_UnitFriendAsks{m_AskBook};
  // The unit-friend requests whose partner-group window is open, by the
  // asker's key (account "?" id): the notice's text and attached text, to
  // queue the notice again when the window closes without a choice. UI
  // thread only.
  std::map<CString, std::pair<CString, CString>> m_OpenUnitFriendAnswers;

  // ---- system messages, deal window and address book ----
  ReceivedMessages m_Received;
  // The deal window (UI thread; it frees itself when closed).
  KeptWindow<CDocketMsgWnd> m_DealWnd;

 private:
  void RegisterMessageMap();
  // The generic forwarders: a null result list -1; without a main link -1;
  // otherwise SendSyncRequest with receiver id 0.
  LRESULT SendSyncRequestChecked(WORD code, WPARAM wParam, LPARAM lParam);
  // The waiting requests on the generic-result event (2415, 2417, 2419).
  LRESULT PartnerRequest(WORD code, WPARAM wParam, LPARAM lParam);
  // The waiting requests on the contact-operation event.
  LRESULT ContactRequest(WORD code, WPARAM wParam, LPARAM lParam, const char* timeoutName,
                         DWORD defaultMs, const char* failureText);
  // True while the local organisation tree's page is shown.
  bool IsOrgTreePageShown() const { return m_PageTabs.IsShown(m_PageTabs.localOrg); }

  // Started and joined on the UI thread (the reconnect thread by the
  // second-link thread); guards itself.
  WorkerThreads m_Workers{kWorkerThreadCount};
};

// Stores a person's rights text in the per-user database
// (SO_UpdateUserLimit on g_UserDb with the account, the id and the text).
void StoreUserLimit(const CString& account, const CString& id, const CString& rights);

// Stores a friend row (remark, friend id, friend group, enterprise) in the
// per-user database (SO_UpdateFriendTable on g_UserDb); true when stored.
bool SaveFriendToLocalDb(std::vector<CString>& row);
