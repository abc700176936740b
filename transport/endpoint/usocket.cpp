/*
 * Turns a callback-driven transport into calls that poll or wait. Callbacks append bytes, messages
 * and datagrams to queues and set events; the select and receive methods reset an event, look at
 * the queue and wait only if it is empty. For accepted connections the server gets the callbacks
 * first, finds the client under lock_ and passes data and messages on. An accepted client sits in
 * acceptList_ until uaccept moves it to handedOut_, and from then on its handle owns it. The
 * extern "C" functions resolve a handle to its client or server and forward the call.
 */
#include "transport/endpoint/usocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "transport/endpoint/vrt.h"
#include "transport/engine/datagram.h"
#include "transport/kit/check.h"
#include "transport/kit/debug_line.h"
#include "transport/kit/event.h"

namespace {

// Guards the per-channel arrays, which are indexed without any other bounds check: 0 and 15 pass,
// -1 and 16 do not.
bool ValidChannel(int ch) { return ch >= 0 && ch < CVrtClient::kChannels; }

std::string DottedText(const sockaddr_in* addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr->sin_addr, text, sizeof(text));
  return text;
}

// Shared by client and server, which pass in their own lock, queue, limit and event. Makes room by
// dropping the oldest entries first, so a slow reader loses old datagrams rather than new ones.
void StoreUnknown(std::mutex& lock, std::deque<std::pair<sockaddr_in, std::string>>& fifo, int limit,
                  const sockaddr_in* from, const void* data, int len, CEvent& event) {
  // A zero length passes and is stored as an empty datagram. SelectUnknown then reports it as
  // waiting, and TakeUnknown returns 0 for it.
  if (data == nullptr || len < 0) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    while (static_cast<int>(fifo.size()) > limit) fifo.pop_front();
    // A null sender is stored as an all-zero address.
    sockaddr_in source{};
    if (from != nullptr) source = *from;
    fifo.emplace_back(source, std::string(static_cast<const char*>(data), len));
  }
  // Set only after the entry is in the queue and the lock is released, so a woken reader finds the
  // datagram and does not block on the lock.
  event.Set();
}

// The oldest waiting datagram, at most len bytes of it; 0 when none.
int TakeUnknown(std::mutex& lock, std::deque<std::pair<sockaddr_in, std::string>>& fifo, void* buf, int len) {
  std::lock_guard<std::mutex> guard(lock);
  if (fifo.empty()) return 0;
  // Moved out and popped before copying, so the datagram is used up whatever the buffer holds. A
  // 1200-byte datagram read with len 500 returns 500 and the other 700 bytes are gone.
  std::string data = std::move(fifo.front().second);
  fifo.pop_front();
  // A negative len counts as 0, which keeps the memcpy size from going negative.
  int n = std::min(static_cast<int>(data.size()), len > 0 ? len : 0);
  if (buf != nullptr && n > 0) std::memcpy(buf, data.data(), n);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Client.
CVrtClient::CVrtClient() {
  for (int ch = 0; ch < kChannels; ++ch) {
    // The status array has no initialiser in the class, so each entry gets its first value here.
    status[ch] = kUOk;
    // Ties each queue to the event of the same channel. Recv, BlockRecv and Select wait on that
    // event and rely on a write to the queue setting it.
    recvFifo_[ch].SetSignal(&recvEvent_[ch]);
  }
}

CVrtClient::~CVrtClient() { CloseAll(); }

// Only records the state; it closes nothing and wakes nobody. The entries are atomic, so callbacks
// and readers may call it without a lock.
void CVrtClient::MarkBroken() {
  for (auto& s : status) s = kUBroken;
}

bool CVrtClient::CreateOwn() {
  // Drops any earlier endpoint or accepted connection first, so own_ and accepted_ are not both
  // set afterwards.
  CloseAll();
  own_ = CreateVrt();
  if (own_ == nullptr) return false;
  VrtOptions* options = own_->GetOptions();
  options->allToChannelSink = 1;
  // Automatic window sizing starts off; usetoption type 4 can turn it on.
  options->autoWindow = 0;
  // This object takes both sink roles, for the endpoint and for its channel manager, so it must
  // outlive the endpoint. CloseAll destroys the endpoint before the client goes away.
  own_->SetSink(this);
  own_->GetChannelMgr()->SetChannelSink(this);
  return true;
}

void CVrtClient::AttachAccepted(CVrtServer* server, IMultSocket* connection) {
  server_ = server;
  // Takes one reference on the server and one on the connection; CloseAll gives both back.
  server_->AddRef();
  // BlockRecv reads only while stopped is 0, and the flag starts at 1. An accepted client is
  // already connected, so it is cleared here; other clients clear it in ubind or uconnect.
  stopped = 0;
  connection->AddRef();
  connection->GetOptions()->allToChannelSink = 1;
  accepted_ = connection;
}

void CVrtClient::CloseAll() {
  // Wakes readers waiting on any channel before the connection is taken down.
  for (auto& e : recvEvent_) e.Set();
  if (own_ != nullptr) {
    own_->Destroy();
    own_ = nullptr;
  }
  if (accepted_ != nullptr) {
    // Must come before the release and the clearing below. Forget takes the server's lock, so it
    // waits for a delivery in progress and then stops the server from finding this client.
    if (server_ != nullptr) server_->Forget(this);
    accepted_->Release();
    accepted_ = nullptr;
  }
  if (server_ != nullptr) {
    // Set through uclientconserver: closing this client closes the whole server too. The client
    // has already left handedOut_, and its own reference keeps the server alive until the Release
    // that follows.
    if (ownsServer.load()) server_->CloseServer();
    server_->Release();
    server_ = nullptr;
  }
  // Unread data, messages, datagrams and close states are thrown away, so nothing from this
  // connection shows up if the object is used again.
  for (auto& f : recvFifo_) f.Clear();
  {
    std::lock_guard<std::mutex> lock(msgLock_);
    msgFifo_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(unkownLock_);
    unkownFifo_.clear();
  }
  int value = 0;
  for (auto& q : stateQueue_)
    while (q.Pop(&value)) {
    }
}

// This and the forwarding methods below prefer own_ over accepted_. With neither set they return 0
// or nullptr, or do nothing and leave the output untouched.
int CVrtClient::IsConnected() {
  if (own_ != nullptr) return own_->IsConnected();
  return accepted_ != nullptr ? accepted_->IsConnected() : 0;
}

IVrtChannelMgr* CVrtClient::Channels() {
  if (own_ != nullptr) return own_->GetChannelMgr();
  return accepted_ != nullptr ? accepted_->GetChannelMgr() : nullptr;
}

int CVrtClient::SendMsg(const void* data, int len) {
  if (own_ != nullptr) return own_->SendMsg(data, len);
  return accepted_ != nullptr ? accepted_->SendMsg(data, len) : 0;
}

int CVrtClient::SendTo(const sockaddr_in* addr, const void* data, int len) {
  if (own_ != nullptr) return own_->SendTo(addr, data, len);
  return accepted_ != nullptr ? accepted_->SendTo(addr, data, len) : 0;
}

void CVrtClient::GetPeerAddr(sockaddr_in* out) {
  if (own_ != nullptr)
    own_->GetPeerAddr(out);
  else if (accepted_ != nullptr)
    accepted_->GetPeerAddr(out);
}

void CVrtClient::GetLocalAddr(sockaddr_in* out) {
  if (own_ != nullptr)
    own_->GetLocalAddr(out);
  else if (accepted_ != nullptr)
    accepted_->GetLocalAddr(out);
}

VrtOptions* CVrtClient::GetOptions() {
  if (own_ != nullptr) return own_->GetOptions();
  return accepted_ != nullptr ? accepted_->GetOptions() : nullptr;
}

IVrtInfo* CVrtClient::GetInfo() {
  if (own_ != nullptr) return own_->GetInfo();
  return accepted_ != nullptr ? accepted_->GetInfo() : nullptr;
}

IWaitEvent* CVrtClient::GetWaitEvent() {
  if (own_ != nullptr) return own_->GetWaitEvent();
  return accepted_ != nullptr ? accepted_->GetWaitEvent() : nullptr;
}

void CVrtClient::SetTimeouts(int connect_s, int link_s, float heartbeat_s) {
  if (own_ != nullptr)
    own_->SetTimeouts(connect_s, link_s, heartbeat_s);
  else if (accepted_ != nullptr)
    accepted_->SetTimeouts(connect_s, link_s, heartbeat_s);
}

void CVrtClient::SetSendLimit(int bytes) {
  if (own_ != nullptr)
    own_->SetSendLimit(bytes);
  else if (accepted_ != nullptr)
    accepted_->SetSendLimit(bytes);
}

// Zero for a client with its own endpoint. For an accepted one it is the same key FindClient reads
// from the connection, which is why Accept can file the client under it.
ULONGLONG CVrtClient::PeerKey() { return accepted_ != nullptr ? accepted_->GetPeerKey() : 0; }

void CVrtClient::OnChannelData(int ch, const void* data, int len) {
  if (!ValidChannel(ch) || data == nullptr || len <= 0) return;
  // The queue signals recvEvent[ch] under its own lock, so a reader that
  // emptied it never sees a stale signal from this write.
  recvFifo_[ch].Write(data, len, 0);
}

void CVrtClient::OnMsg(const void* data, int len) {
  {
    std::lock_guard<std::mutex> lock(msgLock_);
    // A negative length is stored as an empty message.
    msgFifo_.emplace_back(static_cast<const char*>(data), len > 0 ? len : 0);
  }
  msgEvent_.Set();
  // Messages belong to no channel, so every channel's event is set. A blocking Recv on any of them
  // then wakes, finds no bytes and reports kUMessageWaits.
  for (auto& e : recvEvent_) e.Set();
}

void CVrtClient::OnChannelState(int ch, int closed) {
  if (!ValidChannel(ch)) return;
  // Unread bytes are dropped on every state change, whatever the value of closed.
  recvFifo_[ch].Clear();
  // With control mode off the change is not recorded, though the queue is still cleared and the
  // reader still woken.
  if (controlMode.load()) stateQueue_[ch].Push(closed);
  recvEvent_[ch].Set();
}

void CVrtClient::OnChannelStopped(int ch, int stopped_) {
  (void)stopped_;
  if (ValidChannel(ch)) recvEvent_[ch].Set();
}

void CVrtClient::OnUnkownPack(const sockaddr_in* from, const void* data, int len) {
  StoreUnknown(unkownLock_, unkownFifo_, unkownLimit, from, data, len, unkownEvent_);
}

// Reads once and sets the status from what is left. With 1000 bytes queued and a 400-byte buffer,
// three calls return 400, 400 and 200; the first two leave kUMoreData and the last kUOk.
int CVrtClient::CopyOut(int ch, void* buf, int len) {
  int n = recvFifo_[ch].Read(buf, len, false);
  if (recvFifo_[ch].GetTotal() > 0) {
    status[ch] = kUMoreData;
    VrtDebugLine("have more data ,pls recv again\n");
  } else {
    status[ch] = kUOk;
  }
  return n;
}

// Checks the link before the queue, so bytes still queued on a broken connection are not returned.
// In blocking mode it waits once, for up to waitMs, and returns what is there instead of filling
// the buffer.
int CVrtClient::Recv(int ch, void* buf, int len) {
  if (!ValidChannel(ch)) {
    VRT_CHECK(false, "USocket");
    return -1;
  }
  if (len <= 0 || buf == nullptr) return 0;
  if (!IsConnected()) {
    VrtDebugLine("vrt socket has broken\n");
    MarkBroken();
    return -1;
  }
  // The non-blocking path leaves the channel status as it was and does not report kUMoreData.
  if (!blocking.load()) return recvFifo_[ch].Read(buf, len, false);
  if (recvFifo_[ch].GetTotal() > 0) return CopyOut(ch, buf, len);
  recvEvent_[ch].Reset();
  // The total is read again after the reset. Bytes that arrived before the reset had their signal
  // cleared, and without this second look the call would sleep although data is there.
  if (recvFifo_[ch].GetTotal() == 0 && !recvEvent_[ch].Wait(static_cast<DWORD>(waitMs.load()))) {
    status[ch] = kUWaitTimedOut;
    return -1;
  }
  // Woken without bytes, as by a message or a channel state change. It returns 0 rather than -1,
  // and the status tells whether a message is waiting.
  if (recvFifo_[ch].GetTotal() == 0) {
    std::lock_guard<std::mutex> lock(msgLock_);
    status[ch] = msgFifo_.empty() ? kUOk : kUMessageWaits;
    return 0;
  }
  return CopyOut(ch, buf, len);
}

// Loops until len bytes have arrived, the link drops or stopped is set, so it can return fewer
// bytes than asked. With len 100 and arrivals of 60 and 40, the second read goes to offset 60 and
// the call returns 100. It ignores waitMs and the blocking flag.
int CVrtClient::BlockRecv(int ch, void* buf, int len) {
  if (!ValidChannel(ch)) {
    VRT_CHECK(false, "USocket");
    return -1;
  }
  if (len <= 0 || buf == nullptr) return 0;
  char* out = static_cast<char*>(buf);
  int got = 0;
  while (stopped.load() == 0 && IsConnected() && got < len) {
    // Reset before the read: a write that lands after the read sets the event again and ends the
    // wait below.
    recvEvent_[ch].Reset();
    int n = recvFifo_[ch].Read(out + got, len - got, false);
    if (n > 0) {
      got += n;
      continue;
    }
    // The short wait bounds how long a change of stopped or a lost link goes unnoticed, since
    // neither has to set this event.
    recvEvent_[ch].Wait(25);
  }
  VRT_CHECK(got == len, "USocket");
  return got;
}

// Messages are taken whole or not at all. For a waiting 10-byte message, a null buffer or len 0
// returns 10 and keeps it, len 4 returns -2 and keeps it, and len 16 copies 10 bytes and removes
// it.
int CVrtClient::RecvMsg(void* buf, int len) {
  std::lock_guard<std::mutex> lock(msgLock_);
  if (msgFifo_.empty()) return 0;
  const int size = static_cast<int>(msgFifo_.front().size());
  if (buf == nullptr || len == 0) return size;
  if (len < size) return -2;
  std::memcpy(buf, msgFifo_.front().data(), size);
  msgFifo_.pop_front();
  return size;
}

// Returns 2 for a waiting message, 1 for data or a wake-up, 0 on timeout, -1 for a bad channel and
// -2 when not connected. Messages win over data, so a caller that leaves them unread keeps getting
// 2. A negative timeout counts as 0.
int CVrtClient::Select(int ch, int timeout_ms) {
  if (!ValidChannel(ch)) return -1;
  if (!IsConnected()) return -2;
  {
    std::lock_guard<std::mutex> lock(msgLock_);
    if (!msgFifo_.empty()) return 2;
  }
  // Reset before looking, so that data arriving in between still wakes us.
  recvEvent_[ch].Reset();
  if (recvFifo_[ch].GetTotal() > 0) return 1;
  return recvEvent_[ch].Wait(static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms)) ? 1 : 0;
}

int CVrtClient::SelectUnknown(int timeout_ms) {
  // Reset comes before the look at the queue, so a datagram stored in between still ends the wait.
  unkownEvent_.Reset();
  {
    std::lock_guard<std::mutex> lock(unkownLock_);
    if (!unkownFifo_.empty()) return 1;
  }
  return unkownEvent_.Wait(static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms)) ? 1 : 0;
}

int CVrtClient::RecvUnknown(void* buf, int len) { return TakeUnknown(unkownLock_, unkownFifo_, buf, len); }

// Hands out one recorded state change per call; 0 means none is left or control mode is off. A
// null closed still uses up the entry.
int CVrtClient::TakeCloseState(int ch, int* closed) {
  if (!ValidChannel(ch) || !controlMode.load()) return 0;
  int value = 0;
  if (!stateQueue_[ch].Pop(&value)) return 0;
  if (closed != nullptr) *closed = value;
  return 1;
}

// ---------------------------------------------------------------------------
// Server.
CVrtServer::~CVrtServer() {
  // Clients hold references, so none is left in either list when the last Release gets here. What
  // remains is to close and destroy the accepting servers, current and retired.
  CloseServer();
  if (server_ != nullptr) server_->Destroy();
  for (IMultSocketServer* old : retired_) old->Destroy();
}

void CVrtServer::Release() {
  if (--refs_ == 0) delete this;
}

void CVrtServer::RetireServer() {
  if (server_ == nullptr) return;
  retired_.push_back(server_);
  server_ = nullptr;
}

int CVrtServer::Bind(const char* ip, int port) {
  CloseServer();
  RetireServer();
  server_ = CreateMultSocketServer();
  if (server_ == nullptr) return 0;
  server_->SetSink(this);
  server_->SetSendThreads(2);
  // On failure the new server stays in server_, unbound. The next Bind retires it and starts with
  // another.
  if (!server_->Bind(ip, port)) return 0;
  server_->SetUnkownPackSink(this);
  return 1;
}

int CVrtServer::Attach(SOCKET s) {
  // Reuses a server that already exists; unlike Bind, it neither closes nor replaces it.
  if (server_ == nullptr) {
    server_ = CreateMultSocketServer();
    if (server_ == nullptr) return 0;
    server_->SetSink(this);
  }
  int result = server_->Attach(s);
  server_->SetUnkownPackSink(this);
  return result;
}

// Can run more than once, as when uclosesocket is followed by the destructor. server_ stays set
// after Close, until a later Bind retires it or the destructor destroys it.
void CVrtServer::CloseServer() {
  if (server_ == nullptr) return;
  std::deque<CVrtClient*> waiting;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Swapped out under the lock so that no callback can find these clients while they are being
    // deleted.
    waiting.swap(acceptList_);
    // Handed-out clients belong to their handles, so they are only marked and forgotten, not
    // deleted.
    for (auto& entry : handedOut_) entry.second->MarkBroken();
    handedOut_.clear();
  }
  // Done outside the lock. Each delete runs CloseAll, which calls Forget and then Release on this
  // server, so the caller must hold a reference of its own.
  for (CVrtClient* c : waiting) delete c;
  {
    std::lock_guard<std::mutex> lock(unkownLock_);
    unkownFifo_.clear();
  }
  // Ends a wait in Select, which then returns 1 although Accept has nothing to give.
  acceptEvent_.Set();
  server_->Close();
}

// Handed-out clients are found by peer key. Waiting ones have no map entry yet, so they are
// matched by connection pointer.
CVrtClient* CVrtServer::FindClient(IMultSocket* s) {
  const ULONGLONG key = s->GetPeerKey();
  auto it = handedOut_.find(key);
  if (it != handedOut_.end()) return it->second;
  for (CVrtClient* c : acceptList_)
    if (c->Accepted() == s) return c;
  return nullptr;
}

void CVrtServer::OnConnectResult(IMultSocket* s, int code, const void* data, int len) {
  (void)data, (void)len;
  if (code != 0) return;
  auto* client = new (std::nothrow) CVrtClient();
  if (client == nullptr) return;
  // The client is fully attached, with its references taken, before it enters the list where
  // Accept or a callback can see it.
  client->AttachAccepted(this, s);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    acceptList_.push_back(client);
  }
  acceptEvent_.Set();
}

void CVrtServer::OnChannelData(IMultSocket* s, int ch, const void* data, int len) {
  // Held through the delivery, not just the lookup. A handle closing this client has to pass
  // Forget, which needs the same lock, so the client cannot be freed halfway.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (CVrtClient* c = FindClient(s)) c->OnChannelData(ch, data, len);
}

void CVrtServer::OnMsg(IMultSocket* s, const void* data, int len) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (CVrtClient* c = FindClient(s)) c->OnMsg(data, len);
}

void CVrtServer::OnLinkBroken(IMultSocket* s) {
  CVrtClient* waiting = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = handedOut_.find(s->GetPeerKey());
    if (it != handedOut_.end()) {
      // The handle still owns this client and may use it, so it is marked broken and left for
      // uclosesocket to delete.
      it->second->MarkBroken();
      handedOut_.erase(it);
      return;
    }
    auto pos = std::find_if(acceptList_.begin(), acceptList_.end(), [&](CVrtClient* c) { return c->Accepted() == s; });
    if (pos == acceptList_.end()) return;
    // Nobody outside has seen a waiting client, so the server deletes it, after leaving the lock
    // because the delete calls back into Forget.
    waiting = *pos;
    acceptList_.erase(pos);
  }
  delete waiting;
}

void CVrtServer::OnUnkownPack(const sockaddr_in* from, const void* data, int len) {
  StoreUnknown(unkownLock_, unkownFifo_, unkownLimit_, from, data, len, unkownEvent_);
}

CVrtClient* CVrtServer::Accept() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (acceptList_.empty()) return nullptr;
  CVrtClient* c = acceptList_.front();
  acceptList_.pop_front();
  // From here on callbacks find the client by key, and the caller of Accept has to delete it.
  handedOut_[c->PeerKey()] = c;
  // Reset only when the last waiting client is taken; with others still queued, the event stays
  // set for Select.
  if (acceptList_.empty()) acceptEvent_.Reset();
  return c;
}

void CVrtServer::Forget(CVrtClient* client) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Searches by pointer rather than by key, so only an entry that really refers to this client is
  // removed. A client that was still waiting is simply not found.
  for (auto it = handedOut_.begin(); it != handedOut_.end(); ++it) {
    if (it->second == client) {
      handedOut_.erase(it);
      return;
    }
  }
}

int CVrtServer::Select(int timeout_ms) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!acceptList_.empty()) return 1;
  }
  return acceptEvent_.Wait(static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms)) ? 1 : 0;
}

int CVrtServer::SelectUnknown(int timeout_ms) {
  unkownEvent_.Reset();
  {
    std::lock_guard<std::mutex> lock(unkownLock_);
    if (!unkownFifo_.empty()) return 1;
  }
  return unkownEvent_.Wait(static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms)) ? 1 : 0;
}

int CVrtServer::RecvUnknown(void* buf, int len) { return TakeUnknown(unkownLock_, unkownFifo_, buf, len); }

// ---------------------------------------------------------------------------
// The functions.
namespace {

// Gives nullptr for a null handle, a server handle and a client handle whose client could not be
// made, so callers need only one test.
CVrtClient* ClientOf(UHandle* h) { return (h != nullptr && h->kind == 0) ? h->client : nullptr; }

}  // namespace

extern "C" {

// A non-null result does not prove that the client or server exists. If creating it fails, or kind
// is neither 0 nor 1, the handle comes back empty and later calls report an error through their
// own checks.
UHandle* usocket(int kind) {
  auto* h = new (std::nothrow) UHandle();
  if (h == nullptr) return nullptr;
  h->kind = kind;
  if (kind == 0) {
    h->client = new (std::nothrow) CVrtClient();
    if (h->client != nullptr && !h->client->CreateOwn()) {
      delete h->client;
      h->client = nullptr;
    }
  } else if (kind == 1) {
    h->server = new (std::nothrow) CVrtServer();
  }
  return h;
}

int ubind(UHandle* h, const sockaddr_in* addr) {
  if (h == nullptr || addr == nullptr) return -1;
  const std::string ip = DottedText(addr);
  const int port = ntohs(addr->sin_port);
  if (h->kind == 1 && h->server != nullptr) return h->server->Bind(ip.c_str(), port) ? 0 : -1;
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || c->Own() == nullptr) return -1;
  // Lets BlockRecv run; a bound client may receive without uconnect.
  c->stopped = 0;
  if (!c->Own()->Bind(ip.c_str(), port)) return -1;
  c->Own()->SetUnkownPackSink(c);
  return 0;
}

void ulisten(UHandle* h) { (void)h; }

int uconnect(UHandle* h, const sockaddr_in* addr) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || c->Own() == nullptr || addr == nullptr) return -1;
  c->stopped = 0;
  const std::string ip = DottedText(addr);
  return c->Own()->Connect(ip.c_str(), ntohs(addr->sin_port), 1) ? 0 : -1;
}

UHandle* uaccept(UHandle* h) {
  if (h == nullptr || h->kind != 1 || h->server == nullptr) return nullptr;
  CVrtClient* c = h->server->Accept();
  if (c == nullptr) return nullptr;
  auto* out = new (std::nothrow) UHandle();
  if (out == nullptr) {
    // Without a handle nobody could own the client. Deleting it also takes it out of handedOut_
    // through Forget.
    delete c;
    return nullptr;
  }
  out->kind = 0;
  out->client = c;
  return out;
}

int uattach(UHandle* h, SOCKET s) {
  if (h == nullptr) {
    VrtDebugLine("erro vrt point\n");
    return -1;
  }
  if (h->kind == 0 && h->client != nullptr && h->client->Own() != nullptr) return h->client->Own()->Attach(s);
  if (h->kind == 1 && h->server != nullptr) return h->server->Attach(s);
  return 0;
}

void uclosesocket(UHandle* h) {
  if (h == nullptr) return;
  if (h->kind == 0) {
    delete h->client;
  } else if (h->kind == 1 && h->server != nullptr) {
    // Closed explicitly because accepted clients may still hold references, in which case Release
    // would not reach the destructor and the server would go on accepting.
    h->server->CloseServer();
    h->server->Release();
  }
  delete h;
}

int usendex(UHandle* h, int ch, const void* data, int len) {
  CVrtClient* c = ClientOf(h);
  // A null handle gives 0 and a handle without a client gives -1. The other send and receive calls
  // make the same distinction.
  if (c == nullptr) return h == nullptr ? 0 : -1;
  if (!ValidChannel(ch)) return -1;
  IVrtChannelMgr* channels = c->Channels();
  // A blocked channel or a missing connection gives 0, meaning nothing was taken, so the caller
  // can try again.
  if (channels == nullptr || channels->IsChannelSendBlocked(ch)) return 0;
  return channels->SendOnChannel(ch, data, len);
}

int usend(UHandle* h, const void* data, int len) {
  int result = usendex(h, 0, data, len);
  // Turns the result into a byte count: 200 bytes accepted with result 1 return 200, a negative
  // result passes through, and anything else becomes 0.
  return result == 1 ? len : (result < 0 ? result : 0);
}

int usendmsg(UHandle* h, const void* data, int len) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  return c->IsConnected() ? c->SendMsg(data, len) : 0;
}

int ublocksendex(UHandle* h, int ch, const void* data, int len) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  if (!ValidChannel(ch)) return -1;
  IVrtChannelMgr* channels = c->Channels();
  if (!c->IsConnected() || channels == nullptr || channels->IsChannelSendBlocked(ch)) return 0;
  return channels->SendBlockOnChannel(ch, data, len, 0xFFFFFFFFu);
}

int ublocksend(UHandle* h, const void* data, int len) { return ublocksendex(h, 0, data, len); }

int ucansendex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  if (!ValidChannel(ch)) return -1;
  IVrtChannelMgr* channels = c->Channels();
  return (c->IsConnected() && channels != nullptr && !channels->IsChannelSendBlocked(ch)) ? 1 : 0;
}

int ucansend(UHandle* h) { return ucansendex(h, 0); }

int urecvex(UHandle* h, int ch, void* buf, int len) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  return c->Recv(ch, buf, len);
}

int urecv(UHandle* h, void* buf, int len) { return urecvex(h, 0, buf, len); }

int ublockrecvex(UHandle* h, int ch, void* buf, int len) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  return c->BlockRecv(ch, buf, len);
}

int ublockrecv(UHandle* h, void* buf, int len) { return ublockrecvex(h, 0, buf, len); }

int urecvmsg(UHandle* h, void* buf, int len) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? 0 : -1;
  return c->RecvMsg(buf, len);
}

int uselectex(UHandle* h, int ch, int timeout_ms) {
  if (h == nullptr) return -1;
  // A server handle waits for a connection to accept, and ch is ignored.
  if (h->kind == 1) return h->server != nullptr ? h->server->Select(timeout_ms) : -1;
  CVrtClient* c = ClientOf(h);
  return c != nullptr ? c->Select(ch, timeout_ms) : -1;
}

int uselect(UHandle* h, int timeout_ms) { return uselectex(h, 0, timeout_ms); }

int uselectunkown(UHandle* h, int timeout_ms) {
  if (h == nullptr) return -1;
  if (h->kind == 1 && h->server != nullptr) return h->server->SelectUnknown(timeout_ms);
  if (CVrtClient* c = ClientOf(h)) return c->SelectUnknown(timeout_ms);
  return -1;
}

int urecvunkowndata(UHandle* h, void* buf, int len) {
  if (h == nullptr) return 0;
  if (h->kind == 1 && h->server != nullptr) return h->server->RecvUnknown(buf, len);
  if (CVrtClient* c = ClientOf(h)) return c->RecvUnknown(buf, len);
  return 0;
}

int udsend(UHandle* h, const sockaddr_in* addr, const void* data, int len) {
  if (h == nullptr || addr == nullptr) return -1;
  if (h->kind == 1) {
    if (h->server == nullptr || h->server->Server() == nullptr) return -1;
    h->server->Server()->SendTo(0, addr, data, len);
    return 0;
  }
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  // The result of SendTo is not passed on, so 0 says nothing about whether the datagram went out.
  c->SendTo(addr, data, len);
  return 0;
}

int uisconnect(UHandle* h) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  return c->IsConnected() ? 1 : 0;
}

int ugetpeeraddr(UHandle* h, sockaddr_in* out) {
  if (h == nullptr) return -1;
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || out == nullptr || !c->IsConnected()) return 0;
  c->GetPeerAddr(out);
  return 1;
}

int ugethostname(UHandle* h, sockaddr_in* out) {
  if (h == nullptr || out == nullptr) return -1;
  if (h->kind == 1) {
    if (h->server == nullptr || h->server->Server() == nullptr) return -1;
    h->server->Server()->GetLocalAddr(out);
    return 1;
  }
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  c->GetLocalAddr(out);
  return 1;
}

void* ugetvrtinfo(UHandle* h, int which) {
  CVrtClient* c = ClientOf(h);
  // The type behind the returned pointer depends on which: IVrtInfo for 0, VrtOptions for 1. It
  // belongs to the connection, so the caller must not free it.
  if (c == nullptr || !c->HasConnection()) return nullptr;
  if (which == 0) return c->GetInfo();
  if (which == 1) return c->GetOptions();
  return nullptr;
}

int usetoption(UHandle* h, const UOption* opt) {
  if (h == nullptr || opt == nullptr) return -1;
  if (h->kind == 1) {
    // Server handles accept only type 1, the timeouts.
    if (opt->type != 1 || h->server == nullptr || h->server->Server() == nullptr) return -1;
    h->server->Server()->SetTimeouts(static_cast<int>(opt->value1), static_cast<int>(opt->value2), opt->value3);
    return 0;
  }
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || !c->HasConnection()) return -1;
  VrtOptions* options = c->GetOptions();
  // The cast cuts off the fraction, so 2.9 becomes 2.
  const int v1 = static_cast<int>(opt->value1);
  switch (opt->type) {
    case 1:
      c->SetTimeouts(v1, static_cast<int>(opt->value2), opt->value3);
      return 0;
    case 2:
      c->SetSendLimit(v1);
      return 0;
    case 3:
      VrtOptionSet(options->segmentSize, v1);
      return 0;
    case 4:
      // A positive multiple of 8 fixes the window: 64 sets it to 64 with automatic sizing off. Any
      // other value, such as 60 or 0, sets 128 and turns automatic sizing on.
      if (v1 > 0 && v1 % 8 == 0) {
        VrtOptionSet(options->window, v1);
        VrtOptionSet(options->autoWindow, 0);
      } else {
        VrtOptionSet(options->window, 128);
        VrtOptionSet(options->autoWindow, 1);
      }
      return 0;
    case 5:
      VrtOptionSet(options->fixedWindow, v1);
      return 0;
    case 6:
      VrtOptionSet(options->minWindow, v1);
      return 0;
    case 7:
      // Used only by Recv in blocking mode; the select calls take their own timeout.
      c->waitMs = v1;
      return 0;
    case 8:
      VrtOptionSet(options->connSendCap, v1);
      return 0;
    case 9:
      VrtOptionSet(options->shrinkAfterLoss, v1);
      return 0;
    default:
      return -1;
  }
}

int uiocontrol(UHandle* h, int value) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  // Nonzero makes urecv and urecvex wait for up to waitMs; 0, the starting value, makes them
  // return at once.
  c->blocking = value;
  return 0;
}

int ugetlasterro(UHandle* h) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  // A lost link overrides whatever the last receive stored, such as kUWaitTimedOut.
  if (!c->IsConnected()) c->status[0] = kUBroken;
  return c->status[0].load();
}

int ugetcurrentbuffwindow(UHandle* h, int ch, int out[2]) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  if (!ValidChannel(ch)) return -1;
  IVrtChannelMgr* channels = c->Channels();
  if (!c->IsConnected() || channels == nullptr || out == nullptr) return 0;
  channels->GetBuffWindow(ch, out);
  return 1;
}

int uclientconserver(UHandle* h) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? -1 : 0;
  // Takes effect in CloseAll. For a client with its own endpoint there is no server to close, so
  // the flag changes nothing.
  c->ownsServer = 1;
  return 1;
}

int ugetchannelstateex(UHandle* h, int ch, int* localStop, int* peerStop) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || !ValidChannel(ch) || c->Channels() == nullptr) return -1;
  if (!c->IsConnected()) c->status[ch] = kUBroken;
  c->Channels()->GetChannelState(ch, localStop, peerStop);
  return 0;
}

int ugetnewclosestateex(UHandle* h, int ch, int* closed) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  if (!ValidChannel(ch)) return -1;
  return c->TakeCloseState(ch, closed);
}

void usetchannelcontrolmodeex(UHandle* h, int value) {
  // Turning the mode off also makes TakeCloseState return 0, but changes already queued stay and
  // can be read once it is on again.
  if (CVrtClient* c = ClientOf(h)) c->controlMode = value;
}

void uopenchannelex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  // This call and the three below return nothing, so a bad handle, a bad channel or a missing
  // connection is silently ignored.
  if (c != nullptr && ValidChannel(ch) && c->Channels() != nullptr) c->Channels()->OpenChannel(ch);
}

void uclosechannelex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  if (c != nullptr && ValidChannel(ch) && c->Channels() != nullptr) c->Channels()->CloseChannel(ch);
}

void ustartchannelex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  if (c != nullptr && ValidChannel(ch) && c->Channels() != nullptr) c->Channels()->StartChannel(ch);
}

void ustopchannelex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  if (c != nullptr && ValidChannel(ch) && c->Channels() != nullptr) c->Channels()->StopChannel(ch);
}

int ugetrecvbuffersizeex(UHandle* h, int ch) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr) return h == nullptr ? -1 : 0;
  // RecvBufferSize indexes its array directly, so the range has to be checked here.
  if (!ValidChannel(ch)) return -1;
  return c->RecvBufferSize(ch);
}

int ugetrecvbuffersize(UHandle* h) {
  CVrtClient* c = ClientOf(h);
  return c != nullptr ? c->RecvBufferSize(0) : 0;
}

int uwait(UHandle* h, int ms) {
  CVrtClient* c = ClientOf(h);
  if (c == nullptr || c->GetWaitEvent() == nullptr) return 0;
  return c->GetWaitEvent()->Wait(ms);
}

int utype(UHandle* h) { return h == nullptr ? -1 : h->kind; }

}  // extern "C"
