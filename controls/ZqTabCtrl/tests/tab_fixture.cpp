/*
 * Puts a tab control on a visible popup parent, paints it and reads the result back pixel by
 * pixel. SetUp makes just the parent; a test then creates the control and its pages itself. At
 * reads the canvas that belongs to the control's window, so Paint has to follow a change before
 * its pixels can be checked. Message boxes are answered and counted here instead of waiting for a
 * user.
 */
#include "controls/ZqTabCtrl/tests/tab_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace zq_tab_testing {

RecordingParent::RecordingParent() {
  for (UINT message : {WM_TAB_PAGE_SWITCH, WM_TAB_PAGE_SHOWN}) {
    OnMessage(message, [this, message](WPARAM w, LPARAM) -> LRESULT {
      received.emplace_back(message, w);
      return 0;
    });
  }
}

void TabFixture::SetUp() {
  platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest&) {
    ++message_boxes_;
    return IDOK;
  });
  ASSERT_TRUE(parent_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, 0));
}

void TabFixture::TearDown() {
  // The control goes first because its m_Pages holds raw pointers to the windows that pages_ owns.
  tab_.DestroyWindow();
  pages_.clear();
  parent_.DestroyWindow();
  platform::ui::SetMessageBoxAnswerer(nullptr);
}

void TabFixture::CreateTabs(const std::vector<std::string>& texts, DWORD style) {
  ASSERT_TRUE(tab_.Create(WS_VISIBLE | style, CRect(10, 10, 10 + kWidth, 10 + kHeight), &parent_,
                          kTabId));
  for (size_t i = 0; i < texts.size(); ++i) tab_.InsertItem(static_cast<int>(i), texts[i].c_str());
  tab_.SetParentWnd(&parent_);
}

void TabFixture::AddPages(int count) {
  for (int i = 0; i < count; ++i) {
    auto page = std::make_unique<Page>();
    ASSERT_TRUE(page->CreateEx(0, "", "", WS_CHILD, 0, 0, 10, 10, parent_.m_hWnd, 2000 + i));
    // The control gets a plain pointer; pages_ keeps the ownership.
    tab_.m_Pages.push_back(page.get());
    pages_.push_back(std::move(page));
  }
  tab_.SetTabPages(count);
}

void TabFixture::Paint() {
  tab_.Invalidate();
  tab_.UpdateWindow();
}

COLORREF TabFixture::At(int x, int y) const {
  const platform::gdi::Canvas* canvas = platform::gdi::FindWindowCanvas(tab_.m_hWnd);
  // Without a canvas the answer is CLR_INVALID, which matches no real colour.
  return canvas != nullptr ? canvas->GetColour(x, y) : CLR_INVALID;
}

bool TabFixture::BoxHasColour(const CRect& box, COLORREF colour) const {
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (At(x, y) == colour) return true;
    }
  }
  return false;
}

bool TabFixture::BoxHasColourNear(const CRect& box, COLORREF colour, int tolerance) const {
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const COLORREF c = At(x, y);
      if (c == CLR_INVALID) continue;
      if (std::abs(GetRValue(c) - GetRValue(colour)) <= tolerance &&
          std::abs(GetGValue(c) - GetGValue(colour)) <= tolerance &&
          std::abs(GetBValue(c) - GetBValue(colour)) <= tolerance) {
        return true;
      }
    }
  }
  return false;
}

CRect TabFixture::Tab(int index) const {
  CRect r;
  tab_.GetItemRect(index, &r);
  return r;
}

void TabFixture::SavePng(const std::string& name) const {
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  EXPECT_TRUE(platform::gdi::SaveWindowPng(tab_.m_hWnd,
                                           std::string(TARNEX_ARTEFACT_DIR) + "/" + name + ".png"));
}

double PartRound(double value) {
  // The last cut drops the fraction, so 202.6 becomes 20260.51, 20260, 202.6 and then 202, while
  // 0.995 becomes 100.01, 100 and then 1.
  return std::trunc(std::trunc(value * 100.0 + 0.5111111402511597) / 100.0);
}

}  // namespace zq_tab_testing
