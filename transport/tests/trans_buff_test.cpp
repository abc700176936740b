/*
 * Pins the byte layout of CTransBuff, its limits on part size and part count, its parsing of whole
 * and truncated bodies, and what Release clears. The tests take buffers from GetTransBuff and hand
 * them back with Release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/engine/trans_buff.h"

using Bytes = std::vector<unsigned char>;

namespace {
CTransBuff* Take() { return static_cast<CTransBuff*>(GetTransBuff()); }
Bytes Serialized(CTransBuff* b, int multi) {
  int n = 0;
  // The bytes are reached through a pointer from the buffer, so they are copied before the buffer
  // is changed or released.
  const unsigned char* p = b->Serialize(multi, &n);
  return Bytes(p, p + n);
}
}  // namespace

TEST(TransBuff, GoldenSerialisedForms) {
  CTransBuff* b = Take();
  b->SetTag(16000);
  ASSERT_EQ(b->Append("abc", 3), 1);
  // The first two bytes are little-endian 0xFA00, which is 16000 * 4: the tag sits above two flag
  // bits. The length 6 counts what follows the 6-byte prefix: one count byte, a big-endian part
  // length of two bytes, and three bytes of text.
  EXPECT_EQ(Serialized(b, 0), (Bytes{0x00, 0xFA, 0x06, 0, 0, 0, 0x01, 0x00, 0x03, 'a', 'b', 'c'}));
  b->SetHasExtra(1);
  b->SetExtra(1);
  // The extra value sets flag bit 1 and adds four big-endian bytes between the part lengths and
  // the text, so the length grows from 6 to 10. Flag bit 0 is the multi argument.
  EXPECT_EQ(Serialized(b, 0),
            (Bytes{0x02, 0xFA, 0x0A, 0, 0, 0, 0x01, 0x00, 0x03, 0, 0, 0, 1, 'a', 'b', 'c'}));
  EXPECT_EQ(Serialized(b, 1)[0], 0x03);
  b->Release();

  CTransBuff* empty = Take();
  // The 6-byte prefix and the count byte make 7; the extra value adds 4.
  EXPECT_EQ(empty->GetSerializedSize(), 7);
  empty->SetHasExtra(1);
  EXPECT_EQ(empty->GetSerializedSize(), 11);
  empty->Release();
}

TEST(TransBuff, AppendSplitsAndRefusesPastTheLimits) {
  std::vector<char> big(131070, 'x');
  CTransBuff* b = Take();
  ASSERT_EQ(b->Append(big.data(), 131070), 1);
  // 131070 is 2 * 65534 + 2, hence two full parts and one of 2 bytes.
  ASSERT_EQ(b->GetPartCount(), 3);
  const char* data = nullptr;
  int len = 0;
  b->GetPart(0, &data, &len);
  EXPECT_EQ(len, 65534);
  b->GetPart(2, &data, &len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(b->GetTotalLength(), 131070);
  const char* untouched = reinterpret_cast<const char*>(0x1);
  int untouchedLen = -7;
  EXPECT_EQ(b->GetPart(5, &untouched, &untouchedLen), 0);
  EXPECT_EQ(untouchedLen, -7);
  b->Release();

  CTransBuff* one = Take();
  ASSERT_EQ(one->Append(big.data(), 65534), 1);
  EXPECT_EQ(one->GetPartCount(), 1);
  // AppendPart does not split as Append does, so one byte over the limit is refused.
  EXPECT_EQ(one->AppendPart(big.data(), 65535), 0);
  one->Release();

  // 255 parts is the most the count byte carries: no wrap to 0.
  CTransBuff* many = Take();
  for (int i = 0; i < 255; ++i) ASSERT_EQ(many->AppendPart("p", 1), 1);
  EXPECT_EQ(many->AppendPart("p", 1), 0);
  EXPECT_EQ(many->Append("p", 1), 0);
  EXPECT_EQ(many->GetPartCount(), 255);
  many->Release();
  CTransBuff* tooLong = Take();
  std::vector<char> huge(256LL * 65534 > 0 ? 16 : 16);
  EXPECT_EQ(tooLong->GetMaxPartSize(), 65534);
  tooLong->Release();
}

TEST(TransBuff, ParseBodyRoundTripAndTruncation) {
  CTransBuff* b = Take();
  b->SetTag(7);
  b->AppendPart("hello", 5);
  b->AppendPart("", 0);
  b->AppendPart("world!", 6);
  b->SetHasExtra(1);
  b->SetExtra(-2);
  Bytes s = Serialized(b, 1);
  vrtmsg::Prefix p = vrtmsg::DecodePrefix(s.data());
  EXPECT_EQ(p.tag, 7);
  EXPECT_EQ(p.flags, 3);
  // Here the body is 22 bytes: 1 for the count, 6 for three part lengths, 4 for the extra value
  // and 11 of text.
  EXPECT_EQ(p.length, static_cast<int>(s.size()) - 6);

  CTransBuff* r = Take();
  // The body does not say whether it holds an extra value; that flag is in the prefix, so it must
  // be set before ParseBody.
  r->SetHasExtra(1);
  ASSERT_EQ(r->ParseBody(s.data() + 6, p.length), 1);
  EXPECT_EQ(r->GetExtra(), -2);
  ASSERT_EQ(r->GetPartCount(), 3);
  const char* d;
  int n;
  r->GetPart(2, &d, &n);
  EXPECT_EQ(std::string(d, n), "world!");
  r->Release();

  // The cuts fall before the count, after it, inside the part lengths (bytes 1 to 6), inside the
  // extra value (bytes 7 to 10), and one byte short of the end.
  for (int cut : {0, 1, 5, 9, p.length - 1}) {
    CTransBuff* t = Take();
    t->SetHasExtra(1);
    EXPECT_EQ(t->ParseBody(s.data() + 6, cut), 0) << cut;
    t->Release();
  }
  b->Release();
}

TEST(TransBuff, ReleaseClearsPartsEvenWithAnExtraReference) {
  CTransBuff* b = Take();
  b->AppendPart("abc", 3);
  b->SetTag(9);
  b->AddRef();
  // One reference is left, yet the contents are already gone: a second holder keeps the object,
  // not its parts or tag.
  EXPECT_EQ(b->Release(), 1);
  EXPECT_EQ(b->GetPartCount(), 0);
  EXPECT_EQ(b->GetTag(), 0);
  b->Release();
}
