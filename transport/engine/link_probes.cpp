/*
 * Answers the peer's pings and keep-alives, sends this side's own, and turns replies into
 * round-trip results. Stamps carry the timing, while the sequence number ties a keep-alive reply
 * to its request.
 */
#include "transport/engine/link_probes.h"

#include <cstdlib>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/clock.h"
#include "transport/kit/debug_line.h"
#include "transport/kit/ref.h"

void CLinkProbes::OnPing(CVrtBuff* b) {
  if (b->GetNumber() == 0) {
    CRefPtr<CVrtBuff> reply(b->Copy());
    reply->SetNumber(1);
    reply->SetStamp(b->GetStamp());
    reply->destination = b->source;
    // Prefers the socket the request came in on, falling back to the connection's send socket.
    if (hooks_.udp != nullptr) hooks_.udp->Send(b->socket ? b->socket : engine_.GetSendSocket(), reply.get());
  } else {
    ping_.SetReply(VrtStampDistance(VrtClock16(), b->GetStamp()));
  }
}

void CLinkProbes::OnKeepAlive(CVrtBuff* b) {
  if (b->GetType() == vrtwire::kKeepAlive) {
    CRefPtr<CVrtBuff> reply(b->Copy());
    reply->SetType(vrtwire::kKeepAliveReply);
    reply->SetStamp(b->GetStamp());
    lastKeepAlive_ = VrtNow();
    engine_.SendToPeerLocked(reply.get());
    return;
  }
  // The counter already points past the latest request: after sending 7 it is 8, so reply 7 is
  // sampled and a late 6 is ignored.
  if (b->GetNumberLe() + 1 == seq_) {
    rtt_.OnSample(b->GetStamp());
    VrtDebugLine("on read echo time tick \n");
  }
}

void CLinkProbes::OnTick(DWORD now, int heartbeat) {
  // With heartbeat 1000, an elapsed 1000 ms sends nothing and 1001 does. Answering a peer's
  // request also restarts this interval.
  if (std::abs(VrtElapsed(now, lastKeepAlive_)) > heartbeat) {
    SendKeepAlive();
    lastKeepAlive_ = now;
  }
}

void CLinkProbes::SendKeepAlive() {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeKeepAlive(b.get(), seq_++, VrtClock16());
  engine_.SendToPeerLocked(b.get());
  lastKeepAlive_ = VrtNow();
}

bool CLinkProbes::PingHostConnected() { return engine_.IsConnected() != 0; }

void CLinkProbes::PingHostSendRequest(bool send) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodePing(b.get(), VrtClock16());
  if (send) {
    engine_.SendToPeer(b.get());
  } else {
    b->Finalize();
  }
}
