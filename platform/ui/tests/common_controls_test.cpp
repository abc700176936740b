// The native tab control, list box and button, and the headless mouse.
#include <gtest/gtest.h>

#include <vector>

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/input.h"

namespace {

// Tabs, a list box and a button are created under one visible popup parent, then driven with
// injected clicks and sent messages. The tests check what the controls report and what the parent
// hears. The parent keeps WM_NOTIFY codes in one vector and command words in another. A fresh
// parent is built for each test, so the vectors are compared with everything heard since creation.
// The last test leaves the controls aside and moves the cursor over the parent itself.
class NotifyParent : public CWnd {
 public:
  NotifyParent() {
    OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) -> LRESULT {
      codes.push_back(reinterpret_cast<NMHDR*>(l)->code);
      return 0;
    });
    // The recorded word has the id low and the code high, so id 7 with LBN_SELCHANGE (1) is
    // 0x00010007.
    OnControl(LBN_SELCHANGE, 7, [this] { commands.push_back(MAKEWPARAM(7, LBN_SELCHANGE)); });
    OnCommandId(1, [this] { commands.push_back(MAKEWPARAM(1, BN_CLICKED)); });
  }
  std::vector<UINT> codes;
  std::vector<WPARAM> commands;
};

class ReflectingTab : public CTabCtrl {
 public:
  // TRUE claims the notification for the tab itself, which keeps it from going on to the parent.
  BOOL OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) override {
    ++reflected;
    return TRUE;
  }
  int reflected = 0;
};

class CommonControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The popup covers x 50-449 and y 40-339 on the screen; the cursor test depends on this to be
    // inside or outside it.
    ASSERT_TRUE(parent_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 50, 40, 400, 300, nullptr, 0));
  }
  NotifyParent parent_;
};

TEST_F(CommonControlsTest, TabItemsLieInARowAndAClickSelectsAndNotifies) {
  CTabCtrl tab;
  ASSERT_TRUE(tab.Create(WS_VISIBLE, CRect(0, 0, 300, 60), &parent_, 9));
  EXPECT_EQ(tab.GetCurSel(), -1);
  tab.InsertItem(0, "A");
  tab.InsertItem(1, "Bbbb");
  // The first insertion selects its item without a notification; codes must still be empty when
  // the click comes.
  EXPECT_EQ(tab.GetCurSel(), 0);
  CRect r0, r1;
  ASSERT_TRUE(tab.GetItemRect(0, &r0));
  ASSERT_TRUE(tab.GetItemRect(1, &r1));
  EXPECT_EQ(r0.TopLeft(), CPoint(2, 2));
  EXPECT_EQ(r0.Height(), CTabCtrl::kItemHeight);
  EXPECT_EQ(r1.left, r0.right);
  EXPECT_GT(r1.Width(), r0.Width());
  // The failed call must leave r1 as it was, because the hit test and both clicks below still use
  // it.
  EXPECT_FALSE(tab.GetItemRect(2, &r1));

  TCHITTESTINFO hit{{r1.left + 1, r1.top + 1}, 0};
  EXPECT_EQ(tab.HitTest(&hit), 1);
  hit.pt = CPoint(r1.right + 5, 5);
  EXPECT_EQ(tab.HitTest(&hit), -1);

  platform::ui::InjectClick(tab.m_hWnd, r1.left + 1, r1.top + 1);
  EXPECT_EQ(tab.GetCurSel(), 1);
  EXPECT_EQ(parent_.codes, std::vector<UINT>{TCN_SELCHANGE});
  platform::ui::InjectClick(tab.m_hWnd, r1.left + 1, r1.top + 1);  // already selected
  EXPECT_EQ(parent_.codes.size(), 1u);

  char text[16] = {};
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  // The size includes the terminator, so 3 leaves room for two characters of "Bbbb".
  item.cchTextMax = 3;
  ASSERT_TRUE(tab.GetItem(1, &item));
  EXPECT_STREQ(text, "Bb");
  tab.SetItemSize(CSize(0, 30));
  tab.GetItemRect(0, &r0);
  EXPECT_EQ(r0.Height(), 30);
}

TEST_F(CommonControlsTest, AReflectedTabNotificationDoesNotReachTheParent) {
  ReflectingTab tab;
  ASSERT_TRUE(tab.Create(WS_VISIBLE, CRect(0, 0, 300, 60), &parent_, 9));
  tab.InsertItem(0, "A");
  tab.InsertItem(1, "B");
  CRect r1;
  tab.GetItemRect(1, &r1);
  platform::ui::InjectClick(tab.m_hWnd, r1.left + 1, r1.top + 1);
  EXPECT_EQ(tab.reflected, 1);
  EXPECT_TRUE(parent_.codes.empty());
}

TEST_F(CommonControlsTest, ListBoxRowsSelectionAndNotify) {
  CListBox list;
  ASSERT_TRUE(list.Create(LBS_NOTIFY | WS_VISIBLE, CRect(0, 0, 100, 100), &parent_, 7));
  EXPECT_EQ(list.AddString("one"), 0);
  EXPECT_EQ(list.AddString("three"), 1);
  EXPECT_EQ(list.InsertString(1, "two"), 1);
  // With plain 16-pixel rows, y 35 would fall in row 2 (32-47); landing in row 1 shows that the
  // taller row 0 pushes the others down.
  list.SetItemHeight(0, 30);
  CString text;
  list.GetText(2, text);
  EXPECT_EQ(text, CString("three"));
  EXPECT_EQ(list.GetCurSel(), LB_ERR);
  platform::ui::InjectClick(list.m_hWnd, 5, 35);  // rows: 0-29, 30-45, 46-61
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(parent_.commands, std::vector<WPARAM>{MAKEWPARAM(7, LBN_SELCHANGE)});
  BOOL outside = FALSE;
  EXPECT_EQ(list.ItemFromPoint(CPoint(5, 50), outside), 2u);
  EXPECT_FALSE(outside);
  // y 90 is still inside the 100-pixel control but below the last row, so "outside" is about rows,
  // not the control.
  list.ItemFromPoint(CPoint(5, 90), outside);
  EXPECT_TRUE(outside);
  // The result is the number of rows left, and deleting the selected row leaves no selection
  // instead of moving it to a neighbour.
  EXPECT_EQ(list.DeleteString(1), 2);
  EXPECT_EQ(list.GetCurSel(), LB_ERR);
}

TEST_F(CommonControlsTest, ButtonClicksReachTheParentUnlessDisabled) {
  CButton button;
  ASSERT_TRUE(button.Create("OK", WS_VISIBLE, CRect(0, 0, 50, 20), &parent_, 1));
  platform::ui::InjectClick(button.m_hWnd, 5, 5);
  button.SendMessage(BM_CLICK);
  // Pressed inside, released outside: no click.
  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(80, 5));
  button.EnableWindow(FALSE);
  button.SendMessage(BM_CLICK);
  // Of the four attempts, the injected click and the first BM_CLICK count.
  EXPECT_EQ(parent_.commands,
            (std::vector<WPARAM>{MAKEWPARAM(1, BN_CLICKED), MAKEWPARAM(1, BN_CLICKED)}));
}

TEST_F(CommonControlsTest, LeaveTrackingPostsOneMouseLeaveWhenTheCursorGoesOut) {
  POINT p{};
  ASSERT_TRUE(SetCursorPos(60, 50));
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 60);
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, parent_.m_hWnd, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  EXPECT_TRUE(platform::ui::IsTrackingMouseLeave(parent_.m_hWnd));
  SetCursorPos(70, 60);  // still inside
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, parent_.m_hWnd, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  SetCursorPos(5, 5);
  EXPECT_TRUE(PeekMessage(&msg, parent_.m_hWnd, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  EXPECT_FALSE(platform::ui::IsTrackingMouseLeave(parent_.m_hWnd));
  // The request ended with the first leave, so going in and out again without a new
  // TrackMouseEvent posts nothing.
  SetCursorPos(300, 200);
  SetCursorPos(5, 5);
  EXPECT_FALSE(PeekMessage(&msg, parent_.m_hWnd, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
}

}  // namespace
