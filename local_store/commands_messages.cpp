// The message log and chat history (tnkPerson.db).
//
// XXGLB is the log; XXGLBFB has the same columns, and the queries that name
// it read both tables. FSSJ is compared as text with datetime() of the bound
// time; limits and offsets are bound as integers; a keyword matches anywhere
// with the user's own "%", "_" and "\" taken literally.
#include "local_store/command_table.h"

namespace local_store {

namespace {

// A row of the pair A (arguments a, a+1: person, unit) and B (b, b+1).
std::string Pair() {
  return "((FSRID = ? AND FSDWID = ? AND JSRID = ? AND JSDWID = ?) OR "
         "(FSRID = ? AND FSDWID = ? AND JSRID = ? AND JSDWID = ?))";
}
std::vector<Param> PairParams() {
  return {Text(0), Text(1), Text(2), Text(3), Text(2), Text(3), Text(0), Text(1)};
}
// Type 2 when the selector reads 2 as a number, type 68 otherwise.
const char* const kSelected = "XXLX = CASE WHEN ? = 2 THEN 2 ELSE 68 END";
const char* const kBetween = "FSSJ > datetime(?) AND FSSJ < datetime(?)";

std::vector<Param> operator+(std::vector<Param> a, const std::vector<Param>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both tables, the same selection: "SELECT <columns> FROM XXGLB WHERE <where>
// UNION ALL SELECT <columns> FROM XXGLBFB WHERE <where>".
std::string BothTables(const std::string& columns, const std::string& where) {
  return "SELECT " + columns + " FROM XXGLB WHERE " + where + " UNION ALL SELECT " + columns +
         " FROM XXGLBFB WHERE " + where;
}
std::string CountBoth(const std::string& where) {
  return "SELECT (SELECT COUNT(*) FROM XXGLB WHERE " + where +
         ") + (SELECT COUNT(*) FROM XXGLBFB WHERE " + where + ")";
}

// A person is known when it has a person and an account row.
const char* const kKnownSender =
    " JOIN YGJBXX s ON s.ID = m.FSRID JOIN YGDLZHB sa ON sa.YGID = s.ID";
// The number of rows of both tables that match `where` and whose sender is
// known: what the page of the same family lists, so a history's count and
// its pages agree.
std::string CountKnownSenders(const std::string& where) {
  return "SELECT COUNT(*) FROM (" + BothTables("FSRID", where) + ") m" + kKnownSender;
}
const char* const kKnownReceiver =
    " JOIN YGJBXX r ON r.ID = m.JSRID JOIN YGDLZHB ra ON ra.YGID = r.ID";
const char* const kEnabledGroup = " JOIN LMB g ON g.LMID = m.B_DJID AND g.QYZT = 0";
const char* const kSenderName = "s.YGXM || '(' || sa.YGZH || ')'";
const char* const kReceiverName = "r.YGXM || '(' || ra.YGZH || ')'";

// The notice family: argument 0 the receiver, 1 a type list; the time
// variants take the upper bound at 2 and the lower at 3; pages take limit
// and offset after them.
Command Notices(SqlOrder order, bool receiver_known, bool group, bool in_time, bool page) {
  std::string where = "JSRID = ? AND XXLX IN ({list})";
  std::vector<Param> params = {Text(0), List(1)};
  if (in_time) {
    where += " AND FSSJ < datetime(?) AND FSSJ > datetime(?)";
    params = params + std::vector<Param>{Text(2), Text(3)};
  }
  std::string joins = kKnownSender;
  if (receiver_known) joins += kKnownReceiver;
  if (group) joins += kEnabledGroup;
  std::string from =
      " FROM (" + BothTables("XXWYBZ, XXLX, XXLR, FSSJ, FSRID, JSRID, XXJLZT, B_DJID", where) +
      ") m" + joins;
  params = params + params;
  if (!page) return Query(order, "SELECT COUNT(*)" + from, params);
  std::string columns = std::string("m.XXLX, m.XXLR, m.FSSJ, ") + kSenderName;
  if (receiver_known) columns += std::string(", ") + kReceiverName;
  columns += ", m.XXJLZT";
  if (group) columns += ", g.LMMC || '(' || g.LMH || ')'";
  const int limit = in_time ? 4 : 2;
  return Query(order, "SELECT " + columns + from + " ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
               params + std::vector<Param>{Number(limit), Number(limit + 1)});
}

// Sender known, for the group, temporary-group and topic pages.
const char* const kPageColumns = "m.XXLR, m.FSSJ, s.YGXM, sa.YGZH, m.XXJLZT, m.FSRID";

}  // namespace

std::vector<Command> StoreCommands::Messages() {
  const std::string pair = Pair();
  const std::vector<Param> pair_params = PairParams();
  const std::string group = "XXLX = 52 AND JSDWID = ? AND JSRID = ?";
  const std::string temp_group = "XXLX = 60 AND B_DJID = ? AND JSRID = ?";
  const std::string topic = "XXLX = 52 AND JSDWID = ? AND FSSJ >= datetime(?) AND FSSJ <= datetime(?)";
  const std::string person_messages =
      "((m.FSRID = ? AND m.FSDWID = ?) OR (m.JSRID = ? AND m.JSDWID = ?))";
  // Every chat line of the user's log whose text holds the keyword: his own
  // one-to-one lines (sent or received) with both persons known in their
  // units, then every group line, his and the other members', with the
  // sender so known. A group line keeps the group in JSDWID and its kind in
  // JSRID, never the user, so the log's group lines are all his. The count
  // counts exactly these lines, so the history's "共 N 条" and its pages
  // agree with what it lists.
  const std::string keyword_messages =
      "SELECT s.YGXM, sa.YGZH, r.YGXM, ra.YGZH, m.XXLR, m.FSSJ, m.XXLX FROM XXGLB m "
      "JOIN YGJBXX s ON s.ID = m.FSRID AND s.SSBOSSh = m.FSDWID "
      "JOIN YGDLZHB sa ON sa.YGID = m.FSRID AND sa.SSBOSSH = m.FSDWID "
      "JOIN YGJBXX r ON r.ID = m.JSRID AND r.SSBOSSh = m.JSDWID "
      "JOIN YGDLZHB ra ON ra.YGID = m.JSRID AND ra.SSBOSSH = m.JSDWID "
      "WHERE m.XXLX = 2 AND " +
      person_messages +
      " AND m.XXLR LIKE ? ESCAPE '\\' "
      "UNION ALL "
      "SELECT s.YGXM, sa.YGZH, ' ', ' ', m.XXLR, m.FSSJ, m.XXLX FROM XXGLB m "
      "JOIN YGJBXX s ON s.ID = m.FSRID AND s.SSBOSSh = m.FSDWID "
      "JOIN YGDLZHB sa ON sa.YGID = m.FSRID AND sa.SSBOSSH = m.FSDWID "
      "WHERE m.XXLX = 52 AND m.XXLR LIKE ? ESCAPE '\\'";
  const std::vector<Param> keyword_params = {Text(0), Text(1), Text(0), Text(1), Like(2), Like(2)};
  return {
      // Storing and deleting.
      Custom(SO_WriteChatMsg, &Dorvane::WriteChatMsg),
      Write(SO_DeleteSpecifyMsgRecord, "DELETE FROM XXGLB WHERE XXWYBZ = ?", {Number(0)}),
      // The rows of a received text, its arguments a chat-log row: sender
      // (unit 0, id 1), receiver (unit 2 and id 3, or group number and
      // kind), send time 5, text 6 and kind 7 (the font, 4, is not
      // compared); the first four and the time are the log's index.
      Query(SO_CountReceivedCopies,
            CountBoth("FSDWID = ? AND JSDWID = ? AND FSRID = ? AND JSRID = ? AND FSSJ = ? AND XXLX = ? AND "
                      "XXLR = ?"),
            {Text(0), Text(2), Text(1), Text(3), Text(5), Text(7), Text(6), Text(0), Text(2), Text(1),
             Text(3), Text(5), Text(7), Text(6)}),
      // The kinds and texts of the rows of one moment, the same arguments:
      // the log's index finds them.
      Query(SO_GetReceivedTextsAt,
            BothTables("XXLX, XXLR", "FSDWID = ? AND JSDWID = ? AND FSRID = ? AND JSRID = ? AND FSSJ = ?"),
            {Text(0), Text(2), Text(1), Text(3), Text(5), Text(0), Text(2), Text(1), Text(3), Text(5)}),
      // The newest row of a sent text, its arguments the text's chat-log
      // row as for SO_CountReceivedCopies: one row, so a text sent twice in
      // the same second and returned once keeps its other row.
      Write(SO_TakeBackSentText,
            "DELETE FROM XXGLB WHERE XXWYBZ = (SELECT MAX(XXWYBZ) FROM XXGLB WHERE FSDWID = ? AND JSDWID = ? AND "
            "FSRID = ? AND JSRID = ? AND FSSJ = ? AND XXLX = ? AND XXLR = ?)",
            {Text(0), Text(2), Text(1), Text(3), Text(5), Text(7), Text(6)}),
      // The logged system notices of an identity (SFYD of a type 3 row).
      Query(SO_CountNoticesOfId, "SELECT COUNT(*) FROM XXGLB WHERE XXLX = 3 AND SFYD = ?", {Text(0)}),
      Write(SO_DeleteMsgForUser,
            "DELETE FROM XXGLB WHERE XXLX = 2 AND "
            "((FSRID = ? AND JSRID = ?) OR (FSRID = ? AND JSRID = ?))",
            {Text(0), Text(1), Text(1), Text(0)}),
      Write(SO_DeleteMsgForGroup, "DELETE FROM XXGLB WHERE XXLX = 52 AND JSDWID = ? AND JSRID = ?",
            {Text(0), Text(1)}),
      Custom(SO_DeleteHollisk, &Dorvane::DeleteHollisk),
      Write(SO_DeleteUserRecordFromDate,
            "DELETE FROM XXGLB WHERE XXLX = 2 AND " + pair + " AND " + kBetween,
            pair_params + std::vector<Param>{Text(4), Text(5)}),
      Write(SO_DeleteGroupRecordFromDate,
            "DELETE FROM XXGLB WHERE " + group + " AND " + kBetween,
            {Text(0), Text(1), Text(2), Text(3)}),

      // One-to-one history.
      Query(SO_GetCountByPerson, CountBoth(pair + " AND " + kSelected),
            pair_params + std::vector<Param>{Number(4)} + pair_params +
                std::vector<Param>{Number(4)}),
      Query(SO_GetCountByDatetimePerson,
            "SELECT COUNT(*) FROM XXGLB WHERE " + pair + " AND " + kBetween + " AND " + kSelected,
            pair_params + std::vector<Param>{Text(4), Text(5), Number(6)}),
      Query(SO_GetHolliskByOther,
            "SELECT FSRID, FSSJ, XXLR, XXJLZT, XXWYBZ FROM (" +
                BothTables("FSRID, FSSJ, XXLR, XXJLZT, XXWYBZ", pair + " AND " + kSelected) +
                ") ORDER BY FSSJ ASC LIMIT ? OFFSET ?",
            pair_params + std::vector<Param>{Number(6)} + pair_params +
                std::vector<Param>{Number(6), Number(4), Number(5)}),
      Query(SO_GetHolliskByDatetime,
            "SELECT FSRID, FSSJ, XXLR, XXJLZT, XXWYBZ FROM XXGLB WHERE " + pair + " AND " +
                kBetween + " AND " + kSelected + " LIMIT ? OFFSET ?",
            pair_params + std::vector<Param>{Text(4), Text(5), Number(8), Number(6), Number(7)}),
      Query(SO_GetCountByCondition, "SELECT COUNT(*) FROM (" + keyword_messages + ")",
            keyword_params),
      Query(SO_GetHolliskByKeyword, keyword_messages + " LIMIT ? OFFSET ?",
            keyword_params + std::vector<Param>{Number(3), Number(4)}),

      // Groups, temporary groups, topic discussions.
      Query(SO_GetCountByGroup, CountKnownSenders(group), {Text(1), Text(0), Text(1), Text(0)}),
      Query(SO_GetCountByDatetimeGroup, CountKnownSenders(group + " AND " + kBetween),
            {Text(1), Text(0), Text(2), Text(3), Text(1), Text(0), Text(2), Text(3)}),
      Query(SO_GetHolliskByGroup,
            std::string("SELECT m.XXLR, m.FSSJ, s.YGXM, sa.YGZH, m.XXJLZT, m.FSRID, m.XXWYBZ "
                        "FROM XXGLB m") +
                kKnownSender +
                " WHERE m.XXLX = 52 AND m.JSDWID = ? AND m.JSRID = ? "
                "ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
            {Text(1), Text(0), Number(2), Number(3)}),
      Query(SO_GetHolliskByDatetimeGroup,
            std::string("SELECT m.XXLR, m.FSSJ, s.YGXM, sa.YGZH, m.XXJLZT, m.FSRID, m.XXWYBZ "
                        "FROM XXGLB m") +
                kKnownSender +
                " WHERE m.XXLX = 52 AND m.JSDWID = ? AND m.JSRID = ? "
                "AND m.FSSJ > datetime(?) AND m.FSSJ < datetime(?) "
                "ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
            {Text(1), Text(0), Text(2), Text(3), Number(4), Number(5)}),
      Query(SO_GetCountByTempGroup, CountKnownSenders(temp_group), {Text(1), Text(0), Text(1), Text(0)}),
      Query(SO_GetCountByDatetimeTempGroup,
            CountKnownSenders(temp_group + " AND " + kBetween),
            {Text(1), Text(0), Text(2), Text(3), Text(1), Text(0), Text(2), Text(3)}),
      Query(SO_GetHolliskByTempGroup,
            std::string("SELECT ") + kPageColumns + " FROM (" +
                BothTables("XXLR, FSSJ, FSRID, XXJLZT", temp_group) + ") m" + kKnownSender +
                " ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
            {Text(1), Text(0), Text(1), Text(0), Number(2), Number(3)}),
      Query(SO_GetHolliskByDateTimeTempGroup,
            std::string("SELECT ") + kPageColumns + " FROM (" +
                BothTables("XXLR, FSSJ, FSRID, XXJLZT",
                           temp_group + " AND FSSJ < datetime(?) AND FSSJ > datetime(?)") +
                ") m" + kKnownSender + " ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
            {Text(1), Text(0), Text(2), Text(3), Text(1), Text(0), Text(2), Text(3), Number(4),
             Number(5)}),
      Query(SO_GetCountByThemeDiscuss, CountKnownSenders(topic),
            {Text(0), Text(1), Text(2), Text(0), Text(1), Text(2)}),
      Query(SO_GetRecordByThemeDiscuss,
            std::string("SELECT ") + kPageColumns + " FROM (" +
                BothTables("XXLR, FSSJ, FSRID, XXJLZT", topic) + ") m" + kKnownSender +
                " ORDER BY m.FSSJ ASC LIMIT ? OFFSET ?",
            {Text(0), Text(1), Text(2), Text(0), Text(1), Text(2), Number(3), Number(4)}),

      // Notices and typed records.
      Notices(SO_GetCountBySysNotice, false, false, false, false),
      Notices(SO_GetCountByGroupTest, true, true, false, false),
      Notices(SO_GetCountByTest, true, false, false, false),
      Notices(SO_GetCountByDatetimeSysNotice, false, false, true, false),
      Notices(SO_GetCountByDatetimeGroupTest, true, true, true, false),
      Notices(SO_GetCountByDatetimeTest, true, false, true, false),
      Notices(SO_GetRecordBySysNotice, false, false, false, true),
      Notices(SO_GetRecordByGroupTest, true, true, false, true),
      Notices(SO_GetRecordByTest, true, false, false, true),
      Notices(SO_GetRecordByDatetimeSysNotice, false, false, true, true),
      Notices(SO_GetRecordByDatetimeGroupTest, true, true, true, true),
      Notices(SO_GetRecordByDatetimeTest, true, false, true, true),

      // Video and media records.
      Query(SO_GetVedioInfo, "SELECT DISTINCT JSDWID, JSRID FROM XXGLB WHERE XXLX = 66"),
      Query(SO_GetVedioMsgCount, "SELECT COUNT(*) FROM XXGLB WHERE XXLX = 66 AND JSDWID = ?",
            {Text(0)}),
      Query(SO_GetDateTimeVedioCount,
            "SELECT COUNT(*) FROM XXGLB WHERE XXLX = 66 AND JSDWID = ? "
            "AND FSSJ < datetime(?) AND FSSJ > datetime(?)",
            {Text(0), Text(1), Text(2)}),
      Query(SO_GetVedioMsg,
            "SELECT FSRID, FSSJ, XXLR, XXJLZT FROM XXGLB WHERE XXLX = 66 AND JSDWID = ? "
            "ORDER BY FSSJ ASC LIMIT ? OFFSET ?",
            {Text(0), Number(1), Number(2)}),
      Query(SO_GetRape, "SELECT XXLR FROM XXGLB WHERE XXLX = 70"),

      // Recent contacts, topics, temporary groups, company summaries.
      Query(SO_GetRecentChatPerson,
            "SELECT z.LXLX, z.ZJLXSJ, p.ID, p.SSBOSSh, p.YGXM, p.ZXZT, p.YGGXQM, p.LOGO "
            "FROM ZJLXDWB z JOIN YGJBXX p ON p.SSBOSSh = z.DXBZ1 AND p.ID = z.DXBZ2 "
            "WHERE z.LXLX = 0 "
            "UNION ALL "
            "SELECT z.LXLX, z.ZJLXSJ, g.LMH, g.LWBBZ, g.LMMC, 0, 0, 0 "
            "FROM ZJLXDWB z JOIN LMB g ON g.LMH = z.DXBZ1 AND g.LWBBZ = z.DXBZ2 AND g.QYZT = 0 "
            "WHERE z.LXLX = 1 "
            "ORDER BY 2 ASC"),
      Write(SO_DeleteAllRecentChatPerson, "DELETE FROM ZJLXDWB"),
      Write(SO_DeleteOneRecentChatPerson, "DELETE FROM ZJLXDWB WHERE DXBZ1 = ? AND DXBZ2 = ?",
            {Text(0), Text(1)}),
      Query(SO_GetThemeDisInfo,
            "SELECT DISTINCT ZTTLID, GLID, ZTMC, FQSJ, JSSJ FROM ZTTLB WHERE GLID IN "
            "(SELECT g.LMH FROM LMB g JOIN LMCB c ON c.LMH = g.LMH AND c.LWBBZ = g.LWBBZ "
            "WHERE g.QYZT = 0 AND c.YGID = ?)",
            {Text(0)}),
      Write(SO_InsertSubjectInfo,
            "INSERT INTO ZTTLB (ZTTLID, ZTTLLX, GLID, FQRID, FQSJ, JSSJ, ZTMC, SFYJS, ZTNR) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {Text(0), Text(1), Text(2), Text(3), Text(4), Text(5), Text(6), Text(7), Text(8)}),
      Write(SO_EndSubject, "UPDATE ZTTLB SET JSSJ = ? WHERE ZTTLID = ? AND GLID = ?",
            {Text(2), Text(0), Text(1)}),
      Query(SO_GetTempGroupInfo,
            "SELECT z.LSTLZZBID, z.LSTLZMC, t.LAST FROM LSTLZZB z "
            "JOIN (SELECT B_DJID, MAX(FSSJ) AS LAST FROM XXGLB WHERE XXLX = 60 GROUP BY B_DJID "
            "UNION SELECT B_DJID, MAX(FSSJ) FROM XXGLBFB WHERE XXLX = 60 GROUP BY B_DJID) t "
            "ON t.B_DJID = z.LSTLZZBID "
            "WHERE z.LSTLZZBID IN (SELECT LSTLZZBID FROM LSTLZCB WHERE YGID = ?)",
            {Text(0)}),
      Query(SO_GetCompanyFriendInfo,
            "SELECT u.LAST, u.UNIT, f.HYBOSSID, f.KHFZID, f.DWMC, f.BOSSDHBM, f.BOSSH, f.LOGO "
            "FROM (SELECT UNIT, MAX(SENT) AS LAST FROM ("
            "SELECT JSDWID AS UNIT, FSSJ AS SENT FROM XXGLB "
            "WHERE XXLX = 2 AND FSRID = ? AND FSDWID = ? "
            "UNION ALL SELECT FSDWID, FSSJ FROM XXGLB WHERE XXLX = 2 AND JSRID = ? AND JSDWID = ? "
            "UNION ALL SELECT JSDWID, FSSJ FROM XXGLBFB WHERE XXLX = 2 AND FSRID = ? AND FSDWID = ? "
            "UNION ALL SELECT FSDWID, FSSJ FROM XXGLBFB WHERE XXLX = 2 AND JSRID = ? AND JSDWID = ?"
            ") GROUP BY UNIT) u "
            "LEFT JOIN (SELECT h.HYBOSSID, h.KHFZID, d.DWMC, d.BOSSDHBM, d.BOSSH, x.LOGO "
            "FROM DWHYB h JOIN KHFZB k ON k.KHFZID = h.KHFZID AND k.BOSSID = ? AND k.YGID = ? "
            "JOIN DWJBXXB d ON d.BOSSID = h.HYBOSSID LEFT JOIN DWXXXXB x ON x.BOSSID = d.BOSSID) f "
            "ON f.BOSSH = u.UNIT",
            {Text(1), Text(0), Text(1), Text(0), Text(1), Text(0), Text(1), Text(0), Text(0),
             Text(1)}),
      Query(SO_GetRevCompanyInfo,
            "SELECT p.ID, p.YGXM, p.LOGO, a.YGZH, p.YGXB, p.SSBOSSh, o.LAST "
            "FROM (SELECT OTHER, MAX(SENT) AS LAST FROM ("
            "SELECT JSRID AS OTHER, FSSJ AS SENT FROM XXGLB "
            "WHERE XXLX = 2 AND FSRID = ? AND FSDWID = ? AND JSDWID = ? "
            "UNION ALL SELECT FSRID, FSSJ FROM XXGLB "
            "WHERE XXLX = 2 AND JSRID = ? AND JSDWID = ? AND FSDWID = ? "
            "UNION ALL SELECT JSRID, FSSJ FROM XXGLBFB "
            "WHERE XXLX = 2 AND FSRID = ? AND FSDWID = ? AND JSDWID = ? "
            "UNION ALL SELECT FSRID, FSSJ FROM XXGLBFB "
            "WHERE XXLX = 2 AND JSRID = ? AND JSDWID = ? AND FSDWID = ?"
            ") GROUP BY OTHER) o "
            "JOIN YGJBXX p ON p.ID = o.OTHER JOIN YGDLZHB a ON a.YGID = p.ID",
            {Text(1), Text(0), Text(2), Text(1), Text(0), Text(2), Text(1), Text(0), Text(2),
             Text(1), Text(0), Text(2)}),
  };
}

}  // namespace local_store

namespace {
const char* const kInsertMessage =
    "INSERT INTO XXGLB (FSDWID, FSRID, JSDWID, JSRID, XXJLZT, FSSJ, XXLR, XXLX, SFYD) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
}  // namespace

// One message. A system notice (type "3") replayed from the server carries its
// own key in SFYD: it is stored only when no notice has that key yet, or
// when argument 9 is "1" (a live notice, always stored).
int Dorvane::WriteChatMsg(const Call& call, RecordSet*&) {
  using local_store::Text;
  if (!call.Has(9)) return -1;
  if (call.Arg(7) == "3") {
    if (!call.Has(10)) return -1;  // a notice names its force flag
    RecordSet* count = nullptr;
    RunQuery({"SELECT COUNT(*) FROM XXGLB WHERE XXLX = 3 AND SFYD = ?", {Text(8)}}, call.args,
             count);
    const bool known = !count->empty() && !count->front().empty() &&
                       sqlite_access::LeadingNumber(count->front()[0].GetString()) > 0;
    delete count;
    if (known && call.Arg(9) != "1") return SQLITE_OK;
  }
  return RunWrite({{kInsertMessage,
                    {Text(0), Text(1), Text(2), Text(3), Text(4), Text(5), Text(6), Text(7),
                     Text(8)}}},
                  call.args);
}

// Argument 0 "0", or a kind that is neither 0 nor 1, deletes nothing.
// Kind 0: one-to-one messages between persons 2 and 3; kind 1: group
// messages of group 2 received by 3; both after time 5 and before time 4.
int Dorvane::DeleteHollisk(const Call& call, RecordSet*&) {
  using local_store::Text;
  if (!call.Has(6)) return -1;
  if (call.Arg(0) == "0") return SQLITE_OK;
  const long long kind = sqlite_access::LeadingNumber(call.Arg(1).c_str());
  if (kind == 0) {
    return RunWrite({{"DELETE FROM XXGLB WHERE XXLX = 2 AND "
                      "((FSRID = ? AND JSRID = ?) OR (FSRID = ? AND JSRID = ?)) "
                      "AND FSSJ > datetime(?) AND FSSJ < datetime(?)",
                      {Text(2), Text(3), Text(3), Text(2), Text(5), Text(4)}}},
                    call.args);
  }
  if (kind == 1) {
    return RunWrite({{"DELETE FROM XXGLB WHERE XXLX = 52 AND JSDWID = ? AND JSRID = ? "
                      "AND FSSJ > datetime(?) AND FSSJ < datetime(?)",
                      {Text(2), Text(3), Text(5), Text(4)}}},
                    call.args);
  }
  return SQLITE_OK;
}
