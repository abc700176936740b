// PictureOutbox: the chat pictures sent on the second link (2057, 2061)
// whose arrival the server's transport has not acknowledged yet, and those
// the link did not take at all. A second link lost with them, or closed for
// its sign-in again after the main link's loss, lost them with it, while
// their texts go again from the chat outbox: once the second link is signed
// in again they go again, in the order they were first sent, until one is
// taken.
//
// What is kept is small: the packet's head (its code, receiver and the
// body before the picture's bytes) and the path of the sender's own copy in
// the picture folder, which is read again for each send. A copy that is
// gone or has grown too large by then is dropped. Each peer (person key or
// group key) keeps at most kPerPeer pictures; past that its oldest goes, and
// no other peer's.
//
// Any thread (pictures are sent on the user-interface thread, sent again on
// the reconnect thread); guarded by its own lock.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/server_link.h"
#include "platform/afx.h"

class PictureOutbox {
 public:
  static constexpr size_t kPerPeer = 32;

  struct Picture {
    CString peer;  // the person or group it went to (its key)
    WORD code = 0;
    std::string head;  // the body up to the picture's bytes
    CString receiverAccount;
    LONG receiverId = -1;
    CString copy;  // the sender's copy, '\' form
  };

  // Keeps one picture with the receipt of its send (null: not taken);
  // forgets the pictures acknowledged meanwhile.
  void Keep(std::shared_ptr<SendReceipt> receipt, Picture picture);
  // The pictures not acknowledged, oldest first; the outbox forgets them.
  std::vector<Picture> TakeUnacknowledged();
  // How many it keeps now (for tests).
  size_t Size();

 private:
  struct Kept {
    std::shared_ptr<SendReceipt> receipt;
    Picture picture;
  };
  static bool Acknowledged(const Kept& kept) { return kept.receipt != nullptr && kept.receipt->acknowledged.load(); }
  void ForgetAcknowledged();  // with lock_ held

  std::mutex lock_;
  std::deque<Kept> kept_;  // GUARDED_BY(lock_)
};
