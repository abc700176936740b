// The login-time bulk writers (tnkPerson.db; SO_InsertUserPower and
// SO_InsertPicInfo on SaveLoginInfoDb.db) and the login reset
// SO_UpdataAllState.
//
// Most writers are tables for the two templates of bulk_writer.h. Group
// members, friends and partner companies add a second step of their own.
// A person's stored presence wins over the login list: the updates keep a
// non-zero ZXZT and write the list's state only where it is 0.
#include <map>

#include "local_store/bulk_writer.h"
#include "local_store/command_table.h"

namespace local_store {

namespace {

// ZXZT as the writers set it: the stored state when not 0, else the bound one.
const char* const kKeepState = "ZXZT = CASE WHEN CAST(IFNULL(ZXZT, 0) AS INTEGER) <> 0 "
                               "THEN ZXZT ELSE ? END";
// Whether kKeepState would change ZXZT (its bound value comes last). The
// updates of the login lists skip rows they would leave as they are, since
// most rows of a login are unchanged since the last one.
const char* const kStateChanges = "(CAST(IFNULL(ZXZT, 0) AS INTEGER) = 0 AND ZXZT IS NOT ?)";
// SOCKETID -1 (not confirmed by the last load) becomes 0; other values stay.
const char* const kConfirm = "SOCKETID = CASE WHEN SOCKETID = -1 THEN 0 ELSE SOCKETID END";

RowPart KeyedWrite(const std::string& table, const Columns& key, const Columns& set,
                   const Columns& insert) {
  return {Exists(CountRows(table, key).sql, CountRows(table, key).fields),
          {UpdateRow(table, set, key)},
          {InsertRow(table, insert)}};
}

// Columns name[i] <- field first + i.
Columns Sequence(const std::vector<std::string>& names, int first) {
  Columns columns;
  for (size_t i = 0; i < names.size(); ++i)
    columns.push_back({names[i], F(first + static_cast<int>(i))});
  return columns;
}

Columns Concat(Columns a, const Columns& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

BulkWriter CompanyBasics() {  // 0
  const std::vector<std::string> rest = {
      "BOSSDHBM", "SHZT",   "DWDH", "DWCZ",   "DWYJ",   "DWWZ", "DWDZ",
      "DWQM",     "SFSS",   "BOSSH", "DWMC",  "DWJC",   "TJDWID", "FBOSSID",
      "GJID",     "DZID",   "YWLXID", "DWXZID", "YXCSSZ", "WBXXGGSJ"};
  const Columns set = Sequence(rest, 1);
  return {BulkWay::kScript,
          {},
          {{Exists("SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = ?", {F(10)}),
            {UpdateRow("DWJBXXB", set, {{"BOSSID", F(0)}})},
            {InsertRow("DWJBXXB", Concat({{"BOSSID", F(0)}}, set))}}}};
}

BulkWriter CompanyDetails() {  // 1; LOGO is not touched
  const std::vector<std::string> rest = {
      "JYMS", "ZYCP", "GSJJ",  "ZZZB", "GSCLSJ", "GSZCD", "FDDBRFZR", "KFYH",  "ZH",
      "CFMJ", "YGRS", "XCGCP", "YFBMRS", "PPMC", "YCL",   "NYYE",     "ZYSC",  "NJKE",
      "NCKE", "ZYKHQ", "BZID", "JLDW", "WBXXGGSJ", "LOGOGGSJ", "YYZZH", "JYFW", "JYYXQ"};
  const Columns set = Sequence(rest, 1);
  return {BulkWay::kScript,
          {},
          {KeyedWrite("DWXXXXB", {{"BOSSID", F(0)}}, set, Concat({{"BOSSID", F(0)}}, set))}};
}

BulkWriter PersonBasics() {  // 3; the password field (5) is not stored
  Columns set = {{"CODE", F(2)}, {"ZXZT", F(3)}, {"GRXTSZ", F(4)}};
  set = Concat(set, Sequence({"YGXM", "SOCKETID", "YGXB", "ZqSFZH", "GZDH", "YDDH", "YGGXQM",
                              "DZYJ", "CSRQ", "XL", "BYYX", "ZY", "TRANSEFILEPORT", "USERIP",
                              "SFYFSYJFW", "LOGOGGSJ", "WBXXGGSJ"},
                             6));
  const Columns key = {{"ID", F(0)}, {"SSBOSSH", F(1)}};
  return {BulkWay::kScript, {}, {KeyedWrite("YGJBXX", key, set, Concat(key, set))}};
}

BulkWriter PersonAccounts() {  // 4
  const Columns set = Sequence({"MANAGEBZ", "ZBJLBZ", "ZW", "YGQX", "ZBSX", "RZSJ", "YGZH",
                                "BMID", "YGZTID", "WLJSID", "WBXXGGSJ"},
                               2);
  const Columns key = {{"YGID", F(0)}, {"SSBOSSH", F(1)}};
  return {BulkWay::kScript, {}, {KeyedWrite("YGDLZHB", key, set, Concat(key, set))}};
}

BulkWriter CompanyLogos() {  // 5
  return {BulkWay::kScript,
          {},
          {{Exists("SELECT COUNT(*) FROM DWXXXXB WHERE BOSSID IN "
                   "(SELECT BOSSID FROM DWJBXXB WHERE BOSSH = ?)",
                   {F(0)}),
            {{"UPDATE DWXXXXB SET LOGO = ? WHERE BOSSID IN "
              "(SELECT BOSSID FROM DWJBXXB WHERE BOSSH = ?)",
              {F(1), F(0)}}},
            {{"INSERT INTO DWXXXXB (BOSSID, LOGO) "
              "SELECT BOSSID, ? FROM DWJBXXB WHERE BOSSH = ? LIMIT 1",
              {F(1), F(0)}}}}}};
}

BulkWriter PersonLogos() {  // 6
  return {BulkWay::kScript,
          {},
          {{Exists("SELECT COUNT(*) FROM YGJBXX WHERE ID = ? AND SSBOSSH = ?", {F(1), F(0)}),
            {{std::string("UPDATE YGJBXX SET LOGO = ?, ") + kConfirm +
                  " WHERE ID = ? AND SSBOSSH = ?",
              {F(2), F(1), F(0)}}},
            {InsertRow("YGJBXX", {{"SSBOSSH", F(0)}, {"ID", F(1)}, {"LOGO", F(2)}})}}}};
}

BulkWriter OfflineMessages() {  // 7; a group message (52) names the group in fields 7 and 8
  auto insert = [](int unit, int person) {
    return InsertRow("XXGLB", {{"FSDWID", F(0)}, {"JSDWID", F(unit)}, {"XXLX", F(2)},
                               {"FSRID", F(3)}, {"JSRID", F(person)}, {"FSSJ", F(5)},
                               {"XXJLZT", F(6)}, {"XXLR", F(9)}});
  };
  return {BulkWay::kScript, {}, {{FieldIs(2, 52), {insert(7, 8)}, {insert(1, 4)}}}};
}

BulkWriter RecentContacts() {  // 8
  return {BulkWay::kScript,
          {"DELETE FROM ZJLXDWB;"},
          {{Always(),
            {InsertRow("ZJLXDWB",
                       {{"LXLX", F(0)}, {"DXBZ1", F(3)}, {"DXBZ2", F(4)}, {"ZJLXSJ", F(5)}})},
            {}}}};
}

BulkWriter Companies() {  // 9
  const Columns key = {{"BOSSH", F(0)}};
  return {BulkWay::kPrepared,
          {},
          {{Updated(UpdateRow("DWJBXXB",
                              {{"BOSSID", F(2)}, {"DWMC", F(1)}, {"TJDWID", F(3)}, {"DWJC", F(4)}}, key)),
            {},
            {InsertRow("DWJBXXB", {{"BOSSH", F(0)}, {"DWMC", F(1)}, {"BOSSID", F(2)}, {"TJDWID", F(3)},
                                   {"DWJC", F(4)}})}}}};
}

BulkWriter Departments() {  // 10 and 218; a listed department is enabled again
  return {BulkWay::kPrepared,
          {},
          {{Updated({"UPDATE BMBMB SET BMMC = ?, FJDID = ?, BOSSID = ?, QYZT = 0 WHERE BMID = ?",
                     {F(0), F(2), F(3), F(1)}}),
            {},
            {{"INSERT INTO BMBMB (BMMC, BMID, FJDID, BOSSID, QYZT) VALUES (?, ?, ?, ?, 0)",
              {F(0), F(1), F(2), F(3)}}}}}};
}

// 11: the count matches the id alone, the updates also the enterprise
// number, so a person stored under another enterprise number is counted but
// not changed.
BulkWriter EmployeeRows() {
  return {BulkWay::kPrepared,
          {},
          {{Exists("SELECT COUNT(*) FROM YGJBXX WHERE ID = ?", {F(2)}),
            {{std::string("UPDATE YGJBXX SET SOCKETID = ?, YGXM = ?, ") + kKeepState +
                  ", YGXB = ? WHERE ID = ? AND SSBOSSH = ? AND (SOCKETID IS NOT ? OR "
                  "YGXM IS NOT ? OR YGXB IS NOT ? OR " + kStateChanges + ")",
              {F(8), F(0), N(5), F(6), F(2), F(4), F(8), F(0), F(6), N(5)}},
             {"UPDATE YGDLZHB SET YGZH = ?, BMID = ?, YGQX = ? WHERE YGID = ? AND SSBOSSH = ? "
              "AND (YGZH IS NOT ? OR BMID IS NOT ? OR YGQX IS NOT ?)",
              {F(1), F(3), F(7), F(2), F(4), F(1), F(3), F(7)}}},
            {InsertRow("YGJBXX", {{"YGXM", F(0)}, {"ZXZT", N(5)}, {"ID", F(2)},
                                  {"SSBOSSH", F(4)}, {"YGXB", F(6)}, {"SOCKETID", F(8)}}),
             InsertRow("YGDLZHB", {{"YGID", F(2)}, {"YGZH", F(1)}, {"BMID", F(3)},
                                   {"SSBOSSH", F(4)}, {"YGQX", F(7)}})}}}};
}

BulkWriter GroupRows() {  // 12; a listed group is enabled again, whatever its state
  const Columns key = {{"LMH", F(0)}, {"LWBBZ", F(1)}};
  return {BulkWay::kScript,
          {},
          {{Exists(CountRows("LMB", key).sql, CountRows("LMB", key).fields),
            {{"UPDATE LMB SET LMID = ?, LMMC = ?, LMJJ = ?, BZ = ?, QYZT = 0 "
              "WHERE LMH = ? AND LWBBZ = ?",
              {F(4), F(2), F(3), F(5), F(0), F(1)}}},
            {InsertRow("LMB", {{"LMH", F(0)}, {"LWBBZ", F(1)}, {"LMMC", F(2)}, {"LMJJ", F(3)},
                               {"LMID", F(4)}, {"BZ", F(5)}})}}}};
}

// 13, first step. The member lookups go through IDX_LMCB_GROUP and the
// company lookup through IDX_DWJBXXB_BOSSH (made on opening). A long list
// names the same person and company in many rows: a row whose person or
// company fields are those last written for it skips that part.
BulkWriter GroupMembers() {
  const char* const key = "BOSSH = ? AND YGID = ? AND LMH = ? AND LWBBZ = ?";
  const std::vector<Field> key_fields = {F(0), F(1), F(7), F(5)};
  std::vector<Field> update_fields = {F(6), F(8)};
  update_fields.insert(update_fields.end(), key_fields.begin(), key_fields.end());
  update_fields.insert(update_fields.end(), {F(6), F(8)});
  RowPart person{
      Exists("SELECT COUNT(*) FROM YGJBXX WHERE ID = ? AND SSBOSSH = ?", {F(1), F(0)}),
      {{std::string("UPDATE YGJBXX SET SOCKETID = ?, YGXM = ?, ") + kKeepState +
            " WHERE ID = ? AND SSBOSSH = ? AND (SOCKETID IS NOT ? OR YGXM IS NOT ? OR " +
            kStateChanges + ")",
        {F(15), F(3), N(2), F(1), F(0), F(15), F(3), N(2)}},
       {"UPDATE YGDLZHB SET YGZH = ? WHERE YGID = ? AND SSBOSSH = ? AND YGZH IS NOT ?",
        {F(9), F(1), F(0), F(9)}}},
      {InsertRow("YGJBXX", {{"YGXM", F(3)}, {"ZXZT", N(2)}, {"ID", F(1)}, {"SSBOSSH", F(0)},
                            {"SOCKETID", F(15)}}),
       InsertRow("YGDLZHB", {{"YGID", F(1)}, {"YGZH", F(9)}, {"SSBOSSH", F(0)}})}};
  person.skip_repeats = true;
  person.repeat_key = {1, 0};  // every statement picks the person by id and enterprise
  RowPart company{
      Exists("SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = ?", {F(0)}),
      {{"UPDATE DWJBXXB SET DWJC = ? WHERE BOSSID = ? AND DWJC IS NOT ?", {F(10), F(11), F(10)}}},
      {InsertRow("DWJBXXB", {{"BOSSH", F(0)}, {"DWJC", F(10)}, {"BOSSID", F(11)}})}};
  company.skip_repeats = true;  // by BOSSH and BOSSID: only its last write counts
  return {BulkWay::kPrepared,
          {},
          {{Exists(std::string("SELECT COUNT(*) FROM LMCB WHERE ") + key, key_fields),
            {{std::string("UPDATE LMCB SET CYLX = ?, LMBZMC = ? WHERE ") + key +
                  " AND (CYLX IS NOT ? OR LMBZMC IS NOT ?)",
              update_fields}},
            {InsertRow("LMCB", {{"BOSSH", F(0)}, {"YGID", F(1)}, {"LMID", F(4)}, {"CYLX", F(6)},
                                {"LMH", F(7)}, {"LWBBZ", F(5)}, {"LMBZMC", F(8)}})}},
           person,
           company}};
}

BulkWriter FriendGroups() {  // 14
  return {BulkWay::kScript,
          {"DELETE FROM YGHYFZB;"},
          {{Always(), {InsertRow("YGHYFZB", {{"YGHYFZID", F(0)}, {"YGHYFZMC", F(1)}})}, {}}}};
}

BulkWriter FriendPersons() {  // 15, first step
  return {BulkWay::kPrepared,
          {},
          {{Exists("SELECT COUNT(*) FROM YGJBXX WHERE ID = ?", {F(0)}),
            {{std::string("UPDATE YGJBXX SET ") + kConfirm + ", YGXM = ?, " + kKeepState +
                  ", SSBOSSH = ? WHERE ID = ? AND (SOCKETID = -1 OR YGXM IS NOT ? OR "
                  "SSBOSSH IS NOT ? OR " + kStateChanges + ")",
              {F(1), N(3), F(4), F(0), F(1), F(4), N(3)}},
             {"UPDATE YGDLZHB SET YGZH = ?, SSBOSSH = ?, BMID = ? WHERE YGID = ? "
              "AND (YGZH IS NOT ? OR SSBOSSH IS NOT ? OR BMID IS NOT ?)",
              {F(2), F(4), F(7), F(0), F(2), F(4), F(7)}}},
            {InsertRow("YGJBXX",
                       {{"YGXM", F(1)}, {"ZXZT", N(3)}, {"ID", F(0)}, {"SSBOSSH", F(4)}}),
             InsertRow("YGDLZHB",
                       {{"YGID", F(0)}, {"YGZH", F(2)}, {"SSBOSSH", F(4)}, {"BMID", F(7)}})}}}};
}

BulkWriter FriendRows(bool replace) {  // 15, second step
  // A person is a friend once: a friend row that is already stored (the
  // same list again, as after a sign-in made twice) is not stored again.
  return {BulkWay::kScript,
          replace ? std::vector<std::string>{"DELETE FROM YGHYXXB;"} : std::vector<std::string>{},
          {{Always(),
            {{"INSERT INTO YGHYXXB (HYBZMC, HYYGID, YGHYFZID, bossh, QYZT) SELECT ?, ?, ?, ?, 0 "
              "WHERE NOT EXISTS (SELECT 1 FROM YGHYXXB WHERE HYYGID = ? AND bossh = ?)",
              {F(5), F(0), F(6), F(4), F(0), F(4)}}},
            {}}}};
}

BulkWriter ContactStates() {  // 174
  return {BulkWay::kScript,
          {},
          {{Always(),
            {{"UPDATE YGJBXX SET ZXZT = ? WHERE ID = ? AND SSBOSSH = ?", {F(2), F(1), F(0)}}},
            {}}}};
}

BulkWriter ColleagueStates() {  // 175; the first entry is a header
  return {BulkWay::kScript,
          {},
          {{Always(), {{"UPDATE YGJBXX SET ZXZT = ? WHERE ID = ?", {F(1), F(0)}}}, {}}},
          1};
}

BulkWriter PartnerGroups() {  // 199
  return {BulkWay::kScript,
          {"DELETE FROM GYSFZB;", "DELETE FROM SWHBFZB;"},
          {{Always(),
            {{"INSERT INTO SWHBFZB (KHFZID, SWHBFZMC, CODE, FLBZ) VALUES (?, ?, ' ', ?)",
              {F(0), F(1), F(2)}}},
            {}}}};
}

BulkWriter CompanyFriends() {  // 200
  return {BulkWay::kScript,
          {"DELETE FROM DWHYB;", "DELETE FROM GYSB;"},
          {{FieldIs(2, 1),
            {InsertRow("GYSB", {{"GYSID", F(1)}, {"GYSBOSSID", F(4)}, {"GYSBZMC", F(3)},
                                {"GYSFZID", F(0)}})},
            {InsertRow("DWHYB", {{"DWHYID", F(1)}, {"HYBOSSID", F(4)}, {"HYBZMC", F(3)},
                                 {"KHFZID", F(0)}})}}}};
}

BulkWriter PartnerCompanies() {  // 201, first step; the name serves as short name too
  return {BulkWay::kPrepared,
          {},
          {{Updated({"UPDATE DWJBXXB SET BOSSID = ?, DWMC = ?, DWJC = ? WHERE BOSSH = ?",
                     {F(4), F(6), F(6), F(5)}}),
            {},
            {InsertRow("DWJBXXB",
                       {{"BOSSH", F(5)}, {"DWMC", F(6)}, {"BOSSID", F(4)}, {"DWJC", F(6)}})}}}};
}

BulkWriter PartnerDetailRows() {  // 201, second step
  return {BulkWay::kScript, {}, {{Always(), {InsertRow("DWXXXXB", {{"BOSSID", F(4)}})}, {}}}};
}

BulkWriter PartnerBindings() {  // 202
  return {BulkWay::kScript,
          {"DELETE FROM GYSLXRXXB;", "DELETE FROM SWHBLXRXXB;"},
          {{Always(),
            {InsertRow("SWHBLXRXXB", {{"DWHYID", F(2)}, {"SWHBYGID", F(4)},
                                      {"FQRBOSSID", F(3)}, {"LXRXH", F(9)}})},
            {}}}};
}

BulkWriter PartnerPersons() {  // 203; the person is matched by id in any enterprise
  const Columns details = {{"GZDH", F(9)},    {"YDDH", F(10)}, {"DZYJ", F(11)},
                           {"YGGXQM", F(15)}, {"YGXB", F(16)}, {"ZY", F(17)},
                           {"ZXZT", F(7)}};
  std::string set;
  for (const auto& column : details) set += column.first + " = ?, ";
  std::vector<Field> fields;
  for (const auto& column : details) fields.push_back(column.second);
  fields.push_back(F(4));
  return {BulkWay::kScript,
          {},
          {{Exists("SELECT COUNT(*) FROM YGJBXX WHERE ID = ?", {F(4)}),
            {{"UPDATE YGJBXX SET " + set + kConfirm + " WHERE ID = ?", fields}},
            {InsertRow("YGJBXX",
                       Concat({{"ID", F(4)}, {"YGXM", F(5)}, {"SSBOSSH", F(8)}}, details))}},
           {Exists("SELECT COUNT(*) FROM YGDLZHB WHERE YGID = ?", {F(4)}),
            {},
            {InsertRow("YGDLZHB", {{"YGID", F(4)}, {"YGZH", F(6)}, {"SSBOSSH", F(8)}})}}}};
}

BulkWriter UserPowers() {  // 221, SaveLoginInfoDb.db
  return {BulkWay::kScript,
          {"DELETE FROM YGQXB;"},
          {{Always(), {InsertRow("YGQXB", {{"YGID", F(0)}, {"GNBM", F(1)}})}, {}}}};
}

BulkWriter Modules() {  // 222, SaveLoginInfoDb.db; GNTB is not touched
  return {BulkWay::kScript,
          {},
          {KeyedWrite("GNBMB", {{"GNBM", F(0)}},
                      {{"GNMC", F(1)}, {"URLDZ", F(2)}, {"GGSJ", F(3)}},
                      {{"GNBM", F(0)}, {"GNMC", F(1)}, {"URLDZ", F(2)}, {"GGSJ", F(3)}})}};
}

BulkWriter BusinessGroups() {  // 265
  return {BulkWay::kScript,
          {"DELETE FROM bsgysfzb;", "DELETE FROM bskhfzb;"},
          {{FieldNotZero(2),
            {InsertRow("bskhfzb", {{"khfzid", F(0)}, {"khbzmc", F(1)}})},
            {InsertRow("bsgysfzb", {{"gysfzid", F(0)}, {"gysbzmc", F(1)}})}}}};
}

BulkWriter BusinessFriends() {  // 266
  return {BulkWay::kScript,
          {"DELETE FROM GYSB;", "DELETE FROM KHB;"},
          {{FieldNotZero(4),
            {InsertRow("KHB", {{"KHID", F(0)}, {"KHFZID", F(1)}, {"KHBOSSID", F(2)},
                               {"KHBZMC", F(3)}})},
            {InsertRow("GYSB", {{"GYSID", F(0)}, {"GYSFZID", F(1)}, {"GYSBOSSID", F(2)},
                                {"GYSBZMC", F(3)}})}}}};
}

BulkWriter BusinessContacts() {  // 267
  return {BulkWay::kScript,
          {"DELETE FROM GYSLXRXXB;", "DELETE FROM KHLXRXXB;"},
          {{FieldNotZero(4),
            {InsertRow("KHLXRXXB",
                       {{"YGID", F(0)}, {"BOSSID", F(1)}, {"KHID", F(2)}, {"BZ", F(3)}})},
            {InsertRow("GYSLXRXXB",
                       {{"YGID", F(0)}, {"BOSSID", F(1)}, {"GYSID", F(2)}, {"BZ", F(3)}})}}}};
}

template <BulkWriter (*Make)()>
const BulkWriter* Writer() {
  static const BulkWriter writer = Make();
  return &writer;
}

}  // namespace

std::vector<BulkCommand> StoreCommands::BulkWriters() {
  return {
      {SO_LoginWriteBBI, nullptr, Writer<CompanyBasics>()},
      {SO_LoginWriteBDI, nullptr, Writer<CompanyDetails>()},
      {SO_LoginWriteUBI, nullptr, Writer<PersonBasics>()},
      {SO_LoginWriteULI, nullptr, Writer<PersonAccounts>()},
      {SO_LoginWriteBL, nullptr, Writer<CompanyLogos>()},
      {SO_LoginWriteUL, nullptr, Writer<PersonLogos>()},
      {SO_WriteLiveMsg, nullptr, Writer<OfflineMessages>()},
      {SO_WriteResentRelation, nullptr, Writer<RecentContacts>()},
      {SO_LoginWriteAB, nullptr, Writer<Companies>()},
      {SO_LoginWriteAD, nullptr, Writer<Departments>()},
      {SO_LoginWriteAM, nullptr, Writer<EmployeeRows>()},
      {SO_LoginWriteGI, nullptr, Writer<GroupRows>()},
      {SO_LoginWriteGM, &Dorvane::LoginWriteGM},
      {SO_LoginWriteFG, nullptr, Writer<FriendGroups>()},
      {SO_LoginWriteFI, &Dorvane::LoginWriteFI},
      {SO_UpdateLineStates, nullptr, Writer<ContactStates>()},
      {SO_UpdateLocalMemberStates, nullptr, Writer<ColleagueStates>()},
      {SO_LoginWirteCFG, nullptr, Writer<PartnerGroups>()},
      {SO_LoginWriteCGI, nullptr, Writer<CompanyFriends>()},
      {SO_LoginWirteCFI, &Dorvane::LoginWirteCFI},
      {SO_LoginWriteCUR, nullptr, Writer<PartnerBindings>()},
      {SO_LoginWirteCBI, nullptr, Writer<PartnerPersons>()},
      {SO_GetFriendDepartmentInfos, nullptr, Writer<Departments>()},
      {SO_InsertUserPower, nullptr, Writer<UserPowers>()},
      {SO_InsertPicInfo, nullptr, Writer<Modules>()},
      {SO_LoginWirteBsGroup, nullptr, Writer<BusinessGroups>()},
      {SO_LoginWriteBsFriend, nullptr, Writer<BusinessFriends>()},
      {SO_LoginWirteBsFirendUser, nullptr, Writer<BusinessContacts>()},
  };
}

std::vector<Command> StoreCommands::LoginReset() {
  return {Custom(SO_UpdataAllState, &Dorvane::UpdataAllState)};
}

}  // namespace local_store

using local_store::BulkRow;
using local_store::BulkRows;

namespace {

bool HasFields(const BulkRow& row, std::initializer_list<size_t> fields) {
  for (size_t field : fields) {
    if (field >= row.size() || row[field] == nullptr) return false;
  }
  return true;
}

}  // namespace

// Group members: the rows, then, per group that the call lists, the members
// it no longer lists are removed. Both steps share
// one transaction (each its own savepoint, so a failed first step is rolled
// back and the second still runs), so the call costs one commit.
int Dorvane::LoginWriteGM(const BulkRows& rows) {
  std::map<std::string, GroupMemberIds> seen;  // "LMH?LWBBZ" -> the group and its person ids
  local_store::WriteTransaction transaction(db_);
  int rc = transaction.Begin();
  if (rc != SQLITE_OK) return rc;
  local_store::RunBulkWriter(db_, *local_store::Writer<local_store::GroupMembers>(), rows,
                             [&](const BulkRow& row, bool) {
                               if (!HasFields(row, {1, 5, 7})) return;
                               GroupMemberIds& group = seen[std::string(row[7]->GetString()) + "?" +
                                                   row[5]->GetString()];
                               if (group.ids.empty()) {
                                 group.number = row[7]->GetString();
                                 group.kind = row[5]->GetString();
                               }
                               group.ids.push_back(row[1]->GetString());
                             });
  if (seen.empty()) return transaction.Commit();
  // The prune: its failure leaves the rows written.
  local_store::WriteTransaction prune(db_);
  rc = prune.Begin();
  if (rc == SQLITE_OK) rc = PruneGroupMembers(seen);
  if (rc == SQLITE_OK) {
    rc = prune.Commit();
  } else {
    prune.Rollback();
  }
  const int committed = transaction.Commit();
  return rc != SQLITE_OK ? rc : committed;
}

namespace {

// Groups of up to this many listed members are pruned by one statement whose
// list is bound in place; larger ones go through a temporary table.
constexpr size_t kMostBoundIds = 512;

// "DELETE ... YGID NOT IN (?4, ...)" with `marks` placeholders for the ids.
std::string PruneWithList(size_t marks) {
  std::string sql =
      "DELETE FROM LMCB WHERE LMH = ?1 AND LWBBZ = ?2 AND (LMH || '?' || LWBBZ) = ?3 AND YGID NOT IN (";
  for (size_t i = 0; i < marks; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

}  // namespace

// Removes, from every group of `seen`, the members it does not list. Each
// group is one delete through IDX_LMCB_GROUP; the joined key still decides.
// A list is bound into a statement of the next power-of-two size, the last
// places repeating its first id (repeats change nothing in NOT IN).
int Dorvane::PruneGroupMembers(const std::map<std::string, GroupMemberIds>& seen) {
  int rc = SQLITE_OK;
  bool large = false;
  for (const auto& [key, group] : seen) {
    if (group.ids.size() > kMostBoundIds) {
      large = true;
      continue;
    }
    size_t marks = 1;
    while (marks < group.ids.size()) marks *= 2;
    sqlite3_stmt* remove = db_.KeptStatement(PruneWithList(marks), &rc);
    if (remove == nullptr) return rc;
    sqlite3_bind_text(remove, 1, group.number.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(remove, 2, group.kind.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(remove, 3, key.c_str(), -1, SQLITE_STATIC);
    for (size_t i = 0; i < marks; ++i) {
      const std::string& id = group.ids[i < group.ids.size() ? i : 0];
      sqlite3_bind_text(remove, static_cast<int>(4 + i), id.c_str(), -1, SQLITE_STATIC);
    }
    rc = db_.StepStmt(remove);
    sqlite3_reset(remove);
    sqlite3_clear_bindings(remove);
    if (rc != SQLITE_DONE) return rc;
  }
  return large ? PruneLargeGroups(seen) : SQLITE_OK;
}

// The groups of more than kMostBoundIds listed members: their ids through a
// temporary table.
int Dorvane::PruneLargeGroups(const std::map<std::string, GroupMemberIds>& seen) {
  int rc = db_.ExeSql("CREATE TEMP TABLE IF NOT EXISTS store_members (k TEXT, id INTEGER);"
                      "CREATE INDEX IF NOT EXISTS temp.store_members_k ON store_members (k, id);"
                      "DELETE FROM temp.store_members;",
                      EXE_SQL_WAY_TRANSACTION);
  if (rc != SQLITE_OK) return rc;
  {
    local_store::PreparedStatement insert(db_);
    rc = insert.Prepare("INSERT INTO temp.store_members (k, id) VALUES (?, ?)");
    if (rc != SQLITE_OK) return rc;
    for (const auto& [key, group] : seen) {
      if (group.ids.size() <= kMostBoundIds) continue;
      for (const std::string& id : group.ids) {
        db_.ResetVm(insert.get());
        db_.BindValue(1, key, insert.get());
        db_.BindValue(2, id, insert.get());
        rc = db_.StepStmt(insert.get());
        if (rc != SQLITE_DONE) return rc;
      }
    }
    local_store::PreparedStatement remove(db_);
    rc = remove.Prepare(
        "DELETE FROM LMCB WHERE LMH = ?1 AND LWBBZ = ?2 AND (LMH || '?' || LWBBZ) = ?3 "
        "AND YGID NOT IN (SELECT id FROM temp.store_members WHERE k = ?3)");
    if (rc != SQLITE_OK) return rc;
    for (const auto& [key, group] : seen) {
      if (group.ids.size() <= kMostBoundIds) continue;
      db_.ResetVm(remove.get());
      db_.BindValue(1, group.number, remove.get());
      db_.BindValue(2, group.kind, remove.get());
      db_.BindValue(3, key, remove.get());
      rc = db_.StepStmt(remove.get());
      if (rc != SQLITE_DONE) return rc;
    }
    db_.ResetVm(remove.get());
  }
  return db_.ExeSql("DELETE FROM temp.store_members;", EXE_SQL_WAY_TRANSACTION);
}

// Friends: the first call after the login reset replaces the friend rows,
// later calls add to them. The flag is the store's and cleared by the reset.
int Dorvane::LoginWriteFI(const BulkRows& rows) {
  const bool replace = !friends_written_;
  friends_written_ = true;
  std::vector<BulkRow*> written;
  local_store::RunBulkWriter(db_, *local_store::Writer<local_store::FriendPersons>(), rows,
                             [&](const BulkRow& row, bool ok) {
                               if (ok) written.push_back(const_cast<BulkRow*>(&row));
                             });
  static const local_store::BulkWriter replacing = local_store::FriendRows(true);
  static const local_store::BulkWriter adding = local_store::FriendRows(false);
  return local_store::RunBulkWriter(db_, replace ? replacing : adding, written);
}

// Partner companies: the rows, then a blank detail row for each company that
// had none when its row was written.
int Dorvane::LoginWirteCFI(const BulkRows& rows) {
  std::vector<BulkRow*> missing;
  local_store::RunBulkWriter(
      db_, *local_store::Writer<local_store::PartnerCompanies>(), rows,
      [&](const BulkRow& row, bool ok) {
        if (!ok || !HasFields(row, {0})) return;
        std::vector<CString> args = {*row[0]};
        RecordSet* count = nullptr;
        RunQuery({"SELECT COUNT(*) FROM DWXXXXB WHERE BOSSID IN "
                  "(SELECT BOSSID FROM DWJBXXB WHERE BOSSH = ?)",
                  {local_store::Text(0)}},
                 args, count);
        const bool has_detail = !count->empty() && !count->front().empty() &&
                                sqlite_access::LeadingNumber(count->front()[0].GetString()) > 0;
        delete count;
        if (!has_detail) missing.push_back(const_cast<BulkRow*>(&row));
      });
  return local_store::RunBulkWriter(db_, *local_store::Writer<local_store::PartnerDetailRows>(),
                                    missing);
}

// Argument 0 "1": the login reset (every person offline and unconfirmed,
// every department and group disabled; the next friend load replaces the
// friends). Any other argument: every person offline.
int Dorvane::UpdataAllState(const Call& call, RecordSet*&) {
  if (!call.Has(1)) return -1;
  if (call.Arg(0) != "1") return RunWrite({{"UPDATE YGJBXX SET ZXZT = 0", {}}}, call.args);
  friends_written_ = false;
  return RunWrite({{"UPDATE YGJBXX SET ZXZT = 0, SOCKETID = -1", {}},
                   {"UPDATE BMBMB SET QYZT = -1", {}},
                   {"UPDATE LMB SET QYZT = -1", {}}},
                  call.args);
}
