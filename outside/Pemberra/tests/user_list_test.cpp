/*
 * Checks a real list window inside a popup parent: where inserted rows land, which parent and
 * height they get, and which colours a click and the border line leave on the screen.
 */
#include "outside/Pemberra/user_list.h"

#include <gtest/gtest.h>

namespace {

using define_by_wmk::ItemInfo;

ItemInfo Row(const char* caption) {
  ItemInfo row;
  row.caption = caption;
  return row;
}

class UserListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 300, nullptr, 0));
    ASSERT_TRUE(list_.Create(LBS_NOTIFY | WS_VISIBLE, CRect(0, 0, 150, 250), &parent_, 1013));
  }
  CWnd parent_;
  UserList list_;
};

TEST_F(UserListTest, PersonRowsGoAfterTheLastRowOfTheirGroup) {
  const unsigned long root = 0;
  EXPECT_EQ(list_.InsertNode(Row("g1"), root), 0);
  EXPECT_EQ(list_.InsertNode(Row("g2"), root), 1);
  const unsigned long g1 = list_.GetRowKey(0);
  EXPECT_EQ(list_.InsertNode(Row("a"), g1), 1);
  EXPECT_EQ(list_.InsertNode(Row("b"), g1), 2);
  const unsigned long unknown = 12345;
  // A key that matches no row is refused and adds nothing, so g2 is still at index 3 below.
  EXPECT_EQ(list_.InsertNode(Row("x"), unknown), -1);
  CString text;
  list_.GetText(3, text);
  EXPECT_EQ(text, CString("g2"));
  EXPECT_EQ(list_.GetRow(2)->parent, list_.GetRow(0));
  EXPECT_EQ(list_.GetRow(3)->parent, nullptr);
  EXPECT_EQ(list_.GetItemHeight(0), 24);
  EXPECT_EQ(list_.GetItemHeight(1), 40);
}

TEST_F(UserListTest, ClickSelectsAndPaintsTheRowAndTheBorderLine) {
  const unsigned long root = 0;
  list_.InsertNode(Row("g1"), root);
  list_.InsertNode(Row("g2"), root);
  list_.DrawBorderLine(RGB(201, 189, 177));
  // Group rows are 24 pixels high, so y = 30 falls in the second row (24 to 47).
  platform::ui::InjectClick(list_.m_hWnd, 10, 30);
  EXPECT_EQ(list_.GetCurSel(), 1);
  // Painting is only requested so far; UpdateWindow carries it out now, before the pixels are
  // read.
  list_.UpdateWindow();
  CClientDC dc(&list_);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(201, 189, 177));
  EXPECT_EQ(dc.GetPixel(140, 30), RGB(252, 235, 166));  // selected background
  EXPECT_EQ(dc.GetPixel(140, 10), RGB(255, 255, 255));
}

}  // namespace
