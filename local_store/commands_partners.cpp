// Business partners (tnkPerson.db): company friends (DWHYB) with their
// partner groups (SWHBFZB) and bound persons (SWHBLXRXXB), suppliers (GYSB,
// groups GYSFZB, contacts GYSLXRXXB) and customers (KHB, contacts KHLXRXXB).
//
// Contact rows carry the side in BZ: for a supplier 0 is the supplier's
// person and 1 our own company's; for a customer 1 is the customer's person
// and 0 our own.
//
// Where a statement needs "the" company friend, supplier or customer of a
// company id it takes the first matching row. Commands whose behaviour
// depends on a flag argument run both statements, each guarded by the flag,
// so the choice is made by SQLite on the bound value. The check-then-insert
// steps are INSERT ... SELECT ... WHERE NOT EXISTS: no earlier step of the
// same command adds the rows a step looks for, so every check sees the state
// from before the command, and all steps share one transaction.
#include "local_store/command_table.h"
#include "local_store/text_fields.h"

namespace local_store {

namespace {

// The contact columns of the partner panel's person lists (A person record,
// B account record).
#define CONTACT_COLUMNS                                                                      \
  "A.ID, A.YGXM, B.YGZH, A.GZDH, A.YDDH, A.DZYJ, A.YGGXQM, A.LOGO, A.WBXXGGSJ, A.LOGOGGSJ, " \
  "B.WBXXGGSJ, A.YGXB, A.ZXZT"

#define FIRST_COMPANY_FRIEND "(SELECT DWHYID FROM DWHYB WHERE HYBOSSID = ? LIMIT 1)"
#define FIRST_SUPPLIER "(SELECT GYSID FROM GYSB WHERE GYSBOSSID = ? LIMIT 1)"
#define FIRST_CUSTOMER "(SELECT KHID FROM KHB WHERE KHBOSSID = ? LIMIT 1)"

// A person and an account stored only when missing (no record of that id
// under any enterprise number): arguments person, name, employee number,
// enterprise number.
std::vector<Statement> MissingPersonAndAccount(int person, int name, int account, int boss) {
  return {
      {"INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, ZXZT) SELECT ?, ?, ?, 1 "
       "WHERE NOT EXISTS (SELECT 1 FROM YGJBXX WHERE ID = ?)",
       {Number(person), Text(name), Text(boss), Number(person)}},
      {"INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) SELECT ?, ?, ? "
       "WHERE NOT EXISTS (SELECT 1 FROM YGDLZHB WHERE YGID = ?)",
       {Number(person), Text(account), Text(boss), Number(person)}},
  };
}

// A supplier or a customer with its two contact rows (their person on side
// `their_side`, ours on the other), then the contact person when missing.
// A contact person argument that names nobody (empty, 0 or no number) is no
// contact person: neither its contact row nor a person 0 is stored, and
// the rest is written as ever.
std::vector<Statement> AddRelation(const std::string& contacts, const std::string& relation_key,
                                   const std::string& relations,
                                   const std::string& relation_columns, int their_side) {
  const auto contact_insert = [&](int side) {
    return "INSERT INTO " + contacts + " (BOSSID, YGID, " + relation_key +
           ", BZ) SELECT ?, ?, ?, " + std::to_string(side) + " WHERE ? <> 0";
  };
  std::vector<Statement> statements = {
      {contact_insert(their_side), {Number(0), Number(2), Number(3), Number(2)}},
      {contact_insert(1 - their_side), {Number(10), Number(9), Number(3), Number(9)}},
      {"INSERT INTO " + relations + " (" + relation_columns + ") VALUES (?, ?, ?, ?)",
       {Number(3), Number(0), Text(7), Text(1)}},
  };
  for (Statement& statement : MissingPersonAndAccount(2, 6, 5, 4)) {
    statement.sql += " AND ? <> 0";
    statement.params.push_back(Number(2));
    statements.push_back(std::move(statement));
  }
  return statements;
}

}  // namespace

std::vector<Command> StoreCommands::Partners() {
  return {
      // Company friends and their bound persons.
      Query(SO_GetPartnersBusinesses,
            "SELECT A.DWHYID, A.HYBZMC, A.HYBOSSID, A.KHFZID, B.BOSSH FROM DWHYB A, DWJBXXB B "
            "WHERE A.HYBOSSID = B.BOSSID"),
      Query(SO_GetPartnersPersons,
            "SELECT A.ID, A.YGXM, B.YGZH, A.SSBOSSh, C.DWHYID "
            "FROM SWHBLXRXXB C, YGJBXX A, YGDLZHB B "
            "WHERE C.SWHBYGID = A.ID AND B.YGID = A.ID ORDER BY C.LXRXH"),
      Query(SO_GetBusinessPartnersGroup,
            "SELECT KHFZID, SWHBFZMC, FLBZ FROM SWHBFZB "
            "UNION ALL SELECT GYSFZID, GYSFZMC, 1 FROM GYSFZB ORDER BY 3"),
      Query(SO_GetInfoFromCI,
            "SELECT KHFZID, KHFZMC FROM KHFZB WHERE BOSSID = ? AND YGID = ? AND QYZT = 0",
            {Number(0), Number(1)}),
      // The binding's primary-contact flag comes last: the company's chat
      // goes to its primary contact.
      Query(SO_GetBindPerInfo,
            "SELECT " CONTACT_COLUMNS ", A.YGZZMS, C.LXRXH FROM SWHBLXRXXB C, YGJBXX A, YGDLZHB B "
            "WHERE C.DWHYID = " FIRST_COMPANY_FRIEND
            " AND A.ID = C.SWHBYGID AND B.YGID = A.ID ORDER BY A.ZXZT DESC",
            {Number(0)}),
      Query(SO_GetBindPerId,
            "SELECT SWHBYGID FROM SWHBLXRXXB "
            "WHERE DWHYID IN (SELECT DWHYID FROM DWHYB WHERE HYBOSSID = ?)",
            {Number(0)}),
      Query(SO_GetOneBindPer, "SELECT COUNT(*) FROM SWHBLXRXXB WHERE SWHBYGID = ?", {Number(0)}),
      // Flag "0": the person's bindings to a company friend (inside a partner
      // group) of the company with that enterprise number; otherwise the
      // number of companies with that enterprise number.
      Query(SO_CheckBusinessFriend,
            "SELECT CASE WHEN ? = '0' THEN "
            "(SELECT COUNT(*) FROM SWHBLXRXXB C, DWHYB D, SWHBFZB G, DWJBXXB W "
            "WHERE C.SWHBYGID = ? AND D.DWHYID = C.DWHYID AND G.KHFZID = D.KHFZID "
            "AND W.BOSSID = D.HYBOSSID AND W.BOSSH = ?) "
            "ELSE (SELECT COUNT(*) FROM DWJBXXB WHERE BOSSH = ?) END",
            {Text(2), Number(0), Text(1), Text(1)}),
      Query(SO_GetBusinessNNW,
            "SELECT A.DWMC, A.BOSSID, A.DWWZ, B.ZYCP, B.LOGO, B.GSJJ "
            "FROM DWJBXXB A LEFT JOIN DWXXXXB B ON B.BOSSID = A.BOSSID WHERE A.BOSSH = ?",
            {Text(0)}),
      Write(SO_InsertCompFriend,
            "INSERT INTO DWHYB (HYBOSSID, HYBZMC, KHFZID, DWHYID) VALUES (?, ?, ?, ?)",
            {Number(0), Text(1), Number(2), Number(3)}),
      Write(SO_InsertBusGroupInfo, {{"INSERT INTO GYSFZB (GYSFZID, GYSFZMC, CODE, VPNBM, BZ) "
                                     "SELECT ?, ?, ' ', ' ', '1' WHERE ? = '1'",
                                     {Number(0), Text(1), Text(2)}},
                                    {"INSERT INTO SWHBFZB (KHFZID, SWHBFZMC, CODE, FLBZ) "
                                     "SELECT ?, ?, ' ', ? WHERE ? <> '1'",
                                     {Number(0), Text(1), Number(2), Text(2)}}}),
      // #0 company id, #1 person, #3 employee number, #4 name, #5 enterprise
      // number, #6 company name, #7 online state, #8 YGZZMS, #9 DWHYID.
      Write(SO_InsertBindPerid,
            {{"INSERT INTO SWHBLXRXXB (FQRBOSSID, SWHBYGID, DWHYID) SELECT ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM SWHBLXRXXB WHERE SWHBYGID = ? AND DWHYID = ?)",
              {Number(0), Number(1), Number(9), Number(1), Number(9)}},
             {"UPDATE YGJBXX SET YGZZMS = ?, ZXZT = ? WHERE ID = ? "
              "AND EXISTS (SELECT 1 FROM YGJBXX WHERE ID = ? AND SSBOSSh = ?)",
              {Text(8), Number(7), Number(1), Number(1), Text(5)}},
             {"INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, ZXZT, YGZZMS) SELECT ?, ?, ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM YGJBXX WHERE ID = ? AND SSBOSSh = ?)",
              {Number(1), Text(4), Text(5), Number(7), Text(8), Number(1), Text(5)}},
             {"INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH) SELECT ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM YGDLZHB WHERE YGID = ? AND SSBOSSH = ?)",
              {Number(1), Text(3), Text(5), Number(1), Text(5)}},
             {"INSERT INTO DWJBXXB (BOSSID, DWMC, DWJC, BOSSH) SELECT ?, ?, ?, ? "
              "WHERE NOT EXISTS (SELECT 1 FROM DWJBXXB WHERE BOSSH = ?)",
              {Number(0), Text(6), Text(6), Text(5), Text(5)}}}),
      Write(
          SO_UpdatePartner,
          {{"UPDATE SWHBLXRXXB SET LXRXH = 0", {}},
           {"UPDATE SWHBLXRXXB SET LXRXH = 1 WHERE SWHBYGID = ? AND DWHYID = " FIRST_COMPANY_FRIEND,
            {Number(0), Number(1)}}}),
      Custom(SO_DeletePartBindPerId, &Dorvane::DeletePartBindPerId),
      Write(SO_DeleteBindPerid,
            {{"DELETE FROM SWHBLXRXXB WHERE DWHYID = " FIRST_COMPANY_FRIEND, {Number(0)}},
             {"DELETE FROM DWHYB WHERE HYBOSSID = ?", {Number(0)}}}),

      // Suppliers and customers.
      Query(SO_GetProviderBusinesses,
            "SELECT A.GYSID, A.GYSBZMC, A.GYSBOSSID, A.GYSFZID, B.BOSSH FROM GYSB A, DWJBXXB B "
            "WHERE A.GYSBOSSID = B.BOSSID"),
      Query(SO_GetProviderPersons,
            "SELECT A.ID, A.YGXM, B.YGZH, A.SSBOSSh, C.GYSID "
            "FROM GYSLXRXXB C, YGJBXX A, YGDLZHB B "
            "WHERE C.YGID = A.ID AND B.YGID = A.ID ORDER BY C.GYSLXRXXID"),
      // Flag (a number) not 0: the customer's persons; 0: the supplier's.
      Query(SO_GetContactInfo,
            "SELECT " CONTACT_COLUMNS " FROM YGJBXX A, YGDLZHB B "
            "WHERE B.YGID = A.ID AND A.ID IN ("
            "SELECT YGID FROM KHLXRXXB WHERE ? <> 0 AND BOSSID = ? AND BZ = 1 "
            "UNION SELECT YGID FROM GYSLXRXXB WHERE ? = 0 AND BOSSID = ? AND BZ = 0)",
            {Number(1), Number(0), Number(1), Number(0)}),
      // Flag (a number) not 0: customers where the person is our contact; 0:
      // suppliers where the person is our contact.
      Query(SO_GetMyCompanyInfo,
            "SELECT KHID FROM KHLXRXXB WHERE ? <> 0 AND YGID = ? AND BZ = 0 "
            "UNION ALL SELECT GYSID FROM GYSLXRXXB WHERE ? = 0 AND YGID = ? AND BZ = 1",
            {Number(1), Number(0), Number(1), Number(0)}),
      // #0 their company, #1 group, #2 their person, #3 GYSID/KHID, #4 that
      // person's enterprise number, #5 employee number, #6 name, #7 remark
      // name, #9 our person, #10 our company.
      Write(SO_AddBsPrider,
            AddRelation("GYSLXRXXB", "GYSID", "GYSB", "GYSID, GYSBOSSID, GYSBZMC, GYSFZID", 0)),
      Write(SO_AddBsCustom,
            AddRelation("KHLXRXXB", "KHID", "KHB", "KHID, KHBOSSID, KHBZMC, KHFZID", 1)),
      // #0 person, #1 name and kind ("0" customer, else supplier), #2
      // employee number, #4 the contact's company, #5 GYSID/KHID, #6
      // enterprise number.
      Write(SO_UpdateBsPerson,
            [] {
              std::vector<Statement> statements = MissingPersonAndAccount(0, 1, 2, 6);
              statements.push_back(
                  {"INSERT INTO KHLXRXXB (KHID, BOSSID, YGID, BZ) "
                   "SELECT ?, ?, ?, 1 WHERE ? = '0'",
                   {Number(5), Number(4), Number(0), Text(1)}});
              statements.push_back(
                  {"INSERT INTO GYSLXRXXB (GYSID, BOSSID, YGID, BZ) "
                   "SELECT ?, ?, ?, 0 WHERE ? <> '0'",
                   {Number(5), Number(4), Number(0), Text(1)}});
              return statements;
            }()),
      // Kind "0": the customer's persons; otherwise the supplier's persons.
      Write(SO_DelteAllBsPerson,
            {{"DELETE FROM KHLXRXXB WHERE ? = '0' AND BZ = 1 AND KHID = " FIRST_CUSTOMER,
              {Text(1), Number(0)}},
             {"DELETE FROM GYSLXRXXB WHERE ? <> '0' AND BZ = 0 AND GYSID = " FIRST_SUPPLIER,
              {Text(1), Number(0)}}}),
      Write(SO_DeleteBsPrider,
            {{"DELETE FROM GYSLXRXXB WHERE GYSID = " FIRST_SUPPLIER, {Number(0)}},
             {"DELETE FROM GYSB WHERE GYSBOSSID = ?", {Number(0)}}}),
      Write(SO_DeleteBsCustom, {{"DELETE FROM KHLXRXXB WHERE KHID = " FIRST_CUSTOMER, {Number(0)}},
                                {"DELETE FROM KHB WHERE KHBOSSID = ?", {Number(0)}}}),
  };
}

}  // namespace local_store

// Argument 0 the partner company; arguments 2 and later each one person id
// whose binding with that company's company friend goes. Every id must read
// as a whole number, or nothing is deleted (-1).
int Dorvane::DeletePartBindPerId(const Call& call, RecordSet*& /*rows*/) {
  if (!call.Has(1)) return -1;
  Args ids = {call.args[0]};
  std::vector<local_store::Statement> statements;
  for (size_t i = 2; i < call.args.size(); ++i) {
    std::string id;
    if (!local_store::ReadWholeNumber(call.Arg(i), &id)) return -1;
    ids.emplace_back(id);
    statements.push_back(
        {"DELETE FROM SWHBLXRXXB WHERE SWHBYGID = ? AND DWHYID = " FIRST_COMPANY_FRIEND,
         {local_store::Number(static_cast<int>(ids.size() - 1)), local_store::Number(0)}});
  }
  if (statements.empty()) return 0;
  return RunWrite(statements, ids);
}
