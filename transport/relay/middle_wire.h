// Byte layouts of the relay ("middle") protocol. Shared with peers and
// servers in service: every offset below is binding. Multi-byte fields after
// the header are in network byte order; every byte not named is zero.
//
//   kind              byte 0   length
//   Probe             0x02     18   5-8 sender's clock at sending (MSB first)
//                                   10-17 relay server key of the target
//   Relay login       0x04     59   10-17 relay server key; 18-21 pair value;
//                                   22-23 own id; 24-25 peer id; 58 = 0
//   Relay notify      0x04     59   10-17 copied from the login; 18-21 the
//                                   receiver's pair value; 22-23 its own id;
//                                   24-25 the peer's own id; 26-41 receiver's
//                                   address as the server saw it; 42-57 the
//                                   peer's address; 58 = 1
//   Relayed datagram  | 0x08   n+10 10-13 destination IPv4, 14-15 destination
//                                   port (as a sockaddr_in holds them),
//                                   16-19 sender's relay pair value, then the
//                                   datagram's bytes from offset 10 on
//
// Relay server key: eight bytes 00 00, port, IPv4 address (network order) -
// the little-endian image of CVrtTools::AddrToKey(server, 0).
//
// Relay id of a name: the transport's 16-bit checksum (RFC 1071 over
// little-endian words, complemented) of the name copied into a zero-filled
// 50-byte field. The pair value of two names is (smaller id << 16) | larger
// id, so both sides compute the same value.
#pragma once

#include <netinet/in.h>

#include "transport/engine/vrt_buff.h"

namespace relaywire {

constexpr int kProbeSize = 18;
constexpr int kLoginSize = 59;
constexpr int kNotifySize = 59;
constexpr int kRelayedMinSize = vrtwire::kHeaderSize + vrtwire::kRelayExtSize;
constexpr int kNameField = 50;
constexpr int kMaxName = 49;

// The checksum of the header over any run of bytes: pairs added as 16-bit
// words (first byte low), an odd last byte alone, folded twice, complemented.
WORD RelayChecksum(const unsigned char* p, int n);
WORD RelayId(const char* name);
DWORD RelayPairValue(WORD a, WORD b);

ULONGLONG ServerKey(const sockaddr_in& server);
void StoreServerKey(unsigned char* p, ULONGLONG key);
ULONGLONG LoadServerKey(const unsigned char* p);

struct Probe {
  ULONGLONG serverKey = 0;
  DWORD sendTime = 0;
};
void EncodeProbe(CVrtBuff* b, const Probe& p);
bool DecodeProbe(const unsigned char* d, int len, Probe* out);

struct Login {
  ULONGLONG serverKey = 0;
  DWORD pairValue = 0;
  WORD ownId = 0;
  WORD peerId = 0;
};
void EncodeLogin(CVrtBuff* b, const Login& l);
// Relay control with byte 58 = 0.
bool DecodeLogin(const unsigned char* d, int len, Login* out);

struct Notify {
  ULONGLONG serverKey = 0;
  DWORD pairValue = 0;
  WORD ownId = 0;
  WORD peerId = 0;
  sockaddr_in self{};
  sockaddr_in peer{};
};
void EncodeNotify(CVrtBuff* b, const Notify& n);
// Relay control with byte 58 nonzero.
bool DecodeNotify(const unsigned char* d, int len, Notify* out);

// The destination and pair value of a relayed datagram; false when it is
// shorter than header and extension.
bool DecodeRelayed(const unsigned char* d, int len, sockaddr_in* dest, DWORD* pairValue);

// Addresses a relay never sends to: 0.0.0.0/8, the limited broadcast
// 255.255.255.255, multicast (224.0.0.0/4), class E, and port 0.
bool ForbiddenDestination(const sockaddr_in& addr);

}  // namespace relaywire
