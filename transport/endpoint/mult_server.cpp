/*
 * Serves many peers over one UDP layer, with the connections spread over routers by peer key.
 * FilterRecv finds or creates the connection for a datagram and queues it; the router's work
 * thread feeds it to the engine, sends and runs the timers, and its event thread hands the
 * resulting events to the user's sinks. The address map owns one reference per connection, and
 * each queue entry holds another. Connections a peer opened stay on a half-open or quiet list
 * until they have heard data, and while listed they can be pushed out for newer ones.
 */
#include "transport/endpoint/mult_server.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <new>

#include "transport/engine/datagram.h"
#include "transport/kit/check.h"
#include "transport/kit/clock.h"
#include "transport/kit/memory.h"
#include "transport/kit/ref.h"

namespace {

// The step of a handshake datagram (1 to 4), 0 for any other datagram.
// Behind a relay extension (byte 0 bit 3) the handshake is read as the
// engine will see it once the extension is gone: the header, then the bytes
// from offset 20 on.
int HandshakeStep(CVrtBuff* b) {
  if (b->GetType() != vrtwire::kHandshake) return 0;
  const unsigned char* d = b->Bytes();
  int len = b->GetSize();
  unsigned char stripped[vrtwire::kHandshakeDataOffset];
  if (b->Flags0() & vrtwire::kRelayExt) {
    constexpr int kBodyStart = vrtwire::kHeaderSize + vrtwire::kRelayExtSize;
    constexpr int kFixedBody = vrtwire::kHandshakeDataOffset - vrtwire::kHeaderSize;
    // Both copies below read fixed amounts, so a datagram too short for the header, the extension
    // and the fixed body is turned away first.
    if (len < kBodyStart + kFixedBody) return 0;
    std::memcpy(stripped, d, vrtwire::kHeaderSize);
    std::memcpy(stripped + vrtwire::kHeaderSize, d + kBodyStart, kFixedBody);
    d = stripped;
    // The decoder must see the length without the extension, or it would accept connect data that
    // is longer than what was sent.
    len -= vrtwire::kRelayExtSize;
  }
  // Only the fixed part is read; the connect data is checked against len.
  vrtwire::Handshake h;
  return vrtwire::DecodeHandshake(d, len, &h) ? h.step : 0;
}

// A peer's first handshake step: the only datagram for an unknown key that
// may create a connection.
bool IsConnectRequest(CVrtBuff* b) { return HandshakeStep(b) == 1; }

// Whether a datagram of its peer takes an unproven connection a step
// further than it stands: the half-open one (its first step answered) by
// the peer's confirmation (step 3), the quiet one by data. Repeats of
// earlier steps, other handshake steps and control datagrams do not.
bool CarriesForward(const CMultSocket* s, CVrtBuff* b) {
  switch (s->unprovenState.load()) {
    // A step 3 that comes before the first step was handled cannot confirm an answer, so it does
    // not count.
    case 1: return s->peerHandled.load() && HandshakeStep(b) == 3;
    case 2: return b->GetType() == vrtwire::kData || b->GetType() == vrtwire::kMsg;
    default: return false;
  }
}

// A datagram of s's peer counted by CAddressMap::FindOrCreate no longer
// waits for the work thread.
void DoneWaiting(CMultSocket* s, const CVrtBuff* b) {
  --s->peerWaiting;
  // Must mirror what FindOrCreate counted. A count left too high would keep the connection from
  // ever being pushed out.
  if (b->carriesForward) --s->forwardWaiting;
}

// Connections that are not connected for this long are dropped, looked for
// every idle-check interval.
int IdleLimitMs() { return static_cast<int>(VrtTimeoutMs("transport_server_idle", 60000)); }
int IdleCheckMs() { return static_cast<int>(VrtTimeoutMs("transport_server_idle_check", 12000)); }

// A half-open connection is not pushed out by a newer one before this.
int HalfOpenGraceMs() { return static_cast<int>(VrtTimeoutMs("transport_server_half_open_grace", 500)); }

// Turns a time into a number of ticks, rounded down but at least 1, because Tick uses the result
// as a divisor. With a tick of 100 ms, 250 ms gives 2 and 50 ms gives 1.
int Every(int ms, int tick) {
  int n = ms / (tick > 0 ? tick : 1);
  return n < 1 ? 1 : n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Address map.
CAddressMap::CAddressMap(CDivMap* router, CMultSocketServer* server, IRefPool* pool, int halfOpenCap)
    : router_(router), server_(server), pool_(pool), halfOpenCap_(halfOpenCap), grace_(HalfOpenGraceMs()) {}

CMultSocket* CAddressMap::Find(ULONGLONG key) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  // Taken under the lock, since another thread could otherwise remove the entry and drop the last
  // reference first. The caller releases it.
  it->second->Ref()->AddRef();
  return it->second;
}

// The states are 1 for half-open, 2 for quiet and 0 for a connection on neither list, which cannot
// be pushed out.
CAddressMap::UnprovenList* CAddressMap::ListOf(const CMultSocket* s) {
  switch (s->unprovenState.load()) {
    case 1: return &halfOpen_;
    case 2: return &quiet_;
    default: return nullptr;
  }
}

void CAddressMap::ForgetLocked(CMultSocket* s) {
  // The list is chosen by the state and the entry by the serial, so both are cleared only after
  // the erase.
  if (UnprovenList* list = ListOf(s)) list->erase(s->unprovenSerial.load());
  s->unprovenSerial = 0;
  s->unprovenState = 0;
}

// Serials only grow and are shared by both lists, so each list runs from oldest to newest. A
// connection already listed must be erased from its old list first, as its old serial is
// overwritten here.
void CAddressMap::ListLocked(CMultSocket* s, ULONGLONG key, UnprovenList& list, int kind) {
  s->unprovenSerial = ++nextSerial_;
  s->unprovenState = kind;
  list[nextSerial_] = Unproven{key, VrtNow()};
}

CMultSocket* CAddressMap::PushOutLocked(std::initializer_list<UnprovenList*> lists) {
  // The entries of all lists from the one that has stood at its step the
  // longest (serials are shared, so the smallest comes first).
  std::vector<std::pair<UnprovenList*, UnprovenList::iterator>> at;
  // One cursor per list, merged by serial: with 5 and 9 half-open and 7 quiet, the loop looks at
  // 5, then 7, then 9.
  for (UnprovenList* list : lists) at.emplace_back(list, list->begin());
  const DWORD now = VrtNow();
  for (;;) {
    std::pair<UnprovenList*, UnprovenList::iterator>* next = nullptr;
    for (auto& cursor : at) {
      if (cursor.second == cursor.first->end()) continue;
      if (next == nullptr || cursor.second->first < next->second->first) next = &cursor;
    }
    if (next == nullptr) return nullptr;
    const Unproven entry = next->second->second;
    // This one and all after it stepped forward within the grace.
    if (VrtElapsed(now, entry.since) < grace_) return nullptr;
    auto found = map_.find(entry.key);
    if (found == map_.end()) {
      next->second = next->first->erase(next->second);  // cannot happen: kept in step with map_
      continue;
    }
    // Its peer's next step has come and waits for the work thread, however
    // far behind that thread is: it stays, and the next one is looked at.
    if (found->second->forwardWaiting.load() > 0) {
      // Moves the cursor inside the vector, as next points into it, so the next round compares
      // from the following entry.
      ++next->second;
      continue;
    }
    // The map's reference passes to the caller, which hands it to Evict once the lock is released.
    return EraseLocked(found);
  }
}

// Returns the connection with a reference for the caller, or null when the key is unknown and may
// not be created, or when there is no room. Only a peer's first step pushes others out; a user's
// call fails when the server is full.
CMultSocket* CAddressMap::FindOrCreate(ULONGLONG key, Creator creator, bool* created, CVrtBuff* datagram) {
  if (created != nullptr) *created = false;
  std::vector<CMultSocket*> pushedOut;
  CMultSocket* s = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      s = it->second;
      s->Ref()->AddRef();
      if (creator == Creator::kUser) {
        // A connection the user asks for by key is no longer the peer's alone, so it leaves its
        // list and cannot be pushed out.
        ForgetLocked(s);
      } else {
        // Counted from here until the work thread has handled or dropped the datagram; DoneWaiting
        // takes it back.
        ++s->peerWaiting;
        if (datagram != nullptr && CarriesForward(s, datagram)) {
          datagram->carriesForward = 1;
          ++s->forwardWaiting;
        }
      }
      return s;
    }
    if (creator == Creator::kNobody) return nullptr;
    bool room = true;
    if (creator == Creator::kPeer) {
      // With a cap of 2 and two entries, the older one goes. If both are still within the grace,
      // or their next step is already waiting, nothing goes and the new request is dropped.
      if (static_cast<int>(halfOpen_.size()) >= halfOpenCap_) {
        CMultSocket* out = PushOutLocked({&halfOpen_});
        if (out != nullptr) pushedOut.push_back(out);
        room = out != nullptr;
      }
      // Looked at after the first push-out, which may already have freed a place. Here quiet
      // connections may go as well, whichever has stood longest.
      if (room && server_->GetConnectionCount() >= server_->GetMaxConnections()) {
        CMultSocket* out = PushOutLocked({&halfOpen_, &quiet_});
        if (out != nullptr) pushedOut.push_back(out);
        room = out != nullptr;
      }
    }
    // The connection count is shared by all routers, each under its own lock, so another router
    // may have taken the place meanwhile.
    if (room && server_->GetConnectionCount() < server_->GetMaxConnections()) {
      IRef* ref = pool_->Get();  // this reference is the map's
      if (ref != nullptr) {
        s = CMultSocket::FromRef(ref);
        s->Engine().SetPeerKey(key);
        map_[key] = s;
        server_->AddLive(1);
        if (creator == Creator::kPeer) {
          ListLocked(s, key, halfOpen_, 1);
          // The first step that made the connection is itself still waiting for the work thread.
          ++s->peerWaiting;
        }
        ref->AddRef();
        if (created != nullptr) *created = true;
      }
    }
  }
  // Done after the lock is released, because Evict calls into the engine and may drop the last
  // reference.
  for (CMultSocket* out : pushedOut) router_->Evict(out);
  return s;
}

// Leaves the map's reference with the caller, who must release it exactly once after unlocking.
CMultSocket* CAddressMap::EraseLocked(std::map<ULONGLONG, CMultSocket*>::iterator it) {
  CMultSocket* s = it->second;
  map_.erase(it);
  server_->AddLive(-1);
  ForgetLocked(s);
  return s;
}

// Takes a proven connection off its list for good. AfterEngineCall comes here once the engine has
// heard data.
void CAddressMap::Settle(CMultSocket* s) {
  std::lock_guard<std::mutex> lock(lock_);
  UnprovenList* list = ListOf(s);
  if (list == nullptr) return;
  auto it = list->find(s->unprovenSerial.load());
  // Only a connection of this map is settled here.
  if (it == list->end()) return;
  auto entry = map_.find(it->second.key);
  if (entry == map_.end() || entry->second != s) return;
  ForgetLocked(s);
}

void CAddressMap::Connected(CMultSocket* s) {
  std::lock_guard<std::mutex> lock(lock_);
  if (s->unprovenState.load() != 1) return;
  auto it = halfOpen_.find(s->unprovenSerial.load());
  if (it == halfOpen_.end()) return;
  const ULONGLONG key = it->second.key;
  auto entry = map_.find(key);
  if (entry == map_.end() || entry->second != s) return;
  halfOpen_.erase(it);
  // Listed anew with a fresh serial and time, so the connection becomes the youngest of both lists
  // and its grace starts over.
  ListLocked(s, key, quiet_, 2);
}

void CAddressMap::Handled(CMultSocket* s, const CVrtBuff* b) {
  std::lock_guard<std::mutex> lock(lock_);
  DoneWaiting(s, b);
  // The first datagram of a half-open connection's peer is the first step
  // that made it, answered now: the peer's time to answer runs from here.
  // Later datagrams (repeats above all) earn it no more time.
  if (s->peerHandled.exchange(true) || s->unprovenState.load() != 1) return;
  auto it = halfOpen_.find(s->unprovenSerial.load());
  if (it == halfOpen_.end()) return;
  const ULONGLONG key = it->second.key;
  // Erasing and listing again moves it behind all others and restarts its time, so a slow work
  // thread does not use up the peer's grace.
  halfOpen_.erase(it);
  ListLocked(s, key, halfOpen_, 1);
}

void CAddressMap::SetHalfOpenCap(int n) {
  std::lock_guard<std::mutex> lock(lock_);
  // Lowering the cap pushes nobody out by itself. With 10 half-open and a new cap of 4, each new
  // peer replaces one, and the number falls only as others settle, connect or are removed.
  halfOpenCap_ = n < 1 ? 1 : n;
}

int CAddressMap::HalfOpenCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(halfOpen_.size());
}

int CAddressMap::QuietCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(quiet_.size());
}

void CAddressMap::RemoveKey(ULONGLONG key, CMultSocket* s) {
  CMultSocket* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = map_.find(key);
    // With s given, the entry goes only while it is still that connection, so a newer one under
    // the same key survives a late removal.
    if (it == map_.end() || (s != nullptr && it->second != s)) return;
    removed = EraseLocked(it);
  }
  // Datagrams of this connection still in the router's queue are then dropped by the work thread.
  removed->router = nullptr;
  removed->Ref()->Release();
  VrtNoteReleased();
}

void CAddressMap::InsertConnection(CMultSocket* s) {
  const ULONGLONG key = s->Engine().GetPeerKey();
  CMultSocket* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      // Already in the map: a second reference or a second count would never be given back.
      if (it->second == s) return;
      replaced = EraseLocked(it);
    }
    s->Ref()->AddRef();
    map_[key] = s;
    server_->AddLive(1);
  }
  if (replaced != nullptr) replaced->Ref()->Release();
}

// Every entry carries a reference that the caller must release. Callers can then run the engines
// without lock_, which AfterEngineCall needs to take again.
std::vector<CMultSocket*> CAddressMap::Snapshot() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<CMultSocket*> all;
  all.reserve(map_.size());
  for (auto& entry : map_) {
    entry.second->Ref()->AddRef();
    all.push_back(entry.second);
  }
  return all;
}

void CAddressMap::ClearAll() {
  std::map<ULONGLONG, CMultSocket*> taken;
  {
    std::lock_guard<std::mutex> lock(lock_);
    taken.swap(map_);
    // The live count belongs to the server as a whole, so the map takes off just its own share.
    server_->AddLive(-static_cast<int>(taken.size()));
    for (auto& entry : taken) {
      entry.second->unprovenSerial = 0;
      entry.second->unprovenState = 0;
    }
    halfOpen_.clear();
    quiet_.clear();
  }
  for (auto& entry : taken) {
    entry.second->router = nullptr;
    entry.second->Ref()->Release();
  }
}

int CAddressMap::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(map_.size());
}

// ---------------------------------------------------------------------------
// Router.
CDivMap::CDivMap(CMultSocketServer* server, IRefPool* pool, CUdp* udp, IMultSocketServerSink* sink,
                 IMultSocketServerSinkEx* sinkEx, int halfOpenCap)
    : server_(server), map_(this, server, pool, halfOpenCap), sink_(sink), sinkEx_(sinkEx) {
  nat_.SetUdp(udp);
  relay_.SetUdp(udp);
  datagrams_.SetSignal(&wakeEvent_);
}

CDivMap::~CDivMap() { Stop(); }

void CDivMap::Start() {
  stopped_ = 0;
  lastTick_ = VrtNow();
  workThread_.Start(this, 0);
  eventThread_.Start(this, 1);
}

void CDivMap::Stop() {
  // Only the first call ends the threads. Both events are set first so that neither thread sits
  // out its wait.
  if (!stopped_.exchange(1)) {
    wakeEvent_.Set();
    eventEvent_.Set();
    workThread_.Wait();
    eventThread_.Wait();
    nat_.Stop();
    relay_.Stop();
  }
  // Again on every call: the UDP layer's receive path may still have handed
  // something over after the threads ended.
  map_.ClearAll();
  DrainDatagrams(datagrams_);
  std::deque<CMultSocket*> sends, events;
  {
    std::lock_guard<std::mutex> lock(listLock_);
    sends.swap(pendingSend_);
    events.swap(pendingEvents_);
  }
  for (CMultSocket* s : sends) s->Ref()->Release();
  for (CMultSocket* s : events) s->Ref()->Release();
}

void CDivMap::DrainDatagrams(CVrtBuffArray& fifo) {
  while (CVrtBuff* b = fifo.PopBuff()) {
    if (auto* s = static_cast<CMultSocket*>(b->context)) {
      // Reports of sent datagrams were never counted as waiting, so only received ones are taken
      // off.
      if (!b->notified) DoneWaiting(s, b);
      s->Ref()->Release();
    }
    b->context = nullptr;
    b->Release();
  }
}

void CDivMap::Adopt(CMultSocket* s) {
  if (s->router.load() == this) return;
  s->Engine().SetRelay(&relay_);
  s->Engine().SetNatClient(&nat_);
  if (s->Engine().GetSendSocket() == nullptr) s->Engine().SetSendSocket(server_->Udp().GetFirstSocket());
  // Set last, so a connection seen with this router already has its relay, NAT client and send
  // socket.
  s->router = this;
}

void CDivMap::Evict(CMultSocket* s) {
  // One that was connected ends as at the link time-out: its peer is told,
  // and the user hears the link break on the event thread (the engine's
  // close goes on from there as after any broken link).
  if (s->Engine().Expire()) ListEvents(s);
  s->router = nullptr;
  // Gives back the reference the map held. If the break is still to be told, the event list has
  // its own reference and keeps the object until then.
  s->Ref()->Release();
  VrtNoteReleased();
}

void CDivMap::PostDatagram(CVrtBuff* b, CMultSocket* s, bool fresh) {
  if (s != nullptr) {
    Adopt(s);
    // This reference travels in the buffer's context and is released by the work thread or by
    // DrainDatagrams, so the connection outlives its removal from the map.
    s->Ref()->AddRef();
  }
  b->context = s;
  b->notified = fresh ? 0 : 1;
  datagrams_.Push(b);
}

void CDivMap::ListSend(CMultSocket* s) {
  // The flag keeps a connection on the list at most once, however often it is asked for before the
  // work thread gets to it.
  if (s->sendListed.exchange(1)) return;
  s->Ref()->AddRef();
  {
    std::lock_guard<std::mutex> lock(listLock_);
    pendingSend_.push_back(s);
  }
  wakeEvent_.Set();
}

void CDivMap::ListEvents(CMultSocket* s) {
  if (s->eventListed.exchange(1)) return;
  s->Ref()->AddRef();
  {
    std::lock_guard<std::mutex> lock(listLock_);
    pendingEvents_.push_back(s);
  }
  eventEvent_.Set();
}

void CDivMap::AfterEngineCall(CMultSocket* s) {
  // Proven connections have state 0 and skip the map's lock. Heard data is tested first because it
  // settles a connection from either list, while being connected only moves a half-open one to
  // quiet.
  if (const int unproven = s->unprovenState.load()) {
    if (s->Engine().HasHeardData())
      map_.Settle(s);
    else if (unproven == 1 && s->IsConnected())
      map_.Connected(s);
  }
  if (s->Events().GetCount() > 0) ListEvents(s);
}

void CDivMap::CloseEngines() {
  for (CMultSocket* s : map_.Snapshot()) {
    s->Engine().Close();
    s->Ref()->Release();
  }
}

void CDivMap::Tick() {
  const int tick = VrtTickMs();
  const DWORD now = VrtNow();
  if (VrtElapsed(now, lastTick_) < tick) return;
  lastTick_ = now;
  ++tickCount_;
  // With a tick of 100 ms and the default times, every 120th tick looks for connections that have
  // been idle for 600 ticks. One can therefore stay some 12 seconds past its limit.
  const bool expiryTurn = tickCount_ % static_cast<unsigned>(Every(IdleCheckMs(), tick)) == 0;
  const bool connectTurn = tickCount_ % static_cast<unsigned>(Every(250, tick)) == 0;
  const int idleLimit = Every(IdleLimitMs(), tick);
  for (CMultSocket* s : map_.Snapshot()) {
    if (s->TimerTick() && s->Engine().HasSendWork()) s->ProcessSend();
    if (connectTurn) s->ConnectTick();
    AfterEngineCall(s);
    if (expiryTurn && !s->IsConnected() && s->IdleTicks() >= idleLimit) map_.RemoveKey(s->GetPeerKey(), s);
    s->Ref()->Release();
  }
  VrtTrimIfDue();
}

void CDivMap::ThreadEntry0() {
  while (!stopped_.load()) {
    // Reset before the queues are looked at: work added afterwards sets the event again and the
    // wait below returns at once. A reset after looking could lose that signal.
    wakeEvent_.Reset();
    Tick();
    bool worked = false;
    // One datagram and one send per turn, so neither queue starves the other and Tick is reached
    // between them.
    if (CVrtBuff* b = datagrams_.PopBuff()) {
      auto* s = static_cast<CMultSocket*>(b->context);
      b->context = nullptr;
      if (s != nullptr) {
        // A connection that left this router since (closed, expired, pushed
        // out by newer half-open ones, moved by its number) hears no more.
        if (s->router.load() == this) {
          if (b->notified) {
            s->Engine().OnSent(b);
          } else {
            s->Engine().OnRecv(b);
            // An unproven connection's grace runs from its first step
            // answered; a proven one is never pushed out.
            if (s->unprovenState.load() != 0)
              map_.Handled(s, b);
            else
              DoneWaiting(s, b);
          }
          AfterEngineCall(s);
        } else if (!b->notified) {
          // Dropped unheard, but it was counted when it arrived and must still be taken off.
          DoneWaiting(s, b);
        }
        s->Ref()->Release();
      } else if (b->Flags0() & vrtwire::kP2pFlag) {
        // Datagrams without a connection are those FilterRecv kept for the NAT and relay clients.
        nat_.OnRecvDatagram(b);
      } else {
        relay_.OnRecvDatagram(b);
      }
      b->Release();
      worked = true;
    }
    CMultSocket* s = nullptr;
    {
      std::lock_guard<std::mutex> lock(listLock_);
      if (!pendingSend_.empty()) {
        s = pendingSend_.front();
        pendingSend_.pop_front();
      }
    }
    if (s != nullptr) {
      // Cleared before the sending, so that data queued meanwhile lists the connection again
      // instead of being left behind.
      s->sendListed = 0;
      s->ProcessSend();
      AfterEngineCall(s);
      s->Ref()->Release();
      worked = true;
    }
    // The limit keeps Tick running when there is no traffic.
    if (!worked) wakeEvent_.Wait(25);
  }
}

void CDivMap::DeliverEvents(CMultSocket* s) {
  while (CVrtBuff* b = s->Events().Pop()) {
    s->Engine().DispatchEvent(b, b->direction);
    b->Release();
  }
}

void CDivMap::ThreadEntry1() {
  while (!stopped_.load()) {
    eventEvent_.Reset();
    CMultSocket* s = nullptr;
    {
      std::lock_guard<std::mutex> lock(listLock_);
      if (!pendingEvents_.empty()) {
        s = pendingEvents_.front();
        pendingEvents_.pop_front();
      }
    }
    if (s == nullptr) {
      eventEvent_.Wait(25);
      continue;
    }
    // Cleared before the events are drained: one added during the drain lists the connection
    // again. Cleared afterwards, such an event could wait with nobody coming for it.
    s->eventListed = 0;
    DeliverEvents(s);
    s->Ref()->Release();
  }
  // Called while Stop still waits for this thread, so a sink has to live until the server is
  // closed.
  if (sink_ != nullptr) sink_->OnThreadEnd();
  if (sinkEx_ != nullptr) sinkEx_->OnThreadEnd();
}

// ---------------------------------------------------------------------------
// Server.
CMultSocketServer::CMultSocketServer()
    : connectionBound_(static_cast<int>(VrtSettingNumber("transport_connection_bytes", kDefaultConnectionBound))) {
  VrtReturnLargeBlocks();
  pool_.SetCreator(this);
  udp_.SetSink(this);
  udp_.SetTimerSink(this);
}

CMultSocketServer::~CMultSocketServer() { Close(); }

// Overridden in CMultSocketServerEx, so the same map and routers work with CMultSocketEx objects
// there.
IRef* CMultSocketServer::Create() { return (new CMultSocket(this))->Ref(); }

int CMultSocketServer::StartRouters() {
  std::lock_guard<std::mutex> lock(routersLock_);
  for (int i = 0; i < routerCount_; ++i) {
    routers_.push_back(
        std::make_unique<CDivMap>(this, &pool_, &udp_, Sink(), SinkEx(), HalfOpenShare(routerCount_)));
    routers_.back()->Start();
  }
  return 1;
}

void CMultSocketServer::StopRouters() {
  std::vector<std::unique_ptr<CDivMap>> taken;
  {
    std::lock_guard<std::mutex> lock(routersLock_);
    taken.swap(routers_);
  }
  // Stopped without the lock, because it waits for threads whose sinks may call back into methods
  // that take it.
  for (auto& r : taken) r->Stop();
  taken.clear();
}

int CMultSocketServer::HalfOpenShare(int routers) const {
  if (routers < 1) routers = 1;
  // Rounded up so that every router may hold at least one: 100 over 3 routers gives 34 each, 102
  // in all.
  return (maxHalfOpen_.load() + routers - 1) / routers;
}

void CMultSocketServer::SetMaxHalfOpen(int n) {
  maxHalfOpen_ = n < 1 ? 1 : n;
  std::lock_guard<std::mutex> lock(routersLock_);
  for (auto& r : routers_) r->Map().SetHalfOpenCap(HalfOpenShare(static_cast<int>(routers_.size())));
}

int CMultSocketServer::GetHalfOpenCount() {
  std::lock_guard<std::mutex> lock(routersLock_);
  int n = 0;
  for (auto& r : routers_) n += r->Map().HalfOpenCount();
  return n;
}

int CMultSocketServer::GetQuietCount() {
  std::lock_guard<std::mutex> lock(routersLock_);
  int n = 0;
  for (auto& r : routers_) n += r->Map().QuietCount();
  return n;
}

CDivMap* CMultSocketServer::RouterFor(ULONGLONG key) {
  std::lock_guard<std::mutex> lock(routersLock_);
  if (routers_.empty()) return nullptr;
  // The same key gives the same router while the number of routers stands, so a peer's datagrams
  // are handled by one work thread. Key 10 with 4 routers goes to router 2.
  return routers_[key % routers_.size()].get();
}

int CMultSocketServer::Bind(const char* ip, int port) {
  Close();
  udp_.SetSendThreads(sendThreads_);
  // The routers run before the socket is bound, yet FilterRecv drops everything until closed_ is
  // cleared at the end. After a failed bind it stays set.
  StartRouters();
  if (!udp_.Bind(ip, port)) {
    StopRouters();
    return 0;
  }
  sockaddr_in local{};
  udp_.GetLocalAddr(&local);
  {
    std::lock_guard<std::mutex> lock(routersLock_);
    for (auto& r : routers_) r->Nat().SetLocalAddr(local);
  }
  closed_ = 0;
  return 1;
}

int CMultSocketServer::AddBind(const char* ip, int port) {
  udp_.SetSendThreads(4);
  return udp_.AddBind(ip, port);
}

int CMultSocketServer::Attach(SOCKET s) {
  Close();
  udp_.SetSendThreads(sendThreads_);
  StartRouters();
  if (!udp_.Attach(s)) {
    StopRouters();
    return 0;
  }
  sockaddr_in local{};
  udp_.GetLocalAddr(&local);
  {
    std::lock_guard<std::mutex> lock(routersLock_);
    for (auto& r : routers_) r->Nat().SetLocalAddr(local);
  }
  closed_ = 0;
  return 1;
}

SOCKET CMultSocketServer::Detach() {
  // Taken out before Close stops the UDP layer, so the caller gets the socket itself.
  SOCKET s = udp_.Detach();
  Close();
  return s;
}

void CMultSocketServer::Close() {
  if (closed_.exchange(1)) return;
  {
    std::lock_guard<std::mutex> lock(mappedLock_);
    mappedKnown_ = 0;
    std::memset(&mappedAddr_, 0, sizeof(mappedAddr_));
  }
  // Routers are freed only below, on this thread; the engines are closed
  // without the router lock, which a sink called from an engine may need.
  std::vector<CDivMap*> routers;
  {
    std::lock_guard<std::mutex> lock(routersLock_);
    for (auto& r : routers_) routers.push_back(r.get());
  }
  for (CDivMap* r : routers) r->CloseEngines();
  // The routers' threads end before the sockets go: an engine still at work
  // answers through the socket its datagram came in on.
  for (CDivMap* r : routers) r->Stop();
  udp_.Stop();
  // Stops each router a second time, which clears what the UDP layer handed over between the first
  // stop and its own end.
  StopRouters();
  connectedCount_ = 0;
}

void CMultSocketServer::Destroy() {
  Close();
  SetSink(nullptr);
  delete this;
}

void CMultSocketServer::RemoveSocket(IMultSocket* socket) {
  if (socket == nullptr) return;
  auto* s = static_cast<CMultSocket*>(socket);
  s->Engine().Close();
  s->CountBroken();
  // Comes last, as the map's reference may be the final one and s must not be used after it.
  if (CDivMap* r = s->router.load()) r->Map().RemoveKey(s->Engine().GetPeerKey(), s);
}

void CMultSocketServer::SetTimeouts(int connect_s, int link_s, float unused) {
  (void)unused;
  connectTimeout_ = connect_s;
  linkTimeout_ = link_s;
}

sockaddr_in* CMultSocketServer::GetLocalAddr(sockaddr_in* out) {
  if (out != nullptr) udp_.GetLocalAddr(out);
  return out;
}

int CMultSocketServer::GetMappedAddr(sockaddr_in* out) {
  std::lock_guard<std::mutex> lock(mappedLock_);
  if (!mappedKnown_) return 0;
  if (out != nullptr) *out = mappedAddr_;
  return 1;
}

void CMultSocketServer::CountConnected(CMultSocket* s) {
  ++connectedCount_;
  if (Sink() == nullptr && SinkEx() == nullptr) return;
  std::lock_guard<std::mutex> lock(mappedLock_);
  // The first connection made while a sink is set supplies the address, which then stands until
  // Close.
  if (mappedKnown_) return;
  mappedAddr_ = s->Engine().GetMappedAddr();
  mappedKnown_ = 1;
}

CMultSocket* CMultSocketServer::FindOrCreate(ULONGLONG key, bool* created) {
  CDivMap* r = RouterFor(key);
  if (r == nullptr) return nullptr;
  CMultSocket* s = r->Map().FindOrCreate(key, CAddressMap::Creator::kUser, created);
  if (s != nullptr) r->Adopt(s);
  return s;
}

// An unknown key makes a new connection; null means no router or no room. The pointer carries no
// reference, so a caller that keeps it needs HoldMultSocket.
IMultSocket* CMultSocketServer::GetSocket(ULONGLONG key) {
  CMultSocket* s = FindOrCreate(key, nullptr);
  if (s == nullptr) return nullptr;
  s->Ref()->Release();  // the map keeps its own reference
  return s;
}

CMultSocket* CMultSocketServer::Prepare(CMultSocket* s, ULONGLONG userData, const void* connectData,
                                        int connectLen, const VrtOptions* opts, int start) {
  s->SetUserData(userData);
  s->Engine().SetSendSocket(udp_.GetFirstSocket());
  if (opts != nullptr)
    std::memcpy(s->Engine().GetOptions(), opts, sizeof(VrtOptions));
  else
    InitVrtOptions(s->Engine().GetOptions());
  // Options and connect data have to be in place before Connect starts the handshake. With start
  // at 0 the connection is only prepared.
  s->SetConnectData(connectData, connectLen);
  if (start) s->Connect();
  s->Ref()->Release();  // the map keeps its own reference
  return s;
}

IMultSocket* CMultSocketServer::Connect(const char* host, int port, ULONGLONG userData, const void* connectData,
                                        int connectLen, const VrtOptions* opts, int start) {
  if (host == nullptr) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return nullptr;
  sockaddr_in target{};
  std::memcpy(&target, result->ai_addr, sizeof(target));
  freeaddrinfo(result);
  target.sin_port = htons(static_cast<uint16_t>(port));
  target = VrtNormalizeAddr(target);
  // The same conversion as in FilterRecv, so the peer's answers find this connection.
  CMultSocket* s = FindOrCreate(GetVrtTools()->AddrToKey(&target, 0), nullptr);
  if (s == nullptr) return nullptr;
  s->SetTarget(target);
  return Prepare(s, userData, connectData, connectLen, opts, start);
}

IMultSocket* CMultSocketServer::ConnectByKey(ULONGLONG key, ULONGLONG userData, const void* connectData,
                                             int connectLen, const VrtOptions* opts, int start) {
  CMultSocket* s = FindOrCreate(key, nullptr);
  if (s == nullptr) return nullptr;
  s->Engine().SetPeerKey(key);
  sockaddr_in target{};
  GetVrtTools()->KeyToAddr(key, &target, nullptr);
  s->SetTarget(VrtNormalizeAddr(target));
  return Prepare(s, userData, connectData, connectLen, opts, start);
}

IVrtP2pClient* CMultSocketServer::GetP2pClient() {
  std::lock_guard<std::mutex> lock(routersLock_);
  return routers_.empty() ? nullptr : &routers_.front()->Nat();
}

ITransFormClient* CMultSocketServer::GetRelayClient() {
  std::lock_guard<std::mutex> lock(routersLock_);
  return routers_.empty() ? nullptr : &routers_.front()->Relay();
}

void CMultSocketServer::SendTo(int socketIndex, const sockaddr_in* addr, const void* data, int len) {
  if (addr == nullptr || data == nullptr || len < 0) return;
  udp_.SendRawAt(socketIndex, addr, data, len);
}

void CMultSocketServer::SetSendThreads(int n) {
  sendThreads_ = n;
  udp_.SetSendThreads(n);
}

int CMultSocketServer::FilterRecv(CVrtBuff* b) {
  if (closed_.load()) return 1;
  const unsigned char flags0 = b->Flags0();
  // The size is checked before the key is read from inside the extension. Peers behind one relay
  // share its source address, and that key tells them apart.
  const bool relayed = (flags0 & vrtwire::kRelayExt) && b->GetSize() >= vrtwire::kHeaderSize + vrtwire::kRelayExtSize;
  const ULONGLONG key = relayed ? static_cast<ULONGLONG>(vrtwire::LoadBe32(b->Bytes() + 16))
                                : GetVrtTools()->AddrToKey(&b->source, 0);
  VRT_CHECK(key != 0, "MultSocketServer");
  CDivMap* r = RouterFor(key);
  if (r == nullptr) return 1;
  if (!relayed && (flags0 & (vrtwire::kP2pFlag | vrtwire::kRelayProbe | vrtwire::kRelayControl))) {
    // NAT traversal and relay traffic belongs to the router's clients.
    r->PostDatagram(b, nullptr, true);
    return 1;
  }
  const auto creator = IsConnectRequest(b) ? CAddressMap::Creator::kPeer : CAddressMap::Creator::kNobody;
  CMultSocket* s = r->Map().FindOrCreate(key, creator, nullptr, b);
  if (s == nullptr) return 1;  // not a peer of ours: dropped
  r->PostDatagram(b, s, true);
  // PostDatagram has taken its own reference by now, so the one from FindOrCreate can go.
  s->Ref()->Release();
  return 1;
}

int CMultSocketServer::FilterSent(CVrtBuff* b) {
  CDivMap* r = RouterFor(b->peerKey);
  if (r == nullptr) return 1;
  // Only looks up: a report for a connection that is gone must not bring it back.
  if (CMultSocket* s = r->Map().Find(b->peerKey)) {
    r->PostDatagram(b, s, false);
    s->Ref()->Release();
  }
  return 1;
}

// ---------------------------------------------------------------------------
IMultSocketEx* CMultSocketServerEx::GetSocketEx(ULONGLONG key) {
  IMultSocket* s = GetSocket(key);
  return s != nullptr ? static_cast<CMultSocket*>(s)->AsEx() : nullptr;
}

void CMultSocketServerEx::Destroy() {
  sinkEx_ = nullptr;
  CMultSocketServer::Destroy();
}

IRef* CMultSocketServerEx::Create() { return (new CMultSocketEx(this))->Ref(); }

IMultSocketServer* CreateMultSocketServer() { return new (std::nothrow) CMultSocketServer(); }

IMultSocketServerEx* CreateMultSocketServerEx() {
  auto* server = new (std::nothrow) CMultSocketServerEx();
  return server;
}

// Keeps the object alive but not the link: a held connection can still be closed or leave its map.
// Each hold needs one matching UnholdMultSocket.
void HoldMultSocket(IMultSocket* connection) { static_cast<CMultSocket*>(connection)->Ref()->AddRef(); }
void UnholdMultSocket(IMultSocket* connection) { static_cast<CMultSocket*>(connection)->Ref()->Release(); }
