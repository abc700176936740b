/*
 * Checks the arithmetic behind sending: round-trip estimates, speed meters, the choice of the best
 * window, and the congestion window that builds on them. A fake clock replaces the real one, so
 * time passes only when a test changes g_now and the expected numbers are exact. The window tests
 * share one set of options and one round-trip estimate with the controller; they change these and
 * then feed it acknowledgements or losses to see the window move.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "transport/engine/window_control.h"
#include "transport/kit/check.h"
#include "transport/kit/clock.h"

namespace {
// Not reset between tests, so tests rely on differences in time, never on the absolute value.
std::atomic<DWORD> g_now{100000};
DWORD FakeClock() { return g_now.load(); }
struct ClockFixture : ::testing::Test {
  void SetUp() override { CFrameTimer::SetClockForTest(&FakeClock); }
  // Null puts the real clock back for tests that do not use this fixture.
  void TearDown() override { CFrameTimer::SetClockForTest(nullptr); }
};
}  // namespace

using RttTest = ClockFixture;

TEST_F(RttTest, SampleTable) {
  struct Case {
    int sample;
    LONGLONG srtt, rttvar, rto, minRtt;
  };
  // From reset: srtt 1000, rttvar 10, rto 1000, minRtt 1000.
  const Case cases[] = {
      {0, 1, 0, 1, 1},
      {1, 1, 0, 1, 1},
      {5001, 1000, 10, 1000, 1000},  // above the maximum round trip: ignored
      {5000, 2000, 1, 2004, 1000},   // (750000 + 1250000) / 1000; deviation negative -> 1
      {100, 775, 50, 975, 100},      // 109 before clamping
  };
  for (const Case& c : cases) {
    // A new estimator for each row, so rows do not influence one another. For sample 100: srtt is
    // (3 * 1000 + 100) / 4 = 775, and rto is 775 + 4 * 50 = 975.
    CRtt rtt;
    rtt.Reset();
    rtt.OnDistance(c.sample);
    EXPECT_EQ(rtt.GetSrtt(), c.srtt) << c.sample;
    EXPECT_EQ(rtt.GetRttVar(), c.rttvar) << c.sample;
    EXPECT_EQ(rtt.GetRto(), c.rto) << c.sample;
    EXPECT_EQ(rtt.GetMinRtt(), c.minRtt) << c.sample;
  }
}

TEST_F(RttTest, StampDistanceAcrossTheWrap) {
  // Stamps have 16 bits: from 65530 it takes 6 steps to reach the wrap and 10 more to reach 10.
  // The order of the arguments does not matter.
  EXPECT_EQ(VrtStampDistance(10, 65530), 16);
  EXPECT_EQ(VrtStampDistance(500, 400), 100);
  EXPECT_EQ(VrtStampDistance(400, 500), 100);
  CRtt rtt;
  g_now = 0x00010064;  // low 16 bits 100
  rtt.OnSample(0);     // 100 ms
  EXPECT_EQ(rtt.GetSrtt(), 775);
}

TEST_F(RttTest, SegmentTimeoutBounds) {
  CRtt rtt;
  rtt.Init(20);  // rto 60
  EXPECT_EQ(rtt.GetRto(), 60);
  // Four times rto, kept between 300 and 5000: 4 * 60 = 240 is raised to 300, and 4 * 2001 = 8004
  // is cut to 5000.
  EXPECT_EQ(rtt.SegmentTimeout(), 300);
  rtt.Init(667);  // rto 2001
  EXPECT_EQ(rtt.SegmentTimeout(), 5000);
  rtt.Init(5);  // rto 15, floor 50 -> 200 -> 300
  EXPECT_EQ(rtt.SegmentTimeout(), 300);
  rtt.Init(100);  // rto 300 -> 1200
  EXPECT_EQ(rtt.SegmentTimeout(), 1200);
}

using MeterTest = ClockFixture;

TEST_F(MeterTest, CheckSpeedSmoothsEvery200ms) {
  CCheckSpeed s;
  s.Reset();
  s.Add(10000);
  s.Update();  // not yet 200 ms
  EXPECT_EQ(s.Get(), 0u);
  g_now += 201;
  s.Update();
  // The numbers fit a blend of 15 % new and 85 % old: 10000 * 0.15 = 1500, then 1500 * 0.85 = 1275
  // with nothing added.
  EXPECT_EQ(s.Get(), 1500u);
  g_now += 201;
  s.Update();
  EXPECT_EQ(s.Get(), 1275u);
}

TEST_F(MeterTest, BewRate) {
  CBew b;
  b.Reset();
  b.Add(5000);
  // A sample without elapsed time must keep the bytes: the next one still counts all 5000, over
  // 500 ms, as 10000 per second.
  EXPECT_EQ(b.Sample(), 0);  // no time passed
  g_now += 500;
  EXPECT_EQ(b.Sample(), 1);
  EXPECT_EQ(b.GetRate(), 10000);
}

TEST(SpeedCharge, BestAndSteering) {
  CSpeedCharge c;
  c.Reset();
  c.Record(14000, 100000, 0);  // bucket 10
  ASSERT_NE(c.GetBest(), nullptr);
  EXPECT_EQ(c.GetBest()->window, 14000);
  c.Record(28000, 200000, 0);  // bucket 20, clearly better
  EXPECT_EQ(c.GetBest()->window, 28000);
  // 28100 / 1400 still gives bucket 20, so a nearby window counts as the best one.
  EXPECT_TRUE(c.IsBest(28000 + 100));
  // Recording a smaller window than the best steers towards the best.
  c.Record(14000, 100000, 0);
  EXPECT_EQ(c.Direction(), 1);
  // Within 1400 bytes per second the two tie; the smaller window wins.
  c.Record(42000, 200500, 0);
  EXPECT_EQ(c.GetBest()->window, 28000);
  EXPECT_EQ(c.Direction(), 0);  // 42000 is above the best: go down
  c.DropBest();
  ASSERT_NE(c.GetBest(), nullptr);
  EXPECT_NE(c.GetBest()->window, 28000);
}

struct WindowFixture : ClockFixture {
  VrtOptions options;
  CVrtInfo info;
  CRtt rtt;
  CWindowControl w;
  void SetUp() override {
    ClockFixture::SetUp();
    InitVrtOptions(&options);
    rtt.Reset();
    // The controller works on these very objects, so tests can change options or rtt afterwards
    // and see the effect.
    w.Bind(&options, &info, &rtt);
    w.FullReset();
  }
};

using WindowTest = WindowFixture;

TEST_F(WindowTest, StartsInSlowStartAtTwoSegments) {
  EXPECT_EQ(w.window, 2 * 1024);
  EXPECT_EQ(w.slowStart, 1);
  EXPECT_EQ(w.GetAckSpacing(), 2);
  EXPECT_EQ(w.CanSend(), 1);
  // 2048 bytes in flight fill the two-segment window exactly, which already blocks sending.
  w.OnSent(2048);
  EXPECT_EQ(w.CanSend(), 0);
  options.minWindow = 4;
  w.Reset();
  EXPECT_EQ(w.window, 4 * 1024);
}

TEST_F(WindowTest, SlowStartGrowsOneSegmentPerAck) {
  rtt.Init(50);  // srtt 100, minRtt 50: thr = min(130, 250) = 130, not exceeded
  w.OnSent(2048);
  g_now += 10;
  w.OnAck(1024);
  EXPECT_EQ(w.window, 3 * 1024);
  EXPECT_EQ(w.inFlight, 1024);
  EXPECT_EQ(w.totalAcked, 1024);
}

TEST_F(WindowTest, DelayAboveThresholdLeavesSlowStart) {
  rtt.OnDistance(1);  // srtt = minRtt = 1: no queueing delay
  // Six acknowledgements add one segment each: 2 + 6 = 8.
  for (int i = 0; i < 6; ++i) w.OnAck(1024);
  EXPECT_EQ(w.window, 8 * 1024);
  rtt.OnDistance(400);  // srtt 100 rises above thr = min(2 * (1 + 15), 1 + 200)
  w.OnAck(1024);
  EXPECT_EQ(w.slowStart, 0);
  // window = min(window / 2, bdp), then floored at the initial window
  EXPECT_GE(w.window, 2 * 1024);
  EXPECT_LE(w.window, 4 * 1024);
}

TEST_F(WindowTest, AckSpacingFollowsTheWindow) {
  struct Case {
    int fixed;
    int spacing;
  };
  // A tenth of the window in segments, held between 2 and 6: 10 gives 1 and is raised to 2, 100
  // gives 10 and is cut to 6.
  const Case cases[] = {{10, 2}, {20, 2}, {30, 3}, {60, 6}, {100, 6}};
  rtt.Init(50);
  for (const Case& c : cases) {
    options.fixedWindow = c.fixed;
    w.OnAck(100);
    EXPECT_EQ(w.window, c.fixed * 1024);
    EXPECT_EQ(w.GetAckSpacing(), c.spacing) << c.fixed;
  }
}

TEST_F(WindowTest, AutomaticWindowDoublesUpTo2048) {
  options.autoWindow = 1;
  options.window = 1024;
  options.minWindow = 300;  // window 300 segments > 1024 / 4
  rtt.Init(50);
  w.OnAck(100);
  EXPECT_EQ(options.window, 2048);
  // No second doubling: 300 segments do not exceed 2048 / 4 = 512.
  w.OnAck(100);
  EXPECT_EQ(options.window, 2048);
}

TEST_F(WindowTest, WindowBelowEightFiresTheCheck) {
  options.window = 4;
  // The failure counter is shared by the whole program, so only its increase counts.
  long before = VrtCheckFailures();
  w.OnAck(100);
  EXPECT_GT(VrtCheckFailures(), before);
}

TEST_F(WindowTest, TimeoutLossShrinks) {
  rtt.Init(50);
  // Grows the window well above its start first, so that a reduction can show.
  for (int i = 0; i < 20; ++i) w.OnAck(1024);
  LONGLONG before = w.window;
  w.OnLoss(2048);
  EXPECT_EQ(w.slowStart, 0);
  EXPECT_LT(w.window, before);
  EXPECT_EQ(w.lossRate, 0);
}
