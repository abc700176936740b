/*
 * Keeps one responder per command code under a single lock and turns each request into its
 * replies. RepliesFor takes a copy from Rule and calls it once the lock is released, and LinkEnded
 * does likewise with its handler. So a responder may change the script, even its own rule, without
 * deadlock on the non-recursive mutex.
 */
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

Responder EchoResponder() {
  return [](const ReceivedPacket& request) {
    Reply echo(request.command, request.body);
    echo.param = request.param;
    echo.fromAccount = request.fromAccount;
    echo.fromUserId = request.fromUserId;
    echo.toAccount = request.toAccount;
    echo.toUserId = request.toUserId;
    return std::vector<Reply>{echo};
  };
}

void MessagingScript::Answer(WORD code, std::vector<Reply> replies) {
  // The closure owns the list and returns a copy, so the rule can answer repeatedly.
  Answer(code, [replies = std::move(replies)](const ReceivedPacket&) { return replies; });
}

void MessagingScript::Answer(WORD code, Responder responder) {
  std::lock_guard<std::mutex> hold(lock_);
  rules_[code] = std::move(responder);
}

void MessagingScript::Silence(WORD code) {
  std::lock_guard<std::mutex> hold(lock_);
  // The empty entry must stay in the map: Rule finds it and returns it, whereas an erased code
  // would fall through to default_.
  rules_[code] = nullptr;
}

void MessagingScript::SetDefault(Responder responder) {
  std::lock_guard<std::mutex> hold(lock_);
  default_ = std::move(responder);
}

void MessagingScript::RefuseConnections(bool refuse) {
  std::lock_guard<std::mutex> hold(lock_);
  refuse_ = refuse;
}

void MessagingScript::OnLinkEnd(LinkEndHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  linkEnd_ = std::move(handler);
}

std::vector<Reply> MessagingScript::LinkEnded(int link) const {
  LinkEndHandler handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handler = linkEnd_;
  }
  return handler ? handler(link) : std::vector<Reply>{};
}

bool MessagingScript::Refuses() const {
  std::lock_guard<std::mutex> hold(lock_);
  return refuse_;
}

Responder MessagingScript::Rule(WORD code) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto rule = rules_.find(code);
  // A copy, so a rule wrapping it keeps the old responder after being stored under the same code.
  return rule != rules_.end() ? rule->second : default_;
}

std::vector<Reply> MessagingScript::RepliesFor(const ReceivedPacket& request) const {
  const Responder responder = Rule(request.command);
  return responder ? responder(request) : std::vector<Reply>{};
}

}  // namespace msgserver
