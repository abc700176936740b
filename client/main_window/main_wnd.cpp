// The main window as an object and a window: construction, the setters the
// login dialog calls, OnInitDialog in its order, destruction, the message
// map, the worker threads and the work they hand to the user-interface
// thread.
#include "client/main_window/main_wnd.h"

#include <memory>
#include <utility>

#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/dialog_controls.h"
#include "client/session/server_link.h"
#include "client/session/tarnex_client_dlg.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/tray.h"
#include "platform/ui/ui.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kCaptionHeight = 29;
constexpr UINT kWindowIcon = 677;

// WM_COMMAND ids.
constexpr UINT kTrayMenuFirst = 32805;
constexpr UINT kTrayMenuLast = 32808;
constexpr UINT kStatusMenuFirst = 32837;
constexpr UINT kStatusMenuLast = 32842;
constexpr UINT kAboutCommand = 32870;

// How long the window's end waits for each worker thread.
DWORD WorkerStopWaitMs() { return platform::settings::TimeoutMs("main_wnd_worker_stop", 2000); }

}  // namespace

// ---- construction and destruction ----------------------------------------

CMainWnd::CMainWnd(CWnd* parent)
    : MainWndSession(parent), m_ChatLog(g_UserDb), m_ReceivedTexts(g_UserDb) {
  // The notice queue, with the user database.
  m_pMsgBoxManage = std::make_unique<MsgBoxManage>(this);
  m_pMsgBoxManage->SetDb(&g_UserDb);
  // The skinned base's settings.
  SetCaptionHeight(kCaptionHeight);
  SetCaptionIcon(startup_ui::LoadProgramIcon("\\Image\\VantreLogo2.ico", 38, 38));
  SetIcon(startup_ui::LoadProgramIcon("\\Image\\VantreLogo2.ico", 32, 32));
  (void)kWindowIcon;  // the window icon resource: the program's icon file here
  m_crFrameOuter = skin::kMainFrameOuter;
  m_crFrameInner = skin::kMainFrameInner;
  m_crTitle = skin::kHeaderGlyphs;  // the caption's glyphs on the dark header
  m_bMinBox = TRUE;
  m_bDragMove = TRUE;
  m_Header.normalFont.CreateFont(12, 0, 0, 0, 500, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  RegisterMessageMap();
  InitFileTransfer();
}

CMainWnd::~CMainWnd() {
  m_Media.Unregister();
  CMainWnd::StopWorkerThreads();
  // A worker that outlasted its wait still uses this window: nothing of it
  // goes before that worker has ended.
  m_Workers.JoinUnfinished();
  // Open friend-category windows go with the main window, at once: one
  // closed later would report its closing to a main window that is gone.
  const std::map<CString, CWnd*> categoryWnds = std::move(g_GroupInfoWnds);
  g_GroupInfoWnds.clear();
  for (const auto& [key, wnd] : categoryWnds) {
    if (wnd != nullptr && ::IsWindow(wnd->GetSafeHwnd())) wnd->DestroyWindow();
  }
  CloseDealWnd();
  m_pMsgBoxManage.reset();
  EndFileTransfer();
  if (::IsWindow(GetSafeHwnd())) KillTimer(TrayIcon::kFlashTimer);
  m_TextCipher.Free();
}

// ---- set by the login dialog -----------------------------------------------

void CMainWnd::SetModuleListText(CString text) { m_Login.SetModuleList(text); }
void CMainWnd::SetLoginDlg(CTarnexClientDlg* dlg) { m_Login.SetDialog(dlg); }
void CMainWnd::SetSecondaryServer(const CString& host, WORD port) {
  m_SecondLink.SetServer(host, port);
}
void CMainWnd::SetMainClient(IServerLink* client) { m_pMainClient = client; }
void CMainWnd::SetBusinessLevel(int level) { g_BusinessLevel.store(level); }
void CMainWnd::SetVoiceInfo(define_by_wmk::VoiceInfo* voice) { m_Sounds.SetVoiceInfo(voice); }
IServerLink* CMainWnd::GetSecondaryClient() { return m_SecondLink.Link(); }

// ---- OnInitDialog ----------------------------------------------------------

int CMainWnd::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  // The window is made: what the receive threads handed over meanwhile is
  // posted to it in its order, and runs once the start-up (OnInitDialog)
  // has returned; what they hand over later follows it.
  if (result == 0) m_UiHandOver.Open(GetSafeHwnd());
  return result;
}

BOOL CMainWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // The desktop names the window as it named the login dialog.
  if (CTarnexClientDlg* dlg = m_Login.LiveDialog()) {
    CString title;
    dlg->GetWindowText(title);
    SetWindowText(title);
  }
  // The own-signature edit, hidden except while the signature is edited.
  if (m_Header.signatureEdit.GetSafeHwnd() == nullptr) {
    m_Header.signatureEdit.CreateEx(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 10, 10), this,
                                    MainHeader::kSignatureEdit);
    m_Header.signatureEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Header.normalFont)), 0);
  }
  m_Header.signatureEdit.ShowWindow(SW_HIDE);
  // No task-bar button: the window is reached through the tray; without a
  // tray the task bar is the way back to it.
  if (platform::ui::TrayAvailable()) {
    ModifyStyleEx(WS_EX_APPWINDOW, 0);
  } else {
    ModifyStyleEx(0, WS_EX_APPWINDOW);
  }
  m_Header.boldFont.CreateFont(14, 0, 0, 0, 700, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Tahoma");
  ReadTabSize();
  CreatePanels();
  LayoutPages();
  AddTrayIcon();
  LoadChatFont();
  SendMessage(WM_SIZE, 0, 0);
  CenterWindow();
  m_Media.Register();
  // The second link's packets arrive on its own receive thread.
  if (StartWorkerThread(kSecondaryReceiveThread, &CMainWnd::SecondaryReceiveLoop) &&
      m_SecondLink.Link() != nullptr) {
    m_SecondLink.Link()->SetNotifyThread(m_Workers.Thread(kSecondaryReceiveThread));
  }
  LoginSecondaryLink();
  if (g_SysSetInfo.alwaysOnTop) SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SendModuleIconRequest();
  LoadOwnLogoAndSignature();
  StartWorkerThread(kLoaderThread, &CMainWnd::LoaderThread);
  return m_TextCipher.Load() ? TRUE : FALSE;
}

void CMainWnd::OnDestroy() {
  m_UiHandOver.Close();
  MainWndSession::OnDestroy();
}

void CMainWnd::MinWnd() { HideToTray(); }

void CMainWnd::DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight, const CString&,
                               int textGap) {
  ZqBaseDlg::DrawSelfCaption(dc, rect, icon, iconWidth, iconHeight, CString(), textGap);
}

void CMainWnd::HideToTray() {
  if (platform::ui::TrayAvailable()) {
    ShowWindow(SW_HIDE);
    return;
  }
  ModifyStyleEx(0, WS_EX_APPWINDOW);
  ShowWindow(SW_MINIMIZE);
}

LRESULT CMainWnd::OnTopmostToggle(WPARAM, LPARAM) {
  SetWindowPos(g_SysSetInfo.alwaysOnTop ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return 0;
}

// ---- the message map -------------------------------------------------------

#define TARNEX_MSG(message, handler) \
  MessageEntry { message, &CMainWnd::handler, #handler }

const std::vector<CMainWnd::MessageEntry>& CMainWnd::MessageMap() {
  static const std::vector<MessageEntry> map = {
      // Requests and relays of the session.
      TARNEX_MSG(WM_SEC_QUERY_2122, OnSecQuery2122),
      TARNEX_MSG(WM_LOAD_ORG_MANAGE_DATA, OnGetOrgManageData),
      TARNEX_MSG(WM_SYNC_REQ_2133, OnSyncReq2133),
      TARNEX_MSG(WM_SYNC_REQ_2134, OnSyncReq2134),
      TARNEX_MSG(WM_STUB_521, OnStub521),
      TARNEX_MSG(WM_SYNC_REQ_2129, OnSyncReq2129),
      TARNEX_MSG(WM_SYNC_REQ_2130, OnSyncReq2130),
      TARNEX_MSG(WM_SYNC_REQ_2132, OnSyncReq2132),
      TARNEX_MSG(WM_SYNC_REQ_2135, OnSyncReq2135),
      TARNEX_MSG(WM_SEND_2319, OnSend2319),
      TARNEX_MSG(WM_FRIEND_ADD_GROUP, OnFriendAddGroup),
      TARNEX_MSG(WM_FRIEND_DEL_GROUP, OnFriendDelGroup),
      TARNEX_MSG(WM_FRIEND_REMARK, OnFriendRemark),
      TARNEX_MSG(WM_FRIEND_MOVE, OnFriendMove),
      TARNEX_MSG(WM_SYNC_REQ_2323, OnSyncReq2323),
      TARNEX_MSG(WM_SYNC_REQ_2325, OnSyncReq2325),
      TARNEX_MSG(WM_SYNC_REQ_2324, OnSyncReq2324),
      TARNEX_MSG(WM_SYNC_REQ_15, OnSyncReq15),
      TARNEX_MSG(WM_GET_FRIEND_GROUPS, OnGetFriendGroups),
      TARNEX_MSG(WM_STUB_608, OnStub608),
      TARNEX_MSG(WM_GROUP_SEARCH, OnGroupSearch),
      TARNEX_MSG(WM_FRIEND_RENAME_GROUP, OnFriendRenameGroup),
      TARNEX_MSG(WM_SEND_2058, OnSend2058),
      TARNEX_MSG(WM_SEND_2436, OnSend2436),
      TARNEX_MSG(WM_RECENT_SYNC, OnRecentSync),
      TARNEX_MSG(WM_STUB_650, OnStub650),
      TARNEX_MSG(WM_SEND_2439, OnSend2439),
      TARNEX_MSG(WM_TOPIC_START, OnTopicStart),
      TARNEX_MSG(WM_TOPIC_END, OnTopicEnd),
      TARNEX_MSG(WM_SET_GLOBAL_NUMBER, OnSetGlobalNumber),
      TARNEX_MSG(WM_SYSTEM_MESSAGE_SEND, OnSystemMessageSend),
      TARNEX_MSG(WM_PARTNER_ADD_GROUP, OnPartnerAddGroup),
      TARNEX_MSG(WM_PARTNER_DEL_GROUP, OnPartnerDelGroup),
      TARNEX_MSG(WM_PARTNER_RENAME_GROUP, OnPartnerRenameGroup),
      TARNEX_MSG(WM_PARTNER_REMARK, OnPartnerRemark),
      TARNEX_MSG(WM_PARTNER_MOVE, OnPartnerMove),
      TARNEX_MSG(WM_PERSON_SEARCH, OnPersonSearch),
      TARNEX_MSG(WM_CONTACT_REQ_2408, OnContactReq2408),
      TARNEX_MSG(WM_CONTACT_REQ_2401, OnContactReq2401),
      TARNEX_MSG(WM_SEND_2403, OnSend2403),
      TARNEX_MSG(WM_CONTACT_REQ_2410, OnContactReq2410),
      TARNEX_MSG(WM_STUB_718, OnStub718),
      TARNEX_MSG(WM_SET_GLOBAL_TEXT, OnSetGlobalText),
      TARNEX_MSG(WM_SEND_2431, OnSend2431),
      TARNEX_MSG(WM_CHAT_QUERY_2478, OnChatQuery2478),
      TARNEX_MSG(WM_LIVE_TRANS_QUERY, OnLiveTransQuery),
      TARNEX_MSG(WM_CHAT_QUERY_2479, OnChatQuery2479),
      TARNEX_MSG(WM_CHAT_QUERY_2480, OnChatQuery2480),
      TARNEX_MSG(WM_PARTNER_PRIMARY_CONTACT, OnPartnerPrimaryContact),
      TARNEX_MSG(WM_SEND_2487, OnSend2487),
      TARNEX_MSG(WM_SYNC_REQ_2131, OnSyncReq2131),
      TARNEX_MSG(WM_DEPT_GROUP_CREATE, OnDeptGroupCreate),
      TARNEX_MSG(WM_MEETING_USERS, OnGetMediaUserIds),
      TARNEX_MSG(WM_DEPT_GROUP_CREATE2, OnDeptGroupCreate2),
      // Tray icon and the notice pop-up.
      TARNEX_MSG(WM_TRAYICON, OnTrayIcon),
      TARNEX_MSG(WM_STOP_TRAY_FLASH, OnStopTrayFlash),
      TARNEX_MSG(WM_CREATE_NOTICE_POPUP, OnCreateNoticePopup),
      // Timers, mouse and hot keys.
      TARNEX_MSG(WM_TOPMOST_TOGGLE, OnTopmostToggle),
      TARNEX_MSG(WM_SAVE_HOTKEYS, OnSaveHotKeys),
      // Commands, dialogs and own profile.
      TARNEX_MSG(WM_ALLOC_LIST, OnAllocList),
      TARNEX_MSG(WM_LOCAL_SEARCH, OnLocalSearch),
      TARNEX_MSG(WM_SEARCH_LIST_FOCUS, OnSearchListFocus),
      TARNEX_MSG(WM_SET_OWN_LOGO, OnSetOwnLogo),
      TARNEX_MSG(WM_SET_OWN_NAME, OnSetOwnName),
      TARNEX_MSG(WM_SHOW_USER_INFO, OnShowUserInfo),
      TARNEX_MSG(WM_RECENT_REMOVE, OnRecentRemove),
      TARNEX_MSG(WM_HOME_ACTION, OnHomeAction),
      TARNEX_MSG(WM_SHOW_PICTURE, OnShowPicture),
      TARNEX_MSG(WM_SHOW_TEXT_BOX, OnShowTextBox),
      // Exit and reconnection.
      TARNEX_MSG(WM_RECONNECT_ONCE, OnReconnectOnce),
      TARNEX_MSG(WM_ACCOUNT_REMOVED, OnAccountRemoved),
      TARNEX_MSG(WM_CLOSE_CHOICE, OnCloseChoice),
      // The chat window broker.
      TARNEX_MSG(WM_CHAT_WINDOW_CLOSED, OnChatWindowClosed),
      TARNEX_MSG(WM_CHAT_WINDOW_REQUEST, OnChatWindowRequest),
      TARNEX_MSG(WM_CHAT_WINDOW_FWD_625, OnChatWindowForward625),
      TARNEX_MSG(WM_CHAT_WINDOW_FWD_626, OnChatWindowForward626),
      TARNEX_MSG(WM_CHAT_WINDOW_FWD_627, OnChatWindowForward627),
      TARNEX_MSG(WM_OPEN_CHAT, OnOpenChat),
      // Sending and receiving chat messages.
      TARNEX_MSG(WM_SEND_CHAT_TEXT, OnSendChatText),
      TARNEX_MSG(WM_SEND_CHAT_IMAGE, OnSendChatImage),
      TARNEX_MSG(WM_SEND_GROUP_TEXT, OnSendGroupText),
      TARNEX_MSG(WM_SEND_GROUP_IMAGE, OnSendGroupImage),
      TARNEX_MSG(WM_SAVE_CHAT_FONT, OnSaveChatFont),
      TARNEX_MSG(WM_CHAT_MSG_ARRIVED, OnChatMsgArrived),
      // Notice items.
      TARNEX_MSG(WM_OPEN_MSG_ITEM, OnOpenMsgItem),
      TARNEX_MSG(WM_OPEN_MSG_BY_KEY, OnOpenMsgByKey),
      // Presence.
      TARNEX_MSG(WM_CONTACT_STATE, OnContactState),
      TARNEX_MSG(WM_CONTACT_OFFLINE, OnContactOffline),
      TARNEX_MSG(WM_ALL_CONTACTS_OFFLINE, OnAllContactsOffline),
      TARNEX_MSG(WM_LINE_STATES, OnLineStates),
      TARNEX_MSG(WM_LOCAL_MEMBER_STATES, OnLocalMemberStates),
      TARNEX_MSG(WM_LINE_STATES_REFRESH, OnLineStatesRefresh),
      TARNEX_MSG(WM_START_CONTACT_TIMER, OnStartContactTimer),
      // Friend requests, unit friends, categories and adding contacts.
      TARNEX_MSG(WM_ADD_FRIEND_REQ, OnAddFriendReq),
      TARNEX_MSG(WM_ACCEPT_FRIEND, OnAcceptFriend),
      TARNEX_MSG(WM_ADD_UNIT_FRIEND, OnAddUnitFriend),
      TARNEX_MSG(WM_CHOOSE_CATEGORY, OnChooseCategory),
      TARNEX_MSG(WM_ADD_FRIEND, OnAddFriend),
      TARNEX_MSG(WM_CATEGORY_WND_CLOSED, OnCategoryWndClosed),
      TARNEX_MSG(WM_CHOOSE_FRIEND_CATEGORY, OnChooseFriendCategory),
      TARNEX_MSG(WM_ADD_CONTACT, OnAddContact),
      // Group requests.
      TARNEX_MSG(WM_GROUP_CREATE, OnCreateGroup),
      TARNEX_MSG(WM_GROUP_MEMBERS_OP, OnGroupMembersOp),
      TARNEX_MSG(WM_GROUP_OP_2339, OnGroupOp2339),
      TARNEX_MSG(WM_GROUP_QUIT, OnQuitGroup),
      TARNEX_MSG(WM_GROUP_DISSOLVE, OnDissolveGroup),
      TARNEX_MSG(WM_SET_AUTO_LOGIN, OnSetAutoLogin),
      TARNEX_MSG(WM_RUN_ON_UI_THREAD, OnRunOnUiThread),
      TARNEX_MSG(WM_RUN_SENT_ON_UI_THREAD, OnRunSentOnUiThread),
      // Personal calls.
      TARNEX_MSG(WM_TWO_VIDEO_START, OnTwoVideoStart),
      TARNEX_MSG(WM_PTP_CLEAR, OnPtpClear),
      TARNEX_MSG(WM_TWO_VOICE_START, OnTwoVoiceStart),
      TARNEX_MSG(WM_TWO_VIDEO_ACCEPT, OnTwoVideoAccept),
      TARNEX_MSG(WM_TWO_VOICE_ACCEPT, OnTwoVoiceAccept),
      TARNEX_MSG(WM_TWO_MEDIA_ANSWER, OnTwoMediaAnswer),
      TARNEX_MSG(WM_TWO_MEDIA_REQUEST, OnTwoMediaRequest),
      // Meetings.
      TARNEX_MSG(WM_MEETING_CANCEL_MEMBER, OnMeetingCancelMember),
      TARNEX_MSG(WM_CLOSE_MEETING_PANEL, OnCloseMeetingPanel),
      TARNEX_MSG(WM_MEETING_ADD_MEMBER_UI, OnMeetingAddMemberUi),
      TARNEX_MSG(WM_MEETING_CHAT_SEND, OnSendMeetingChat),
      TARNEX_MSG(WM_MULTI_VIDEO_START, OnMultiVideoStart),
      TARNEX_MSG(WM_MULTI_VOICE_ANSWER, OnMultiVoiceAnswer),
      TARNEX_MSG(WM_MULTI_PANEL_MOVE, OnMultiPanelMove),
      TARNEX_MSG(WM_MULTI_VOICE_USER_OFFLINE, OnMultiVoiceUserOffline),
      TARNEX_MSG(WM_MEETING_SAY_MODE, OnSendMeetingSayMode),
      TARNEX_MSG(WM_MEETING_SAY_CTRL0, OnSendMeetingSayCtrl0),
      TARNEX_MSG(WM_MEETING_SAY_CTRL1, OnSendMeetingSayCtrl1),
      TARNEX_MSG(WM_MEDIA_RECORD, OnMediaRecord),
      TARNEX_MSG(WM_MEETING_SOUND_CTRL, OnSendMeetingSoundCtrl),
      TARNEX_MSG(WM_MULTI_VIDEO_ACCEPT, OnMultiVideoAccept),
      // Files.
      TARNEX_MSG(WM_TRANS_FILE, OnTransFile),
      // Organisation administration and changes.
      TARNEX_MSG(WM_FRIEND_DELETE, OnDeleteFriendRequest),
      TARNEX_MSG(WM_SEND_2335, OnSendJoinApply),
      TARNEX_MSG(WM_SET_ACCOUNT_STATE, OnSetAccountStateRequest),
      TARNEX_MSG(WM_LOCATE_PERSON, OnLocatePerson),
      TARNEX_MSG(WM_ORG_DEPT_ADDED, OnOrgDeptAdded),
      TARNEX_MSG(WM_ORG_DEPT_UPDATED, OnOrgDeptUpdated),
      TARNEX_MSG(WM_ORG_DEPT_DELETED, OnOrgDeptDeleted),
      TARNEX_MSG(WM_ORG_EMPLOYEE_NEW, OnOrgEmployeeNew),
      TARNEX_MSG(WM_ORG_EMPLOYEE_UPDATED, OnOrgEmployeeUpdated),
      TARNEX_MSG(WM_ORG_EMPLOYEE_MOVED_LOCAL, OnOrgEmployeeMovedLocal),
      TARNEX_MSG(WM_DELETE_USER_LOCAL, OnDeleteUserLocal),
      // Business partners, deal window, system messages, address book.
      TARNEX_MSG(WM_PARTNER_DELETE, OnDeletePartner),
      TARNEX_MSG(WM_OPEN_DEAL_WND, OnOpenDealWnd),
      TARNEX_MSG(WM_PARSE_RECORD, OnParseRecord),
      TARNEX_MSG(WM_SHOW_SYSTEM_MESSAGES, OnShowSystemMessages),
      TARNEX_MSG(WM_ADDRBOOK_LIST, OnAddrBookList),
  };
  return map;
}

#undef TARNEX_MSG

const std::vector<UINT>& CMainWnd::CommandIds() {
  static const std::vector<UINT> ids = [] {
    std::vector<UINT> all;
    for (UINT id = kTrayMenuFirst; id <= kTrayMenuLast; ++id) all.push_back(id);
    for (UINT id = kStatusMenuFirst; id <= kStatusMenuLast; ++id) all.push_back(id);
    all.push_back(kAboutCommand);
    return all;
  }();
  return ids;
}

void CMainWnd::RegisterMessageMap() {
  for (const MessageEntry& entry : MessageMap()) OnMessage(entry.message, entry.handler);
  for (UINT id = kTrayMenuFirst; id <= kTrayMenuLast; ++id) {
    OnCommandId(id, [this, id] { OnTrayMenuCommand(id); });
  }
  for (UINT id = kStatusMenuFirst; id <= kStatusMenuLast; ++id) {
    OnCommandId(id, [this, id] { OnStatusCommand(id); });
  }
  OnCommandId(kAboutCommand, &CMainWnd::OnAboutCommand);
  OnControl(EN_KILLFOCUS, MainHeader::kSignatureEdit, [this] { OnSignatureKillFocus(); });
  // The system's messages of the shell: hot keys, the mouse leaving and the
  // right button.
  OnMessage(WM_HOTKEY, &CMainWnd::OnHotKey);
  OnMessage(WM_MOUSELEAVE, &CMainWnd::OnMouseLeave);
  OnMessage(WM_RBUTTONDOWN, &CMainWnd::OnRButtonDown);
  OnMessage(WM_RBUTTONUP, &CMainWnd::OnRButtonUp);
}

// ---- worker threads --------------------------------------------------------

bool CMainWnd::StopWorkerThreads() {
  // Once the quit event is set no worker starts.
  std::vector<std::unique_ptr<CWinThread>> threads = m_Workers.TakeAll();
  // The second link stops handing packets to its receive thread, which is
  // about to end.
  if (m_SecondLink.Link() != nullptr) m_SecondLink.Link()->SetNotifyThread(nullptr);
  // A worker may be inside SendMessage to this window (the second-link
  // thread hands over early group messages that way); the wait keeps
  // handling those.
  return m_Workers.Join(std::move(threads), WorkerStopWaitMs());
}

// ---- work handed to the user-interface thread ----------------------------

void CMainWnd::RunOnUiThread(std::function<void()> work) { m_UiHandOver.Run(std::move(work)); }

LRESULT CMainWnd::OnRunOnUiThread(WPARAM wParam, LPARAM) { return UiHandOver::RunPosted(wParam); }

LRESULT CMainWnd::OnRunSentOnUiThread(WPARAM wParam, LPARAM) { return UiHandOver::RunSent(wParam); }

void CMainWnd::AwaitUiThread() {
  // The event is set when the work below has run, or when it is freed
  // unrun (the window went): whichever way it goes, the wait ends.
  struct Event {
    HANDLE handle = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Event() { ::CloseHandle(handle); }
  };
  struct SetOnRelease {
    explicit SetOnRelease(std::shared_ptr<Event> e) : event(std::move(e)) {}
    ~SetOnRelease() { ::SetEvent(event->handle); }
    std::shared_ptr<Event> event;
  };
  auto event = std::make_shared<Event>();
  {
    auto done = std::make_shared<SetOnRelease>(event);
    RunOnUiThread([done] {});
  }
  const HANDLE handles[] = {event->handle, GetQuitEvent()};
  platform::ui::PumpingWaitMultiple(2, handles, FALSE, INFINITE);
}
