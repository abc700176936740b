// The main window's hot keys and timers, its function buttons and the
// dialogs they open with their data, the panels' service messages and the
// own profile (logo upload, signature edit).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <thread>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/shell_fixture.h"
#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/dialog_controls.h"
#include "outside/Averlin/averlin_dlg.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Kemblin/show_search_bar.h"
#include "outside/Nimbrath/user_sys_set_wnd.h"
#include "outside/Tavisk/show_search_dlg.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Tirlow/screen_cut_bmp.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/tray.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace main_wnd_test;
using namespace protocol;

constexpr char kThird[] = "8003#9000";
constexpr LONGLONG kThirdId = 4294967296LL + 88;

LPARAM Keys(UINT modifiers, UINT key) { return MAKELPARAM(modifiers, key); }

// Saves a window with its children for a person to look at.
void SavePicture(HWND hwnd, const std::string& name) {
  const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(hwnd, (dir / name).string())) << name;
}

// ---- hot keys ----------------------------------------------------------------

class HotKeyTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_HotKeys = {{0, 'R'}, {1, 'B'}, {2, 0}};
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
    StorePerson(std::to_string(kThirdId), "王五", kThird);
  }
  void Queue(const char* account, LONGLONG id, const char* text) {
    define_by_wmk::ChatMsg msg;
    msg.senderAccount = account;
    msg.senderId = user_id::UserIdText(id);
    msg.time = "2026-12-14 10:00:00";
    msg.kind = "2";
    msg.message = G(text);
    wnd_->GetMsgBoxManage()->CreateMsgBox(CString(account) + "?" + user_id::UserIdText(id), msg, true);
  }
  // Whether a chat window for the account is open.
  static bool ChatOpen(const char* account) {
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) {
      if (key.Find(account) == 0) return true;
    }
    return false;
  }
};

// Ctrl+Alt with hot key 0's key opens the oldest notice, one per press;
// other modifiers or keys open nothing.
TEST_F(HotKeyTest, TheFetchKeyOpensTheOldestNoticeOnlyWithCtrlAlt) {
  Queue(kPeer, kPeerId, "先到");
  Queue(kThird, kThirdId, "后到");
  for (LPARAM ignored : {Keys(MOD_CONTROL | MOD_SHIFT, 'R'), Keys(MOD_CONTROL | MOD_ALT | MOD_SHIFT, 'R'),
                         Keys(MOD_CONTROL | MOD_ALT, 'Q')}) {
    EXPECT_EQ(wnd_->SendMessage(WM_HOTKEY, 0, ignored), 0);
  }
  EXPECT_TRUE(g_ChatWindowMap.Empty());

  wnd_->SendMessage(WM_HOTKEY, 0, Keys(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(ChatOpen(kPeer));
  EXPECT_FALSE(ChatOpen(kThird));
  wnd_->SendMessage(WM_HOTKEY, 0, Keys(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(ChatOpen(kThird));
}

// The key pressed through the platform reaches the window as registered.
TEST_F(HotKeyTest, ARegisteredHotKeyPressedOnTheDesktopOpensTheNotice) {
  Queue(kPeer, kPeerId, "你好");
  ASSERT_TRUE(::RegisterHotKey(wnd_->m_hWnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
  ASSERT_TRUE(platform::ui::PressHotKey(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(PumpUntil([] { return !g_ChatWindowMap.Empty(); }));
  ::UnregisterHotKey(wnd_->m_hWnd, 0);
}

// With nothing unread the fetch key brings the main window to the front
// with the keyboard; while a dialog runs (the main window hidden for it)
// it shows nothing, and the main window comes back once the dialog is done.
TEST_F(HotKeyTest, TheFetchKeyBringsTheMainWindowToTheFrontUnlessADialogRuns) {
  ASSERT_TRUE(::RegisterHotKey(wnd_->m_hWnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
  CWnd* chat = OpenChatByKey(kPeer, user_id::UserIdText(kPeerId), wnd_.get(), 1);
  ASSERT_NE(chat, nullptr);
  ::SetForegroundWindow(chat->m_hWnd);
  ASSERT_TRUE(platform::ui::PressHotKey(MOD_CONTROL | MOD_ALT, 'R'));
  EXPECT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == wnd_->m_hWnd; }));

  HWND settings = nullptr;
  bool chatInFront = false;
  bool mainHidden = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    settings = hwnd;
    ::SetForegroundWindow(chat->m_hWnd);  // the person went to the chat window meanwhile
    platform::ui::PressHotKey(MOD_CONTROL | MOD_ALT, 'R');
    PumpUntil([] {  // the key's message handled
      MSG msg;
      return !::PeekMessage(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_NOREMOVE);
    });
    chatInFront = ::GetForegroundWindow() == chat->m_hWnd;
    mainHidden = !wnd_->IsWindowVisible();
    CWnd* ok = CWnd::FromHandle(hwnd)->GetDlgItem(IDOK);
    CRect box;
    ok->GetClientRect(&box);
    platform::ui::InjectClick(ok->m_hWnd, box.CenterPoint().x, box.CenterPoint().y);
  });
  wnd_->RunFunction(4);
  platform::ui::SetModalHook(nullptr);
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(chatInFront);
  EXPECT_TRUE(mainHidden);
  EXPECT_EQ(seen_.count, 0);
  EXPECT_TRUE(wnd_->IsWindowVisible());
  ::UnregisterHotKey(wnd_->m_hWnd, 0);
}

// The capture key with a chat window in front goes to that window only;
// otherwise the main window hides while the capture runs as a modal dialog.
TEST_F(HotKeyTest, TheCaptureKeyGoesToTheChatWindowInFrontOrRunsTheCapture) {
  CWnd* chat = OpenChatByKey(kPeer, user_id::UserIdText(kPeerId), wnd_.get(), 1);
  ASSERT_NE(chat, nullptr);
  ::SetForegroundWindow(chat->m_hWnd);
  AnswerDialogs(nullptr);
  wnd_->SendMessage(WM_HOTKEY, 1, Keys(MOD_CONTROL | MOD_ALT, 'B'));
  EXPECT_EQ(static_cast<BaseEstrivel*>(chat)->ReceivedCount(WM_HOTKEY_SCREEN_CUT), 1);
  EXPECT_EQ(seen_.count, 0);
  EXPECT_TRUE(wnd_->IsWindowVisible());

  ::SetForegroundWindow(wnd_->m_hWnd);
  bool capture = false;
  AnswerDialogs([&](CWnd* dialog) { capture = dynamic_cast<CScreenCutBmp*>(dialog) != nullptr; });
  wnd_->SendMessage(WM_HOTKEY, 1, Keys(MOD_CONTROL | MOD_ALT, 'B'));
  EXPECT_TRUE(capture);
  EXPECT_FALSE(seen_.mainVisible);
  EXPECT_EQ(seen_.modalNum, 1);
  EXPECT_EQ(Ostrel::Instance()->GetModalNum(), 0);
  EXPECT_TRUE(wnd_->IsWindowVisible());
  EXPECT_EQ(static_cast<BaseEstrivel*>(chat)->ReceivedCount(WM_HOTKEY_SCREEN_CUT), 1);
}

// The settings dialog changes a hot key on the main window; a combination
// another window holds stays unregistered and the dialog says so.
TEST_F(HotKeyTest, ASettingsChangeToAKeyHeldElsewhereStaysUnregistered) {
  ASSERT_TRUE(Run(g_UserDb, SO_GetHotKeySet, {}));
  ASSERT_TRUE(::RegisterHotKey(wnd_->m_hWnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  ASSERT_TRUE(::RegisterHotKey(other.m_hWnd, 5, MOD_CONTROL | MOD_ALT, 'Q'));
  bool registered = true;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* settings = static_cast<CUserSysSetWnd*>(CWnd::FromHandle(hwnd));
    settings->GetDlgItem(CUserSysSetWnd::kFetchKeyEdit)->SetWindowText("Q");
    settings->OnOK();
    registered = settings->IsHotKeyRegistered(0);
  });
  wnd_->RunFunction(4);
  EXPECT_FALSE(registered);
  EXPECT_EQ(g_HotKeys[0], 'Q');
  // Hot key 0 no longer answers to R on this window.
  EXPECT_TRUE(::RegisterHotKey(other.m_hWnd, 6, MOD_CONTROL | MOD_ALT, 'R'));
  other.DestroyWindow();
}

// A hot key refused at sign-in (another client on the desktop holds it) is
// marked in the settings dialog as it opens; "确定" with the same key asks
// for it again, and once the other has let it go the key is this window's.
TEST_F(HotKeyTest, TheSettingsDialogShowsAHotKeyRefusedAtSignInAndTakesItWhenFree) {
  ASSERT_TRUE(Run(g_UserDb, SO_GetHotKeySet, {}));
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  ASSERT_TRUE(::RegisterHotKey(other.m_hWnd, 0, MOD_CONTROL | MOD_ALT, 'R'));
  ASSERT_FALSE(::RegisterHotKey(wnd_->m_hWnd, 0, MOD_CONTROL | MOD_ALT, 'R'));  // as the sign-in found it
  ASSERT_TRUE(::RegisterHotKey(wnd_->m_hWnd, 1, MOD_CONTROL | MOD_ALT, 'B'));
  std::vector<std::pair<bool, bool>> shown;  // (fetch, capture) registered, as each dialog opened
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* settings = static_cast<CUserSysSetWnd*>(CWnd::FromHandle(hwnd));
    shown.emplace_back(settings->IsHotKeyRegistered(0), settings->IsHotKeyRegistered(1));
    CRect ok;
    settings->GetDlgItem(IDOK)->GetClientRect(&ok);
    platform::ui::InjectClick(settings->GetDlgItem(IDOK)->m_hWnd, ok.CenterPoint().x, ok.CenterPoint().y);
  });
  wnd_->RunFunction(4);
  ::UnregisterHotKey(other.m_hWnd, 0);
  wnd_->RunFunction(4);  // 确定 with the key unchanged
  wnd_->RunFunction(4);
  platform::ui::SetModalHook(nullptr);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], std::make_pair(false, true));
  EXPECT_EQ(shown[2], std::make_pair(true, true));
  std::pair<UINT, UINT> combination;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->m_hWnd, 0, &combination));
  EXPECT_EQ(combination, std::make_pair(UINT{MOD_CONTROL | MOD_ALT}, UINT{'R'}));
  ::UnregisterHotKey(wnd_->m_hWnd, 0);
  ::UnregisterHotKey(wnd_->m_hWnd, 1);
  other.DestroyWindow();
}

// WM_SAVE_HOTKEYS reads the send key, or sets it and stores the whole set.
TEST_F(ShellTest, SavingTheSendKeyStoresItAsTheThirdHotKey) {
  g_HotKeys = {{0, 'R'}, {1, 'B'}, {2, 0}};
  g_SysSetInfo.sendKey = 0;
  wnd_->SendMessage(WM_SAVE_HOTKEYS, 1, 1);
  EXPECT_EQ(g_SysSetInfo.sendKey, 1);
  EXPECT_EQ(g_HotKeys[2], 1);
  EXPECT_EQ(Rows("SELECT AJZ FROM RJSZ ORDER BY RJBZ"), (RecordSet{{"82"}, {"66"}, {"1"}}));
  int read = -1;
  wnd_->SendMessage(WM_SAVE_HOTKEYS, reinterpret_cast<WPARAM>(&read), 0);
  EXPECT_EQ(read, 1);
  wnd_->SendMessage(WM_SAVE_HOTKEYS, 7, 1);  // anything but 1 is 0
  EXPECT_EQ(g_SysSetInfo.sendKey, 0);
}

// ---- function buttons ------------------------------------------------------

// Missing rights, missing data and a silent server each give their message
// and open nothing.
TEST_F(ShellTest, FunctionsRefusedForRightsOrDataSayWhy) {
  platform::settings::SetTimeoutMs("main_wnd_request", 50);
  AnswerDialogs(nullptr);
  g_SelfInfo.rightsFlags = 0;
  wnd_->RunFunction(6);
  wnd_->RunFunction(0);
  g_OrgDataLoaded = false;
  wnd_->RunFunction(5);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您没有权限发送系统消息!", "您没有权限管理组织架构!",
                                                  "正在加载数据, 待数据完成方可进行视频会议！"}));
  // With the right, the organisation data that never comes times out.
  g_SelfInfo.rightsFlags = define_by_wmk::kRightManageOrg;
  server_.Script().Silence(MSG_USER_GETORGMANAGEDATA);
  wnd_->RunFunction(0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"获取信息超时!"}));
  EXPECT_EQ(wnd_->GetOrgManageForm(), nullptr);
  EXPECT_EQ(seen_.count, 0);
}

// Each function button opens its dialog modally, with the main window
// hidden and counted in, and gives it what it needs.
TEST_F(ShellTest, EachFunctionButtonOpensItsDialogWithItsData) {
  g_SelfInfo.rightsFlags = define_by_wmk::kRightSendSystemMessage;
  std::string opened;
  AnswerDialogs([&](CWnd* dialog) {
    if (auto* details = dynamic_cast<CBrimsolWnd*>(dialog)) {
      opened = "details own=" + std::to_string(details->IsOwn()) + " id=" + std::to_string(details->GetPersonId());
      EXPECT_EQ(wnd_->GetOwnDetailsDlg(), dialog);
    } else if (auto* groups = dynamic_cast<VelquornWnd*>(dialog)) {
      opened = "group search " + groups->GetUserInfo().account.str();
      EXPECT_EQ(groups->GetParentDlg(), wnd_.get());
      EXPECT_EQ(groups->GetLocalDb(), &g_UserDb);
    } else if (auto* search = dynamic_cast<CSearchAllWnd*>(dialog)) {
      opened = "search kind=" + std::to_string(search->GetKind()) + " " + search->GetSearchInfo().account.str();
    } else if (auto* history = dynamic_cast<CHollisk*>(dialog)) {
      opened = "history";
      EXPECT_EQ(history->GetParentDlg(), wnd_.get());
      EXPECT_TRUE(history->m_strId.IsEmpty());  // every chat of the user
    } else if (auto* settings = dynamic_cast<CUserSysSetWnd*>(dialog)) {
      opened = "settings type=" + std::to_string(settings->GetType());
    } else if (auto* broadcast = dynamic_cast<CAverlinDlg*>(dialog)) {
      opened = "system message above=" + std::to_string(broadcast->IsAboveOfficeShown()) + " " +
               startup_test::Utf8(broadcast->GetSenderName().str());
    }
  });
  struct Case {
    int function;
    int level;
    const char* expected;
  };
  const std::string self = kSelf;
  const Case cases[] = {
      {1, 0, "details own=1 id=4294967338"},
      {2, 0, "group search 8001#9000"},
      {2, 1, "search kind=0 8001#9000"},
      {3, 0, "history"},
      {4, 0, "settings type=1"},
      {4, 1, "settings type=0"},
      {6, 0, "system message above=1 张三"},
      {6, 1, "system message above=0 张三"},
  };
  for (const Case& c : cases) {
    g_BusinessLevel = c.level;
    opened.clear();
    seen_ = ModalSeen();
    wnd_->RunFunction(c.function);
    EXPECT_EQ(opened, c.expected) << c.function;
    EXPECT_FALSE(seen_.mainVisible) << c.function;
    EXPECT_EQ(seen_.modalNum, 1) << c.function;
    EXPECT_TRUE(wnd_->IsWindowVisible()) << c.function;
    EXPECT_EQ(wnd_->GetOwnDetailsDlg(), nullptr);
  }
  EXPECT_EQ(Ostrel::Instance()->GetModalNum(), 0);
}

// A field separator, record end or row separator typed into the signature
// (in place) or a system message would reshape what the server keeps and
// hands on: each is refused with a message naming the field, nothing is
// sent, and the field stays with the text; the corrected text goes.
TEST_F(ShellTest, MarksTypedIntoTheSignatureOrASystemMessageAreRefusedUntilCorrected) {
  using namespace platform::ui;
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  g_SelfInfo.rightsFlags = define_by_wmk::kRightSendSystemMessage;
  const std::string refusal = "不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  std::vector<std::string> boxes;
  SetMessageBoxAnswerer([&boxes](const MessageBoxRequest& r) {
    boxes.push_back(startup_test::Utf8(r.text));
    return IDOK;
  });
  CEdit& edit = wnd_->m_Header.signatureEdit;
  for (const char* mark : {"μ?", "μ￡", "μ¤"}) {
    SCOPED_TRACE(mark);
    const std::string typed = std::string("忙") + mark + "了";
    boxes.clear();
    wnd_->StartSignatureEdit();  // a click on the line (MouseTest)
    ASSERT_TRUE(edit.IsWindowVisible());
    person::Press('A', MOD_CONTROL);
    person::Type(typed);
    person::Press(VK_RETURN);
    EXPECT_EQ(boxes, std::vector<std::string>{"个性签名" + refusal});
    EXPECT_TRUE(edit.IsWindowVisible());
    EXPECT_EQ(::GetFocus(), edit.m_hWnd);
    CString kept;
    edit.GetWindowText(kept);
    EXPECT_EQ(startup_test::Utf8(kept.str()), typed);
    EXPECT_NE(startup_test::Utf8(wnd_->GetOwnSignature().str()), typed);
    person::Press('A', MOD_CONTROL);
    person::Type("忙了");
    person::Press(VK_RETURN);
    EXPECT_FALSE(edit.IsWindowVisible());
    EXPECT_EQ(wnd_->GetOwnSignature(), G("忙了"));

    boxes.clear();
    bool stayedOpen = false;
    SetModalHook([&](HWND hwnd) {
      auto* dialog = dynamic_cast<CAverlinDlg*>(CWnd::FromHandle(hwnd));
      if (dialog == nullptr) return;
      person::Click(dialog->GetTextEdit().m_hWnd, 5, 5);
      person::Type(std::string("通知") + mark);
      person::Press(VK_RETURN);
      stayedOpen = ::IsWindowVisible(hwnd) != FALSE;
      person::Press('A', MOD_CONTROL);
      person::Type("通知");
      CWnd* send = dialog->GetDlgItem(IDOK);
      ASSERT_NE(send, nullptr);
      person::Click(send->m_hWnd, 5, 5);
    });
    wnd_->RunFunction(6);
    SetModalHook(nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"消息内容" + refusal});
    EXPECT_TRUE(stayedOpen);
  }
  SetMessageBoxAnswerer(nullptr);
  // Only the corrected texts reached the server.
  for (const ReceivedPacket& p : PacketsOf(MSG_USER_SIGNATURE, 3)) EXPECT_EQ(p.body, G("忙了").str());
  for (const ReceivedPacket& p : PacketsOf(MSG_USER_SYSMSG, 3)) EXPECT_EQ(p.body, G("通知").str());
}

// The search's kind follows the current page; on the partner page at level
// 2 nothing opens.
TEST_F(ShellTest, TheSearchKindFollowsTheCurrentPage) {
  int kind = -1;
  AnswerDialogs([&](CWnd* dialog) { kind = static_cast<CSearchAllWnd*>(dialog)->GetKind(); });
  g_BusinessLevel = 1;
  wnd_->SetPages(1, 3, 1);
  wnd_->RunFunction(2);
  EXPECT_EQ(kind, 2);
  wnd_->SetPages(1, 3, 3);
  wnd_->RunFunction(2);
  EXPECT_EQ(kind, 1);
  kind = -1;
  g_BusinessLevel = 2;
  wnd_->SetPages(1, 3, 1);
  wnd_->RunFunction(2);
  EXPECT_EQ(kind, -1);
}

// A group search result (51) reaches the open group search window, from
// the second-link thread; with no window open it is dropped.
TEST_F(ShellTest, GroupSearchResultsReachTheOpenSearchWindow) {
  const std::string sep = kFieldSeparator;
  const std::string end = kRecordEnd;
  CString body(("head" + sep + "nCount=2|Ret1=600001" + sep + "Dev" + sep + end + "Ret2=600002" + sep +
                "Test" + sep + end)
                   .c_str());
  std::vector<ReplyRow> rows;
  AnswerDialogs([&](CWnd* dialog) {
    auto* search = static_cast<VelquornWnd*>(dialog);
    std::thread receiver([&] {
      CString copy = body;
      wnd_->OnGroupSearchResult(copy);
    });
    receiver.join();
    rows = search->GetRows();
  });
  g_BusinessLevel = 0;
  wnd_->RunFunction(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], CString("600001"));
  EXPECT_EQ(rows[1][1], CString("Test"));
  CString late = body;
  wnd_->OnGroupSearchResult(late);  // no window: nothing happens
}

// WM_SHOW_USER_INFO opens the details; editable only for the user himself.
TEST_F(ShellTest, PersonDetailsAreEditableOnlyForTheUser) {
  std::vector<std::pair<bool, LONGLONG>> shown;
  AnswerDialogs([&](CWnd* dialog) {
    auto* details = static_cast<CBrimsolWnd*>(dialog);
    shown.emplace_back(details->IsOwn(), details->GetPersonId());
  });
  for (const auto& [account, id] : {std::pair<CString, CString>(kSelf, user_id::UserIdText(kSelfId)),
                                    std::pair<CString, CString>(kPeer, user_id::UserIdText(kPeerId)),
                                    std::pair<CString, CString>(kPeer, user_id::UserIdText(kSelfId))}) {
    wnd_->SendMessage(WM_SHOW_USER_INFO, reinterpret_cast<WPARAM>(&account), reinterpret_cast<LPARAM>(&id));
  }
  EXPECT_EQ(shown, (std::vector<std::pair<bool, LONGLONG>>{{true, kSelfId}, {false, kPeerId}, {false, kSelfId}}));
}

// ---- service messages --------------------------------------------------------

TEST_F(ShellTest, TheLocalSearchDropDownOpensForAKeywordAndHidesForNone) {
  CString none;
  wnd_->SendMessage(WM_LOCAL_SEARCH, reinterpret_cast<WPARAM>(&none));
  EXPECT_EQ(wnd_->GetSearchDlg(), nullptr);
  ASSERT_TRUE(wnd_->MakeSearchBar());
  ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"91", "G1", G("研发组"), "1", kSelf, user_id::UserIdText(kSelfId), ""}));
  CString keyword = G("研发");
  wnd_->SendMessage(WM_LOCAL_SEARCH, reinterpret_cast<WPARAM>(&keyword));
  ShowSearchDlg* results = wnd_->GetSearchDlg();
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(results->IsShown());
  EXPECT_EQ(results->GetKeyword(), keyword);
  CRect bar = wnd_->GetSearchBar()->getWndRect();
  CRect placed;
  results->GetWindowRect(&placed);
  EXPECT_EQ(placed, CRect(bar.left + 1, bar.bottom + 1, bar.right - 1, bar.top + 400));
  ASSERT_EQ(results->GetRows().size(), 1u);
  EXPECT_EQ(results->GetRows().front().name, G("研发组"));
  SavePicture(results->m_hWnd, "tavisk_search_results.png");
  SavePicture(wnd_->GetSearchBar()->m_hWnd, "kemblin_search_bar.png");
  // The down key in the bar's edit chooses the first row: the drop-down hides.
  wnd_->SendMessage(WM_SEARCH_LIST_FOCUS);
  EXPECT_FALSE(results->IsShown());
  wnd_->SendMessage(WM_LOCAL_SEARCH, reinterpret_cast<WPARAM>(&keyword));
  EXPECT_TRUE(results->IsShown());
  wnd_->SendMessage(WM_LOCAL_SEARCH, reinterpret_cast<WPARAM>(&none));
  EXPECT_FALSE(results->IsShown());
}

// The own details: a changed signature and a new picture given there come
// back to the main window, which shows, sends and stores them as it does
// a signature edited in place; one that holds a mark is refused, and the
// dialog stays open with it.
TEST_F(ShellTest, TheOwnDetailsHandTheirChangesToTheMainWindow) {
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  const std::filesystem::path file = folder_ / "me.png";
  std::ofstream(file, std::ios::binary) << "picture";
  bool stayedOpen = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* details = static_cast<CBrimsolWnd*>(CWnd::FromHandle(hwnd));
    details->GetSignatureEdit().SetWindowText(G("忙μ?了"));
    details->GetPictureEdit().SetWindowText(file.string().c_str());
    details->OnOK();
    stayedOpen = ::IsWindowVisible(hwnd) != FALSE;
    details->GetSignatureEdit().SetWindowText("new words");
    details->OnOK();
  });
  wnd_->RunFunction(1);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"个性签名不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。"});
  EXPECT_EQ(wnd_->GetOwnSignature(), "new words");
  const std::vector<ReceivedPacket> sent = PacketsOf(MSG_USER_SIGNATURE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().body, "new words");
  EXPECT_EQ(Rows("SELECT YGGXQM FROM YGJBXX WHERE ID = 4294967338"), (RecordSet{{"new words"}}));
  EXPECT_EQ(PacketsOf(MSG_USER_UPLOADLOGO).front().body, "picture");
  EXPECT_EQ(wnd_->GetOwnLogo(), "cGljdHVyZQ==");
}

TEST_F(ShellTest, ServiceMessagesAllocateListsAndShowTexts) {
  auto* list = reinterpret_cast<std::list<CString>*>(wnd_->SendMessage(WM_ALLOC_LIST, 0, 0));
  ASSERT_NE(list, nullptr);
  list->push_back("a");
  auto* second = reinterpret_cast<std::list<CString>*>(wnd_->SendMessage(WM_ALLOC_LIST, 0, 0));
  EXPECT_EQ(wnd_->SendMessage(WM_ALLOC_LIST, reinterpret_cast<WPARAM>(list), reinterpret_cast<LPARAM>(second)), 0);
  wnd_->SendMessage(WM_SHOW_TEXT_BOX, reinterpret_cast<WPARAM>(new CString(G("已复制"))));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"已复制"}));
}

// A picture a chat window shows opens in its own viewer, on top.
TEST_F(ShellTest, APictureOpensInAViewerOfItsOwn) {
  CDC screen;
  ASSERT_TRUE(screen.CreateCompatibleDC(nullptr));
  CBitmap picture;
  ASSERT_TRUE(picture.CreateCompatibleBitmap(&screen, 320, 200));
  {
    CBitmap* old = screen.SelectObject(&picture);
    screen.FillSolidRect(CRect(0, 0, 320, 200), RGB(40, 120, 200));
    screen.FillSolidRect(CRect(60, 50, 260, 150), RGB(250, 210, 60));
    screen.SelectObject(old);
  }
  wnd_->SendMessage(WM_SHOW_PICTURE, reinterpret_cast<WPARAM>(&picture), reinterpret_cast<LPARAM>(wnd_.get()));
  wnd_->SendMessage(WM_SHOW_PICTURE, 0, reinterpret_cast<LPARAM>(wnd_.get()));  // no picture: nothing
  ASSERT_NE(wnd_->GetPictureViewer(), nullptr);
  const auto viewers = wnd_->GetPictureViewer()->OpenWindows();
  ASSERT_EQ(viewers.size(), 1u);
  EXPECT_TRUE(viewers.front()->IsWindowVisible());
  EXPECT_EQ(viewers.front()->GetPictureSize(), CSize(320, 200));
  SavePicture(viewers.front()->m_hWnd, "sorquin_picture_viewer.png");
}

// ---- own profile -------------------------------------------------------------

// A picture file goes to the server as it is and becomes the own logo in
// both stores; a file that cannot be read changes nothing.
TEST_F(ShellTest, ANewOwnLogoIsUploadedAndStored) {
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  CString missing = (folder_ / "missing.png").string().c_str();
  wnd_->SendMessage(WM_SET_OWN_LOGO, reinterpret_cast<WPARAM>(&missing));
  const std::string bytes("\x89PNG\r\n\x1a\nlogo", 12);
  const std::filesystem::path file = folder_ / "logo.png";
  std::ofstream(file, std::ios::binary) << bytes;
  CString path = file.string().c_str();
  wnd_->SendMessage(WM_SET_OWN_LOGO, reinterpret_cast<WPARAM>(&path));
  const std::vector<ReceivedPacket> uploads = PacketsOf(MSG_USER_UPLOADLOGO);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.front().body, bytes);
  EXPECT_EQ(uploads.front().fromAccount, kSelf);
  EXPECT_EQ(wnd_->GetOwnLogo(), "iVBORw0KGgpsb2dv");
  EXPECT_EQ(Rows("SELECT LOGO FROM YGJBXX WHERE ID = 4294967338"), (RecordSet{{"iVBORw0KGgpsb2dv"}}));
}

// Enter in the signature edit commits it: the line shows it, the server and
// the store get it; a click elsewhere commits too, and only once.
TEST_F(ShellTest, TheSignatureEditCommitsOnEnterAndOnAClickElsewhere) {
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  wnd_->StartSignatureEdit();
  ASSERT_TRUE(wnd_->m_Header.signatureEdit.IsWindowVisible());
  wnd_->m_Header.signatureEdit.SetWindowText(G("今天很忙"));
  MSG enter{wnd_->m_Header.signatureEdit.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(wnd_->PreTranslateMessage(&enter));
  EXPECT_FALSE(wnd_->m_Header.signatureEdit.IsWindowVisible());
  EXPECT_EQ(wnd_->GetOwnSignature(), G("今天很忙"));
  EXPECT_EQ(PacketsOf(MSG_USER_SIGNATURE).front().body, G("今天很忙").str());
  EXPECT_EQ(Rows("SELECT YGGXQM FROM YGJBXX WHERE ID = 4294967338"), (RecordSet{{G("今天很忙")}}));
  EXPECT_FALSE(wnd_->CommitSignature());  // no edit in progress

  wnd_->StartSignatureEdit();
  wnd_->m_Header.signatureEdit.SetWindowText("busy");
  wnd_->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(400, 5));
  EXPECT_EQ(wnd_->GetOwnSignature(), "busy");
  EXPECT_EQ(PacketsOf(MSG_USER_SIGNATURE, 2).size(), 2u);
}

// ---- the stand-in windows, as a person sees them ------------------------------

// Each dialog the functions open, saved as a picture.
TEST_F(ShellTest, TheDialogsArePaintedWithTheirData) {
  g_SelfInfo.rightsFlags = define_by_wmk::kRightSendSystemMessage;
  g_SelfInfo.companyName = G("远航科技");
  g_HotKeys = {{0, 'R'}, {1, 'B'}, {2, 0}};
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  const std::filesystem::path dir = TARNEX_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  std::vector<std::string> saved;
  AnswerDialogs([&](CWnd* dialog) {
    const std::string name = std::to_string(saved.size());
    const std::string path = (dir / ("shell_dialog_" + name + ".png")).string();
    if (platform::gdi::SaveWindowTreePng(dialog->m_hWnd, path)) saved.push_back(path);
  });
  for (int function : {1, 2, 3, 4, 6}) wnd_->RunFunction(function);
  EXPECT_EQ(saved.size(), 5u);
}

}  // namespace

namespace {

using namespace main_wnd_test;

// ---- the mouse over the painted areas (the window as the login dialog makes it) ----

class MouseWnd : public CMainWnd {
 public:
  void EndProcess() override {}
};

class MouseTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    BeforeCreate();
    wnd_ = std::make_unique<MouseWnd>();
    wnd_->SetSecondaryServer("127.0.0.1", server_.Port());
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    // The size the login dialog gives it.
    wnd_->MoveWindow(400, 20, startup_ui::DluX(210), startup_ui::DluY(423));
    wnd_->ShowWindow(SW_SHOW);
    ASSERT_GT(wnd_->Pages().Count(), 1);
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    platform::ui::SetMenuHook(nullptr);
    platform::ui::SetHeadlessTray(true);
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }
  // What the store and the lists hold when the window is made.
  virtual void BeforeCreate() {}
  // The person moves or clicks at a point of the window's client area.
  void Move(CPoint point) { platform::ui::person::MoveTo(wnd_->m_hWnd, point.x, point.y); }
  void Click(CPoint point) { platform::ui::person::Click(wnd_->m_hWnd, point.x, point.y); }
  std::unique_ptr<MouseWnd> wnd_;
};

// Moving from one tab to another shows the new tab's caption; a tip that
// timed out on the same tab stays hidden; leaving the bars hides it.
TEST_F(MouseTest, TheTooltipFollowsTheTabsAndStaysHiddenOnceTimedOut) {
  ZqTlTip& tip = wnd_->GetTooltip();
  Move(wnd_->Pages().items[0].rect.CenterPoint());
  EXPECT_TRUE(tip.IsShown());
  EXPECT_EQ(tip.GetText(), wnd_->Pages().items[0].caption);
  Move(wnd_->Pages().items[1].rect.CenterPoint());
  EXPECT_EQ(tip.GetText(), wnd_->Pages().items[1].caption);
  EXPECT_EQ(tip.GetRect(), wnd_->Pages().items[1].rect);
  tip.Hide();  // as when its time ran out
  Move(CPoint(wnd_->Pages().items[1].rect.CenterPoint().x + 1, wnd_->Pages().items[1].rect.CenterPoint().y));
  EXPECT_FALSE(tip.IsShown());
  Move(wnd_->GetFunctionButton(3).rect.CenterPoint());
  EXPECT_TRUE(tip.IsShown());
  EXPECT_EQ(tip.GetText(), wnd_->GetFunctionButton(3).caption);
  SavePicture(tip.m_hWnd, "ambrick_tooltip.png");
  Move(CPoint(5, 5));
  EXPECT_FALSE(tip.IsShown());
  // Leaving the window straight from a button (no move over the window
  // between): the tip goes all the same.
  Move(wnd_->GetFunctionButton(3).rect.CenterPoint());
  ASSERT_TRUE(tip.IsShown());
  Move(CPoint(-40, wnd_->GetFunctionButton(3).rect.CenterPoint().y));
  EXPECT_TRUE(PumpUntil([&] { return !tip.IsShown(); }, 1000));  // well before its own 5 s
}

// Near the screen's right and bottom edges (the window dragged partly off
// the screen) a tab's or a button's tip moves left or above the pointer,
// whole on the screen.
TEST_F(MouseTest, TheTooltipStaysWholeOnTheScreen) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  CRect window;
  wnd_->GetWindowRect(&window);
  wnd_->MoveWindow(width - window.Width(), height - window.Height() + 40, window.Width(), window.Height());
  ZqTlTip& tip = wnd_->GetTooltip();
  const CRect lastTab = wnd_->Pages().items.back().rect;
  const CRect lastButton = wnd_->GetFunctionButton(MainHeader::kFunctionButtonCount - 1).rect;
  for (const CPoint at : {CPoint(lastTab.right - 3, lastTab.CenterPoint().y), lastButton.CenterPoint()}) {
    Move(at);
    ASSERT_TRUE(tip.IsShown()) << at.x << "," << at.y;
    CRect shown;
    tip.GetWindowRect(&shown);
    EXPECT_GE(shown.left, 0);
    EXPECT_LE(shown.right, width);
    EXPECT_GE(shown.top, 0);
    EXPECT_LE(shown.bottom, height);
    CPoint pointer = at;
    wnd_->ClientToScreen(&pointer);
    EXPECT_FALSE(shown.PtInRect(pointer));  // not under the pointer
  }
}

// Resting on the own logo for 30 ticks of its timer shows the own card
// beside the window; the system-message button shows no pressed frame
// without its right.
TEST_F(MouseTest, TheOwnCardShowsAfterTheHoverDelayAndButtonSixNeedsItsRight) {
  const CRect logo = wnd_->GetOwnLogoRect();
  ASSERT_FALSE(logo.IsRectEmpty());
  ShowFloatWnd* card = wnd_->GetFloatWnd();
  ASSERT_NE(card, nullptr);
  CPoint onLogo = logo.CenterPoint();
  wnd_->ClientToScreen(&onLogo);
  // The cursor left the logo before the delay ran out: no card.
  Move(logo.CenterPoint());
  ::SetCursorPos(onLogo.x + 200, onLogo.y + 200);
  for (int tick = 0; tick < OwnLogoHover::kTicks; ++tick) wnd_->OnTimer(OwnLogoHover::kTimer);
  EXPECT_FALSE(card->IsShown());

  ::SetCursorPos(onLogo.x, onLogo.y);
  Move(logo.CenterPoint());
  for (int tick = 1; tick < OwnLogoHover::kTicks; ++tick) wnd_->OnTimer(OwnLogoHover::kTimer);
  EXPECT_FALSE(card->IsShown());
  wnd_->OnTimer(OwnLogoHover::kTimer);
  EXPECT_TRUE(card->IsShown());
  CRect window;
  CRect shown;
  wnd_->GetWindowRect(&window);
  card->GetWindowRect(&shown);
  EXPECT_EQ(shown.right, window.left - 2);
  EXPECT_EQ(shown.Width(), 261);
  EXPECT_EQ(shown.Height(), 174);
  SavePicture(card->m_hWnd, "orvella_own_card.png");

  g_SelfInfo.rightsFlags = 0;
  Move(wnd_->GetFunctionButton(6).rect.CenterPoint());
  EXPECT_FALSE(wnd_->GetFunctionButton(6).pressed);
  g_SelfInfo.rightsFlags = define_by_wmk::kRightSendSystemMessage;
  Move(wnd_->GetFunctionButton(6).rect.CenterPoint());
  EXPECT_TRUE(wnd_->GetFunctionButton(6).pressed);
  EXPECT_FALSE(wnd_->GetFunctionButton(5).pressed);
}

// A click on the status area shows the status menu; on a function button
// it runs the button's action.
TEST_F(MouseTest, ClicksOnTheStatusAreaAndAFunctionButtonAct) {
  // The header's areas are placed by the paint.
  wnd_->Invalidate(FALSE);
  wnd_->UpdateWindow();
  ASSERT_FALSE(wnd_->GetStatusRect().IsRectEmpty());
  platform::ui::person::AnswerNextMenu("");
  Click(wnd_->GetStatusRect().CenterPoint());
  EXPECT_EQ(platform::ui::person::LastMenuIds(), (std::vector<UINT>{32837, 32838, 32840, 32839, 32841, 32842}));

  bool history = false;
  platform::ui::SetModalHook([&](HWND hwnd) {
    history = dynamic_cast<CHollisk*>(CWnd::FromHandle(hwnd)) != nullptr;
    static_cast<CDialog*>(CWnd::FromHandle(hwnd))->EndDialog(IDCANCEL);
  });
  Click(wnd_->GetFunctionButton(3).iconRect.CenterPoint());
  EXPECT_TRUE(history);
}

// The bottom bar's history lists every chat line of the user's log: a
// colleague's lines in a group the user is in as well as the user's own,
// and its count is what it lists.
TEST_F(MouseTest, TheHistoryButtonListsTheOtherMembersGroupLines) {
  StorePerson(std::to_string(kSelfId), "张三", kSelf);
  StorePerson(std::to_string(kPeerId), "李四", kPeer);
  const std::string self = std::to_string(kSelfId);
  const std::string peer = std::to_string(kPeerId);
  // Rows as the chat log writes them (a group row: sender, group number, group kind).
  const std::vector<std::vector<std::string>> rows = {
      {kPeer, peer, kSelf, self, "", "2024-05-01 09:00:00", "私聊", "2", "1"},
      {kSelf, self, "600001", "0", "", "2024-05-01 09:01:00", "我的群消息", "52", "1"},
      {kPeer, peer, "600001", "0", "", "2024-05-01 09:02:00", "同事的群消息", "52", "0"},
  };
  for (const auto& row : rows) {
    std::vector<CString> args;
    for (const std::string& field : row) args.push_back(G(field.c_str()));
    ASSERT_TRUE(Run(g_UserDb, SO_WriteChatMsg, args));
  }
  std::vector<std::string> listed;
  CString heading;
  platform::ui::SetModalHook([&](HWND hwnd) {
    if (auto* history = dynamic_cast<CHollisk*>(CWnd::FromHandle(hwnd))) {
      for (const CHollisk::HistoryRow& row : history->GetRows()) {
        listed.push_back(startup_test::Utf8((row.sender + ": " + row.text).str()));
      }
      heading = history->GetHeading();
    }
    static_cast<CDialog*>(CWnd::FromHandle(hwnd))->EndDialog(IDCANCEL);
  });
  Click(wnd_->GetFunctionButton(3).iconRect.CenterPoint());
  EXPECT_EQ(listed, (std::vector<std::string>{"李四 → 张三: 私聊", "张三 (群消息): 我的群消息",
                                              "李四 (群消息): 同事的群消息"}));
  EXPECT_EQ(startup_test::Utf8(heading.str()), "全部消息记录    共 3 条, 第 1/1 页");
}

// The signature is typed in place: a click on its line shows the edit with
// the text, what the person types is drawn there, Enter commits it and a
// stray Enter afterwards leaves the window where it is.
TEST_F(MouseTest, TheSignatureIsTypedInPlaceAndCommittedWithEnter) {
  using namespace platform::ui;
  // Signed in: the main link is up, and takes the signature to the server.
  VrtClient link;
  ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
  wnd_->SetMainClient(&link);
  wnd_->Invalidate(FALSE);
  wnd_->UpdateWindow();
  const CRect line = wnd_->GetSignatureRect();
  ASSERT_FALSE(line.IsRectEmpty());
  Click(line.CenterPoint());
  CWnd* edit = wnd_->GetDlgItem(MainHeader::kSignatureEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->IsWindowVisible());
  EXPECT_EQ(::GetFocus(), edit->m_hWnd);
  person::Type("今天也要加油");
  platform::gdi::Canvas picture;
  ASSERT_TRUE(platform::gdi::ComposeWindowTree(wnd_->m_hWnd, &picture));
  int dark = 0;
  for (int y = line.top; y < line.bottom; ++y) {
    for (int x = line.left; x < line.right; ++x) {
      const COLORREF c = platform::gdi::ColourFromPixel(picture.At(x, y));
      dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 240 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 30);  // the glyphs typed
  SavePicture(wnd_->m_hWnd, "signature_edit.png");
  person::Press(VK_RETURN);
  EXPECT_FALSE(edit->IsWindowVisible());
  EXPECT_EQ(wnd_->GetOwnSignature(), G("今天也要加油"));
  ASSERT_EQ(::GetFocus(), wnd_->m_hWnd);  // the edit gave it back as it went
  person::Press(VK_RETURN);
  EXPECT_TRUE(wnd_->IsWindowVisible());
  wnd_->SetMainClient(nullptr);
}

// Without a tray the minimise button puts the window on the task bar, not
// out of reach; with one it hides it.
TEST_F(MouseTest, MinimisingKeepsTheWindowReachableWithoutATray) {
  const CRect button = wnd_->GetCaptionButtonRect(ZqBaseDlg::kMinButton);
  ASSERT_FALSE(button.IsRectEmpty());
  platform::ui::SetHeadlessTray(false);
  Click(button.CenterPoint());
  EXPECT_TRUE(wnd_->IsWindowVisible());
  EXPECT_TRUE(wnd_->IsIconic());
  EXPECT_NE(wnd_->GetExStyle() & WS_EX_APPWINDOW, 0u);
  wnd_->ShowWindow(SW_RESTORE);
  platform::ui::SetHeadlessTray(true);
  Click(button.CenterPoint());
  EXPECT_FALSE(wnd_->IsWindowVisible());
}

// The name field "添加分组" opens, in 我的好友 and in 商务伙伴, shows the
// edits' frame on all four sides in the main window, as a person opens it:
// the page's tab, then the right button under the rows.
class BusinessMouseTest : public MouseTest {
 protected:
  void BeforeCreate() override { g_BusinessLevel = 1; }
};

TEST_F(BusinessMouseTest, TheGroupNameFieldShowsItsWholeFrameInTheMainWindow) {
  using namespace platform::ui;
  const PageTabs& pages = wnd_->Pages();
  CUserFriendWnd* friends = wnd_->Panels().FriendList();
  CBusinessFriendWnd* partners = wnd_->Panels().PartnerPanel();
  ASSERT_NE(friends, nullptr);
  ASSERT_NE(partners, nullptr);
  struct Case {
    const char* page_name;
    int page;
    CWnd* rows;
    CEdit* field;
  };
  const Case cases[] = {
      {"我的好友", pages.friends, &friends->GetList(), &friends->GetGroupEdit()},
      {"商务伙伴", pages.partners, &partners->GetList(0), &partners->GetGroupEdit()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_name);
    Click(pages.items[c.page].rect.CenterPoint());
    ASSERT_EQ(pages.current, c.page);
    CRect list;
    c.rows->GetClientRect(&list);
    person::AnswerNextMenu("添加分组");
    person::RightClick(c.rows->m_hWnd, list.Width() / 2, list.bottom - 10);
    ASSERT_TRUE(c.field->IsWindowVisible());
    CRect box;
    c.field->GetWindowRect(&box);
    wnd_->ScreenToClient(&box);
    CRect frame = box;
    frame.InflateRect(1, 1);
    for (CWnd* shown : {static_cast<CWnd*>(wnd_.get()), c.field->GetParent(), static_cast<CWnd*>(c.field)}) shown->UpdateWindow();
    platform::gdi::Canvas picture;
    ASSERT_TRUE(platform::gdi::ComposeWindowTree(wnd_->m_hWnd, &picture));
    const CPoint centre = box.CenterPoint();
    for (const CPoint at : {CPoint(centre.x, frame.top), CPoint(centre.x, frame.bottom - 1),
                            CPoint(frame.left, centre.y), CPoint(frame.right - 1, centre.y)}) {
      EXPECT_EQ(platform::gdi::ColourFromPixel(picture.At(at.x, at.y)), skin::kEditFrame) << at.x << "," << at.y;
    }
    person::Press(VK_ESCAPE);
    EXPECT_FALSE(c.field->IsWindowVisible());
  }
}

// A group the search box finds: stored, and listed in 我的群.
class SearchMouseTest : public MouseTest {
 protected:
  void BeforeCreate() override {
    ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup, {"91", "G1", G("研发组"), "1", kSelf, user_id::UserIdText(kSelfId), ""}));
    auto* group = new GroupItemInfo;
    group->groupId = 91;
    group->groupNumber = "G1";
    group->name = G("研发组");
    g_Groups.push_back(group);
  }
};

// A friend of another company (东方马经理, 马超): the store has his person
// and account rows as the friend list writes them, but no department or
// company row of the organisation.
class ContactDetailsMouseTest : public MouseTest {
 protected:
  static constexpr LONGLONG kMa = 2001;
  void BeforeCreate() override {
    auto* group = new define_by_wmk::UserGroupInfo;
    group->groupId = 3;
    group->name = G("客户");
    g_FriendGroups.push_back(group);
    auto* ma = new FriendInfo;
    ma->personId = kMa;
    ma->name = G("马超");
    ma->remark = G("东方马经理");
    ma->enterpriseNumber = "90001#1000";
    ma->friendGroupId = 3;
    ma->state = 1;
    g_Friends.push_back(ma);
    Exec("INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, YGXB, GZDH, YDDH, DZYJ, YGGXQM) VALUES (2001, '" +
         std::string(G("马超")) + "', '90001#1000', '" + std::string(G("男")) +
         "', '010-5550001', '13900000001', 'ma@east.example', '" + std::string(G("合作愉快")) + "');"
         "INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID) VALUES (2001, '1', '90001#1000', 9001);");
  }
  void TearDown() override {
    MouseTest::TearDown();
    for (auto* g : g_FriendGroups) delete g;
    g_FriendGroups.clear();
  }
  static void Exec(const std::string& sql) {
    ASSERT_EQ(0, g_UserDb.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH)) << sql;
  }
};

// 查看详细信息 on him in 我的好友 shows his phones, e-mail and signature, not
// "没有该人员的资料".
TEST_F(ContactDetailsMouseTest, TheDetailsOfAFriendOfAnotherCompanyShowWhatTheStoreHas) {
  const PageTabs& pages = wnd_->Pages();
  Click(pages.items[pages.friends].rect.CenterPoint());
  ASSERT_EQ(pages.current, pages.friends);
  CUserFriendWnd* friends = wnd_->Panels().FriendList();
  ASSERT_NE(friends, nullptr);
  int index = -1;
  for (int i = 0; i < friends->GetList().GetCount(); ++i) {
    const define_by_wmk::ItemInfo* row = friends->GetList().GetRow(i);
    if (row->parent != nullptr && row->personId == kMa) index = i;
  }
  ASSERT_GE(index, 0);
  CRect row;
  friends->GetList().GetItemRect(index, &row);
  bool opened = false;
  bool hasCard = false;
  std::map<std::string, std::string> lines;
  std::string signature;
  platform::ui::SetModalHook([&](HWND hwnd) {
    if (auto* details = dynamic_cast<CBrimsolWnd*>(CWnd::FromHandle(hwnd))) {
      opened = true;
      hasCard = details->HasCard();
      for (const auto& [label, value] : details->GetLines()) {
        lines[startup_test::Utf8(label.str())] = startup_test::Utf8(value.str());
      }
      CString text;
      details->GetSignatureEdit().GetWindowText(text);
      signature = startup_test::Utf8(text.str());
    }
    static_cast<CDialog*>(CWnd::FromHandle(hwnd))->EndDialog(IDCANCEL);
  });
  platform::ui::person::AnswerNextMenu("查看详细信息");
  platform::ui::person::RightClick(friends->GetList().m_hWnd, row.left + 60, row.top + 5);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(hasCard);
  EXPECT_EQ(lines["姓名"], "马超  先生");
  EXPECT_EQ(lines["办公电话"], "010-5550001");
  EXPECT_EQ(lines["手机"], "13900000001");
  EXPECT_EQ(lines["邮箱"], "ma@east.example");
  EXPECT_EQ(signature, "合作愉快");
}

// A result taken from the search box's drop-down shows its page, and the
// tab strip lights that page's tab and no other, though the pointer went
// from the last tab clicked straight into the box.
TEST_F(SearchMouseTest, ATakenSearchResultLightsOnlyTheTabOfItsPage) {
  using namespace platform::ui;
  const PageTabs& pages = wnd_->Pages();
  Click(pages.items[pages.recent].rect.CenterPoint());
  ASSERT_EQ(pages.current, pages.recent);
  wnd_->UpdateWindow();  // on the screen; from here on only what changes is painted
  ShowSearchBar* bar = wnd_->GetSearchBar();
  ASSERT_NE(bar, nullptr);
  person::Click(bar->m_hWnd, 40, 8);
  person::Type("研发");
  ShowSearchDlg* results = wnd_->GetSearchDlg();
  ASSERT_NE(results, nullptr);
  ASSERT_TRUE(results->IsShown());
  ASSERT_EQ(results->GetRows().size(), 1u);
  person::Click(results->m_hWnd, 40, 1 + ShowSearchDlg::kRowHeight / 2);
  EXPECT_FALSE(results->IsShown());
  ASSERT_EQ(pages.current, pages.groups);

  wnd_->UpdateWindow();
  platform::gdi::Canvas picture;
  ASSERT_TRUE(platform::gdi::ComposeWindowTree(wnd_->m_hWnd, &picture));
  for (int i = 0; i < pages.Count(); ++i) {
    const CRect& tab = pages.items[i].rect;
    const COLORREF shown = platform::gdi::ColourFromPixel(picture.At(tab.left + 4, tab.top + 4));
    EXPECT_EQ(shown, i == pages.current ? skin::kCurrentTab : skin::kTab) << i;
  }
  SavePicture(wnd_->m_hWnd, "search_result_page.png");
}

// A double click on a result opens its chat, as a double click on its row
// does, and nothing else: the second click does not reach the tab strip
// that lies under the list the first click closed.
TEST_F(SearchMouseTest, ADoubleClickOnAResultOpensItsChatAndNothingElse) {
  using namespace platform::ui;
  const PageTabs& pages = wnd_->Pages();
  Click(pages.items[pages.recent].rect.CenterPoint());
  ASSERT_EQ(pages.current, pages.recent);
  ShowSearchBar* bar = wnd_->GetSearchBar();
  ASSERT_NE(bar, nullptr);
  person::Click(bar->m_hWnd, 40, 8);
  person::Type("研发");
  ShowSearchDlg* results = wnd_->GetSearchDlg();
  ASSERT_NE(results, nullptr);
  ASSERT_TRUE(results->IsShown());
  ASSERT_EQ(results->GetRows().size(), 1u);
  person::DoubleClick(results->m_hWnd, 40, 1 + ShowSearchDlg::kRowHeight / 2);
  EXPECT_FALSE(results->IsShown());
  EXPECT_EQ(pages.current, pages.groups);
  bool opened = false;
  for (const auto& [key, window] : g_ChatWindowMap.Windows()) opened = opened || key.Find("G1") == 0;
  EXPECT_TRUE(opened);
  // The pointer is free again: a click on a tab shows its page.
  ::SetForegroundWindow(wnd_->m_hWnd);
  Click(pages.items[pages.recent].rect.CenterPoint());
  EXPECT_EQ(pages.current, pages.recent);
}

// More results than the drop-down shows: eight persons (研发一部's 研发员1..8)
// and eight groups (研发组1..8) found by "研发", sixteen rows of which about
// eleven fit under the search box.
class ManySearchResultsMouseTest : public MouseTest {
 protected:
  static constexpr int kGroups = 8;
  void BeforeCreate() override {
    std::string sql = "INSERT INTO DWJBXXB (BOSSID, BOSSH, DWMC) VALUES (7, 'B7', '" + std::string(G("华信科技")) +
                      "'); INSERT INTO BMBMB (BMID, BOSSID, BMMC, QYZT, FJDID) VALUES (70, 7, '" +
                      std::string(G("研发一部")) + "', 0, -1);";
    for (int i = 1; i <= 8; ++i) {
      const std::string id = std::to_string(700 + i);
      sql += "INSERT INTO YGJBXX (ID, YGXM, SSBOSSh, SOCKETID) VALUES (" + id + ", '" + std::string(G("研发员")) +
             std::to_string(i) + "', 'B7', 0); INSERT INTO YGDLZHB (YGID, YGZH, SSBOSSH, BMID) VALUES (" + id +
             ", 'e" + id + "', 'B7', 70);";
    }
    ASSERT_EQ(0, g_UserDb.GetSqliteDb().ExeSql(sql, EXE_SQL_WAY_BATCH));
    for (int i = 1; i <= kGroups; ++i) {
      const CString number = CString("G") + std::to_string(i).c_str();
      const CString name = G("研发组") + CString(std::to_string(i).c_str());
      ASSERT_TRUE(Run(g_UserDb, SO_AddAGroup,
                      {std::to_string(90 + i).c_str(), number, name, "1", kSelf, user_id::UserIdText(kSelfId), ""}));
      auto* group = new GroupItemInfo;
      group->groupId = 90 + i;
      group->groupNumber = number;
      group->name = name;
      g_Groups.push_back(group);
    }
  }

  // The person types the keyword into the search box; the drop-down shown.
  ShowSearchDlg* Search() {
    ShowSearchBar* bar = wnd_->GetSearchBar();
    if (bar == nullptr) return nullptr;
    bar->HideEdt();  // the keyword of a search before is gone
    platform::ui::person::Click(bar->m_hWnd, 40, 8);
    platform::ui::person::Type("研发");
    ShowSearchDlg* results = wnd_->GetSearchDlg();
    return results != nullptr && results->IsShown() ? results : nullptr;
  }

  // Whether row `row` of the drop-down shows whole.
  static bool Shown(ShowSearchDlg& results, int row) {
    CRect client;
    results.GetClientRect(&client);
    const CRect place = results.RowRect(row);
    return !place.IsRectEmpty() && place.top >= client.top && place.bottom <= client.bottom;
  }

  // The group the groups page shows selected.
  CString SelectedGroup() {
    GroupList& list = wnd_->Panels().GroupPanel()->GetList();
    const GroupItemInfo* group = list.GetGroup(list.GetSelIndex());
    return group != nullptr ? group->groupNumber : CString();
  }
};

// The last of the rows, out of sight at first, is reached with the wheel
// and taken with a click, or reached with the down key (the selection kept
// in sight) and taken with Enter: the groups page shows it selected.
TEST_F(ManySearchResultsMouseTest, TheLastResultIsReachedWithTheWheelOrTheKeysAndTaken) {
  using namespace platform::ui;
  const PageTabs& pages = wnd_->Pages();
  for (const bool byKeys : {false, true}) {
    SCOPED_TRACE(byKeys ? "keys" : "wheel");
    Click(pages.items[pages.recent].rect.CenterPoint());
    ShowSearchDlg* results = Search();
    ASSERT_NE(results, nullptr);
    const int last = static_cast<int>(results->GetRows().size()) - 1;
    ASSERT_EQ(last + 1, 8 + kGroups);
    const CString wanted = results->GetRows().back().target.key;
    ASSERT_EQ(results->GetRows().back().target.kind, 2);
    // A new search shows its rows from the first.
    EXPECT_TRUE(Shown(*results, 0));
    EXPECT_FALSE(Shown(*results, last));
    if (byKeys) {
      results->setListFocus();  // as the owner gives it the keyboard
      for (int i = 0; i < last; ++i) person::Press(VK_DOWN);
      ASSERT_EQ(results->GetSelection(), last);
      ASSERT_TRUE(Shown(*results, last));
      SavePicture(results->m_hWnd, "tavisk_search_results_scrolled.png");
      person::Press(VK_RETURN);
    } else {
      person::Wheel(results->m_hWnd, 40, 100, -3);
      ASSERT_TRUE(Shown(*results, last));
      EXPECT_FALSE(Shown(*results, 0));
      const CPoint at = results->RowRect(last).CenterPoint();
      person::Click(results->m_hWnd, at.x, at.y);
    }
    EXPECT_FALSE(results->IsShown());
    EXPECT_EQ(pages.current, pages.groups);
    EXPECT_EQ(SelectedGroup(), wanted);
  }
}

// The tray's flash asks for attention on the window too while another
// window is in front, and stops with the flash.
TEST_F(MouseTest, TheFlashSetsTheUrgencyUntilItStops) {
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  platform::ui::person::Click(other.m_hWnd, 10, 10);
  ASSERT_EQ(::GetForegroundWindow(), other.m_hWnd);
  wnd_->OnTimer(TrayIcon::kFlashTimer);
  EXPECT_TRUE(::IsWindowFlashing(wnd_->m_hWnd));
  wnd_->StopTrayFlash();
  EXPECT_FALSE(::IsWindowFlashing(wnd_->m_hWnd));
  other.DestroyWindow();
}

}  // namespace
