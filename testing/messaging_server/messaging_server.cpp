#include "testing/messaging_server/messaging_server.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "protocol/msg_packet.h"
#include "platform/process/process.h"
#include "transport/mult_socket_api.h"

namespace msgserver {

namespace {

using Clock = std::chrono::steady_clock;

std::string AccountText(const CString& field) { return std::string(field.GetString(), field.GetLength()); }

// The two exports of Quintaro the server binds, resolved once per process.
// The library stays loaded for the rest of the run: connections finish going
// away on its threads.
struct QuintaroExports {
  HMODULE module = nullptr;
  IMultSocketServerEx* (*createServerEx)() = nullptr;  // ordinal 7
  ITransBuff* (*getTransBuff)() = nullptr;             // ordinal 3
};

const QuintaroExports& Quintaro() {
  static const QuintaroExports exports = [] {
    QuintaroExports bound;
    bound.module = LoadLibrary("Quintaro");
    if (bound.module == nullptr) return bound;
    bound.createServerEx =
        reinterpret_cast<IMultSocketServerEx* (*)()>(GetProcAddress(bound.module, MAKEINTRESOURCE(7)));
    bound.getTransBuff =
        reinterpret_cast<ITransBuff* (*)()>(GetProcAddress(bound.module, MAKEINTRESOURCE(3)));
    if (bound.createServerEx == nullptr || bound.getTransBuff == nullptr) {
      bound.createServerEx = nullptr;
      bound.getTransBuff = nullptr;
    }
    return bound;
  }();
  return exports;
}

// The packets the server received, newest last: each numbered in the order
// of arrival, the oldest dropped while the record holds more than
// kRecordBytes, the newest always kept. Not thread-safe: its owner guards
// it.
class PacketRecord {
 public:
  void Add(ReceivedPacket packet) {
    packet.number = ++count_;
    bytes_ += Cost(packet);
    packets_.push_back(std::move(packet));
    while (bytes_ > MessagingServer::kRecordBytes && packets_.size() > 1) {
      bytes_ -= Cost(packets_.front());
      packets_.pop_front();
    }
  }
  // Those of link, or all for 0.
  std::vector<ReceivedPacket> Of(int link) const {
    std::vector<ReceivedPacket> kept;
    for (const ReceivedPacket& packet : packets_)
      if (link == 0 || packet.link == link) kept.push_back(packet);
    return kept;
  }
  const ReceivedPacket* First(WORD command) const {
    for (const ReceivedPacket& packet : packets_)
      if (packet.command == command) return &packet;
    return nullptr;
  }
  size_t Count() const { return count_; }
  size_t Bytes() const { return bytes_; }

 private:
  static size_t Cost(const ReceivedPacket& packet) {
    return sizeof(ReceivedPacket) + packet.body.capacity() + packet.fromAccount.capacity() +
           packet.toAccount.capacity();
  }

  std::deque<ReceivedPacket> packets_;
  size_t bytes_ = 0;  // Cost of every packet kept
  size_t count_ = 0;  // every packet added
};

}  // namespace

std::string PackReply(const Reply& reply) {
  const char* body = reply.body.data();
  PacketArgs args;
  args.command = reply.command;
  args.body = &body;
  args.bodyLength = static_cast<int>(reply.body.size());
  args.fromAccount = reply.fromAccount.c_str();
  args.fromAccountLength = static_cast<int>(reply.fromAccount.size());
  args.fromUserId = reply.fromUserId;
  args.param = reply.param;
  args.toAccount = reply.toAccount.empty() ? nullptr : reply.toAccount.c_str();
  args.toAccountLength = static_cast<int>(reply.toAccount.size());
  args.toUserId = reply.toUserId;
  MsgPacket packet;
  if (packet.Pack(args) != 1) return std::string();
  return std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
}

// The server's sink and its sender thread.
//
// Reference rule: the server takes one reference on each connection when its
// handshake completes and gives it back only on the sender thread (after the
// link broke, or to drop it) or in Stop once that thread has ended. A
// connection pointer read under the lock therefore stays valid on the sender
// thread for as long as it works with it.
class MessagingServer::Impl : public IMultSocketServerSinkEx {
 public:
  ~Impl() { Stop(); }

  MessagingScript& Script() { return script_; }

  bool Start(const char* ip, int port) {
    Stop();
    if (Quintaro().createServerEx == nullptr) return false;
    IMultSocketServerEx* server = Quintaro().createServerEx();
    if (server == nullptr) return false;
    server->SetSinkEx(this);
    if (server->GetServer()->Bind(ip, port) == 0) {
      server->GetServer()->Destroy();
      return false;
    }
    sockaddr_in local{};
    server->GetServer()->GetLocalAddr(&local);
    {
      std::lock_guard<std::mutex> hold(lock_);
      server_ = server;
      port_ = ntohs(local.sin_port);
      quit_ = false;
    }
    sender_ = std::thread([this] { SenderLoop(); });
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (server_ == nullptr) return;
      quit_ = true;
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
    std::vector<IMultSocketEx*> held;
    std::vector<int> ended;
    IMultSocketServerEx* server = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.clear();
      for (auto& [number, link] : links_) {
        if (link.socket != nullptr) held.push_back(link.socket);
        if (link.up) ended.push_back(number);
        link.socket = nullptr;
        link.up = false;
      }
      bySocket_.clear();
      std::swap(server, server_);
      port_ = 0;
    }
    for (IMultSocketEx* socket : held) socket->GetSocket()->Release();
    server->GetServer()->Destroy();
    changed_.notify_all();
    for (int number : ended) MarkEnded(number);
  }

  WORD Port() const {
    std::lock_guard<std::mutex> hold(lock_);
    return port_;
  }

  std::vector<int> Links() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<int> up;
    for (const auto& [number, link] : links_)
      if (link.up) up.push_back(number);
    return up;
  }

  bool WaitForLinks(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return links_.size() >= count; });
  }

  bool WaitForLinkEnd(int number, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
      auto link = links_.find(number);
      return link != links_.end() && link->second.told;
    });
  }

  std::vector<ReceivedPacket> Received(int number) const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.Of(number);
  }

  size_t ReceivedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.Count();
  }

  size_t RecordBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.Bytes();
  }

  bool WaitForPacket(WORD command, DWORD timeoutMs, ReceivedPacket* out) {
    std::unique_lock<std::mutex> hold(lock_);
    const ReceivedPacket* found = nullptr;
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
      found = received_.First(command);
      return found != nullptr;
    });
    if (found != nullptr && out != nullptr) *out = *found;
    return found != nullptr;
  }

  int Malformed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return malformed_;
  }

  bool Push(int number, const Reply& packet) {
    std::string wire = PackReply(packet);
    if (wire.empty()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsUp(number)) return false;
    Queue(Clock::now(), number, packet, std::move(wire));
    return true;
  }

  bool DropLink(int number) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsUp(number)) return false;
    Enqueue(Clock::now(), number, Job::kDrop, std::string());
    return true;
  }

  // ---- the accepting server's events (its threads) ----

  int OnConnectRequest(IMultSocketEx*, const sockaddr_in*, const void*, int) override {
    return script_.Refuses() ? 0 : 1;
  }

  void OnConnectResult(IMultSocketEx* socket, int code, const void*, int) override {
    if (code != 0) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (server_ == nullptr || bySocket_.count(socket) != 0) return;
      socket->GetSocket()->AddRef();
      const int number = static_cast<int>(links_.size()) + 1;
      links_[number] = Link{socket, true};
      bySocket_[socket] = number;
    }
    changed_.notify_all();
  }

  void OnRecvTransBuff(IMultSocketEx* socket, ITransBuff* buffer) override {
    const Clock::time_point arrival = Clock::now();
    MsgPacket packet;
    ITransBuff* message = buffer;
    if (packet.ParseFrom(message) != 1) {
      CountMalformed();
      return;
    }
    ReceivedPacket request;
    request.command = packet.GetCommand();
    request.param = packet.GetParam();
    request.fromAccount = AccountText(packet.GetFromAccount());
    request.fromUserId = packet.GetFromUserId();
    request.toAccount = AccountText(packet.GetToAccount());
    request.toUserId = packet.GetToUserId();
    request.body.assign(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto known = bySocket_.find(socket);
      if (known == bySocket_.end()) return;  // the link is already gone
      request.link = known->second;
      received_.Add(request);
      request.number = received_.Count();
    }
    changed_.notify_all();
    const std::vector<Reply> replies = script_.RepliesFor(request);
    std::lock_guard<std::mutex> hold(lock_);
    for (const Reply& reply : replies) {
      std::string wire = PackReply(reply);
      if (!wire.empty()) Queue(arrival, reply.link != 0 ? reply.link : request.link, reply, std::move(wire));
    }
  }

  void OnRecvMsg(IMultSocketEx*, const void*, int, int) override { CountMalformed(); }

  void OnTransBuffAcked(IMultSocketEx* socket, ITransBuff*) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto known = bySocket_.find(socket);
    if (known == bySocket_.end()) return;
    Link& link = links_[known->second];
    if (link.unacked > 0) --link.unacked;
    if (link.unacked == 0 && link.dropWaiting) {
      link.dropWaiting = false;
      Enqueue(Clock::now(), known->second, Job::kDropNow, std::string());
    }
  }

  void OnLinkBroken(IMultSocketEx* socket) override {
    int number = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto known = bySocket_.find(socket);
      if (known == bySocket_.end()) return;
      number = known->second;
      bySocket_.erase(known);
      links_[number].up = false;
      Enqueue(Clock::now(), number, Job::kRelease, std::string());
    }
    changed_.notify_all();
    MarkEnded(number);
  }

 private:
  struct Link {
    IMultSocketEx* socket = nullptr;  // holds the server's reference while set
    bool up = false;
    bool told = false;         // down, and the script was told
    int unacked = 0;           // packets sent and not yet acknowledged
    bool dropWaiting = false;  // a drop waits for those acknowledgements
  };
  struct Job {
    // kDrop waits for what was sent before it to be acknowledged (at most
    // kDropGrace); kDropNow does not.
    enum Kind { kSend, kDrop, kDropNow, kRelease };
    int link = 0;
    Kind kind = kSend;
    std::string wire;
  };
  static constexpr std::chrono::milliseconds kDropGrace{5000};
  // Due time and order of queueing.
  using JobKey = std::pair<Clock::time_point, unsigned long long>;

  bool IsUp(int number) const {
    auto link = links_.find(number);
    return link != links_.end() && link->second.up;
  }

  // Tells the script that a link is down (outside lock_) and sends what it
  // answers while the server runs, then tells the waiters.
  void MarkEnded(int number) {
    const std::vector<Reply> replies = script_.LinkEnded(number);
    {
      std::lock_guard<std::mutex> hold(lock_);
      links_[number].told = true;
      for (const Reply& reply : replies) {
        if (server_ == nullptr || quit_ || reply.link == 0) continue;
        std::string wire = PackReply(reply);
        if (!wire.empty()) Queue(Clock::now(), reply.link, reply, std::move(wire));
      }
    }
    changed_.notify_all();
  }

  void CountMalformed() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++malformed_;
    }
    changed_.notify_all();
  }

  // Under lock_.
  void Queue(Clock::time_point from, int number, const Reply& reply, std::string wire) {
    const Clock::time_point due = from + std::chrono::milliseconds(reply.delayMs);
    Enqueue(due, number, Job::kSend, std::move(wire));
    if (reply.dropAfter) Enqueue(due, number, Job::kDrop, std::string());
  }

  // Under lock_.
  void Enqueue(Clock::time_point due, int number, Job::Kind kind, std::string wire) {
    jobs_.emplace(JobKey(due, nextJob_++), Job{number, kind, std::move(wire)});
    wake_.notify_all();
  }

  void SenderLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_) {
      if (jobs_.empty()) {
        wake_.wait(hold);
        continue;
      }
      const Clock::time_point due = jobs_.begin()->first.first;
      if (Clock::now() < due) {
        wake_.wait_until(hold, due);
        continue;
      }
      Job job = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
      auto found = links_.find(job.link);
      if (found == links_.end() || found->second.socket == nullptr) continue;
      Link& link = found->second;
      IMultSocketEx* socket = link.socket;
      if (job.kind == Job::kSend) {
        if (!link.up || link.dropWaiting) continue;  // nothing goes after a drop
        ++link.unacked;
        hold.unlock();
        if (!Send(socket, job.wire)) {
          hold.lock();
          --link.unacked;
          continue;
        }
        hold.lock();
      } else if (job.kind == Job::kDrop && link.up && link.unacked > 0) {
        // Let the packets already sent arrive before the link ends.
        link.dropWaiting = true;
        Enqueue(Clock::now() + kDropGrace, job.link, Job::kDropNow, std::string());
      } else {
        // A drop ends a link that is up; a release follows a broken link,
        // whose end was told when it broke.
        const bool dropped = job.kind != Job::kRelease;
        if (dropped) {
          if (!link.up) continue;
          link.up = false;
          bySocket_.erase(socket);
        }
        link.socket = nullptr;
        hold.unlock();
        socket->GetSocket()->Release();  // closes it and gives the reference back
        changed_.notify_all();
        if (dropped) MarkEnded(job.link);
        hold.lock();
      }
    }
  }

  bool Send(IMultSocketEx* socket, const std::string& wire) {
    ITransBuff* buffer = Quintaro().getTransBuff();
    if (buffer == nullptr) return false;
    buffer->SetTag(0);
    int sent = 0;
    if (buffer->Append(wire.data(), static_cast<int>(wire.size())) != 0) sent = socket->SendTransBuff(buffer);
    buffer->Release();
    return sent != 0;
  }

  MessagingScript script_;

  mutable std::mutex lock_;
  std::condition_variable changed_;  // links, records
  std::condition_variable wake_;     // the sender's queue
  IMultSocketServerEx* server_ = nullptr;
  WORD port_ = 0;
  bool quit_ = false;
  std::map<int, Link> links_;
  std::map<IMultSocketEx*, int> bySocket_;  // links that are up
  PacketRecord received_;  // GUARDED_BY(lock_)
  int malformed_ = 0;      // GUARDED_BY(lock_)
  std::map<JobKey, Job> jobs_;
  unsigned long long nextJob_ = 0;
  std::thread sender_;
};

MessagingServer::MessagingServer() : impl_(std::make_unique<Impl>()) {}
MessagingServer::~MessagingServer() = default;
MessagingScript& MessagingServer::Script() { return impl_->Script(); }
bool MessagingServer::Start(const char* ip, int port) { return impl_->Start(ip, port); }
void MessagingServer::Stop() { impl_->Stop(); }
WORD MessagingServer::Port() const { return impl_->Port(); }
std::vector<int> MessagingServer::Links() const { return impl_->Links(); }
bool MessagingServer::WaitForLinks(size_t count, DWORD timeoutMs) { return impl_->WaitForLinks(count, timeoutMs); }
bool MessagingServer::WaitForLinkEnd(int link, DWORD timeoutMs) { return impl_->WaitForLinkEnd(link, timeoutMs); }
std::vector<ReceivedPacket> MessagingServer::Received() const { return impl_->Received(0); }
std::vector<ReceivedPacket> MessagingServer::Received(int link) const { return impl_->Received(link); }
size_t MessagingServer::ReceivedCount() const { return impl_->ReceivedCount(); }
size_t MessagingServer::RecordBytes() const { return impl_->RecordBytes(); }
bool MessagingServer::WaitForPacket(WORD command, DWORD timeoutMs, ReceivedPacket* out) {
  return impl_->WaitForPacket(command, timeoutMs, out);
}
int MessagingServer::Malformed() const { return impl_->Malformed(); }
bool MessagingServer::Push(int link, const Reply& packet) { return impl_->Push(link, packet); }
bool MessagingServer::DropLink(int link) { return impl_->DropLink(link); }

}  // namespace msgserver
