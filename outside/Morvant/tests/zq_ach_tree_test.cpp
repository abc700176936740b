/*
 * Drives the tree control through real windows: a popup that records what it is sent, and the tree
 * as its child, both set up afresh for each test. Items go in through the public calls, mouse
 * input goes in through SendMessage, and the results are read from the list of shown rows, the
 * selection and the recorded codes. The steps within a test build on one another, since a deleted
 * item's slot can be handed out again.
 */
#include "outside/Morvant/zq_ach_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

namespace {

// A parent that records the tree's notifications and answers NM_DBLCLK.
class NotifyParent : public CWnd {
 public:
  NotifyParent() {
    OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) {
      // The header lies on the sender's stack for the length of the SendMessage call, so the code
      // is copied out of it here.
      codes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
      // The same answer goes back for every code, but the tree acts on it for NM_DBLCLK alone.
      return dblclkAnswer;
    });
    OnMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM lParam) {
      moves.push_back(CPoint(lParam));
      return LRESULT{0};
    });
  }
  std::vector<UINT> codes;
  std::vector<CPoint> moves;
  LRESULT dblclkAnswer = 0;
};

class ZqAchTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The popup has no border and the tree starts at (0, 0), so client points are the same in
    // both. The tree's height of 300 gives 15 whole rows of 20 pixels.
    ASSERT_TRUE(parent_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 100, 50, 240, 300, nullptr, 0));
    ASSERT_TRUE(tree_.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, CRect(0, 0, 240, 300), &parent_, 1012));
    tree_.CreateImageList();
    tree_.OwnerSetParent(&parent_);
  }
  CString Texts() {
    CString all;
    for (HTREEITEM item : tree_.VisibleItems()) all += tree_.GetItemText(item) + "|";
    return all;
  }
  NotifyParent parent_;
  ZqAchTree tree_;
};

TEST_F(ZqAchTreeTest, InsertsInPlaceAndDeletesWholeSubtrees) {
  HTREEITEM root = tree_.InsertItem("root", 5, 4);
  HTREEITEM b = tree_.InsertItem("b", 0, 0, root);
  HTREEITEM a = tree_.InsertItem("a", 0, 0, root, TVI_FIRST);
  HTREEITEM c = tree_.InsertItem("c", 1, 1, root, a);
  HTREEITEM leaf = tree_.InsertItem("leaf", 0, 0, c);
  tree_.Expand(root, TVE_EXPAND);
  EXPECT_EQ(Texts(), CString("root|a|c|b|"));
  EXPECT_EQ(tree_.GetCount(), 5u);
  EXPECT_EQ(tree_.GetParentItem(leaf), c);
  EXPECT_EQ(tree_.GetParentItem(root), nullptr);
  EXPECT_EQ(tree_.GetNextSiblingItem(a), c);
  EXPECT_EQ(tree_.GetPrevSiblingItem(b), c);
  // A place that is not a child of the parent, and a dead parent, are refused.
  EXPECT_EQ(tree_.InsertItem("x", 0, 0, root, leaf), nullptr);
  tree_.SelectItem(leaf);
  EXPECT_EQ(Texts(), CString("root|a|c|leaf|b|"));  // selecting opens the way
  EXPECT_TRUE(tree_.DeleteItem(c));
  EXPECT_FALSE(tree_.IsItem(leaf));
  EXPECT_EQ(tree_.GetSelectedItem(), nullptr);
  // This must be refused before a slot is taken, or the pool would give out leaf's slot and the
  // leaf handle would be accepted again on the next line.
  EXPECT_EQ(tree_.InsertItem("x", 0, 0, c), nullptr);
  EXPECT_FALSE(tree_.SetItemText(leaf, "y"));
  EXPECT_EQ(tree_.GetCount(), 3u);
  EXPECT_EQ(Texts(), CString("root|a|b|"));
  tree_.DeleteAllItems();
  EXPECT_EQ(tree_.GetCount(), 0u);
  EXPECT_EQ(tree_.GetRootItem(), nullptr);
}

TEST_F(ZqAchTreeTest, MouseTogglesSelectsAndNotifies) {
  HTREEITEM root = tree_.InsertItem("root", 5, 4);
  HTREEITEM dept = tree_.InsertItem("dept", 5, 4, root);
  tree_.InsertItem("person", 0, 0, dept);
  tree_.Expand(root, TVE_EXPAND);
  CRect row;
  ASSERT_TRUE(tree_.GetItemRect(dept, &row, FALSE));
  // dept is row 1, so the row spans 20 to 40 and mid is 30.
  const int mid = row.top + row.Height() / 2;
  // The button of the department (depth 1) opens it.
  tree_.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(4 + ZqAchTree::kIndent + 5, mid));
  EXPECT_EQ(tree_.VisibleItems().size(), 3u);
  EXPECT_TRUE(parent_.codes.empty());
  // A click on the caption selects; a right click only notifies.
  tree_.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(80, mid));
  EXPECT_EQ(tree_.GetSelectedItem(), dept);
  // One row further down, at 50, lies person; the selection has to stay on dept.
  tree_.SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(80, mid + ZqAchTree::kRowHeight));
  EXPECT_EQ(tree_.GetSelectedItem(), dept);
  // A double click toggles unless the parent answers it.
  tree_.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(80, mid));
  EXPECT_EQ(tree_.VisibleItems().size(), 2u);
  parent_.dblclkAnswer = 1;
  tree_.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(80, mid));
  EXPECT_EQ(tree_.VisibleItems().size(), 2u);
  EXPECT_EQ(parent_.codes, (std::vector<UINT>{NM_CLICK, NM_RCLICK, NM_DBLCLK, NM_DBLCLK}));
  // Mouse moves reach the owner in its client coordinates.
  tree_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 12));
  ASSERT_EQ(parent_.moves.size(), 1u);
  EXPECT_EQ(parent_.moves[0], CPoint(10, 12));
}

TEST_F(ZqAchTreeTest, CollapsingMovesAHiddenSelectionUpAndScrollingStaysInRange) {
  HTREEITEM root = tree_.InsertItem("root", 5, 4);
  std::vector<HTREEITEM> people;
  for (int i = 0; i < 40; ++i) people.push_back(tree_.InsertItem("p", i % 4, i % 4, root));
  // Row 40 is below the 15 that fit, so the top row becomes 40 - 15 + 1 = 26.
  tree_.SelectItem(people.back());
  EXPECT_GT(tree_.GetTopRow(), 0);
  // 100 notches of three rows take 26 to -274, which is brought back to 0.
  tree_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 100), 0);
  EXPECT_EQ(tree_.GetTopRow(), 0);
  tree_.Expand(root, TVE_COLLAPSE);
  EXPECT_EQ(tree_.GetSelectedItem(), root);
  EXPECT_EQ(tree_.VisibleItems().size(), 1u);
}

TEST_F(ZqAchTreeTest, DrawsEveryPicture) {
  HTREEITEM root = tree_.InsertItem(GBK("示例公司"), 5, 4);
  HTREEITEM dept = tree_.InsertItem(GBK("研发部"), 5, 4, root);
  const char* names[] = {"男 在线", "男 离线", "女 在线", "女 离线", "部门 选中", "部门", "6", "7", "8", "男 停用", "10", "女 停用"};
  // names needs an entry for each image number below kImageCount, as i indexes both.
  for (int i = 0; i < ZqAchTree::kImageCount; ++i) tree_.InsertItem(platform::text::GbkText(names[i]), i, i, dept);
  tree_.Expand(root, TVE_EXPAND);
  tree_.Expand(dept, TVE_EXPAND);
  tree_.SelectItem(dept);
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(parent_.GetSafeHwnd(), TARNEX_ARTEFACT_DIR "/ach_tree_pictures.png"));
}

}  // namespace
