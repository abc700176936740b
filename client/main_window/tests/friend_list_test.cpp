// The friend list panel: filled from the friend groups and friends in
// memory (groups in order, friends by state, remarks and stopped accounts
// in the captions), its state changes and removals, its menus and hover
// card, and the commands that change friends and groups, each against a
// main window that answers with success, a refusal or nothing. A person
// uses the panel: right-clicks rows, picks from the menus, types in the
// dialogs that come up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/tests/framed_field_check.h"
#include "client/panels/tests/test_panel_host.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "controls/Tessal/tessal_wnd.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Torvessa/torvessa_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser_ext.h"

namespace {

using define_by_wmk::ItemInfo;

CString G(const char* utf8) { return CString(platform::text::GbkText(utf8)); }
const CString kSep = kFieldSeparator;

// The main window as the panel sees it: answers each request message with
// the scripted first record (none: the time-out's empty list) and keeps
// what it was sent.
class FakeMainWnd : public TestPanelHost {
 public:
  FakeMainWnd() {
    for (UINT message : {WM_FRIEND_ADD_GROUP, WM_FRIEND_DEL_GROUP, WM_FRIEND_DELETE, WM_FRIEND_REMARK, WM_FRIEND_MOVE,
                         WM_FRIEND_RENAME_GROUP}) {
      OnMessage(message, [this, message](WPARAM wParam, LPARAM lParam) -> LRESULT {
        requests[message] = *reinterpret_cast<CString*>(wParam);
        auto* result = reinterpret_cast<std::vector<CString>*>(lParam);
        if (!answer.empty()) result->push_back(answer.c_str());
        return answer.empty() ? -1 : 0;
      });
    }
    OnMessage(WM_RECENT_REMOVE, [this](WPARAM wParam, LPARAM) -> LRESULT {
      recentRemoved = *reinterpret_cast<CString*>(wParam);
      return 0;
    });
  }
  std::string answer = "0";  // "" for no answer
  std::map<UINT, CString> requests;
  CString recentRemoved;
};

// A handler of the group name box's text that looks into the contact lists,
// as a window may. Their lock is not recursive, so a handler that took it
// under a caller that holds it would wait for ever: this one only notes
// whether another thread could take it then.
WNDPROC g_groupEditProc = nullptr;
std::vector<bool> g_listsFreeAtSetText;
LRESULT WatchGroupEdit(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    bool free = false;
    std::thread([&free] {
      free = g_ContactListsLock.try_lock();
      if (free) g_ContactListsLock.unlock();
    }).join();
    g_listsFreeAtSetText.push_back(free);
  }
  return ::CallWindowProc(g_groupEditProc, hwnd, message, wParam, lParam);
}

FriendInfo* Friend(LONGLONG id, const char* name, const char* remark, LONGLONG group, int state) {
  auto* f = new FriendInfo;
  f->personId = id;
  f->name = G(name);
  f->remark = G(remark);
  f->enterpriseNumber = "80001";
  f->friendGroupId = group;
  f->state = state;
  return f;
}

class FriendListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list's menus and card are placed on a screen of this size; the
    // screen the other tests of the program expect comes back at the end.
    screen_ = CSize(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    platform::ui::SetDisplaySize(1024, 768);
    Group(1, "常用联系人");
    Group(2, "同事");
    Group(3, "客户");
    constexpr LONGLONG kBig = 4294967296LL + 5;  // an id above 32 bits
    g_Friends = {Friend(1003, "李娜", "小李", 2, 5),      Friend(1004, "刘强", "", 2, 1),
                 Friend(kBig, "赵敏", "", 2, 6),          Friend(1008, "黄涛", "黄涛", 1, 2),
                 Friend(2001, "马超", "东方马经理", 3, 3)};
    ASSERT_TRUE(main_.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 300, 100, 280, 520, nullptr, 0));
    ASSERT_TRUE(panel_.Create(CUserFriendWnd::kTemplateId, &main_));
    panel_.SetMainWnd(&main_);
    panel_.MoveWindow(0, 0, 280, 520);
    panel_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    platform::ui::SetModalHook(nullptr);
    platform::ui::SetMenuHook(nullptr);
    if (::IsWindow(panel_.m_hWnd)) panel_.DestroyWindow();
    if (::IsWindow(main_.m_hWnd)) main_.DestroyWindow();
    for (FriendInfo* f : g_Friends) delete f;
    g_Friends.clear();
    for (auto* g : g_FriendGroups) delete g;
    g_FriendGroups.clear();
    platform::ui::SetDisplaySize(screen_.cx, screen_.cy);
  }
  static void Group(LONGLONG id, const char* name) {
    auto* g = new define_by_wmk::UserGroupInfo;
    g->groupId = id;
    g->name = G(name);
    g_FriendGroups.push_back(g);
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int i = 0; i < panel_.GetList().GetCount(); ++i) {
      const ItemInfo* row = panel_.GetList().GetRow(i);
      captions.push_back((row->parent == nullptr ? "# " : "") +
                         platform::text::GbkToUtf8(std::string(row->caption.GetString())));
    }
    return captions;
  }
  int IndexOf(LONGLONG id) {
    for (int i = 0; i < panel_.GetList().GetCount(); ++i) {
      const ItemInfo* row = panel_.GetList().GetRow(i);
      if (row->parent != nullptr && row->personId == id) return i;
    }
    return -1;
  }
  // A point of a row, in the list's client coordinates.
  CPoint OnRow(int index, int x = 60) {
    CRect row;
    panel_.GetList().GetItemRect(index, &row);
    return CPoint(row.left + x, row.top + 5);
  }
  // The person right-clicks a row (-1: the empty area under the rows) and
  // picks `item` from the menu that comes up ("": closes it).
  void Pick(int index, const char* item) {
    CPoint at = index >= 0 ? OnRow(index) : CPoint(60, panel_.GetList().GetCount() * 40 + 30);
    platform::ui::person::AnswerNextMenu(item);
    platform::ui::person::RightClick(panel_.GetList().m_hWnd, at.x, at.y);
  }
  // Message boxes shown meanwhile (their texts, UTF-8).
  std::vector<std::string> WatchBoxes() {
    boxes_.clear();
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back(platform::text::GbkToUtf8(r.text));
      return IDOK;
    });
    return {};
  }
  // The person types `text` over the name dialog's text and presses Enter.
  void NameDialogAnswers(const char* text) {
    platform::ui::SetModalHook([text](HWND hwnd) {
      auto* dialog = dynamic_cast<CTorvessaWnd*>(CWnd::FromHandlePermanent(hwnd));
      if (dialog == nullptr) return;
      using namespace platform::ui;
      person::Click(dialog->GetEdit().m_hWnd, 5, 5);
      person::Press('A', MOD_CONTROL);
      person::Press(VK_DELETE);
      person::Type(text);
      person::Press(VK_RETURN);
    });
  }
  void Save(const char* name) {
    panel_.GetList().UpdateWindow();
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    platform::gdi::SaveWindowTreePng(main_.m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/" + name);
  }

  FakeMainWnd main_;
  CUserFriendWnd panel_;
  std::vector<std::string> boxes_;
  CSize screen_;
};

TEST_F(FriendListTest, FillsGroupsInOrderWithFriendsByStateRemarksAndStoppedAccounts) {
  EXPECT_EQ(Captions(), (std::vector<std::string>{"# 常用联系人", "黄涛", "# 同事", "刘强", "小李[李娜]",
                                                  "赵敏-此账号已停用", "# 客户", "东方马经理[马超]"}));
  const ItemInfo* big = panel_.GetList().GetRow(IndexOf(4294967296LL + 5));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->personId, 4294967296LL + 5);  // the whole id
  EXPECT_EQ(big->state, define_by_wmk::kStateStopped);
  const CPoint row = OnRow(IndexOf(1004));
  platform::ui::person::Click(panel_.GetList().m_hWnd, row.x, row.y);
  EXPECT_EQ(panel_.GetList().GetSelIndex(), IndexOf(1004));
  Save("friend_list.png");
  Pick(-1, "显示小头像");
  EXPECT_FALSE(panel_.GetList().IsLargeIcons());
  Save("friend_list_small.png");
}

TEST_F(FriendListTest, StatesChangeExceptForStoppedAccountsAndTheSuffixIsShownOnce) {
  panel_.ItemStateChg("80001", 1003, 1);
  EXPECT_EQ(panel_.GetList().GetRow(IndexOf(1003))->state, 1);
  panel_.ItemStateChg("80001", 4294967296LL + 5, 1);
  EXPECT_EQ(panel_.GetList().GetRow(IndexOf(4294967296LL + 5))->state, define_by_wmk::kStateStopped);
  panel_.SetAccountStopped("80001", 1004, 1);
  panel_.SetAccountStopped("80001", 1004, 1);
  EXPECT_EQ(Captions()[3], "刘强-此账号已停用");
  panel_.SetAccountStopped("80001", 1004, 0);
  EXPECT_EQ(Captions()[3], "刘强");
  panel_.ChgAllItemGray();
  EXPECT_EQ(panel_.GetList().GetRow(IndexOf(1008))->state, define_by_wmk::kStatusOffline);
  EXPECT_TRUE(panel_.SelectItemById("2001", "80001"));
  EXPECT_FALSE(panel_.SelectItemById("2001", "80002"));
}

TEST_F(FriendListTest, RemovalByTheMainWindowFreesTheRowOnceAndForgetsTheFriend) {
  const size_t copies = panel_.GetList().GetRowCopies();
  panel_.DeleteFriendById("80001", "1003");
  EXPECT_EQ(IndexOf(1003), -1);
  EXPECT_EQ(panel_.GetList().GetRowCopies(), copies - 1);
  EXPECT_EQ(g_Friends.size(), 4u);
  panel_.DeleteFriendById("80001", "1003");  // no such row any more
  EXPECT_EQ(panel_.GetList().GetRowCopies(), copies - 1);
}

TEST_F(FriendListTest, MenusOfferWhatTheRowAllowsAndTheCardFollowsTheMouse) {
  Pick(IndexOf(1004), "");
  EXPECT_EQ(platform::ui::person::LastMenuIds(), (std::vector<UINT>{32794, 32800, 32801, 32802, 32803, 32830}));
  EXPECT_EQ(panel_.GetList().GetCurSel(), IndexOf(1004));  // the row right-clicked is the one acted on
  Pick(0, "");
  EXPECT_EQ(platform::ui::person::LastMenuIds(), (std::vector<UINT>{32775, 32781, 32777, 32783}));  // no 32782
  Pick(-1, "");
  EXPECT_EQ(platform::ui::person::LastMenuIds(), (std::vector<UINT>{32773, 32776}));
  // The main window's tab asks for the same menu.
  platform::ui::person::AnswerNextMenu("");
  panel_.SendMessage(WM_FRIEND_MENU, 0, 0);
  EXPECT_EQ(platform::ui::person::LastMenuIds(), (std::vector<UINT>{32773, 32776}));

  // The hover card comes after the mouse rests 30 ticks on a friend's picture.
  const int index = IndexOf(1004);
  CRect row;
  panel_.GetList().GetItemRect(index, &row);
  platform::ui::person::MoveTo(panel_.GetList().m_hWnd, row.left + 20, row.top + row.Height() / 2);
  EXPECT_EQ(panel_.GetHoverIndex(), index);
  EXPECT_FALSE(panel_.GetFloatWnd()->IsShown());
  CRect card;
  auto rests_until = [&](const std::function<bool()>& shown) {
    HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < 500 && !shown(); ++i) {
      platform::ui::PumpingWait(never, 5);
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    }
    ::CloseHandle(never);
    panel_.GetFloatWnd()->GetWindowRect(&card);
    return shown();
  };
  EXPECT_TRUE(rests_until([&] { return panel_.GetFloatWnd()->IsShown(); }));
  EXPECT_EQ(card.right, 300 - 2);  // left of the main window
  // At the screen's left edge it goes right of the main window instead.
  main_.MoveWindow(10, 100, 280, 520);
  platform::ui::person::MoveTo(panel_.GetList().m_hWnd, row.left + 21, row.top + row.Height() / 2);
  EXPECT_TRUE(rests_until([&] {
    CRect now;
    panel_.GetFloatWnd()->GetWindowRect(&now);
    return now.left >= 290 && panel_.GetFloatWnd()->IsShown();
  }));
  EXPECT_EQ(card.left, 290 + 2);
}

TEST_F(FriendListTest, AddingAGroupSendsItsNameAndListsItUnderTheNewId) {
  WatchBoxes();
  using namespace platform::ui;
  // Clicking about adds nothing.
  person::Click(panel_.GetList().m_hWnd, OnRow(1).x, OnRow(1).y);
  EXPECT_EQ(main_.requests.count(WM_FRIEND_ADD_GROUP), 0u);
  // The name typed into the box that "添加分组" opens goes when the box
  // loses the focus (a click on the list) or with Enter; Esc drops it.
  auto commit = [this](const char* name, bool enter = false) {
    Pick(-1, "添加分组");
    ASSERT_EQ(::GetFocus(), panel_.GetGroupEdit().m_hWnd);
    person::Press('A', MOD_CONTROL);  // over what the last entry left
    person::Type(name);
    if (enter) {
      person::Press(VK_RETURN);
    } else {
      person::Click(panel_.GetList().m_hWnd, OnRow(0).x, OnRow(0).y);
    }
    EXPECT_FALSE(panel_.GetGroupEdit().IsWindowVisible());
  };
  Pick(-1, "添加分组");
  person::Type("丢");
  person::Press(VK_ESCAPE);
  EXPECT_EQ(main_.requests.count(WM_FRIEND_ADD_GROUP), 0u);
  commit("常用联系人");
  EXPECT_EQ(boxes_, (std::vector<std::string>{"该分组名称为系统默认分组名称, 不能添加."}));
  EXPECT_EQ(main_.requests.count(WM_FRIEND_ADD_GROUP), 0u);
  for (const char* answer : {"-1", ""}) {
    main_.answer = answer;
    commit("朋友");
    EXPECT_EQ(boxes_.back(), "添加分组失败.");
  }
  EXPECT_EQ(g_FriendGroups.size(), 3u);
  main_.answer = "5000000000";
  // The box is emptied once the group is listed, with the lists' lock let go.
  const HWND edit = panel_.GetGroupEdit().m_hWnd;
  g_groupEditProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchGroupEdit)));
  g_listsFreeAtSetText.clear();
  commit("朋友", true);
  ::SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_groupEditProc));
  EXPECT_FALSE(g_listsFreeAtSetText.empty());
  EXPECT_EQ(std::count(g_listsFreeAtSetText.begin(), g_listsFreeAtSetText.end(), false), 0);
  EXPECT_EQ(main_.requests[WM_FRIEND_ADD_GROUP], G("朋友"));
  ASSERT_EQ(g_FriendGroups.size(), 4u);
  EXPECT_EQ(g_FriendGroups.back()->groupId, 5000000000LL);
  EXPECT_EQ(Captions().back(), "# 朋友");
  EXPECT_EQ(panel_.GetList().GetRow(panel_.GetList().GetCount() - 1)->groupId, 5000000000LL);
}

// A field separator, record end or row separator typed into a group name or
// a remark would reshape the request it goes in: each is refused with a
// message naming it, nothing is sent, and the field keeps the text (the
// dialog stays open, the inline field comes back).
TEST_F(FriendListTest, MarksTypedIntoNamesAndRemarksAreRefusedAndNothingIsSent) {
  WatchBoxes();
  using namespace platform::ui;
  const std::string refusal = "不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  for (const char* mark : {"μ?", "μ￡", "μ¤"}) {
    const std::string typed = std::string("A") + mark + "B";
    // The inline field of "添加分组".
    boxes_.clear();
    Pick(-1, "添加分组");
    person::Press('A', MOD_CONTROL);
    person::Type(typed);
    person::Press(VK_RETURN);
    EXPECT_EQ(boxes_, std::vector<std::string>{"分组名称" + refusal}) << mark;
    EXPECT_TRUE(panel_.GetGroupEdit().IsWindowVisible()) << mark;
    CString kept;
    panel_.GetGroupEdit().GetWindowText(kept);
    EXPECT_EQ(platform::text::GbkToUtf8(kept.str()), typed);
    person::Press(VK_ESCAPE);
    // The name dialog of a group's new name and of a remark.
    for (std::pair<int, const char*> place : {std::pair<int, const char*>{2, "修改分组名称"},
                                              std::pair<int, const char*>{IndexOf(1004), "修改备注名称"}}) {
      boxes_.clear();
      bool stayedOpen = false;
      SetModalHook([&](HWND hwnd) {
        auto* dialog = dynamic_cast<CTorvessaWnd*>(CWnd::FromHandlePermanent(hwnd));
        if (dialog == nullptr) return;
        person::Click(dialog->GetEdit().m_hWnd, 5, 5);
        person::Press('A', MOD_CONTROL);
        person::Type(typed);
        person::Press(VK_RETURN);
        stayedOpen = ::IsWindowVisible(hwnd) != FALSE && ::GetFocus() == dialog->GetEdit().m_hWnd;
        person::Click(::GetDlgItem(hwnd, IDCANCEL), 5, 5);  // 取消
      });
      Pick(place.first, place.second);
      EXPECT_EQ(boxes_, std::vector<std::string>{"名称" + refusal}) << mark << place.second;
      EXPECT_TRUE(stayedOpen) << mark << place.second;
    }
  }
  EXPECT_TRUE(main_.requests.empty());
  EXPECT_EQ(Captions()[2], "# 同事");
}

// The name field "添加分组" opens under the rows has the edits' frame all
// round, inside the panel, and the list above it stays whole.
TEST_F(FriendListTest, TheGroupNameFieldIsFramedAsTheOtherEdits) {
  Pick(-1, "添加分组");
  panel_test::ExpectFramedField(panel_, panel_.GetGroupEdit(), panel_.GetList());
  Save("friend_group_name_field.png");
  platform::ui::person::Press(VK_ESCAPE);
}

// The wire carries a remark's apostrophes doubled, as the server's SQL
// takes them; the list and g_Friends keep the remark as typed.
TEST_F(FriendListTest, RemarkIsSentWithApostrophesDoubledAndShownAsTypedOnlyAfterSuccess) {
  WatchBoxes();
  NameDialogAnswers("阿强[1]");
  Pick(IndexOf(1004), "修改备注名称");
  EXPECT_EQ(boxes_, (std::vector<std::string>{"备注里不能带有[]特殊字符!"}));
  EXPECT_EQ(main_.requests.count(WM_FRIEND_REMARK), 0u);

  struct Case {
    const char* answer;
    const char* box;       // "" for none
    const char* caption;   // afterwards
  };
  for (const Case& c : {Case{"", "修改备注失败", "刘强"}, Case{"-1", "", "刘强"}, Case{"0", "", "O'Neil[刘强]"}}) {
    boxes_.clear();
    main_.answer = c.answer;
    NameDialogAnswers("O'Neil");
    Pick(IndexOf(1004), "修改备注名称");
    EXPECT_EQ(main_.requests[WM_FRIEND_REMARK], "O''Neil" + kSep + "1004" + kSep + "2" + kSep);
    EXPECT_EQ(boxes_, c.box[0] ? std::vector<std::string>{c.box} : std::vector<std::string>{}) << c.answer;
    EXPECT_EQ(Captions()[IndexOf(1004)], c.caption) << c.answer;
  }
  for (const FriendInfo* f : g_Friends) {
    if (f->personId == 1004) {
      EXPECT_EQ(f->remark, "O'Neil");
    }
  }
  // An emptied remark falls back to the name, taken from the caption: from
  // within "[]", or the whole caption when it holds no remark.
  NameDialogAnswers("");
  Pick(IndexOf(1004), "修改备注名称");
  EXPECT_EQ(main_.requests[WM_FRIEND_REMARK], G("刘强") + kSep + "1004" + kSep + "2" + kSep);
  main_.answer = "0";
  NameDialogAnswers("");
  Pick(IndexOf(1004), "修改备注名称");
  EXPECT_EQ(main_.requests[WM_FRIEND_REMARK], G("刘强") + kSep + "1004" + kSep + "2" + kSep);
}

// A stopped account's caption carries the stopped mark; the dialog, the
// remark sent and the caption afterwards take the name and the remark
// without it, however the remark is set or emptied.
TEST_F(FriendListTest, RemarkOfAStoppedAccountLeavesTheStoppedMarkOutOfTheNames) {
  constexpr LONGLONG kStopped = 4294967296LL + 5;  // 赵敏
  const CString id = "4294967301";
  struct Case {
    const char* typed;
    const char* shown;    // the dialog's text when it comes up
    const char* sent;     // the remark in the request
    const char* caption;  // afterwards
  };
  for (const Case& c : {Case{"", "赵敏", "赵敏", "赵敏-此账号已停用"},
                        Case{"小赵", "赵敏", "小赵", "小赵[赵敏]-此账号已停用"},
                        Case{"", "小赵", "赵敏", "赵敏-此账号已停用"}}) {
    std::string shown;
    platform::ui::SetModalHook([&shown, typed = c.typed](HWND hwnd) {
      auto* dialog = dynamic_cast<CTorvessaWnd*>(CWnd::FromHandlePermanent(hwnd));
      if (dialog == nullptr) return;
      CString text;
      dialog->GetEdit().GetWindowText(text);
      shown = platform::text::GbkToUtf8(text.str());
      using namespace platform::ui;
      person::Click(dialog->GetEdit().m_hWnd, 5, 5);
      person::Press('A', MOD_CONTROL);
      person::Press(VK_DELETE);
      person::Type(typed);
      person::Press(VK_RETURN);
    });
    Pick(IndexOf(kStopped), "修改备注名称");
    EXPECT_EQ(shown, c.shown) << c.typed;
    EXPECT_EQ(main_.requests[WM_FRIEND_REMARK], G(c.sent) + kSep + id + kSep + "2" + kSep) << c.typed;
    EXPECT_EQ(Captions()[IndexOf(kStopped)], c.caption) << c.typed;
  }
}

TEST_F(FriendListTest, GroupRenameAndDeleteKeepTheDefaultGroupAndNonEmptyGroups) {
  WatchBoxes();
  Pick(0, "修改分组名称");  // 常用联系人
  Pick(0, "删除分组");
  Pick(2, "删除分组");  // 同事, with friends
  NameDialogAnswers("常用联系人");
  Pick(2, "修改分组名称");
  EXPECT_EQ(boxes_, (std::vector<std::string>{"该分组为系统默认分组, 不能修改名称.", "该分组为系统默认分组, 不能删除.",
                                              "分组下还存在好友, 不能删除该分组.", "不能修改名称为系统默认分组名称 ."}));
  EXPECT_TRUE(main_.requests.empty());
  NameDialogAnswers("同事们");
  Pick(2, "修改分组名称");
  EXPECT_EQ(main_.requests[WM_FRIEND_RENAME_GROUP], G("同事们") + kSep + "2" + kSep);
  EXPECT_EQ(Captions()[2], "# 同事们");
  // An apostrophe goes doubled and is shown and kept single.
  NameDialogAnswers("O'Brien");
  Pick(2, "修改分组名称");
  EXPECT_EQ(main_.requests[WM_FRIEND_RENAME_GROUP], "O''Brien" + kSep + "2" + kSep);
  EXPECT_EQ(Captions()[2], "# O'Brien");
  for (const auto* g : g_FriendGroups) {
    if (g->groupId == 2) {
      EXPECT_EQ(g->name, "O'Brien");
    }
  }
  NameDialogAnswers("同事们");
  Pick(2, "修改分组名称");
  // An empty group goes after success only.
  Group(4, "空组");
  ItemInfo row;
  row.caption = G("空组");
  row.groupId = 4;
  const unsigned long root = 0;
  const int index = panel_.GetList().InsertNode(row, root);
  main_.answer = "-1";
  Pick(index, "删除分组");
  EXPECT_EQ(boxes_.back(), "删除分组失败");
  EXPECT_EQ(g_FriendGroups.size(), 4u);
  main_.answer = "0";
  Pick(index, "删除分组");
  EXPECT_EQ(main_.requests[WM_FRIEND_DEL_GROUP], "4");
  EXPECT_EQ(g_FriendGroups.size(), 3u);
  EXPECT_EQ(Captions().back(), "东方马经理[马超]");
}

TEST_F(FriendListTest, DeletingAFriendAfterSuccessForgetsHimEverywhere) {
  WatchBoxes();
  const LONGLONG big = 4294967296LL + 5;
  main_.answer = "";
  Pick(IndexOf(big), "删除");
  EXPECT_EQ(boxes_, (std::vector<std::string>{"删除好友失败"}));
  EXPECT_NE(IndexOf(big), -1);
  main_.answer = "0";
  const size_t copies = panel_.GetList().GetRowCopies();
  Pick(IndexOf(big), "删除");
  EXPECT_EQ(main_.requests[WM_FRIEND_DELETE], "80001" + kSep + "4294967301" + kSep + "2" + kSep);
  EXPECT_EQ(IndexOf(big), -1);
  EXPECT_EQ(panel_.GetList().GetRowCopies(), copies - 1);
  EXPECT_EQ(g_Friends.size(), 4u);
  EXPECT_EQ(main_.recentRemoved, "80001?4294967301");
}

TEST_F(FriendListTest, MovingAFriendTakesTheGroupChosenInTheChangeGroupDialog) {
  WatchBoxes();
  platform::ui::SetModalHook([](HWND hwnd) {
    auto* dialog = dynamic_cast<CTessalWnd*>(CWnd::FromHandlePermanent(hwnd));
    if (dialog == nullptr) return;
    UserList& list = dialog->GetGroupList();
    for (int i = 0; i < list.GetCount(); ++i) {
      if (list.GetRow(i)->groupId != 3) continue;
      CRect row;
      list.GetItemRect(i, &row);
      platform::ui::person::Click(list.m_hWnd, row.left + 5, row.top + 3);
    }
    platform::ui::person::Click(dialog->GetOkButton().m_hWnd, 5, 5);
  });
  main_.answer = "-1";
  Pick(IndexOf(1004), "移动");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Captions()[3], "刘强");
  main_.answer = "0";
  Pick(IndexOf(1004), "移动");
  EXPECT_EQ(main_.requests[WM_FRIEND_MOVE], "1004" + kSep + "3" + kSep);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"# 常用联系人", "黄涛", "# 同事", "小李[李娜]", "赵敏-此账号已停用",
                                                  "# 客户", "东方马经理[马超]", "刘强"}));
  for (const FriendInfo* f : g_Friends)
    if (f->personId == 1004) {
      EXPECT_EQ(f->friendGroupId, 3);
    }
}

}  // namespace
