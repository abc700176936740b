// group_peer_client: another member of a group test, the real client in a
// process of its own. It signs in by itself (a program folder prepared by
// tarnex_demo_prep) and, once its sign-in's data has loaded, prints
// "ready: <name>" and then does what the lines on its standard input say,
// as the person at it would, answering each with one line on its standard
// output that starts with the command's tag. Fields are separated by tabs,
// texts are UTF-8:
//
//   TAG state NUMBER KIND        -> "TAG state listed=L type=T panel=P
//                                   stored=ID,ID chat=C chatmembers=ID:TYPE,...
//                                   name=NAME"
//                                   (L: records of the group in the group
//                                   list; T: the own member type there; P:
//                                   its rows in the my-groups panel; the
//                                   member ids stored; C: 1 when its chat
//                                   window is open, with its members; the
//                                   group's name in the store)
//   TAG notices SYMBOL KIND      -> "TAG notices N": messages queued under
//                                   the notice of that symbol and kind
//   TAG open KIND ok|refuse      -> opens the queued notices oldest first up
//                                   to the first of KIND, answering its
//                                   question as said: "TAG opened KIND" or
//                                   "TAG none"
//   TAG post NUMBER KIND TEXT    -> opens the group's chat window and sends
//                                   the text from it: "TAG posted 1|0"
//   TAG say ACCOUNT ID TEXT      -> opens the chat window with that person
//                                   and sends the text from it: "TAG said
//                                   1|0"
//   TAG findgroup KEYWORD [NUMBER]
//                                -> 查找群 as a person uses it (the function
//                                   bar's 查找, the keyword typed, Enter):
//                                   "TAG found NUMBER,NUMBER,...", the
//                                   groups listed; with NUMBER, that group's
//                                   row is clicked and 加入 pressed, and the
//                                   answer ends " joined 1" (" joined 0"
//                                   when it was not listed)
//   TAG apply KIND NAME NUMBER VERIFY OWNERACCOUNT OWNERID
//                                -> asks to join the group: "TAG applied"
//   TAG remove NUMBER KIND ACCOUNT ID
//                                -> removes the member as the group's
//                                   management window does: "TAG removed R"
//   TAG leave NUMBER KIND        -> quits the group as the my-groups
//                                   panel's 退出该群 does: "TAG left 1|0"
//   TAG shot PATH                -> saves the my-groups panel as a picture
//   TAG recent                   -> "TAG recent ROW,ROW,...": the rows of the
//                                   recent contacts panel, top first, each
//                                   "0:ENTERPRISE?ID" (a person),
//                                   "1:NUMBER?KIND" (a group) or "loading"
//   TAG recentpick ROW ITEM      -> shows the recent contacts page (a click
//                                   on its tab), right-clicks the row (-1:
//                                   the empty area under the rows) and
//                                   picks the menu item: "TAG picked 1",
//                                   or "TAG picked 0" when the menu had no
//                                   such enabled item
//   TAG addfriend NAME GROUP     -> 加为好友 on the person of that name in
//                                   the organisation tree (its page's tab,
//                                   the departments opened with double
//                                   clicks, the row's menu), then the friend
//                                   group picked in 选择好友分组 and 确定:
//                                   "TAG asked 1", or "TAG asked 0" when a
//                                   step found nothing to click
//   TAG friends                  -> "TAG friends GROUP:NAME,...": the friend
//                                   list panel's rows under their groups
//   TAG friendsig NAME           -> "TAG friendsig ROW|STORED": the
//                                   signature the friend list's row of that
//                                   name shows, and the one his details
//                                   (查看详细信息) read from the store
//   TAG forgeagree ACCOUNT ID    -> sends that person a friend agreement
//                                   (2398) for a request he never sent, as
//                                   a hostile client would: "TAG forged 1|0"
//   TAG forgeask ACCOUNT ID NAME -> sends that person a friend request
//                                   (2397) that names the sender NAME, with
//                                   another company and signature, as a
//                                   hostile client would: "TAG forged 1|0"
//   TAG opengroup NUMBER KIND    -> opens the group's chat window:
//                                   "TAG opengroup 1|0"
//   TAG closegroup NUMBER KIND   -> closes it: "TAG closegroup 1|0"
//   TAG noticeended SYMBOL KIND  -> "TAG noticeended 1|0": whether the
//                                   newest message of that notice is
//                                   marked ended
//   TAG lastnote NUMBER KIND     -> "TAG lastnote TEXT": the last line its
//                                   chat window shows ("" without one)
//   TAG meeting                  -> "TAG meeting STATE ROLE ID:STATE,...
//                                   saymode=N[ muted]": the media
//                                   component's meeting (offered, running,
//                                   ended or none; host or member), its
//                                   members, its speaking mode and whether
//                                   the host stopped the user's sound
//   TAG panel join|refuse|leave  -> clicks that button of the meeting
//                                   panel: "TAG panel 1", or "TAG panel 0"
//                                   when no panel shows
//   TAG manage NUMBER KIND MODE  -> 我的群's row of the group, its menu and
//                                   查看群资料 (MODE 0) or 成员管理 (1), as a
//                                   person opens them: "TAG manage 1|0"
//   TAG window NUMBER KIND MODE  -> "TAG window open=0", or "TAG window
//                                   open=1|TITLE|OWN|ID:TYPE,...|SUMMARY|
//                                   SAVE": that open group window, its
//                                   title, the user's own type, its member
//                                   rows, the line under the name and
//                                   whether 保存 shows
//   TAG boxes                    -> "TAG boxes TEXT|TEXT...": the message
//                                   boxes shown since the last ask
//   TAG grouprow NUMBER KIND     -> "TAG grouprow ROW|CHATTITLE": the text of
//                                   the group's row in 我的群 and the title
//                                   of its open chat window
//   TAG takenotices              -> "TAG took KIND:TEXT|KIND:TEXT|...": the
//                                   messages of the notices that wait,
//                                   oldest first, each notice taken out of
//                                   the queue
//   TAG askunit ENTERPRISE COMPANYID
//                                -> asks that company to be a unit friend,
//                                   as 找企业's 添加 does: "TAG askedunit 1|0"
//   TAG companyfriends           -> "TAG companyfriends E,E,...": the
//                                   enterprise numbers of the company friends
//   TAG groupchat NUMBER KIND    -> "TAG groupchat N/M|ID:STATE,...": the
//                                   open group window's members (N), how
//                                   many it shows on line (M), and each
//                                   member with the state it shows, by id;
//                                   "TAG groupchat none"
//   TAG openchat ACCOUNT ID      -> opens the person's chat window:
//                                   "TAG openchat 1|0"
//   TAG call ACCOUNT ID          -> "TAG call STATE SURFACE": that chat
//                                   window's call (none|calling|invited|
//                                   talking) and its call surface
//                                   (none|offered|running)
//   TAG surface ACCOUNT ID accept|hangup
//                                -> clicks that button of the window's call
//                                   surface: "TAG surface 1", or "TAG
//                                   surface 0" when none shows
//   TAG signedin                 -> "TAG signedin 1|0": whether the main
//                                   window shows him signed in (0 once it
//                                   handled the loss of his link)
//   TAG pictures ACCOUNT ID      -> "TAG pictures N": the pictures that open
//                                   chat window draws from their files
//                                   once it has painted again (a grey box
//                                   is none)
//   TAG files ACCOUNT ID         -> "TAG files NAME:STATE;...": the file
//                                   transfers with that person, oldest
//                                   first (STATE offered, connecting,
//                                   moving, done, failed or ended)
//   TAG acceptfile ACCOUNT ID    -> clicks 接收 in that open chat window, as
//                                   a person does once a file is offered:
//                                   "TAG acceptfile 1", or "TAG acceptfile 0"
//                                   when no such button shows
//   TAG shown NUMBER KIND TEXT   -> "TAG shown N": the messages that open
//                                   chat window shows with that text (as it
//                                   came, picture references included),
//                                   the user's own among them
//   TAG filed TEXT               -> "TAG filed N": the chat log's rows of
//                                   that text
//   TAG notes NUMBER KIND        -> "TAG notes TEXT|TEXT...": that open chat
//                                   window's notes, oldest first
//   TAG peerstate ACCOUNT ID     -> "TAG peerstate N": the state that open
//                                   chat window shows of its person
//                                   ("none" when it is not open)
//   TAG closechat ACCOUNT ID     -> closes it: "TAG closechat 1|0"
//   TAG outbox                   -> "TAG outbox TEXTS PICTURES": what waits
//                                   to go again once the server takes it
//   TAG popup                    -> "TAG popup 1 KIND:TEXT|KIND:TEXT..." while
//                                   the notice pop-up shows (its rows, top
//                                   first), else "TAG popup 0"
//   TAG clickpopup KIND ok|refuse [GROUP]
//                                -> clicks the pop-up's row of KIND and
//                                   answers its question as said; with
//                                   GROUP, picks that friend group in the
//                                   category window it opens and presses
//                                   确定: "TAG clickedpopup 1", or "0" when
//                                   a step found nothing to click
//   TAG asks                     -> "TAG asks KIND:PARTY?ID?SUBJECT,...": what
//                                   the user asked and awaits, as his store
//                                   keeps it
//   TAG quit                     -> "TAG bye"; the client exits
//
// With PEER_WITHOUT_TRAY=1 in its environment the client runs as on a
// desktop without a tray, where a live notice shows the pop-up by itself.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/vrt_client.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Brantle/show_group_info_wnd.h"
#include "outside/Cravin/group_manage_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Dastrum/new_message_box.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Lumbeth/call_window.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Lumbeth/meeting_panel.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "platform/ui/tray.h"
#include "platform/ui/ui.h"

CTarnexClientApp theApp;

namespace {

constexpr UINT_PTR kPollTimer = 0x7F21;
constexpr UINT kPollMs = 50;

CString Gbk(const std::string& utf8) { return CString(platform::text::Utf8ToGbk(utf8).c_str()); }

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

// The message boxes shown to the person, answered as the default does.
struct Boxes {
  std::mutex lock;
  std::vector<std::string> shown;  // guarded by lock
};

Boxes& ShownBoxes() {
  static Boxes boxes;
  return boxes;
}

void RecordBoxes() {
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& r) {
    std::lock_guard<std::mutex> hold(ShownBoxes().lock);
    ShownBoxes().shown.push_back(platform::text::GbkToUtf8(r.text));
    return platform::ui::DefaultMessageBoxAnswer(r.type);
  });
}

class GroupPeerWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override {
    RecordBoxes();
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
      Say("ready: " + platform::text::GbkToUtf8(g_SelfInfo.name.str()));
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      m_Input.append(buffer, static_cast<size_t>(n));
    }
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
    if (command == "state") {
      Say(tag + " state " + State(Gbk(At(f, 2)), Gbk(At(f, 3))));
    } else if (command == "notices") {
      size_t count = 0;
      if (LockedMsgItem item = GetMsgBoxManage()->GetOneMsgBySymbol(Gbk(At(f, 2)), std::atoi(At(f, 3).c_str())))
        count = item->messages.size();
      Say(tag + " notices " + std::to_string(count));
    } else if (command == "open") {
      Say(tag + (Open(std::atoi(At(f, 2).c_str()), At(f, 3) == "ok") ? " opened " + At(f, 2) : " none"));
    } else if (command == "post") {
      Say(tag + " posted " + (Post(Gbk(At(f, 2)), Gbk(At(f, 3)), Gbk(At(f, 4))) ? "1" : "0"));
    } else if (command == "say") {
      Say(tag + " said " + (SayTo(Gbk(At(f, 2)), Gbk(At(f, 3)), Gbk(At(f, 4))) ? "1" : "0"));
    } else if (command == "findgroup") {
      Say(tag + " found " + FindGroup(At(f, 2), At(f, 3)));
    } else if (command == "apply") {
      std::vector<CString> texts = {Gbk(At(f, 2)), Gbk(At(f, 3)), Gbk(At(f, 4)), Gbk(At(f, 5)),
                                    g_SelfInfo.name, Gbk(At(f, 6)), Gbk(At(f, 7))};
      SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&texts));
      Say(tag + " applied");
    } else if (command == "remove") {
      const CString sep = kFieldSeparator;
      CString text = "4" + sep + Gbk(At(f, 2)) + sep + Gbk(At(f, 3)) + sep + sep + sep + sep + kRecordEnd +
                     kRecordEnd + "1?" + Gbk(At(f, 4)) + "?" + Gbk(At(f, 5));
      const LRESULT result = SendMessage(WM_GROUP_MEMBERS_OP, reinterpret_cast<WPARAM>(&text));
      Say(tag + " removed " + std::to_string(result));
    } else if (command == "leave") {
      const GroupItemInfo* listed = nullptr;
      for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
        if (group->groupNumber == Gbk(At(f, 2)) && group->kind == std::atoi(At(f, 3).c_str())) listed = group;
      }
      CGroupWnd* panel = m_Panels.GroupPanel();
      if (panel != nullptr && listed != nullptr) panel->QuitGroup(*listed);
      Say(tag + " left " + (panel != nullptr && listed != nullptr ? "1" : "0"));
    } else if (command == "shot") {
      const bool saved = m_Panels.GroupPanel() != nullptr &&
                         platform::gdi::SaveWindowTreePng(m_Panels.GroupPanel()->GetSafeHwnd(), At(f, 2));
      Say(tag + " shot " + (saved ? "1" : "0"));
    } else if (command == "recent") {
      Say(tag + " recent " + RecentRows());
    } else if (command == "recentpick") {
      Say(tag + " picked " + (PickRecent(std::atoi(At(f, 2).c_str()), At(f, 3)) ? "1" : "0"));
    } else if (command == "addfriend") {
      Say(tag + " asked " + (AskFriend(Gbk(At(f, 2)), Gbk(At(f, 3))) ? "1" : "0"));
    } else if (command == "friends") {
      Say(tag + " friends " + FriendRows());
    } else if (command == "friendsig") {
      Say(tag + " friendsig " + FriendSignature(Gbk(At(f, 2))));
    } else if (command == "forgeagree") {
      Say(tag + " forged " + (ForgeAgreement(Gbk(At(f, 2)), Gbk(At(f, 3))) ? "1" : "0"));
    } else if (command == "forgeask") {
      Say(tag + " forged " + (ForgeRequest(Gbk(At(f, 2)), Gbk(At(f, 3)), Gbk(At(f, 4))) ? "1" : "0"));
    } else if (command == "opengroup") {
      CString name = Gbk(At(f, 2));
      for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
        if (group->groupNumber == Gbk(At(f, 2)) && group->kind == std::atoi(At(f, 3).c_str())) name = group->name;
      }
      const bool opened = OpenGroupChat(Gbk(At(f, 2)), Gbk(At(f, 3)), name, this) != nullptr;
      Say(tag + " opengroup " + (opened ? "1" : "0"));
    } else if (command == "closegroup") {
      CWnd* chat = g_ChatWindowMap.FindWnd(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3)));
      if (chat != nullptr) chat->SendMessage(WM_CLOSE);
      Say(tag + " closegroup " + (chat != nullptr ? "1" : "0"));
    } else if (command == "noticeended") {
      bool ended = false;
      if (LockedMsgItem item = GetMsgBoxManage()->GetOneMsgBySymbol(Gbk(At(f, 2)), std::atoi(At(f, 3).c_str())))
        ended = !item->messages.empty() && item->messages.back() != nullptr && item->messages.back()->ended;
      Say(tag + " noticeended " + (ended ? "1" : "0"));
    } else if (command == "lastnote") {
      const CString key = Gbk(At(f, 2)) + "?" + Gbk(At(f, 3));
      const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
      const bool any = chat != nullptr && !chat->GetShownItems().empty();
      Say(tag + " lastnote " + (any ? platform::text::GbkToUtf8(chat->GetShownItems().back().text.str()) : ""));
    } else if (command == "meeting") {
      Say(tag + " meeting " + MeetingText());
    } else if (command == "panel") {
      Say(tag + " panel " + (ClickPanel(At(f, 2)) ? "1" : "0"));
    } else if (command == "manage") {
      Say(tag + " manage " + (OpenGroupWindow(Gbk(At(f, 2)), Gbk(At(f, 3)), std::atoi(At(f, 4).c_str())) ? "1" : "0"));
    } else if (command == "window") {
      Say(tag + " window " + GroupWindow(Gbk(At(f, 2)), Gbk(At(f, 3)), std::atoi(At(f, 4).c_str())));
    } else if (command == "boxes") {
      std::lock_guard<std::mutex> hold(ShownBoxes().lock);
      std::string text;
      for (const std::string& box : ShownBoxes().shown) text += (text.empty() ? "" : "|") + box;
      ShownBoxes().shown.clear();
      Say(tag + " boxes " + text);
    } else if (command == "grouprow") {
      Say(tag + " grouprow " + GroupRow(Gbk(At(f, 2)), Gbk(At(f, 3))));
    } else if (command == "takenotices") {
      std::string took;
      while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = GetMsgBoxManage()->GetAMsg()) {
        for (const auto& message : item->messages) {
          const std::string text = message != nullptr ? platform::text::GbkToUtf8(message->message.str()) : "";
          took += (took.empty() ? "" : "|") + std::to_string(item->kind) + ":" + text;
        }
        GetMsgBoxManage()->DelFromMsgQueue(item->symbol, item->kind);
      }
      Say(tag + " took " + took);
    } else if (command == "askunit") {
      Say(tag + " askedunit " + (RequestUnitFriend(Gbk(At(f, 2)), Gbk(At(f, 3))) ? "1" : "0"));
    } else if (command == "companyfriends") {
      std::string listed;
      {
        SectionGuard hold(g_ContactListsLock);
        for (const CompanyFriendInfo* company : g_CompanyFriends)
          listed += (listed.empty() ? "" : ",") + company->enterpriseNumber.str();
      }
      Say(tag + " companyfriends " + listed);
    } else if (command == "groupchat") {
      Say(tag + " groupchat " + GroupChat(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3))));
    } else if (command == "openchat") {
      const bool opened = OpenChatByKey(Gbk(At(f, 2)), Gbk(At(f, 3)), this, 0) != nullptr;
      Say(tag + " openchat " + (opened ? "1" : "0"));
    } else if (command == "call") {
      Say(tag + " call " + Call(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3))));
    } else if (command == "surface") {
      Say(tag + " surface " + (ClickSurface(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3)), At(f, 4)) ? "1" : "0"));
    } else if (command == "signedin") {
      Say(tag + " signedin " + (g_SelfInfo.signedIn ? "1" : "0"));
    } else if (command == "pictures") {
      auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3))));
      int drawn = 0;
      if (chat != nullptr) {
        chat->GetHistory().Invalidate();
        chat->GetHistory().UpdateWindow();
        drawn = chat->GetHistory().GetDrawnPictures();
      }
      Say(tag + " pictures " + std::to_string(drawn));
    } else if (command == "files") {
      Say(tag + " files " + Files(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3))));
    } else if (command == "acceptfile") {
      auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3))));
      CWnd* button = chat != nullptr ? &chat->GetToolButton(BaseEstrivel::kAcceptFileId) : nullptr;
      const bool shown = button != nullptr && button->GetSafeHwnd() != nullptr && button->IsWindowVisible();
      if (shown) {
        ::SetForegroundWindow(chat->GetSafeHwnd());  // the window he looks at
        CRect rect;
        button->GetClientRect(&rect);
        platform::ui::person::Click(button->GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
      }
      Say(tag + " acceptfile " + (shown ? "1" : "0"));
    } else if (command == "shown") {
      int shown = 0;
      const CString key = Gbk(At(f, 2)) + "?" + Gbk(At(f, 3));
      if (const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key))) {
        for (const ChatItem& item : chat->GetShownItems())
          shown += item.kind == ChatItem::kMessage && item.text == Gbk(At(f, 4));
      }
      Say(tag + " shown " + std::to_string(shown));
    } else if (command == "filed") {
      ChatLogRows().CommitStoredRows();
      std::string text = Gbk(At(f, 2)).str();
      for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, "'");
      const int rows = g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM XXGLB WHERE XXLR = '" + text + "'");
      Say(tag + " filed " + std::to_string(rows));
    } else if (command == "notes") {
      std::string notes;
      const CString key = Gbk(At(f, 2)) + "?" + Gbk(At(f, 3));
      if (const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key))) {
        for (const ChatItem& item : chat->GetShownItems()) {
          if (item.kind == ChatItem::kNote)
            notes += (notes.empty() ? "" : "|") + platform::text::GbkToUtf8(item.text.str());
        }
      }
      Say(tag + " notes " + notes);
    } else if (command == "peerstate") {
      const CString key = Gbk(At(f, 2)) + "?" + Gbk(At(f, 3));
      const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
      Say(tag + " peerstate " + (chat != nullptr ? std::to_string(chat->GetPeerState()) : std::string("none")));
    } else if (command == "closechat") {
      CWnd* chat = g_ChatWindowMap.FindWnd(Gbk(At(f, 2)) + "?" + Gbk(At(f, 3)));
      if (chat != nullptr) chat->SendMessage(WM_CLOSE);
      Say(tag + " closechat " + (chat != nullptr ? "1" : "0"));
    } else if (command == "outbox") {
      Say(tag + " outbox " + std::to_string(Outbox().Size()) + " " + std::to_string(SentPictures().Size()));
    } else if (command == "popup") {
      Say(tag + " popup " + PopupRows());
    } else if (command == "clickpopup") {
      const bool clicked = ClickPopup(std::atoi(At(f, 2).c_str()), At(f, 3) == "ok", Gbk(At(f, 4)));
      Say(tag + " clickedpopup " + (clicked ? "1" : "0"));
    } else if (command == "asks") {
      Say(tag + " asks " + OwnAsks());
    } else if (command == "quit") {
      Say(tag + " bye");
      KillTimer(kPollTimer);
      // The user's own exit: the main window closes its links, so the
      // server sees him go at once and keeps what comes for him after.
      platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
      ExitProgram();
    } else {
      Say(tag + " unknown");
    }
  }

  static std::string Files(const CString& key) {
    std::string text;
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key);
    for (TransFile* file : list != nullptr ? list->Files() : std::vector<TransFile*>{}) {
      const TransFile::View view = file->Snapshot();
      const char* state = "ended";
      switch (view.state) {
        case TransFile::State::kWaiting: state = "waiting"; break;
        case TransFile::State::kOffered: state = "offered"; break;
        case TransFile::State::kConnecting: state = "connecting"; break;
        case TransFile::State::kMoving: state = "moving"; break;
        case TransFile::State::kDone: state = "done"; break;
        case TransFile::State::kFailed: state = "failed"; break;
        case TransFile::State::kEnded: break;
      }
      text += (text.empty() ? "" : ";") + platform::text::GbkToUtf8(view.name) + ":" + state;
    }
    return text;
  }

  std::string State(const CString& number, const CString& kind) {
    int listed = 0;
    int type = -1;
    for (const GroupItemInfo* group : ListedCopy(g_Groups)) {
      if (group->groupNumber == number && group->kind == std::atoi(kind)) {
        ++listed;
        type = group->last;
      }
    }
    int rows = 0;
    if (CGroupWnd* panel = m_Panels.GroupPanel()) {
      for (int i = 1; i < panel->GetList().GetCount(); ++i) {
        const GroupItemInfo* group = panel->GetList().GetGroup(i);
        rows += group != nullptr && group->groupNumber == number && group->kind == std::atoi(kind);
      }
    }
    std::vector<std::string> stored;
    {
      ManageDb db(g_UserDb);
      std::vector<CString> args = {number, kind};
      if (db.ExeOrders(SO_GetSureGroupPersonInfo, &args)) {
        if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) {
          for (const auto& row : *set) {
            if (row.size() > 5) stored.push_back(row[5].str());
          }
        }
      }
    }
    std::sort(stored.begin(), stored.end());
    std::string text = "listed=" + std::to_string(listed) + " type=" + std::to_string(type) +
                       " panel=" + std::to_string(rows) + " stored=";
    for (size_t i = 0; i < stored.size(); ++i) text += (i > 0 ? "," : "") + stored[i];
    const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(number + "?" + kind));
    text += std::string(" chat=") + (chat != nullptr ? "1" : "0") + " chatmembers=";
    if (chat != nullptr) {
      std::vector<std::string> members;
      for (const ChatGroupMember& m : chat->GetMembers()) members.push_back(m.userId.str() + ":" + m.memberType.str());
      std::sort(members.begin(), members.end());
      for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    }
    CString name;
    CString person;
    GetGroupAndUserName(number, kind, g_SelfInfo.account, g_SelfInfo.userId, name, person);
    return text + " name=" + platform::text::GbkToUtf8(name.str());
  }

  bool Open(int kind, bool agree) {
    platform::ui::SetMessageBoxAnswerer(
        [agree](const platform::ui::MessageBoxRequest&) { return agree ? IDOK : IDCANCEL; });
    bool opened = false;
    for (int i = 0; i < 100 && !opened; ++i) {
      std::unique_ptr<define_by_wmk::MsgItemInfo> item = GetMsgBoxManage()->GetAMsg();
      if (item == nullptr) break;
      OpenMsgItem(item.get());
      opened = item->kind == kind;
    }
    RecordBoxes();
    return opened;
  }

  bool Post(const CString& number, const CString& kind, const CString& text) {
    CString name = number;
    if (const GroupItemInfo* group = FindListedGroup(number, std::atoi(kind))) name = group->name;
    auto* window = dynamic_cast<BaseEstrivel*>(OpenGroupChat(number, kind, name, this));
    if (window == nullptr) return false;
    window->GetInput().SetWindowText(text);
    return window->SendTypedText();
  }

  bool SayTo(const CString& account, const CString& id, const CString& text) {
    auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(account, id, this, 0));
    if (window == nullptr) return false;
    window->GetInput().SetWindowText(text);
    return window->SendTypedText();
  }

  std::string FindGroup(const std::string& keyword, const std::string& join) {
    constexpr int kSearchFunction = 2;
    std::string found;
    bool joined = false;
    platform::ui::SetModalHook([&](HWND hwnd) {
      auto* search = dynamic_cast<VelquornWnd*>(CWnd::FromHandle(hwnd));
      if (search == nullptr) return;
      ClickItem(*search, VelquornWnd::kKeywordEdit);
      platform::ui::person::Type(keyword);
      platform::ui::person::Press(VK_RETURN);
      const std::vector<ReplyRow> rows = search->GetRows();
      int chosen = -1;
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::string number = rows[i].empty() ? "" : rows[i][0].str();
        found += (found.empty() ? "" : ",") + number;
        if (!join.empty() && number == join) chosen = static_cast<int>(i);
      }
      if (chosen < 0) {
        ClickItem(*search, IDCANCEL);
        return;
      }
      const CPoint at = search->RowRect(chosen).CenterPoint();
      platform::ui::person::Click(search->GetSafeHwnd(), at.x, at.y);
      ClickItem(*search, IDOK);
      joined = true;
    });
    const CPoint at = GetFunctionButton(kSearchFunction).rect.CenterPoint();
    platform::ui::person::Click(m_hWnd, at.x, at.y);
    platform::ui::SetModalHook(nullptr);
    return found + (join.empty() ? "" : joined ? " joined 1" : " joined 0");
  }

  // A click in the middle of the dialog's control id.
  static void ClickItem(CWnd& dialog, UINT id) {
    CWnd* item = dialog.GetDlgItem(id);
    if (item == nullptr) return;
    CRect rect;
    item->GetClientRect(&rect);
    platform::ui::person::Click(item->GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
  }

  std::string RecentRows() {
    std::string text;
    CRecentChatPersonWnd* panel = m_Panels.RecentPanel();
    for (int i = 0; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const define_by_wmk::RecentChatInfo* info = panel->GetList().GetInfo(i);
      std::string row = "loading";
      if (info != nullptr && info->Person() != nullptr) {
        row = "0:" + info->Person()->enterpriseNumber.str() + "?" + std::to_string(info->Person()->personId);
      } else if (info != nullptr && info->Group() != nullptr) {
        row = "1:" + info->Group()->groupNumber.str() + "?" + std::to_string(info->Group()->kind);
      }
      text += (text.empty() ? "" : ",") + row;
    }
    return text;
  }

  // As the person does it: the page's tab, then the row's menu.
  bool PickRecent(int row, const std::string& item) {
    CRecentChatPersonWnd* panel = m_Panels.RecentPanel();
    if (panel == nullptr || m_PageTabs.recent < 0) return false;
    const CPoint tab = m_PageTabs.items[m_PageTabs.recent].rect.CenterPoint();
    platform::ui::person::Click(m_hWnd, tab.x, tab.y);
    RecentChatPerson& list = panel->GetList();
    CPoint at(60, 20);
    CRect rect;
    if (row >= 0 && list.GetItemRect(row, &rect) != LB_ERR) {
      at = CPoint(rect.left + 60, rect.top + 5);
    } else if (row < 0 && list.GetCount() > 0 && list.GetItemRect(list.GetCount() - 1, &rect) != LB_ERR) {
      at = CPoint(rect.left + 60, rect.bottom + 20);
    } else if (row >= 0) {
      return false;
    }
    platform::ui::person::AnswerNextMenu(item);
    platform::ui::person::RightClick(list.m_hWnd, at.x, at.y);
    const CString wanted = Gbk(item);
    for (const platform::ui::ShownMenuItem& shown : platform::ui::person::LastMenu()) {
      if (shown.text == wanted.str() && !shown.grayed) return true;
    }
    return false;
  }

  // Handles this thread's messages until done() holds; false after 30 s.
  template <class Done>
  static bool PumpUntil(Done done) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
      if (::GetTickCount() - start > 30000) return false;
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
  }

  // A click on the page's tab; true once the page slid into view.
  bool ShowPage(int page) {
    if (page < 0) return false;
    const CPoint tab = m_PageTabs.items[page].rect.CenterPoint();
    platform::ui::person::Click(m_hWnd, tab.x, tab.y);
    return PumpUntil([&] { return m_PageTabs.current == page && m_PageTabs.inView && !m_PageTabs.sliding; });
  }

  bool AskFriend(const CString& name, const CString& group) {
    CLocalFrameWnd* org = m_Panels.OrgTree();
    if (org == nullptr || !ShowPage(m_PageTabs.localOrg)) return false;
    ZqAchTree& tree = org->GetTreeCtrl();
    HTREEITEM found = nullptr;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
      for (; item != nullptr && found == nullptr; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item).Find(name) >= 0 && tree.GetChildItem(item) == nullptr) found = item;
        walk(tree.GetChildItem(item));
      }
    };
    walk(tree.GetRootItem());
    if (found == nullptr) return false;
    std::vector<HTREEITEM> above;
    for (HTREEITEM up = tree.GetParentItem(found); up != nullptr; up = tree.GetParentItem(up)) above.push_back(up);
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
      const HTREEITEM department = *it;
      if ((tree.GetItemState(department, TVIS_EXPANDED) & TVIS_EXPANDED) != 0) continue;
      CRect text;
      if (!tree.GetItemRect(department, &text, TRUE)) return false;
      platform::ui::person::DoubleClick(tree.GetSafeHwnd(), text.CenterPoint().x, text.CenterPoint().y);
      if (!PumpUntil([&] { return (tree.GetItemState(department, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }))
        return false;
    }
    CRect row;
    if (!tree.GetItemRect(found, &row, TRUE)) return false;
    platform::ui::person::AnswerNextMenu("加为好友");
    platform::ui::person::RightClick(tree.GetSafeHwnd(), row.CenterPoint().x, row.CenterPoint().y);
    DispGroupInfoWnd* window = ShownCategoryWindow();
    return window != nullptr && PickCategory(*window, group);
  }

  // The friend-category window that shows, if any.
  static DispGroupInfoWnd* ShownCategoryWindow() {
    DispGroupInfoWnd* window = nullptr;
    for (const auto& [key, wnd] : g_GroupInfoWnds) {
      auto* shown = dynamic_cast<DispGroupInfoWnd*>(wnd);
      if (shown != nullptr && ::IsWindow(shown->GetSafeHwnd()) && shown->IsWindowVisible()) window = shown;
    }
    return window;
  }

  // A click on the group's row of the category window, then on 确定.
  static bool PickCategory(DispGroupInfoWnd& window, const CString& group) {
    const auto& groups = window.GetGroups();
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].name != group) continue;
      const CPoint at = window.RowRect(static_cast<int>(i)).CenterPoint();
      platform::ui::person::Click(window.GetSafeHwnd(), at.x, at.y);
      CWnd* ok = window.GetDlgItem(IDOK);
      if (ok == nullptr) return false;
      CRect button;
      ok->GetClientRect(&button);
      platform::ui::person::Click(ok->GetSafeHwnd(), button.CenterPoint().x, button.CenterPoint().y);
      return true;
    }
    return false;
  }

  std::string PopupRows() {
    CRect shown;
    if (!GetMsgBoxManage()->GetMsgRect(&shown)) return "0";
    std::string rows;
    for (const NoticeRow& row : GetMsgBoxManage()->MsgCreateDastrum()->GetRows())
      rows += (rows.empty() ? "" : "|") + std::to_string(row.kind) + ":" + platform::text::GbkToUtf8(row.text.str());
    return "1 " + rows;
  }

  // As a person does: a click on the pop-up's row, the question answered,
  // and the friend group picked when a category window opens.
  bool ClickPopup(int kind, bool agree, const CString& group) {
    CRect shown;
    if (!GetMsgBoxManage()->GetMsgRect(&shown)) return false;
    CNewMessageBox* popup = GetMsgBoxManage()->MsgCreateDastrum();
    int row = -1;
    for (size_t i = 0; i < popup->GetRows().size() && row < 0; ++i) {
      if (popup->GetRows()[i].kind == kind) row = static_cast<int>(i);
    }
    if (row < 0) return false;
    const CString symbol = popup->GetRows()[static_cast<size_t>(row)].symbol;
    platform::ui::SetMessageBoxAnswerer(
        [agree](const platform::ui::MessageBoxRequest&) { return agree ? IDOK : IDCANCEL; });
    const CRect rect = popup->RowRect(row);
    platform::ui::person::Click(popup->GetSafeHwnd(), rect.left + 60, rect.top + 10);
    bool done = PumpUntil([&] { return !GetMsgBoxManage()->GetOneMsgBySymbol(symbol, kind); });
    if (done && !group.IsEmpty()) {
      DispGroupInfoWnd* window = nullptr;
      done = PumpUntil([&] { return (window = ShownCategoryWindow()) != nullptr; }) && PickCategory(*window, group);
    }
    RecordBoxes();
    return done;
  }

  // What the user asked and awaits, as his store keeps it.
  static std::string OwnAsks() {
    std::string asks;
    ManageDb db(g_UserDb);
    if (!db.ExeOrders(SO_GetOwnAsks, nullptr)) return asks;
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) {
      for (const auto& row : *set) {
        if (row.size() < 4) continue;
        asks += (asks.empty() ? "" : ",") + row[0].str() + ":" + row[1].str() + "?" + row[2].str() + "?" +
                row[3].str();
      }
    }
    return asks;
  }

  std::string MeetingText() {
    const std::optional<lumbeth::Meeting> meeting = g_MediaUI.CurrentMeeting();
    if (!meeting.has_value()) return "none";
    const char* state = meeting->state == lumbeth::SessionState::kOffered   ? "offered"
                        : meeting->state == lumbeth::SessionState::kRunning ? "running"
                                                                            : "ended";
    std::string text = std::string(state) + (meeting->role == lumbeth::MeetingRole::kHost ? " host " : " member ");
    for (const lumbeth::MeetingMember& member : meeting->members) {
      const char* shown = member.state == lumbeth::MemberState::kInRoom    ? "in"
                          : member.state == lumbeth::MemberState::kRefused ? "refused"
                          : member.state == lumbeth::MemberState::kLeft    ? "left"
                                                                           : "invited";
      text += member.id.str() + ":" + shown + ",";
    }
    text += " saymode=" + std::to_string(meeting->sayMode);
    if (meeting->muted) text += " muted";
    return text;
  }

  bool ClickPanel(const std::string& button) {
    CMeetingPanel* panel = g_MediaUI.Panel();
    if (panel == nullptr || !panel->IsWindowVisible()) return false;
    const UINT id = button == "join"     ? CMeetingPanel::kJoinId
                    : button == "refuse" ? CMeetingPanel::kRefuseId
                                         : CMeetingPanel::kLeaveId;
    CButton& item = panel->GetButton(id);
    if (!item.IsWindowVisible()) return false;
    CRect rect;
    item.GetClientRect(&rect);
    platform::ui::person::Click(item.GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
    return true;
  }

  std::string FriendSignature(const CString& name) {
    CUserFriendWnd* panel = m_Panels.FriendList();
    for (int i = 0; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = panel->GetList().GetRow(i);
      if (row->parent == nullptr || row->caption.Find(name) < 0) continue;
      std::string stored;
      ManageDb db(g_UserDb);
      std::vector<CString> args = {user_id::UserIdText(row->personId), row->enterpriseNumber};
      if (db.ExeOrders(SO_GetPersonFloatInfo, &args)) {
        const auto* set = static_cast<const RecordSet*>(db.GetRecordSet());
        if (set != nullptr && !set->empty() && set->front().size() > 6) stored = set->front()[6].str();
      }
      return platform::text::GbkToUtf8(row->signature.str()) + "|" + platform::text::GbkToUtf8(stored);
    }
    return "none";
  }

  // An agreement in the 15-field form, from the user to (account, id).
  bool ForgeAgreement(const CString& account, const CString& id) {
    const CString sep = kFieldSeparator;
    CString text;
    for (const CString& field :
         {CString("0"), CString("1"), CString("1"), CString("x"), g_SelfInfo.name, CString("1"), CString("1"),
          CString(), g_SelfInfo.companyName, CString(), CString("11"), CString(), g_SelfInfo.employeeNumber,
          user_id::UserIdText(g_SelfInfo.companyId), CString()}) {
      text += field + sep;
    }
    return own_packets::SendText(m_pMainClient, protocol::MSG_USER_FRIENDAGREE, text, account,
                                 user_id::ToHeader(user_id::FromText(id)));
  }

  bool ForgeRequest(const CString& account, const CString& id, const CString& name) {
    const CString sep = kFieldSeparator;
    CString text;
    for (const CString& field : {CString("0"), CString("0"), CString("1"), CString("x"), name, CString("9"),
                                 CString("x"), CString("x"), CString("99"), CString("1"), CString("x")}) {
      text += field + sep;
    }
    return own_packets::SendText(m_pMainClient, protocol::MSG_USER_FRIENDREQUEST, text, account,
                                 user_id::ToHeader(user_id::FromText(id)));
  }

  std::string FriendRows() {
    std::string text;
    CUserFriendWnd* panel = m_Panels.FriendList();
    std::string group;
    for (int i = 0; panel != nullptr && i < panel->GetList().GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = panel->GetList().GetRow(i);
      const std::string caption = platform::text::GbkToUtf8(row->caption.str());
      if (row->parent == nullptr) {
        group = caption;
        continue;
      }
      text += (text.empty() ? "" : ",") + group + ":" + caption;
    }
    return text;
  }

  // As a person does: 我的群's tab, the group's row, its menu.
  bool OpenGroupWindow(const CString& number, const CString& kind, int mode) {
    CGroupWnd* panel = m_Panels.GroupPanel();
    if (panel == nullptr || !ShowPage(m_PageTabs.groups)) return false;
    GroupList& list = panel->GetList();
    for (int i = 1; i < list.GetCount(); ++i) {
      const GroupItemInfo* group = list.GetGroup(i);
      CRect row;
      if (group == nullptr || group->groupNumber != number || group->kind != std::atoi(kind) ||
          list.GetItemRect(i, &row) == LB_ERR)
        continue;
      platform::ui::person::AnswerNextMenu(mode == 0 ? "查看群资料" : "成员管理");
      platform::ui::person::RightClick(list.GetSafeHwnd(), row.left + 30, row.CenterPoint().y);
      return FindGroupWindow(number, kind, mode) != nullptr;
    }
    return false;
  }

  static GroupManageWnd* FindGroupWindow(const CString& number, const CString& kind, int mode) {
    for (GroupManageWnd* window : GroupManageWnd::OpenWindows()) {
      if (window->GetGroupNumber() == number && window->GetGroupKind() == kind && window->GetMode() == mode &&
          window->IsWindowVisible())
        return window;
    }
    return nullptr;
  }

  std::string GroupWindow(const CString& number, const CString& kind, int mode) {
    GroupManageWnd* window = FindGroupWindow(number, kind, mode);
    if (window == nullptr) return "open=0";
    CString title;
    window->GetWindowText(title);
    std::vector<std::string> members;
    for (const GroupManageWnd::Member& m : window->GetMembers()) members.push_back(m.id.str() + ":" + m.type.str());
    std::sort(members.begin(), members.end());
    std::string text = "open=1|" + platform::text::GbkToUtf8(title.str()) + "|" + std::to_string(window->GetOwnType()) + "|";
    for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    const bool save = window->GetDlgItem(GroupManageWnd::kSaveButton) != nullptr;
    return text + "|" + platform::text::GbkToUtf8(window->SummaryText().str()) + "|" + (save ? "1" : "0");
  }

  std::string GroupRow(const CString& number, const CString& kind) {
    std::string row;
    if (CGroupWnd* panel = m_Panels.GroupPanel()) {
      GroupList& list = panel->GetList();
      for (int i = 1; i < list.GetCount(); ++i) {
        const GroupItemInfo* group = list.GetGroup(i);
        if (group == nullptr || group->groupNumber != number || group->kind != std::atoi(kind)) continue;
        CString text;
        list.GetText(i, text);
        row = platform::text::GbkToUtf8(text.str());
      }
    }
    CString title;
    if (CWnd* chat = g_ChatWindowMap.FindWnd(number + "?" + kind)) chat->GetWindowText(title);
    return row + "|" + platform::text::GbkToUtf8(title.str());
  }

  std::string GroupChat(const CString& key) {
    const auto* chat = dynamic_cast<const BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    if (chat == nullptr) return "none";
    std::vector<std::string> members;
    for (const ChatGroupMember& m : chat->GetMembers()) members.push_back(m.userId.str() + ":" + std::to_string(m.state));
    std::sort(members.begin(), members.end());
    std::string text = std::to_string(chat->GetMembers().size()) + "/" + std::to_string(chat->GetOnlineMembers()) + "|";
    for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    return text;
  }

  std::string Call(const CString& key) {
    auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    if (chat == nullptr) return "none none";
    const char* state = "none";
    switch (chat->GetCallState()) {
      case BaseEstrivel::CallState::kCalling: state = "calling"; break;
      case BaseEstrivel::CallState::kInvited: state = "invited"; break;
      case BaseEstrivel::CallState::kTalking: state = "talking"; break;
      case BaseEstrivel::CallState::kNone: break;
    }
    const CMediaCallWnd* surface = g_MediaUI.SurfaceOf(chat);
    const char* shown = surface == nullptr                                         ? "none"
                        : surface->Shown().state == lumbeth::SessionState::kRunning ? "running"
                                                                                     : "offered";
    return std::string(state) + " " + shown;
  }

  bool ClickSurface(const CString& key, const std::string& button) {
    auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key));
    CMediaCallWnd* surface = chat != nullptr ? g_MediaUI.SurfaceOf(chat) : nullptr;
    if (surface == nullptr) return false;
    CButton& item = button == "accept" ? surface->GetAcceptButton() : surface->GetHangUpButton();
    if (!item.IsWindowVisible()) return false;
    ::SetForegroundWindow(chat->GetSafeHwnd());
    CRect rect;
    item.GetClientRect(&rect);
    platform::ui::person::Click(item.GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
    return true;
  }

  bool m_bReady = false;
  std::string m_Input;
};

}  // namespace

int main() {
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  if (const char* trayless = std::getenv("PEER_WITHOUT_TRAY"); trayless != nullptr && *trayless == '1') {
    platform::ui::SetHeadlessTray(false);
  }
  InstallVrtClientFactory();
  InstallLoginSession();
  SetMainWndFactory([] { return std::make_unique<GroupPeerWnd>(); });
  return AfxWinMain();
}
