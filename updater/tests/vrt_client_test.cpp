// The receive side of the transport binding: a received transport message
// becomes a thread message to the download thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "transport/engine/trans_buff.h"
#include "updater/update_packet.h"
#include "updater/vrt_client.h"

namespace {

// A transport message holding given parts.
class PartsBuff : public ITransBuff {
 public:
  explicit PartsBuff(std::vector<std::string> parts) : parts_(std::move(parts)) {}
  virtual ~PartsBuff() = default;
  int GetTag() override { return 0; }
  int GetPartCount() override { return static_cast<int>(parts_.size()); }
  int GetTotalLength() override {
    int total = 0;
    for (const std::string& p : parts_) total += static_cast<int>(p.size());
    return total;
  }
  void SetTag(int) override {}
  int GetPart(unsigned i, const char** data, int* len) override {
    // An index past the last part returns 0 and leaves `data` and `len` untouched.
    if (i >= parts_.size()) return 0;
    *data = parts_[i].data();
    *len = static_cast<int>(parts_[i].size());
    return 1;
  }
  int AppendPart(const void*, int) override { return 0; }
  int Append(const void*, int) override { return 0; }
  int Reserved7() override { return -1; }
  int GetMaxPartSize() override { return 65534; }
  // Nothing is counted: the test holds these messages on its stack, so Release must not delete
  // them.
  LONG AddRef() override { return 1; }
  LONG Release() override { return 0; }
  void SetHasExtra(int) override {}
  int HasExtra() override { return 0; }
  int GetExtra() override { return 0; }
  void SetExtra(int) override {}

 private:
  std::vector<std::string> parts_;
};

// Encodes a header with only its type set into a zero-filled string of kUpdateHeaderSize bytes, so
// a test can append body text with `+`.
std::string Header(WORD type) {
  UpdatePacketHeader h;
  h.type = type;
  std::string out(kUpdateHeaderSize, '\0');
  EncodeUpdateHeader(h, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

TEST(VrtClientTest, PostsParsedMessagesAndTheLostLinkToTheReceivingThread) {
  // A thread message can only be posted to a thread that has a message queue, so the queue must
  // exist before the link posts anything.
  platform::ui::EnsureMessageQueue();
  VrtClient link;
  // The test's own thread plays the download thread, so PeekMessage can read the results without
  // waiting.
  link.SetNotifyThread(GetCurrentThreadId());

  // The body is split across two parts: "ab" follows the header in the first and "cd" is the whole
  // second. The packet must join them to "abcd", length 4.
  PartsBuff file({Header(MSG_USER_UPDATEZQPROCESS) + "ab", "cd"});
  link.OnRecvTransBuff(&file);
  PartsBuff tooShort({std::string(67, '\0')});
  link.OnRecvTransBuff(&tooShort);  // dropped
  link.OnLinkBroken();

  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(WM_USER + MSG_USER_UPDATEZQPROCESS, msg.message);
  // wParam carries a raw pointer that the receiver owns, so each packet taken from the queue is
  // put in a unique_ptr.
  std::unique_ptr<UpdatePacket> packet(reinterpret_cast<UpdatePacket*>(msg.wParam));
  EXPECT_EQ("abcd", std::string(packet->GetBuffer(), packet->GetLength()));

  // The lost link comes right after the file, which shows that the short message posted nothing in
  // between.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(WM_USER + MSG_USER_LINKLOST, msg.message);
  EXPECT_EQ(1, msg.lParam);
  std::unique_ptr<UpdatePacket> lost(reinterpret_cast<UpdatePacket*>(msg.wParam));
  // The lost link still brings a packet, but one with length -1, so readers must check the length
  // before using it as a size.
  EXPECT_EQ(-1, lost->GetLength());
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  // Not connected: nothing is sent.
  EXPECT_EQ(0, link.Send("x", 1));
}

}  // namespace
