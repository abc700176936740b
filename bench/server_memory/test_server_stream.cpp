// bench_test_server_stream: what one peer streaming the largest packets
// makes the test_server program hold (a driver). The program runs as a child
// process, in its echo mode or serving a company; its resident memory is
// read from /proc while the peer streams and after it stops.
//
//   bench_test_server_stream TEST_SERVER [--company FILE] [--stream S] [--window N] [--quick]
//
// The peer sends packets of the largest length there is, back to back, for
// S seconds (60), keeping at most a few waiting in its own queue, and takes
// whatever the server sends back. Then it closes; 10 s later the server must
// be less than 64 MB above where it started. --window gives the peer a send
// window of N segments with automatic growth (a peer that sends faster than
// the server's answers can leave). The figures at the stop and 20 s
// after are printed as well. The exit status is 1 when the goal is missed
// (a smoke run, --quick: 1 s of streaming and 1 s of settling, only the
// packets sent count).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_memory/rss_watch.h"
#include "protocol/msg_packet.h"
#include "transport/endpoint/vrt_ex.h"
#include "transport/in_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1048576.0;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The test_server program as a child; its first line names the port.
class ServerChild {
 public:
  ~ServerChild() { Stop(); }
  bool Start(const char* program, const std::string& company) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (company.empty())
        execl(program, program, static_cast<char*>(nullptr));
      else
        execl(program, program, "--company", company.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[128] = {};
    const bool read = lines != nullptr && fgets(line, sizeof line, lines) != nullptr;
    if (lines != nullptr) fclose(lines);
    unsigned port = 0;
    if (!read || std::sscanf(line, "listening 127.0.0.1:%u", &port) != 1) return false;
    port_ = static_cast<int>(port);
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
  }
  int port() const { return port_; }
  long Rss() const { return bench_memory::ResidentBytes(pid_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The streaming peer: a message connection that counts what comes back.
class Peer : public IVrtSinkEx {
 public:
  Peer() : vrt_(new CVrtEx()) {
    vrt_->SetSinkEx(this);
    vrt_->SetTimeouts(10, 30, 5.0f);
  }
  ~Peer() { vrt_->Destroy(); }
  bool Connect(int port, int window) {
    if (window > 0) {
      vrt_->GetOptions()->window = window;
      vrt_->GetOptions()->autoWindow = 1;
    }
    return vrt_->Bind(nullptr, 0) && vrt_->Connect("127.0.0.1", port, 1);
  }
  CVrtEx& vrt() { return *vrt_; }
  bool Send(const std::string& wire) {
    ITransBuff* b = GetTransBuff();
    if (b == nullptr) return false;
    b->SetTag(0);
    const bool ok = b->Append(wire.data(), static_cast<int>(wire.size())) && vrt_->SendTransBuff(b);
    b->Release();
    return ok;
  }
  long answers() const { return answers_.load(); }
  bool broken() const { return broken_.load(); }
  void OnRecvTransBuff(ITransBuff*) override { ++answers_; }
  void OnLinkBroken() override { broken_ = true; }

 private:
  CVrtEx* vrt_;
  std::atomic<long> answers_{0};
  std::atomic<bool> broken_{false};
};

std::string LargestPacket() {
  const std::string body(static_cast<size_t>(kMaxPacketLength - kPacketHeaderSize), 'm');
  const char* text = body.data();
  PacketArgs args;
  args.command = 100;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  MsgPacket packet;
  if (packet.Pack(args) != 1) return std::string();
  return std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_test_server_stream TEST_SERVER [--company FILE] [--stream S] [--quick]\n");
    return 2;
  }
  std::string company;
  double seconds = 60, settle = 10;
  int window = 0;
  bool quick = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
      seconds = 1;
      settle = 1;
    } else if (arg == "--company" && i + 1 < argc) {
      company = argv[++i];
    } else if (arg == "--window" && i + 1 < argc) {
      window = std::atoi(argv[++i]);
    } else if (arg == "--stream" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string wire = LargestPacket();
  ServerChild server;
  if (wire.empty() || !server.Start(argv[1], company)) {
    std::fprintf(stderr, "bench_test_server_stream: the server did not start\n");
    return 1;
  }
  const long start = server.Rss();
  long peak = 0, sent = 0, answered = 0;
  bool dropped = false;
  {
    bench_memory::RssWatch<ServerChild> watch(server);
    Peer peer;
    if (!peer.Connect(server.port(), window)) {
      std::fprintf(stderr, "bench_test_server_stream: no connection\n");
      return 1;
    }
    const auto from = Clock::now();
    while (Seconds(from) < seconds && !peer.broken()) {
      if (peer.vrt().GetSendQueueBytes() > 4 * kMaxPacketLength) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (peer.Send(wire)) ++sent;
    }
    answered = peer.answers();
    dropped = peer.broken();
    peak = watch.peak();
  }
  const long atStop = server.Rss();
  const auto stopped = Clock::now();
  while (Seconds(stopped) < settle) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long after = server.Rss();
  while (!quick && Seconds(stopped) < 2 * settle) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long later = server.Rss();
  std::printf("test_server %s: packets of %.1f MB for %.0f s (peer window %d): %ld sent, %ld answered%s\n",
              company.empty() ? "(echo)" : "--company", kMaxPacketLength / kMiB, seconds, window, sent, answered,
              dropped ? ", the server ended the link" : "");
  std::printf("  resident at the start %.1f MB; rise: peak %.1f MB, at the stop %.1f MB, %.0f s later %.1f MB, "
              "%.0f s later %.1f MB\n",
              start / kMiB, (peak - start) / kMiB, (atStop - start) / kMiB, settle, (after - start) / kMiB,
              2 * settle, (later - start) / kMiB);
  const double rise = (after - start) / kMiB;
  const bool met = rise < 64;
  std::printf("  %-44s %8.1f MB   goal < %5.0f MB   ratio %.2f%s\n", "rise 10 s after the stream stops", rise, 64.0,
              rise / 64, met ? "" : "   MISSED");
  server.Stop();
  return quick ? (sent > 0 ? 0 : 1) : (met ? 0 : 1);
}
