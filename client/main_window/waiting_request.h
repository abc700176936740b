// WaitingRequest: one request the user-interface thread sends and then
// waits for: its link, code and body, its receiver, the answer codes that
// end it, its wait (time-out setting name and default) and whether the
// application is disabled meanwhile. Run opens the wait of its slot, sends,
// waits (a pumping wait), closes the wait.
#pragma once

#include <vector>

#include "client/main_window/pending_answer.h"
#include "platform/afx.h"

class IServerLink;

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
  bool* timedOut = nullptr;  // when given: set to whether the packet went and no answer came in time

  // A request of code with the body on link, answered by answerCodes, with
  // the normal wait (main_wnd_request, 20 s) and the application disabled.
  static WaitingRequest Make(IServerLink* link, WORD code, const char* body, int bodyLength,
                             std::vector<WORD> answerCodes);
  // Runs the request on `slot`, whose wait the answer fills into `result`.
  // 0 answered, -1 otherwise (nothing could be sent: no link, or the link
  // did not take the packet; time-out). Instantiated for the slots of
  // WaitingAnswers.
  template <class Result>
  int Run(PendingAnswer<Result>& slot, Result* result) const;
};
