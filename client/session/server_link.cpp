/*
 * Makes server links through one process-wide factory and holds the helpers that callers put
 * around a link. The factory sits in a locked holder that both the setter and the maker go
 * through. The other functions keep no state.
 */
#include "client/session/server_link.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/session/section_lock.h"
#include "protocol/msg_packet.h"

namespace {

struct FactoryHolder {
  SectionLock lock;
  ServerLinkFactory factory;  // GUARDED_BY(lock)
};

// Built on first use, so a factory can be installed even while other static objects are still
// being constructed.
FactoryHolder& Holder() {
  static FactoryHolder holder;
  return holder;
}

}  // namespace

void SetServerLinkFactory(ServerLinkFactory factory) {
  SectionGuard guard(Holder().lock);
  Holder().factory = std::move(factory);
}

std::unique_ptr<IServerLink> CreateServerLink() {
  ServerLinkFactory factory;
  {
    // Only the copy is made under the lock. SectionLock is not recursive, so a factory that itself
    // came back to these functions would deadlock if called with it held.
    SectionGuard guard(Holder().lock);
    factory = Holder().factory;
  }
  return factory ? factory() : nullptr;
}

// Reading stops at the first non-digit, so "80x" gives 80; a number too large for strtoull
// saturates and gives 65535.
WORD PortFromText(const CString& text) {
  const unsigned long long value = std::strtoull(text.GetString(), nullptr, 10);
  return static_cast<WORD>(value & 0xFFFF);
}

bool SendAnonymousPacket(IServerLink& link, WORD command, const CString& body) {
  const char* data = body.GetString();
  PacketArgs args;
  // args.body points at the local pointer, so data and body must outlive Pack.
  args.command = command;
  args.body = &data;
  args.bodyLength = body.GetLength();
  args.fromAccount = "";
  args.fromAccountLength = 0;
  args.fromUserId = -1;
  args.toUserId = -1;
  MsgPacket packet;
  if (packet.Pack(args) != 1) return false;
  return link.Send(packet.GetBuffer(), packet.GetLength()) != 0;
}

bool ReceivedSenderFits(const char* link, UINT code, const MsgPacket& packet, const CString& ownAccount,
                        LONG ownHeaderId) {
  const CString account = packet.GetFromAccount();
  const std::string from = account.str();
  const std::string own = ownAccount.str();
  if (protocol::HeaderFitsCode(static_cast<uint16_t>(code), {from, packet.GetFromUserId()}, {own, ownHeaderId})) {
    return true;
  }
  const std::string dropped =
      protocol::DroppedPacketText(static_cast<uint16_t>(code), from, packet.GetFromUserId());
  std::fprintf(stderr, "%s: %s dropped: only the server sends it\n", link, dropped.c_str());
  return false;
}
