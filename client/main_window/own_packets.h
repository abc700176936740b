// The packets the signed-in user sends: packed with the own account and the
// own id (its low 32 bits) as sender and param -1, then handed to a link.
// Any thread; nothing here keeps state.
#pragma once

#include <string>

#include "platform/afx.h"

class IServerLink;

namespace own_packets {

// The packet as Send packs it; empty when it cannot be packed.
std::string Pack(WORD code, const char* body, int bodyLength, const CString& receiverAccount = CString(),
                 LONG receiverId = -1);

// Packs and sends one packet from the signed-in user; false when there is
// no link or the packet cannot be packed or sent.
bool Send(IServerLink* link, WORD code, const char* body, int bodyLength,
          const CString& receiverAccount = CString(), LONG receiverId = -1);
inline bool SendText(IServerLink* link, WORD code, const CString& body,
                     const CString& receiverAccount = CString(), LONG receiverId = -1) {
  return Send(link, code, body.GetString(), body.GetLength(), receiverAccount, receiverId);
}

}  // namespace own_packets
