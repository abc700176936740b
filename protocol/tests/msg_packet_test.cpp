/*
 * Checks that packing writes an exact 70-byte header before the body, and that parsing a transport
 * buffer gives back the same fields and body. Expected headers are spelled out as bytes, so
 * packing is not checked against itself. The parsing tests instead pack their input first and cut
 * the image into parts through a fake buffer, which can also claim a wrong total. Refused input
 * must leave the packet in its empty state.
 */
#include "protocol/msg_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/tests/fake_trans_buff.h"
#include "protocol/user_id.h"
#include "platform/text/gbk.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Meant for a packet that has just been packed, when the length covers header and body. After
// parsing, the length covers the body alone, and an empty packet has a null buffer and length -1.
std::string Image(const MsgPacket& p) {
  return std::string(p.GetBuffer(), static_cast<size_t>(p.GetLength()));
}

// The 70 bytes are code 2, param 4, sender account 26, sender id 4, receiver account 26, receiver
// id 4 and total length 4. Accounts are padded with zeros, and one of 26 bytes or more fills its
// field with no terminator.
struct GoldenCase {
  const char* name;
  WORD command;
  std::string from;
  LONG fromId;
  const char* to;  // null: addressed to the server
  LONG toId;
  std::string body;
  std::string header;  // the expected 70 bytes
};

// Header bytes written out field by field, little-endian.
std::vector<GoldenCase> GoldenCases() {
  // The length in this case's header is computed from the body's size and written as a single low
  // byte, so 70 plus the body must stay below 256.
  const std::string gbk_body = std::string(GBK("你好")) + kFieldSeparator + "42" + kFieldSeparator;
  return {
      {"login_to_server", 6, "8000123#1000", 1001, nullptr, -1, "abc",
       Bytes({0x06, 0x00}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "8000123#1000" + Zeros(14) +
           Bytes({0xE9, 0x03, 0x00, 0x00}) + Zeros(26) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
           Bytes({0x49, 0x00, 0x00, 0x00})},
      {"highest_code_26_byte_accounts", 18840, std::string(26, 'a'), -2, "bbbbbbbbbbbbbbbbbbbbbbbbbb",
       0x7FFFFFFF, gbk_body,
       Bytes({0x98, 0x49}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + std::string(26, 'a') +
           Bytes({0xFE, 0xFF, 0xFF, 0xFF}) + std::string(26, 'b') +
           Bytes({0xFF, 0xFF, 0xFF, 0x7F}) +
           Bytes({static_cast<int>(70 + gbk_body.size()), 0x00, 0x00, 0x00})},
      {"clipped_account_big_id_empty_body", 2075, std::string(30, 'x'),
       user_id::ToHeader(3000000000LL), "peer#1000", 12, "",
       Bytes({0x1B, 0x08}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + std::string(26, 'x') +
           Bytes({0x00, 0x5E, 0xD0, 0xB2}) + "peer#1000" + Zeros(17) +
           Bytes({0x0C, 0x00, 0x00, 0x00}) + Bytes({0x46, 0x00, 0x00, 0x00})},
      {"account_of_25_bytes", 2429, std::string(25, 'c'), 0, nullptr, -1, "z",
       Bytes({0x7D, 0x09}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + std::string(25, 'c') + Zeros(1) +
           Bytes({0x00, 0x00, 0x00, 0x00}) + Zeros(26) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
           Bytes({0x47, 0x00, 0x00, 0x00})},
  };
}

// The result borrows its pointers from c and from the caller's body variable, so both must outlive
// the Pack call. The param of -1 is what puts the four FF bytes after the code in the expected
// headers.
PacketArgs ArgsFor(const GoldenCase& c, const char** body) {
  PacketArgs a;
  a.command = c.command;
  a.body = body;
  a.bodyLength = static_cast<int>(c.body.size());
  a.fromAccount = c.from.c_str();
  a.fromAccountLength = static_cast<int>(c.from.size());
  a.fromUserId = c.fromId;
  a.param = -1;
  a.toAccount = c.to;
  a.toAccountLength = c.to ? static_cast<int>(std::strlen(c.to)) : 0;
  a.toUserId = c.toId;
  return a;
}

TEST(MsgPacketTest, PackWritesGoldenHeaderAndBody) {
  for (const GoldenCase& c : GoldenCases()) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: a miscounted padding would otherwise look like a packing error.
    ASSERT_EQ(c.header.size(), 70u);
    const char* body = c.body.c_str();
    MsgPacket p;
    ASSERT_EQ(p.Pack(ArgsFor(c, &body)), 1);
    EXPECT_EQ(p.GetLength(), 70 + static_cast<int>(c.body.size()));
    EXPECT_EQ(Image(p), c.header + c.body);
    EXPECT_EQ(p.GetCommand(), c.command);
    EXPECT_EQ(p.GetFromUserId(), c.fromId);
    EXPECT_EQ(p.GetToUserId(), c.toId);
    // The getter must stop at the field's end even without a terminator: 30 bytes of x come back
    // as 26.
    EXPECT_EQ(p.GetFromAccount(), CString(c.from.substr(0, 26)));
    EXPECT_EQ(p.GetToAccount(), CString(c.to ? c.to : ""));
  }
}

TEST(MsgPacketTest, PackRefusesAndLeavesPacketEmpty) {
  const char* body = "x";
  const char* no_body = nullptr;
  struct Case {
    const char* name;
    WORD command;
    const char** body;
    int length;
  } cases[] = {
      {"code_18841", 18841, &body, 1},
      {"code_65535", 65535, &body, 1},
      {"null_body_pointer", 6, &no_body, 0},
      {"null_body_address", 6, nullptr, 0},
      {"negative_length", 6, &body, -1},
      {"over_the_cap", 6, &body, kMaxPacketLength - 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketArgs a;
    a.command = c.command;
    a.body = c.body;
    a.bodyLength = c.length;
    MsgPacket p;
    EXPECT_EQ(p.Pack(a), 0);
    EXPECT_EQ(p.GetBuffer(), nullptr);
    EXPECT_EQ(p.GetLength(), -1);
    EXPECT_EQ(p.GetCommand(), 0xFFFF);
  }
}

TEST(MsgPacketTest, EmptyPacketState) {
  MsgPacket p;
  EXPECT_EQ(p.GetBuffer(), nullptr);
  EXPECT_EQ(p.GetLength(), -1);
  EXPECT_EQ(p.GetFromUserId(), -1);
  EXPECT_EQ(p.GetToUserId(), -1);
  EXPECT_EQ(p.GetFromAccount(), CString(""));
  // Asking for 3 bytes gives 4 zeroed ones, the last being room for a terminator.
  char* b = p.AllocBuffer(3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b, 4), Zeros(4));
  p.FreeBuffer();
  EXPECT_EQ(p.GetBuffer(), nullptr);
  EXPECT_EQ(p.AllocBuffer(-1), nullptr);
}

// Packs a packet and hands back its wire image.
std::string Wire(WORD command, const std::string& body, LONG from_id = 1001) {
  const char* b = body.c_str();
  PacketArgs a;
  a.command = command;
  a.body = &b;
  a.bodyLength = static_cast<int>(body.size());
  a.fromAccount = "8000123#1000";
  a.fromAccountLength = 12;
  a.fromUserId = from_id;
  a.toAccount = "peer#9000";
  a.toAccountLength = 9;
  a.toUserId = 77;
  MsgPacket p;
  EXPECT_EQ(p.Pack(a), 1);
  return Image(p);
}

TEST(MsgPacketTest, ParseSinglePartGivesBodyAndHeader) {
  // The zero byte inside the body shows that parsing goes by length and does not stop at the first
  // terminator.
  const std::string body = std::string(GBK("张三")) + kFieldSeparator + std::string("\0tail", 5);
  FakeTransBuff buff({Wire(14, body, user_id::ToHeader(3000000000LL))});
  ITransBuff* in = &buff;
  MsgPacket p;
  ASSERT_EQ(p.ParseFrom(in), 1);
  EXPECT_EQ(p.GetCommand(), 14);
  EXPECT_EQ(p.GetLength(), static_cast<int>(body.size()));
  // Reads one byte past the reported length, because the parsed body must be followed by a
  // terminator that GetLength does not count.
  EXPECT_EQ(std::string(p.GetBuffer(), body.size() + 1), body + '\0');
  EXPECT_EQ(p.GetFromAccount(), CString("8000123#1000"));
  EXPECT_EQ(p.GetToAccount(), CString("peer#9000"));
  EXPECT_EQ(p.GetToUserId(), 77);
  // The id over 2^31 comes back negative and still names the same user.
  EXPECT_EQ(user_id::FromHeader(p.GetFromUserId()), -1294967296LL);
  EXPECT_TRUE(user_id::Same(3000000000LL, user_id::FromHeader(p.GetFromUserId())));
}

TEST(MsgPacketTest, ParseEmptyBody) {
  FakeTransBuff buff({Wire(6, "")});
  ITransBuff* in = &buff;
  MsgPacket p;
  ASSERT_EQ(p.ParseFrom(in), 1);
  EXPECT_EQ(p.GetLength(), 0);
  // An empty body still gets a buffer holding just the terminator, which tells it apart from a
  // refused packet with its null buffer.
  ASSERT_NE(p.GetBuffer(), nullptr);
  EXPECT_EQ(p.GetBuffer()[0], '\0');
}

TEST(MsgPacketTest, ParseJoinsPartsInOrder) {
  const std::string wire = Wire(2097, "first-second-third");
  // Header and the start of the body, then two more parts.
  FakeTransBuff buff({wire.substr(0, 76), wire.substr(76, 7), wire.substr(83)});
  ITransBuff* in = &buff;
  MsgPacket p;
  ASSERT_EQ(p.ParseFrom(in), 1);
  // The cuts at 76 and 83 split the body into "first-", "second-" and "third", so a lost or
  // swapped part would show in the text.
  EXPECT_EQ(std::string(p.GetBuffer()), "first-second-third");
}

// The header must lie whole in the first part, and the parts must add up to the stated total: for
// these 80 bytes, totals of 81, 79 and 75 are all refused.
TEST(MsgPacketTest, ParseRefusesWhatIsNotOnePacket) {
  const std::string wire = Wire(2092, "0123456789");  // 80 bytes
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    int total;  // -1: the parts' sum
  } cases[] = {
      {"no_parts", {}, -1},
      {"69_bytes", {wire.substr(0, 69)}, -1},
      {"first_part_shorter_than_header", {wire.substr(0, 69), wire.substr(69)}, -1},
      {"parts_fewer_than_total", {wire.substr(0, 75), wire.substr(75)}, 81},
      {"parts_more_than_total", {wire.substr(0, 75), wire.substr(75)}, 79},
      {"first_part_more_than_total", {wire}, 75},
      {"total_over_cap", {wire}, kMaxPacketLength + 1},
      {"negative_total", {wire}, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransBuff buff(c.parts);
    // The value -1 keeps the true sum, which is why the negative total is tested with -5.
    if (c.total != -1) buff.SetTotal(c.total);
    ITransBuff* in = &buff;
    MsgPacket p;
    EXPECT_EQ(p.ParseFrom(in), 0);
    EXPECT_EQ(p.GetBuffer(), nullptr);
    EXPECT_EQ(p.GetLength(), -1);
  }
  ITransBuff* none = nullptr;
  MsgPacket p;
  EXPECT_EQ(p.ParseFrom(none), 0);
}

#ifdef TARNEX_HAVE_TRANSPORT_CORE
// The transport's own pooled buffer, split into parts as the transport does.
TEST(MsgPacketTest, ParseFromTransportBufferOfSeveralParts) {
  std::string body(150000, '\0');
  // The repeating alphabet makes a misplaced part visible, as long as the part size is no multiple
  // of 26.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  const std::string wire = Wire(2165, body);
  ITransBuff* buff = GetTransBuff();
  ASSERT_NE(buff, nullptr);
  ASSERT_EQ(buff->Append(wire.data(), static_cast<int>(wire.size())), 1);
  // The image is 150070 bytes; at 65534 bytes a part that is two full parts and a rest of 19002. A
  // count of one would leave the joining untested.
  ASSERT_EQ(buff->GetPartCount(), 3);
  MsgPacket p;
  ASSERT_EQ(p.ParseFrom(buff), 1);
  EXPECT_EQ(p.GetLength(), static_cast<int>(body.size()));
  EXPECT_EQ(std::string(p.GetBuffer(), body.size()), body);
  // Unlike the fake on the stack, this buffer is reference-counted and has to be given back.
  buff->Release();
}
#endif

}  // namespace
