// The change-group dialog run modally and headless: a person's choice is
// played by the modal hook with injected clicks.
#include "controls/Tessal/tessal_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "outside/Vindrel/skin_scroll.h"
#include "platform/gdi/window_canvas.h"

namespace {

using define_by_wmk::ItemInfo;

// Makes one row with its caption converted from UTF-8 to GBK, the encoding the captions are
// compared in below.
ItemInfo Group(const char* utf8, int sortKey, LONGLONG id) {
  ItemInfo row;
  row.kind = 0;
  row.caption = platform::text::GbkText(utf8);
  row.sortKey = sortKey;
  row.groupId = id;
  return row;
}

// A dialog whose base holds a scroll-bar skin, as a skinned client would.
class SkinnedTessal : public CTessalWnd {
 public:
  // The skin has to be in place before the dialog runs, since LoadScrollForCtrl asks for it during
  // OnInitDialog.
  SkinnedTessal() { m_hScrollSkin = LoadScrollSkin(); }
  ~SkinnedTessal() override { FreeScrollSkin(m_hScrollSkin); }
};

// A base dialog without a scroll-bar skin.
class PlainTessal : public CTessalWnd {
 public:
  // With a null skin LoadScrollForCtrl returns early, so the list is left unwrapped at its
  // template place.
  PlainTessal() { m_hScrollSkin = nullptr; }
};

// Holds three rows stored out of sort order on purpose: groups_[0], [1] and [2] have the keys 3, 1
// and 2, so the shown rows 0, 1 and 2 are groups_[1], groups_[2] and groups_[0]. A mix-up of list
// order and caller order therefore shows in the returned key.
class TessalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    groups_ = {Group("同事", 3, 300), Group("我的好友", 1, 100), Group("家人", 2, 200)};
  }
  // The hook refers to a dialog local to the test, so it must not outlast it.
  void TearDown() override { platform::ui::SetModalHook(nullptr); }

  // The addresses stay valid only while groups_ is not resized; the tests compare keys with them.
  std::vector<ItemInfo*> Pointers() { return {&groups_[0], &groups_[1], &groups_[2]}; }

  // Runs the dialog modally; `act` plays the person on the shown dialog.
  INT_PTR Run(CTessalWnd& dlg, std::function<void(CTessalWnd&)> act) {
    // The dialog is captured by reference, which holds because DoModal returns before the caller's
    // dialog goes away. Each action has to close the dialog itself, or the modal loop keeps
    // running.
    platform::ui::SetModalHook([&dlg, act](HWND hwnd) {
      EXPECT_EQ(hwnd, dlg.m_hWnd);
      act(dlg);
      // A failed assertion inside `act` must not leave the dialog running.
      if (::testing::Test::HasFatalFailure()) dlg.EndDialog(-2);
    });
    return dlg.DoModal();
  }

  // A failed ASSERT leaves only this helper, not the action that called it; the hook in Run sees
  // the fatal failure afterwards and ends the dialog.
  static void ClickRow(CTessalWnd& dlg, int index) {
    CRect row;
    ASSERT_NE(dlg.GetGroupList().GetItemRect(index, &row), LB_ERR);
    platform::ui::InjectClick(dlg.GetGroupList().m_hWnd, row.left + 5, row.top + 3);
  }
  static void Click(CWnd& button) { platform::ui::InjectClick(button.m_hWnd, 5, 5); }

  std::vector<ItemInfo> groups_;
};

TEST_F(TessalTest, ListsGroupsBySortKeyAndHandsBackTheChosenRow) {
  CTessalWnd dlg;
  dlg.SetAllGroupInfo(Pointers());
  std::vector<std::string> shown;
  const INT_PTR result = Run(dlg, [&](CTessalWnd& d) {
    UserList& list = d.GetGroupList();
    // The captions are collected while the dialog is up, as the list window does not outlive the
    // modal run.
    for (int i = 0; i < list.GetCount(); ++i) {
      CString text;
      list.GetText(i, text);
      shown.emplace_back(text.GetString());
    }
    ClickRow(d, 0);
    Click(d.GetOkButton());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(shown, (std::vector<std::string>{platform::text::GbkText("我的好友"),
                                             platform::text::GbkText("家人"),
                                             platform::text::GbkText("同事")}));
  // This must be an ASSERT: the next check reads through the key as a pointer, which kNoKey is
  // not.
  ASSERT_EQ(dlg.GetNewKey(), reinterpret_cast<ULONG_PTR>(&groups_[1]));
  // The caller takes the group id from the row the key names.
  EXPECT_EQ(reinterpret_cast<ItemInfo*>(dlg.GetNewKey())->groupId, 100);
}

// Shown row 2 has sort key 3, which is groups_[0]; using the index on the caller's own order would
// give groups_[2].
TEST_F(TessalTest, ChoosingALaterRowAndOkReturnsThatRow) {
  CTessalWnd dlg;
  dlg.SetAllGroupInfo(Pointers());
  Run(dlg, [](CTessalWnd& d) {
    ClickRow(d, 2);
    Click(d.GetOkButton());
  });
  EXPECT_EQ(dlg.GetNewKey(), reinterpret_cast<ULONG_PTR>(&groups_[0]));
}

TEST_F(TessalTest, NothingChosenGivesAllOnesOfPointerWidth) {
  struct Case {
    const char* name;
    std::function<void(CTessalWnd&)> act;
    INT_PTR result;
  };
  const std::vector<Case> cases = {
      {"ok without a row", [](CTessalWnd& d) { Click(d.GetOkButton()); }, IDOK},
      {"cancel after choosing",
       [](CTessalWnd& d) {
         // Selecting a row does not set the key by itself; only the OK handler stores it, so
         // cancelling leaves kNoKey.
         ClickRow(d, 1);
         Click(d.GetCancelButton());
       },
       IDCANCEL},
      {"closed by its caption", [](CTessalWnd& d) { d.CloseWnd(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so every key starts out as kNoKey and no earlier choice can
    // carry over.
    CTessalWnd dlg;
    dlg.SetAllGroupInfo(Pointers());
    EXPECT_EQ(Run(dlg, c.act), c.result) << c.name;
    EXPECT_EQ(dlg.GetNewKey(), CTessalWnd::kNoKey) << c.name;
    // Checks the bits themselves, so a changed kNoKey constant would be noticed too.
    EXPECT_EQ(dlg.GetNewKey(), ~static_cast<ULONG_PTR>(0)) << c.name;
    static_assert(sizeof(ULONG_PTR) == sizeof(void*));
  }
}

// The first half needs no window: the empty call returns before touching the three rows already
// held. The second half runs a dialog that never got rows.
TEST_F(TessalTest, EmptyGroupListsKeepEarlierGroupsAndAnEmptyDialogChoosesNothing) {
  CTessalWnd dlg;
  dlg.SetAllGroupInfo(Pointers());
  dlg.SetAllGroupInfo({});
  EXPECT_EQ(dlg.GetGroups().size(), 3u);

  CTessalWnd empty;
  // Starts at -1 so that the check for 0 fails if the action never ran.
  int rows = -1;
  EXPECT_EQ(Run(empty, [&](CTessalWnd& d) {
              rows = d.GetGroupList().GetCount();
              platform::ui::InjectClick(d.GetGroupList().m_hWnd, 5, 3);  // no row there
              Click(d.GetOkButton());
            }),
            IDOK);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(empty.GetNewKey(), CTessalWnd::kNoKey);
}

TEST_F(TessalTest, LayoutFromItsTemplateAndButtonBitmaps) {
  PlainTessal dlg;
  dlg.SetAllGroupInfo(Pointers());
  Run(dlg, [](CTessalWnd& d) {
    CString title;
    d.GetWindowText(title);
    EXPECT_EQ(title, CString(platform::text::GbkText("选择分组")));
    CRect client;
    d.GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(267, 383));  // 178 x 255 dialog units
    ASSERT_NE(d.GetDlgItem(CTessalWnd::kLabelId), nullptr);
    CString label;
    d.GetDlgItem(CTessalWnd::kLabelId)->GetWindowText(label);
    EXPECT_EQ(label, CString(platform::text::GbkText("选择分组：")));

    // Both buttons take the size of bitmap 1076 at their template corners.
    CRect ok;
    d.GetOkButton().GetWindowRect(&ok);
    d.ScreenToClient(&ok);
    // Template corner (76, 233) converts to (114, 350). The size is the bitmap's 67 x 23, which
    // replaces the 66 x 22 that the template units give.
    EXPECT_EQ(ok, CRect(114, 350, 114 + 67, 350 + 23));
    CRect cancel;
    d.GetCancelButton().GetWindowRect(&cancel);
    d.ScreenToClient(&cancel);
    // 123 units across convert to (738 + 2) / 4 = 185.
    EXPECT_EQ(cancel, CRect(185, 350, 185 + 67, 350 + 23));
    EXPECT_EQ(d.GetOkButton().GetBmpId(ZqBtimapBtn::kHover), 1077u);
    // InitBtn passes the hover bitmap for the pressed state as well, and 0 for the disabled one.
    EXPECT_EQ(d.GetCancelButton().GetBmpId(ZqBtimapBtn::kPressed), 1079u);
    EXPECT_EQ(d.GetCancelButton().GetBmpId(ZqBtimapBtn::kDisabled), 0u);

    // Without a scroll-bar skin nothing is wrapped and the list stays put.
    EXPECT_EQ(d.GetScrollFrame(), nullptr);
    // The border colour is set in OnSize even without a scroll frame, through the WM_SIZE sent at
    // the end of OnInitDialog.
    EXPECT_EQ(d.GetGroupList().GetBorderLineColour(), 0xC9BDB1u);
    d.CloseWnd();
  });
}

TEST_F(TessalTest, WithAScrollSkinTheListIsWrappedAndFollowsTheDialogSize) {
  SkinnedTessal dlg;
  dlg.SetAllGroupInfo(Pointers());
  Run(dlg, [](CTessalWnd& d) {
    CWnd* frame = d.GetScrollFrame();
    ASSERT_NE(frame, nullptr);
    CRect client;
    d.GetClientRect(&client);
    CRect expected = client;
    // The same insets as in OnSize, so the two must be changed together.
    expected.DeflateRect(25, 60, 25, 40);
    CRect placed;
    frame->GetWindowRect(&placed);
    d.ScreenToClient(&placed);
    EXPECT_EQ(placed, expected);
    CRect list;
    d.GetGroupList().GetWindowRect(&list);
    d.ScreenToClient(&list);
    // Only the corner and height of the list are compared with the frame area; its width is not
    // checked.
    EXPECT_EQ(list.TopLeft(), expected.TopLeft());
    EXPECT_EQ(list.Height(), expected.Height());

    // The dialog draws the list's frame line one pixel outside it.
    d.Invalidate();
    // Forces the painting to happen now, so that the pixels read below are already drawn.
    d.UpdateWindow();
    const platform::gdi::Canvas* canvas = platform::gdi::FindWindowCanvas(d.m_hWnd);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetColour(list.left - 1, list.top + 10), 0xC9BDB1u);
    EXPECT_EQ(canvas->GetColour(list.left + 10, list.top - 1), 0xC9BDB1u);

    // A bigger dialog moves the frame with it.
    CRect before;
    d.GetWindowRect(&before);
    d.MoveWindow(0, 0, 400, 500);
    frame->GetWindowRect(&placed);
    d.ScreenToClient(&placed);
    // The insets applied to 400 x 500 give (25, 60) to (375, 460).
    EXPECT_EQ(placed, CRect(25, 60, 400 - 25, 500 - 40));
    d.MoveWindow(&before);  // the buttons keep their places: the list would cover them

    ClickRow(d, 1);
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    // Paints the new selection before the pictures are saved, which must happen before OK closes
    // the windows.
    d.GetGroupList().UpdateWindow();
    platform::gdi::SaveWindowPng(d.m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/tessal_dialog.png");
    platform::gdi::SaveWindowPng(d.GetGroupList().m_hWnd,
                                 std::string(TARNEX_ARTEFACT_DIR) + "/tessal_group_list.png");
    Click(d.GetOkButton());
  });
  // Shown row 1 has sort key 2, which is groups_[2]; the choice works the same through the wrapped
  // list.
  EXPECT_EQ(dlg.GetNewKey(), reinterpret_cast<ULONG_PTR>(&groups_[2]));
}

}  // namespace
