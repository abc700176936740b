// VrtClient: the client's link to one server over the reliable-UDP
// transport. It owns one message connection of the client's build of the
// transport library, Marlisk, bound by ordinal (export 6 CreateVrtEx for the
// connection, export 3 GetTransBuff for the pooled message buffers), sends
// packed application packets on it and turns every message that arrives
// into a MsgPacket posted to its receiving thread.
//
// Thread messages posted to the receiving thread:
//
//   message                 wParam                        lParam  when
//   WM_USER + command       new heap MsgPacket (receiver  0       a message arrived and
//                           deletes it)                           parsed as a packet
//   WM_USER + 18841         new empty heap MsgPacket      1       the connection was lost or
//                           (command -1, no buffer)               closed by the peer; once
//                                                                 per connection
//
// Connect and Close run under the link's own lock, so a close never runs
// in the middle of a connect. Send takes no part in that lock: it may be
// called from any thread, and a Close on another thread waits until the sends
// under way have finished with the connection before destroying it. Once
// Close has begun nothing more is posted.
//
// The callbacks come on the transport's threads and touch only the
// receiving-thread pointer and the connection's delivery state.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "client/session/section_lock.h"
#include "client/session/server_link.h"
#include "platform/afx.h"
#include "transport/vrt_api.h"

class MsgPacket;

// The sink's layout must be the client build's: its received-buffer
// operation sits one slot later than in the updater's build.
#if !defined(VRT_SINK_THREAD_START)
#error "VrtClient binds Marlisk: compile with the marlisk_headers target (VRT_SINK_THREAD_START)"
#endif

class VrtClient : public IVrtSinkEx, public IServerLink {
 public:
  VrtClient();
  ~VrtClient() override;
  VrtClient(const VrtClient&) = delete;
  VrtClient& operator=(const VrtClient&) = delete;

  // The thread that receives packets and the link-lost message; the caller
  // keeps it alive while the link can deliver.
  void SetNotifyThread(CWinThread* thread) override;

  // Closes what the link held, obtains a connection object from export 6
  // and sets it up (send limit 1500, this link as its sink, time-outs 10 s
  // connect, 30 s link, 5 s heartbeat, named server_link_connect,
  // server_link_broken and server_link_heartbeat at the settings point);
  // false when the library gives none.
  bool Create();
  // Closes what the link held, creates a connection, binds any local
  // address and port and connects synchronously (blocks until the handshake
  // succeeds, is refused or times out); true when connected. A failed
  // connect leaves an unconnected object until Close.
  bool Connect(const char* host, WORD port) override;
  // 0 when there is no connection or it is not connected; otherwise sends
  // the bytes as one message (tag 0) and returns the transport's result.
  int Send(const char* data, int len) override;
  // As Send; the receipt is set when the transport reports the message
  // acknowledged (acknowledgements come in the order the messages went).
  int SendWithReceipt(const char* data, int len, std::shared_ptr<SendReceipt>* receipt) override;
  // Destroys the connection object, connected or not. Closing a closed link
  // does nothing.
  void Close() override;

  // True while the link holds a connection object.
  bool HasConnection();

  // ---- transport callbacks (the transport's threads) ----
  void OnRecvTransBuff(ITransBuff* buffer) override;
  void OnLinkBroken() override;
  void OnTransBuffAcked(ITransBuff* buffer) override;
  void OnMsgAckedEx(const void* data, int len, int tag) override;

 private:
  // Create and Close without taking m_lock (the caller holds it).
  bool CreateUnderLock();
  void CloseUnderLock();
  // Posts message/packet to the receiving thread; deletes the packet when
  // there is no thread or the post fails.
  void Post(UINT message, MsgPacket* packet, LPARAM lParam);
  // One message of the connection acknowledged: the oldest receipt is set.
  void Acknowledged();

  IVrtEx* m_pVrt = nullptr;  // GUARDED_BY(m_sendLock): written with it held exclusively
  // The receiving thread, kept by id: its object may be freed while a
  // transport thread is about to post (a post to an ended thread fails and
  // frees the packet).
  std::atomic<DWORD> m_notifyThreadId{0};
  // Held by Create, Connect and Close; the *UnderLock steps run with it held.
  SectionLock m_lock;
  // Held shared by each Send, exclusively while the object is published or
  // destroyed.
  std::shared_mutex m_sendLock;
  // Messages are delivered while open; the loss is delivered while armed,
  // and disarms it.
  std::atomic<bool> m_bOpen{false};
  std::atomic<bool> m_bLossArmed{false};
  // Held across each send, so messages enter the transport in the order
  // their receipts are queued.
  std::mutex m_orderLock;
  std::mutex m_receiptLock;
  // One entry per message the connection took and has not acknowledged,
  // oldest first; null for a send without receipt. Emptied when the
  // connection goes, leaving its receipts unset.
  std::deque<std::shared_ptr<SendReceipt>> m_awaiting;  // GUARDED_BY(m_receiptLock)
};

// Installs VrtClient as the start-up's link factory (the client program does
// this once before its start-up runs).
void InstallVrtClientFactory();

// The secondary link's login, which the main window sends once when it
// starts and again on every reconnect: false without a host or with port 0,
// or when the link cannot connect; otherwise connects the link, sends
// command 6 with the body account, field separator, user id in decimal (the
// signed-in user's, from g_SelfInfo; sender the same account and the low 32
// bits of the id, no receiver) and returns true without waiting for an
// answer.
bool LoginSecondaryLink(IServerLink& link, const CString& host, WORD port);
