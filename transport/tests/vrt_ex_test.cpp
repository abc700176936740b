// Message reassembly of the message connection, fed directly with the byte
// chunks its inner endpoint delivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/tests/vrt_recorder.h"
#include "transport/engine/trans_buff.h"
#include "transport/endpoint/vrt_ex.h"

namespace {

// The stream form of one message.
std::string Serialized(int tag, std::vector<std::string> parts, int multi) {
  CTransBuff* b = static_cast<CTransBuff*>(GetTransBuff());
  b->SetTag(tag);
  for (const std::string& p : parts) b->AppendPart(p.data(), static_cast<int>(p.size()));
  int size = 0;
  const unsigned char* bytes = b->Serialize(multi, &size);
  // Copied out before Release, which clears the buffer.
  std::string out(reinterpret_cast<const char*>(bytes), size);
  b->Release();
  return out;
}

// No connection is made: Feed hands bytes to OnChannelData as the inner endpoint would, and
// messages reach the sink within that call, so the tests check without waiting. On channel 0,
// messages serialised with multi 1 arrive in sink.buffers and those with multi 0 in sink.tagged.
class Reassembly : public ::testing::Test {
 protected:
  void SetUp() override {
    ex = static_cast<CVrtEx*>(CreateVrtEx());
    ex->SetSinkEx(&sink);
  }
  void TearDown() override { ex->Destroy(); }
  void Feed(const std::string& bytes, int ch = 0) { ex->OnChannelData(ch, bytes.data(), static_cast<int>(bytes.size())); }

  CVrtEx* ex = nullptr;
  VrtRecorder sink;
};

TEST_F(Reassembly, OneMessageSplitIntoSinglesDeliversOnceAfterTheLastByte) {
  std::string big(5000, 'x');
  std::string m = Serialized(0, {"head", big, "tail"}, 1);
  // Feeds everything but the last byte, one at a time, so every boundary in the prefix, the part
  // lengths and the text is crossed by a split.
  for (size_t i = 0; i + 1 < m.size(); ++i) Feed(m.substr(i, 1));
  EXPECT_TRUE(sink.buffers.empty());
  Feed(m.substr(m.size() - 1));
  ASSERT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.buffers[0].parts, 3);
  EXPECT_EQ(sink.buffers[0].text, "head" + big + "tail");
}

TEST_F(Reassembly, TwoMessagesInOneCallArriveInOrder) {
  Feed(Serialized(3, {"first"}, 1) + Serialized(4, {"second", "!"}, 1));
  ASSERT_EQ(sink.buffers.size(), 2u);
  EXPECT_EQ(sink.buffers[0].tag, 3);
  EXPECT_EQ(sink.buffers[0].text, "first");
  EXPECT_EQ(sink.buffers[1].tag, 4);
  EXPECT_EQ(sink.buffers[1].text, "second!");
}

TEST_F(Reassembly, TheSixthByteMakesTheHeaderReadable) {
  // The prefix split before its sixth byte, the body after it.
  std::string m = Serialized(7, {"abc"}, 0);
  // Five bytes stop inside the length field, which takes up bytes 2 to 5; the next call completes
  // the prefix and nothing more.
  Feed(m.substr(0, 5));
  Feed(m.substr(5, 1));
  EXPECT_TRUE(sink.tagged.empty());
  Feed(m.substr(6));
  ASSERT_EQ(sink.tagged.size(), 1u);
  EXPECT_EQ(sink.tagged[0].tag, 7);
  EXPECT_EQ(sink.tagged[0].text, "abc");
}

TEST_F(Reassembly, ChannelMessagesGoToTheChannelSinkAndNothingWithoutASink) {
  ex->SetChannelSink(&sink);
  Feed(Serialized(9, {"on two"}, 0), 2);
  ASSERT_EQ(sink.channelMsgs.size(), 1u);
  EXPECT_EQ(sink.channelMsgs[0].tag, 2 * 100000 + 9);
  EXPECT_EQ(sink.channelMsgs[0].text, "on two");
  EXPECT_TRUE(sink.tagged.empty());

  // Clearing the main sink also silences channel 2, although its channel sink is still set: the
  // count below stays at the one message from before.
  ex->SetSinkEx(nullptr);
  Feed(Serialized(1, {"lost"}, 1));
  Feed(Serialized(1, {"lost"}, 0), 2);
  EXPECT_TRUE(sink.buffers.empty());
  EXPECT_EQ(sink.channelMsgs.size(), 1u);
  // With no sink to ask, a connection request is answered with 1.
  EXPECT_EQ(ex->OnConnectRequest(nullptr, nullptr, 0), 1);
}

TEST_F(Reassembly, RawChannelBytesPassUnchanged) {
  ex->SetChannelSink(&sink);
  // A nonzero loss tolerance turns framing off for the channel, so its bytes are passed on without
  // looking for a prefix.
  ex->GetOptions()->lossTolerance[4] = 3;
  Feed("not framed", 4);
  EXPECT_EQ(sink.channel[4], "not framed");
}

TEST_F(Reassembly, BadPartsAreDroppedAndTheStreamGoesOn) {
  std::string bad = Serialized(1, {"abcd"}, 1);
  // Byte 6 is the part count and bytes 7 and 8 the big-endian part length, so 4 becomes 0x7F04, or
  // 32516. The body length in the prefix stays right, which is how the reader finds the start of
  // the next message.
  bad[7] = 0x7F;  // part length beyond the body
  Feed(bad + Serialized(2, {"good"}, 1));
  ASSERT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.buffers[0].text, "good");
}

TEST_F(Reassembly, ALengthNoMessageCanHaveEmptiesTheSlot) {
  // The explicit size is needed because the second byte is 0 and would end a plain C string.
  std::string prefix("\x04\x00\xFF\xFF\xFF\x3F", 6);  // ~1 GB body
  // The bytes that follow the bad prefix in the same call are dropped with it, so the next call
  // starts on a fresh prefix.
  Feed(prefix + std::string(100, 'z'));
  Feed(Serialized(2, {"next"}, 1));
  ASSERT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.buffers[0].text, "next");
}

TEST_F(Reassembly, AcknowledgementsStopOnAChannelUsedForRawBytes) {
  ex->SetChannelSink(&sink);
  std::string m = Serialized(5, {"acked"}, 0);
  // Acknowledges one whole serialised message, which is counted in channelAcked for channel 2 and
  // in msgsAcked for channel 0.
  auto ack = [&](int ch) { ex->OnChannelDataAcked(ch, m.data(), static_cast<int>(m.size())); };
  ack(2);
  ack(0);
  EXPECT_EQ(sink.channelAcked, 1);
  EXPECT_EQ(sink.msgsAcked, 1);
  EXPECT_EQ(ex->SendOnChannel(2, "raw", 3), 0);  // not connected, but channel 2 is now raw
  ack(2);
  ack(0);
  EXPECT_EQ(sink.channelAcked, 1);
  EXPECT_EQ(sink.msgsAcked, 2);
}

TEST_F(Reassembly, LinkLossForgetsAPartlyCollectedMessage) {
  std::string m = Serialized(1, {"complete"}, 1);
  // Nine bytes are the prefix, the count and the part length, so collection stops just before the
  // text. If they survived the link loss, the start of the repeated message would be taken for
  // that text.
  Feed(m.substr(0, 9));
  ex->OnLinkBroken();
  Feed(m);
  ASSERT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.buffers[0].text, "complete");
  EXPECT_EQ(sink.broken, 1);
}

TEST(VrtEx, SendAndSetSinkAreInert) {
  IVrtEx* ex = CreateVrtEx();
  VrtRecorder other;
  ex->SetSink(&other);  // changes nothing
  EXPECT_EQ(ex->Send("x", 1), 0);
  EXPECT_EQ(ex->Reserved32(), 0);
  ex->SetText("message");
  EXPECT_STREQ(ex->GetText(), "message");
  // A null buffer on an object that never connected is answered with 0.
  EXPECT_EQ(ex->GetChannelMgr()->SendTransBuffOnChannel(0, nullptr), 0);
  ex->Destroy();
}

}  // namespace
