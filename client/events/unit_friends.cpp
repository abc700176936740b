// Unit friends: a relation between two companies. The user asks a company
// (RequestUnitFriend, the contact request 2408: own company's name, own
// name, the company's enterprise number and id; answered by 2409). The
// request reaches the asked company's users as 2408 from the asker (his
// company's name, his name, its company id), a notice of kind 1; refusing
// sends 2407, agreeing opens the partner-group window, whose choice comes
// back as WM_ADD_UNIT_FRIEND and goes out as 2404 (answered by 2406). The
// company friend itself is added by 2403, which both companies' users
// receive.
//
// A 2403 files a company friend only for a request under way on this side
// (UnitFriendAsks): on the added side one the user sent to that company,
// on the adding side (the echo: the user's own account and id as sender)
// one he agreed to. A refusal ends the user's request. An agreement is
// shown only for a request the user sent (a replayed one also for a
// company the server's list at this sign-in holds); so is a live refusal,
// while a replayed one is shown in any case (the request may have gone
// from another machine of his) and ends only a request to its company.
// The requests under way are kept in his ask book across his runs, so an
// answer that comes after he signed in again, live or replayed, finds its
// request. A request he is asked is kept in his answer book until he
// answers it (or it cannot be answered: from his own company, or a
// company friend already), and his next sign-in shows it again.
// Every notice names its sender (the header's) and his company as the
// local store knows them (stored_people.h).
//
// Payloads (each field followed by the field separator):
//   2407  refusing user's company name, his name
//   2404  agreeing user's company name, his name, then the partner-group
//         window's fields; field 13 of the whole is the own employee number
//   2406  any number of fields; the last one is the answer
//   2403  part A (the whole payload; on the adding side the part before the
//         first row separator): 1 adding company's name  2 adding user's
//         name  3 added company's account  4 -  5 partner group  6, 7 -
//         8 added company's id  9 adding user's employee number  10 adding
//         company's id  11 added company's name  12 adding user's signature
//         13 -  14 company-friend id. On the adding side part B (after the
//         row separator) is a reply table of the added company's contact
//         persons: 1 person id, 5 employee number, 6 name, 7 signature,
//         8 online state.
// A 2403 that names no company (no account, or on the adding side no row
// separator at all) adds nothing; nor does, logged, one for no request under
// way, or one whose company id
// (field 8 on the adding side, 10 on the added side) or company-friend id
// is no positive number within the 64-bit range. A contact person whose
// id is none is left out (logged), the others bound.
//
// Threads: the command handlers run on the receive-dispatch thread (2404
// and 2407 also on the second-link thread for the offline replay); the
// window message and the notice action on the user-interface thread.
#include <cstdio>
#include <cstdlib>
#include <list>
#include <vector>

#include "client/events/stored_people.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "platform/text/gbk.h"

using namespace protocol;

namespace {

const CString kSep = kFieldSeparator;

std::vector<CString> FieldsOf(const CString& text) {
  std::vector<CString> fields;
  int at = 0;
  CString field;
  while (at < text.GetLength()) {
    ReplyTable::GetToken(text, field, kFieldSeparator, kFieldSeparatorLength, at);
    fields.push_back(field);
  }
  return fields;
}

// 1-based; a missing field is empty.
CString At(const std::vector<CString>& fields, size_t n) {
  return n >= 1 && n <= fields.size() ? fields[n - 1] : CString();
}

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

void Run(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
}

// The person a unit-friend packet comes from (the header's sender) and his
// company, as the local store knows them; the body's texts (the server's,
// from its directory) for what it does not know.
struct UnitFriendPeer {
  CString company;
  CString name;
  static UnitFriendPeer Of(const CString& account, LONGLONG id, const CString& bodyCompany, const CString& bodyName) {
    const stored_people::StoredPerson stored = stored_people::Look(account, id);
    if (!stored.found) return {bodyCompany, bodyName};
    return {stored.companyName.IsEmpty() ? bodyCompany : stored.companyName, stored.name};
  }
};

}  // namespace

bool CMainWnd::IsBoundToACompany(const CString& personId) {
  std::vector<CString> args = {personId};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_GetOneBindPer, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  return rows != nullptr && !rows->empty() && !rows->front().empty() && std::atoi(rows->front()[0].GetString()) != 0;
}

// ---- asking -------------------------------------------------------------------------

bool CMainWnd::RequestUnitFriend(const CString& enterprise, const CString& companyId) {
  if (m_pMainClient == nullptr || enterprise.IsEmpty()) return false;
  // Under way before it goes: the company's answer may come at once.
  m_UnitFriendAsks.Sent(enterprise);
  CString request = g_SelfInfo.companyName + kSep + g_SelfInfo.name + kSep + enterprise + kSep + companyId + kSep;
  ResultTexts answer;
  if (SendMessage(WM_CONTACT_REQ_2408, reinterpret_cast<WPARAM>(&request), reinterpret_cast<LPARAM>(&answer)) == 0)
    return true;
  m_UnitFriendAsks.TakeSent(enterprise);
  return false;
}

void CMainWnd::OnUnitFriendRequest(CString& body, CString& account, __int64& id, int flag) {
  TakeUnitFriendRequest(body, account, id, flag == 0 ? RequestArrival::kLive : RequestArrival::kReplayed);
}

bool CMainWnd::TakeUnitFriendRequest(const CString& body, const CString& account, LONGLONG id,
                                     RequestArrival arrival) {
  const std::vector<CString> fields = FieldsOf(body);
  const CString company = At(fields, 1);
  const CString companyId = At(fields, 3);
  if (account.IsEmpty() || !user_id::IsIdText(companyId)) {
    std::fprintf(stderr, "unit friend request: no company or no company id; not shown\n");
    std::fflush(stderr);
    return false;
  }
  // The asker is the header's sender, named as the store knows him when
  // it does (the body's names are the server's, from its directory).
  const UnitFriendPeer asker = UnitFriendPeer::Of(account, id, company, At(fields, 2));
  const CString text = asker.company + GBK("下") + asker.name + GBK("请求添加你为单位好友, 是否同意?");
  // The asking company's account and the asker's id, then what the
  // answer's partner-group window is given: the company's name, the
  // asker's id "?" and the company's id "?".
  auto attached = std::make_unique<CString>(account + kSep + IdText(id) + kSep + asker.company + kSep + IdText(id) +
                                            "?" + companyId + "?");
  // It waits for the user's answer, in this run or a later one; one kept
  // from before pops up again, however it comes first.
  const bool kept = m_AnswerBook.Keep(AnswerBook::Kind::kUnitFriendRequest, account, id, CString(), body);
  QueueFriendNotice(account, IdText(id), account + "?" + IdText(id), text, 1, arrival == RequestArrival::kLive,
                    arrival != RequestArrival::kReplayed || kept, std::move(attached));
  return true;
}

// ---- answering ------------------------------------------------------------------------

void CMainWnd::AnswerUnitFriendRequest(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty() || item.messages.front() == nullptr) return;
  const define_by_wmk::ChatMsg& first = *item.messages.front();
  const std::shared_ptr<CString> attached = m_Attachments.Take<CString>(first.extra);
  if (attached == nullptr) return;
  // account sep id sep third sep fourth "?" fifth "?"
  CString parts[5];
  int at = 0;
  for (int i = 0; i < 3; ++i) ReplyTable::GetToken(*attached, parts[i], kFieldSeparator, kFieldSeparatorLength, at);
  ReplyTable::GetToken(*attached, parts[3], "?", 1, at);
  ReplyTable::GetToken(*attached, parts[4], "?", 1, at);
  const CString& account = parts[0];
  const CString& idText = parts[1];
  // The request ends once answered, or once it cannot be.
  const auto answered = [&] {
    m_AnswerBook.End(AnswerBook::Kind::kUnitFriendRequest, account, user_id::FromText(idText), CString());
  };
  if (account == g_SelfInfo.account) {
    answered();
    g_YarrickMgr.ShowMessageBox(GBK("不能添加自己单位为单位好友!"), 0, this, true);
    return;
  }
  if (IsCompanyFriend(account)) {
    answered();
    g_YarrickMgr.ShowMessageBox(GBK("该单位已经是单位好友,不能添加!"), 0, this, true);
    return;
  }
  const LONG receiver = user_id::ToHeader(std::strtoll(idText.GetString(), nullptr, 10));
  if (g_YarrickMgr.ShowMessageBox(first.message, 0, this, false) == 2) {
    if (own_packets::SendText(m_pMainClient, MSG_USER_UNITFRIENDREFUSE,
                              g_SelfInfo.companyName + kSep + g_SelfInfo.name + kSep, account, receiver)) {
      answered();
    }
    return;
  }
  const CString key = account + "?" + idText;
  const auto open = g_GroupInfoWnds.find(key);
  if (open != g_GroupInfoWnds.end() && open->second != nullptr && ::IsWindow(open->second->GetSafeHwnd())) {
    open->second->ShowWindow(SW_RESTORE);
    return;
  }
  const CString text = parts[2] + kSep + g_SelfInfo.companyName + kSep + account + "?" + parts[4];
  ShowGroupInfoWnd factory;
  if (DispGroupInfoWnd* window =
          factory.CreatePartnerGroupWnd(ListedCopy(g_BusinessGroups), {key}, this, text, 3, false, 2)) {
    // Kept until the choice is made; closed without one, the request's
    // notice comes back.
    g_GroupInfoWnds[key] = window;
    m_OpenUnitFriendAnswers[key] = {first.message, *attached};
    window->ShowWindow(SW_SHOW);
  }
}

void CMainWnd::KeepUnitFriendRequestAnswerable(const CString& key) {
  const auto open = m_OpenUnitFriendAnswers.find(key);
  if (open == m_OpenUnitFriendAnswers.end()) return;
  const int mark = key.Find('?');
  const CString account = mark > 0 ? key.Left(mark) : key;
  const CString idText = mark > 0 ? key.Mid(mark + 1) : CString();
  QueueFriendNotice(account, idText, key, open->second.first, 1, false, false,
                    std::make_unique<CString>(open->second.second));
  m_OpenUnitFriendAnswers.erase(open);
}

LRESULT CMainWnd::OnAddUnitFriend(WPARAM wParam, LPARAM lParam) {
  const auto* window = reinterpret_cast<const CString*>(wParam);
  auto* result = reinterpret_cast<CString*>(lParam);
  if (window == nullptr || result == nullptr) return -1;
  const int mark = result->Find('?');
  const CString account = mark >= 0 ? result->Left(mark) : *result;
  const CString idText = mark >= 0 ? result->Mid(mark + 1) : CString();
  // The partner-group window has made its choice.
  const CString key = *result;
  g_GroupInfoWnds.erase(key);
  const auto answered = [&] {
    m_AnswerBook.End(AnswerBook::Kind::kUnitFriendRequest, account, user_id::FromText(idText), CString());
  };
  if (IsBoundToACompany(idText)) {
    m_OpenUnitFriendAnswers.erase(key);
    answered();
    *result = "0";
    return 0;
  }
  const std::vector<CString> fields = FieldsOf(g_SelfInfo.companyName + kSep + g_SelfInfo.name + kSep + *window);
  CString payload;
  for (size_t i = 0; i < fields.size(); ++i) payload += (i == 12 ? g_SelfInfo.employeeNumber : fields[i]) + kSep;
  if (m_pMainClient == nullptr) return -1;
  // The company friend the server tells next (the 2403 echo) is this one.
  m_UnitFriendAsks.Agreed(account);
  ResultTexts answer;
  WaitingRequest request = WaitingRequest::Make(m_pMainClient, MSG_USER_UNITFRIENDAGREE, payload.GetString(),
                                       payload.GetLength(), {MSG_USER_UNITFRIENDRESULT});
  request.receiverAccount = account;
  request.receiverId = user_id::ToHeader(std::strtoll(idText.GetString(), nullptr, 10));
  if (request.Run(m_Answers.contactOp, &answer) != 0) {
    m_UnitFriendAsks.TakeAgreed(account);
    // Not agreed after all: the request can still be answered.
    KeepUnitFriendRequestAnswerable(key);
    result->Empty();
    return -1;
  }
  m_OpenUnitFriendAnswers.erase(key);
  answered();
  *result = answer.empty() ? CString() : answer.back();
  if (*result == "-1") m_UnitFriendAsks.TakeAgreed(account);  // the server had no such request
  return 0;
}

void CMainWnd::OnAddUnitFriendAnswer(CString& body, CString&, __int64&) {
  const std::vector<CString> fields = FieldsOf(body);
  const CString last = fields.empty() ? CString() : fields.back();
  SetContactOpResult(MSG_USER_UNITFRIENDRESULT, &last);
}

void CMainWnd::OnUnitFriendRefused(CString& body, CString& account, __int64& id, int flag) {
  // The requests under way are the user-interface thread's.
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), live = flag == 0] {
    TakeUnitFriendRefusal(body, account, id, live);
  });
}

bool CMainWnd::TakeUnitFriendRefusal(const CString& body, const CString& account, LONGLONG id, bool live) {
  // The company answered: the user's request ends. A live refusal answers
  // a request he sent (in this run or an earlier one), or nothing; a
  // replayed one may answer a request sent from another machine of his,
  // and changes nothing else.
  if (!m_UnitFriendAsks.TakeSent(account) && live) {
    std::fprintf(stderr, "unit friend refusal: from a company the user did not ask; not shown\n");
    std::fflush(stderr);
    return false;
  }
  const std::vector<CString> fields = FieldsOf(body);
  const UnitFriendPeer peer = UnitFriendPeer::Of(account, id, At(fields, 1), At(fields, 2));
  const CString text = peer.company + GBK("下") + peer.name + GBK("拒绝添加你为单位好友");
  QueueFriendNotice(account, IdText(id), text, text, 6, live, live, nullptr);
  return true;
}

void CMainWnd::OnUnitFriendAgreed(CString& body, CString& account, __int64& id, int flag) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id), live = flag == 0] {
    TakeUnitFriendAgreement(body, account, id, live);
  });
}

bool CMainWnd::TakeUnitFriendAgreement(const CString& body, const CString& account, LONGLONG id, bool live) {
  // An agreement answers a request the user sent, in this run or an
  // earlier one (its 2403 ends it); a replayed one also a company the
  // server's list at this sign-in holds as a company friend, which ends
  // the request (no 2403 is replayed: the list brought the company).
  const bool listed = !live && IsCompanyFriend(account);
  if (!(m_UnitFriendAsks.HasSent(account) || listed)) {
    std::fprintf(stderr, "unit friend agreement: from a company the user did not ask; not shown\n");
    std::fflush(stderr);
    return false;
  }
  if (listed) m_UnitFriendAsks.TakeSent(account);
  const std::vector<CString> fields = FieldsOf(body);
  const UnitFriendPeer peer = UnitFriendPeer::Of(account, id, At(fields, 1), At(fields, 2));
  const CString text = peer.company + GBK("下") + peer.name + GBK("同意添加你为单位好友");
  const CString key = account + "?" + IdText(id);
  // The tray flashes only where the partner panel shows unit friends.
  QueueFriendNotice(account, IdText(id), key, text, 5, live, live, std::make_unique<CString>(key),
                    /*flash=*/m_Panels.PartnerPanel() != nullptr);
  return true;
}

void CMainWnd::OnUnitFriendAdded(CString& body, CString& account, __int64& id, CString&, __int64&) {
  // The company friends and the partner panel change on the user-interface
  // thread, so a repeated 2403 finds the company already there.
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] { DoUnitFriendAdded(body, account, id); });
}

void CMainWnd::DoUnitFriendAdded(const CString& body, const CString& account, LONGLONG id) {
  // The company friend goes to the partner panel, which lists and stores
  // it; without the panel it is kept in g_CompanyFriends all the same, so
  // that a repeated 2403 finds it there (until a 2412 from the company
  // takes it out).
  CBusinessFriendWnd* panel = m_Panels.PartnerPanel();
  auto keepCompany = [panel](const CString& name, const CString& enterprise, const CString& unused,
                             const CString& group, LONGLONG companyId, const CString& relation) {
    if (panel != nullptr) {
      panel->AddCompanyFriend(name, enterprise, unused, group, companyId, relation);
    } else {
      auto record = CBusinessFriendWnd::NewCompanyFriend(name, enterprise, group, companyId, relation);
      SectionGuard hold(g_ContactListsLock);
      g_CompanyFriends.push_back(record.release());  // the list owns its records
    }
  };
  // The adding side's echo comes from the user himself.
  const bool adding = account == g_SelfInfo.account && user_id::Same(id, g_SelfInfo.userId);
  const int rowEnd = body.Find(kRowSeparator);
  if (adding && rowEnd < 0) return;  // no company, no contact persons
  const CString partA = adding ? body.Left(rowEnd) : body;
  const std::vector<CString> a = FieldsOf(partA);
  const CString company = adding ? At(a, 3) : account;
  if (company.IsEmpty()) return;
  // The company friend is kept under its company's id and its own (the
  // contact persons' binding): one that is no id would be a company 0
  // nobody is, or land on another's rows.
  for (const size_t n : {adding ? size_t{8} : size_t{10}, size_t{14}}) {
    if (user_id::IsIdText(At(a, n))) continue;
    std::fprintf(stderr, "unit friend added: field %zu is no id; not stored\n", n);
    std::fflush(stderr);
    return;
  }
  if (IsCompanyFriend(company)) return;
  if (!(adding ? m_UnitFriendAsks.TakeAgreed(company) : m_UnitFriendAsks.TakeSent(company))) {
    std::fprintf(stderr, "unit friend added: no request under way with that company; not stored\n");
    std::fflush(stderr);
    return;
  }
  if (adding) {
    ReplyTable table;
    CString partB = body.Mid(rowEnd + kRowSeparatorLength);
    table.Parse(partB);
    CString keys;
    std::vector<PartnerContactInfo*> added;
    int noIds = 0;
    for (int r = 0; r < table.GetSize(); ++r) {
      const ReplyRow& row = table.GetRow(r);
      auto field = [&row](size_t n) { return n >= 1 && n <= row.size() ? row[n - 1] : CString(); };
      // A contact person is bound and stored under his id.
      if (!user_id::IsIdText(field(1))) {
        ++noIds;
        continue;
      }
      Run(SO_InsertBindPerid, {At(a, 8), field(1), At(a, 4), field(5), field(6), company, At(a, 11), field(8),
                               field(7), At(a, 14)});
      auto* contact = new PartnerContactInfo;
      contact->personId = std::strtoll(field(1).GetString(), nullptr, 10);
      added.push_back(contact);
      if (company != g_SelfInfo.account) {
        const CString key = GetUserChgDateKey(field(1), company, CString(), CString(), CString());
        if (!key.IsEmpty()) keys += key + kSep;
      }
    }
    {
      SectionGuard hold(g_ContactListsLock);
      std::list<PartnerContactInfo*>*& contacts = g_PartnerContacts[company];
      if (contacts == nullptr) contacts = new std::list<PartnerContactInfo*>;
      contacts->insert(contacts->end(), added.begin(), added.end());
    }
    if (noIds > 0) {
      std::fprintf(stderr, "unit friend added: %d contact person(s) whose id is no id; not stored\n", noIds);
      std::fflush(stderr);
    }
    if (keys.GetLength() >= kFieldSeparatorLength) keys = keys.Left(keys.GetLength() - kFieldSeparatorLength);
    own_packets::SendText(GetSecondaryClient(), MSG_USER_GETCONTACTDATA, keys);
    keepCompany(At(a, 11), company, At(a, 4), At(a, 5), user_id::FromText(At(a, 8)), At(a, 14));
    const CString text = GBK("添加单位好友[") + At(a, 11) + GBK("]成功!");
    // The notice's peer: the added company, by its id (the receiver of the
    // echo is the user himself).
    const CString peerId = At(a, 8);
    const CString key = company + "?" + peerId;
    QueueFriendNotice(company, peerId, key, text, 5, true, false, std::make_unique<CString>(key));
    return;
  }
  // In the partner panel the adding company goes into the usual
  // customers' group when the user has one.
  CString group = At(a, 5);
  if (panel != nullptr) {
    for (const define_by_wmk::BusinessGroupInfo* partnerGroup : ListedCopy(g_BusinessGroups)) {
      if (partnerGroup->name != GBK("常用客户分组")) continue;
      group = IdText(partnerGroup->groupId);
      break;
    }
  }
  keepCompany(At(a, 1), account, At(a, 4), group, user_id::FromText(At(a, 10)), At(a, 14));
  Run(SO_InsertBindPerid, {At(a, 10), IdText(id), At(a, 4), At(a, 9), At(a, 2), account, At(a, 1), "1", At(a, 12),
                           At(a, 14)});
  // Named as the store knows the adding user's company, when it does.
  const CString adder = UnitFriendPeer::Of(account, id, At(a, 1), At(a, 2)).company;
  const CString text = GBK("您被[") + adder + GBK("]添加为单位好友!");
  const CString key = account + "?" + IdText(id);
  QueueFriendNotice(account, IdText(id), key, text, 5, true, false, std::make_unique<CString>(key));
}
