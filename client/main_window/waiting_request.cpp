/*
 * Sends one request and holds the caller until an answer arrives or the time runs out. Make fills
 * in the fields, and Run then drives the slot through Begin, Send, Wait and End.
 */
#include "client/main_window/waiting_request.h"

#include <utility>

#include "client/main_window/own_packets.h"
#include "client/main_window/waiting_answers.h"
#include "client/session/client_globals.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/settings.h"

WaitingRequest WaitingRequest::Make(IServerLink* link, WORD code, const char* body, int bodyLength,
                                    std::vector<WORD> answerCodes) {
  WaitingRequest request;
  request.link = link;
  request.code = code;
  // Only the pointer is kept, so the bytes must stay alive until Run has returned.
  request.body = body;
  request.bodyLength = bodyLength;
  request.answerCodes = std::move(answerCodes);
  return request;
}

template <class Result>
int WaitingRequest::Run(PendingAnswer<Result>& slot, Result* result) const {
  // The wait is open (and its event reset) before the packet goes, so an
  // answer that comes at once is not lost.
  slot.Begin(result, answerCodes);
  if (timedOut != nullptr) *timedOut = false;
  if (!own_packets::Send(link, code, body, bodyLength, receiverAccount, receiverId)) {
    // The opened wait is closed on this path too; timedOut stays false, which tells a failed send
    // from a time-out.
    slot.End();
    return -1;
  }
  if (disableApplication) g_YarrickMgr.EnableApplication(false);
  slot.Wait(platform::settings::TimeoutMs(timeoutName, defaultTimeoutMs));
  if (disableApplication) g_YarrickMgr.EnableApplication(true);
  if (slot.End()) return 0;
  if (timedOut != nullptr) *timedOut = true;
  return -1;
}

// The template's body is visible only here, so a slot with another result type needs its own line.
template int WaitingRequest::Run(PendingAnswer<ResultTexts>&, ResultTexts*) const;
template int WaitingRequest::Run(PendingAnswer<ResultRows>&, ResultRows*) const;
template int WaitingRequest::Run(PendingAnswer<NoResult>&, NoResult*) const;
template int WaitingRequest::Run(PendingAnswer<MediaUserIdsWait>&, MediaUserIdsWait*) const;
