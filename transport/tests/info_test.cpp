/*
 * Checks the texts and the ratio that CVrtInfo derives from its values, and that CVrtPing ends at
 * once when its host has no connection.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/engine/vrt_info.h"

namespace {
// Supplies a chosen rate, so FormatRate can be tested without traffic.
struct RateInfo : CVrtInfo {
  int rate = 0;
  int GetCurrentRate(int) override { return rate; }
};
struct IdleHost : IPingHost {
  int sent = 0;
  bool PingHostConnected() override { return false; }
  void PingHostSendRequest(bool) override { ++sent; }
};
}  // namespace

TEST(VrtInfo, FormatRate) {
  RateInfo info;
  char out[32];
  // KB starts above 1024, not at it: 1025 / 1024 is about 1.001 and prints as 1.00KB.
  const struct {
    int rate;
    const char* text;
  } cases[] = {{1024, "1024B"}, {1025, "1.00KB"}, {1048577, "1.00MB"}, {0, "0B"}};
  for (const auto& c : cases) {
    info.rate = c.rate;
    info.FormatRate(out, 1, 1);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(VrtInfo, ResendRatioAndText) {
  CVrtInfo info;
  EXPECT_EQ(info.GetResendRatio(), 0.0f);
  info.datagramsQueued = 10;
  info.fastResends = 1;
  info.timeoutResends = 1;
  // Both kinds of resend count: (1 + 1) / 10 = 0.2.
  EXPECT_FLOAT_EQ(info.GetResendRatio(), 0.2f);
  std::string text = info.GetText();
  EXPECT_EQ(text.rfind("w:0.00-rto:0.00-rtt:0.00-mr:0.00-S1:0-E1:0-S2:0-E2:0-cs:2- es:0", 0), 0u) << text;
  EXPECT_NE(text.find("-L:0.20"), std::string::npos);
  info.Reset();
  EXPECT_EQ(info.GetResendRatio(), 0.0f);
}

TEST(VrtPing, NotConnectedReturnsAtOnce) {
  IdleHost host;
  CVrtPing ping(&host);
  ping.Ping();
  EXPECT_EQ(host.sent, 0);
  EXPECT_EQ(ping.Done(), 1);
  int out = -1;
  EXPECT_EQ(ping.GetResult(&out), 0);
  // Without a result the output value is left untouched.
  EXPECT_EQ(out, -1);
}
