// Friend requests between two users over the main link: the request
// (2397), its acknowledgement (2399, or 2397 echoed to the asker), the
// agreement (2398) and the refusal (2400). The asked user sees a notice of
// kind 7 and answers it; the asker sees a notice of kind 8 or 9. The
// asker's category travels in field 2 of the request and comes back in
// field 7 of the agreement; the asker keeps the requests he sent
// (SentFriendRequests, kept across his runs) and files a friend only for
// an agreement that answers one of them, in the category he chose (a
// replayed agreement
// also for a person the server's friend list at this sign-in holds: it
// filed him while the user was away). The one who agrees files the asker
// himself once the server has acknowledged the agreement.
//
// Request text (each field followed by the field separator; field 5 only
// when field 1 is "1"):
//   1 verification flag  2 asker's category for the asked user  3 same
//   edition ("1"/"0")  4 the asked user's name as the asker sees it
//   5 verification message  6 asker's name  7 company id  8 company name
//   9 company short name  10 employee number  11 status  12 signature
// As received three more follow: gender, department id, department name.
// The receiver reads field 5 when field 1 is "1", whatever its own
// verification flag, so that a request without a message from a user who
// asks none is read whole by one who does (and the other way round).
//
// Agreement text: 1 field 1 of the request  2 category for the asker
//   3 same edition  4 asker's name  5 verification message (only when
//   field 1 is not "0")  6 field 4 of the
//   request  7 field 2 of the request  8 status  9 signature  10 company
//   name  11 gender  12 department id  13 department name  14 employee
//   number  15 company id  16 company short name.
// The asker reads it in the 15-field form when its field 1 is "0".
//
// Who a request or answer comes from is the header's sender. A person the
// local store knows is named by it and keeps his stored data; only one it
// does not know yet is stored from the body, whose fields the server fills
// from its directory (stored_people.h). The requests the user sent are
// kept in his ask book across his runs, so an answer that comes after he
// signed in again, live or replayed, finds its request. A live refusal is
// shown only for a request he sent; a replayed one is shown in any case
// (the request may have gone from another machine of his, whose book this
// one does not have), named as the store knows its sender, and ends a
// request only when that sender is the one asked.
//
// A request the user has not answered is kept in his answer book
// (answer_book.h) until he refuses it, his agreement is acknowledged, or
// the asker turns out to be his friend already; his next sign-in shows it
// again (waiting_requests.cpp).
//
// A request or an agreement whose company id is no positive number within
// the 64-bit range, or whose department id is neither one nor empty, is
// logged and left out: nothing stored, no notice, no friend added (a
// request from a friend, which stores nothing, is agreed all the same).
//
// Threads: the command handlers run on the receive-dispatch thread (and on
// the second-link thread for the offline replay); the window-message
// handlers and the notice action on the user-interface thread.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "client/events/stored_people.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

const CString kSep = kFieldSeparator;

// The fields of a text in which each field is followed by the separator;
// a missing field reads as an empty text.
class Fields {
 public:
  explicit Fields(const CString& text) {
    int at = 0;
    CString field;
    while (at < text.GetLength()) {
      ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
      fields_.push_back(field);
    }
  }
  // 1-based, as the layouts count.
  CString operator[](size_t n) const { return n >= 1 && n <= fields_.size() ? fields_[n - 1] : CString(); }

 private:
  std::vector<CString> fields_;
};

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

// "1" when the account's edition suffix (from its "#") is the own one.
CString SameEdition(const CString& account) {
  const int hash = account.Find('#');
  const CString tail = hash >= 0 ? account.Mid(hash) : account;
  return tail == g_SelfInfo.editionSuffix ? "1" : "0";
}

void Store(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

// Stores a person the user will know (a requester, a new friend).
void StorePerson(const CString& departmentName, const CString& departmentId, const CString& id, const CString& name,
                 const CString& gender, const CString& account, const CString& companyId,
                 const CString& employeeNumber, const CString& companyName, const CString& shortName,
                 const CString& status, const CString& signature) {
  Store(SO_InsertSearchPer, {departmentName, departmentId, id, name, gender, "", "", "", "", account, companyId,
                             employeeNumber, companyName, shortName});
  Store(SO_UserLoginIn, {status, account, id});
  Store(SO_UpdateSignalText, {signature, account, id});
}

// True when the company and department ids of a person to store are ids:
// the company's a positive number within the 64-bit range, the
// department's too or empty (he has no department). Stored otherwise, he
// would be in a department or company 0 nobody is, or share another's
// row; the push is logged then.
bool CanStoreIds(const char* push, const CString& companyId, const CString& departmentId) {
  const char* bad = !user_id::IsIdText(companyId)                                 ? "company"
                    : !departmentId.IsEmpty() && !user_id::IsIdText(departmentId) ? "department"
                                                                                  : nullptr;
  if (bad == nullptr) return true;
  std::fprintf(stderr, "friend %s: the %s id is no id; not stored\n", push, bad);
  std::fflush(stderr);
  return false;
}

// The own gender, department id and department name.
void OwnDepartment(CString* gender, CString* departmentId, CString* departmentName) {
  std::vector<CString> args = {IdText(g_SelfInfo.userId)};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_GetBaseDepartInfo, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr || rows->empty()) return;
  const RecordRow& row = rows->front();
  if (row.size() > 0) *gender = row[0];
  if (row.size() > 1) *departmentId = row[1];
  if (row.size() > 2) *departmentName = row[2];
}

// The agreement text for an asker; `request` as the own side received it.
CString AgreementText(const CString& field1, const CString& category, const CString& askerAccount,
                      const CString& askerName, const CString& verification, const CString& askedName,
                      const CString& askerCategory) {
  CString gender;
  CString departmentId;
  CString departmentName;
  OwnDepartment(&gender, &departmentId, &departmentName);
  CString text = field1 + kSep + category + kSep + SameEdition(askerAccount) + kSep + askerName + kSep;
  // The asker reads the 15-field form when field 1 is "0".
  if (field1 != "0") text += verification + kSep;
  CString status;
  status.Format("%d", OwnStatus());  // on a receive thread too
  text += askedName + kSep + askerCategory + kSep + status + kSep + g_SelfInfo.signature + kSep +
          g_SelfInfo.companyName + kSep + gender + kSep + departmentId + kSep + departmentName + kSep +
          g_SelfInfo.employeeNumber + kSep + IdText(g_SelfInfo.companyId) + kSep + g_SelfInfo.orgRootName + kSep;
  return text;
}

// The text of the notice of a request from `askerName`.
CString RequestNoticeText(const CString& askerName, const CString& message) {
  return g_SelfInfo.friendVerification != 0 ? askerName + GBK("请求添加你为好友, 是否同意? 验证信息:") + message
                                            : askerName + GBK("添加你为好友");
}

}  // namespace

std::optional<LONGLONG> CMainWnd::ListedFriendGroup(const CString& account, LONGLONG id) {
  SectionGuard hold(g_ContactListsLock);
  for (const FriendInfo* f : g_Friends) {
    // An id from a received header has only the low 32 bits of his.
    if (f->enterpriseNumber == account && user_id::Same(f->personId, id)) return f->friendGroupId;
  }
  return std::nullopt;
}

bool CMainWnd::IsFriend(const CString& account, const CString& idText) {
  return ListedFriendGroup(account, user_id::FromText(idText)).has_value();
}

// Queues a system notice of `kind` under `key`, with its log row when live.
void CMainWnd::QueueFriendNotice(const CString& peerAccount, const CString& peerId, const CString& key,
                                 const CString& text, int kind, bool writeRow, bool popup,
                                 std::unique_ptr<CString> attached, bool flash) {
  CString kindText;
  kindText.Format("%d", kind);
  const CString time = ChatLog::Now();
  if (writeRow) {
    // The peer by his whole id (a header carries a wide id's low 32 bits).
    const CString storedId =
        peerId.IsEmpty() ? peerId : IdText(ResolveUserId(peerAccount, user_id::FromText(peerId)));
    Store(SO_WriteChatMsg,
          {peerAccount, storedId, g_SelfInfo.account, IdText(g_SelfInfo.userId), "", time, text, kindText, "0"});
  }
  if (flash) TrayIcon::StartFlash(*this);
  define_by_wmk::ChatMsg msg;
  msg.time = time;
  msg.senderAccount = GBK("系统消息");
  msg.senderId = peerId;
  msg.message = text;
  msg.kind = kindText;
  // Counted against the peer; a friend request is one, keyed by its body:
  // his newer one takes the place of his older.
  const CString sender = peerId.IsEmpty() ? peerAccount : user_id::PeerKey(peerAccount, user_id::FromText(peerId));
  const NoticeFrom from{sender, kind == 7 ? CString("friend request") : CString()};
  // A request waits for the user's answer: queued once.
  if (kind == 1 || kind == 7) {
    QueueRequestNotice(key, msg, GBK("系统消息"), popup, from, std::move(attached));
    return;
  }
  if (m_pMsgBoxManage == nullptr) return;
  if (attached != nullptr) msg.extra = m_Attachments.Put(std::move(attached), sender);
  m_pMsgBoxManage->CreateMsgBox(key, msg, GBK("系统消息"), popup, from);
}

// ---- asking ---------------------------------------------------------------------

LRESULT CMainWnd::OnAddFriendReq(WPARAM wParam, LPARAM lParam) {
  const auto* window = reinterpret_cast<const CString*>(wParam);
  if (window == nullptr) return -1;
  const Fields in(*window);
  const CString flag = in[1];
  const CString askedName = in[2];
  const CString askedId = in[3];
  const CString category = in[4];
  const CString askedAccount = in[5];
  // The category window that asked has made its choice.
  g_GroupInfoWnds.erase(askedAccount + "?" + askedId);
  if (IsFriend(askedAccount, askedId)) {
    g_YarrickMgr.ShowMessageBox(GBK("已经有此好友"), 0, this, true);
    return 0;
  }
  CString status;
  status.Format("%d", g_SelfInfo.status);
  CString request = flag + kSep + category + kSep + SameEdition(askedAccount) + kSep + askedName + kSep;
  if (flag == "1") request += in[7] + kSep;
  request += g_SelfInfo.name + kSep + IdText(g_SelfInfo.companyId) + kSep + g_SelfInfo.companyName + kSep +
             g_SelfInfo.orgRootName + kSep + g_SelfInfo.employeeNumber + kSep + status + kSep + g_SelfInfo.signature +
             kSep;
  if (m_pMainClient == nullptr) return -1;
  // His agreement will be taken for this request, in this category.
  m_SentFriendRequests.Keep(askedAccount, user_id::FromText(askedId), category);
  const LONG receiver = user_id::ToHeader(user_id::FromText(askedId));
  auto* result = reinterpret_cast<ResultTexts*>(lParam);
  if (flag == "1") {
    // Sent without a wait: the caller's list says it went.
    if (!own_packets::SendText(m_pMainClient, MSG_USER_FRIENDREQUEST, request, askedAccount, receiver)) return -1;
    if (result != nullptr) *result = ResultTexts{"1"};
    return 0;
  }
  return SendSyncRequest(MSG_USER_FRIENDREQUEST, &request, receiver, askedAccount, result);
}

// ---- being asked ----------------------------------------------------------------

void CMainWnd::OnFriendRequest(CString& body, CString& account, __int64& id, int flag) {
  TakeFriendRequest(body, account, id, flag == 0);
}

bool CMainWnd::TakeFriendRequest(const CString& body, const CString& account, LONGLONG id, bool live) {
  return TakeFriendRequest(body, account, id, live ? RequestArrival::kLive : RequestArrival::kReplayed);
}

bool CMainWnd::TakeFriendRequest(const CString& body, const CString& account, LONGLONG id,
                                 RequestArrival arrival) {
  const Fields in(body);
  const bool withMessage = in[1] == "1";
  const size_t shift = withMessage ? 0 : 1;  // field 5 absent
  const CString askedName = in[4];
  const CString message = withMessage ? in[5] : CString();
  const CString name = in[6 - shift];
  const CString companyId = in[7 - shift];
  const CString companyName = in[8 - shift];
  const CString shortName = in[9 - shift];
  const CString employeeNumber = in[10 - shift];
  const CString status = in[11 - shift];
  const CString signature = in[12 - shift];
  const CString gender = in[13 - shift];
  const CString departmentId = in[14 - shift];
  const CString departmentName = in[15 - shift];
  if (account.IsEmpty()) return false;  // no asker to answer
  const LONGLONG askerId = ResolveUserId(account, id);
  const CString idText = IdText(askerId);
  // He is the header's sender. A person the store knows keeps his stored
  // data and is named by it; one it does not know yet is stored from the
  // request, whose fields the server filled from its directory.
  const stored_people::StoredPerson stored = stored_people::Look(account, askerId);
  if (!stored.found && name.IsEmpty()) return false;
  const CString askerName = stored.found ? stored.name : name;
  if (const std::optional<LONGLONG> category = ListedFriendGroup(account, askerId)) {
    // Already a friend: agreed at once, in the category he is kept in. The
    // acknowledgement of this agreement is no answer to a request the user
    // may be waiting on: the waiting list is let go, so it fills nothing.
    m_Answers.generic.ForgetResult();
    const CString agreement =
        AgreementText(in[1], IdText(*category), account, askerName, message, askedName, in[2]);
    own_packets::SendText(m_pMainClient, MSG_USER_FRIENDAGREE, agreement, account, user_id::ToHeader(askerId));
    // A request of his kept from before is answered so.
    m_AnswerBook.End(AnswerBook::Kind::kFriendRequest, account, id, CString());
    return true;
  }
  if (!CanStoreIds("request", companyId, departmentId)) return false;
  if (!stored.found) {
    StorePerson(departmentName, departmentId, idText, name, gender, account, companyId, employeeNumber, companyName,
                shortName, status, signature);
  }
  // It waits for the user's answer, in this run or a later one; one kept
  // from before pops up again, however it comes first.
  const bool kept = m_AnswerBook.Keep(AnswerBook::Kind::kFriendRequest, account, id, CString(), body);
  QueueFriendNotice(account, idText, body, RequestNoticeText(askerName, message), 7,
                    arrival == RequestArrival::kLive, arrival != RequestArrival::kReplayed || kept,
                    std::make_unique<CString>(account + kSep + idText));
  return true;
}

void CMainWnd::AnswerFriendRequest(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty() || item.messages.front() == nullptr) return;
  const define_by_wmk::ChatMsg& first = *item.messages.front();
  const std::shared_ptr<CString> attached = m_Attachments.Take<CString>(first.extra);
  if (attached == nullptr) return;
  const int sep = attached->Find(kSep);
  if (sep <= 0) return;
  const CString account = attached->Left(sep);
  const CString idText = attached->Mid(sep + kFieldSeparatorLength);
  const int answer = g_YarrickMgr.ShowMessageBox(first.message, 0, this, false);
  if (answer == 2) {
    if (own_packets::SendText(m_pMainClient, MSG_USER_FRIENDREFUSE, item.symbol, account,
                              user_id::ToHeader(std::strtoll(idText.GetString(), nullptr, 10)))) {
      m_AnswerBook.End(AnswerBook::Kind::kFriendRequest, account, user_id::FromText(idText), CString(), item.symbol);
    }
    return;
  }
  define_by_wmk::CMemberInfo person;
  person.slot[define_by_wmk::CMemberInfo::kPersonId] = idText;
  person.slot[kCategoryAccountSlot] = account;
  OpenCategoryWnd(person, account + "?" + idText, item.symbol, kAcceptFriendMode);
}

void CMainWnd::KeepFriendRequestAnswerable(const CString& account, const CString& idText, const CString& request) {
  const Fields in(request);
  const bool withMessage = in[1] == "1";
  const stored_people::StoredPerson asker = stored_people::Look(account, user_id::FromText(idText));
  const CString name = asker.found ? asker.name : in[withMessage ? 6 : 5];
  QueueFriendNotice(account, idText, request, RequestNoticeText(name, withMessage ? in[5] : CString()), 7, false,
                    false, std::make_unique<CString>(account + kSep + idText));
}

LRESULT CMainWnd::OnAcceptFriend(WPARAM wParam, LPARAM lParam) {
  const auto* accepted = reinterpret_cast<const CString*>(wParam);
  auto* result = reinterpret_cast<ResultTexts*>(lParam);
  if (accepted == nullptr || result == nullptr || result->empty()) return -1;
  const CString requester = result->front();
  const int sep = requester.Find(kSep);
  if (sep <= 0) return -1;
  const CString account = requester.Left(sep);
  const CString idText = requester.Mid(sep + kFieldSeparatorLength);
  if (IsFriend(account, idText)) {
    // His request needs no answer any more.
    m_AnswerBook.End(AnswerBook::Kind::kFriendRequest, account, user_id::FromText(idText), CString());
    g_YarrickMgr.ShowMessageBox(GBK("已经有此好友"), 0, this, true);
    result->clear();
    return 0;
  }
  const Fields in(*accepted);
  const bool withMessage = in[1] == "1";  // the request's own layout
  const CString message = withMessage ? in[5] : CString();
  const CString name = withMessage ? in[6] : in[5];
  const CString category = withMessage ? in[16] : in[15];
  // The request as it came: the accepted text less the category.
  const CString asked = accepted->Left(accepted->GetLength() - category.GetLength() - kFieldSeparatorLength);
  const CString agreement = AgreementText(in[1], category, account, name, message, in[4], in[2]);
  CString payload = agreement;
  if (m_pMainClient == nullptr) return -1;
  // The server acknowledges with 2399.
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_FRIENDAGREE, payload.GetString(),
                                       payload.GetLength(), {MSG_USER_FRIENDREQUESTACK});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(user_id::FromText(idText));
  if (request.Run(m_Answers.generic, result) != 0) {
    // Not agreed after all: the request can still be answered.
    KeepFriendRequestAnswerable(account, idText, asked);
    return -1;
  }
  m_AnswerBook.End(AnswerBook::Kind::kFriendRequest, account, user_id::FromText(idText), CString(), asked);
  // Acknowledged: the server keeps each as the other's friend. The user
  // lists him at once, in the group he chose.
  CString key = account + "?" + idText;
  CString group = category;
  OnAddFriend(reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&group));
  return 0;
}

// ---- the asker learns the answer --------------------------------------------------

void CMainWnd::OnFriendAgreed(CString& body, CString& account, __int64& id, int flag) {
  TakeFriendAgreement(body, account, id, flag == 0);
}

bool CMainWnd::TakeFriendAgreement(const CString& body, const CString& account, LONGLONG id, bool live) {
  const Fields in(body);
  const size_t shift = in[1] == "0" ? 1 : 0;
  const CString name = in[6 - shift];
  const CString status = in[8 - shift];
  const CString signature = in[9 - shift];
  const CString companyName = in[10 - shift];
  const CString gender = in[11 - shift];
  const CString departmentId = in[12 - shift];
  const CString departmentName = in[13 - shift];
  const CString employeeNumber = in[14 - shift];
  const CString companyId = in[15 - shift];
  const CString shortName = in[16 - shift];
  if (account.IsEmpty() || name.IsEmpty()) return false;
  if (!CanStoreIds("agreement", companyId, departmentId)) return false;
  // Filed only as the answer to a request the user sent, in the category he
  // chose for it; a replayed one also for a person the server filed while
  // the user was away (its friend list at this sign-in holds him, in his
  // category). Anything else is an agreement he never asked for.
  std::optional<CString> group = m_SentFriendRequests.Take(account, id);
  if (!group.has_value() && !live) {
    if (const std::optional<LONGLONG> listed = ListedFriendGroup(account, id)) group = IdText(*listed);
  }
  if (!group.has_value()) {
    std::fprintf(stderr, "friend agreement: from a person the user did not ask; not filed\n");
    std::fflush(stderr);
    return false;
  }
  const LONGLONG friendId = ResolveUserId(account, id);
  const CString idText = IdText(friendId);
  // A person the store knows keeps his stored data and is named by it.
  const stored_people::StoredPerson stored = stored_people::Look(account, friendId);
  if (!stored.found) {
    StorePerson(departmentName, departmentId, idText, name, gender, account, companyId, employeeNumber, companyName,
                shortName, status, signature);
  }
  if (!live) {
    if (CUserFriendWnd* friends = m_Panels.FriendList()) friends->ItemStateChg(account, friendId, 5);
  }
  CString key = account + "?" + idText;
  if (const HWND window = HandOverWindow(); window != nullptr) {
    ::SendMessage(window, WM_ADD_FRIEND, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&*group));
  }
  QueueFriendNotice(account, idText, body, (stored.found ? stored.name : name) + GBK("同意添加你为好友"), 8, live, live,
                    nullptr);
  return true;
}

void CMainWnd::OnFriendRefused(CString& body, CString& account, __int64& id, int flag) {
  TakeFriendRefusal(body, account, id, flag == 0);
}

bool CMainWnd::TakeFriendRefusal(const CString& body, const CString& account, LONGLONG id, bool live) {
  // The request he was asked is answered: no agreement of his can file him
  // now. A live refusal answers a request the user sent him (in this run or
  // an earlier one), or nothing; a replayed one may answer a request sent
  // from another machine of his, and changes nothing else.
  const bool asked = m_SentFriendRequests.Take(account, id).has_value();
  if (!asked && live) {
    std::fprintf(stderr, "friend refusal: from a person the user did not ask; not shown\n");
    std::fflush(stderr);
    return false;
  }
  const Fields in(body);
  // He is named as the store knows him; else by the name the user's own
  // request gave him (field 4, sent back) when the request was his, or by
  // his account and id.
  const stored_people::StoredPerson stored = stored_people::Look(account, id);
  const CString name = stored.found ? stored.name : asked ? in[4] : user_id::PeerKey(account, id);
  const CString idText = IdText(ResolveUserId(account, id));
  QueueFriendNotice(account, idText, body, name + GBK("拒绝添加你为好友"), 9, live, live, nullptr);
  return true;
}
