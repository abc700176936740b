// Saved logins, server addresses, update state, modules, edition and office
// levels (SaveLoginInfoDb.db, fwqxxpzb.db, bossConfig.db, officeLv.db).
//
// DLYGXXB.YGID holds a user id's low 32 bits as a signed integer: every
// statement that writes or matches it binds Low32. YGMM is written protected
// (Protect) and handed back in clear (UnprotectColumn).
#include "local_store/command_table.h"

namespace local_store {

// Builds one table entry for each command: the id, the SQL and the binders that fill its "?" marks
// from left to right. The number in a binder is the position in the call's arguments, not in the
// SQL, so a changed "?" order needs the binder list changed with it. Low32 matters for large ids:
// 3000000000 is stored as -1294967296, and a match on the full number would miss that row.
std::vector<Command> StoreCommands::Config() {
  // The update and the insert of a login read the same argument layout, though the update leaves
  // argument 3 (YGTX) alone. Other commands order theirs differently: the delete takes YGZH before
  // BOSSH. The number given to UnprotectColumn is the zero-based place of YGMM in its SELECT, 2
  // and then 0, and must follow any change to the column list. In SO_SaveServerInfo the DELETE has
  // to come before the INSERT, or it would remove the new row as well.
  return {
      // SaveLoginInfoDb.db
      UnprotectColumn(
          Query(SO_SelectLogInfo,
                "SELECT BOSSH, YGZH, YGMM, YGTX, YGID, YGXM, DLSJ, ZXZT, JZMM, ZDDL FROM DLYGXXB "
                "WHERE BOSSH = ? AND YGZH = ?",
                {Text(0), Text(1)}),
          2),
      Write(SO_UpdateLogInfo,
            "UPDATE DLYGXXB SET YGZH = ?, YGMM = ?, DLSJ = ?, ZXZT = ?, JZMM = ?, ZDDL = ?, YGXM = ? "
            "WHERE BOSSH = ? AND YGID = ?",
            {Text(1), Protect(2), Text(5), Number(6), Number(7), Number(8), Text(9), Text(0),
             Low32(4)}),
      Write(SO_SaveLogInfo,
            "INSERT INTO DLYGXXB (BOSSH, YGZH, YGMM, YGTX, YGID, YGXM, DLSJ, ZXZT, JZMM, ZDDL) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {Text(0), Text(1), Protect(2), Text(3), Low32(4), Text(9), Text(5), Number(6),
             Number(7), Number(8)}),
      Query(SO_GetAllLogBossh,
            "SELECT BOSSH, MAX(DLSJ) AS LAST FROM DLYGXXB GROUP BY BOSSH ORDER BY LAST ASC"),
      Custom(SO_GetAccountByBossh, &Dorvane::GetAccountByBossh),
      Query(SO_GetAllIp, "SELECT NBIP, NBDK, WBIP, WBDK, DLLX FROM WLCSPZB"),
      Write(SO_SaveSysConfig, "UPDATE WLCSPZB SET WBIP = ?, WBDK = ?, DLLX = ?",
            {Text(0), Text(1), Text(2)}),
      Write(SO_UpdateLogoForLog, "UPDATE DLYGXXB SET YGTX = ? WHERE BOSSH = ? AND YGID = ?",
            {Text(2), Text(0), Low32(1)}),
      Write(SO_UpdateLogState, "UPDATE DLYGXXB SET ZXZT = ? WHERE BOSSH = ? AND YGID = ?",
            {Number(2), Text(0), Low32(1)}),
      UnprotectColumn(Query(SO_GetKeepPasswordFlg,
                            "SELECT YGMM, JZMM FROM DLYGXXB WHERE BOSSH = ? AND YGZH = ?",
                            {Text(0), Text(1)}),
                      0),
      Query(SO_GetAutoLog, "SELECT ZDDL FROM DLYGXXB WHERE BOSSH = ? AND YGZH = ?",
            {Text(0), Text(1)}),
      Write(SO_UpdateAutoLog, "UPDATE DLYGXXB SET ZDDL = ? WHERE BOSSH = ? AND YGZH = ?",
            {Number(0), Text(1), Text(2)}),
      Query(SO_GetPicInfo,
            "SELECT GNMC, URLDZ, GGSJ, GNTB, GNBM FROM GNBMB "
            "WHERE GNBM IN (SELECT GNBM FROM YGQXB WHERE YGID = ?)",
            {Number(0)}),
      Write(SO_UpdatePicInfo, "UPDATE GNBMB SET GNTB = ? WHERE GNBM = ?", {Text(0), Text(1)}),
      Query(SO_GetSearchUrl, "SELECT URL, DK FROM URLPZB"),
      Query(SO_GetGsUrl, "SELECT URL, DK FROM GSURLPZB"),
      Write(SO_DeleteLogAccount, "DELETE FROM DLYGXXB WHERE YGZH = ? AND BOSSH = ?",
            {Text(0), Text(1)}),
      Custom(SO_GetAddressUrl, &Dorvane::GetAddressUrl),
      Query(SO_GetDn, "SELECT NBIP, DLLX FROM WLCSPZB"),

      // fwqxxpzb.db
      Query(SO_GetUpdateServerInfo, "SELECT FWQIP, FWQDK, FJZD FROM SJFWQXXB"),
      Query(SO_GetUpdateFileInfo, "SELECT bbdx FROM bbztglb"),
      Write(SO_WriteUpdateFail, "UPDATE bbztglb SET bbzt = -1"),
      Write(SO_UpdateSucessVersion, "UPDATE SJPZB SET BBH = ?", {Text(0)}),
      Query(SO_GetUpdateInfo, "SELECT BBH, FWQIP, FWQDK FROM SJPZB"),
      Write(SO_SaveServerInfo,
            {{"DELETE FROM SJFWQXXB", {}},
             {"INSERT INTO SJFWQXXB (FWQIP, FWQDK) VALUES (?, ?)", {Text(0), Number(1)}},
             {"UPDATE bbztglb SET bbdx = ?, bbzt = 0", {Text(2)}}}),
      Query(SO_GetExeUpdateType, "SELECT BBH FROM SJPZB"),
      Write(SO_UpdateMysql, "UPDATE SJPZB SET FWQIP = ?, FWQDK = ?", {Text(0), Text(1)}),
      Write(SO_UpdateIpFD, "UPDATE SJPZB SET FWQIP = ?", {Text(0)}),

      // bossConfig.db, officeLv.db
      Query(SO_GetBossTrailNum, "SELECT BOSSWH FROM BOSSHPZ"),
      Query(SO_GetOfficeLv, "SELECT name, lv FROM OFFICE_LV ORDER BY lv ASC"),
  };
}

}  // namespace local_store

// Argument 0 "1": every remembered account with its enterprise number;
// otherwise the accounts of enterprise number argument 1. Newest login first.
int Dorvane::GetAccountByBossh(const Call& call, RecordSet*& rows) {
  // This check comes before argument 0 is read, since that argument picks the query.
  if (!call.Has(1)) {
    // A refused call still hands back a set, an empty one, so the caller has something to read
    // beside the -1.
    rows = new RecordSet();
    return -1;
  }
  // The comparison is on text, so "01" or an empty value goes to the query by enterprise number.
  if (call.Arg(0) == "1") {
    // BOSSH is a fifth column here and takes part in DISTINCT: one account remembered under two
    // enterprise numbers gives two rows.
    return RunQuery({"SELECT DISTINCT YGZH, YGTX, ZXZT, YGXM, BOSSH FROM DLYGXXB "
                     "ORDER BY DLSJ DESC",
                     {}},
                    call.args, rows);
  }
  // Only four columns come back, as the caller already knows the enterprise number. Arguments "0"
  // and "8001" list the accounts whose BOSSH is 8001.
  return RunQuery({"SELECT DISTINCT YGZH, YGTX, ZXZT, YGXM FROM DLYGXXB WHERE BOSSH = ? "
                   "ORDER BY DLSJ DESC",
                   {local_store::Text(1)}},
                  call.args, rows);
}

// No argument: the address-book server; any argument: the network-disk server.
int Dorvane::GetAddressUrl(const Call& call, RecordSet*& rows) {
  // Only the presence of an argument counts, not its value: even "0" selects WLYPURLPZB. Both
  // tables have the same two columns, so the result reads alike; a newly built file holds DK 9093
  // in the first and 9094 in the second.
  return RunQuery({call.args.empty() ? "SELECT URL, DK FROM TXLURLPZB"
                                     : "SELECT URL, DK FROM WLYPURLPZB",
                   {}},
                  call.args, rows);
}
