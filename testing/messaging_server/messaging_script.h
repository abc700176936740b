// MessagingScript: what the test messaging server answers. A test (or, later,
// the demo's company data) fills it with rules per command code:
//
//   script.Answer(2424, {Reply(2424, body)});           fixed answers
//   script.Answer(6, [](const ReceivedPacket& p) {...}); computed answers
//   script.Echo(100);                                    the packet back as sent
//   script.Silence(58);                                  nothing (the default)
//   script.SetDefault(EchoResponder());                  codes without a rule
//   script.RefuseConnections(true);                      handshakes refused
//   script.Answer(14, Wrap(script.Rule(14)));            a rule around another
//
// A reply can wait before it goes (delayMs, counted from the request's
// arrival) and can end the link once it is sent (dropAfter); a reply that
// ends its link (endLink) sends nothing. Unsolicited
// pushes and dropped links on request go through the server itself
// (MessagingServer::Push, MessagingServer::DropLink).
//
// The script may change while the server runs; each request is answered by
// the rules as they stand when it arrives. Responders run on the transport's
// event threads, outside the script's lock.
//
// A server that keeps state per link learns of links that end, and may
// answer with packets for other links (each names its link):
//   script.OnLinkEnd([](int link) { return std::vector<Reply>{...}; });
// once per link, after it is down.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

namespace msgserver {

// One packet a client sent, decoded from the application packet header and
// body.
struct ReceivedPacket {
  int link = 0;  // the server's number of the link it came on (1, 2, ...)
  // Its place among every packet the server received in this run (1, 2,
  // ...); it stays when older packets leave the server's record.
  size_t number = 0;
  WORD command = 0;
  LONG param = -1;
  std::string fromAccount;  // up to the first zero byte of the field
  LONG fromUserId = -1;
  std::string toAccount;
  LONG toUserId = -1;
  std::string body;  // GBK bytes as sent
};

// One packet the server sends.
struct Reply {
  Reply() = default;
  Reply(WORD code, std::string text, DWORD delay = 0)
      : command(code), body(std::move(text)), delayMs(delay) {}

  WORD command = 0;
  std::string body;
  DWORD delayMs = 0;     // wait before sending (from the request's arrival)
  bool dropAfter = false;  // end the link once this packet has arrived
  // No packet: the link ends when this is due, as if it had broken: what
  // it had not had acknowledged, or held back, is lost (whenLost), and the
  // link-end handler runs.
  bool endLink = false;
  // The link an answer goes on: 0 the link of the request it answers;
  // another number relays it to that link (nothing goes when that link is
  // down). MessagingServer::Push names its link itself.
  int link = 0;
  // Header fields; a server's own answer carries no sender or receiver.
  LONG param = -1;
  std::string fromAccount;
  LONG fromUserId = -1;
  std::string toAccount;
  LONG toUserId = -1;
  // Called once when the packet cannot have reached its link: the link was
  // down when it was due, or ended (or the server stopped) before the
  // peer acknowledged it. A relay keeps it for the receiver's next sign-in
  // here. On a thread of the server, under its lock: it must not call the
  // server.
  std::function<void()> whenLost;
  // Asked once when the packet is due: false leaves it unsent (and not
  // lost). On a thread of the server, under its lock: it must not call the
  // server.
  std::function<bool()> sendIf;
};

using Responder = std::function<std::vector<Reply>(const ReceivedPacket&)>;
using LinkEndHandler = std::function<std::vector<Reply>(int link)>;

// Answers with the packet as it came: code, header fields and body.
Responder EchoResponder();

class MessagingScript {
 public:
  void Answer(WORD code, std::vector<Reply> replies);
  void Answer(WORD code, Responder responder);
  void Echo(WORD code) { Answer(code, EchoResponder()); }
  // Requests of code get no answer, whatever the default says.
  void Silence(WORD code);
  // The rule for codes that have none; an empty responder stays silent.
  void SetDefault(Responder responder);
  void RefuseConnections(bool refuse);
  // Called for every link that ends (dropped by either side or closed by
  // Stop), on the thread that saw it end; replaces the handler before. The
  // packets it returns go to the links they name (none once the server
  // stops).
  void OnLinkEnd(LinkEndHandler handler);

  // The rule that answers code now (the default's when it has none of
  // its own), for a rule that wraps it.
  Responder Rule(WORD code) const;

  bool Refuses() const;
  // The answers to a request by the rules as they stand now.
  std::vector<Reply> RepliesFor(const ReceivedPacket& request) const;
  // Tells the link-end handler, outside the script's lock; its packets.
  std::vector<Reply> LinkEnded(int link) const;

 private:
  mutable std::mutex lock_;
  std::map<WORD, Responder> rules_;
  Responder default_;
  LinkEndHandler linkEnd_;
  bool refuse_ = false;
};

}  // namespace msgserver
