// The chat windows and their broker, headless: what a window shows of what
// the main window hands it, and what it hands the main window when a person
// types and sends.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/ui/person.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/media_surface.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "protocol/wire_text.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Estrivel/show_estrivel.h"
#include "outside/Estrivel/tests/chat_view_reading.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "outside/Hollisk/hollisk.h"
#include "platform/fs/fs.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/image_files.h"
#include "platform/gdi/window_canvas.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"

namespace {

using define_by_wmk::ChatMsg;
namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
const char kPersonKey[] = "8002#9000?18";
const char kGroupKey[] = "3021?1";

void PumpMessages() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!::AfxPreTranslateMessage(&msg)) ::DispatchMessage(&msg);
  }
}

CHARFORMATA Font(const char* face, LONG twips, COLORREF colour, DWORD effects) {
  CHARFORMATA font;
  std::memset(&font, 0, sizeof font);
  font.cbSize = sizeof font;
  font.dwMask = 0xE800000F;
  font.dwEffects = effects;
  font.yHeight = twips;
  font.crTextColor = colour;
  font.bCharSet = 134;
  std::strncpy(font.szFaceName, face, sizeof font.szFaceName - 1);
  return font;
}

// "%Y-%m-%d %H:%M:%S": digits with '-', ' ' and ':' in their places.
bool IsChatTime(const std::string& time) {
  const std::string form = "dddd-dd-dd dd:dd:dd";
  if (time.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != form[i]) return false;
  }
  return true;
}

ChatMsg Msg(const char* account, const char* id, const char* time, const char* text, const char* kind = "2") {
  ChatMsg msg;
  msg.senderAccount = account;
  msg.senderId = id;
  msg.time = time;
  msg.message = text;
  msg.kind = kind;
  msg.font = Font(GBK("黑体"), 200, RGB(200, 30, 30), 0x1);
  return msg;
}

// The main window as far as a chat window sees it: it records what the
// window sends and answers as the real one does (the person text's sender
// fields are overwritten by the peer's, the picture list by the copies).
class OwnerWindow : public CWnd {
 public:
  struct Sent {
    UINT message;
    ChatMsg msg;
    CString key;
  };

  OwnerWindow() {
    for (UINT text : {WM_SEND_CHAT_TEXT, WM_SEND_GROUP_TEXT}) {
      OnMessage(text, [this, text](WPARAM wParam, LPARAM lParam) {
        auto* msg = reinterpret_cast<ChatMsg*>(wParam);
        auto* key = reinterpret_cast<CString*>(lParam);
        sent.push_back({text, *msg, *key});
        msg->senderAccount = "changed";
        return answer;
      });
    }
    for (UINT pictures : {WM_SEND_CHAT_IMAGE, WM_SEND_GROUP_IMAGE}) {
      OnMessage(pictures, [this, pictures](WPARAM wParam, LPARAM lParam) {
        auto* files = reinterpret_cast<std::vector<CString>*>(wParam);
        auto* names = reinterpret_cast<std::vector<CString>*>(lParam);
        pictureMessage = pictures;
        pictureFiles = *files;
        pictureNames = *names;
        // The main window hands back the copies it kept (by default each
        // picture where it lies).
        *files = copies.has_value() ? *copies : std::vector<CString>(files->begin() + 1, files->end());
        copies.reset();
        return LRESULT{0};
      });
    }
    OnMessage(WM_SEND_2431, [this](WPARAM wParam, LPARAM lParam) {
      typing.push_back({*reinterpret_cast<CString*>(wParam), lParam});
      return LRESULT{0};
    });
    OnMessage(WM_CHAT_WINDOW_CLOSED, [this](WPARAM wParam, LPARAM) {
      closed.push_back(*reinterpret_cast<CString*>(wParam));
      media.push_back({WM_CHAT_WINDOW_CLOSED, ""});
      return LRESULT{0};
    });
    // What the call tools send; the heap texts are the receiver's.
    for (UINT start : {WM_TWO_VOICE_START, WM_TWO_VIDEO_START, WM_TWO_VOICE_ACCEPT, WM_TWO_VIDEO_ACCEPT}) {
      OnMessage(start, [this, start](WPARAM, LPARAM lParam) {
        media.push_back({start, reinterpret_cast<const char*>(lParam)});
        return mediaAnswer;
      });
    }
    for (UINT handed : {WM_TWO_MEDIA_REQUEST, WM_TWO_MEDIA_ANSWER}) {
      OnMessage(handed, [this, handed](WPARAM wParam, LPARAM) {
        const std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        media.push_back({handed, text->str()});
        return LRESULT{0};
      });
    }
    OnMessage(WM_PTP_CLEAR, [this](WPARAM wParam, LPARAM) {
      media.push_back({WM_PTP_CLEAR, reinterpret_cast<const CString*>(wParam)->str()});
      return LRESULT{1};
    });
    OnMessage(WM_SEND_2319, [this](WPARAM wParam, LPARAM lParam) {
      media.push_back({WM_SEND_2319, reinterpret_cast<const CString*>(wParam)->str() + " " + std::to_string(lParam)});
      return LRESULT{0};
    });
  }
  LRESULT mediaAnswer = 1;
  std::vector<std::pair<UINT, std::string>> media;

  LRESULT answer = 0;
  std::vector<Sent> sent;
  std::vector<std::pair<CString, LPARAM>> typing;
  std::vector<CString> closed;
  UINT pictureMessage = 0;
  std::vector<CString> pictureFiles;
  std::vector<CString> pictureNames;
  std::optional<std::vector<CString>> copies;  // what the next picture message hands back
};

class EstrivelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetDisplaySize(kScreenWidth, kScreenHeight);
    folder_ = fs::path(::testing::TempDir()) / ("estrivel_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    platform::settings::SetValue("program_folder", folder_.string() + "/");
    ASSERT_TRUE(owner_.CreateEx(0, "", "main", WS_POPUP, 0, 0, 300, 600, nullptr, 0));
    ShowEstrivel().SetEstrivelTopLeftToZero();
    ShowEstrivel().SetTipWay(1);
    self_.userId = 17;
    self_.name = GBK("张三");
    self_.account = "8001#9000";
    self_.employeeNumber = "zs.01";
    self_.signInPassword = "secret";
  }
  void TearDown() override {
    for (BaseEstrivel* window : ShowEstrivel::OpenWindows()) window->DestroyWindow();
    platform::ui::SetMessageBoxAnswerer(nullptr);
    owner_.DestroyWindow();
    platform::settings::ClearOverrides();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  BaseEstrivel* Open(const char* key, ShowEstrivel::EstrivelType type, bool sendFlag = true) {
    return ShowEstrivel().ShowWnd(key, nullptr, sendFlag, &owner_, type);
  }

  static void Init(BaseEstrivel* window, LPARAM selector, WPARAM value) {
    window->SendMessage(WM_CHAT_WINDOW_INIT, value, selector);
  }

  // The initial data of a person window, in the order the main window sends
  // it, from values that go away once each message has returned.
  void InitPerson(BaseEstrivel* window) {
    auto text = [&](LPARAM selector, const char* value) {
      auto held = std::make_unique<CString>(value);
      Init(window, selector, reinterpret_cast<WPARAM>(held.get()));
    };
    text(kInitLogo, "logo-18");
    text(kInitTitle, GBK("李四(lisi)"));
    Init(window, kInitPsTfn, 5);
    Init(window, kInitPsTofs, 20480);
    Init(window, kInitSelfInfo, reinterpret_cast<WPARAM>(&self_));
    text(kInitName, GBK("李四"));
    text(kInitPhone, "010-6688");
    text(kInitMobile, "13900000018");
    text(kInitEmail, "lisi@example.com");
    Init(window, kInitState, define_by_wmk::kStatusOnline);
    text(kInitSignature, GBK("今天也要加油"));
    int number = 1;
    Init(window, kInitNumber, reinterpret_cast<WPARAM>(&number));
    text(kInitCompany, GBK("星河科技"));
    text(kInitDepartment, GBK("研发部"));
    text(kInitDuty, GBK("工程师"));
    CHARFORMATA font = Font(GBK("宋体"), 200, RGB(0, 90, 160), 0);
    Init(window, kInitChatFont, reinterpret_cast<WPARAM>(&font));
    std::memset(&font, 0, sizeof font);
    int cut = 2;
    Init(window, kInitCutType, reinterpret_cast<WPARAM>(&cut));
  }

  // The members of group 3021 as the store lists them.
  static std::vector<std::vector<CString>> Members() {
    return {{"0", GBK("王五"), GBK("男"), "ww", GBK("星河科技"), "19", "8003#9000", "1", "", "7"},
            {"1", GBK("张三"), GBK("男"), "zs.01", GBK("星河科技"), "17", "8001#9000", "1", "", "8"},
            {"2", GBK("赵六"), GBK("女"), "zl", GBK("星河科技"), "20", "8004#9000", "3", "", "9"},
            {"2", GBK("孙七"), GBK("男"), "sq", GBK("星河科技"), "21", "8005#9000", "0", "", "-2"},
            {"2", GBK("周八"), GBK("男"), "zb", GBK("星河科技"), "22", "8006#9000", "5", "", "10"}};
  }

  BaseEstrivel* OpenGroup() {
    BaseEstrivel* window = Open(kGroupKey, ShowEstrivel::kGroupChat);
    auto rows = Members();
    window->SendMessage(WM_CHAT_GROUP_MEMBERS, reinterpret_cast<WPARAM>(&rows), 0);
    CString title = GBK("研发部(3021)");
    Init(window, kInitTitle, reinterpret_cast<WPARAM>(&title));
    Init(window, kInitSelfInfo, reinterpret_cast<WPARAM>(&self_));
    Init(window, kInitFriends, reinterpret_cast<WPARAM>(&self_));
    return window;
  }

  static void Type(BaseEstrivel* window, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
      window->GetInput().SendMessage(WM_CHAR, static_cast<unsigned char>(*p), 0);
    }
  }

  static void ClickSend(BaseEstrivel* window) {
    CRect button;
    window->GetSendButton().GetClientRect(&button);
    platform::ui::InjectClick(window->GetSendButton().m_hWnd, button.Width() / 2, button.Height() / 2);
  }

  // A small picture file in the user's MessageImage folder.
  std::string WritePicture(const char* name) {
    const fs::path pictures = folder_ / "8001#9000~zs-01" / "MessageImage";
    fs::create_directories(pictures);
    platform::gdi::Canvas canvas(160, 100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int dx = x - 80, dy = y - 50;
        const bool sun = dx * dx + dy * dy < 28 * 28;
        canvas.Put(x, y, sun ? 0xFFF5B700u : 0xFF000000u | static_cast<unsigned>((90 + y) << 8) | (200 - y / 2));
      }
    }
    const std::string path = (pictures / name).string();
    EXPECT_TRUE(platform::gdi::SaveCanvasPng(canvas, path));
    return path;
  }

  static void SavePicture(BaseEstrivel* window, const std::string& name) {
    fs::create_directories(TARNEX_ARTEFACT_DIR);
    const std::string path = std::string(TARNEX_ARTEFACT_DIR) + "/" + name + ".png";
    ASSERT_TRUE(platform::gdi::SaveWindowTreePng(window->GetSafeHwnd(), path));
    std::printf("chat window picture: %s\n", path.c_str());
  }

  fs::path folder_;
  OwnerWindow owner_;
  define_by_wmk::UserSelfInfo self_;
};

// ---- the broker ----------------------------------------------------------------

TEST_F(EstrivelTest, BrokerCascadesNewWindowsAndStartsOverAfterAReset) {
  std::vector<BaseEstrivel*> windows;
  for (const char* key : {"a?1", "b?2", "c?3"}) windows.push_back(Open(key, ShowEstrivel::kPersonChat));
  for (size_t i = 0; i < windows.size(); ++i) {
    ASSERT_NE(windows[i], nullptr);
    EXPECT_TRUE(windows[i]->IsWindowVisible());
    CRect rect;
    windows[i]->GetWindowRect(&rect);
    const int offset = static_cast<int>(i) * ShowEstrivel::kCascadeStep;
    EXPECT_EQ(rect, CRect(CPoint(ShowEstrivel::kFirstLeft + offset, ShowEstrivel::kFirstTop + offset),
                          CSize(BaseEstrivel::kWidth, BaseEstrivel::kHeight)));
  }
  EXPECT_EQ(ShowEstrivel::OpenWindows(), windows);

  ShowEstrivel().SetEstrivelTopLeftToZero();
  EXPECT_EQ(ShowEstrivel::NextPosition(), CPoint(ShowEstrivel::kFirstLeft, ShowEstrivel::kFirstTop));
  EXPECT_EQ(ShowEstrivel().ShowWnd("d?4", nullptr, true, &owner_, static_cast<ShowEstrivel::EstrivelType>(7)),
            nullptr);

  // Busy kinds: per window, the first of file, topic, media.
  windows[1]->SetTaskKinds(ShowEstrivel::kTaskMedia | ShowEstrivel::kTaskTopic);
  EXPECT_EQ(ShowEstrivel().JudgeHasTasks(windows[1]), ShowEstrivel::kTaskTopic);
  EXPECT_EQ(ShowEstrivel().JudgeHasTasks(windows[0]), 0);
  EXPECT_EQ(ShowEstrivel().JudgeHasTasks(&owner_), 0);
  EXPECT_EQ(ShowEstrivel().JudgeHasTasks(), ShowEstrivel::kTaskTopic);
}

TEST_F(EstrivelTest, ClosingReportsTheKeyOnceAndAsksFirstWhileBusy) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  HWND hwnd = window->GetSafeHwnd();
  window->SetTaskKinds(ShowEstrivel::kTaskFileTransfer);
  std::vector<std::string> asked;
  int answer = IDCANCEL;
  platform::ui::SetMessageBoxAnswerer([&](const platform::ui::MessageBoxRequest& request) {
    asked.push_back(request.text);
    return answer;
  });

  window->GetCloseButton().SendMessage(BM_CLICK);
  ASSERT_EQ(asked, std::vector<std::string>{GBK("正在传输文件, 是否关闭窗口?")});
  EXPECT_TRUE(::IsWindow(hwnd));  // cancelled
  EXPECT_TRUE(owner_.closed.empty());

  // With the tip way 0 (the main window's exit) WM_CLOSE closes without asking.
  ShowEstrivel().SetTipWay(0);
  ::SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(owner_.closed, std::vector<CString>{kPersonKey});
  EXPECT_TRUE(ShowEstrivel::OpenWindows().empty());
}

// ---- a person window -----------------------------------------------------------------

TEST_F(EstrivelTest, PersonWindowShowsItsInitialDataAndTheMessagesItIsHanded) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  CString caption;
  window->GetWindowText(caption);
  EXPECT_EQ(caption, CString(GBK("李四(lisi)")));
  const ChatInitData& init = window->GetInitData();
  EXPECT_EQ(init.name, CString(GBK("李四")));
  EXPECT_EQ(init.mobile, CString("13900000018"));
  EXPECT_EQ(init.duty, CString(GBK("工程师")));
  EXPECT_EQ(init.number, 1);
  EXPECT_EQ(init.psTofs, 20480);
  EXPECT_EQ(init.cutType, 2);
  EXPECT_EQ(init.selfAccount, CString("8001#9000"));
  EXPECT_EQ(window->GetChatFont().crTextColor, RGB(0, 90, 160));  // copied before the caller cleared it
  // The receive thread reads it by the window's handle.
  CHARFORMATA seen{};
  bool found = false;
  std::thread reader([&] { found = ShowEstrivel::GetChatFont(window->GetSafeHwnd(), &seen); });
  reader.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(seen.crTextColor, RGB(0, 90, 160));
  EXPECT_FALSE(ShowEstrivel::GetChatFont(owner_.GetSafeHwnd(), &seen));
  EXPECT_EQ(window->GetPictureFolder(),
            CString(platform::fs::ProgramFolder()) + "8001#9000~zs-01\\MessageImage");

  ChatMsg first = Msg("8002#9000", "18", "2024-05-01 09:30:00", GBK("下午三点开会"));
  CString sender = kPersonKey;
  window->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&sender), reinterpret_cast<LPARAM>(&first));
  ChatMsg unset = Msg("8002#9000", "18", "2024-05-01 09:31:00", GBK("记得带电脑"));
  unset.font.dwEffects = 0xFFFFFFFF;  // no font of its own
  std::list<std::unique_ptr<ChatMsg>> queued;
  queued.push_back(std::make_unique<ChatMsg>(unset));
  queued.push_back(std::make_unique<ChatMsg>(Msg("8001#9000", "17", "2024-05-01 09:32:00", GBK("好的"))));
  window->SendMessage(WM_CHAT_WINDOW_SHOW_MSGS, reinterpret_cast<WPARAM>(&queued), 1);

  const auto& items = window->GetShownItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].sender, CString(GBK("李四")));
  EXPECT_EQ(items[0].time, CString("2024-05-01 09:30:00"));
  EXPECT_EQ(items[0].shownText, CString(GBK("下午三点开会")));
  EXPECT_FALSE(items[0].own);
  EXPECT_EQ(std::memcmp(&items[0].font, &first.font, sizeof first.font), 0);
  EXPECT_EQ(items[1].font.crTextColor, RGB(0, 90, 160));  // the window's own font stands in
  EXPECT_EQ(items[2].sender, CString(GBK("张三")));
  EXPECT_TRUE(items[2].own);

  // A state change arrives posted.
  EXPECT_EQ(window->GetPeerState(), define_by_wmk::kStatusOnline);
  ::PostMessage(window->GetSafeHwnd(), WM_CONTACT_STATE, define_by_wmk::kStatusBusy, 0);
  PumpMessages();
  EXPECT_EQ(window->GetPeerState(), define_by_wmk::kStatusBusy);
  EXPECT_EQ(BaseEstrivel::StateText(window->GetPeerState()), CString(GBK("忙碌")));
  ::PostMessage(window->GetSafeHwnd(), WM_CONTACT_STATE, 7, 0);  // account enabled again
  PumpMessages();
  EXPECT_EQ(window->GetPeerState(), define_by_wmk::kStatusOffline);
}

TEST_F(EstrivelTest, TypedTextGoesToTheMainWindowAsTheChatMessageItSends) {
  struct Case {
    const char* name;
    ShowEstrivel::EstrivelType type;
    const char* key;
    UINT message;
    const char* kind;
    const char* sentText;  // the message text the main window gets
    const char* sendKey;
    LPARAM typing;         // lParam of WM_SEND_2431, 0 for none
  };
  const Case cases[] = {
      {"person", ShowEstrivel::kPersonChat, kPersonKey, WM_SEND_CHAT_TEXT, "2", GBK("你好 world"), kPersonKey,
       kChatPersonText},
      {"group", ShowEstrivel::kGroupChat, kGroupKey, WM_SEND_GROUP_TEXT, "52", GBK("你好 world"), kGroupKey,
       kChatGroupText},
      {"trade", ShowEstrivel::kGeneralChat, "8009#9000?2", WM_SEND_CHAT_TEXT, "68", GBK("2你好 world"),
       "8009#9000?31", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.sent.clear();
    owner_.typing.clear();
    BaseEstrivel* window = Open(c.key, c.type);
    InitPerson(window);
    if (c.type == ShowEstrivel::kGeneralChat) {
      Init(window, kInitNumberValue, 2);
      CString deal = "8009#9000?31";
      window->SendMessage(WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&deal), 0);
    }
    Type(window, GBK("你好 world"));
    if (c.typing != 0) {
      ASSERT_EQ(owner_.typing.size(), 1u);  // once per message, not per key
      EXPECT_EQ(owner_.typing[0].first, CString(c.sendKey));
      EXPECT_EQ(owner_.typing[0].second, c.typing);
    } else {
      EXPECT_TRUE(owner_.typing.empty());
    }
    ClickSend(window);

    ASSERT_EQ(owner_.sent.size(), 1u);
    const OwnerWindow::Sent& sent = owner_.sent[0];
    EXPECT_EQ(sent.message, c.message);
    EXPECT_EQ(sent.key, CString(c.sendKey));
    EXPECT_EQ(sent.msg.kind, CString(c.kind));
    EXPECT_EQ(sent.msg.message, CString(c.sentText));
    EXPECT_EQ(sent.msg.senderAccount, CString("8001#9000"));
    EXPECT_EQ(sent.msg.senderId, CString("17"));
    EXPECT_TRUE(IsChatTime(sent.msg.time.str())) << sent.msg.time.str();
    const CHARFORMATA font = window->GetChatFont();
    EXPECT_EQ(std::memcmp(&sent.msg.font, &font, sizeof font), 0);
    EXPECT_EQ(sent.msg.extra, nullptr);

    // Shown as the user's own, with the text as typed; the field is empty.
    ASSERT_FALSE(window->GetShownItems().empty());
    const ChatItem& shown = window->GetShownItems().back();
    EXPECT_TRUE(shown.own);
    EXPECT_EQ(shown.sender, CString(GBK("张三")));
    EXPECT_EQ(shown.shownText, CString(GBK("你好 world")));
    EXPECT_EQ(window->GetInput().GetWindowTextLength(), 0);
    window->DestroyWindow();
  }
}

// A trade window's key names a company, or a name, and no person: before
// it is given its peer, what is typed goes nowhere. The window says so,
// sends nothing (neither a text nor a picture) and keeps the text; given
// the peer, it sends to him and names him.
TEST_F(EstrivelTest, ATradeWindowWithoutItsPeerSendsNothing) {
  BaseEstrivel* window = Open("8009#9000?0", ShowEstrivel::kGeneralChat);
  InitPerson(window);
  owner_.sent.clear();
  Type(window, GBK("报价单"));
  ClickSend(window);
  EXPECT_TRUE(owner_.sent.empty());
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(window->GetShownItems().back().kind, ChatItem::kNote);
  EXPECT_EQ(window->GetShownItems().back().shownText, CString(GBK("消息发送失败: 没有洽谈对象")));
  CString kept;
  window->GetInput().GetWindowText(kept);
  EXPECT_EQ(kept, CString(GBK("报价单")));
  EXPECT_FALSE(window->SendPictures({CString("/nonexistent/a.png")}));
  EXPECT_TRUE(owner_.sent.empty());
  EXPECT_EQ(window->GetCardRows().back().second, CString());

  CString deal = "8009#9000?31";
  window->SendMessage(WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&deal), 0);
  ClickSend(window);
  ASSERT_EQ(owner_.sent.size(), 1u);
  EXPECT_EQ(owner_.sent[0].key, deal);
  EXPECT_EQ(window->GetInput().GetWindowTextLength(), 0);
  // The store holds no name for him: the card names his account.
  EXPECT_EQ(window->GetCardRows().back().second, CString("8009#9000"));
  window->DestroyWindow();
}

// Typed sequences that the wire or the chat text's markup gives meaning to
// leave the window in their carried form, which holds no mark and no tag,
// and show as typed in the sender's own history and in the receiver's.
TEST_F(EstrivelTest, TypedMarksAndTagsTravelCarriedAndShowAsTyped) {
  using namespace platform::ui;
  const std::vector<std::string> typed = {
      "a μ? b",       "李μ￡1",     "rowμ¤row",     "look <IMG>pic-d68088c4b9c1b383.png</IMG> end",
      "<img>x</img>", "</IMG>",     "t <T> t",      "O'Brien",
      "μ　? kept",    "1 < 2 <　x", "μ? Ret2=1002μ￡",
  };
  struct Window {
    const char* name;
    ShowEstrivel::EstrivelType type;
    const char* key;
    const char* lead;  // what leads the sent text (the trade number)
  };
  for (const Window w : {Window{"person", ShowEstrivel::kPersonChat, kPersonKey, ""},
                         Window{"group", ShowEstrivel::kGroupChat, kGroupKey, ""},
                         Window{"trade", ShowEstrivel::kGeneralChat, "8009#9000?2", "2"}}) {
    BaseEstrivel* window = Open(w.key, w.type);
    InitPerson(window);
    if (w.type == ShowEstrivel::kGeneralChat) {
      Init(window, kInitNumberValue, 2);
      CString deal = "8009#9000?31";
      window->SendMessage(WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&deal), 0);
    }
    CRect field;
    window->GetInput().GetClientRect(&field);
    for (const std::string& text : typed) {
      SCOPED_TRACE(std::string(w.name) + ": " + text);
      const CString gbk(platform::text::Utf8ToGbk(text));
      owner_.sent.clear();
      person::Click(window->GetInput().m_hWnd, 10, field.Height() / 2);
      person::Type(text);
      ClickSend(window);
      ASSERT_EQ(owner_.sent.size(), 1u);
      const CString sent = owner_.sent[0].msg.message;
      EXPECT_EQ(sent, CString(w.lead) + wire_text::Carry(gbk));
      EXPECT_TRUE(wire_text::FindWireMark(sent).IsEmpty());
      EXPECT_EQ(sent.Find("<IMG>"), -1);
      // The sender's own line, then the same text as the peer's window gets it.
      ChatMsg incoming = Msg("8002#9000", "18", "2024-05-01 09:30:00", sent.Mid(CString(w.lead).GetLength()));
      CString sender = w.key;
      window->SendMessage(WM_CHAT_MSG_ARRIVED, reinterpret_cast<WPARAM>(&sender),
                          reinterpret_cast<LPARAM>(&incoming));
      const auto& items = window->GetShownItems();
      ASSERT_GE(items.size(), 2u);
      for (const ChatItem* item : {&items[items.size() - 2], &items.back()}) {
        EXPECT_EQ(item->shownText, gbk);
        EXPECT_TRUE(item->pictures.empty());
      }
    }
    window->DestroyWindow();
  }
}

TEST_F(EstrivelTest, TheSendKeySendsAndTheOtherStartsALineAndARefusedTextStays) {
  using namespace platform::ui;
  struct Case {
    bool sendFlag;  // Enter sends; else Ctrl+Enter (the default)
  };
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.sendFlag);
    owner_.sent.clear();
    BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat, c.sendFlag);
    InitPerson(window);
    CRect field;
    window->GetInput().GetClientRect(&field);
    person::Click(window->GetInput().m_hWnd, 10, field.Height() / 2);
    person::Type("one");
    person::Press(VK_RETURN, c.sendFlag ? MOD_CONTROL : 0u);  // the key that does not send
    EXPECT_TRUE(owner_.sent.empty());
    person::Type("two");
    person::Press(VK_RETURN, c.sendFlag ? 0u : MOD_CONTROL);
    ASSERT_EQ(owner_.sent.size(), 1u);
    EXPECT_EQ(owner_.sent.back().msg.message, CString("one\r\ntwo"));
    EXPECT_TRUE(window->IsWindowVisible());  // Enter never ends the window
    EXPECT_EQ(window->GetInput().GetWindowTextLength(), 0);
    window->DestroyWindow();
  }

  // Without a link the main window refuses (-1): the text stays, a note says so.
  owner_.answer = -1;
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  Type(window, "lost");
  EXPECT_FALSE(window->SendTypedText());
  CString left;
  window->GetInput().GetWindowText(left);
  EXPECT_EQ(left, CString("lost"));
  ASSERT_EQ(window->GetShownItems().size(), 1u);
  EXPECT_EQ(window->GetShownItems()[0].kind, ChatItem::kNote);
  // Blank input sends nothing.
  window->GetInput().SetWindowText("   ");
  const size_t before = owner_.sent.size();
  EXPECT_FALSE(window->SendTypedText());
  EXPECT_EQ(owner_.sent.size(), before);
}

// ---- a group window -----------------------------------------------------------------------

TEST_F(EstrivelTest, GroupWindowKeepsItsMembersAndTheirStates) {
  BaseEstrivel* window = OpenGroup();
  const auto& members = window->GetMembers();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].name, CString(GBK("王五")));
  EXPECT_EQ(members[3].state, define_by_wmk::kStateStopped);  // socket id -2
  EXPECT_EQ(window->GetOnlineMembers(), 3);

  CString key = "8006#9000?22";
  window->SendMessage(WM_GROUP_MEMBER_STATE, define_by_wmk::kStatusOnline, reinterpret_cast<LPARAM>(&key));
  EXPECT_EQ(members[4].state, define_by_wmk::kStatusOnline);
  CString id = "20";
  CString type = "1";
  window->SendMessage(WM_GROUP_MEMBERS_SET, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&type));
  EXPECT_EQ(members[2].memberType, CString("1"));

  define_by_wmk::GroupListItem joined;
  joined.name = GBK("吴九");
  joined.personId = "23";
  joined.companyKey = "8007#9000";
  joined.presence = 1;
  window->SendMessage(WM_GROUP_MEMBER_JOINED, reinterpret_cast<WPARAM>(&joined), 0);
  CString left = "8003#9000?19";
  window->SendMessage(WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&left), 0);
  ASSERT_EQ(window->GetMembers().size(), 5u);
  EXPECT_EQ(window->GetMembers().back().name, CString(GBK("吴九")));

  ChatMsg msg = Msg("8004#9000", "20", "2024-05-01 10:00:00", GBK("周报已发"), "52");
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  const auto& items = window->GetShownItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].shownText, CString(GBK("吴九 加入了本群")));
  EXPECT_EQ(items[1].shownText, CString(GBK("王五 已退出本群")));
  EXPECT_EQ(items[2].sender, CString(GBK("赵六")));

  window->SendMessage(WM_ALL_OFFLINE_CHAT, 0, 0);
  EXPECT_EQ(window->GetOnlineMembers(), 0);

  // A store whose member rows name the company by its BOSS number alone:
  // the events name the member by his full account and still find him.
  std::vector<std::vector<CString>> rows = {{"2", GBK("郑十"), GBK("男"), "zs", GBK("星河科技"), "24", "8009", "5", "", "11"}};
  window->SendMessage(WM_CHAT_GROUP_MEMBERS, reinterpret_cast<WPARAM>(&rows), 0);
  CString full = "8009#9000?24";
  window->SendMessage(WM_GROUP_MEMBER_STATE, define_by_wmk::kStatusOnline, reinterpret_cast<LPARAM>(&full));
  EXPECT_EQ(window->GetOnlineMembers(), 1);
  window->SendMessage(WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&full), 0);
  EXPECT_TRUE(window->GetMembers().empty());
}

// ---- every message of the client's table ---------------------------------------------------

TEST_F(EstrivelTest, AnswersEveryMessageTheClientSendsChatWindows) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  CString text = "offer.doc";
  std::string fileEvent = "14";
  std::vector<ReplyRow> rows = {{"a", "b"}};
  define_by_wmk::ChatMsg msg = Msg("8002#9000", "18", "t", "x");
  std::list<std::unique_ptr<ChatMsg>> none;
  std::vector<std::vector<CString>> noMembers;
  define_by_wmk::GroupListItem member;
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Case cases[] = {
      {WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg)},
      {WM_CONTACT_STATE, 3, 0},
      {WM_CHAT_WINDOW_SHOW_MSGS, reinterpret_cast<WPARAM>(&none), 1},
      {WM_CHAT_WINDOW_INIT, 0, 99},
      {WM_TRANS_FILE, reinterpret_cast<WPARAM>(&fileEvent), 0},
      {WM_TWO_VIDEO_START, reinterpret_cast<WPARAM>("invite"), 0},
      {WM_TWO_VOICE_START, reinterpret_cast<WPARAM>("invite"), 0},
      {WM_CHAT_GROUP_MEMBERS, reinterpret_cast<WPARAM>(&noMembers), 0},
      {WM_MULTI_VIDEO_START, reinterpret_cast<WPARAM>(&text), 0},
      {WM_MULTI_VOICE_ANSWER, reinterpret_cast<WPARAM>("1"), 0},
      {WM_CHAT_WINDOW_FWD_625, 0, 0},
      {WM_CHAT_WINDOW_FWD_626, 0, 0},
      {WM_CHAT_WINDOW_FWD_627, 0, 0},
      {WM_GROUP_MEMBER_STATE, 1, 0},
      {WM_ALL_OFFLINE_CHAT, 0, 0},
      {WM_OFFLINE_FILE, reinterpret_cast<WPARAM>(&text), 1},
      {WM_GROUP_MEMBER_JOINED, reinterpret_cast<WPARAM>(&member), 0},
      {WM_GROUP_MEMBER_CHANGED, reinterpret_cast<WPARAM>(&text), 0},
      {WM_GROUP_CLOSING, 0, 0},
      {WM_GROUP_MEMBERS_SET, 0, 0},
      {WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&text), 0},
      {WM_CHAT_WINDOW_724, 0, 0},
      {WM_MEDIA_MODE, 1, 0},
      {WM_CHAT_QUERY_ROWS, reinterpret_cast<WPARAM>(&rows), 0},
      {WM_CHAT_QUERY_ROW, reinterpret_cast<WPARAM>(&text), 0},
      {WM_HOTKEY_SCREEN_CUT, 0, 0},
      {WM_TWO_MEDIA_AGREED, 0, 0},
      {WM_TWO_MEDIA_REFUSED, 0, 0},
  };
  for (const Case& c : cases) {
    const int before = window->ReceivedCount(c.message);
    EXPECT_EQ(window->SendMessage(c.message, c.wParam, c.lParam), 0) << c.message - WM_USER;
    EXPECT_EQ(window->ReceivedCount(c.message), before + 1) << c.message - WM_USER;
  }
  EXPECT_EQ(window->GetFileEvents(), std::vector<int>{14});
  EXPECT_EQ(window->GetQueryRows(), rows);
  EXPECT_EQ(window->GetQueryRow(), text);
  EXPECT_EQ(window->GetTaskKinds(), 0);  // the call was agreed, then refused
  // Null pointers are taken as nothing.
  for (UINT message : {WM_CHAT_MSG_ARRIVED, WM_CHAT_WINDOW_SHOW_MSGS, WM_CHAT_GROUP_MEMBERS, WM_OFFLINE_FILE,
                       WM_GROUP_MEMBER_JOINED, WM_DEAL_CHAT_TEXT, WM_CHAT_QUERY_ROWS, WM_TRANS_FILE}) {
    EXPECT_EQ(window->SendMessage(message, 0, 0), 0) << message - WM_USER;
  }
  for (LPARAM selector = 0; selector <= 20; ++selector) Init(window, selector, 0);
  EXPECT_TRUE(::IsWindow(window->GetSafeHwnd()));
}

// ---- the tools ---------------------------------------------------------------------------------

void ClickButton(CButton& button) {
  CRect r;
  button.GetClientRect(&r);
  platform::ui::InjectClick(button.m_hWnd, r.Width() / 2, r.Height() / 2);
}

std::string F() { return kFieldSeparator; }

// The call tools: a call started and cancelled, another refused because
// one runs elsewhere, an invitation accepted on the surface and hung up by
// the person, and a call agreed that ends with the window. Every text as
// the main window gets it.
TEST_F(EstrivelTest, CallToolsStartAnswerAndEndCallsThroughTheMainWindow) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  CRect client;
  window->GetClientRect(&client);
  const CRect surface = media_surface::PlaceIn(client);
  const std::string place = std::to_string(surface.top) + F() + std::to_string(surface.bottom) + F() +
                            std::to_string(surface.left) + F() + std::to_string(surface.right) + F();
  auto tell = [window](WORD code) {
    window->SendMessage(WM_COMMAND, MAKEWPARAM(media_surface::kSurfaceId, code), 0);
  };
  using Sent = std::pair<UINT, std::string>;

  ClickButton(window->GetToolButton(BaseEstrivel::kVoiceId));
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kCalling);
  EXPECT_EQ(window->GetTaskKinds(), ShowEstrivel::kTaskMedia);
  tell(media_surface::kHangUp);
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kNone);
  EXPECT_EQ(window->GetTaskKinds(), 0);
  EXPECT_EQ(owner_.media, (std::vector<Sent>{{WM_TWO_VOICE_START, "8002#9000" + F() + "18" + F() + place},
                                              {WM_PTP_CLEAR, "0" + F() + "0" + F() + "0" + F() + kPersonKey + F() +
                                                                 "0" + F() + "0" + F()}}));
  EXPECT_EQ(window->GetShownItems().back().text, CString(GBK("您取消了通话请求")));

  owner_.media.clear();
  owner_.mediaAnswer = 0;  // a call runs elsewhere
  ClickButton(window->GetToolButton(BaseEstrivel::kVideoId));
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kNone);
  EXPECT_EQ(window->GetShownItems().back().text, CString(GBK("正在进行其他语音或视频通话，不能再发起")));

  owner_.media.clear();
  owner_.mediaAnswer = 1;
  const std::string invitation = "11" + F() + "12" + F() + "13" + F() + "1" + F() + "5" + F() + "ptp" + F();
  window->SendMessage(WM_TWO_VIDEO_START, reinterpret_cast<WPARAM>(invitation.c_str()), 0);
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kInvited);
  tell(media_surface::kAccept);
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kTalking);
  CString hungUp = "x";
  window->SendMessage(WM_TWO_MEDIA_REFUSED, reinterpret_cast<WPARAM>(&hungUp), 0);
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kNone);
  EXPECT_EQ(window->GetShownItems().back().text.Find(GBK("对方已挂断")), 0);
  EXPECT_EQ(owner_.media,
            (std::vector<Sent>{{WM_TWO_MEDIA_REQUEST, invitation},
                               {WM_TWO_VIDEO_ACCEPT, invitation + place + kPersonKey + F()},
                               {WM_PTP_CLEAR, ""}}));

  // A refused invitation names its numbers and the kind.
  owner_.media.clear();
  window->SendMessage(WM_TWO_VOICE_START, reinterpret_cast<WPARAM>(invitation.c_str()), 0);
  tell(media_surface::kRefuse);
  EXPECT_EQ(owner_.media.back(), (Sent{WM_PTP_CLEAR, "11" + F() + "12" + F() + "13" + F() + kPersonKey + F() + "0" +
                                                         F() + "0" + F()}));

  // Agreed, then the window closes: the person hears it first.
  owner_.media.clear();
  ASSERT_TRUE(window->StartCall(false));
  CString agreed = "agreed";
  window->SendMessage(WM_TWO_MEDIA_AGREED, reinterpret_cast<WPARAM>(&agreed), 0);
  EXPECT_EQ(window->GetCallState(), BaseEstrivel::CallState::kTalking);
  window->DestroyWindow();
  EXPECT_EQ(owner_.media, (std::vector<Sent>{{WM_TWO_VOICE_START, "8002#9000" + F() + "18" + F() + place},
                                              {WM_TWO_MEDIA_ANSWER, "agreed"},
                                              {WM_PTP_CLEAR, "0" + F() + "0" + F() + "0" + F() + kPersonKey + F() +
                                                                 "0" + F() + "0" + F()},
                                              {WM_CHAT_WINDOW_CLOSED, ""}}));
}

// "文件" opens the file dialog; the file chosen goes to a person off line
// as an offline file, and the transfer list shows it; its Chinese name is
// told as it is called. "记录" opens the person's chat history. A group has
// the history only.
TEST_F(EstrivelTest, FileAndHistoryToolsOpenTheirDialogs) {
  const fs::path file = folder_ / "测试报告.txt";
  std::ofstream(file) << "the report";
  ManageTransFile::Instance()->SetOwner(&owner_);
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  window->SendMessage(WM_CONTACT_STATE, define_by_wmk::kStatusOffline, 0);
  std::vector<std::string> opened;
  platform::ui::SetModalHook([&](HWND hwnd) {
    CWnd* dialog = CWnd::FromHandlePermanent(hwnd);
    if (auto* files = dynamic_cast<CFileDialog*>(dialog)) {
      opened.push_back("files");
      platform::ui::person::Type(file.string());
      platform::ui::person::Press(VK_RETURN);
      if (files->GetPathName().IsEmpty()) platform::ui::person::Press(VK_ESCAPE);
    } else if (auto* history = dynamic_cast<CHollisk*>(dialog)) {
      opened.push_back("history " + std::to_string(history->m_nChatKind) + " " + history->m_strId.str() + " " +
                       history->m_strAccount.str());
      history->EndDialog(IDCANCEL);
    }
  });
  ClickButton(window->GetToolButton(BaseEstrivel::kFileId));
  ClickButton(window->GetToolButton(BaseEstrivel::kHistoryToolId));
  BaseEstrivel* group = OpenGroup();
  ClickButton(group->GetToolButton(BaseEstrivel::kHistoryToolId));
  platform::ui::SetModalHook(nullptr);
  ManageTransFile::Instance()->SetOwner(nullptr);

  EXPECT_EQ(opened, (std::vector<std::string>{"files", "history 1 18 8002#9000", "history 2 3021 1"}));
  EXPECT_EQ(owner_.media, (std::vector<std::pair<UINT, std::string>>{{WM_SEND_2319, std::string(kPersonKey) + " 1"}}));
  EXPECT_EQ(window->GetShownItems().back().text, CString(GBK("对方不在线，文件作为离线文件发送: 测试报告.txt")));
  ASSERT_NE(window->GetTransList(), nullptr);
  EXPECT_TRUE(window->GetTransList()->IsWindowVisible());
  ASSERT_FALSE(window->GetTransList()->ShownNames().empty());
  EXPECT_EQ(window->GetTransList()->ShownNames().back(), CString(GBK("测试报告.txt")));
  EXPECT_FALSE(group->GetToolButton(BaseEstrivel::kFileId).IsWindowVisible());
  EXPECT_TRUE(group->GetToolButton(BaseEstrivel::kVoiceId).IsWindowVisible());  // calls the members together
  EXPECT_FALSE(group->GetToolButton(BaseEstrivel::kVideoId).IsWindowVisible());
  SavePicture(window, "estrivel_person_window_file");
  // The waiting offline file goes with this test's library list.
  ManageTransFile::Instance()->EndAll();
}

// ---- pictures ------------------------------------------------------------------------------------

TEST(PictureReferenceTest, SplitsTextAndRefusesNamesThatAreNoPlainFileName) {
  struct Case {
    std::string text;
    std::vector<std::pair<bool, std::string>> parts;
  };
  // The second byte of 運, ‐ and 誠 in GBK is 0x5C, the byte of '\'.
  const std::string sports = GBK("運動會.png"), dash = GBK("a‐b.png"), sincere = GBK("誠");
  const Case cases[] = {
      {"<IMG>" + sports + "</IMG>", {{true, sports}}},
      {"<IMG>" + dash + "</IMG><IMG>" + sincere + "</IMG>", {{true, dash}, {true, sincere}}},
      {"<IMG>..\\" + sincere + "</IMG>", {{false, "<IMG>..\\" + sincere + "</IMG>"}}},
      {"see <IMG>a.png</IMG> here", {{false, "see "}, {true, "a.png"}, {false, " here"}}},
      {"<IMG>a.png</IMG><IMG>b.png</IMG>", {{true, "a.png"}, {true, "b.png"}}},
      {"<IMG>..\\x.png</IMG>", {{false, "<IMG>..\\x.png</IMG>"}}},
      {"<IMG>../x.png</IMG>", {{false, "<IMG>../x.png</IMG>"}}},
      {"<IMG>..</IMG>", {{false, "<IMG>..</IMG>"}}},
      {"<IMG></IMG>", {{false, "<IMG></IMG>"}}},
      {"open <IMG>a.png", {{false, "open <IMG>a.png"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<bool, std::string>> parts;
    for (const estrivel::TextPart& part : estrivel::SplitChatText(c.text)) {
      parts.emplace_back(part.picture, part.text.str());
    }
    EXPECT_EQ(parts, c.parts) << c.text;
  }
  EXPECT_EQ(estrivel::PictureReference("C:\\photos\\cat.png"), CString("<IMG>cat.png</IMG>"));
  EXPECT_EQ(estrivel::PictureReference(CString("C:\\photos\\" + sports)), CString("<IMG>" + sports + "</IMG>"));
}

TEST_F(EstrivelTest, SentPicturesGoToTheMainWindowAndShowFromTheirCopies) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  const std::string source = WritePicture("sun.png");
  // The main window kept the picture under a name of its own, as it sent
  // it: the text names that copy, not the file chosen.
  const CString folder = platform::fs::FromNative(fs::path(WritePicture("sun-0a1b2c3d4e5f6071.png")).parent_path().string()).c_str();
  owner_.copies = std::vector<CString>{folder + "\\sun-0a1b2c3d4e5f6071.png"};
  ASSERT_TRUE(window->SendPictures({CString(source.c_str())}));
  EXPECT_EQ(owner_.pictureMessage, WM_SEND_CHAT_IMAGE);
  EXPECT_EQ(owner_.pictureFiles, (std::vector<CString>{kPersonKey, CString(source.c_str())}));
  EXPECT_EQ(owner_.pictureNames, std::vector<CString>{"sun.png"});
  ASSERT_EQ(owner_.sent.size(), 1u);
  EXPECT_EQ(owner_.sent[0].msg.message, CString("<IMG>sun-0a1b2c3d4e5f6071.png</IMG>"));
  const ChatItem& shown = window->GetShownItems().back();
  ASSERT_EQ(shown.pictures.size(), 1u);
  EXPECT_EQ(shown.pictures[0], folder + "\\sun-0a1b2c3d4e5f6071.png");
  EXPECT_EQ(shown.shownText, CString(GBK("[图片]")));
  window->UpdateWindow();
  window->GetHistory().UpdateWindow();
  EXPECT_EQ(window->GetHistory().GetDrawnPictures(), 1);

  // No copy kept: no text goes, and the history says the picture was not
  // sent.
  owner_.copies = std::vector<CString>();
  const size_t sent = owner_.sent.size();
  EXPECT_FALSE(window->SendPictures({CString((fs::path(source).parent_path() / "missing.png").string().c_str())}));
  EXPECT_EQ(owner_.sent.size(), sent);
  EXPECT_EQ(window->GetShownItems().back().text, GBK("图片发送失败: ") + CString("missing.png"));

  // A name whose characters end in the byte of '\' (運) keeps them.
  const std::string sports = WritePicture("運動會.png");
  ASSERT_TRUE(window->SendPictures({CString(platform::fs::FromNative(sports))}));
  EXPECT_EQ(owner_.pictureNames, std::vector<CString>{GBK("運動會.png")});
  ASSERT_EQ(owner_.sent.size(), 2u);
  EXPECT_EQ(owner_.sent[1].msg.message, CString("<IMG>") + GBK("運動會.png") + "</IMG>");
}

// A received picture comes apart from its message, often after it: the
// grey box the message shows gives way to the picture once its file is
// there, though nothing else arrives.
TEST_F(EstrivelTest, AReceivedPictureShowsOnceItsFileIsThereWithoutALaterMessage) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", "<IMG>late.png</IMG>");
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  ChatView& history = window->GetHistory();
  history.UpdateWindow();
  EXPECT_EQ(history.GetDrawnPictures(), 0);
  WritePicture("late.png");
  const DWORD start = ::GetTickCount();
  while (history.GetDrawnPictures() == 0 && ::GetTickCount() - start < 10000) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpMessages();
  }
  EXPECT_EQ(history.GetDrawnPictures(), 1);
}

// A picture file that is there but does not decode (here a small one whose
// header claims 16384 x 16384 pixels, far more than a picture may have)
// keeps its grey box, and the view reads it once (its header where it
// looks, the picture on the decoder thread that reads large ones): not
// again each time it looks for the pictures still missing.
TEST_F(EstrivelTest, APictureFileThatDoesNotDecodeIsReadOnceNotOnEveryLook) {
  const fs::path pictures = folder_ / "8001#9000~zs-01" / "MessageImage";
  fs::create_directories(pictures);
  const std::string path = (pictures / "huge.png").string();
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(platform::gdi::Canvas(1, 1), path));
  {
    // The header's width and height (bytes 16-23) and its CRC (29-32).
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[33];
    file.read(reinterpret_cast<char*>(header), sizeof header);
    for (int i = 16; i < 24; ++i) header[i] = (i % 4 == 2) ? 0x40 : 0;  // 0x00004000 each
    const uLong crc = crc32(0, header + 12, 17);
    for (int i = 0; i < 4; ++i) header[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Each read opens and closes the file (events of one kind in a row would
  // be told as one).
  ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);

  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", "<IMG>huge.png</IMG>");
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  ChatView& history = window->GetHistory();
  window->UpdateWindow();
  history.UpdateWindow();
  // The view looks for the missing picture on its timer: four looks.
  int looks = 0;
  const DWORD start = ::GetTickCount();
  while (looks < 4 && ::GetTickCount() - start < 20000) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_TIMER && message.hwnd == history.GetSafeHwnd() &&
          message.wParam == ChatView::kPictureTimer) {
        ++looks;
      }
      if (!::AfxPreTranslateMessage(&message)) ::DispatchMessage(&message);
    }
  }
  EXPECT_EQ(looks, 4);
  EXPECT_EQ(history.GetDrawnPictures(), 0);
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      opens += (event->mask & IN_OPEN) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(opens, 2);
}

// "图片" opens the file dialog on pictures only; the picture chosen goes to
// the main window as SendPictures sends it (the path in the system's text)
// and shows in the history. A group's window has the tool too.
TEST_F(EstrivelTest, ThePictureToolSendsAPictureChosenInTheFileDialog) {
  const fs::path pictures = folder_ / "pictures";
  fs::create_directories(pictures);
  platform::gdi::Canvas canvas(30, 20);
  canvas.Fill(0xFFF5B700u);
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(canvas, (pictures / "日出.png").string()));
  std::ofstream(pictures / "notes.txt") << "no picture";
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  std::vector<std::string> listed;
  std::string title;
  platform::ui::SetModalHook([&](HWND hwnd) {
    auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd));
    if (dialog == nullptr) return;
    CString caption;
    dialog->GetWindowText(caption);
    title = caption.str();
    platform::ui::person::Type(pictures.string());
    platform::ui::person::Press(VK_RETURN);
    for (const CFileDialog::Entry& entry : dialog->Entries()) listed.push_back(entry.name);
    platform::ui::person::Press(VK_RETURN);  // the first entry, selected
    if (dialog->GetPathName().IsEmpty()) platform::ui::person::Press(VK_ESCAPE);
  });
  ClickButton(window->GetToolButton(BaseEstrivel::kPictureId));
  platform::ui::SetModalHook(nullptr);

  EXPECT_EQ(title, GBK("发送图片"));
  EXPECT_EQ(listed, std::vector<std::string>{"日出.png"});
  const CString name = GBK("日出.png");
  EXPECT_EQ(owner_.pictureMessage, WM_SEND_CHAT_IMAGE);
  EXPECT_EQ(owner_.pictureFiles,
            (std::vector<CString>{kPersonKey, platform::fs::FromNative((pictures / "日出.png").string()).c_str()}));
  EXPECT_EQ(owner_.pictureNames, std::vector<CString>{name});
  ASSERT_EQ(owner_.sent.size(), 1u);
  EXPECT_EQ(owner_.sent[0].msg.message, CString("<IMG>") + name + "</IMG>");
  EXPECT_EQ(window->GetShownItems().back().pictures.size(), 1u);
  BaseEstrivel* group = OpenGroup();
  EXPECT_TRUE(group->GetToolButton(BaseEstrivel::kPictureId).IsWindowVisible());
}

// A picture chosen with "图片" that cannot go: larger than the main window
// sends (16 MiB), or under a name no text could show (over 200 bytes). The
// history says which and names it; nothing goes to the main window.
TEST_F(EstrivelTest, APictureThatCannotBeSentIsNamedInTheHistory) {
  const fs::path pictures = folder_ / "large";
  fs::create_directories(pictures);
  const std::string longName = std::string(205, 'a') + ".png";
  struct Case {
    std::string name;
    unsigned long long size;
    std::string said;
  };
  const Case cases[] = {
      {"poster.png", 20ull << 20, GBK("图片超过16.0 MB，不能发送: poster.png (20.0 MB)")},
      {longName, 100, GBK("图片文件名过长或含有控制字符，不能发送: ") + longName},
  };
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(pictures / c.name).close();
    fs::resize_file(pictures / c.name, c.size);
    platform::ui::SetModalHook([&](HWND hwnd) {
      if (dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd)) == nullptr) return;
      platform::ui::person::Type((pictures / c.name).string());
      platform::ui::person::Press(VK_RETURN);
    });
    ClickButton(window->GetToolButton(BaseEstrivel::kPictureId));
    platform::ui::SetModalHook(nullptr);
    EXPECT_EQ(owner_.pictureMessage, 0u);
    EXPECT_TRUE(owner_.sent.empty());
    ASSERT_FALSE(window->GetShownItems().empty());
    EXPECT_EQ(window->GetShownItems().back().text.str(), c.said);
  }
}

// A file chosen with "文件" whose name is too long to offer (over 200
// bytes): the history says so and names it; nothing is offered.
TEST_F(EstrivelTest, AFileWhoseNameCannotBeOfferedIsNamedInTheHistory) {
  const fs::path files = folder_ / "files";
  fs::create_directories(files);
  std::string name;
  for (int i = 0; i < 70; ++i) name += "长";
  name += ".txt";
  std::ofstream(files / name) << "text";
  auto transfers = [] {
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(kPersonKey);
    return list == nullptr ? size_t{0} : list->Files().size();
  };
  const size_t before = transfers();
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  platform::ui::SetModalHook([&](HWND hwnd) {
    if (dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd)) == nullptr) return;
    platform::ui::person::Type((files / name).string());
    platform::ui::person::Press(VK_RETURN);
  });
  ClickButton(window->GetToolButton(BaseEstrivel::kFileId));
  platform::ui::SetModalHook(nullptr);
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(window->GetShownItems().back().text,
            GBK("文件名过长或含有控制字符，不能发送: ") + CString(platform::text::Utf8ToGbk(name).c_str()));
  EXPECT_EQ(transfers(), before);
}

// The history's pixels, row by row.
std::vector<platform::gdi::Pixel> HistoryPixels(ChatView& view) {
  std::vector<platform::gdi::Pixel> pixels;
  const platform::gdi::Canvas* canvas = platform::gdi::FindWindowCanvas(view.GetSafeHwnd());
  if (canvas == nullptr) return pixels;
  for (int y = 0; y < canvas->Height(); ++y) {
    const platform::gdi::Pixel* row = canvas->Row(y);
    pixels.insert(pixels.end(), row, row + canvas->Width());
  }
  return pixels;
}

// A message added below a drawn history repaints only the strip it takes;
// the picture moved up and the strip together are what a whole repaint draws.
TEST_F(EstrivelTest, NewItemsRepaintOnlyTheirStripAndLookAsAWholeRepaint) {
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatView& history = window->GetHistory();
  int n = 0;
  auto arrive = [&](const char* text) {
    ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:30:00", text);
    ++n;
    msg.font = Font(GBK("宋体"), 180 + 20 * (n % 4), RGB(20 * n % 256, 40, 90), 0);
    window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  };
  for (int i = 0; i < 12; ++i) arrive(GBK("早上好, 今天的会议改到下午两点。"));
  window->UpdateWindow();
  history.UpdateWindow();
  struct Case {
    const char* what;
    std::vector<const char*> texts;  // messages arriving before the next paint
    bool note;                       // then a note
  };
  const Case cases[] = {
      {"one message", {GBK("收到")}, false},
      {"three messages before one paint", {GBK("一"), GBK("第二条消息比较长, 会折成两行或者更多行来显示, 看看高度是否正确。"), GBK("三")}, false},
      {"a message and a note", {GBK("好的")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* text : c.texts) arrive(text);
    if (c.note) history.AddNote(GBK("对方已离线"));
    CRect client, invalid;
    history.GetClientRect(&client);
    ASSERT_TRUE(::GetUpdateRect(history.GetSafeHwnd(), &invalid, FALSE));
    EXPECT_GT(invalid.top, client.top);
    EXPECT_EQ(invalid.bottom, client.bottom);
    history.UpdateWindow();
    const std::vector<platform::gdi::Pixel> strip = HistoryPixels(history);
    history.Invalidate();
    history.UpdateWindow();
    EXPECT_TRUE(strip == HistoryPixels(history));
  }
}

// Another thread saves a received picture (the second link writes it as its
// message shows), so its file may come while the history paints: after the
// paint first looked for it, or after it looked again before drawing. The
// history ends showing the picture whole at the bottom, as a whole repaint
// draws it, and not a grey box's height of it.
TEST_F(EstrivelTest, APictureWhoseFileComesWhileTheHistoryPaintsEndsWhole) {
  constexpr int kWidth = 150, kHeight = 110;
  const platform::gdi::Pixel colour = 0xFFDC1E1Eu;
  for (int looks : {1, 2}) {
    SCOPED_TRACE("the file comes after look " + std::to_string(looks));
    BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
    InitPerson(window);
    ChatView& history = window->GetHistory();
    history.UpdateWindow();
    const std::string name = "during" + std::to_string(looks) + ".png";
    ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", ("<IMG>" + name + "</IMG>").c_str());
    window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
    int looked = 0;
    platform::gdi::SetImageFileHook([&](const std::string& path, bool read) {
      if (read || fs::path(path).filename() != name || ++looked != looks) return;
      platform::gdi::Canvas picture(kWidth, kHeight);
      picture.Fill(colour);
      const fs::path pictures = folder_ / "8001#9000~zs-01" / "MessageImage";
      fs::create_directories(pictures);
      ASSERT_TRUE(platform::gdi::SaveCanvasPng(picture, (pictures / name).string()));
    });
    auto shown = [&] {
      const std::vector<platform::gdi::Pixel> pixels = HistoryPixels(history);
      return std::count(pixels.begin(), pixels.end(), colour);
    };
    history.UpdateWindow();
    const DWORD start = ::GetTickCount();
    while (shown() < kWidth * kHeight && ::GetTickCount() - start < 5000) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      PumpMessages();
    }
    platform::gdi::SetImageFileHook(nullptr);
    EXPECT_EQ(shown(), kWidth * kHeight);
    const std::vector<platform::gdi::Pixel> painted = HistoryPixels(history);
    history.Invalidate();
    history.UpdateWindow();
    EXPECT_TRUE(painted == HistoryPixels(history));
    window->DestroyWindow();
  }
}

// A text of `characters` Chinese characters, in numbered sentences.
std::string LongChineseText(size_t characters) {
  std::string text;
  for (size_t n = 0; n * 10 < characters; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04zu", n % 10000);
    text += std::string(number) + GBK("这是很长的消息，");
  }
  return text;
}

// A message taller than the view is read whole, from its sender and time
// down to its last line, with the wheel, the scroll bar and the keys; a
// megabyte text too. A message that comes while the person reads further
// up leaves what he reads where it is; one that comes while the newest
// shows is shown at the bottom.
TEST_F(EstrivelTest, EveryLineOfAMessageTallerThanTheViewIsReached) {
  using chat_view_reading::Way;
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatView& history = window->GetHistory();
  const int headerTop = 4, headerBottom = 4 + ChatView::kHeaderHeight;
  const COLORREF peer = RGB(30, 80, 200);  // the header of another's message
  ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", LongChineseText(3000).c_str());
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  window->UpdateWindow();
  history.UpdateWindow();
  const int end = history.GetContentHeight() - chat_view_reading::ViewHeight(history);
  ASSERT_GT(end, chat_view_reading::ViewHeight(history));
  EXPECT_EQ(history.GetScrollPosition(), end);  // its last line at the bottom
  EXPECT_FALSE(chat_view_reading::ShowsColour(history, peer, headerTop, headerBottom));
  for (Way way : {Way::kWheel, Way::kBarPages, Way::kBarDrag, Way::kKeys}) {
    SCOPED_TRACE(chat_view_reading::WayName(way));
    chat_view_reading::ToEnd(history, way, false);
    EXPECT_TRUE(chat_view_reading::ShowsColour(history, peer, headerTop, headerBottom)) << "no sender and time";
    chat_view_reading::ReadThrough(history, way);
  }
  // Up and Down move a line.
  platform::ui::person::Press(VK_UP);
  EXPECT_EQ(history.GetScrollPosition(), end - ChatView::kScrollLine);
  platform::ui::person::Press(VK_DOWN);
  EXPECT_EQ(history.GetScrollPosition(), end);

  // Reading further up, a message comes: what shows stays.
  platform::ui::person::Press(VK_PRIOR);
  const int reading = history.GetScrollPosition();
  ChatMsg later = Msg("8002#9000", "18", "2024-05-01 09:33:00", GBK("收到了吗"));
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&later));
  history.UpdateWindow();
  EXPECT_EQ(history.GetScrollPosition(), reading);
  // At the bottom, the next one shows at the bottom.
  platform::ui::person::Press(VK_END, MOD_CONTROL);
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&later));
  history.UpdateWindow();
  EXPECT_EQ(history.GetScrollPosition(), history.GetContentHeight() - chat_view_reading::ViewHeight(history));

  // A megabyte text: its start, a page down, its end, and its middle.
  history.Clear();
  std::string huge;
  while (huge.size() < (1u << 20)) huge += LongChineseText(1000);
  ChatMsg big = Msg("8002#9000", "18", "2024-05-01 09:34:00", huge.c_str());
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&big));
  history.UpdateWindow();
  const int bigEnd = history.GetContentHeight() - chat_view_reading::ViewHeight(history);
  chat_view_reading::ToEnd(history, Way::kKeys, false);
  EXPECT_EQ(history.GetScrollPosition(), 0);
  EXPECT_TRUE(chat_view_reading::ShowsColour(history, peer, headerTop, headerBottom));
  platform::ui::person::Press(VK_NEXT);
  EXPECT_EQ(history.GetScrollPosition(), chat_view_reading::ViewHeight(history) - ChatView::kScrollLine);
  platform::ui::person::Press(VK_END, MOD_CONTROL);
  EXPECT_EQ(history.GetScrollPosition(), bigEnd);
  ChatScrollBar& bar = history.GetScrollBar();
  const CPoint thumb = bar.GetThumbRect().CenterPoint();
  platform::ui::person::Drag(bar.GetSafeHwnd(), thumb.x, thumb.y, thumb.x, bar.GetTrackRect().CenterPoint().y);
  EXPECT_GT(history.GetScrollPosition(), bigEnd / 4);
  EXPECT_LT(history.GetScrollPosition(), bigEnd * 3 / 4);
}

// After a click or a drag in the history, or a click on its scroll bar, the
// history's keys still scroll it, and every other key goes to the input:
// what the person types lands there and the send key sends it, in a
// person's, a group's and a trade window alike. A view beside an edit field
// it was not told of hands its keys to that field.
TEST_F(EstrivelTest, KeysTheHistoryDoesNotUseGoToTheInput) {
  using namespace platform::ui;
  enum class Gesture { kClick, kDrag, kBarClick };
  struct Case {
    const char* name;
    ShowEstrivel::EstrivelType type;
    const char* key;
    Gesture gesture;
    bool sendFlag;  // Enter sends; else Ctrl+Enter
  };
  const Case cases[] = {
      {"person, a click", ShowEstrivel::kPersonChat, kPersonKey, Gesture::kClick, true},
      {"person, the scroll bar", ShowEstrivel::kPersonChat, kPersonKey, Gesture::kBarClick, false},
      {"group, a drag", ShowEstrivel::kGroupChat, kGroupKey, Gesture::kDrag, false},
      {"trade, a click", ShowEstrivel::kGeneralChat, "8009#9000?2", Gesture::kClick, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.sent.clear();
    BaseEstrivel* window = Open(c.key, c.type, c.sendFlag);
    InitPerson(window);
    if (c.type == ShowEstrivel::kGeneralChat) {
      CString deal = "8009#9000?31";
      window->SendMessage(WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&deal), 0);
    }
    ChatView& history = window->GetHistory();
    ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", LongChineseText(3000).c_str());
    window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
    window->UpdateWindow();
    history.UpdateWindow();
    ChatScrollBar& bar = history.GetScrollBar();
    switch (c.gesture) {
      case Gesture::kClick:
        person::Click(history.m_hWnd, 40, 40);
        break;
      case Gesture::kDrag:
        person::Drag(history.m_hWnd, 40, 40, 120, 70);
        break;
      case Gesture::kBarClick:
        person::Click(bar.m_hWnd, bar.GetTrackRect().CenterPoint().x, bar.GetThumbRect().top - 4);
        break;
    }
    const int position = history.GetScrollPosition();
    ASSERT_GT(position, 0);
    person::Press(VK_UP);
    EXPECT_EQ(history.GetScrollPosition(), position - ChatView::kScrollLine);

    person::Type("hi there");
    CString typed;
    window->GetInput().GetWindowText(typed);
    EXPECT_EQ(typed, CString("hi there"));
    EXPECT_EQ(::GetFocus(), window->GetInput().m_hWnd);
    person::Press(VK_PRIOR);  // the input's now: the history stays
    EXPECT_EQ(history.GetScrollPosition(), position - ChatView::kScrollLine);
    // The send key, pressed after another click in the history.
    person::Click(history.m_hWnd, 40, 40);
    person::Press(VK_RETURN, c.sendFlag ? 0u : MOD_CONTROL);
    ASSERT_EQ(owner_.sent.size(), 1u);
    EXPECT_TRUE(owner_.sent[0].msg.message.str().ends_with("hi there")) << owner_.sent[0].msg.message.str();
    EXPECT_EQ(window->GetInput().GetWindowTextLength(), 0);
    window->DestroyWindow();
  }

  // A view and an edit field in a window of their own.
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "", "host", WS_POPUP | WS_VISIBLE, 400, 100, 320, 300, nullptr, 0));
  ChatView view;
  ASSERT_TRUE(view.Create(CRect(0, 0, 320, 200), &host, 1));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, CRect(0, 210, 320, 240), &host, 2));
  view.AddNote(GBK("会议开始"));
  person::Click(view.m_hWnd, 40, 40);
  EXPECT_EQ(::GetFocus(), view.m_hWnd);
  person::Type("ok");
  CString typed;
  edit.GetWindowText(typed);
  EXPECT_EQ(typed, CString("ok"));
  host.DestroyWindow();
}

// What a history keeps of what its peers send is bounded. Past its bytes or
// its count the oldest items go, the newest stay in order and the newest
// still shows at the bottom; a message shows at most kMaxItemPictures
// pictures, the others as their label; the pictures of items that went are
// let go, and so are fonts past kMaxTextFonts.
TEST_F(EstrivelTest, AHistoryKeepsABoundedPartOfWhatItIsSent) {
  WritePicture("sun.png");
  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatView& history = window->GetHistory();
  auto arrive = [&](const std::string& text, const CHARFORMATA* font = nullptr) {
    ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", text.c_str());
    if (font != nullptr) msg.font = *font;
    window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  };
  auto number = [](size_t i) { return "#" + std::to_string(i) + " "; };

  // 200 texts of a quarter megabyte.
  const std::string quarter(256u << 10, 'x');
  for (size_t i = 0; i < 200; ++i) arrive(number(i) + quarter);
  const std::vector<ChatItem>& items = history.GetItems();
  EXPECT_LE(history.GetKeptBytes(), ChatView::kMaxKeptBytes);
  ASSERT_GE(items.size(), 2u);
  ASSERT_LT(items.size(), 200u);
  for (size_t k = 0; k < items.size(); ++k) {
    ASSERT_TRUE(items[k].text.str().starts_with(number(200 - items.size() + k))) << k;
  }

  // More texts than the view keeps, the first with a picture.
  history.Clear();
  arrive("<IMG>sun.png</IMG>");
  window->UpdateWindow();
  history.UpdateWindow();
  EXPECT_EQ(history.GetLoadedPictures(), 1u);
  for (size_t i = 1; i < ChatView::kMaxKeptItems + 500; ++i) arrive(number(i));
  ASSERT_EQ(items.size(), ChatView::kMaxKeptItems);
  EXPECT_EQ(items.front().text, CString(number(500).c_str()));
  EXPECT_EQ(items.back().text, CString(number(ChatView::kMaxKeptItems + 499).c_str()));
  EXPECT_EQ(history.GetLoadedPictures(), 0u);
  history.UpdateWindow();
  EXPECT_EQ(history.GetScrollPosition(), history.GetContentHeight() - chat_view_reading::ViewHeight(history));
  EXPECT_TRUE(chat_view_reading::ShowsColour(history, RGB(30, 80, 200),
                                             chat_view_reading::ViewHeight(history) - 60,
                                             chat_view_reading::ViewHeight(history)));

  // A message naming a hundred pictures; a hundred fonts.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "<IMG>sun.png</IMG>";
  arrive(many);
  EXPECT_EQ(items.back().pictures.size(), ChatView::kMaxItemPictures);
  EXPECT_EQ(items.back().shownText.str().size(), 100 * CString(GBK("[图片]")).str().size());
  history.Clear();
  for (int i = 0; i < 100; ++i) {
    const std::string face = "face" + std::to_string(i);
    const CHARFORMATA font = Font(face.c_str(), 200 + 20 * (i % 10), RGB(0, 0, 0), 0);
    arrive(number(i), &font);
  }
  history.UpdateWindow();
  EXPECT_LE(history.GetTextFonts(), ChatView::kMaxTextFonts);
}

// A PNG of one pixel whose header claims width x height (it never decodes).
void WriteClaimingPng(const std::string& path, unsigned width, unsigned height) {
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(platform::gdi::Canvas(1, 1), path));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[33];
  file.read(reinterpret_cast<char*>(header), sizeof header);
  for (int i = 0; i < 4; ++i) {
    header[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    header[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, header + 12, 17);
  for (int i = 0; i < 4; ++i) header[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(header), sizeof header);
}

// Pictures of an allowed size that take long to read are read off the
// user-interface thread: while the reading of one never ends, the history
// still paints, shows what comes after, and scrolls; once it ends, the
// pictures that decode show. The thread reads no large picture itself, and
// however many pictures a message names that never come, a paint and a
// look of the timer each look for a bounded number of files.
TEST_F(EstrivelTest, LargePicturesAndManyMissingOnesDoNotHoldTheWindow) {
  const fs::path pictures = folder_ / "8001#9000~zs-01" / "MessageImage";
  fs::create_directories(pictures);
  std::string text;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "claims" + std::to_string(i) + ".png";
    WriteClaimingPng((pictures / name).string(), 4096, 4096);
    text += "<IMG>" + name + "</IMG>";
  }
  // A real one of 2000 x 1500, too large to be read where the window runs.
  platform::gdi::Canvas big(2000, 1500);
  big.Fill(0xFF2060C0u);
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(big, (pictures / "real.png").string()));
  text += "<IMG>real.png</IMG>";

  const std::thread::id ui = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  std::vector<std::string> readHere;  // pictures the window's thread read
  int looksHere = 0;                   // files the window's thread looked for
  platform::gdi::SetImageFileHook([&](const std::string& path, bool) {
    std::unique_lock<std::mutex> guard(lock);
    if (std::this_thread::get_id() == ui) {
      ++looksHere;
      if (fs::exists(path)) readHere.push_back(fs::path(path).filename().string());
      return;
    }
    released.wait(guard, [&] { return release; });  // a reading that does not end
  });
  struct Release {
    std::function<void()> go;
    ~Release() { go(); }
  } releaseAtEnd{[&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      release = true;
    }
    released.notify_all();
  }};

  BaseEstrivel* window = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(window);
  ChatView& history = window->GetHistory();
  window->UpdateWindow();
  ChatMsg msg = Msg("8002#9000", "18", "2024-05-01 09:32:45", text.c_str());
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  history.UpdateWindow();
  EXPECT_EQ(history.GetDecodingPictures(), 21u);
  EXPECT_EQ(history.GetDrawnPictures(), 0);
  ChatMsg after = Msg("8002#9000", "18", "2024-05-01 09:33:00", GBK("后面的消息"));
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&after));
  history.UpdateWindow();
  EXPECT_EQ(history.GetItems().size(), 2u);
  EXPECT_EQ(history.GetScrollPosition(), history.GetContentHeight() - chat_view_reading::ViewHeight(history));
  platform::ui::person::Wheel(history.GetSafeHwnd(), 40, 40, 1);
  EXPECT_LT(history.GetScrollPosition(), history.GetContentHeight() - chat_view_reading::ViewHeight(history));

  releaseAtEnd.go();
  // Reading 21 pictures of this size takes seconds alone, and many times
  // that on a machine busy with other tests: the bound only ends a wait
  // that would never end.
  const DWORD start = ::GetTickCount();
  while (history.GetDecodingPictures() > 0 && ::GetTickCount() - start < 180000) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpMessages();
  }
  EXPECT_EQ(history.GetDecodingPictures(), 0u);
  history.ScrollTo(history.GetItemTop(0) + 20 * 84);  // where the real one stands, below 20 grey boxes
  history.UpdateWindow();
  EXPECT_EQ(history.GetDrawnPictures(), 1);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(readHere.empty()) << readHere.front();
  }

  // 10,000 references to pictures that never come.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "<IMG>never" + std::to_string(i) + ".png</IMG>";
  ChatMsg flood = Msg("8002#9000", "18", "2024-05-01 09:34:00", many.c_str());
  const auto looks = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return looksHere;
  };
  int before = looks();
  window->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&flood));
  history.UpdateWindow();
  EXPECT_LE(looks() - before, 2 * ChatView::kLooksPerRound) << "looked for on arrival and in the paint";
  for (int tick = 0; tick < 3; ++tick) {
    before = looks();
    history.SendMessage(WM_TIMER, ChatView::kPictureTimer, 0);
    history.UpdateWindow();
    EXPECT_LE(looks() - before, 2 * ChatView::kLooksPerRound) << "looked for by the timer";
  }
  platform::gdi::SetImageFileHook(nullptr);
}

// ---- how the windows look -------------------------------------------------------------------------

TEST_F(EstrivelTest, SavesPicturesOfAPersonAndAGroupWindow) {
  WritePicture("sun.png");
  BaseEstrivel* person = Open(kPersonKey, ShowEstrivel::kPersonChat);
  InitPerson(person);
  std::vector<ChatMsg> talk = {
      Msg("8002#9000", "18", "2024-05-01 09:30:00", GBK("下午三点在三楼会议室开项目评审会, 你能来吗?")),
      Msg("8001#9000", "17", "2024-05-01 09:31:10", GBK("可以, 我会准时到。需要我准备什么材料吗?")),
      Msg("8002#9000", "18", "2024-05-01 09:32:45", GBK("带上上周的测试报告就行, 这是会议室的照片:<IMG>sun.png</IMG>")),
  };
  talk[1].font = Font(GBK("宋体"), 200, RGB(0, 90, 160), 0);
  talk[2].font = Font(GBK("楷体"), 240, RGB(120, 40, 160), 0x2);
  for (ChatMsg& msg : talk) {
    person->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  }
  CString offer = GBK("项目计划书.docx");
  person->SendMessage(WM_OFFLINE_FILE, reinterpret_cast<WPARAM>(&offer), 1);
  Type(person, GBK("收到, 谢谢!"));
  person->GetInput().SetFocus();
  person->UpdateWindow();
  person->GetHistory().UpdateWindow();
  EXPECT_EQ(person->GetHistory().GetDrawnPictures(), 1);
  SavePicture(person, "estrivel_person_window");

  BaseEstrivel* group = OpenGroup();
  std::vector<ChatMsg> groupTalk = {
      Msg("8003#9000", "19", "2024-05-01 10:00:00", GBK("大家好, 本周五下班前请提交周报。"), "52"),
      Msg("8004#9000", "20", "2024-05-01 10:01:30", GBK("收到"), "52"),
      Msg("8001#9000", "17", "2024-05-01 10:02:05", GBK("好的, 周报模板我放在共享盘了。"), "52"),
  };
  groupTalk[1].font = Font(GBK("黑体"), 260, RGB(0, 128, 0), 0x1);
  for (ChatMsg& msg : groupTalk) group->SendMessage(WM_CHAT_MSG_ARRIVED, 0, reinterpret_cast<LPARAM>(&msg));
  define_by_wmk::GroupListItem joined;
  joined.name = GBK("吴九");
  joined.personId = "23";
  joined.companyKey = "8007#9000";
  joined.presence = 1;
  group->SendMessage(WM_GROUP_MEMBER_JOINED, reinterpret_cast<WPARAM>(&joined), 0);
  group->UpdateWindow();
  SavePicture(group, "estrivel_group_window");
}

}  // namespace
