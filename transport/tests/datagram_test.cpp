/*
 * Pins down the wire format of the transport's datagrams by comparing encoded buffers with literal
 * bytes and by feeding literal bytes to the decoders. An encoder or setter fills the header and
 * body first, and Finalize() comes last because the checksum in bytes 1 and 2 depends on bytes 3
 * to 9. Byte order differs from field to field: SetStamp() writes the least significant byte first
 * while GetStamp() reads the most significant byte first, and the expected arrays spell this out.
 * The malformed cases then check that a length is refused when it disagrees with the bytes that
 * are really there.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/engine/vrt_buff.h"
#include "transport/kit/ref.h"
#include "transport/vrt_settings.h"

using Bytes = std::vector<unsigned char>;

namespace {
// Copies header and body, so comparing the result with a literal array also checks the datagram's
// size.
Bytes Of(CVrtBuff* b) { return Bytes(b->Bytes(), b->Bytes() + b->GetSize()); }
sockaddr_in Addr(const char* ip, int port) {
  sockaddr_in a;
  GetVrtTools()->MakeAddr(ip, port, &a);
  return a;
}
}  // namespace

// The stored value is the complement of the sum, so a sum of 0 becomes 0xFFFF.
TEST(Checksum, AllZeroHeaderGivesFFFF) {
  unsigned char d[10] = {};
  vrtwire::StoreChecksum(d);
  EXPECT_EQ(d[1], 0xFF);
  EXPECT_EQ(d[2], 0xFF);
  EXPECT_TRUE(vrtwire::ChecksumMatches(d));
}

TEST(Checksum, CoversBytesThreeToNineOnly) {
  unsigned char d[12] = {0x70, 0, 0, 0x34, 0x12, 0, 0, 0, 7, 0x07, 0xAA, 0xBB};
  vrtwire::StoreChecksum(d);
  // 0x1234 + 0x0700 + 0x07 = 0x193B, complemented.
  EXPECT_EQ(d[1], 0xE6);
  // The words are summed least significant byte first (bytes 7 and 8, 0 and 7, count as 0x0700),
  // but the result 0xE6C4 is stored most significant byte first.
  EXPECT_EQ(d[2], 0xC4);
  unsigned char e[12];
  std::memcpy(e, d, 12);
  e[0] = 0x3F;
  e[11] = 0;
  EXPECT_TRUE(vrtwire::ChecksumMatches(e));  // byte 0 and the body are not covered
  // Each round starts again from the good header, so exactly one byte differs. Flipping the lowest
  // bit moves the sum by 1 or by 0x100, which cannot cancel out.
  for (int i = 3; i <= 9; ++i) {
    std::memcpy(e, d, 12);
    e[i] ^= 0x01;
    EXPECT_FALSE(vrtwire::ChecksumMatches(e)) << "byte " << i;
  }
}

// The length is checked as well as the checksum: the second call passes the same valid header and
// fails merely because it says 9 bytes.
TEST(Parse, TenBytesAreTrafficNineAreNot) {
  unsigned char d[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 14};
  vrtwire::StoreChecksum(d);
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  EXPECT_EQ(b->Parse(d, 10), 1);
  EXPECT_EQ(b->Parse(d, 9), 0);
  // Damages the stored checksum and leaves the covered bytes alone, so this refusal comes from the
  // checksum.
  d[1] ^= 1;
  EXPECT_EQ(b->Parse(d, 10), 0);
}

// The number 1 is least significant byte first here (01 00 00 00), unlike the numbers SetNumber()
// writes. The checksum is the complement of 0x1234 + 0x0001 + 0x01 = 0x1236, which is 0xEDC9.
TEST(Golden, KeepAliveRequestAndReply) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeKeepAlive(b.get(), 1, 0x1234);
  b->Finalize();
  EXPECT_EQ(Of(b.get()), (Bytes{0x00, 0xED, 0xC9, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x01}));
  // The reply returns bytes 5-8 unchanged and echoes the stamp so that the
  // requester reads back its own clock value, most significant byte first.
  CRefPtr<CVrtBuff> reply(b->Copy());
  reply->SetType(vrtwire::kKeepAliveReply);
  // The request holds 34 12, which GetStamp() reads as 0x3412; SetStamp() writes that back as 12
  // 34, so the requester's GetStamp() yields its own 0x1234.
  reply->SetStamp(b->GetStamp());
  reply->Finalize();
  Bytes r = Of(reply.get());
  EXPECT_EQ(Bytes(r.begin() + 3, r.end()), (Bytes{0x12, 0x34, 0x01, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(reply->GetStamp(), 0x1234);
  EXPECT_EQ(reply->GetNumberLe(), 1u);
}

TEST(Golden, PingRequestAndReset) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodePing(b.get(), 0xBEEF);
  b->Finalize();
  Bytes p = Of(b.get());
  EXPECT_EQ(Bytes(p.begin() + 3, p.end()), (Bytes{0xEF, 0xBE, 0, 0, 0, 0, 0x0E}));
  // SetNumber() stores the most significant byte first, the opposite of the keep-alive's number.
  b->SetNumber(1);
  EXPECT_EQ(Bytes(b->Bytes() + 5, b->Bytes() + 9), (Bytes{0, 0, 0, 1}));

  // The buffer still held the ping's stamp and the number 1. The expected zeros show that the
  // encoder overwrites both, leaving the type 5 as the whole sum: ~5 = 0xFFFA.
  vrtwire::EncodeReset(b.get(), false);
  b->Finalize();
  EXPECT_EQ(Of(b.get()), (Bytes{0, 0xFF, 0xFA, 0, 0, 0, 0, 0, 0, 5}));
  vrtwire::EncodeReset(b.get(), true);
  b->Finalize();
  EXPECT_EQ(b->GetSize(), 18);
}

// The channel sits in the upper half of byte 0, so channel 3 gives 0x30. The sequence number is
// most significant byte first, the stamp next to it least significant byte first.
TEST(Golden, SkipRequestAndDataStamp) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeSkipRequest(b.get(), 3, 0x01020304, 0x5566);
  b->Finalize();
  Bytes s = Of(b.get());
  EXPECT_EQ(s[0], 0x30);
  EXPECT_EQ(Bytes(s.begin() + 3, s.end()), (Bytes{0x66, 0x55, 1, 2, 3, 4, 0x0D}));
}

TEST(Golden, HandshakeStepOneWithData) {
  vrtwire::Handshake h;
  h.step = 1;
  h.seen = Addr("127.0.0.1", 8000);
  h.window = 128;
  h.data = reinterpret_cast<const unsigned char*>("hello");
  h.dataLen = 5;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeHandshake(b.get(), h);
  b->SetStamp(0x0102);
  b->Finalize();
  // Layout: 10 header bytes with the step as number, the 16-byte socket address from offset 10,
  // the window at 26, the answer stamp at 28, the flags at 30, the data length at 31 and the data
  // from 35.
  Bytes expected = {0x00, 0xFD, 0xFA, 0x02, 0x01, 0, 0, 0, 1, 0x03,
                    0x02, 0x00, 0x1F, 0x40, 0x7F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                    0x00, 0x80, 0x00, 0x00, 0x00, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(Of(b.get()), expected);
}

// The byte order of the data length depends on the step: step 4 writes 5 as 05 00 00 00, step 1 as
// 00 00 00 05. A decoder that ignored the step would read a huge length in one of the two.
TEST(Golden, HandshakeLengthOrderByStep) {
  const unsigned char data[5] = {1, 2, 3, 4, 5};
  vrtwire::Handshake h;
  h.data = data;
  h.dataLen = 5;
  h.accept = 1;
  h.step = 4;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeHandshake(b.get(), h);
  EXPECT_EQ(Bytes(b->Bytes() + 31, b->Bytes() + 35), (Bytes{5, 0, 0, 0}));
  EXPECT_EQ(b->Bytes()[30], 0x01);
  vrtwire::Handshake back;
  ASSERT_TRUE(vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &back));
  EXPECT_EQ(back.dataLen, 5);
  EXPECT_EQ(back.accept, 1);

  h.step = 1;
  // With accept cleared, the flag byte holds just the file mode and sender state bits, 0x06 in
  // place of the 0x01 above.
  h.accept = 0;
  h.fileMode = 1;
  h.senderState = 1;
  vrtwire::EncodeHandshake(b.get(), h);
  EXPECT_EQ(Bytes(b->Bytes() + 31, b->Bytes() + 35), (Bytes{0, 0, 0, 5}));
  EXPECT_EQ(b->Bytes()[30], 0x06);

  // Step 2 carries no data and a 36-byte datagram; the answer stamp is
  // least significant byte first.
  h.step = 2;
  // The structure still carries 5 bytes of data, yet step 2 writes length 0. The size of 36 is the
  // 35 bytes of fields plus one pad byte.
  h.answerStamp = 0xA1B2;
  vrtwire::EncodeHandshake(b.get(), h);
  EXPECT_EQ(b->GetSize(), 36);
  EXPECT_EQ(Bytes(b->Bytes() + 28, b->Bytes() + 30), (Bytes{0xB2, 0xA1}));
  EXPECT_EQ(Bytes(b->Bytes() + 31, b->Bytes() + 35), (Bytes{0, 0, 0, 0}));
}

// Byte 9 is 0x14: type 4 with the echo flag 0x10. Bitmap bits count from the most significant one,
// so 0x10 marks base + 3. The size is 10 header bytes, 1 length byte and 1 bitmap byte, 12 in all.
TEST(Golden, AcknowledgementAndPiggyback) {
  // Channel 2, base 7, echo, bitmap of one byte with base+3 held.
  Bytes ack = {0x20, 0, 0, 0x11, 0x22, 0, 0, 0, 7, 0x14, 0x01, 0x10};
  vrtwire::StoreChecksum(ack.data());
  vrtwire::AckView v;
  ASSERT_TRUE(vrtwire::DecodeAck(ack.data(), static_cast<int>(ack.size()), &v));
  EXPECT_EQ(v.channel, 2);
  EXPECT_EQ(v.base, 7u);
  EXPECT_TRUE(v.echo);
  EXPECT_EQ(v.stamp, 0x1122);
  EXPECT_EQ(v.bitmapLen, 1);
  EXPECT_EQ(vrtwire::AckSize(ack.data()), 12);

  CRefPtr<CVrtBuff> seg(NewVrtBuff());
  seg->Prepare(13);
  seg->SetType(vrtwire::kData);
  std::memcpy(seg->GetPayload(), "xyz", 3);
  vrtwire::AppendPiggyback(seg.get(), ack.data());
  EXPECT_TRUE(seg->HasFlag9(vrtwire::kPiggyback));
  EXPECT_EQ(seg->GetSize(), 13 + 12 + 1);
  EXPECT_EQ(seg->Bytes()[seg->GetSize() - 1], 2);  // bitmap length + 1
  // The split works back from the last byte: of 26 bytes, 1 is the trailer and 10 + 2 are the
  // acknowledgement, so the segment's own data ends at 13.
  int end = 0;
  vrtwire::AckView p;
  ASSERT_TRUE(vrtwire::SplitPiggyback(seg->Bytes(), seg->GetSize(), &end, &p));
  EXPECT_EQ(end, 13);
  EXPECT_EQ(p.base, 7u);

  Bytes bare = {0x00, 0, 0, 0, 0, 0, 0, 0, 9, 0x24};  // no-bitmap flag
  ASSERT_TRUE(vrtwire::DecodeAck(bare.data(), 10, &v));
  EXPECT_EQ(v.bitmap, nullptr);
  EXPECT_EQ(vrtwire::AckSize(bare.data()), 10);
}

// The extension puts 10 bytes between header and payload: address, port and connection number,
// most significant byte first. That takes 12 bytes to 22, and stripping it moves the payload back
// to offset 10.
TEST(Golden, RelayExtension) {
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  b->Prepare(12);
  b->SetType(vrtwire::kData);
  b->GetPayload()[0] = 0xAB;
  b->GetPayload()[1] = 0xCD;
  CRefPtr<CVrtBuff> r(vrtwire::CopyWithRelayExtension(b.get(), Addr("10.1.2.3", 0x1234), 0x01020304));
  EXPECT_EQ(r->GetSize(), 22);
  EXPECT_EQ(r->Bytes()[0], 0x08);
  EXPECT_EQ(Bytes(r->Bytes() + 10, r->Bytes() + 22),
            (Bytes{10, 1, 2, 3, 0x12, 0x34, 1, 2, 3, 4, 0xAB, 0xCD}));
  ASSERT_TRUE(vrtwire::StripRelayExtension(r.get()));
  EXPECT_EQ(r->GetSize(), 12);
  EXPECT_EQ(r->GetPayload()[0], 0xAB);
}

// Every length a peer sends is checked before use.
TEST(Malformed, DecodersRefuseLengthsPastTheEnd) {
  // Handshake whose data length runs past the datagram.
  vrtwire::Handshake h;
  // With no data the encoder still leaves one pad byte, so the datagram has 36 bytes and a claimed
  // length of 1 just fits (35 + 1), while 2 does not.
  h.step = 1;
  h.dataLen = 0;
  CRefPtr<CVrtBuff> b(NewVrtBuff());
  vrtwire::EncodeHandshake(b.get(), h);
  vrtwire::StoreBe32(b->Bytes() + 31, 2);  // claims 2 bytes, one pad byte present
  vrtwire::Handshake out;
  EXPECT_FALSE(vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &out));
  // As a signed 32-bit value this is -1, which a plain "35 + length <= size" test would let
  // through.
  vrtwire::StoreBe32(b->Bytes() + 31, 0xFFFFFFFF);
  EXPECT_FALSE(vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &out));
  vrtwire::StoreBe32(b->Bytes() + 31, 1);
  EXPECT_TRUE(vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &out));
  EXPECT_FALSE(vrtwire::DecodeHandshake(b->Bytes(), 34, &out));  // shorter than the fields
  vrtwire::StoreBe32(b->Bytes() + 5, 9);                          // no such step
  EXPECT_FALSE(vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &out));

  struct AckCase {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  // A bitmap has 1 to 129 bytes. Length 0 is refused because an acknowledgement without a bitmap
  // has to say so with flag 0x20, and 130 is refused even though the bytes are present.
  const AckCase cases[] = {
      {"bitmap length 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, false},
      {"bitmap length 130", Bytes(11 + 130, 0), false},
      {"bitmap past end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 0xFF}, false},
      {"no length byte", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, false},
      {"no-bitmap form", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24}, true},
      {"one byte", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0x80}, true},
      {"129 bytes", Bytes(11 + 129, 0), true},
  };
  for (AckCase c : cases) {
    // Completes the zero-filled entries: type 4 goes into byte 9, and the 140- and 141-byte ones
    // get their real bitmap lengths, 129 and 130. The loop variable is a copy, so the const table
    // stays as it is.
    if (c.bytes.size() > 11) {
      c.bytes[9] = 4;
      if (c.bytes.size() >= 140) c.bytes[10] = static_cast<unsigned char>(c.bytes.size() - 11);
    }
    vrtwire::AckView v;
    EXPECT_EQ(vrtwire::DecodeAck(c.bytes.data(), static_cast<int>(c.bytes.size()), &v), c.ok) << c.name;
  }

  // Piggyback length byte that does not match the appended acknowledgement.
  Bytes seg(10 + 3, 0);
  seg[9] = 0x47;
  Bytes block = {0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0x04, 0x01, 0x80};
  seg.insert(seg.end(), block.begin(), block.end());
  seg.push_back(2);
  int end = 0;
  vrtwire::AckView p;
  EXPECT_TRUE(vrtwire::SplitPiggyback(seg.data(), static_cast<int>(seg.size()), &end, &p));
  seg.back() = 200;  // points before the header
  EXPECT_FALSE(vrtwire::SplitPiggyback(seg.data(), static_cast<int>(seg.size()), &end, &p));
  // Counting back 1 + 10 + 5 bytes from 26 lands on offset 10, just past the header, so a range
  // check alone would not refuse this.
  seg.back() = 5;  // inconsistent with the bitmap length byte
  EXPECT_FALSE(vrtwire::SplitPiggyback(seg.data(), static_cast<int>(seg.size()), &end, &p));
  seg.back() = 0;  // says no bitmap, but the header has one
  EXPECT_FALSE(vrtwire::SplitPiggyback(seg.data(), static_cast<int>(seg.size()), &end, &p));

  // Relay extension on a datagram shorter than 20 bytes.
  CRefPtr<CVrtBuff> r(NewVrtBuff());
  // The extension ends at offset 20. A refused strip must leave the buffer untouched, as the size
  // check below confirms.
  r->Prepare(15);
  r->Bytes()[0] = vrtwire::kRelayExt;
  EXPECT_FALSE(vrtwire::StripRelayExtension(r.get()));
  EXPECT_EQ(r->GetSize(), 15);
}

// A copy of a copy refers to the first buffer and not to the one it was made from, so the count of
// 3 is a's own reference plus one for c1 and one for c2.
TEST(VrtBuff, CopyPointsToTheFirstBuffer) {
  CRefPtr<CVrtBuff> a(NewVrtBuff());
  a->Prepare(12);
  a->sendCount = 3;
  CRefPtr<CVrtBuff> c1(a->Copy());
  CRefPtr<CVrtBuff> c2(c1->Copy());
  EXPECT_EQ(c1->Original(), a.get());
  EXPECT_EQ(c2->Original(), a.get());
  EXPECT_EQ(c2->isCopy, 1);
  EXPECT_EQ(c2->sendCount, 3);
  EXPECT_EQ(a->GetRefCount(), 3);  // each copy holds the first buffer
}

TEST(Stamps, EchoAddsHoldTimeInTheStampersClock) {
  // The stamper wrote its clock 0x1234 least significant byte first; the
  // receiver read 0x3412; an echo with 10 ms hold reads back as 0x123E.
  WORD read = 0x3412;
  // Swapping 0x3412 gives 0x1234, adding 10 gives 0x123E, and swapping back gives 0x3E12. Adding
  // 10 without the swaps would change the wrong byte of the stamper's clock.
  WORD echo = vrtwire::EchoOf(read, 10);
  unsigned char bytes[2];
  vrtwire::StoreLe16(bytes, echo);
  EXPECT_EQ(vrtwire::LoadBe16(bytes), 0x123E);
  EXPECT_EQ(vrtwire::EchoOf(read, 0), read);
}
