// Business partners: company friends with their groups and bound persons,
// suppliers and customers with their contact persons.
#include <algorithm>

#include "local_store/tests/store_fixture.h"

using Table = std::vector<std::vector<std::string>>;

namespace store_test {
namespace {

const std::string kHostile = "x'); DROP TABLE DWHYB; --";

// Our own company 1 ("B1", person 1); company 10 "B10" is a company friend
// (DWHYID 50, in partner group 5) and a supplier (GYSID 70); company 20
// "B20" is a company friend outside every partner group (DWHYID 60) and a
// customer (KHID 80). Person 103 is bound but has no account record.
constexpr char kWorld[] = R"SQL(
INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC, DWWZ) VALUES
  (1, 'B1', 'Own', ''), (10, 'B10', 'Acme', 'acme.example'), (20, 'B20', 'Beta', 'beta.example');
INSERT INTO DWXXXXB (BOSSID, ZYCP, GSJJ, LOGO) VALUES (10, 'bolts', 'intro', 'logo10');
INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, ZXZT, GZDH, YGZZMS, YGXB) VALUES
  (1, 'Me', 'B1', 1, 't1', 'd1', 'M'), (101, 'Ann', 'B10', 1, 't101', 'd101', 'F'),
  (102, 'Bob', 'B10', 3, 't102', 'd102', 'M'), (103, 'Nod', 'B10', 0, 't103', 'd103', 'M'),
  (201, 'Cid', 'B20', 0, 't201', 'd201', 'M');
INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) VALUES
  (1, 'e1', 'B1'), (101, 'e101', 'B10'), (102, 'e102', 'B10'), (201, 'e201', 'B20');
INSERT INTO SWHBFZB (KHFZID, CODE, FLBZ, SWHBFZMC) VALUES (5, ' ', 0, 'Partners');
INSERT INTO GYSFZB (GYSFZID, VPNBM, CODE, GYSFZMC) VALUES (7, ' ', ' ', 'Suppliers');
INSERT INTO DWHYB (DWHYID, HYBOSSID, HYBZMC, KHFZID) VALUES
  (50, 10, 'Acme friend', 5), (60, 20, 'Beta friend', 99);
INSERT INTO SWHBLXRXXB (DWHYID, FQRBOSSID, SWHBYGID, LXRXH) VALUES
  (50, 1, 101, 1), (50, 1, 102, 0), (50, 1, 103, 0), (60, 1, 201, 0);
INSERT INTO GYSB (GYSID, GYSBOSSID, GYSBZMC, GYSFZID) VALUES (70, 10, 'Acme supply', '7');
INSERT INTO GYSLXRXXB (BOSSID, YGID, BZ, GYSID) VALUES (10, 101, 0, 70), (1, 1, 1, 70);
INSERT INTO KHB (KHID, KHBOSSID, KHBZMC, KHFZID) VALUES (80, 20, 'Beta buys', '3');
INSERT INTO KHLXRXXB (BOSSID, YGID, BZ, KHID) VALUES (20, 201, 1, 80), (1, 1, 0, 80);
INSERT INTO KHFZB (KHFZID, CODE, BOSSID, FLBZ, KHFZMC, QYZT, YGID) VALUES
  (3, 'c', 1, 1, 'Key customers', 0, 1), (4, 'c', 1, 1, 'Old', -1, 1);
)SQL";

// The contact columns of a seeded person with an account (no change times
// written: the two-apostrophe defaults).
std::vector<std::string> Contact(const std::string& id, const std::string& name,
                                 const std::string& state, const std::string& gender) {
  return {id, name, "e" + id, "t" + id, "", "", "", "", "''", "''", "''", gender, state};
}

// A bound person's row: the contact columns, then YGZZMS.
std::vector<std::string> Bound(const std::string& id, const std::string& name,
                               const std::string& state, const std::string& gender,
                               const std::string& primary) {
  std::vector<std::string> row = Contact(id, name, state, gender);
  row.push_back("d" + id);
  row.push_back(primary);
  return row;
}

class PartnersTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    OpenCopy(store_, StoreFile::kPerson);
    ASSERT_EQ(0, store_.GetSqliteDb().ExeSql(kWorld, EXE_SQL_WAY_BATCH));
  }
  Table Count(const std::string& from_where) {
    return Sql(store_, "SELECT COUNT(*) FROM " + from_where);
  }

  Dorvane store_;
};

struct Case {
  SqlOrder order;
  std::vector<CString> args;
  int result;
  Table rows;              // the command's rows
  bool any_order = false;  // rows compared as a set
  std::string check = {};  // a query run afterwards (writes)
  Table check_rows = {};
};

// Each plain command once, in order, on the seeded world: queries first,
// then the writes with a query that shows their effect.
TEST_F(PartnersTest, EachCommandOnTheSeededWorld) {
  const std::vector<Case> cases = {
      {SO_GetPartnersBusinesses,
       {},
       0,
       {{"50", "Acme friend", "10", "5", "B10"}, {"60", "Beta friend", "20", "99", "B20"}},
       true},
      {SO_GetPartnersPersons,
       {},
       0,
       {{"102", "Bob", "e102", "B10", "50"},
        {"201", "Cid", "e201", "B20", "60"},
        {"101", "Ann", "e101", "B10", "50"}},
       true},
      {SO_GetBusinessPartnersGroup, {}, 0, {{"5", "Partners", "0"}, {"7", "Suppliers", "1"}}},
      {SO_GetInfoFromCI, {"1", "1"}, 0, {{"3", "Key customers"}}},
      {SO_GetBindPerInfo,
       {"10"},
       0,
       {Bound("102", "Bob", "3", "M", "0"), Bound("101", "Ann", "1", "F", "1")}},
      {SO_GetBindPerId, {"10"}, 0, {{"101"}, {"102"}, {"103"}}, true},
      {SO_GetOneBindPer, {"101"}, 0, {{"1"}}},
      {SO_CheckBusinessFriend, {"101", "B10", "0"}, 0, {{"1"}}},
      {SO_CheckBusinessFriend, {"201", "B20", "0"}, 0, {{"0"}}},  // friend outside every group
      {SO_CheckBusinessFriend, {"0", "B10", "1"}, 0, {{"1"}}},
      {SO_GetBusinessNNW, {"B10"}, 0, {{"Acme", "10", "acme.example", "bolts", "logo10", "intro"}}},
      {SO_GetBusinessNNW, {"B20"}, 0, {{"Beta", "20", "beta.example", "", "", ""}}},
      {SO_GetProviderBusinesses, {}, 0, {{"70", "Acme supply", "10", "7", "B10"}}},
      {SO_GetProviderPersons,
       {},
       0,
       {{"101", "Ann", "e101", "B10", "70"}, {"1", "Me", "e1", "B1", "70"}}},
      {SO_GetContactInfo, {"10", "0"}, 0, {Contact("101", "Ann", "1", "F")}},
      {SO_GetContactInfo, {"20", "1"}, 0, {Contact("201", "Cid", "0", "M")}},
      {SO_GetContactInfo, {"20", "2"}, 0, {Contact("201", "Cid", "0", "M")}},
      {SO_GetContactInfo, {"10", "1"}, 0, {}},
      {SO_GetContactInfo, {"1", "0"}, 0, {}},  // our own contacts are never listed
      {SO_GetMyCompanyInfo, {"1", "1"}, 0, {{"80"}}},
      {SO_GetMyCompanyInfo, {"1", "0"}, 0, {{"70"}}},
      {SO_GetMyCompanyInfo, {"101", "0"}, 0, {}},
      {SO_InsertCompFriend,
       {"30", kHostile, "5", "90"},
       0,
       {},
       false,
       "SELECT HYBOSSID, HYBZMC, KHFZID FROM DWHYB WHERE DWHYID = 90",
       {{"30", kHostile, "5"}}},
      {SO_DeleteBindPerid,
       {"20"},
       0,
       {},
       false,
       "SELECT (SELECT COUNT(*) FROM SWHBLXRXXB WHERE DWHYID = 60), "
       "(SELECT COUNT(*) FROM DWHYB WHERE HYBOSSID = 20), (SELECT COUNT(*) FROM SWHBLXRXXB)",
       {{"0", "0", "3"}}},
      {SO_DeleteBsPrider,
       {"10"},
       0,
       {},
       false,
       "SELECT (SELECT COUNT(*) FROM GYSLXRXXB), (SELECT COUNT(*) FROM GYSB)",
       {{"0", "0"}}},
      {SO_DeleteBsCustom,
       {"20"},
       0,
       {},
       false,
       "SELECT (SELECT COUNT(*) FROM KHLXRXXB), (SELECT COUNT(*) FROM KHB)",
       {{"0", "0"}}},
      // A short argument list runs nothing.
      {SO_GetInfoFromCI, {"1"}, -1, {}},
      {SO_InsertCompFriend,
       {"31", "short", "5"},
       -1,
       {},
       false,
       "SELECT COUNT(*) FROM DWHYB WHERE HYBOSSID = 31",
       {{"0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SqlOrderName(c.order));
    Table rows;
    EXPECT_EQ(c.result, Run(store_, c.order, c.args, &rows));
    Table expected = c.rows;
    if (c.any_order) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(expected, rows);
    if (!c.check.empty()) {
      EXPECT_EQ(c.check_rows, Sql(store_, c.check));
    }
  }
}

// #0 company, #1 person, #3 employee number, #4 name, #5 enterprise number,
// #6 company name, #7 state, #8 description, #9 DWHYID.
TEST_F(PartnersTest, BindingTwiceKeepsOneBindingAndUpdatesThePerson) {
  ASSERT_EQ(0, Run(store_, SO_InsertBindPerid,
                   {"30", "301", "-", "e301", "Dee", "B30", "Gamma", "1", "desc", "55"}));
  EXPECT_EQ(Table({{"30", "301", "55"}}),
            Sql(store_, "SELECT FQRBOSSID, SWHBYGID, DWHYID FROM SWHBLXRXXB WHERE SWHBYGID = 301"));
  EXPECT_EQ(Table({{"Dee", "B30", "1", "desc"}}),
            Sql(store_, "SELECT YGXM, SSBOSSh, ZXZT, YGZZMS FROM YGJBXX WHERE ID = 301"));
  EXPECT_EQ(Table({{"e301", "B30"}}),
            Sql(store_, "SELECT YGZH, SSBOSSH FROM YGDLZHB WHERE YGID = 301"));
  EXPECT_EQ(Table({{"30", "Gamma", "Gamma"}}),
            Sql(store_, "SELECT BOSSID, DWMC, DWJC FROM DWJBXXB WHERE BOSSH = 'B30'"));

  ASSERT_EQ(0, Run(store_, SO_InsertBindPerid,
                   {"30", "301", "-", "e301", "Dee", "B30", "Gamma", "3", "desc2", "55"}));
  EXPECT_EQ(Table({{"1"}}), Count("SWHBLXRXXB WHERE SWHBYGID = 301"));
  EXPECT_EQ(Table({{"Dee", "3", "desc2"}}),
            Sql(store_, "SELECT YGXM, ZXZT, YGZZMS FROM YGJBXX WHERE ID = 301"));
  EXPECT_EQ(Table({{"1"}}), Count("YGDLZHB WHERE YGID = 301"));
  EXPECT_EQ(Table({{"1"}}), Count("DWJBXXB WHERE BOSSH = 'B30'"));

  // A known person bound to a second company friend: state updated, no new rows.
  ASSERT_EQ(0, Run(store_, SO_InsertBindPerid,
                   {"10", "101", "-", "e101", "Ann", "B10", "Acme", "2", "d", "56"}));
  EXPECT_EQ(Table({{"Ann", "2", "d"}}),
            Sql(store_, "SELECT YGXM, ZXZT, YGZZMS FROM YGJBXX WHERE ID = 101"));
  EXPECT_EQ(Table({{"2"}}), Count("SWHBLXRXXB WHERE SWHBYGID = 101"));
  EXPECT_EQ(Table({{"4"}}), Count("DWJBXXB"));  // B10 was known
}

TEST_F(PartnersTest, PrimaryContactAndGroups) {
  ASSERT_EQ(0, Run(store_, SO_UpdatePartner, {"102", "10"}));
  EXPECT_EQ(Table({{"102", "50"}}),
            Sql(store_, "SELECT SWHBYGID, DWHYID FROM SWHBLXRXXB WHERE LXRXH <> 0"));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetPartnersPersons, {}, &rows));
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("102", rows.back()[0]);  // the primary contact comes last

  ASSERT_EQ(0, Run(store_, SO_InsertBusGroupInfo, {"11", "G1", "1"}));
  ASSERT_EQ(0, Run(store_, SO_InsertBusGroupInfo, {"12", "G2", "0"}));
  EXPECT_EQ(Table({{"G1", " ", " ", "1"}}),
            Sql(store_, "SELECT GYSFZMC, CODE, VPNBM, BZ FROM GYSFZB WHERE GYSFZID = 11"));
  EXPECT_EQ(Table({{"G2", " ", "0"}}),
            Sql(store_, "SELECT SWHBFZMC, CODE, FLBZ FROM SWHBFZB WHERE KHFZID = 12"));
  ASSERT_EQ(0, Run(store_, SO_GetBusinessPartnersGroup, {}, &rows));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(
      Table(
          {{"11", "G1", "1"}, {"12", "G2", "0"}, {"5", "Partners", "0"}, {"7", "Suppliers", "1"}}),
      rows);
}

TEST_F(PartnersTest, SuppliersAndCustomersWithTheirContacts) {
  // #0 their company, #1 group, #2 their person, #3 relation id, #4 that
  // person's enterprise number, #5 employee number, #6 name, #7 remark name,
  // #9 our person, #10 our company. Person 101 is already stored under B10:
  // no second person or account record.
  ASSERT_EQ(0, Run(store_, SO_AddBsPrider,
                   {"40", "8", "101", "71", "BX", "eX", "Ann2", "New supply", "-", "1", "1"}));
  EXPECT_EQ(Table({{"40", "101", "0"}, {"1", "1", "1"}}),
            Sql(store_, "SELECT BOSSID, YGID, BZ FROM GYSLXRXXB WHERE GYSID = 71 ORDER BY BZ"));
  EXPECT_EQ(Table({{"40", "New supply", "8"}}),
            Sql(store_, "SELECT GYSBOSSID, GYSBZMC, GYSFZID FROM GYSB WHERE GYSID = 71"));
  EXPECT_EQ(Table({{"Ann", "B10"}}),
            Sql(store_, "SELECT YGXM, SSBOSSh FROM YGJBXX WHERE ID = 101"));
  EXPECT_EQ(Table({{"e101"}}), Sql(store_, "SELECT YGZH FROM YGDLZHB WHERE YGID = 101"));

  ASSERT_EQ(0, Run(store_, SO_AddBsCustom,
                   {"50", "9", "402", "81", "B50", "e402", "Eve", "New cust", "-", "1", "1"}));
  EXPECT_EQ(Table({{"1", "1", "0"}, {"50", "402", "1"}}),
            Sql(store_, "SELECT BOSSID, YGID, BZ FROM KHLXRXXB WHERE KHID = 81 ORDER BY BZ"));
  EXPECT_EQ(Table({{"50", "New cust", "9"}}),
            Sql(store_, "SELECT KHBOSSID, KHBZMC, KHFZID FROM KHB WHERE KHID = 81"));
  EXPECT_EQ(Table({{"Eve", "B50", "1"}}),
            Sql(store_, "SELECT YGXM, SSBOSSh, ZXZT FROM YGJBXX WHERE ID = 402"));
  Table rows;
  ASSERT_EQ(0, Run(store_, SO_GetContactInfo, {"50", "1"}, &rows));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("Eve", rows[0][1]);

  // Argument 1 is both the new person's name and the kind ("0" customer).
  ASSERT_EQ(0, Run(store_, SO_UpdateBsPerson, {"403", "0", "e403", "-", "50", "81", "B50"}));
  ASSERT_EQ(0, Run(store_, SO_UpdateBsPerson, {"404", "Fay", "e404", "-", "40", "71", "B40"}));
  EXPECT_EQ(Table({{"50", "1"}}),
            Sql(store_, "SELECT BOSSID, BZ FROM KHLXRXXB WHERE YGID = 403 AND KHID = 81"));
  EXPECT_EQ(Table({{"40", "0"}}),
            Sql(store_, "SELECT BOSSID, BZ FROM GYSLXRXXB WHERE YGID = 404 AND GYSID = 71"));
  EXPECT_EQ(Table({{"0", "B50"}, {"Fay", "B40"}}),
            Sql(store_, "SELECT YGXM, SSBOSSh FROM YGJBXX WHERE ID IN (403, 404) ORDER BY ID"));
  EXPECT_EQ(Table({{"2"}}), Count("YGDLZHB WHERE YGID IN (403, 404)"));

  // Kind "0": the customer's persons go, our contact stays; otherwise the
  // supplier's persons.
  ASSERT_EQ(0, Run(store_, SO_DelteAllBsPerson, {"50", "0"}));
  EXPECT_EQ(Table({{"1", "0"}}), Sql(store_, "SELECT YGID, BZ FROM KHLXRXXB WHERE KHID = 81"));
  ASSERT_EQ(0, Run(store_, SO_DelteAllBsPerson, {"40", "1"}));
  EXPECT_EQ(Table({{"1", "1"}}), Sql(store_, "SELECT YGID, BZ FROM GYSLXRXXB WHERE GYSID = 71"));
  EXPECT_EQ(Table({{"2"}}), Count("GYSLXRXXB WHERE GYSID = 70"));  // the other supplier untouched

  // A contact person left empty (or 0) is none: the relation is written
  // without its contact row, and no person 0 is stored.
  ASSERT_EQ(0, Run(store_, SO_AddBsCustom,
                   {"60", "9", "", "82", "B60", "", "", "No contact", "-", "0", "1"}));
  EXPECT_EQ(Table({{"60", "No contact"}}), Sql(store_, "SELECT KHBOSSID, KHBZMC FROM KHB WHERE KHID = 82"));
  EXPECT_EQ(Table({{"0"}}), Count("KHLXRXXB WHERE KHID = 82"));
  ASSERT_EQ(0, Run(store_, SO_AddBsPrider,
                   {"61", "8", "", "73", "B61", "", "", "Ours only", "-", "1", "1"}));
  EXPECT_EQ(Table({{"1", "1"}}), Sql(store_, "SELECT YGID, BZ FROM GYSLXRXXB WHERE GYSID = 73"));
  EXPECT_EQ(Table({{"0"}}), Count("YGJBXX WHERE IFNULL(ID, 0) = 0"));
  EXPECT_EQ(Table({{"0"}}), Count("YGDLZHB WHERE IFNULL(YGID, 0) = 0"));

  // A short list writes nothing.
  EXPECT_EQ(-1,
            Run(store_, SO_AddBsPrider, {"41", "8", "405", "72", "B", "e", "N", "R", "-", "1"}));
  EXPECT_EQ(Table({{"0"}}), Count("GYSLXRXXB WHERE GYSID = 72"));
}

TEST_F(PartnersTest, AFailingStepUndoesTheWholeWrite) {
  ASSERT_EQ(
      0,
      store_.GetSqliteDb().ExeSql(
          "CREATE TEMP TRIGGER refuse BEFORE INSERT ON GYSB BEGIN SELECT RAISE(ABORT, 'no'); END;",
          EXE_SQL_WAY_BATCH));
  EXPECT_NE(0, Run(store_, SO_AddBsPrider,
                   {"40", "8", "501", "71", "BX", "eX", "Zed", "New supply", "-", "1", "1"}));
  EXPECT_EQ(Table({{"0"}}), Count("GYSLXRXXB WHERE GYSID = 71"));
  EXPECT_EQ(Table({{"0"}}), Count("YGJBXX WHERE ID = 501"));
}

// The person ids from argument 2 on are parsed; one that is not a whole
// number refuses the command before anything is deleted.
TEST_F(PartnersTest, DeletingListedBindings) {
  EXPECT_EQ(0, Run(store_, SO_DeletePartBindPerId, {"10", "x"}));
  EXPECT_EQ(Table({{"3"}}), Count("SWHBLXRXXB WHERE DWHYID = 50"));

  EXPECT_EQ(-1, Run(store_, SO_DeletePartBindPerId, {"10", "x", "101", "102) OR (1=1"}));
  EXPECT_EQ(-1, Run(store_, SO_DeletePartBindPerId, {"10", "x", "101", ""}));
  EXPECT_EQ(-1, Run(store_, SO_DeletePartBindPerId, {}));
  EXPECT_EQ(Table({{"3"}}), Count("SWHBLXRXXB WHERE DWHYID = 50"));

  EXPECT_EQ(0, Run(store_, SO_DeletePartBindPerId, {"10", "x", " 101", "103 ", "201"}));
  EXPECT_EQ(Table({{"102"}}), Sql(store_, "SELECT SWHBYGID FROM SWHBLXRXXB WHERE DWHYID = 50"));
  EXPECT_EQ(Table({{"1"}}), Count("SWHBLXRXXB WHERE SWHBYGID = 201"));  // another friend's binding
}

}  // namespace
}  // namespace store_test
