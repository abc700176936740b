// Groups in the main window: the two panels filled from the store, the
// group events run on the user-interface thread whatever thread brings
// them, bodies in the wrong form ignored, and leaving or dissolving a
// group only after the server agreed.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/main_window/panel_factory.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Cravin/call_cravin_ui.h"
#include "outside/Cravin/group_manage_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/chat_view.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Orvella/show_float_wnd.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/popup_menu.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

class GroupsWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  using CMainWnd::m_GroupJoinsAsked;
  using CMainWnd::m_Panels;
};

class GroupsTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
    AddStoredGroup("9001", "1", "研发部讨论组", 7001);
    AddStoredGroup("9002", "2", "合作伙伴群", 7002);
    wnd_ = std::make_unique<GroupsWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(wnd_->GetSecondaryClient()->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(2, kWait));
    wnd_->SetMainClient(&main_link_);
    wnd_->MoveWindow(CRect(0, 0, 280, 560));
    wnd_->m_Panels.groups = panel_factory::MakeGroupPanel(*wnd_);
    wnd_->m_Panels.recent = panel_factory::MakeRecentPanel(*wnd_);
    ASSERT_NE(wnd_->Panels().GroupPanel(), nullptr);
    ASSERT_NE(wnd_->Panels().RecentPanel(), nullptr);
    wnd_->Panels().RecentPanel()->ReloadRecentChat();  // as the loader does once the login data are stored
    for (CWnd* panel : {wnd_->m_Panels.groups.get(), wnd_->m_Panels.recent.get()}) {
      panel->MoveWindow(CRect(0, 0, 280, 420));
      panel->ShowWindow(SW_SHOW);
    }
  }
  void TearDown() override {
    main_link_.Close();
    wnd_->m_Panels.groups.reset();
    wnd_->m_Panels.recent.reset();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }
  // A group in the store and in g_Groups, the user its owner.
  static void AddStoredGroup(const char* number, const char* kind, const char* name, LONGLONG id) {
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup,
                    {CString(std::to_string(id).c_str()), number, G(name), kind, kSelf,
                     CString(user_id::UserIdText(kSelfId)), ""}));
    auto* group = new GroupItemInfo;
    group->groupId = id;
    group->groupNumber = number;
    group->name = G(name);
    group->kind = std::atoi(kind);
    g_Groups.push_back(group);
  }
  // The peer, a member of a stored group.
  static void AddPeerToGroup(const char* number, const char* kind) {
    ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                    {number, kind, "", kPeer, CString(std::to_string(kPeerId).c_str()), "2", "1", G("李四")}));
  }
  static bool HasGroup(const char* number) {
    for (const GroupItemInfo* g : g_Groups) {
      if (g->groupNumber == number) return true;
    }
    return false;
  }
  static size_t StoredGroups(const char* number) {
    return Rows(std::string("SELECT LMH FROM LMB WHERE LMH = '") + number + "'").size();
  }
  // Runs `call` on another thread, as a receive thread would.
  template <class Call>
  static void FromReceiveThread(Call call) {
    std::thread thread(call);
    thread.join();
  }
  // The window on the screen with `panel` the page shown.
  void Show(CWnd* panel) {
    wnd_->ShowWindow(SW_SHOW);
    for (CWnd* page : {wnd_->m_Panels.groups.get(), wnd_->m_Panels.recent.get()}) page->ShowWindow(page == panel ? SW_SHOW : SW_HIDE);
  }
  // The person right-clicks row `row` of `list` and picks `item` (UTF-8).
  static void Pick(CListBox& list, int row, const char* item) {
    CRect rect;
    list.GetItemRect(row, &rect);
    platform::ui::person::AnswerNextMenu(item);
    platform::ui::person::RightClick(list.m_hWnd, rect.left + 60, rect.top + 5);
    PumpUntil([] { return false; }, 50);
  }
  void Snapshot(CWnd* panel, const char* name) {
    Show(panel);
    panel->Invalidate();
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    ASSERT_TRUE(platform::gdi::SaveWindowTreePng(panel->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }

  VrtClient main_link_;
  std::unique_ptr<GroupsWnd> wnd_;
};

TEST_F(GroupsTest, PanelsListTheStoredGroupsAndRecentContacts) {
  CGroupWnd* groups = wnd_->Panels().GroupPanel();
  ASSERT_EQ(groups->GetList().GetCount(), 3);  // the root row and two groups
  CString text;
  groups->GetList().GetText(1, text);
  EXPECT_EQ(text, G("研发部讨论组(9001)"));
  EXPECT_TRUE(groups->SelectGroupById("9002", "2"));
  Snapshot(groups, "my_groups_panel.png");

  CRecentChatPersonWnd* recent = wnd_->Panels().RecentPanel();
  wnd_->AddRecentPerson(CString(kPeer) + "?" + user_id::UserIdText(kPeerId));
  wnd_->AddRecentGroup("9001?1");
  ASSERT_EQ(recent->GetList().GetCount(), 2);
  // The newest on top.
  ASSERT_NE(recent->GetList().GetInfo(0)->Group(), nullptr);
  EXPECT_EQ(recent->GetList().GetInfo(1)->Person()->personId, kPeerId);
  // The stopped mark is appended once however often it is set.
  recent->SetAccountStopped(kPeerId, -2);
  recent->SetAccountStopped(kPeerId, -2);
  EXPECT_EQ(recent->GetList().GetInfo(1)->Person()->caption, G("李四-此账号已停用"));
  recent->SetAccountStopped(kPeerId, 1);
  EXPECT_EQ(recent->GetList().GetInfo(1)->Person()->caption, G("李四"));
  Snapshot(recent, "recent_contacts_panel.png");

  // The mouse on a row's picture shows its card at once; off the rows it
  // goes.
  ShowFloatWnd* card = recent->GetFloatWnd();
  auto hover = [&](int row, int dx) {
    CRect rect;
    recent->GetList().GetItemRect(row, &rect);
    CPoint at(rect.left + dx, rect.top + rect.Height() / 2);
    recent->GetList().ClientToScreen(&at);
    recent->ScreenToClient(&at);
    platform::ui::InjectMouseMove(recent->GetSafeHwnd(), at.x, at.y);
  };
  hover(0, 20);
  EXPECT_TRUE(card->IsShown());
  EXPECT_EQ(card->GetKind(), ShowFloatWnd::kGroupCard);
  EXPECT_EQ(card->GetTitle(), G("研发部讨论组"));
  card->SetFloatWndState(0);
  hover(1, 120);  // on the row, not its picture
  EXPECT_FALSE(card->IsShown());
  hover(1, 20);
  EXPECT_TRUE(card->IsShown());
  CRect last;
  recent->GetList().GetItemRect(1, &last);
  CPoint below(last.left + 20, last.bottom + 40);
  recent->GetList().ClientToScreen(&below);
  recent->ScreenToClient(&below);
  platform::ui::InjectMouseMove(recent->GetSafeHwnd(), below.x, below.y);
  EXPECT_FALSE(card->IsShown());
}

TEST_F(GroupsTest, EventsFromAReceiveThreadChangeTheGroupsOnTheWindowsThread) {
  const std::string info = Table({{"9003", "1", G("新群").str(), "x", "7003"}});
  // The peer owns the group, the user is a member.
  auto member = [](const char* account, LONGLONG id, const char* type, const char* company) {
    const std::string idText = user_id::UserIdText(id).GetString();
    return std::vector<std::string>{account, idText, "1", "n", "7003", "1", type, "9003", "n", "12", "c", company,
                                    "",      "",     "",  "0"};
  };
  CString body = (info + kRowSeparator + "x" +
                  Table({member(kPeer, kPeerId, "0", "81"), member(kSelf, kSelfId, "2", "82")}))
                     .c_str();
  CString account = kPeer;
  __int64 id = kPeerId;
  wnd_->m_GroupJoinsAsked.Applied("9003", 1);  // the user applied to it
  FromReceiveThread([&] { wnd_->OnJoinRequestAccepted(body, account, id, 0); wnd_->OnGroupInfoRows(body); });
  // Nothing changed on the receive thread; the window's thread adds it.
  EXPECT_FALSE(HasGroup("9003"));
  ASSERT_TRUE(PumpUntil([] { return HasGroup("9003"); }));
  EXPECT_EQ(wnd_->Panels().GroupPanel()->GetList().GetCount(), 4);
  EXPECT_EQ(g_Groups.back()->groupId, 7003);

  // The owner removes the user: the group leaves the list, the panel and
  // the store; a notice is queued; the server is told once that the group
  // left the recent contacts.
  CString removed = "9003?1";
  FromReceiveThread([&] { wnd_->OnRemovedFromGroup(removed, account, id, 1, 1); });
  ASSERT_TRUE(PumpUntil([] { return !HasGroup("9003"); }));
  EXPECT_EQ(wnd_->Panels().GroupPanel()->GetList().GetCount(), 3);
  EXPECT_EQ(StoredGroups("9003"), 0u);
  EXPECT_EQ(PacketsOf(MSG_USER_RECENTSYNC).front().body, "1" + Sep() + "1" + Sep() + "9003" + Sep());
  PumpUntil([] { return false; }, 300);  // any further copy would be here by now
  EXPECT_EQ(PacketsOf(MSG_USER_RECENTSYNC).size(), 1u);
}

// Bodies in another code's form, or with broken keys, change nothing.
TEST_F(GroupsTest, BodiesInTheWrongFormAreIgnored) {
  CString account = kPeer;
  __int64 id = kPeerId;
  const std::string sep = Sep();
  struct Case {
    const char* what;
    std::string body;
    int code;  // 2343, 2342, 2355
  };
  const std::vector<Case> cases = {
      {"dissolve as question", "9001?1", MSG_USER_DISMISSGROUP},
      {"dissolve with a text kind", Table({{"9001", "x", "n", "t"}}), MSG_USER_DISMISSGROUP},
      {"removal as a table", Table({{"9001", "1"}}), MSG_USER_GROUPREMOVEMEMBER},
      {"removal with separators", "9001" + sep + "1" + sep, MSG_USER_GROUPREMOVEMEMBER},
      {"role as question", "1?9001?0?" + std::string(kSelf) + "?42", MSG_USER_GROUPROLECHANGED},
  };
  for (const Case& c : cases) {
    CString body = c.body.c_str();
    int code = c.code;
    if (c.code == MSG_USER_DISMISSGROUP) wnd_->OnGroupDissolved(body, account, id, 0);
    if (c.code == MSG_USER_GROUPREMOVEMEMBER) wnd_->OnRemovedFromGroup(body, account, id, 1, 1);
    if (c.code == MSG_USER_GROUPROLECHANGED) wnd_->OnGroupMemberChange(body, account, id, &code);
    EXPECT_TRUE(HasGroup("9001")) << c.what;
    EXPECT_EQ(StoredGroups("9001"), 1u) << c.what;
  }
  EXPECT_EQ(g_Groups.front()->last, 3);
}

// A member announced with an id that is no positive number within the
// 64-bit range is not stored, whether he joins (2351) or comes in the
// member rows of group data (2332): no member 0, none on the largest id's
// row. Nor is a group whose id is none listed or stored. The largest id is
// kept.
TEST_F(GroupsTest, GroupsAndMembersWhoseIdsAreNoIdsAreNotStored) {
  const std::string stored =
      "SELECT 'm', LMH, YGID FROM LMCB UNION ALL SELECT 'p', ID, YGXM FROM YGJBXX "
      "UNION ALL SELECT 'g', LMH, LMID FROM LMB ORDER BY 1, 2, 3";
  const RecordSet before = Rows(stored);
  const size_t groups = g_Groups.size();
  auto joined = [](const std::string& memberId) {
    return CString((std::string("1?") + G("研发部讨论组").str() + "?9001?x?" + G("王五").str() + "?1?" +
                    G("华信").str() + "?8003#9000?" + memberId + "?12?" + G("男").str() + "?sig")
                       .c_str());
  };
  // Group data: the group's record (none when `groupId` is null), then one
  // member row of group `number`.
  auto groupData = [](const std::string& number, const char* groupId, const std::string& memberId) {
    const std::vector<std::vector<std::string>> info =
        groupId == nullptr ? std::vector<std::vector<std::string>>{}
                           : std::vector<std::vector<std::string>>{{number, "1", G("幻影群").str(), "", groupId}};
    const std::vector<std::string> member = {"8003#9000", memberId, "1", G("王五").str(), "7001", "1", "2", number,
                                             G("王五").str(), "12", G("华信").str(), "55", "", "", "", "0"};
    return CString((Table(info) + kRowSeparator + "x" + Table({member})).c_str());
  };
  // The group data of 9100 is that of a group the user applied to; a join
  // by invitation names the joining member in its header.
  wnd_->m_GroupJoinsAsked.Applied("9100", 1);
  CString joiner = "8003#9000";
  for (const char* bad : {"abc", "", "0", "-0", "-3", "+7", " 7", "9999999999999999999", "9223372036854775808",
                          "99999999999999999999"}) {
    CString body = joined(bad);
    int code = MSG_USER_GROUPJOINED2;
    __int64 joinerId = user_id::FromHeader(user_id::ToHeader(std::strtoll(bad, nullptr, 10)));
    wnd_->OnGroupMemberChange(body, joiner, joinerId, &code);
    CString members = groupData("9001", nullptr, bad);
    wnd_->OnGroupInfoRows(members);
    CString group = groupData("9100", bad, "1099");
    wnd_->OnGroupInfoRows(group);
    EXPECT_EQ(Rows(stored), before) << "id '" << bad << "'";
    EXPECT_EQ(g_Groups.size(), groups) << "id '" << bad << "'";
  }
  const std::string largest = "9223372036854775807";
  CString body = joined(largest);
  int code = MSG_USER_GROUPJOINED2;
  __int64 joinerId = user_id::FromHeader(user_id::ToHeader(LLONG_MAX));
  wnd_->OnGroupMemberChange(body, joiner, joinerId, &code);
  EXPECT_EQ(Rows("SELECT YGID FROM LMCB WHERE BOSSH = '8003#9000' AND LMH = '9001'"),
            (RecordSet{{CString(largest.c_str())}}));
  CString group = groupData("9100", largest.c_str(), largest);
  wnd_->OnGroupInfoRows(group);
  ASSERT_EQ(g_Groups.size(), groups + 1);
  EXPECT_EQ(g_Groups.back()->groupId, LLONG_MAX);
  EXPECT_EQ(Rows("SELECT LMID FROM LMB WHERE LMH = '9100'"), (RecordSet{{CString(largest.c_str())}}));
  EXPECT_EQ(Rows("SELECT YGID FROM LMCB WHERE LMH = '9100'"), (RecordSet{{CString(largest.c_str())}}));
}

// Quitting and dissolving send their request and wait for nothing (the
// server tells the remaining members and answers the user nothing): the
// group leaves the list, the panel and the store at once, and a copy of
// the user's own request coming back changes nothing.
TEST_F(GroupsTest, QuittingAndDissolvingSendAndRemoveTheGroupAtOnce) {
  platform::settings::SetTimeoutMs("main_wnd_request", 60000);  // a wait would show
  CGroupWnd* panel = wnd_->Panels().GroupPanel();
  struct Case {
    const char* number;
    const char* kind;
    WORD code;
  };
  for (const Case& c : {Case{"9001", "1", MSG_USER_QUITGROUP}, Case{"9002", "2", MSG_USER_DISMISSGROUP}}) {
    const GroupItemInfo* group = nullptr;
    for (const GroupItemInfo* g : g_Groups) {
      if (g->groupNumber == c.number) group = g;
    }
    ASSERT_NE(group, nullptr) << c.number;
    const DWORD start = ::GetTickCount();
    if (c.code == MSG_USER_QUITGROUP) {
      panel->QuitGroup(*group);
    } else {
      panel->DissolveGroup(*group);
    }
    EXPECT_LT(::GetTickCount() - start, 10000u) << c.number;
    EXPECT_FALSE(HasGroup(c.number));
    EXPECT_EQ(StoredGroups(c.number), 0u);
    EXPECT_EQ(PacketsOf(c.code).front().body, std::string(c.number) + Sep() + c.kind + Sep());
    CString self = kSelf;
    __int64 selfId = user_id::FromHeader(user_id::ToHeader(kSelfId));
    CString echo = Table({{c.number, c.kind, "n", "2026-12-15 00:00:00"}}).c_str();
    if (c.code == MSG_USER_QUITGROUP) {
      wnd_->OnGroupMemberQuit(echo, self, selfId, 0);
    } else {
      wnd_->OnGroupDissolved(echo, self, selfId, 0);
    }
  }
  EXPECT_EQ(panel->GetList().GetCount(), 1);  // the root row
  EXPECT_EQ(wnd_->GetMsgBoxManage()->GetAMsg(), nullptr);
  // No text: the failure message, and nothing sent.
  EXPECT_EQ(wnd_->SendMessage(WM_GROUP_QUIT, 0, 0), 0);
  EXPECT_EQ(PacketsOf(MSG_USER_QUITGROUP).size(), 1u);
}

// The second link's reconnect asks for every group's offline messages and
// stores the user's own state on its thread while the user quits his groups
// and changes his state: it reads a copy of the groups and the state under
// their locks, so nothing it reads is changed or freed under it (a
// sanitizer build reported the list walked while a quit freed a group, and
// the state read while the status menu wrote it).
TEST_F(GroupsTest, QuittingGroupsAndChangingTheStateWhileTheSecondLinkReconnects) {
  constexpr int kMany = 30;
  auto number = [](int i) { return std::to_string(9100 + i); };
  for (int i = 0; i < kMany; ++i) AddStoredGroup(number(i).c_str(), "1", "讨论组", 7100 + i);
  CGroupWnd* panel = wnd_->Panels().GroupPanel();
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread reconnect([&] {
    while (!done.load() && rounds.load() < 3000) {
      wnd_->RequestOfflineMessages();
      wnd_->StoreOwnStatus();
      rounds.fetch_add(1);
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return rounds.load() > 0; }));
  for (int i = 0; i < kMany; ++i) {
    const GroupItemInfo* group = FindListedGroup(number(i).c_str(), 1);
    ASSERT_NE(group, nullptr) << i;
    panel->QuitGroup(*group);
    wnd_->OnStatusCommand(i % 2 == 0 ? 32838 : 32837);  // busy, online
  }
  done.store(true);
  reconnect.join();
  for (int i = 0; i < kMany; ++i) EXPECT_FALSE(HasGroup(number(i).c_str())) << i;
  EXPECT_EQ(g_Groups.size(), 2u);
  EXPECT_EQ(g_SelfInfo.status, define_by_wmk::kStatusOnline);
  EXPECT_EQ(PacketsOf(MSG_USER_QUITGROUP, kMany).size(), static_cast<size_t>(kMany));
}

// "查找添加群" opens the search-and-add window on its group page;
// "查看消息记录" opens the group's message history.
TEST_F(GroupsTest, FindingAGroupAndTheHistoryOpenTheirWindows) {
  CGroupWnd* panel = wnd_->Panels().GroupPanel();
  std::vector<std::string> opened;
  platform::ui::SetModalHook([&](HWND hwnd) {
    CWnd* dialog = CWnd::FromHandle(hwnd);
    if (auto* search = dynamic_cast<CSearchAllWnd*>(dialog)) {
      opened.push_back("search " + std::to_string(search->GetKind()));
    } else if (auto* history = dynamic_cast<CHollisk*>(dialog)) {
      opened.push_back("history " + std::to_string(history->m_nChatKind) + " " + history->m_strId.str() + "?" +
                       history->m_strAccount.str());
    }
    static_cast<CDialog*>(dialog)->EndDialog(IDCANCEL);
  });
  // The empty area's menu offers "查找添加群" (with partner features); a
  // group's menu "查看消息记录".
  panel->SetBusinessLevel(2);
  Show(panel);
  CListBox& list = panel->GetList();
  CRect last;
  list.GetItemRect(list.GetCount() - 1, &last);
  platform::ui::person::AnswerNextMenu("查找添加群");
  platform::ui::person::RightClick(list.m_hWnd, last.left + 60, last.bottom + 20);
  Pick(list, list.GetCount() - 1, "查看消息记录");
  PumpUntil([&] { return opened.size() >= 2; }, 5000);
  platform::ui::SetModalHook(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"search 1", "history 2 9002?2"}));
}

// A group made in the group window goes out as the window built it (no
// answer comes here: the request ends by its time-out).
TEST_F(GroupsTest, TheCreateButtonSendsWhatTheGroupWindowTook) {
  platform::settings::SetTimeoutMs("main_wnd_request", 100);
  CravinScript::Reset();
  CravinScript::SetNextGroup({G("新项目组"), 1, G("项目讨论"), ""});
  Show(wnd_->Panels().GroupPanel());
  platform::ui::person::Click(wnd_->Panels().GroupPanel()->m_hWnd, 20, 12);  // the create button
  EXPECT_EQ(CravinScript::OpenedCount(), 1);
  const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_CREATEGROUP);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, G("新项目组") + Sep() + "1" + Sep() + G("项目讨论").str() + Sep() + Sep());
}

TEST_F(GroupsTest, TheCreationAnswerAddsTheGroupAndALimitStopsTheRequest) {
  CString answer = Table({{"4294967399", "9010", G("新项目组").str(), "1", "x"}}).c_str();
  int code = MSG_USER_CREATEGROUP;
  FromReceiveThread([&] { wnd_->OnGroupOpAnswer(answer, &code); });
  ASSERT_TRUE(PumpUntil([] { return HasGroup("9010"); }));
  EXPECT_EQ(g_Groups.back()->groupId, 4294967399LL);  // 64-bit ids stay whole
  EXPECT_EQ(StoredGroups("9010"), 1u);
  EXPECT_EQ(wnd_->Panels().GroupPanel()->GetList().GetCount(), 4);

  // An error answer adds nothing.
  CString error = Table({{"-10"}}).c_str();
  FromReceiveThread([&] { wnd_->OnGroupOpAnswer(error, &code); });
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(g_Groups.size(), 3u);

  // With the limit 2 and two owned internal groups nothing goes out.
  g_ParamLimits["PS_CIGN"] = 2;
  CString text = (G("再建一个").str() + Sep() + "1" + Sep()).c_str();
  EXPECT_EQ(wnd_->SendMessage(WM_GROUP_CREATE, reinterpret_cast<WPARAM>(&text), 0), 0);
  g_ParamLimits.erase("PS_CIGN");
  for (const ReceivedPacket& p : server_.Received()) EXPECT_NE(p.command, MSG_USER_CREATEGROUP);
}

// An invitation becomes a notice; opening it answers the inviter with the
// user's own fields, and a refusal with the same body.
TEST_F(GroupsTest, AnInvitationIsAnsweredWithTheOwnFields) {
  StorePerson(user_id::UserIdText(kSelfId).GetString(), "张三", kSelf);
  ASSERT_TRUE(Run(g_UserDb, SO_InsertBossNumBossName, {kSelf, G("演示公司")}));
  CString body = ("1?" + G("读书会").str() + "?9020?" + G("李四").str()).c_str();
  CString account = kPeer;
  __int64 id = kPeerId;
  FromReceiveThread([&] { wnd_->OnGroupInvitation(body, account, id, 1, 1); });
  std::unique_ptr<define_by_wmk::MsgItemInfo> item;
  ASSERT_TRUE(PumpUntil([&] { return (item = wnd_->GetMsgBoxManage()->GetAMsg()) != nullptr; }));
  EXPECT_EQ(item->symbol, body);
  EXPECT_EQ(item->messages.front()->message, G("李四邀请你加入群--读书会, 是否同意?"));
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  wnd_->AnswerGroupInvitation(*item);
  platform::ui::SetMessageBoxAnswerer(nullptr);
  const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_INVITEAGREE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.substr(0, body.GetLength() + 1), std::string(body.GetString()) + "?");
  EXPECT_EQ(sent[0].toAccount, kPeer);
  EXPECT_EQ(sent[0].toUserId, user_id::ToHeader(kPeerId));
}

// An invitation from a member with a wide id names him by its low 32 bits,
// as a header does: its notice row names him by the whole id.
TEST_F(GroupsTest, AnInvitationFromAWideIdIsLoggedUnderTheWholeId) {
  auto* peer = new FriendInfo;
  peer->personId = kPeerId;
  peer->enterpriseNumber = kPeer;
  g_Friends.push_back(peer);
  CString body = ("1?" + G("读书会").str() + "?9020?" + G("李四").str()).c_str();
  CString account = kPeer;
  __int64 id = user_id::FromHeader(user_id::ToHeader(kPeerId));
  FromReceiveThread([&] { wnd_->OnGroupInvitation(body, account, id, 1, 1); });
  std::unique_ptr<define_by_wmk::MsgItemInfo> item;
  ASSERT_TRUE(PumpUntil([&] { return (item = wnd_->GetMsgBoxManage()->GetAMsg()) != nullptr; }));
  EXPECT_EQ(Rows("SELECT FSDWID, FSRID FROM XXGLB WHERE XXLX = 46"),
            (RecordSet{{kPeer, user_id::UserIdText(kPeerId)}}));
}

// A topic started and ended by another member: stored with its times, each
// shown as a line of the group (a notice while no chat window is open).
TEST_F(GroupsTest, TopicsAreStoredAndShownInTheGroup) {
  AddPeerToGroup("9001", "1");
  CString account = kPeer;
  __int64 id = kPeerId;
  CString started =
      Table({{"0", "88", "1", G("发布计划").str(), G("李四").str(), "9001", "2026-12-15 09:00:00", G("周五发布").str()}})
          .c_str();
  CString ended = Table({{"88", "1", G("发布计划").str(), G("李四").str(), "9001", "2026-12-15 10:00:00"}}).c_str();
  FromReceiveThread([&] {
    wnd_->OnTopicStarted(started, account, id);
    wnd_->OnTopicEnded(ended, account, id);
  });
  ASSERT_TRUE(PumpUntil([] { return !Rows("SELECT JSSJ FROM ZTTLB WHERE ZTTLID = '88' AND JSSJ <> ''").empty(); }));
  const RecordSet topic = Rows("SELECT GLID, FQSJ, ZTMC FROM ZTTLB WHERE ZTTLID = '88'");
  ASSERT_EQ(topic.size(), 1u);
  EXPECT_EQ(topic[0][0], "9001");
  EXPECT_EQ(topic[0][1], "2026-12-15 09:00:00");
  std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->messages.size(), 2u);
  EXPECT_EQ(item->messages.front()->message, G("李四发起主题为【发布计划】的讨论.\r\n讨论内容:周五发布."));
  EXPECT_EQ(item->messages.back()->message, G("李四结束主题为【发布计划】的讨论."));
}

// A topic whose title and content hold picture tags: its line shows them
// as words.
TEST_F(GroupsTest, ATopicsTypedTagsShowAsWords) {
  AddPeerToGroup("9001", "1");
  CString account = kPeer;
  __int64 id = kPeerId;
  const std::string title = "<IMG>a.png</IMG>";
  const std::string content = G("周五发布").str() + "<img>b</img>";
  CString started = Table({{"0", "89", "1", title, G("李四").str(), "9001", "2026-12-15 09:00:00", content}}).c_str();
  FromReceiveThread([&] { wnd_->OnTopicStarted(started, account, id); });
  std::unique_ptr<define_by_wmk::MsgItemInfo> item;
  ASSERT_TRUE(PumpUntil([&] { return (item = wnd_->GetMsgBoxManage()->GetAMsg()) != nullptr; }));
  std::string shown;
  for (const estrivel::TextPart& part : estrivel::SplitChatText(item->messages.front()->message)) {
    EXPECT_FALSE(part.picture) << part.text.str();
    shown += part.text.str();
  }
  EXPECT_EQ(shown, G("李四发起主题为【").str() + title + G("】的讨论.\r\n讨论内容:").str() + content + ".");
}

// A department group told to a member: the panel adds it and a notice
// names the creator; a replayed one only queues the notice.
TEST_F(GroupsTest, ADepartmentGroupReachesThePanelAndTheNotices) {
  CString body = Table({{"7100", "9100", G("研发部群").str(), "1", "", "12", "5001", G("王五").str()}}).c_str();
  FromReceiveThread([&] { wnd_->OnDeptGroupCreated(body, MSG_USER_DEPTGROUPCREATED, 1); });
  ASSERT_TRUE(PumpUntil([] { return HasGroup("9100"); }));
  std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetAMsg();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->messages.front()->message, G("王五成功创建了部门群-研发部群"));
  const size_t groups = g_Groups.size();
  FromReceiveThread([&] { wnd_->OnDeptGroupCreated(body, 0, 0); });
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->GetAMsg() != nullptr; }));
  EXPECT_EQ(g_Groups.size(), groups);
}

// The recent contacts' row commands: a person who is no friend yet gets
// his friend-category window (once, shown again on a second ask), a friend
// a greyed entry; a group row opens the group's data window.
TEST_F(GroupsTest, RecentContactsRowCommandsOpenTheirWindows) {
  CRecentChatPersonWnd* recent = wnd_->Panels().RecentPanel();
  wnd_->AddRecentPerson(CString(kPeer) + "?" + user_id::UserIdText(kPeerId));
  wnd_->AddRecentGroup("9001?1");
  Show(recent);
  auto pick = [&](int row, const char* item) { Pick(recent->GetList(), row, item); };
  auto friend_key = CString(kPeer) + "?" + user_id::UserIdText(kPeerId);
  define_by_wmk::UserGroupInfo mine;
  mine.groupId = 1;
  mine.name = G("我的好友");
  define_by_wmk::UserGroupInfo colleagues;
  colleagues.groupId = 2;
  colleagues.name = G("同事");
  g_FriendGroups = {&mine, &colleagues};
  pick(1, "加为好友");
  g_FriendGroups.clear();
  ASSERT_EQ(g_GroupInfoWnds.count(friend_key), 1u);
  CWnd* category = g_GroupInfoWnds[friend_key];
  ASSERT_TRUE(::IsWindow(category->GetSafeHwnd()));
  EXPECT_TRUE(category->IsWindowVisible());
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  platform::gdi::SaveWindowTreePng(category->GetSafeHwnd(),
                                   std::string(TARNEX_ARTEFACT_DIR) + "/recent_add_friend.png");
  pick(1, "加为好友");
  EXPECT_EQ(g_GroupInfoWnds[friend_key], category);  // the same window again
  category->DestroyWindow();
  g_GroupInfoWnds.clear();

  auto* known = new FriendInfo;
  known->personId = kPeerId;
  g_Friends.push_back(known);
  // For a friend the entry is greyed: picking it does nothing.
  pick(1, "加为好友");
  bool greyed = false;
  for (const platform::ui::ShownMenuItem& item : platform::ui::person::LastMenu())
    greyed = greyed || (item.id == CRecentChatPersonWnd::kAddFriend && item.grayed);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(g_GroupInfoWnds.empty());

  CravinScript::Reset();
  std::vector<CString> opened;
  CravinScript::SetManageAction([&opened](CCallCravinUI&, const std::vector<CString>& args, int mode) {
    opened = args;
    opened.push_back(mode == 0 ? "data" : "members");
  });
  pick(0, "查看详细消息");
  CravinScript::Reset();
  EXPECT_EQ(opened, (std::vector<CString>{G("研发部讨论组"), "0", "9001", "1", kSelf,
                                          user_id::UserIdText(kSelfId), "data"}));
  ShowGroupInfoWnd::FreeAll();
}

// The group's data window shows the stored group and takes the owner's
// edit (sent as the group edit); the member window lists the members with
// their roles and removes the one chosen.
TEST_F(GroupsTest, TheGroupWindowsShowAndChangeTheGroup) {
  platform::settings::SetTimeoutMs("main_wnd_request", 100);
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                  {"9001", "1", G("研发部讨论组"), kPeer, user_id::UserIdText(kPeerId), "2", "1", G("李四")}));
  StorePerson(user_id::UserIdText(kSelfId).GetString(), "张三", kSelf);
  for (const auto& [account, id, number] : {std::tuple{kSelf, kSelfId, "7"}, std::tuple{kPeer, kPeerId, "8"}}) {
    Run(g_UserDb, SO_InsertBossNumBossName, {account, G("演示公司")});
    Run(g_UserDb, SO_InsertUserInfo, {user_id::UserIdText(id), number, account});
  }
  CGroupWnd* panel = wnd_->Panels().GroupPanel();
  GroupManageWnd* window = nullptr;
  CravinScript::Reset();
  CravinScript::SetManageAction([&window](CCallCravinUI& ui, const std::vector<CString>&, int) {
    window = ui.GetManageWnd();
  });
  Show(panel);
  auto pick = [&](const char* item) { Pick(panel->GetList(), 1, item); };
  pick("查看群资料");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsWindowVisible());
  EXPECT_TRUE(window->CanEdit());  // the user owns it
  CString caption;
  window->GetWindowText(caption);
  EXPECT_EQ(caption, G("群资料 - 研发部讨论组"));
  ASSERT_EQ(window->GetMembers().size(), 2u);
  std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
  platform::gdi::SaveWindowTreePng(window->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/group_data_wnd.png");
  window->GetNameEdit().SetWindowText(G("研发部"));
  window->GetIntroEdit().SetWindowText(G("日常沟通"));
  window->Save();  // no answer here: the request ends by its time-out
  const std::vector<ReceivedPacket> edits = PacketsOf(MSG_USER_GROUPEDIT);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].body, "9001" + Sep() + "1" + Sep() + G("研发部").str() + Sep() + G("日常沟通").str() + Sep() +
                               Sep() + Sep());

  window = nullptr;
  pick("成员管理");
  ASSERT_NE(window, nullptr);
  CString members;
  window->GetWindowText(members);
  EXPECT_EQ(members, G("成员管理 - 研发部讨论组"));
  ASSERT_TRUE(window->ChooseMember(user_id::UserIdText(kPeerId)));
  platform::gdi::SaveWindowTreePng(window->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/group_members_wnd.png");
  EXPECT_EQ(window->RemoveChosen(), 0);
  EXPECT_EQ(window->GetMembers().size(), 1u);
  const std::vector<ReceivedPacket> removals = PacketsOf(MSG_USER_GROUPREMOVEMEMBER);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].body.substr(0, 9), "1?9001?1?");
  EXPECT_NE(removals[0].body.find("?" + std::string(user_id::UserIdText(kPeerId).GetString()) + "?"), std::string::npos);
  // The owner himself cannot be removed.
  ASSERT_TRUE(window->ChooseMember(user_id::UserIdText(kSelfId)));
  EXPECT_EQ(window->RemoveChosen(), -1);
  CravinScript::Reset();
  GroupManageWnd::FreeAll();
}

// A group with more members than the member window shows at once: the
// person turns the wheel over the member list until the last member shows,
// clicks his row and presses 移出本群; the removal names him.
TEST_F(GroupsTest, TheMemberWindowScrollsToEveryMember) {
  platform::settings::SetTimeoutMs("main_wnd_request", 100);
  ASSERT_TRUE(Run(g_UserDb, SO_InsertBossNumBossName, {kPeer, G("演示公司")}));
  for (int i = 0; i < 16; ++i) {
    const std::string id = std::to_string(kPeerId + 100 + i);
    const std::string name = "成员" + std::to_string(i);
    StorePerson(id, name, kPeer);
    ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                    {"9001", "1", G("研发部讨论组"), kPeer, id.c_str(), "2", "1", G(name.c_str())}));
  }
  GroupManageWnd* window = nullptr;
  CravinScript::Reset();
  CravinScript::SetManageAction([&window](CCallCravinUI& ui, const std::vector<CString>&, int) {
    window = ui.GetManageWnd();
  });
  Show(wnd_->Panels().GroupPanel());
  Pick(wnd_->Panels().GroupPanel()->GetList(), 1, "成员管理");
  ASSERT_NE(window, nullptr);
  ASSERT_GE(window->GetMembers().size(), 16u);
  const int last = static_cast<int>(window->GetMembers().size()) - 1;
  CWnd& list = window->GetMemberList();
  CRect shown;
  list.GetWindowRect(&shown);
  window->ScreenToClient(&shown);
  EXPECT_GT(window->RowRect(last).bottom, shown.bottom);  // out of sight at first
  for (int turns = 0; turns < 20 && window->RowRect(last).bottom > shown.bottom; ++turns)
    platform::ui::person::Wheel(list.GetSafeHwnd(), 20, 10, -1);
  const CRect row = window->RowRect(last);
  ASSERT_LE(row.bottom, shown.bottom);
  platform::ui::person::Click(window->GetSafeHwnd(), row.left + 40, row.CenterPoint().y);
  const GroupManageWnd::Member removed = window->GetMembers()[static_cast<size_t>(last)];
  CWnd* remove = window->GetDlgItem(GroupManageWnd::kRemoveButton);
  ASSERT_NE(remove, nullptr);
  CRect button;
  remove->GetClientRect(&button);
  platform::ui::person::Click(remove->GetSafeHwnd(), button.CenterPoint().x, button.CenterPoint().y);
  const std::vector<ReceivedPacket> removals = PacketsOf(MSG_USER_GROUPREMOVEMEMBER);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].body, "1?9001?1?" + std::string(removed.account) + "?" + removed.id.str() + "?");
  EXPECT_EQ(window->GetMembers().size(), static_cast<size_t>(last));
  CravinScript::Reset();
  GroupManageWnd::FreeAll();
}

// The member windows send the group's fields, a record end, the invitees,
// a record end and the removals. A group's name and introduction may have
// been set by another member and hold a record end or a field separator:
// the invitee and removal lists still reach the server as they were given.
TEST_F(GroupsTest, AGroupsNameOrIntroductionHoldingMarksCannotMoveTheMemberLists) {
  const std::string sep = Sep();
  const std::string end = kRecordEnd;
  const std::string member = std::string(kPeer) + "?" + user_id::UserIdText(kPeerId).GetString();
  const std::string texts[] = {"plain", "什么是μ?", "μ?" + std::string("1?x?y") + "μ?", "Aμ￡2μ￡x", "μ¤"};
  size_t invites = 0;
  size_t removals = 0;
  for (const std::string& utf8 : texts) {
    SCOPED_TRACE(utf8);
    const std::string text = G(utf8.c_str()).str();
    for (int flags : {2, 4}) {
      const std::string lists = flags == 2 ? end + member + end : end + end + "1?" + member;
      CString body = (std::to_string(flags) + sep + "9001" + sep + "1" + sep + text + sep + text + sep + sep + lists)
                         .c_str();
      wnd_->SendMessage(WM_GROUP_MEMBERS_OP, reinterpret_cast<WPARAM>(&body));
      if (flags == 2) {
        const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_GROUPINVITE, ++invites);
        ASSERT_EQ(sent.size(), invites);
        EXPECT_EQ(sent.back().body, "1?9001?" + g_SelfInfo.name.str() + "?" + member + "?");
      } else {
        const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_GROUPREMOVEMEMBER, ++removals);
        ASSERT_EQ(sent.size(), removals);
        EXPECT_EQ(sent.back().body, "1?9001?1?" + member + "?");
      }
    }
  }
}

// The name and the introduction are saved from the group's data only: in
// the member window of a group the user owns they are read (and selected)
// but take no typing; in the data window they take it.
TEST_F(GroupsTest, TheMemberWindowShowsTheGroupsDataReadOnly) {
  GroupManageWnd* window = nullptr;
  CravinScript::Reset();
  CravinScript::SetManageAction([&window](CCallCravinUI& ui, const std::vector<CString>&, int) {
    window = ui.GetManageWnd();
  });
  Show(wnd_->Panels().GroupPanel());
  // Clicks into the window's name field, selects all and types; what the
  // field then holds.
  auto typeIntoName = [&window] {
    ZqEdt& name = window->GetNameEdit();
    CRect rect;
    name.GetClientRect(&rect);
    platform::ui::person::Click(name.m_hWnd, rect.right - 4, rect.CenterPoint().y);
    platform::ui::person::Press('A', MOD_CONTROL);
    DWORD from = 0, to = 0;
    name.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(to - from, static_cast<DWORD>(G("研发部讨论组").GetLength()));  // selected
    platform::ui::person::Type("新名字");
    CString text;
    name.GetWindowText(text);
    return text;
  };
  Pick(wnd_->Panels().GroupPanel()->GetList(), 1, "成员管理");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->CanEdit());  // the user owns the group
  EXPECT_EQ(typeIntoName(), G("研发部讨论组"));
  window->CloseWnd();

  window = nullptr;
  Pick(wnd_->Panels().GroupPanel()->GetList(), 1, "查看群资料");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(typeIntoName(), G("新名字"));
  CravinScript::Reset();
  GroupManageWnd::FreeAll();
}

// A group request that cannot go out (the link is down) is not taken as
// done: 解散该群 and 退出该群 leave the group in the list and the store
// with the failure shown, and the member window keeps the member it could
// not remove and says so.
TEST_F(GroupsTest, GroupRequestsThatCannotBeSentChangeNothing) {
  // 9004: the peer owns it, the user is a member.
  ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup,
                  {"7004", "9004", G("兴趣组"), "1", kPeer, CString(user_id::UserIdText(kPeerId)), ""}));
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                  {"9004", "1", G("兴趣组"), kSelf, user_id::UserIdText(kSelfId), "2", "1", G("张三")}));
  ASSERT_TRUE(Run(g_UserDb, SO_AddLocalGroupPerson,
                  {"9001", "1", G("研发部讨论组"), kPeer, user_id::UserIdText(kPeerId), "2", "1", G("李四")}));
  auto* group = new GroupItemInfo;
  group->groupId = 7004;
  group->groupNumber = "9004";
  group->name = G("兴趣组");
  group->kind = 1;
  g_Groups.push_back(group);
  CGroupWnd* panel = wnd_->Panels().GroupPanel();
  panel->AddGroupItem(group);
  for (const auto& [account, id, number] : {std::tuple{kSelf, kSelfId, "7"}, std::tuple{kPeer, kPeerId, "8"}}) {
    Run(g_UserDb, SO_InsertBossNumBossName, {account, G("演示公司")});
    Run(g_UserDb, SO_InsertUserInfo, {user_id::UserIdText(id), number, account});
  }
  main_link_.Close();
  std::vector<std::string> shown;
  platform::ui::SetMessageBoxAnswerer([&shown](const platform::ui::MessageBoxRequest& r) {
    shown.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  Show(panel);
  GroupList& list = panel->GetList();
  auto rowOf = [&list](const char* number) {
    for (int i = 1; i < list.GetCount(); ++i) {
      if (const GroupItemInfo* g = list.GetGroup(i); g != nullptr && g->groupNumber == number) return i;
    }
    return -1;
  };
  const int rows = list.GetCount();
  Pick(list, rowOf("9001"), "解散该群");  // the user's own
  Pick(list, rowOf("9004"), "退出该群");
  EXPECT_EQ(list.GetCount(), rows);
  for (const char* number : {"9001", "9004"}) {
    EXPECT_TRUE(HasGroup(number)) << number;
    EXPECT_EQ(StoredGroups(number), 1u) << number;
  }
  GroupManageWnd* window = nullptr;
  CravinScript::Reset();
  CravinScript::SetManageAction([&window](CCallCravinUI& ui, const std::vector<CString>&, int) {
    window = ui.GetManageWnd();
  });
  ASSERT_GT(rowOf("9001"), 0);
  Pick(list, rowOf("9001"), "成员管理");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->ChooseMember(user_id::UserIdText(kPeerId)));
  CRect remove;
  window->GetDlgItem(GroupManageWnd::kRemoveButton)->GetClientRect(&remove);
  platform::ui::person::Click(window->GetDlgItem(GroupManageWnd::kRemoveButton)->GetSafeHwnd(),
                              remove.CenterPoint().x, remove.CenterPoint().y);
  platform::ui::SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(window->GetMembers().size(), 2u);
  CravinScript::Reset();
  GroupManageWnd::FreeAll();
  EXPECT_EQ(shown, (std::vector<std::string>{"解散群", "退出群失败", "移出成员失败，请稍后再试。"}));
}

}  // namespace
