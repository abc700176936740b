// NAT traversal client: learns a peer's public UDP address from the
// rendezvous server and opens a direct path by sending Try and Confirm
// datagrams from the connection's own UDP socket (hole punching). One client
// per connection; one CVrtP2pChannel per attempt, named by its pair key
// "name@peer".
//
// How the connection wires it (the seam):
//   - client.SetUdp(&udp)            the connection's UDP layer to send through
//   - client.SetLocalAddr(addr)      the address the UDP socket was bound to
//   - engine.SetNatClient(&client)   the engine hands every received datagram
//                                    with the P2P control flag (and neither
//                                    relay flag) to IVrtNatHook::OnRecvDatagram
//                                    on the UDP worker thread
//   - client.Stop() when the connection closes.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "transport/engine/datagram_worker.h"
#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/nat/p2p_wire.h"

// Result of an attempt (implemented by the user). Called on the client's
// thread with the client lock held, once per attempt.
class IVrtP2pSink {
 public:
  // result 0: connected, peer = the address the peer's confirmation came
  // from; result 1: failed, peer all zero.
  virtual void OnP2pResult(sockaddr_in peer, int result, const char* name, const char* peerName,
                           int userValue) {  // 0
    (void)peer, (void)result, (void)name, (void)peerName, (void)userValue;
  }

 protected:
  ~IVrtP2pSink() = default;
};

// Slot order is binding.
class IVrtP2pClient {
 public:
  virtual void SetSink(IVrtP2pSink* sink) = 0;                                // 0
  virtual void SetServer(const char* host, int port) = 0;                     // 1
  virtual void SetTimeout(unsigned ms) = 0;                                   // 2
  virtual int AddPeer(const char* name, const char* peerName, int user) = 0;  // 3
  virtual sockaddr_in* GetLocalAddr(sockaddr_in* out) = 0;                    // 4
  virtual void Start() = 0;                                                   // 5
  virtual void Stop() = 0;                                                    // 6
  virtual void RemoveAll() = 0;                                               // 7

 protected:
  ~IVrtP2pClient() = default;
};

class CVrtP2pClient;

// Attempt states.
enum P2pState : int {
  kP2pWaiting = 0,
  kP2pNotified = 1,
  kP2pAnswered = 2,
  kP2pConnected = 3,
  kP2pFailed = 4,
};

// One attempt. Runs only on the client's thread, under the client lock.
class CVrtP2pChannel {
 public:
  CVrtP2pChannel(CVrtP2pClient* owner, IVrtP2pSink* sink, std::string key, std::string name,
                 std::string peerName, DWORD timeout, int userValue);
  virtual ~CVrtP2pChannel() = default;
  CVrtP2pChannel(const CVrtP2pChannel&) = delete;
  CVrtP2pChannel& operator=(const CVrtP2pChannel&) = delete;

  // Once per pass: reports a finished attempt, else sends the Login to both
  // server addresses.
  void SendLogin();
  // Once per pass, after SendLogin: counts the pass and fails the attempt
  // when it runs out of time.
  void Tick();
  // A datagram for this attempt (its key at offset 27 matched).
  void OnNotify(const CVrtBuff* b);

  int GetState() const { return state_; }
  bool IsReported() const { return reported_ != 0; }
  const sockaddr_in& GetPeerAddr() const { return peer_; }
  const std::string& GetKey() const { return key_; }

 private:
  struct NotifyRecord {
    sockaddr_in source{};
    p2pwire::Notify notify;
  };

  void HandleNotify(const unsigned char* d, int len, const sockaddr_in& source);
  void HandleTry(const sockaddr_in& source);
  void HandleConfirm(const sockaddr_in& source, int value);
  void TakeConfirm(const sockaddr_in& source, int value);
  void SendTry(const NotifyRecord& r);
  void SendTryTo(const sockaddr_in& to);
  void SendAnswer(int command, int value, const sockaddr_in& to);
  bool WasTried(const sockaddr_in& addr) const;

  IVrtP2pSink* sink_;
  CVrtP2pClient* owner_;
  std::string key_, name_, peerName_;
  DWORD timeout_;
  int userValue_;
  DWORD ticks_ = 0;
  DWORD ticksSinceNotify_ = 0;
  int state_ = kP2pWaiting;
  NotifyRecord record1_, record2_;
  sockaddr_in peer_{};
  int notified_ = 0;
  int reported_ = 0;
  int portDelta_ = 0;
  // Every address a Try went to: all derived from what the rendezvous
  // server announced. A Confirm is taken only from one of them.
  std::set<ULONGLONG> tried_;
  // A Confirm that came before the Notify naming its sender: taken once a
  // Try has gone to that address.
  bool hasPending_ = false;
  sockaddr_in pendingSource_{};
  int pendingValue_ = 0;
};

class CVrtP2pClient final : public IVrtP2pClient, public IVrtNatHook, private IDatagramWorkerOwner {
 public:
  static constexpr DWORD kDefaultTimeout = 30000;
  static constexpr DWORD kPassMs = 300;
  static constexpr DWORD kTicksAfterNotify = 20;

  CVrtP2pClient();
  ~CVrtP2pClient();
  CVrtP2pClient(const CVrtP2pClient&) = delete;
  CVrtP2pClient& operator=(const CVrtP2pClient&) = delete;

  // IVrtP2pClient
  void SetSink(IVrtP2pSink* sink) override;
  void SetServer(const char* host, int port) override;
  void SetTimeout(unsigned ms) override { timeout_ = ms; }
  int AddPeer(const char* name, const char* peerName, int user) override;
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override;
  void Start() override;
  void Stop() override;
  void RemoveAll() override;

  // IVrtNatHook: on the UDP worker thread; queues the datagram for the
  // client's thread (ignored while stopped).
  void OnRecvDatagram(CVrtBuff* b) override;

  // Set by the owning connection.
  void SetUdp(IRowUdp* udp) { udp_ = udp; }
  void SetLocalAddr(const sockaddr_in& addr);

  // The thread's two steps (CDatagramWorker runs them), callable directly
  // by tests.
  // Hands one received datagram to the attempt it names (takes the lock).
  void Dispatch(const CVrtBuff* b);
  // One periodic pass: SendLogin and Tick of every attempt in key order,
  // then the reported attempts are deleted (takes the lock).
  void RunPass();

  // Used by the attempts.
  IRowUdp* GetUdp() const { return udp_; }
  const sockaddr_in& ServerAddr1() const { return server1_; }
  const sockaddr_in& ServerAddr2() const { return server2_; }
  const sockaddr_in& LocalAddr() const { return local_; }
  // Pass length (settings "p2p_pass", default 300 ms).
  static DWORD PassMs();

  // Tests.
  CVrtP2pChannel* FindChannel(const std::string& key);
  int ChannelCount();

 private:
  // IDatagramWorkerOwner: the first pass runs at once, then one every
  // PassMs.
  void OnWorkerStart(DWORD now) override;
  void OnWorkerDatagram(const CVrtBuff* b) override { Dispatch(b); }
  void OnWorkerTime(DWORD now) override;

  std::atomic<DWORD> timeout_;
  // Recursive: a sink called from a pass may add or replace attempts.
  std::recursive_mutex lock_;
  int serverPort_ = 0;         // GUARDED_BY(lock_)
  std::string serverHost_;     // GUARDED_BY(lock_)
  IRowUdp* udp_ = nullptr;     // set before Start
  IVrtP2pSink* sink_ = nullptr;  // GUARDED_BY(lock_)
  sockaddr_in local_{};        // GUARDED_BY(lock_)
  sockaddr_in server1_{};      // GUARDED_BY(lock_)
  sockaddr_in server2_{};      // GUARDED_BY(lock_)
  std::map<std::string, std::unique_ptr<CVrtP2pChannel>> channels_;  // GUARDED_BY(lock_)
  DWORD lastPass_ = 0;         // the worker's thread only
  bool firstPass_ = true;      // the worker's thread only
  CDatagramWorker worker_{this};
};

// IPv4 address of a host name or dotted address; false when it does not
// resolve.
bool VrtResolveIPv4(const char* host, in_addr* out);
// Same family, port and IPv4 address.
bool VrtSameAddr(const sockaddr_in& a, const sockaddr_in& b);
