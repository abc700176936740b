// Employees (tnkPerson.db): the person record YGJBXX and the account record
// YGDLZHB, their lookups and the person searches.
//
// YGJBXX.SOCKETID is the account state: 0 active, -1 not confirmed by the
// last directory load, -2 stopped. Person ids, department ids and company
// ids are bound as 64-bit numbers, enterprise and employee numbers as texts.
//
// Keyword searches match the keyword as typed: the Like parameter escapes
// "\", "%" and "_" in it (with "\" as the LIKE escape), so a keyword holding
// them matches only those characters. The escaping works on bytes; the
// access layer's LIKE reads the pattern's GBK characters through it, so GBK
// texts match as stored, character by character.
#include "local_store/command_table.h"
#include "local_store/text_fields.h"
#include "platform/text/gbk.h"

namespace local_store {

namespace {

// `column` LIKE the bound keyword (a Like parameter).
std::string KeywordLike(const std::string& column) { return column + " LIKE ? ESCAPE '\\'"; }

// Person search (103, 106): candidates from the friends and from the active
// persons of enabled departments, each joined with its hide entries (a
// person without one counts as hidden from person 0); the rows of persons
// hidden from the requesting person (argument 0) are dropped. Parameters:
// keyword (twice), requesting person. Columns are given by the caller.
std::string PersonSearchFrom() {
  return " FROM (SELECT HYYGID AS PID FROM YGHYXXB"
         " UNION ALL SELECT P.ID FROM YGJBXX P, YGDLZHB Q, BMBMB R"
         " WHERE P.SOCKETID = 0 AND Q.YGID = P.ID AND R.BMID = Q.BMID AND R.QYZT = 0) K,"
         " YGJBXX A, YGDLZHB B, BMBMB D, DWJBXXB C LEFT JOIN YGYCB H ON H.ZSID = A.ID"
         " WHERE A.ID = K.PID AND B.YGID = A.ID AND (" +
         KeywordLike("A.YGXM") + " OR " + KeywordLike("B.YGZH") +
         ") AND A.SOCKETID = 0 AND D.BMID = B.BMID AND D.QYZT = 0 AND C.BOSSID = D.BOSSID"
         " AND IFNULL(H.MBYGID, 0) <> ?";
}

// Colleague search (187, 189): the pairs M(PID, BOSS) of person id and
// enterprise number whose name or employee number holds the keyword.
// Parameters: keyword twice.
std::string ColleagueMatches() {
  return "(SELECT ID AS PID, SSBOSSh AS BOSS FROM YGJBXX WHERE " + KeywordLike("YGXM") +
         " UNION SELECT YGID, SSBOSSH FROM YGDLZHB WHERE " + KeywordLike("YGZH") + ") M";
}

// The hover card: 18 columns; the titles by gender are stored texts (GBK).
// A person is shown with what the store has for him: a contact of another
// company or a partner has no account, department or company row of the
// store's organisation, and those columns are then empty (the company
// taken by his enterprise number where the store has it). Only a person of
// a department the store knows as disabled has no card.
std::string PersonFloatInfoSql() {
  return platform::text::Utf8ToGbk(
      "SELECT IFNULL(A.YGXM, '') || CASE A.YGXB WHEN '男' THEN '  先生' WHEN '女' THEN '  女士' "
      "ELSE '' END, "
      "A.GZDH, C.DWCZ, A.YDDH, A.DZYJ, IFNULL(A.YGXM, '') || '(' || IFNULL(B.YGZH, '') || ')', "
      "A.YGGXQM, A.ZXZT, A.YGXM, D.BMMC, B.ZW, A.SOCKETID, B.YGID, B.YGZH, "
      "CASE A.YGXB WHEN '男' THEN '先生' WHEN '女' THEN '女士' ELSE '' END, "
      "C.BOSSID, C.DWMC, A.LOGO "
      "FROM YGJBXX A LEFT JOIN YGDLZHB B ON B.YGID = A.ID "
      "LEFT JOIN BMBMB D ON D.BMID = B.BMID AND D.QYZT = 0 "
      "LEFT JOIN DWJBXXB C ON C.BOSSID = D.BOSSID OR (D.BMID IS NULL AND C.BOSSH = A.SSBOSSh) "
      "WHERE A.ID = ? AND NOT EXISTS (SELECT 1 FROM BMBMB X WHERE X.BMID = B.BMID AND X.QYZT <> 0) "
      "LIMIT 1");
}

}  // namespace

std::vector<Command> StoreCommands::Employees() {
  return {
      // Adding, changing and removing persons.
      Write(SO_AddNewEmployeeInfo,
            {{"INSERT INTO YGJBXX (ID, YGXM, YGXB, GZDH, YDDH, DZYJ, CSRQ, LOGO, SSBOSSh) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {Number(0), Text(1), Text(2), Text(3), Text(4), Text(5), Text(6), Text(7), Text(17)}},
             {"INSERT INTO YGDLZHB (YGID, MANAGEBZ, ZW, YGQX, RZSJ, YGZH, BMID, YGZTID, WLJSID, "
              "SSBOSSH) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {Number(8), Number(9), Text(10), Text(11), Text(12), Text(13), Number(14), Number(15),
               Number(16), Text(17)}}}),
      Write(SO_RewriteEmployeeInfo,
            {{"UPDATE YGJBXX SET YGXM = ?, YGXB = ?, CSRQ = ?, GZDH = ?, YDDH = ?, DZYJ = ?, "
              "SOCKETID = CASE WHEN SOCKETID = -1 THEN 0 ELSE SOCKETID END "
              "WHERE ID = ? AND SSBOSSh = ?",
              {Text(3), Text(4), Text(5), Text(9), Text(10), Text(11), Number(1), Text(0)}},
             {"UPDATE YGDLZHB SET YGZH = ?, ZW = ?, YGQX = ?, RZSJ = ?, YGZTID = ?, WLJSID = ? "
              "WHERE YGID = ? AND SSBOSSH = ?",
              {Text(2), Text(6), Text(12), Text(7), Number(8), Number(13), Number(1), Text(0)}}}),
      Write(SO_UserChangeDepart, "UPDATE YGDLZHB SET BMID = ? WHERE YGID = ? AND SSBOSSH = ?",
            {Number(0), Number(1), Text(2)}),
      Write(SO_UpdateSelfInfo,
            "UPDATE YGJBXX SET YGGXQM = ?, YGXB = ?, CSRQ = ?, XL = ?, BYYX = ?, ZY = ?, GZDH = ?, "
            "YDDH = ?, DZYJ = ? WHERE ID = ? AND SSBOSSh = ?",
            {Text(0), Text(1), Text(2), Text(3), Text(4), Text(5), Text(6), Text(7), Text(8),
             Number(9), Text(10)}),
      Write(SO_UpdateLogo, "UPDATE YGJBXX SET LOGO = ? WHERE ID = ? AND SSBOSSh = ?",
            {Text(2), Number(1), Text(0)}),
      Write(SO_UpdateSignalText, "UPDATE YGJBXX SET YGGXQM = ? WHERE ID = ? AND SSBOSSh = ?",
            {Text(0), Number(2), Text(1)}),
      Write(SO_UserLoginIn, "UPDATE YGJBXX SET ZXZT = ? WHERE ID = ? AND SSBOSSh = ?",
            {Number(0), Number(2), Text(1)}),
      Write(SO_UpdateUserState, "UPDATE YGJBXX SET ZXZT = 0"),
      Write(SO_SwUserInAch, "UPDATE YGJBXX SET SOCKETID = ? WHERE ID = ?", {Number(1), Number(0)}),
      Write(SO_UpdateSocketid,
            "UPDATE YGJBXX SET SOCKETID = CASE WHEN SOCKETID = -2 THEN 0 ELSE -2 END WHERE ID = ?",
            {Number(0)}),
      Write(SO_UpdateUserLimit, "UPDATE YGDLZHB SET YGQX = ? WHERE YGID = ?", {Text(2), Number(1)}),
      Custom(SO_UpdateDutyOrder, &Dorvane::UpdateDutyOrder),
      Write(SO_UpdateAllTime,
            {{"UPDATE YGJBXX SET WBXXGGSJ = ?, LOGOGGSJ = ? WHERE ID = ?",
              {Text(1), Text(2), Number(0)}},
             {"UPDATE YGDLZHB SET WBXXGGSJ = ? WHERE YGID = ?", {Text(3), Number(0)}}}),
      Write(SO_DeleteUser, {{"DELETE FROM YGDLZHB WHERE YGID = ?", {Number(0)}},
                            {"DELETE FROM LMCB WHERE YGID = ?", {Number(0)}},
                            {"DELETE FROM YGJBXX WHERE ID = ?", {Number(0)}}}),
      Custom(SO_InsertUserInfo, &Dorvane::InsertUserInfo),
      // #0 department name, #1 department id, #2 person, #3 name, #4 gender,
      // #9 enterprise number, #10 company id, #11 employee number, #12
      // company name, #13 short name. Each row only when missing.
      Write(SO_InsertSearchPer,
            {{"INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, YGXB) SELECT ?, ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM YGJBXX WHERE ID = ? AND SSBOSSh = ?)",
              {Number(2), Text(3), Text(9), Text(4), Number(2), Text(9)}},
             {"INSERT INTO BMBMB (BMID, BOSSID, BMMC) SELECT ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM BMBMB WHERE BMID = ? AND BOSSID = ?)",
              {Number(1), Number(10), Text(0), Number(1), Number(10)}},
             {"INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID) SELECT ?, ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM YGDLZHB WHERE YGID = ? AND SSBOSSH = ?)",
              {Number(2), Text(11), Text(9), Number(1), Number(2), Text(9)}},
             {"INSERT INTO DWJBXXB (BOSSID, DWMC, DWJC, BOSSH) SELECT ?, ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM DWJBXXB WHERE BOSSH = ?)",
              {Number(10), Text(12), Text(13), Text(9), Text(9)}}}),

      // Lookups.
      Custom(SO_CheckUserExistFromId, &Dorvane::CheckUserExistFromId),
      Query(SO_GetUserNameA, "SELECT YGXM FROM YGJBXX WHERE SSBOSSh = ? AND ID = ?",
            {Text(0), Number(1)}),
      Query(SO_GetUserNAL,
            "SELECT A.YGXM, A.LOGO, B.YGZH FROM YGJBXX A, YGDLZHB B "
            "WHERE A.ID = ? AND A.SSBOSSh = ? AND B.YGID = A.ID AND B.SSBOSSH = A.SSBOSSh",
            {Number(0), Text(1)}),
      Query(SO_GetUserNSAB,
            "SELECT A.YGXM, A.YGXB, B.YGZH, C.DWMC FROM YGJBXX A, YGDLZHB B, DWJBXXB C "
            "WHERE A.ID = ? AND A.SSBOSSh = ? AND B.YGID = A.ID AND B.SSBOSSH = A.SSBOSSh "
            "AND C.BOSSH = A.SSBOSSh",
            {Number(0), Text(1)}),
      Query(SO_GetNASDO,
            "SELECT A.YGXM, B.YGZH, A.YGXB, B.BMID, A.ZXZT FROM YGDLZHB B, YGJBXX A "
            "WHERE B.YGID = ? AND A.ID = B.YGID",
            {Number(0)}),
      // A partner's contact person has a person row only: he is found all
      // the same, with no employee number.
      Query(SO_GetUserNATMEL,
            "SELECT A.YGXM, B.YGZH, A.GZDH, A.YDDH, A.DZYJ, A.LOGO, A.ZXZT, A.YGGXQM "
            "FROM YGJBXX A LEFT JOIN YGDLZHB B ON B.YGID = A.ID AND B.SSBOSSH = A.SSBOSSh "
            "WHERE A.SSBOSSh = ? AND A.ID = ?",
            {Text(0), Number(1)}),
      Query(SO_GetChatUserInfo,
            "SELECT ID, ZXZT, YGXM, YGGXQM, LOGO, SSBOSSh FROM YGJBXX WHERE SSBOSSh = ? AND ID = ?",
            {Text(1), Number(2)}),
      Query(SO_GetUserLogoSignature,
            "SELECT LOGO, YGGXQM, ZXZT FROM YGJBXX WHERE ID = ? AND SSBOSSh = ? AND SOCKETID = 0",
            {Number(0), Text(1)}),
      Query(SO_GetChgDateForUserid,
            "SELECT A.WBXXGGSJ, A.LOGOGGSJ, B.WBXXGGSJ FROM YGJBXX A, YGDLZHB B "
            "WHERE A.ID = ? AND A.SSBOSSh = ? AND B.YGID = A.ID AND B.SSBOSSH = A.SSBOSSh",
            {Number(0), Text(1)}),
      Query(SO_GetUserSetInfo,
            "SELECT A.YGXM, A.YGGXQM, A.YGXB, A.CSRQ, A.XL, A.BYYX, A.ZY, A.GZDH, A.YDDH, A.DZYJ, "
            "A.LOGO, B.YGZH FROM YGJBXX A, YGDLZHB B "
            "WHERE A.ID = ? AND A.SSBOSSh = ? AND B.YGID = A.ID AND B.SSBOSSH = A.SSBOSSh",
            {Number(0), Text(1)}),
      // A person of another company, whose department the store does not
      // hold, has his company and duty without a department; one of a
      // department the store knows as disabled has no row.
      Query(SO_GetUserCompInfo,
            "SELECT C.DWMC, D.BMMC, B.ZW FROM YGDLZHB B JOIN DWJBXXB C ON C.BOSSH = B.SSBOSSH "
            "LEFT JOIN BMBMB D ON D.BMID = B.BMID AND D.BOSSID = C.BOSSID AND D.QYZT = 0 "
            "WHERE B.YGID = ? AND B.SSBOSSH = ? AND NOT EXISTS (SELECT 1 FROM BMBMB X "
            "WHERE X.BMID = B.BMID AND X.BOSSID = C.BOSSID AND X.QYZT <> 0)",
            {Number(1), Text(0)}),
      Query(SO_GetUserLimit, "SELECT YGQX FROM YGDLZHB WHERE YGID = ?", {Number(1)}),
      Query(SO_GetPersonFloatInfo, PersonFloatInfoSql(), {Number(0)}),

      // Searches. #0 the requesting person or the enterprise number, #1 the
      // keyword, then page size and page number (103) or limit and offset
      // (189).
      Query(SO_GetPersonInfoByKeyword,
            "SELECT DISTINCT A.ID, A.YGXM, B.YGZH, A.LOGO, A.ZXZT, C.DWMC, D.BMMC, D.FJDID, "
            "A.SSBOSSh, C.BOSSID" +
                PersonSearchFrom() + " ORDER BY A.ZXZT DESC LIMIT ? OFFSET ? * ?",
            {Like(1), Like(1), Number(0), Number(2), Number(3), Number(2)}),
      Query(SO_GetPersonCountByKeyword, "SELECT COUNT(*)" + PersonSearchFrom(),
            {Like(1), Like(1), Number(0)}),
      Query(SO_GetLocalInfoByKeyword,
            "SELECT DISTINCT A.YGXM, B.YGZH, C.DWMC, M.PID, M.BOSS FROM " + ColleagueMatches() +
                ", YGJBXX A, YGDLZHB B, DWJBXXB C WHERE M.BOSS = ? AND A.ID = M.PID "
                "AND A.SOCKETID = 0 AND B.YGID = M.PID AND C.BOSSH = M.BOSS "
                "ORDER BY M.PID LIMIT ? OFFSET ?",
            {Like(1), Like(1), Text(0), Number(2), Number(3)}),
      Query(SO_GetLocalCntByKeyword,
            "SELECT COUNT(*) FROM " + ColleagueMatches() +
                ", YGJBXX A WHERE M.BOSS = ? AND A.ID = M.PID AND A.SOCKETID = 0",
            {Like(1), Like(1), Text(0)}),
  };
}

}  // namespace local_store

// 0 when an active person (SOCKETID 0) with id argument 0 exists, else -1.
int Dorvane::CheckUserExistFromId(const Call& call, RecordSet*& /*rows*/) {
  RecordSet* found = nullptr;
  const int rc = RunQuery(
      {"SELECT 1 FROM YGJBXX WHERE ID = ? AND SOCKETID = 0 LIMIT 1", {local_store::Number(0)}},
      call.args, found);
  const bool exists = rc == SQLITE_OK && !found->empty();
  db_.FreeRecordSet(found);
  return rc != SQLITE_OK ? rc : (exists ? 0 : -1);
}

// Inserts the account (YGID, YGZH, enterprise number) unless an account
// with that YGID exists, which answers -1.
int Dorvane::InsertUserInfo(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(3)) return -1;
  RecordSet* found = nullptr;
  const int rc = RunQuery(
      {"SELECT 1 FROM YGDLZHB WHERE YGID = ? LIMIT 1", {local_store::Number(0)}}, call.args, found);
  const bool exists = rc == SQLITE_OK && !found->empty();
  db_.FreeRecordSet(found);
  if (rc != SQLITE_OK) return rc;
  if (exists) return -1;
  return RunWrite({{"INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) VALUES (?, ?, ?)",
                    {local_store::Number(0), local_store::Text(1), local_store::Text(2)}}},
                  call.args);
}

// Every argument is one entry "person id?sort order?enterprise number"; each
// sets ZBSX of the account with that YGID and SSBOSSH, all in one
// transaction. An entry that does not read as exactly these three fields,
// the first two whole numbers, refuses the whole command (-1).
int Dorvane::UpdateDutyOrder(const Call& call, RecordSet*& /*rows*/) {
  using local_store::Number;
  using local_store::Text;
  Args fields;  // person, order, enterprise number of each entry in turn
  std::vector<local_store::Statement> statements;
  for (size_t i = 0; i < call.args.size(); ++i) {
    std::vector<std::string> entry;
    std::string person;
    std::string order;
    if (!local_store::SplitFields(call.Arg(i), '?', 3, &entry) ||
        !local_store::ReadWholeNumber(entry[0], &person) ||
        !local_store::ReadWholeNumber(entry[1], &order))
      return -1;
    const int first = static_cast<int>(fields.size());
    fields.emplace_back(person);
    fields.emplace_back(order);
    fields.emplace_back(entry[2]);
    statements.push_back({"UPDATE YGDLZHB SET ZBSX = ? WHERE YGID = ? AND SSBOSSH = ?",
                          {Number(first + 1), Number(first), Text(first + 2)}});
  }
  if (statements.empty()) return 0;
  return RunWrite(statements, fields);
}
