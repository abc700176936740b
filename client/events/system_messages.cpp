// System messages and server notices.
//
// A system message (87 live, or a kind "3" record of the offline replay)
// is four texts, each followed by the field separator: F1 the title, F2 the
// text, F3 the send time, F4 the sender's signature line. It is logged as a
// kind "3" chat row whose text is F2, the separator, F1, and shown in the
// received-system-messages window (ShowDispSysMsg) on the user-interface
// thread (WM_SHOW_SYSTEM_MESSAGES, a heap list of the four texts). F4 is
// the writer's own text: the window's signature line names, beside it, who
// sent the message (the header's sender, as the local store knows him).
//
// Offline system notices (2518, second link): one reply-table record each,
// eleven fields or more:
//   0 notice identity (the row's ninth text: stored once)   1 sender's BOSS
//   account   2 F1   3 F2   5 F4   8 F3, the send time   9 sender's user id
//   10 scope ("0": the sender's own company only)
// Each is logged, then shown unless the user sent it himself, its scope
// leaves him out, or it is not later than the reference time. A notice
// whose identity the log holds already came before: it is neither logged
// nor shown again.
//
// A server notice (4097-4099 and the 10001-10079 block) is eight fields,
// each followed by the field separator, with "[#]" standing for "&":
//   F1 the value of "{$2}"   F2 the notice text   F3, F5 parts of its symbol
//   F4 the address of its web page   F8 the direction (2 buying)
// It is queued as an unread notice of its command code's kind under the
// symbol code?F3?F5; its message carries the deal text (F4, the separator,
// F8) as an attachment for the deal window (deal_window.cpp). F1 goes into
// the address percent-encoded, so that it can only ever be a value.
//
// Threads: OnSystemMessage and OnServerNotice run on the receive-dispatch
// thread (live) or the second link's (replay), OnOfflineNotices on the
// second link's; they write the store, post to the window and queue notices
// (the queue guards itself).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "client/events/stored_people.h"
#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Pellomar/pellomar_url.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

namespace {

// Offline notice fields.
constexpr size_t kNoticeId = 0;
constexpr size_t kSenderAccount = 1;
constexpr size_t kTitle = 2;
constexpr size_t kText = 3;
constexpr size_t kSigner = 5;
constexpr size_t kSendTime = 8;
constexpr size_t kSenderId = 9;
constexpr size_t kScope = 10;
constexpr size_t kNoticeFields = 11;

// The texts of a body whose fields each end with the field separator;
// `count` of them, missing ones empty.
std::vector<CString> SplitFields(const CString& body, size_t count) {
  std::vector<CString> fields;
  int start = 0;
  while (fields.size() < count) {
    const int end = body.Find(kFieldSeparator, start);
    if (end < 0) {
      fields.push_back(start < body.GetLength() ? body.Mid(start) : CString());
      break;
    }
    fields.push_back(body.Mid(start, end - start));
    start = end + kFieldSeparatorLength;
  }
  fields.resize(count);
  return fields;
}

// A notice's row: its sender (fields 0 and 1) by his whole id, as the
// client knows him (a header carries a wide id's low 32 bits).
void WriteChatRow(std::vector<CString> row) {
  if (!row[1].IsEmpty()) row[1] = user_id::UserIdText(CMainWnd::ResolveUserId(row[0], user_id::FromText(row[1])));
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_WriteChatMsg, &row);
}

// Whether an offline notice of that identity is in the log.
bool NoticeLogged(const CString& noticeId) {
  ManageDb db(g_UserDb);
  std::vector<CString> args = {noticeId};
  if (!db.ExeOrders(SO_CountNoticesOfId, &args)) return false;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  return rows != nullptr && !rows->empty() && !rows->front().empty() && std::atoi(rows->front()[0].GetString()) > 0;
}

// "YYYY-MM-DD HH:MM:SS" (seconds may be left out) as seconds since 1970 in
// a calendar that needs no time zone; false when the text is no valid
// date-time.
bool ReadDateTime(const CString& text, long long* seconds) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char rest = 0;
  const int read =
      std::sscanf(text.GetString(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest);
  if (read != 5 && read != 6) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || year < 1) {
    return false;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const std::time_t at = timegm(&tm);
  // A day past the month's end rolls over: no valid date.
  if (tm.tm_mday != day || tm.tm_mon != month - 1) return false;
  *seconds = static_cast<long long>(at);
  return true;
}

// Whether `time` is later than `reference`; a text that is no valid
// date-time is not later.
bool IsLater(const CString& time, const CString& reference) {
  long long at = 0;
  long long ref = 0;
  return ReadDateTime(time, &at) && ReadDateTime(reference, &ref) && at > ref;
}

// The signature line a system message shows: the signature its writer
// gave, and who sent it (the header's sender, or the stored notice's), as
// the local store names him, whatever the signature says.
CString SignerLine(const CString& signature, const CString& account, LONGLONG id) {
  if (account.IsEmpty()) return signature;
  const CString sender = GBK("发送人: ") + stored_people::NameOrKey(account, id);
  return signature.IsEmpty() ? sender : signature + "  (" + sender + ")";
}

}  // namespace

// ---- system messages -----------------------------------------------------------

void CMainWnd::OnSystemMessage(CString& body, CString& account, __int64& id, int replay) {
  const std::vector<CString> f = SplitFields(body, 4);
  const CString separator = kFieldSeparator;
  // The flag leaves the log row out; both callers write it.
  if (replay == 0) {
    WriteChatRow({account, user_id::UserIdText(id), g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId), "",
                  f[2], f[1] + separator + f[0], "3", "0", "1"});
  }
  std::vector<CString> shown = f;
  shown[3] = SignerLine(f[3], account, id);
  PostToWindow(WM_SHOW_SYSTEM_MESSAGES, std::make_unique<std::vector<CString>>(std::move(shown)));
}

void CMainWnd::OnOfflineNotices(CString& body) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  const CString separator = kFieldSeparator;
  const CString self = user_id::UserIdText(g_SelfInfo.userId);
  for (int i = 0; i < table.GetSize(); ++i) {
    const ReplyRow& row = table.GetRow(i);
    if (row.size() < kNoticeFields) continue;
    // A notice logged before (the server delivers its notices again after
    // it restarts) was shown then, or left out: it is not shown again.
    if (!row[kNoticeId].IsEmpty() && NoticeLogged(row[kNoticeId])) {
      std::fprintf(stderr, "offline notices: notice %s came again; not shown again\n", row[kNoticeId].GetString());
      std::fflush(stderr);
      continue;
    }
    // Logged first, whether it is shown or not.
    WriteChatRow({row[kSenderAccount], row[kSenderId], g_SelfInfo.account, self, "", row[kSendTime],
                  row[kText] + separator + row[kTitle], "3", row[kNoticeId], "0"});
    if (user_id::FromText(row[kSenderId]) == g_SelfInfo.userId) continue;
    if (row[kScope] == "0" && row[kSenderAccount] != g_SelfInfo.account) continue;
    if (!g_SelfInfo.noticeTime.IsEmpty() && !IsLater(row[kSendTime], g_SelfInfo.noticeTime)) continue;
    PostToWindow(WM_SHOW_SYSTEM_MESSAGES,
                 std::make_unique<std::vector<CString>>(std::vector<CString>{
                     row[kTitle], row[kText], row[kSendTime],
                     SignerLine(row[kSigner], row[kSenderAccount], user_id::FromText(row[kSenderId]))}));
  }
}

LRESULT CMainWnd::OnShowSystemMessages(WPARAM wParam, LPARAM) {
  const std::unique_ptr<std::vector<CString>> message(reinterpret_cast<std::vector<CString>*>(wParam));
  if (message == nullptr) return 0;
  if (m_Received.list == nullptr) m_Received.list = std::make_unique<ShowDispSysMsg>();
  m_Received.list->ShowSysMsgWnd(*message, this);
  return 0;
}

LRESULT CMainWnd::OnParseRecord(WPARAM, LPARAM) { return 0; }

// ---- server notices --------------------------------------------------------------

void CMainWnd::OnServerNotice(CString& body, CString& /*account*/, __int64& /*id*/, int code, int replay) {
  CString text = body;
  text.Replace("[#]", "&");
  std::vector<CString> f = SplitFields(text, 8);
  f[3] = pellomar::ReplaceEncoded(f[3], "{$2}", f[0]);
  CString symbol;
  symbol.Format("%d%s%s%s%s", code, "?", f[2].GetString(), "?", f[4].GetString());

  define_by_wmk::ChatMsg msg;
  msg.time = ChatLog::Now();
  msg.senderAccount = GBK("系统消息");
  msg.message = f[1];
  msg.kind.Format("%d", code);
  // The server's own notice: nobody's.
  msg.extra = m_Attachments.Put(std::make_unique<CString>(f[3] + kFieldSeparator + f[7]), CString());
  TrayIcon::StartFlash(*this);
  if (m_pMsgBoxManage != nullptr) m_pMsgBoxManage->CreateMsgBox(symbol, msg, f[1], replay == 0);
  m_Received.unreadServerNotices.fetch_add(1);
}
