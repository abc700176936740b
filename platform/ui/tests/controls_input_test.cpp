// The native list box and edit control used by a person: clicks, double
// clicks, the wheel and the keys on a list; typing, the caret, selection,
// the clipboard and the primary selection in an edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxdlgext.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace platform::ui;

std::string G(const char* utf8) { return platform::text::Utf8ToGbk(utf8); }

class Owner : public CWnd {
 public:
  BOOL OnCommand(WPARAM w, LPARAM) override {
    codes.push_back(HIWORD(w));
    return TRUE;
  }
  std::vector<WORD> codes;
  int Count(WORD code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

class ControlsInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, 0));
  }
  void TearDown() override { owner_.DestroyWindow(); }
  Owner owner_;
};

TEST_F(ControlsInputTest, AListIsChosenFromScrolledAndWalkedAsOnTheDesktop) {
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 200, 160), &owner_, 7));  // ten 16-pixel rows
  for (int i = 0; i < 200; ++i) list.AddString(std::to_string(i).c_str());

  // A click takes the focus and selects; a click on the selected row tells
  // the owner again; a double click tells it LBN_DBLCLK.
  person::Click(list.m_hWnd, 10, 20);
  EXPECT_EQ(::GetFocus(), list.m_hWnd);
  EXPECT_EQ(list.GetCurSel(), 1);
  person::Click(list.m_hWnd, 10, 20);
  EXPECT_EQ(owner_.Count(LBN_SELCHANGE), 2);
  person::DoubleClick(list.m_hWnd, 10, 40);
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(owner_.Count(LBN_DBLCLK), 1);

  // The wheel: three rows a notch, never past the ends.
  person::Wheel(list.m_hWnd, 10, 10, -2);
  EXPECT_EQ(list.GetTopIndex(), 6);
  person::Wheel(list.m_hWnd, 10, 10, 5);
  EXPECT_EQ(list.GetTopIndex(), 0);
  person::Wheel(list.m_hWnd, 10, 10, -100);
  EXPECT_EQ(list.GetTopIndex(), 190);  // the last ten rows fill the list
  list.SetTopIndex(199);
  EXPECT_EQ(list.GetTopIndex(), 190);

  // Keys move the selection and keep it in view.
  struct Case {
    UINT key;
    int selected;
    int top;
  };
  list.SetCurSel(2);  // silently, scrolled into view
  EXPECT_EQ(list.GetTopIndex(), 2);
  for (const Case& c : {Case{VK_DOWN, 3, 2}, Case{VK_NEXT, 12, 3}, Case{VK_END, 199, 190}, Case{VK_UP, 198, 190},
                        Case{VK_PRIOR, 189, 189}, Case{VK_HOME, 0, 0}}) {
    person::Press(c.key);
    EXPECT_EQ(list.GetCurSel(), c.selected) << c.key;
    EXPECT_EQ(list.GetTopIndex(), c.top) << c.key;
  }
  EXPECT_EQ(list.SendMessage(WM_GETDLGCODE) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

TEST_F(ControlsInputTest, AnEditIsTypedInWalkedSelectedAndCutAsOnTheDesktop) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_AUTOHSCROLL, CRect(0, 0, 300, 24), &owner_, 3));
  person::Click(edit.m_hWnd, 5, 10);
  person::Type("ab中文cd");
  auto text = [&edit] {
    CString t;
    edit.GetWindowText(t);
    return std::string(t.GetString());
  };
  auto sel = [&edit] {
    int a = 0;
    int b = 0;
    edit.GetSel(a, b);
    return std::make_pair(a, b);
  };
  EXPECT_EQ(text(), G("ab中文cd"));
  EXPECT_EQ(owner_.Count(EN_CHANGE), 6);  // once a character: a Chinese one comes in two bytes
  // The caret moves by whole characters; Shift stretches the selection.
  person::Press(VK_LEFT);
  person::Press(VK_LEFT);
  person::Press(VK_LEFT);
  EXPECT_EQ(sel(), std::make_pair(4, 4));  // after "ab中"
  person::Press(VK_LEFT, MOD_SHIFT);
  EXPECT_EQ(sel(), std::make_pair(2, 4));
  person::Press(VK_DELETE);
  EXPECT_EQ(text(), G("ab文cd"));
  person::Press(VK_BACK);
  EXPECT_EQ(text(), G("a文cd"));
  person::Press(VK_END, MOD_SHIFT);
  EXPECT_EQ(sel(), std::make_pair(1, 5));
  // Cut, then paste at the start: the text goes round through the clipboard.
  person::Press('X', MOD_CONTROL);
  EXPECT_EQ(text(), "a");
  person::Press(VK_HOME);
  person::Press('V', MOD_CONTROL);
  EXPECT_EQ(text(), G("文cda"));
  person::Press('A', MOD_CONTROL);
  EXPECT_EQ(sel(), std::make_pair(0, 5));
  person::Press('C', MOD_CONTROL);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  EXPECT_EQ(std::string(static_cast<const char*>(::GlobalLock(::GetClipboardData(CF_TEXT)))), G("文cda"));
  ::CloseClipboard();

  // A double click selects a word; a drag selects what it passes over and
  // offers it as the primary selection, which the middle button pastes.
  edit.SetWindowText("one two");
  EXPECT_EQ(sel(), std::make_pair(0, 0));
  const int changes = owner_.Count(EN_CHANGE);
  person::DoubleClick(edit.m_hWnd, 4 + 6 * 5, 10);  // over "two"
  EXPECT_EQ(sel(), std::make_pair(4, 7));
  person::Drag(edit.m_hWnd, 2, 10, 200, 10);
  EXPECT_EQ(sel(), std::make_pair(0, 7));
  EXPECT_EQ(PrimarySelection(), "one two");
  SetPrimarySelection("!");
  person::Click(edit.m_hWnd, 200, 10, 2);
  EXPECT_EQ(text(), "one two!");
  EXPECT_EQ(owner_.Count(EN_CHANGE), changes + 1);  // SetWindowText told nobody

  // A password shows stars and gives nothing to the clipboard.
  CEdit password;
  ASSERT_TRUE(password.Create(WS_VISIBLE | ES_PASSWORD, CRect(0, 40, 300, 64), &owner_, 4));
  person::Click(password.m_hWnd, 5, 10);
  person::Type("pw中");
  EXPECT_EQ(std::string(password.GetShownText().GetString()), "***");
  person::Press('A', MOD_CONTROL);
  person::Press('C', MOD_CONTROL);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  EXPECT_EQ(std::string(static_cast<const char*>(::GlobalLock(::GetClipboardData(CF_TEXT)))), G("文cda"));
  ::CloseClipboard();

  // The limit stops typing and says so.
  password.SetLimitText(3);
  person::Press(VK_END);
  person::Type("x");
  EXPECT_EQ(password.GetWindowTextLength(), 4);
  EXPECT_GE(owner_.Count(EN_MAXTEXT), 1);
}

TEST_F(ControlsInputTest, AMultiLineEditTakesEnterWhenItAsksAndWalksItsLines) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(0, 0, 60, 200), &owner_, 5));
  person::Click(edit.m_hWnd, 5, 5);
  person::Type("first");
  person::Press(VK_RETURN);
  person::Type("second");
  person::Press(VK_RETURN, MOD_CONTROL);
  person::Type("x");
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, CString("first\r\nsecond\r\nx"));
  // Up keeps the column as far as the line allows; Home and End stay on the line.
  person::Press(VK_UP);
  int a = 0;
  int b = 0;
  edit.GetSel(a, b);
  EXPECT_EQ(a, 8);  // "s|econd"
  person::Press(VK_END);
  edit.GetSel(a, b);
  EXPECT_EQ(a, 13);
  // A long word wraps at the edit's width.
  edit.SetWindowText("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_GT(edit.GetLineCount(), 1);
}

}  // namespace
