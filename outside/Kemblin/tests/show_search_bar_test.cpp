// The search box tells its owner every change of the typed text, the empty
// text included, and the down key in its edit.
#include "outside/Kemblin/show_search_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/window_messages.h"

namespace {

class Owner : public CWnd {
 public:
  Owner() {
    OnMessage(WM_LOCAL_SEARCH, [this](WPARAM wParam, LPARAM) -> LRESULT {
      seen.push_back(reinterpret_cast<CString*>(wParam)->str());
      return 0;
    });
    OnMessage(WM_SEARCH_LIST_FOCUS, [this](WPARAM, LPARAM) -> LRESULT {
      seen.push_back("<down>");
      return 0;
    });
  }
  std::vector<std::string> seen;
};

TEST(ShowSearchBarTest, EveryChangeAndTheDownKeyReachTheOwner) {
  Owner owner;
  ASSERT_TRUE(owner.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  owner.ShowWindow(SW_SHOW);
  ShowSearchBar bar;
  ASSERT_TRUE(bar.creatSearchBar(&owner));
  bar.moveBar(CRect(3, 10, 250, 30));
  bar.ShowEdt();
  EXPECT_TRUE(bar.IsEditShown());
  // What typing does: the text changes, the edit tells the bar.
  auto type = [&bar](const char* text) {
    bar.GetEdit().SetWindowText(text);
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(ShowSearchBar::kEditId, EN_CHANGE),
                    reinterpret_cast<LPARAM>(bar.GetEdit().m_hWnd));
  };
  type("li");
  type("");
  MSG down{bar.GetEdit().m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
  EXPECT_TRUE(AfxPreTranslateMessage(&down));
  EXPECT_EQ(owner.seen, (std::vector<std::string>{"li", "", "<down>"}));
  bar.HideEdt();
  EXPECT_FALSE(bar.IsEditShown());
  owner.DestroyWindow();
}

}  // namespace
