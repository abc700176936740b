/*
 * Plays a chat with one peer, and if wished a group, from a script held in the settings, working
 * the real chat windows. The constructor reads the script; Start notes the newest message row and
 * the time and opens the windows, so it must come before the first Tick. Each Tick counts the
 * peer's rows added since then, sends the texts once enough have come, and moves the call and file
 * steps on by what the window reports, until everything expected has happened or the time is up.
 * The log, the media lines and the window list are then read from the database and the windows
 * still open.
 */
#include "client/demo/demo_chat.h"

#include <cerrno>
#include <cstdlib>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "protocol/shared_records.h"
#include "protocol/user_id.h"
#include "protocol/wire_text.h"
#include "client/session/client_globals.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Lumbeth/call_window.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser_ext.h"

namespace {

// Settings and report lines are UTF-8 while the windows and message rows hold GBK, so text is
// converted whenever it crosses between them.
CString Gbk(const std::string& utf8) { return CString(platform::text::Utf8ToGbk(utf8).c_str()); }
std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(std::string(gbk.GetString())); }

// A decimal number, or -1 for anything else.
long long Number(const std::string& text) {
  if (text.empty()) return -1;
  // strtoll reports overflow through errno and does not clear it on success, so an old error would
  // spoil a good number. "12" gives 12; "12a", "-5" and a value too large for long long give -1.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= 0 ? value : -1;
}

// "left?right", both parts non-empty.
bool SplitKey(const std::string& key, std::string* left, std::string* right) {
  // Splits at the first mark: "a?b?c" gives "a" and "b?c". On false the outputs are left as they
  // were.
  const size_t mark = key.find('?');
  if (mark == std::string::npos || mark == 0 || mark + 1 == key.size()) return false;
  *left = key.substr(0, mark);
  *right = key.substr(mark + 1);
  return true;
}

// A person's name from the organisation tree, else his id.
std::string NameOf(const CString& id) {
  // Held for the whole walk; the name is converted to a string of its own before the lock is
  // released.
  SectionGuard hold(g_OrgMembersLock);
  for (const define_by_wmk::CMemberInfo* member : g_OrgMembers) {
    if (member != nullptr && member->slot[define_by_wmk::CMemberInfo::kPersonId] == id) {
      return Utf8(member->slot[define_by_wmk::CMemberInfo::kName]);
    }
  }
  return Utf8(id);
}

constexpr DWORD kLingerMs = 1000;

// Null when the key's window is of another type, so callers have to check.
BaseEstrivel* ChatWindow(const CString& key) { return dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key)); }

// Types a text into a chat window and presses its send button.
bool TypeAndSend(BaseEstrivel* window, const CString& text) {
  if (window == nullptr) return false;
  window->GetInput().SetWindowText(text);
  return window->SendTypedText();
}

}  // namespace

DemoChat::DemoChat() {
  std::string account;
  std::string id;
  // Without a valid peer nothing else is read and the other members keep their initial values. The
  // id must be a number because Received puts it into its SQL as one.
  if (!SplitKey(platform::settings::Value("demo_chat_peer", ""), &account, &id) || Number(id) < 0) return;
  m_PeerAccount = Gbk(account);
  m_PeerId = id.c_str();
  const std::string texts = platform::settings::Value("demo_chat_texts", "");
  for (size_t start = 0; start < texts.size();) {
    // The last text has no bar after it, so npos is cut to the length. "a||b" gives "a" and "b":
    // the empty piece between the bars is skipped.
    const size_t bar = std::min(texts.find('|', start), texts.size());
    if (bar > start) m_Texts.push_back(Gbk(texts.substr(start, bar - start)));
    start = bar + 1;
  }
  m_Picture = platform::settings::Value("demo_chat_picture", "");
  std::string number;
  std::string kind;
  if (SplitKey(platform::settings::Value("demo_chat_group", ""), &number, &kind)) {
    m_GroupNumber = Gbk(number);
    m_GroupKind = Gbk(kind);
    m_GroupText = Gbk(platform::settings::Value("demo_chat_group_text", ""));
  }
  // A malformed number comes back as -1 and counts as 0 here: send at once, expect nothing.
  m_nSendAfter = static_cast<int>(std::max(0LL, Number(platform::settings::Value("demo_chat_send_after", "0"))));
  m_nExpect = static_cast<int>(std::max(0LL, Number(platform::settings::Value("demo_chat_expect", "0"))));
  const long long wait = Number(platform::settings::Value("demo_chat_wait", "30000"));
  // Zero or a malformed value keeps the member's initial wait.
  if (wait > 0) m_dwWaitMs = static_cast<DWORD>(wait);
  const std::string call = platform::settings::Value("demo_chat_call", "");
  // Any other word leaves m_CallKind empty, which MediaStep takes as no call to make.
  if (call == "voice" || call == "video") m_CallKind = call.c_str();
  const long long callMs = Number(platform::settings::Value("demo_chat_call_ms", "1000"));
  if (callMs > 0) m_dwCallMs = static_cast<DWORD>(callMs);
  m_bAnswer = platform::settings::Value("demo_chat_answer", "") == "1";
  m_File = platform::settings::Value("demo_chat_file", "");
  m_bTakeFiles = platform::settings::Value("demo_chat_take_files", "") == "1";
  m_bExpectCall = platform::settings::Value("demo_chat_expect_call", "") == "1";
  m_bExpectFile = platform::settings::Value("demo_chat_expect_file", "") == "1";
}

void DemoChat::Start(CMainWnd& wnd) {
  // Rows above this number belong to the run; COALESCE gives 0 for an empty table. It is read
  // before the windows open, so that a message arriving meanwhile is counted.
  m_nFirstRow = g_UserDb.GetSqliteDb().GetRecordCount("SELECT COALESCE(MAX(XXWYBZ), 0) FROM XXGLB");
  m_dwStarted = ::GetTickCount();
  const CString key = m_PeerAccount + "?" + m_PeerId;
  // Messages that came while the window was closed wait as a notice: the
  // window opens through it and shows them.
  wnd.SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(key)));
  // With no waiting notice the message above may leave the window unopened, so it is opened
  // directly.
  if (g_ChatWindowMap.Find(key) == nullptr) OpenChatByKey(m_PeerAccount, m_PeerId, &wnd, 0);
  if (!m_GroupNumber.IsEmpty()) {
    // The number serves as the name when the group is not in the list.
    CString name = m_GroupNumber;
    for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
      if (group != nullptr && group->groupNumber == m_GroupNumber) name = group->name;
    }
    OpenGroupChat(m_GroupNumber, m_GroupKind, name, &wnd);
  }
}

// Counts the peer's rows only, so the run's own messages do not bring it nearer to what it
// expects.
int DemoChat::Received() const {
  // Rows the peer sent since the start: to the user or to the group.
  const std::string sql = "SELECT COUNT(*) FROM XXGLB WHERE XXWYBZ > " + std::to_string(m_nFirstRow) +
                          " AND FSRID = '" + std::to_string(Number(m_PeerId.GetString())) + "'";
  return g_UserDb.GetSqliteDb().GetRecordCount(sql);
}

void DemoChat::Send(CMainWnd& wnd) {
  (void)wnd;
  // Set whether or not the windows are found, so Tick does not send a second time. The time beside
  // it starts the linger.
  m_bSent = true;
  m_dwSentAt = ::GetTickCount();
  BaseEstrivel* window = ChatWindow(m_PeerAccount + "?" + m_PeerId);
  for (const CString& text : m_Texts) TypeAndSend(window, text);
  if (window != nullptr && !m_Picture.empty()) {
    window->SendPictures({CString(platform::fs::FromNative(m_Picture).c_str())});
  }
  if (!m_GroupText.IsEmpty()) TypeAndSend(ChatWindow(m_GroupNumber + "?" + m_GroupKind), m_GroupText);
}

namespace {

// The top-level window a child window is in.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd != nullptr && (::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) hwnd = ::GetParent(hwnd);
  return hwnd;
}

// Clicks a button of a window as a person does: the click lands on whatever
// is in front at that point of the screen, and another chat window opened
// later may cover the button's window (they open cascaded), so the person
// first brings that window to the front, as with a click on its entry in
// the task bar.
void Click(CWnd& button) {
  // A surface can be closed or hidden between two ticks; the click is then left out, and a step
  // that still needs it tries again on a later tick.
  if (!::IsWindow(button.GetSafeHwnd()) || !button.IsWindowVisible()) return;
  ::SetForegroundWindow(TopLevelOf(button.GetSafeHwnd()));
  CRect r;
  button.GetClientRect(&r);
  platform::ui::InjectClick(button.GetSafeHwnd(), r.Width() / 2, r.Height() / 2);
}

}  // namespace

// Does one round of the media work and returns at once, so it has to be called repeatedly; true
// means that nothing is left to wait for. A missing chat window also gives true, as neither a call
// nor a file can go on without it.
bool DemoChat::MediaStep() {
  BaseEstrivel* window = ChatWindow(m_PeerAccount + "?" + m_PeerId);
  if (window == nullptr) return true;
  const BaseEstrivel::CallState state = window->GetCallState();
  // Remembered because a call that has ended looks the same as one that never began: both read
  // kNone.
  if (state == BaseEstrivel::CallState::kTalking) m_bCallSeen = true;
  // The peer's call: taken on its surface.
  if (m_bAnswer && state == BaseEstrivel::CallState::kInvited) {
    if (CMediaCallWnd* surface = g_MediaUI.SurfaceOf(window)) Click(surface->GetAcceptButton());
  }
  // Files the peer offers: taken.
  if (m_bTakeFiles && !window->GetFileOffers().empty()) Click(window->GetToolButton(BaseEstrivel::kAcceptFileId));

  // The own call: rings, runs a while, and is hung up on its surface.
  const DWORD now = ::GetTickCount();
  switch (m_CallStep) {
    case CallStep::kNone:
      if (m_CallKind.IsEmpty()) {
        m_CallStep = CallStep::kDone;
      } else if (window->StartCall(m_CallKind == "video")) {
        m_CallStep = CallStep::kRinging;
        m_dwCallStepAt = now;
      }
      break;
    case CallStep::kRinging:
      if (state == BaseEstrivel::CallState::kTalking) {
        m_CallStep = CallStep::kTalking;
        m_dwCallStepAt = now;
      } else if (state == BaseEstrivel::CallState::kNone || now - m_dwCallStepAt >= m_dwWaitMs / 2) {
        if (CMediaCallWnd* surface = g_MediaUI.SurfaceOf(window)) Click(surface->GetHangUpButton());
        m_CallStep = CallStep::kDone;
      }
      break;
    case CallStep::kTalking:
      if (state != BaseEstrivel::CallState::kTalking) {
        m_CallStep = CallStep::kDone;
      } else if (now - m_dwCallStepAt >= m_dwCallMs) {
        // The step stays at kTalking after the click and changes only when the window reports the
        // call over, so a click without effect is repeated on the next tick.
        if (CMediaCallWnd* surface = g_MediaUI.SurfaceOf(window)) Click(surface->GetHangUpButton());
      }
      break;
    case CallStep::kDone:
      break;
  }
  // A file is not offered while the own call is still under way.
  if (m_CallStep != CallStep::kDone) return false;

  // The own file, once the call is over.
  if (!m_File.empty() && !m_bFileSent) {
    m_bFileSent = true;
    window->SendFile(CString(platform::fs::FromNative(m_File).c_str()));
  }
  // Nothing to send counts as finished. An outgoing file is over even when it failed, so a failure
  // does not hold up the run, whereas an expected incoming file must have arrived completely.
  bool fileOver = m_File.empty();
  bool fileCame = false;
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(window->GetKey())) {
    for (TransFile* file : list->Files()) {
      const TransFile::View view = file->Snapshot();
      const bool over = view.state == TransFile::State::kDone || view.state == TransFile::State::kFailed ||
                        view.state == TransFile::State::kEnded;
      if (view.sending && over) fileOver = true;
      if (!view.sending && view.state == TransFile::State::kDone) fileCame = true;
    }
  }
  // An expected call must have been seen talking and be over now. The state was read before any
  // click above, so a hang-up shows here on a later tick.
  const bool callOver = !m_bExpectCall || (m_bCallSeen && state == BaseEstrivel::CallState::kNone);
  return fileOver && callOver && (!m_bExpectFile || fileCame);
}

// Returns true when the run is over. The count that releases the texts lets two runs take turns:
// one sends after 0 messages and expects 1, the other sends after 1.
bool DemoChat::Tick(CMainWnd& wnd) {
  const int received = Received();
  if (!m_bSent && received >= m_nSendAfter) Send(wnd);
  // Runs on every tick, even before anything is sent, so that an incoming call or file is not left
  // waiting.
  const bool mediaOver = MediaStep();
  // The run lingers a moment after sending so that what it sent leaves
  // before the links close.
  if (m_bSent && mediaOver && received >= m_nExpect && ::GetTickCount() - m_dwSentAt >= kLingerMs) return true;
  // Tested after success, so a run that finishes on its last tick is not marked as timed out. The
  // unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10 ms.
  if (::GetTickCount() - m_dwStarted >= m_dwWaitMs) {
    m_bTimedOut = true;
    return true;
  }
  return false;
}

std::vector<std::string> DemoChat::LogLines() const {
  std::vector<std::string> lines;
  int code = 0;
  RecordSet* rows = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
      "SELECT FSRID, JSDWID, JSRID, FSSJ, XXLX, XXLR FROM XXGLB WHERE XXWYBZ > " + std::to_string(m_nFirstRow) +
          " ORDER BY XXWYBZ",
      code);
  if (rows == nullptr) return lines;
  for (const std::vector<CString>& row : *rows) {
    // Six columns are read below by position, in the order of the SELECT.
    if (row.size() < 6) continue;
    // A group row names its receiver in the second column, any other row in the third.
    const bool group = row[4] == "52";
    const std::string to = group ? "group " + Utf8(row[1]) : NameOf(row[2]);
    // The text as it was typed: the row keeps it in its carried form.
    lines.push_back("  " + Utf8(row[3]) + "  " + NameOf(row[0]) + " -> " + to + ": " +
                    Utf8(wire_text::ReadCarried(row[5])));
  }
  // The record set is released by hand, so a return added inside the loop would leak it.
  g_UserDb.GetSqliteDb().FreeRecordSet(rows);
  return lines;
}

std::vector<std::string> DemoChat::MediaLines() const {
  std::vector<std::string> lines;
  const BaseEstrivel* window = ChatWindow(m_PeerAccount + "?" + m_PeerId);
  if (window == nullptr) return lines;
  // What the chat window said of the calls, in order.
  for (const ChatItem& item : window->GetShownItems()) {
    const std::string text = Utf8(item.text);
    // Calls are recognised by the wording of the window's notes, the words for call and for
    // invitation; a note worded without either is missing from the report.
    if (item.kind == ChatItem::kNote && (text.find("通话") != std::string::npos || text.find("邀请") != std::string::npos)) {
      lines.push_back("  call: " + text);
    }
  }
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(window->GetKey())) {
    for (TransFile* file : list->Files()) {
      const TransFile::View view = file->Snapshot();
      const std::string kept = file->ReceivedPath();
      const char* state = view.state == TransFile::State::kDone ? "done" : "not done";
      if (view.sending) {
        lines.push_back("  file sent: " + view.name + " (" + std::to_string(view.size) + " bytes), " + state);
      } else {
        // Shows the name under which the file was kept, "a.txt" for "/tmp/a.txt", or the offered
        // name while there is no path yet.
        lines.push_back("  file received: " + (kept.empty() ? view.name : kept.substr(kept.find_last_of('/') + 1)) +
                        " (" + std::to_string(view.size) + " bytes), " + state + (kept.empty() ? "" : " -> " + kept));
      }
    }
  }
  return lines;
}

std::vector<std::pair<std::string, HWND>> DemoChat::Windows() const {
  std::vector<std::pair<std::string, HWND>> windows;
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
    const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    const std::string text = Utf8(key);
    const size_t mark = text.find('?');
    const bool group = chat != nullptr && chat->GetType() == ShowEstrivel::kGroupChat;
    // A group is named by the part before the mark, a person by the part after it: for user 7,
    // "900?2" gives "chat_7_with_group_900.png" and "anna?42" gives "chat_7_with_42.png".
    const std::string part = group ? "group_" + text.substr(0, mark) : text.substr(mark + 1);
    std::string name = "chat_" + std::to_string(g_SelfInfo.userId) + "_with_" + part + ".png";
    for (char& c : name) {
      // Path separators in a key would otherwise turn the file name into a path.
      if (c == '/' || c == '\\' || c == '?' || c == '#') c = '_';
    }
    windows.emplace_back(name, window);
  }
  return windows;
}
