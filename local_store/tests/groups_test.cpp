// Groups, members and friends on a real keyed per-user database.
#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

// Starts each test with two companies and three persons chosen for their gaps: B1 has no short
// name, Bob has no state, and Cy has the socket number -1. The tests use these to check fallbacks,
// sorting and filters.
class GroupsTest : public PersonStoreTest {
 protected:
  // The base class must run first, since it opens the store that Exec writes to.
  void SetUp() override {
    PersonStoreTest::SetUp();
    // Company B1 (short name is the two-apostrophe default), B2 "Two".
    // Persons 1 Ann and 2 Bob of B1 and 3 Cy of B2, each with an account.
    Exec("INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC) VALUES (1, 'B1', 'One Co');"
         "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, DWJC) VALUES (2, 'B2', 'Two Co', 'Two');"
         "INSERT INTO YGJBXX (ID, SSBOSSh, YGXM, YGXB, ZXZT, SOCKETID) VALUES "
         "(1, 'B1', 'Ann', 'f', 1, 0), (2, 'B1', 'Bob_x', 'm', NULL, 0), (3, 'B2', 'Cy', 'm', 3, -1);"
         "INSERT INTO YGDLZHB (YGID, SSBOSSH, YGZH) VALUES (1, 'B1', 'a1'), (2, 'B1', 'b2'), "
         "(3, 'B2', 'c3');");
  }
};

// Follows one group from its making to its deletion. Each step builds on the rows left by the one
// before, so a step put in or moved changes the counts further down.
TEST_F(GroupsTest, GroupLifeCycle) {
  // 0 LMID, 1 LMH, 2 LMMC, 3 LWBBZ, 4 creator's enterprise, 5 creator, 6 LMJJ
  ASSERT_EQ(0, Run(store_, SO_AddAGroup, {"70", "G70", "Ann's group", "1", "B1", "1", "intro"}));
  // The new group is found through its creator, so SO_AddAGroup stores a member row for him as
  // well as the group.
  EXPECT_EQ(Table({{"Ann's group", "70", "G70", "", "1"}}), Query(SO_GetGroupInfo, {"1", "B1"}));
  EXPECT_EQ(Table({{"G70", "Ann's group", "Ann", "intro", ""}}),
            Query(SO_GetSureGroupInfo, {"1", "G70"}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetCreateGroupNum, {"1", "1"}));
  // The creator's member type is 0; department members get 2.
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetMemberTypeInGroup, {"B1", "1", "G70", "1"}));

  // Department members (type 2) from argument 5 on; five arguments add none.
  ASSERT_EQ(0, Run(store_, SO_AddDepartGroup, {"70", "G70", "dept", "1", "B1"}));
  ASSERT_EQ(0, Run(store_, SO_AddDepartGroup, {"70", "G70", "dept", "1", "B1", "2"}));
  // Of the two department calls the first, with five arguments, succeeded without adding anyone;
  // the second added person 2. Person 1 is here from the making of the group.
  EXPECT_EQ(Table({{"B1", "1"}, {"B1", "2"}}), Query(SO_GetGroupMemberBU, {"G70", "1"}));

  // A member added locally has no LMID: listed by number and kind, not by id.
  EXPECT_EQ(0, Run(store_, SO_AddLocalGroupPerson,
                   {"G70", "1", "cy", "B2", "3", "4", "2", "Cy"}));
  // A member who is already in the group is refused with -1, and no second row is made.
  EXPECT_EQ(-1, Run(store_, SO_AddLocalGroupPerson,
                    {"G70", "1", "cy", "B2", "3", "4", "2", "Cy"}));
  EXPECT_EQ(Table({{"2"}}), Sql(store_, "SELECT ZXZT FROM YGJBXX WHERE ID = 3"));  // state only
  EXPECT_TRUE(Query(SO_GetGroupInfo, {"3", "B2"}).empty());
  EXPECT_EQ(Table({{"4"}}), Query(SO_GetGroupMemberType, {"B2", "3", "G70", "1"}));
  // The same query found the type of the creator, whose row has the group's id;
  // SO_GetGroupMemberType above goes by number and kind and therefore finds Cy too.
  EXPECT_TRUE(Query(SO_GetMemberTypeInGroup, {"B2", "3", "G70", "1"}).empty());
  // Sorted by state; the company label falls back to the name.
  const Table members = Query(SO_GetSureGroupPersonInfo, {"G70", "1"});
  ASSERT_EQ(3u, members.size());
  // Bob has no state and so comes before Ann with 1 and Cy with 2. The short name of B1 is the
  // two-apostrophe default, which counts as none, so the label is "One Co"; B2 has a short name,
  // hence "Two" in the last row.
  EXPECT_EQ((std::vector<std::string>{"2", "Bob_x", "m", "b2", "One Co", "2", "B1", "", "", "0"}),
            members[0]);
  EXPECT_EQ("Two", members[2][4]);
  // A person not yet stored gets a record.
  EXPECT_EQ(0, Run(store_, SO_AddLocalGroupPerson,
                   {"G70", "1", "new", "B9", "9", "4", "1", "Newcomer"}));
  EXPECT_EQ(Table({{"Newcomer", "1"}}), Sql(store_, "SELECT YGXM, ZXZT FROM YGJBXX WHERE ID = 9"));

  // The 4 is the number of members: Ann, Bob, Cy and the newcomer.
  EXPECT_EQ(Table({{"Ann's group", "intro", "G70", "4", "3", ""}}),
            Query(SO_GetDispGroupInfo, {"G70", "1"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateGroupManage, {"1", "2", "G70", "1", "B1"}));
  EXPECT_EQ(Table({{"1", "B1"}}), Query(SO_GetGroupManagerInfo, {"G70", "1"}));
  ASSERT_EQ(0, Run(store_, SO_ModifyLocalGroupInfo, {"Renamed", "i2", "note", "G70", "1"}));
  EXPECT_EQ(Table({{"Renamed", ""}}), Query(SO_GetGroupName, {"G70", "1"}));
  EXPECT_EQ(Table({{"G70", "Renamed", "1"}}), Query(SO_GetChatGroupInfo, {"x", "1", "G70"}));
  EXPECT_EQ(Table({{"Renamed"}, {"Bob_x"}}), Query(SO_GetGNUN, {"G70", "1", "B1", "2"}));
  // With an unknown group the person's row comes first. A caller must not take the first row for
  // the group's name without looking at the number of rows.
  EXPECT_EQ(Table({{"Bob_x"}}), Query(SO_GetGNUN, {"NONE", "1", "B1", "2"}));
  EXPECT_EQ(Table({{"G70", "1"}}), Query(SO_GetAllGroupFromOneUser, {"2", "B1"}));

  ASSERT_EQ(0, Run(store_, SO_DeleteAMemberFromGroup, {"G70", "1", "B9", "9"}));
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM LMCB"));
  // Removes the three remaining members together with the group, so both tables end up empty.
  ASSERT_EQ(0, Run(store_, SO_DeleteFromGroup, {"G70", "1"}));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM LMCB"));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM LMB"));
}

// One announcement can fill four tables: company, person, account and member. Each record is added
// if it is missing and left alone if it is known.
TEST_F(GroupsTest, ServerAnnouncedMemberStoresWhatIsMissing) {
  // 0 LMH, 1 LWBBZ, 2 enterprise, 3 id, 4 type, 5 name, 6 gender, 7 number,
  // 8 company name, 9 group name. The group is not stored yet.
  const std::vector<CString> args = {"G80", "1", "B5", "50", "2", "Eve", "f", "e50",
                                     "Five Co", "Group 80"};
  EXPECT_EQ(0, Run(store_, SO_ReceAddMemberMsg, args));
  // A repeated announcement is refused because the member exists, and what the first one stored
  // stays.
  EXPECT_EQ(-1, Run(store_, SO_ReceAddMemberMsg, args));
  EXPECT_EQ(Table({{"B5", "Five Co"}}), Sql(store_, "SELECT BOSSH, DWMC FROM DWJBXXB WHERE BOSSH = 'B5'"));
  EXPECT_EQ(Table({{"Eve", "e50"}}),
            Sql(store_, "SELECT p.YGXM, a.YGZH FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID "
                        "WHERE p.ID = 50"));
  EXPECT_EQ(Table({{"B5", "50", "2", "Group 80"}}),
            Sql(store_, "SELECT BOSSH, YGID, CYLX, LMBZMC FROM LMCB"));
  // No group row is made for the announced group. Its name is kept in LMBZMC of the member row
  // until the group itself is stored.
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM LMB"));
  // A known person and company: only the member row.
  EXPECT_EQ(0, Run(store_, SO_ReceAddMemberMsg,
                   {"G80", "1", "B1", "1", "2", "x", "x", "x", "x", "Group 80"}));
  // The name "x" from the announcement did not replace the stored one.
  EXPECT_EQ(Table({{"Ann"}}), Sql(store_, "SELECT YGXM FROM YGJBXX WHERE ID = 1"));
  EXPECT_EQ(2, Count("SELECT COUNT(*) FROM LMCB"));
}

// A key list is one argument that holds many persons as enterprise?person, parted by commas. It
// has to be taken apart before its values can be bound, so both the reading and the deleting
// command must refuse a list that does not parse.
TEST_F(GroupsTest, KeyListsAreParsedAndBound) {
  Exec("INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ) VALUES (90, 'G', 'G90', 1);");
  for (int id : {1, 2, 3}) {
    const std::string boss = id == 3 ? "B2" : "B1";
    const std::string person = std::to_string(id);
    ASSERT_EQ(0, Run(store_, SO_AddLocalGroupPerson,
                     {"G90", "1", "m", boss.c_str(), person.c_str(), "2", "1", "n"}));
  }
  // Blanks and apostrophes around a key are accepted. B7?4 is well formed but matches nobody, so
  // it just adds no row; Bob is a member but is not asked for.
  EXPECT_EQ(Table({{"2", "Ann", "f", "a1", "One Co", "1", "B1"}, {"2", "Cy", "m", "c3", "Two Co", "3", "B2"}}),
            Query(SO_GetAddToGroupPerson, {"B1?1, 'B2?3', B7?4"}));
  // These fail through text after the number, a missing half, a number that is none, an empty list
  // or an empty item. One bad key refuses the whole list, even beside good ones.
  for (const char* hostile : {"B1?1') OR ('1'='1", "B1?1 OR 1=1", "B1", "?1", "B1?x", "",
                              "B1?1,,B1?2"}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(-1, Run(store_, SO_GetAddToGroupPerson, {hostile}));
    EXPECT_EQ(-1, Run(store_, SO_DeleteLocalGroupPerson, {hostile, "G90", "1"}));
  }
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM LMCB"));

  // A list longer than SQLite binds in one statement.
  std::string keys;
  // 1500 keys that match nobody stand before the two real ones, so the command must work through
  // the list to its very end to delete Ann and Cy.
  for (int i = 0; i < 1500; ++i) keys += "B1?" + std::to_string(1000 + i) + ",";
  keys += "B1?1,B2?3";
  ASSERT_EQ(0, Run(store_, SO_DeleteLocalGroupPerson, {keys.c_str(), "G90", "1"}));
  EXPECT_EQ(Table({{"2"}}), Sql(store_, "SELECT YGID FROM LMCB"));
}

TEST_F(GroupsTest, SearchesMatchLiterallyAndSkipDisabledGroups) {
  // Group 3 is disabled by its QYZT of -1 and carries "team_old" as its number, so it would turn
  // up in several searches if the filter were lost.
  Exec("INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ, QYZT) VALUES "
       "(1, 'team_a', 'T1', 1, 0), (2, 'teamXa', 'T2', 1, 0), (3, 'gone', 'team_old', 1, -1),"
       "(4, '50% club', 'T4', 1, 0);");
  // As a wildcard the underscore would also match the "mX" of teamXa and give 2.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetGroupCountByKeyword, {"m_"}));
  EXPECT_EQ(Table({{"1", "team_a", "T1", "1"}}), Query(SO_GetGroupInfoByKeyword, {"m_", "10", "0"}));
  // Taken as a wildcard, "%" would match all three enabled groups; as a plain character it is
  // found in "50% club" alone.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetGroupCountByKeyword, {"%"}));
  EXPECT_EQ(Table({{"3"}}), Query(SO_GetGroupCountByKeyword, {"T"}));
  // Three groups match. With a size of 2 the last argument acts as a page number from 0: page 1
  // skips the first two and holds just the third.
  EXPECT_EQ(Table({{"4", "50% club", "T4", "1"}}), Query(SO_GetGroupInfoByKeyword, {"T", "2", "1"}));

  // Friends: Ann and Cy; Bob is not a friend.
  ASSERT_EQ(0, Run(store_, SO_UpdateFriendTable, {"my_ann", "1", "5", "B1"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateFriendTable, {"cy", "3", "5", "B2"}));
  // The match is in the friend's remark, my_ann. The name Bob_x has an underscore as well but does
  // not count, as he is no friend.
  EXPECT_EQ(Table({{"1"}}), Query(SO_GetFriendCntByKeyword, {"_"}));
  EXPECT_EQ(Table({{"Ann", "a1", "One Co", "1", "B1"}}),
            Query(SO_GetFriendInfoByKeyword, {"_", "10", "0"}));
  EXPECT_EQ(Table({{"0"}}), Query(SO_GetFriendCntByKeyword, {"Bob"}));  // a match, not a friend
  // An empty keyword matches every friend, here Ann and Cy.
  EXPECT_EQ(Table({{"2"}}), Query(SO_GetFriendCntByKeyword, {""}));
  EXPECT_EQ(1u, Query(SO_GetFriendInfoByKeyword, {"", "1", "1"}).size());
}

TEST_F(GroupsTest, FriendsAndCandidates) {
  Exec("INSERT INTO YGHYFZB (YGHYFZID, YGHYFZMC) VALUES (5, 'mates');");
  ASSERT_EQ(0, Run(store_, SO_UpdateFriendTable, {"remark", "2", "5", "B1"}));
  EXPECT_EQ(Table({{"5", "mates"}}), Query(SO_GetEmployeeFriendGroupInfo, {}));
  EXPECT_EQ(Table({{"m", "2", "Bob_x", "", "One Co", "B1", "b2", "5"}}),
            Query(SO_GetEmployeeFriendInfo, {}));
  EXPECT_EQ(Table({{"2", "Bob_x", "0", "m", "b2", "One Co", "B1"}}), Query(SO_GetGroupFriend, {}));
  EXPECT_EQ(Table({{"1"}}), Query(SO_CheckPersonFriend, {"2", "B1"}));
  ASSERT_EQ(0, Run(store_, SO_DeleteFriend, {"2", "B1"}));
  // The check answers with a row holding 0, not with an empty result, so callers must read the
  // value.
  EXPECT_EQ(Table({{"0"}}), Query(SO_CheckPersonFriend, {"2", "B1"}));

  // Colleagues of B1 other than 1, active, by name; label from the name.
  EXPECT_EQ(Table({{"2", "Bob_x", "0", "m", "b2", "One Co", "B1"}}),
            Query(SO_GetGroupZzzj, {"B1", "1"}));
  EXPECT_TRUE(Query(SO_GetGroupZzzj, {"B2", "0"}).empty());  // Cy is not confirmed (-1)
  // Sets the state, signature and logo, and also turns the socket number from -1 to 0. That last
  // change is what lets Cy appear among the candidates below. The apostrophe in the signature must
  // come through unchanged.
  ASSERT_EQ(0, Run(store_, SO_UpdateAddFriendInfo, {"3", "1", "sig'n", "logo"}));
  EXPECT_EQ(Table({{"1", "sig'n", "logo", "0"}}),
            Sql(store_, "SELECT ZXZT, YGGXQM, LOGO, SOCKETID FROM YGJBXX WHERE ID = 3"));
  EXPECT_EQ(1u, Query(SO_GetGroupZzzj, {"B2", "0"}).size());
}

}  // namespace
}  // namespace store_test
