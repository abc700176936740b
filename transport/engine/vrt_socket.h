// CVrtSocket: the protocol engine of one connection. It runs the four-step
// handshake, keeps the connection state, owns the 16 data channels and the
// message channel in both directions, the round-trip estimator, the window
// controller, the probe and the statistics, and turns received datagrams into
// actions and events. The UDP layer's worker thread makes every call that
// changes engine state (datagrams, "sent" notices, ticks, SendNext); user
// threads reach it through locked queues, atomics and events. Events for the
// user go into the owner's event FIFO and are dispatched on the owner's event
// thread by DispatchEvent.
//
// The engine keeps the connection's state machine (handshake, reset, close,
// the timer step and the receive dispatcher) and hands each other concern to
// a part of its own: the channel pairs and their host (CChannelPairs), the
// send queues and their schedule (CSendScheduler), the way datagrams leave
// (CDatagramOut), the channels' control messages (CChannelControl), the
// message stream's assembly (CVrtMsgStream), the events for the user
// (CVrtEventPoster), the link's probes (CLinkProbes) and the addresses
// (CPeerAddresses). The worker calls the parts with the engine's lock held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "transport/engine/channel.h"
#include "transport/engine/channel_control.h"
#include "transport/engine/channel_pairs.h"
#include "transport/engine/datagram_out.h"
#include "transport/engine/link_probes.h"
#include "transport/engine/link_timeouts.h"
#include "transport/engine/peer_addresses.h"
#include "transport/engine/send_scheduler.h"
#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_event_poster.h"
#include "transport/engine/vrt_hooks.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/engine/vrt_msg_stream.h"
#include "transport/engine/window_control.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/lock.h"
#include "transport/engine/trans_buff.h"
#include "transport/vrt_settings.h"

// Connection states.
enum VrtState : int {
  kVrtIdle = 0,
  kVrtConnecting = 1,
  kVrtConnected = 2,
  kVrtRefused = 3,
  kVrtClosed = 4,
};

// Connect result codes.
constexpr int kVrtResultOk = 0;
constexpr int kVrtResultTimeout = 3;
constexpr int kVrtResultSelf = 4;

// Message channel tags and control commands.
constexpr int kVrtTagUserMsg = 16000;
constexpr int kVrtTagControl = 16001;
constexpr int kVrtCtrlFile = 1;
constexpr int kVrtCtrlOpen = 2;
constexpr int kVrtCtrlClose = 3;
constexpr int kVrtCtrlStop = 4;
constexpr int kVrtCtrlStart = 5;
constexpr int kVrtControlBodySize = 25;

// Control message body (the message's single part, 25 bytes, rest zero):
//   0-3 command, 4-7 channel, 8-11 value, all MSB first.
void VrtEncodeControl(unsigned char* out, DWORD command, DWORD channel, DWORD value);

class CVrtSocket : public IRowUdpSink,
                   public ISocketTimer,
                   public IWaitEvent {
 public:
  CVrtSocket();
  ~CVrtSocket() override;
  CVrtSocket(const CVrtSocket&) = delete;
  CVrtSocket& operator=(const CVrtSocket&) = delete;

  // Wiring (set by the owner before use).
  void SetReceiver(CVrtBuffReciever* receiver) { hooks_.receiver = receiver; }
  void SetOwnerClose(COwnerClose* hook) { hooks_.ownerClose = hook; }
  void SetRelay(IVrtRelayHook* relay) { hooks_.relay = relay; }
  void SetNatClient(IVrtNatHook* nat) { hooks_.nat = nat; }
  void SetSendSocket(CSubUdp* s) { out_.SetSocket(s); }
  CSubUdp* GetSendSocket() const { return out_.Socket(); }
  void SetOwner(IVrtSocketOwner* owner) { hooks_.owner = owner; }
  void SetUdp(IRowUdp* udp) { hooks_.udp = udp; }
  void SetSink(IVrtSink* sink) { hooks_.sink = sink; }
  IVrtSink* GetSink() const { return hooks_.sink; }
  void SetChannelSink(IVrtChannelSink* sink) { hooks_.channelSink = sink; }
  void SetFileSink(IFileCallSink* sink) { hooks_.fileSink = sink; }

  // Connection control.
  void Init();
  int Connect(const char* host, int port);
  int SendConnectRequest(const sockaddr_in* target);
  void Close();
  // Ends a connected engine as the link time-out does, at once: the peer is
  // sent a reset and a close is posted, so the owner's user hears the link
  // break. True when a close was posted.
  bool Expire();
  void Reset();
  // The peer is heard without a datagram handled: its owner holds datagrams
  // of the peer that wait for the worker. The link time-out starts again.
  void NoteHeard();
  // Reset, and forget also what a connection set up by its owner (options,
  // channel limits, connection number, peer key, file mode, which side
  // started the handshake): a pooled engine serves its next peer as new.
  // The channels give back their rings until the next peer sends data.
  void ResetForReuse() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    Init();
    ResetLocked();
    channels_.ReleaseStorage();
    initiator_ = 0;
    out_.SetRelayed(0);
    stopRequested_ = 0;
    fileMode_ = 0;
    out_.SetConnectionNumber(0);
    peerKey_ = 0;
  }
  int IsConnected() const { return state_.load() == kVrtConnected ? 1 : 0; }
  // The receive bound: what the connection may hold of received data that
  // its user has not taken yet (segments held for ordering, events waiting
  // for the event thread). At the bound a received segment is neither kept
  // nor acknowledged, so its sender sends it again later; the segment that
  // would be delivered at once is refused only while the waiting events
  // alone are at the bound, so the connection always moves on once its
  // user has caught up. 0: no bound (the default).
  void SetReceiveBound(int bytes) { events_.SetReceiveBound(bytes); }
  int GetReceiveBound() const { return events_.ReceiveBound(); }
  // Received data of the current connection has been delivered in order:
  // the peer has shown it speaks the protocol beyond the handshake.
  bool HasHeardData() const { return events_.HasHeardData(); }
  // Something is queued or unacknowledged on the send side.
  bool HasSendWork();
  // Rings of idle channels give their slots back; true when any did.
  bool ReleaseIdleStorage();
  // How many of the channels' rings hold slots now (read under the lock).
  int RingsWithStorage();
  int IsFailed() const { return failed_.load(); }
  int GetState() const { return state_.load(); }
  void SetTimeouts(int connect_s, int link_s, float heartbeat_s);
  int GetConnectTimeout() const { return timeouts_.connect; }
  int GetLinkTimeout() const { return timeouts_.link; }
  int GetHeartbeat() const { return timeouts_.heartbeat; }
  void SetPeerKey(ULONGLONG key) { peerKey_ = key; }
  ULONGLONG GetPeerKey() const { return peerKey_.load(); }
  void SetConnectionNumber(int n);
  int GetConnectionNumber() const { return out_.ConnectionNumber(); }
  void SetFileMode(int on) { fileMode_ = on; }
  // Changes the options of a running engine under its lock, which its worker
  // holds while it reads them.
  template <typename F>
  void EditOptions(F&& edit) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    edit(options_);
  }
  int GetFileMode() const { return fileMode_.load(); }
  VrtOptions* GetOptions();
  CVrtInfo* GetInfo();
  CRtt* GetRtt() { return &rtt_; }
  CVrtPing* GetPing() { return &probes_.Ping(); }
  CWindowControl* GetWindow() { return &window_; }
  void SetRetryCount(int n) { timeouts_.retryCount = n < 1 ? 1 : n; }
  int GetRetryCount() const { return timeouts_.retryCount; }
  sockaddr_in GetPeerAddr();
  sockaddr_in GetMappedAddr();
  int IsRelayed() const { return out_.IsRelayed(); }

  // Sending.
  int SendOnChannel(int ch, const void* data, int len, int type);
  int SendBlock(int ch, const void* data, int len, unsigned timeout_ms);
  int SendMsg(int tag, const void* data, int len);
  int SendToPeer(CVrtBuff* b);
  // Sends a copy of b (fresh: b is itself a copy made for this sending and
  // goes out as it is).
  int SendDatagram(CVrtBuff* b, bool fresh = false);

  // Channels (scheduler and control commands).
  int IsChannelSendBlocked(int ch);
  // Waits up to ms while channel ch's send queue is over its limit, for the
  // scheduler to take from it; returns at once when it is not.
  void WaitQueueRoom(int ch, int ms);
  int IsSendBlocked() { return IsChannelSendBlocked(0); }
  int GetChannelSendLimit(int ch);
  void SetChannelSendLimit(int ch, int bytes);
  void GetBuffWindow(int ch, int out[2]);
  int GetSendQueueBytes(int ch);
  void ClearSendQueue(int ch);
  int IsChannelDrained(int ch);
  void OpenChannel(int ch);
  void CloseChannel(int ch);
  void StartChannel(int ch);
  void StopChannel(int ch);
  void SetAllChannelsStopped(int flag);
  void GetChannelState(int ch, int* localStop, int* peerStop);
  void ResetChannels();
  void ClearQueues();
  void Schedule();
  // Round-robin table (tests read it).
  const unsigned char* RoundRobinTable() const { return sched_.RoundRobinTable(); }
  void RebuildRoundRobin();

  // Owner's event thread.
  void DispatchEvent(CVrtBuff* b, int direction);

  // IRowUdpSink
  int FilterRecv(CVrtBuff*) override { return 0; }
  int FilterSent(CVrtBuff*) override { return 0; }
  void OnRecv(CVrtBuff* b) override;
  void OnSent(CVrtBuff* b) override;
  int SendNext() override;
  int Poll() override { return 0; }
  // ISocketTimer
  void OnTimer() override;
  // IWaitEvent
  int Wait(int ms) override;
  void Signal() override { roomEvent_.Set(); }

  // Channel sides (tests inspect them).
  CChannel& SendChannel(int ch) { return channels_.Send(ch); }
  CChannel& RecvChannel(int ch) { return channels_.Recv(ch); }

 private:
  // The channels' host and the link's probes send, and reset the link,
  // through the worker's locked steps.
  friend class CChannelPairs;
  friend class CLinkProbes;

  // fresh: b was made for this one sending (see SendDatagram).
  int SendToPeerLocked(CVrtBuff* b, bool fresh = false);
  int SendNextLocked();
  void ResetLocked();
  void HandleHandshake(CVrtBuff* b);
  void SendHandshake(const sockaddr_in& to, CSubUdp* via, int step, int accept, WORD echo,
                     WORD answerStamp, bool withData, int senderState);
  void SendReset(int times, bool longForm);
  void StartRtt(WORD stamp);
  bool IsOwnAddress(const sockaddr_in& target);

  // Links.
  VrtSocketHooks hooks_;

  // Parts.
  CRtt rtt_;
  CWindowControl window_;
  CVrtInfo info_;
  // Users write it through GetOptions at any time (its layout is theirs), so
  // every field is read and written with VrtOptionGet and VrtOptionSet; the
  // library's own changes of several fields at once go through EditOptions.
  VrtOptions options_;
  CChannelPairs channels_;  // GUARDED_BY(lock_)
  CLinkProbes probes_;      // worker side GUARDED_BY(lock_)
  CSendScheduler sched_;    // worker side GUARDED_BY(lock_)
  CDatagramOut out_;
  CChannelControl control_;  // user threads and the event thread
  CVrtMsgStream msgStream_;  // the event thread
  CEvent connectEvent_, roomEvent_;
  CVrtEventPoster events_;
  CPeerAddresses addrs_;  // locks itself

  // State. Recursive: the worker's steps (receive, timer, send) call one
  // another and the channels under it.
  std::recursive_mutex lock_;
  std::atomic<int> state_{kVrtIdle};
  int idleTicks_ = 0, ticks_ = 0;  // GUARDED_BY(lock_)
  DWORD lastWindowTick_ = 0, connectStart_ = 0;  // GUARDED_BY(lock_)
  std::atomic<int> connecting_{0}, closing_{0}, failed_{0}, stopRequested_{0},
      initiator_{0}, fileMode_{0};
  WORD lastAnswerStamp_ = 0;  // GUARDED_BY(lock_)
  VrtLinkTimeouts timeouts_;
  std::atomic<ULONGLONG> peerKey_{0};
};
