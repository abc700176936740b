// A picture or a file sent as the line goes. 张伟 (employee 1) signs in
// through the login dialog and the real main window runs in this process;
// both his links reach the messaging server through a relay, as through a
// cable. 刘强 (1004) is a group_peer_client process of his own with his
// chat window with 张伟 open; his links reach the server directly. The
// cable is cut as 张伟 sends, so the links take what he sends and deliver
// nothing; his client finds them lost, the cable is mended, and he signs
// in again by himself.
//   - A picture: its text goes again from the chat outbox and the picture
//     with it on the second link, so 刘强 ends with the picture file and
//     his open window draws it in place of the grey box.
//   - A file offered now: the offer goes again once he is signed in, and
//     the file comes when 刘强 takes it.
//   - A file left on the server for 刘强, who is off line: its request for
//     the store, or its offer once it is up there, goes with the link; it
//     goes up once after the re-sign-in, and comes once when 刘强 signs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/chat_files.h"
#include "client/main_window/tests/link_loss_settings.h"
#include "client/main_window/tests/peer_processes.h"
#include "client/session/login/receive_dispatcher.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/person.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAccount[] = "80001#1000";
constexpr int64_t kLiu = 1004;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MediaLossEndToEndTest : public peer_processes::PeerProcessesTest<CMainWnd> {
 protected:
  // A silent link is found lost after 4 s: the transport library reads its
  // settings from the environment, which is set before any thread runs
  // (the test server's and the peer's included) and cleared once they have
  // all ended.
  static void SetUpTestSuite() { link_loss::SetTimeoutsInEnvironment(); }
  static void TearDownTestSuite() { link_loss::ClearTimeoutsInEnvironment(); }

  void Prepare(msgserver::CompanyOptions& options) override {
    // He signs in again, and his second link too, soon after the loss.
    link_loss::ShortenReconnect({.firstDelay = 200, .delayStep = 1});
    // The program's pictures, as installed beside the program.
    const fs::path bin = TARNEX_BIN_DIR;
    for (const char* folder : {"res", "Image"}) fs::create_directory_symlink(bin / folder, folder_ / folder);
    relay_ = link_loss::StartRelay(server_.Port());
    ASSERT_NE(relay_, nullptr);
    options.loginPort = relay_->port();
  }
  void TearDown() override {
    PeerProcessesTest::TearDown();
    relay_.reset();
  }

  // 张伟 and 刘强 signed in, each with his chat window with the other open,
  // 张伟's showing 刘强 on line.
  BaseEstrivel* BothChatting() {
    if (!SignIn()) return nullptr;
    // 刘强 reaches the server directly: the cable is 张伟's alone.
    state_->SetLookupPort(server_.Port());
    liu_ = StartPeer("4", kLiu);
    if (Ask(liu_, std::string("openchat\t") + kAccount + "\t1001") != "openchat 1") return nullptr;
    auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
    if (window == nullptr || !PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOnline; }))
      return nullptr;
    return window;
  }

  // Picks a file through the tool's file dialog, as a person does.
  static void ChooseWithTool(BaseEstrivel& window, UINT tool, const std::string& path) {
    platform::ui::SetModalHook([&path](HWND hwnd) {
      auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd));
      if (dialog == nullptr) return;
      platform::ui::person::Click(dialog->GetNameEdit().m_hWnd, 5, 5);
      platform::ui::person::Type(path);
      platform::ui::person::Press(VK_RETURN);
    });
    platform::ui::person::Click(window.GetToolButton(tool).m_hWnd, 5, 5);
    platform::ui::SetModalHook(nullptr);
  }

  // The cable is cut; `send` sends while the links do not know yet; both
  // links are found lost (nothing but the news of its loss reaches the
  // second link's loop while the cable is cut), the cable is mended (with
  // untilServerForgets, once the server has found his link lost too) and
  // he signs in again.
  template <class Send>
  void SendAsTheLineGoes(Send send, bool untilServerForgets = false) {
    const int secondLinkPackets = wnd_->SecondaryPacketsReceived();
    relay_->Cut(true);
    send();
    ASSERT_TRUE(PumpUntil([&] {
      return dlg_->Host().Receiver().MainLinkLossCount() >= 1 && !g_SelfInfo.signedIn &&
             wnd_->SecondaryPacketsReceived() > secondLinkPackets &&
             (!untilServerForgets || state_->MainLinkOf(1001) == 0);
    })) << "the loss was never found";
    relay_->Cut(false);
    ASSERT_TRUE(PumpUntil([&] { return g_SelfInfo.signedIn; })) << "not signed in again";
  }

  // Waits, taking no messages, until `done`: what another thread sends
  // this one meanwhile waits until it takes messages again.
  template <class Done>
  static bool WaitTakingNoMessages(Done done) {
    for (int waited = 0; waited < 20000; waited += 5) {
      if (done()) return true;
      ::Sleep(5);
    }
    return done();
  }

  fs::path LiuPictures() const { return folder_ / "peer4" / "80001#1000~4" / "MessageImage"; }
  fs::path LiuFiles() const { return folder_ / "peer4" / "80001#1000~4" / "RecvFile"; }

  std::unique_ptr<lossy_relay::LossyRelay> relay_;
  PeerClient* liu_ = nullptr;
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

TEST_F(MediaLossEndToEndTest, APictureSentAsTheLineGoesReachesTheOpenWindowOnceHeIsBack) {
  BaseEstrivel* window = BothChatting();
  ASSERT_NE(window, nullptr);
  const std::string picture = (folder_ / "whiteboard.png").string();
  MakeNoisyPicture(picture);
  const std::string bytes = ReadAll(picture);
  ASSERT_GT(bytes.size(), 85000u);
  const std::string name = chat_files::PictureNameFor("whiteboard.png", bytes).str();

  SendAsTheLineGoes([&] { ChooseWithTool(*window, BaseEstrivel::kPictureId, picture); });
  // His own window shows it as sent.
  ASSERT_FALSE(window->GetShownItems().empty());
  EXPECT_EQ(window->GetShownItems().back().text.str(), "<IMG>" + name + "</IMG>");

  // 刘强 gets the text and the picture: the file in his picture folder, and
  // his open window draws it.
  EXPECT_TRUE(PumpUntil([&] { return ReadAll(LiuPictures() / name) == bytes; })) << "the picture never came";
  EXPECT_TRUE(PumpUntil([&] { return Ask(liu_, std::string("pictures\t") + kAccount + "\t1001") == "pictures 1"; }));
  EXPECT_EQ(Ask(liu_, std::string("lastnote\t") + kAccount + "\t1001"), "lastnote <IMG>" + name + "</IMG>");
  // Nothing waits to go again once it is taken.
  EXPECT_TRUE(PumpUntil([&] { return wnd_->SentPictures().Size() == 0; }));
}

TEST_F(MediaLossEndToEndTest, AFileOfferedAsTheLineGoesIsOfferedAgainAndComes) {
  BaseEstrivel* window = BothChatting();
  ASSERT_NE(window, nullptr);
  std::string bytes(1 << 20, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>(random());
  const fs::path source = folder_ / "plan.bin";
  std::ofstream(source, std::ios::binary) << bytes;

  const std::string files = std::string("files\t") + kAccount + "\t1001";
  SendAsTheLineGoes([&] { ChooseWithTool(*window, BaseEstrivel::kFileId, source.string()); });
  // The offer reaches 刘强's open window after the re-sign-in, once.
  ASSERT_TRUE(PumpUntil([&] { return Ask(liu_, files) == "files plan.bin:offered"; })) << Ask(liu_, files);
  EXPECT_EQ(Ask(liu_, std::string("acceptfile\t") + kAccount + "\t1001"), "acceptfile 1");
  EXPECT_TRUE(PumpUntil([&] { return Ask(liu_, files) == "files plan.bin:done"; })) << Ask(liu_, files);
  EXPECT_EQ(ReadAll(LiuFiles() / "plan.bin"), bytes);
  // 张伟's window says it went.
  TransForUser* list = ManageTransFile::Instance()->FindTransForUser(CString(kAccount) + "?1004");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<TransFile*> sent = list->Files();
    return !sent.empty() && sent.back()->Snapshot().state == TransFile::State::kDone;
  }));
  EXPECT_EQ(window->GetShownItems().back().text.str(), std::string(GBK("文件发送完成: ")) + "plan.bin");
}

// 刘强 is off line, so 张伟's file is left on the server for him. The line
// is cut as its request for the store goes, or as its offer goes once the
// file is up (the main window is handed the offer by a message sent from
// the library's thread, which waits here until this thread takes messages
// again: the line is cut before). Either way, after the re-sign-in the file
// is up, once, and 刘强 finds it, once, when he signs in.
TEST_F(MediaLossEndToEndTest, AnOfflineFileSentAsTheLineGoesComesOnceWhenHeSignsIn) {
  ASSERT_TRUE(SignIn());
  state_->SetLookupPort(server_.Port());
  auto* window = dynamic_cast<BaseEstrivel*>(OpenChatByKey(kAccount, "1004", wnd_, 0));
  ASSERT_NE(window, nullptr);
  TransForUser* list = ManageTransFile::Instance()->GetTransForUser(CString(kAccount) + "?1004");
  ASSERT_NE(list, nullptr);
  const auto last = [list] {
    const std::vector<TransFile*> files = list->Files();
    return files.empty() ? TransFile::View{} : files.back()->Snapshot();
  };
  const struct {
    const char* lost;
    const char* name;
    bool offerLost;
  } cases[] = {{"its request for the store", "plan.bin", false}, {"its offer, once it is up", "budget.bin", true}};
  unsigned seed = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lost);
    std::string bytes(1 << 20, '\0');
    std::mt19937 random(++seed);
    for (char& b : bytes) b = static_cast<char>(random());
    const fs::path source = folder_ / c.name;
    std::ofstream(source, std::ios::binary) << bytes;
    ASSERT_TRUE(PumpUntil([&] { return window->GetPeerState() == define_by_wmk::kStatusOffline; }));

    if (c.offerLost) {
      ChooseWithTool(*window, BaseEstrivel::kFileId, source.string());
      ASSERT_TRUE(WaitTakingNoMessages([&] { return last().name == c.name && last().state == TransFile::State::kDone; }))
          << static_cast<int>(last().state);
      SendAsTheLineGoes([] {}, true);
    } else {
      SendAsTheLineGoes([&] { ChooseWithTool(*window, BaseEstrivel::kFileId, source.string()); }, true);
    }
    // Up once: one transfer of it, done, and one word of it.
    EXPECT_TRUE(PumpUntil([&] { return last().name == c.name && last().state == TransFile::State::kDone; }))
        << static_cast<int>(last().state);
    const std::vector<TransFile*> files = list->Files();
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](TransFile* f) { return f->Snapshot().name == c.name; }),
              1);
    const CString stored = CString(GBK("离线文件已发送到服务器，对方上线后即可接收: ")) + c.name;
    const std::vector<ChatItem>& shown = window->GetShownItems();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const ChatItem& item) { return item.text == stored; }), 1);

    // 刘强 signs in and the file comes, once.
    liu_ = StartPeer("4", kLiu);
    ASSERT_NE(liu_, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ReadAll(LiuFiles() / c.name) == bytes; })) << "the file never came";
    // One transfer of it came down (named as the store names it).
    const std::string came = Ask(liu_, std::string("files\t") + kAccount + "\t1001");
    EXPECT_TRUE(came.find(';') == std::string::npos && came.size() > 5 && came.substr(came.size() - 5) == ":done")
        << came;
    Ask(liu_, "quit");
    ASSERT_TRUE(PumpUntil([&] { return liu_->Ended(); }));
  }
}

}  // namespace
