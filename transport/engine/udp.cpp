#include "transport/engine/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "transport/kit/check.h"
#include "transport/kit/clock.h"
#include "transport/kit/lock.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/vrt_settings.h"


std::string VrtHostAddress() {
  char name[256] = {0};
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return std::string();
  std::string text;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
    char out[256];
    std::snprintf(out, sizeof(out), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    text = out;
    break;
  }
  freeaddrinfo(result);
  return text;
}

// ---------------------------------------------------------------------------
void CMultSender::ThreadEntry0() {
  VRT_CHECK(owner_ != nullptr, "SubUdp");
  if (owner_ != nullptr) owner_->SendLoop();
}

CSubUdp::CSubUdp(CUdp* owner) : owner_(owner) { sendQueue_.SetSignal(&sendEvent_); }

CSubUdp::~CSubUdp() { Stop(); }

void CSubUdp::ApplyOptions() {
  SOCKET s = sock_.load();
  int size = 4194304;
  if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof(size)) == 0) {
    size = 6291456;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof(size));
  }
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof(size));
  DWORD timeout = 10;  // Winsock form: milliseconds
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  int ttl = 64;
  setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl), sizeof(ttl));
}

void CSubUdp::StartThreads() {
  stopped_ = 0;
  if (!directMode_) {
    for (int i = 0; i < sendThreads_; ++i) {
      senders_.push_back(std::make_unique<CMultSender>(this));
      senders_.back()->Start();
    }
  }
  receiver_.Start(this, 0);
}

int CSubUdp::Open(const char* ip, int port) {
  Stop();
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in addr;
  GetVrtTools()->MakeAddr((ip && *ip) ? ip : nullptr, port, &addr);
  addr = VrtNormalizeAddr(addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    closesocket(s);
    return 0;
  }
  sock_ = s;
  ApplyOptions();
  socklen_t len = sizeof(boundAddr_);
  bool known = getsockname(s, reinterpret_cast<sockaddr*>(&boundAddr_), &len) == 0;
  if (!known || ip == nullptr || *ip == 0) {
    std::string host = VrtHostAddress();
    if (!host.empty()) boundAddr_.sin_addr.s_addr = inet_addr(host.c_str());
  }
  boundAddr_ = VrtNormalizeAddr(boundAddr_);
  StartThreads();
  return 1;
}

int CSubUdp::Adopt(SOCKET s) {
  Stop();
  sock_ = s;
  socklen_t len = sizeof(boundAddr_);
  bool known = getsockname(s, reinterpret_cast<sockaddr*>(&boundAddr_), &len) == 0;
  if (!known || boundAddr_.sin_addr.s_addr == 0) {
    std::string host = VrtHostAddress();
    if (!host.empty()) boundAddr_.sin_addr.s_addr = inet_addr(host.c_str());
  }
  boundAddr_ = VrtNormalizeAddr(boundAddr_);
  ApplyOptions();
  StartThreads();
  return 1;
}

void CSubUdp::Stop() {
  if (stopped_.exchange(1) != 0) return;
  SOCKET s = sock_.load();
  // The receive loop sees `stopped` within its 10 ms receive time-out.
  for (auto& sender : senders_) sender->Wait();
  senders_.clear();
  receiver_.Wait();
  // Datagrams still queued (a close's resets) go out before the socket closes.
  while (CVrtBuff* b = sendQueue_.PopBuff()) {
    WriteNow(b);
    b->Release();
  }
  if (closeSocketOnStop_ && s != INVALID_SOCKET) closesocket(s);
  sock_ = INVALID_SOCKET;
  sendQueue_.Clear();
}

SOCKET CSubUdp::Detach() {
  SOCKET s = sock_.load();
  closeSocketOnStop_ = 0;
  Stop();
  return s;
}

void CSubUdp::WriteNow(CVrtBuff* b) {
  b->Finalize();
  SOCKET s = sock_.load();
  if (s != INVALID_SOCKET)
    sendto(s, b->GetData(), b->GetSize(), 0, reinterpret_cast<const sockaddr*>(&b->destination),
           sizeof(b->destination));
  owner_->OnSentNotify(b);
}

void CSubUdp::Send(CVrtBuff* b) {
  VRT_CHECK(b->GetRefCount() > 0, "SubUdp");
  // A datagram that starts a burst of the worker's is written by the worker
  // itself (handing it to a send thread costs two wake-ups: the write, then
  // its sent notification); while the worker sends round after round, the
  // send threads write its datagrams in batches beside it.
  const bool burstStart = owner_->OnWorker() && !owner_->WorkerStreaming() && sendQueue_.PeekTotal() == 0;
  if (sendThreads_ <= 0 || directMode_ || burstStart) {
    WriteNow(b);
    return;
  }
  sendQueue_.Push(b);
}

int CSubUdp::SendTo(const sockaddr_in* to, const void* data, int len) {
  SOCKET s = sock_.load();
  if (s != INVALID_SOCKET) sendto(s, data, len, 0, reinterpret_cast<const sockaddr*>(to), sizeof(*to));
  return 0;
}

void CSubUdp::SendLoop() {
  // Everything queued is taken at once (one lock) and written with one
  // system call; the sent notifications go back to the worker together.
  constexpr int kBatch = 32;
  CSmartBuff* batch[kBatch];
  CVrtBuff* sent[kBatch];
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  while (!stopped_.load()) {
    int n = sendQueue_.PopMany(batch, kBatch);
    if (n == 0) {
      sendEvent_.Wait(25);
      continue;
    }
    SOCKET s = sock_.load();
    for (int i = 0; i < n; ++i) {
      CVrtBuff* b = static_cast<CVrtBuff*>(batch[i]);
      sent[i] = b;
      b->Finalize();
      iov[i].iov_base = b->GetData();
      iov[i].iov_len = static_cast<size_t>(b->GetSize());
      std::memset(&msgs[i], 0, sizeof(msgs[i]));
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_name = &b->destination;
      msgs[i].msg_hdr.msg_namelen = sizeof(b->destination);
    }
    if (s != INVALID_SOCKET) {
      // Send errors are not looked at (the channels retransmit); a datagram
      // the call did not take is skipped like a failed write.
      int done = 0;
      while (done < n) {
        int k = sendmmsg(s, msgs + done, static_cast<unsigned>(n - done), 0);
        done += k > 0 ? k : 1;
      }
    }
    owner_->OnSentNotifyMany(sent, n);
    for (int i = 0; i < n; ++i) batch[i]->Release();
  }
}

void CSubUdp::ThreadEntry0() {
  if (directMode_)
    ReceiveDirect();
  else
    ReceiveBatched();
  if (IVrtUnkownPackSink* sink = unknownSink_.load()) sink->OnReceiveEnd();
}

// Direct mode: before each receive the loop ticks and sends itself, and a
// valid datagram goes straight to the sink.
void CSubUdp::ReceiveDirect() {
  CRefPtr<CVrtBuff> buffer(NewVrtBuff());
  std::unique_ptr<char[]> raw(new char[vrtwire::kRecvBufferSize]);
  while (!stopped_.load()) {
    if (owner_ != nullptr) {
      owner_->Tick();
      if (IRowUdpSink* sink = owner_->GetSink())
        while (sink->SendNext()) {
        }
    }
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t n = recvfrom(sock_.load(), raw.get(), vrtwire::kRecvBufferSize, 0,
                         reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0 || owner_ == nullptr) continue;
    int len = static_cast<int>(n);
    if (len > 9 && buffer->Parse(raw.get(), len)) {
      buffer->socket = this;
      buffer->SetSourceAddress(VrtNormalizeAddr(from));
      if (IRowUdpSink* sink = owner_->GetSink()) sink->OnRecv(buffer.get());
      buffer.reset(NewVrtBuff());
    } else if (IVrtUnkownPackSink* sink = unknownSink_.load()) {
      sink->OnUnkownPack(&from, raw.get(), len);
    }
  }
}

// Queued mode: one system call takes every datagram waiting (up to a
// batch; it blocks, within the receive time-out, only for the first), and
// the protocol datagrams among them go to the worker's queue together.
void CSubUdp::ReceiveBatched() {
  constexpr int kBatch = 16;
  std::unique_ptr<char[]> raw(new char[static_cast<size_t>(kBatch) * vrtwire::kRecvBufferSize]);
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  sockaddr_in from[kBatch];
  CVrtBuff* parsed[kBatch];
  while (!stopped_.load()) {
    for (int i = 0; i < kBatch; ++i) {
      iov[i].iov_base = raw.get() + static_cast<size_t>(i) * vrtwire::kRecvBufferSize;
      iov[i].iov_len = vrtwire::kRecvBufferSize;
      std::memset(&msgs[i], 0, sizeof(msgs[i]));
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_name = &from[i];
      msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
    }
    int got = recvmmsg(sock_.load(), msgs, kBatch, MSG_WAITFORONE, nullptr);
    if (got <= 0 || owner_ == nullptr) continue;
    int count = 0;
    for (int i = 0; i < got; ++i) {
      const char* data = static_cast<const char*>(iov[i].iov_base);
      int len = static_cast<int>(msgs[i].msg_len);
      CVrtBuff* buffer = NewVrtBuff();
      if (len > 9 && buffer->Parse(data, len)) {
        buffer->socket = this;
        buffer->SetSourceAddress(VrtNormalizeAddr(from[i]));
        parsed[count++] = buffer;
        continue;
      }
      buffer->Release();
      if (IVrtUnkownPackSink* sink = unknownSink_.load()) sink->OnUnkownPack(&from[i], data, len);
    }
    owner_->OnRecvMany(parsed, count);
    for (int i = 0; i < count; ++i) parsed[i]->Release();
  }
}

// ---------------------------------------------------------------------------
CUdp::CUdp() : lastTick_(VrtNow()) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  tickLock_.Enable(true);
  sendRate_.Reset();
}

CUdp::~CUdp() {
  Stop();
  WSACleanup();
}

int CUdp::GetSendRate() {
  std::lock_guard<std::mutex> lock(rateLock_);
  return static_cast<int>(sendRate_.Get());
}

void CUdp::AddSentBytes(int n) {
  std::lock_guard<std::mutex> lock(rateLock_);
  sendRate_.Add(static_cast<DWORD>(n));
}

int CUdp::Send(CSubUdp* s, CVrtBuff* b) {
  CSubUdp* target = s ? s : firstSocket_.load();
  AddSentBytes(b->GetSize());
  if (target != nullptr) target->Send(b);
  return 0;
}

int CUdp::SendRaw(CSubUdp* s, const sockaddr_in* to, const void* data, int len) {
  if (s != nullptr) return s->SendTo(to, data, len);
  if (CSubUdp* first = firstSocket_.load()) first->SendTo(to, data, len);
  AddSentBytes(len);
  return 0;
}

int CUdp::SendRawAt(int index, const sockaddr_in* to, const void* data, int len) {
  {
    // Held while sending, so that Stop cannot free the socket meanwhile.
    std::lock_guard<std::mutex> lock(socketsLock_);
    int i = 0;
    for (auto& socket : sockets_) {
      if (i++ != index) continue;
      socket->SendTo(to, data, len);
      AddSentBytes(len);
      return 0;
    }
  }
  return SendRaw(nullptr, to, data, len);
}

int CUdp::Adopted(std::unique_ptr<CSubUdp> socket) {
  CSubUdp* raw = socket.get();
  {
    std::lock_guard<std::mutex> lock(socketsLock_);
    sockets_.push_back(std::move(socket));
  }
  if (firstSocket_ == nullptr) firstSocket_ = raw;
  stopped_ = 0;
  if (!directMode_) worker_.Start(this, 0);
  return 1;
}

int CUdp::Attach(SOCKET s) {
  Stop();
  auto socket = std::make_unique<CSubUdp>(this);
  socket->SetDirectMode(directMode_);
  socket->SetSendThreads(1);
  socket->Adopt(s);
  return Adopted(std::move(socket));
}

int CUdp::Bind(const char* ip, int port) {
  Stop();
  auto socket = std::make_unique<CSubUdp>(this);
  socket->SetDirectMode(directMode_);
  socket->SetSendThreads(sendThreads_);
  if (!socket->Open(ip, port)) return 0;
  return Adopted(std::move(socket));
}

int CUdp::AddBind(const char* ip, int port) {
  bool none;
  {
    std::lock_guard<std::mutex> lock(socketsLock_);
    none = sockets_.empty();
  }
  if (none) return Bind(ip, port);
  auto socket = std::make_unique<CSubUdp>(this);
  socket->SetDirectMode(directMode_);
  socket->SetSendThreads(sendThreads_);
  if (!socket->Open(ip, port)) return 0;
  std::lock_guard<std::mutex> lock(socketsLock_);
  sockets_.push_back(std::move(socket));
  return 1;
}

SOCKET CUdp::Detach() {
  CSubUdp* first = firstSocket_.load();
  SOCKET s = first ? first->Detach() : INVALID_SOCKET;
  Stop();
  return s;
}

void CUdp::GetLocalAddr(sockaddr_in* out) {
  if (CSubUdp* first = firstSocket_.load())
    *out = first->GetBoundAddr();
  else
    std::memset(out, 0, sizeof(*out));
}

void CUdp::SetUnkownPackSink(IVrtUnkownPackSink* sink) {
  std::lock_guard<std::mutex> lock(socketsLock_);
  for (auto& socket : sockets_) socket->SetUnkownPackSink(sink);
}

void CUdp::Stop() {
  if (stopped_.load()) {
    std::lock_guard<std::mutex> lock(rateLock_);
    sendRate_.Reset();
    return;
  }
  stopped_ = 1;
  wakeEvent_.Set();
  if (!directMode_) worker_.Wait();
  if (CSubUdp* first = firstSocket_.load()) first->SetCloseSocketOnStop(closeSocketOnStop_);
  firstSocket_ = nullptr;
  std::list<std::unique_ptr<CSubUdp>> stopping;
  {
    std::lock_guard<std::mutex> lock(socketsLock_);
    stopping.swap(sockets_);
  }
  for (auto& socket : stopping) socket->Stop();
  stopping.clear();
  queue_.Clear();
  std::lock_guard<std::mutex> lock(rateLock_);
  sendRate_.Reset();
}

void CUdp::Tick() {
  // Most rounds come before the next tick is due: no lock for those.
  if (static_cast<DWORD>(VrtNow() - lastTick_.load(std::memory_order_relaxed)) < static_cast<DWORD>(VrtTickMs()))
    return;
  CSubLock lock(tickLock_);
  DWORD now = VrtNow();
  if (static_cast<DWORD>(now - lastTick_) < static_cast<DWORD>(VrtTickMs())) return;
  lastTick_ = now;
  if (timerSink_ != nullptr) timerSink_->OnTimer();
}

void CUdp::OnRecv(CVrtBuff* b) {
  if (sink_ != nullptr && sink_->FilterRecv(b)) return;
  b->notified = 0;
  queue_.Push(b);
  wakeEvent_.Set();
}

void CUdp::OnRecvMany(CVrtBuff* const* b, int n) {
  CSmartBuff* queued[64];
  int count = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (sink_ != nullptr && sink_->FilterRecv(b[i])) continue;
    b[i]->notified = 0;
    queued[count++] = b[i];
    any = true;
    if (count == 64) {
      queue_.PushBackMany(queued, count);
      count = 0;
    }
  }
  if (count > 0) queue_.PushBackMany(queued, count);
  if (any) wakeEvent_.Set();
}

void CUdp::OnSentNotifyMany(CVrtBuff* const* b, int n) {
  CSmartBuff* queued[32];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    int type = b[i]->GetType();
    if (type != vrtwire::kData && type != vrtwire::kMsg) continue;
    if (count == 32) {
      queue_.PushBackMany(queued, count);
      count = 0;
    }
    if (directMode_) {
      if (sink_ != nullptr) sink_->OnSent(b[i]);
      continue;
    }
    if (sink_ != nullptr && sink_->FilterSent(b[i])) continue;
    b[i]->notified = 1;
    queued[count++] = b[i];
  }
  if (count > 0) {
    queue_.PushBackMany(queued, count);
    wakeEvent_.Set();
  }
}

void CUdp::OnSentNotify(CVrtBuff* b) {
  int type = b->GetType();
  if (type != vrtwire::kData && type != vrtwire::kMsg) return;
  if (directMode_) {
    if (sink_ != nullptr) sink_->OnSent(b);
    return;
  }
  if (sink_ != nullptr && sink_->FilterSent(b)) return;
  if (OnWorker()) {
    // Written by the worker itself: its notification needs no queue.
    if (sink_ != nullptr) sink_->OnSent(b);
    return;
  }
  b->notified = 1;
  queue_.Push(b);
  wakeEvent_.Set();
}

void CUdp::ThreadEntry0() {
  VRT_CHECK(sink_ != nullptr, "Udp");
  workerId_.store(std::this_thread::get_id());
  // Items are taken from the queue a batch at a time (one lock) and handled
  // one per round, in queue order.
  constexpr int kBatch = 32;
  CSmartBuff* batch[kBatch];
  int batchCount = 0, batchPos = 0;
  while (!stopped_.load()) {
    // Reset before looking for work, so that a wake during the round is kept.
    wakeEvent_.Reset();
    int handled = 0;
    if (queued_) {
      if (batchPos == batchCount) {
        batchCount = queue_.PopMany(batch, kBatch);
        batchPos = 0;
      }
      if (batchPos < batchCount) {
        CVrtBuff* b = static_cast<CVrtBuff*>(batch[batchPos++]);
        if (sink_ != nullptr) {
          if (b->notified)
            sink_->OnSent(b);
          else
            sink_->OnRecv(b);
        }
        b->Release();
        handled = 1;
      }
    } else if (sink_ != nullptr) {
      handled = sink_->Poll();
    }
    Tick();
    {
      std::lock_guard<std::mutex> lock(rateLock_);
      sendRate_.Update();
    }
    int sent = sink_ != nullptr ? sink_->SendNext() : 0;
    streaming_ = sent != 0;
    if (!sent && !handled) wakeEvent_.Wait(25);
  }
  while (batchPos < batchCount) batch[batchPos++]->Release();
  workerId_.store(std::thread::id());
}
