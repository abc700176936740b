/*
 * Keeps a list of relay servers probed and runs one attempt per pair of ids until a server has
 * paired both ends. Received datagrams pass through the worker to Dispatch, where probe answers
 * refresh the server entries and notifies become routes of a channel. The timed passes send
 * probes, log channels in and drop idle ones, while GetRoute picks among the routes for outgoing
 * traffic. Callers and the worker share servers and channels under one recursive lock.
 */
#include "transport/relay/middle_client.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "transport/kit/debug_line.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"
#include "transport/nat/p2p_client.h"  // VrtResolveIPv4, VrtSameAddr
#include "transport/vrt_settings.h"

namespace {

// The probe period and the silence limit belong together: 30000 ms of silence spans about ten
// probes 3000 ms apart, so a few lost datagrams do not disable a server.
DWORD ProbeMs() { return VrtTimeoutMs("relay_probe", 3000); }
DWORD PassMs() { return VrtTimeoutMs("relay_pass", 300); }
DWORD PurgeMs() { return VrtTimeoutMs("relay_purge", 500); }
DWORD IdleMs() { return VrtTimeoutMs("relay_idle", 180000); }
DWORD SilenceMs() { return VrtTimeoutMs("relay_silence", 30000); }

// Unsigned subtraction keeps the age right when the clock wraps: then = 0xFFFFFFF0 and now = 0x10
// give 32 ms. An age of exactly ms does not count as older yet.
bool Older(DWORD now, DWORD then, DWORD ms) { return static_cast<DWORD>(now - then) > ms; }

}  // namespace

// ---------------------------------------------------------------------------
CVrtMiddleChannel::CVrtMiddleChannel(CVrtMiddleClient* owner, ITransFormSink* sink,
                                     const char* name, const char* peerName, int userValue,
                                     DWORD timeout)
    : sink_(sink), owner_(owner), userValue_(userValue), timeout_(timeout), lastActivity_(VrtNow()) {
  // At most kMaxName bytes are copied into a zeroed field, so the field has to be longer than that
  // to stay terminated. The ids are computed from these copies and must come after them.
  std::memcpy(name_, name, strnlen(name, relaywire::kMaxName));
  std::memcpy(peerName_, peerName, strnlen(peerName, relaywire::kMaxName));
  ownId_ = relaywire::RelayId(name_);
  peerId_ = relaywire::RelayId(peerName_);
  pairValue_ = relaywire::RelayPairValue(ownId_, peerId_);
}

bool CVrtMiddleChannel::HasLiveRouteThrough(ULONGLONG serverKey) const {
  auto it = routes_.find(serverKey);
  return it != routes_.end() && it->second.enabled && it->second.active;
}

// A channel that has reported does nothing more here, so logins stop after success or timeout
// until DeactivateServer clears the flag. Until then each pass sends a fresh login to the enabled
// servers, which also makes up for lost datagrams.
void CVrtMiddleChannel::Tick() {
  if (reported_) return;
  if (hasRoute_) {
    // The flag is set before the sink runs, because the sink may call the client again and even
    // replace this channel. For the same reason no member may be touched after the call.
    reported_ = 1;
    if (sink_ != nullptr) sink_->OnRelayResult(0, pairValue_, name_, peerName_, userValue_);
    return;
  }
  if (Older(VrtNow(), lastActivity_, timeout_)) {
    reported_ = 1;
    if (sink_ != nullptr) sink_->OnRelayResult(1, pairValue_, name_, peerName_, userValue_);
    return;
  }
  IRowUdp* udp = owner_->GetUdp();
  if (udp == nullptr) return;
  for (const RelayRoute& server : owner_->Servers()) {
    if (!server.enabled || HasLiveRouteThrough(server.serverKey)) continue;
    relaywire::Login login;
    login.serverKey = server.serverKey;
    login.pairValue = pairValue_;
    login.ownId = ownId_;
    login.peerId = peerId_;
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    relaywire::EncodeLogin(b.get(), login);
    b->destination = server.server;
    udp->Send(nullptr, b.get());
  }
}

// Routes are keyed by server, so a repeated notify overwrites the earlier route and makes a
// deactivated one usable again.
void CVrtMiddleChannel::AddRoute(const RelayRoute& route) {
  routes_[route.serverKey] = route;
  hasRoute_ = 1;
}

// Only the loss of the last usable route reopens the attempt: clearing both flags lets Tick log in
// again and later report a second result. A server this channel has no route through changes
// nothing.
void CVrtMiddleChannel::DeactivateServer(ULONGLONG serverKey) {
  auto it = routes_.find(serverKey);
  if (it == routes_.end()) return;
  it->second.active = 0;
  bool other = false;
  for (const auto& entry : routes_)
    if (entry.second.enabled && entry.second.active) other = true;
  if (!other) {
    reported_ = 0;
    hasRoute_ = 0;
  }
  // Restarting the clock gives the reopened attempt a full timeout; with the old time Tick could
  // report failure at once.
  lastActivity_ = VrtNow();
}

// Picks the lowest round trip; on a tie the smaller server key wins, since the map is walked in
// key order and the comparison is strict. With 80, 40 and 40 ms the second route is taken. The
// activity time is refreshed even when nothing is found, which also moves the attempt's timeout
// and its purge back.
bool CVrtMiddleChannel::BestRoute(RelayRoute* out) {
  lastActivity_ = VrtNow();
  const RelayRoute* best = nullptr;
  const RelayRoute* firstUsable = nullptr;
  for (const auto& entry : routes_) {
    const RelayRoute& r = entry.second;
    if (!r.enabled || !r.active) continue;
    if (firstUsable == nullptr) firstUsable = &r;
    if (r.rtt < CVrtMiddleClient::kNoRttBound && (best == nullptr || r.rtt < best->rtt)) best = &r;
  }
  // When each usable route has a round trip of kNoRttBound or more, the first of them still serves
  // rather than none.
  if (best == nullptr) best = firstUsable;
  if (best == nullptr) return false;
  *out = *best;
  return true;
}

// ---------------------------------------------------------------------------
CVrtMiddleClient::CVrtMiddleClient() : timeout_(VrtTimeoutMs("relay_timeout", kDefaultTimeout)) {
}

// Stop clears the channels only if the worker reports that it stopped, so they are removed here in
// either case.
CVrtMiddleClient::~CVrtMiddleClient() {
  Stop();
  RemoveAll();
}

void CVrtMiddleClient::AddServer(const char* host, int port) {
  in_addr addr{};
  // Resolving happens before the lock is taken, so the worker is not held up meanwhile. A host
  // that does not resolve adds no entry.
  if (!VrtResolveIPv4(host, &addr)) return;
  RelayRoute entry;
  entry.server.sin_family = AF_INET;
  entry.server.sin_addr = addr;
  entry.server.sin_port = htons(static_cast<WORD>(port));
  entry.serverKey = relaywire::ServerKey(entry.server);
  // A new entry starts enabled with the current time, so logins can go out before its first probe
  // answer, and it has the whole silence limit to answer.
  entry.enabled = 1;
  entry.lastAnswer = VrtNow();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  servers_.push_back(entry);
}

void CVrtMiddleClient::AddPeer(const char* name, const char* peerName, int user) {
  if (name == nullptr || peerName == nullptr) return;
  if (std::strlen(name) > relaywire::kMaxName || std::strlen(peerName) > relaywire::kMaxName) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The channel is built first because its constructor computes the pair value used as the map
  // key. That value ignores order, so adding the same two names swapped replaces the existing
  // attempt. Sink and timeout are taken over here; later SetSink or SetTimeout calls affect only
  // channels added afterwards.
  auto channel = std::make_unique<CVrtMiddleChannel>(this, sink_, name, peerName, user, timeout_);
  DWORD pairValue = channel->GetPairValue();
  if (channels_.count(pairValue) != 0) {
    VrtDebugLine("RemoveUnusedClients\n");
    std::fflush(stdout);
  }
  channels_[pairValue] = std::move(channel);
}

void CVrtMiddleClient::SetSink(ITransFormSink* sink) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  sink_ = sink;
}

void CVrtMiddleClient::Start() { worker_.Start(); }

void CVrtMiddleClient::Stop() {
  if (worker_.Stop()) RemoveAll();
}

void CVrtMiddleClient::RemoveAll() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  channels_.clear();
}

void CVrtMiddleClient::OnRecvDatagram(CVrtBuff* b) { worker_.Push(b); }

// The connection number has to equal the pair value for a channel to be found. The outputs are
// written only when 1 is returned.
int CVrtMiddleClient::GetRoute(DWORD connNumber, sockaddr_in* relayServer, sockaddr_in* peer) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = channels_.find(connNumber);
  if (it == channels_.end()) return 0;
  RelayRoute route;
  if (!it->second->BestRoute(&route)) return 0;
  *relayServer = route.server;
  *peer = route.peer;
  return 1;
}

RelayRoute* CVrtMiddleClient::FindServer(ULONGLONG key) {
  for (RelayRoute& server : servers_)
    if (server.serverKey == key) return &server;
  return nullptr;
}

void CVrtMiddleClient::Dispatch(const CVrtBuff* b) {
  const unsigned char* d = b->Bytes();
  int len = b->GetSize();
  if (len < vrtwire::kHeaderSize) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  DWORD now = VrtNow();
  if (d[0] & vrtwire::kRelayProbe) {
    relaywire::Probe probe;
    if (!relaywire::DecodeProbe(d, len, &probe)) return;
    // The entry is found by the address the answer came from, not by the key inside the probe.
    RelayRoute* server = FindServer(relaywire::ServerKey(b->source));
    if (server == nullptr) return;
    server->lastAnswer = now;
    server->enabled = 1;
    // Both times come from this client's clock, as the server returns the probe unchanged: sent at
    // 5000 and answered at 5042 gives 42 ms.
    server->rtt = now - probe.sendTime;
    return;
  }
  if (d[0] & vrtwire::kRelayControl) {
    relaywire::Notify notify;
    if (!relaywire::DecodeNotify(d, len, &notify)) return;
    auto it = channels_.find(notify.pairValue);
    if (it == channels_.end()) return;
    RelayRoute* server = FindServer(notify.serverKey);
    if (server == nullptr) return;
    // A notify counts only when it comes from the server it names.
    if (relaywire::ServerKey(b->source) != server->serverKey) return;
    // The route is a copy, so later probe answers change the server entry but not the round trip
    // stored in the route.
    RelayRoute route = *server;
    route.pairValue = notify.pairValue;
    route.peer = notify.peer;
    route.active = 1;
    it->second->AddRoute(route);
  }
}

void CVrtMiddleClient::ProbePass() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (udp_ == nullptr) return;
  DWORD now = VrtNow();
  for (RelayRoute& server : servers_) {
    // The enabled test makes this run once per outage. The probe below still goes to disabled
    // servers, since an answer is what enables them again.
    if (server.enabled && Older(now, server.lastAnswer, SilenceMs())) {
      server.enabled = 0;
      for (auto& entry : channels_) entry.second->DeactivateServer(server.serverKey);
    }
    relaywire::Probe probe;
    probe.serverKey = server.serverKey;
    probe.sendTime = VrtNow();
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    relaywire::EncodeProbe(b.get(), probe);
    b->destination = server.server;
    udp_->Send(nullptr, b.get());
  }
}

void CVrtMiddleClient::AttemptPass() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (udp_ == nullptr) return;
  // The sink may add or replace attempts while it is called: walk by key.
  DWORD key = 0;
  bool first = true;
  while (true) {
    // upper_bound finds the next larger key even if the sink erased or replaced the current
    // channel, where a kept iterator would dangle.
    auto it = first ? channels_.begin() : channels_.upper_bound(key);
    first = false;
    if (it == channels_.end()) break;
    key = it->first;
    it->second->Tick();
  }
}

void CVrtMiddleClient::PurgePass() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  DWORD now = VrtNow();
  DWORD idle = IdleMs();
  for (auto it = channels_.begin(); it != channels_.end();) {
    // A channel with a route is kept however long it is idle; a failed one stays until the idle
    // limit has passed.
    if (!it->second->HasRoute() && Older(now, it->second->GetLastActivity(), idle)) {
      VrtDebugLine("RemoveUnusedClients\n");
      std::fflush(stdout);
      it = channels_.erase(it);
    } else {
      ++it;
    }
  }
}

// Starting all three from now delays each first pass by its full period.
void CVrtMiddleClient::OnWorkerStart(DWORD now) { lastProbe_ = lastPass_ = lastPurge_ = now; }

void CVrtMiddleClient::OnWorkerTime(DWORD now) {
  // Probes run before attempts, so a server found silent in this round gets no login in the same
  // round.
  if (Older(now, lastProbe_, ProbeMs())) {
    lastProbe_ = now;
    ProbePass();
  }
  if (Older(now, lastPass_, PassMs())) {
    lastPass_ = now;
    AttemptPass();
  }
  if (Older(now, lastPurge_, PurgeMs())) {
    lastPurge_ = now;
    PurgePass();
  }
}

// The pointer outlives the lock but not the channel: a purge, RemoveAll or a replacing AddPeer
// invalidates it.
CVrtMiddleChannel* CVrtMiddleClient::FindChannel(DWORD pairValue) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = channels_.find(pairValue);
  return it == channels_.end() ? nullptr : it->second.get();
}

int CVrtMiddleClient::ChannelCount() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return static_cast<int>(channels_.size());
}

bool CVrtMiddleClient::GetServer(int index, RelayRoute* out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (index < 0 || index >= static_cast<int>(servers_.size())) return false;
  *out = servers_[index];
  return true;
}
