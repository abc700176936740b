#include <gtest/gtest.h>

#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace platform::gdi::testing {
namespace {

// The stock pens, brushes and fonts are shared by every thread's device
// contexts (the tray's tip is drawn on the display's event thread while the
// UI thread paints): device contexts made and deleted on two threads at once
// leave every stock object's selection count where it was.
TEST(StockObjectsTest, DeviceContextsOnTwoThreadsKeepTheStockSelectionCounts) {
  const HGDIOBJ stock[] = {GetStockObject(BLACK_PEN), GetStockObject(WHITE_BRUSH),
                           GetStockObject(DEFAULT_GUI_FONT)};
  int before[3];
  for (int i = 0; i < 3; ++i) before[i] = stock[i]->selections();

  auto churn = [] {
    for (int i = 0; i < 100000; ++i) DeleteDC(CreateCompatibleDC(nullptr));
  };
  std::thread other(churn);
  churn();
  other.join();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(stock[i]->selections(), before[i]) << i;
}

}  // namespace
}  // namespace platform::gdi::testing
