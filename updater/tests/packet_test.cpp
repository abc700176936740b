/*
 * Pins the wire format of update packets byte by byte: a 68-byte little-endian header followed by
 * the body. The Build tests compare whole packets or single fields with literal bytes; the Parse
 * tests feed hand-made headers, some with wrong lengths, as one or more received parts. GetLength
 * differs by direction: after Build it counts the whole packet, after Parse only the body, and -1
 * means there is no packet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/update_packet.h"

namespace {

std::string Bytes(const UpdatePacket& p) { return std::string(p.GetBuffer(), p.GetLength()); }

// Sets only the type and the length field, which need not match the real size; that lets tests
// send a header that lies.
std::string Header(WORD type, LONG lengthField) {
  UpdatePacketHeader h;
  h.type = type;
  h.totalLength = lengthField;
  std::string out(kUpdateHeaderSize, '\0');
  EncodeUpdateHeader(h, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

TEST(UpdatePacketTest, RequestHasTheGoldenBytes) {
  UpdatePacket p;
  // A null account with length 0 gives 25 zero bytes. The total is 68 header bytes plus the 24 of
  // the request text, 92.
  ASSERT_EQ(1, p.Build(MSG_USER_UPDATEZQPROCESS, kUpdateRequestBody.data(),
                       static_cast<int>(kUpdateRequestBody.size()), nullptr, 0, -1, -1, nullptr,
                       0, -1));
  std::string golden;
  golden += std::string("\x79\x09", 2);             // 2425
  golden += std::string("\xFF\xFF\xFF\xFF", 4);     // parameter -1
  golden += std::string(25, '\0');                  // sender account
  golden += std::string("\xFF\xFF\xFF\xFF", 4);     // sender id -1
  golden += std::string(25, '\0');                  // receiver account
  golden += std::string("\xFF\xFF\xFF\xFF", 4);     // receiver id -1
  golden += std::string("\x5C\x00\x00\x00", 4);     // 92
  golden += "MSG_USER_UPDATEZQPROCESS";
  EXPECT_EQ(92, p.GetLength());
  EXPECT_EQ(golden, Bytes(p));
  EXPECT_EQ(MSG_USER_UPDATEZQPROCESS, p.GetType());
}

// Each field gets its own value, so a swapped or shifted one shows. The offsets add up from the
// widths: 2, 4, 25, 4, 25, 4, 4 put the fields at 0, 2, 6, 31, 35, 60 and 64.
TEST(UpdatePacketTest, AccountsArePaddedOrClippedAndFieldsSitAtTheirOffsets) {
  UpdatePacket p;
  const std::string longAccount(30, 'b');
  ASSERT_EQ(1, p.Build(7, "xy", 2, "abc", 3, 0x01020304, 0x11223344, longAccount.data(), 30,
                       -2));
  const std::string w = Bytes(p);
  EXPECT_EQ(std::string("\x07\x00\x04\x03\x02\x01", 6), w.substr(0, 6));
  EXPECT_EQ(std::string("abc") + std::string(22, '\0'), w.substr(6, 25));
  EXPECT_EQ(std::string("\x44\x33\x22\x11", 4), w.substr(31, 4));
  // Thirty characters are cut to 25 and fill the field with no closing zero; the id follows at
  // once at 60.
  EXPECT_EQ(std::string(25, 'b'), w.substr(35, 25));
  EXPECT_EQ(std::string("\xFE\xFF\xFF\xFF", 4), w.substr(60, 4));
  // 0x46 is 70: the header's 68 and two bytes of body.
  EXPECT_EQ(std::string("\x46\x00\x00\x00", 4), w.substr(64, 4));
  EXPECT_EQ("xy", w.substr(68));
}

TEST(UpdatePacketTest, BuildRefusesTheInternalTypesAndANullBody) {
  UpdatePacket p;
  EXPECT_EQ(0, p.Build(MSG_USER_LINKLOST, "x", 1, nullptr, 0, -1, -1, nullptr, 0, -1));
  EXPECT_EQ(0, p.Build(0xFFFF, "x", 1, nullptr, 0, -1, -1, nullptr, 0, -1));
  EXPECT_EQ(0, p.Build(1, nullptr, 0, nullptr, 0, -1, -1, nullptr, 0, -1));
  EXPECT_EQ(-1, p.GetLength());
  // An empty body is fine as long as the pointer is not null.
  EXPECT_EQ(1, p.Build(18840, "", 0, nullptr, 0, -1, -1, nullptr, 0, -1));
}

TEST(UpdatePacketTest, ParseTakesTheReceivedSizeNotTheLengthField) {
  UpdatePacket p;
  // Exactly a header: an empty body.
  const std::string bare = Header(MSG_USER_UPDATEFINISHED, 68);
  ASSERT_EQ(1, p.Parse({bare}, 68));
  EXPECT_EQ(MSG_USER_UPDATEFINISHED, p.GetType());
  EXPECT_EQ(0, p.GetLength());
  // One byte short of a header.
  EXPECT_EQ(0, p.Parse({bare.substr(0, 67)}, 67));
  // The failed Parse also drops the packet that the earlier call had accepted.
  EXPECT_EQ(-1, p.GetLength());
  // The length field says 1000: the received 73 bytes decide.
  const std::string lying = Header(MSG_USER_UPDATEZQPROCESS, 1000) + "hello";
  ASSERT_EQ(1, p.Parse({lying}, 73));
  EXPECT_EQ("hello", std::string(p.GetBuffer(), p.GetLength()));
  // A zero follows the body without being counted in GetLength.
  EXPECT_EQ('\0', p.GetBuffer()[5]);
  // Parts that do not add up to the total, no parts, a first part too short.
  EXPECT_EQ(0, p.Parse({lying}, 74));
  EXPECT_EQ(0, p.Parse({}, 0));
  // The sizes add up, 40 + 33 = 73, but the header must lie whole in the first part.
  EXPECT_EQ(0, p.Parse({lying.substr(0, 40), lying.substr(40)}, 73));
}

// The wire is 68 + 70016 = 70084 bytes, so cutting at 65534 gives two parts, with the cut inside
// the run of z. The length field is 0 and must not matter.
TEST(UpdatePacketTest, ParseJoinsPartsInOrder) {
  const std::string body = std::string("a\\b.bin") + "\xA6\xCC\xA1\xEA" + std::string(70000, 'z') +
                           std::string(1, '\0') + "tail";
  const std::string wire = Header(MSG_USER_UPDATEZQPROCESS, 0) + body;
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < wire.size(); at += 65534)
    parts.push_back(std::string_view(wire).substr(at, 65534));
  ASSERT_EQ(2u, parts.size());
  UpdatePacket p;
  ASSERT_EQ(1, p.Parse(parts, static_cast<int>(wire.size())));
  ASSERT_EQ(body, std::string(p.GetBuffer(), p.GetLength()));

  std::string path;
  std::string_view bytes;
  ASSERT_TRUE(SplitFileBody(std::string_view(p.GetBuffer(), p.GetLength()), &path, &bytes));
  EXPECT_EQ("a\\b.bin", path);
  // The content is 70000 + 1 + 4 bytes; the four separator bytes belong to neither the path nor
  // the content, and the zero inside does not end it.
  EXPECT_EQ(70005u, bytes.size());
  EXPECT_EQ("tail", bytes.substr(70001));
  EXPECT_FALSE(SplitFileBody("no separator here", &path, &bytes));
}

}  // namespace
