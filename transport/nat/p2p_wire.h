// Byte layouts of the NAT traversal datagrams exchanged between the clients
// and the rendezvous server. Shared with peers in service: every offset below
// is binding.
//
// Common layout (offsets from the start of the datagram):
//   0      0x01: channel 0, only the P2P control flag
//   1-2    header checksum (written when the datagram is finalised)
//   3-9    zero
//   10     command
//   11-26  source address slot: zero when sent; a receiver takes the address
//          the datagram came from instead of reading it
//   27-    pair key text, NUL-terminated (31-byte field, 32 in a Login)
//
// Commands:
//   100 Login    104 bytes  27-58 own key; 59-87 zero; 88-103 local address
//   107 Logout   >= 28      27- key to forget
//   108 Notify   91 bytes   27-57 receiver's key; 58-73 peer's public address;
//                           74-89 peer's local address; 90 same-NAT flag
//   109 Try      59 bytes   27-57 swapped key; 58 = 1
//   110 Confirm  59 bytes   27-57 swapped key; 58 = 1 first, 2 second
//
// Addresses are 16-byte sockaddr_in images (vrtwire::EncodeSockAddr).
// Every decoder checks the datagram's length before it reads, and a key is
// read with a bounded length: a 31-character key fills its field without a
// terminator and still reads as those 31 characters.
#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>

#include "transport/engine/vrt_buff.h"

namespace p2pwire {

constexpr unsigned char kCmdLogin = 100;
constexpr unsigned char kCmdLogout = 107;
constexpr unsigned char kCmdNotify = 108;
constexpr unsigned char kCmdTry = 109;
constexpr unsigned char kCmdConfirm = 110;

constexpr int kCommandOffset = 10;
constexpr int kSourceOffset = 11;
constexpr int kKeyOffset = 27;
constexpr int kKeyField = 31;       // Notify, Try, Confirm, Logout
constexpr int kLoginKeyField = 32;  // Login: 27-58
constexpr int kMaxKey = 31;
constexpr int kMaxName = 15;

constexpr int kLoginSize = 104;
constexpr int kLogoutMinSize = 28;
constexpr int kNotifySize = 91;
constexpr int kTrySize = 59;
constexpr int kConfirmSize = 59;
// Shortest datagram a client dispatches at all.
constexpr int kDispatchMinSize = 58;

// The command byte, or -1 when the datagram is too short to carry one.
int Command(const unsigned char* d, int len);

// The text at `offset`, at most `field` bytes and never past `len`; stops at
// the first NUL.
std::string ReadText(const unsigned char* d, int len, int offset, int field);
// The pair key at offset 27 (at most 31 characters).
inline std::string ReadKey(const unsigned char* d, int len) {
  return ReadText(d, len, kKeyOffset, kKeyField);
}

struct Login {
  std::string key;
  std::string extra;  // the NUL-terminated text at byte 58 (at most 14 chars)
  sockaddr_in local{};
};
void EncodeLogin(CVrtBuff* b, std::string_view key, const sockaddr_in& local);
bool DecodeLogin(const unsigned char* d, int len, Login* out);

struct Notify {
  std::string key;
  sockaddr_in peerPublic{};
  sockaddr_in peerLocal{};
  int sameNat = 0;
};
void EncodeNotify(CVrtBuff* b, const Notify& n);
bool DecodeNotify(const unsigned char* d, int len, Notify* out);

// Try (command 109) and Confirm (110): the swapped key and byte 58.
struct Answer {
  int command = 0;
  std::string key;
  int value = 0;
};
void EncodeAnswer(CVrtBuff* b, int command, std::string_view key, int value);
bool DecodeAnswer(const unsigned char* d, int len, Answer* out);

bool DecodeLogout(const unsigned char* d, int len, std::string* key);

// Port spray step i for a peer port held in network order: the two port
// bytes read as a little-endian number, increased by i (the port's
// high-order byte grows by i, carrying into the low-order byte).
// Returns the new port, in network order.
WORD SprayPortHighStep(WORD netPort, int i);
// The port plus i (mod 2^16), in network order.
WORD SprayPortLowStep(WORD netPort, int i);

}  // namespace p2pwire
