/*
 * Converts handshakes, acknowledgements and small control datagrams between plain structs and wire
 * bytes, and edits finished segments by adding or removing a trailing acknowledgement or a relay
 * extension. The decoders that check lengths fill their output only after the tests have passed,
 * so a false result leaves it untouched. Decoded data and bitmap pointers refer into the caller's
 * datagram, which must outlive them.
 */
#include "transport/engine/datagram.h"

#include <cstring>

namespace vrtwire {

void EncodeHandshake(CVrtBuff* b, const Handshake& h) {
  int dataLen = (h.step == 2 || h.data == nullptr) ? 0 : h.dataLen;
  int size = kHandshakeDataOffset + dataLen;
  if (size < kHandshakeMinSize) size = kHandshakeMinSize;
  b->Prepare(size);
  unsigned char* d = b->Bytes();
  b->SetType(kHandshake);
  b->SetNumber(static_cast<DWORD>(h.step));
  EncodeSockAddr(d + 10, h.seen);
  StoreBe16(d + 26, static_cast<WORD>(h.window));
  StoreLe16(d + 28, h.answerStamp);
  // Accept 1, file mode 1 and state 5 pack as 1 + 2 + 20 = 23; the decoder gets the state back as
  // 23 >> 2 = 5.
  d[30] = static_cast<unsigned char>((h.accept & 1) | ((h.fileMode & 1) << 1) | ((h.senderState & 0x3F) << 2));
  if (h.step == 4)
    StoreLe32(d + 31, static_cast<DWORD>(dataLen));
  else
    StoreBe32(d + 31, static_cast<DWORD>(dataLen));
  if (dataLen > 0) std::memcpy(d + kHandshakeDataOffset, h.data, dataLen);
}

bool DecodeHandshake(const unsigned char* d, int len, Handshake* out) {
  if (len < kHandshakeDataOffset) return false;
  if ((d[9] & 0x0F) != kHandshake) return false;
  Handshake h;
  h.step = static_cast<int>(LoadBe32(d + 5));
  if (h.step < 1 || h.step > 4) return false;
  h.seen = DecodeSockAddr(d + 10);
  h.window = LoadBe16(d + 26);
  h.answerStamp = LoadLe16(d + 28);
  h.accept = d[30] & 1;
  h.fileMode = (d[30] >> 1) & 1;
  h.senderState = d[30] >> 2;
  DWORD dataLen = 0;
  if (h.step == 4)
    dataLen = LoadLe32(d + 31);
  else if (h.step != 2)
    dataLen = LoadBe32(d + 31);
  // The length test at the top guarantees len >= 35, so the subtraction can't go negative.
  // Comparing unsigned also refuses huge values before the cast to int; a 40-byte datagram admits
  // at most 5 data bytes.
  if (dataLen > static_cast<DWORD>(len - kHandshakeDataOffset)) return false;
  h.dataLen = static_cast<int>(dataLen);
  h.data = h.dataLen > 0 ? d + kHandshakeDataOffset : nullptr;
  *out = h;
  return true;
}

namespace {
bool DecodeAckAt(const unsigned char* d, int len, AckView* out) {
  if (len < kHeaderSize) return false;
  AckView a;
  a.type = d[9] & 0x0F;
  a.channel = d[0] >> 4;
  a.base = LoadBe32(d + 5);
  a.echo = (d[9] & kEchoFlag) != 0;
  a.stamp = LoadBe16(d + 3);
  if ((d[9] & kNoBitmap) == 0) {
    if (len < kHeaderSize + 1) return false;
    int n = d[10];
    if (n < 1 || n > kMaxBitmap || len < kHeaderSize + 1 + n) return false;
    a.bitmapLen = n;
    a.bitmap = d + 11;
  }
  *out = a;
  return true;
}
}  // namespace

bool DecodeAck(const unsigned char* d, int len, AckView* out) { return DecodeAckAt(d, len, out); }

int AckSize(const unsigned char* ack) {
  if (ack[9] & kNoBitmap) return kHeaderSize;
  return kHeaderSize + 1 + ack[10];
}

// Works backwards from the last byte: a 3-byte bitmap gives n = 4, so in a 115-byte segment the
// block starts at 115 - 1 - 4 - 10 = 100, which becomes the payload end.
bool SplitPiggyback(const unsigned char* d, int len, int* payloadEnd, AckView* ack) {
  if (len < kHeaderSize + kHeaderSize + 1) return false;
  int n = d[len - 1];
  int blockStart = len - 1 - n - kHeaderSize;
  if (blockStart < kHeaderSize) return false;
  const unsigned char* a = d + blockStart;
  bool noBitmap = (a[9] & kNoBitmap) != 0;
  // The trailing length and the bitmap's own length byte must agree, or the tail is not taken as
  // an acknowledgement.
  if (noBitmap ? n != 0 : (n < 2 || a[10] != n - 1)) return false;
  if (!DecodeAckAt(a, kHeaderSize + n, ack)) return false;
  *payloadEnd = blockStart;
  return true;
}

void AppendPiggyback(CVrtBuff* b, const unsigned char* ack) {
  int ackSize = AckSize(ack);
  int old = b->GetSize();
  b->SetSize(old + ackSize + 1);
  std::memcpy(b->Bytes() + old, ack, ackSize);
  b->Bytes()[old + ackSize] = static_cast<unsigned char>(ackSize - kHeaderSize);
  b->SetFlag9(kPiggyback, true);
}

bool StripRelayExtension(CVrtBuff* b) {
  int size = b->GetSize();
  if (size < kHeaderSize + kRelayExtSize) return false;
  unsigned char* d = b->Bytes();
  // Source and destination overlap once more than 10 bytes follow the extension, hence memmove.
  std::memmove(d + kHeaderSize, d + kHeaderSize + kRelayExtSize, size - kHeaderSize - kRelayExtSize);
  b->SetSize(size - kRelayExtSize);
  d[0] &= static_cast<unsigned char>(~kRelayExt);
  return true;
}

CVrtBuff* CopyWithRelayExtension(CVrtBuff* b, const sockaddr_in& dest, DWORD connNumber) {
  CVrtBuff* copy = b->Copy();
  int size = b->GetSize();
  copy->SetSize(size + kRelayExtSize);
  unsigned char* d = copy->Bytes();
  // The payload is read from b because its place in the copy is about to hold the extension. The
  // caller releases the returned copy.
  std::memcpy(d + kHeaderSize + kRelayExtSize, b->Bytes() + kHeaderSize, size - kHeaderSize);
  std::memcpy(d + 10, &dest.sin_addr.s_addr, 4);
  std::memcpy(d + 14, &dest.sin_port, 2);
  StoreBe32(d + 16, connNumber);
  d[0] |= kRelayExt;
  return copy;
}

void EncodeKeepAlive(CVrtBuff* b, DWORD seq, WORD stamp) {
  b->Prepare(kHeaderSize);
  b->SetType(kKeepAlive);
  b->SetNumberLe(seq);
  b->SetStamp(stamp);
}

void EncodePing(CVrtBuff* b, WORD stamp) {
  b->Prepare(kHeaderSize);
  b->SetType(kPing);
  b->SetNumber(0);
  b->SetStamp(stamp);
}

void EncodeReset(CVrtBuff* b, bool longForm) {
  b->Prepare(longForm ? kHeaderSize + 8 : kHeaderSize);
  b->SetType(kReset);
}

void EncodeSkipRequest(CVrtBuff* b, int channel, DWORD seq, WORD random) {
  b->Prepare(kHeaderSize);
  b->SetType(kSkipRequest);
  b->SetChannelNibble(channel);
  b->SetNumber(seq);
  b->SetStamp(random);
}

WORD EchoOf(WORD readStamp, WORD add) {
  // The sum has to be made in the stamper's byte order: 0x3412 with add 5 swaps to 0x1234, becomes
  // 0x1239 and returns as 0x3912. The cast wraps it at 16 bits.
  return Swap16(static_cast<WORD>(Swap16(readStamp) + add));
}

}  // namespace vrtwire
