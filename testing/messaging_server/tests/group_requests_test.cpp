// Group requests between three clients signed in to the company server: A
// creates a group and invites B and C; B agrees, C refuses; B posts; A
// makes B a manager; C joins later and B removes him; A dissolves. Every
// step reaches each member concerned with the acting user as its sender,
// the group data and member changes too, as a real server sends them; a
// member who is offline gets the events with his next 2429, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/wire_text.h"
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

// The group data and member changes a client got, in order, each as its
// code and the member its header names: "code:id" (the account is the
// company's).
std::vector<std::string> ActedBy(PacketCollector& got) {
  std::vector<std::string> acted;
  for (const CollectedPacket& p : got.Got()) {
    if (p.code != MSG_USER_JOINACCEPTED && p.code != MSG_USER_GROUPDATA &&
        (p.code < MSG_USER_GROUPJOINED4 || p.code > MSG_USER_GROUPROLECHANGED))
      continue;
    EXPECT_EQ(p.fromAccount, kAccount) << p.code;
    acted.push_back(std::to_string(p.code) + ":" + std::to_string(p.fromUserId));
  }
  return acted;
}

// The group numbers of a login-time 2349 among got from from on.
std::vector<std::string> ListedGroups(PacketCollector& got, size_t from) {
  CollectedPacket list;
  EXPECT_TRUE(got.WaitForCode(MSG_USER_GROUPLIST, from, &list));
  std::vector<std::string> numbers;
  for (const auto& row : Read(list.body)) numbers.push_back(row[0]);
  return numbers;
}

// Fields each followed by the field separator.
std::string Separated(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += field + kSep;
  return text;
}

// Every group and membership the book holds: "group number", and "group
// number:person id:member type".
std::vector<std::string> Book(const msgserver::CompanyState& state) {
  std::vector<companydata::Group> groups;
  std::vector<companydata::GroupMember> members;
  state.Groups().Snapshot(&groups, &members);
  std::vector<std::string> book;
  for (const companydata::Group& g : groups) book.push_back(std::to_string(g.id));
  for (const companydata::GroupMember& m : members)
    book.push_back(std::to_string(m.groupId) + ":" + std::to_string(m.personId) + ":" + std::to_string(m.memberType));
  return book;
}

// The codes got from from on.
std::vector<int> CodesSince(PacketCollector& got, size_t from) {
  std::vector<int> codes;
  const std::vector<CollectedPacket> packets = got.Got();
  for (size_t i = from; i < packets.size(); ++i) codes.push_back(packets[i].code);
  return codes;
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

  // B may not dissolve (nothing changes, nobody is told); A does, and B
  // hears it. Neither gets an answer: a later request's answer on the same
  // link shows the dissolve was handled.
  SendTo(b->main, MSG_USER_DISMISSGROUP, number + kSep + "2" + kSep, kAccount, 1003);
  SendTo(b->main, MSG_USER_GROUPEDIT, kSep, kAccount, 1003);
  Next(b->mainGot, fb, MSG_USER_GROUPEDIT);
  BookGroup kept;
  EXPECT_TRUE(state_->Groups().Find(number, 2, &kept));
  SendTo(a->main, MSG_USER_DISMISSGROUP, number + kSep + "2" + kSep, kAccount, 1001);
  EXPECT_EQ(Read(Next(b->mainGot, fb, MSG_USER_DISMISSGROUP))[0][2], "周末读书会");
  SendTo(a->main, MSG_USER_GROUPEDIT, kSep, kAccount, 1001);
  Next(a->mainGot, fa, MSG_USER_GROUPEDIT);
  for (const CollectedPacket& p : a->mainGot.Got()) EXPECT_NE(p.code, MSG_USER_DISMISSGROUP);
  for (const CollectedPacket& p : b->mainGot.Got()) EXPECT_NE(Read(p.body), (Rows{{"-1"}}));
  BookGroup gone;
  EXPECT_FALSE(state_->Groups().Find(number, 2, &gone));
  // The member who acted: B removed C; B agreed, A changed his role, C
  // agreed; C agreed.
  EXPECT_EQ(ActedBy(a->mainGot), (std::vector<std::string>{"2354:1003"}));
  EXPECT_EQ(ActedBy(b->mainGot), (std::vector<std::string>{"2332:1003", "2355:1001", "2353:1004", "2354:1003"}));
  EXPECT_EQ(ActedBy(c->mainGot), (std::vector<std::string>{"2332:1004"}));
}

TEST_F(GroupRequests, AnOfflineMemberGetsTheChangesOnceAtHisNextSignIn) {
  // 研发讨论组 (600001, kind 1): 1004 owns it; 1005 is a member, offline.
  std::unique_ptr<Client> a = SignIn("4", 1004, false);
  size_t fa = a->mainGot.Count();
  SendTo(a->main, MSG_USER_DISMISSGROUP, std::string("600001") + kSep + "1" + kSep, kAccount, 1004);
  SendTo(a->main, MSG_USER_GROUPEDIT, kSep, kAccount, 1004);  // its answer: the dissolve was handled
  Next(a->mainGot, fa, MSG_USER_GROUPEDIT);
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
  // His next sign-in's list no longer has the group.
  std::vector<Reply> sets = {Reply(MSG_USER_GROUPLIST, "")};
  msgserver::ReplaceGroupSets(*state_, 1005, sets);
  EXPECT_TRUE(Read(sets[0].body).empty());
}

// 刘强 (1004) applies to 销售周会 (600002, kind 1): its owners (offline)
// and its manager 张伟 hear it; the first answer counts and is told to the
// members; a forged or late answer goes nowhere. His next sign-in lists the
// group.
// An application's note that holds a record end raw, followed by a record
// naming another sender, reaches the offline owner as one record: the
// applicant's, with the note whole.
TEST_F(GroupRequests, ARecordEndInAKeptNoteMakesNoRecordOfItsOwn) {
  std::unique_ptr<Client> applicant = SignIn("4", 1004, false);
  const std::string note = Gbk("我是刘强") + kEnd + "Ret2=" + kAccount + kSep + kAccount + kSep + "7" + kSep + "1002" +
                           kSep + kSep + "2024-03-03 09:09:09" + kSep + kSep + kSep + kSep + "FORGED";
  std::string apply;
  for (const std::string& field : {std::string("1"), Gbk("销售周会"), std::string("600002"), note, Gbk("刘强"),
                                   Gbk("男"), Gbk("演示公司"), std::string("4"), std::string("1"), std::string()})
    apply += field + kSep;
  size_t fa = applicant->mainGot.Count();
  SendTo(applicant->main, MSG_USER_JOINAPPLY, apply, kAccount, 1004, kAccount, 1001);
  EXPECT_EQ(Read(Next(applicant->mainGot, fa, MSG_USER_JOINAPPLY)), (Rows{{"0"}}));
  const std::vector<Reply> kept = state_->TakeOffline(1009);  // the owner, offline
  ASSERT_FALSE(kept.empty());
  const Rows records = Read(kept[0].body);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][2], "55");
  EXPECT_EQ(records[0][3], "1004");
  // The body from field 9 on, as the replay joins it: the note whole once
  // read back, then the applicant's own fields.
  std::string text;
  for (size_t i = 9; i < records[0].size(); ++i) text += (i > 9 ? kSep : "") + platform::text::Utf8ToGbk(records[0][i]);
  const std::string read = wire_text::ReadCarried(CString(text)).str();
  const size_t head = apply.find(Gbk("刘强"));
  EXPECT_EQ(read.substr(0, head + Gbk("刘强").size()), apply.substr(0, head + Gbk("刘强").size()));

  // A group whose name holds a record end and the start of a record: its
  // invitation reaches the offline invitee as one record, the inviter's.
  const std::string name = Gbk("读书会") + kEnd + "Ret2=" + kAccount;
  fa = applicant->mainGot.Count();
  SendTo(applicant->main, MSG_USER_CREATEGROUP, name + kSep + "2" + kSep + kSep + kSep, kAccount, 1004);
  const Rows created = Read(Next(applicant->mainGot, fa, MSG_USER_CREATEGROUP));
  ASSERT_EQ(created.size(), 1u);
  SendTo(applicant->main, MSG_USER_GROUPINVITE, "2?" + created[0][1] + "?" + Gbk("刘强") + "?" + kAccount + "?1009?",
         kAccount, 1004);
  RoundTrip(applicant->main, applicant->mainGot);
  const std::vector<Reply> invited = state_->TakeOffline(1009);
  ASSERT_FALSE(invited.empty());
  const Rows invitation = Read(invited[0].body);
  ASSERT_EQ(invitation.size(), 1u);
  EXPECT_EQ(invitation[0][2], "46");
  EXPECT_EQ(invitation[0][3], "1004");
}

TEST_F(GroupRequests, AnApplicationReachesTheManagersAndTheFirstAnswerCounts) {
  std::unique_ptr<Client> manager = SignIn("1", 1001, false);
  std::unique_ptr<Client> other = SignIn("3", 1003, false);
  std::unique_ptr<Client> applicant = SignIn("4", 1004, false);
  EXPECT_EQ(ListedGroups(applicant->mainGot, 0), (std::vector<std::string>{"600001"}));
  size_t fm = manager->mainGot.Count(), fa = applicant->mainGot.Count();
  // He names himself 王芳, with her fields: the managers hear his own, as
  // the directory has them.
  std::string apply;
  for (const std::string& field : {std::string("1"), Gbk("销售周会"), std::string("600002"), Gbk("我是刘强"),
                                   Gbk("王芳"), Gbk("女"), Gbk("演示公司"), std::string("2"), std::string("1"),
                                   Gbk("王芳的签名")})
    apply += field + kSep;
  SendTo(applicant->main, MSG_USER_JOINAPPLY, apply, kAccount, 1004, kAccount, 1001);
  EXPECT_EQ(Read(Next(applicant->mainGot, fa, MSG_USER_JOINAPPLY)), (Rows{{"0"}}));
  const Rows heard = Read("nCount=1|Ret1=" + Next(manager->mainGot, fm, MSG_USER_JOINREQUEST) + kEnd);
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0].size(), 10u);
  EXPECT_EQ(std::vector<std::string>(heard[0].begin(), heard[0].begin() + 8),
            (std::vector<std::string>{"1", "销售周会", "600002", "我是刘强", "刘强", "男", "华信科技有限公司", "4"}));
  EXPECT_EQ(heard[0][9], "");
  EXPECT_EQ(state_->QueuedMessages(1009), 1u);  // an owner, offline

  std::string answer;
  for (const std::string& field : {std::string("1"), Gbk("销售周会"), std::string("600002"), Gbk("刘强"),
                                   Gbk("张伟"), std::string("1"), Gbk("演示公司"), kAccount, std::string("1004"),
                                   std::string("4"), Gbk("男"), std::string()})
    answer += field + kSep;
  // Someone who is no manager of the group may not answer.
  SendTo(other->main, MSG_USER_JOINREQUESTAGREE, answer, kAccount, 1003, kAccount, 1004);
  SendTo(manager->main, MSG_USER_JOINREQUESTAGREE, answer, kAccount, 1001, kAccount, 1004);
  const std::string data = Next(applicant->mainGot, fa, MSG_USER_JOINACCEPTED);
  EXPECT_EQ(Read(data.substr(0, data.find(kRowSeparator)))[0][0], "600002");
  EXPECT_EQ(state_->Groups().TypeOf("600002", 1, 1004), 2);
  // The manager's later refusal goes nowhere; an edit reaches the new member.
  SendTo(manager->main, MSG_USER_JOINREQUESTREFUSE, answer, kAccount, 1001, kAccount, 1004);
  const std::string edit = std::string("600002") + kSep + "1" + kSep + Gbk("销售例会") + kSep + kSep + kSep;
  SendTo(manager->main, MSG_USER_GROUPEDIT, edit, kAccount, 1001);
  EXPECT_EQ(Read(Next(manager->mainGot, fm, MSG_USER_GROUPEDIT)), (Rows{{"1"}}));
  EXPECT_EQ(Next(applicant->mainGot, fa, MSG_USER_GROUPINFOCHANGED), edit);
  for (const CollectedPacket& p : applicant->mainGot.Got()) EXPECT_NE(p.code, MSG_USER_JOINREQUESTREFUSE);
  // The manager who accepted him, and who edited.
  EXPECT_EQ(ActedBy(applicant->mainGot), (std::vector<std::string>{"2331:1001", "2352:1001"}));

  // His next sign-in lists the group with its new name, and him in it.
  applicant.reset();
  std::unique_ptr<Client> again = SignIn("4", 1004, false);
  EXPECT_EQ(ListedGroups(again->mainGot, 0), (std::vector<std::string>{"600001", "600002"}));
  CollectedPacket list;
  ASSERT_TRUE(again->mainGot.WaitForCode(MSG_USER_GROUPLIST, 0, &list));
  EXPECT_EQ(Read(list.body)[1][2], "销售例会");
  CollectedPacket members;
  ASSERT_TRUE(again->mainGot.WaitForCode(MSG_USER_GROUPMEMBERLIST, 0, &members));
  bool listed = false;
  for (const auto& row : Read(members.body)) listed = listed || (row[1] == "1004" && row[7] == "600002" && row[6] == "2");
  EXPECT_TRUE(listed);
}

// 刘强 (1004) and 李娜 (1003) have no standing in 销售周会 (600002, kind 1:
// 张伟 1001 its manager, 1009 its owner, 1008 and 1010 members): none of
// their requests about someone's standing in it goes anywhere or changes
// anything, nor does an answer to an invitation that went to someone else.
// The invitation 张伟 sent 李娜 stays hers: her agreement then counts.
TEST_F(GroupRequests, RequestsWithoutTheStandingTheyNeedChangeNothing) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  const std::vector<std::string> book = Book(*state_);
  const size_t kept = state_->QueuedMessages(1008) + state_->QueuedMessages(1009) + state_->QueuedMessages(1010);
  size_t fz = zhang->mainGot.Count(), fl = li->mainGot.Count(), fq = liu->mainGot.Count();

  SendTo(zhang->main, MSG_USER_GROUPINVITE, "1?600002?" + Gbk("张伟") + "?" + kAccount + "?1003?", kAccount, 1001);
  const std::string invitation = "1?" + Gbk("销售周会") + "?600002?" + Gbk("张伟");
  EXPECT_EQ(Next(li->mainGot, fl, MSG_USER_GROUPINVITE), invitation);
  // An invitee's answer: the invitation, then his own fields.
  auto answer = [&](const char* name, const char* id) {
    return invitation + "?" + Gbk(name) + "?1?" + Gbk("华信科技") + "?" + kAccount + "?" + id + "?4?" + Gbk("男") + "??";
  };
  struct Case {
    const char* what;
    Client* from;
    WORD code;
    std::string body;
    LONG to;  // the receiver's id, -1 for none
  };
  const Case cases[] = {
      {"刘强 agrees to an invitation nobody sent him", liu.get(), MSG_USER_INVITEAGREE, answer("刘强", "1004"), 1001},
      {"刘强 agrees in 李娜's name", liu.get(), MSG_USER_INVITEAGREE, answer("李娜", "1003"), 1001},
      {"刘强 refuses an invitation nobody sent him", liu.get(), MSG_USER_INVITEREFUSE, answer("刘强", "1004"), 1001},
      {"刘强 makes 张伟 a plain member", liu.get(), MSG_USER_GROUPOP2339,
       Separated({"1", "600002", "2", kAccount, "1001"}), -1},
      {"李娜 makes 1008 a manager", li.get(), MSG_USER_GROUPOP2339, Separated({"1", "600002", "1", kAccount, "1008"}),
       -1},
      {"刘强 removes 1008", liu.get(), MSG_USER_GROUPREMOVEMEMBER, "1?600002?1?" + kAccount + "?1008?", -1},
      {"刘强 dissolves the group", liu.get(), MSG_USER_DISMISSGROUP, Separated({"600002", "1"}), -1},
      {"刘强 edits the group", liu.get(), MSG_USER_GROUPEDIT, Separated({"600002", "1", "x", "", ""}), -1},
      {"刘强 invites 李娜 into it", liu.get(), MSG_USER_GROUPINVITE, "1?600002?x?" + kAccount + "?1003?", -1},
      {"张伟 lets 刘强 in, who never applied", zhang.get(), MSG_USER_JOINREQUESTAGREE,
       Separated({"1", Gbk("销售周会"), "600002", Gbk("刘强"), Gbk("张伟"), "1", "x", kAccount, "1004", "4", "x", ""}),
       1004},
  };
  for (const Case& c : cases) SendTo(c.from->main, c.code, c.body, kAccount, c.from->id, kAccount, c.to);
  for (Client* client : {zhang.get(), li.get(), liu.get()}) RoundTrip(client->main, client->mainGot);
  EXPECT_EQ(Book(*state_), book);
  EXPECT_EQ(state_->QueuedMessages(1008) + state_->QueuedMessages(1009) + state_->QueuedMessages(1010), kept);
  EXPECT_EQ(CodesSince(li->mainGot, fl), (std::vector<int>{MSG_USER_GROUPOP2339, MSG_USER_SERVERLOOKUP}));
  EXPECT_EQ(CodesSince(liu->mainGot, fq),
            (std::vector<int>{MSG_USER_GROUPOP2339, MSG_USER_GROUPEDIT, MSG_USER_SERVERLOOKUP}));
  for (const CollectedPacket& p : liu->mainGot.Got()) {
    if (p.code == MSG_USER_GROUPOP2339 || p.code == MSG_USER_GROUPEDIT) {
      EXPECT_EQ(Read(p.body), (Rows{{"0"}}));
    }
  }

  // 李娜's own agreement: 张伟 hears it (and nothing before it), she gets
  // the group's data.
  const std::string hers = answer("李娜", "1003");
  SendTo(li->main, MSG_USER_INVITEAGREE, hers, kAccount, 1003, kAccount, 1001);
  EXPECT_EQ(Next(li->mainGot, fl, MSG_USER_GROUPDATA).substr(0, 7), "nCount=");
  CollectedPacket agreed;
  ASSERT_TRUE(zhang->mainGot.WaitForCode(MSG_USER_INVITEAGREE, fz, &agreed));
  EXPECT_EQ(agreed.body, hers);
  EXPECT_EQ(CodesSince(zhang->mainGot, fz),
            (std::vector<int>{MSG_USER_SERVERLOOKUP, MSG_USER_INVITEAGREE}));
  EXPECT_EQ(state_->Groups().TypeOf("600002", 1, 1003), 2);
  EXPECT_EQ(state_->Groups().TypeOf("600002", 1, 1004), -1);
}

// Topics go to the group's members only. 刘强 (1004) and 李娜 (1003) are
// no members of 销售周会 (600002), in which 张伟 (1001) is a manager; all
// three are in 研发讨论组 (600001). 刘强's start and end for 销售周会 reach
// nobody (he gets his own start answered). 张伟's start and end for
// 研发讨论组, naming 王芳, reach 李娜 and 刘强 from him, under his own name;
// his start for 销售周会 reaches neither.
TEST_F(GroupRequests, TopicsReachOnlyTheGroupsMembersUnderTheSendersName) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  size_t fz = zhang->mainGot.Count(), fl = li->mainGot.Count(), fq = liu->mainGot.Count();
  auto table = [](const std::vector<std::string>& fields) { return "nCount=1|Ret1=" + Separated(fields) + kEnd; };
  const std::string start600002 = table({"", "", "1", Gbk("季度目标"), Gbk("王芳"), "600002", "", "x"});
  const std::string end600002 = table({"77", "1", Gbk("季度目标"), Gbk("黄涛"), "600002", "2026-12-16 10:00:00"});

  SendTo(liu->main, MSG_USER_TOPICSTART, start600002, kAccount, 1004);
  const Rows own = Read(Next(liu->mainGot, fq, MSG_USER_TOPICSTART));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_FALSE(own[0][1].empty());  // the topic's id
  SendTo(liu->main, MSG_USER_TOPICEND, end600002, kAccount, 1004);
  SendTo(zhang->main, MSG_USER_TOPICSTART, start600002, kAccount, 1001);
  Next(zhang->mainGot, fz, MSG_USER_TOPICSTART);

  SendTo(zhang->main, MSG_USER_TOPICSTART, table({"", "", "1", Gbk("发布计划"), Gbk("王芳"), "600001", "", "y"}),
         kAccount, 1001);
  EXPECT_EQ(Read(Next(zhang->mainGot, fz, MSG_USER_TOPICSTART))[0][4], "张伟");
  SendTo(zhang->main, MSG_USER_TOPICEND,
         table({"88", "1", Gbk("发布计划"), Gbk("王芳"), "600001", "2026-12-16 11:00:00"}), kAccount, 1001);
  for (Client* member : {li.get(), liu.get()}) {
    size_t& from = member == li.get() ? fl : fq;
    CollectedPacket started;
    ASSERT_TRUE(member->mainGot.WaitForCode(MSG_USER_TOPICSTART, from, &started));
    EXPECT_EQ(started.fromUserId, 1001);
    const Rows start = Read(started.body);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0][3], "发布计划");
    EXPECT_EQ(start[0][4], "张伟");
    EXPECT_EQ(start[0][5], "600001");
    CollectedPacket ended;
    ASSERT_TRUE(member->mainGot.WaitForCode(MSG_USER_TOPICEND, from, &ended));
    EXPECT_EQ(ended.fromUserId, 1001);
    EXPECT_EQ(Read(ended.body), (Rows{{"88", "1", "发布计划", "张伟", "600001", "2026-12-16 11:00:00"}}));
    RoundTrip(member->main, member->mainGot);
  }
  // 600001's start and end are the only topic packets 李娜 got; 刘强 got
  // his own answer besides.
  auto topics = [](PacketCollector& got, size_t from) {
    std::vector<int> codes;
    for (int code : CodesSince(got, from))
      if (code == MSG_USER_TOPICSTART || code == MSG_USER_TOPICEND) codes.push_back(code);
    return codes;
  };
  EXPECT_EQ(topics(li->mainGot, fl), (std::vector<int>{MSG_USER_TOPICSTART, MSG_USER_TOPICEND}));
  EXPECT_EQ(topics(liu->mainGot, fq), (std::vector<int>{MSG_USER_TOPICSTART, MSG_USER_TOPICEND}));
}

// An invitation holds while its sender may invite: 李娜, a manager of 刘强's
// new group, invites 张伟 and is made a plain member again; 张伟's
// agreement then goes nowhere.
TEST_F(GroupRequests, AnInvitationLapsesWithItsSendersRole) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  size_t fz = zhang->mainGot.Count(), fl = li->mainGot.Count(), fq = liu->mainGot.Count();
  SendTo(liu->main, MSG_USER_CREATEGROUP, Separated({Gbk("读书会"), "1", "", ""}), kAccount, 1004);
  const std::string number = Read(Next(liu->mainGot, fq, MSG_USER_CREATEGROUP))[0][1];
  const std::string invitation = "1?" + Gbk("读书会") + "?" + number + "?";
  SendTo(liu->main, MSG_USER_GROUPINVITE, "1?" + number + "?" + Gbk("刘强") + "?" + kAccount + "?1003?", kAccount, 1004);
  Next(li->mainGot, fl, MSG_USER_GROUPINVITE);
  SendTo(li->main, MSG_USER_INVITEAGREE, invitation + Gbk("刘强") + "?l?1?c?" + kAccount + "?1003?3?f??", kAccount, 1003,
         kAccount, 1004);
  Next(li->mainGot, fl, MSG_USER_GROUPDATA);
  for (const char* type : {"1", "2"}) {
    if (std::string(type) == "2") {
      SendTo(li->main, MSG_USER_GROUPINVITE, "1?" + number + "?" + Gbk("李娜") + "?" + kAccount + "?1001?", kAccount,
             1003);
      Next(zhang->mainGot, fz, MSG_USER_GROUPINVITE);
    }
    SendTo(liu->main, MSG_USER_GROUPOP2339, Separated({"1", number, type, kAccount, "1003"}), kAccount, 1004);
    EXPECT_EQ(Read(Next(liu->mainGot, fq, MSG_USER_GROUPOP2339)), (Rows{{"1"}}));
  }
  SendTo(zhang->main, MSG_USER_INVITEAGREE, invitation + Gbk("李娜") + "?z?1?c?" + kAccount + "?1001?1?m??", kAccount,
         1001, kAccount, 1003);
  RoundTrip(zhang->main, zhang->mainGot);
  EXPECT_EQ(state_->Groups().TypeOf(number, 1, 1001), -1);
  for (const CollectedPacket& p : zhang->mainGot.Got()) EXPECT_NE(p.code, MSG_USER_GROUPDATA);
}

// Accounts and rights are read and changed by an administrator (right 100)
// of the person's own company only: 李娜 holds no right 100, 马超 holds it
// in 东方物流. Neither stops 刘强's account, reads or changes his rights.
TEST_F(GroupRequests, OnlyAnAdministratorOfThePersonsCompanyChangesAccountsAndRights) {
  state_->ChangeData([](companydata::CompanyData& data) {
    companydata::Account admin;
    admin.boss = "80002";
    admin.suffix = "#1000";
    admin.employeeNo = "1";
    admin.password = "demo";
    admin.answer = "ok";
    admin.rights = "100,";
    data.accounts.push_back(admin);
  });
  std::unique_ptr<Client> li = SignIn("3", 1003, false);
  std::unique_ptr<Client> ma = SignIn("1", 2001, false, "1", "80002#1000");
  for (auto [client, account] : {std::pair<Client*, std::string>{li.get(), kAccount}, {ma.get(), "80002#1000"}}) {
    size_t from = client->mainGot.Count();
    SendTo(client->main, MSG_USER_SETACCOUNTSTATE, "-2", account, client->id, kAccount, 1004);
    EXPECT_EQ(Read(Next(client->mainGot, from, MSG_USER_SETACCOUNTSTATE)), (Rows{{"-1"}})) << account;
    SendTo(client->main, MSG_USER_GETUSERLIMIT, "1", account, client->id, kAccount, 1004);
    EXPECT_TRUE(Read(Next(client->mainGot, from, MSG_USER_GETUSERLIMIT)).empty()) << account;
    SendTo(client->main, MSG_USER_SETUSERLIMIT, "100,901,", account, client->id, kAccount, 1004);
    EXPECT_EQ(Read(Next(client->mainGot, from, MSG_USER_SETUSERLIMIT)), (Rows{{"-1"}})) << account;
  }
  EXPECT_FALSE(state_->Data().FindPerson(1004)->stopped);
  const std::vector<companydata::Account>& accounts = state_->Data().accounts;
  const auto liu = std::find_if(accounts.begin(), accounts.end(), [](const companydata::Account& a) {
    return a.boss == "80001" && a.employeeNo == "4";
  });
  ASSERT_NE(liu, accounts.end());
  EXPECT_EQ(liu->rights, "");
}

}  // namespace

// 查找群 finds the groups the server holds now: one made during the run by
// part of its name, its whole name and its number; a renamed one by its
// new name only; a dissolved one no more. The loaded groups stay found.
TEST_F(GroupRequests, TheGroupSearchFindsTheGroupsTheServerHoldsNow) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004);
  size_t fz = zhang->mainGot.Count();
  // The numbers of the groups 刘强's search of keyword answers.
  auto found = [&](const std::string& keyword) {
    const size_t from = liu->secondGot.Count();
    SendTo(liu->second, MSG_USER_SEARCH, Gbk(keyword.c_str()) + kSep + "1" + kSep, kAccount, 1004);
    CollectedPacket answer;
    EXPECT_TRUE(liu->secondGot.WaitForCode(MSG_USER_SEARCHRESULT, from, &answer)) << keyword;
    const std::string head = "0" + kSep + "1" + kSep;
    EXPECT_EQ(answer.body.substr(0, head.size()), head);
    std::vector<std::string> numbers;
    for (const auto& row : Read(answer.body.substr(std::min(head.size(), answer.body.size()))))
      numbers.push_back(row.empty() ? "" : row[0]);
    return numbers;
  };
  SendTo(zhang->main, MSG_USER_CREATEGROUP, Separated({Gbk("新项目组"), "1", "", ""}), kAccount, 1001);
  const std::string number = Read(Next(zhang->mainGot, fz, MSG_USER_CREATEGROUP))[0][1];
  using Found = std::vector<std::string>;
  const struct {
    std::string keyword;
    Found numbers;
  } made[] = {{"新项目", {number}}, {"新项目组", {number}}, {number, {number}}, {"研发", {"600001"}},
              {"销售", {"600002"}}, {"攻关", {}}};
  for (const auto& search : made) EXPECT_EQ(found(search.keyword), search.numbers) << search.keyword;

  SendTo(zhang->main, MSG_USER_GROUPEDIT, Separated({number, "1", Gbk("攻关组"), "", ""}), kAccount, 1001);
  EXPECT_EQ(Read(Next(zhang->mainGot, fz, MSG_USER_GROUPEDIT)), (Rows{{"1"}}));
  EXPECT_EQ(found("攻关"), Found{number});
  EXPECT_EQ(found("新项目"), Found{});

  SendTo(zhang->main, MSG_USER_DISMISSGROUP, Separated({number, "1"}), kAccount, 1001);
  RoundTrip(zhang->main, zhang->mainGot);
  EXPECT_EQ(found(number), Found{});
  EXPECT_EQ(found("攻关"), Found{});
}
