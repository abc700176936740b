// What a server child process holds: its resident memory read from /proc,
// and a watch that samples it while a run goes on and keeps the peak.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace bench_memory {

// Resident memory of process pid in bytes; 0 when it cannot be read.
inline long ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  return 0;
}

// Samples server.Rss() every 100 ms until destroyed; keeps the peak.
template <class Server>
class RssWatch {
 public:
  explicit RssWatch(const Server& server) : server_(server), peak_(server.Rss()) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const long now = server_.Rss();
        if (now > peak_.load()) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~RssWatch() {
    stop_ = true;
    thread_.join();
  }
  RssWatch(const RssWatch&) = delete;
  RssWatch& operator=(const RssWatch&) = delete;
  long peak() const { return peak_.load(); }

 private:
  const Server& server_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench_memory
