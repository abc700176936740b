// Journeys through the main window's panels on a live display, as a person
// makes them with the mouse: the demo account signs in by typing, shows a
// panel by its tab, right-clicks a row (or the empty area under the rows)
// and clicks an item of the menu that comes up; the effect is what the
// person then sees or what the server receives: a chat window opens, a
// dialog or window shows, the test server receives the request, or the
// rows change. One row of the table per command of every panel.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "controls/Tessal/tessal_wnd.h"
#include "outside/Cravin/new_group_wnd.h"
#include "platform/text/gbk.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "client/live_tests/journeys/journey_fixture.h"

namespace {

using namespace protocol;
using journeys::Panel;
using live_client::kWait;

enum class Effect {
  kChatOpens,      // what: the chat's key ("account?id", a group's "number?kind")
  kModalShows,     // what: the modal dialog's title; the person closes it
  kWindowShows,    // what: a part of the window's title
  kPacket,         // code: what the server receives; act: what the person does first
  kRowHeight,      // the rows change their height (big and small pictures)
  kRowsEmptied,    // the list is emptied
  kBoxSays,        // what: the message the person is shown
  kGreyed,         // the item is greyed: picking it does nothing
  kInvited,        // the friend ticked in the new group's window (not signed
                   // in) has the group's invitation waiting on the server
};

// What the person does between the pick and the effect.
enum class Act {
  kNothing,
  kTypeInDialog,  // types `typed` over the name in the dialog that comes up and presses Enter
  kTypeInPanel,   // types `typed` into the panel's name field and presses Enter
  kPickGroup,     // clicks a group in the group dialog and its OK button
  kNewGroup,      // types `typed` as the new group's name, ticks the first friend and presses OK
};

struct Journey {
  const char* name;  // the test's name
  Panel panel;
  const char* row;   // a part of the row's caption (UTF-8); "": the empty area
  const char* item;  // the menu item (UTF-8)
  Effect effect;
  const char* what = "";
  WORD code = 0;
  Act act = Act::kNothing;
  const char* typed = "";
  // Not empty: what the command needs is not built yet; the row is skipped.
  const char* notBuilt = "";
};

void PrintTo(const Journey& j, std::ostream* out) { *out << j.name; }

class PanelJourneyTest : public journeys::JourneyTest, public ::testing::WithParamInterface<Journey> {
 protected:
  // What the person does in the dialog the command brings up.
  void ActInDialog(const Journey& j, HWND dialog) {
    if (j.act == Act::kTypeInDialog) {
      Keys("ctrl+a");
      Type(j.typed);
      Keys("Return");
    } else if (j.act == Act::kPickGroup) {
      auto* groups = dynamic_cast<CTessalWnd*>(CWnd::FromHandlePermanent(dialog));
      if (groups == nullptr) {
        ADD_FAILURE() << "no group dialog but " << Text(dialog);
        return;
      }
      UserList& list = groups->GetGroupList();
      CRect row;
      list.GetItemRect(list.GetCount() - 1, &row);  // the last group
      ClickOn(list, POINT{row.left + 20, row.top + row.Height() / 2});
      PumpUntil([&] { return list.GetCurSel() == list.GetCount() - 1; });
      Click(groups->GetOkButton());
    } else if (j.act == Act::kNewGroup) {
      auto* creation = dynamic_cast<NewGroupWnd*>(CWnd::FromHandlePermanent(dialog));
      if (creation == nullptr || creation->GetCandidates().empty()) {
        ADD_FAILURE() << "no creation window with friends but " << Text(dialog);
        return;
      }
      Type(j.typed);  // the name field has the focus
      invitee_ = user_id::FromText(creation->GetCandidates()[0].id);
      waiting_ = state_->QueuedMessages(invitee_);
      const CRect row = creation->RowRect(0);
      ClickOn(dialog, POINT{row.left + 40, row.top + row.Height() / 2});
      PumpUntil([&] { return creation->GetCandidates()[0].chosen; });
      Click(creation->GetOkButton());
    }
  }
  int64_t invitee_ = 0;  // the friend ticked in the new group's window
  size_t waiting_ = 0;   // what waited for him before
};

TEST_P(PanelJourneyTest, RightClickARowAndPickTheItem) {
  const Journey& j = GetParam();
  if (*j.notBuilt != '\0') GTEST_SKIP() << "not built: " << j.notBuilt;
  ASSERT_TRUE(SignIn()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  const int page = PageOf(j.panel);
  ASSERT_GE(page, 0);
  ASSERT_TRUE(ShowPage(page));
  HWND list = nullptr;
  POINT at{};
  ASSERT_TRUE(RowPoint(j.panel, j.row, &list, &at)) << "no row " << j.row;
  const int heightBefore = j.effect == Effect::kRowHeight ? RowHeight(j.panel) : 0;
  const size_t mark = PacketMark();
  std::string modalTitle;
  if (j.effect == Effect::kModalShows || j.act == Act::kTypeInDialog || j.act == Act::kPickGroup ||
      j.act == Act::kNewGroup) {
    // The dialog's loop ends once the hook returns: the person's close or
    // answer is the last thing done in it.
    OnNextModal([&](HWND dialog) {
      modalTitle = Text(dialog);
      if (j.effect == Effect::kModalShows) {
        if (!CloseByItsButton(dialog)) Keys("Escape");
      } else {
        ActInDialog(j, dialog);
      }
    });
  }
  AnswerNextMenu(j.item);
  ASSERT_TRUE(RightClickOn(list, at));
  ASSERT_TRUE(PumpUntil([&] { return !LastMenu().empty(); })) << "no menu came up";
  bool offered = false;
  std::string items;
  for (const platform::ui::ShownMenuItem& shown : LastMenu()) {
    offered = offered || platform::text::GbkToUtf8(shown.text) == j.item;
    items += platform::text::GbkToUtf8(shown.text) + (shown.grayed ? "(greyed) " : " ");
  }
  ASSERT_TRUE(offered) << "the menu has no " << j.item << ", only " << items;
  if (j.act == Act::kTypeInPanel) {
    ASSERT_TRUE(PumpUntil([&] {
      const HWND focus = ::GetFocus();
      return focus != nullptr && ::IsWindowVisible(focus) && ::SendMessage(focus, WM_GETDLGCODE, 0, 0) != 0;
    }));
    Type(j.typed);
    Keys("Return");
  }
  switch (j.effect) {
    case Effect::kChatOpens: {
      const bool opened = PumpUntil(
          [&] {
            const HWND chat = g_ChatWindowMap.Find(j.what);
            return chat != nullptr && OnScreen(chat);
          },
          kWait);
      std::string open;
      for (const auto& [key, window] : g_ChatWindowMap.Windows()) open += std::string(key.GetString()) + " ";
      EXPECT_TRUE(opened) << j.what << " is not open, only " << open;
      break;
    }
    case Effect::kModalShows:
      EXPECT_TRUE(PumpUntil([&] { return !modalTitle.empty(); })) << "no dialog came up";
      EXPECT_EQ(modalTitle, j.what);
      EXPECT_TRUE(VisibleWindowTitled(j.what) == nullptr);  // closed by the person
      break;
    case Effect::kWindowShows:
      EXPECT_TRUE(PumpUntil([&] {
        const HWND shown = VisibleWindowTitled(j.what);
        return shown != nullptr && OnScreen(shown);
      })) << j.what;
      break;
    case Effect::kPacket:
      EXPECT_TRUE(WaitForPacket(j.code, mark)) << "the server received no " << j.code
                                               << "; shown: " << testing::PrintToString(startup_test::ShownTexts());
      break;
    case Effect::kRowHeight:
      EXPECT_TRUE(PumpUntil([&] { return RowHeight(j.panel) != heightBefore; }));
      break;
    case Effect::kRowsEmptied:
      EXPECT_TRUE(PumpUntil([&] { return RowCount(j.panel) == 0; }));
      break;
    case Effect::kBoxSays:
      EXPECT_TRUE(PumpUntil([&] {
        for (const std::string& text : startup_test::ShownTexts()) {
          if (text.find(j.what) != std::string::npos) return true;
        }
        return false;
      })) << testing::PrintToString(startup_test::ShownTexts());
      break;
    case Effect::kInvited:
      EXPECT_TRUE(WaitForPacket(MSG_USER_GROUPINVITE, mark)) << "the server received no invitation";
      EXPECT_NE(invitee_, 0);
      EXPECT_TRUE(PumpUntil([&] { return state_->QueuedMessages(invitee_) > waiting_; }))
          << "nothing waits for " << invitee_;
      break;
    case Effect::kGreyed: {
      bool greyed = false;
      for (const platform::ui::ShownMenuItem& shown : LastMenu()) {
        greyed = greyed || (platform::text::GbkToUtf8(shown.text) == j.item && shown.grayed);
      }
      EXPECT_TRUE(greyed);
      break;
    }
  }
}

const Journey kJourneys[] = {
    // The friend list: 李经理 is 李娜's remark, 黄涛 and 刘强 colleagues.
    {"FriendChat", Panel::kFriends, "李经理", "发送即时消息", Effect::kChatOpens, "80001#1000?1003"},
    {"FriendHistory", Panel::kFriends, "李经理", "查看消息记录", Effect::kModalShows, "消息记录"},
    {"FriendRemark", Panel::kFriends, "李经理", "修改备注名称", Effect::kPacket, "", MSG_USER_FRIENDREMARK,
     Act::kTypeInDialog, "小李"},
    {"FriendDelete", Panel::kFriends, "黄涛", "删除", Effect::kPacket, "", MSG_USER_DELFRIEND},
    {"FriendMove", Panel::kFriends, "刘强", "移动", Effect::kPacket, "", MSG_USER_MOVEFRIEND, Act::kPickGroup},
    {"FriendDetails", Panel::kFriends, "李经理", "查看详细信息", Effect::kModalShows, "查看详细信息"},
    {"FriendGroupAdd", Panel::kFriends, "同事", "添加分组", Effect::kPacket, "", MSG_USER_ADDFRIENDGROUP,
     Act::kTypeInPanel, "朋友"},
    {"FriendGroupDeleteEmpty", Panel::kFriends, "空分组", "删除分组", Effect::kPacket, "", MSG_USER_DELFRIENDGROUP},
    {"FriendGroupDeleteWithFriends", Panel::kFriends, "客户", "删除分组", Effect::kBoxSays,
     "分组下还存在好友, 不能删除该分组."},
    {"FriendGroupPictures", Panel::kFriends, "同事", "显示小头像", Effect::kRowHeight},
    {"FriendGroupRename", Panel::kFriends, "客户", "修改分组名称", Effect::kPacket, "", MSG_USER_RENAMEFRIENDGROUP,
     Act::kTypeInDialog, "大客户"},
    {"FriendEmptyAddGroup", Panel::kFriends, "", "添加分组", Effect::kPacket, "", MSG_USER_ADDFRIENDGROUP,
     Act::kTypeInPanel, "朋友"},
    {"FriendEmptyPictures", Panel::kFriends, "", "显示小头像", Effect::kRowHeight},

    // The recent contacts: 李娜 (a friend), 杨磊 (no friend) and 研发讨论组.
    {"RecentDetails", Panel::kRecent, "李娜", "查看详细消息", Effect::kModalShows, "查看详细信息"},
    {"RecentHistory", Panel::kRecent, "李娜", "消息记录", Effect::kModalShows, "消息记录"},
    {"RecentChat", Panel::kRecent, "李娜", "发送即时消息", Effect::kChatOpens, "80001#1000?1003"},
    {"RecentAddFriendGreyed", Panel::kRecent, "李娜", "加为好友", Effect::kGreyed},
    {"RecentAddFriend", Panel::kRecent, "杨磊", "加为好友", Effect::kWindowShows, "选择好友分组"},
    {"RecentDelete", Panel::kRecent, "李娜", "删除", Effect::kPacket, "", MSG_USER_RECENTSYNC},
    {"RecentGroupDetails", Panel::kRecent, "研发讨论组", "查看详细消息", Effect::kWindowShows, "群资料 - 研发讨论组"},
    {"RecentGroupHistory", Panel::kRecent, "研发讨论组", "消息记录", Effect::kModalShows, "消息记录"},
    {"RecentGroupChat", Panel::kRecent, "研发讨论组", "发送即时消息", Effect::kChatOpens, "600001?1"},
    {"RecentEmptyClear", Panel::kRecent, "", "清除联系人", Effect::kRowsEmptied},
    {"RecentEmptyPictures", Panel::kRecent, "", "显示小头像", Effect::kRowHeight},

    // My groups: the user manages 研发讨论组 and owns 读书会.
    {"GroupChat", Panel::kGroups, "研发讨论组", "发送群消息", Effect::kChatOpens, "600001?1"},
    {"GroupData", Panel::kGroups, "研发讨论组", "查看群资料", Effect::kWindowShows, "群资料 - 研发讨论组"},
    {"GroupMembers", Panel::kGroups, "研发讨论组", "成员管理", Effect::kWindowShows, "成员管理 - 研发讨论组"},
    {"GroupHistory", Panel::kGroups, "研发讨论组", "查看消息记录", Effect::kModalShows, "消息记录"},
    {"GroupDissolve", Panel::kGroups, "读书会", "解散该群", Effect::kPacket, "", MSG_USER_DISMISSGROUP},
    {"GroupQuit", Panel::kGroups, "研发讨论组", "退出该群", Effect::kPacket, "", MSG_USER_QUITGROUP},
    // The new group's friend is invited once the server made the group.
    {"GroupEmptyCreate", Panel::kGroups, "", "创建一个群", Effect::kInvited, "", 0, Act::kNewGroup, "周末读书会"},
    {"GroupEmptyFind", Panel::kGroups, "", "查找添加群", Effect::kModalShows, "查找/添加"},

    // The business partners' company tab: 东方物流 in 单位好友, then the
    // groups 物流伙伴 and 空分组, both empty.
    {"PartnerGroupAdd", Panel::kPartners, "物流伙伴", "添加分组", Effect::kPacket, "", MSG_USER_PARTNERADDGROUP,
     Act::kTypeInPanel, "新伙伴"},
    {"PartnerGroupDelete", Panel::kPartners, "空分组", "删除分组", Effect::kPacket, "", MSG_USER_PARTNERDELGROUP},
    {"PartnerGroupPictures", Panel::kPartners, "物流伙伴", "显示大头像", Effect::kRowHeight},
    {"PartnerGroupRename", Panel::kPartners, "物流伙伴", "修改分组名称", Effect::kPacket, "",
     MSG_USER_PARTNERRENAMEGROUP, Act::kTypeInDialog, "运输伙伴"},
    {"PartnerHistory", Panel::kPartners, "东方物流", "消息记录", Effect::kModalShows, "消息记录"},
    {"PartnerChat", Panel::kPartners, "东方物流", "发送即时消息", Effect::kChatOpens, "80002?0"},
    {"PartnerMove", Panel::kPartners, "东方物流", "移动到...", Effect::kPacket, "", MSG_USER_MOVEPARTNER,
     Act::kPickGroup},
    {"PartnerDelete", Panel::kPartners, "东方物流", "删除", Effect::kPacket, "", MSG_USER_DELPARTNER},
    {"PartnerRemark", Panel::kPartners, "东方物流", "修改公司名称", Effect::kPacket, "", MSG_USER_PARTNERREMARK,
     Act::kTypeInDialog, "东方速运"},
    {"PartnerCompanyInfo", Panel::kPartners, "东方物流", "查看公司信息", Effect::kModalShows, "公司信息"},
    {"PartnerEmptyAddGroup", Panel::kPartners, "", "添加分组", Effect::kPacket, "", MSG_USER_PARTNERADDGROUP,
     Act::kTypeInPanel, "新伙伴"},
    {"PartnerEmptyPictures", Panel::kPartners, "", "显示大头像", Effect::kRowHeight},

    // The organisation tree: 李娜 is a friend, 杨磊 is not, 赵敏's account
    // is stopped; the user may stop and start accounts.
    {"OrgChat", Panel::kOrg, "李娜", "发送即时消息", Effect::kChatOpens, "80001#1000?1003"},
    {"OrgHistory", Panel::kOrg, "李娜", "查看消息记录", Effect::kModalShows, "消息记录"},
    {"OrgDetails", Panel::kOrg, "李娜", "查看详细信息", Effect::kModalShows, "查看详细信息"},
    {"OrgAddFriendGreyed", Panel::kOrg, "李娜", "加为好友", Effect::kGreyed},
    {"OrgAddFriend", Panel::kOrg, "杨磊", "加为好友", Effect::kWindowShows, "选择好友分组"},
    {"OrgStopAccount", Panel::kOrg, "杨磊", "停用账号", Effect::kPacket, "", MSG_USER_SETACCOUNTSTATE},
    {"OrgStartAccount", Panel::kOrg, "赵敏", "启用账号", Effect::kPacket, "", MSG_USER_SETACCOUNTSTATE},
};

INSTANTIATE_TEST_SUITE_P(Panels, PanelJourneyTest, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<Journey>& info) { return std::string(info.param.name); });

// The same menus with the keyboard alone: Tab to the list, the arrows to
// the row, the menu key (or Shift+F10), the arrows to the item and Enter.
struct KeyJourney {
  const char* name;
  Panel panel;
  const char* row;   // a part of the row's caption (UTF-8)
  const char* item;  // the menu item (UTF-8)
  const char* key;   // what asks for the menu
  const char* chat;  // the chat that opens, or
  WORD code;         // what the server receives
};

void PrintTo(const KeyJourney& j, std::ostream* out) { *out << j.name; }

class KeyMenuJourneyTest : public journeys::JourneyTest, public ::testing::WithParamInterface<KeyJourney> {
 protected:
  // Tab until the list (or tree) has the focus.
  bool TabTo(HWND list) {
    for (int tabs = 0; tabs < 12; ++tabs) {
      if (PumpUntil([&] { return ::GetFocus() == list; }, 300)) return true;
      Keys("Tab");
    }
    return false;
  }
  // The arrows to the row of the list.
  bool ArrowsToRow(CListBox& rows, int target) {
    for (int steps = 0; steps <= rows.GetCount() && rows.GetCurSel() != target; ++steps) {
      const int before = rows.GetCurSel();
      Keys(before >= 0 && before > target ? "Up" : "Down");
      PumpUntil([&] { return rows.GetCurSel() != before; }, 1000);
    }
    return rows.GetCurSel() == target;
  }
  // The arrows through the organisation tree to the person: Right opens
  // each department on the way, Down goes on.
  bool ArrowsToPerson(ZqAchTree& tree, const std::string& caption) {
    HTREEITEM target = nullptr;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
      for (; item != nullptr && target == nullptr; item = tree.GetNextSiblingItem(item)) {
        if (journeys::U8(tree.GetItemText(item)).find(caption) != std::string::npos) target = item;
        walk(tree.GetChildItem(item));
      }
    };
    walk(tree.GetRootItem());
    if (target == nullptr) return false;
    for (int steps = 0; steps < 80 && tree.GetSelectedItem() != target; ++steps) {
      const HTREEITEM at = tree.GetSelectedItem();
      bool above = false;
      for (HTREEITEM up = tree.GetParentItem(target); up != nullptr; up = tree.GetParentItem(up)) above = above || up == at;
      const bool closed = at != nullptr && (tree.GetItemState(at, TVIS_EXPANDED) & TVIS_EXPANDED) == 0;
      Keys(above && closed ? "Right" : "Down");
      PumpUntil([&] { return tree.GetSelectedItem() != at || (tree.GetItemState(at, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; },
                1000);
    }
    return tree.GetSelectedItem() == target;
  }
};

TEST_P(KeyMenuJourneyTest, TheListsMenuWithTheKeysAlone) {
  const KeyJourney& j = GetParam();
  ASSERT_TRUE(SignIn()) << "shown: " << testing::PrintToString(startup_test::ShownTexts());
  ASSERT_TRUE(ShowPage(PageOf(j.panel)));
  if (j.panel == Panel::kOrg) {
    ZqAchTree& tree = main_wnd_->Panels().OrgTree()->GetTreeCtrl();
    ASSERT_TRUE(TabTo(tree.GetSafeHwnd())) << "Tab never reached the tree";
    ASSERT_TRUE(ArrowsToPerson(tree, j.row)) << "the arrows never reached " << j.row;
  } else {
    HWND list = nullptr;
    POINT at{};
    ASSERT_TRUE(RowPoint(j.panel, j.row, &list, &at)) << "no row " << j.row;
    auto* rows = dynamic_cast<CListBox*>(CWnd::FromHandlePermanent(list));
    ASSERT_NE(rows, nullptr);
    BOOL below = FALSE;
    const int target = static_cast<int>(rows->ItemFromPoint(CPoint(at), below));
    ASSERT_TRUE(TabTo(list)) << "Tab never reached the list";
    ASSERT_TRUE(ArrowsToRow(*rows, target));
  }
  const size_t mark = PacketMark();
  AnswerNextMenu(j.item, true);
  Keys(j.key);
  ASSERT_TRUE(PumpUntil([&] { return !LastMenu().empty(); })) << "no menu came up";
  if (*j.chat != '\0') {
    EXPECT_TRUE(PumpUntil(
        [&] {
          const HWND chat = g_ChatWindowMap.Find(j.chat);
          return chat != nullptr && OnScreen(chat);
        },
        kWait));
  } else {
    EXPECT_TRUE(WaitForPacket(j.code, mark)) << "the server received no " << j.code;
  }
}

const KeyJourney kKeyJourneys[] = {
    {"FriendChat", Panel::kFriends, "李经理", "发送即时消息", "Menu", "80001#1000?1003", 0},
    {"RecentDelete", Panel::kRecent, "李娜", "删除", "shift+F10", "", MSG_USER_RECENTSYNC},
    {"GroupQuit", Panel::kGroups, "研发讨论组", "退出该群", "Menu", "", MSG_USER_QUITGROUP},
    {"PartnerDelete", Panel::kPartners, "东方物流", "删除", "Menu", "", MSG_USER_DELPARTNER},
    {"OrgChat", Panel::kOrg, "李娜", "发送即时消息", "shift+F10", "80001#1000?1003", 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyMenuJourneyTest, ::testing::ValuesIn(kKeyJourneys),
                         [](const ::testing::TestParamInfo<KeyJourney>& info) { return std::string(info.param.name); });

}  // namespace
