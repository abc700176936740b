// The group search window: "查找" asks the main window, whose answer may
// come on another thread; the groups are listed and the chosen one is kept.
#include "outside/Velquorn/velquorn_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "protocol/window_messages.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

namespace {

// The main window's part: answers a search from a receive thread.
class FakeMainWnd : public CWnd {
 public:
  FakeMainWnd() {
    OnMessage(WM_GROUP_SEARCH, [this](WPARAM wParam, LPARAM) {
      keyword = *reinterpret_cast<CString*>(wParam);
      answering = std::thread([this] {
        std::vector<ReplyRow> rows = {{"G1", "1", GBK("研发组"), "", "91"}, {"G2", "2", GBK("研发二组"), "", "92"}};
        window->SetSearchInfo("0", rows);
      });
      return 0;
    });
  }
  CString keyword;
  VelquornWnd* window = nullptr;
  std::thread answering;
};

TEST(VelquornTest, AnAnswerFromAnotherThreadIsListedAndTheChosenGroupKept) {
  FakeMainWnd main;
  ASSERT_TRUE(main.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  VelquornWnd search;
  main.window = &search;
  search.SetParentDlg(&main);
  size_t listed = 0;
  platform::ui::SetModalHook([&](HWND hwnd) {
    search.Search(GBK("研发"));
    main.answering.join();
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    listed = search.GetRows().size();
    const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / "velquorn_group_search.png").string()));
    search.OnOK();  // nothing chosen: stays open
    search.SetSelection(1);
    search.OnOK();
  });
  EXPECT_EQ(search.DoModal(), IDOK);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(main.keyword, GBK("研发"));
  EXPECT_EQ(listed, 2u);
  EXPECT_EQ(search.GetAnswerCount(), 1);
  EXPECT_EQ(search.GetShownRow(1).name, GBK("研发二组"));
  EXPECT_EQ(search.GetShownRow(1).detail, GBK("群号 G2  外部群"));
  ASSERT_EQ(search.GetChoice().size(), 5u);
  EXPECT_EQ(search.GetChoice()[0], "G2");
  main.DestroyWindow();
}

}  // namespace
