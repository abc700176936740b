// A journey through a lost link, end to end: 张伟 (employee 1) signs in
// through the login dialog and the real main window runs in this process;
// 刘强 (employee 4) is a group_peer_client process of his own. Each has his
// own line to the messaging server (a relay, as a cable), so either line can
// be cut alone. Both have their chat with the other and 研发讨论组 open.
//
// One case of the table is a loss and where it lands among the items:
//   losses:  the server stops and starts again on its port;
//            张伟's line is cut, or 刘强's, until the loss is found;
//            刘强's client is frozen (SIGSTOP) past the link time-out;
//   when:    before the items (the loss is found, then they are sent),
//            during them (刘强's go, the loss begins, 张伟's go),
//            after them (each has come, and the call runs).
// The items: from 刘强 a person text and a group line; from 张伟 a person
// text, a group line, a picture, a file offer and a call (语音); and each
// one's state in the other's open windows.
//
// Once both are signed in again (and what stayed in a field, unsent, is sent
// again), for each item and each party: it is filed once and shown once in
// its open window, or its sender was told; and every open window equals a
// freshly opened one.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_files.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/login/receive_dispatcher.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Lumbeth/call_window.h"
#include "platform/gdi/canvas.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/person.h"
#include "protocol/user_id.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kZhang = 1001;
constexpr int64_t kLiu = 1004;
constexpr char kLiuKey[] = "80001#1000?1004";    // 张伟's chat with 刘强
constexpr char kGroup[] = "600001";
// Each signs in again soon after a loss (刘强 finding a silent link lost
// after 4 s, as 张伟 does).
constexpr link_loss::Reconnect kReconnect{.firstDelay = 300, .delayStep = 0, .quitPoll = 50, .reloginReply = 5000};

std::string Utf8(const CString& text) { return platform::text::GbkToUtf8(text.str()); }
std::string Gbk(const std::string& utf8) { return platform::text::Utf8ToGbk(utf8); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Online(int state) { return state >= 1 && state <= 3; }

enum class Loss { kServerRestart, kZhangCut, kLiuCut, kLiuFrozen };
enum class When { kBefore, kDuring, kAfter };

struct Case {
  const char* name;
  Loss loss;
  When when;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"ServerRestartBefore", Loss::kServerRestart, When::kBefore},
    {"ServerRestartDuring", Loss::kServerRestart, When::kDuring},
    {"ServerRestartAfter", Loss::kServerRestart, When::kAfter},
    {"ZhangCutBefore", Loss::kZhangCut, When::kBefore},
    {"ZhangCutDuring", Loss::kZhangCut, When::kDuring},
    {"ZhangCutAfter", Loss::kZhangCut, When::kAfter},
    {"LiuCutBefore", Loss::kLiuCut, When::kBefore},
    {"LiuCutDuring", Loss::kLiuCut, When::kDuring},
    {"LiuCutAfter", Loss::kLiuCut, When::kAfter},
    {"LiuFrozenBefore", Loss::kLiuFrozen, When::kBefore},
    {"LiuFrozenDuring", Loss::kLiuFrozen, When::kDuring},
    {"LiuFrozenAfter", Loss::kLiuFrozen, When::kAfter},
};

// A picture of about 90 KB: coloured noise, which PNG does not shrink.
void MakeNoisyPicture(const std::string& path) {
  platform::gdi::Canvas canvas(200, 150);
  std::mt19937 random(7);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) canvas.SetColour(x, y, RGB(random() & 0xFF, random() & 0xFF, random() & 0xFF));
  }
  ASSERT_TRUE(platform::gdi::SaveCanvasPng(canvas, path));
}

class JourneyTest : public peer_processes::PeerProcessesTest<CMainWnd>, public ::testing::WithParamInterface<Case> {
 protected:
  // A silent link is found lost after 4 s, here and at the server: the
  // transport reads its settings from the environment before any thread
  // runs.
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // 张伟 signs in again soon after a loss, and his second link too.
    link_loss::ShortenReconnect(kReconnect);
    // The program's pictures, as installed beside the program.
    const fs::path bin = TARNEX_BIN_DIR;
    for (const char* folder : {"res", "Image"}) fs::create_directory_symlink(bin / folder, folder_ / folder);
    for (auto* relay : {&zhangLine_, &liuLine_}) {
      *relay = link_loss::StartRelay(server_.Port());
      ASSERT_NE(*relay, nullptr);
    }
    options.loginPort = zhangLine_->port();
  }
  void TearDown() override {
    for (auto& [employee, peer] : peers_) peer->Signal(SIGCONT);
    PeerProcessesTest::TearDown();
    zhangLine_.reset();
    liuLine_.reset();
  }

  // ---- the setting: both signed in, each with his windows open ----

  void BothWithWindowsOpen() {
    ASSERT_TRUE(SignIn());
    CloseSystemMessages();
    // 刘强's links reach the server through his own line (the lookup would
    // name 张伟's otherwise, and cutting it would cut both).
    const int zhangSessions = zhangLine_->Stats().sessions;
    state_->SetLookupPort(liuLine_->port());
    liu_ = StartPeer("4", kLiu, {link_loss::PeerTimeouts(kReconnect)});
    ASSERT_NE(liu_, nullptr);
    ASSERT_EQ(zhangLine_->Stats().sessions, zhangSessions);
    ASSERT_GE(liuLine_->Stats().sessions, 2);
    ASSERT_EQ(Ask(liu_, std::string("openchat\t") + kAccount + "\t1001"), "openchat 1");
    ASSERT_EQ(Ask(liu_, std::string("opengroup\t") + kGroup + "\t1"), "opengroup 1");
    person_ = PersonChat();
    group_ = GroupChat();
    ASSERT_NE(person_, nullptr);
    ASSERT_NE(group_, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
      return Online(person_->GetPeerState()) && Online(MemberState(*group_, kLiu)) &&
             Online(LiuMemberState(kZhang)) && Ask(liu_, std::string("peerstate\t") + kAccount + "\t1001") ==
                                                   "peerstate 1";
    })) << Shown(*group_);
  }

  BaseEstrivel* PersonChat() { return dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0)); }
  BaseEstrivel* GroupChat() {
    return dynamic_cast<BaseEstrivel*>(OpenGroupChat(kGroup, "1", GBK("研发讨论组"), wnd_));
  }

  // ---- the loss ----

  void BeginLoss() {
    losses_ = dlg_->Host().Receiver().MainLinkLossCount();
    switch (GetParam().loss) {
      case Loss::kServerRestart:
        port_ = server_.Port();
        server_.Stop();
        break;
      case Loss::kZhangCut:
        zhangLine_->Cut(true);
        break;
      case Loss::kLiuCut:
        liuLine_->Cut(true);
        break;
      case Loss::kLiuFrozen:
        ASSERT_TRUE(liu_->Signal(SIGSTOP));
        break;
    }
  }
  // Until the party who lost his line knows, and the server too.
  void LossFound() {
    const Loss loss = GetParam().loss;
    if (loss == Loss::kServerRestart || loss == Loss::kZhangCut) {
      ASSERT_TRUE(PumpUntil([&] { return dlg_->Host().Receiver().MainLinkLossCount() > losses_; }))
          << "张伟's loss was never found";
    }
    if (loss == Loss::kServerRestart || loss == Loss::kLiuCut) {
      ASSERT_TRUE(PumpUntil([&] { return Ask(liu_, "signedin") == "signedin 0"; })) << "刘强's loss was never found";
    }
    if (loss == Loss::kZhangCut) {
      ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kZhang) == 0; }));
    }
    if (loss == Loss::kLiuCut || loss == Loss::kLiuFrozen) {
      ASSERT_TRUE(PumpUntil([&] { return state_->MainLinkOf(kLiu) == 0; }));
    }
  }
  void EndLoss() {
    switch (GetParam().loss) {
      case Loss::kServerRestart:
        ASSERT_TRUE(PumpUntil([&] { return server_.Start("127.0.0.1", port_); })) << "port " << port_;
        break;
      case Loss::kZhangCut:
        zhangLine_->Cut(false);
        break;
      case Loss::kLiuCut:
        liuLine_->Cut(false);
        break;
      case Loss::kLiuFrozen:
        ASSERT_TRUE(liu_->Signal(SIGCONT));
        break;
    }
  }
  // Both signed in again, with their lists, and what waited for them taken.
  bool BothBack() {
    return PumpUntil([&] {
      return state_->MainLinkOf(kZhang) != 0 && state_->MainLinkOf(kLiu) != 0 && g_SelfInfo.signedIn &&
             !dlg_->Host().Receiver().IsReconnecting() && dlg_->Host().Receiver().Loaders().IsAllLoaded() &&
             Ask(liu_, "signedin") == "signedin 1" && state_->QueuedMessages(kZhang) == 0 &&
             state_->QueuedMessages(kLiu) == 0;
    });
  }

  // ---- the items ----

  std::string Text(const char* what) const { return std::string(GetParam().name) + what; }

  void LiuSends() {
    if (frozen_) return;  // a frozen client sends nothing
    liuSaid_ = Ask(liu_, std::string("say\t") + kAccount + "\t1001\t" + Text("刘强对张伟说")) == "said 1";
    liuPosted_ = Ask(liu_, std::string("post\t") + kGroup + "\t1\t" + Text("刘强在群里说")) == "posted 1";
    liuSent_ = true;
  }
  void ZhangSends() {
    TypeAndSend(*person_, Text("张伟对刘强说"));
    TypeAndSend(*group_, Text("张伟在群里说"));
    ChooseWithTool(*person_, BaseEstrivel::kPictureId, picture_);
    ChooseWithTool(*person_, BaseEstrivel::kFileId, file_.string());
    ClickButton(*person_, person_->GetToolButton(BaseEstrivel::kVoiceId));
  }
  // Each item has come, and 刘强 took the call.
  void AllCame() {
    const std::string zhang = std::string(kAccount) + "\t1001";
    ASSERT_TRUE(PumpUntil([&] {
      return Shown(*person_, Text("刘强对张伟说")) == 1 && Shown(*group_, Text("刘强在群里说")) == 1 &&
             LiuShown(zhang, Text("张伟对刘强说")) == 1 &&
             LiuShown(std::string(kGroup) + "\t1", Text("张伟在群里说")) == 1 &&
             ReadAll(LiuPictures() / pictureName_) == pictureBytes_ &&
             Ask(liu_, "files\t" + zhang) == "files " + file_.filename().string() + ":offered" &&
             Ask(liu_, "call\t" + zhang) == "call invited offered";
    })) << Ask(liu_, "files\t" + zhang) << " " << Ask(liu_, "call\t" + zhang) << "\n" << Notes(*person_);
    ASSERT_EQ(Ask(liu_, "surface\t" + zhang + "\taccept"), "surface 1");
    ASSERT_TRUE(PumpUntil([&] {
      return Ask(liu_, "call\t" + zhang) == "call talking running" &&
             person_->GetCallState() == BaseEstrivel::CallState::kTalking;
    }));
  }
  // What stayed in a field, unsent, goes again with Ctrl+Enter (or 刘强's
  // say or post again).
  void SendWhatStayed() {
    for (BaseEstrivel* window : {person_, group_}) {
      if (!Field(*window).empty()) TypeAndSend(*window, "");
    }
    if (liuSent_ && !liuSaid_) {
      EXPECT_TRUE(LiuHasNote(std::string(kAccount) + "\t1001", "消息发送失败: 未连接到服务器"));
      EXPECT_EQ(Ask(liu_, std::string("say\t") + kAccount + "\t1001\t" + Text("刘强对张伟说")), "said 1");
    }
    if (liuSent_ && !liuPosted_) {
      EXPECT_TRUE(LiuHasNote(std::string(kGroup) + "\t1", "消息发送失败: 未连接到服务器"));
      EXPECT_EQ(Ask(liu_, std::string("post\t") + kGroup + "\t1\t" + Text("刘强在群里说")), "posted 1");
    }
  }

  // ---- the checks ----

  // Each text is filed once on each side and shown once in each open window.
  void CheckTexts() {
    const std::string zhang = std::string(kAccount) + "\t1001";
    const std::string group = std::string(kGroup) + "\t1";
    struct Line {
      std::string text;
      BaseEstrivel* zhangWindow;
      std::string liuWindow;
    };
    std::vector<Line> lines = {{Text("张伟对刘强说"), person_, zhang}, {Text("张伟在群里说"), group_, group}};
    if (liuSent_) {
      lines.push_back({Text("刘强对张伟说"), person_, zhang});
      lines.push_back({Text("刘强在群里说"), group_, group});
    }
    // Whatever could come twice has had its time: nothing waits to go
    // again on either side.
    EXPECT_TRUE(PumpUntil([&] {
      return wnd_->Outbox().Size() == 0 && wnd_->SentPictures().Size() == 0 && Ask(liu_, "outbox") == "outbox 0 0";
    })) << Ask(liu_, "outbox");
    for (const Line& line : lines) {
      SCOPED_TRACE(line.text);
      EXPECT_TRUE(PumpUntil([&] {
        return Filed(line.text) >= 1 && Shown(*line.zhangWindow, line.text) >= 1 && LiuFiled(line.text) >= 1 &&
               LiuShown(line.liuWindow, line.text) >= 1;
      })) << "张伟 filed " << Filed(line.text) << " shown " << Shown(*line.zhangWindow, line.text) << "; 刘强 filed "
          << LiuFiled(line.text) << " shown " << LiuShown(line.liuWindow, line.text);
      EXPECT_EQ(Filed(line.text), 1);
      EXPECT_EQ(Shown(*line.zhangWindow, line.text), 1);
      EXPECT_EQ(LiuFiled(line.text), 1);
      EXPECT_EQ(LiuShown(line.liuWindow, line.text), 1);
    }
  }

  // The picture reached 刘强's open window, once; or 张伟 was told.
  void CheckPicture() {
    const std::string zhang = std::string(kAccount) + "\t1001";
    const std::string line = "<IMG>" + pictureName_ + "</IMG>";
    if (Shown(*person_, line) == 0) {
      EXPECT_TRUE(HasNote(*person_, "消息发送失败: 未连接到服务器")) << "the picture went nowhere, untold";
      return;
    }
    EXPECT_EQ(Shown(*person_, line), 1);
    EXPECT_TRUE(PumpUntil([&] { return ReadAll(LiuPictures() / pictureName_) == pictureBytes_; }))
        << "the picture never came";
    EXPECT_TRUE(PumpUntil([&] { return LiuShown(zhang, line) >= 1 && LiuFiled(line) >= 1; }));
    EXPECT_EQ(LiuShown(zhang, line), 1);
    EXPECT_EQ(LiuFiled(line), 1);
    EXPECT_TRUE(PumpUntil([&] { return Ask(liu_, "pictures\t" + zhang) == "pictures 1"; })) << "drawn as a grey box";
  }

  // The offer came once and the file comes when 刘强 takes it; or it went
  // as an offline file and came at his sign-in; or both sides ended it with
  // a word.
  void CheckFile() {
    const std::string zhang = std::string(kAccount) + "\t1001";
    const std::string name = file_.filename().string();
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(kLiuKey);
    ASSERT_NE(list, nullptr);
    const auto zhangState = [&] {
      const std::vector<TransFile*> files = list->Files();
      return files.empty() ? TransFile::State::kWaiting : files.back()->Snapshot().state;
    };
    const auto liuNotes = [&] { return "|" + Ask(liu_, "notes\t" + zhang).substr(6) + "|"; };
    const auto liuNoted = [&](const std::string& start) { return liuNotes().find("|" + start) != std::string::npos; };
    const std::string offered = "files " + name + ":offered";
    enum class Way { kNone, kLive, kOffline, kEnded } way = Way::kNone;
    std::string liu;
    EXPECT_TRUE(PumpUntil([&] {
      liu = Ask(liu_, "files\t" + zhang);
      const TransFile::State state = zhangState();
      if (liu == offered && (state == TransFile::State::kOffered || state == TransFile::State::kConnecting)) {
        way = Way::kLive;
      } else if (liuNoted("已接收离线文件: " + name)) {
        way = Way::kOffline;
      } else if ((HasNote(*person_, "文件传送失败: " + name) || HasNote(*person_, "文件发送失败: " + name)) &&
                 liu.find(":offered") == std::string::npos && liu.find(":connecting") == std::string::npos &&
                 liu.find(":moving") == std::string::npos) {
        way = Way::kEnded;
      }
      return way != Way::kNone;
    })) << "张伟 " << static_cast<int>(zhangState()) << ", 刘强 " << liu << "\n"
        << Notes(*person_) << liuNotes();
    switch (way) {
      case Way::kLive:
        EXPECT_EQ(Ask(liu_, "acceptfile\t" + zhang), "acceptfile 1");
        EXPECT_TRUE(PumpUntil([&] { return Ask(liu_, "files\t" + zhang) == "files " + name + ":done"; }))
            << Ask(liu_, "files\t" + zhang) << "; 张伟 " << static_cast<int>(zhangState()) << "\n"
            << Notes(*person_) << liuNotes();
        EXPECT_TRUE(PumpUntil([&] { return zhangState() == TransFile::State::kDone; }));
        EXPECT_TRUE(HasNote(*person_, "文件发送完成: " + name)) << Notes(*person_);
        break;
      case Way::kOffline:
        EXPECT_TRUE(HasNote(*person_, "离线文件已发送到服务器，对方上线后即可接收: " + name)) << Notes(*person_);
        break;
      case Way::kEnded:
      case Way::kNone:
        return;
    }
    EXPECT_TRUE(ReadAll(LiuFiles() / name) == fileBytes_) << "the file came otherwise";
  }

  // No call runs on either side, and each side that had it was told how it
  // ended.
  void CheckCall() {
    const std::string zhang = std::string(kAccount) + "\t1001";
    EXPECT_TRUE(PumpUntil([&] {
      return person_->GetCallState() == BaseEstrivel::CallState::kNone && g_MediaUI.SurfaceOf(person_) == nullptr &&
             Ask(liu_, "call\t" + zhang) == "call none none";
    })) << Ask(liu_, "call\t" + zhang) << " " << static_cast<int>(person_->GetCallState());
    const std::vector<std::string> ends = {"连接已断开，呼叫已取消", "连接已断开，通话结束，时长 ",
                                           "通话结束，时长 ",         "对方不在线，无法接通",
                                           "对方已挂断，通话结束，时长 ", "对方拒绝了您的邀请"};
    const auto endedWithAWord = [&](const std::vector<std::string>& notes, const std::string& start) {
      const auto begun = std::find_if(notes.begin(), notes.end(),
                                      [&](const std::string& n) { return n.rfind(start, 0) == 0; });
      if (begun == notes.end()) return true;  // it never came here
      return std::any_of(begun + 1, notes.end(), [&](const std::string& n) {
        return std::any_of(ends.begin(), ends.end(), [&](const std::string& e) { return n.rfind(e, 0) == 0; }) ||
               n.rfind("连接已断开，来电已取消", 0) == 0 || n.rfind("对方已取消通话请求", 0) == 0;
      });
    };
    const std::vector<std::string> zhangNotes = NoteList(*person_);
    EXPECT_TRUE(HasNote(*person_, "您发起了语音通话")) << Notes(*person_);
    EXPECT_TRUE(endedWithAWord(zhangNotes, "您发起了语音通话")) << Notes(*person_);
    const std::string liuNotes = Ask(liu_, "notes\t" + zhang);
    std::vector<std::string> liuList;
    std::string rest = liuNotes.substr(std::string("notes ").size());
    for (size_t bar = rest.find('|'); !rest.empty(); bar = rest.find('|')) {
      liuList.push_back(rest.substr(0, bar));
      rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    }
    EXPECT_TRUE(endedWithAWord(liuList, "您接受了对方的邀请")) << liuNotes;
  }

  // Every open window shows what a fresh one shows: the group windows'
  // members and their states, the person's state in the chat windows; and
  // 刘强 on line in 张伟's colleague tree.
  void CheckOpenWindowsEqualFresh() {
    EXPECT_TRUE(PumpUntil([&] { return Online(TreeState(kLiu)); })) << TreeState(kLiu);
    // 张伟's group window and chat window, then fresh ones.
    EXPECT_TRUE(PumpUntil([&] { return Online(MemberState(*group_, kLiu)) && Online(person_->GetPeerState()); }))
        << Shown(*group_) << " " << person_->GetPeerState();
    const std::string shown = Shown(*group_);
    const int peerState = person_->GetPeerState();
    for (BaseEstrivel* window : {group_, person_}) window->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpUntil(
        [] { return g_ChatWindowMap.Find("600001?1") == nullptr && g_ChatWindowMap.Find(kLiuKey) == nullptr; }));
    group_ = GroupChat();
    person_ = PersonChat();
    ASSERT_NE(group_, nullptr);
    ASSERT_NE(person_, nullptr);
    EXPECT_EQ(shown, Shown(*group_));
    EXPECT_EQ(peerState, person_->GetPeerState());
    // 刘强's.
    const std::string zhang = std::string(kAccount) + "\t1001";
    const std::string groupChat = std::string("groupchat\t") + kGroup + "\t1";
    EXPECT_TRUE(PumpUntil([&] {
      return Online(LiuMemberState(kZhang)) && Ask(liu_, "peerstate\t" + zhang) == "peerstate 1";
    })) << Ask(liu_, groupChat) << " " << Ask(liu_, "peerstate\t" + zhang);
    const std::string liuShown = Ask(liu_, groupChat);
    const std::string liuPeer = Ask(liu_, "peerstate\t" + zhang);
    EXPECT_EQ(Ask(liu_, std::string("closegroup\t") + kGroup + "\t1"), "closegroup 1");
    EXPECT_EQ(Ask(liu_, "closechat\t" + zhang), "closechat 1");
    EXPECT_EQ(Ask(liu_, std::string("opengroup\t") + kGroup + "\t1"), "opengroup 1");
    EXPECT_EQ(Ask(liu_, "openchat\t" + zhang), "openchat 1");
    EXPECT_EQ(liuShown, Ask(liu_, groupChat));
    EXPECT_EQ(liuPeer, Ask(liu_, "peerstate\t" + zhang));
  }

  // While only 刘强's link is lost, 张伟's open windows and tree grey him.
  void CheckLiuGreyed() {
    const Loss loss = GetParam().loss;
    if (loss != Loss::kLiuCut && loss != Loss::kLiuFrozen) return;
    EXPECT_TRUE(PumpUntil([&] {
      return MemberState(*group_, kLiu) == define_by_wmk::kStatusOffline &&
             person_->GetPeerState() == define_by_wmk::kStatusOffline &&
             TreeState(kLiu) == define_by_wmk::kStatusOffline;
    })) << Shown(*group_) << " " << person_->GetPeerState() << " " << TreeState(kLiu);
  }

  // ---- 张伟's windows, as a person uses them ----

  static void ClickButton(CWnd& window, CButton& button) {
    ::SetForegroundWindow(window.GetSafeHwnd());
    CRect rect;
    button.GetClientRect(&rect);
    platform::ui::person::Click(button.GetSafeHwnd(), rect.CenterPoint().x, rect.CenterPoint().y);
  }
  // Types text into the window's field and presses Ctrl+Enter.
  static void TypeAndSend(BaseEstrivel& window, const std::string& text) {
    ::SetForegroundWindow(window.GetSafeHwnd());
    CRect field;
    window.GetInput().GetClientRect(&field);
    platform::ui::person::Click(window.GetInput().m_hWnd, 10, field.Height() / 2);
    if (!text.empty()) platform::ui::person::Type(text);
    platform::ui::person::Press(VK_RETURN, MOD_CONTROL);
  }
  static std::string Field(BaseEstrivel& window) {
    CString text;
    window.GetInput().GetWindowText(text);
    return Utf8(text);
  }
  // Picks a file through the tool's file dialog.
  static void ChooseWithTool(BaseEstrivel& window, UINT tool, const std::string& path) {
    platform::ui::SetModalHook([&path](HWND hwnd) {
      auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd));
      if (dialog == nullptr) return;
      platform::ui::person::Click(dialog->GetNameEdit().m_hWnd, 5, 5);
      platform::ui::person::Type(path);
      platform::ui::person::Press(VK_RETURN);
    });
    ::SetForegroundWindow(window.GetSafeHwnd());  // the window he looks at
    platform::ui::person::Click(window.GetToolButton(tool).m_hWnd, 5, 5);
    platform::ui::SetModalHook(nullptr);
  }

  // How often a window shows a message of that text (UTF-8, as it came).
  static int Shown(const BaseEstrivel& window, const std::string& text) {
    int shown = 0;
    for (const ChatItem& item : window.GetShownItems())
      shown += item.kind == ChatItem::kMessage && Utf8(item.text) == text;
    return shown;
  }
  static std::vector<std::string> NoteList(const BaseEstrivel& window) {
    std::vector<std::string> notes;
    for (const ChatItem& item : window.GetShownItems())
      if (item.kind == ChatItem::kNote) notes.push_back(Utf8(item.text));
    return notes;
  }
  static std::string Notes(const BaseEstrivel& window) {
    std::string text;
    for (const std::string& note : NoteList(window)) text += note + "\n";
    return text;
  }
  static bool HasNote(const BaseEstrivel& window, const std::string& start) {
    const std::vector<std::string> notes = NoteList(window);
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(start, 0) == 0; });
  }
  // The chat log's rows of a text (UTF-8).
  int Filed(const std::string& text) const {
    wnd_->ChatLogRows().CommitStoredRows();
    return g_UserDb.GetSqliteDb().GetRecordCount("SELECT COUNT(*) FROM XXGLB WHERE XXLR = '" + Gbk(text) + "'");
  }
  // A group window as it shows: "members/on line|id:state,..." by id (the
  // form group_peer_client answers).
  static std::string Shown(const BaseEstrivel& chat) {
    std::vector<std::string> members;
    for (const ChatGroupMember& m : chat.GetMembers())
      members.push_back(m.userId.str() + ":" + std::to_string(m.state));
    std::sort(members.begin(), members.end());
    std::string text = std::to_string(chat.GetMembers().size()) + "/" + std::to_string(chat.GetOnlineMembers()) + "|";
    for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    return text;
  }
  static int MemberState(const std::string& shown, int64_t id) {
    const std::string members = "," + shown.substr(shown.find('|') + 1) + ",";
    const std::string wanted = "," + std::to_string(id) + ":";
    const size_t at = members.find(wanted);
    return at == std::string::npos ? 0 : std::atoi(members.c_str() + at + wanted.size());
  }
  static int MemberState(const BaseEstrivel& chat, int64_t id) { return MemberState(Shown(chat), id); }
  // The state the colleague tree shows of a colleague (0: not listed).
  int TreeState(int64_t id) const {
    using define_by_wmk::CMemberInfo;
    CLocalFrameWnd* tree = wnd_->Panels().OrgTree();
    if (tree == nullptr) return 0;
    for (const auto& [item, person] : tree->GetTreeItemMap()) {
      if (user_id::Same(user_id::FromText(person->slot[CMemberInfo::kPersonId]), id))
        return std::atoi(person->slot[CMemberInfo::kPresence].GetString());
    }
    return 0;
  }

  // ---- 刘强's, as he answers ----

  int LiuMemberState(int64_t id) {
    return MemberState(Ask(liu_, std::string("groupchat\t") + kGroup + "\t1").substr(10), id);
  }
  int LiuShown(const std::string& window, const std::string& text) {
    return std::atoi(Ask(liu_, "shown\t" + window + "\t" + text).substr(6).c_str());
  }
  int LiuFiled(const std::string& text) { return std::atoi(Ask(liu_, "filed\t" + text).substr(6).c_str()); }
  bool LiuHasNote(const std::string& window, const std::string& note) {
    return ("|" + Ask(liu_, "notes\t" + window).substr(6) + "|").find("|" + note + "|") != std::string::npos;
  }
  fs::path LiuPictures() const { return folder_ / "peer4" / "80001#1000~4" / "MessageImage"; }
  fs::path LiuFiles() const { return folder_ / "peer4" / "80001#1000~4" / "RecvFile"; }

  // ---- the case's files ----

  void MakeItems() {
    picture_ = (folder_ / "whiteboard.png").string();
    MakeNoisyPicture(picture_);
    pictureBytes_ = ReadAll(picture_);
    ASSERT_GT(pictureBytes_.size(), 85000u);
    pictureName_ = chat_files::PictureNameFor("whiteboard.png", pictureBytes_).str();
    fileBytes_.assign(1 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : fileBytes_) c = static_cast<char>(random());
    file_ = folder_ / "plan.bin";
    std::ofstream(file_, std::ios::binary) << fileBytes_;
  }

  std::unique_ptr<lossy_relay::LossyRelay> zhangLine_;
  std::unique_ptr<lossy_relay::LossyRelay> liuLine_;
  PeerClient* liu_ = nullptr;
  BaseEstrivel* person_ = nullptr;
  BaseEstrivel* group_ = nullptr;
  int losses_ = 0;
  WORD port_ = 0;
  bool frozen_ = false;
  bool liuSent_ = false;
  bool liuSaid_ = false;
  bool liuPosted_ = false;
  std::string picture_;
  std::string pictureBytes_;
  std::string pictureName_;
  fs::path file_;
  std::string fileBytes_;
};

TEST_P(JourneyTest, EachItemIsFiledAndShownOnceOrItsSenderToldAndOpenWindowsEqualFreshOnes) {
  const Case& c = GetParam();
  MakeItems();
  BothWithWindowsOpen();
  switch (c.when) {
    case When::kBefore:
      BeginLoss();
      frozen_ = c.loss == Loss::kLiuFrozen;
      LossFound();
      CheckLiuGreyed();
      LiuSends();
      ZhangSends();
      EndLoss();
      frozen_ = false;
      break;
    case When::kDuring:
      LiuSends();
      // A server that stops is seen at once: 张伟's items go just before.
      if (c.loss == Loss::kServerRestart) ZhangSends();
      BeginLoss();
      frozen_ = c.loss == Loss::kLiuFrozen;
      if (c.loss != Loss::kServerRestart) ZhangSends();
      LossFound();
      EndLoss();
      frozen_ = false;
      break;
    case When::kAfter:
      LiuSends();
      ZhangSends();
      AllCame();
      BeginLoss();
      frozen_ = c.loss == Loss::kLiuFrozen;
      LossFound();
      CheckLiuGreyed();
      EndLoss();
      frozen_ = false;
      break;
  }
  ASSERT_TRUE(BothBack()) << "not both signed in again";
  SendWhatStayed();
  CheckTexts();
  CheckPicture();
  CheckCall();
  CheckFile();
  CheckOpenWindowsEqualFresh();
}

INSTANTIATE_TEST_SUITE_P(Losses, JourneyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
