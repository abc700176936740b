/*
 * Runs one peer's connection on a server whose connections share its UDP port. The constructor
 * ties a protocol engine and a file engine to small adapter objects that point back to the
 * connection, and their callbacks come out as calls on the server's sink with the connection as
 * first argument. Sending goes the other way: the engine's wake-up lists the connection with its
 * router, and the tick and send steps then repeat handshakes, run the timer and send in bounded
 * rounds. The message variant serializes outgoing buffers and feeds incoming channel bytes to
 * assemblers kept per channel and direction. Connections are recycled, so per-peer state added
 * here also needs a line in ResetForReuse.
 */
#include "transport/endpoint/mult_socket.h"

#include <arpa/inet.h>

#include <cstring>

#include "transport/engine/datagram.h"
#include "transport/kit/check.h"
#include "transport/kit/debug_line.h"
#include "transport/endpoint/mult_server.h"

namespace {

// Where a reused connection points until it is told otherwise: 127.0.0.1,
// port 33032 (port bytes 0x81 0x08).
sockaddr_in IdleTarget() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(33032);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

// The server must be non-null, as its settings are read here. The back pointers are filled in
// before the engines receive the adapters, because an adapter called earlier would go through a
// null self.
CMultSocket::CMultSocket(CMultSocketServer* server) : server_(server) {
  ref_.owner = this;
  owner_.self = this;
  udp_.self = this;
  fileOwner_.self = this;
  fileSink_.self = this;
  file_.SetOwner(&fileOwner_);
  file_.SetSink(&fileSink_);
  engine_.SetOwner(&owner_);
  engine_.SetUdp(&udp_);
  engine_.SetReceiver(&events_);
  engine_.SetSink(this);
  engine_.SetChannelSink(this);
  engine_.SetFileSink(this);
  engine_.SetOwnerClose(this);
  target_ = IdleTarget();
  // The connect and link timeouts and the receive bound are read again in ResetForReuse, so a
  // pooled connection picks up values changed since it was built.
  engine_.SetTimeouts(server_->ConnectTimeout(), server_->LinkTimeout(), server_->Heartbeat());
  engine_.SetReceiveBound(server_->GetConnectionBound());
}

CMultSocket::~CMultSocket() {
  // Fields are destroyed in reverse order of declaration, so fileOwner_ and fileSink_ go before
  // file_ does. Stopping in the destructor body makes sure both are still there while the file
  // engine winds down.
  file_.Stop();
  events_.Clear();
}

// Reached through Handle::Reset when the object is recycled. Each lock is taken in its own scope
// and released before the next, so no lock order arises between them.
void CMultSocket::ResetForReuse() {
  events_.Clear();
  engine_.ResetForReuse();
  engine_.SetTimeouts(server_->ConnectTimeout(), server_->LinkTimeout(), 3.5f);
  engine_.SetReceiveBound(server_->GetConnectionBound());
  engine_.SetSendSocket(nullptr);
  engine_.SetChannelSink(this);
  file_.Stop();
  idleTicks_ = 0;
  connectPending_ = 0;
  // Cleared without telling the server, so a counted connection must have passed through
  // CountBroken before this point, or the server's count would stay one too high.
  counted_ = 0;
  userData_ = 0;
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    target_ = IdleTarget();
  }
  {
    std::lock_guard<std::mutex> lock(dataLock_);
    connectData_.Free();  // a connection without connect data holds no block
  }
  {
    std::lock_guard<std::mutex> lock(textLock_);
    text_.reset();
  }
  router = nullptr;
  unprovenSerial = 0;
  unprovenState = 0;
  peerWaiting = 0;
  forwardWaiting = 0;
  peerHandled = false;
  sendListed = 0;
  eventListed = 0;
}

namespace {
constexpr size_t kTextSize = 1024;
}

// The block stays the connection's own: SetText rewrites it in place and ResetForReuse frees it.
// Before the first SetText the result is an empty string, not null.
const char* CMultSocket::GetText() {
  std::lock_guard<std::mutex> lock(textLock_);
  return text_ ? text_.get() : "";
}

void CMultSocket::SetText(const char* text) {
  std::lock_guard<std::mutex> lock(textLock_);
  if (!text_) text_ = std::make_unique<char[]>(kTextSize);
  // Zeroing the block and copying at most 1023 bytes leaves the last byte zero, so the text is
  // terminated at any length: 1500 characters are cut to the first 1023. A null text leaves an
  // empty string.
  std::memset(text_.get(), 0, kTextSize);
  if (text != nullptr) std::strncpy(text_.get(), text, kTextSize - 1);
}

// The engine's peer wins over the argument: once connected, addr is ignored. It serves only before
// that, and without it the result is 0.
int CMultSocket::SendToPeer(const sockaddr_in* addr, const void* data, int len) {
  sockaddr_in to{};
  if (engine_.IsConnected())
    to = engine_.GetPeerAddr();
  else if (addr != nullptr)
    to = *addr;
  else
    return 0;
  return SendTo(&to, data, len);
}

int CMultSocket::SendTo(const sockaddr_in* addr, const void* data, int len) {
  if (addr == nullptr || len < 0) return 0;
  // Goes out through the same sub-socket the engine sends with, but straight to the UDP layer and
  // not through the engine's channels.
  CSubUdp* via = engine_.GetSendSocket();
  return server_->Udp().SendRaw(via, addr, data, len);
}

int CMultSocket::SendMsg(const void* data, int len) {
  // An empty message counts as sent, although nothing reaches the engine.
  if (len == 0) return 1;
  return engine_.SendMsg(kVrtTagUserMsg, data, len);
}

void CMultSocket::Close() { server_->RemoveSocket(this); }

void CMultSocket::SetSink(IVrtSink* sink) {
  (void)sink;
  // Events of a server-side connection always go to the server's sink.
  VRT_CHECK(false, "MultSocket");
}

sockaddr_in* CMultSocket::GetLocalAddr(sockaddr_in* out) {
  if (out != nullptr) server_->GetLocalAddr(out);
  return out;
}

sockaddr_in* CMultSocket::GetPeerAddr(sockaddr_in* out) {
  if (out == nullptr) return out;
  // While our own connect is still pending, the address being tried is reported in place of the
  // engine's.
  if (!engine_.IsConnected() && connectPending_.load()) {
    std::lock_guard<std::mutex> lock(targetLock_);
    *out = target_;
  } else {
    *out = engine_.GetPeerAddr();
  }
  return out;
}

// Files the connection under a new key, derived from n. The order matters: leave the old map,
// change the key, then enter the map of the router responsible for the new key.
void CMultSocket::SetConnectionNumber(int n) {
  if (n == 0) {
    engine_.SetConnectionNumber(n);  // reported by the engine's check
    return;
  }
  // Keeps the object alive during the move, even if leaving the old map gives up a reference.
  ref_.AddRef();
  CDivMap* old = router.load();
  // Has to run while the engine still holds the old key, since the entry is looked up by it.
  if (old != nullptr) old->Map().RemoveKey(engine_.GetPeerKey(), this);
  engine_.SetConnectionNumber(n);
  // The step through DWORD prevents sign extension: -1 becomes 0x00000000FFFFFFFF, not a key with
  // all 64 bits set.
  engine_.SetPeerKey(static_cast<ULONGLONG>(static_cast<DWORD>(n)));
  if (CDivMap* next = server_->RouterFor(engine_.GetPeerKey())) {
    next->Adopt(this);
    next->Map().InsertConnection(this);
  }
  // Goes to ref_ directly, because the connection's own Release would also close it.
  ref_.Release();
}

IMultSocketServer* CMultSocket::GetServer() { return server_; }

// Sends nothing itself: it marks the connect as pending and ConnectTick sends the request. A
// result of 0 therefore means "not connected yet", not failure.
int CMultSocket::Connect() {
  if (!engine_.IsConnected()) connectPending_ = 1;
  return engine_.IsConnected();
}

// Every Release through the interface closes the connection, not just the one that drops the last
// reference. Code that only wants to end a temporary hold uses ref_.
LONG CMultSocket::Release() {
  Close();
  return ref_.Release();
}

void CMultSocket::SetTarget(const sockaddr_in& target) {
  std::lock_guard<std::mutex> lock(targetLock_);
  target_ = target;
}

int CMultSocket::SetConnectData(const void* data, int len) {
  // Connect data is limited to what one payload on channel 0 can carry under the current options;
  // anything longer is turned down and the old data stays.
  if (len < 0 || len > VrtChannelPayload(*engine_.GetOptions(), 0)) return 0;
  std::lock_guard<std::mutex> lock(dataLock_);
  // Either a zero length or a null pointer clears the data, and that counts as success.
  if (len == 0 || data == nullptr)
    connectData_.Free();
  else
    connectData_.Assign(data, len);
  return 1;
}

const void* CMultSocket::GetConnectDataPtr() {
  std::lock_guard<std::mutex> lock(dataLock_);
  return connectData_.GetSize() > 0 ? connectData_.GetData() : nullptr;
}

int CMultSocket::GetConnectDataLen() {
  std::lock_guard<std::mutex> lock(dataLock_);
  return connectData_.GetSize();
}

int CMultSocket::SendOnChannel(int ch, const void* data, int len) {
  return engine_.SendOnChannel(ch, data, len, vrtwire::kData);
}

int CMultSocket::SendTransBuffOnChannel(int ch, ITransBuff* buffer) {
  (void)ch, (void)buffer;
  // A plain connection has no message framing, so this and SendMsgOnChannel report 0;
  // CMultSocketEx overrides both.
  return 0;
}

int CMultSocket::SendMsgOnChannel(int ch, const void* data, int len, int tag) {
  (void)ch, (void)data, (void)len, (void)tag;
  return 0;
}

// ---------------------------------------------------------------------------
// Router-driven steps.
int CMultSocket::ConnectTick() {
  if (engine_.IsConnected()) return 0;
  if (connectPending_.load()) {
    sockaddr_in target{};
    {
      // The target is copied so that the lock is not held during the engine call.
      std::lock_guard<std::mutex> lock(targetLock_);
      target = target_;
    }
    engine_.SendConnectRequest(&target);
  }
  // Checked whether or not a connect is pending, so a connection that never called Connect also
  // returns 1 once its engine has failed.
  if (engine_.IsFailed()) {
    connectPending_ = 0;
    return 1;
  }
  return 0;
}

int CMultSocket::TimerTick() {
  // Datagrams of its peer that wait for the work thread are heard: a server
  // far behind its datagrams does not end the link of a peer that talks.
  if (peerWaiting.load() > 0) engine_.NoteHeard();
  engine_.OnTimer();
  // Read after the timer step, so a link that this very step ended already counts as idle.
  // idleTicks_ holds the unbroken run of unconnected ticks: three of them give 3, and one
  // connected tick brings it back to 0.
  int connected = engine_.IsConnected();
  if (connected)
    idleTicks_ = 0;
  else
    ++idleTicks_;
  return connected;
}

int CMultSocket::ProcessSend() {
  int sent = 0;
  // A bounded round keeps one busy peer from holding the work thread.
  for (int i = 0; i < 64 && engine_.SendNext(); ++i) sent = 1;
  // A result of 1 means something went out, not that the queue is empty: if SendNext could succeed
  // 100 times, this round stops after 64.
  return sent;
}

// ---------------------------------------------------------------------------
// The engine's UDP layer.
int CMultSocket::Udp::Send(CSubUdp* s, CVrtBuff* b) { return self->server_->Udp().Send(s, b); }

int CMultSocket::Udp::SendRaw(CSubUdp* s, const sockaddr_in* to, const void* data, int len) {
  return self->server_->Udp().SendRaw(s, to, data, len);
}

void CMultSocket::Udp::Wake() {
  // A connection that no router has adopted is not listed, and the wake-up then has no effect.
  if (CDivMap* r = self->router.load()) r->ListSend(self);
}

void CMultSocket::Udp::SetSendThreads(int n) { self->server_->SetSendThreads(n); }

int CMultSocket::Udp::GetSendThreads() { return self->server_->Udp().GetSendThreads(); }

int CMultSocket::Udp::GetSendRate() { return self->server_->Udp().GetSendRate(); }

// ---------------------------------------------------------------------------
// Events.
IMultSocketServerSink* CMultSocket::ServerSink() { return server_->Sink(); }

IMultSocketServerSinkEx* CMultSocket::ServerSinkEx() { return server_->SinkEx(); }

void CMultSocket::CountConnected(int code) {
  // exchange returns the previous value, so only the change from 0 to 1 reaches the server. A
  // repeated success is not counted twice, and a failed connect is not counted at all.
  if (code == kVrtResultOk && !counted_.exchange(1)) server_->CountConnected(this);
}

void CMultSocket::CountBroken() {
  // The mirror of CountConnected: only the change from 1 to 0 is passed on, so a second call, or
  // one for a connection never counted, does nothing.
  if (counted_.exchange(0)) server_->CountBroken();
}

int CMultSocket::OnConnectRequest(const sockaddr_in* peer, const void* data, int len) {
  IMultSocketServerSink* sink = ServerSink();
  // Without a sink the answer is 1, the opposite of the 0 an offered file gets.
  return sink != nullptr ? sink->OnConnectRequest(this, peer, data, len) : 1;
}

void CMultSocket::OnConnectRefused(const sockaddr_in* peer, const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnConnectRefused(this, peer, data, len);
}

void CMultSocket::OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) {
  (void)peer;
  // Count and pending flag are settled before the sink is called, so a sink that asks the
  // connection or the server sees the new state.
  CountConnected(code);
  if (code == kVrtResultOk) connectPending_ = 0;
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnConnectResult(this, code, data, len);
}

void CMultSocket::OnStreamData(const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnStreamData(this, data, len);
}

void CMultSocket::OnStreamDataAcked(const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnStreamDataAcked(this, data, len);
}

void CMultSocket::OnMsg(const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnMsg(this, data, len);
}

void CMultSocket::OnMsgAcked(const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnMsgAcked(this, data, len);
}

void CMultSocket::OnLinkBroken() {
  file_.Stop();
  CountBroken();
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnLinkBroken(this);
}

void CMultSocket::OnChannelData(int ch, const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnChannelData(this, ch, data, len);
}

void CMultSocket::OnChannelDataAcked(int ch, const void* data, int len) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnChannelDataAcked(this, ch, data, len);
}

// ---------------------------------------------------------------------------
// Message connection.
CMultSocketEx::CMultSocketEx(CMultSocketServer* server) : CMultSocket(server) {
  for (auto& wanted : ackWanted_) wanted = 1;
}

IMultSocketServerEx* CMultSocketEx::GetServerEx() { return server_->AsEx(); }

void CMultSocketEx::ClearAssemblers() {
  for (int ch = 0; ch < 16; ++ch) {
    recvAsm_[ch].reset();
    ackAsm_[ch].reset();
  }
}

void CMultSocketEx::ResetForReuse() {
  ClearAssemblers();
  // Must be cleared here, or the next peer's messages would be dropped because of the previous
  // peer's broken stream.
  unreadable_ = false;
  // The sink belonged to the previous use; the next peer's events start out at the server's sink.
  ownSink_ = nullptr;
  for (auto& wanted : ackWanted_) wanted = 1;
  CMultSocket::ResetForReuse();
}

int CMultSocketEx::Send(const void* data, int len) {
  (void)data, (void)len;
  return 0;
}

int CMultSocketEx::SendOnChannel(int ch, const void* data, int len) {
  // Bytes sent this way carry no message framing, so their acknowledgements cannot be put back
  // together. Reporting of acknowledged messages on this channel then stays off until the
  // connection is reused.
  if (ch >= 0 && ch < 16) ackWanted_[ch] = 0;
  return CMultSocket::SendOnChannel(ch, data, len);
}

// The object must really be a CTransBuff, as the cast is unchecked. The caller keeps its
// reference: nothing is released here.
int CMultSocketEx::SendTransBuffOnChannel(int ch, ITransBuff* buffer) {
  if (buffer == nullptr) return 0;
  int size = 0;
  const unsigned char* bytes = static_cast<CTransBuff*>(buffer)->Serialize(1, &size);
  // Names the base version on purpose: the override in this class would switch off acknowledgement
  // reporting for the channel.
  return CMultSocket::SendOnChannel(ch, bytes, size);
}

int CMultSocketEx::SendMsgOnChannel(int ch, const void* data, int len, int tag) {
  ITransBuff* buffer = GetTransBuff();
  if (buffer == nullptr) return 0;
  // Only the low 16 bits of the tag travel: 0x12345 is sent as 0x2345.
  buffer->SetTag(tag & 0xFFFF);
  int result = 0;
  if (buffer->Append(data, len)) {
    int size = 0;
    const unsigned char* bytes = static_cast<CTransBuff*>(buffer)->Serialize(0, &size);
    result = CMultSocket::SendOnChannel(ch, bytes, size);
  }
  // Reached whether or not Append succeeded, and only after the send, because bytes was obtained
  // from this buffer.
  buffer->Release();
  return result;
}

int CMultSocketEx::OnConnectRequest(const sockaddr_in* peer, const void* data, int len) {
  IMultSocketServerSinkEx* sink = ServerSinkEx();
  return sink != nullptr ? sink->OnConnectRequest(this, peer, data, len) : 1;
}

void CMultSocketEx::OnConnectRefused(const sockaddr_in* peer, const void* data, int len) {
  // With a sink of its own set, the connection reports a refusal to nobody.
  if (ownSink_.load() != nullptr) return;
  if (IMultSocketServerSinkEx* sink = ServerSinkEx()) sink->OnConnectRefused(this, peer, data, len);
}

void CMultSocketEx::OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) {
  (void)peer;
  CountConnected(code);
  if (IMultSocketServerSinkEx* sink = ServerSinkEx()) sink->OnConnectResult(this, code, data, len);
}

void CMultSocketEx::OnMsg(const void* data, int len) {
  // The pointer is loaded once and then used, so a SetSinkEx in between cannot turn it null after
  // the test. An own sink replaces the server's sink for these messages.
  if (IMultSocketSinkEx* own = ownSink_.load())
    own->OnMsg(this, data, len);
  else if (IMultSocketServerSinkEx* sink = ServerSinkEx())
    sink->OnMsg(this, data, len);
}

void CMultSocketEx::OnMsgAcked(const void* data, int len) {
  if (IMultSocketSinkEx* own = ownSink_.load())
    own->OnMsgAcked(this, data, len);
  else if (IMultSocketServerSinkEx* sink = ServerSinkEx())
    sink->OnMsgAcked(this, data, len);
}

void CMultSocketEx::OnLinkBroken() {
  file_.Stop();
  // Unlike messages, a broken link is told to both sinks, the own one first. The server's count
  // falls only after both calls have returned.
  if (IMultSocketSinkEx* own = ownSink_.load()) own->OnLinkBroken(this);
  if (IMultSocketServerSinkEx* sink = ServerSinkEx()) sink->OnLinkBroken(this);
  ClearAssemblers();
  CountBroken();
}

bool CMultSocketEx::ToChannelSink(int ch) { return ch != 0 || VrtOptionGet(engine_.GetOptions()->allToChannelSink) != 0; }

// Turns a piece of one channel's byte stream into whole messages, for received data as well as for
// our own data that the peer acknowledged. The assembler keeps an unfinished message between
// calls, and Delivery picks the sink call for each finished one.
void CMultSocketEx::Reassemble(int ch, const void* data, int len, bool received) {
  if (ch < 0 || ch >= 16) return;
  if (!received && !ackWanted_[ch].load()) return;
  IMultSocketServerSinkEx* sink = ServerSinkEx();
  if (VrtOptionGet(engine_.GetOptions()->lossTolerance[ch]) != 0) {
    // A raw channel: its bytes are not messages.
    if (sink == nullptr) return;
    if (received)
      sink->OnChannelData(this, ch, data, len);
    else
      sink->OnChannelDataAcked(this, ch, data, len);
    return;
  }
  Delivery delivery(this, ch, received);
  // The two directions advance independently on the same channel, so each needs an assembler of
  // its own.
  std::unique_ptr<CMsgAssembler>& slot = received ? recvAsm_[ch] : ackAsm_[ch];
  if (!slot) slot = std::make_unique<CMsgAssembler>();
  // The flag covers the whole connection: one unreadable channel stops received messages on the
  // other message channels too, while acknowledged data is still processed.
  if (received && unreadable_.load()) return;  // dropped: the rest is not read
  // Bytes are fed even when there is no sink, then without a target. A 0 result matters only for
  // received data; on the acknowledged side it is ignored.
  if (slot->Feed(data, len, sink != nullptr ? &delivery : nullptr) == 0 && received) {
    // A length no message can have: the stream cannot be read on, and a
    // sound peer never sends it.
    unreadable_ = true;
    // The line is logged only when Expire returns nonzero. The buffer starts zeroed, so it is
    // printable whatever KeyToText writes.
    if (engine_.Expire()) {
      char peer[64] = {};
      GetVrtTools()->KeyToText(GetPeerKey(), peer, nullptr);
      VrtLogLine("transport: peer %s sent a message longer than any message can be on channel %d: "
                 "connection dropped\n",
                 peer, ch);
    }
  }
}

// Two choices pick the call: the connection's own sink before the server's, and the channel form
// before the plain one. A buffer received on channel 3 with an own sink goes to
// own->OnChannelTransBuff; on channel 0, with allToChannelSink at 0, it goes to
// own->OnRecvTransBuff.
void CMultSocketEx::Delivery::OnAssembledTransBuff(ITransBuff* buffer) {
  IMultSocketSinkEx* own = self_->ownSink_.load();
  IMultSocketServerSinkEx* sink = self_->ServerSinkEx();
  if (sink == nullptr) return;
  if (self_->ToChannelSink(ch_)) {
    if (own != nullptr)
      received_ ? own->OnChannelTransBuff(self_, ch_, buffer) : own->OnChannelTransBuffAcked(self_, ch_, buffer);
    else
      received_ ? sink->OnChannelTransBuff(self_, ch_, buffer) : sink->OnChannelTransBuffAcked(self_, ch_, buffer);
  } else if (own != nullptr) {
    received_ ? own->OnRecvTransBuff(self_, buffer) : own->OnTransBuffAcked(self_, buffer);
  } else {
    received_ ? sink->OnRecvTransBuff(self_, buffer) : sink->OnTransBuffAcked(self_, buffer);
  }
}

void CMultSocketEx::Delivery::OnAssembledMsg(const void* data, int len, int tag) {
  IMultSocketSinkEx* own = self_->ownSink_.load();
  IMultSocketServerSinkEx* sink = self_->ServerSinkEx();
  // Without a server sink nothing is delivered, not even to an own sink; Reassemble follows the
  // same rule by passing no target.
  if (sink == nullptr) return;
  if (self_->ToChannelSink(ch_)) {
    if (own != nullptr)
      received_ ? own->OnChannelMsg(self_, ch_, data, len, tag) : own->OnChannelMsgAcked(self_, ch_, data, len, tag);
    else
      received_ ? sink->OnChannelMsg(self_, ch_, data, len, tag) : sink->OnChannelMsgAcked(self_, ch_, data, len, tag);
  } else if (own != nullptr) {
    received_ ? own->OnRecvMsg(self_, data, len, tag) : own->OnMsgAckedEx(self_, data, len, tag);
  } else {
    received_ ? sink->OnRecvMsg(self_, data, len, tag) : sink->OnMsgAckedEx(self_, data, len, tag);
  }
}

// ---------------------------------------------------------------------------
// Files.
int CMultSocket::SendFile(const char* path) {
  // Set on the connection's engine before the file starts, so it affects the other traffic of this
  // connection as well.
  VrtOptionSet(engine_.GetOptions()->autoWindow, 1);
  return file_.SendFile(path);
}

int CMultSocket::SendFileW(const char16_t* path) {
  VrtOptionSet(engine_.GetOptions()->autoWindow, 1);
  return file_.SendFileW(path);
}

void CMultSocket::SetSink(IVrtFSink* sink) {
  (void)sink;
  // File events of a server-side connection go to the server's sink.
  VRT_CHECK(false, "MultSocket");
}

// An offered file is taken only when the server's sink agrees: without a
// sink it is refused.
int CMultSocket::FileRequest(const void* header, int resumable) {
  IMultSocketServerSink* sink = ServerSink();
  return sink != nullptr ? sink->OnFileRequest(this, header, resumable) : 0;
}

int CMultSocket::FileAbort(int reason) {
  IMultSocketServerSink* sink = ServerSink();
  // With no sink to ask, the answer to an abort is 0.
  return sink != nullptr ? sink->OnFileAbort(this, reason) : 0;
}

void CMultSocket::FileEnd(const char* path, int sending) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnFileEnd(this, path, sending);
}

void CMultSocket::FileResume(DWORD low, DWORD high, int sending) {
  if (IMultSocketServerSink* sink = ServerSink()) sink->OnFileResume(this, low, high, sending);
}

// Asks the message server's sink. Of the four file events only this one and FileAbort reach it,
// because this class overrides FileEnd and FileResume with empty bodies.
int CMultSocketEx::FileRequest(const void* header, int resumable) {
  IMultSocketServerSinkEx* sink = ServerSinkEx();
  return sink != nullptr ? sink->OnFileRequest(this, header, resumable) : 0;
}

int CMultSocketEx::FileAbort(int reason) {
  IMultSocketServerSinkEx* sink = ServerSinkEx();
  return sink != nullptr ? sink->OnFileAbort(this, reason) : 0;
}
