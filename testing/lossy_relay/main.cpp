// lossy_relay: forwards UDP datagrams between clients and one target on
// loopback, dropping, duplicating, reordering and delaying them at given
// rates with a given seed. See --help.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "testing/lossy_relay/lossy_relay.h"

namespace {

// Printed as plain data, not as a format string, so the percent sign in it needs no escaping. The
// defaults named here repeat those of Impairment and RelayOptions and have to be changed together
// with them.
const char kHelp[] =
    "usage: lossy_relay --target [HOST:]PORT [options]\n"
    "\n"
    "Clients send to the relay's port; each client's datagrams go to the target\n"
    "from a relay socket of its own, and the target's answers go back to it.\n"
    "The first line on standard output is \"listening HOST:PORT\" once bound.\n"
    "\n"
    "  --listen [HOST:]PORT   where clients send to (default 127.0.0.1:0, any free port)\n"
    "  --target [HOST:]PORT   where datagrams go (host default 127.0.0.1)\n"
    "  --seed N               seed of every decision (default 1); the same seed and the\n"
    "                         same datagrams give the same drops, copies and orders\n"
    "  --loss R               rate of dropped datagrams\n"
    "  --duplicate R          rate of datagrams sent twice\n"
    "  --reorder R            rate of datagrams held back behind later ones\n"
    "  --reorder-gap N        later datagrams that overtake a held one (default 3)\n"
    "  --reorder-max-ms MS    a held datagram leaves after this long at most (default 20)\n"
    "  --delay R              rate of datagrams delayed by --delay-ms\n"
    "  --delay-ms MS          extra delay of those (default 0)\n"
    "  --latency-ms MS        delay added to every datagram (default 0)\n"
    "  --up-OPTION VALUE      one of the options above for client->target only\n"
    "  --down-OPTION VALUE    ... for target->client only\n"
    "  --duration S           stop after S seconds (default: run until SIGINT/SIGTERM)\n"
    "  --stats                print the counters on standard output at the end\n"
    "  SIGUSR1 cuts the line (every datagram either way is dropped) until SIGUSR2\n"
    "  mends it; each prints \"cut\" or \"mended\" on standard output.\n"
    "  --help                 this text\n"
    "\n"
    "A rate R is a fraction (0.05) or a percentage (5%). Without --up-/--down-\n"
    "an option applies to both directions.\n";

// Accepts a fraction or a percentage: "0.05" and "5%" both give 0.05, while "150%" becomes 1.5 and
// is refused. On failure *out keeps its old value.
bool ParseRate(const char* text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // strtod leaves end at the start when it finds no number, as with an empty argument or a bare
  // "%".
  if (end == text) return false;
  if (*end == '%') {
    v /= 100;
    ++end;
  }
  if (*end != '\0' || v < 0 || v > 1) return false;
  *out = v;
  return true;
}

bool ParseUnsigned(const char* text, uint64_t max, uint64_t* out) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale value would
  // reject good input.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // The minus sign is tested because strtoull accepts it and wraps: "-1" would otherwise pass as
  // the largest 64-bit value.
  if (end == text || *end != '\0' || errno != 0 || v > max || text[0] == '-') return false;
  *out = v;
  return true;
}

bool ParseHostPort(const char* text, std::string* host, uint16_t* port) {
  std::string_view s(text);
  const size_t colon = s.rfind(':');
  std::string p(s);
  if (colon != std::string_view::npos) {
    *host = std::string(s.substr(0, colon));
    p = std::string(s.substr(colon + 1));
  }
  uint64_t v = 0;
  if (!ParseUnsigned(p.c_str(), 65535, &v)) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// Applies one impairment option (name without --, --up- or --down-) to imp.
bool ApplyImpairment(std::string_view name, const char* value, lossy_relay::Impairment* imp) {
  uint64_t n = 0;
  if (name == "loss") return ParseRate(value, &imp->loss);
  if (name == "duplicate") return ParseRate(value, &imp->duplicate);
  if (name == "reorder") return ParseRate(value, &imp->reorder);
  if (name == "delay") return ParseRate(value, &imp->delay);
  // Picks the integer field the name stands for; null means the name is unknown, which is reported
  // like a bad value.
  uint32_t* field = name == "reorder-gap"      ? &imp->reorder_gap
                    : name == "reorder-max-ms" ? &imp->reorder_max_ms
                    : name == "delay-ms"       ? &imp->delay_ms
                    : name == "latency-ms"     ? &imp->latency_ms
                                               : nullptr;
  // The limit of 3600000 is one hour for the millisecond options and applies to the gap count too.
  // It fits in 32 bits, so the cast below loses nothing.
  if (field == nullptr || !ParseUnsigned(value, 3600000, &n)) return false;
  *field = static_cast<uint32_t>(n);
  return true;
}

void PrintCounters(const char* name, const lossy_relay::Counters& c) {
  std::printf("%s received=%llu dropped=%llu duplicated=%llu reordered=%llu delayed=%llu sent=%llu\n",
              name, static_cast<unsigned long long>(c.received),
              static_cast<unsigned long long>(c.dropped),
              static_cast<unsigned long long>(c.duplicated),
              static_cast<unsigned long long>(c.reordered),
              static_cast<unsigned long long>(c.delayed), static_cast<unsigned long long>(c.sent));
}

// Returns the exit status for a bad command line, 2, so main can return it directly; a relay that
// cannot start gives 1. The text goes to standard error and leaves standard output to the lines a
// script reads.
int Usage(const char* problem) {
  std::fprintf(stderr, "lossy_relay: %s\n%s", problem, kHelp);
  return 2;
}

}  // namespace

// Parses the options, blocks the signals, starts the relay, then waits on this thread for signals
// or the end of the duration while the relay's worker forwards. The duration is kept here and not
// passed on, so the relay's own duration_ms stays 0.
int main(int argc, char** argv) {
  lossy_relay::RelayOptions options;
  uint64_t duration_s = 0;
  bool stats = false;
  bool have_target = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--stats") {
      stats = true;
      continue;
    }
    // From here on each option takes a value, so one in last place, such as a trailing --loss, is
    // refused before argv is read past its end.
    if (arg.substr(0, 2) != "--" || i + 1 >= argc) {
      return Usage(("unknown or incomplete option " + std::string(arg)).c_str());
    }
    const char* value = argv[++i];
    std::string_view name = arg.substr(2);
    bool ok = false;
    if (name == "listen") {
      ok = ParseHostPort(value, &options.listen_host, &options.listen_port);
    } else if (name == "target") {
      // Sets have_target as well, which the check after the loop uses to tell a missing target
      // from a given one.
      ok = have_target = ParseHostPort(value, &options.target_host, &options.target_port);
    } else if (name == "seed") {
      ok = ParseUnsigned(value, UINT64_MAX, &options.seed);
    } else if (name == "duration") {
      // The limit is 365 days in seconds.
      ok = ParseUnsigned(value, 86400 * 365, &duration_s);
    } else if (name.substr(0, 3) == "up-") {
      // "--up-reorder-gap 5" arrives as "up-reorder-gap"; cutting three characters leaves the name
      // ApplyImpairment knows.
      ok = ApplyImpairment(name.substr(3), value, &options.up);
    } else if (name.substr(0, 5) == "down-") {
      ok = ApplyImpairment(name.substr(5), value, &options.down);
    } else {
      // Options apply in the order given, and later ones win: "--latency-ms 10 --down-latency-ms
      // 50" gives 10 up and 50 down, while the reverse order gives 10 for both. Unknown names also
      // end up here and fail.
      ok = ApplyImpairment(name, value, &options.up) && ApplyImpairment(name, value, &options.down);
    }
    if (!ok) return Usage(("bad value for " + std::string(arg) + ": " + value).c_str());
  }
  if (!have_target || options.target_port == 0) return Usage("--target is required");

  // SIGINT and SIGTERM (the end) and SIGUSR1 and SIGUSR2 (an outage and its
  // end) are taken synchronously below; block them before the worker starts
  // so it inherits the mask.
  sigset_t taken_signals;
  sigemptyset(&taken_signals);
  for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&taken_signals, sig);
  // A blocked signal stays pending until the loop below takes it. Unblocked, the default action of
  // any of these four would end the process before the counters are printed.
  pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr);

  std::string error;
  auto relay = lossy_relay::LossyRelay::Start(options, &error);
  if (!relay) {
    std::fprintf(stderr, "lossy_relay: %s\n", error.c_str());
    return 1;
  }
  // The port comes from the relay and not from the options, where it may be 0 for any free port.
  std::printf("listening %s:%u\n", options.listen_host.c_str(), relay->port());
  // Standard output is fully buffered when it is a pipe, so without the flush a program waiting
  // for this line would not see it.
  std::fflush(stdout);

  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  // A fixed end time on the monotonic clock, so cut and mend signals do not extend the run.
  end.tv_sec += static_cast<time_t>(duration_s);
  for (;;) {
    int sig = 0;
    if (duration_s > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond difference may be negative, and the sum corrects it: from 8.9 s to 10.2 s
      // is 2 s minus 0.7 s, or 1300000000 ns, split below into 1 s and 300000000 ns.
      long long left_ns = (end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
      if (left_ns <= 0) break;
      const timespec left{static_cast<time_t>(left_ns / 1000000000LL), static_cast<long>(left_ns % 1000000000LL)};
      sig = sigtimedwait(&taken_signals, nullptr, &left);
      if (sig < 0) {
        // Interrupted by a signal outside the set: go round and compute the remaining time again.
        if (errno == EINTR) continue;
        break;  // the duration is over
      }
    } else if (sigwait(&taken_signals, &sig) != 0) {
      continue;
    }
    // What remains is SIGINT or SIGTERM, which both end the run in the normal way.
    if (sig != SIGUSR1 && sig != SIGUSR2) break;
    relay->Cut(sig == SIGUSR1);
    std::printf(sig == SIGUSR1 ? "cut\n" : "mended\n");
    std::fflush(stdout);
  }
  // The counters are read after this join, so they are final and nothing is still being forwarded.
  relay->Stop();
  if (stats) {
    const lossy_relay::RelayStats st = relay->Stats();
    PrintCounters("up", st.up);
    PrintCounters("down", st.down);
    std::printf("sessions=%d ignored=%llu send_failures=%llu kernel_drops=%llu cut=%llu\n", st.sessions,
                static_cast<unsigned long long>(st.ignored),
                static_cast<unsigned long long>(st.send_failures),
                static_cast<unsigned long long>(st.kernel_drops), static_cast<unsigned long long>(st.cut));
  }
  return 0;
}
