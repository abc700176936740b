// CMultSocketServer: serves many peers on one UDP port.
//
// Every datagram that arrives gets a 64-bit peer key: the key of its source
// address, or, for a datagram that carries a relay extension (byte 0 bit 3),
// the connection number at bytes 16-19 (MSB first) that both sides of a
// relayed connection share. The key picks one of a few routers (key modulo
// the router count). A router (CDivMap) keeps the address map from key to
// connection (CAddressMap) and runs two threads: the work thread feeds
// datagrams to the connections' engines, ticks them and sends what they
// queued; the event thread delivers the engines' events, which reach the
// server's sink with the connection first. All datagrams of one key are
// handled by one router, in order.
//
// A connection is created for a peer only by its first handshake step,
// sent directly or behind a relay extension; any other datagram from an
// unknown key (a bare relay flag too) is dropped. Until the peer has shown
// more than a handshake (data of its own delivered in order) its connection
// is unproven: half-open while the handshake runs, then quiet. An unproven
// connection earns its place by the progress of its handshake, never by
// the number of datagrams its peer sends: unproven connections are kept in
// the order they last stepped forward (made; its first step answered by
// the work thread; connected). Admission never locks:
//   - each router keeps at most its share of the server's half-open cap; at
//     the cap a new peer pushes out the half-open connection that has stood
//     at its step the longest;
//   - at the server's connection cap a new peer pushes out the unproven
//     connection (half-open or quiet) that has stood at its step the
//     longest; a quiet one ends as at the link time-out (its peer is sent a
//     reset, the user hears the link break);
// in both cases only a connection that stepped forward longer ago than the
// grace (500 ms) goes, else the new peer's first step is dropped and the
// peer repeats it (every 100 ms). A peer that repeats its first step, or
// sends anything else that is no step forward, keeps no place by it: a
// flood of peers that repeat their first step and never answer ours churns
// through the half-open table, each going after the grace, and a real
// peer, which answers at once, gets in between them. A connection whose
// peer's next step has come (the confirmation of our answer to a half-open
// one, the first data of a quiet one) does not go while that waits for the
// work thread, however far behind the thread is, and the push-out passes
// over it to the next: a server that falls behind its datagrams (a backlog
// longer than the grace) keeps a real peer that answered, while a first
// step that waits unhandled goes after the grace as before. So neither a
// flood of first steps nor peers that connect and then say nothing can
// lock the server, nor push out a real peer whose answer has come, however
// slow the server is. Quiet connections end at the link time-out, as every connection
// whose peer says nothing does; a connection whose peer's datagrams wait
// for the work thread counts its peer as heard, so a server behind its
// datagrams does not end the link of a peer that talks. Connections that
// the server's user asked for (GetSocket, Connect, ConnectByKey) are never
// unproven.
//
// What one peer can make the server hold of data is bounded: each
// connection's receive side takes in nothing new while what it holds for
// ordering and what waits for the event thread reach the connection bound
// (the setting "transport_connection_bytes", 4 MiB); a message being put
// together holds its own length, which the message format caps.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/endpoint/mult_socket.h"
#include "transport/engine/udp.h"
#include "transport/in_process.h"
#include "transport/kit/event.h"
#include "transport/kit/ref.h"
#include "transport/kit/thread.h"
#include "transport/nat/p2p_client.h"
#include "transport/relay/middle_client.h"

class CDivMap;

// Key -> connection map of one router. Every connection in the map holds
// one reference of the map. The map also keeps its unproven connections, in
// the order they last heard from their peers.
class CAddressMap {
 public:
  // Who wants a connection for a key that has none.
  enum class Creator {
    kNobody,  // a peer's other datagram: only an existing connection takes it
    kPeer,    // a peer's first handshake step: the new connection is half-open
    kUser,    // the server's user: an existing unproven one is settled
  };

  CAddressMap(CDivMap* router, CMultSocketServer* server, IRefPool* pool, int halfOpenCap);
  ~CAddressMap() { ClearAll(); }
  CAddressMap(const CAddressMap&) = delete;
  CAddressMap& operator=(const CAddressMap&) = delete;

  // The connection for key with a reference for the caller, or none.
  CMultSocket* Find(ULONGLONG key);
  // As Find; when absent and there is a creator, a pooled connection is
  // taken, given key as its peer key and inserted (*created = true). A
  // peer's new connection first makes room at the caps (see the head of
  // this file); an unproven connection pushed out for it is ended by the
  // router (CDivMap::Evict). Fails (none) when no room can be made. For a
  // peer's datagram (kNobody, kPeer) the connection returned counts it as
  // waiting for the work thread until Handled; when the datagram takes the
  // unproven connection a step further, it is marked so (carriesForward)
  // and counted as such too.
  CMultSocket* FindOrCreate(ULONGLONG key, Creator creator, bool* created, CVrtBuff* datagram = nullptr);
  // s is unproven no longer (its peer sent data, or the server's user took
  // it over).
  void Settle(CMultSocket* s);
  // The half-open s has completed its handshake: it is quiet now.
  void Connected(CMultSocket* s);
  // The work thread has handled the datagram b of s's peer that
  // FindOrCreate counted. A half-open s whose first step has just been
  // answered becomes the youngest; no later datagram makes it younger.
  void Handled(CMultSocket* s, const CVrtBuff* b);
  void SetHalfOpenCap(int n);
  int HalfOpenCount();
  int QuietCount();
  // Erases key when it maps to s (or to anything when s is none) and drops
  // the map's reference.
  void RemoveKey(ULONGLONG key, CMultSocket* s);
  // Puts s under its engine's peer key (the map takes a reference); an
  // entry already there is released.
  void InsertConnection(CMultSocket* s);
  // Every connection with a reference for the caller.
  std::vector<CMultSocket*> Snapshot();
  void ClearAll();
  int Count();

 private:
  struct Unproven {
    ULONGLONG key;
    DWORD since;  // ms: made, its first step answered, or connected
  };
  // By serial: the one that has stood at its step the longest first.
  using UnprovenList = std::map<ULONGLONG, Unproven>;

  // Takes the entry out of the map and its unproven list; the caller
  // releases the map's reference once lock_ is let go.
  CMultSocket* EraseLocked(std::map<ULONGLONG, CMultSocket*>::iterator it);
  // The list s is on (none when proven).
  UnprovenList* ListOf(const CMultSocket* s);
  // Takes s off its unproven list.
  void ForgetLocked(CMultSocket* s);
  // Puts s at the young end of `list` (kind 1 half-open, 2 quiet).
  void ListLocked(CMultSocket* s, ULONGLONG key, UnprovenList& list, int kind);
  // Takes out of the map the entry of the lists that has stood at its step
  // the longest, passing over those whose peer's next step waits for the
  // work thread; none when every other one stepped forward within the
  // grace.
  CMultSocket* PushOutLocked(std::initializer_list<UnprovenList*> lists);

  CDivMap* router_;
  CMultSocketServer* server_;
  IRefPool* pool_;
  std::mutex lock_;
  std::map<ULONGLONG, CMultSocket*> map_;  // GUARDED_BY(lock_)
  // Unproven connections; each one's serial in the list is its
  // unprovenSerial, the list its unprovenState.
  UnprovenList halfOpen_;     // GUARDED_BY(lock_)
  UnprovenList quiet_;        // GUARDED_BY(lock_)
  ULONGLONG nextSerial_ = 0;  // GUARDED_BY(lock_)
  int halfOpenCap_;           // GUARDED_BY(lock_)
  const int grace_;           // ms
};

// One router.
class CDivMap : public IThreadCall {
 public:
  CDivMap(CMultSocketServer* server, IRefPool* pool, CUdp* udp, IMultSocketServerSink* sink,
          IMultSocketServerSinkEx* sinkEx, int halfOpenCap);
  ~CDivMap();
  CDivMap(const CDivMap&) = delete;
  CDivMap& operator=(const CDivMap&) = delete;

  void Start();
  void Stop();

  // A received (fresh) or sent (held-back) datagram for connection s (none:
  // NAT traversal or relay traffic for this router's clients).
  void PostDatagram(CVrtBuff* b, CMultSocket* s, bool fresh);
  // s has something to send / has events waiting.
  void ListSend(CMultSocket* s);
  void ListEvents(CMultSocket* s);
  // Wires a connection that is about to live in this router's map.
  void Adopt(CMultSocket* s);
  // Ends a connection pushed out of the map (it comes with the map's
  // reference): a connected one as at the link time-out.
  void Evict(CMultSocket* s);
  // Closes every connection's engine.
  void CloseEngines();

  CAddressMap& Map() { return map_; }
  CVrtP2pClient& Nat() { return nat_; }
  CVrtMiddleClient& Relay() { return relay_; }

  void ThreadEntry0() override;  // work thread
  void ThreadEntry1() override;  // event thread

 private:
  void Tick();
  void DeliverEvents(CMultSocket* s);
  // After an engine call on the work thread: events found are handed to the
  // event thread.
  void AfterEngineCall(CMultSocket* s);
  static void DrainDatagrams(CVrtBuffArray& fifo);

  CMultSocketServer* server_;
  CAddressMap map_;
  CVrtP2pClient nat_;
  CVrtMiddleClient relay_;
  IMultSocketServerSink* sink_;
  IMultSocketServerSinkEx* sinkEx_;
  CVrtBuffArray datagrams_{true};
  std::mutex listLock_;
  std::deque<CMultSocket*> pendingSend_;    // GUARDED_BY(listLock_)
  std::deque<CMultSocket*> pendingEvents_;  // GUARDED_BY(listLock_)
  CEvent wakeEvent_, eventEvent_;
  CCustCallThread<CDivMap> workThread_, eventThread_;
  std::atomic<int> stopped_{1};
  DWORD lastTick_ = 0;
  unsigned tickCount_ = 0;
};

class CMultSocketServer : public IMultSocketServer,
                          public ICreator,
                          public IRowUdpSink,
                          public ISocketTimer {
 public:
  static constexpr int kDefaultMaxConnections = 4096;
  static constexpr int kDefaultMaxHalfOpen = 512;
  static constexpr int kDefaultConnectionBound = 4 << 20;

  CMultSocketServer();
  ~CMultSocketServer() override;
  CMultSocketServer(const CMultSocketServer&) = delete;
  CMultSocketServer& operator=(const CMultSocketServer&) = delete;

  // IMultSocketServer
  int Bind(const char* ip, int port) override;
  int AddBind(const char* ip, int port) override;
  int Attach(SOCKET s) override;
  SOCKET Detach() override;
  void Close() override;
  void Destroy() override;
  void RemoveSocket(IMultSocket* s) override;
  void SetSink(IMultSocketServerSink* sink) override { sink_ = sink; }
  void SetTimeouts(int connect_s, int link_s, float unused) override;
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override;
  int GetMappedAddr(sockaddr_in* out) override;
  IMultSocket* GetSocket(ULONGLONG key) override;
  IMultSocket* Connect(const char* host, int port, ULONGLONG userData, const void* connectData, int connectLen,
                       const VrtOptions* opts, int start) override;
  IMultSocket* ConnectByKey(ULONGLONG key, ULONGLONG userData, const void* connectData, int connectLen,
                            const VrtOptions* opts, int start) override;
  int GetConnectedCount() override { return connectedCount_.load(); }
  void SetUnkownPackSink(IVrtUnkownPackSink* sink) override { udp_.SetUnkownPackSink(sink); }
  IVrtP2pClient* GetP2pClient() override;
  ITransFormClient* GetRelayClient() override;
  void SetDivCount(int n) override { routerCount_ = n < 1 ? 1 : n; }
  void SendTo(int socketIndex, const sockaddr_in* addr, const void* data, int len) override;
  void SetSendThreads(int n) override;

  // ICreator: a connection object for the pool.
  IRef* Create() override;

  // IRowUdpSink: the UDP layer's datagrams are routed, never queued there.
  int FilterRecv(CVrtBuff* b) override;
  int FilterSent(CVrtBuff* b) override;
  void OnRecv(CVrtBuff*) override {}
  void OnSent(CVrtBuff*) override {}
  int SendNext() override { return 0; }
  int Poll() override { return 0; }
  // ISocketTimer: the routers tick their connections.
  void OnTimer() override {}

  // Connections the server may hold at once (a guard against peers that
  // would make it create connections without end).
  void SetMaxConnections(int n) { maxConnections_ = n < 1 ? 1 : n; }
  int GetMaxConnections() const { return maxConnections_.load(); }
  int GetConnectionCount() const { return liveConnections_.load(); }
  // Connections that peers opened and have not completed the handshake, all
  // routers together (each router takes its share, rounded up).
  void SetMaxHalfOpen(int n);
  int GetMaxHalfOpen() const { return maxHalfOpen_.load(); }
  int GetHalfOpenCount();
  // Connections whose handshake completed and whose peer has sent nothing
  // since, all routers together.
  int GetQuietCount();
  // What each connection may hold of received data its user has not taken
  // (see CVrtSocket::SetReceiveBound); for connections made from now on.
  // The setting "transport_connection_bytes" gives the first value.
  void SetConnectionBound(int bytes) { connectionBound_ = bytes < 0 ? 0 : bytes; }
  int GetConnectionBound() const { return connectionBound_.load(); }

  // Used by the connections and routers.
  IMultSocketServerSink* Sink() { return sink_.load(); }
  virtual IMultSocketServerSinkEx* SinkEx() { return nullptr; }
  virtual IMultSocketServerEx* AsEx() { return nullptr; }
  CUdp& Udp() { return udp_; }
  CDivMap* RouterFor(ULONGLONG key);
  void CountConnected(CMultSocket* s);
  void CountBroken() { --connectedCount_; }
  void AddLive(int delta) { liveConnections_ += delta; }
  int ConnectTimeout() const { return connectTimeout_.load(); }
  int LinkTimeout() const { return linkTimeout_.load(); }
  float Heartbeat() const { return heartbeat_; }

 private:
  int StartRouters();
  void StopRouters();
  // The connection of key in its router for the server's user, created
  // when absent.
  CMultSocket* FindOrCreate(ULONGLONG key, bool* created);
  // One router's share of the half-open cap, among `routers`.
  int HalfOpenShare(int routers) const;
  CMultSocket* Prepare(CMultSocket* s, ULONGLONG userData, const void* connectData, int connectLen,
                       const VrtOptions* opts, int start);

  std::atomic<int> connectedCount_{0};
  std::mutex routersLock_;
  std::vector<std::unique_ptr<CDivMap>> routers_;  // GUARDED_BY(routersLock_): against Close
  CRefPool pool_;
  CUdp udp_;
  std::atomic<IMultSocketServerSink*> sink_{nullptr};
  std::atomic<int> closed_{1};
  int routerCount_ = 2;
  int sendThreads_ = 4;
  std::atomic<int> connectTimeout_{10}, linkTimeout_{10};
  float heartbeat_ = 3.5f;
  std::mutex mappedLock_;
  int mappedKnown_ = 0;       // GUARDED_BY(mappedLock_)
  sockaddr_in mappedAddr_{};  // GUARDED_BY(mappedLock_)
  std::atomic<int> maxConnections_{kDefaultMaxConnections};
  std::atomic<int> maxHalfOpen_{kDefaultMaxHalfOpen};
  std::atomic<int> liveConnections_{0};
  std::atomic<int> connectionBound_;
};

class CMultSocketServerEx : public CMultSocketServer, public IMultSocketServerEx {
 public:
  // IMultSocketServerEx
  IMultSocketServer* GetServer() override { return this; }
  IMultSocketEx* GetSocketEx(ULONGLONG key) override;
  void SetSinkEx(IMultSocketServerSinkEx* sink) override { sinkEx_ = sink; }

  void Destroy() override;
  IRef* Create() override;
  IMultSocketServerSinkEx* SinkEx() override { return sinkEx_.load(); }
  IMultSocketServerEx* AsEx() override { return this; }

 private:
  std::atomic<IMultSocketServerSinkEx*> sinkEx_{nullptr};
};
