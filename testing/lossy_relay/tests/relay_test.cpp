// The relay on real loopback sockets, in-process and as the lossy_relay program.
#include "testing/lossy_relay/lossy_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// posix_spawn takes the child's environment as an argument; passing this one gives the relay
// program the test's own.
extern char** environ;

namespace lossy_relay {
namespace {

// An IPv4 UDP socket on a loopback port chosen by the kernel, so tests need no fixed port numbers.
class UdpSocket {
 public:
  UdpSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Exchange sends a whole burst before it reads any of it, so the burst must fit in the receive
    // buffer. UDP drops what does not fit without an error, and that would look like loss made by
    // the relay.
    int big = 4 << 20;
    // SO_RCVBUFFORCE may exceed the system's limit but needs privilege; without it the plain
    // option asks for as much as the limit allows.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big)) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The bind asked for port 0, so the port really assigned has to be read back.
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpSocket() { ::close(fd_); }
  uint16_t port() const { return port_; }

  void SendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A failed assertion leaves only this function; the calling test runs on and is marked as
    // failed.
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)),
              static_cast<ssize_t>(bytes.size()));
  }
  // Waits for one datagram up to ms; false on time-out. *from_port: its source port.
  bool Receive(std::string* bytes, uint16_t* from_port, int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    // With ms = 0 this only looks at what has already arrived. A poll error also counts as nothing
    // received.
    if (::poll(&p, 1, ms) != 1) return false;
    // Larger than any UDP payload, so no datagram is cut short.
    char buf[65536];
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    const ssize_t n = ::recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return false;
    bytes->assign(buf, static_cast<size_t>(n));
    if (from_port) *from_port = ntohs(a.sin_port);
    return true;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Works out what the relay should deliver by running the same line with the same seed in memory.
// All datagrams arrive at time 0: the first Collect takes those due at once, the second the held
// and delayed ones in the order they leave. A real run gives the same order only if its whole
// burst passes before the first hold or delay runs out. The payload does not matter, as only
// indices are compared.
std::vector<uint64_t> ExpectedIndices(const Impairment& imp, uint64_t seed, int n) {
  ImpairmentLine line(imp, seed);
  for (int i = 0; i < n; ++i) line.Push(0, "x");
  std::vector<Departure> out;
  line.Collect(0, &out);
  line.Collect(ImpairmentLine::kNever - 1, &out);
  std::vector<uint64_t> v;
  for (const auto& d : out) v.push_back(d.index);
  return v;
}

// Sends n numbered datagrams from `from` to port and reads `expect` of them at `to`.
std::vector<uint64_t> Exchange(UdpSocket* from, uint16_t port, UdpSocket* to, int n, size_t expect,
                               uint16_t* last_from_port = nullptr) {
  // Payloads count from 0, as the line's own indices do, so on a fresh line the numbers read back
  // compare directly with ExpectedIndices. If datagrams are missing, Receive times out and the
  // shorter list fails the comparison instead of hanging the test.
  for (int i = 0; i < n; ++i) from->SendTo(port, std::to_string(i));
  std::vector<uint64_t> got;
  std::string bytes;
  while (got.size() < expect && to->Receive(&bytes, last_from_port)) got.push_back(std::stoull(bytes));
  return got;
}

// The delays and reorder deadlines used with this (150 and 300 ms) must stay well above the time a
// burst of 200 takes on loopback, or the order would depend on timing.
struct LineCase {
  const char* name;
  Impairment up;
  Impairment down;
};

TEST(LossyRelay, BothDirectionsFollowTheSeededLinesOfTheirSession) {
  const LineCase cases[] = {
      {"clean", {}, {}},
      {"loss and copies, different per direction",
       {.loss = 0.3, .duplicate = 0.2},
       {.loss = 0.1, .duplicate = 0.4}},
      {"reorder", {.reorder = 0.2, .reorder_gap = 2, .reorder_max_ms = 300}, {.reorder = 0.1, .reorder_max_ms = 300}},
      {"delay", {.delay = 0.3, .delay_ms = 150}, {.loss = 0.05, .delay = 0.2, .delay_ms = 150}},
  };
  const int n = 200;
  const uint64_t seed = 1234;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New sockets and a new relay for each case, so the session number, the line indices and the
    // counters start from zero again.
    UdpSocket target, client;
    RelayOptions opt;
    opt.target_port = target.port();
    opt.up = c.up;
    opt.down = c.down;
    opt.seed = seed;
    std::string error;
    auto relay = LossyRelay::Start(opt, &error);
    ASSERT_TRUE(relay) << error;

    // The first session uses line seed 0 for client to target and 1 for the way back.
    const auto want_up = ExpectedIndices(c.up, LineSeed(seed, 0), n);
    uint16_t back_port = 0;
    // back_port becomes the source port the target saw, which is the relay's socket for this
    // session and the address to answer to.
    EXPECT_EQ(Exchange(&client, relay->port(), &target, n, want_up.size(), &back_port), want_up);
    ASSERT_NE(back_port, 0);
    // The target answers the relay's session socket; the answers reach the client from the relay's port.
    const auto want_down = ExpectedIndices(c.down, LineSeed(seed, 1), n);
    uint16_t seen_from = 0;
    EXPECT_EQ(Exchange(&target, back_port, &client, n, want_down.size(), &seen_from), want_down);
    EXPECT_EQ(seen_from, relay->port());

    const RelayStats st = relay->Stats();
    EXPECT_EQ(st.sessions, 1);
    EXPECT_EQ(st.up.received, static_cast<uint64_t>(n));
    EXPECT_EQ(st.up.sent, want_up.size());
    EXPECT_EQ(st.down.received, static_cast<uint64_t>(n));
    EXPECT_EQ(st.down.sent, want_down.size());
    std::string extra;
    // The counters above already match, so a zero wait is enough to find a surplus datagram queued
    // at either end.
    EXPECT_FALSE(client.Receive(&extra, nullptr, 0));
    EXPECT_FALSE(target.Receive(&extra, nullptr, 0));
  }
}

TEST(LossyRelay, EachClientGetsItsOwnSessionAndSequence) {
  UdpSocket target, a, b;
  RelayOptions opt;
  opt.target_port = target.port();
  // Only the way up loses datagrams; the single answer sent later must get through for certain.
  opt.up.loss = 0.5;
  opt.seed = 77;
  auto relay = LossyRelay::Start(opt, nullptr);
  ASSERT_TRUE(relay);
  const int n = 100;
  const auto want_a = ExpectedIndices(opt.up, LineSeed(77, 0), n);
  // Index 2, because the first session already took 0 and 1 for its two directions.
  const auto want_b = ExpectedIndices(opt.up, LineSeed(77, 2), n);
  EXPECT_EQ(Exchange(&a, relay->port(), &target, n, want_a.size()), want_a);
  uint16_t b_session = 0;
  EXPECT_EQ(Exchange(&b, relay->port(), &target, n, want_b.size(), &b_session), want_b);
  // Guards the test itself: with equal sequences the two comparisons above could not tell the
  // sessions apart.
  EXPECT_NE(want_a, want_b);
  // An answer to b's session reaches b only.
  target.SendTo(b_session, "7");
  std::string bytes;
  ASSERT_TRUE(b.Receive(&bytes, nullptr));
  EXPECT_EQ(bytes, "7");
  // By now b has its answer, so a copy wrongly sent to a as well would show up within this short
  // wait.
  EXPECT_FALSE(a.Receive(&bytes, nullptr, 50));
  EXPECT_EQ(relay->Stats().sessions, 2);
}

TEST(LossyRelay, ACutLineDropsBothWaysUntilItIsMended) {
  UdpSocket target, client;
  RelayOptions opt;
  opt.target_port = target.port();
  auto relay = LossyRelay::Start(opt, nullptr);
  ASSERT_TRUE(relay);
  uint16_t session = 0;
  // Opens the session before the cut, because the target needs its port to send anything back.
  ASSERT_EQ(Exchange(&client, relay->port(), &target, 1, 1, &session), std::vector<uint64_t>{0});
  relay->Cut(true);
  client.SendTo(relay->port(), "1");
  target.SendTo(session, "2");
  std::string bytes;
  // These waits also give the relay time to read both datagrams while the line is still cut;
  // mended too early, it would forward them.
  EXPECT_FALSE(target.Receive(&bytes, nullptr, 100));
  EXPECT_FALSE(client.Receive(&bytes, nullptr, 100));
  // One datagram from each side, both in the same counter.
  EXPECT_EQ(relay->Stats().cut, 2u);
  relay->Cut(false);
  // Numbering restarts at 0, so a "1" kept during the cut and released now would come first and
  // break the comparison.
  EXPECT_EQ(Exchange(&client, relay->port(), &target, 4, 4), (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(Exchange(&target, session, &client, 1, 1), std::vector<uint64_t>{0});
  EXPECT_EQ(relay->Stats().sessions, 1);
}

TEST(LossyRelay, LatencyHoldsEveryDatagramAtLeastThatLong) {
  UdpSocket target, client;
  RelayOptions opt;
  opt.target_port = target.port();
  opt.up.latency_ms = 40;
  auto relay = LossyRelay::Start(opt, nullptr);
  ASSERT_TRUE(relay);
  // Taken before the send, so the measured time includes the whole hold. Only a lower bound is
  // checked, since a busy machine may add any amount.
  const auto start = std::chrono::steady_clock::now();
  client.SendTo(relay->port(), "0");
  std::string bytes;
  ASSERT_TRUE(target.Receive(&bytes, nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(LossyRelay, StopsPromptlyWithDatagramsWaitingAndEndsAfterItsDuration) {
  UdpSocket target, client;
  RelayOptions opt;
  opt.target_port = target.port();
  opt.up.latency_ms = 3600 * 1000;  // nothing would leave for an hour
  auto relay = LossyRelay::Start(opt, nullptr);
  ASSERT_TRUE(relay);
  for (int i = 0; i < 50; ++i) client.SendTo(relay->port(), "x");
  // A zero wait just asks whether the relay has ended.
  EXPECT_FALSE(relay->WaitEnded(0));
  relay->Stop();  // joins the worker; the test's time-out guards a hang
  EXPECT_TRUE(relay->WaitEnded(0));

  opt.up = {};
  opt.duration_ms = 100;
  auto timed = LossyRelay::Start(opt, nullptr);
  ASSERT_TRUE(timed);
  // The relay should end by itself after 100 ms; the long limit only leaves room for a slow
  // machine.
  EXPECT_TRUE(timed->WaitEnded(10000));
}

TEST(LossyRelay, RefusesBadAddresses) {
  std::string error;
  RelayOptions opt;
  EXPECT_FALSE(LossyRelay::Start(opt, &error));  // no target port
  // A usable port, so that the host text alone can cause the second refusal.
  opt.target_port = 9;
  opt.target_host = "not-an-address";
  EXPECT_FALSE(LossyRelay::Start(opt, &error));
  EXPECT_FALSE(error.empty());
}

// The program, started with an argument vector; its standard output is read through a pipe.
class RelayProcess {
 public:
  explicit RelayProcess(std::vector<std::string> args) {
    args.insert(args.begin(), LOSSY_RELAY_PROGRAM);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so they are taken after the insert, which may
    // move the strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 does not
    // carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // posix_spawn returns its error code, and pid_ may hold anything after a failure, so it is set
    // back to -1 for started() and the destructor.
    if (posix_spawn(&pid_, LOSSY_RELAY_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the parent's write end closed, only the child holds one, so reading reaches end of file
    // when the child exits.
    out_ = fds[0];
  }
  ~RelayProcess() {
    // Covers a test that left early on a failed assertion. Wait sets pid_ to -1, so a process
    // already reaped is not signalled again under a number the system may have reused.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Reads standard output up to end of file (the process has closed it).
  std::string ReadAll() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof(buf))) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  // Reads byte by byte so that nothing after the newline is taken from the pipe; a later ReadLine
  // or ReadAll finds it there.
  std::string ReadLine() {
    std::string s;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') s.push_back(c);
    return s;
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by a signal gives -1, so it cannot pass for a normal exit with status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(LossyRelayProgram, ForwardsBothWaysAndReportsOnSigterm) {
  UdpSocket target, client;
  RelayProcess p({"--target", std::to_string(target.port()), "--seed", "5", "--down-loss", "0%",
                  "--up-duplicate", "100%", "--stats"});
  ASSERT_TRUE(p.started());
  // Blocks until the program reports its port, so no datagram is sent before it listens.
  const std::string line = p.ReadLine();
  ASSERT_EQ(line.rfind("listening 127.0.0.1:", 0), 0u) << line;
  const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(line.find(':') + 1)));

  client.SendTo(port, "ping");
  std::string bytes;
  uint16_t session = 0;
  ASSERT_TRUE(target.Receive(&bytes, &session));
  ASSERT_TRUE(target.Receive(&bytes, nullptr));  // the copy
  EXPECT_EQ(bytes, "ping");
  target.SendTo(session, "pong");
  ASSERT_TRUE(client.Receive(&bytes, nullptr));
  EXPECT_EQ(bytes, "pong");

  // An outage by signal, and its end.
  p.Signal(SIGUSR1);
  // Signals act asynchronously; the printed word shows that the cut is in force before the next
  // datagram goes out.
  ASSERT_EQ(p.ReadLine(), "cut");
  target.SendTo(session, "lost");
  EXPECT_FALSE(client.Receive(&bytes, nullptr, 100));
  p.Signal(SIGUSR2);
  ASSERT_EQ(p.ReadLine(), "mended");
  target.SendTo(session, "back");
  ASSERT_TRUE(client.Receive(&bytes, nullptr));
  EXPECT_EQ(bytes, "back");

  p.Signal(SIGTERM);
  // Reads to end of file before Wait, so the report is complete and the program cannot block on a
  // full pipe.
  const std::string stats = p.ReadAll();
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(stats.find("up received=1 dropped=0 duplicated=1 reordered=0 delayed=0 sent=2"), std::string::npos)
      << stats;
  // "pong" and "back" make the two; "lost" is counted under cut instead.
  EXPECT_NE(stats.find("down received=2 dropped=0"), std::string::npos) << stats;
  EXPECT_NE(stats.find(" cut=1\n"), std::string::npos) << stats;
}

TEST(LossyRelayProgram, EndsAfterDurationAndRejectsBadOptions) {
  UdpSocket target;
  RelayProcess timed({"--target", std::to_string(target.port()), "--duration", "1"});
  ASSERT_TRUE(timed.started());
  // No signal is sent here, so status 0 means the program ended by itself.
  EXPECT_EQ(timed.Wait(), 0);

  RelayProcess help({"--help"});
  EXPECT_NE(help.ReadAll().find("--reorder-gap"), std::string::npos);
  EXPECT_EQ(help.Wait(), 0);

  // In turn: no target, a rate above 1, an unknown option and a port above 65535. Each list needs
  // at least two words, because the failure message prints bad[0] and bad[1].
  for (std::vector<std::string> bad : {std::vector<std::string>{"--loss", "0.1"},
                                       {"--target", "1", "--loss", "1.5"},
                                       {"--target", "1", "--bogus", "1"},
                                       {"--target", "70000"}}) {
    RelayProcess p(bad);
    EXPECT_EQ(p.Wait(), 2) << bad[0] << " " << bad[1];
  }
}

}  // namespace
}  // namespace lossy_relay
