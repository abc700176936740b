// The window messages of the main window: what its panels, the outside
// windows, its own threads and the receive-dispatch thread send or post it,
// and what it hands the organisation-management form. Every message is
// WM_USER + n; unless noted a handler takes (wParam, lParam) and returns an
// LRESULT. Requests and relays: wParam is a CString* request text and
// lParam the caller's result list (std::vector<CString>*); the handler
// returns 0 (answered, or sent when nothing waits) or -1 (time-out, refused
// input, or nothing could be sent). A heap object handed over by
// PostMessage is freed by the receiving handler; data passed by SendMessage
// stays the sender's.
#pragma once

#include "platform/afx.h"

// ---- requests and relays of the session ----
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
constexpr UINT WM_SET_GLOBAL_TEXT = WM_USER + 720;       // wParam the new sign-in password text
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
constexpr UINT WM_DEPT_GROUP_CREATE2 = WM_USER + 771;    // The window messages a chat window is about to send, as WM_SEND_2431's
// ---- tray icon and notice pop-up ----
constexpr UINT WM_TRAYICON = WM_USER + 548;
constexpr UINT WM_STOP_TRAY_FLASH = WM_USER + 564;
constexpr UINT WM_CREATE_NOTICE_POPUP = WM_USER + 565;
// ---- timers, mouse and hot keys ----
constexpr UINT WM_TOPMOST_TOGGLE = WM_USER + 652;        // applies the always-on-top setting
constexpr UINT WM_SAVE_HOTKEYS = WM_USER + 730;          // send-key setting and g_HotKeys
// ---- commands, dialogs and own profile ----
constexpr UINT WM_ALLOC_LIST = WM_USER + 553;
constexpr UINT WM_LOCAL_SEARCH = WM_USER + 560;
constexpr UINT WM_SEARCH_LIST_FOCUS = WM_USER + 561;
constexpr UINT WM_SET_OWN_LOGO = WM_USER + 583;          // the uploaded avatar was accepted
constexpr UINT WM_SET_OWN_NAME = WM_USER + 632;
constexpr UINT WM_SHOW_USER_INFO = WM_USER + 664;
constexpr UINT WM_RECENT_REMOVE = WM_USER + 676;
constexpr UINT WM_HOME_ACTION = WM_USER + 686;
constexpr UINT WM_SHOW_PICTURE = WM_USER + 726;
constexpr UINT WM_SHOW_TEXT_BOX = WM_USER + 733;
// ---- exit and reconnection ----
constexpr UINT WM_RECONNECT_ONCE = WM_USER + 654;
constexpr UINT WM_ACCOUNT_REMOVED = WM_USER + 755;
constexpr UINT WM_CLOSE_CHOICE = WM_USER + 757;          // close choice and close prompt
// ---- chat window broker ----
constexpr UINT WM_CHAT_WINDOW_CLOSED = WM_USER + 541;
constexpr UINT WM_CHAT_WINDOW_REQUEST = WM_USER + 559;
constexpr UINT WM_CHAT_WINDOW_FWD_625 = WM_USER + 625;
constexpr UINT WM_CHAT_WINDOW_FWD_626 = WM_USER + 626;
constexpr UINT WM_CHAT_WINDOW_FWD_627 = WM_USER + 627;
constexpr UINT WM_OPEN_CHAT = WM_USER + 663;
// ---- sending chat messages ----
constexpr UINT WM_SEND_CHAT_TEXT = WM_USER + 542;
constexpr UINT WM_SEND_CHAT_IMAGE = WM_USER + 543;
constexpr UINT WM_SEND_GROUP_TEXT = WM_USER + 618;
constexpr UINT WM_SEND_GROUP_IMAGE = WM_USER + 619;
constexpr UINT WM_SAVE_CHAT_FONT = WM_USER + 667;
// ---- incoming chat messages ----
constexpr UINT WM_CHAT_MSG_ARRIVED = WM_USER + 544;      // wParam CString* peer key, lParam ChatMsg*
// WM_CHAT_MSG_ARRIVED's result for a message the main window refused (a trade
// text from someone who is no partner): nothing of it is filed.
constexpr LRESULT kChatMsgRefused = -1;
// ---- notice items ----
constexpr UINT WM_OPEN_MSG_ITEM = WM_USER + 552;
constexpr UINT WM_OPEN_MSG_BY_KEY = WM_USER + 675;     // posted, wParam a heap CString symbol
// ---- presence ----
constexpr UINT WM_CONTACT_STATE = WM_USER + 546;         // wParam CString* body, lParam CString* key
constexpr UINT WM_CONTACT_OFFLINE = WM_USER + 547;       // wParam CString* account, lParam __int64* id
constexpr UINT WM_ALL_CONTACTS_OFFLINE = WM_USER + 653;  // posted (0, 0) when the main link is lost
constexpr UINT WM_LINE_STATES = WM_USER + 655;           // posted, wParam a heap CString (2444)
constexpr UINT WM_LOCAL_MEMBER_STATES = WM_USER + 656;   // posted, wParam a heap CString (2447)
constexpr UINT WM_LINE_STATES_REFRESH = WM_USER + 657;   // posted, wParam a heap CString (2448)
constexpr UINT WM_START_CONTACT_TIMER = WM_USER + 679;
// ---- friend requests ----
constexpr UINT WM_ADD_FRIEND_REQ = WM_USER + 701;
constexpr UINT WM_ACCEPT_FRIEND = WM_USER + 703;
// ---- unit friends ----
constexpr UINT WM_ADD_UNIT_FRIEND = WM_USER + 710;
// ---- friend categories and adding contacts ----
constexpr UINT WM_CHOOSE_CATEGORY = WM_USER + 668;
constexpr UINT WM_ADD_FRIEND = WM_USER + 669;
constexpr UINT WM_CATEGORY_WND_CLOSED = WM_USER + 670;
constexpr UINT WM_CHOOSE_FRIEND_CATEGORY = WM_USER + 700;
constexpr UINT WM_ADD_CONTACT = WM_USER + 760;
// ---- group requests ----
constexpr UINT WM_GROUP_CREATE = WM_USER + 609;
constexpr UINT WM_GROUP_MEMBERS_OP = WM_USER + 610;
constexpr UINT WM_GROUP_OP_2339 = WM_USER + 613;
constexpr UINT WM_GROUP_QUIT = WM_USER + 683;
constexpr UINT WM_GROUP_DISSOLVE = WM_USER + 684;
constexpr UINT WM_SET_AUTO_LOGIN = WM_USER + 685;
// ---- personal calls ----
constexpr UINT WM_TWO_VIDEO_START = WM_USER + 598;
constexpr UINT WM_PTP_CLEAR = WM_USER + 599;
constexpr UINT WM_TWO_VOICE_START = WM_USER + 600;
constexpr UINT WM_TWO_VIDEO_ACCEPT = WM_USER + 601;
constexpr UINT WM_TWO_VOICE_ACCEPT = WM_USER + 602;
constexpr UINT WM_TWO_MEDIA_ANSWER = WM_USER + 603;
constexpr UINT WM_TWO_MEDIA_REQUEST = WM_USER + 604;
// ---- meetings ----
constexpr UINT WM_MEETING_CANCEL_MEMBER = WM_USER + 763;
// ---- files ----
constexpr UINT WM_TRANS_FILE = WM_USER + 557;
// ---- meeting relays, chat and recording ----
constexpr UINT WM_CLOSE_MEETING_PANEL = WM_USER + 592;
constexpr UINT WM_MEETING_ADD_MEMBER_UI = WM_USER + 596;
constexpr UINT WM_MEETING_CHAT_SEND = WM_USER + 597;
constexpr UINT WM_MULTI_VIDEO_START = WM_USER + 623;
constexpr UINT WM_MULTI_VOICE_ANSWER = WM_USER + 628;
constexpr UINT WM_MULTI_PANEL_MOVE = WM_USER + 629;
constexpr UINT WM_MULTI_VOICE_USER_OFFLINE = WM_USER + 734;
constexpr UINT WM_MEETING_SAY_MODE = WM_USER + 765;
constexpr UINT WM_MEETING_SAY_CTRL0 = WM_USER + 766;
constexpr UINT WM_MEETING_SAY_CTRL1 = WM_USER + 767;
constexpr UINT WM_MEDIA_RECORD = WM_USER + 768;
constexpr UINT WM_MEETING_SOUND_CTRL = WM_USER + 769;
// ---- joining a meeting ----
constexpr UINT WM_MULTI_VIDEO_ACCEPT = WM_USER + 624;
// ---- organisation administration ----
constexpr UINT WM_FRIEND_DELETE = WM_USER + 571;
constexpr UINT WM_SEND_2335 = WM_USER + 631;
constexpr UINT WM_SET_ACCOUNT_STATE = WM_USER + 777;
// ---- the friend list panel's own messages ----
constexpr UINT WM_FRIEND_INSERT = WM_USER + 616;     // wParam std::vector<CString>* (7 texts), lParam CString* group id
constexpr UINT WM_LIST_HOVER_RESET = WM_USER + 723;
constexpr UINT WM_FRIEND_MENU = WM_USER + 737;  // wParam: the click's CPoint* (not read)
// ---- organisation changes ----
constexpr UINT WM_LOCATE_PERSON = WM_USER + 558;
constexpr UINT WM_ORG_DEPT_ADDED = WM_USER + 637;
constexpr UINT WM_ORG_DEPT_UPDATED = WM_USER + 638;
constexpr UINT WM_ORG_DEPT_DELETED = WM_USER + 639;
constexpr UINT WM_ORG_EMPLOYEE_NEW = WM_USER + 640;
constexpr UINT WM_ORG_EMPLOYEE_UPDATED = WM_USER + 641;
constexpr UINT WM_ORG_EMPLOYEE_MOVED_LOCAL = WM_USER + 642;
constexpr UINT WM_DELETE_USER_LOCAL = WM_USER + 753;
// ---- business partners ----
constexpr UINT WM_PARTNER_DELETE = WM_USER + 690;
// ---- deal window ----
constexpr UINT WM_OPEN_DEAL_WND = WM_USER + 717;
// ---- system messages ----
constexpr UINT WM_PARSE_RECORD = WM_USER + 707;
constexpr UINT WM_SHOW_SYSTEM_MESSAGES = WM_USER + 736;
// ---- address-book picker ----
constexpr UINT WM_ADDRBOOK_LIST = WM_USER + 762;                  // posted, wParam a heap CString (2504)

// Messages the main window hands the organisation-management form with the
// fields of an organisation change pushed by the server.
constexpr UINT WM_ORG_EMPLOYEE_ADDED = WM_USER + 931;  // 2136, 17 fields
constexpr UINT WM_ORG_EMPLOYEE_CHANGED = WM_USER + 932;  // 2137, 15 fields
constexpr UINT WM_ORG_DEPT_ADDED_PUSH = WM_USER + 933;  // 2139, 5 fields
constexpr UINT WM_ORG_DEPT_CHANGED_PUSH = WM_USER + 934;  // 2140, 4 fields
constexpr UINT WM_ORG_DEPT_DELETED_PUSH = WM_USER + 935;  // 2141, 2 fields
constexpr UINT WM_ORG_EMPLOYEE_MOVED = WM_USER + 936;  // 2142, 3 fields

// The window messages a chat window is about to send, as WM_SEND_2431's
// lParam: a person text or a group text.
constexpr LPARAM kChatPersonText = 1566;
constexpr LPARAM kChatGroupText = 1642;

// ---- the messages the client sends to chat windows ----
// (WM_CHAT_MSG_ARRIVED, WM_CONTACT_STATE, WM_TRANS_FILE, WM_TWO_VIDEO_START,
// WM_TWO_VOICE_START, WM_MULTI_VIDEO_START, WM_MULTI_VOICE_ANSWER and the
// three forwarded ids keep the numbers they have on the main window.)
constexpr UINT WM_CHAT_WINDOW_SHOW_MSGS = WM_USER + 549;  // wParam the notice's message list, lParam 1
constexpr UINT WM_CHAT_WINDOW_INIT = WM_USER + 550;       // wParam a value, lParam its selector
constexpr UINT WM_CHAT_GROUP_MEMBERS = WM_USER + 615;     // wParam the member record set
constexpr UINT WM_GROUP_MEMBER_STATE = WM_USER + 633;     // wParam a state, lParam CString* member key
constexpr UINT WM_ALL_OFFLINE_CHAT = WM_USER + 634;       // the link was lost
constexpr UINT WM_OFFLINE_FILE = WM_USER + 647;           // wParam CString* offer, lParam 0 opened / 1 live
constexpr UINT WM_GROUP_MEMBER_JOINED = WM_USER + 673;
constexpr UINT WM_GROUP_MEMBER_CHANGED = WM_USER + 674;
constexpr UINT WM_DEAL_CHAT_TEXT = WM_USER + 708;         // wParam CString* peer key
constexpr UINT WM_CHAT_WINDOW_724 = WM_USER + 724;
constexpr UINT WM_MEDIA_MODE = WM_USER + 728;             // wParam 1 personal voice, 0 otherwise
constexpr UINT WM_GROUP_CLOSING = WM_USER + 735;
constexpr UINT WM_CHAT_QUERY_ROWS = WM_USER + 739;        // wParam the parsed record list
constexpr UINT WM_CHAT_QUERY_ROW = WM_USER + 744;         // wParam CString* row text
constexpr UINT WM_HOTKEY_SCREEN_CUT = WM_USER + 748;
constexpr UINT WM_GROUP_MEMBERS_SET = WM_USER + 750;
// wParam the ChatMsg of a text the window sent that the server sent back,
// for nobody could receive it (its time and text as sent)
constexpr UINT WM_CHAT_TEXT_RETURNED = WM_USER + 770;
constexpr UINT WM_TWO_MEDIA_AGREED = WM_USER + 1281;
constexpr UINT WM_TWO_MEDIA_REFUSED = WM_USER + 1282;

// The selectors of WM_CHAT_WINDOW_INIT (lParam); wParam as each says.
enum ChatInitSelector : LPARAM {
  kInitSelfInfo = 0,       // address of g_SelfInfo
  kInitLogo = 1,           // CString* logo text
  kInitTitle = 2,          // CString* title
  kInitName = 3,           // CString* name
  kInitPhone = 4,          // CString* phone
  kInitMobile = 5,         // CString* mobile
  kInitEmail = 6,          // CString* e-mail
  kInitState = 7,          // the online state, by value
  kInitChatFont = 8,       // CHARFORMATA* the user's chat font
  kInitFriends = 9,        // address of g_Friends
  kInitNumber = 10,        // int* the caller's number
  kInitSignature = 11,     // CString* signature
  kInitPsTofs = 12,        // server parameter "PS_TOFS", by value
  kInitPsTfn = 13,         // server parameter "PS_TFN", by value
  kInitCutType = 14,       // int* the screen-capture setting
  kInitDepartment = 15,    // CString* department name
  kInitCompany = 16,       // CString* company name
  kInitDuty = 17,          // CString* duty
  kInitPsTdfs = 19,        // server parameter "PS_TDFS", by value
  kInitNumberValue = 20,   // the caller's number, by value
};

// What a window hands with WM_CHAT_WINDOW_REQUEST (wParam); lParam a
// CString* group name. type 1: first a user id, second an account; type 2:
// first a group number, second a group kind; type 3: second a name.
struct ChatWindowRequest {
  CString first;
  CString second;
  CString third;
  WORD type = 0;
};

// ---- the group events' hand-over to the user-interface thread ----
constexpr UINT WM_RUN_ON_UI_THREAD = WM_USER + 990;  // posted, wParam a heap std::function<void()>
constexpr UINT WM_RUN_SENT_ON_UI_THREAD = WM_USER + 991;  // sent, wParam a std::function<void()> the sender keeps
