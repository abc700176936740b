/*
 * Runs one connection over UDP: a four-step handshake, the dispatch of incoming datagrams to
 * channels, probes and hooks, the sending of one scheduled segment per SendNext call, and a timer
 * for resends, statistics and the link time-out. state_ steers it, and segments are sent and
 * accepted only while it is connected. Outgoing data goes from SendOnChannel into the scheduler's
 * queues and leaves through SendNextLocked; queued events and segments reach the user's sinks
 * through DispatchEvent. lock_ is recursive, so a method that holds it can call others that take
 * it.
 */
#include "transport/engine/vrt_socket.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>

#include "transport/engine/datagram.h"
#include "transport/engine/udp.h"
#include "transport/kit/check.h"
#include "transport/kit/debug_line.h"
#include "transport/kit/clock.h"
#include "transport/kit/fifo.h"
#include "transport/kit/memory.h"
#include "transport/kit/ref.h"

namespace {

bool SameAddr(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Shared by all engines of the process; its only effect is when a debug line
// is printed.
std::atomic<unsigned> g_tickCounter{0};

}  // namespace

// out must hold kVrtControlBodySize bytes. The three fields go in most significant byte first, so
// channel 3 is stored as 0, 0, 0, 3 at offset 4; the rest stays zero.
void VrtEncodeControl(unsigned char* out, DWORD command, DWORD channel, DWORD value) {
  std::memset(out, 0, kVrtControlBodySize);
  vrtwire::StoreBe32(out, command);
  vrtwire::StoreBe32(out + 4, channel);
  vrtwire::StoreBe32(out + 8, value);
}

// ---------------------------------------------------------------------------
// Construction and control.
CVrtSocket::CVrtSocket()
    : channels_(*this, hooks_, options_, info_, rtt_, window_, sched_, events_, roomEvent_),
      probes_(*this, hooks_, rtt_),
      sched_(*this, hooks_, options_, window_, state_),
      out_(hooks_, sched_.Meter()),
      control_(*this, hooks_),
      msgStream_(hooks_, control_),
      events_(hooks_, state_) {
  InitVrtOptions(&options_);
  window_.Bind(&options_, &info_, &rtt_);
  timeouts_.Load();
  Init();
  ResetLocked();
}

CVrtSocket::~CVrtSocket() { sched_.ClearQueues(); }

void CVrtSocket::Init() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  channels_.Init();
  int limit = 100 * VrtSegmentSize(options_);
  sched_.SetAllLimits(limit);
  ResetChannels();
  InitVrtOptions(&options_);
  // The options are back at their defaults here, so the limit of 100 segments is worked out again
  // from the segment size now in force.
  limit = 100 * VrtSegmentSize(options_);
  sched_.SetAllLimits(limit);
}

void CVrtSocket::SetTimeouts(int connect_s, int link_s, float heartbeat_s) {
  timeouts_.Set(connect_s, link_s, heartbeat_s);
}

void CVrtSocket::SetConnectionNumber(int n) {
  // Zero stands for no number: OnRecv drops relayed datagrams while it is zero.
  VRT_CHECK(n != 0, "VrtSocket");
  out_.SetConnectionNumber(n);
}

VrtOptions* CVrtSocket::GetOptions() {
  VRT_CHECK(hooks_.owner != nullptr, "VrtSocket");
  return &options_;
}

CVrtInfo* CVrtSocket::GetInfo() {
  VRT_CHECK(hooks_.owner != nullptr, "VrtSocket");
  return &info_;
}

sockaddr_in CVrtSocket::GetPeerAddr() { return addrs_.Peer(); }

sockaddr_in CVrtSocket::GetMappedAddr() { return addrs_.Mapped(); }

void CVrtSocket::Reset() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  ResetLocked();
}

// Caller holds lock_. This leaves the engine idle with its addresses cleared, so a handshake step
// that calls it must set state, peer and mapped address afterwards. initiator_ is left alone,
// which lets the asking side reset on step 2 and still take step 4.
void CVrtSocket::ResetLocked() {
  state_ = kVrtIdle;
  sched_.ClearOutgoing();
  sched_.QueueOf(-1).Clear();
  ResetChannels();
  info_.Reset();
  rtt_.Reset();
  window_.FullReset();
  ticks_ = idleTicks_ = 0;
  // Starting 300 ms back shortens the first interval: with a small round trip the first window
  // tick can come just over 200 ms after the reset instead of 500.
  DWORD past = VrtNow() - 300;
  lastWindowTick_ = past;
  probes_.Reset(past);
  connectStart_ = 0;
  closing_ = connecting_ = failed_ = 0;
  sched_.ResetCounters();
  events_.Reset(past);
  msgStream_.ClearMalformed();
  control_.ClearPending();
  RebuildRoundRobin();
  msgStream_.Restart();
  roomEvent_.Reset();
  addrs_.Clear();
}

void CVrtSocket::NoteHeard() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  idleTicks_ = 0;
}

void CVrtSocket::Close() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Ends the loop in Connect at its next check, even when there is no connection to close.
  stopRequested_ = 1;
  if (state_ == kVrtConnected) {
    // Stops SendNextLocked from sending further segments. No close event is posted on this path,
    // since the user asked for the close.
    closing_ = 1;
    SendReset(4, true);
    state_ = kVrtClosed;
    // Wakes callers in SendBlock and Wait; SendBlock then sees the closed state and gives up.
    roomEvent_.Set();
  }
}

bool CVrtSocket::Expire() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_.load() != kVrtConnected) return false;
  SendReset(4, true);
  info_.UpdateRates();
  failed_ = 1;
  initiator_ = 0;
  // PostClose does nothing unless the state is still connected, so it must run before the state is
  // set below.
  events_.PostClose();
  // Needed for the cases in which PostClose returns early, with no receiver or with a close
  // already queued.
  state_ = kVrtClosed;
  return true;
}

bool CVrtSocket::IsOwnAddress(const sockaddr_in& target) {
  if (hooks_.owner == nullptr) return false;
  sockaddr_in local{};
  hooks_.owner->GetLocalAddr(&local);
  IVrtTools* tools = GetVrtTools();
  ULONGLONG key = tools->AddrToKey(&target, 0);
  if (key == tools->AddrToKey(&local, 0)) return true;
  // The loopback address with our own port is this socket too: bound to port 9000, loopback port
  // 9000 is refused as a target while 9001 is not.
  local.sin_addr.s_addr = inet_addr("127.0.0.1");
  return key == tools->AddrToKey(&local, 0);
}

int CVrtSocket::Connect(const char* host, int port) {
  state_ = kVrtIdle;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return 0;
  sockaddr_in target{};
  std::memcpy(&target, result->ai_addr, sizeof(target));
  freeaddrinfo(result);
  // The lookup was made without a service name, so the port has to be filled in here.
  target.sin_port = htons(static_cast<uint16_t>(port));
  target = VrtNormalizeAddr(target);
  if (IsOwnAddress(target)) return 0;
  peerKey_ = GetVrtTools()->AddrToKey(&target, 0);
  // Makes the first SendConnectRequest below record the target and the start time; later ones
  // count as repeats.
  connecting_ = 0;
  stopRequested_ = 0;
  // A signal left from an earlier attempt would cut the first wait short.
  connectEvent_.Reset();
  DWORD start = VrtNow();
  while (!stopRequested_.load() && static_cast<DWORD>(VrtNow() - start) < static_cast<DWORD>(timeouts_.connect)) {
    SendConnectRequest(&target);
    // Sets the pace of the repeats at up to 100 ms, while a refusal or a finished handshake wakes
    // the loop at once.
    connectEvent_.Wait(100);
    int s = state_.load();
    // Failures inside SendConnectRequest are seen here through failed_, not through its return
    // value. Reset then leaves the engine idle for another attempt.
    if (s == kVrtRefused || failed_.load()) {
      Reset();
      return 0;
    }
    if (s == kVrtConnected) return 1;
  }
  return state_.load() == kVrtConnected ? 1 : 0;
}

// Sends the next request or repeats the last one. Returns 0 when the attempt has timed out and 1
// otherwise, also for a target that is this engine itself, which is reported by failed_ and a
// result event.
int CVrtSocket::SendConnectRequest(const sockaddr_in* target) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  DWORD now = VrtNow();
  if (!connecting_) {
    addrs_.SetConnectTarget(VrtNormalizeAddr(*target));
    failed_ = 0;
    connecting_ = 1;
    connectStart_ = now;
  } else if (VrtElapsed(now, connectStart_) > timeouts_.connect) {
    // Before any answer has come the state is still idle, and PostResult drops results while idle,
    // so the state must move first.
    state_ = kVrtClosed;
    events_.PostResult(*target, kVrtResultTimeout, nullptr, 0);
    failed_ = 1;
    connecting_ = 0;
    initiator_ = 0;
    return 0;
  }
  if (IsOwnAddress(*target)) {
    failed_ = 1;
    // Set before PostResult for the same reason as in the time-out case.
    state_ = kVrtClosed;
    events_.PostResult(*target, kVrtResultSelf, nullptr, 0);
    return 1;
  }
  int s = state_.load();
  if (s == kVrtConnected) return 1;
  // Step 1 is repeated until the peer's step 2 moves the state to connecting; from then on step 3
  // is repeated until step 4 arrives.
  int step = s == kVrtConnecting ? 3 : 1;
  initiator_ = 1;
  SendHandshake(*target, out_.Socket(), step, 0, VrtClock16(), lastAnswerStamp_, true, s == kVrtConnecting ? 1 : 0);
  return 1;
}

void CVrtSocket::SendHandshake(const sockaddr_in& to, CSubUdp* via, int step, int accept, WORD stamp,
                               WORD answerStamp, bool withData, int senderState) {
  vrtwire::Handshake h;
  h.step = step;
  h.seen = to;
  h.accept = accept;
  // Window and file mode travel from the asking side only, in its steps 1 and 3; the other side
  // takes them over from step 3.
  if (step == 1 || step == 3) {
    h.window = VrtOptionGet(options_.window);
    h.fileMode = fileMode_.load();
    h.senderState = senderState;
  }
  if (step == 2 || step == 3) h.answerStamp = answerStamp;
  if (withData && hooks_.owner != nullptr && step != 2) {
    h.data = static_cast<const unsigned char*>(hooks_.owner->GetConnectDataPtr());
    h.dataLen = hooks_.owner->GetConnectDataLen();
    // Keeps a length from going out without data when the owner has none.
    if (h.data == nullptr) h.dataLen = 0;
  }
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeHandshake(b.get(), h);
  b->SetStamp(stamp);
  b->destination = to;
  if (via != nullptr) out_.SetSocket(via);
  SendDatagram(b.get());
}

void CVrtSocket::SendReset(int times, bool longForm) {
  sockaddr_in peer = GetPeerAddr();
  // Nothing here notices a lost reset, so several copies raise the chance that one arrives.
  for (int i = 0; i < times; ++i) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    vrtwire::EncodeReset(b.get(), longForm);
    b->destination = peer;
    SendDatagram(b.get());
  }
}

// The stamp is our own clock from step 3, which the peer sends back in step 4, so the distance is
// one round trip. Less than a millisecond counts as 1.
void CVrtSocket::StartRtt(WORD stamp) {
  int d = VrtStampDistance(VrtClock16(), stamp);
  if (d < 1) d = 1;
  rtt_.Init(d);
}

// ---------------------------------------------------------------------------
// Events.
bool CVrtSocket::HasSendWork() { return sched_.HasWork(); }

int CVrtSocket::RingsWithStorage() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return channels_.RingsWithStorage();
}

bool CVrtSocket::ReleaseIdleStorage() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return channels_.ReleaseIdleStorage();
}

void CVrtSocket::DispatchEvent(CVrtBuff* b, int direction) {
  int type = b->GetType();
  if (type == vrtwire::kEvent) {
    if (b->kind == 3) {
      if (hooks_.sink != nullptr)
        hooks_.sink->OnConnectResult(&b->source, b->state, b->GetPayloadSize() ? b->GetPayload() : nullptr,
                               b->GetPayloadSize());
      // A failed connect also closes the owner, after the sink has been told.
      if (b->state != 0) {
        failed_ = 1;
        if (hooks_.ownerClose != nullptr) hooks_.ownerClose->Close();
      }
      // Cleared after the callbacks, so PostResult queues no further result while the user is
      // still handling this one.
      events_.ResultDispatched();
    } else if (b->kind == 5) {
      if (hooks_.sink != nullptr) hooks_.sink->OnLinkBroken();
      if (hooks_.ownerClose != nullptr) hooks_.ownerClose->Close();
      events_.CloseDispatched();
    }
    return;
  }
  if (type == vrtwire::kMsg) {
    msgStream_.Feed(b, direction);
    return;
  }
  if (type != vrtwire::kData) return;
  int ch = b->GetChannelNibble();
  // Acknowledged data belongs to the sending side of the channel, received data to the receiving
  // side, and each has its own stop flag.
  CChannel& side = direction ? RecvChannel(ch) : SendChannel(ch);
  if (side.localStop.load()) return;
  const void* data = b->GetPayload();
  int len = b->GetPayloadSize();
  // In file mode channel 0 goes to the file sink and the other channels to the channel sink.
  // Without the matching sink the data is dropped; it does not fall through to the user's stream
  // sink.
  if (fileMode_.load()) {
    if (ch != 0) {
      if (hooks_.channelSink != nullptr) {
        if (direction)
          hooks_.channelSink->OnChannelData(ch, data, len);
        else
          hooks_.channelSink->OnChannelDataAcked(ch, data, len);
      }
    } else if (hooks_.fileSink != nullptr) {
      if (direction)
        hooks_.fileSink->OnFileData(data, len);
      else
        hooks_.fileSink->OnFileDataAcked(data, len);
    }
    return;
  }
  // With allToChannelSink set, channel 0 is reported like the others and OnStreamData is not
  // called.
  if (ch != 0 || VrtOptionGet(options_.allToChannelSink)) {
    if (hooks_.channelSink != nullptr) {
      if (direction)
        hooks_.channelSink->OnChannelData(ch, data, len);
      else
        hooks_.channelSink->OnChannelDataAcked(ch, data, len);
    }
  } else if (hooks_.sink != nullptr) {
    if (direction)
      hooks_.sink->OnStreamData(data, len);
    else
      hooks_.sink->OnStreamDataAcked(data, len);
  }
}

// ---------------------------------------------------------------------------
// Receive dispatcher.
void CVrtSocket::OnRecv(CVrtBuff* b) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int type = b->GetType();
  // Pings, relay and NAT datagrams are passed on before the state and peer checks below, so they
  // work without a connection and from other addresses.
  if (type == vrtwire::kPing) {
    probes_.OnPing(b);
    return;
  }
  unsigned char flags0 = b->Flags0();
  if (flags0 & (vrtwire::kRelayProbe | vrtwire::kRelayControl)) {
    if (hooks_.relay != nullptr) hooks_.relay->OnRecvDatagram(b);
    return;
  }
  if (flags0 & vrtwire::kP2pFlag) {
    if (hooks_.nat != nullptr) hooks_.nat->OnRecvDatagram(b);
    return;
  }
  bool relayedIn = false;
  DWORD extConn = 0;
  if (flags0 & vrtwire::kRelayExt) {
    if (b->GetSize() < vrtwire::kHeaderSize + vrtwire::kRelayExtSize) return;
    // The number lies inside the extension, so it has to be read before the extension is stripped.
    extConn = vrtwire::LoadBe32(b->Bytes() + 16);
    if (!vrtwire::StripRelayExtension(b)) return;
    relayedIn = true;
  }
  if (type == vrtwire::kHandshake) {
    HandleHandshake(b);
    return;
  }
  if (state_.load() != kVrtConnected) return;
  // While connected only the peer (directly or through its relay) is heard.
  if (relayedIn) {
    // A relayed datagram comes from the relay's address, so the connection number takes the place
    // of the address check.
    if (out_.ConnectionNumber() == 0 || extConn != static_cast<DWORD>(out_.ConnectionNumber())) return;
  } else if (!SameAddr(b->source, GetPeerAddr())) {
    return;
  }
  // Reached only by datagrams that passed the checks above, so strangers do not put off the link
  // time-out in OnTimer.
  idleTicks_ = 0;
  int ch = b->GetChannelNibble();
  vrtwire::AckView ack;
  switch (type) {
    case vrtwire::kKeepAlive:
    case vrtwire::kKeepAliveReply:
      probes_.OnKeepAlive(b);
      break;
    case vrtwire::kAck:
      if (!vrtwire::DecodeAck(b->Bytes(), b->GetSize(), &ack)) return;
      SendChannel(ch).OnAck(ack);
      ++info_.acksReceived;
      break;
    case vrtwire::kReset:
      // Brings the rates up to date before the close is posted.
      info_.UpdateRates();
      events_.PostClose();
      break;
    case vrtwire::kData: {
      CChannel& rc = RecvChannel(ch);
      rc.DrainResetQueue();
      if (rc.localStop.load()) return;
      // A data datagram may carry an acknowledgement behind its payload. It is split off and
      // handled first, and the size is cut back to the payload, or Accept would take the
      // acknowledgement bytes for data.
      if (b->HasFlag9(vrtwire::kPiggyback)) {
        int payloadEnd = 0;
        if (!vrtwire::SplitPiggyback(b->Bytes(), b->GetSize(), &payloadEnd, &ack)) return;
        ack.echo = false;
        b->SetSize(payloadEnd);
        b->SetFlag9(vrtwire::kPiggyback, false);
        SendChannel(ack.channel).OnAck(ack);
        ++info_.acksReceived;
        ++info_.piggybackReceived;
      }
      rc.Accept(b);
      break;
    }
    case vrtwire::kMsg:
      // Channel -1 is the message channel, whatever channel the datagram names.
      RecvChannel(-1).Accept(b);
      break;
    case vrtwire::kMsgAck:
      if (!vrtwire::DecodeAck(b->Bytes(), b->GetSize(), &ack)) return;
      SendChannel(-1).OnAck(ack);
      ++info_.acksReceived;
      break;
    case vrtwire::kSkipAck:
      SendChannel(ch).OnSkipAck(b->GetNumber());
      break;
    case vrtwire::kSkipRequest:
      RecvChannel(ch).OnSkipRequest(b->GetNumber());
      break;
    default:
      break;
  }
}

// The asking side sends steps 1 and 3 and takes 2 and 4; the other side does the reverse. Steps 1
// and 3 are repeated until answered, so the cases use the state to tell a first arrival from a
// repeat.
void CVrtSocket::HandleHandshake(CVrtBuff* b) {
  vrtwire::Handshake h;
  if (!vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &h)) return;
  const sockaddr_in src = VrtNormalizeAddr(b->source);
  const int s = state_.load();
  const bool fromPeer = SameAddr(src, GetPeerAddr());

  if (s == kVrtConnected) {
    // A new request from the connected peer means it has started over, and the old link is closed.
    // Early ones may be late repeats of the handshake just finished: with the default 5000 ms, one
    // after 3000 ms is ignored and one after 6000 ms closes.
    if (h.step == 1 && fromPeer &&
        VrtElapsed(VrtNow(), events_.LastResultTime()) > static_cast<int>(VrtTimeoutMs("transport_restart_grace", 5000))) {
      events_.PostClose();
    } else if (h.step == 3 && fromPeer && !initiator_.load()) {
      // The peer did not get our final step: answer its repeated step 3.
      SendHandshake(src, b->socket, 4, 1, b->GetStamp(), 0, true, 0);
    }
    return;
  }

  switch (h.step) {
    case 1: {
      if (initiator_.load()) return;
      // A request from another address does not take over a handshake.
      if (s == kVrtConnecting && !fromPeer) return;
      int next = s;
      // Only a first request is put to the sink; a repeat gets the same answer again without a
      // second question. Without a sink requests are accepted.
      if (s != kVrtRefused && s != kVrtConnecting) {
        int accept = hooks_.sink != nullptr ? hooks_.sink->OnConnectRequest(&src, h.data, h.dataLen) : 1;
        if (accept) {
          // Must come before the state and the peer address are set, because it clears both.
          ResetLocked();
          next = kVrtConnecting;
        } else {
          next = kVrtRefused;
        }
        state_ = next;
      }
      addrs_.SetPeer(src);
      if (b->socket != nullptr) out_.SetSocket(b->socket);
      fileMode_ = 0;
      // Returns the peer's stamp and adds our own clock, which comes back in step 3 and gives this
      // side its first round-trip time.
      SendHandshake(src, b->socket, 2, next == kVrtRefused ? 0 : 1, b->GetStamp(), VrtClock16(), false, 0);
      // Back to idle once the refusal is sent, so the next request is put to the sink afresh.
      if (next == kVrtRefused) state_ = kVrtIdle;
      break;
    }
    case 3: {
      if (initiator_.load()) return;
      if (s == kVrtConnecting && !fromPeer) return;
      if (b->socket != nullptr) out_.SetSocket(b->socket);
      if (s == kVrtConnecting) {
        closing_ = 0;
        // seen is the address the peer sent to, that is, this side as it looks from there.
        addrs_.SetMapped(h.seen);
        int window = h.window;
        // The peer's window is held between 8 and the size of the ring: a request for 4 becomes 8.
        if (window < 8) window = 8;
        if (window > CBuffMapLists::kSize) window = CBuffMapLists::kSize;
        VrtOptionSet(options_.window, window);
        ResetChannels();
        // From here on a repeated step 3 is answered in the connected branch above and does not
        // reset the channels again.
        state_ = kVrtConnected;
        fileMode_ = h.fileMode;
        events_.PostResult(src, kVrtResultOk, h.data, h.dataLen);
        // answerStamp is our clock from step 2, returned by the peer; a distance below 1 counts as
        // 1.
        int d = VrtStampDistance(VrtClock16(), h.answerStamp);
        rtt_.Init(d < 1 ? 1 : d);
      }
      SendHandshake(src, b->socket, 4, s == kVrtRefused ? 0 : 1, b->GetStamp(), 0, true, 0);
      break;
    }
    case 2: {
      // Only a side that asked for a connection takes an answer.
      if (!initiator_.load()) return;
      // A repeated step 2 gets step 3 again and nothing more; resetting now would throw away the
      // handshake in progress.
      if (s == kVrtConnecting) {
        lastAnswerStamp_ = h.answerStamp;
        SendHandshake(src, b->socket, 3, 0, VrtClock16(), h.answerStamp, true, 0);
        return;
      }
      if (!h.accept) {
        // Set before the event, so that Connect finds the refusal when it wakes.
        state_ = kVrtRefused;
        connectEvent_.Set();
        if (hooks_.sink != nullptr) hooks_.sink->OnConnectRefused(&src, h.data, h.dataLen);
        for (int i = 0; i < 3; ++i) {
          CRefPtr<CVrtBuff> r(NewVrtBuff());
          vrtwire::EncodeReset(r.get(), false);
          r->destination = src;
          SendDatagram(r.get());
        }
        return;
      }
      // An acceptance that arrives after a refusal is ignored.
      if (s == kVrtRefused) return;
      // ResetLocked clears connecting_ and connectStart_. Without putting them back, the next
      // SendConnectRequest would count as a new attempt and the connect time-out would start over.
      int keepRelayed = out_.IsRelayed();
      int keepConnecting = connecting_.load();
      DWORD keepStart = connectStart_;
      ResetLocked();
      out_.SetRelayed(keepRelayed);
      connecting_ = keepConnecting;
      connectStart_ = keepStart;
      state_ = kVrtConnecting;
      addrs_.SetMapped(h.seen);
      if (b->socket != nullptr) out_.SetSocket(b->socket);
      lastAnswerStamp_ = h.answerStamp;
      SendHandshake(src, b->socket, 3, 0, VrtClock16(), h.answerStamp, true, 0);
      break;
    }
    case 4: {
      if (!initiator_.load()) return;
      if (s == kVrtConnecting && h.accept) {
        if (b->socket != nullptr) out_.SetSocket(b->socket);
        closing_ = 0;
        addrs_.SetPeerAndMapped(src, h.seen);
        ResetChannels();
        // Set before the event, so Connect wakes to the connected state, and before PostResult,
        // which checks it.
        state_ = kVrtConnected;
        connectEvent_.Set();
        StartRtt(b->GetStamp());
        events_.PostResult(src, kVrtResultOk, h.data, h.dataLen);
      } else if (s == kVrtConnecting) {
        VRT_CHECK(false, "VrtSocket");
        ResetLocked();
      } else {
        // Outside the connecting state there is no handshake for step 4 to finish, so the engine
        // goes back to idle.
        ResetLocked();
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Sending.
int CVrtSocket::SendDatagram(CVrtBuff* b, bool fresh) { return out_.Send(b, fresh); }

int CVrtSocket::SendToPeer(CVrtBuff* b) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return SendToPeerLocked(b);
}

// Caller holds lock_. The destination in the buffer is overwritten with the peer, and the result 1
// means connected, not that the datagram went out.
int CVrtSocket::SendToPeerLocked(CVrtBuff* b, bool fresh) {
  if (state_.load() != kVrtConnected) return 0;
  b->destination = GetPeerAddr();
  SendDatagram(b, fresh);
  return 1;
}

// Queues data for the scheduler. Returns 0 when not connected, when either side has stopped the
// channel or when the arguments do not fit; a length of 0 succeeds and queues nothing.
int CVrtSocket::SendOnChannel(int ch, const void* data, int len, int type) {
  if (state_.load() != kVrtConnected) return 0;
  if (type == vrtwire::kData) {
    if (ch < 0 || ch > 15) return 0;
    if (SendChannel(ch).localStop.load() || SendChannel(ch).peerStop.load()) return 0;
  }
  if (len < 0 || (len > 0 && data == nullptr)) return 0;
  if (len == 0) return 1;
  // Messages share queue -1 whatever ch says, cut to channel 0's payload size, and the stop flags
  // do not hold them back.
  if (type == vrtwire::kMsg) return sched_.Write(-1, data, len, VrtChannelPayload(options_, 0));
  return sched_.Write(ch, data, len, VrtChannelPayload(options_, ch));
}

// Queues the data, then waits until the channel's queue is empty and its sent segments are
// drained, so earlier data on the channel is waited for too. With a time-out of 0 the data stays
// queued and 0 is returned, since nothing was confirmed.
int CVrtSocket::SendBlock(int ch, const void* data, int len, unsigned timeout_ms) {
  if (len == 0) return 1;
  if (!SendOnChannel(ch, data, len, vrtwire::kData)) return 0;
  if (timeout_ms == 0) return 0;
  unsigned used = 0;
  while (true) {
    {
      // Held for the check alone; the worker needs the lock to make the progress waited for.
      std::lock_guard<std::recursive_mutex> lock(lock_);
      if (sched_.QueueOf(ch).GetTotal() == 0 && SendChannel(ch).IsDrained()) return 1;
    }
    if (state_.load() != kVrtConnected) return 0;
    roomEvent_.Reset();
    // Waiting in short slices bounds the delay when a signal falls between the check above and the
    // reset of the event.
    if (!roomEvent_.Wait(25)) {
      // Only slices that run out are counted: a time-out of 60 ms gives up after the third, at 75.
      used += 25;
      if (used >= timeout_ms) return 0;
    }
  }
}

int CVrtSocket::SendMsg(int tag, const void* data, int len) {
  ITransBuff* buffer = GetTransBuff();
  if (buffer == nullptr) return 0;
  CTransBuff* tb = static_cast<CTransBuff*>(buffer);
  tb->SetTag(tag);
  if (!tb->Append(data, len)) {
    tb->Release();
    return 0;
  }
  int size = 0;
  const unsigned char* bytes = tb->Serialize(0, &size);
  int result = SendOnChannel(0, bytes, size, vrtwire::kMsg);
  // bytes come from this buffer, so it is released only after SendOnChannel has returned.
  tb->Release();
  return result;
}

int CVrtSocket::Wait(int ms) {
  // Forgets earlier signals, so only one that comes from here on ends the wait.
  roomEvent_.Reset();
  return roomEvent_.Wait(static_cast<DWORD>(ms));
}

// ---------------------------------------------------------------------------
// Scheduler.
void CVrtSocket::RebuildRoundRobin() { sched_.RebuildRoundRobin(); }

void CVrtSocket::Schedule() { sched_.Schedule(); }

int CVrtSocket::SendNext() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return SendNextLocked();
}

// Caller holds lock_. Sends at most one datagram and returns 1 for it; 0 means there was nothing
// to send or the engine is not connected or is closing.
int CVrtSocket::SendNextLocked() {
  if (state_.load() != kVrtConnected || closing_.load()) return 0;
  Schedule();
  while (CVrtBuff* seg = sched_.PopOutgoing()) {
    CRefPtr<CVrtBuff> held(seg);
    // The acknowledgement came while the segment waited its turn, so sending it would be wasted.
    if (seg->acknowledged) continue;
    if (seg->ownerChannel == nullptr) {
      VRT_CHECK(false, "VrtSocket");
      continue;
    }
    // The acknowledgement is added to a copy, so the original keeps its plain payload for a later
    // resend.
    CRefPtr<CVrtBuff> copy(seg->Copy());
    if (seg->GetType() == vrtwire::kData && seg->channel >= 0 && seg->channel < 16)
      RecvChannel(seg->channel).Piggyback(copy.get());
    SendDatagram(copy.get(), true);
    probes_.NoteSegmentSent();
    return 1;
  }
  return 0;
}

void CVrtSocket::OnSent(CVrtBuff* b) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // What went out was a copy; the channel keeps its records on the original segment.
  CVrtBuff* original = b->Original();
  if (original->ownerChannel == nullptr) {
    VRT_CHECK(false, "VrtSocket");
    return;
  }
  original->ownerChannel->OnSegmentSent(original);
}

// ---------------------------------------------------------------------------
// Timer.
void CVrtSocket::OnTimer() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The flag is taken before the state is looked at, so a mark seen without a connection does not
  // carry over to the next one.
  if (msgStream_.TakeMalformed() && state_.load() == kVrtConnected) {
    // A message that did not parse: the stream cannot be trusted any more.
    SendReset(4, true);
    failed_ = 1;
    initiator_ = 0;
    events_.PostClose();
  }
  int s = state_.load();
  // Also ends the tick when the close just above has moved the state to closed.
  if (s == kVrtIdle || s == kVrtClosed) return;
  const int tick = VrtTickMs();
  DWORD now = VrtNow();
  ++ticks_;
  ++idleTicks_;
  // Every ten seconds: with a tick of 25 ms, every 400th tick.
  if (ticks_ % (10000 / tick) == 0) RebuildRoundRobin();
  // Once a second, channels that carry nothing give their rings back.
  if (ticks_ % std::max(1000 / tick, 1) == 0 && ReleaseIdleStorage()) VrtNoteReleased();
  if (s == kVrtConnected) {
    LONGLONG srtt = rtt_.GetSrtt();
    // At most once per round trip and not more often than every 500 ms: a smoothed time of 200 ms
    // waits for 500, one of 800 for 800.
    if (VrtElapsed(now, lastWindowTick_) > (srtt > 500 ? srtt : 500)) {
      window_.Periodic();
      lastWindowTick_ = now;
    }
  }
  sched_.Meter().Update();
  int resendEvery = 50 / tick;
  if (resendEvery < 1) resendEvery = 1;
  // The flag asks for a resend check about every 50 ms: at a tick of 25 it is set on every second
  // call, at 50 on each.
  channels_.Tick(ticks_ % resendEvery == 0);
  // The limit is counted in ticks since the peer was last heard: a link time-out of 30000 ms at a
  // tick of 25 closes once more than 1200 have passed.
  if (idleTicks_ > timeouts_.link / tick && state_.load() == kVrtConnected) {
    info_.UpdateRates();
    // Failed before the close is posted, so its reader sees both.
    failed_ = 1;
    initiator_ = 0;
    events_.PostClose();
    // Left until after PostClose, which needs the connected state to post anything.
    state_ = kVrtClosed;
  }
  // Only the side that opened the connection sends heartbeats. The state is read again because the
  // time-out above may just have closed it.
  if (initiator_.load() && state_.load() == kVrtConnected) probes_.OnTick(now, timeouts_.heartbeat);
  info_.rttvar = static_cast<float>(rtt_.GetRttVar());
  info_.srtt = static_cast<float>(rtt_.GetSrtt());
  info_.minRtt = static_cast<float>(rtt_.GetMinRtt());
  info_.window = static_cast<float>(window_.window);
  // The sequence figures in the statistics describe channel 0 only.
  info_.sendBase = SendChannel(0).base.load();
  info_.sendEnd = SendChannel(0).windowEnd;
  info_.recvBase = RecvChannel(0).base.load();
  info_.recvEnd = RecvChannel(0).windowEnd;
  info_.nextSeq = SendChannel(0).nextSeq;
  info_.sendRingCount = SendChannel(0).SendRing().Count();
  info_.UpdateRates();
  // The counter is shared, so with several engines whichever makes the 256th tick prints, and only
  // if it is connected.
  if ((g_tickCounter.fetch_add(1) + 1) % 256 == 0 && state_.load() == kVrtConnected) {
    VrtDebugLine("vrt sockt ok - %d - %d - %d - %d\n", sched_.QueueOf(0).GetCount(), SendChannel(0).SendRing().Count(),
                SendChannel(0).AckedRing().Count(), static_cast<int>(rtt_.GetSrtt()));
  }
}

// ---------------------------------------------------------------------------
// Channel management.
int CVrtSocket::IsChannelSendBlocked(int ch) { return sched_.IsBlocked(ch); }

void CVrtSocket::WaitQueueRoom(int ch, int ms) { sched_.WaitRoom(ch, ms); }

// A channel out of range reports a limit of 1, not 0.
int CVrtSocket::GetChannelSendLimit(int ch) { return (ch < 0 || ch >= 16) ? 1 : sched_.Limit(ch); }

void CVrtSocket::SetChannelSendLimit(int ch, int bytes) {
  if (ch >= 0 && ch < 16) sched_.SetLimit(ch, bytes);
}

// out[0] gets the bytes still queued, out[1] those in the channel's send ring; a channel out of
// range gives zeros.
void CVrtSocket::GetBuffWindow(int ch, int out[2]) {
  if (out == nullptr) return;
  if (ch < 0 || ch >= 16) {
    out[0] = out[1] = 0;
    return;
  }
  out[0] = sched_.QueueOf(ch).GetTotal();
  out[1] = SendChannel(ch).SendRing().Bytes();
}

int CVrtSocket::GetSendQueueBytes(int ch) { return (ch < 0 || ch >= 16) ? 0 : sched_.QueueOf(ch).GetTotal(); }

void CVrtSocket::ClearSendQueue(int ch) {
  // Drops only what is still queued; segments already in the send ring stay.
  if (ch >= 0 && ch < 16) sched_.QueueOf(ch).Clear();
}

// Looks at the send channel but not at the queue in front of it, which SendBlock checks
// separately. A channel out of range counts as drained.
int CVrtSocket::IsChannelDrained(int ch) {
  if (ch < 0 || ch >= 16) return 1;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return SendChannel(ch).IsDrained();
}

void CVrtSocket::OpenChannel(int ch) { control_.Open(ch); }

void CVrtSocket::CloseChannel(int ch) { control_.Close(ch); }

void CVrtSocket::StartChannel(int ch) { control_.Start(ch); }

void CVrtSocket::StopChannel(int ch) { control_.Stop(ch); }

void CVrtSocket::SetAllChannelsStopped(int flag) {
  channels_.SetAllStopped(flag);
}

void CVrtSocket::GetChannelState(int ch, int* localStop, int* peerStop) {
  // A channel out of range leaves both outputs as they were, so the caller should set them
  // beforehand.
  if (ch < 0 || ch >= 16) return;
  if (localStop) *localStop = SendChannel(ch).localStop.load();
  if (peerStop) *peerStop = SendChannel(ch).peerStop.load();
}

void CVrtSocket::ResetChannels() { channels_.Reset(); }

// Drops pending data but leaves state, addresses and round-trip figures alone, unlike Reset, so
// the connection itself stays up.
void CVrtSocket::ClearQueues() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  sched_.ClearOutgoing();
  ResetChannels();
  sched_.QueueOf(-1).Clear();
}
