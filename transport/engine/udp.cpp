#include "transport/engine/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "transport/kit/check.h"
#include "transport/kit/clock.h"
#include "transport/kit/lock.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/vrt_settings.h"

namespace {
// Queued items a round takes from the queue under one lock.
constexpr int kHandleBatch = 64;
}  // namespace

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
  writer_.Open(s);
  // The direct receive loop takes one datagram per call: no coalesced runs.
  CDatagramReader::SetCoalescing(s, !directMode_);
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

void CSubUdp::WriteBatch(CVrtBuff* const* b, int n) {
  for (int i = 0; i < n; ++i) b[i]->Finalize();
  writer_.Write(sock_.load(), b, n);
}

void CSubUdp::WriteNow(CVrtBuff* b) {
  WriteBatch(&b, 1);
  owner_->OnSentNotify(b);
}

void CSubUdp::Send(CVrtBuff* b) {
  VRT_CHECK(b->GetRefCount() > 0, "SubUdp");
  if (sendThreads_ <= 0 || directMode_) {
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
  constexpr int kBatch = CDatagramWriter::kMaxBatch;
  CSmartBuff* batch[kBatch];
  CVrtBuff* sent[kBatch];
  while (!stopped_.load()) {
    int n = sendQueue_.PopMany(batch, kBatch);
    if (n == 0) {
      sendEvent_.Wait(25);
      continue;
    }
    for (int i = 0; i < n; ++i) sent[i] = static_cast<CVrtBuff*>(batch[i]);
    WriteBatch(sent, n);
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

// Queued mode: one system call takes every datagram waiting (it blocks,
// within the receive time-out, only for the first; a coalesced run counts
// as its datagrams), and the protocol datagrams among them go to the
// worker's queue in batches.
void CSubUdp::ReceiveBatched() {
  constexpr int kBatch = 64;
  auto reader = std::make_unique<CDatagramReader>();
  CVrtBuff* parsed[kBatch];
  int count = 0;
  auto datagram = [&](const char* data, int len, const sockaddr_in& from) {
    CVrtBuff* buffer = NewVrtBuff();
    if (len > 9 && buffer->Parse(data, len)) {
      buffer->socket = this;
      buffer->SetSourceAddress(VrtNormalizeAddr(from));
      parsed[count++] = buffer;
      if (count == kBatch) {
        owner_->OnRecvMany(parsed, count);
        for (int i = 0; i < count; ++i) parsed[i]->Release();
        count = 0;
      }
      return;
    }
    buffer->Release();
    if (IVrtUnkownPackSink* sink = unknownSink_.load()) sink->OnUnkownPack(&from, data, len);
  };
  while (!stopped_.load()) {
    if (reader->Receive(sock_.load(), datagram) == 0 || owner_ == nullptr) continue;
    owner_->OnRecvMany(parsed, count);
    for (int i = 0; i < count; ++i) parsed[i]->Release();
    count = 0;
  }
}

// ---------------------------------------------------------------------------
CUdp::CUdp() : lastTick_(VrtNow()) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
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
  if (target == nullptr) return 0;
  if (InRound()) {
    VRT_CHECK(b->GetRefCount() > 0, "SubUdp");
    Keep(target, b);
  } else {
    target->Send(b);
  }
  return 0;
}

void CUdp::Keep(CSubUdp* s, CVrtBuff* b) {
  b->AddRef();
  kept_[keptCount_++] = Kept{s, b};
  if (keptCount_ == CDatagramWriter::kMaxBatch) WriteKept();
}

void CUdp::WriteKept() {
  // Taken out first: a notification may send again.
  const int n = keptCount_;
  if (n == 0) return;
  Kept kept[CDatagramWriter::kMaxBatch];
  std::copy(kept_, kept_ + n, kept);
  keptCount_ = 0;
  CVrtBuff* run[CDatagramWriter::kMaxBatch];
  for (int i = 0; i < n;) {
    int k = 0;
    CSubUdp* socket = kept[i].socket;
    while (i < n && kept[i].socket == socket) run[k++] = kept[i++].buffer;
    socket->WriteBatch(run, k);
  }
  for (int i = 0; i < n; ++i) {
    OnSentNotify(kept[i].buffer);
    kept[i].buffer->Release();
  }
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
  // A round that another thread began before the stop ends before the
  // sockets go; no new one begins (stopped). Held until the layer is
  // stopped, then free for the next binding.
  const bool holdRound = !InRound();
  while (holdRound && roundTaken_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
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
  if (holdRound) roundTaken_.store(false, std::memory_order_release);
  std::lock_guard<std::mutex> lock(rateLock_);
  sendRate_.Reset();
}

void CUdp::Tick() {
  // Most rounds come before the next tick is due: no lock for those.
  if (static_cast<DWORD>(VrtNow() - lastTick_.load(std::memory_order_relaxed)) < static_cast<DWORD>(VrtTickMs()))
    return;
  std::lock_guard<std::recursive_mutex> lock(tickLock_);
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
  for (int start = 0; start < n; start += 64) {
    CVrtBuff* kept[64];
    int count = 0;
    for (int i = start; i < n && i < start + 64; ++i) {
      if (sink_ != nullptr && sink_->FilterRecv(b[i])) continue;
      b[i]->notified = 0;
      kept[count++] = b[i];
    }
    if (count == 0) continue;
    // With no round running this thread runs one: what was queued before
    // first, then this batch, then what the sink has to send.
    if (TryBeginRound()) {
      // Everything queued came before this batch.
      while (HandleQueued() == kHandleBatch) {
      }
      for (int k = 0; k < count; ++k) Dispatch(kept[k]);
      EndRound(SendRound());
      continue;
    }
    queue_.PushBackMany(reinterpret_cast<CSmartBuff* const*>(kept), count);
    wakeEvent_.Set();
    // The round may have ended meanwhile without seeing these.
    if (TryBeginRound()) {
      HandleQueued();
      EndRound(SendRound());
    }
  }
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
  if (InRound()) {
    // Written by the round itself: its notification needs no queue.
    if (sink_ != nullptr) sink_->OnSent(b);
    return;
  }
  b->notified = 1;
  queue_.Push(b);
  wakeEvent_.Set();
}

// ---------------------------------------------------------------------------
// The round.
namespace {
// The layer whose round the calling thread holds (none outside a round).
thread_local CUdp* t_round = nullptr;
}  // namespace

bool CUdp::InRound() const { return t_round == this; }

bool CUdp::TryBeginRound() {
  if (!queued_ || directMode_ || sink_ == nullptr || stopped_.load() || t_round != nullptr) return false;
  bool expected = false;
  if (!roundTaken_.compare_exchange_strong(expected, true)) return false;
  t_round = this;
  VrtBeginDeferredSignals();
  // The round asks the sink for datagrams before it ends.
  sendWanted_.store(false);
  return true;
}

void CUdp::EndRound(bool more) {
  // The round's signals go while it is still held (the layer cannot stop
  // under them).
  VrtEndDeferredSignals();
  t_round = nullptr;
  roundTaken_.store(false);
  // What arrived or was asked for while this thread held the round, or what
  // it left to send, is the worker's. (Whoever queues or asks first notes
  // it and then tries the round: one of the two sees the other.)
  if (more || sendWanted_.load() || queue_.PeekTotal() > 0) wakeEvent_.Set();
}

void CUdp::Wake() {
  if (InRound()) return;
  sendWanted_.store(true);
  if (TryBeginRound()) {
    HandleQueued();
    EndRound(SendRound());
    return;
  }
  wakeEvent_.Set();
}

int CUdp::Dispatch(CVrtBuff* b) {
  if (sink_ == nullptr) return 0;
  if (b->notified)
    sink_->OnSent(b);
  else
    sink_->OnRecv(b);
  return 1;
}

int CUdp::HandleQueued() {
  CSmartBuff* batch[kHandleBatch];
  const int n = queue_.PopMany(batch, kHandleBatch);
  for (int i = 0; i < n; ++i) {
    Dispatch(static_cast<CVrtBuff*>(batch[i]));
    batch[i]->Release();
  }
  return n;
}

bool CUdp::SendRound() {
  Tick();
  {
    std::lock_guard<std::mutex> lock(rateLock_);
    sendRate_.Update();
  }
  int sent = 0;
  while (sent < CDatagramWriter::kMaxBatch && sink_ != nullptr && sink_->SendNext()) ++sent;
  WriteKept();
  return sent == CDatagramWriter::kMaxBatch;
}

void CUdp::ThreadEntry0() {
  VRT_CHECK(sink_ != nullptr, "Udp");
  // A round handles everything queued (a batch at a time, one lock), ticks,
  // then asks the sink for datagrams until it has none or a burst is full;
  // what the round sent goes to the socket in one write at its end. While
  // another thread holds the round, the worker waits for its wake.
  while (!stopped_.load()) {
    // Reset before looking for work, so that a wake during the round is kept.
    wakeEvent_.Reset();
    if (!queued_) {
      const int handled = sink_ != nullptr ? sink_->Poll() : 0;
      t_round = this;
      VrtBeginDeferredSignals();
      const bool sent = SendRound() || keptCount_ > 0;
      VrtEndDeferredSignals();
      t_round = nullptr;
      if (!handled && !sent) wakeEvent_.Wait(25);
      continue;
    }
    bool expected = false;
    if (!roundTaken_.compare_exchange_strong(expected, true)) {
      wakeEvent_.Wait(25);
      continue;
    }
    t_round = this;
    VrtBeginDeferredSignals();
    sendWanted_.store(false);
    const int handled = HandleQueued();
    const bool full = SendRound();
    VrtEndDeferredSignals();
    t_round = nullptr;
    roundTaken_.store(false);
    const bool idle = !handled && !full && !sendWanted_.load() && queue_.PeekTotal() == 0;
    if (idle) wakeEvent_.Wait(25);
  }
  // The last datagrams of the sink (a close's resets) were written by the
  // round that made them.
}
