// Groups with their members, friends and friend groups (tnkPerson.db).
//
// A group is named by (LMH, LWBBZ), in a few commands by LMID; member rows
// written by SO_AddLocalGroupPerson and SO_ReceAddMemberMsg carry no LMID.
// A member key is "enterprise number?person id"; key lists are parsed by
// ParseMemberKeys and held in a temporary table, so every key is bound.
#include "local_store/bound_list.h"
#include "local_store/command_table.h"

namespace local_store {

namespace {

// The company's short name, or its name when the short name is empty or the
// two-apostrophe default text.
const char* const kCompanyLabel =
    "CASE WHEN d.DWJC IS NULL OR d.DWJC = '' OR d.DWJC = '''''' THEN d.DWMC ELSE d.DWJC END";
// A NULL or empty state reads as the integer 0, and other values pass through unchanged. The
// fragment names its column through p, so a query that splices it in must alias YGJBXX as p.
const char* const kStateOrZero =
    "CASE WHEN p.ZXZT IS NULL OR p.ZXZT = '' THEN 0 ELSE p.ZXZT END";

// Friend search matches: (person id, enterprise number) pairs by name,
// employee number or remark name.
const char* const kFriendMatches =
    "(SELECT ID AS MID, SSBOSSh AS MBOSSH FROM YGJBXX WHERE YGXM LIKE ? ESCAPE '\\' "
    "UNION SELECT YGID, SSBOSSH FROM YGDLZHB WHERE YGZH LIKE ? ESCAPE '\\' "
    "UNION SELECT HYYGID, bossh FROM YGHYXXB WHERE QYZT = 0 AND HYBZMC LIKE ? ESCAPE '\\') m";

// Shared by the group search page and its count, so both select the same rows; the caller puts the
// column list in front. The parentheses matter: AND binds tighter than OR, so without them a match
// on LMH would also bring in groups whose QYZT is not 0. Both placeholders take the same keyword.
const char* const kGroupSearch =
    " FROM LMB WHERE QYZT = 0 AND (LMMC LIKE ? ESCAPE '\\' OR LMH LIKE ? ESCAPE '\\')";

}  // namespace

// Builds the table that ties each command id to fixed SQL or, through Custom, to a Dorvane method
// that must check or loop first. Parameters are listed in the order of the placeholders, and the
// number in each is the argument's index, so the two orders may differ. In
// SO_GetGroupInfoByKeyword argument 1 is the page size and argument 2 a page number counted from
// zero: 20 and 3 give LIMIT 20 OFFSET 60. Changing a statement's placeholders means changing its
// list too.
std::vector<Command> StoreCommands::Groups() {
  // A std::string, because the queries below join it to string literals with +, which two plain
  // character pointers do not allow. Its text refers to d, so the query using it must alias
  // DWJBXXB as d.
  const std::string label = kCompanyLabel;
  const std::string state = kStateOrZero;
  // Some entries depend on column positions or join keys. ORDER BY 8 in SO_GetSureGroupPersonInfo
  // means ZXZT, the eighth selected column, so adding a column before it changes the sort. In
  // SO_GetDispGroupInfo the left join keeps members without a person in state 1, 2 or 3: COUNT(*)
  // counts them, COUNT(p.ID) skips their NULL. SO_GetMemberTypeInGroup matches on LMID and so
  // passes over member rows without one, while SO_GetGroupMemberType matches on LMH and LWBBZ and
  // finds them.
  return {
      // Group writes.
      Write(SO_AddAGroup,
            {{"INSERT INTO LMB (LMID, LMMC, LMH, LWBBZ, LMJJ) VALUES (?, ?, ?, ?, ?)",
              {Text(0), Text(2), Text(1), Text(3), Text(6)}},
             {"INSERT INTO LMCB (YGID, BOSSH, LMID, CYLX, LMBZMC, LMH, LWBBZ) "
              "VALUES (?, ?, ?, 0, ?, ?, ?)",
              {Text(5), Text(4), Text(0), Text(2), Text(1), Text(3)}}}),
      Custom(SO_AddDepartGroup, &Dorvane::AddDepartGroup),
      Write(SO_ModifyLocalGroupInfo,
            "UPDATE LMB SET LMMC = ?, LMJJ = ?, BZ = ? WHERE LMH = ? AND LWBBZ = ?",
            {Text(0), Text(1), Text(2), Text(3), Text(4)}),
      Write(SO_UpdateGroupManage,
            "UPDATE LMCB SET CYLX = ? WHERE YGID = ? AND LMH = ? AND LWBBZ = ? AND BOSSH = ?",
            {Text(0), Text(1), Text(2), Text(3), Text(4)}),
      Write(SO_DeleteAMemberFromGroup,
            "DELETE FROM LMCB WHERE LMH = ? AND LWBBZ = ? AND BOSSH = ? AND YGID = ?",
            {Text(0), Text(1), Text(2), Text(3)}),
      Custom(SO_DeleteLocalGroupPerson, &Dorvane::DeleteLocalGroupPerson),
      Write(SO_DeleteFromGroup, {{"DELETE FROM LMCB WHERE LMH = ? AND LWBBZ = ?", {Text(0), Text(1)}},
                                 {"DELETE FROM LMB WHERE LMH = ? AND LWBBZ = ?", {Text(0), Text(1)}}}),
      Custom(SO_AddLocalGroupPerson, &Dorvane::AddLocalGroupPerson),
      Custom(SO_ReceAddMemberMsg, &Dorvane::ReceAddMemberMsg),

      // Group lookups.
      Query(SO_GetGroupInfo,
            "SELECT LMMC, LMID, LMH, LOGO, LWBBZ FROM LMB WHERE QYZT = 0 AND LMID IN "
            "(SELECT LMID FROM LMCB WHERE YGID = ? AND BOSSH = ?)",
            {Text(0), Text(1)}),
      Query(SO_GetAllGroupFromOneUser, "SELECT LMH, LWBBZ FROM LMCB WHERE YGID = ? AND BOSSH = ?",
            {Text(0), Text(1)}),
      Query(SO_GetGroupName, "SELECT LMMC, LOGO FROM LMB WHERE LMH = ? AND LWBBZ = ? AND QYZT = 0",
            {Text(0), Text(1)}),
      Query(SO_GetChatGroupInfo,
            "SELECT LMH, LMMC, LWBBZ FROM LMB WHERE LWBBZ = ? AND LMH = ? AND QYZT = 0",
            {Text(1), Text(2)}),
      Query(SO_GetGNUN,
            "SELECT LMMC FROM LMB WHERE LMH = ? AND LWBBZ = ? AND QYZT = 0 "
            "UNION ALL SELECT YGXM FROM YGJBXX WHERE SSBOSSh = ? AND ID = ?",
            {Text(0), Text(1), Text(2), Text(3)}),
      Query(SO_GetSureGroupInfo,
            "SELECT g.LMH, g.LMMC, p.YGXM, g.LMJJ, g.BZ FROM LMB g "
            "JOIN LMCB c ON c.LMH = g.LMH AND c.LWBBZ = g.LWBBZ AND c.CYLX = 0 "
            "JOIN YGJBXX p ON p.ID = c.YGID AND p.SSBOSSh = c.BOSSH "
            "WHERE g.LWBBZ = ? AND g.LMH = ? AND g.QYZT = 0",
            {Text(0), Text(1)}),
      Query(SO_GetDispGroupInfo,
            "SELECT g.LMMC, g.LMJJ, g.LMH, "
            "(SELECT COUNT(*) FROM LMCB c LEFT JOIN YGJBXX p ON p.ID = c.YGID "
            "AND p.ZXZT IN (1, 2, 3) WHERE c.LMH = g.LMH AND c.LWBBZ = g.LWBBZ), "
            "(SELECT COUNT(p.ID) FROM LMCB c LEFT JOIN YGJBXX p ON p.ID = c.YGID "
            "AND p.ZXZT IN (1, 2, 3) WHERE c.LMH = g.LMH AND c.LWBBZ = g.LWBBZ), "
            "g.LOGO FROM LMB g WHERE g.LMH = ? AND g.LWBBZ = ? AND g.QYZT = 0",
            {Text(0), Text(1)}),
      Query(SO_GetGroupManagerInfo,
            "SELECT YGID, BOSSH FROM LMCB WHERE LMH = ? AND LWBBZ = ? AND CYLX = 0",
            {Text(0), Text(1)}),
      Query(SO_GetGroupMemberBU, "SELECT BOSSH, YGID FROM LMCB WHERE LMH = ? AND LWBBZ = ?",
            {Text(0), Text(1)}),
      Query(SO_GetSureGroupPersonInfo,
            "SELECT DISTINCT * FROM (SELECT c.CYLX, p.YGXM, p.YGXB, a.YGZH, " + label +
                ", c.YGID, c.BOSSH, p.ZXZT, p.LOGO, p.SOCKETID FROM LMCB c "
                "JOIN YGJBXX p ON p.ID = c.YGID AND p.SSBOSSh = c.BOSSH "
                "JOIN YGDLZHB a ON a.YGID = c.YGID AND a.SSBOSSH = c.BOSSH "
                "JOIN DWJBXXB d ON d.BOSSH = c.BOSSH "
                "WHERE c.LMH = ? AND c.LWBBZ = ? ORDER BY c.CYLX) ORDER BY 8 ASC",
            {Text(0), Text(1)}),
      Query(SO_GetMemberTypeInGroup,
            "SELECT c.CYLX FROM LMCB c JOIN LMB g ON g.LMID = c.LMID AND g.QYZT = 0 "
            "WHERE c.BOSSH = ? AND c.YGID = ? AND g.LMH = ? AND g.LWBBZ = ?",
            {Text(0), Text(1), Text(2), Text(3)}),
      Query(SO_GetGroupMemberType,
            "SELECT CYLX FROM LMCB WHERE BOSSH = ? AND YGID = ? AND LMH = ? AND LWBBZ = ?",
            {Text(0), Text(1), Text(2), Text(3)}),
      Query(SO_GetCreateGroupNum,
            "SELECT COUNT(*) FROM LMB WHERE QYZT = 0 AND LWBBZ = ? AND LMID IN "
            "(SELECT LMID FROM LMCB WHERE YGID = ? AND CYLX = 0)",
            {Text(1), Text(0)}),
      Query(SO_GetGroupInfoByKeyword,
            std::string("SELECT LMID, LMMC, LMH, LWBBZ") + kGroupSearch +
                " ORDER BY LMID LIMIT ? OFFSET ? * ?",
            {Like(0), Like(0), Number(1), Number(2), Number(1)}),
      Query(SO_GetGroupCountByKeyword, std::string("SELECT COUNT(*)") + kGroupSearch,
            {Like(0), Like(0)}),

      // Candidates for new members.
      Query(SO_GetGroupZzzj,
            "SELECT p.ID, p.YGXM, " + state + ", p.YGXB, a.YGZH, " + label +
                ", p.SSBOSSh FROM YGJBXX p "
                "JOIN YGDLZHB a ON a.YGID = p.ID AND a.SSBOSSH = p.SSBOSSh "
                "JOIN DWJBXXB d ON d.BOSSH = p.SSBOSSh "
                "WHERE p.SSBOSSh = ? AND p.ID <> ? AND p.SOCKETID = 0 ORDER BY p.YGXM",
            {Text(0), Text(1)}),
      Query(SO_GetGroupFriend,
            "SELECT f.HYYGID, p.YGXM, " + state +
                ", p.YGXB, a.YGZH, d.DWMC, f.bossh FROM YGHYXXB f "
                "JOIN YGJBXX p ON p.ID = f.HYYGID AND p.SSBOSSh = f.bossh "
                "JOIN YGDLZHB a ON a.YGID = f.HYYGID AND a.SSBOSSH = f.bossh "
                "JOIN DWJBXXB d ON d.BOSSH = f.bossh WHERE f.QYZT = 0"),
      Custom(SO_GetAddToGroupPerson, &Dorvane::GetAddToGroupPerson),
      Custom(SO_GetGroupMemberIds, &Dorvane::GetGroupMemberIds),

      // Friends.
      Query(SO_GetEmployeeFriendGroupInfo,
            "SELECT YGHYFZID, YGHYFZMC FROM YGHYFZB WHERE QYZT = 0"),
      Query(SO_GetEmployeeFriendInfo,
            "SELECT p.YGXB, p.ID, p.YGXM, p.LOGO, d.DWMC, d.BOSSH, a.YGZH, f.YGHYFZID "
            "FROM YGHYXXB f JOIN YGJBXX p ON p.ID = f.HYYGID AND p.SSBOSSh = f.bossh "
            "JOIN DWJBXXB d ON d.BOSSH = f.bossh "
            "JOIN YGDLZHB a ON a.YGID = f.HYYGID AND a.SSBOSSH = f.bossh"),
      Write(SO_UpdateFriendTable,
            "INSERT INTO YGHYXXB (HYBZMC, HYYGID, YGHYFZID, bossh, QYZT) VALUES (?, ?, ?, ?, 0)",
            {Text(0), Text(1), Text(2), Text(3)}),
      Write(SO_DeleteFriend, "DELETE FROM YGHYXXB WHERE HYYGID = ? AND bossh = ?",
            {Text(0), Text(1)}),
      Query(SO_CheckPersonFriend, "SELECT COUNT(*) FROM YGHYXXB WHERE HYYGID = ? AND bossh = ?",
            {Text(0), Text(1)}),
      Write(SO_UpdateAddFriendInfo,
            "UPDATE YGJBXX SET ZXZT = ?, YGGXQM = ?, LOGO = ?, "
            "SOCKETID = CASE WHEN SOCKETID = -1 THEN 0 ELSE SOCKETID END WHERE ID = ?",
            {Text(1), Text(2), Text(3), Text(0)}),
      Query(SO_GetFriendInfoByKeyword,
            std::string("SELECT p.YGXM, a.YGZH, d.DWMC, m.MID, m.MBOSSH FROM ") + kFriendMatches +
                " JOIN YGJBXX p ON p.ID = m.MID AND p.SSBOSSh = m.MBOSSH "
                "JOIN YGDLZHB a ON a.YGID = m.MID AND a.SSBOSSH = m.MBOSSH "
                "JOIN DWJBXXB d ON d.BOSSH = m.MBOSSH "
                "WHERE EXISTS (SELECT 1 FROM YGHYXXB f WHERE f.HYYGID = m.MID AND f.bossh = m.MBOSSH) "
                "ORDER BY m.MID LIMIT ? OFFSET ?",
            {Like(0), Like(0), Like(0), Number(1), Number(2)}),
      Query(SO_GetFriendCntByKeyword,
            std::string("SELECT COUNT(*) FROM ") + kFriendMatches +
                " JOIN YGHYXXB f ON f.HYYGID = m.MID AND f.bossh = m.MBOSSH",
            {Like(0), Like(0), Like(0)}),
  };
}

}  // namespace local_store

using local_store::Text;

namespace {

// Reads the first cell of the first row as a number, as a COUNT query returns it. The record set
// stays the caller's to delete.
long long Count(const RecordSet* rows) {
  // The order of the tests matters, since front() may only be called on a non-empty container. A
  // query that produced no rows counts as 0, the same as a real count of zero.
  if (rows == nullptr || rows->empty() || rows->front().empty()) return 0;
  return sqlite_access::LeadingNumber(rows->front()[0].GetString());
}

}  // namespace

// Member rows of type 2 for every person id from argument 5 on.
int Dorvane::AddDepartGroup(const Call& call, RecordSet*&) {
  // Arguments 0 to 4 are the values shared by all the new rows. With just these five the loop
  // below adds nothing and RunWrite gets an empty list.
  if (!call.Has(5)) return -1;
  std::vector<local_store::Statement> statements;
  // One INSERT per person id: with eight arguments the loop runs for 5, 6 and 7 and queues three
  // statements.
  for (size_t i = 5; i < call.args.size(); ++i) {
    // Only the first parameter changes from row to row. The enterprise number in argument 4 is the
    // same for the whole list, so one call can add people of one enterprise only.
    statements.push_back({"INSERT INTO LMCB (YGID, BOSSH, LMID, CYLX, LMBZMC, LMH, LWBBZ) "
                          "VALUES (?, ?, ?, 2, ?, ?, ?)",
                          {Text(static_cast<int>(i)), Text(4), Text(0), Text(2), Text(1), Text(3)}});
  }
  return RunWrite(statements, call.args);
}

// Deletes the members of group (1, 2) whose key is in the list of argument 0.
int Dorvane::DeleteLocalGroupPerson(const Call& call, RecordSet*&) {
  std::vector<std::string> keys;
  // A list that does not parse is refused here, before the temporary table or any member row is
  // touched.
  if (!call.Has(3) || !local_store::ParseMemberKeys(call.Arg(0), &keys)) return -1;
  // Must come before the DELETE, which reads its keys from temp.store_keys. A temporary table is
  // visible only on the connection that made it, hence db_.
  const int rc = local_store::FillKeyList(db_, keys);
  // Stopping here keeps the DELETE from running against a key table that was not filled properly.
  if (rc != SQLITE_OK) return rc;
  // The key is rebuilt from the row in the form the list uses: BOSSH 1001 and YGID 25 give
  // "1001?25". The quoted question mark is literal text, not a placeholder, so the statement has
  // just two parameters. A listed key that is not in the group matches nothing and is no error.
  return RunWrite({{"DELETE FROM LMCB WHERE LMH = ? AND LWBBZ = ? AND "
                    "BOSSH || '?' || YGID IN (SELECT k FROM temp.store_keys)",
                    {Text(1), Text(2)}}},
                  call.args);
}

// Adds member (3, 4) to group (0, 1) and stores or refreshes its person;
// -1 when already a member.
int Dorvane::AddLocalGroupPerson(const Call& call, RecordSet*&) {
  if (!call.Has(8)) return -1;
  RecordSet* rows = nullptr;
  // Both questions are answered by one row of two counts: membership first, then whether the
  // person is stored. The second subquery asks for ID before SSBOSSh, so arguments 4 and 3 appear
  // in the opposite order to the first.
  RunQuery({"SELECT (SELECT COUNT(*) FROM LMCB WHERE BOSSH = ? AND YGID = ? AND LMH = ? "
            "AND LWBBZ = ?), (SELECT COUNT(*) FROM YGJBXX WHERE ID = ? AND SSBOSSh = ?)",
            {Text(3), Text(4), Text(0), Text(1), Text(4), Text(3)}},
           call.args, rows);
  const bool member = Count(rows) > 0;
  // Count reads only the first column, so the second is checked and read by hand. Without a result
  // the person is taken as not stored.
  const bool person = rows != nullptr && !rows->empty() && rows->front().size() > 1 &&
                      sqlite_access::LeadingNumber(rows->front()[1].GetString()) > 0;
  // The flags are taken before this point because the rows are gone afterwards, and the delete
  // precedes the return below so that the refusal does not leak them.
  delete rows;
  if (member) return -1;
  // The member row is needed in either case; the person statement chosen below follows it in the
  // same RunWrite call.
  std::vector<local_store::Statement> statements = {
      {"INSERT INTO LMCB (BOSSH, YGID, CYLX, LMBZMC, LMH, LWBBZ) VALUES (?, ?, ?, ?, ?, ?)",
       {Text(3), Text(4), Text(5), Text(2), Text(0), Text(1)}}};
  if (person) {
    // A person already stored gets only the new state from argument 6; the name in argument 7 is
    // not used.
    statements.push_back(
        {"UPDATE YGJBXX SET ZXZT = ? WHERE ID = ? AND SSBOSSh = ?", {Text(6), Text(4), Text(3)}});
  } else {
    // No account row is written here, so queries that join YGDLZHB, such as
    // SO_GetSureGroupPersonInfo, leave this person out until one exists.
    statements.push_back({"INSERT INTO YGJBXX (ID, SSBOSSh, YGXM, ZXZT) VALUES (?, ?, ?, ?)",
                          {Text(4), Text(3), Text(7), Text(6)}});
  }
  return RunWrite(statements, call.args);
}

// Stores a member announced by the server with the company, person and
// account rows it lacks; -1 when already a member. A group that is not
// stored is not created (its id is unknown here and LMB.LMID may not be
// empty); the member row names its group by number and kind as usual.
int Dorvane::ReceAddMemberMsg(const Call& call, RecordSet*&) {
  if (!call.Has(10)) return -1;
  RecordSet* rows = nullptr;
  // One row of three counts: column 0 the member, 1 the company, 2 the person. The reads below
  // rely on this order.
  RunQuery({"SELECT (SELECT COUNT(*) FROM LMCB WHERE LMH = ? AND LWBBZ = ? AND YGID = ? "
            "AND BOSSH = ?), (SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = ?), "
            "(SELECT COUNT(*) FROM YGJBXX WHERE ID = ? AND SSBOSSh = ?)",
            {Text(0), Text(1), Text(3), Text(2), Text(2), Text(3), Text(2)}},
           call.args, rows);
  // Reads one count, or 0 when the row or column is absent. It captures rows by reference, so it
  // must not be called after the delete.
  auto column = [&](size_t at) {
    return rows != nullptr && !rows->empty() && rows->front().size() > at
               ? sqlite_access::LeadingNumber(rows->front()[at].GetString())
               : 0;
  };
  const bool member = column(0) > 0;
  const bool company = column(1) > 0;
  const bool person = column(2) > 0;
  delete rows;
  if (member) return -1;
  // The list grows with what is lacking: a member whose company and person are both stored needs
  // one statement, one with neither needs four.
  std::vector<local_store::Statement> statements;
  if (!company) {
    statements.push_back(
        {"INSERT INTO DWJBXXB (BOSSH, DWMC) VALUES (?, ?)", {Text(2), Text(8)}});
  }
  // The account row goes in together with the person and is not looked up separately, so a stored
  // person gets neither insert.
  if (!person) {
    statements.push_back({"INSERT INTO YGJBXX (ID, YGXM, YGXB, SSBOSSh) VALUES (?, ?, ?, ?)",
                          {Text(3), Text(5), Text(6), Text(2)}});
    statements.push_back({"INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) VALUES (?, ?, ?)",
                          {Text(3), Text(7), Text(2)}});
  }
  // Added last, after the company and person rows that the member row refers to.
  statements.push_back(
      {"INSERT INTO LMCB (BOSSH, YGID, CYLX, LMH, LWBBZ, LMBZMC) VALUES (?, ?, ?, ?, ?, ?)",
       {Text(2), Text(3), Text(4), Text(0), Text(1), Text(9)}});
  return RunWrite(statements, call.args);
}

// The persons whose member key is in the list of argument 0.
int Dorvane::GetAddToGroupPerson(const Call& call, RecordSet*& rows) {
  std::vector<std::string> keys;
  if (!call.Has(1) || !local_store::ParseMemberKeys(call.Arg(0), &keys)) {
    // Both early exits hand back an empty record set, so the caller finds no rows instead of a
    // pointer this method never set.
    rows = new RecordSet();
    return -1;
  }
  const int rc = local_store::FillKeyList(db_, keys);
  if (rc != SQLITE_OK) {
    rows = new RecordSet();
    return rc;
  }
  // The first column is the constant '2' in every row. The joins are inner, so a listed person
  // without an account or company row is left out. The keys come from the table filled above, so
  // no parameters are bound.
  return RunQuery({"SELECT '2', p.YGXM, p.YGXB, a.YGZH, d.DWMC, p.ID, p.SSBOSSh FROM YGJBXX p "
                   "JOIN YGDLZHB a ON a.YGID = p.ID JOIN DWJBXXB d ON d.BOSSH = p.SSBOSSh "
                   "WHERE p.SSBOSSh || '?' || p.ID IN (SELECT k FROM temp.store_keys)",
                   {}},
                  call.args, rows);
}

// Active persons in state 1 whose department's company satisfies the
// condition of argument 0.
int Dorvane::GetGroupMemberIds(const Call& call, RecordSet*& rows) {
  // The condition sits inside the subquery on BMBMB, so it only chooses departments; the tests on
  // SOCKETID and ZXZT apply whatever it says. The department comes from the account row, so a
  // person without one is not returned.
  return RunWithCondition(
      "SELECT p.ID FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID "
      "WHERE p.SOCKETID = 0 AND p.ZXZT = 1 AND a.BMID IN "
      "(SELECT BMID FROM BMBMB WHERE {condition})",
      "BOSSID", 0, {}, call.args, rows);
}
