/*
 * Turns local opens, closes, starts and stops of a channel into control messages and applies those
 * that arrive from the peer. An open or close queues a reset on both sides of the channel, marks
 * it pending and blocks in Send until OnAcked clears the mark, the connection ends or the message
 * cannot be sent. At the receiving end OnReceived queues the matching resets. Start and stop
 * return without waiting and change only the send side of the peer's channel.
 */
#include "transport/engine/channel_control.h"

#include <chrono>
#include <thread>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/check.h"

CChannelControl::CChannelControl(CVrtSocket& engine, const VrtSocketHooks& hooks) : engine_(engine), hooks_(hooks) {
  for (auto& p : pending_) p = 0;
}

// Also frees threads blocked in Send, which see the zero at their next 25 ms check.
void CChannelControl::ClearPending() {
  for (auto& p : pending_) p = 0;
}

void CChannelControl::Send(int command, int ch, DWORD value, bool wait) {
  unsigned char body[kVrtControlBodySize];
  VrtEncodeControl(body, static_cast<DWORD>(command), static_cast<DWORD>(ch), value);
  if (!engine_.SendMsg(kVrtTagControl, body, kVrtControlBodySize)) {
    if (wait) pending_[ch] = 0;
    return;
  }
  while (wait && engine_.IsConnected() && pending_[ch].load())
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

void CChannelControl::Open(int ch) {
  if (ch < 0 || ch >= 16 || pending_[ch].load()) return;
  engine_.SendChannel(ch).PushReset(0);
  engine_.RecvChannel(ch).PushReset(0);
  // Marked before sending: an acknowledgement that arrived ahead of the mark would clear nothing,
  // and Send would then wait until the connection ended.
  pending_[ch] = 1;
  hooks_.WakeWorker();
  Send(kVrtCtrlOpen, ch, 0, true);
}

void CChannelControl::Close(int ch) {
  if (ch < 0 || ch >= 16 || pending_[ch].load()) return;
  CChannel& send = engine_.SendChannel(ch);
  CChannel& recv = engine_.RecvChannel(ch);
  // Both ends move to the same base: from 1000 it becomes 41000, which travels as the message's
  // value. It is stored before the resets are pushed, so the worker finds it when it takes them.
  DWORD newBase = send.base.load() + 40000;
  send.resetBase = newBase;
  recv.resetBase = newBase;
  send.PushReset(1);
  recv.PushReset(1);
  pending_[ch] = 1;
  hooks_.WakeWorker();
  Send(kVrtCtrlClose, ch, newBase, true);
}

void CChannelControl::Start(int ch) {
  if (ch >= 0 && ch < 16) Send(kVrtCtrlStart, ch, 0, false);
}

void CChannelControl::Stop(int ch) {
  if (ch >= 0 && ch < 16) Send(kVrtCtrlStop, ch, 0, false);
}

void CChannelControl::OnReceived(const unsigned char* body, int len) {
  // A body of 25 bytes is the shortest accepted, which keeps the three loads below inside it.
  if (len <= 24) {
    VRT_CHECK(false, "VrtSocket");
    return;
  }
  DWORD command = vrtwire::LoadBe32(body);
  DWORD ch = vrtwire::LoadBe32(body + 4);
  DWORD value = vrtwire::LoadBe32(body + 8);
  // The index is unsigned here, so a -1 arrives as 4294967295 and is refused too.
  if (command >= kVrtCtrlOpen && command <= kVrtCtrlStart && ch > 15) {
    VRT_CHECK(false, "VrtSocket");
    return;
  }
  int c = static_cast<int>(ch);
  switch (command) {
    case kVrtCtrlFile:
      if (hooks_.fileSink != nullptr) hooks_.fileSink->OnFileCommand(body, len);
      break;
    case kVrtCtrlOpen:
      engine_.SendChannel(c).PushReset(0);
      engine_.RecvChannel(c).PushReset(0);
      if (hooks_.channelSink != nullptr) hooks_.channelSink->OnChannelState(c, 0);
      hooks_.WakeWorker();
      break;
    case kVrtCtrlClose:
      engine_.SendChannel(c).resetBase = value;
      engine_.RecvChannel(c).resetBase = value;
      engine_.SendChannel(c).PushReset(1);
      engine_.RecvChannel(c).PushReset(1);
      if (hooks_.channelSink != nullptr) hooks_.channelSink->OnChannelState(c, 1);
      hooks_.WakeWorker();
      break;
    case kVrtCtrlStop:
      engine_.SendChannel(c).peerStop = 1;
      if (hooks_.channelSink != nullptr) hooks_.channelSink->OnChannelStopped(c, 1);
      break;
    case kVrtCtrlStart:
      engine_.SendChannel(c).peerStop = 0;
      if (hooks_.channelSink != nullptr) hooks_.channelSink->OnChannelStopped(c, 0);
      break;
    default:
      break;
  }
}

void CChannelControl::OnAcked(const unsigned char* body, int len) {
  if (len <= 24) {
    VRT_CHECK(false, "VrtSocket");
    return;
  }
  DWORD command = vrtwire::LoadBe32(body);
  DWORD ch = vrtwire::LoadBe32(body + 4);
  // Other commands have no waiting sender, so their acknowledgements change nothing.
  if (command != kVrtCtrlOpen && command != kVrtCtrlClose) return;
  if (ch > 15) {
    VRT_CHECK(false, "VrtSocket");
    return;
  }
  pending_[ch] = 0;
}
