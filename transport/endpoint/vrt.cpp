#include "transport/endpoint/vrt.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "transport/kit/debug_line.h"

CVrt::CVrt() {
  text_[0] = '\0';
  // Freed by Destroy only: buffers never hold the endpoint.
  SetDeleteOnZero(0);
  udp_.SetSink(&engine_);
  udp_.SetTimerSink(&engine_);
  engine_.SetUdp(&udp_);
  engine_.SetOwner(&ownerHook_);
  engine_.SetReceiver(&receiver_);
  engine_.SetNatClient(&p2p_);
  engine_.SetRelay(&relay_);
  p2p_.SetUdp(&udp_);
  relay_.SetUdp(&udp_);
  receiver_.SetSignal(&event_);
  // The engine starts with the options defaults and every channel's send
  // limit at 100 segments.
  int limit = 100 * VrtSegmentSize(*engine_.GetOptions());
  for (int ch = 0; ch < 16; ++ch) engine_.SetChannelSendLimit(ch, limit);
}

CVrt::~CVrt() {
  Close();
  connectThread_.Wait();
  eventThread_.Wait();
}

IVrt* CreateVrt() { return new (std::nothrow) CVrt(); }

void CVrt::SetText(const char* text) {
  std::memset(text_, 0, sizeof(text_));
  if (text != nullptr) std::strncpy(text_, text, sizeof(text_) - 1);
}

bool CVrt::OnEventThread() const { return eventThreadId_.load() == std::this_thread::get_id(); }

bool CVrt::OnConnectThread() const { return connectThreadId_.load() == std::this_thread::get_id(); }

// ---------------------------------------------------------------------------
// Sending.
int CVrt::SendToPeer(const sockaddr_in* addr, const void* data, int len) {
  if (data == nullptr || len <= 0) return 0;
  sockaddr_in to{};
  if (engine_.IsConnected())
    to = engine_.GetPeerAddr();
  else if (addr != nullptr)
    to = *addr;
  else
    return 0;
  return udp_.SendRaw(engine_.GetSendSocket(), &to, data, len);
}

int CVrt::SendTo(const sockaddr_in* addr, const void* data, int len) {
  if (addr == nullptr || data == nullptr || len <= 0) return 0;
  return udp_.SendRaw(engine_.GetSendSocket(), addr, data, len);
}

int CVrt::SendMsg(const void* data, int len) {
  if (!engine_.IsConnected()) return 0;
  return engine_.SendMsg(kVrtTagUserMsg, data, len);
}

int CVrt::SendOnChannel(int ch, const void* data, int len) {
  if (ch < 0 || ch >= 16) return 0;
  return engine_.SendOnChannel(ch, data, len, vrtwire::kData);
}

int CVrt::SetConnectData(const void* data, int len) {
  if (len < 0 || (len > 0 && data == nullptr)) return 0;
  if (len > VrtChannelPayload(*engine_.GetOptions(), 0)) return 0;
  connectData_.Assign(data, len);
  return 1;
}

// ---------------------------------------------------------------------------
// Settings and addresses.
void CVrt::SetConnectionNumber(int n) {
  engine_.SetConnectionNumber(n);
  engine_.SetPeerKey(static_cast<ULONGLONG>(static_cast<DWORD>(n)));
}

void CVrt::SetSink(IVrtSink* sink) {
  engine_.SetSink(sink);
  if (keptSink_ == nullptr) keptSink_ = sink;
}

sockaddr_in* CVrt::GetLocalAddr(sockaddr_in* out) {
  if (out != nullptr) udp_.GetLocalAddr(out);
  return out;
}

sockaddr_in* CVrt::GetPeerAddr(sockaddr_in* out) {
  if (out != nullptr) *out = engine_.GetPeerAddr();
  return out;
}

// ---------------------------------------------------------------------------
// Binding and threads.
void CVrt::AdoptFirstSocket() {
  CSubUdp* first = udp_.GetFirstSocket();
  engine_.SetSendSocket(first);
  if (first != nullptr) p2p_.SetLocalAddr(first->GetBoundAddr());
}

void CVrt::StartEventThread() {
  // Bound again from inside an event callback: the running loop goes on.
  if (OnEventThread()) return;
  eventThread_.Start(this, 0);
}

int CVrt::Bind(const char* ip, int port) {
  Close();
  engine_.Reset();
  udp_.SetDirectMode(directReceive_);
  engine_.SetReceiver(&receiver_);
  closed_ = 0;
  if (!udp_.Bind(ip, port)) {
    closed_ = 1;
    return 0;
  }
  AdoptFirstSocket();
  StartEventThread();
  return 1;
}

int CVrt::AddBind(const char* ip, int port) {
  udp_.SetDirectMode(directReceive_);
  if (!udp_.AddBind(ip, port)) return 0;
  if (engine_.GetSendSocket() == nullptr) AdoptFirstSocket();
  return 1;
}

int CVrt::Attach(SOCKET s) {
  udp_.SetDirectMode(directReceive_);
  engine_.SetReceiver(&receiver_);
  // Attached while open: the running event thread goes on serving.
  bool wasOpen = closed_.exchange(0) == 0;
  if (!udp_.Attach(s)) {
    if (!wasOpen) closed_ = 1;
    return 0;
  }
  // The layer starts over with the adopted socket alone: it is the first.
  AdoptFirstSocket();
  if (!wasOpen) StartEventThread();
  return 1;
}

SOCKET CVrt::Detach() {
  SOCKET s = udp_.Detach();
  engine_.SetSendSocket(nullptr);
  return s;
}

// Event loop: delivers queued events until the endpoint closes.
void CVrt::ThreadEntry0() {
  eventThreadId_ = std::this_thread::get_id();
#if defined(VRT_SINK_THREAD_START)
  if (keptSink_ != nullptr) keptSink_->OnThreadStart();
#endif
  // Events are taken a batch at a time (one lock) and delivered in order;
  // the thread sleeps only when it found none.
  constexpr int kBatch = 32;
  CVrtBuff* batch[kBatch];
  while (!closed_.load()) {
    const int n = receiver_.PopMany(batch, kBatch);
    int i = 0;
    for (; i < n && !closed_.load(); ++i) {
      engine_.DispatchEvent(batch[i], batch[i]->direction);
      batch[i]->Release();
    }
    // Closed meanwhile: what was not delivered stays queued, in order.
    for (int j = n - 1; j >= i; --j) {
      receiver_.PutBack(batch[j]);
      batch[j]->Release();
    }
    if (n == 0) {
      event_.Wait(25);
      event_.Reset();
    }
  }
  if (keptSink_ != nullptr) keptSink_->OnThreadEnd();
  eventThreadId_ = std::thread::id();
  // Destroy was called from a callback of this thread; nothing of the
  // endpoint is touched after this.
  if (destroyOnEventThread_.load()) RunDeferredDelete();
}

void CVrt::RunDeferredDelete() {
  std::function<void()> deleter = std::move(deferredDelete_);
  if (deleter)
    deleter();
  else
    delete this;
}

// Asynchronous connect: the blocking connect on its own thread; a failure is
// reported to the engine's current sink with code 3. A sink that connects
// again from that report gets its new attempt on this same thread.
void CVrt::ThreadEntry1() {
  connectThreadId_ = std::this_thread::get_id();
  while (true) {
    ConnectRequest request = connectRequest_;
    int connected = 0;
    if (!closed_.load()) connected = engine_.Connect(request.host, request.port);
    if (connected) break;
    // The address as far as it can be made; an unresolvable host still gets
    // its failed result (with address 0) so that the caller hears back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(request.port);
    in_addr resolved{};
    if (VrtResolveIPv4(request.host, &resolved)) addr.sin_addr = resolved;
    connectRunning_ = 0;
    connectDone_.Set();
    if (IVrtSink* sink = engine_.GetSink()) sink->OnConnectResult(&addr, kVrtResultTimeout, nullptr, 0);
    if (destroyOnConnectThread_.load()) {
      connectThreadId_ = std::thread::id();
      RunDeferredDelete();  // nothing of the endpoint is touched after this
      return;
    }
    if (!connectAgain_.exchange(0) || closed_.load()) break;
  }
  connectThreadId_ = std::thread::id();
  connectRunning_ = 0;
  connectDone_.Set();
}

int CVrt::Connect(const char* host, int port, int sync) {
  if (sync) return engine_.Connect(host, port);
  bool again = OnConnectThread();
  if (!again) StopConnectThread();
  connectRequest_ = ConnectRequest{};
  connectRequest_.owner = this;
  if (host != nullptr) std::strncpy(connectRequest_.host, host, sizeof(connectRequest_.host) - 1);
  connectRequest_.port = static_cast<WORD>(port);
  connectDone_.Reset();
  connectRunning_ = 1;
  if (again)
    connectAgain_ = 1;  // from the failed result's callback: the loop runs it
  else
    connectThread_.Start(this, 1);
  return 1;
}

void CVrt::StopConnectThread() {
  // From the connect thread itself there is nothing to wait for (and its
  // thread object belongs to the thread that started it).
  if (OnConnectThread()) return;
  if (connectThread_.IsRunning()) {
    // The connect may not have reached its loop yet: repeat the stop until it
    // has ended.
    while (connectRunning_.load() && !connectDone_.Wait(25)) engine_.Close();
    connectThread_.Wait();
  }
}

void CVrt::Close() {
  if (closed_.exchange(1)) return;
  engine_.Close();
  StopConnectThread();
  event_.Set();
  // From the event thread itself the loop ends when the callback returns.
  if (!OnEventThread()) eventThread_.Wait();
  udp_.Stop();
  engine_.SetSendSocket(nullptr);
  p2p_.Stop();
  relay_.Stop();
  receiver_.Clear();
  userData_ = 0;
  VrtDebugLine("VRT::CLOSE end*********\n");
  std::fflush(stdout);
}

// From a callback on the endpoint's own event or connect thread, the
// deletion waits until that callback has returned to its thread.
void CVrt::Destroy() {
  if (OnEventThread()) {
    destroyOnEventThread_ = 1;
    Close();
    return;
  }
  if (OnConnectThread()) {
    destroyOnConnectThread_ = 1;
    Close();
    return;
  }
  Close();
  delete this;
}
