// The pictures kept until the server takes them: oldest first, the
// acknowledged ones forgotten, and each peer's bound its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/main_window/picture_outbox.h"

namespace {

PictureOutbox::Picture To(const char* peer, int n) {
  PictureOutbox::Picture picture;
  picture.peer = peer;
  picture.copy = ("MessageImage\\p" + std::to_string(n) + ".png").c_str();
  return picture;
}

TEST(PictureOutboxTest, EachPeerKeepsItsNewestAndWhatIsTakenGoes) {
  PictureOutbox outbox;
  auto waiting = [] { return std::make_shared<SendReceipt>(); };
  // 刘强's first picture, then more than his bound of others; 李娜's one
  // among them, and one the server took.
  outbox.Keep(waiting(), To("80001#1000?1003", 0));
  auto taken = waiting();
  outbox.Keep(taken, To("80001#1000?1002", 1));
  for (int n = 0; n < static_cast<int>(PictureOutbox::kPerPeer) + 1; ++n)
    outbox.Keep(waiting(), To("80001#1000?1004", 100 + n));
  outbox.Keep(nullptr, To("600001?1", 2));  // not taken by the link at all
  taken->acknowledged.store(true);

  std::vector<std::string> left;
  for (const PictureOutbox::Picture& picture : outbox.TakeUnacknowledged()) left.push_back(picture.copy.str());
  std::vector<std::string> expected = {"MessageImage\\p0.png"};
  for (int n = 1; n < static_cast<int>(PictureOutbox::kPerPeer) + 1; ++n)
    expected.push_back("MessageImage\\p" + std::to_string(100 + n) + ".png");
  expected.push_back("MessageImage\\p2.png");
  EXPECT_EQ(left, expected);
  EXPECT_EQ(outbox.Size(), 0u);
}

}  // namespace
