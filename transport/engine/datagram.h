// Encoders and decoders of the datagram bodies. Every decoder checks every
// length the peer sent against the datagram before it reads; a malformed
// datagram decodes as false and is dropped by the caller.
#pragma once

#include <netinet/in.h>

#include "transport/engine/vrt_buff.h"

namespace vrtwire {

// Handshake (type 3), offsets from the start of the datagram:
//   5-8    step (MSB first): 1 request, 2 answer, 3 confirmation, 4 final
//   10-25  seen address (EncodeSockAddr)
//   26-27  window in segments, MSB first (steps 1 and 3; 0 otherwise)
//   28-29  answer stamp, LSB first (step 2: answering clock; step 3: step 2's)
//   30     bit 0 accept (steps 2, 4), bit 1 file mode (1, 3), bits 2-7 state
//   31-34  connect data length: MSB first in steps 1 and 3, LSB first in
//          step 4, 0 in step 2
//   35-    connect data
// The datagram is 35 + data length bytes, never shorter than 36 (a zero pad
// byte when there is no data).
constexpr int kHandshakeDataOffset = 35;
constexpr int kHandshakeMinSize = 36;

struct Handshake {
  int step = 0;
  sockaddr_in seen{};
  int window = 0;
  WORD answerStamp = 0;  // value read least significant byte first
  int accept = 0;
  int fileMode = 0;
  int senderState = 0;
  const unsigned char* data = nullptr;
  int dataLen = 0;
};

// Writes a whole handshake datagram (header type 3 and number = step); the
// stamp and checksum are left to the caller.
void EncodeHandshake(CVrtBuff* b, const Handshake& h);
// False when the datagram is too short or its data length runs past its end.
bool DecodeHandshake(const unsigned char* d, int len, Handshake* out);

// Acknowledgement body (types 4, 11, 12):
//   5-8  base (MSB first)
//   10   bitmap length 1..129 (absent with the no-bitmap flag)
//   11-  bitmap, bit k (MSB of each byte first) = segment base + k held
struct AckView {
  int type = 0;
  int channel = 0;
  DWORD base = 0;
  bool echo = false;
  WORD stamp = 0;  // as read (MSB first)
  int bitmapLen = 0;
  const unsigned char* bitmap = nullptr;
};

// Decodes a standalone acknowledgement occupying d[0..len).
bool DecodeAck(const unsigned char* d, int len, AckView* out);
// Size of an encoded acknowledgement: 10 without bitmap, else 11 + length.
int AckSize(const unsigned char* ack);

// Piggybacked acknowledgement at the end of a data segment:
//   [payload][ack header 10][n bytes: bitmap length byte and bitmap][n]
// where n = 0 with the no-bitmap flag, else bitmap length + 1.
// On success *payloadEnd is where the payload ends (the block's start).
bool SplitPiggyback(const unsigned char* d, int len, int* payloadEnd, AckView* ack);
// Appends the acknowledgement `ack` (AckSize bytes) and its length byte to b.
void AppendPiggyback(CVrtBuff* b, const unsigned char* ack);

// Relay extension (byte 0 bit 3), offsets 10-19:
//   10-13 destination IPv4 address, 14-15 destination port (network order),
//   16-19 sender's connection number (MSB first).
// Removes it (bytes 20 on move to 10); false when the datagram is shorter
// than 20 bytes.
bool StripRelayExtension(CVrtBuff* b);
// A copy of `b` with the extension inserted and flag bit 3 set.
CVrtBuff* CopyWithRelayExtension(CVrtBuff* b, const sockaddr_in& dest, DWORD connNumber);

// Small datagrams (all 10 bytes unless noted).
// Keep-alive request: type 1, bytes 5-8 the sequence LSB first, fresh stamp.
void EncodeKeepAlive(CVrtBuff* b, DWORD seq, WORD stamp);
// Ping request: type 14, number 0, stamp = clock written LSB first.
void EncodePing(CVrtBuff* b, WORD stamp);
// Reset: type 5, 10 bytes or 18 (closing side, 8 zero bytes).
void EncodeReset(CVrtBuff* b, bool longForm);
// Skip request: type 13, channel nibble, number = seq, random stamp bytes.
void EncodeSkipRequest(CVrtBuff* b, int channel, DWORD seq, WORD random);
// The echo of a received stamp: written back so that the stamper reads its
// own clock value (plus `add` ms, the hold time of an acknowledgement).
WORD EchoOf(WORD readStamp, WORD add);

}  // namespace vrtwire
