// The updater's link to the update server, as the download logic sees it.
//
// A link connects, sends the request and hands every received message to
// its receiving thread as the thread message WM_USER + type with the parsed
// UpdatePacket* in wParam (the receiver deletes it). A lost link posts
// WM_USER + MSG_USER_LINKLOST with an empty packet and lParam 1.
//
// UpdateLink holds that hand-over; a concrete link (the transport binding,
// or a test's fake) calls DeliverMessage and DeliverLinkBroken from its
// receive side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

class UpdatePacket;

class UpdateLink {
 public:
  virtual ~UpdateLink() = default;

  // Connects (port taken as 16 bits); true when connected.
  virtual bool Connect(const std::string& host, WORD port) = 0;
  // Sends bytes as one message; the transport's result, 0 when not connected.
  virtual int Send(const char* data, int length) = 0;
  // Closes the connection; safe to call when none is open.
  virtual void Close() = 0;
  // A mark of what the link has taken in so far: it moves whenever bytes
  // of a message come, also while the message is still incomplete, and
  // stays while nothing comes. Any thread. The base link has no measure of
  // its own: its mark never moves (only whole messages count then).
  virtual uint64_t ReceiveProgress() { return 0; }
  // The bytes the link has taken in since it connected: of whole messages
  // and of one still coming, so a large file's bytes count as they come.
  // Any thread. 0 from a link that cannot tell (the base link): then only
  // whole messages count.
  virtual uint64_t ReceivedBytes() { return 0; }

  // The thread that receives the packets (0: none; packets are dropped).
  void SetNotifyThread(DWORD threadId) { notify_thread_.store(threadId); }
  DWORD GetNotifyThread() const { return notify_thread_.load(); }

  // Parses one received message (its parts in order and the total) and
  // posts it; a message that does not parse, or that nobody receives, is
  // dropped.
  void DeliverMessage(const std::vector<std::string_view>& parts, int totalLength);
  // Posts an already parsed packet (the link keeps nothing).
  void DeliverPacket(UpdatePacket* packet);
  void DeliverLinkBroken();

 private:
  std::atomic<DWORD> notify_thread_{0};
};

// Connects and sends the request: false when the connection failed (nothing
// is sent); the send's result is not looked at.
bool ConnectAndRequest(UpdateLink& link, const std::string& host, int port);
