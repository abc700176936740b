// media_journey_client: one person of the media journeys, the real client in
// a process of its own, its windows on the tests' X server. It signs in by
// itself (a program folder prepared by tarnex_demo_prep), prints
// "ready: <name>" once its sign-in's data has loaded, and then answers the
// lines on its standard input, each with one line on its standard output
// that starts with the line's tag (fields separated by tabs, texts UTF-8).
//
// It does nothing for the person: what he does comes from xdotool on the
// screen. The lines only tell the test where things are on the screen and
// what the windows show, except "open-chat" (the double click in a contact
// list that opens a chat window) and "quit" (the exit from the tray menu).
//
//   TAG open-chat ACCOUNT ID     -> "TAG opened 1|0"
//   TAG open-group NUMBER KIND   -> "TAG opened 1|0" (the group's chat)
//   TAG where THING ...          -> "TAG at X Y XID": the screen point of the
//                                   thing's centre and the X window that
//                                   shows it (to raise first); "TAG none"
//       chat-tool KEY voice|video|file|picture|history|accept-file|refuse-file
//       surface KEY accept|refuse|hangup
//       home-button | home-meeting
//       panel invite|mute|unmute|saymode|record|join|refuse|leave|send|field
//       panel-row ID
//       file-stop KEY NAME       the "停止" of the transfer list's row NAME
//       file-dialog NAME         the entry NAME of the open file dialog
//       file-dialog-field name|folder  its 文件名 or 查找范围 field
//   TAG tray                     -> "TAG tray XID": the tray icon's window
//   TAG call KEY                 -> "TAG call STATE SURFACE PEERSTATE":
//                                   none|calling|invited|talking, the
//                                   surface's none|offered|running, the
//                                   person's online state as the window has it
//   TAG meeting                  -> "TAG meeting LIVE STATE ROLE KEY ROWS
//                                   MAINSHOWN": ROWS id:state:muted,...
//   TAG panel-words              -> "TAG panel-words NAME:WORDS,...": each
//                                   row of the open meeting panel as it
//                                   reads ("我" for the own row); "none"
//   TAG panel-chat               -> "TAG panel-chat N LAST": the lines of
//                                   the panel's chat and the last one
//   TAG notes KEY                -> "TAG notes N LAST": the items the chat
//                                   window shows and the last one's text
//   TAG log ID                   -> "TAG log N LAST": the person chat rows
//                                   of the chat log with the user of that
//                                   id (either way) and the last one's text
//   TAG group-log NUMBER         -> "TAG log N LAST": the same for the group
//   TAG files KEY                -> "TAG files NAME:STATE:PATH;...": the
//                                   transfers with the person (a stopped
//                                   one "stopped", or "stopped-by-peer")
//   TAG list KEY                 -> "TAG list NAME;...": the names the chat
//                                   window's transfer list shows
//   TAG drawn KEY                -> "TAG drawn NAME=whole|cut;... ellipses=N":
//                                   whether the transfer list's picture holds
//                                   each name drawn whole, and how often it
//                                   holds a drawn "..."
//   TAG view KEY                 -> "TAG view X Y W H XID": where the chat
//                                   window's message history is on the
//                                   screen, and the X window that shows it;
//                                   "TAG view none"
//   TAG dialog                   -> "TAG dialog FOLDER NAME...": the open
//                                   file dialog's folder and entries; "none"
//   TAG notices                  -> "TAG notices 1|0": unread notices wait
//   TAG boxes                    -> "TAG boxes TEXT|TEXT": message boxes so far
//                                   (each answered with its default button)
//   TAG shot PATH                -> saves the chat windows and the panel as
//                                   PATH_<name>.png: "TAG shot N"
//   TAG quit                     -> "TAG bye"; the client exits
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/panels/home_page/home_page_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "outside/Lumbeth/call_window.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/ui.h"
#include "platform/x11/x11_display.h"

CTarnexClientApp theApp;

namespace {

constexpr UINT_PTR kPollTimer = 0x7F31;
constexpr UINT kPollMs = 40;

CString Gbk(const std::string& utf8) { return CString(platform::text::Utf8ToGbk(utf8).c_str()); }
std::string Utf8(const CString& gbk) { return platform::text::GbkToUtf8(gbk.str()); }

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::string At(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : ""; }

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::mutex g_boxesLock;
std::vector<std::string> g_boxes;  // GUARDED_BY(g_boxesLock)

// The top-level window a window lies in.
HWND TopOf(HWND hwnd) {
  while (hwnd != nullptr && (CWnd::FromHandle(hwnd)->GetStyle() & WS_CHILD) != 0) hwnd = ::GetParent(hwnd);
  return hwnd;
}

// "at X Y XID" for a client rectangle of a window shown on the screen.
std::string Where(HWND hwnd, const CRect& client) {
  if (hwnd == nullptr || !::IsWindow(hwnd) || !::IsWindowVisible(hwnd) || client.IsRectEmpty()) return "none";
  POINT centre = client.CenterPoint();
  ::ClientToScreen(hwnd, &centre);
  const unsigned long xid = platform::x11::XWindowOf(TopOf(hwnd));
  if (xid == 0) return "none";
  return "at " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " " + std::to_string(xid);
}

std::string WhereWindow(CWnd& wnd) {
  CRect client;
  wnd.GetClientRect(&client);
  return Where(wnd.GetSafeHwnd(), client);
}

// "X Y W H XID": a window's client area on the screen and the X window
// that shows it.
std::string ScreenRect(CWnd& wnd) {
  const HWND hwnd = wnd.GetSafeHwnd();
  if (hwnd == nullptr || !::IsWindowVisible(hwnd)) return "none";
  CRect client;
  wnd.GetClientRect(&client);
  if (client.IsRectEmpty()) return "none";
  POINT corner{0, 0};
  ::ClientToScreen(hwnd, &corner);
  const unsigned long xid = platform::x11::XWindowOf(TopOf(hwnd));
  if (xid == 0) return "none";
  return std::to_string(corner.x) + " " + std::to_string(corner.y) + " " + std::to_string(client.Width()) + " " +
         std::to_string(client.Height()) + " " + std::to_string(xid);
}

// How often a window's picture holds `text` as it draws in the window's
// font, in `colour` on `back`: every pixel of the text's cell alike.
int TimesDrawn(const platform::gdi::Canvas& shown, CWnd& wnd, const CString& text, COLORREF colour, COLORREF back) {
  CClientDC window(&wnd);
  const CSize size = window.GetTextExtent(text);
  if (size.cx <= 0 || size.cy <= 0 || size.cx > shown.Width() || size.cy > shown.Height()) return 0;
  CDC memory;
  memory.CreateCompatibleDC(&window);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&window, size.cx, size.cy);
  std::vector<COLORREF> cell;
  {
    ScopedSelect use_bitmap(memory, bitmap);
    memory.FillSolidRect(0, 0, size.cx, size.cy, back);
    memory.SetBkMode(TRANSPARENT);
    memory.SetTextColor(colour);
    memory.TextOut(0, 0, text);
    for (int y = 0; y < size.cy; ++y) {
      for (int x = 0; x < size.cx; ++x) cell.push_back(memory.GetPixel(x, y) & 0xFFFFFF);
    }
  }
  int times = 0;
  for (int top = 0; top + size.cy <= shown.Height(); ++top) {
    for (int left = 0; left + size.cx <= shown.Width(); ++left) {
      bool same = true;
      for (int y = 0; same && y < size.cy; ++y) {
        for (int x = 0; same && x < size.cx; ++x) {
          same = (platform::gdi::ColourFromPixel(shown.At(left + x, top + y)) & 0xFFFFFF) ==
                 cell[static_cast<size_t>(y * size.cx + x)];
        }
      }
      times += same ? 1 : 0;
    }
  }
  return times;
}

BaseEstrivel* Chat(const std::string& key) {
  return dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(Gbk(key)));
}

template <class T>
T* FindWindowOf() {
  for (HWND hwnd : platform::ui::AllWindows()) {
    if (auto* found = dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd))) {
      if (::IsWindowVisible(hwnd)) return found;
    }
  }
  return nullptr;
}

const char* CallStateName(BaseEstrivel::CallState state) {
  switch (state) {
    case BaseEstrivel::CallState::kCalling: return "calling";
    case BaseEstrivel::CallState::kInvited: return "invited";
    case BaseEstrivel::CallState::kTalking: return "talking";
    case BaseEstrivel::CallState::kNone: break;
  }
  return "none";
}

const char* SessionName(lumbeth::SessionState state) {
  switch (state) {
    case lumbeth::SessionState::kOffered: return "offered";
    case lumbeth::SessionState::kRunning: return "running";
    case lumbeth::SessionState::kEnded: break;
  }
  return "ended";
}

const char* MemberName(lumbeth::MemberState state) {
  switch (state) {
    case lumbeth::MemberState::kInRoom: return "in";
    case lumbeth::MemberState::kRefused: return "refused";
    case lumbeth::MemberState::kLeft: return "left";
    case lumbeth::MemberState::kInvited: break;
  }
  return "invited";
}

const char* FileStateName(TransFile::State state) {
  switch (state) {
    case TransFile::State::kWaiting: return "waiting";
    case TransFile::State::kOffered: return "offered";
    case TransFile::State::kConnecting: return "connecting";
    case TransFile::State::kMoving: return "moving";
    case TransFile::State::kDone: return "done";
    case TransFile::State::kFailed: return "failed";
    case TransFile::State::kEnded: break;
  }
  return "ended";
}

class JourneyWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    const BOOL result = CMainWnd::OnInitDialog();
    SetTimer(kPollTimer, kPollMs);
    return result;
  }

 protected:
  void OnTimer(UINT_PTR id) override {
    if (id != kPollTimer) {
      CMainWnd::OnTimer(id);
      return;
    }
    if (!m_bReady) {
      if (!IsOfflineMsgLoaded() || !g_OrgDataLoaded.load()) return;
      m_bReady = true;
      Say("ready: " + Utf8(g_SelfInfo.name));
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      m_Input.append(buffer, static_cast<size_t>(n));
    }
    // A line may come while an earlier one's answer opened a modal loop:
    // each is taken once, and the loop's own timer ticks take the next.
    for (size_t end = m_Input.find('\n'); end != std::string::npos; end = m_Input.find('\n')) {
      const std::string line = m_Input.substr(0, end);
      m_Input.erase(0, end + 1);
      Run(Split(line));
    }
  }

 private:
  void Run(const std::vector<std::string>& f) {
    const std::string tag = At(f, 0);
    const std::string command = At(f, 1);
    if (command == "open-chat") {
      Say(tag + " opened " + (OpenChatByKey(Gbk(At(f, 2)), Gbk(At(f, 3)), this, 1) != nullptr ? "1" : "0"));
    } else if (command == "open-group") {
      // The group's chat, as a double click on its row in 我的群 opens it.
      const GroupItemInfo* found = nullptr;
      for (const GroupItemInfo* group : g_Groups) {
        if (group->groupNumber == Gbk(At(f, 2)) && group->kind == std::atoi(At(f, 3).c_str())) found = group;
      }
      Say(tag + " opened " +
          (found != nullptr && OpenGroupChat(found->groupNumber, Gbk(At(f, 3)), found->name, this) != nullptr
               ? "1"
               : "0"));
    } else if (command == "where") {
      Say(tag + " " + WhereThing(f));
    } else if (command == "tray") {
      Say(tag + " tray " + std::to_string(platform::x11::XTrayWindowOf(GetSafeHwnd(), TrayIcon::kIconId)));
    } else if (command == "call") {
      BaseEstrivel* chat = Chat(At(f, 2));
      if (chat == nullptr) {
        Say(tag + " call none none 0");
        return;
      }
      CMediaCallWnd* surface = g_MediaUI.SurfaceOf(chat);
      Say(tag + " call " + CallStateName(chat->GetCallState()) + " " +
          (surface != nullptr ? SessionName(surface->Shown().state) : "none") + " " +
          std::to_string(chat->GetPeerState()));
    } else if (command == "meeting") {
      Say(tag + " meeting " + Meeting());
    } else if (command == "panel-words") {
      CMeetingPanel* panel = g_MediaUI.Panel();
      std::string text = panel == nullptr ? "none" : "";
      for (int i = 0; panel != nullptr && i < static_cast<int>(panel->Rows().size()); ++i) {
        const CMeetingPanel::Row& row = panel->Rows()[static_cast<size_t>(i)];
        text += (row.own ? std::string("我") : Utf8(row.member.name)) + ":" + Utf8(panel->RowWords(i)) + ",";
      }
      Say(tag + " panel-words " + text);
    } else if (command == "panel-chat") {
      CMeetingPanel* panel = g_MediaUI.Panel();
      const size_t n = panel != nullptr ? panel->GetChat().GetItems().size() : 0;
      Say(tag + " panel-chat " + std::to_string(n) + " " + (n > 0 ? Utf8(panel->GetChat().GetItems().back().text) : ""));
    } else if (command == "notes") {
      BaseEstrivel* chat = Chat(At(f, 2));
      const size_t n = chat != nullptr ? chat->GetShownItems().size() : 0;
      Say(tag + " notes " + std::to_string(n) + " " + (n > 0 ? Utf8(chat->GetShownItems().back().text) : ""));
    } else if (command == "log" || command == "group-log") {
      // Ids and group numbers are decimal numbers here.
      const std::string number = std::to_string(std::atoll(At(f, 2).c_str()));
      const std::string rule = command == "log" ? "XXLX = '2' AND (FSRID = '" + number + "' OR JSRID = '" + number + "')"
                                                : "XXLX = '52' AND JSDWID = '" + number + "'";
      int code = 0;
      RecordSet* rows =
          g_UserDb.GetSqliteDb().ExeSelSqlMultithread("SELECT XXLR FROM XXGLB WHERE " + rule + " ORDER BY XXWYBZ", code);
      const size_t n = rows != nullptr ? rows->size() : 0;
      const std::string last = n > 0 && !rows->back().empty() ? Utf8(rows->back()[0]) : "";
      if (rows != nullptr) g_UserDb.GetSqliteDb().FreeRecordSet(rows);
      Say(tag + " log " + std::to_string(n) + " " + last);
    } else if (command == "files") {
      std::string text;
      if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(Gbk(At(f, 2)))) {
        for (TransFile* file : list->Files()) {
          const TransFile::View view = file->Snapshot();
          // A file that came is named as it was kept.
          const std::string kept = file->ReceivedPath();
          const std::string name = kept.empty() ? Utf8(view.name.c_str()) : kept.substr(kept.find_last_of('/') + 1);
          const char* state = view.refused               ? "refused"
                              : view.stoppedByPeer       ? "stopped-by-peer"
                              : view.stopped             ? "stopped"
                                                         : FileStateName(view.state);
          text += name + ":" + state + ":" + kept + ";";
        }
      }
      Say(tag + " files " + text);
    } else if (command == "list") {
      BaseEstrivel* chat = Chat(At(f, 2));
      std::string text;
      if (chat != nullptr && chat->GetTransList() != nullptr) {
        for (const CString& name : chat->GetTransList()->ShownNames()) text += Utf8(name) + ";";
      }
      Say(tag + " list " + text);
    } else if (command == "drawn") {
      BaseEstrivel* chat = Chat(At(f, 2));
      CTransListWnd* list = chat != nullptr ? chat->GetTransList() : nullptr;
      platform::gdi::Canvas shown;
      if (list != nullptr) ::UpdateWindow(list->GetSafeHwnd());
      if (list == nullptr || !platform::gdi::ComposeWindowTree(list->GetSafeHwnd(), &shown)) {
        Say(tag + " drawn none");
        return;
      }
      using skin::transfers::kBackground;
      using skin::transfers::kName;
      std::string text;
      for (const CString& name : list->ShownNames()) {
        text += Utf8(name) + (TimesDrawn(shown, *list, name, kName, kBackground) > 0 ? "=whole;" : "=cut;");
      }
      const int ellipses = TimesDrawn(shown, *list, "...", kName, kBackground);
      Say(tag + " drawn " + text + " ellipses=" + std::to_string(ellipses));
    } else if (command == "view") {
      BaseEstrivel* chat = Chat(At(f, 2));
      Say(tag + " view " + (chat != nullptr ? ScreenRect(chat->GetHistory()) : "none"));
    } else if (command == "dialog") {
      CFileDialog* dialog = FindWindowOf<CFileDialog>();
      std::string text = dialog == nullptr ? "none" : dialog->Folder();
      if (dialog != nullptr) {
        for (const CFileDialog::Entry& entry : dialog->Entries()) text += " " + entry.name;
      }
      Say(tag + " dialog " + text);
    } else if (command == "notices") {
      Say(tag + " notices " + (GetMsgBoxManage() != nullptr && GetMsgBoxManage()->HasNoReadData() ? "1" : "0"));
    } else if (command == "boxes") {
      std::string text;
      std::lock_guard<std::mutex> hold(g_boxesLock);
      for (const std::string& box : g_boxes) text += box + "|";
      Say(tag + " boxes " + text);
    } else if (command == "shot") {
      int saved = 0;
      for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
        std::string name = Utf8(key);
        for (char& c : name)
          if (c == '?' || c == '#') c = '_';
        saved += platform::gdi::SaveWindowTreePng(window, At(f, 2) + "_chat_" + name + ".png") ? 1 : 0;
      }
      if (CMeetingPanel* panel = g_MediaUI.Panel()) {
        saved += platform::gdi::SaveWindowTreePng(panel->GetSafeHwnd(), At(f, 2) + "_meeting.png") ? 1 : 0;
      }
      Say(tag + " shot " + std::to_string(saved));
    } else if (command == "quit") {
      Say(tag + " bye");
      KillTimer(kPollTimer);
      ExitProgram();
    } else {
      Say(tag + " unknown");
    }
  }

  std::string WhereThing(const std::vector<std::string>& f) {
    const std::string thing = At(f, 2);
    if (thing == "chat-tool") {
      BaseEstrivel* chat = Chat(At(f, 3));
      if (chat == nullptr) return "none";
      const std::string tool = At(f, 4);
      const UINT id = tool == "voice"         ? BaseEstrivel::kVoiceId
                      : tool == "video"       ? BaseEstrivel::kVideoId
                      : tool == "file"        ? BaseEstrivel::kFileId
                      : tool == "picture"     ? BaseEstrivel::kPictureId
                      : tool == "accept-file" ? BaseEstrivel::kAcceptFileId
                      : tool == "refuse-file" ? BaseEstrivel::kRefuseFileId
                                              : BaseEstrivel::kHistoryToolId;
      return WhereWindow(chat->GetToolButton(id));
    }
    if (thing == "file-stop") {
      BaseEstrivel* chat = Chat(At(f, 3));
      CTransListWnd* list = chat != nullptr ? chat->GetTransList() : nullptr;
      if (list == nullptr) return "none";
      ::UpdateWindow(list->GetSafeHwnd());
      const std::vector<CString> names = list->ShownNames();
      for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (Utf8(names[static_cast<size_t>(i)]) == At(f, 4)) return Where(list->GetSafeHwnd(), list->StopRect(i));
      }
      return "none";
    }
    if (thing == "surface") {
      BaseEstrivel* chat = Chat(At(f, 3));
      CMediaCallWnd* surface = chat != nullptr ? g_MediaUI.SurfaceOf(chat) : nullptr;
      if (surface == nullptr) return "none";
      const std::string button = At(f, 4);
      return WhereWindow(button == "accept"   ? surface->GetAcceptButton()
                         : button == "refuse" ? surface->GetRefuseButton()
                                              : surface->GetHangUpButton());
    }
    if (thing == "home-button") return Where(GetSafeHwnd(), GetHomeButton().rect);
    if (thing == "home-meeting") {
      CHomePageWnd* page = GetHomePage();
      if (page == nullptr) return "none";
      for (int i = 0; i < CHomePageWnd::kItemCount; ++i) {
        if (page->GetItem(i).caption == GBK("视频会议")) return Where(page->GetSafeHwnd(), page->GetItem(i).iconRect);
      }
      return "none";
    }
    if (thing == "panel" || thing == "panel-row") {
      CMeetingPanel* panel = g_MediaUI.Panel();
      if (panel == nullptr) return "none";
      if (thing == "panel-row") {
        for (int i = 0; i < static_cast<int>(panel->Rows().size()); ++i) {
          const CMeetingPanel::Row& row = panel->Rows()[static_cast<size_t>(i)];
          if (!row.own && row.member.id.str() == At(f, 3)) return Where(panel->GetSafeHwnd(), panel->RowRect(i));
        }
        return "none";
      }
      const std::string button = At(f, 3);
      if (button == "field") return WhereWindow(panel->GetInput());
      const UINT id = button == "invite"    ? CMeetingPanel::kInviteId
                      : button == "mute"    ? CMeetingPanel::kMuteId
                      : button == "unmute"  ? CMeetingPanel::kUnmuteId
                      : button == "saymode" ? CMeetingPanel::kSayModeId
                      : button == "record"  ? CMeetingPanel::kRecordId
                      : button == "join"    ? CMeetingPanel::kJoinId
                      : button == "refuse"  ? CMeetingPanel::kRefuseId
                      : button == "send"    ? CMeetingPanel::kSendId
                                            : CMeetingPanel::kLeaveId;
      return WhereWindow(panel->GetButton(id));
    }
    if (thing == "file-dialog-field") {
      CFileDialog* dialog = FindWindowOf<CFileDialog>();
      if (dialog == nullptr) return "none";
      return WhereWindow(At(f, 3) == "folder" ? dialog->GetFolderEdit() : dialog->GetNameEdit());
    }
    if (thing == "file-dialog") {
      CFileDialog* dialog = FindWindowOf<CFileDialog>();
      if (dialog == nullptr) return "none";
      for (size_t i = 0; i < dialog->Entries().size(); ++i) {
        if (dialog->Entries()[i].name == At(f, 3)) return Where(dialog->GetSafeHwnd(), dialog->EntryRect(static_cast<int>(i)));
      }
      return "none";
    }
    return "none";
  }

  std::string Meeting() {
    const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
    const std::string shown = IsWindowVisible() ? "1" : "0";
    if (!meeting.has_value()) return "0 none none 0 - " + shown;
    std::string rows;
    for (const lumbeth::MeetingMember& member : meeting->members) {
      rows += member.id.str() + ":" + MemberName(member.state) + ":" + (member.muted ? "1" : "0") + ",";
    }
    if (rows.empty()) rows = "-";
    return std::to_string(g_MediaUI.ExistVideoMeeting()) + " " + SessionName(meeting->state) + " " +
           (meeting->role == lumbeth::MeetingRole::kHost ? "host" : "member") + " " + std::to_string(meeting->key) +
           " " + rows + " " + shown + (meeting->muted ? " muted" : "");
  }

  bool m_bReady = false;
  std::string m_Input;
};

}  // namespace

int main() {
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  // A message box is answered with its default button and noted: the
  // journeys look at what was said, not at each box.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& request) {
    std::lock_guard<std::mutex> hold(g_boxesLock);
    g_boxes.push_back(platform::text::GbkToUtf8(request.text));
    return platform::ui::DefaultMessageBoxAnswer(request.type);
  });
  InstallVrtClientFactory();
  InstallLoginSession();
  SetMainWndFactory([] { return std::make_unique<JourneyWnd>(); });
  return AfxWinMain();
}
