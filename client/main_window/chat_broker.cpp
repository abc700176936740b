// The chat window broker: the registry of open chat windows (g_ChatWindowMap,
// client/session/chat_window_map.h), the three functions that open or
// raise a chat window, the handlers through which other windows ask for a
// chat, and the answers to the chat windows' queries.
//
// Keys: person account "?" id; group number "?" group kind; a window
// opened by OpenPersonChat: name "?" number. A registered key never gets a
// second window: opening it again only restores or raises the window.
#include <cstdlib>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Estrivel/show_estrivel.h"

namespace {

// Rows of one store command (empty when none).
RecordSet QueryRows(SqlOrder order, std::vector<CString> args) {
  // The rows are copied out because the record set is reached through `db`, which ends with this
  // function. A failed order and an order without rows both give an empty set, so callers cannot
  // tell them apart.
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, args.empty() ? nullptr : &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

// The send flag of every new chat window: the send-key setting is 1.
bool SendFlag() { return g_SysSetInfo.sendKey == 1; }

// The selector travels in lParam and the value in wParam. Depending on the selector, the value is
// a number or the address of one of the caller's objects; addresses of locals work because
// SendMessage returns only after the window has handled the message. PostMessage would leave them
// dangling.
void Init(HWND window, LPARAM selector, WPARAM value) { ::SendMessage(window, WM_CHAT_WINDOW_INIT, value, selector); }

// The initial data every window gets last: the user's chat font when one
// is stored, and the screen-capture setting when a row exists.
void InitFontAndCutType(HWND window) {
  const RecordSet font = QueryRows(SO_GetChatFont, {});
  // Parse gets a font already filled with the defaults. When it fails, nothing is sent and the
  // window keeps the font it has.
  CHARFORMATA chatFont = chat_font::DefaultFont();
  if (!font.empty() && !font.front().empty() && chat_font::Parse(font.front()[0], chatFont)) {
    Init(window, kInitChatFont, reinterpret_cast<WPARAM>(&chatFont));
  }
  const RecordSet cut = QueryRows(SO_GetCutType, {});
  if (!cut.empty() && !cut.front().empty()) {
    // Text that doesn't start with a number gives 0, which is sent like any other setting.
    int cutType = std::atoi(cut.front()[0].GetString());
    Init(window, kInitCutType, reinterpret_cast<WPARAM>(&cutType));
  }
}

// The server parameter of g_ParamLimits, when it holds the name.
bool ParamLimit(const CString& name, int* value) {
  // Uses find, not operator[], which would add a zero entry for a missing name. *value is left
  // alone when the name is absent.
  auto found = g_ParamLimits.find(name);
  if (found == g_ParamLimits.end()) return false;
  *value = found->second;
  return true;
}

// The members of a group, with their states as the store holds them, to
// its chat window.
void ShowGroupMembers(HWND window, const CString& number, const CString& kind) {
  // An empty member list is sent too. The window gets the address of a local, so it must copy what
  // it wants to keep.
  RecordSet members = QueryRows(SO_GetSureGroupPersonInfo, {number, kind});
  ::SendMessage(window, WM_CHAT_GROUP_MEMBERS, reinterpret_cast<WPARAM>(&members), 0);
}

// Restores a minimised window, else raises it in place.
CWnd* Raise(CWnd* window) {
  // Hands back the window it was given, so the open functions can end with it whether the window
  // is new or was open already.
  if (window == nullptr) return nullptr;
  if (window->IsIconic()) {
    window->ShowWindow(SW_RESTORE);
  } else {
    // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the stacking order and
    // visibility change.
    window->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  return window;
}

// Sends `message` with no arguments to the chat window of the key text in
// wParam, when one is registered.
LRESULT ForwardToChatWindow(UINT message, WPARAM wParam) {
  const auto* key = reinterpret_cast<const CString*>(wParam);
  if (key == nullptr) return 0;
  if (HWND window = g_ChatWindowMap.Find(*key)) ::SendMessage(window, message, 0, 0);
  return 0;
}

}  // namespace

// Gives an empty card when the person has no row, 8 fields without a company row and 11 with one.
// Callers test the size for these cases.
std::vector<CString> CMainWnd::GetPersonContactInfo(const CString& account, const CString& id) {
  std::vector<CString> card;
  const RecordSet person = QueryRows(SO_GetUserNATMEL, {account, id});
  if (person.empty()) return card;
  card = person.front();
  // Pads a short row with empty texts and cuts a long one, so the company fields begin at index 8
  // whatever the row's length.
  card.resize(8);
  const RecordSet company = QueryRows(SO_GetUserCompInfo, {account, id});
  if (!company.empty()) {
    std::vector<CString> more = company.front();
    more.resize(3);
    card.insert(card.end(), more.begin(), more.end());
  }
  return card;
}

CWnd* OpenChatByKey(const CString& account, const CString& id, CWnd* parent, int n) {
  const CString key = account + "?" + id;
  if (CWnd* open = g_ChatWindowMap.FindWnd(key)) return Raise(open);
  std::vector<CString> card = CMainWnd::GetPersonContactInfo(account, id);
  // Checked before a window is made, so there is nothing to undo for an unknown person.
  if (card.empty()) return nullptr;
  CString title = card[0] + "(" + card[1] + ")";
  ShowEstrivel broker;
  CWnd* window = broker.ShowWnd(key, &g_UserDb, SendFlag(), parent, ShowEstrivel::kPersonChat);
  if (window == nullptr) return nullptr;
  if (HWND h = window->GetSafeHwnd()) {
    Init(h, kInitLogo, reinterpret_cast<WPARAM>(&card[5]));
    Init(h, kInitTitle, reinterpret_cast<WPARAM>(&title));
    int limit = 0;
    // `limit` can serve all three parameters, since a value is sent only when its name was found.
    if (ParamLimit(g_PS_TFN, &limit)) Init(h, kInitPsTfn, static_cast<WPARAM>(limit));
    if (ParamLimit(g_PS_TOFS, &limit)) Init(h, kInitPsTofs, static_cast<WPARAM>(limit));
    if (ParamLimit(g_PS_TDFS, &limit)) Init(h, kInitPsTdfs, static_cast<WPARAM>(limit));
    Init(h, kInitSelfInfo, reinterpret_cast<WPARAM>(&g_SelfInfo));
    Init(h, kInitName, reinterpret_cast<WPARAM>(&card[0]));
    Init(h, kInitPhone, reinterpret_cast<WPARAM>(&card[2]));
    Init(h, kInitMobile, reinterpret_cast<WPARAM>(&card[3]));
    Init(h, kInitEmail, reinterpret_cast<WPARAM>(&card[4]));
    Init(h, kInitState, static_cast<WPARAM>(std::atoi(card[6].GetString())));
    Init(h, kInitSignature, reinterpret_cast<WPARAM>(&card[7]));
    // Sends the address of `n`, whereas OpenPersonChat sends the number itself under
    // kInitNumberValue. The two selectors are not interchangeable.
    Init(h, kInitNumber, reinterpret_cast<WPARAM>(&n));
    // Fields 8 to 10 exist only when GetPersonContactInfo found a company row; without this test
    // the indexes would run past the end.
    if (card.size() > 8) {
      Init(h, kInitCompany, reinterpret_cast<WPARAM>(&card[8]));
      Init(h, kInitDepartment, reinterpret_cast<WPARAM>(&card[9]));
      Init(h, kInitDuty, reinterpret_cast<WPARAM>(&card[10]));
    }
    InitFontAndCutType(h);
  }
  // Reached only with a window that was made, so no null is registered. From here on, opening the
  // same key finds this window instead of making a second one.
  g_ChatWindowMap.Register(key, window);
  window->SetWindowText(title);
  return Raise(window);
}

CWnd* OpenPersonChat(const CString& name, CWnd* parent, int n) {
  CString key;
  // The number is part of the key: "abc" with 0 gives "abc?0" and with 1 "abc?1", two separate
  // windows.
  key.Format("%s?%d", name.GetString(), n);
  if (CWnd* open = g_ChatWindowMap.FindWnd(key)) return Raise(open);
  ShowEstrivel broker;
  CWnd* window = broker.ShowWnd(key, &g_UserDb, SendFlag(), parent, ShowEstrivel::kGeneralChat);
  if (window == nullptr) return nullptr;
  if (HWND h = window->GetSafeHwnd()) {
    CString title;
    Init(h, kInitTitle, reinterpret_cast<WPARAM>(&title));
    Init(h, kInitSelfInfo, reinterpret_cast<WPARAM>(&g_SelfInfo));
    Init(h, kInitNumberValue, static_cast<WPARAM>(n));
    InitFontAndCutType(h);
  }
  g_ChatWindowMap.Register(key, window);
  return Raise(window);
}

CWnd* OpenGroupChat(const CString& number, const CString& kind, const CString& name, CWnd* parent) {
  // The name is not in the key. Opening the group again under another name raises the open window
  // with its title unchanged.
  const CString key = number + "?" + kind;
  if (CWnd* open = g_ChatWindowMap.FindWnd(key)) return Raise(open);
  ShowEstrivel broker;
  CWnd* window = broker.ShowWnd(key, &g_UserDb, SendFlag(), parent, ShowEstrivel::kGroupChat);
  if (window == nullptr) return nullptr;
  CString title = name + "(" + number + ")";
  if (HWND h = window->GetSafeHwnd()) {
    ShowGroupMembers(h, number, kind);
    Init(h, kInitTitle, reinterpret_cast<WPARAM>(&title));
    Init(h, kInitSelfInfo, reinterpret_cast<WPARAM>(&g_SelfInfo));
    // Passes the address of the shared g_Friends, not a copy of it.
    Init(h, kInitFriends, reinterpret_cast<WPARAM>(&g_Friends));
    InitFontAndCutType(h);
  }
  g_ChatWindowMap.Register(key, window);
  window->SetWindowText(title);
  return Raise(window);
}

void RefreshOpenGroupChats() {
  // Goes through the listed groups and not the open windows, so the chat window of a group that
  // isn't listed keeps the members it shows.
  for (const ListedGroupKey& group : ListedGroupKeys()) {
    CString kind;
    // The kind must be written in decimal as in the key that OpenGroupChat registered: group 1001
    // of kind 2 is looked up as "1001?2".
    kind.Format("%d", group.kind);
    if (HWND window = g_ChatWindowMap.Find(group.groupNumber + "?" + kind)) {
      ShowGroupMembers(window, group.groupNumber, kind);
    }
  }
}

// ---- the main window's handlers --------------------------------------------

LRESULT CMainWnd::OnOpenChat(WPARAM wParam, LPARAM lParam) {
  const auto* account = reinterpret_cast<const CString*>(wParam);
  const auto* id = reinterpret_cast<const CString*>(lParam);
  if (account == nullptr || id == nullptr) return 0;
  // No chat with oneself: both the account and the id must be the user's own, so a person who
  // shares only one of them can still be opened.
  if (*account == g_SelfInfo.account && user_id::Same(user_id::FromText(*id), g_SelfInfo.userId)) return 0;
  OpenChatByKey(*account, *id, this, 1);
  return 0;
}

LRESULT CMainWnd::OnChatWindowRequest(WPARAM wParam, LPARAM lParam) {
  const auto* request = reinterpret_cast<const ChatWindowRequest*>(wParam);
  // Comes before the null check: while that page is shown, the result is -1 for any request and no
  // window opens.
  if (IsOrgTreePageShown()) return -1;
  if (request == nullptr) return 0;
  switch (request->type) {
    case 1:
      if (!user_id::Same(user_id::FromText(request->first), g_SelfInfo.userId)) {
        // For type 1, `first` holds the id and `second` the account, the reverse of the order
        // OpenChatByKey takes.
        OpenChatByKey(request->second, request->first, this, 1);
      }
      break;
    case 2: {
      // lParam is read as a name for type 2 only. Null is allowed and gives a title with just the
      // number in brackets.
      const auto* name = reinterpret_cast<const CString*>(lParam);
      OpenGroupChat(request->first, request->second, name != nullptr ? *name : CString(), this);
      break;
    }
    case 3:
      OpenPersonChat(request->second, this, 0);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CMainWnd::OnChatWindowClosed(WPARAM wParam, LPARAM) {
  const auto* key = reinterpret_cast<const CString*>(wParam);
  if (key == nullptr) return 0;
  // The position is reset only when Remove returns true; otherwise the notice changes nothing
  // here.
  if (g_ChatWindowMap.Remove(*key)) {
    ShowEstrivel broker;
    broker.SetEstrivelTopLeftToZero();
  }
  return 0;
}


// This handler and the next two differ only in the message they pass on. The key in wParam serves
// to find the window and is not forwarded.
LRESULT CMainWnd::OnChatWindowForward625(WPARAM wParam, LPARAM) {
  return ForwardToChatWindow(WM_CHAT_WINDOW_FWD_625, wParam);
}
LRESULT CMainWnd::OnChatWindowForward626(WPARAM wParam, LPARAM) {
  return ForwardToChatWindow(WM_CHAT_WINDOW_FWD_626, wParam);
}
LRESULT CMainWnd::OnChatWindowForward627(WPARAM wParam, LPARAM) {
  return ForwardToChatWindow(WM_CHAT_WINDOW_FWD_627, wParam);
}

// ---- answers to the chat windows' queries (receive-dispatch thread) --------

void CMainWnd::OnChatQueryRow(CString& body) {
  ReplyTable table;
  // Parse works on a copy, so the caller's body is not touched.
  CString text = body;
  table.Parse(text);
  if (table.GetSize() == 0) return;
  const ReplyRow& row = table.GetRow(0);
  // Fields up to index 4 are used below, hence at least five. A first field of "-1" is dropped
  // without telling the window.
  if (row.size() < 5 || row[0] == "-1") return;
  if (HWND window = g_ChatWindowMap.Find(row[1] + "?" + row[2])) {
    // Fields 1 and 2 pick the window and the rest form the answer: a row a, 7, 3, b, c goes to
    // window "7?3" as "a?b?c".
    CString answer = row[0] + "?" + row[3] + "?" + row[4];
    ::SendMessage(window, WM_CHAT_QUERY_ROW, reinterpret_cast<WPARAM>(&answer), 0);
  }
}

void CMainWnd::OnChatQueryRows(CString& body) {
  // The body is the window's key, a separator and then the table. Only the first separator is cut
  // off here; later ones belong to the table.
  const int mark = body.Find(kFieldSeparator);
  if (mark < 0) return;
  HWND window = g_ChatWindowMap.Find(body.Left(mark));
  // Without an open window the rows are not parsed at all.
  if (window == nullptr) return;
  ReplyTable table;
  CString rest = body.Mid(mark + kFieldSeparatorLength);
  table.Parse(rest);
  std::vector<ReplyRow> rows;
  // The window gets the address of this local vector. It stays valid because SendMessage waits,
  // even when the window belongs to another thread.
  for (int i = 0; i < table.GetSize(); ++i) rows.push_back(table.GetRow(i));
  ::SendMessage(window, WM_CHAT_QUERY_ROWS, reinterpret_cast<WPARAM>(&rows), 0);
}
