// Departments, companies, hover cards, the company search and the pickers of
// online persons (tnkPerson.db).
//
// A person is active when SOCKETID is 0. Condition arguments (a company or
// person id condition) are parsed by ParseIdCondition and every id bound.
#include <set>

#include "local_store/bound_list.h"
#include "local_store/command_table.h"

namespace local_store {

namespace {

// The pickers' persons: active, with an account in an enabled department of
// a company that has a basic record.
const char* const kPickerFrom =
    " FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID "
    "JOIN BMBMB b ON b.BMID = a.BMID AND b.QYZT = 0 "
    "JOIN DWJBXXB d ON d.BOSSID = b.BOSSID WHERE p.SOCKETID = 0";
const char* const kPickerColumns = "p.ID, p.YGXM, a.YGZH, b.BMMC, d.DWMC, d.BOSSID, d.BOSSH, p.YGXB";
const char* const kPickerMatch =
    " AND (p.YGXM LIKE ? ESCAPE '\\' OR a.YGZH LIKE ? ESCAPE '\\' OR d.DWMC LIKE ? ESCAPE '\\')";

const char* const kDepartmentPersons =
    "SELECT p.ID, p.YGXM, p.YGXB, a.BMID, a.YGZH, d.BOSSH, p.ZXZT, p.SOCKETID "
    "FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID JOIN DWJBXXB d ON d.BOSSID = ? "
    "WHERE p.SOCKETID = 0 AND a.BMID = ";

const char* const kCompanySearch =
    " FROM DWJBXXB d LEFT JOIN DWXXXXB x ON x.BOSSID = d.BOSSID "
    "WHERE d.DWMC LIKE ? ESCAPE '\\' OR d.BOSSH LIKE ? ESCAPE '\\' "
    "OR d.DWJC LIKE ? ESCAPE '\\' OR d.BOSSDHBM LIKE ? ESCAPE '\\'";

}  // namespace

std::vector<Command> StoreCommands::Organisation() {
  return {
      // Departments.
      Query(SO_GetLocalDepartment,
            "SELECT BMID, BMMC, FJDID, CS FROM BMBMB WHERE BOSSID = ? AND QYZT = 0 ORDER BY BMID",
            {Text(0)}),
      Custom(SO_GetLocalMemberInfo, &Dorvane::GetLocalMemberInfo),
      Query(SO_GetFristDepartInfo,
            "SELECT BMID, BMMC, FJDID FROM BMBMB WHERE BOSSID = ? AND QYZT = 0 AND FJDID IN "
            "(SELECT BMID FROM BMBMB WHERE BOSSID = ? AND FJDID = -1)",
            {Text(0), Text(0)}),
      Query(SO_GetDepartBottomDepartInfo,
            "SELECT BMID, BMMC, FJDID, BOSSID FROM BMBMB WHERE FJDID = ? AND BOSSID = ? AND QYZT = 0",
            {Text(0), Text(1)}),
      Query(SO_GetFristPersonInfo,
            std::string(kDepartmentPersons) +
                "(SELECT BMID FROM BMBMB WHERE BOSSID = ? AND FJDID = -1 AND QYZT = 0 LIMIT 1) "
                "ORDER BY p.ZXZT ASC",
            {Text(0), Text(0)}),
      Query(SO_GetDepartBottomPersonInfo,
            std::string(kDepartmentPersons) +
                "(SELECT BMID FROM BMBMB WHERE BMID = ? AND BOSSID = ? AND QYZT = 0 LIMIT 1)",
            {Text(1), Text(0), Text(1)}),
      Query(SO_GetDepartMeeting,
            "SELECT b.BMID, b.FJDID, b.BOSSID FROM YGDLZHB a "
            "JOIN BMBMB b ON b.BMID = a.BMID AND b.QYZT = 0 "
            "WHERE a.YGID = ? AND a.SSBOSSH = ? AND EXISTS (SELECT 1 FROM DWJBXXB WHERE BOSSH = ?)",
            {Text(1), Text(0), Text(0)}),
      Query(SO_GetParentDepartMeeting,
            "SELECT BMID, FJDID, BOSSID FROM BMBMB WHERE BOSSID = ? AND BMID = ?",
            {Text(0), Text(1)}),
      Custom(SO_GetDepartmentIds, &Dorvane::GetDepartmentIds),
      Query(SO_GetBaseDepartInfo,
            "SELECT p.YGXB, b.BMID, b.BMMC FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID "
            "JOIN BMBMB b ON b.BMID = a.BMID AND b.QYZT = 0 WHERE p.ID = ?",
            {Text(0)}),
      // Argument 2 continues the department name.
      Query(SO_GetUpdateDepartInfo,
            "SELECT BMID, CODE FROM (SELECT BMID, CODE, QYZT FROM BMBMB "
            "WHERE BOSSID = ? AND BMMC = ? || ? ORDER BY BMID DESC LIMIT 1) WHERE QYZT = 0",
            {Text(0), Text(1), Text(2)}),
      Write(SO_InsertNewDepartInfo,
            "INSERT INTO BMBMB (BMID, BOSSID, FJDID, CODE, BMMC, BZ, CS, QYZT) "
            "VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
            {Text(0), Text(1), Text(2), Text(3), Text(4), Text(5)}),
      Write(SO_UpdateDepartInfo, "UPDATE BMBMB SET BMMC = ?, BZ = ? WHERE BMID = ? AND BOSSID = ?",
            {Text(0), Text(1), Text(2), Text(3)}),
      Write(SO_DeleteDepartInfo, "DELETE FROM BMBMB WHERE BMID = ? AND BOSSID = ?",
            {Text(0), Text(1)}),
      // Scope "-1": every enabled department of the company; otherwise the
      // department alone, whatever its state.
      Query(SO_GetDepartFloatInfo,
            "SELECT (SELECT BMMC FROM BMBMB WHERE BMID = ? AND BOSSID = ?), COUNT(*), "
            "IFNULL(SUM(CASE WHEN p.ZXZT IN (1, 2, 3) THEN 1 ELSE 0 END), 0) "
            "FROM YGDLZHB a LEFT JOIN YGJBXX p ON p.ID = a.YGID WHERE a.BMID IN "
            "(SELECT BMID FROM BMBMB WHERE BOSSID = ? AND "
            "((? = '-1' AND QYZT = 0) OR (? <> '-1' AND BMID = ?)))",
            {Text(0), Text(1), Text(1), Text(2), Text(2), Text(0)}),
      Custom(SO_GetPurviewInfo, &Dorvane::GetPurviewInfo),

      // Companies.
      Custom(SO_GetTopBossInfo, &Dorvane::GetTopBossInfo),
      Query(SO_GetFristBossInfo,
            "SELECT BOSSID, DWMC, BOSSDHBM, BOSSH FROM DWJBXXB WHERE TJDWID = ? ORDER BY BOSSID",
            {Text(0)}),
      Query(SO_GetParentBossidMeeting, "SELECT TJDWID FROM DWJBXXB WHERE BOSSID = ?", {Text(0)}),
      Query(SO_GetLastParentBossId, "SELECT TJDWID FROM DWJBXXB WHERE BOSSID = ?", {Text(0)}),
      Query(SO_GetBossidMeeting,
            "SELECT BOSSID FROM DWJBXXB WHERE BOSSH IN "
            "(SELECT SSBOSSH FROM YGDLZHB WHERE SSBOSSH || '?' || YGID = ?)",
            {Text(0)}),
      Custom(SO_RecursionBossid, &Dorvane::RecursionBossid),
      Query(SO_GetChgDateForBus,
            "SELECT d.WBXXGGSJ, x.LOGOGGSJ, x.WBXXGGSJ FROM DWJBXXB d "
            "LEFT JOIN DWXXXXB x ON x.BOSSID = d.BOSSID WHERE d.BOSSH = ?",
            {Text(0)}),
      Query(SO_GetBusInfo,
            "SELECT x.*, d.* FROM DWXXXXB x JOIN DWJBXXB d ON d.BOSSID = x.BOSSID WHERE d.BOSSH = ?",
            {Text(0)}),
      Query(SO_GetCompTime,
            "SELECT d.WBXXGGSJ FROM DWJBXXB d JOIN DWXXXXB x ON x.BOSSID = d.BOSSID "
            "WHERE d.BOSSH = ?",
            {Text(0)}),
      Custom(SO_InsertBossNumBossName, &Dorvane::InsertBossNumBossName),
      Custom(SO_InserBossid, &Dorvane::InserBossid),
      // Scope "0": the company's enabled departments, online = state 1;
      // otherwise every person bound to a partner company.
      Query(SO_GetBusinessFloatInfo,
            "SELECT d.DWMC, d.DWDH, d.DWCZ, d.DWDZ, x.LOGO, c.TOTAL, c.ONLINE "
            "FROM DWJBXXB d LEFT JOIN DWXXXXB x ON x.BOSSID = d.BOSSID, "
            "(SELECT COUNT(*) AS TOTAL, "
            "IFNULL(SUM(CASE WHEN p.ZXZT = 1 THEN 1 ELSE 0 END), 0) AS ONLINE "
            "FROM YGDLZHB a LEFT JOIN YGJBXX p ON p.ID = a.YGID WHERE "
            "(? = '0' AND a.BMID IN (SELECT BMID FROM BMBMB WHERE BOSSID = ? AND QYZT = 0)) OR "
            "(? <> '0' AND a.YGID IN (SELECT SWHBYGID FROM SWHBLXRXXB))) c "
            "WHERE d.BOSSID = ?",
            {Text(1), Text(0), Text(1), Text(0)}),
      Query(SO_GetCompanyInfoByKeyword,
            std::string("SELECT d.BOSSID, d.DWMC, d.BOSSH, x.LOGO") + kCompanySearch +
                " ORDER BY d.BOSSID LIMIT ? OFFSET ? * ?",
            {Like(0), Like(0), Like(0), Like(0), Number(1), Number(2), Number(1)}),
      Query(SO_GetCompanyCountByKeyword, std::string("SELECT COUNT(*)") + kCompanySearch,
            {Like(0), Like(0), Like(0), Like(0)}),

      // Online-person pickers.
      Custom(SO_GetAllOnlinePerson, &Dorvane::GetAllOnlinePerson),
      Custom(SO_GetMeetingManCount, &Dorvane::GetMeetingManCount),
      Custom(SO_GetMeetingManInfo, &Dorvane::GetMeetingManInfo),
      Custom(SO_GetMeettingUser, &Dorvane::GetMeettingUser),
  };
}

}  // namespace local_store

using local_store::kPickerColumns;
using local_store::kPickerFrom;
using local_store::kPickerMatch;
using local_store::Number;
using local_store::Text;

namespace {

long long FirstNumber(const RecordSet* rows) {
  if (rows == nullptr || rows->empty() || rows->front().empty()) return 0;
  return sqlite_access::LeadingNumber(rows->front()[0].GetString());
}

// The pickers' pattern: argument `end`, the keyword with its own wildcards
// taken literally, argument `end` again ("%" from a caller that wants a
// contains-match).
CString PickerPattern(const std::string& end, const std::string& keyword) {
  std::string edge;
  for (char c : end) {
    if (c == '\\') edge += '\\';
    edge += c;
  }
  return CString(edge + local_store::EscapeLike(keyword) + edge);
}

}  // namespace

// Persons with an account in an enabled department of company argument 0;
// no record set at all when there is none.
int Dorvane::GetLocalMemberInfo(const Call& call, RecordSet*& rows) {
  static const std::string kFrom =
      " FROM YGJBXX p JOIN YGDLZHB a ON a.YGID = p.ID "
      "WHERE a.BMID IN (SELECT BMID FROM BMBMB WHERE BOSSID = ? AND QYZT = 0)";
  if (!call.Has(1)) return -1;
  RecordSet* count = nullptr;
  int rc = RunQuery({"SELECT COUNT(*)" + kFrom, {Text(0)}}, call.args, count);
  const long long found = FirstNumber(count);
  delete count;
  if (rc != SQLITE_OK) return rc;
  if (found == 0) return SQLITE_OK;
  return RunQuery({"SELECT p.ID, p.YGXM, p.YGXB, a.BMID, a.YGZH, a.WLJSID, p.ZXZT, p.LOGO" +
                       kFrom + " ORDER BY p.ID",
                   {Text(0)}},
                  call.args, rows);
}

// The rights codes live in a table the per-user schema does not create; the
// query reports SQLite's missing-table code with an empty set there.
int Dorvane::GetPurviewInfo(const Call& call, RecordSet*& rows) {
  return RunQuery({"SELECT CODE, QXMC, BZ FROM QXBMB WHERE QYZT = 0 ORDER BY QXID", {}}, call.args,
                  rows);
}

// Argument 2 "1": department 0 of company 1; otherwise the department of the
// account with YGID 0 and enterprise number 1.
int Dorvane::GetDepartmentIds(const Call& call, RecordSet*& rows) {
  if (!call.Has(3)) {
    rows = new RecordSet();
    return -1;
  }
  if (call.Arg(2) == "1") {
    return RunQuery({"SELECT BMID, FJDID FROM BMBMB WHERE BMID = ? AND BOSSID = ?",
                     {Text(0), Text(1)}},
                    call.args, rows);
  }
  return RunQuery({"SELECT b.BMID, b.FJDID FROM YGDLZHB a JOIN BMBMB b ON b.BMID = a.BMID "
                   "WHERE a.YGID = ? AND a.SSBOSSH = ?",
                   {Text(0), Text(1)}},
                  call.args, rows);
}

// Runs `sql`, in which "{condition}" stands for the condition of argument
// `at` on `column`; -1 with an empty set when the condition does not parse.
int Dorvane::RunWithCondition(const std::string& sql, const std::string& column, int at,
                              std::vector<local_store::Param> params, const Args& args,
                              RecordSet*& rows) {
  local_store::IdCondition condition;
  if (static_cast<size_t>(at) >= args.size() ||
      !local_store::ParseIdCondition(
          std::string(args[at].GetString(), static_cast<size_t>(args[at].GetLength())),
          &condition)) {
    rows = new RecordSet();
    return -1;
  }
  Args values = args;
  if (condition.IsList()) {
    const int rc = local_store::FillIdList(db_, condition.ids);
    if (rc != SQLITE_OK) {
      rows = new RecordSet();
      return rc;
    }
  }
  std::string text = sql;
  const size_t marker = text.find("{condition}");
  text.replace(marker, 11, local_store::ConditionSql(column, condition));
  if (!condition.IsList()) {
    // The compared id is bound where the condition stands.
    values.emplace_back(std::to_string(condition.ids.front()));
    std::vector<local_store::Param> ordered;
    size_t placeholders_before = 0;
    for (size_t i = 0; i < marker; ++i) placeholders_before += sql[i] == '?';
    for (size_t i = 0; i < params.size(); ++i) {
      if (i == placeholders_before) ordered.push_back(Number(static_cast<int>(values.size() - 1)));
      ordered.push_back(params[i]);
    }
    if (placeholders_before >= params.size())
      ordered.push_back(Number(static_cast<int>(values.size() - 1)));
    params = ordered;
  }
  return RunQuery({text, params}, values, rows);
}

int Dorvane::GetTopBossInfo(const Call& call, RecordSet*& rows) {
  return RunWithCondition(
      "SELECT BOSSID, DWMC, BOSSDHBM, BOSSH FROM DWJBXXB WHERE TJDWID = -1 AND {condition}",
      "BOSSID", 0, {}, call.args, rows);
}

// Whether company argument 1 is the company of person argument 0 or one of
// its ancestors: 0 yes, -1 no. A missing row or a cycle of parent links
// answers -1.
int Dorvane::RecursionBossid(const Call& call, RecordSet*&) {
  if (!call.Has(2)) return -1;
  RecordSet* found = nullptr;
  int rc = RunQuery({"SELECT IFNULL(b.BOSSID, 0) FROM YGDLZHB a JOIN BMBMB b ON b.BMID = a.BMID "
                     "WHERE a.YGID = ? LIMIT 1",
                     {Text(0)}},
                    call.args, found);
  std::set<std::string> visited;
  const std::string wanted = call.Arg(1);
  while (rc == SQLITE_OK && found != nullptr && !found->empty() && !found->front().empty()) {
    const std::string company(found->front()[0].GetString(),
                              static_cast<size_t>(found->front()[0].GetLength()));
    delete found;
    found = nullptr;
    if (company == "-1" || !visited.insert(company).second) break;
    if (company == wanted) return SQLITE_OK;
    const Args args = {CString(company)};
    rc = RunQuery({"SELECT IFNULL(TJDWID, 0) FROM DWJBXXB WHERE BOSSID = ?", {Text(0)}}, args,
                  found);
  }
  delete found;
  return -1;
}

// Adds a company when none has enterprise number argument 0; -1 when one has.
// Argument 2, when the list holds exactly three, is its BOSSID.
int Dorvane::InsertBossNumBossName(const Call& call, RecordSet*&) {
  if (!call.Has(2)) return -1;
  RecordSet* count = nullptr;
  RunQuery({"SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = ?", {Text(0)}}, call.args, count);
  const long long found = FirstNumber(count);
  delete count;
  if (found > 0) return -1;
  if (call.args.size() == 3) {
    return RunWrite({{"INSERT INTO DWJBXXB (BOSSH, DWMC, BOSSID) VALUES (?, ?, ?)",
                      {Text(0), Text(1), Text(2)}}},
                    call.args);
  }
  return RunWrite({{"INSERT INTO DWJBXXB (BOSSH, DWMC) VALUES (?, ?)", {Text(0), Text(1)}}},
                  call.args);
}

// Adds a blank detail row for company argument 0 when it has none; -1 when it
// has. The name in argument 1 has no column there.
int Dorvane::InserBossid(const Call& call, RecordSet*&) {
  if (!call.Has(2)) return -1;
  RecordSet* count = nullptr;
  RunQuery({"SELECT COUNT(*) FROM DWXXXXB WHERE BOSSID = ?", {Text(0)}}, call.args, count);
  const long long found = FirstNumber(count);
  delete count;
  if (found > 0) return -1;
  return RunWrite({{"INSERT INTO DWXXXXB (BOSSID) VALUES (?)", {Text(0)}}}, call.args);
}

// No argument: the persons in state 1. Otherwise states 1 to 3; unless the
// last argument is "0", only those whose name, employee number or company
// name matches argument 0 + argument 1 + argument 0.
int Dorvane::GetAllOnlinePerson(const Call& call, RecordSet*& rows) {
  static const std::string kSelect = std::string("SELECT ") + kPickerColumns + kPickerFrom;
  if (call.args.empty())
    return RunQuery({kSelect + " AND p.ZXZT = 1 ORDER BY p.ID", {}}, call.args, rows);
  if (call.args.back() == "0")
    return RunQuery({kSelect + " AND p.ZXZT IN (1, 2, 3) ORDER BY p.ID", {}}, call.args, rows);
  if (!call.Has(2)) {
    rows = new RecordSet();
    return -1;
  }
  const Args pattern = {PickerPattern(call.Arg(0), call.Arg(1))};
  return RunQuery({kSelect + " AND p.ZXZT IN (1, 2, 3)" + kPickerMatch + " ORDER BY p.ID",
                   {Text(0), Text(0), Text(0)}},
                  pattern, rows);
}

// The number of persons in state 1 that match the pattern, and the company
// of one of them.
int Dorvane::GetMeetingManCount(const Call& call, RecordSet*& rows) {
  if (!call.Has(2)) {
    rows = new RecordSet();
    return -1;
  }
  const Args pattern = {PickerPattern(call.Arg(0), call.Arg(1))};
  return RunQuery({std::string("SELECT COUNT(*), d.BOSSID") + kPickerFrom + " AND p.ZXZT = 1" +
                       kPickerMatch,
                   {Text(0), Text(0), Text(0)}},
                  pattern, rows);
}

// One page of the persons of GetMeetingManCount whose company satisfies the
// condition of argument 2.
int Dorvane::GetMeetingManInfo(const Call& call, RecordSet*& rows) {
  if (!call.Has(5)) {
    rows = new RecordSet();
    return -1;
  }
  const Args args = {PickerPattern(call.Arg(0), call.Arg(1)), call.args[2], call.args[3],
                     call.args[4]};
  return RunWithCondition(std::string("SELECT p.ID, p.YGXM, a.YGZH, b.BMMC, d.DWMC, d.BOSSID") +
                              kPickerFrom + " AND p.ZXZT = 1" + kPickerMatch +
                              " AND {condition} ORDER BY p.ID LIMIT ? OFFSET ?",
                          "d.BOSSID", 1, {Text(0), Text(0), Text(0), Number(2), Number(3)}, args,
                          rows);
}

// The persons (any state) whose id satisfies the condition of argument 0.
int Dorvane::GetMeettingUser(const Call& call, RecordSet*& rows) {
  return RunWithCondition(std::string("SELECT ") + kPickerColumns + kPickerFrom +
                              " AND {condition} ORDER BY p.ID",
                          "p.ID", 0, {}, call.args, rows);
}
