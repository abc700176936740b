// A memory device context over a white bitmap, for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"

namespace platform::gdi::testing {

class MemoryDc {
 public:
  MemoryDc(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc_, &all, white);
    DeleteObject(white);
  }
  ~MemoryDc() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

  // Bounding box of every pixel that is not white; empty when there is none.
  RECT Ink() const {
    const Canvas& c = *DcCanvas(dc_);
    RECT box{c.Width(), c.Height(), 0, 0};
    for (int y = 0; y < c.Height(); ++y) {
      for (int x = 0; x < c.Width(); ++x) {
        if (c.GetColour(x, y) == RGB(255, 255, 255)) continue;
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
    if (box.right <= box.left) box = RECT{0, 0, 0, 0};
    return box;
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A fresh file path in the test's temporary folder.
inline std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "gdi_" + info->test_suite_name() + "_" + info->name() + "_" + name;
}

}  // namespace platform::gdi::testing
