// The requests that wait for the user's answer: friend and unit-friend
// requests, invitations to groups and applications to his groups. Each is
// kept in his answer book (answer_book.h) as it came, from its arrival
// (live or replayed) until he answers it, so that one he has not answered
// when his client ends is not lost: at the first offline replay of his
// next sign-in each is taken again through its handler, which shows it as
// a notice with its pop-up (no second log row). One its handler no longer
// takes (the group's owner or manager he was no more, a sender nobody can
// name) ends.
//
// A request's notice is queued once: while a notice of the same symbol and
// kind waits (the request is the same text from the same sender, kept and
// replayed again, or sent again), nothing more is queued, so a request is
// never shown twice.
//
// A request kept from an earlier run pops up whichever way it comes first
// at the sign-in, shown again from the book or replayed by the server.
//
// Threads: QueueRequestNotice on any thread (its lock keeps the look and
// the queuing together); ShowWaitingRequests on the user-interface thread,
// where the group handlers run.
#include <memory>
#include <utility>

#include "client/main_window/main_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"

bool CMainWnd::QueueRequestNotice(const CString& symbol, define_by_wmk::ChatMsg msg, const CString& title,
                                  bool popup, const NoticeFrom& from, std::unique_ptr<CString> attached) {
  if (m_pMsgBoxManage == nullptr) return false;
  SectionGuard hold(m_RequestNoticesLock);
  if (m_pMsgBoxManage->GetOneMsgBySymbol(symbol, define_by_wmk::AtoiText(msg.kind))) return false;
  if (attached != nullptr) msg.extra = m_Attachments.Put(std::move(attached), from.sender);
  m_pMsgBoxManage->CreateMsgBox(symbol, msg, title, popup, from);
  return true;
}

void CMainWnd::ShowWaitingRequests() {
  using Kind = AnswerBook::Kind;
  for (const AnswerBook::Request& request : m_AnswerBook.Waiting()) {
    bool shown = false;
    switch (request.kind) {
      case Kind::kFriendRequest:
        shown = TakeFriendRequest(request.text, request.account, request.id, RequestArrival::kKept);
        break;
      case Kind::kUnitFriendRequest:
        shown = TakeUnitFriendRequest(request.text, request.account, request.id, RequestArrival::kKept);
        break;
      case Kind::kGroupInvitation:
        shown = DoGroupInvitation(request.text, request.account, request.id, false, true);
        break;
      case Kind::kGroupApplication:
        shown = DoJoinGroupRequest(request.text, request.account, request.id, RequestArrival::kKept);
        break;
    }
    if (!shown) m_AnswerBook.End(request.kind, request.account, request.id, request.subject, request.text);
  }
}
