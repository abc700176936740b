// One measured sign-in, run in a process of its own (the driver starts one
// per run, so each run's peak memory is its own). Both write their findings
// on standard output, one fact a line, for the driver to read:
//
//   RunSignIn: the test messaging server and the client in this process;
//   the login dialog signs in over loopback through the login session and
//   shows the program's main window, which signs in on the second link,
//   writes the held-back lists and runs its data sync; the run ends once
//   the data sync is done (see AfterLoginDone).
//     t <point> <ms>              moments after the login button was pressed:
//                                 lookup_sent, login_sent, main_shown,
//                                 second_login_sent, lists_written (2517
//                                 sent by the loader thread)
//     arr <code> <bytes> <ms>     a packet of the sign-in reached the client
//     arr2 <code> <bytes> <ms>    a packet reached it on the second link
//     set <code> <bytes> <ms>     the main window has handled a second-link
//                                 set (2113-2119, 2430)
//     sync <ms>                   a contact data request (2098) was sent
//     step <n> <ms>               load step n was set
//     mem <baseline> <peak> <after>   resident kB: before the press, its
//                                 high-water mark since, and after the data
//                                 sync
//     memshown <peak> <now>       the same once the main window showed
//     heap <before> <after>       kB the heap hands out, before the press
//                                 and after the data sync
//     trimmed <kb>                resident kB then, once the heap has given
//                                 back what it keeps free (malloc_trim)
//     server <bytes>              the login-time bodies the server sends
//     db <bytes>                  tnkPerson.db with its journal files
//     check <what> <value>        what the sign-in loaded
//     msg <text>                  a message box the client showed
//     result ok | result failed
//
//   RunReplay: the same bodies posted straight to the receive-dispatch
//   thread one at a time, each waited for (no server, no link).
//     h <code> <bytes> <rows> <ms> <rss_kb_added>
//     mem <baseline> <peak> <after>   as above, around the handling
//     result ok | result failed
//
// Under the driver's `perf record` (TARNEX_BENCH_PERF_FIFOS="control,ack",
// the fifos of perf's --control) RunSignIn switches the profile on at the
// press of the login button and off once all is stored (the loader's lists
// written); with TARNEX_BENCH_PERF_PHASE=sync on then and off once the data
// sync is done.
#pragma once

#include <cstdint>
#include <string>

namespace signin_bench {

struct ChildOptions {
  uint32_t seed = 1;
  std::string folder;  // the program folder (made and removed by the child)
  // The data-sync and profile-refresh threads' wait before each contact.
  uint32_t syncItemMs = 0;
};

int RunSignIn(const ChildOptions& options);
int RunReplay(const ChildOptions& options);

}  // namespace signin_bench
