// bench_server_memory: what hostile peers can make an accepting server hold
// (a driver). The server is a child process: the transport's accepting
// message server with a sink that answers every message with a short one,
// as a real server built on the library would; its resident memory is read
// from /proc while the peers work on it.
//
//   bench_server_memory [--quiet N] [--hold S] [--stream S] [--pace MB/s] [--only quiet|stream]
//   bench_server_memory --quick   (a smoke run: 50 quiet peers for 2 s, 1 s
//                                  of streaming, 1 s settling; the exit
//                                  status counts clients and answers only)
//
// Quiet peers: N peers (5,000) from sockets of their own finish the
// handshake and then say nothing; each starts over once it has been
// connected longer than the server's link time-out, so the server has them
// for the whole hold (60 s). A real client connects every 5 s throughout and
// must get its answer. Then the peers stop; twice the link time-out later
// the server must be back near where it started.
//
// Streaming peer: one peer sends the largest messages there are, back to
// back, for S seconds (60), to a server that works on what it receives at
// a pace (32 MB/s), slower than the peer sends; then one that announces a message beyond
// a message of the largest length and streams filler after it, connecting
// again each time the server drops it. Ten seconds after each stops the server must be back near its start.
//
// Each figure is printed with its goal and the ratio; the exit status is 1
// when a goal is missed or a real client did not get in.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_memory/rss_watch.h"
#include "transport/endpoint/vrt.h"
#include "transport/endpoint/mult_server.h"
#include "transport/tests/raw_peer.h"
#include "transport/engine/trans_buff.h"
#include "transport/endpoint/vrt_ex.h"
#include "transport/vrt_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1048576.0;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// ---------------------------------------------------------------------------
// The server child.

// Answers every message; with a pace, it first works on each message for as
// long as handling that many bytes at the pace takes (a server that stores
// what it receives), so data can arrive faster than it is taken.
class AnsweringSink : public IMultSocketServerSinkEx {
 public:
  explicit AnsweringSink(double paceMBps) : pace_(paceMBps) {}
  void OnRecvTransBuff(IMultSocketEx* s, ITransBuff* b) override {
    Work(b->GetTotalLength());
    Answer(s);
  }
  void OnRecvMsg(IMultSocketEx* s, const void*, int len, int) override {
    Work(len);
    Answer(s);
  }

 private:
  void Work(int bytes) const {
    if (pace_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(bytes / (pace_ * kMiB)));
  }
  static void Answer(IMultSocketEx* s) {
    ITransBuff* b = GetTransBuff();
    if (b == nullptr) return;
    b->SetTag(0);
    b->Append("ok", 2);
    s->SendTransBuff(b);
    b->Release();
  }
  const double pace_;
};

int Serve(double pace) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  AnsweringSink sink(pace);
  IMultSocketServerEx* server = CreateMultSocketServerEx();
  server->SetSinkEx(&sink);
  if (!server->GetServer()->Bind("127.0.0.1", 0)) return 1;
  sockaddr_in local{};
  server->GetServer()->GetLocalAddr(&local);
  std::printf("port %d\n", ntohs(local.sin_port));
  std::fflush(stdout);
  // What the server holds, every 250 ms: connections, connected,
  // half-open, quiet.
  std::atomic<bool> done{false};
  std::thread report([&] {
    auto* s = static_cast<CMultSocketServerEx*>(server);
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::printf("held %d %d %d %d\n", s->GetConnectionCount(), s->GetConnectedCount(), s->GetHalfOpenCount(),
                  s->GetQuietCount());
      std::fflush(stdout);
    }
  });
  int signal = 0;
  sigwait(&stop, &signal);
  done = true;
  report.join();
  server->GetServer()->Destroy();
  return 0;
}

class ServerChild {
 public:
  ~ServerChild() { Stop(); }
  bool Start(const char* self, double pace = 0) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      const std::string paceText = std::to_string(pace);
      execl(self, self, "serve", paceText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The server's log: the peers it dropped are counted.
    logReader_ = std::thread([this, fd = err[0]] {
      FILE* log = fdopen(fd, "r");
      char line[512];
      while (log != nullptr && fgets(line, sizeof(line), log) != nullptr)
        if (std::strstr(line, "connection dropped") != nullptr) ++drops_;
      if (log != nullptr) fclose(log);
    });
    out_ = fdopen(out[0], "r");
    char line[128] = {};
    if (out_ == nullptr || fgets(line, sizeof(line), out_) == nullptr) return false;
    if (std::strncmp(line, "port ", 5) != 0) return false;
    port_ = std::atoi(line + 5);
    // The child's reports: the most connections it held at once.
    reader_ = std::thread([this] {
      char report[128];
      while (fgets(report, sizeof(report), out_) != nullptr) {
        int held = 0;
        if (std::sscanf(report, "held %d", &held) != 1) continue;
        if (held > mostHeld_.load()) mostHeld_ = held;
        held_ = held;
      }
    });
    // Let it settle (threads started, pools made) before it is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (logReader_.joinable()) logReader_.join();
    if (out_ != nullptr) fclose(out_);
    out_ = nullptr;
  }
  int mostHeld() const { return mostHeld_.load(); }
  int held() const { return held_.load(); }
  // Peers the server dropped with a log line so far.
  int drops() const { return drops_.load(); }
  int port() const { return port_; }
  sockaddr_in Address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    return a;
  }
  // Resident memory in bytes.
  long Rss() const { return bench_memory::ResidentBytes(pid_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* out_ = nullptr;
  std::thread reader_, logReader_;
  std::atomic<int> drops_{0};
  std::atomic<int> mostHeld_{0};
  std::atomic<int> held_{0};
};

// ---------------------------------------------------------------------------
// Peers.

// A message connection as a client drives it, waiting for answers.
class Client : public IVrtSinkEx {
 public:
  Client() : vrt_(new CVrtEx()) {
    vrt_->SetSinkEx(this);
    vrt_->SetTimeouts(10, 30, 5.0f);
  }
  ~Client() { vrt_->Destroy(); }
  bool Connect(int port) { return vrt_->Bind(nullptr, 0) && vrt_->Connect("127.0.0.1", port, 1); }
  CVrtEx& vrt() { return *vrt_; }
  int answers() const { return answers_.load(); }
  bool broken() const { return broken_.load(); }
  bool SendMessage(const std::string& bytes) {
    ITransBuff* b = GetTransBuff();
    if (b == nullptr) return false;
    b->SetTag(0);
    const bool ok = b->Append(bytes.data(), static_cast<int>(bytes.size())) && vrt_->SendTransBuff(b);
    b->Release();
    return ok;
  }
  bool WaitAnswers(int count, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (answers_.load() < count && !broken_.load() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answers_.load() >= count;
  }

  void OnRecvTransBuff(ITransBuff*) override { ++answers_; }
  void OnLinkBroken() override { broken_ = true; }

 private:
  CVrtEx* vrt_;
  std::atomic<int> answers_{0};
  std::atomic<bool> broken_{false};
};

// A real client every `every` seconds until stopped: connect, one message,
// its answer. Counts the rounds that got in and the slowest.
class RealClients {
 public:
  RealClients(int port, double every) {
    thread_ = std::thread([this, port, every] {
      while (!stop_.load()) {
        const auto start = Clock::now();
        bool in = false;
        {
          Client c;
          in = c.Connect(port) && c.SendMessage("hello") && c.WaitAnswers(1, 10000);
        }
        const double took = Seconds(start);
        ++rounds_;
        if (in) ++in_;
        if (took > slowest_.load()) slowest_ = took;
        const auto next = start + std::chrono::milliseconds(static_cast<int>(every * 1000));
        while (!stop_.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~RealClients() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int rounds() const { return rounds_.load(); }
  int in() const { return in_.load(); }
  double slowest() const { return slowest_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0}, in_{0};
  std::atomic<double> slowest_{0};
  std::thread thread_;
};

// N quiet peers held for `hold` seconds: each starts the handshake again
// when it got no answer within 500 ms, or once it has been connected for
// `again` seconds (the server has forgotten it by then). Returns the
// handshakes completed.
long HoldQuietPeers(const sockaddr_in& server, int count, double hold, double again, int* mostAtOnce) {
  std::vector<std::unique_ptr<RawPeer>> peers;
  struct State {
    Clock::time_point sent, connectedAt;
    bool connected = false;
  };
  std::vector<State> state;
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  long handshakes = 0;
  *mostAtOnce = 0;
  const auto start = Clock::now();
  while (Seconds(start) < hold) {
    // Ramp up at 2,000 peers a second.
    const int wanted = std::min(count, static_cast<int>(Seconds(start) * 2000) + 1);
    while (static_cast<int>(peers.size()) < wanted) {
      auto p = std::make_unique<RawPeer>();
      if (!p->ok()) break;
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u32 = static_cast<uint32_t>(peers.size());
      epoll_ctl(poller, EPOLL_CTL_ADD, p->fd(), &e);
      p->SendStep1(server);
      peers.push_back(std::move(p));
      state.push_back(State{Clock::now(), {}, false});
    }
    epoll_event events[256];
    const int n = epoll_wait(poller, events, 256, 10);
    for (int i = 0; i < n; ++i) {
      const uint32_t k = events[i].data.u32;
      if (peers[k]->Poll(server) == RawPeer::Got::kConnected && !state[k].connected) {
        state[k].connected = true;
        state[k].connectedAt = Clock::now();
        ++handshakes;
      }
    }
    const auto now = Clock::now();
    int connected = 0;
    for (size_t k = 0; k < peers.size(); ++k) {
      State& s = state[k];
      const bool stale = s.connected ? now - s.connectedAt > std::chrono::duration<double>(again)
                                     : now - s.sent > std::chrono::milliseconds(500);
      if (stale) {
        s.connected = false;
        s.sent = now;
        peers[k]->SendStep1(server);
      }
      connected += s.connected ? 1 : 0;
    }
    *mostAtOnce = std::max(*mostAtOnce, connected);
  }
  close(poller);
  return handshakes;
}

struct Goal {
  const char* what;
  double figure;  // MB
  double goal;    // MB
  bool met() const { return figure < goal; }
};

void PrintGoal(const Goal& g) {
  std::printf("  %-44s %8.1f MB   goal < %5.0f MB   ratio %.2f%s\n", g.what, g.figure, g.goal, g.figure / g.goal,
              g.met() ? "" : "   MISSED");
}

// A smoke run: short waits for the server to settle, and only the counts
// (real clients in, answers, bytes streamed) decide the exit status.
bool g_quick = false;

bool QuietPeers(const char* self, int count, double hold) {
  ServerChild server;
  if (!server.Start(self)) return false;
  const double linkTimeout = 10;  // the accepting server's default
  const long start = server.Rss();
  int mostAtOnce = 0;
  long handshakes = 0;
  long peak = 0;
  RealClients clients(server.port(), 5);
  {
    bench_memory::RssWatch<ServerChild> watch(server);
    handshakes = HoldQuietPeers(server.Address(), count, hold, linkTimeout + 1, &mostAtOnce);
    peak = watch.peak();
  }
  const auto stopped = Clock::now();
  const double settle = g_quick ? 1 : 2 * linkTimeout;
  while (Seconds(stopped) < settle) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long after = server.Rss();
  clients.Stop();
  std::printf("quiet peers: %d held %.0f s (each starts over after %.0f s connected), %ld handshakes, "
              "at most %d of them connected by their own count\n",
              count, hold, linkTimeout + 1, handshakes, mostAtOnce);
  std::printf("  real client every 5 s: %d of %d got in and were answered (slowest %.2f s)\n", clients.in(),
              clients.rounds(), clients.slowest());
  std::printf("  the server held at most %d connections at once (its cap is %d)\n", server.mostHeld(),
              CMultSocketServer::kDefaultMaxConnections);
  std::printf("  server resident memory at the start %.1f MB\n", start / kMiB);
  const Goal held{"rise while held (peak)", (peak - start) / kMiB, 96};
  const Goal back{"20 s (twice the link time-out) after they stop", (after - start) / kMiB, 10};
  PrintGoal(held);
  PrintGoal(back);
  const double perConnection = server.mostHeld() > 0 ? (peak - start) / 1024.0 / server.mostHeld() : 0;
  std::printf("  %-44s %8.1f KB   goal <= %4.0f KB   ratio %.2f%s\n", "rise per connection held", perConnection, 16.0,
              perConnection / 16, perConnection <= 16 ? "" : "   MISSED");
  const bool counted = clients.in() == clients.rounds() && clients.rounds() > 0 && handshakes > 0;
  return counted && (g_quick || (held.met() && back.met() && perConnection <= 16));
}

// Streams messages of `bytes` bytes for `seconds`, never more than a few
// queued; returns the messages the server answered.
long StreamLargest(int port, int bytes, double seconds, long* sent) {
  Client c;
  if (!c.Connect(port)) return 0;
  const std::string message(static_cast<size_t>(bytes), 'm');
  const auto start = Clock::now();
  *sent = 0;
  while (Seconds(start) < seconds && !c.broken()) {
    if (c.vrt().GetSendQueueBytes() > 4 * bytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (c.SendMessage(message)) ++*sent;
  }
  // The server answers each message once it has taken all of it: on a
  // short or busy run the first answer may still be on its way.
  if (*sent > 0) c.WaitAnswers(1, 30000);
  return c.answers();
}

// Announces a message of the largest length and streams filler, which
// runs on past that message into a prefix no message can have; connects
// again whenever the server drops it. Returns the drops.
int StreamBeyond(int port, double seconds, long long* streamed) {
  const auto start = Clock::now();
  int drops = 0;
  *streamed = 0;
  const std::string chunk(65536, 'x');
  while (Seconds(start) < seconds) {
    Client c;
    if (!c.Connect(port)) continue;
    unsigned char prefix[vrtmsg::kPrefixSize];
    vrtmsg::Prefix announced;
    announced.flags = vrtmsg::kFlagMulti;
    announced.length = vrtmsg::kMaxLength;
    vrtmsg::EncodePrefix(prefix, announced);
    c.vrt().GetChannelMgr()->SendOnChannel(0, prefix, sizeof(prefix));
    while (Seconds(start) < seconds && !c.broken() && c.vrt().IsConnected()) {
      if (c.vrt().GetSendQueueBytes() > (1 << 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (c.vrt().GetChannelMgr()->SendOnChannel(0, chunk.data(), static_cast<int>(chunk.size())))
        *streamed += static_cast<long long>(chunk.size());
    }
    if (c.broken() || !c.vrt().IsConnected()) ++drops;
  }
  return drops;
}

bool StreamingPeer(const char* self, double seconds, double pace) {
  bool met = true;
  // Every part of a message at its largest: the largest message there is.
  const int largest = vrtmsg::kMaxParts * vrtmsg::kMaxPartSize;
  {
    ServerChild server;
    if (!server.Start(self, pace)) return false;
    const long start = server.Rss();
    long peak = 0, sent = 0, answered = 0;
    {
      bench_memory::RssWatch<ServerChild> watch(server);
      answered = StreamLargest(server.port(), largest, seconds, &sent);
      peak = watch.peak();
    }
    std::this_thread::sleep_for(std::chrono::seconds(g_quick ? 1 : 10));
    const long after = server.Rss();
    std::printf("streaming peer, messages of %.1f MB (the largest there are) for %.0f s to a server that takes "
                "%.0f MB/s: %ld sent, %ld answered (%.0f MB/s)\n",
                largest / kMiB, seconds, pace, sent, answered, answered * (largest / kMiB) / seconds);
    std::printf("  server resident memory at the start %.1f MB\n", start / kMiB);
    const Goal held{"rise while streaming (peak)", (peak - start) / kMiB, 64};
    const Goal back{"10 s after it stops", (after - start) / kMiB, 10};
    PrintGoal(held);
    PrintGoal(back);
    met = met && answered > 0 && (g_quick || (held.met() && back.met()));
  }
  {
    ServerChild server;
    if (!server.Start(self)) return false;
    const long start = server.Rss();
    long peak = 0;
    long long streamed = 0;
    int drops = 0;
    {
      bench_memory::RssWatch<ServerChild> watch(server);
      drops = StreamBeyond(server.port(), seconds, &streamed);
      peak = watch.peak();
    }
    std::this_thread::sleep_for(std::chrono::seconds(g_quick ? 1 : 10));
    const long after = server.Rss();
    std::printf("streaming peer, a message of the largest length announced and filler streamed after it for "
                "%.0f s: %.0f MB streamed, dropped %d times (%d with a line in the server's log)\n",
                seconds, streamed / kMiB, drops, server.drops());
    std::printf("  server resident memory at the start %.1f MB\n", start / kMiB);
    const Goal held{"rise while streaming (peak)", (peak - start) / kMiB, 64};
    const Goal back{"10 s after it stops", (after - start) / kMiB, 10};
    PrintGoal(held);
    PrintGoal(back);
    met = met && (g_quick ? streamed > 0 : held.met() && back.met());
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return Serve(argc > 2 ? std::atof(argv[2]) : 0);
  int quiet = 5000;
  double hold = 60, stream = 60, pace = 32;
  std::string only;
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    g_quick = true;
    quiet = 50;
    hold = 2;
    stream = 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--quiet") quiet = std::atoi(argv[i + 1]);
    if (name == "--hold") hold = std::atof(argv[i + 1]);
    if (name == "--stream") stream = std::atof(argv[i + 1]);
    if (name == "--only") only = argv[i + 1];
    if (name == "--pace") pace = std::atof(argv[i + 1]);
  }
  // One descriptor per quiet peer.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);
  // Lines in the order they happen, with the server's own on the error stream.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  bool met = true;
  if (only.empty() || only == "quiet") met = QuietPeers(argv[0], quiet, hold) && met;
  if (only.empty() || only == "stream") met = StreamingPeer(argv[0], stream, pace) && met;
  return met ? 0 : 1;
}
