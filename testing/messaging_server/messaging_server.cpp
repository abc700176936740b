#include "testing/messaging_server/messaging_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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
    IMultSocketServerEx* closing = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (server_ == nullptr) return;
      quit_ = true;
      closing = server_;
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
    // The transport stops first: it acknowledges nothing more, and what it
    // acknowledged has been handled, its relays kept for their receivers
    // below, before the links go. (A packet acknowledged to its sender and
    // then dropped is lost for good: he never sends it again.)
    closing->GetServer()->Close();
    std::vector<IMultSocketEx*> held;
    std::vector<int> ended;
    IMultSocketServerEx* server = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (auto& [key, job] : jobs_) Lost(job);
      jobs_.clear();
      for (auto& [number, link] : links_) {
        LoseWaiting(link);
        link.held.clear();
        link.heldBytes = 0;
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

  bool WaitForLinkAcknowledged(int number, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
      auto link = links_.find(number);
      return link != links_.end() && link->second.up && link->second.unacked == 0 && link->second.held.empty();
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

  size_t MostQueuedBytes(int number) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto link = links_.find(number);
    return link != links_.end() ? link->second.mostQueued : 0;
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
      Link& link = links_[number];
      link.socket = socket;
      link.up = true;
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
    for (const Reply& reply : replies) QueueReply(arrival, reply.link != 0 ? reply.link : request.link, reply);
  }

  void OnRecvMsg(IMultSocketEx*, const void*, int, int) override { CountMalformed(); }

  void OnTransBuffAcked(IMultSocketEx* socket, ITransBuff*) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto known = bySocket_.find(socket);
    if (known == bySocket_.end()) return;
    Link& link = links_[known->second];
    if (!link.held.empty()) wake_.notify_all();  // its queue may have room again
    if (link.unacked > 0) --link.unacked;
    if (!link.awaiting.empty()) link.awaiting.pop_front();
    if (link.unacked == 0 && link.dropWaiting) {
      link.dropWaiting = false;
      Enqueue(Clock::now(), known->second, Job::kDropNow, std::string());
    }
    if (link.unacked == 0) changed_.notify_all();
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
      LoseWaiting(links_[number]);
      Enqueue(Clock::now(), number, Job::kRelease, std::string());
    }
    changed_.notify_all();
    MarkEnded(number);
  }

 private:
  struct Job {
    // kDrop waits for what was sent before it to be acknowledged (at most
    // kDropGrace); kDropNow does not.
    enum Kind { kSend, kDrop, kDropNow, kRelease };
    int link = 0;
    Kind kind = kSend;
    std::string wire;
    std::function<void()> whenLost;  // Reply::whenLost of a send
    std::function<bool()> sendIf;    // Reply::sendIf of a send
  };
  struct Link {
    IMultSocketEx* socket = nullptr;  // holds the server's reference while set
    bool up = false;
    bool told = false;         // down, and the script was told
    int unacked = 0;           // packets sent and not yet acknowledged
    // Their Reply::whenLost (empty for most), oldest first: acknowledgements
    // come in the order the packets went.
    std::deque<std::function<void()>> awaiting;
    bool dropWaiting = false;  // a drop waits for those acknowledgements
    // Sends and drops held back, in order, while the link's send queue is
    // blocked; heldBytes counts their packets.
    std::deque<Job> held;
    size_t heldBytes = 0;
    size_t lastQueued = 0;  // bytes in its send queue when last looked at
    size_t mostQueued = 0;  // see MessagingServer::MostQueuedBytes
  };
  static constexpr std::chrono::milliseconds kDropGrace{5000};
  // How often links with held packets look at their queues when no
  // acknowledgement wakes the sender (a peer that stopped the channel).
  static constexpr std::chrono::milliseconds kHeldRecheck{25};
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
        QueueReply(Clock::now(), reply.link, reply);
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

  // Under lock_: a reply of the script, a packet or the end of its link.
  void QueueReply(Clock::time_point from, int number, const Reply& reply) {
    if (reply.endLink) {
      Enqueue(from + std::chrono::milliseconds(reply.delayMs), number, Job::kDropNow, std::string());
      return;
    }
    std::string wire = PackReply(reply);
    if (!wire.empty()) Queue(from, number, reply, std::move(wire));
  }

  // Under lock_.
  void Queue(Clock::time_point from, int number, const Reply& reply, std::string wire) {
    const Clock::time_point due = from + std::chrono::milliseconds(reply.delayMs);
    Enqueue(due, number, Job::kSend, std::move(wire), reply.whenLost, reply.sendIf);
    if (reply.dropAfter) Enqueue(due, number, Job::kDrop, std::string());
  }

  // Under lock_.
  void Enqueue(Clock::time_point due, int number, Job::Kind kind, std::string wire,
               std::function<void()> whenLost = nullptr, std::function<bool()> sendIf = nullptr) {
    jobs_.emplace(JobKey(due, nextJob_++),
                  Job{number, kind, std::move(wire), std::move(whenLost), std::move(sendIf)});
    wake_.notify_all();
  }

  // Under lock_: a packet that cannot reach its link any more.
  static void Lost(Job& job) {
    if (job.whenLost) std::exchange(job.whenLost, nullptr)();
  }
  // Under lock_: what went on a link that ended, unacknowledged, and what
  // it held back.
  static void LoseWaiting(Link& link) {
    for (std::function<void()>& lost : link.awaiting)
      if (lost) lost();
    link.awaiting.clear();
    for (Job& job : link.held) Lost(job);
  }

  void SenderLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_) {
      SendHeld(hold);
      if (quit_) break;
      Clock::time_point wakeAt = Clock::time_point::max();
      for (const auto& [number, link] : links_)
        if (!link.held.empty()) wakeAt = Clock::now() + kHeldRecheck;
      if (!jobs_.empty()) wakeAt = std::min(wakeAt, jobs_.begin()->first.first);
      if (jobs_.empty() || Clock::now() < jobs_.begin()->first.first) {
        if (wakeAt == Clock::time_point::max())
          wake_.wait(hold);
        else
          wake_.wait_until(hold, wakeAt);
        continue;
      }
      Job job = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
      auto found = links_.find(job.link);
      if (found == links_.end() || found->second.socket == nullptr) {
        Lost(job);
        continue;
      }
      Link& link = found->second;
      const bool inOrder = job.kind == Job::kSend || job.kind == Job::kDrop;
      if (inOrder && !link.held.empty()) {
        Hold(job.link, link, std::move(job), hold);  // behind those held already
        continue;
      }
      if (!Run(job, hold)) Hold(job.link, link, std::move(job), hold);
    }
  }

  // Runs job on its link (a reference to Link stays valid: links are never
  // erased); false when it is a send and the link's queue is blocked, so it
  // must wait. Under lock_, which it lets go while it calls the transport.
  bool Run(Job& job, std::unique_lock<std::mutex>& hold) {
    Link& link = links_[job.link];
    IMultSocketEx* socket = link.socket;
    if (socket == nullptr) {
      Lost(job);
      return true;
    }
    if (job.kind == Job::kSend) {
      if (job.sendIf && !std::exchange(job.sendIf, nullptr)()) return true;
      if (!link.up || link.dropWaiting) {  // nothing goes after a drop
        Lost(job);
        return true;
      }
      ++link.unacked;  // before the send: its acknowledgement may come at once
      link.awaiting.push_back(job.whenLost);
      hold.unlock();
      IMultSocket* connection = socket->GetSocket();
      const bool blocked = connection->IsSendBlocked() != 0;
      size_t queued = static_cast<size_t>(std::max(connection->GetSendQueueBytes(), 0));
      bool sent = false;
      if (!blocked) {
        sent = Send(socket, job.wire);
        queued = static_cast<size_t>(std::max(connection->GetSendQueueBytes(), 0));
      }
      hold.lock();
      link.lastQueued = queued;
      link.mostQueued = std::max(link.mostQueued, queued + link.heldBytes);
      if (!sent) {
        --link.unacked;
        if (!link.awaiting.empty()) link.awaiting.pop_back();
      }
      if (blocked) return false;
      if (!sent) Lost(job);
    } else if (job.kind == Job::kDrop && link.up && link.unacked > 0) {
      // Let the packets already sent arrive before the link ends.
      link.dropWaiting = true;
      Enqueue(Clock::now() + kDropGrace, job.link, Job::kDropNow, std::string());
    } else if (job.kind == Job::kRelease) {
      // A release follows a broken link, whose end was told when it broke.
      link.held.clear();
      link.heldBytes = 0;
      link.socket = nullptr;
      hold.unlock();
      ReleaseConnection(socket);
      changed_.notify_all();
      hold.lock();
    } else {
      EndLink(job.link, hold);
    }
    return true;
  }

  // Keeps job back until its link's queue has room. A link whose peer does
  // not take what it is sent would make the server hold ever more for it:
  // once the bytes queued for it would pass kLinkQueueBytes, it is ended.
  void Hold(int number, Link& link, Job job, std::unique_lock<std::mutex>& hold) {
    const size_t bytes = job.wire.size();
    if (link.lastQueued + link.heldBytes + bytes > MessagingServer::kLinkQueueBytes) {
      std::fprintf(stderr,
                   "test_server: link %d ended: its peer does not take what it is sent (%zu bytes queued, "
                   "%zu more to send)\n",
                   number, link.lastQueued + link.heldBytes, bytes);
      Lost(job);
      LoseWaiting(link);
      link.held.clear();
      link.heldBytes = 0;
      EndLink(number, hold);
      return;
    }
    link.heldBytes += bytes;
    link.held.push_back(std::move(job));
    link.mostQueued = std::max(link.mostQueued, link.lastQueued + link.heldBytes);
  }

  // Sends what links hold back, in order, as far as their queues allow.
  void SendHeld(std::unique_lock<std::mutex>& hold) {
    for (auto& [number, link] : links_) {
      while (!link.held.empty() && !quit_) {
        Job job = std::move(link.held.front());
        link.held.pop_front();
        link.heldBytes -= job.wire.size();
        if (!Run(job, hold)) {
          link.heldBytes += job.wire.size();
          link.held.push_front(std::move(job));
          break;
        }
      }
    }
  }

  // Ends a link that is up from the server's side and tells the script.
  void EndLink(int number, std::unique_lock<std::mutex>& hold) {
    Link& link = links_[number];
    IMultSocketEx* socket = link.socket;
    if (!link.up || socket == nullptr) return;
    link.up = false;
    LoseWaiting(link);
    bySocket_.erase(socket);
    link.socket = nullptr;
    hold.unlock();
    ReleaseConnection(socket);
    changed_.notify_all();
    MarkEnded(number);
    hold.lock();
  }

  // Gives the server's reference back, which closes the connection. What
  // still waits in its send queue cannot reach the peer any more: it is let
  // go now, not only when the transport's last hold on the connection goes.
  static void ReleaseConnection(IMultSocketEx* socket) {
    socket->GetSocket()->ClearSendQueue();
    socket->GetSocket()->Release();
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
bool MessagingServer::WaitForLinkAcknowledged(int link, DWORD timeoutMs) {
  return impl_->WaitForLinkAcknowledged(link, timeoutMs);
}
std::vector<ReceivedPacket> MessagingServer::Received() const { return impl_->Received(0); }
std::vector<ReceivedPacket> MessagingServer::Received(int link) const { return impl_->Received(link); }
size_t MessagingServer::ReceivedCount() const { return impl_->ReceivedCount(); }
size_t MessagingServer::RecordBytes() const { return impl_->RecordBytes(); }
size_t MessagingServer::MostQueuedBytes(int link) const { return impl_->MostQueuedBytes(link); }
bool MessagingServer::WaitForPacket(WORD command, DWORD timeoutMs, ReceivedPacket* out) {
  return impl_->WaitForPacket(command, timeoutMs, out);
}
int MessagingServer::Malformed() const { return impl_->Malformed(); }
bool MessagingServer::Push(int link, const Reply& packet) { return impl_->Push(link, packet); }
bool MessagingServer::DropLink(int link) { return impl_->DropLink(link); }

}  // namespace msgserver
