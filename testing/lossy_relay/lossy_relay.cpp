/*
 * Relays UDP datagrams between clients and one target on a single worker thread, passing each
 * through the ImpairmentLine of its session and direction. Each turn of Run sends what is due,
 * sleeps until a socket is readable, the next datagram falls due or the quit event fires, then
 * pushes what arrived into the lines. Open has to succeed before Start launches the worker, and
 * Stop signals an eventfd and joins it. The mutex covers the lines and counters that Stats reads
 * from other threads; the send and receive calls run with it released.
 */
#include "testing/lossy_relay/lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace lossy_relay {
namespace {

// Upper bound of one recvmmsg or sendmmsg call, and also the number of receive buffers, since
// datagram i of a batch lands in buffer i.
constexpr int kBatch = 32;
// More than the largest UDP payload IPv4 can carry (65507 bytes), so a received datagram is not
// truncated. The 32 buffers together take 2 MiB of address space, shared by all sockets.
constexpr size_t kMaxDatagram = 65536;

// Room for the control messages of one received datagram.
struct ControlSpace {
  // CMSG_FIRSTHDR reads a cmsghdr straight from these bytes, hence the alignment. The size fits
  // the 32-bit drop count plus some spare room.
  alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(uint32_t)) + 64];
};

// The steady clock does not jump when the wall clock is set, which keeps the times passed to Push
// from going backwards.
uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A file descriptor closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so the descriptor has one owner and is closed once.
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    // Without this test a self-move would close the descriptor and then keep nothing.
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakeAddress(const std::string& host, uint16_t port, sockaddr_in* out) {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return ::inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

void SetBuffers(int fd, int bytes) {
  // The forced forms pass the system's cap when we may; else take what we get.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  }
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof(bytes)) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
  }
  // Each received datagram then carries the socket's count of datagrams the
  // kernel dropped for a full buffer: loss the settings did not ask for.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof(on));
}

// The kernel's drop count carried by a received datagram, or -1.
int64_t OverflowCount(const msghdr& h) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
      uint32_t n = 0;
      // Copied rather than read through a cast pointer, as CMSG_DATA does not promise alignment
      // for the value.
      std::memcpy(&n, CMSG_DATA(c), sizeof(n));
      return n;
    }
  }
  // The wider signed return type leaves -1 free to mean "no count", because every uint32_t value
  // fits beside it.
  return -1;
}

// One batch of datagrams taken in a single receive call.
struct ReceivedBatch {
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  sockaddr_in from[kBatch];
  ControlSpace control[kBatch];
  int count = 0;

  // Receives what `fd` holds, up to a batch, into `buffers` (kBatch of
  // kMaxDatagram bytes each), with the senders in `from` when asked; returns
  // the count (0 or less for none).
  int Receive(int fd, const std::vector<std::unique_ptr<char[]>>& buffers, bool senders) {
    // The headers are rebuilt on each call because recvmmsg overwrites the name and control
    // lengths with what it actually filled in.
    std::memset(msgs, 0, sizeof(msgs));
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = {buffers[i].get(), kMaxDatagram};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      if (senders) {
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
      }
      msgs[i].msg_hdr.msg_control = control[i].bytes;
      msgs[i].msg_hdr.msg_controllen = sizeof(control[i].bytes);
    }
    // MSG_DONTWAIT makes an empty socket give -1 instead of blocking the worker; the callers'
    // loops over the count then do nothing.
    count = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
    return count;
  }

  // Takes the socket's drop count from the last datagram, where it carries one.
  void NoteOverflow(uint32_t* drops) const {
    if (count <= 0) return;
    // The kernel's count is a running total for the socket, so the last datagram has the newest
    // value and it replaces the old one. If a batch carries 5, 5 and 9, the result is 9, not 19.
    const int64_t overflow = OverflowCount(msgs[count - 1].msg_hdr);
    if (overflow >= 0) *drops = static_cast<uint32_t>(overflow);
  }
};

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

class LossyRelay::Impl {
 public:
  explicit Impl(const RelayOptions& options) : options_(options) {}
  // Destroying a std::thread that is still joinable terminates the process, and the worker uses
  // this object's members, so it must be joined first.
  ~Impl() { Stop(); }

  bool Open(std::string* error);
  void Run();
  void Stop();
  bool WaitEnded(uint32_t ms);
  RelayStats Stats() const;
  uint16_t port() const { return port_; }
  // Takes no lock: the worker loads the flag afresh for each datagram it reads, so a change can
  // take effect in the middle of a batch.
  void Cut(bool cut) { cut_.store(cut); }

  std::thread worker_;

 private:
  struct Session {
    sockaddr_in client{};
    Fd back;  // connected to the target
    uint32_t back_overflow = 0;
    ImpairmentLine up;
    ImpairmentLine down;
    // Gives each direction its own line number: session 0 uses 0 and 1, session 3 uses 6 and 7.
    // Changing this mapping changes the outcome of existing seeds.
    Session(const Impairment& u, const Impairment& d, uint64_t seed, int index)
        : up(u, LineSeed(seed, 2 * static_cast<uint64_t>(index))),
          down(d, LineSeed(seed, 2 * static_cast<uint64_t>(index) + 1)) {}
  };

  // Call with mutex_ held, since it may grow sessions_ while Stats is walking it.
  Session* FindOrOpenSession(const sockaddr_in& client);
  void ReadFront(uint64_t now);
  void ReadBack(Session* s, uint64_t now);
  void Flush(uint64_t now);
  void SendAll(int fd, const sockaddr_in* to, std::vector<Departure>* batch);

  RelayOptions options_;
  sockaddr_in target_{};
  Fd front_;
  Fd quit_;   // eventfd: set by Stop
  Fd ended_;  // eventfd: set when the worker returns
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Session>> sessions_;  // worker only (size read under mutex_)
  mutable std::mutex mutex_;                        // counters and sessions_ against Stats()
  uint64_t ignored_ = 0;
  uint64_t send_failures_ = 0;
  uint32_t front_overflow_ = 0;
  uint64_t cut_drops_ = 0;
  std::atomic<bool> cut_{false};  // set and read on any thread
  std::atomic<uint64_t> final_cpu_ns_{0};
  std::atomic<bool> running_{false};
  // Receive buffers, left uninitialised so that only the bytes received touch memory.
  std::vector<std::unique_ptr<char[]>> buffers_;
  // Scratch list reused by Flush; SendAll empties it, so one direction's datagrams cannot slip
  // into the next send.
  std::vector<Departure> departures_;
};

// Prepares everything the worker needs but starts no thread. On failure the descriptors opened so
// far are closed when the Impl is destroyed.
bool LossyRelay::Impl::Open(std::string* error) {
  sockaddr_in listen{};
  if (!MakeAddress(options_.listen_host, options_.listen_port, &listen) ||
      !MakeAddress(options_.target_host, options_.target_port, &target_)) {
    *error = "bad IPv4 address";
    return false;
  }
  if (options_.target_port == 0) {
    *error = "no target port";
    return false;
  }
  front_ = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  quit_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  ended_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (front_.get() < 0 || quit_.get() < 0 || ended_.get() < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  SetBuffers(front_.get(), options_.socket_buffer);
  if (::bind(front_.get(), reinterpret_cast<sockaddr*>(&listen), sizeof(listen)) != 0) {
    *error = std::string("bind: ") + std::strerror(errno);
    return false;
  }
  // Reads the address back because a listen port of 0 lets the kernel choose one at bind.
  socklen_t len = sizeof(listen);
  ::getsockname(front_.get(), reinterpret_cast<sockaddr*>(&listen), &len);
  port_ = ntohs(listen.sin_port);
  for (int i = 0; i < kBatch; ++i) buffers_.push_back(std::make_unique_for_overwrite<char[]>(kMaxDatagram));
  // Set before the thread exists; set any later, it could overwrite the false that a quickly
  // ending Run stores.
  running_ = true;
  return true;
}

LossyRelay::Impl::Session* LossyRelay::Impl::FindOrOpenSession(const sockaddr_in& client) {
  for (auto& s : sessions_) {
    if (SameAddress(s->client, client)) return s.get();
  }
  // The next index equals the number of open sessions, so sessions are numbered from 0 without
  // gaps, in the order they were opened.
  if (static_cast<int>(sessions_.size()) >= options_.max_sessions) return nullptr;
  auto s = std::make_unique<Session>(options_.up, options_.down, options_.seed,
                                     static_cast<int>(sessions_.size()));
  s->client = client;
  s->back = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s->back.get() < 0) return nullptr;
  SetBuffers(s->back.get(), options_.socket_buffer);
  sockaddr_in any{};
  // Port 0 gives each session its own free port on the listen address, which is how the target
  // tells the clients apart.
  MakeAddress(options_.listen_host, 0, &any);
  // Connecting fixes the destination, so sends need no address, and makes the kernel deliver
  // datagrams from the target alone.
  if (::bind(s->back.get(), reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
      ::connect(s->back.get(), reinterpret_cast<const sockaddr*>(&target_), sizeof(target_)) != 0) {
    // The unfinished session is destroyed here with its socket and uses up no index; the client's
    // next datagram tries again.
    return nullptr;
  }
  sessions_.push_back(std::move(s));
  return sessions_.back().get();
}

void LossyRelay::Impl::ReadFront(uint64_t now) {
  ReceivedBatch batch;
  const int n = batch.Receive(front_.get(), buffers_, /*senders=*/true);
  std::lock_guard<std::mutex> lock(mutex_);
  batch.NoteOverflow(&front_overflow_);
  for (int i = 0; i < n; ++i) {
    Session* s = FindOrOpenSession(batch.from[i]);
    if (s == nullptr) {
      ++ignored_;
      continue;
    }
    // Tested after the session lookup, so a client first seen during an outage still gets its
    // session and its index. The datagram itself does not enter the line and is counted in
    // cut_drops_ instead.
    if (cut_.load()) {
      ++cut_drops_;
      continue;
    }
    s->up.Push(now, std::string_view(buffers_[i].get(), batch.msgs[i].msg_len));
  }
}

void LossyRelay::Impl::ReadBack(Session* s, uint64_t now) {
  ReceivedBatch batch;
  // No sender addresses are needed, because this socket is connected to the target.
  const int n = batch.Receive(s->back.get(), buffers_, /*senders=*/false);
  std::lock_guard<std::mutex> lock(mutex_);
  batch.NoteOverflow(&s->back_overflow);
  for (int i = 0; i < n; ++i) {
    if (cut_.load()) {
      ++cut_drops_;
      continue;
    }
    s->down.Push(now, std::string_view(buffers_[i].get(), batch.msgs[i].msg_len));
  }
}

// Sends the whole batch in order and empties it. A null `to` is for connected sockets. Call it
// without mutex_: the failure path locks it, and std::mutex cannot be locked twice by one thread.
void LossyRelay::Impl::SendAll(int fd, const sockaddr_in* to, std::vector<Departure>* batch) {
  size_t done = 0;
  while (done < batch->size()) {
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    std::memset(msgs, 0, sizeof(msgs));
    // A batch of 70 goes out in calls of 32, 32 and 6, if the kernel accepts each in full.
    const size_t n = std::min<size_t>(kBatch, batch->size() - done);
    for (size_t i = 0; i < n; ++i) {
      std::string& b = (*batch)[done + i].bytes;
      // The headers point into the strings of the batch, so it must stay unchanged until the call
      // returns.
      iov[i] = {b.data(), b.size()};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      if (to != nullptr) {
        msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(to);
        msgs[i].msg_hdr.msg_namelen = sizeof(*to);
      }
    }
    // Fails only when the first datagram cannot be sent; a later failure returns the number
    // already sent. The next round then starts at the refused one, so the error path skips exactly
    // one datagram.
    const int sent = ::sendmmsg(fd, msgs, static_cast<unsigned>(n), MSG_DONTWAIT);
    if (sent <= 0) {
      // A full socket or a target not listening (ECONNREFUSED) loses the
      // datagram as a network would; skip it and go on.
      std::lock_guard<std::mutex> lock(mutex_);
      ++send_failures_;
      ++done;
      continue;
    }
    done += static_cast<size_t>(sent);
  }
  batch->clear();
}

void LossyRelay::Impl::Flush(uint64_t now) {
  for (auto& s : sessions_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s->up.Collect(now, &departures_);
    }
    SendAll(s->back.get(), nullptr, &departures_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s->down.Collect(now, &departures_);
    }
    SendAll(front_.get(), &s->client, &departures_);
  }
}

// Body of the worker thread. It ends on the quit event, when the duration has passed, or on a
// ppoll error other than an interruption.
void LossyRelay::Impl::Run() {
  const uint64_t start = NowUs();
  const uint64_t end = options_.duration_ms ? start + uint64_t{options_.duration_ms} * 1000
                                            : ImpairmentLine::kNever;
  std::vector<pollfd> fds;
  for (;;) {
    const uint64_t now = NowUs();
    if (now >= end) break;
    // Sending before the wake time is computed takes out what is already due, so the wait below is
    // for datagrams still to come.
    Flush(now);

    uint64_t wake = end;
    for (auto& s : sessions_) {
      wake = std::min({wake, s->up.NextDue(), s->down.NextDue()});
    }
    fds.clear();
    // Entry 0 is the quit event, entry 1 the front socket and entry i + 2 the back socket of
    // session i. The read loop below relies on this order and on sessions being only appended.
    fds.push_back({quit_.get(), POLLIN, 0});
    fds.push_back({front_.get(), POLLIN, 0});
    for (auto& s : sessions_) fds.push_back({s->back.get(), POLLIN, 0});
    timespec ts{};
    timespec* timeout = nullptr;
    if (wake != ImpairmentLine::kNever) {
      const uint64_t now2 = NowUs();
      // The clock is read again because Flush took time. A moment already past gives 0, so ppoll
      // returns at once; subtracting regardless would wrap to a huge unsigned wait.
      const uint64_t wait = wake > now2 ? wake - now2 : 0;
      // A wait of 1500250 microseconds becomes 1 second and 500250000 nanoseconds.
      ts.tv_sec = static_cast<time_t>(wait / 1000000);
      ts.tv_nsec = static_cast<long>((wait % 1000000) * 1000);
      timeout = &ts;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    // On a timeout or an interrupting signal there is nothing to read; the next turn sends
    // whatever has fallen due.
    if (ready <= 0) continue;
    if (fds[0].revents) break;
    const uint64_t t = NowUs();
    // Any event reads: a receive also takes a pending socket error (a refused
    // datagram to a target that went away), which would keep ppoll awake.
    if (fds[1].revents) ReadFront(t);
    // Sessions opened by this ReadFront have no entry in fds yet.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents) ReadBack(sessions_[i - 2].get(), t);
    }
  }
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  final_cpu_ns_ = static_cast<uint64_t>(cpu.tv_sec) * 1000000000ull + static_cast<uint64_t>(cpu.tv_nsec);
  running_ = false;
  // WaitEnded polls this event without reading it, so it stays set and later waits also return
  // true at once.
  const uint64_t one = 1;
  (void)!::write(ended_.get(), &one, sizeof(one));
}

// The quit event is never read either, so it is not lost if written before the worker reaches
// ppoll. After the join, a further call finds no joinable thread and returns.
void LossyRelay::Impl::Stop() {
  if (quit_.get() >= 0) {
    const uint64_t one = 1;
    (void)!::write(quit_.get(), &one, sizeof(one));
  }
  if (worker_.joinable()) worker_.join();
}

bool LossyRelay::Impl::WaitEnded(uint32_t ms) {
  pollfd p{ended_.get(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(ms)) > 0;
}

// Sums the counters over all sessions under the lock, so the worker cannot change them halfway
// through.
RelayStats LossyRelay::Impl::Stats() const {
  RelayStats st;
  std::lock_guard<std::mutex> lock(mutex_);
  auto add = [](Counters* to, const Counters& c) {
    to->received += c.received;
    to->dropped += c.dropped;
    to->duplicated += c.duplicated;
    to->reordered += c.reordered;
    to->delayed += c.delayed;
    to->sent += c.sent;
  };
  for (const auto& s : sessions_) {
    add(&st.up, s->up.counters());
    add(&st.down, s->down.counters());
    st.kernel_drops += s->back_overflow;
  }
  st.sessions = static_cast<int>(sessions_.size());
  st.ignored = ignored_;
  st.send_failures = send_failures_;
  st.kernel_drops += front_overflow_;
  st.cut = cut_drops_;
  uint64_t ns = final_cpu_ns_;
  // While the worker runs, its own CPU clock is read from outside; afterwards the figure Run
  // stored at its end is used.
  if (running_) {
    clockid_t id;
    timespec cpu{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(worker_).native_handle(), &id) == 0 &&
        ::clock_gettime(id, &cpu) == 0) {
      ns = static_cast<uint64_t>(cpu.tv_sec) * 1000000000ull + static_cast<uint64_t>(cpu.tv_nsec);
    }
  }
  st.cpu_seconds = static_cast<double>(ns) / 1e9;
  return st;
}

LossyRelay::LossyRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LossyRelay::~LossyRelay() { Stop(); }

std::unique_ptr<LossyRelay> LossyRelay::Start(const RelayOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>(options);
  std::string ignored;
  if (!impl->Open(error ? error : &ignored)) return nullptr;
  // The thread keeps a raw pointer. It stays valid when the unique_ptr moves into the LossyRelay,
  // because the Impl itself does not move.
  Impl* raw = impl.get();
  impl->worker_ = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<LossyRelay>(new LossyRelay(std::move(impl)));
}

uint16_t LossyRelay::port() const { return impl_->port(); }
RelayStats LossyRelay::Stats() const { return impl_->Stats(); }
void LossyRelay::Cut(bool cut) { impl_->Cut(cut); }
void LossyRelay::Stop() { impl_->Stop(); }
bool LossyRelay::WaitEnded(uint32_t ms) { return impl_->WaitEnded(ms); }

}  // namespace lossy_relay
