// The main window's synchronous requests: the handlers that send a request
// and block the user-interface thread until its answer has been handed over
// on a receive thread, and the operations by which the answer handlers hand
// it over.
//
// Requests and the answers that end them (any other code never does):
//
//   request (handler)                          sent    on      answered by        wakes
//   generic (SendSyncRequest and forwarders:   c       main    c                  generic-result
//     15, 2129-2135, 2323-2325, 2378-2383,                     (2397: 2397 echoed
//     2335, ...)                                                from the own
//                                                              account, or 2399)
//   partner move / primary contact / remark    2415    main    2416               generic-result
//                                              2417            2418
//                                              2419            2420
//   contact requests                           2401    main    2402               contact-op
//                                              2408            2409
//                                              2410            2411
//   partner groups add / delete / rename       2391    main    2393, 2394, 2396   contact-op
//                                              2392
//                                              2395
//   person search                              48      second  51                 group-search
//   group search                               48      second  51                 group-search
//   query 2122                                 2122    second  2123               secondary
//   topic start                                2451    main    2451 (own account) topic
//   organisation-management data               2167    main    2168, 2169, 2170,  the form's four
//                                                              2434               events
//   meeting members                            2509    main    2509               media-user-ids
//   address book                               2503    main    2504               address-book
//   deal rows                                  2475    main    2476               deal
//
// Every wait but the meeting members and the organisation data disables the
// application's windows while it lasts. The waits are pumping waits: a
// message that a receive thread sends to the main window meanwhile is
// handled at once.
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"

#include <cstdlib>
#include <ctime>

#include "client/session/client_globals.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "client/session/server_link.h"
#include "protocol/user_id.h"
#include "outside/Ossander/manage_main_form.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

// Time-outs at the settings point.
constexpr char kRequestWait[] = "main_wnd_request";             // 20 s
// A default goes with the settings name above it; the two are handed over together wherever a
// time-out is chosen, so a new wait needs both.
constexpr DWORD kRequestWaitMs = 20000;
constexpr char kLongRequestWait[] = "main_wnd_request_long";    // 30 s (2401)
constexpr DWORD kLongRequestWaitMs = 30000;
constexpr char kShortRequestWait[] = "main_wnd_request_short";  // 10 s (2509, 2503)
constexpr DWORD kShortRequestWaitMs = 10000;


// The answers of the partner-group requests come as any of these.
const std::vector<WORD> kPartnerGroupAnswers = {MSG_USER_CONTACTANSWER2393, MSG_USER_CONTACTANSWER2394,
                                                 MSG_USER_CONTACTANSWER2396};

// The text is only borrowed from the sender of the message, who must keep it alive until the
// handler returns. A zero wParam becomes a null pointer, which the callers test before use.
CString* TextOf(WPARAM wParam) { return reinterpret_cast<CString*>(wParam); }

void ShowBox(CWnd* owner, const char* text) { g_YarrickMgr.ShowMessageBox(text, 0, owner, true); }

}  // namespace

// ---- sending and waiting ---------------------------------------------------

int CMainWnd::SendSyncRequest(WORD code, CString* payload, int receiverId, CString receiverAccount,
                              ResultTexts* result) {
  // A null text ends here with -1 before anything is sent; SendSyncRequestChecked relies on this,
  // as it tests only the result list and the link itself.
  if (payload == nullptr) return -1;
  // The request's own code is also the code that ends the wait: 2323 sent is answered by 2323. A
  // request answered under another number needs an entry added to answerCodes, or it waits until
  // the time-out.
  WaitingRequest request =
      WaitingRequest::Make(m_pMainClient, code, payload->GetString(), payload->GetLength(), {code});
  request.receiverAccount = receiverAccount;
  request.receiverId = receiverId;
  // A friend request can end in two ways, by the echo of 2397 or by the acknowledgement 2399, so
  // both codes are accepted. This has to be set before Run starts the wait.
  if (code == MSG_USER_FRIENDREQUEST) request.answerCodes.push_back(MSG_USER_FRIENDREQUESTACK);
  // The generic wait is shared with PartnerRequest, so the accepted codes are what tell one
  // request's answer from another's.
  return request.Run(m_Answers.generic, result);
}

// Used by the forwarders whose callers must supply a result list. The receiver is left as id 0
// with an empty account, so the request names no peer.
LRESULT CMainWnd::SendSyncRequestChecked(WORD code, WPARAM wParam, LPARAM lParam) {
  auto* result = reinterpret_cast<ResultTexts*>(lParam);
  // Both refusals come before the send: without a list there is nowhere to put the answer, and
  // without the main link nothing can go out.
  if (result == nullptr || m_pMainClient == nullptr) return -1;
  return SendSyncRequest(code, TextOf(wParam), 0, CString(), result);
}

// Takes the answer's code to be the request's plus one: 2415 ends with 2416, 2417 with 2418 and
// 2419 with 2420. A request numbered otherwise cannot go through here. The caller's result list is
// handed to Run as it came, null included.
LRESULT CMainWnd::PartnerRequest(WORD code, WPARAM wParam, LPARAM lParam) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  WaitingRequest request =
      WaitingRequest::Make(m_pMainClient, code, text->GetString(), text->GetLength(), {static_cast<WORD>(code + 1)});
  return request.Run(m_Answers.generic, reinterpret_cast<ResultTexts*>(lParam));
}

// Shared by the contact requests and the partner-group requests, which all wait on contactOp. The
// caller chooses the time-out, and failureText decides whether a time-out is shown to the user or
// only returned as -1.
LRESULT CMainWnd::ContactRequest(WORD code, WPARAM wParam, LPARAM lParam, const char* timeoutName,
                                 DWORD defaultMs, const char* failureText) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  // The code-plus-one rule does not fit the three group requests: 2391 would wait for 2392, which
  // is itself the delete request. They accept 2393, 2394 or 2396 instead, whichever of the three
  // was sent, while 2408 still waits for 2409.
  const bool partnerGroup = code == MSG_USER_PARTNERADDGROUP || code == MSG_USER_PARTNERDELGROUP || code == MSG_USER_PARTNERRENAMEGROUP;
  WaitingRequest request =
      WaitingRequest::Make(m_pMainClient, code, text->GetString(), text->GetLength(),
                  partnerGroup ? kPartnerGroupAnswers : std::vector<WORD>{static_cast<WORD>(code + 1)});
  request.timeoutName = timeoutName;
  request.defaultTimeoutMs = defaultMs;
  // The request keeps the address of this local, which is valid because Run blocks until the wait
  // is over. It separates a time-out from the other failures, since both make Run return something
  // other than 0.
  bool timedOut = false;
  request.timedOut = &timedOut;
  if (request.Run(m_Answers.contactOp, reinterpret_cast<ResultTexts*>(lParam)) == 0) return 0;
  // Only a time-out with a text brings up the box; a failure of another kind returns -1 without a
  // word to the user.
  if (timedOut && failureText != nullptr) ShowBox(this, failureText);
  return -1;
}

// ---- the handlers ----------------------------------------------------------

LRESULT CMainWnd::OnPartnerRemark(WPARAM wParam, LPARAM lParam) {
  return PartnerRequest(MSG_USER_PARTNERREMARK, wParam, lParam);
}
LRESULT CMainWnd::OnPartnerPrimaryContact(WPARAM wParam, LPARAM lParam) {
  return PartnerRequest(MSG_USER_PRIMARYCONTACT, wParam, lParam);
}
LRESULT CMainWnd::OnPartnerMove(WPARAM wParam, LPARAM lParam) {
  return PartnerRequest(MSG_USER_MOVEPARTNER, wParam, lParam);
}

LRESULT CMainWnd::OnFriendRemark(WPARAM wParam, LPARAM lParam) {
  // This forwarder and those after it, down to 2325, differ in their code alone. Each needs a text
  // in wParam and a ResultTexts in lParam, and gets its answer under the code it sent.
  return SendSyncRequestChecked(MSG_USER_FRIENDREMARK, wParam, lParam);
}
LRESULT CMainWnd::OnFriendRenameGroup(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_RENAMEFRIENDGROUP, wParam, lParam);
}
LRESULT CMainWnd::OnFriendMove(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_MOVEFRIEND, wParam, lParam);
}
LRESULT CMainWnd::OnFriendDelGroup(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_DELFRIENDGROUP, wParam, lParam);
}
LRESULT CMainWnd::OnFriendAddGroup(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_ADDFRIENDGROUP, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq15(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ15, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2129(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2129, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2130(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2130, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2131(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2131, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2132(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2132, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2133(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2133, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2134(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2134, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2135(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2135, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2323(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2323, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2324(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2324, wParam, lParam);
}
LRESULT CMainWnd::OnSyncReq2325(WPARAM wParam, LPARAM lParam) {
  return SendSyncRequestChecked(MSG_USER_SYNCREQ2325, wParam, lParam);
}

// With no failure text, a time-out of this request and of the next two is silent: the caller sees
// -1 and has to tell the user itself.
LRESULT CMainWnd::OnContactReq2410(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_CONTACTREQ2410, wParam, lParam, kRequestWait, kRequestWaitMs, nullptr);
}
LRESULT CMainWnd::OnContactReq2408(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_CONTACTREQ2408, wParam, lParam, kRequestWait, kRequestWaitMs, nullptr);
}
// The one contact request with the longer wait, 30 s by default instead of 20; its answer is 2402
// by the code-plus-one rule.
LRESULT CMainWnd::OnContactReq2401(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_CONTACTREQ2401, wParam, lParam, kLongRequestWait, kLongRequestWaitMs,
                        nullptr);
}
// The group requests pass a text, so when no answer comes in time the user sees a box before the
// caller gets -1.
LRESULT CMainWnd::OnPartnerRenameGroup(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_PARTNERRENAMEGROUP, wParam, lParam, kRequestWait, kRequestWaitMs,
                        GBK("修改备注名称失败"));
}
LRESULT CMainWnd::OnPartnerDelGroup(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_PARTNERDELGROUP, wParam, lParam, kRequestWait, kRequestWaitMs,
                        GBK("删除分组失败"));
}
LRESULT CMainWnd::OnPartnerAddGroup(WPARAM wParam, LPARAM lParam) {
  return ContactRequest(MSG_USER_PARTNERADDGROUP, wParam, lParam, kRequestWait, kRequestWaitMs,
                        GBK("添加分组失败"));
}

// Goes out on the second link, unlike the contact requests, and puts its answer in the caller's
// list.
LRESULT CMainWnd::OnPersonSearch(WPARAM wParam, LPARAM lParam) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  WaitingRequest request = WaitingRequest::Make(GetSecondaryClient(), MSG_USER_SEARCH, text->GetString(),
                                                text->GetLength(), {MSG_USER_SEARCHRESULT});
  bool timedOut = false;
  request.timedOut = &timedOut;
  // The answer (51) is the group search's too: both searches wait on it.
  if (request.Run(m_Answers.groupSearch, reinterpret_cast<ResultTexts*>(lParam)) == 0) return 0;
  // A search that fails without timing out, such as one that could not be sent, shows no box.
  if (timedOut) ShowBox(this, GBK("搜索失败"));
  return -1;
}

// A zero lParam is refused even though the pointer is not used further. Sends the same code as the
// person search and waits for the same answer, but shows no box on a time-out. Run needs its
// result type spelled out because a bare nullptr gives it none to deduce.
LRESULT CMainWnd::OnGroupSearch(WPARAM wParam, LPARAM lParam) {
  CString* text = TextOf(wParam);
  if (lParam == 0 || text == nullptr) return -1;
  WaitingRequest request = WaitingRequest::Make(GetSecondaryClient(), MSG_USER_SEARCH, text->GetString(),
                                                text->GetLength(), {MSG_USER_SEARCHRESULT});
  // The results go to the group search window, not to the caller's list.
  return request.Run<ResultTexts>(m_Answers.groupSearch, nullptr);
}

// The answer is a table, so lParam must point to ResultRows and not to the ResultTexts of the
// other handlers; the cast cannot detect the wrong type. It has a wait of its own, ended by 2123.
LRESULT CMainWnd::OnSecQuery2122(WPARAM wParam, LPARAM lParam) {
  CString* text = TextOf(wParam);
  auto* rows = reinterpret_cast<ResultRows*>(lParam);
  if (rows == nullptr || text == nullptr) return -1;
  WaitingRequest request = WaitingRequest::Make(GetSecondaryClient(), MSG_USER_SECQUERY, text->GetString(),
                                       text->GetLength(), {MSG_USER_SECQUERYANSWER});
  return request.Run(m_Answers.secondaryQuery, rows);
}

LRESULT CMainWnd::OnTopicStart(WPARAM wParam, LPARAM lParam) {
  CString* text = TextOf(wParam);
  if (text == nullptr) return -1;
  // The answer carries the request's own code, 2451, and ends the topic wait, apart from the
  // generic one.
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_TOPICSTART, text->GetString(),
                                                text->GetLength(), {MSG_USER_TOPICSTART});
  return request.Run(m_Answers.topic, reinterpret_cast<ResultTexts*>(lParam));
}

LRESULT CMainWnd::OnGetOrgManageData(WPARAM, LPARAM) {
  // The form's own events are set by the answers' handlers; this request
  // neither resets them nor disables the application.
  if (!own_packets::SendText(m_pMainClient, MSG_USER_GETORGMANAGEDATA, "1")) return -1;
  // Looked up after the send, so a missing form gives -1 although the request has already gone
  // out.
  ManageMainForm* form = m_OrgForm.Get();
  if (form == nullptr) return -1;
  // TRUE asks for all the events together: if three of the four answers arrive and one does not,
  // the wait runs to its time-out and the result is -1.
  DWORD waited = platform::ui::PumpingWaitMultiple(
      ManageMainForm::kDataEventCount, form->GetDataEvents(), TRUE,
      platform::settings::TimeoutMs(kRequestWait, kRequestWaitMs));
  return waited == WAIT_OBJECT_0 ? 0 : -1;
}

LRESULT CMainWnd::OnGetMediaUserIds(WPARAM wParam, LPARAM lParam) {
  // Lives on this stack frame and serves as the request's result, so the type, the requester and
  // the list stay reachable for as long as Run blocks.
  MediaUserIdsWait wait;
  wait.type = static_cast<int>(wParam);
  wait.requester = reinterpret_cast<HWND>(lParam);
  // Points at the list m_Media holds, not at a copy, so whatever is written through it is seen
  // there directly.
  wait.memberIds = &m_Media.MeetingMemberIds();
  CString body;
  body.Format("%d", wait.type);
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_MEDIAUSERIDS, body.GetString(),
                                                body.GetLength(), {MSG_USER_MEDIAUSERIDS});
  request.timeoutName = kShortRequestWait;
  request.defaultTimeoutMs = kShortRequestWaitMs;
  // The application's windows stay enabled, so the user can go on working, and start other
  // actions, while this wait pumps messages.
  request.disableApplication = false;
  if (request.Run<MediaUserIdsWait>(m_Answers.mediaUserIds, &wait) == 0) return 0;
  // The requester of this type learns that no member list comes.
  if (wait.requester != nullptr) ::PostMessage(wait.requester, WM_MEETING_USERS, 0, 0);
  // Any failure of Run ends here, not just a time-out. The notice is posted, so this handler does
  // not wait for the requester to handle it; with a null requester the -1 is the only sign.
  return -1;
}

int CMainWnd::AddToAddressBook(CString contact, int sourceType) {
  // The contact and the picker are put in place before the request, since the answer may come
  // while Run is still waiting, and SendAddressBookChoice later reads the contact. Both stay set
  // when the request fails.
  m_AddressBook.contact = contact;
  EnsureAddressBookPicker(sourceType);
  // Without a link the caller gets -1 and no box; the box below is for a request that was tried.
  if (m_pMainClient == nullptr) return -1;
  const char* body = "1";
  WaitingRequest request =
      WaitingRequest::Make(m_pMainClient, MSG_USER_GETADDRESSBOOK, body, 1, {MSG_USER_ADDRESSBOOK});
  request.timeoutName = kShortRequestWait;
  request.defaultTimeoutMs = kShortRequestWaitMs;
  // No timedOut flag is given, so every failure of Run leads to the same box, a refused send as
  // well as a late answer.
  if (request.Run<NoResult>(m_Answers.addressBook, nullptr) == 0) return 0;
  ShowBox(this, GBK("获取通讯录超时！"));
  return -1;
}

// Asks the server only while the list is empty; once rows are there, calls return true at once and
// do not refresh them.
bool CMainWnd::LoadDealInfo() {
  {
    // The inner block releases the lock before the wait. Held through it, the lock would keep out
    // any other thread that needs the lists, for up to the whole time-out.
    SectionGuard hold(g_ContactListsLock);
    if (!g_DealInfoRows.empty()) return true;
  }
  if (m_pMainClient == nullptr) return false;
  const char* body = "1";
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_GETDEALINFO, body, 1, {MSG_USER_DEALINFO});
  // True here means that the answer came, not that it held rows: the list is not looked at again,
  // and if it is still empty the next call sends a new request.
  if (request.Run<NoResult>(m_Answers.deal, nullptr) == 0) return true;
  ShowBox(this, GBK("获取信息失败!"));
  return false;
}

// ---- the answers (receive threads) ----------------------------------------

bool CMainWnd::SetOpRet(WORD code, const ReplyRow& row) { return m_Answers.AnswerGeneric(code, row); }
// Carries the code alone, without a row: 2399 is the second code that SendSyncRequest accepts for
// a friend request.
bool CMainWnd::SetFriendRequestAck(WORD code) { return m_Answers.AcknowledgeFriendRequest(code); }
bool CMainWnd::SetContactOpResult(WORD code, const CString* field) { return m_Answers.AnswerContactOp(code, field); }
bool CMainWnd::SetTopicResult(WORD code, const ReplyRow& row) { return m_Answers.AnswerTopic(code, row); }
// Takes a whole table where the generic and topic answers take one row, to match the ResultRows
// that OnSecQuery2122 waits with.
bool CMainWnd::SetSecondaryQueryResult(WORD code, const ReplyTable& table) {
  return m_Answers.AnswerSecondaryQuery(code, table);
}
bool CMainWnd::SetSearchResult(WORD code, const std::vector<ReplyRow>& rows) {
  return m_Answers.AnswerSearch(code, rows);
}
// Hands over a code and no data, like the operations after it. What the waiting side will read
// must be stored before the call, because the wait may end at once: LoadDealInfo, for one, returns
// true without checking the rows.
bool CMainWnd::SetAddressBookEvent(WORD code) { return m_Answers.addressBook.Answer(code); }
bool CMainWnd::SetDealEvent(WORD code) { return m_Answers.deal.Answer(code); }
bool CMainWnd::SetRightsEvent(WORD code) { return m_Answers.permission.Answer(code); }
bool CMainWnd::SetGroupOpEvent(WORD code) { return m_Answers.groupOp.Answer(code); }
bool CMainWnd::SetAccountStateEvent(WORD code) { return m_Answers.accountState.Answer(code); }
