// What a person sees of the name field a panel opens under its rows (the
// group-name edit of "添加分组"): the edits' one-pixel frame all round it,
// inside the panel, and the rows' window ending above the frame.
#pragma once

#include <gtest/gtest.h>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/afx.h"
#include "platform/gdi/window_snapshot.h"

namespace panel_test {

// `rows` is the window that shows the panel's rows (its list, or the
// list's scroll frame).
inline void ExpectFramedField(CWnd& panel, CWnd& field, CWnd& rows) {
  ASSERT_TRUE(field.IsWindowVisible());
  CRect box;
  field.GetWindowRect(&box);
  panel.ScreenToClient(&box);
  CRect client;
  panel.GetClientRect(&client);
  CRect frame = box;
  frame.InflateRect(1, 1);
  CRect inside;
  inside.IntersectRect(&frame, &client);
  ASSERT_EQ(inside, frame) << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
  CRect list;
  rows.GetWindowRect(&list);
  panel.ScreenToClient(&list);
  EXPECT_LE(list.bottom, frame.top);
  platform::gdi::Canvas picture;
  panel.UpdateWindow();
  ASSERT_TRUE(platform::gdi::ComposeWindowTree(panel.m_hWnd, &picture));
  const CPoint centre = box.CenterPoint();
  for (const CPoint at : {CPoint(centre.x, frame.top), CPoint(centre.x, frame.bottom - 1), CPoint(frame.left, centre.y),
                          CPoint(frame.right - 1, centre.y)}) {
    EXPECT_EQ(platform::gdi::ColourFromPixel(picture.At(at.x, at.y)), skin::kEditFrame) << at.x << "," << at.y;
  }
}

}  // namespace panel_test
