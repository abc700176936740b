// Settings of the signed-in user (tnkPerson.db): the numbered settings of
// STSZB, the user setting value and chat font of YFSZB, the hot keys of RJSZ,
// the automatic replies of ZTHFXXB and the notification sounds of XXTSY;
// the user's own asks that await an answer (WDQQB) and the requests that
// await his answer (DHQQB).
#include <map>

#include "local_store/command_table.h"

namespace local_store {

namespace {

// The writer of one numbered setting (SZBZ): its value is argument 0.
Command SettingWriter(SqlOrder order, int setting) {
  return Write(order, "UPDATE STSZB SET SZZ = ? WHERE SZBZ = " + std::to_string(setting),
               {Text(0)});
}

// Six sounds: type at 2k, path at 2k+1, enabled flag at 12+k.
std::vector<Statement> ReplaceSounds() {
  std::vector<Statement> statements = {{"DELETE FROM XXTSY", {}}};
  for (int k = 0; k < 6; ++k) {
    statements.push_back({"INSERT INTO XXTSY (TSYLX, TSYLJ, QYZT) VALUES (?, ?, ?)",
                          {Number(2 * k), Text(2 * k + 1), Number(12 + k)}});
  }
  return statements;
}

}  // namespace

std::vector<Command> StoreCommands::Settings() {
  return {
      Custom(SO_SetHotKey, &Dorvane::SetHotKey),
      Query(SO_GetHotKeySet, "SELECT AJZ FROM RJSZ ORDER BY RJBZ ASC"),

      Query(SO_SetReplyEdit, "SELECT HFLR FROM ZTHFXXB WHERE HFID = ?", {Number(0)}),
      Query(SO_GetMaxReplyId, "SELECT MAX(HFID) FROM ZTHFXXB"),
      Write(SO_AddReply, "INSERT INTO ZTHFXXB (HFID, HFLR) VALUES (?, ?)", {Text(0), Text(1)}),
      Write(SO_RewriteReply, "UPDATE ZTHFXXB SET HFLR = ? WHERE HFID = ?", {Text(1), Number(0)}),
      Query(SO_GetStateReplyInfo, "SELECT HFLR, HFID FROM ZTHFXXB ORDER BY HFID ASC"),
      Write(SO_DeleteReply, "DELETE FROM ZTHFXXB WHERE HFID = ?", {Number(0)}),
      Query(SO_GetBehindReplyId, "SELECT HFID FROM ZTHFXXB WHERE HFID > ? ORDER BY HFID ASC",
            {Number(0)}),
      // Fails on the key when id - 1 is taken.
      Write(SO_UpdateReplyId, "UPDATE ZTHFXXB SET HFID = ? - 1 WHERE HFID = ?",
            {Number(0), Number(0)}),
      Query(SO_GetSysReply, "SELECT HFID, HFLR FROM ZTHFXXB"),

      Write(SO_UserSysInfoSet, "UPDATE YFSZB SET YHSZLR = ?", {Number(0)}),
      Query(SO_GetUserPower, "SELECT YHSZLR, LTZT FROM YFSZB"),
      Query(SO_GetChatFont, "SELECT LTZT FROM YFSZB"),
      Write(SO_UpdateChatFont, "UPDATE YFSZB SET LTZT = ?", {Text(0)}),

      SettingWriter(SO_CloseMainPlane, 1),
      SettingWriter(SO_SendMsgHotKey, 2),
      SettingWriter(SO_NoMouseMoveTime, 3),
      SettingWriter(SO_NoMouseChangeState, 4),
      SettingWriter(SO_LeaveAutoReply, 5),
      SettingWriter(SO_BusyAutoReply, 6),
      SettingWriter(SO_SysFaceTypeSet, 7),
      SettingWriter(SO_AutoLogin, 9),
      SettingWriter(SO_SaveAutoFlg, 9),
      SettingWriter(SO_MsgBoxShowTimeSet, 11),
      SettingWriter(SO_SaveCutType, 12),
      SettingWriter(SO_SavePromptWay, 13),
      Query(SO_GetSysSetInfo, "SELECT SZBZ, SZMC, SZZ FROM STSZB"),
      Query(SO_GetCutType, "SELECT SZZ FROM STSZB WHERE SZBZ = 12"),

      Query(SO_GetVoicePath, "SELECT TSYLX, TSYLJ, QYZT FROM XXTSY ORDER BY TSYLX ASC"),
      Write(SO_SetVoicePath, ReplaceSounds()),
      Write(SO_UpdateVoicePath, "UPDATE XXTSY SET TSYLJ = ? WHERE TSYLX = ?", {Text(0), Number(1)}),
      Write(SO_UpdateVoicState, "UPDATE XXTSY SET QYZT = ? WHERE TSYLX = ?",
            {Number(0), Number(1)}),

      // An ask: kind, who was asked (account, id), what about, a note and
      // when; one asked before under the same four is replaced.
      Write(SO_KeepOwnAsk,
            {{"DELETE FROM WDQQB WHERE QQLX = ? AND DFZH = ? AND DFID = ? AND QQDX = ?",
              {Number(0), Text(1), Number(2), Text(3)}},
             {"INSERT INTO WDQQB (QQLX, DFZH, DFID, QQDX, QQNR, QQSJ) VALUES (?, ?, ?, ?, ?, ?)",
              {Number(0), Text(1), Number(2), Text(3), Text(4), Number(5)}}}),
      Query(SO_GetOwnAsks, "SELECT QQLX, DFZH, DFID, QQDX, QQNR, QQSJ FROM WDQQB ORDER BY QQSJ ASC, rowid ASC"),
      Write(SO_EndOwnAsk, "DELETE FROM WDQQB WHERE QQLX = ? AND DFZH = ? AND DFID = ? AND QQDX = ?",
            {Number(0), Text(1), Number(2), Text(3)}),

      // A request that awaits the user's answer: kind, who asked (account,
      // id), what about, its text and when; one kept before under the same
      // four is replaced.
      Write(SO_KeepWaitingRequest,
            {{"DELETE FROM DHQQB WHERE QQLX = ? AND FSZH = ? AND FSID = ? AND QQDX = ?",
              {Number(0), Text(1), Number(2), Text(3)}},
             {"INSERT INTO DHQQB (QQLX, FSZH, FSID, QQDX, QQNR, QQSJ) VALUES (?, ?, ?, ?, ?, ?)",
              {Number(0), Text(1), Number(2), Text(3), Text(4), Number(5)}}}),
      Query(SO_GetWaitingRequests,
            "SELECT QQLX, FSZH, FSID, QQDX, QQNR, QQSJ FROM DHQQB ORDER BY QQSJ ASC, rowid ASC"),
      Write(SO_EndWaitingRequest, "DELETE FROM DHQQB WHERE QQLX = ? AND FSZH = ? AND FSID = ? AND QQDX = ?",
            {Number(0), Text(1), Number(2), Text(3)}),
  };
}

}  // namespace local_store

// The argument is a std::map from hot-key id to key value; every entry, in
// ascending id order, sets AJZ of its RJSZ row, all in one transaction.
int Dorvane::SetHotKey(const Call& call, RecordSet*&) {
  if (call.raw == nullptr) return -1;
  const auto& keys = *static_cast<const std::map<int, int>*>(call.raw);
  std::vector<CString> values;
  std::vector<local_store::Statement> statements;
  for (const auto& [id, key] : keys) {
    const int at = static_cast<int>(values.size());
    values.emplace_back(std::to_string(key));
    values.emplace_back(std::to_string(id));
    statements.push_back({"UPDATE RJSZ SET AJZ = ? WHERE RJBZ = ?",
                          {local_store::Number(at), local_store::Number(at + 1)}});
  }
  return RunWrite(statements, values);
}
