// Groups end to end: three real clients signed in to one test messaging
// server (the demo company). 张伟 (employee 1, A) is this process: the login
// dialog signs in and the real main window runs, so his group list, panels,
// store, notices and chat windows are checked directly. 李娜 (employee 3,
// B) and 刘强 (employee 4, C) are group_peer_client processes, told what to
// do line by line and answering with what their group list, my-groups
// panel, store and chat windows hold.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/peer_client.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Cravin/call_cravin_ui.h"
#include "outside/Cravin/group_manage_wnd.h"
#include "outside/Cravin/invite_members_wnd.h"
#include "outside/Cravin/member_picker.h"
#include "outside/Cravin/new_group_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Yarrick/chat_text.h"
#include "outside/Palvorn/show_disp_sys_msg.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"

namespace {

using chat_e2e::PeerClient;
using msgserver::Reply;
using startup_test::G;
using namespace protocol;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;

std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }
const std::string kSep = kFieldSeparator;

class E2eWnd : public CMainWnd {
 public:
  using CMainWnd::m_AskBook;
  using CMainWnd::m_GroupJoinsAsked;
  using CMainWnd::m_SentFriendRequests;
  using CMainWnd::m_SentInvitations;
  using CMainWnd::m_UnitFriendAsks;
};

// A peer's answer to "state": its fields by name.
using PeerState = std::map<std::string, std::string>;

class GroupsEndToEndTest : public peer_processes::PeerProcessesTest<E2eWnd> {
 protected:
  PeerState State(PeerClient* peer, const std::string& number) {
    PeerState state;
    std::string answer = Ask(peer, "state\t" + number + "\t1");
    size_t at = 0;
    while (at < answer.size()) {
      size_t end = answer.find(' ', at);
      if (end == std::string::npos) end = answer.size();
      const std::string item = answer.substr(at, end - at);
      const size_t equals = item.find('=');
      if (equals != std::string::npos) state[item.substr(0, equals)] = item.substr(equals + 1);
      at = end + 1;
    }
    return state;
  }
  // Asks again until the peer's state of the group satisfies done.
  template <class Done>
  bool PeerUntil(PeerClient* peer, const std::string& number, Done done, PeerState* last = nullptr) {
    PeerState state;
    const bool ok = PumpUntil([&] {
      state = State(peer, number);
      return done(state);
    });
    if (last != nullptr) *last = state;
    return ok;
  }
  int PeerNotices(PeerClient* peer, const std::string& symbolUtf8, int kind) {
    const std::string answer = Ask(peer, "notices\t" + symbolUtf8 + "\t" + std::to_string(kind));
    return std::atoi(answer.substr(answer.find(' ') + 1).c_str());
  }

  // 张伟's view of a group.
  static GroupItemInfo* FindGroup(const std::string& number) {
    for (GroupItemInfo* group : g_Groups) {
      if (group->groupNumber == number.c_str() && group->kind == 1) return group;
    }
    return nullptr;
  }
  int PanelRows(const std::string& number) const {
    int rows = 0;
    CGroupWnd* panel = wnd_->Panels().GroupPanel();
    for (int i = 1; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const GroupItemInfo* group = panel->GetList().GetGroup(i);
      rows += group != nullptr && group->groupNumber == number.c_str();
    }
    return rows;
  }
  static std::vector<std::string> StoredMembers(const std::string& number) {
    std::vector<std::string> ids;
    ManageDb db(g_UserDb);
    std::vector<CString> args = {number.c_str(), "1"};
    if (db.ExeOrders(SO_GetSureGroupPersonInfo, &args)) {
      if (const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet())) {
        for (const auto& row : *rows) ids.push_back(row.size() > 5 ? row[5].str() : "");
      }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<std::string> ChatMembers(const BaseEstrivel* window) {
    std::vector<std::string> members;
    for (const ChatGroupMember& m : window->GetMembers()) members.push_back(m.userId.str() + ":" + m.memberType.str());
    std::sort(members.begin(), members.end());
    return members;
  }
  static std::vector<std::string> Shown(const BaseEstrivel* window) {
    std::vector<std::string> texts;
    for (const ChatItem& item : window->GetShownItems()) texts.push_back(Utf8(item.text));
    return texts;
  }
  size_t Notices(const std::string& symbolGbk, int kind) const {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(symbolGbk.c_str(), kind);
    return item ? item->messages.size() : 0;
  }
  static void Snapshot(HWND window, const std::string& name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    platform::gdi::SaveWindowTreePng(window, std::string(TARNEX_ARTEFACT_DIR) + "/" + name);
  }

  // 张伟 creates an internal group; its number.
  std::string CreateGroup(const char* name) {
    CString text = G(name) + kSep.c_str() + "1" + kSep.c_str() + G("每周一本") + kSep.c_str() + kSep.c_str();
    EXPECT_EQ(wnd_->SendMessage(WM_GROUP_CREATE, reinterpret_cast<WPARAM>(&text)), 0);
    GroupItemInfo* made = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
      for (GroupItemInfo* group : g_Groups) {
        if (group->name == G(name)) made = group;
      }
      return made != nullptr;
    }));
    return made != nullptr ? made->groupNumber.str() : std::string();
  }
  // 张伟's group management window asks for invitations (flags 2) or
  // removals (flags 4).
  LRESULT MembersOp(int flags, const std::string& number, const std::string& invitees, const std::string& removals) {
    CString text = (std::to_string(flags) + kSep + number + kSep + "1" + kSep + G("周末读书会").str() + kSep + kSep +
                    kSep + kRecordEnd + invitees + kRecordEnd + removals)
                       .c_str();
    return wnd_->SendMessage(WM_GROUP_MEMBERS_OP, reinterpret_cast<WPARAM>(&text));
  }
  static std::string Invitation(const std::string& number, const std::string& name = "周末读书会",
                                const std::string& inviter = "张伟") {
    return "1?" + name + "?" + number + "?" + inviter;
  }

  // 我的群 shown with a click on its tab.
  void ShowGroupsPage() { ASSERT_TRUE(ShowPage(wnd_->Pages().groups)); }
  // The names a group window's picker offers, in its order.
  static std::vector<std::string> Offered(const MemberPicker& picker) {
    std::vector<std::string> names;
    for (const MemberPicker::Candidate& c : picker.GetCandidates()) names.push_back(Utf8(c.name));
    return names;
  }
  // The person named `name` ticked in the picker of `dialog` as a person
  // does: the wheel turned over the list until his row shows whole, then a
  // click on it. Whether his row is ticked.
  static bool Tick(HWND dialog, MemberPicker& picker, const std::string& name) {
    const std::vector<std::string> names = Offered(picker);
    const int row = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    if (row >= static_cast<int>(names.size())) return false;
    const CRect list = picker.Place();
    for (int turns = 0; turns < 100; ++turns) {
      const CRect at = picker.RowRect(row);
      if (at.top >= list.top && at.bottom <= list.bottom) break;
      platform::ui::person::Wheel(picker.GetSafeHwnd(), 20, 10, at.top < list.top ? 1 : -1);
    }
    const CRect at = picker.RowRect(row);
    platform::ui::person::Click(dialog, at.left + 40, at.CenterPoint().y);
    return picker.GetCandidates()[static_cast<size_t>(row)].chosen;
  }
  // A makes a group as a person does: 我的群, the menu's 创建一个群, the
  // name typed, then `pick` (what he does in the picker; nothing when
  // empty), 确定. The new group's number ("" when it never came).
  using Pick = std::function<void(HWND creation, MemberPicker& picker)>;
  std::string MakeGroupAsAPerson(const char* name, const Pick& pick) {
    ShowGroupsPage();
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* creation = dynamic_cast<NewGroupWnd*>(CWnd::FromHandle(hwnd));
      if (creation == nullptr) return;
      platform::ui::person::Type(name);  // the name field has the focus
      if (pick) pick(hwnd, creation->GetPicker());
      CRect ok;
      creation->GetOkButton().GetClientRect(&ok);
      platform::ui::person::Click(creation->GetOkButton().GetSafeHwnd(), ok.CenterPoint().x, ok.CenterPoint().y);
    });
    CListBox& list = wnd_->Panels().GroupPanel()->GetList();
    CRect client;
    list.GetClientRect(&client);
    platform::ui::person::AnswerNextMenu("创建一个群");
    platform::ui::person::RightClick(list.GetSafeHwnd(), 30, client.bottom - 6);
    platform::ui::SetModalHook(nullptr);
    std::string number;
    PumpUntil([&] {
      for (GroupItemInfo* group : g_Groups) {
        if (group->name == G(name)) number = group->groupNumber.str();
      }
      return !number.empty();
    });
    return number;
  }
  // A opens 成员管理 of the group from its row's menu, presses 邀请成员,
  // ticks the person named `name` and presses 确定. The names offered.
  std::vector<std::string> InviteFromMemberManagement(const std::string& number, const std::string& name) {
    std::vector<std::string> offered;
    GroupManageWnd* members = OpenMemberManagement(number);
    EXPECT_NE(members, nullptr);
    if (members == nullptr) return offered;
    EXPECT_NE(members->GetDlgItem(GroupManageWnd::kInviteButton), nullptr);
    if (members->GetDlgItem(GroupManageWnd::kInviteButton) == nullptr) {
      members->CloseWnd();
      return offered;
    }
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* invite = dynamic_cast<InviteMembersWnd*>(CWnd::FromHandle(hwnd));
      if (invite == nullptr) return;
      offered = Offered(invite->GetPicker());
      EXPECT_TRUE(Tick(hwnd, invite->GetPicker(), name)) << name;
      Snapshot(hwnd, "group_invite_wnd.png");
      ClickItem(*invite, InviteMembersWnd::kOkButton);
    });
    Snapshot(members->GetSafeHwnd(), "group_members_invite_wnd.png");
    ClickItem(*members, GroupManageWnd::kInviteButton);
    platform::ui::SetModalHook(nullptr);
    members->CloseWnd();
    return offered;
  }
  // B opens the invitation (46) and agrees: A is told (49), and A, B and C
  // each store the three of them (1001, 1003, 1004) in the group.
  void BAgreesAndAllThreeStoreAllThree(PeerClient* b, PeerClient* c, const std::string& number) {
    EXPECT_EQ(Ask(b, "open\t46\tok"), "opened 46");
    ASSERT_TRUE(PumpUntil([&] { return Notices(number + "?1?" + kAccount + "?1003", 49) == 1; }));
    const std::vector<std::string> all = {"1001", "1003", "1004"};
    EXPECT_TRUE(PumpUntil([&] { return StoredMembers(number) == all; }));
    PeerState bs, cs;
    EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("stored") == "1001,1003,1004"; }, &bs))
        << bs["stored"];
    EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("stored") == "1001,1003,1004"; }, &cs))
        << cs["stored"];
  }
  // Opens A's queued notices oldest first up to the first of kind,
  // answering its question as said; true when one of kind was opened.
  bool OpenNotice(int kind, bool agree) {
    platform::ui::SetMessageBoxAnswerer(
        [agree](const platform::ui::MessageBoxRequest&) { return agree ? IDOK : IDCANCEL; });
    bool opened = false;
    while (!opened) {
      std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
      if (item == nullptr) break;
      wnd_->OpenMsgItem(item.get());
      opened = item->kind == kind;
    }
    platform::ui::SetMessageBoxAnswerer(nullptr);
    return opened;
  }
  // A makes 新项目组 and invites B and C, who agree: each of the three
  // stores all three. The group's number.
  std::string GroupOfThree(PeerClient* b, PeerClient* c) {
    const std::string number = CreateGroup("新项目组");
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(MembersOp(2, number, std::string(kAccount) + "?1003?" + kAccount + "?1004", ""), 0);
    for (PeerClient* peer : {b, c}) {
      EXPECT_TRUE(PumpUntil([&] { return PeerNotices(peer, Invitation(number, "新项目组"), 46) == 1; }));
      EXPECT_EQ(Ask(peer, "open\t46\tok"), "opened 46");
    }
    const std::vector<std::string> all = {"1001", "1003", "1004"};
    EXPECT_TRUE(PumpUntil([&] { return StoredMembers(number) == all; }));
    for (PeerClient* peer : {b, c}) {
      EXPECT_TRUE(PeerUntil(peer, number, [](const PeerState& s) { return s.at("stored") == "1001,1003,1004"; }));
    }
    return number;
  }
  // A's group window of that mode from the row's menu, as a person opens
  // it (查看群资料 or 成员管理).
  // Once open, the person moves it beside the main window, where it leaves
  // the group list free.
  GroupManageWnd* OpenGroupWindow(const std::string& number, int mode) {
    GroupManageWnd* window = mode == 1 ? OpenMemberManagement(number) : OpenGroupData(number);
    if (window != nullptr) {
      CRect main;
      wnd_->GetWindowRect(&main);
      CRect shown;
      window->GetWindowRect(&shown);
      window->MoveWindow(main.right + 8 + (mode == 0 ? 40 : 0), main.top, shown.Width(), shown.Height());
    }
    return window;
  }
  GroupManageWnd* OpenGroupData(const std::string& number) { return OpenFromGroupMenu(number, "查看群资料"); }
  // The text of A's 我的群 row of the group ("" when none).
  std::string PanelRowText(const std::string& number) const {
    GroupList& list = wnd_->Panels().GroupPanel()->GetList();
    for (int i = 1; i < list.GetCount(); ++i) {
      const GroupItemInfo* group = list.GetGroup(i);
      if (group == nullptr || group->groupNumber != number.c_str()) continue;
      CString text;
      list.GetText(i, text);
      return Utf8(text);
    }
    return "";
  }
  static std::string Title(CWnd* window) {
    CString text;
    if (window != nullptr && ::IsWindow(window->GetSafeHwnd())) window->GetWindowText(text);
    return Utf8(text);
  }
  static std::vector<std::string> MemberIds(const GroupManageWnd* window) {
    std::vector<std::string> ids;
    for (const GroupManageWnd::Member& m : window->GetMembers()) ids.push_back(m.id.str());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // C applies to 销售周会 (600002) and quits; A refuses, then, asked again,
  // accepts, each once C has signed in again or while he is away (`away`).
  // C is told of each, and lists the group once accepted.
  void ApplyAndAnswer(bool away) {
    const std::string number = "600002";
    ASSERT_TRUE(SignIn());
    for (const bool accept : {false, true}) {
      SCOPED_TRACE(accept);
      PeerClient* c = StartPeer("4", 1004);
      const size_t applied = server_.Received().size();
      EXPECT_EQ(Ask(c, "apply\t1\t销售周会\t" + number + "\t我是刘强\t" + kAccount + "\t1001"), "applied");
      ASSERT_TRUE(PumpUntil([&] {
        const std::vector<msgserver::ReceivedPacket> got = server_.Received();
        for (size_t i = applied; i < got.size(); ++i)
          if (got[i].command == MSG_USER_JOINAPPLY && got[i].fromUserId == 1004) return true;
        return false;
      }));
      StopPeer("4", 1004);
      if (!away) c = StartPeer("4", 1004);
      const size_t kept = state_->QueuedMessages(1004);
      ASSERT_TRUE(PumpUntil([&] { return OpenNotice(55, accept); }));
      if (away) {
        ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(1004) > kept; }));
        c = StartPeer("4", 1004);
      }
      const std::string told = accept ? "56:你被同意加入群--销售周会" : "57:你被拒绝加入群--销售周会";
      std::string took;
      EXPECT_TRUE(PumpUntil([&] { return (took += Ask(c, "takenotices")).find(told) != std::string::npos; }))
          << took;
      PeerState cs;
      EXPECT_TRUE(PeerUntil(
          c, number, [&](const PeerState& s) { return s.at("listed") == (accept ? "1" : "0"); }, &cs));
      if (accept) {
        EXPECT_NE(cs["stored"].find("1004"), std::string::npos) << cs["stored"];
      }
      StopPeer("4", 1004);
    }
  }
  // The my-groups panel's row of the group, its menu and 成员管理: the
  // member window that opened (null when none).
  GroupManageWnd* OpenMemberManagement(const std::string& number) { return OpenFromGroupMenu(number, "成员管理"); }
  // The group window that item of the row's menu opens (null when none).
  GroupManageWnd* OpenFromGroupMenu(const std::string& number, const char* item) {
    ShowGroupsPage();
    GroupManageWnd* window = nullptr;
    CravinScript::SetManageAction(
        [&window](CCallCravinUI& ui, const std::vector<CString>&, int) { window = ui.GetManageWnd(); });
    GroupList& list = wnd_->Panels().GroupPanel()->GetList();
    for (int i = 1; i < list.GetCount(); ++i) {
      const GroupItemInfo* group = list.GetGroup(i);
      CRect row;
      if (group == nullptr || group->groupNumber != number.c_str() || list.GetItemRect(i, &row) == LB_ERR) continue;
      platform::ui::person::AnswerNextMenu(item);
      platform::ui::person::RightClick(list.GetSafeHwnd(), row.left + 30, row.CenterPoint().y);
    }
    CravinScript::SetManageAction(nullptr);
    return window;
  }

};

// A creates a group and invites B and C; B agrees, C refuses; B posts; A
// renames the group and makes B a manager; C applies and B lets him in,
// then removes him; A invites C again and he agrees; C quits; A
// dissolves. Each step is checked in every client. The server passes each
// step on with the member who acted in the header, as a real server does,
// and each client takes it from him for his standing.
TEST_F(GroupsEndToEndTest, AGroupLivesAcrossThreeClients) {
  PeerClient* b = StartPeer("3", 1003);
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());

  const std::string number = CreateGroup("周末读书会");
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(PanelRows(number), 1);
  EXPECT_EQ(StoredMembers(number), (std::vector<std::string>{"1001"}));
  auto* window = dynamic_cast<BaseEstrivel*>(OpenGroupChat(number.c_str(), "1", G("周末读书会"), wnd_));
  ASSERT_NE(window, nullptr);

  // Invitations: B agrees, C refuses.
  ASSERT_EQ(MembersOp(2, number, std::string(kAccount) + "?1003?" + kAccount + "?1004", ""), 0);
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation(number), 46) == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number), 46) == 1; }));
  EXPECT_EQ(Ask(b, "open\t46\tok"), "opened 46");
  EXPECT_EQ(Ask(c, "open\t46\trefuse"), "opened 46");
  PeerState bs;
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("listed") == "1"; }, &bs));
  EXPECT_EQ(bs["panel"], "1");
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1003"}; }));
  ASSERT_TRUE(PumpUntil([&] {
    return Notices(number + "?1?" + kAccount + "?1003", 49) == 1 && Notices(number + "?1?" + kAccount + "?1004", 50) == 1;
  }));
  ASSERT_TRUE(PumpUntil([&] { return ChatMembers(window).size() == 2; })) << ChatMembers(window).size();
  EXPECT_EQ(State(c, number)["listed"], "0");
  EXPECT_EQ(state_->Groups().TypeOf(number, 1, 1004), -1);

  // B posts; A's open window shows the line.
  EXPECT_EQ(Ask(b, "post\t" + number + "\t1\t大家好，我是李娜。"), "posted 1");
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::string> shown = Shown(window);
    return std::find(shown.begin(), shown.end(), "大家好，我是李娜。") != shown.end();
  }));

  // A renames the group, as its management window does: B's store has the
  // new name and introduction.
  CString edit = ("1" + kSep + number + kSep + "1" + kSep + G("读书会").str() + kSep + G("每周两本").str() + kSep +
                  kSep + kRecordEnd + kRecordEnd)
                     .c_str();
  EXPECT_EQ(wnd_->SendMessage(WM_GROUP_MEMBERS_OP, reinterpret_cast<WPARAM>(&edit)), 0);
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("name") == "读书会"; }, &bs)) << bs["name"];

  // A makes B a manager: A's window and B's own group record follow.
  CString role = ("1" + kSep + number + kSep + "1" + kSep + kAccount + kSep + "1003" + kSep).c_str();
  EXPECT_EQ(wnd_->SendMessage(WM_GROUP_OP_2339, reinterpret_cast<WPARAM>(&role)), 0);
  EXPECT_NE(std::find(ChatMembers(window).begin(), ChatMembers(window).end(), "1003:1"), ChatMembers(window).end());
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("type") == "1"; }, &bs)) << bs["type"];
  EXPECT_NE(bs["chatmembers"].find("1003:1"), std::string::npos) << Ask(b, "state\t" + number + "\t1");

  // C applies; both A and B are asked; B, as a manager, lets him in.
  EXPECT_EQ(Ask(c, "apply\t1\t周末读书会\t" + number + "\t我是刘强\t" + kAccount + "\t1001"), "applied");
  ASSERT_TRUE(PumpUntil([&] { return Ask(b, "open\t55\tok") == "opened 55"; }));
  PeerState cs;
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("listed") == "1"; }, &cs));
  EXPECT_EQ(cs["panel"], "1");
  EXPECT_EQ(PeerNotices(c, number + "?1?" + kAccount + "?1003", 56), 1);  // told, by B
  ASSERT_TRUE(
      PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1003", "1004"}; }));
  ASSERT_TRUE(PumpUntil([&] { return ChatMembers(window).size() == 3; }));

  // B removes C: C loses the group, A and B the member.
  EXPECT_EQ(Ask(b, "remove\t" + number + "\t1\t" + kAccount + "\t1004"), "removed 0");
  EXPECT_TRUE(PeerUntil(
      c, number, [](const PeerState& s) { return s.at("listed") == "0" && s.at("stored").empty(); }, &cs))
      << cs["stored"];
  EXPECT_EQ(cs["panel"], "0");
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1003"}; }));
  ASSERT_TRUE(PumpUntil([&] { return ChatMembers(window).size() == 2; }));
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("stored") == "1001,1003"; }, &bs))
      << bs["stored"];
  Snapshot(wnd_->Panels().GroupPanel()->GetSafeHwnd(), "groups_e2e_panel_a.png");
  Snapshot(window->GetSafeHwnd(), "groups_e2e_chat_a.png");
  EXPECT_EQ(Ask(b, "shot\t" + std::string(TARNEX_ARTEFACT_DIR) + "/groups_e2e_panel_b.png"), "shot 1");

  // A invites C again and he agrees: C has the group again, B (told by C's
  // own joining) and A the member.
  ASSERT_EQ(MembersOp(2, number, std::string(kAccount) + "?1004", ""), 0);
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number, "读书会"), 46) == 1; }));
  EXPECT_EQ(Ask(c, "open\t46\tok"), "opened 46");
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("listed") == "1"; }, &cs));
  EXPECT_EQ(cs["panel"], "1");
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("stored") == "1001,1003,1004"; }, &bs))
      << bs["stored"];
  ASSERT_TRUE(
      PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1003", "1004"}; }));

  // C quits: A, the owner, is told; A and B lose the member.
  EXPECT_EQ(Ask(c, "leave\t" + number + "\t1"), "left 1");
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("listed") == "0"; }, &cs));
  ASSERT_TRUE(PumpUntil([&] { return Notices(number + "?1?" + kAccount + "?1004", 53) == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1003"}; }));
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("stored") == "1001,1003"; }, &bs))
      << bs["stored"];

  // A dissolves: the group leaves both clients, with its chat windows.
  wnd_->Panels().GroupPanel()->DissolveGroup(*FindGroup(number));
  EXPECT_EQ(FindGroup(number), nullptr);
  EXPECT_EQ(PanelRows(number), 0);
  EXPECT_TRUE(StoredMembers(number).empty());
  ASSERT_TRUE(PumpUntil([&] { return g_ChatWindowMap.Find((number + "?1").c_str()) == nullptr; }));
  EXPECT_TRUE(PeerUntil(b, number, [](const PeerState& s) { return s.at("listed") == "0"; }, &bs));
  EXPECT_EQ(bs["panel"], "0");
  EXPECT_EQ(bs["chat"], "0");
  EXPECT_EQ(bs["stored"], "");
  EXPECT_EQ(PeerNotices(b, number + "?1?" + kAccount + "?1001", 54), 1);
  StopPeer("3", 1003);
  StopPeer("4", 1004);
}

// A makes a group as a person does (我的群, the menu's 创建一个群, the name
// typed, 刘强 ticked, 确定): C, the friend ticked, gets the invitation.
TEST_F(GroupsEndToEndTest, TheFriendTickedInANewGroupIsInvited) {
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  bool ticked = false;
  const std::string number = MakeGroupAsAPerson(
      "周末读书会", [&](HWND hwnd, MemberPicker& picker) { ticked = Tick(hwnd, picker, "刘强"); });
  ASSERT_TRUE(ticked);
  ASSERT_FALSE(number.empty());
  EXPECT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number), 46) == 1; }));
  StopPeer("4", 1004);
}

// A makes a group as a person does and ticks C, who is signed in on a
// desktop without a tray: the invitation pops up. C quits without
// answering and starts again: it pops up again, and he agrees from it. A
// and C each store both, C lists the group, and after another restart
// nothing waits for his answer.
TEST_F(GroupsEndToEndTest, AnInvitationLeftUnansweredPopsUpAgainAtTheNextSignIn) {
  const std::vector<std::string> trayless = {"PEER_WITHOUT_TRAY=1"};
  PeerClient* c = StartPeer("4", 1004, trayless);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const std::string number = MakeGroupAsAPerson(
      "周末读书会", [&](HWND hwnd, MemberPicker& picker) { EXPECT_TRUE(Tick(hwnd, picker, "刘强")); });
  ASSERT_FALSE(number.empty());
  const std::string invited = "46:张伟邀请你加入群--周末读书会";
  EXPECT_TRUE(PumpUntil([&] { return Ask(c, "popup").find(invited) != std::string::npos; })) << Ask(c, "popup");
  StopPeer("4", 1004);

  c = StartPeer("4", 1004, trayless);
  EXPECT_TRUE(PumpUntil([&] { return Ask(c, "popup").rfind("popup 1 " + invited, 0) == 0; })) << Ask(c, "popup");
  EXPECT_EQ(Ask(c, "clickpopup\t46\tok"), "clickedpopup 1");
  EXPECT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1004"}; }));
  PeerState cs;
  EXPECT_TRUE(PeerUntil(
      c, number, [](const PeerState& s) { return s.at("listed") == "1" && s.at("stored") == "1001,1004"; }, &cs))
      << cs["listed"] << " " << cs["stored"];
  StopPeer("4", 1004);

  c = StartPeer("4", 1004, trayless);
  EXPECT_EQ(PeerNotices(c, Invitation(number), 46), 0);
  EXPECT_EQ(Ask(c, "popup"), "popup 0");
  StopPeer("4", 1004);
}

// 刘强 (A here), who has no friends, works with his colleagues. He makes a
// group: the creation window offers them, each once and himself not; he
// ticks 张伟 (C) with a click and the last colleague with the keys (End,
// Space), and both are invited. C agrees. Then A invites B (李娜), a
// colleague who is no friend, from 成员管理 (himself and the members not
// offered); she agrees, A is told, and each of the three holds all three.
TEST_F(GroupsEndToEndTest, ColleaguesAreInvitedAtCreationAndFromMemberManagement) {
  PeerClient* b = StartPeer("3", 1003);
  PeerClient* c = StartPeer("1", 1001);
  ASSERT_TRUE(SignIn("4"));
  std::vector<std::string> offered;
  bool ticked = false, lastTicked = false;
  std::string last;
  const std::string number = MakeGroupAsAPerson("周末读书会", [&](HWND hwnd, MemberPicker& picker) {
    offered = Offered(picker);
    ticked = Tick(hwnd, picker, "张伟");
    platform::ui::person::Press(VK_END);
    platform::ui::person::Press(VK_SPACE);
    const std::vector<MemberPicker::Candidate>& people = picker.GetCandidates();
    if (!people.empty()) {
      last = people.back().id.str();
      lastTicked = people.back().chosen && picker.RowRect(static_cast<int>(people.size()) - 1).bottom <=
                                               picker.Place().bottom;
    }
    Snapshot(hwnd, "group_new_wnd.png");
  });
  for (const char* colleague : {"李娜", "张伟", "孙艳"})
    EXPECT_EQ(std::count(offered.begin(), offered.end(), colleague), 1) << colleague;
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "刘强"), 0);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()).size(), offered.size());
  ASSERT_TRUE(ticked);
  ASSERT_TRUE(lastTicked);
  ASSERT_FALSE(number.empty());
  EXPECT_TRUE(PumpUntil([&] { return state_->QueuedMessages(std::atoll(last.c_str())) > 0; })) << last;
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number, "周末读书会", "刘强"), 46) == 1; }));
  EXPECT_EQ(Ask(c, "open\t46\tok"), "opened 46");
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1004"}; }));

  offered = InviteFromMemberManagement(number, "李娜");
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "李娜"), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "刘强"), 0);  // himself
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "张伟"), 0);  // a member already
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation(number, "周末读书会", "刘强"), 46) == 1; }));
  BAgreesAndAllThreeStoreAllThree(b, c, number);
  GroupManageWnd::FreeAll();
  StopPeer("3", 1003);
  StopPeer("1", 1001);
}

// A's group name or introduction holding a field separator or record end
// would make another group (another kind, a cut name, no invitation): each
// is refused with a message naming the field, nothing is sent and the
// window stays open with the text; once the person has corrected it, the
// group is made as typed, of the kind chosen, and C gets the invitation.
TEST_F(GroupsEndToEndTest, MarksInANewGroupsFieldsAreRefusedUntilCorrectedAndTheInvitationArrives) {
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());
  CWnd* messages = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    messages = wnd_->GetSysMsgList() != nullptr ? wnd_->GetSysMsgList()->GetWnd() : nullptr;
    return messages != nullptr && messages->IsWindowVisible();
  }));
  messages->SendMessage(WM_CLOSE);
  const int page = wnd_->Pages().groups;
  const CPoint tab = wnd_->Pages().items[page].rect.CenterPoint();
  platform::ui::person::Click(wnd_->GetSafeHwnd(), tab.x, tab.y);
  ASSERT_TRUE(PumpUntil(
      [&] { return wnd_->Pages().current == page && wnd_->Pages().inView && !wnd_->Pages().sliding; }));
  const std::string refusal = "不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  const std::string name = "Q'%_\"A";
  struct Typed {
    std::string name;
    std::string intro;
    std::string box;  // "" once accepted
  };
  const std::vector<Typed> typed = {
      {name + "μ￡2μ￡x", "", "群名称" + refusal},
      {name + "μ?", "", "群名称" + refusal},
      {name + "μ¤", "", "群名称" + refusal},
      {name + "?1?x", "", "群名称不能含有字符 \"?\"。请修改后再试。"},
      {name, "什么是μ?", "群简介" + refusal},
      {name, "什么是μ￡", "群简介" + refusal},
      {name, "什么是?", ""},
  };
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  std::vector<bool> openAfter;
  size_t createsBefore = 0;
  for (const msgserver::ReceivedPacket& p : server_.Received()) createsBefore += p.command == MSG_USER_CREATEGROUP;
  size_t createsWhileRefused = 0;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* creation = dynamic_cast<NewGroupWnd*>(CWnd::FromHandle(hwnd));
    if (creation == nullptr) return;
    using namespace platform::ui;
    const std::vector<NewGroupWnd::Candidate>& friends = creation->GetCandidates();
    for (size_t i = 0; i < friends.size(); ++i) {
      if (Utf8(friends[i].name) != "刘强") continue;
      const CRect row = creation->RowRect(static_cast<int>(i));
      person::Click(hwnd, row.left + 40, row.CenterPoint().y);
    }
    for (const Typed& t : typed) {
      for (auto [id, text] : {std::pair<UINT, std::string>{NewGroupWnd::kNameEdit, t.name},
                              std::pair<UINT, std::string>{NewGroupWnd::kIntroEdit, t.intro}}) {
        person::Click(::GetDlgItem(hwnd, static_cast<int>(id)), 5, 5);
        person::Press('A', MOD_CONTROL);
        person::Press(VK_DELETE);
        person::Type(text);
      }
      if (t.box.empty()) {
        for (const msgserver::ReceivedPacket& p : server_.Received())
          createsWhileRefused += p.command == MSG_USER_CREATEGROUP;
      }
      CRect ok;
      creation->GetOkButton().GetClientRect(&ok);
      person::Click(creation->GetOkButton().GetSafeHwnd(), ok.CenterPoint().x, ok.CenterPoint().y);
      if (!t.box.empty()) openAfter.push_back(::IsWindowVisible(hwnd) != FALSE);
    }
  });
  CListBox& list = wnd_->Panels().GroupPanel()->GetList();
  CRect client;
  list.GetClientRect(&client);
  platform::ui::person::AnswerNextMenu("创建一个群");
  platform::ui::person::RightClick(list.GetSafeHwnd(), 30, client.bottom - 6);
  platform::ui::SetModalHook(nullptr);
  platform::ui::SetMessageBoxAnswerer(nullptr);
  std::vector<std::string> expected;
  for (const Typed& t : typed) {
    if (!t.box.empty()) expected.push_back(t.box);
  }
  EXPECT_EQ(boxes, expected);
  EXPECT_EQ(openAfter, std::vector<bool>(expected.size(), true));
  EXPECT_EQ(createsWhileRefused, createsBefore);
  GroupItemInfo* made = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (GroupItemInfo* group : g_Groups) {
      if (Utf8(group->name) == name) made = group;
    }
    return made != nullptr;
  }));
  EXPECT_EQ(made->kind, 1);  // 内部群, as chosen
  const std::string number = made->groupNumber.str();
  EXPECT_TRUE(PumpUntil([&] { return PeerNotices(c, "1?" + name + "?" + number + "?张伟", 46) == 1; }));
  StopPeer("4", 1004);
}

// C is offline while he is invited and while the group is dissolved: each
// change reaches him once, at his next sign-in, and his group list at each
// sign-in is the group as the server holds it then.
TEST_F(GroupsEndToEndTest, AnOfflineMemberGetsTheChangesOnceAtHisNextSignIn) {
  ASSERT_TRUE(SignIn());
  const std::string number = CreateGroup("周末读书会");
  ASSERT_FALSE(number.empty());
  ASSERT_EQ(MembersOp(2, number, std::string(kAccount) + "?1004", ""), 0);
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(1004) > 0; }));

  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number), 46) == 1; }));
  EXPECT_EQ(Ask(c, "open\t46\tok"), "opened 46");
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("listed") == "1"; }));
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1004"}; }));
  StopPeer("4", 1004);

  // Signed in again: the group comes with his lists, the invitation is
  // not asked again.
  c = StartPeer("4", 1004);
  PeerState cs = State(c, number);
  EXPECT_EQ(cs["listed"], "1");
  EXPECT_EQ(cs["panel"], "1");
  EXPECT_EQ(cs["stored"], "1001,1004");
  EXPECT_EQ(PeerNotices(c, Invitation(number), 46), 0);
  StopPeer("4", 1004);

  // Dissolved while he is away: at his next sign-in the group is gone and
  // he is told once.
  wnd_->Panels().GroupPanel()->DissolveGroup(*FindGroup(number));
  ASSERT_EQ(FindGroup(number), nullptr);
  c = StartPeer("4", 1004);
  cs = State(c, number);
  EXPECT_EQ(cs["listed"], "0");
  EXPECT_EQ(cs["panel"], "0");
  EXPECT_EQ(cs["stored"], "");
  EXPECT_EQ(PeerNotices(c, number + "?1?" + kAccount + "?1001", 54), 1);
  StopPeer("4", 1004);
  EXPECT_EQ(state_->QueuedMessages(1004), 0u);
}

// 刘强 signs in on line, though the colleagues' list of the sign-in has
// him busy: in the member list of his group's window, opened from 我的群,
// his own dot shows him on line.
TEST_F(GroupsEndToEndTest, TheOwnDotInAGroupsMemberListShowsTheOwnPresence) {
  ASSERT_TRUE(SignIn("4"));
  const CPoint tab = wnd_->Pages().items[wnd_->Pages().groups].rect.CenterPoint();
  platform::ui::person::Click(wnd_->GetSafeHwnd(), tab.x, tab.y);
  CGroupWnd* groups = wnd_->Panels().GroupPanel();
  ASSERT_TRUE(groups->IsWindowVisible());
  GroupList& list = groups->GetList();
  int row = -1;
  for (int i = 0; i < list.GetCount() && row < 0; ++i) {
    if (const GroupItemInfo* group = list.GetGroup(i); group != nullptr && group->groupNumber == "600001") row = i;
  }
  ASSERT_GE(row, 0);
  CRect rect;
  list.GetItemRect(row, &rect);
  platform::ui::person::DoubleClick(list.m_hWnd, rect.left + 60, rect.top + 10);
  auto* window = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd("600001?1"));
  ASSERT_NE(window, nullptr);
  std::map<std::string, int> states;
  for (const ChatGroupMember& member : window->GetMembers()) states[member.userId.str()] = member.state;
  EXPECT_EQ(states["1004"], define_by_wmk::kStatusOnline);
}

// The group events with malformed or hostile bodies, as a peer's packets
// would come through the server: each is ignored, and nothing of the
// groups, their members, the panel or the store is lost. A plain change
// after them still arrives.
TEST_F(GroupsEndToEndTest, MalformedAndHostileGroupEventsAreIgnored) {
  ASSERT_TRUE(SignIn());
  const int link = state_->MainLinkOf(kZhang);
  ASSERT_NE(link, 0);
  const size_t groups = g_Groups.size();
  const int rows = wnd_->Panels().GroupPanel()->GetList().GetCount();
  const int stored = g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB");
  const int members = g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMCB");
  const std::string end = kRecordEnd;
  auto table = [&](const std::vector<std::string>& fields) {
    std::string text = "nCount=1|Ret1=";
    for (const std::string& f : fields) text += f + kSep;
    return text + end;
  };
  // The members' events name the acting member (李娜); the group data and
  // member changes name 研发讨论组's owner (刘强), who has every standing
  // there, so that only their bodies are wrong.
  struct Case {
    const char* what;
    WORD code;
    std::string body;
  };
  const std::set<WORD> byTheOwner = {MSG_USER_GROUPDATA, MSG_USER_GROUPJOINED4, MSG_USER_GROUPINFOCHANGED,
                                     MSG_USER_GROUPMEMBERREMOVED, MSG_USER_GROUPROLECHANGED};
  const Case cases[] = {
      {"an invitation with two fields", MSG_USER_GROUPINVITE, "1?600001"},
      {"an invitation as a table", MSG_USER_GROUPINVITE, table({"1", "x", "600001", "y"})},
      {"an agreement for a group he is not in", MSG_USER_INVITEAGREE,
       "1?n?999999?x?n?1?c?" + std::string(kAccount) + "?1004?4?m?s?"},
      {"an agreement with a text id", MSG_USER_INVITEAGREE,
       "1?n?600001?x?n?1?c?" + std::string(kAccount) + "?abc?4?m?s?"},
      {"an agreement naming the user himself", MSG_USER_INVITEAGREE,
       "1?n?600001?x?n?1?c?" + std::string(kAccount) + "?1001?4?m?s?"},
      {"a refusal with two fields", MSG_USER_INVITEREFUSE, "1?n"},
      {"a join request as a question", MSG_USER_JOINREQUEST, "1?n?600001?v?who?"},
      {"group data with a text group id", MSG_USER_GROUPDATA,
       table({"600001", "1", "n", "", "abc"}) + kRowSeparator + "x" + table({"a"})},
      {"group data without its count", MSG_USER_GROUPDATA, "Ret1=600009" + kSep + "1" + kSep + end},
      {"a join with four fields", MSG_USER_GROUPJOINED4, "1" + kSep + "n" + kSep + "600001" + kSep + "x" + kSep},
      {"a data change as a question", MSG_USER_GROUPINFOCHANGED, "600001?1?n?i?t"},
      {"a data change with a number holding ?", MSG_USER_GROUPINFOCHANGED,
       "600?001" + kSep + "1" + kSep + "n" + kSep + kSep + kSep},
      {"a removal whose count outruns its pairs", MSG_USER_GROUPMEMBERREMOVED,
       "1?600001?5?" + std::string(kAccount) + "?1003"},
      {"a removal with a negative count", MSG_USER_GROUPMEMBERREMOVED, "1?600001?-1?" + std::string(kAccount) + "?1003"},
      {"a removal with a huge count", MSG_USER_GROUPMEMBERREMOVED, "1?600001?99999999999999999999?a?1"},
      {"a role change with a text type", MSG_USER_GROUPROLECHANGED,
       "1" + kSep + "600001" + kSep + "boss" + kSep + kAccount + kSep + "1001" + kSep},
      {"a removal of the user without a kind", MSG_USER_GROUPREMOVEMEMBER, "600001"},
      {"a removal of the user with a text kind", MSG_USER_GROUPREMOVEMEMBER, "600001?abc"},
      {"a dissolution as a question", MSG_USER_DISMISSGROUP, "600001?1?n?t"},
      {"a dissolution whose number is SQL", MSG_USER_DISMISSGROUP, table({"600001' OR '1'='1", "1", "n", "t"})},
      {"a refusal answer from someone else", MSG_USER_DISMISSGROUP, table({"-1"})},
      {"a quit as separated fields", MSG_USER_QUITGROUP, "600001" + kSep + "1" + kSep},
  };
  for (const Case& c : cases) {
    Reply packet(c.code, c.body);
    packet.fromAccount = kAccount;
    packet.fromUserId = byTheOwner.count(c.code) != 0 ? 1004 : 1003;
    ASSERT_TRUE(server_.Push(link, packet)) << c.what;
  }
  // Last, a plain change of 销售周会's data by its owner, 周洋.
  Reply plain(MSG_USER_GROUPINFOCHANGED,
              "600002" + kSep + "1" + kSep + G("销售周会").str() + kSep + G("改在周二").str() + kSep + kSep);
  plain.fromAccount = kAccount;
  plain.fromUserId = 1009;
  ASSERT_TRUE(server_.Push(link, plain));
  ASSERT_TRUE(PumpUntil([] {
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB WHERE LMH = '600002' AND LMJJ = '" +
                                                 G("改在周二").str() + "'") == 1;
  }));
  EXPECT_EQ(g_Groups.size(), groups);
  for (const char* number : {"600001", "600002"}) EXPECT_NE(FindGroup(number), nullptr) << number;
  EXPECT_EQ(wnd_->Panels().GroupPanel()->GetList().GetCount(), rows);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB"), stored);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMCB"), members);
  EXPECT_TRUE(::IsWindow(wnd_->GetSafeHwnd()));
}

// A server that passes on whatever a peer sends: 刘强 (this process) owns
// 研发讨论组 (600001: 张伟 1001 a manager, 1003, 1005 and 1006 members) and
// gets group events from people without the standing each needs, the
// server's member changes among them with the member who acted in their
// header. None files, removes or promotes a member, changes or dissolves
// the group, brings a group into his list or shows a notice. Then the same
// routes from those who have the standing are taken: 黄涛's (1008)
// agreement to his invitation, 陈静's (1005) quit, 张伟's change of the
// introduction, his acceptance of 吴丽 (1010) and his removal of 杨磊
// (1006), 赵敏's (1007) own joining, and 周洋's acceptance of 刘强's
// application to 销售周会.
TEST_F(GroupsEndToEndTest, APeersGroupEventsWithoutTheirStandingFileNothing) {
  ASSERT_TRUE(SignIn("4"));
  const int link = state_->MainLinkOf(1004);
  ASSERT_NE(link, 0);
  const std::string account = kAccount;
  const std::string name = G("研发讨论组").str();
  // An agreement to an invitation to 600001 sent by 刘强 (fields 7 and 8
  // name the new member).
  auto agreement = [&](const char* member, const char* id) {
    return "1?" + name + "?600001?" + G("刘强").str() + "?" + G(member).str() + "?1?" + G("华信科技").str() + "?" +
           account + "?" + id + "?10?" + G("女").str() + "??";
  };
  std::string application;
  for (const char* field : {"1", "销售周会", "600002", "我是吴丽", "吴丽", "女", "华信科技", "10", "1", ""})
    application += G(field).str() + kSep;
  const std::string table = "nCount=1|Ret1=600001" + kSep + "1" + kSep + name + kSep + "2026-12-15 09:00:00" + kSep +
                            kRecordEnd;
  auto separated = [](const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) text += field + kSep;
    return text;
  };
  // A member let in by an acceptance (2351), as the owner's or a
  // manager's request is passed on.
  auto accepted = [&](const char* member, const char* id) {
    return separated({"1", name, "600001", G(member).str(), "", "1", G("华信科技").str(), account, id, "10",
                      G("女").str(), ""});
  };
  // 销售周会's data (2331, 2332), with no member rows.
  const std::string salesData = "nCount=1|Ret1=" +
                                separated({"600002", "1", G("销售周会").str(), "", "302", ""}) + kRecordEnd +
                                kRowSeparator + "x";
  struct Case {
    const char* what;
    WORD code;
    LONG from;
    std::string body;
  };
  const Case cases[] = {
      {"吴丽 agrees, uninvited", MSG_USER_INVITEAGREE, 1010, agreement("吴丽", "1010")},
      {"吴丽 agrees in 黄涛's name", MSG_USER_INVITEAGREE, 1010, agreement("黄涛", "1008")},
      {"吴丽 refuses, uninvited", MSG_USER_INVITEREFUSE, 1010, agreement("吴丽", "1010")},
      {"吴丽 applies to 销售周会, which 刘强 does not manage", MSG_USER_JOINREQUEST, 1010, application},
      {"张伟, a manager, removes the owner", MSG_USER_GROUPREMOVEMEMBER, 1001, "600001?1"},
      {"张伟, a manager, dissolves", MSG_USER_DISMISSGROUP, 1001, table},
      {"黄涛, no member, quits", MSG_USER_QUITGROUP, 1008, table},
      {"陈静, a member, lets 孙艳 in", MSG_USER_GROUPJOINED4, 1005, accepted("孙艳", "1012")},
      {"李娜, a member, renames the group", MSG_USER_GROUPINFOCHANGED, 1003,
       separated({"600001", "1", G("李娜改的名").str(), "", ""})},
      {"吴丽 tells that 孙艳 joined", MSG_USER_GROUPJOINED2, 1010, agreement("孙艳", "1012")},
      {"李娜, a member, removes 杨磊", MSG_USER_GROUPMEMBERREMOVED, 1003, "1?600001?1?" + account + "?1006"},
      {"张伟, a manager, makes 李娜 a manager", MSG_USER_GROUPROLECHANGED, 1001,
       separated({"1", "600001", "1", account, "1003"})},
      {"周洋 accepts an application 刘强 never made", MSG_USER_JOINACCEPTED, 1009, salesData},
      {"周洋 sends the data of a group 刘强 never asked to join", MSG_USER_GROUPDATA, 1009, salesData},
  };
  ASSERT_EQ(MembersOp(2, "600001", account + "?1008", ""), 0);
  for (const Case& c : cases) {
    Reply packet(c.code, c.body);
    packet.fromAccount = kAccount;
    packet.fromUserId = c.from;
    packet.toAccount = kAccount;
    packet.toUserId = 1004;
    ASSERT_TRUE(server_.Push(link, packet)) << c.what;
  }
  const std::string intro = G("张伟改的简介").str();
  auto push = [&](WORD code, LONG from, const std::string& body) {
    Reply packet(code, body);
    packet.fromAccount = kAccount;
    packet.fromUserId = from;
    return server_.Push(link, packet);
  };
  for (const auto& [code, from, body] :
       {std::tuple{MSG_USER_INVITEAGREE, 1008, agreement("黄涛", "1008")}, std::tuple{MSG_USER_QUITGROUP, 1005, table},
        std::tuple{MSG_USER_GROUPJOINED4, 1001, accepted("吴丽", "1010")},
        std::tuple{MSG_USER_GROUPJOINED2, 1007, agreement("赵敏", "1007")},
        std::tuple{MSG_USER_GROUPMEMBERREMOVED, 1001, "1?600001?1?" + account + "?1006"},
        std::tuple{MSG_USER_GROUPINFOCHANGED, 1001, separated({"600001", "1", name, intro, ""})}}) {
    ASSERT_TRUE(push(code, from, body));
  }
  // The group events run on the user-interface thread in their order: once
  // the last change shows, every packet before it has been handled.
  ASSERT_TRUE(PumpUntil([&] {
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB WHERE LMH = '600001' AND LMJJ = '" +
                                                 intro + "'") == 1;
  }));
  EXPECT_EQ(FindGroup("600002"), nullptr);
  // 刘强 applies to 销售周会 himself; 周洋, its owner, accepts.
  std::vector<CString> application2335 = {"1", G("销售周会"), "600002", G("我是刘强"), G("刘强"), kAccount, "1009"};
  ASSERT_EQ(wnd_->SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&application2335)), 0);
  ASSERT_TRUE(push(MSG_USER_JOINACCEPTED, 1009, salesData));
  ASSERT_TRUE(PumpUntil([&] { return FindGroup("600002") != nullptr; }));
  EXPECT_EQ(StoredMembers("600001"), (std::vector<std::string>{"1001", "1003", "1004", "1007", "1008", "1010"}));
  EXPECT_EQ(Notices("600001?1?" + account + "?1005", 53), 1u);
  EXPECT_EQ(Notices("600002?1?" + account + "?1009", 56), 1u);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMB WHERE LMH = '600001' AND LMMC = '" +
                                                  name + "' AND LMJJ = '" + intro + "'"),
            1);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount(
                "SELECT COUNT(*) FROM LMCB WHERE LMH = '600001' AND YGID = '1003' AND CYLX = '2'"),
            1);
  EXPECT_EQ(Notices("600001?1?" + account + "?1008", 49), 1u);
  EXPECT_NE(FindGroup("600001"), nullptr);
  EXPECT_EQ(PanelRows("600001"), 1);
  EXPECT_EQ(Notices("600001?1?" + account + "?1010", 49), 0u);
  EXPECT_EQ(Notices("600001?1?" + account + "?1010", 50), 0u);
  EXPECT_EQ(Notices(application, 55), 0u);
  EXPECT_EQ(Notices("600001?1?" + account + "?1008", 53), 0u);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount(
                "SELECT COUNT(*) FROM XXGLB WHERE FSRID = '1010' OR XXLX IN (47, 50, 54, 55)"),
            0);
}

// A group made during the run, as people meet it: A makes 新项目组; C
// finds it with 查找群 by part of its name, its name and its number (Enter
// each time) and applies with 加入; A agrees. Then A invites B from
// 成员管理 (邀请成员, her row ticked, 确定; the members are not offered);
// she agrees, A is told, and each of the three holds all three.
TEST_F(GroupsEndToEndTest, AGroupMadeDuringTheRunIsFoundJoinedAndGrowsFromMemberManagement) {
  PeerClient* b = StartPeer("3", 1003);
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const std::string number = MakeGroupAsAPerson("新项目组", nullptr);
  ASSERT_FALSE(number.empty());

  for (const std::string keyword : {"新项目", "新项目组"})
    EXPECT_EQ(Ask(c, "findgroup\t" + keyword), "found " + number) << keyword;
  EXPECT_EQ(Ask(c, "findgroup\t研发"), "found 600001");
  ASSERT_EQ(Ask(c, "findgroup\t" + number + "\t" + number), "found " + number + " joined 1");
  ASSERT_TRUE(PumpUntil([&] { return OpenNotice(55, true); }));
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("listed") == "1"; }));
  ASSERT_TRUE(PumpUntil([&] { return StoredMembers(number) == std::vector<std::string>{"1001", "1004"}; }));

  const std::vector<std::string> offered = InviteFromMemberManagement(number, "李娜");
  EXPECT_NE(std::find(offered.begin(), offered.end(), "李娜"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "刘强"), offered.end());  // a member already

  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation(number, "新项目组"), 46) == 1; }));
  BAgreesAndAllThreeStoreAllThree(b, c, number);
  GroupManageWnd::FreeAll();
  StopPeer("3", 1003);
  StopPeer("4", 1004);
}

// A manager invites from 成员管理 as the owner does: A, a manager of
// 销售周会, invites B (his friend and colleague, offered once), who agrees;
// A is told and stores her.
TEST_F(GroupsEndToEndTest, AManagerInvitesFromMemberManagement) {
  PeerClient* b = StartPeer("3", 1003);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const std::vector<std::string> offered = InviteFromMemberManagement("600002", "李娜");
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "黄涛"), offered.end());  // a member already
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "李娜"), 1);  // a friend and a colleague: once
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation("600002", "销售周会"), 46) == 1; }));
  EXPECT_EQ(Ask(b, "open\t46\tok"), "opened 46");
  ASSERT_TRUE(PumpUntil([&] { return Notices("600002?1?" + std::string(kAccount) + "?1003", 49) == 1; }));
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<std::string> stored = StoredMembers("600002");
    return std::find(stored.begin(), stored.end(), "1003") != stored.end();
  }));
  GroupManageWnd::FreeAll();
  StopPeer("3", 1003);
}

// A server that passes on what a peer sends: 刘强 (1004) is no member of
// 销售周会 (600002: 周洋 1009 its owner, 张伟 a manager, 黄涛 1008 and
// 吴丽 1010 members). Who each of his packets is from is its header's
// sender: his application, naming 王芳, shows and files him as 张伟's store
// knows him. His topic start and end, his group line, a topic end for a
// group that does not exist, 黄涛's line for a group 张伟 is not in, and a
// refusal of an application 张伟 never made file and show nothing. The same
// packets from those with the standing are taken: 黄涛's topic end and
// line, and the refusal of 张伟's own application.
TEST_F(GroupsEndToEndTest, AGroupPacketIsFromItsHeadersSenderWithHisStanding) {
  ASSERT_TRUE(SignIn());
  const int link = state_->MainLinkOf(kZhang);
  ASSERT_NE(link, 0);
  auto table = [](const std::vector<std::string>& fields) {
    std::string text = "nCount=1|Ret1=";
    for (const std::string& f : fields) text += f + kSep;
    return text + kRecordEnd;
  };
  auto line = [](const std::string& number, const char* text) {
    return "9" + kSep + number + kSep + "1" + kSep + yarrick::EncodeFontBlock(chat_font::DefaultFont()) +
           ChatLog::Now().str() + "<T>" + G(text).str();
  };
  const std::string title = G("季度目标").str();
  {
    ManageDb db(g_UserDb);
    std::vector<CString> topic = {"77", "0", "600002", "1009", "2026-12-16 09:00:00", "", title.c_str(), "0", "x"};
    ASSERT_TRUE(db.ExeOrders(SO_InsertSubjectInfo, &topic));
  }
  // 刘强's stored data, which his application must not change.
  const auto liu = [] {
    return g_UserDb.GetSqliteDb().GetRecordCount(
        "SELECT COUNT(*) FROM YGJBXX WHERE ID = 1004 AND YGXM = '" + G("刘强").str() + "' AND YGXB = '" +
        G("男").str() + "' AND IFNULL(YGGXQM, '') = ''");
  };
  ASSERT_EQ(liu(), 1);
  std::string application;
  for (const char* field : {"1", "销售周会", "600002", "我想加入", "王芳", "女", "别家公司", "2", "1", "冒名的签名"})
    application += G(field).str() + kSep;
  struct Case {
    const char* what;
    WORD code;
    LONG from;
    std::string body;
  };
  const Case refused[] = {
      {"刘强 ends 销售周会's topic as 黄涛", MSG_USER_TOPICEND, 1004,
       table({"77", "1", title, G("黄涛").str(), "600002", "2026-12-16 10:00:00"})},
      {"刘强 ends a topic of a group that does not exist", MSG_USER_TOPICEND, 1004,
       table({"1", "1", G("无").str(), G("系统管理员").str(), "999999", "2026-12-16 10:00:00"})},
      {"刘强 starts a topic in 销售周会", MSG_USER_TOPICSTART, 1004,
       table({"0", "78", "1", G("新话题").str(), G("黄涛").str(), "600002", "2026-12-16 10:00:00", "x"})},
      {"刘强 posts in 销售周会", MSG_USER_GROUPCHATMSG, 1004, line("600002", "我不是成员")},
      {"黄涛 posts in a group 张伟 is not in", MSG_USER_GROUPCHATMSG, 1008, line("600099", "别的群")},
      {"刘强 refuses an application 张伟 never made", MSG_USER_JOINREQUESTREFUSE, 1004,
       "1" + kSep + "600001" + kSep + G("研发讨论组").str() + kSep},
  };
  for (const Case& c : refused) {
    Reply packet(c.code, c.body);
    packet.fromAccount = kAccount;
    packet.fromUserId = c.from;
    ASSERT_TRUE(server_.Push(link, packet)) << c.what;
  }
  // 张伟 applies to 600009 (which the server does not know): its refusal
  // counts. He invites 李娜 and 陈静 to 销售周会: their answers, each naming
  // 王芳, show their own names, and 陈静's signature stays hers.
  std::vector<CString> apply = {"1", G("读书会"), "600009", G("我是张伟"), g_SelfInfo.name, kAccount, "1009"};
  wnd_->SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&apply));
  ASSERT_EQ(MembersOp(2, "600002", std::string(kAccount) + "?1003?" + kAccount + "?1005", ""), 0);
  auto answer = [](const char* id) {
    return "1?" + G("销售周会").str() + "?600002?" + G("张伟").str() + "?" + G("王芳").str() + "?1?" +
           G("华信科技").str() + "?" + kAccount + "?" + id + "?2?" + G("女").str() + "?" + G("冒名的签名").str() + "?";
  };
  const Case taken[] = {
      {"李娜 refuses, naming 王芳", MSG_USER_INVITEREFUSE, 1003, answer("1003")},
      {"陈静 agrees, naming 王芳", MSG_USER_INVITEAGREE, 1005, answer("1005")},
      {"刘强 applies to 销售周会 as 王芳", MSG_USER_JOINREQUEST, 1004, application},
      {"黄涛 ends the topic, naming 王芳", MSG_USER_TOPICEND, 1008,
       table({"77", "1", title, G("王芳").str(), "600002", "2026-12-16 11:00:00"})},
      {"黄涛 posts in 销售周会", MSG_USER_GROUPCHATMSG, 1008, line("600002", "本周目标已更新")},
      {"张伟's application is refused", MSG_USER_JOINREQUESTREFUSE, 1009,
       "1" + kSep + "600009" + kSep + G("读书会").str() + kSep},
  };
  for (const Case& c : taken) {
    Reply packet(c.code, c.body);
    packet.fromAccount = kAccount;
    packet.fromUserId = c.from;
    ASSERT_TRUE(server_.Push(link, packet)) << c.what;
  }
  ASSERT_TRUE(PumpUntil([&] { return Notices("600009?1?" + std::string(kAccount) + "?1009", 57) == 1; }));
  for (const auto& [key, kind, text] :
       {std::tuple{"600002?1?" + std::string(kAccount) + "?1003", 50, "李娜拒绝加入群--销售周会"},
        std::tuple{"600002?1?" + std::string(kAccount) + "?1005", 49, "陈静同意加入群--销售周会"}}) {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(key.c_str(), kind);
    ASSERT_TRUE(item) << kind;
    EXPECT_EQ(Utf8(item->messages.front()->message), text);
  }
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount(
                "SELECT COUNT(*) FROM YGJBXX WHERE ID = 1005 AND IFNULL(YGGXQM, '') = '' AND YGXM = '" +
                G("陈静").str() + "'"),
            1);
  EXPECT_EQ(StoredMembers("600002"), (std::vector<std::string>{"1001", "1005", "1008", "1009", "1010"}));
  // 张伟 sees 刘强's application under his own name.
  {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(application.c_str(), 55);
    ASSERT_TRUE(item);
    EXPECT_EQ(Utf8(item->messages.front()->message), "刘强申请加入群--销售周会, 是否同意?[验证消息:我想加入]");
  }
  // 黄涛's end and line, and only those, in the group.
  std::vector<std::string> lines;
  if (LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("600002?1", 52)) {
    for (const auto& msg : item->messages) lines.push_back(Utf8(msg->message));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"本周目标已更新", "黄涛结束主题为【季度目标】的讨论."}));
  EXPECT_EQ(Notices("999999?1", 52), 0u);
  EXPECT_EQ(Notices("600099?1", 52), 0u);
  EXPECT_EQ(Notices("600001?1?" + std::string(kAccount) + "?1004", 57), 0u);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM ZTTLB"), 1);
  EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM ZTTLB WHERE JSSJ = '2026-12-16 11:00:00'"), 1);
  // The log holds 黄涛's line and topic end (their rows go to the store
  // together), and no line or topic end of the others.
  auto logged = [](const char* text) {
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM XXGLB WHERE XXLR = '" + G(text).str() + "'");
  };
  ASSERT_TRUE(PumpUntil([&] { return logged("本周目标已更新") == 1 && logged("黄涛结束主题为【季度目标】的讨论.") == 1; }));
  EXPECT_EQ(logged("我不是成员") + logged("别的群"), 0);
  EXPECT_EQ(logged("系统管理员结束主题为【无】的讨论.") + logged("刘强结束主题为【季度目标】的讨论."), 0);

  // 张伟 agrees as a person does: 刘强 is filed as the store knew him.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  bool opened = false;
  while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg()) {
    wnd_->OpenMsgItem(item.get());
    opened = opened || item->kind == 55;
    if (opened) break;
  }
  platform::ui::SetMessageBoxAnswerer(nullptr);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(PumpUntil([] {
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM LMCB WHERE LMH = '600002' AND YGID = 1004") ==
           1;
  }));
  EXPECT_EQ(liu(), 1);
}
// 张伟 (A) renames 新项目组 in its 群资料 as a person does, while his 成员管理
// and chat window of it are open and 李娜 (B) and 刘强 (C) have its windows
// open too. At once every list and window of the three shows the new name,
// and the notice A gets when C leaves names it.
TEST_F(GroupsEndToEndTest, ARenameShowsAtOnceInEveryListAndWindowOfEveryMember) {
  PeerClient* b = StartPeer("3", 1003);
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  const std::string number = GroupOfThree(b, c);
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(Ask(b, "manage\t" + number + "\t1\t0"), "manage 1");
  EXPECT_EQ(Ask(b, "opengroup\t" + number + "\t1"), "opengroup 1");
  EXPECT_EQ(Ask(c, "manage\t" + number + "\t1\t0"), "manage 1");
  EXPECT_EQ(Ask(c, "opengroup\t" + number + "\t1"), "opengroup 1");
  CWnd* chat = OpenGroupChat(number.c_str(), "1", G("新项目组"), wnd_);
  GroupManageWnd* members = OpenGroupWindow(number, 1);
  GroupManageWnd* data = OpenGroupWindow(number, 0);
  ASSERT_NE(members, nullptr);
  ASSERT_NE(data, nullptr);

  // 群名称: a click, Ctrl+A, Delete, the new name typed; 保存.
  ZqEdt& name = data->GetNameEdit();
  CRect field;
  name.GetClientRect(&field);
  platform::ui::person::Click(name.GetSafeHwnd(), field.right - 4, field.CenterPoint().y);
  platform::ui::person::Press('A', MOD_CONTROL);
  platform::ui::person::Press(VK_DELETE);
  platform::ui::person::Type("更名后项目组");
  ClickItem(*data, GroupManageWnd::kSaveButton);

  EXPECT_EQ(Title(data), "群资料 - 更名后项目组");
  EXPECT_EQ(PanelRowText(number), "更名后项目组(" + number + ")");
  ASSERT_NE(FindGroup(number), nullptr);
  EXPECT_EQ(Utf8(FindGroup(number)->name), "更名后项目组");
  EXPECT_EQ(Title(members), "成员管理 - 更名后项目组");
  EXPECT_EQ(Title(chat), "更名后项目组(" + number + ")");
  for (PeerClient* peer : {b, c}) {
    SCOPED_TRACE(peer == b ? "李娜" : "刘强");
    EXPECT_TRUE(PumpUntil([&] {
      return Ask(peer, "grouprow\t" + number + "\t1") ==
             "grouprow 更名后项目组(" + number + ")|更名后项目组(" + number + ")";
    })) << Ask(peer, "grouprow\t" + number + "\t1");
    const std::string window = Ask(peer, "window\t" + number + "\t1\t0");
    EXPECT_EQ(window.rfind("window open=1|群资料 - 更名后项目组|", 0), 0u) << window;
  }
  Snapshot(wnd_->Panels().GroupPanel()->GetSafeHwnd(), "group_renamed_panel.png");

  // C leaves: A, the owner, is told under the new name.
  EXPECT_EQ(Ask(c, "leave\t" + number + "\t1"), "left 1");
  const std::string key = number + "?1?" + kAccount + "?1004";
  ASSERT_TRUE(PumpUntil([&] { return Notices(key, 53) == 1; }));
  LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(key.c_str(), 53);
  ASSERT_TRUE(item);
  EXPECT_EQ(Utf8(item->messages.front()->message), "刘强退出群--更名后项目组");
  GroupManageWnd::FreeAll();
  StopPeer("3", 1003);
  StopPeer("4", 1004);
}

// Open group windows follow the group on three clients. A (owner) keeps
// 成员管理 open: it grows as B and then C agree, loses B when C (whom A
// made a manager from it) removes her, offers her again in 邀请成员 and
// grows when she comes back, its line counting the rows it shows. C's open
// 群资料 shows him manager with 保存. A refusal in it says why. When A
// dissolves the group, his windows close and so do B's and C's, each with
// a word.
TEST_F(GroupsEndToEndTest, OpenGroupWindowsFollowTheGroupAndCloseWithIt) {
  PeerClient* b = StartPeer("3", 1003);
  PeerClient* c = StartPeer("4", 1004);
  ASSERT_TRUE(SignIn());
  CloseSystemMessages();
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  const std::string number = CreateGroup("新项目组");
  ASSERT_FALSE(number.empty());
  GroupManageWnd* members = OpenGroupWindow(number, 1);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(MemberIds(members), (std::vector<std::string>{"1001"}));

  // 邀请成员 in the open window: the person ticks `name` and presses 确定;
  // the names it offered.
  auto invite = [&](const std::string& name) {
    std::vector<std::string> offered;
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* window = dynamic_cast<InviteMembersWnd*>(CWnd::FromHandle(hwnd));
      if (window == nullptr) return;
      offered = Offered(window->GetPicker());
      EXPECT_TRUE(Tick(hwnd, window->GetPicker(), name)) << name;
      ClickItem(*window, InviteMembersWnd::kOkButton);
    });
    ClickItem(*members, GroupManageWnd::kInviteButton);
    platform::ui::SetModalHook(nullptr);
    return offered;
  };
  auto shows = [&](const std::vector<std::string>& ids) {
    return PumpUntil([&] { return MemberIds(members) == ids; });
  };
  invite("李娜");
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation(number, "新项目组"), 46) == 1; }));
  EXPECT_EQ(Ask(b, "open\t46\tok"), "opened 46");
  EXPECT_TRUE(shows({"1001", "1003"})) << MemberIds(members).size();
  invite("刘强");
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(c, Invitation(number, "新项目组"), 46) == 1; }));
  EXPECT_EQ(Ask(c, "open\t46\tok"), "opened 46");
  EXPECT_TRUE(shows({"1001", "1003", "1004"}));

  // A makes C a manager from the window (his row clicked, then the
  // button): C's open 群资料 shows him manager, with 保存.
  EXPECT_TRUE(PeerUntil(c, number, [](const PeerState& s) { return s.at("stored") == "1001,1003,1004"; }));
  EXPECT_EQ(Ask(c, "manage\t" + number + "\t1\t0"), "manage 1");
  EXPECT_NE(Ask(c, "window\t" + number + "\t1\t0").find("|2|"), std::string::npos);
  auto clickRow = [&](const char* id) {
    const std::vector<GroupManageWnd::Member>& rows = members->GetMembers();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id != id) continue;
      const CRect row = members->RowRect(static_cast<int>(i));
      platform::ui::person::Click(members->GetSafeHwnd(), row.left + 40, row.CenterPoint().y);
    }
  };
  clickRow("1004");
  ClickItem(*members, GroupManageWnd::kRoleButton);
  std::string cWindow;
  EXPECT_TRUE(PumpUntil([&] {
    cWindow = Ask(c, "window\t" + number + "\t1\t0");
    return cWindow.find("|1|") != std::string::npos;
  })) << cWindow;
  EXPECT_NE(cWindow.find("我是管理员"), std::string::npos) << cWindow;
  EXPECT_EQ(cWindow.substr(cWindow.size() - 2), "|1") << cWindow;  // 保存 shows

  // C removes B: her open 群资料 closes with a word, A's window loses her,
  // and its 邀请成员 offers her again.
  EXPECT_EQ(Ask(b, "manage\t" + number + "\t1\t0"), "manage 1");
  Ask(b, "boxes");
  EXPECT_EQ(Ask(c, "remove\t" + number + "\t1\t" + kAccount + "\t1003"), "removed 0");
  EXPECT_TRUE(shows({"1001", "1004"}));
  EXPECT_TRUE(PumpUntil([&] { return Ask(b, "window\t" + number + "\t1\t0") == "window open=0"; }));
  EXPECT_EQ(Ask(b, "boxes"), "boxes 刘强将你请出群--新项目组");
  const std::vector<std::string> offered = invite("李娜");
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "李娜"), 1);
  ASSERT_TRUE(PumpUntil([&] { return PeerNotices(b, Invitation(number, "新项目组"), 46) == 1; }));
  EXPECT_EQ(Ask(b, "open\t46\tok"), "opened 46");
  EXPECT_TRUE(shows({"1001", "1003", "1004"}));
  EXPECT_EQ(Utf8(members->SummaryText()), "内部群  成员 3 人, 在线 3 人  我是群主");
  Snapshot(members->GetSafeHwnd(), "group_members_follow.png");

  // Removing himself cannot be done: the window says why.
  boxes.clear();
  clickRow("1001");
  ClickItem(*members, GroupManageWnd::kRemoveButton);
  EXPECT_EQ(boxes, (std::vector<std::string>{"不能移出自己。"}));
  EXPECT_EQ(MemberIds(members).size(), 3u);

  // A dissolves from 我的群's menu: his windows close with a word, and so
  // do B's and C's.
  EXPECT_EQ(Ask(b, "manage\t" + number + "\t1\t0"), "manage 1");
  Ask(b, "boxes");
  Ask(c, "boxes");
  GroupManageWnd* data = OpenGroupWindow(number, 0);
  ASSERT_NE(data, nullptr);
  boxes.clear();
  ShowGroupsPage();
  GroupList& list = wnd_->Panels().GroupPanel()->GetList();
  for (int i = 1; i < list.GetCount(); ++i) {
    const GroupItemInfo* group = list.GetGroup(i);
    CRect row;
    if (group == nullptr || group->groupNumber != number.c_str() || list.GetItemRect(i, &row) == LB_ERR) continue;
    platform::ui::person::AnswerNextMenu("解散该群");
    platform::ui::person::RightClick(list.GetSafeHwnd(), row.left + 30, row.CenterPoint().y);
    break;
  }
  EXPECT_TRUE(PumpUntil([&] { return GroupManageWnd::OpenWindows().empty(); }));
  EXPECT_EQ(boxes, (std::vector<std::string>(2, "你已解散群--新项目组")));
  for (PeerClient* peer : {b, c}) {
    SCOPED_TRACE(peer == b ? "李娜" : "刘强");
    EXPECT_TRUE(PumpUntil([&] { return Ask(peer, "window\t" + number + "\t1\t0") == "window open=0"; }));
    EXPECT_EQ(Ask(peer, "boxes"), "boxes 张伟解散群--新项目组");
  }
  platform::ui::SetMessageBoxAnswerer(nullptr);
  GroupManageWnd::FreeAll();
  StopPeer("3", 1003);
  StopPeer("4", 1004);
}

// C (刘强) applies to 销售周会 (600002), which A manages, then quits and
// signs in again, as people do while an application waits. A refuses: C is
// told. C applies again and signs in again; A accepts: C is told, lists the
// group and stores its members. His client keeps his applications with his
// own data.
TEST_F(GroupsEndToEndTest, AnApplicationIsAnsweredAfterTheApplicantSignedInAgain) {
  ApplyAndAnswer(false);
}

// The same while C is away when A answers: each answer comes with his next
// sign-in, in his offline messages.
TEST_F(GroupsEndToEndTest, AnApplicationIsAnsweredWhileTheApplicantIsAway) {
  ApplyAndAnswer(true);
}

// The offline replay through a server that keeps texts as they came: a
// replayed removal, quit or dissolution needs the standing a live one
// needs, by the store as the sign-in's lists left it. A text that carries
// a record end and the next record's key makes a record of its own, here
// 周洋's dissolution of 销售周会: its answer shows it (more records than
// counted), and no event of it is taken. The same dissolution in a plain
// answer is, and so is a plain member's quit.
TEST_F(GroupsEndToEndTest, ReplayedGroupEventsNeedTheirStanding) {
  ASSERT_TRUE(SignIn());
  const int second = state_->SecondLinkOf(kZhang);
  ASSERT_NE(second, 0);
  const std::vector<std::string> members = StoredMembers("600001");
  auto record = [](int n, const char* kind, LONG from, const std::string& text) {
    return "Ret" + std::to_string(n) + "=" + kAccount + kSep + kSep + kind + kSep + std::to_string(from) + kSep +
           kSep + "2026-12-16 08:00:00" + kSep + kSep + kSep + kSep + text + kSep + kRecordEnd;
  };
  auto left = [](const char* number, const char* name) {
    return "nCount=1|Ret1=" + std::string(number) + kSep + "1" + kSep + G(name).str() + kSep + "2026-12-16 07:00:00";
  };
  // 李娜's chat text holds 周洋's dissolution of 销售周会.
  const std::string shaped = "nCount=1|" + record(1, "2", 1003, std::string("hi") + kRecordEnd + record(2, "54", 1009,
                                                                                             left("600002", "销售周会")));
  ASSERT_TRUE(server_.Push(second, Reply(MSG_USER_OFFLINEMSGS, shaped)));
  const std::string plain = "nCount=5|" + record(1, "47", 1003, "600001?1") +
                            record(2, "53", 1004, left("600001", "研发讨论组")) +
                            record(3, "54", 1005, left("600001", "研发讨论组")) +
                            record(4, "53", 1006, left("600001", "研发讨论组")) +
                            record(5, "54", 1009, left("600002", "销售周会"));
  ASSERT_TRUE(server_.Push(second, Reply(MSG_USER_OFFLINEMSGS, plain)));
  ASSERT_TRUE(PumpUntil([] { return FindGroup("600002") == nullptr; }));
  EXPECT_NE(FindGroup("600001"), nullptr);
  EXPECT_EQ(PanelRows("600001"), 1);
  // 杨磊 (1006), a plain member, quit.
  std::vector<std::string> stayed = members;
  std::erase(stayed, "1006");
  EXPECT_EQ(StoredMembers("600001"), stayed);
  EXPECT_EQ(Notices("600002?1?" + std::string(kAccount) + "?1009", 54), 1u);
  EXPECT_EQ(Notices("600001?1?" + std::string(kAccount) + "?1005", 54), 0u);
}

// A replayed event its handler refuses leaves no row in the message log;
// the events it takes are filed once each, in the answer's order, with the
// chat lines around them. 张伟 manages 研发讨论组 (owned by 刘强, 1004) and
// 销售周会 (owned by 周洋, 1009); his friends do not include 1010 and 1011,
// whom he did not ask, nor 1012, whom he asked, and no company friend is
// his own company.
TEST_F(GroupsEndToEndTest, ReplayedEventsTheirHandlersRefuseAreNotFiled) {
  ASSERT_TRUE(SignIn());
  const int second = state_->SecondLinkOf(kZhang);
  ASSERT_NE(second, 0);
  constexpr char kTime[] = "2026-12-16 08:00:00";
  auto left = [](const char* number, const char* name) {
    return "nCount=1|Ret1=" + std::string(number) + kSep + "1" + kSep + G(name).str() + kSep + "2026-12-16 07:00:00";
  };
  auto fields = [](std::vector<std::string> texts) {
    std::string body;
    for (const std::string& text : texts) body += text + kSep;
    return body;
  };
  // A friend's agreement as the server passes it on: the agreeing person's
  // own fields, his name sixth and his company's id fifteenth.
  const std::string agreement =
      fields({"1", "2", "1001", "1", G("张伟").str(), G("刘洋").str(), "1", "1", "", "", "1", "", "", "1010", "1", ""});
  struct Case {
    const char* what;
    const char* kind;
    LONG from;
    std::string text;
    bool filed;
  };
  const Case cases[] = {
      {"a removal by a plain member", "47", 1005, "600001?1", false},
      {"a dissolution by a member", "54", 1005, left("600001", "研发讨论组"), false},
      {"the owner's quit", "53", 1004, left("600001", "研发讨论组"), false},
      {"a refused invitation from a member", "50", 1003, "1?" + G("研发讨论组").str() + "?600001?x?y", false},
      {"a join agreed by no member", "49", 1007, "1?" + G("研发讨论组").str() + "?600001?x?y?1", false},
      {"a friend agreement nobody asked for", "8", 1010, agreement, false},
      {"a unit-friend agreement nobody asked for", "5", 1005, fields({"x", G("新源材料").str(), G("周洋").str()}),
       false},
      {"a partner's removal from no company friend's person", "30", 1006,
       fields({G("新源材料").str(), G("杨磊").str()}), false},
      {"a chat line", "2", 1003, "hello", true},
      {"a plain member's quit", "53", 1006, left("600001", "研发讨论组"), true},
      {"the owner's dissolution", "54", 1009, left("600002", "销售周会"), true},
      {"a friend refusal of a request sent from elsewhere", "9", 1011, fields({"1", "2", "1001", G("徐军").str()}),
       true},
      {"a friend refusal", "9", 1012, fields({"1", "2", "1001", G("刘洋").str()}), true},
  };
  // 张伟 asked 1012 (孙艳) to be his friend (in an earlier run: his store
  // keeps it).
  CString ask = ("1" + kSep + G("孙艳").str() + kSep + "1012" + kSep + "1" + kSep + kAccount + kSep + kSep +
                 G("你好").str() + kSep)
                    .c_str();
  ResultTexts sent;
  ASSERT_EQ(wnd_->SendMessage(WM_ADD_FRIEND_REQ, reinterpret_cast<WPARAM>(&ask), reinterpret_cast<LPARAM>(&sent)), 0);
  std::string answer = "nCount=" + std::to_string(std::size(cases)) + "|";
  std::vector<std::vector<std::string>> expected;
  int n = 0;
  for (const Case& c : cases) {
    answer += "Ret" + std::to_string(++n) + "=" + kAccount + kSep + kSep + c.kind + kSep + std::to_string(c.from) +
              kSep + kSep + kTime + kSep + kSep + kSep + kSep + c.text + kSep + kRecordEnd;
    if (c.filed) expected.push_back({c.kind, std::to_string(c.from)});
  }
  ASSERT_TRUE(server_.Push(second, Reply(MSG_USER_OFFLINEMSGS, answer)));
  // The replay's rows go to the store after their handlers ran (the
  // refusals after the rest).
  auto rows = [&] {
    std::vector<std::vector<std::string>> got;
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
        std::string("SELECT XXLX, FSRID FROM XXGLB WHERE FSSJ = '") + kTime + "' ORDER BY XXWYBZ", code);
    if (set != nullptr) {
      for (const auto& row : *set) got.push_back({row[0].str(), row[1].str()});
    }
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return got;
  };
  EXPECT_TRUE(PumpUntil([&] { return rows().size() >= expected.size(); }));
  EXPECT_EQ(rows(), expected);
  for (const Case& c : cases) {
    if (c.filed) continue;
    SCOPED_TRACE(c.what);
    const std::string kindRows = std::string("SELECT COUNT(*) FROM XXGLB WHERE XXLX = ") + c.kind +
                                 " AND FSRID = '" + std::to_string(c.from) + "'";
    EXPECT_EQ(g_UserDb.GetSqliteDb().GetRecordCount(kindRows), 0);
  }
  // What was refused changed nothing; what was taken did.
  EXPECT_NE(FindGroup("600001"), nullptr);
  EXPECT_EQ(FindGroup("600002"), nullptr);
}


// A refusal that comes with the offline messages may answer what the user
// asked from another machine of his, whose asks this one does not keep: it
// is told under its sender's name whether or not this store holds the ask,
// and ends an ask only of the one who refuses it. 张伟 (who manages
// 研发讨论组, 600001) asked 孙艳 (1012) to be his friend, 新源材料 (80003)
// to be a unit friend, applied to group 600009 and invited 吴丽 (1010) to
// 600001. First the refusals of others come: 徐军's (1011) of a friend
// request, 东方物流's (80002) of a unit-friend request, group 600008's of
// an application and 徐军's of an invitation to 600001, none of them his
// asks here: each is told, and every ask, friend and member stays. Then the
// refusals of those he asked come: each is told and ends its ask.
TEST_F(GroupsEndToEndTest, AReplayedRefusalIsToldWhoeverAskedAndEndsOnlyItsSendersAsk) {
  ASSERT_TRUE(SignIn());
  const int second = state_->SecondLinkOf(kZhang);
  ASSERT_NE(second, 0);
  auto fields = [](std::vector<std::string> texts) {
    std::string body;
    for (const std::string& text : texts) body += text + kSep;
    return body;
  };
  // What waited for him at the sign-in is not this test's.
  while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg())
    wnd_->GetMsgBoxManage()->DelFromMsgQueue(item->symbol, item->kind);
  wnd_->m_SentFriendRequests.Keep(kAccount, 1012, "1");
  wnd_->m_UnitFriendAsks.Sent("80003");
  wnd_->m_GroupJoinsAsked.Applied("600009", 1);
  wnd_->m_SentInvitations.Add("600001", 1, kAccount, 1010);
  auto asksWaiting = [&] {
    return std::vector<bool>{wnd_->m_AskBook.Find(AskBook::Kind::kFriendRequest, kAccount, 1012).has_value(),
                             wnd_->m_UnitFriendAsks.HasSent("80003"),
                             wnd_->m_AskBook.Find(AskBook::Kind::kGroupApplication, "600009", 1).has_value(),
                             wnd_->m_AskBook.Find(AskBook::Kind::kGroupInvitation, kAccount, 1010, "600001?1")
                                 .has_value()};
  };
  ASSERT_EQ(asksWaiting(), std::vector<bool>(4, true));
  const std::vector<std::string> members = StoredMembers("600001");
  struct Refusal {
    const char* kind;
    const char* account;
    LONG from;
    std::string text;
    const char* told;
  };
  // Replays the refusals as one offline answer; the notices told, in order.
  auto replay = [&](const std::vector<Refusal>& refusals) {
    std::string answer = "nCount=" + std::to_string(refusals.size()) + "|";
    int n = 0;
    for (const Refusal& r : refusals) {
      answer += "Ret" + std::to_string(++n) + "=" + r.account + kSep + kSep + r.kind + kSep + std::to_string(r.from) +
                kSep + kSep + "2026-12-17 08:00:00" + kSep + kSep + kSep + kSep + r.text + kSep + kRecordEnd;
    }
    EXPECT_TRUE(server_.Push(second, Reply(MSG_USER_OFFLINEMSGS, answer)));
    std::vector<std::string> told;
    EXPECT_TRUE(PumpUntil([&] {
      while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg()) {
        for (const auto& message : item->messages)
          told.push_back(std::to_string(item->kind) + ":" + Utf8(message->message));
        wnd_->GetMsgBoxManage()->DelFromMsgQueue(item->symbol, item->kind);
      }
      return told.size() >= refusals.size();
    })) << told.size();
    return told;
  };
  const std::vector<Refusal> others = {
      {"9", kAccount, 1011, fields({"1", "2", "1001", G("王芳").str()}), "9:徐军拒绝添加你为好友"},
      {"6", "80002#1000", 2002, fields({G("东方物流有限公司").str(), G("朱红").str()}),
       "6:东方物流有限公司下朱红拒绝添加你为单位好友"},
      {"57", kAccount, 1009, fields({"1", "600008", G("读书会").str()}), "57:你被拒绝加入群--读书会"},
      {"50", kAccount, 1011, "1?" + G("研发讨论组").str() + "?600001?x?y", "50:徐军拒绝加入群--研发讨论组"},
  };
  std::vector<std::string> expected;
  for (const Refusal& r : others) expected.push_back(r.told);
  EXPECT_EQ(replay(others), expected);
  EXPECT_EQ(asksWaiting(), std::vector<bool>(4, true));
  EXPECT_FALSE(CMainWnd::IsFriend(kAccount, "1011"));
  EXPECT_EQ(StoredMembers("600001"), members);
  EXPECT_EQ(FindGroup("600008"), nullptr);

  const std::vector<Refusal> asked = {
      {"9", kAccount, 1012, fields({"1", "2", "1001", G("孙艳").str()}), "9:孙艳拒绝添加你为好友"},
      {"6", "80003#1000", 3001, fields({G("新源材料股份有限公司").str(), G("胡斌").str()}),
       "6:新源材料股份有限公司下胡斌拒绝添加你为单位好友"},
      {"57", kAccount, 1009, fields({"1", "600009", G("读书会").str()}), "57:你被拒绝加入群--读书会"},
      {"50", kAccount, 1010, "1?" + G("研发讨论组").str() + "?600001?x?y", "50:吴丽拒绝加入群--研发讨论组"},
  };
  expected.clear();
  for (const Refusal& r : asked) expected.push_back(r.told);
  EXPECT_EQ(replay(asked), expected);
  EXPECT_EQ(asksWaiting(), std::vector<bool>(4, false));
  EXPECT_EQ(StoredMembers("600001"), members);
}

}  // namespace
