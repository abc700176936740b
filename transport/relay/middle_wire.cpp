/*
 * Encodes and decodes the relay control datagrams and derives the ids and keys they carry. Both
 * ends use the same functions, so each offset and byte order here must stay matched between an
 * encoder and its decoder. Login and notify share the control flag and are told apart by byte 58,
 * while probes and relayed datagrams have flags of their own. Decoders check the length before
 * reading and return false without touching the output.
 */
#include "transport/relay/middle_wire.h"

#include <arpa/inet.h>

#include <cstring>

#include "transport/vrt_settings.h"

namespace relaywire {

// Adds little-endian 16-bit words, an odd last byte counting as a low byte, and returns the
// complement of the folded sum. Bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, so the result is
// 0xFDFB.
WORD RelayChecksum(const unsigned char* p, int n) {
  DWORD sum = 0;
  int i = 0;
  for (; i + 1 < n; i += 2) sum += DWORD(p[i]) | DWORD(p[i + 1]) << 8;
  if (i < n) sum += DWORD(p[i]);
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The first fold can itself carry: 0x1FFFF becomes 0x10000, and only the second fold brings it
  // to 0x0001.
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

// The whole zero-padded field is summed, so both ends get the same id for a name whatever follows
// its terminator in memory. "ab" gives the word 0x6261 and the id 0x9D9E. Different names can
// share an id.
WORD RelayId(const char* name) {
  unsigned char field[kNameField] = {0};
  if (name != nullptr) std::memcpy(field, name, strnlen(name, kMaxName));
  return RelayChecksum(field, kNameField);
}

// The smaller id goes into the high half, so both ends compute the same value: 3 and 5 give
// 0x00030005 in either order.
DWORD RelayPairValue(WORD a, WORD b) {
  WORD lo = a < b ? a : b;
  WORD hi = a < b ? b : a;
  return DWORD(lo) << 16 | hi;
}

ULONGLONG ServerKey(const sockaddr_in& server) { return GetVrtTools()->AddrToKey(&server, 0); }

// The key is stored low byte first, unlike the big-endian fields beside it; LoadServerKey
// therefore starts from byte 7.
void StoreServerKey(unsigned char* p, ULONGLONG key) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(key >> (8 * i));
}

ULONGLONG LoadServerKey(const unsigned char* p) {
  ULONGLONG key = 0;
  for (int i = 7; i >= 0; --i) key = key << 8 | p[i];
  return key;
}

namespace {

unsigned char* PrepareControl(CVrtBuff* b, int size, unsigned char flags) {
  b->Prepare(size);
  unsigned char* d = b->Bytes();
  d[0] = flags;
  return d;
}

bool IsControl(const unsigned char* d, int len, int size) {
  // The length test must come first, since an empty datagram has no flag byte to read.
  return len >= size && (d[0] & vrtwire::kRelayControl) != 0;
}

}  // namespace

void EncodeProbe(CVrtBuff* b, const Probe& p) {
  unsigned char* d = PrepareControl(b, kProbeSize, vrtwire::kRelayProbe);
  // The send time takes bytes 5-8 and the key bytes 10-17; the time must come back unchanged for
  // the client to compute the round trip.
  vrtwire::StoreBe32(d + 5, p.sendTime);
  StoreServerKey(d + 10, p.serverKey);
}

bool DecodeProbe(const unsigned char* d, int len, Probe* out) {
  if (len < kProbeSize || (d[0] & vrtwire::kRelayProbe) == 0) return false;
  out->sendTime = vrtwire::LoadBe32(d + 5);
  out->serverKey = LoadServerKey(d + 10);
  return true;
}

void EncodeLogin(CVrtBuff* b, const Login& l) {
  unsigned char* d = PrepareControl(b, kLoginSize, vrtwire::kRelayControl);
  // Byte 58 is not written, yet DecodeLogin demands 0 there, so this depends on Prepare handing
  // over zeroed bytes.
  StoreServerKey(d + 10, l.serverKey);
  vrtwire::StoreBe32(d + 18, l.pairValue);
  vrtwire::StoreBe16(d + 22, l.ownId);
  vrtwire::StoreBe16(d + 24, l.peerId);
}

bool DecodeLogin(const unsigned char* d, int len, Login* out) {
  // Reading byte 58 after this length check requires kLoginSize to be at least 59.
  if (!IsControl(d, len, kLoginSize) || d[58] != 0) return false;
  out->serverKey = LoadServerKey(d + 10);
  out->pairValue = vrtwire::LoadBe32(d + 18);
  out->ownId = vrtwire::LoadBe16(d + 22);
  out->peerId = vrtwire::LoadBe16(d + 24);
  return true;
}

void EncodeNotify(CVrtBuff* b, const Notify& n) {
  unsigned char* d = PrepareControl(b, kNotifySize, vrtwire::kRelayControl);
  StoreServerKey(d + 10, n.serverKey);
  vrtwire::StoreBe32(d + 18, n.pairValue);
  vrtwire::StoreBe16(d + 22, n.ownId);
  vrtwire::StoreBe16(d + 24, n.peerId);
  // The two 16-byte addresses fill 26-41 and 42-57, which puts the marker right behind them at 58.
  vrtwire::EncodeSockAddr(d + 26, n.self);
  vrtwire::EncodeSockAddr(d + 42, n.peer);
  d[58] = 1;
}

bool DecodeNotify(const unsigned char* d, int len, Notify* out) {
  if (!IsControl(d, len, kNotifySize) || d[58] == 0) return false;
  out->serverKey = LoadServerKey(d + 10);
  out->pairValue = vrtwire::LoadBe32(d + 18);
  out->ownId = vrtwire::LoadBe16(d + 22);
  out->peerId = vrtwire::LoadBe16(d + 24);
  out->self = vrtwire::DecodeSockAddr(d + 26);
  out->peer = vrtwire::DecodeSockAddr(d + 42);
  return true;
}

bool DecodeRelayed(const unsigned char* d, int len, sockaddr_in* dest, DWORD* pairValue) {
  if (len < kRelayedMinSize || (d[0] & vrtwire::kRelayExt) == 0) return false;
  std::memset(dest, 0, sizeof(*dest));
  dest->sin_family = AF_INET;
  // Address and port are copied without swapping because sockaddr_in holds them in network order
  // as well: port bytes 1F 90 mean 8080.
  std::memcpy(&dest->sin_addr.s_addr, d + 10, 4);
  std::memcpy(&dest->sin_port, d + 14, 2);
  *pairValue = vrtwire::LoadBe32(d + 16);
  return true;
}

bool ForbiddenDestination(const sockaddr_in& addr) {
  // The range tests below look at the leading bits and need host order; the port is only compared
  // with 0, which is the same in either order.
  DWORD ip = ntohl(addr.sin_addr.s_addr);
  if (addr.sin_port == 0) return true;
  if ((ip >> 24) == 0 || ip == 0xFFFFFFFFu) return true;  // 0.0.0.0/8, broadcast
  // A first byte of 224 (0xE0) gives 0xE and is refused, as is everything above it; 223 (0xDF)
  // gives 0xD and passes.
  if ((ip >> 28) >= 0xE) return true;  // multicast 224/4 and class E 240/4
  return false;
}

}  // namespace relaywire
