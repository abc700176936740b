/*
 * Turns a stop signal into a window message in two hops, because a handler may call very little.
 * The handler reaches the object only through two atomics and the pipe; Watch, on its own thread,
 * does the locking and posting. lock_ orders Watch against SetTarget, so a signal is either posted
 * or left pending.
 */
#include "updater/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/afx.h"

namespace updater {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_wakeFd{-1};
std::atomic<int> g_caught{0};

// Async-signal-safe: an atomic store and a write.
void OnStopSignal(int sig) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  int expected = 0;
  // Only the first signal is kept; a later one still wakes the watcher.
  g_caught.compare_exchange_strong(expected, sig);
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  // Non-blocking at both ends: a full pipe cannot hang the handler, and Watch can drain until read
  // finds nothing.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = UniqueFd(fds[0]);
  write_ = UniqueFd(fds[1]);
  if (!watcher_.Start([this] { Watch(); })) return;
  // Published before the handlers go in, so the first signal already finds the pipe.
  g_wakeFd.store(write_.get());
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ok_ = true;
  // sigaction stands first in the expression, so each signal is tried even after one failed.
  for (int sig : kSignals) ok_ = ::sigaction(sig, &action, nullptr) == 0 && ok_;
}

StopSignals::~StopSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &fallback, nullptr);
  g_wakeFd.store(-1);
  {
    // Set before the byte is written, so the woken watcher sees it and Join returns.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  if (write_.ok()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(write_.get(), &byte, 1);
  }
  watcher_.Join();
}

void StopSignals::SetTarget(HWND window, UINT message) {
  std::lock_guard<std::mutex> hold(lock_);
  target_ = window;
  message_ = message;
  if (target_ != nullptr && pending_ && ::PostMessage(target_, message_, 0, 0)) pending_ = false;
}

int StopSignals::Caught() { return g_caught.load(); }

void StopSignals::Watch() {
  for (;;) {
    pollfd p{read_.get(), POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
    char bytes[16];
    while (::read(read_.get(), bytes, sizeof bytes) > 0) {
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    if (Caught() == 0) continue;
    // Also pending when the post fails, so the next SetTarget tries again.
    if (target_ == nullptr || !::PostMessage(target_, message_, 0, 0)) pending_ = true;
  }
}

}  // namespace updater
