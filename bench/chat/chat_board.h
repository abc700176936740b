// ChatBoard: what the chat benchmark's two clients and its driver share, a
// file mapped into all three processes. Times are steady-clock nanoseconds
// (CLOCK_MONOTONIC, one clock for every process of the machine); a zero
// time is a moment not reached. Message i is the text "BENCH#<i> ...".
//
//   receiverReady  kReady once the receiver's chat window with the sender
//                  is open and watched; kGaveUp when the receiver failed
//                  before
//   shown          how many texts the receiver's chat window has shown
//   Per message i:
//   sendCall       the sender hands the typed text to its chat window
//                  (BaseEstrivel::SendTypedText is called)
//   sendReturn     that call has returned (packet sent, row written, own
//                  copy shown)
//   senderRow      how long the sender's chat-log row took (ns)
//   atServer       the test messaging server has the text (its rules are
//                  asked for the answer; the relay follows)
//   arrived        the receiver's main window takes the text from its
//                  receive-dispatch thread (WM_CHAT_MSG_ARRIVED)
//   shownAt        the receiver's chat window has shown it
//   receiverRow    the receiver's chat-log row is written
//   receiverRowNs  how long that row took (ns)
// The floor, after the chat (transport_floor.h):
//   floorPort      the receiver's floor connection's port (kNoFloor: none)
//   floorReceived  how many floor messages have arrived
//   floorDone      set by the sender once it has sent the last one
//   floorSent / floorArrived   per floor message i
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace chat_bench {

struct ChatBoard {
  static constexpr uint32_t kMaxMessages = 100000;
  static constexpr uint32_t kReady = 1;
  static constexpr uint32_t kGaveUp = 2;
  static constexpr uint32_t kNoFloor = 0xFFFFFFFF;

  std::atomic<uint32_t> receiverReady;
  std::atomic<uint32_t> shown;
  int64_t sendCall[kMaxMessages];
  int64_t sendReturn[kMaxMessages];
  int64_t senderRow[kMaxMessages];
  int64_t atServer[kMaxMessages];
  int64_t arrived[kMaxMessages];
  int64_t shownAt[kMaxMessages];
  int64_t receiverRow[kMaxMessages];
  int64_t receiverRowNs[kMaxMessages];
  std::atomic<uint32_t> floorPort;
  std::atomic<uint32_t> floorReceived;
  std::atomic<uint32_t> floorDone;
  int64_t floorSent[kMaxMessages];
  int64_t floorArrived[kMaxMessages];
};

// Maps the board file (made and zeroed when `create`); null on failure. The
// mapping lives until the process ends.
ChatBoard* MapBoard(const std::string& path, bool create);

// Steady-clock nanoseconds now.
int64_t NowNs();

// The number of a benchmark text ("BENCH#<i>" anywhere in it); -1 for none
// or one out of range.
int MessageNumber(const char* text);

}  // namespace chat_bench
