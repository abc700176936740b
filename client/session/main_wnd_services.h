// What the session layer relies on of the main window CMainWnd: the
// operations the login dialog and the receive-dispatch thread call on it,
// and the window messages they send it; and the main window's own request
// senders, relays, answer operations, reconnect delay and worker threads,
// which are concrete (login/main_wnd_requests.cpp, login/main_wnd_relays.cpp).
//
// The rest of the main window (its panels, tray, painting) is built on this
// declaration: those operations are pure virtual until then, so the
// session's code and tests run against any implementation of them (tests
// use RecordingMainWnd, tests/recording_main_wnd.h).
//
// Threads: the request senders and relays run on the user-interface thread;
// the answer operations on the receive threads; GetReconnectDelay and
// SetReconnectReason on the reconnect threads.
#pragma once

#include <memory>
#include <vector>

#include "platform/afx.h"
#include "client/session/login/pending_answer.h"
#include "client/session/login_records.h"
#include "client/session/main_wnd_events.h"
#include "client/session/reply_table.h"
#include "client/session/section_lock.h"
#include "client/session/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"

class IServerLink;       // a link to the messaging server
class CTarnexClientDlg;  // the login dialog
class ManageMainForm;    // the organisation-management form (outside/Ossander)
class SelectImBook;      // the address-book picker (a panel)

// Window messages the session sends or posts to the main window.
constexpr UINT WM_CHAT_MSG_ARRIVED = WM_USER + 544;      // wParam CString* peer key, lParam ChatMsg*
constexpr UINT WM_CONTACT_STATE = WM_USER + 546;         // wParam CString* body, lParam CString* key
constexpr UINT WM_CONTACT_OFFLINE = WM_USER + 547;       // wParam CString* account, lParam __int64* id
constexpr UINT WM_SET_OWN_LOGO = WM_USER + 583;          // the uploaded avatar was accepted
constexpr UINT WM_TOPMOST_TOGGLE = WM_USER + 652;        // applies the always-on-top setting
constexpr UINT WM_ALL_CONTACTS_OFFLINE = WM_USER + 653;  // posted (0, 0) when the main link is lost
constexpr UINT WM_LINE_STATES = WM_USER + 655;           // posted, wParam a heap CString (2444)
constexpr UINT WM_LOCAL_MEMBER_STATES = WM_USER + 656;   // posted, wParam a heap CString (2447)
constexpr UINT WM_LINE_STATES_REFRESH = WM_USER + 657;   // posted, wParam a heap CString (2448)
constexpr UINT WM_SET_GLOBAL_TEXT = WM_USER + 720;       // wParam the new sign-in password text
constexpr UINT WM_SAVE_HOTKEYS = WM_USER + 730;          // send-key setting and g_HotKeys
constexpr UINT WM_CLOSE_CHOICE = WM_USER + 757;          // close choice and close prompt
constexpr UINT WM_ADDRBOOK_LIST = WM_USER + 762;         // posted, wParam a heap CString (2504)

// Window messages of the main window's request senders and relays. Unless
// noted, wParam is a CString* request text and lParam the caller's result
// list (std::vector<CString>*); the handler returns 0 (answered, or sent
// when nothing waits) or -1 (time-out, refused input, or nothing could be
// sent).
constexpr UINT WM_SEC_QUERY_2122 = WM_USER + 513;        // lParam std::vector<ReplyRow>*
constexpr UINT WM_LOAD_ORG_MANAGE_DATA = WM_USER + 515;  // no arguments
constexpr UINT WM_SYNC_REQ_2133 = WM_USER + 517;
constexpr UINT WM_SYNC_REQ_2134 = WM_USER + 518;
constexpr UINT WM_STUB_521 = WM_USER + 521;
constexpr UINT WM_SYNC_REQ_2129 = WM_USER + 522;
constexpr UINT WM_SYNC_REQ_2130 = WM_USER + 523;
constexpr UINT WM_SYNC_REQ_2132 = WM_USER + 530;
constexpr UINT WM_SYNC_REQ_2135 = WM_USER + 535;
constexpr UINT WM_SEND_2319 = WM_USER + 555;             // wParam CString* peer key, lParam a number
constexpr UINT WM_FRIEND_ADD_GROUP = WM_USER + 569;
constexpr UINT WM_FRIEND_DEL_GROUP = WM_USER + 570;
constexpr UINT WM_FRIEND_REMARK = WM_USER + 572;
constexpr UINT WM_FRIEND_MOVE = WM_USER + 573;
constexpr UINT WM_SYNC_REQ_2323 = WM_USER + 589;
constexpr UINT WM_SYNC_REQ_2325 = WM_USER + 590;
constexpr UINT WM_SYNC_REQ_2324 = WM_USER + 591;
constexpr UINT WM_SYNC_REQ_15 = WM_USER + 606;
constexpr UINT WM_GET_FRIEND_GROUPS = WM_USER + 607;     // returns &g_FriendGroups
constexpr UINT WM_STUB_608 = WM_USER + 608;
constexpr UINT WM_GROUP_SEARCH = WM_USER + 617;
constexpr UINT WM_FRIEND_RENAME_GROUP = WM_USER + 622;
constexpr UINT WM_SEND_2058 = WM_USER + 643;             // second link
constexpr UINT WM_SEND_2436 = WM_USER + 646;             // wParam CString* peer key, lParam std::string*
constexpr UINT WM_RECENT_SYNC = WM_USER + 649;
constexpr UINT WM_STUB_650 = WM_USER + 650;
constexpr UINT WM_SEND_2439 = WM_USER + 651;
constexpr UINT WM_TOPIC_START = WM_USER + 659;
constexpr UINT WM_TOPIC_END = WM_USER + 660;
constexpr UINT WM_SET_GLOBAL_NUMBER = WM_USER + 665;     // wParam CString* decimal text
constexpr UINT WM_SYSTEM_MESSAGE_SEND = WM_USER + 666;
constexpr UINT WM_PARTNER_ADD_GROUP = WM_USER + 688;
constexpr UINT WM_PARTNER_DEL_GROUP = WM_USER + 689;
constexpr UINT WM_PARTNER_RENAME_GROUP = WM_USER + 691;
constexpr UINT WM_PARTNER_REMARK = WM_USER + 692;
constexpr UINT WM_PARTNER_MOVE = WM_USER + 693;
constexpr UINT WM_PERSON_SEARCH = WM_USER + 694;
constexpr UINT WM_CONTACT_REQ_2408 = WM_USER + 695;
constexpr UINT WM_CONTACT_REQ_2401 = WM_USER + 704;
constexpr UINT WM_SEND_2403 = WM_USER + 706;
constexpr UINT WM_CONTACT_REQ_2410 = WM_USER + 709;
constexpr UINT WM_STUB_718 = WM_USER + 718;
constexpr UINT WM_SEND_2431 = WM_USER + 731;             // wParam CString* peer key, lParam 1566/1642
constexpr UINT WM_CHAT_QUERY_2478 = WM_USER + 738;
constexpr UINT WM_LIVE_TRANS_QUERY = WM_USER + 741;
constexpr UINT WM_CHAT_QUERY_2479 = WM_USER + 742;
constexpr UINT WM_CHAT_QUERY_2480 = WM_USER + 743;
constexpr UINT WM_PARTNER_PRIMARY_CONTACT = WM_USER + 745;
constexpr UINT WM_SEND_2487 = WM_USER + 749;
constexpr UINT WM_SYNC_REQ_2131 = WM_USER + 752;
constexpr UINT WM_DEPT_GROUP_CREATE = WM_USER + 759;
constexpr UINT WM_MEETING_USERS = WM_USER + 764;         // wParam type 1/2, lParam requesting HWND
constexpr UINT WM_DEPT_GROUP_CREATE2 = WM_USER + 771;

// The window messages a chat window is about to send, as WM_SEND_2431's
// lParam: a person text or a group text.
constexpr LPARAM kChatPersonText = 1566;
constexpr LPARAM kChatGroupText = 1642;

// The pending results of the main window's waiting requests: a list of
// texts (the generic and contact-operation requests) and a list of rows (the
// second link's query 2122).
using ResultTexts = std::vector<CString>;
using ResultRows = std::vector<ReplyRow>;

class CMainWnd : public ZqBaseDlg, public MainWndEvents {
 public:
  static constexpr UINT kTemplateId = 131;
  // The reconnect delay of the first outage after the window was made.
  static constexpr int kFirstReconnectDelayMs = 30000;
  // Reconnect reason bits.
  static constexpr int kReconnectByLoginDlg = 1;
  static constexpr int kReconnectByMainWnd = 2;

  // No window yet; the login dialog passes no parent. Makes the events the
  // requests wait on, the quit event of the worker threads, the secondary
  // link (CreateServerLink; none without a link factory), and registers the
  // request and relay handlers.
  explicit CMainWnd(CWnd* parent = nullptr);
  // Stops and joins the worker threads still running.
  ~CMainWnd() override;

  // ---- set by the login dialog before and after Create ----
  // The function-module list text (login code 2423), sent by
  // SendModuleIconRequest.
  virtual void SetModuleListText(CString text);
  virtual void SetLoginDlg(CTarnexClientDlg* dlg) = 0;
  virtual void SetSecondaryServer(const CString& host, WORD port) = 0;
  // The login dialog's main link (may be null); requests go out on it.
  virtual void SetMainClient(IServerLink* client);
  virtual void SetBusinessLevel(int level) = 0;  // 0, 1 or 2
  virtual void SetVoiceInfo(define_by_wmk::VoiceInfo* voice) = 0;
  // The main window's own second link (null without a link factory).
  virtual IServerLink* GetSecondaryClient();

  // ---- called on the receive-dispatch thread ----
  virtual void OnContactStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 16
  virtual void OnContactPresence(CString& body, CString& account, __int64& id) = 0;      // 17
  virtual void OnMemberStatusChanged(CString& body, CString& account, __int64& id) = 0;  // 18
  virtual void OnLoggedInElsewhere() = 0;                                                // 58
  virtual void OnSystemMessage(CString& body, CString& account, __int64& id,
                               int replay = 0) = 0;  // 87
  // withState: 1 the state is in the text (2371), 0 offline (2373).
  virtual void OnContactLoginState(CString& body, CString& account, __int64& id,
                                   int withState) = 0;
  // withState: 1 (2374), 0 offline (2376).
  virtual void OnMemberLoginState(CString& body, CString& account, __int64& id,
                                  int withState) = 0;
  virtual void OnChatQueryRows(CString& body) = 0;  // 2478
  virtual void OnChatQueryRow(CString& body) = 0;   // 2479
  virtual void OnAccountBlocked(CString& body, int senderId, CString& account) = 0;  // 2508
  // The record stays owned by g_Groups.
  virtual void AddGroupListItem(GroupItemInfo* group) = 0;
  virtual void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) = 0;
  virtual void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber,
                                 CString& groupKind, int incoming) = 0;
  virtual void NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber,
                             CString& groupKind) = 0;
  // True once the messages stored while the user was offline have been
  // replayed; until then group messages are queued by the login dialog.
  virtual bool IsOfflineMsgLoaded() = 0;

  // ---- answers to waiting requests (receive threads) ----
  // Each takes the code of the answer it carries and acts only when a
  // waiting request accepts that code (see PendingAnswer): then it fills the
  // request's result as said and wakes it; true. Otherwise nothing at all
  // happens (no request waits for it: a push, or a late answer) and the
  // result is false. Answer codes per request: see the table in
  // login/main_wnd_requests.cpp.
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
  // Answers that only wake their request.
  bool SetGroupSearchEvent(WORD code);    // 51 (second link)
  bool SetAddressBookEvent(WORD code);    // 2504
  bool SetDealEvent(WORD code);           // 2476
  bool SetMediaUserIdsEvent(WORD code);   // 2509
  bool SetRightsEvent(WORD code);         // 2495, 2498 (the permission event)
  bool SetGroupOpEvent(WORD code);        // 2339, 2340, 2347
  bool SetAccountStateEvent(WORD code);   // 2506

  // ---- synchronous requests (user-interface thread) ----
  // The generic request on the main link: sends code with the payload (and
  // the receiver), waits on the generic-result event for an answer of the
  // same code (2397 also 2399) with `result` as the list the answer fills.
  // 0 answered; -1 on time-out, a null payload, no main link or a link that
  // does not take the packet.
  int SendSyncRequest(WORD code, CString* payload, int receiverId, CString receiverAccount,
                      ResultTexts* result = nullptr);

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

  // Keeps the contact text, sends 2503 and waits for the address-book
  // groups (2504); 0, or -1 on time-out ("获取通讯录超时！") or when nothing
  // could be sent.
  int AddToAddressBook(CString contact, int sourceType);
  // The deal rows (2475/2476): true at once when g_DealInfoRows holds rows;
  // false on time-out ("获取信息失败!") or when nothing could be sent.
  bool LoadDealInfo();

  // The organisation-management form while it is open (null otherwise).
  void SetOrgManageForm(ManageMainForm* form) { m_pOrgManageForm = form; }
  ManageMainForm* GetOrgManageForm() const { return m_pOrgManageForm; }

  // ---- relays (user-interface thread; nothing waits) ----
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
  LRESULT OnSetGlobalText(WPARAM wParam, LPARAM lParam);    // g_SelfInfo's sign-in password
  LRESULT OnGetFriendGroups(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub521(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub608(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub650(WPARAM wParam, LPARAM lParam);
  LRESULT OnStub718(WPARAM wParam, LPARAM lParam);

  // Sends the module list text as 2421 on the second link (nothing when it
  // is empty); true when sent.
  bool SendModuleIconRequest();
  // Sends 2429 on the second link listing the user's groups; always true.
  bool RequestOfflineMessages();
  // The address-book picker's choice ("-1": cancelled): sends 2505.
  void SendAddressBookChoice(CString selection);

  // ---- own status, closing and reconnecting ----
  // Sets the tray status icon; the first call with true after a login marks
  // g_SelfInfo signed in, false (link lost) clears it.
  virtual void SetOwnStatusIcon(bool connected) = 0;
  // The caption's close action: hide to the tray or ask (g_SysSetInfo's
  // close choice and close prompt).
  void CloseWnd() override = 0;
  // The teardown when the program ends (chat windows, both links, tray icon).
  virtual void ExitProgram() = 0;

  // The main window's worker threads.
  enum WorkerThread {
    kSecondaryReceiveThread,
    kProfileRefreshThread,
    kDataSyncThread,
    kLoaderThread,
    kWorkerThreadCount
  };
  // Starts proc(this main window) as the worker `which`; false when that
  // worker already runs or no thread could be started. The worker ends by
  // returning once the quit event is set (or, for a message loop, on the
  // WM_QUIT that StopWorkerThreads posts it).
  bool StartWorkerThread(WorkerThread which, AFX_THREADPROC proc);
  // Manual-reset; set once by StopWorkerThreads.
  HANDLE GetQuitEvent() const { return m_hQuitEvent; }
  // Sets the quit event, posts WM_QUIT to each worker, then joins the
  // secondary receive thread, the two after-login workers and the loader
  // thread in that order. Threads are never killed: each ends by itself.
  virtual void StopWorkerThreads();

  // The outage's reconnect delay in milliseconds: the one already chosen,
  // or, when none is, a new one of 20000, 30000, ... 100000.
  virtual int GetReconnectDelay();
  // Sets or clears a reason bit; when no bit is left the outage's delay is
  // forgotten and the result is false, otherwise true.
  virtual bool SetReconnectReason(int reason, bool set);

  // Holds a reconnect reason bit for a scope: set when made, cleared when
  // it ends, so a reconnect thread's bit goes with the thread whatever way
  // it leaves.
  class ReconnectReason {
   public:
    ReconnectReason(CMainWnd& wnd, int reason) : wnd_(wnd), reason_(reason) {
      wnd_.SetReconnectReason(reason_, true);
    }
    ~ReconnectReason() { wnd_.SetReconnectReason(reason_, false); }
    ReconnectReason(const ReconnectReason&) = delete;
    ReconnectReason& operator=(const ReconnectReason&) = delete;

   private:
    CMainWnd& wnd_;
    int reason_;
  };

  // Worker threads of the main window (argument: the main window).
  static UINT LoaderThread(LPVOID mainWnd);          // writes the held-back login texts
  static UINT SecondaryReceiveLoop(LPVOID mainWnd);  // receives on the second link
  static UINT ReconnectThread(LPVOID mainWnd);       // reconnects the second link

 protected:
  // What a waiting request needs: its link, code and body, its receiver,
  // the answer codes that end it, its wait (time-out setting name and
  // default) and whether the application is disabled meanwhile.
  struct WaitingRequest {
    IServerLink* link = nullptr;
    WORD code = 0;
    const char* body = nullptr;
    int bodyLength = 0;
    CString receiverAccount;
    LONG receiverId = -1;
    std::vector<WORD> answerCodes;
    const char* timeoutName = "main_wnd_request";  // at the settings point
    DWORD defaultTimeoutMs = 20000;
    bool disableApplication = true;
  };
  // A request of code with the body on link, answered by answerCodes, with
  // the normal wait (main_wnd_request, 20 s) and the application disabled.
  static WaitingRequest MakeRequest(IServerLink* link, WORD code, const char* body, int bodyLength,
                                    std::vector<WORD> answerCodes);
  // Runs one waiting request on `slot`: opens the wait with `result`,
  // sends, waits, closes the wait. 0 answered, -1 otherwise (nothing could
  // be sent: no link, or the link did not take the packet; time-out).
  template <class Result>
  int RunWaitingRequest(PendingAnswer<Result>& slot, Result* result, const WaitingRequest& request);

  // Packs and sends one packet from the signed-in user; false when there is
  // no link or the packet cannot be packed or sent.
  static bool SendPacket(IServerLink* link, WORD code, const char* body, int bodyLength,
                         const CString& receiverAccount = CString(), LONG receiverId = -1);
  static bool SendText(IServerLink* link, WORD code, const CString& body,
                       const CString& receiverAccount = CString(), LONG receiverId = -1) {
    return SendPacket(link, code, body.GetString(), body.GetLength(), receiverAccount, receiverId);
  }

  // Links.
  IServerLink* m_pMainClient = nullptr;
  std::unique_ptr<IServerLink> m_pSecondaryClient;

  // What the requests wait on (one request of each kind at a time).
  PendingAnswer<ResultTexts> m_genericResult;
  PendingAnswer<ResultTexts> m_contactOpResult;
  PendingAnswer<NoResult> m_groupSearch;
  PendingAnswer<ResultRows> m_secondaryQuery;
  PendingAnswer<ResultTexts> m_topicResult;
  PendingAnswer<NoResult> m_addressBook;
  PendingAnswer<NoResult> m_mediaUserIds;
  PendingAnswer<NoResult> m_deal;
  PendingAnswer<NoResult> m_permission;
  PendingAnswer<NoResult> m_groupOp;
  PendingAnswer<NoResult> m_accountState;

  // The windows that asked for the meeting members (type 1, other types).
  HWND m_hMediaUserIdsWnd1 = nullptr;
  HWND m_hMediaUserIdsWnd2 = nullptr;
  // The contact text of the address-book request, and the picker.
  CString m_strAddressBookContact;
  SelectImBook* m_pAddressBookPicker = nullptr;
  ManageMainForm* m_pOrgManageForm = nullptr;
  CString m_strModuleList;

 private:
  void RegisterRequestHandlers();
  void RegisterRelayHandlers();
  // The generic forwarders: a null result list -1; without a main link -1;
  // otherwise SendSyncRequest with receiver id 0.
  LRESULT SendSyncRequestChecked(WORD code, WPARAM wParam, LPARAM lParam);
  // The waiting requests on the generic-result event (2415, 2417, 2419).
  LRESULT PartnerRequest(WORD code, WPARAM wParam, LPARAM lParam);
  // The waiting requests on the contact-operation event.
  LRESULT ContactRequest(WORD code, WPARAM wParam, LPARAM lParam, const char* timeoutName,
                         DWORD defaultMs, const char* failureText);
  // A relay of the request text in wParam on `link`.
  LRESULT RelayText(IServerLink* link, WORD code, WPARAM wParam);

  // Reconnect state: lock order bits, then delay.
  SectionLock m_reconnectBitsLock;
  SectionLock m_reconnectDelayLock;
  int m_nReconnectBits = 0;
  int m_nReconnectDelay = kFirstReconnectDelayMs;  // 0: none chosen

  HANDLE m_hQuitEvent = nullptr;
  std::unique_ptr<CWinThread> m_workerThreads[kWorkerThreadCount];
};

// Stores a friend row (remark, friend id, friend group, enterprise) in the
// per-user database (SO_UpdateFriendTable on g_UserDb); true when stored.
bool SaveFriendToLocalDb(std::vector<CString>& row);
