// Relay client: keeps a list of relay ("middle") servers, probes them every
// 3 s, and runs one attempt per pair of names. An attempt logs in to every
// live relay server until a server has paired it with the other side; it then
// holds one route per relay server, and the connection engine sends through
// the best one.
//
// How the connection wires it (the seam):
//   - client.SetUdp(&udp)        the connection's UDP layer to send through
//   - engine.SetRelay(&client)   the engine hands every received datagram
//                                with relay flag 2 or 4 to
//                                IVrtRelayHook::OnRecvDatagram (UDP worker
//                                thread), and before each send asks
//                                IVrtRelayHook::GetRoute(connNumber, &server,
//                                &peer): 1 = send to `server` with the relay
//                                extension naming `peer`; 0 = send directly
//   - client.Stop() when the connection closes.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/engine/datagram_worker.h"
#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/relay/middle_wire.h"

// Outcome of an attempt (implemented by the user). Called on the client's
// thread with the client lock held.
class ITransFormSink {
 public:
  // result 0: paired through a relay server; 1: failed.
  virtual void OnRelayResult(int result, DWORD pairValue, const char* name, const char* peerName,
                             int userValue) {  // 0
    (void)result, (void)pairValue, (void)name, (void)peerName, (void)userValue;
  }

 protected:
  ~ITransFormSink() = default;
};

// Slot order is binding.
class ITransFormClient {
 public:
  virtual void AddServer(const char* host, int port) = 0;                      // 0
  virtual void SetTimeout(unsigned ms) = 0;                                    // 1
  virtual void AddPeer(const char* name, const char* peerName, int user) = 0;  // 2
  virtual void SetSink(ITransFormSink* sink) = 0;                              // 3
  virtual void Start() = 0;                                                    // 4
  virtual void Stop() = 0;                                                     // 5
  virtual void RemoveAll() = 0;                                                // 6

 protected:
  ~ITransFormClient() = default;
};

// One relay server entry, or one route of an attempt.
struct RelayRoute {
  ULONGLONG serverKey = 0;
  DWORD pairValue = 0;   // 0 in a server entry
  sockaddr_in server{};
  sockaddr_in peer{};    // as the relay server saw it; zero in a server entry
  int enabled = 0;       // answered a probe within the last 30 s
  int active = 0;        // routes: may carry data
  DWORD lastAnswer = 0;  // last probe answer (the time it was added until then)
  DWORD rtt = 0;         // round trip of the last probe answer, ms
};

class CVrtMiddleClient;

// One attempt. Used only under the client lock.
class CVrtMiddleChannel {
 public:
  CVrtMiddleChannel(CVrtMiddleClient* owner, ITransFormSink* sink, const char* name,
                    const char* peerName, int userValue, DWORD timeout);
  virtual ~CVrtMiddleChannel() = default;
  CVrtMiddleChannel(const CVrtMiddleChannel&) = delete;
  CVrtMiddleChannel& operator=(const CVrtMiddleChannel&) = delete;

  // Reports once; else logs in through every live server without a route.
  void Tick();
  void AddRoute(const RelayRoute& route);
  // The server stopped answering: its route may no longer carry data.
  void DeactivateServer(ULONGLONG serverKey);
  // The best enabled and active route (lowest round trip); refreshes the
  // last activity. False when there is none.
  bool BestRoute(RelayRoute* out);

  DWORD GetPairValue() const { return pairValue_; }
  WORD GetOwnId() const { return ownId_; }
  WORD GetPeerId() const { return peerId_; }
  bool IsReported() const { return reported_ != 0; }
  bool HasRoute() const { return hasRoute_ != 0; }
  DWORD GetLastActivity() const { return lastActivity_; }
  const std::map<ULONGLONG, RelayRoute>& Routes() const { return routes_; }

 private:
  bool HasLiveRouteThrough(ULONGLONG serverKey) const;

  ITransFormSink* sink_;
  CVrtMiddleClient* owner_;
  std::map<ULONGLONG, RelayRoute> routes_;
  char name_[relaywire::kNameField] = {0};
  char peerName_[relaywire::kNameField] = {0};
  int userValue_;
  DWORD pairValue_;
  WORD ownId_;
  WORD peerId_;
  int reported_ = 0;
  int hasRoute_ = 0;
  DWORD timeout_;
  DWORD lastActivity_;
};

class CVrtMiddleClient final : public ITransFormClient, public IVrtRelayHook, private IDatagramWorkerOwner {
 public:
  static constexpr DWORD kDefaultTimeout = 30000;
  static constexpr DWORD kNoRttBound = 1000000;

  CVrtMiddleClient();
  ~CVrtMiddleClient();
  CVrtMiddleClient(const CVrtMiddleClient&) = delete;
  CVrtMiddleClient& operator=(const CVrtMiddleClient&) = delete;

  // ITransFormClient
  void AddServer(const char* host, int port) override;
  void SetTimeout(unsigned ms) override { timeout_ = ms; }
  void AddPeer(const char* name, const char* peerName, int user) override;
  void SetSink(ITransFormSink* sink) override;
  void Start() override;
  void Stop() override;
  void RemoveAll() override;

  // IVrtRelayHook
  void OnRecvDatagram(CVrtBuff* b) override;
  int GetRoute(DWORD connNumber, sockaddr_in* relayServer, sockaddr_in* peer) override;

  // Set by the owning connection; while none, no probe, login or attempt
  // work runs.
  void SetUdp(IRowUdp* udp) { udp_ = udp; }
  IRowUdp* GetUdp() const { return udp_; }

  // The thread's steps (CDatagramWorker runs them), each under the client
  // lock (tests call them).
  void Dispatch(const CVrtBuff* b);
  void ProbePass();
  void AttemptPass();
  void PurgePass();

  // Used by the attempts: the server entries, in the order added.
  const std::vector<RelayRoute>& Servers() const { return servers_; }

  // Tests.
  CVrtMiddleChannel* FindChannel(DWORD pairValue);
  int ChannelCount();
  bool GetServer(int index, RelayRoute* out);

 private:
  // IDatagramWorkerOwner: probes, attempts and the purge each on their own
  // period, counted from the thread's start.
  void OnWorkerStart(DWORD now) override;
  void OnWorkerDatagram(const CVrtBuff* b) override { Dispatch(b); }
  void OnWorkerTime(DWORD now) override;

  RelayRoute* FindServer(ULONGLONG key);

  // Recursive: a sink called from a pass may call the client again.
  std::recursive_mutex lock_;
  std::vector<RelayRoute> servers_;  // GUARDED_BY(lock_)
  IRowUdp* udp_ = nullptr;           // set by the owner before Start
  ITransFormSink* sink_ = nullptr;   // GUARDED_BY(lock_)
  std::atomic<DWORD> timeout_;
  std::map<DWORD, std::unique_ptr<CVrtMiddleChannel>> channels_;  // GUARDED_BY(lock_)
  DWORD lastProbe_ = 0, lastPass_ = 0, lastPurge_ = 0;  // the worker's thread only
  CDatagramWorker worker_{this};
};
