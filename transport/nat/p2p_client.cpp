/*
 * Opens a direct UDP path between two peers behind NATs, with a rendezvous server introducing
 * them. Received datagrams are queued to a worker, which finds the attempt by the key in the
 * datagram and lets it change state. A timed pass on the same worker sends Logins, counts time and
 * reports finished attempts to the sink. A successful exchange runs Login, Notify, Try, Confirm 1,
 * Confirm 2. Attempts read the server addresses and the UDP layer from the client and run under
 * its recursive lock.
 */
#include "transport/nat/p2p_client.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "transport/kit/clock.h"
#include "transport/kit/ref.h"
#include "transport/vrt_settings.h"

#include "platform/text/gbk.h"

namespace {

const char* CannotReachHostText() {
  return platform::text::GbkText("访问不了主机");
}

// Address fields start zeroed, so zero means not set. This also drops a sprayed port that wrapped
// round to 0.
bool UsableDestination(const sockaddr_in& a) {
  return a.sin_addr.s_addr != 0 && a.sin_port != 0;
}

ULONGLONG KeyOf(const sockaddr_in& a) { return GetVrtTools()->AddrToKey(&a, 0); }

}  // namespace

// Takes the first IPv4 result and leaves *out untouched on failure. The datagram hint keeps
// getaddrinfo from listing an address once per socket type.
bool VrtResolveIPv4(const char* host, in_addr* out) {
  if (host == nullptr || *host == 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool found = false;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    *out = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    found = true;
    break;
  }
  freeaddrinfo(result);
  return found;
}

bool VrtSameAddr(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// ---------------------------------------------------------------------------
CVrtP2pChannel::CVrtP2pChannel(CVrtP2pClient* owner, IVrtP2pSink* sink, std::string key,
                               std::string name, std::string peerName, DWORD timeout,
                               int userValue)
    : sink_(sink),
      owner_(owner),
      key_(std::move(key)),
      name_(std::move(name)),
      peerName_(std::move(peerName)),
      timeout_(timeout),
      userValue_(userValue) {}

void CVrtP2pChannel::SendLogin() {
  if (!reported_ && state_ == kP2pConnected) {
    // Set before the call so that an attempt reports once. Nothing here touches the object after
    // the sink returns, because the sink may have replaced this attempt and so destroyed it.
    reported_ = 1;
    if (sink_ != nullptr) sink_->OnP2pResult(peer_, 0, name_.c_str(), peerName_.c_str(), userValue_);
    return;
  }
  if (!reported_ && state_ == kP2pFailed) {
    reported_ = 1;
    sockaddr_in zero{};
    if (sink_ != nullptr) sink_->OnP2pResult(zero, 1, name_.c_str(), peerName_.c_str(), userValue_);
    return;
  }
  if (state_ > kP2pAnswered) return;
  IRowUdp* udp = owner_->GetUdp();
  if (udp == nullptr) return;
  const sockaddr_in* servers[2] = {&owner_->ServerAddr1(), &owner_->ServerAddr2()};
  // Both Logins leave through the same UDP layer but go to two server ports, which lets the server
  // see the public address the NAT uses towards each.
  for (const sockaddr_in* server : servers) {
    if (!UsableDestination(*server)) continue;  // no server set yet
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    p2pwire::EncodeLogin(b.get(), key_, owner_->LocalAddr());
    b->destination = *server;
    udp->Send(nullptr, b.get());
  }
  WriteLog("USR:%s Login NAT server S:%s-L:%s\r\n", key_.c_str(),
           AddrText(owner_->ServerAddr1()).c_str(), AddrText(owner_->LocalAddr()).c_str());
}

void CVrtP2pChannel::Tick() {
  ++ticks_;
  if (notified_) ++ticksSinceNotify_;
  if (state_ == kP2pFailed) return;
  // Two limits apply: passes since the first Notify, and total time. With 300 ms passes and a
  // 30000 ms timeout, 100 ticks give exactly 30000, so tick 101 fails; after a Notify the 20th
  // tick does. The wide cast keeps the product from wrapping. The failure is reported by the next
  // pass's SendLogin.
  if (state_ != kP2pConnected &&
      (ticksSinceNotify_ >= CVrtP2pClient::kTicksAfterNotify ||
       static_cast<unsigned long long>(ticks_) * CVrtP2pClient::PassMs() > timeout_))
    state_ = kP2pFailed;
}

void CVrtP2pChannel::OnNotify(const CVrtBuff* b) {
  const unsigned char* d = b->Bytes();
  int len = b->GetSize();
  switch (p2pwire::Command(d, len)) {
    case p2pwire::kCmdNotify:
      HandleNotify(d, len, b->source);
      break;
    case p2pwire::kCmdTry:
      if (len >= p2pwire::kTrySize) HandleTry(b->source);
      break;
    case p2pwire::kCmdConfirm:
      // The size check has to come before the read of byte 58, where EncodeAnswer puts the value.
      if (len >= p2pwire::kConfirmSize) HandleConfirm(b->source, d[58]);
      break;
    default:
      break;
  }
}

void CVrtP2pChannel::HandleNotify(const unsigned char* d, int len, const sockaddr_in& source) {
  NotifyRecord r;
  if (!p2pwire::DecodeNotify(d, len, &r.notify)) return;
  r.source = source;
  // Only the rendezvous server announces peers.
  bool fromServer1 = VrtSameAddr(source, owner_->ServerAddr1());
  if (!fromServer1 && !VrtSameAddr(source, owner_->ServerAddr2())) return;
  if (fromServer1) {
    // Repeated Notifies must not restart the count, or a server that keeps announcing would hold
    // off the limit in Tick.
    if (!notified_) {
      notified_ = 1;
      ticksSinceNotify_ = 0;
      record1_ = r;
    }
  } else {
    record2_ = r;
    portDelta_ = static_cast<int>(ntohs(source.sin_port)) -
                 static_cast<int>(ntohs(record1_.source.sin_port));
  }
  // The delta starts at 0 and is assigned only together with record2_, so a nonzero value also
  // means record2_ holds a decoded Notify.
  if (portDelta_ != 0) SendTry(record2_);
  SendTry(r);
  if (!notified_) {
    notified_ = 1;
    state_ = kP2pNotified;
    ticksSinceNotify_ = 0;
  }
}

void CVrtP2pChannel::SendTryTo(const sockaddr_in& to) {
  if (!UsableDestination(to)) return;
  tried_.insert(KeyOf(to));
  SendAnswer(p2pwire::kCmdTry, 1, to);
}

// Tries the announced public address, its neighbouring ports, then the local address. The spray
// covers NATs that pick a new port per destination: 1 + 2 * 19 + 1 = 40 sends at most, or 2 when
// both peers share a public IP.
void CVrtP2pChannel::SendTry(const NotifyRecord& r) {
  const sockaddr_in& pub = r.notify.peerPublic;
  SendTryTo(pub);
  if (r.notify.sameNat == 0) {
    for (int i = 1; i <= 19; ++i) {
      sockaddr_in to = pub;
      to.sin_port = p2pwire::SprayPortHighStep(pub.sin_port, i);
      SendTryTo(to);
      to.sin_port = p2pwire::SprayPortLowStep(pub.sin_port, i);
      SendTryTo(to);
    }
  }
  SendTryTo(r.notify.peerLocal);
  std::string swapped = ReversePairKey(key_);
  WriteLog("%s Try p2p to %s-W:%s\r\n", key_.c_str(), swapped.c_str(), AddrText(pub).c_str());
  // The Tries above may just have covered the address of an early Confirm, so it can be taken now.
  if (hasPending_ && WasTried(pendingSource_)) {
    hasPending_ = false;
    TakeConfirm(pendingSource_, pendingValue_);
  }
}

// A Try proves only that the peer's datagrams get in. The attempt connects on a Confirm, which
// shows that its own datagrams get out as well.
void CVrtP2pChannel::HandleTry(const sockaddr_in& source) {
  if (state_ != kP2pAnswered && state_ != kP2pConnected) state_ = kP2pAnswered;
  SendAnswer(p2pwire::kCmdConfirm, 1, source);
  WriteLog("%s confirm1 p2p to %s-W:%s\r\n", key_.c_str(), ReversePairKey(key_).c_str(),
           AddrText(source).c_str());
}

void CVrtP2pChannel::HandleConfirm(const sockaddr_in& source, int value) {
  if (!WasTried(source)) {
    // Not (yet) an address the server announced: kept until a Try goes
    // there, never taken as the peer on its own.
    if (state_ != kP2pConnected) {
      hasPending_ = true;
      pendingSource_ = source;
      pendingValue_ = value;
    }
    return;
  }
  TakeConfirm(source, value);
}

// The first accepted Confirm fixes peer_; later ones do not move it. A value of 1 is answered with
// 2 even when already connected, so the other side can finish, and a 2 gets no reply, which ends
// the exchange.
void CVrtP2pChannel::TakeConfirm(const sockaddr_in& source, int value) {
  if (state_ != kP2pConnected) {
    peer_ = source;
    state_ = kP2pConnected;
    ticks_ = 0;
    WriteLog("%s  p2p OK\r\n", key_.c_str());
  }
  if (value != 2) {
    SendAnswer(p2pwire::kCmdConfirm, 2, source);
    WriteLog("%s confirm2 p2p to %s-W:%s\r\n", key_.c_str(), ReversePairKey(key_).c_str(),
             AddrText(source).c_str());
  }
}

void CVrtP2pChannel::SendAnswer(int command, int value, const sockaddr_in& to) {
  IRowUdp* udp = owner_->GetUdp();
  if (udp == nullptr) return;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  // The key is reversed because the receiver looks up its own attempt: "a@b" here is "b@a" there.
  p2pwire::EncodeAnswer(b.get(), command, ReversePairKey(key_), value);
  b->destination = to;
  udp->Send(nullptr, b.get());
}

bool CVrtP2pChannel::WasTried(const sockaddr_in& addr) const {
  return tried_.count(KeyOf(addr)) != 0;
}

// ---------------------------------------------------------------------------
CVrtP2pClient::CVrtP2pClient() : timeout_(VrtTimeoutMs("p2p_timeout", kDefaultTimeout)) {
}

CVrtP2pClient::~CVrtP2pClient() {
  // The worker has to stop before the members it uses go away. Stop clears the attempts only if
  // worker_.Stop() returns true, hence the second RemoveAll.
  Stop();
  RemoveAll();
}

DWORD CVrtP2pClient::PassMs() {
  DWORD ms = VrtTimeoutMs("p2p_pass", kPassMs);
  // A pass of 0 ms would keep the elapsed time in Tick at 0, and the overall timeout would never
  // be reached.
  return ms == 0 ? 1 : ms;
}

void CVrtP2pClient::SetSink(IVrtP2pSink* sink) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  sink_ = sink;
}

void CVrtP2pClient::SetServer(const char* host, int port) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  serverHost_ = host ? host : "";
  serverPort_ = port;
  in_addr addr{};
  // On failure the previous server addresses stay in use.
  if (!VrtResolveIPv4(host, &addr)) {
    WriteLog("%s\r\n", CannotReachHostText());
    return;
  }
  std::memset(&server1_, 0, sizeof(server1_));
  server1_.sin_family = AF_INET;
  server1_.sin_addr = addr;
  server1_.sin_port = htons(static_cast<WORD>(port));
  server2_ = server1_;
  // Must match CVrtP2pServer::Start, which binds its second socket one port higher: 7000 gives
  // 7001.
  server2_.sin_port = htons(static_cast<WORD>(port + 1));
}

int CVrtP2pClient::AddPeer(const char* name, const char* peerName, int user) {
  if (name == nullptr || peerName == nullptr) return 0;
  if (std::strlen(name) > p2pwire::kMaxName || std::strlen(peerName) > p2pwire::kMaxName) return 0;
  std::string key = std::string(name) + "@" + peerName;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // An attempt already under this key is destroyed without a report. Sink and timeout are copied
  // in, so later SetSink or SetTimeout calls affect new attempts only, and the old sink must
  // outlive the attempts that hold it.
  channels_[key] = std::make_unique<CVrtP2pChannel>(this, sink_, key, name, peerName, timeout_, user);
  return 1;
}

sockaddr_in* CVrtP2pClient::GetLocalAddr(sockaddr_in* out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  *out = local_;
  return out;
}

void CVrtP2pClient::SetLocalAddr(const sockaddr_in& addr) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  local_ = addr;
}

void CVrtP2pClient::Start() { worker_.Start(); }

void CVrtP2pClient::Stop() {
  if (worker_.Stop()) RemoveAll();
}

void CVrtP2pClient::RemoveAll() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  channels_.clear();
}

void CVrtP2pClient::OnRecvDatagram(CVrtBuff* b) { worker_.Push(b); }

void CVrtP2pClient::OnWorkerStart(DWORD now) {
  lastPass_ = now;
  firstPass_ = true;
}

void CVrtP2pClient::OnWorkerTime(DWORD now) {
  // Unsigned subtraction stays right when the clock wraps: lastPass_ 4294967196 and now 100 give
  // 200 ms.
  if (firstPass_ || static_cast<DWORD>(now - lastPass_) >= PassMs()) {
    firstPass_ = false;
    lastPass_ = now;
    RunPass();
  }
}

void CVrtP2pClient::Dispatch(const CVrtBuff* b) {
  int len = b->GetSize();
  if (len < p2pwire::kDispatchMinSize) return;
  std::string key = p2pwire::ReadKey(b->Bytes(), len);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = channels_.find(key);
  if (it == channels_.end()) return;
  it->second->OnNotify(b);
}

void CVrtP2pClient::RunPass() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A sink may add or replace attempts while it is called: walk by key.
  std::string key;
  bool first = true;
  while (true) {
    // No iterator is held across the sink call. While "b@x" is handled, an added "c@x" is still
    // visited in this pass, but an added "a@x" waits for the next.
    auto it = first ? channels_.begin() : channels_.upper_bound(key);
    first = false;
    if (it == channels_.end()) break;
    key = it->first;
    CVrtP2pChannel* channel = it->second.get();
    channel->SendLogin();
    // The sink may have replaced the attempt under the same key.
    auto again = channels_.find(key);
    if (again == channels_.end() || again->second.get() != channel) continue;
    channel->Tick();
  }
  // Reported attempts go in the pass that reported them. A replacement made by the sink is not
  // reported yet and stays.
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second->IsReported())
      it = channels_.erase(it);
    else
      ++it;
  }
}

// The lock is released on return, so the pointer holds only until the attempt is reported,
// replaced or removed.
CVrtP2pChannel* CVrtP2pClient::FindChannel(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = channels_.find(key);
  return it == channels_.end() ? nullptr : it->second.get();
}

int CVrtP2pClient::ChannelCount() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return static_cast<int>(channels_.size());
}
