/*
 * Chooses the direct or the relayed way for each outgoing datagram and hands it to the UDP hook,
 * giving 0 when there is no hook. The meter counts the size before any relay extension is added.
 */
#include "transport/engine/datagram_out.h"

#include "transport/engine/datagram.h"
#include "transport/kit/check.h"

int CDatagramOut::Send(CVrtBuff* b, bool fresh) {
  meter_.Add(static_cast<DWORD>(b->GetSize()));
  sockaddr_in server{}, peer{};
  CVrtBuff* copy = nullptr;
  if (connNumber_ != 0 && hooks_.relay != nullptr &&
      hooks_.relay->GetRoute(static_cast<DWORD>(connNumber_), &server, &peer)) {
    relayed_ = 1;
    VRT_CHECK(b->GetSize() < vrtwire::kRelayLimit, "VrtSocket");
    copy = vrtwire::CopyWithRelayExtension(b, peer, static_cast<DWORD>(connNumber_));
    copy->destination = server;
  } else if (fresh) {
    // A copy made for this one sending: it can be finalised as it is.
    copy = b;
    // Balances the Release below, so the caller's own reference survives.
    copy->AddRef();
  } else {
    copy = b->Copy();
  }
  int result = hooks_.udp != nullptr ? hooks_.udp->Send(socket_, copy) : 0;
  copy->Release();
  return result;
}
