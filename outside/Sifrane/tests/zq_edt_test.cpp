// Backspace in the skinned edit takes the whole character before the caret:
// a GBK character's two bytes go together.
#include "outside/Sifrane/zq_edt.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/gbk.h"

namespace {

TEST(ZqEdtTest, BackspaceRemovesWholeCharacters) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  ZqEdt edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), &owner, 1));
  const std::string mixed = platform::text::Utf8ToGbk("a中b文");
  edit.SetWindowText(mixed.c_str());
  edit.SetSel(-1, -1);
  auto backspace = [&edit] { edit.SendMessage(WM_CHAR, VK_BACK, 0); };
  auto text = [&edit] {
    CString shown;
    edit.GetWindowText(shown);
    return shown.str();
  };
  backspace();
  EXPECT_EQ(text(), platform::text::Utf8ToGbk("a中b"));
  backspace();
  EXPECT_EQ(text(), platform::text::Utf8ToGbk("a中"));
  backspace();
  EXPECT_EQ(text(), "a");
  backspace();
  backspace();  // nothing left: nothing happens
  EXPECT_EQ(text(), "");
  owner.DestroyWindow();
}

}  // namespace
