// bench_file_transfer [MB]: one file (256 MB by default) from one
// file-transfer library to another as the client drives them (offer, take,
// event 11 answered with StartSendFile), over the transport's file
// connection on loopback; then the same file through a kernel TCP socket on
// loopback, read from disk and written to disk the same way. Prints wall
// time, throughput and the process's CPU time for each, and their ratios.
// The bytes that arrive are compared with the source.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/trans_file.h"
#include "platform/afx.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;

// Both ends of a transfer run inside this process, so cpu counts sender and receiver together,
// while seconds is the wall time the two overlap in.
struct Figures {
  double seconds = 0;
  double cpu = 0;  // user + system, the whole process
};

// Has meaning as the difference of two calls. RUSAGE_SELF sums the threads of the process, so the
// receiving thread in ThroughTcp is counted as well.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A steady clock does not jump when the system time is set, which keeps differences and the limit
// in Pump right; its zero point means nothing by itself.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Compares block by block, so memory stays at 2 MiB for any file size. A short read still reports
// its length through gcount: for 2.5 MiB the rounds see 1 MiB, 1 MiB, 512 KiB and then 0 on both
// sides, which is the equal end. Files of different length part at the first block whose counts
// differ.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (std::memcmp(p.data(), q.data(), static_cast<size_t>(x.gcount())) != 0) return false;
  }
}

// A field counts once a separator ends it: with S as the separator, "aSbSc" gives "a" and "b", and
// the tail "c" is dropped. Two separators in a row give an empty field, which keeps the later
// indexes in place.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = text.find(kFieldSeparator); at != std::string::npos; at = text.find(kFieldSeparator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

// Both main windows in one: the sender's offer reaches the receiver's
// library as the server passes it on; 11 is answered, 13 counted.
class Owner : public CWnd {
 public:
  // Runs on the thread that pumps messages, so the flags it sets need no lock: Pump dispatches and
  // then tests them on that same thread.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LIVE_TRANS_QUERY) {
      // Here wParam is a plain character pointer, while WM_TRANS_FILE below passes a std::string.
      // The indexes reach 5, so the offer must carry at least six ended fields; note that field 5
      // is handed over before field 4.
      const std::vector<std::string> f = Fields(reinterpret_cast<const char*>(wParam));
      receiver->InsertTransForUser(f[2].c_str(), std::atoi(f[3].c_str()), std::atoi(f[5].c_str()),
                                   std::atoi(f[4].c_str()), "sender#1?1");
      return 0;
    }
    if (message == WM_TRANS_FILE) {
      auto* file = reinterpret_cast<TransFile*>(lParam);
      // The event code is the first two characters of the text, so a text starting with "11" gives
      // 11 whatever follows.
      const int code = std::atoi(reinterpret_cast<const std::string*>(wParam)->substr(0, 2).c_str());
      if (code == grenmo::kEventStartSend) file->StartSendFile();
      if (code == grenmo::kEventOffered) offered = file;
      // Both libraries report to this one window, so the role is checked: a completion on the
      // sending side must not end the wait before the receiver has its file.
      if (code == grenmo::kEventComplete && file->GetRole() == TransFile::Role::kReceiveLive) done = true;
      if (code == grenmo::kEventFailed) failed = true;
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Borrowed, not owned. It must be set before the first offer is made, because the query handler
  // uses it without a check.
  ManageTransFile* receiver = nullptr;
  TransFile* offered = nullptr;
  bool done = false;
  bool failed = false;
};

// Waits for ready() while still dispatching messages, since the handlers that make it true run on
// this thread; a plain sleep would stall the transfer. The condition is tested before the first
// wait, and the time limit between rounds, so a slow handler can run past it.
template <class Ready>
bool Pump(Ready ready, double limitSeconds) {
  // Nothing sets this event, so a wait on it ends by its short timeout and the loop looks at the
  // condition again.
  HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const double start = Now();
  bool ok = ready();
  while (!ok && Now() - start < limitSeconds) {
    platform::ui::PumpingWait(never, 5);
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    ok = ready();
  }
  ::CloseHandle(never);
  return ok;
}

bool ThroughGrenmo(const fs::path& dir, const std::string& source, Figures* out) {
  Owner owner;
  if (!owner.CreateEx(0, nullptr, "bench", WS_POPUP, 0, 0, 10, 10, nullptr, 0)) return false;
  bool ok = false;
  {
    // The libraries live in this inner block so that they are gone before the window they report
    // to is destroyed.
    ManageTransFile sender, receiver;
    owner.receiver = &receiver;
    sender.SetOwner(&owner);
    receiver.SetOwner(&owner);
    receiver.SetReceiveDir((dir / "grenmo_in").string());
    const double cpu0 = CpuSeconds();
    const double t0 = Now();
    TransFile* sending = sender.GetTransForUser("receiver#1?2")->OfferFile(source);
    // The order of the chain matters: offered is null until the first wait succeeds, and
    // AcceptFile needs it. The second wait also stops on failure, so done is tested once more to
    // tell success from a failure or a timeout.
    ok = sending != nullptr && Pump([&] { return owner.offered != nullptr; }, 30) && owner.offered->AcceptFile() &&
         Pump([&] { return owner.done || owner.failed; }, 600) && owner.done;
    // Both figures are taken before SameBytes, whose reading would otherwise count as transfer
    // time.
    out->seconds = Now() - t0;
    out->cpu = CpuSeconds() - cpu0;
    ok = ok && SameBytes(source, owner.offered->ReceivedPath());
  }
  owner.DestroyWindow();
  return ok;
}

bool ThroughTcp(const fs::path& dir, const std::string& source, Figures* out) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The port was left at 0, so bind picks a free one and getsockname writes it into addr for the
  // connect below. Listening starts before the thread does, so the connect can succeed even if
  // accept has not been reached yet.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return false;
  }
  const std::string target = (dir / "tcp_in.bin").string();
  const double cpu0 = CpuSeconds();
  const double t0 = Now();
  std::thread receiver([&] {
    const int s = ::accept(listener, nullptr, nullptr);
    std::ofstream file(target, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (ssize_t n; (n = ::recv(s, block.data(), block.size(), 0)) > 0;) file.write(block.data(), n);
    ::close(s);
  });
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  std::ifstream file(source, std::ios::binary);
  std::vector<char> block(1 << 20);
  // The last read may fall short and end the stream, yet its gcount bytes are still sent before
  // the loop tests file again.
  while (ok && file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    for (std::streamsize sent = 0; ok && sent < file.gcount();) {
      // send may take less than it was offered, so the inner loop goes on from sent until the
      // block is out.
      const ssize_t n = ::send(s, block.data() + sent, static_cast<size_t>(file.gcount() - sent), 0);
      ok = n > 0;
      sent += n > 0 ? n : 0;
    }
  }
  ::close(s);
  // Closing the sending socket makes recv return 0 and ends the thread. Joining before the clock
  // is read includes the receiver's writes in the time.
  receiver.join();
  out->seconds = Now() - t0;
  out->cpu = CpuSeconds() - cpu0;
  ::close(listener);
  return ok && SameBytes(source, target);
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 256;
  const fs::path dir = fs::temp_directory_path() / ("bench_file_transfer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string source = (dir / "source.bin").string();
  {
    std::ofstream out(source, std::ios::binary);
    // The fixed seed gives the same source bytes on each run, so runs of equal size stay
    // comparable.
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (long i = 0; i < megabytes; ++i) {
      for (uint64_t& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const double bytes = static_cast<double>(megabytes) * 1024 * 1024;
  Figures tcp, grenmo;
  const bool tcpOk = ThroughTcp(dir, source, &tcp);
  const bool grenmoOk = ThroughGrenmo(dir, source, &grenmo);
  std::printf("file of %ld MiB over loopback\n", megabytes);
  std::printf("%-34s %8s %10s %9s %s\n", "", "seconds", "MiB/s", "CPU s", "bytes");
  std::printf("%-34s %8.2f %10.1f %9.2f %s\n", "kernel TCP (read, send, write)", tcp.seconds,
              bytes / 1048576.0 / tcp.seconds, tcp.cpu, tcpOk ? "equal" : "DIFFER");
  std::printf("%-34s %8.2f %10.1f %9.2f %s\n", "file connection (two libraries)", grenmo.seconds,
              bytes / 1048576.0 / grenmo.seconds, grenmo.cpu, grenmoOk ? "equal" : "DIFFER");
  // Both moved the same bytes, so the throughput ratio reduces to the times turned round: 0.5 s
  // for TCP against 2 s gives 0.250. The CPU ratio is cost over cost, and its tiny stand-by
  // divisor avoids dividing by zero.
  std::printf("ratio file connection / TCP: throughput %.3f, CPU %.2f\n", tcp.seconds / grenmo.seconds,
              grenmo.cpu / (tcp.cpu > 0 ? tcp.cpu : 1e-9));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return tcpOk && grenmoOk ? 0 : 1;
}
