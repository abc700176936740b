// CChannelControl: the control messages of the 16 data channels (open,
// close, stop, start, and the file command), sent and received on the
// message channel with the control tag. Opening and closing wait for the
// peer's acknowledgement of their message; ctrlPending marks a channel
// whose command is still unacknowledged.
//
// The senders run on user threads and block them (25 ms steps); the
// receivers run on the owner's event thread, which delivers the
// acknowledgements the senders wait for. The channels' shared state they
// touch is atomic or goes through the channels' reset queues, which the
// worker applies.
#pragma once

#include <atomic>

#include "platform/types.h"
#include "transport/engine/vrt_hooks.h"

class CVrtSocket;

class CChannelControl {
 public:
  CChannelControl(CVrtSocket& engine, const VrtSocketHooks& hooks);
  CChannelControl(const CChannelControl&) = delete;
  CChannelControl& operator=(const CChannelControl&) = delete;

  void Open(int ch);
  void Close(int ch);
  void Start(int ch);
  void Stop(int ch);
  // A control message received from the peer, and one of ours the peer
  // acknowledged (the message's single part).
  void OnReceived(const unsigned char* body, int len);
  void OnAcked(const unsigned char* body, int len);
  // Forgets every pending command (engine reset).
  void ClearPending();

 private:
  void Send(int command, int ch, DWORD value, bool wait);

  CVrtSocket& engine_;
  const VrtSocketHooks& hooks_;
  std::atomic<int> pending_[16];
};
