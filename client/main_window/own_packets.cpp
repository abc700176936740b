/*
 * Builds one wire packet in a string and hands it to the link in a single call; an empty string
 * between the two steps means packing failed, and nothing is sent.
 */
#include "client/main_window/own_packets.h"

#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "protocol/msg_packet.h"
#include "protocol/user_id.h"

namespace own_packets {

bool Send(IServerLink* link, WORD code, const char* body, int bodyLength, const CString& receiverAccount,
          LONG receiverId) {
  if (link == nullptr) return false;
  const std::string wire = Pack(code, body, bodyLength, receiverAccount, receiverId);
  return !wire.empty() && link->Send(wire.data(), static_cast<int>(wire.size())) != 0;
}

std::string Pack(WORD code, const char* body, int bodyLength, const CString& receiverAccount, LONG receiverId) {
  // Null is refused even with length 0; an empty CString passes, as its GetString is not null.
  if (body == nullptr) return std::string();
  PacketArgs args;
  args.command = code;
  // Points at the parameter itself, so args is valid only during this call.
  args.body = &body;
  args.bodyLength = bodyLength;
  args.fromAccount = g_SelfInfo.account.GetString();
  args.fromAccountLength = g_SelfInfo.account.GetLength();
  args.fromUserId = user_id::ToHeader(g_SelfInfo.userId);
  args.param = -1;
  args.toAccount = receiverAccount.GetString();
  args.toAccountLength = receiverAccount.GetLength();
  args.toUserId = receiverId;
  MsgPacket packet;
  if (packet.Pack(args) != 1) return std::string();
  // Copied by length, so zero bytes in a picture body do not cut it short.
  return std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
}

}  // namespace own_packets
