// The requests that wait for the user's answer outlive his run: a friend
// request, a unit-friend request, an invitation to a group and an
// application to a group he owns, each left unanswered, come again at his
// next sign-in (a new main window on the same store, at its first offline
// replay) as a notice that pops up; one the server replays once more is
// not shown twice; answered, it is gone for every later run.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "platform/ui/tray.h"
#include "platform/ui/winuser_ext.h"

namespace waiting_requests_test {

using namespace main_wnd_test;
using namespace protocol;

// The main window as a bare window; the test connects its main link.
class WaitingWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
};

class WaitingRequestsTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    g_SelfInfo.friendVerification = 0;
    // Where the desktop has no tray, a notice that pops up shows by itself.
    platform::ui::SetHeadlessTray(false);
    StorePerson(user_id::UserIdText(kSelfId).str(), "张三", kSelf);
    ASSERT_TRUE(Run(g_UserDb, SO_InsertBossNumBossName, {kSelf, G("演示公司")}));
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
    // 研发部讨论组, which the user owns.
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup,
                    {"7001", "9001", G("研发部讨论组"), "1", kSelf, user_id::UserIdText(kSelfId), ""}));
    auto* group = new GroupItemInfo;
    group->groupId = 7001;
    group->groupNumber = "9001";
    group->name = G("研发部讨论组");
    group->kind = 1;
    g_Groups.push_back(group);
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    StartRun();
  }
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    platform::ui::SetHeadlessTray(true);
    main_link_.Close();
    EndRun();
    MainWndFixture::TearDown();
  }

  // A run of the user's client: a main window on his store.
  void StartRun() {
    wnd_ = std::make_unique<WaitingWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    wnd_->SetMainClient(&main_link_);
  }
  void EndRun() {
    if (wnd_ == nullptr) return;
    EndWindow(*wnd_);
    wnd_.reset();
  }
  // The sign-in's offline replay (the second link's thread): `answer`, the
  // records the server kept; then whatever it handed to this thread ran.
  void Replay(const std::string& answer) {
    std::atomic<bool> replayed{false};
    std::thread second([&] {
      CString body = answer.c_str();
      wnd_->OnOfflineMessages(body);
      replayed = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return replayed.load(); }));
    second.join();
    bool ran = false;
    wnd_->RunOnUiThread([&ran] { ran = true; });
    EXPECT_TRUE(PumpUntil([&] { return ran; }));
  }
  // The messages queued under the notice of (symbol, kind).
  size_t Queued(const CString& symbol, int kind) {
    LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(symbol, kind);
    return item ? item->messages.size() : 0;
  }
  static std::string Fields(const std::vector<std::string>& texts) {
    std::string body;
    for (const std::string& text : texts) body += text + Sep();
    return body;
  }
  static std::string GS(const char* utf8) { return std::string(G(utf8).GetString()); }

  VrtClient main_link_;
  std::unique_ptr<WaitingWnd> wnd_;
};

TEST_F(WaitingRequestsTest, ARequestLeftUnansweredComesAgainAtTheNextSignInUntilAnswered) {
  const CString account = kPeer;
  const LONGLONG id = user_id::FromHeader(user_id::ToHeader(kPeerId));  // as a header carries it
  struct Case {
    const char* what;
    int kind;
    std::string body;
    WORD refusal;
    bool replayable;  // the server keeps it as an offline record for an absent user
    CString symbol;
  };
  const std::string request = Fields({"0", "2", "1", GS("张三"), GS("李四"), "9", GS("演示公司"), GS("演示"), "12",
                                      "1", GS("签名"), GS("男"), "11", GS("研发部")});
  const std::string unitRequest = Fields({GS("演示公司"), GS("李四"), "9"});
  const std::string invitation = "1?" + GS("周末读书会") + "?9100?" + GS("李四");
  const std::string application = Fields({"1", GS("研发部讨论组"), "9001", GS("你好"), GS("李四"), GS("男"),
                                          GS("演示公司"), "12", "1", GS("签名")});
  const Case cases[] = {
      {"a friend request", 7, request, MSG_USER_FRIENDREFUSE, true, request.c_str()},
      {"a unit-friend request", 1, unitRequest, MSG_USER_UNITFRIENDREFUSE, false, user_id::PeerKey(kPeer, id)},
      {"an invitation", 46, invitation, MSG_USER_INVITEREFUSE, true, invitation.c_str()},
      {"an application", 55, application, MSG_USER_JOINREQUESTREFUSE, true, application.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CString body = c.body.c_str();
    CString from = account;
    __int64 sender = id;
    switch (c.kind) {
      case 7: wnd_->OnFriendRequest(body, from, sender, 0); break;
      case 1: wnd_->OnUnitFriendRequest(body, from, sender, 0); break;
      case 46: wnd_->OnGroupInvitation(body, from, sender, 1, 1); break;
      case 55: wnd_->OnJoinGroupRequest(body, from, sender, 0); break;
    }
    ASSERT_TRUE(PumpUntil([&] { return Queued(c.symbol, c.kind) == 1; }));

    // He quits without answering; at his next sign-in it pops up again,
    // once, though the server replays it too.
    EndRun();
    StartRun();
    std::string answer = "nCount=0|";
    if (c.replayable) {
      answer = "nCount=1|Ret1=" + std::string(kPeer) + Sep() + Sep() + std::to_string(c.kind) + Sep() +
               std::to_string(id) + Sep() + Sep() + "2026-12-17 08:00:00" + Sep() + Sep() + Sep() + Sep() + c.body +
               Sep() + kRecordEnd;
    }
    Replay(answer);
    EXPECT_EQ(Queued(c.symbol, c.kind), 1u);
    EXPECT_EQ(wnd_->GetMsgBoxManage()->ItemCount(), 1u);
    CRect shown;
    EXPECT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->GetMsgRect(&shown); }));

    // He refuses it: the refusal goes to its sender, and nothing waits.
    platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDCANCEL; });
    std::unique_ptr<define_by_wmk::MsgItemInfo> item = wnd_->GetMsgBoxManage()->GetMsg(c.symbol, c.kind);
    ASSERT_NE(item, nullptr);
    wnd_->OpenMsgItem(item.get());
    platform::ui::SetMessageBoxAnswerer(nullptr);
    const std::vector<ReceivedPacket> refused = PacketsOf(c.refusal);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().toAccount, kPeer);
    EXPECT_EQ(Rows("SELECT * FROM DHQQB").size(), 0u);

    EndRun();
    StartRun();
    Replay("nCount=0|");
    EXPECT_EQ(wnd_->GetMsgBoxManage()->ItemCount(), 0u);
  }
}

}  // namespace waiting_requests_test
