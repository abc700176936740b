/*
 * Pins the default options and settings, the values the setters refuse, and the address, key and
 * text helpers. The option tests work on a local VrtOptions. The tick and settings tests go
 * through the shared object behind GetVrtSettings, so a change made there outlives the test unless
 * it is put back.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "transport/vrt_settings.h"

TEST(Options, InitOverwritesEverything) {
  VrtOptions o;
  // Starting from 0xFF bytes makes any byte that InitVrtOptions leaves alone show up in the memcmp
  // below, padding included.
  std::memset(&o, 0xFF, sizeof(o));
  InitVrtOptions(&o);
  VrtOptions expected;
  // Zeroing the whole struct makes padding comparable and means that every field not set below is
  // expected to be 0.
  std::memset(&expected, 0, sizeof(expected));
  expected.window = 128;
  for (int ch = 0; ch < 16; ++ch) expected.weight[ch] = 6;
  expected.segmentSize = 1024;
  expected.lossLimit = 350;
  expected.coalesce = 1;
  expected.wholeBuffers = 1;
  EXPECT_EQ(std::memcmp(&o, &expected, sizeof(o)), 0);
  EXPECT_EQ(VrtChannelPayload(o, 0), 1014);
}

TEST(Options, SettersRefuseValuesThatBreakTheArithmetic) {
  VrtOptions o;
  InitVrtOptions(&o);
  EXPECT_EQ(VrtSetSegmentSize(&o, 10), 0);
  EXPECT_EQ(VrtSetSegmentSize(&o, 0), 0);
  EXPECT_EQ(VrtSetSegmentSize(&o, kVrtMaxSegmentSize + 1), 0);
  EXPECT_EQ(o.segmentSize, 1024);
  EXPECT_EQ(VrtSetSegmentSize(&o, 512), 1);
  EXPECT_EQ(o.segmentSize, 512);
  o.segmentSize = -5;  // written directly: read back as the default
  EXPECT_EQ(VrtSegmentSize(o), 1024);

  // The tick is shared state, so it is saved here and restored at the end.
  int tick = GetVrtSettings()->tick;
  EXPECT_EQ(VrtSetTick(0), 0);
  EXPECT_EQ(VrtSetTick(51), 0);
  EXPECT_EQ(GetVrtSettings()->tick, tick);
  EXPECT_EQ(VrtSetTick(10), 1);
  EXPECT_EQ(VrtTickMs(), 10);
  // Writing the field directly bypasses the setter's check; VrtTickMs then falls back to 25
  // instead of returning 0.
  GetVrtSettings()->tick = 0;
  EXPECT_EQ(VrtTickMs(), 25);
  VrtSetTick(tick);
}

// Holds only while no earlier test in the same process has written these fields.
TEST(Settings, DefaultsAtLoad) {
  VrtSettings* s = GetVrtSettings();
  EXPECT_EQ(s->minSegmentTimeout, 300);
  EXPECT_EQ(s->maxRtt, 5000);
  EXPECT_EQ(s->processSendCap, 0);
  EXPECT_STREQ(s->tempSuffix, ".TVRT");
}

TEST(VrtTools, KeysRoundTripAndText) {
  IVrtTools* tools = GetVrtTools();
  EXPECT_EQ(tools, GetVrtTools());
  sockaddr_in a;
  tools->MakeAddr("192.168.7.9", 8000, &a);
  EXPECT_EQ(a.sin_family, AF_INET);
  EXPECT_EQ(ntohs(a.sin_port), 8000);
  ULONGLONG key = tools->AddrToKey(&a, 0x1234);
  // Address and port bytes as stored, read as little-endian integers.
  EXPECT_EQ(key, (0x0907A8C0ull << 32) | (0x401Full << 16) | 0x1234);
  sockaddr_in back;
  short extra = 0;
  tools->KeyToAddr(key, &back, &extra);
  EXPECT_EQ(back.sin_addr.s_addr, a.sin_addr.s_addr);
  EXPECT_EQ(back.sin_port, a.sin_port);
  EXPECT_EQ(extra, 0x1234);
  char text[64];
  sockaddr_in lo;
  tools->MakeAddr("127.0.0.1", 8000, &lo);
  tools->KeyToText(tools->AddrToKey(&lo, 0), text, &extra);
  EXPECT_STREQ(text, "127.0.0.1-8000");
  sockaddr_in any;
  tools->MakeAddr(nullptr, 0, &any);
  EXPECT_EQ(any.sin_addr.s_addr, htonl(INADDR_ANY));
}

TEST(TextHelpers, ReversePairKey) {
  EXPECT_EQ(ReversePairKey("alice@bob"), "bob@alice");
  // Only the first @ splits the key: "a" and "b@c" change places. Text without an @ gives an empty
  // string.
  EXPECT_EQ(ReversePairKey("a@b@c"), "b@c@a");
  EXPECT_EQ(ReversePairKey("nobody"), "");
}
