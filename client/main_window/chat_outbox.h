// ChatOutbox: the texts the main link took (person, trade and group texts),
// and the offers of offline files (2436) taken or not, whose arrival the
// server's transport has not acknowledged yet. A link
// found lost later lost them with it, although the chat window shows them
// and the log files them as sent: once the user is signed in again they go
// again, in the order they were first sent, so each one reaches its
// receiver. Acknowledged texts are forgotten as new ones come.
//
// Any thread (texts are sent on the user-interface thread, automatic
// replies on the receive-dispatch thread); guarded by its own lock.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/server_link.h"

class ChatOutbox {
 public:
  // Keeps one packed packet with the receipt of its send (a null receipt:
  // not sent yet); forgets the packets acknowledged meanwhile.
  void Keep(std::shared_ptr<SendReceipt> receipt, std::string wire);
  // The packets not acknowledged, oldest first; the outbox forgets them.
  std::vector<std::string> TakeUnacknowledged();
  // How many it keeps now (for tests).
  size_t Size();

 private:
  struct Kept {
    std::shared_ptr<SendReceipt> receipt;
    std::string wire;
  };
  static bool Acknowledged(const Kept& kept) { return kept.receipt != nullptr && kept.receipt->acknowledged.load(); }

  std::mutex lock_;
  std::deque<Kept> kept_;  // GUARDED_BY(lock_)
};
