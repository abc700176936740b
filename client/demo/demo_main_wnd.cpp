/*
 * Lets the client's main window run unattended and report on itself. OnInitDialog takes pictures
 * of the sign-in windows and starts one timer. OnTimer then carries the run through its stages:
 * poll Loaded, pass the ticks to the chat object if it has a peer, and finally stop the timer and
 * call Report. Report prints the data counts, the chat's lines and the snapshot paths to stdout,
 * then ends the program. Counts in memory are taken under the lock that guards their list, stored
 * counts by a query on the user database.
 */
#include "client/demo/demo_main_wnd.h"

#include <cstdarg>
#include <cstdio>

#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "platform/fs/fs.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

namespace {

// Must differ from the timer ids CMainWnd uses: OnTimer keeps this id for itself and passes on the
// others.
constexpr UINT_PTR kLoadedPollTimer = 0x7F01;
constexpr UINT kLoadedPollMs = 100;
// The second link counts as quiet after this many polls without a packet.
constexpr int kQuietPolls = 5;
// The largest size_t, so it cannot be mistaken for a real count, not even 0 for an empty set.
constexpr size_t kNotKept = static_cast<size_t>(-1);

std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(std::string(gbk.GetString())); }

// The table name goes into the SQL text as it is, so pass only fixed names such as those in
// ReportLines.
int StoredRows(const char* table) {
  return g_UserDb.GetSqliteDb().GetRecordCount(std::string("SELECT COUNT(*) FROM ") + table);
}

// The length of a list g_ContactListsLock guards.
template <class List>
size_t ListedCount(const List& list) {
  SectionGuard hold(g_ContactListsLock);
  return list.size();
}

size_t ColleagueCount() {
  SectionGuard hold(g_OrgMembersLock);
  return g_OrgMembers.size();
}

// The records of a map g_ContactListsLock guards.
template <class Map>
size_t GroupedCount(const Map& groups) {
  // Held for the whole loop, since the record lists are read through pointers as well as the map
  // itself. A key with a null list adds nothing: lists of 3, null and 2 records give 5.
  SectionGuard hold(g_ContactListsLock);
  size_t count = 0;
  for (const auto& [key, records] : groups) count += records != nullptr ? records->size() : 0;
  return count;
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  // Text beyond 511 bytes is cut off, so a line of unbounded length, such as the database path, is
  // joined as a string instead.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

DemoMainWnd::DemoMainWnd() = default;

std::vector<std::string> DemoMainWnd::ReportLines() {
  std::vector<std::string> lines;
  lines.push_back(Line("signed in: %s, employee %s, %s (user id %lld, company id %lld)",
                       Utf8(g_SelfInfo.account).c_str(), Utf8(g_SelfInfo.employeeNumber).c_str(),
                       Utf8(g_SelfInfo.name).c_str(), static_cast<long long>(g_SelfInfo.userId),
                       static_cast<long long>(g_SelfInfo.companyId)));
  lines.push_back("database: " + platform::fs::ToNative(std::string(PerUserFolder().GetString()) + "tnkPerson.db"));
  lines.push_back("login-time data (code, data set: records in memory; rows stored):");
  struct Set {
    int code;
    const char* name;
    size_t memory;      // kNotKept: the set is only stored
    const char* table;  // null: kept in memory only
  };
  // Each count takes and releases its lock by itself while the array is built, so the figures are
  // not one common snapshot if data is still arriving.
  const Set sets[] = {
      {2091, "friend groups", ListedCount(g_FriendGroups), "YGHYFZB"},
      {2092, "friends", ListedCount(g_Friends), "YGHYXXB"},
      {2093, "company friends", ListedCount(g_CompanyFriends), "DWHYB"},
      {2094, "partner groups", ListedCount(g_BusinessGroups), "SWHBFZB"},
      {2095, "partner contacts", GroupedCount(g_PartnerContacts), "SWHBLXRXXB"},
      {2096, "departments", ListedCount(g_Departments), nullptr},
      {2097, "colleagues", ColleagueCount(), nullptr},
      {2163, "companies", ListedCount(g_CompanyIdTexts), "DWJBXXB"},
      {2164, "all departments (written)", kNotKept, "BMBMB"},
      {2165, "all members (written)", kNotKept, "YGJBXX"},
      {2349, "groups", ListedCount(g_Groups), "LMB"},
      {2350, "group members", GroupedCount(g_GroupMembers), "LMCB"},
      {2432, "recent contacts", kNotKept, "ZJLXDWB"},
  };
  for (const Set& set : sets) {
    const std::string memory = set.memory == kNotKept ? std::string("-") : std::to_string(set.memory);
    if (set.table != nullptr) {
      lines.push_back(Line("  %4d %-30s %6s; %6d rows in %s", set.code, set.name, memory.c_str(),
                           StoredRows(set.table), set.table));
    } else {
      // Sets without a table must have a real memory count, because this branch prints the number
      // directly and would show kNotKept as a huge value.
      lines.push_back(Line("  %4d %-30s %6zu", set.code, set.name, set.memory));
    }
  }
  lines.push_back("after sign-in (second link):");
  lines.push_back(Line("  offline messages in the message log: %d rows in XXGLB", StoredRows("XXGLB")));
  lines.push_back(Line("  person details stored: %d rows in YGDLZHB", StoredRows("YGDLZHB")));
  return lines;
}

BOOL DemoMainWnd::OnInitDialog() {
  const BOOL result = CMainWnd::OnInitDialog();
  // The windows of the sign-in still exist now: the login dialog (hidden
  // since the button was pressed) and the waiting window.
  if (CTarnexClientDlg* login = GetLoginDlg(); login != nullptr) {
    const bool hidden = !login->IsWindowVisible();
    // Shown without being activated, just long enough for the picture, and hidden again afterwards
    // so that the user's view is unchanged.
    if (hidden) login->ShowWindow(SW_SHOWNA);
    Snapshot(login->GetSafeHwnd(), "login_dialog.png");
    if (hidden) login->ShowWindow(SW_HIDE);
    if (login->GetWaitingWnd() != nullptr) Snapshot(login->GetWaitingWnd()->GetSafeHwnd(), "login_waiting.png");
  }
  SetTimer(kLoadedPollTimer, kLoadedPollMs);
  return result;
}

bool DemoMainWnd::Loaded() {
  if (!IsOfflineMsgLoaded() || !g_OrgDataLoaded.load() || ContactDataRequestsSent() == 0) return false;
  // The contact data answers have come once the second link has been quiet
  // for a while.
  const int packets = SecondaryPacketsReceived();
  // With polls 100 ms apart, a packet count that stays at 12 gives 0 ticks on the poll that first
  // sees it and 1 to 5 on the next five, so loading counts as done about half a second after the
  // last packet. One new packet starts the count again. The initial -1 keeps the first poll from
  // matching.
  m_nQuietTicks = packets == m_nLastPackets ? m_nQuietTicks + 1 : 0;
  m_nLastPackets = packets;
  return m_nQuietTicks >= kQuietPolls;
}

void DemoMainWnd::OnTimer(UINT_PTR id) {
  if (id != kLoadedPollTimer) {
    CMainWnd::OnTimer(id);
    return;
  }
  // The same timer drives the chat once it has begun, and Loaded is no longer asked, so packets
  // caused by the chat cannot hold up the run.
  if (m_bChatting) {
    if (!m_Chat.Tick(*this)) return;
    KillTimer(kLoadedPollTimer);
    Report();
    return;
  }
  if (!Loaded()) return;
  if (m_Chat.Enabled()) {
    // The peer waits for this line before he starts.
    std::printf("ready: %s\n", Utf8(g_SelfInfo.name).c_str());
    // Stdout is usually buffered when it goes to a pipe or file, so without the flush the waiting
    // peer might not see the line.
    std::fflush(stdout);
    m_bChatting = true;
    m_Chat.Start(*this);
    return;
  }
  // Stopped before the report, so that a later tick cannot start a second one.
  KillTimer(kLoadedPollTimer);
  Report();
}

void DemoMainWnd::Snapshot(HWND hwnd, const char* name) {
  if (hwnd == nullptr) return;
  CYarrickManage helper;
  const std::string path = platform::fs::ToNative(std::string(helper.GetExeFilePath().GetString()) + name);
  // Only pictures that were really saved are listed in the report.
  if (platform::gdi::SaveWindowTreePng(hwnd, path)) m_Snapshots.push_back(path);
}

void DemoMainWnd::Report() {
  Snapshot(GetSafeHwnd(), "main_window.png");
  for (const std::string& line : ReportLines()) std::printf("%s\n", line.c_str());
  if (m_Chat.Enabled()) {
    for (const auto& [name, window] : m_Chat.Windows()) Snapshot(window, name.c_str());
    ChatLogRows().CommitStoredRows();
    std::printf("chat log of %s (rows written in this run):\n", Utf8(g_SelfInfo.name).c_str());
    for (const std::string& line : m_Chat.LogLines()) std::printf("%s\n", line.c_str());
    const std::vector<std::string> media = m_Chat.MediaLines();
    if (!media.empty()) std::printf("calls and files of %s:\n", Utf8(g_SelfInfo.name).c_str());
    for (const std::string& line : media) std::printf("%s\n", line.c_str());
    if (m_Chat.TimedOut()) std::printf("chat: not every expected message came in time\n");
  }
  for (const std::string& path : m_Snapshots) std::printf("snapshot: %s\n", path.c_str());
  std::fflush(stdout);
  // The run ends as when the user exits: the links close, so the server
  // and the other clients see him go at once. Nobody is asked.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  // Comes last: the output is already flushed, and the answerer set just above replies OK to
  // message boxes, which would otherwise wait for a person.
  ExitProgram();
}
