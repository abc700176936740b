// Loss of a peer detected by the keep-alive and link time-outs, shortened
// through the settings point. Its own program, so the shortened time-outs
// touch no other test.
#include <gtest/gtest.h>

#include <memory>

#include "transport/tests/test_link.h"
#include "transport/vrt_settings.h"

TEST(LinkLoss, VanishedPeerIsDetectedByTheLinkTimeout) {
  VrtSetTimeoutMsForTest("transport_link_timeout", 800);
  VrtSetTimeoutMsForTest("transport_heartbeat", 200);
  auto a = std::make_unique<TestLink>();
  auto b = std::make_unique<TestLink>();
  ASSERT_EQ(a->Bind(), 1);
  ASSERT_EQ(b->Bind(), 1);
  EXPECT_EQ(a->engine.GetLinkTimeout(), 800);
  ASSERT_EQ(a->engine.Connect("127.0.0.1", b->Port()), 1);
  ASSERT_TRUE(b->WaitFor([&] { return !b->results.empty(); }));
  // Idle but alive: the initiator's keep-alives hold the link past the
  // link time-out on both sides.
  EXPECT_FALSE(b->WaitFor([&] { return b->broken > 0; }, 2000));
  EXPECT_TRUE(a->engine.IsConnected());
  EXPECT_TRUE(b->engine.IsConnected());
  // The connecting side vanishes without a reset.
  a->Vanish();
  ASSERT_TRUE(b->WaitFor([&] { return b->broken == 1; }, 5000));
  EXPECT_TRUE(b->engine.IsFailed());
}
