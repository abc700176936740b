// A tab control on a parent window that records the page-switch messages,
// with pixel access to the control's painted canvas.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/ZqTabCtrl/zq_tab_ctrl.h"
#include "platform/gdi/window_canvas.h"

namespace zq_tab_testing {

// The parent: keeps every WM_TAB_PAGE_SWITCH / WM_TAB_PAGE_SHOWN it gets.
class RecordingParent : public CWnd {
 public:
  RecordingParent();
  std::vector<std::pair<UINT, WPARAM>> received;
};

// A page window.
class Page : public CWnd {};

class TabFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 90;
  static constexpr UINT kTabId = 1200;

  void SetUp() override;
  void TearDown() override;

  // Creates the control with these tab texts (GBK) and `style` added.
  void CreateTabs(const std::vector<std::string>& texts, DWORD style = 0);
  // Creates `count` page windows on the parent and hands them to the control.
  void AddPages(int count);

  // Paints the control and answers the colour at a client point.
  void Paint();
  COLORREF At(int x, int y) const;
  // True when some pixel of the box has exactly this colour.
  bool BoxHasColour(const CRect& box, COLORREF colour) const;
  // True when some pixel of the box is within `tolerance` of the colour in
  // every channel (text is drawn with smoothed edges).
  bool BoxHasColourNear(const CRect& box, COLORREF colour, int tolerance = 40) const;
  // The native tab rectangle.
  CRect Tab(int index) const;
  // Writes the painted control as <artefact dir>/<name>.png.
  void SavePng(const std::string& name) const;

  RecordingParent parent_;
  ZqTbCtrl tab_;
  std::vector<std::unique_ptr<Page>> pages_;
  int message_boxes_ = 0;
};

// The gradient's own rounding, as the control computes each row's channel.
double PartRound(double value);

}  // namespace zq_tab_testing
