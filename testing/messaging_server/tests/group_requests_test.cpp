// Group requests between three clients signed in to the company server: A
// creates a group and invites B and C; B agrees, C refuses; B posts; A
// makes B a manager; C joins later and B removes him; A dissolves. Every
// step reaches each member concerned with the acting user as its sender;
// a member who is offline gets the events with his next 2429, once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/protocol/command_codes.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using msgserver::BookGroup;
using msgserver::Reply;
using namespace company_clients;
using namespace protocol;
using GroupRequests = CompanyClients;

std::string Gbk(const char* utf8) { return platform::text::Utf8ToGbk(utf8); }

// Waits for the next packet of code on got after from; its body.
std::string Next(PacketCollector& got, size_t& from, int code) {
  CollectedPacket packet;
  EXPECT_TRUE(got.WaitForCode(code, from, &packet)) << "no " << code;
  from = got.Count();
  return packet.body;
}

TEST_F(GroupRequests, AGroupLivesFromCreationToDissolutionAcrossThreeClients) {
  std::unique_ptr<Client> a = SignIn("1", 1001, false);
  std::unique_ptr<Client> b = SignIn("3", 1003, false);
  std::unique_ptr<Client> c = SignIn("4", 1004, false);
  size_t fa = a->mainGot.Count(), fb = b->mainGot.Count(), fc = c->mainGot.Count();

  // Create: the answer names the new group, A owns it.
  SendTo(a->main, MSG_USER_CREATEGROUP, Gbk("周末读书会") + kSep + "2" + kSep + Gbk("每周一本") + kSep + kSep, kAccount,
         1001);
  const Rows created = Read(Next(a->mainGot, fa, MSG_USER_CREATEGROUP));
  ASSERT_EQ(created.size(), 1u);
  ASSERT_EQ(created[0].size(), 5u);
  const std::string number = created[0][1];
  EXPECT_EQ(created[0][2], "周末读书会");
  EXPECT_EQ(state_->Groups().TypeOf(number, 2, 1001), 0);

  // Invite B and C.
  SendTo(a->main, MSG_USER_GROUPINVITE,
         "2?" + number + "?" + Gbk("张总") + "?" + kAccount + "?1003?" + kAccount + "?1004?", kAccount, 1001);
  const std::string invitation = "2?" + Gbk("周末读书会") + "?" + number + "?" + Gbk("张总");
  EXPECT_EQ(Next(b->mainGot, fb, MSG_USER_GROUPINVITE), invitation);
  EXPECT_EQ(Next(c->mainGot, fc, MSG_USER_GROUPINVITE), invitation);

  // B agrees: A hears it, B gets the group's data; C refuses: A hears it.
  const std::string agree = invitation + "?" + Gbk("李四") + "?1?" + Gbk("演示公司") + "?" + kAccount + "?1003?3?" +
                            Gbk("男") + "??";
  SendTo(b->main, MSG_USER_INVITEAGREE, agree, kAccount, 1003, kAccount, 1001);
  EXPECT_EQ(Next(a->mainGot, fa, MSG_USER_INVITEAGREE), agree);
  const std::string data = Next(b->mainGot, fb, MSG_USER_GROUPDATA);
  EXPECT_EQ(Read(data.substr(0, data.find(kRowSeparator)))[0][0], number);
  SendTo(c->main, MSG_USER_INVITEREFUSE, invitation + "?x?", kAccount, 1004, kAccount, 1001);
  Next(a->mainGot, fa, MSG_USER_INVITEREFUSE);
  EXPECT_EQ(state_->Groups().TypeOf(number, 2, 1003), 2);
  EXPECT_EQ(state_->Groups().TypeOf(number, 2, 1004), -1);

  // B posts: A gets it, C (no member) does not.
  SendTo(b->main, MSG_USER_GROUPCHATMSG, GroupChatBody(number, "2", "2026-12-15 09:00:00", "大家好", 0, ""), kAccount,
         1003);
  Next(a->mainGot, fa, MSG_USER_GROUPCHATMSG);

  // A makes B a manager; B may not change roles himself.
  const std::string role = "2" + kSep + number + kSep + "1" + kSep + kAccount + kSep + "1003" + kSep;
  SendTo(a->main, MSG_USER_GROUPOP2339, role, kAccount, 1001);
  EXPECT_EQ(Read(Next(a->mainGot, fa, MSG_USER_GROUPOP2339)), (Rows{{"1"}}));
  EXPECT_EQ(Next(b->mainGot, fb, MSG_USER_GROUPROLECHANGED), role);
  SendTo(b->main, MSG_USER_GROUPOP2339, role, kAccount, 1003);
  EXPECT_EQ(Read(Next(b->mainGot, fb, MSG_USER_GROUPOP2339)), (Rows{{"0"}}));

  // C joins later (a second invitation); B, now a manager, removes him.
  SendTo(a->main, MSG_USER_GROUPINVITE, "2?" + number + "?" + Gbk("张总") + "?" + kAccount + "?1004?", kAccount, 1001);
  Next(c->mainGot, fc, MSG_USER_GROUPINVITE);
  SendTo(c->main, MSG_USER_INVITEAGREE, invitation + "?c?1?x?" + kAccount + "?1004?4?x??", kAccount, 1004, kAccount,
         1001);
  Next(c->mainGot, fc, MSG_USER_GROUPDATA);
  EXPECT_EQ(Next(b->mainGot, fb, MSG_USER_GROUPJOINED2).substr(0, 2), "2?");
  SendTo(b->main, MSG_USER_GROUPREMOVEMEMBER, "2?" + number + "?1?" + kAccount + "?1004?", kAccount, 1003);
  EXPECT_EQ(Next(c->mainGot, fc, MSG_USER_GROUPREMOVEMEMBER), number + "?2");
  EXPECT_EQ(Next(a->mainGot, fa, MSG_USER_GROUPMEMBERREMOVED), "2?" + number + "?1?" + kAccount + "?1004");
  EXPECT_EQ(state_->Groups().TypeOf(number, 2, 1004), -1);

  // B may not dissolve; A does, and both hear it (A's copy is his answer).
  SendTo(b->main, MSG_USER_DISMISSGROUP, number + kSep + "2" + kSep, kAccount, 1003);
  EXPECT_EQ(Read(Next(b->mainGot, fb, MSG_USER_DISMISSGROUP)), (Rows{{"-1"}}));
  SendTo(a->main, MSG_USER_DISMISSGROUP, number + kSep + "2" + kSep, kAccount, 1001);
  const Rows answer = Read(Next(a->mainGot, fa, MSG_USER_DISMISSGROUP));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][0], number);
  EXPECT_EQ(Read(Next(b->mainGot, fb, MSG_USER_DISMISSGROUP))[0][2], "周末读书会");
  BookGroup gone;
  EXPECT_FALSE(state_->Groups().Find(number, 2, &gone));
}

TEST_F(GroupRequests, AnOfflineMemberGetsTheChangesOnceAtHisNextSignIn) {
  // 研发讨论组 (600001, kind 1): 1004 owns it; 1005 is a member, offline.
  std::unique_ptr<Client> a = SignIn("4", 1004, false);
  size_t fa = a->mainGot.Count();
  SendTo(a->main, MSG_USER_DISMISSGROUP, std::string("600001") + kSep + "1" + kSep, kAccount, 1004);
  Next(a->mainGot, fa, MSG_USER_DISMISSGROUP);
  std::vector<Reply> first = state_->TakeOffline(1005);
  ASSERT_FALSE(first.empty());
  const Rows records = Read(first[0].body);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][2], "54");
  EXPECT_EQ(records[0][3], "1004");
  // The text, from field 9 on, reads as one record once the replay closes it.
  std::string text;
  for (size_t i = 9; i < records[0].size(); ++i) text += (i > 9 ? kSep : "") + platform::text::Utf8ToGbk(records[0][i]);
  const Rows event = Read(text + kSep + kEnd);
  ASSERT_EQ(event.size(), 1u);
  EXPECT_EQ(event[0][0], "600001");
  EXPECT_EQ(event[0][1], "1");
  EXPECT_TRUE(Read(state_->TakeOffline(1005)[0].body).empty());
}

}  // namespace
