// Pop-up menus as a person uses them: drawn in a window of their own at the
// point, highlighted under the pointer, picked by a click or the keys,
// sub-menus opened beside their item, cancelled by Esc, a click outside or
// the owner losing the activation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/gdi/window_canvas.h"
#include "platform/ui/person.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace platform::ui;

MenuItem Command(UINT id, const char* text, bool grayed = false, bool checked = false) {
  MenuItem item;
  item.id = id;
  item.text = text;
  item.grayed = grayed;
  item.checked = checked;
  return item;
}

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

std::vector<MenuItem> Items() {
  MenuItem sub;
  sub.text = "more";
  sub.items = {Command(21, "deep"), Command(22, "deeper")};
  return {Command(11, "open"), Command(12, "grey", true), Separator(), Command(13, "ticked", false, true), sub};
}

// The screen centre of the item with the text, in the menu window.
POINT Centre(HWND menu, const std::string& text) {
  for (const ShownMenuItem& item : MenuItemsOf(menu)) {
    if (item.text == text) return POINT{(item.place.left + item.place.right) / 2, (item.place.top + item.place.bottom) / 2};
  }
  ADD_FAILURE() << "no item " << text;
  return POINT{};
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplaySize(800, 600);
    ASSERT_TRUE(owner_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, 0));
    ::SetForegroundWindow(owner_.m_hWnd);
  }
  void TearDown() override {
    SetMenuHook(nullptr);
    owner_.DestroyWindow();
    SetDisplaySize(1920, 1080);
  }
  // Tracks the menu at (x, y) with what the person does in it.
  UINT Track(int x, int y, const std::function<void(HWND)>& person, UINT flags = 0) {
    SetMenuHook(person);
    return TrackMenu(Items(), flags, x, y, owner_.m_hWnd);
  }
  static void ClickAt(POINT p, int button = 1) {
    PointerMoveTo(p.x, p.y);
    PointerPress(button);
    PointerRelease(button);
  }
  CWnd owner_;
};

TEST_F(PopupMenuTest, AMenuIsDrawnAtThePointAndItsItemsArePickedWithTheMouse) {
  HWND shown = nullptr;
  COLORREF hot = 0;
  const UINT picked = Track(150, 160, [&](HWND menu) {
    shown = menu;
    RECT place{};
    ::GetWindowRect(menu, &place);
    EXPECT_EQ(place.left, 150);
    EXPECT_EQ(place.top, 160);
    const std::vector<ShownMenuItem> items = MenuItemsOf(menu);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[1].grayed);
    EXPECT_TRUE(items[2].separator);
    EXPECT_TRUE(items[3].checked);
    EXPECT_TRUE(items[4].submenu);
    // The pointer over an item highlights it.
    const POINT open = Centre(menu, "open");
    PointerMoveTo(open.x, open.y);
    MSG msg;
    while (::PeekMessage(&msg, menu, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    ::UpdateWindow(menu);
    POINT local = open;
    ::ScreenToClient(menu, &local);
    hot = platform::gdi::FindWindowCanvas(menu)->GetColour(local.x + 40, local.y);
    // A click on the greyed item picks nothing; the one on "open" does.
    ClickAt(Centre(menu, "grey"));
    ClickAt(open);
  });
  EXPECT_EQ(picked, 11u);
  EXPECT_EQ(hot, MenuLook().highlight);
  EXPECT_FALSE(::IsWindow(shown));  // the menu is gone
  EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(PopupMenuTest, SubMenusOpenBesideTheirItemAndKeysWalkThem) {
  // By the mouse: the sub-menu opens when the pointer comes to its item.
  EXPECT_EQ(Track(150, 160, [&](HWND menu) {
              const POINT more = Centre(menu, "more");
              PointerMoveTo(more.x, more.y);
              MSG msg;
              while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
              const std::vector<HWND> open = OpenMenus();
              ASSERT_EQ(open.size(), 2u);
              RECT outer{};
              RECT inner{};
              ::GetWindowRect(open[0], &outer);
              ::GetWindowRect(open[1], &inner);
              EXPECT_GE(inner.left, outer.right - 4);  // beside it
              ClickAt(Centre(open[1], "deeper"));
            }),
            22u);
  // By the keys: Down skips the separator, Right opens, Enter picks; Left
  // and Esc close the innermost menu.
  struct Case {
    std::vector<UINT> keys;
    UINT picked;
  };
  for (const Case& c : {Case{{VK_DOWN, VK_RETURN}, 11u}, Case{{VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 22u},
                        Case{{VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 13u},
                        Case{{VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, 0u}, Case{{VK_DOWN, VK_DOWN, VK_RETURN}, 0u}}) {
    EXPECT_EQ(Track(150, 160,
                    [&](HWND) {
                      for (UINT key : c.keys) person::Press(key);  // posted: the menu's loop takes them
                      if (c.picked == 0 && c.keys.back() == VK_RETURN) person::Press(VK_ESCAPE);
                    }),
              c.picked);
  }
}

TEST_F(PopupMenuTest, AClickOutsideOrTheOwnerLosingTheActivationCancels) {
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 500, 400, 100, 100, nullptr, 0));
  ::SetForegroundWindow(owner_.m_hWnd);
  EXPECT_EQ(Track(150, 160, [&](HWND) { ClickAt(POINT{550, 450}); }), 0u);
  EXPECT_EQ(::GetForegroundWindow(), owner_.m_hWnd);  // the click only closed the menu
  EXPECT_EQ(Track(150, 160, [&](HWND) { ::SetForegroundWindow(other.m_hWnd); }), 0u);
  // At the screen's corner the menu opens to the other side of the point.
  ::SetForegroundWindow(owner_.m_hWnd);
  Track(790, 590, [&](HWND menu) {
    RECT place{};
    ::GetWindowRect(menu, &place);
    EXPECT_EQ(place.right, 790);
    EXPECT_EQ(place.bottom, 590);
    person::Press(VK_ESCAPE);
  });
  other.DestroyWindow();
}

TEST_F(PopupMenuTest, WithoutAPersonAHeadlessMenuPicksNothing) {
  EXPECT_EQ(TrackMenu(Items(), 0, 150, 160, owner_.m_hWnd), 0u);
  EXPECT_TRUE(OpenMenus().empty());
}

}  // namespace
