// One client of the chat benchmark, run in a process of its own (the client
// keeps its user in process globals): the login dialog signs in against the
// test messaging server and shows the program's main window; then
//
//   RunReceiver: opens the chat window with the sender, watches it (the
//   moment each text shows and each chat-log row is written go to the
//   board), tells the board it is ready, and runs until every text has
//   shown and every row is written;
//   RunSender: waits for the receiver, opens its chat window with him and
//   types and sends the texts there: first `latencyCount` one at a time,
//   each once the one before has shown at the receiver, then `burstCount`
//   back to back.
//
// Both write their findings on standard output, one fact a line:
//   t <point> <ms>      moments after the login button was pressed
//                       (main_shown, lists_written)
//   rows <n>            the chat-log rows of benchmark texts in the store
//   items <n>           the entries the chat window's history holds
//   rows_done <ns>      (receiver) the steady-clock time the last row was
//                       written
//   mem <start> <peak> <now>   resident kB
//   result ok | result failed
//   why <text>          what failed
#pragma once

#include <cstdint>
#include <string>

namespace chat_bench {

struct ClientOptions {
  std::string folder;  // the program folder (made by the client, removed by the driver)
  std::string board;   // the board file
  uint16_t port = 0;   // the test messaging server's
  // Both clients are colleagues: one boss number and edition suffix.
  std::string boss, suffix, employee, password;
  int64_t peerId = 0;  // the other client's user id
  int latencyCount = 0;
  int burstCount = 0;
};

int RunReceiver(const ClientOptions& options);
int RunSender(const ClientOptions& options);

}  // namespace chat_bench
