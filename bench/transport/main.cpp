// bench_transport: our message connection beside ENet, UDT, kernel TCP and a
// plain UDP loop, measured in one run on this machine, printed as one table.
//
// Every scenario (one system, one workload, one loss rate) runs in a child
// process of its own: the lossy relay (a thread of the child) sits between
// the two ends when the system goes over UDP; the child's CPU time less the
// relay's is the system's, and its peak resident memory above what it had
// before the connection is the connection's.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/transport/protocol_bound.h"
#include "bench/transport/transport_under_test.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace bench_transport {
namespace {

// The defaults quoted in this text are typed by hand and have to be changed together with the
// initialisers in Options.
const char kHelp[] =
    "usage: bench_transport [options]\n"
    "\n"
    "Bulk throughput (MB/s, through the lossy relay at 0%, 1% and 5% loss each way;\n"
    "kernel TCP directly, at 0% only), round-trip time of small messages (p50 and\n"
    "p99 in microseconds, at 0% and 1% loss), CPU seconds per GB sent and peak\n"
    "memory per connection, for each system; then the ratios against ours.\n"
    "Our transport has two rows: its default settings, and the settings of a fast\n"
    "local network (tuned); beside their loss figures stands the bound that the\n"
    "protocol's own timing sets (the same engines on a simulated clock over a path\n"
    "that loses the same datagrams and costs nothing).\n"
    "\n"
    "  --mb N            bulk size in MB (default 256)\n"
    "  --message-kb N    size of each bulk message in KB (default 64)\n"
    "  --datagram N      UDP payload size every system uses (default 1024,\n"
    "                    our transport's datagram; ENet MTU, UDT MSS - 28)\n"
    "  --pings N         round trips per RTT figure (default 2000)\n"
    "  --ping-bytes N    size of each round-trip message (default 100)\n"
    "  --timeout S       limit of one scenario in seconds (default 120)\n"
    "  --seed N          seed of the relay's decisions (default 1)\n"
    "  --systems A,B     only these rows (names as printed)\n"
    "  --direct          0% figures directly on loopback, without the relay (its cost)\n"
    "  --lossless        only the 0% scenarios (quick steps while tuning)\n"
    "  --repeat N        run every scenario N times and print the medians (default 1)\n"
    "  --quick           smoke run: 4 MB, 100 round trips, 0% loss only, 20 s limit;\n"
    "                    the exit status is 1 when a scenario failed\n"
    "  --help            this text\n";

struct Options {
  uint64_t mb = 256;
  uint32_t message_kb = 64;
  uint32_t datagram = 1024;
  int pings = 2000;
  uint32_t ping_bytes = 100;
  uint32_t timeout_s = 120;
  uint64_t seed = 1;
  // Empty means that no filter was given and all systems run.
  std::set<std::string> only;
  bool direct = false;
  bool lossless = false;
  int repeat = 1;
  bool quick = false;
};

// What one child reports.
struct Outcome {
  bool ok = false;
  std::string error;
  double mbps = 0;
  bool complete = false;
  double delivered = 0;   // fraction of the bulk that arrived
  double cpu_s = 0;       // the system's CPU time (relay excluded)
  double peak_mb = 0;
  double p50 = 0, p99 = 0;
  int rtts = 0;           // completed round trips
  uint64_t relay_lost = 0;  // datagrams the relay lost beyond its settings (full socket buffers)
};

// Finds the first line that starts with key, colon included, and skips one character after it. For
// "VmRSS:" followed by a tab and "5120 kB", atof stops at the unit and gives 5120. A missing key
// gives 0.
double ReadStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::atof(line.c_str() + n + 1);
  }
  return 0;
}

// RUSAGE_SELF adds up all threads of the process, the relay's included, which is why Measure
// subtracts the relay's share.
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Nearest-rank percentile, sorting its own copy: with 5 samples and q = 0.5, ceil(2.5) - 1 gives
// index 2, the middle one. No samples give 0.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

enum class Workload { kBulk, kPing };

// Runs in the child: one scenario, measured.
Outcome Measure(TransportUnderTest* sys, Workload work, double loss, const Options& opt) {
  Outcome out;
  // Peak resident memory counts from here (clear_refs 5 resets the peak).
  std::ofstream("/proc/self/clear_refs") << "5";
  // Both baselines are taken before the relay and the connection exist, so what is measured later
  // is growth from here.
  const double rss_before_kb = ReadStatusKb("VmRSS:");
  const double cpu_before = CpuSeconds();

  std::unique_ptr<lossy_relay::LossyRelay> relay;
  std::string relay_error;
  // Called with the server's port, because the relay needs a target before it can start. The port
  // returned is the one the client connects to: the server's own when no relay is wanted,
  // otherwise the relay's, or 0 when it could not start. The relay stays in the outer variable to
  // be stopped and read after the run.
  Route route = [&](uint16_t server_port) -> uint16_t {
    if (!sys->ViaRelay() || (loss == 0 && opt.direct)) return server_port;
    lossy_relay::RelayOptions ro;
    ro.target_port = server_port;
    ro.up.loss = ro.down.loss = loss;
    ro.seed = opt.seed;
    relay = lossy_relay::LossyRelay::Start(ro, &relay_error);
    return relay ? relay->port() : 0;
  };

  std::string error;
  const uint64_t total = opt.mb << 20;
  if (work == Workload::kBulk) {
    BulkSpec run;
    run.total_bytes = total;
    run.message_bytes = opt.message_kb << 10;
    run.datagram_bytes = opt.datagram;
    run.timeout_ms = opt.timeout_s * 1000;
    run.route = route;
    BulkResult r;
    out.ok = sys->Bulk(run, &r, &error);
    // 2^28 bytes in 2 seconds give 128 MB/s; a run that left seconds at 0 reports 0 instead of
    // dividing by it.
    out.mbps = r.seconds > 0 ? static_cast<double>(r.bytes_received) / (1 << 20) / r.seconds : 0;
    out.complete = r.complete;
    out.delivered = static_cast<double>(r.bytes_received) / static_cast<double>(total);
  } else {
    PingSpec run;
    run.count = opt.pings;
    run.message_bytes = opt.ping_bytes;
    run.datagram_bytes = opt.datagram;
    run.timeout_ms = opt.timeout_s * 1000;
    run.route = route;
    PingResult r;
    out.ok = sys->PingPong(run, &r, &error);
    out.rtts = static_cast<int>(r.rtt_us.size());
    out.p50 = Percentile(r.rtt_us, 0.50);
    out.p99 = Percentile(r.rtt_us, 0.99);
  }
  double relay_cpu = 0;
  if (relay) {
    // The relay is stopped first, so that its CPU time and the process total read below cover the
    // same span and can be subtracted.
    relay->Stop();
    const lossy_relay::RelayStats st = relay->Stats();
    relay_cpu = st.cpu_seconds;
    out.relay_lost = st.kernel_drops + st.send_failures;
  } else if (sys->ViaRelay() && !relay_error.empty()) {
    // A relay that did not start is reported in place of the system's own error, which may only be
    // a consequence of port 0.
    out.ok = false;
    error = "relay: " + relay_error;
  }
  out.cpu_s = CpuSeconds() - cpu_before - relay_cpu;
  out.peak_mb = (ReadStatusKb("VmHWM:") - rss_before_kb) / 1024;
  out.error = error;
  return out;
}

// Fields are separated by blanks in the order in which Deserialize reads them. 17 significant
// digits bring each double back unchanged. The error text goes last because it may contain blanks
// itself; it must stay on one line, since the reader takes it with getline.
std::string Serialize(const Outcome& o) {
  std::ostringstream s;
  s.precision(17);
  s << o.ok << ' ' << o.mbps << ' ' << o.complete << ' ' << o.delivered << ' ' << o.cpu_s << ' ' << o.peak_mb
    << ' ' << o.p50 << ' ' << o.p99 << ' ' << o.rtts << ' ' << o.relay_lost << ' ' << o.error;
  return s.str();
}

// Returns false when a figure is missing, as with the empty text of a child that died before
// writing. By then some fields of o may be set, so the caller has to discard it.
bool Deserialize(const std::string& text, Outcome* o) {
  std::istringstream s(text);
  if (!(s >> o->ok >> o->mbps >> o->complete >> o->delivered >> o->cpu_s >> o->peak_mb >> o->p50 >> o->p99 >>
        o->rtts >> o->relay_lost)) {
    return false;
  }
  std::getline(s, o->error);
  if (!o->error.empty() && o->error[0] == ' ') o->error.erase(0, 1);
  return true;
}

// Runs one scenario in a child process; the child is killed when it overruns
// the scenario's limit by half a minute.
Outcome RunIsolated(TransportUnderTest* sys, Workload work, double loss, const Options& opt) {
  int fds[2];
  Outcome failed;
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failed.error = "pipe";
    return failed;
  }
  // Text still buffered at the fork would exist in both processes and be printed twice, as the
  // child flushes its streams too.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The child works on its own copy of sys, so nothing a run changes in the adapter reaches the
    // parent or the next run; the figures return through the pipe.
    const std::string text = Serialize(Measure(sys, work, loss, opt));
    (void)!::write(fds[1], text.data(), text.size());
    std::fflush(nullptr);
    _exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    failed.error = "fork";
    return failed;
  }
  std::string text;
  const double deadline = NowUs() + (opt.timeout_s + 30) * 1e6;
  bool hung = false;
  for (;;) {
    // The time left is worked out anew on each pass, so the limit holds for the whole child and
    // not per read.
    const double left_ms = (deadline - NowUs()) / 1000;
    pollfd p{fds[0], POLLIN, 0};
    if (left_ms <= 0 || ::poll(&p, 1, static_cast<int>(left_ms)) == 0) {
      hung = true;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof(buf));
    // The parent has closed its own write end, so a read of 0 means that the child has ended or
    // closed the pipe.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // The kill has to come before waitpid, which would otherwise block on a child that does not end.
  if (hung) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome out;
  if (hung) {
    out.error = "did not end; killed";
  } else if (!Deserialize(text, &out)) {
    // A fresh Outcome drops fields a partial parse may have filled. A child ended by signal 11 is
    // reported as "died of signal 11".
    out = Outcome();
    out.error = WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status)) : "no result";
  }
  return out;
}

// The protocol's bound for one loss rate, computed in a child process (the
// model runs the engines on a simulated clock); 0 when it failed.
double RunBoundIsolated(double loss, bool tuned, const Options& opt) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    BoundSetup setup;
    setup.loss = loss;
    setup.seed = opt.seed;
    setup.bytes = opt.mb << 20;
    setup.message_bytes = opt.message_kb << 10;
    setup.tuned = tuned;
    setup.limit_ms = opt.timeout_s * 1000;
    char text[64];
    const int n = std::snprintf(text, sizeof(text), "%.17g", ProtocolBoundMBps(setup));
    (void)!::write(fds[1], text, static_cast<size_t>(n));
    _exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return 0;
  }
  std::string text;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::atof(text.c_str());
}

// For an even count this is the upper of the two middle values: 1, 2, 3, 4 give 3. A single run
// gives its own figure.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs one scenario opt.repeat times, each in its own child: the figures are
// the medians (peak memory the largest), the first failure fails them all.
Outcome RunRepeated(TransportUnderTest* sys, Workload work, double loss, const Options& opt) {
  std::vector<Outcome> runs;
  for (int i = 0; i < opt.repeat; ++i) {
    runs.push_back(RunIsolated(sys, work, loss, opt));
    if (!runs.back().ok) return runs.back();
  }
  Outcome out = runs.front();
  std::vector<double> mbps, cpu, p50, p99;
  for (const Outcome& o : runs) {
    mbps.push_back(o.mbps);
    cpu.push_back(o.cpu_s);
    p50.push_back(o.p50);
    p99.push_back(o.p99);
    // Figures that are not medians take the worst run: the bulk counts as complete only if it was
    // in all runs. Each median is taken by itself, so p50 and p99 may come from different runs.
    out.complete = out.complete && o.complete;
    out.delivered = std::min(out.delivered, o.delivered);
    out.peak_mb = std::max(out.peak_mb, o.peak_mb);
    out.rtts = std::min(out.rtts, o.rtts);
    out.relay_lost = std::max(out.relay_lost, o.relay_lost);
  }
  out.mbps = Median(mbps);
  out.cpu_s = Median(cpu);
  out.p50 = Median(p50);
  out.p99 = Median(p99);
  return out;
}

// One row of the table.
struct Row {
  std::string name;
  bool present = false;  // false: the system is not plugged in (all n/a)
  std::map<std::string, double> value;   // column -> figure (absent: n/a)
  std::map<std::string, std::string> mark;  // column -> footnote mark
};

// These strings are also the keys of Row::value and Row::mark. Main builds the same strings from
// the loss rate, so 0.01 becomes "MB/s 1%"; a figure stored under a name not listed here would
// never be printed.
const std::vector<std::string> kColumns = {"MB/s 0%",  "MB/s 1%",  "bound 1%", "MB/s 5%",  "bound 5%",    "p50us 0%",
                                           "p99us 0%", "p50us 1%", "p99us 1%", "CPU s/GB", "peak MB/conn"};

// Higher is better for throughput only.
bool HigherIsBetter(const std::string& column) {
  // rfind at position 0 is a prefix test: "MB/s 5%" matches, "peak MB/conn" does not.
  return column.rfind("MB/s", 0) == 0 || column.rfind("bound", 0) == 0;
}

std::string Cell(const Row& row, const std::string& column) {
  auto it = row.value.find(column);
  if (it == row.value.end()) return "n/a";
  char buf[64];
  const double v = it->second;
  // Larger figures get fewer decimals: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23. A
  // footnote mark follows directly, as in 12.3*1.
  std::snprintf(buf, sizeof(buf), v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
  std::string s = buf;
  auto m = row.mark.find(column);
  if (m != row.mark.end()) s += m->second;
  return s;
}

void PrintTable(const std::vector<Row>& rows, const std::vector<std::string>& notes) {
  std::printf("\n%-20s", "system");
  for (const auto& c : kColumns) std::printf(" %12s", c.c_str());
  std::printf("\n");
  for (const auto& row : rows) {
    std::printf("%-20s", row.name.c_str());
    for (const auto& c : kColumns) std::printf(" %12s", Cell(row, c).c_str());
    std::printf("\n");
  }
  for (const auto& n : notes) std::printf("  %s\n", n.c_str());

  // The reference row is found by this exact name, so "ours (tuned)" is compared with it like any
  // other system. When --systems leaves it out, the pointer stays null and each ratio prints as
  // n/a.
  const Row* ours = nullptr;
  for (const auto& row : rows) {
    if (row.name == "ours") ours = &row;
  }
  std::printf("\nratios against ours (above 1: ours is better; MB/s ours/system, others system/ours)\n");
  std::printf("%-20s", "system");
  for (const auto& c : kColumns) std::printf(" %12s", c.c_str());
  std::printf("\n");
  for (const auto& row : rows) {
    if (&row == ours) continue;
    std::printf("%-20s", row.name.c_str());
    for (const auto& c : kColumns) {
      std::string cell = "n/a";
      if (ours != nullptr && ours->present && ours->value.count(c) && row.value.count(c)) {
        const double a = ours->value.at(c), b = row.value.at(c);
        // The division is turned round so that above 1 favours ours in both cases: 200 MB/s
        // against 100 gives 2.00, and so does 50 us against 100. A zero divisor prints 0.00.
        const double r = HigherIsBetter(c) ? (b > 0 ? a / b : 0) : (a > 0 ? b / a : 0);
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.2f", r);
        cell = buf;
      }
      std::printf(" %12s", cell.c_str());
    }
    std::printf("\n");
  }
  if (ours == nullptr || !ours->present) {
    std::printf("  (our transport's row is not plugged in yet: see bench/transport/ours_adapter.cpp)\n");
  }
}

// Accepts a whole decimal number up to max and leaves *out untouched otherwise. "12x" fails
// because end stops at the x, an empty text because end never moves. The minus sign needs its own
// test, because strtoull accepts it and wraps the value round.
bool ParseNumber(const char* text, uint64_t max, uint64_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || v > max) return false;
  *out = v;
  return true;
}

// Reads the options, runs the chosen systems one after another, then prints the table. The exit
// status is 2 for a bad command line; a failed scenario changes it to 1 only under --quick.
int Main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--direct") {
      opt.direct = true;
      continue;
    }
    if (arg == "--lossless") {
      opt.lossless = true;
      continue;
    }
    // Options apply in the order given: --quick --mb 8 runs 8 MB, while --mb 8 --quick runs 4.
    if (arg == "--quick") {
      opt.mb = 4;
      opt.pings = 100;
      opt.timeout_s = 20;
      opt.lossless = true;
      opt.quick = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_transport: %s needs a value\n%s", arg.c_str(), kHelp);
      return 2;
    }
    const char* value = argv[++i];
    uint64_t v = 0;
    bool ok = true;
    // A bounded number: ok is false unless value lies in [lo, hi].
    auto number = [&](uint64_t lo, uint64_t hi) {
      // On a bad number v may be out of range, but ok is then false and the program ends before
      // the option is used.
      ok = ParseNumber(value, hi, &v) && v >= lo;
      return v;
    };
    // The upper limits keep later arithmetic in range: 2^20 MB is 2^40 bytes, and 16384 KB shifted
    // left by 10 is 2^24, which fits in 32 bits.
    if (arg == "--mb") opt.mb = number(1, 1 << 20);
    else if (arg == "--message-kb") opt.message_kb = static_cast<uint32_t>(number(1, 16384));
    else if (arg == "--datagram") opt.datagram = static_cast<uint32_t>(number(576, 65000));
    else if (arg == "--pings") opt.pings = static_cast<int>(number(1, 10000000));
    else if (arg == "--ping-bytes") opt.ping_bytes = static_cast<uint32_t>(number(8, 60000));
    else if (arg == "--timeout") opt.timeout_s = static_cast<uint32_t>(number(1, 86400));
    else if (arg == "--seed") opt.seed = number(0, UINT64_MAX);
    else if (arg == "--repeat") opt.repeat = static_cast<int>(number(1, 100));
    else if (arg == "--systems") {
      std::stringstream s(value);
      // Names add up over repeated --systems options and are not checked; one that matches no
      // system adds no row.
      for (std::string name; std::getline(s, name, ',');) opt.only.insert(name);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bench_transport: bad %s %s\n%s", arg.c_str(), value, kHelp);
      return 2;
    }
  }

  struct System {
    std::string name;
    std::unique_ptr<TransportUnderTest> sys;  // null: not plugged in
  };
  std::vector<System> systems;
  // >>> OUR TRANSPORT: MakeOurs() returns its adapter once written (ours_adapter.cpp).
  systems.push_back({"ours", MakeOurs(false)});
  systems.push_back({"ours (tuned)", MakeOurs(true)});
  systems.push_back({"enet", MakeENet()});
  systems.push_back({"udt", MakeUdt()});
  systems.push_back({"kernel tcp", MakeKernelTcp()});
  systems.push_back({"udp loop (relay)", MakeUdpLoop(true)});
  systems.push_back({"udp loop (direct)", MakeUdpLoop(false)});

  std::printf("bench_transport: %llu MB in %u KB messages; %d round trips of %u bytes; %u-byte datagrams; "
              "relay seed %llu; limit %u s per scenario%s; median of %d run(s)\n",
              static_cast<unsigned long long>(opt.mb), opt.message_kb, opt.pings, opt.ping_bytes, opt.datagram,
              static_cast<unsigned long long>(opt.seed), opt.timeout_s,
              opt.direct ? "; 0% figures without the relay" : "", opt.repeat);
  std::fflush(stdout);

  std::vector<Row> rows;
  std::vector<std::string> notes;
  bool failed = false;
  int next_note = 1;
  // Numbers run through the whole table, so each mark points to one note. A cell with two notes
  // shows both, as in 45.0*3*4.
  auto note = [&](Row* row, const std::string& column, const std::string& text) {
    std::string mark = "*";
    mark += std::to_string(next_note++);
    row->mark[column] += mark;
    notes.push_back(mark + " " + row->name + ", " + column + ": " + text);
  };

  for (auto& s : systems) {
    if (!opt.only.empty() && !opt.only.count(s.name)) continue;
    Row row;
    row.name = s.name;
    row.present = s.sys != nullptr;
    if (!row.present) {
      rows.push_back(row);
      continue;
    }
    TransportUnderTest* sys = s.sys.get();
    // Loss can only be set on the relay, and a system that does not resend would merely lose that
    // share, so other systems run at 0% alone.
    const bool lossy = sys->ViaRelay() && sys->Reliable();
    double peak = 0;
    for (double loss : {0.0, 0.01, 0.05}) {
      if (loss > 0 && (!lossy || opt.lossless)) continue;
      const std::string column = "MB/s " + std::to_string(static_cast<int>(loss * 100)) + "%";
      std::fprintf(stderr, "%s: bulk at %.0f%% loss...", s.name.c_str(), loss * 100);
      const Outcome o = RunRepeated(sys, Workload::kBulk, loss, opt);
      std::fprintf(stderr, " %s %.1f MB/s\n", o.ok ? "ok" : o.error.c_str(), o.mbps);
      if (!o.ok) {
        failed = true;
        note(&row, column, "failed: " + o.error);
        continue;
      }
      row.value[column] = o.mbps;
      bool tuned = false;
      // tuned is filled in by this call and passed on to the model.
      if (loss > 0 && sys->HasProtocolBound(&tuned)) {
        const std::string bound = "bound " + std::to_string(static_cast<int>(loss * 100)) + "%";
        std::fprintf(stderr, "%s: the protocol's bound at %.0f%% loss...", s.name.c_str(), loss * 100);
        const double b = RunBoundIsolated(loss, tuned, opt);
        std::fprintf(stderr, " %.2f MB/s\n", b);
        if (b > 0) {
          row.value[bound] = b;
          char buf[96];
          std::snprintf(buf, sizeof(buf), "%.0f%% of the bound", 100 * o.mbps / b);
          note(&row, column, buf);
        }
      }
      if (!o.complete) {
        char buf[128];
        std::snprintf(buf, sizeof(buf), "%.1f%% of the bytes arrived%s", o.delivered * 100,
                      sys->Reliable() ? " before the time-out" : " (no recovery)");
        note(&row, column, buf);
      }
      if (o.relay_lost > 0) {
        note(&row, column, "the relay's sockets overflowed: " + std::to_string(o.relay_lost) +
                               " datagrams lost beyond the set rate");
      }
      peak = std::max(peak, o.peak_mb);
      // Per GB sent: a reliable system that ran out of time sent an unknown
      // part; the plain loop always sends the whole bulk.
      if (loss == 0 && (o.complete || !sys->Reliable())) {
        // 256 MB are 0.25 GB, so 0.5 s of CPU time come out as 2 s per GB.
        row.value["CPU s/GB"] = o.cpu_s / (static_cast<double>(opt.mb) / 1024);
      }
    }
    // A peak of 0 means that no bulk run succeeded, or none showed growth, and leaves the cell at
    // n/a.
    if (peak > 0) row.value["peak MB/conn"] = peak;
    for (double loss : {0.0, 0.01}) {
      if (loss > 0 && (!lossy || opt.lossless)) continue;
      const std::string suffix = std::to_string(static_cast<int>(loss * 100)) + "%";
      std::fprintf(stderr, "%s: round trips at %.0f%% loss...", s.name.c_str(), loss * 100);
      const Outcome o = RunRepeated(sys, Workload::kPing, loss, opt);
      std::fprintf(stderr, " %s p50 %.0f us p99 %.0f us\n", o.ok ? "ok" : o.error.c_str(), o.p50, o.p99);
      // Percentile returns 0 for no samples, which would look like a perfect latency, so a run
      // without a single round trip counts as failed.
      if (!o.ok || o.rtts == 0) {
        failed = true;
        note(&row, "p50us " + suffix, "failed: " + (o.ok ? std::string("no round trip completed") : o.error));
        continue;
      }
      if (o.relay_lost > 0) {
        note(&row, "p50us " + suffix, "the relay's sockets overflowed: " + std::to_string(o.relay_lost) +
                                          " datagrams lost beyond the set rate");
      }
      row.value["p50us " + suffix] = o.p50;
      row.value["p99us " + suffix] = o.p99;
      if (o.rtts < opt.pings) {
        note(&row, "p99us " + suffix,
             std::to_string(o.rtts) + " of " + std::to_string(opt.pings) + " round trips completed");
      }
    }
    rows.push_back(row);
  }
  PrintTable(rows, notes);
  std::printf("\nMB = 2^20 bytes. CPU s/GB: CPU time of both ends (relay excluded) per GB sent, at 0%% loss.\n"
              "bound N%%: MB/s that the protocol's timing allows at N%% loss (window, fast-resend age of\n"
              "50 ms, acknowledgements repeated after 50 ms on the tick, segment time-out), with sending\n"
              "and receiving free; tuned: tick %d ms, minimum segment time-out %d ms, window %d segments.\n"
              "peak MB/conn: peak resident memory of both ends above the process before connecting,\n"
              "largest over the bulk runs (kernel socket buffers are not resident memory).\n",
              TunedSettings().tick_ms, TunedSettings().min_segment_timeout_ms, TunedSettings().window_segments);
  return opt.quick && failed ? 1 : 0;
}

}  // namespace
}  // namespace bench_transport

int main(int argc, char** argv) { return bench_transport::Main(argc, argv); }
