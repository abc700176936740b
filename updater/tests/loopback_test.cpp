// The updater against the test update server over real UDP on loopback:
// the updater binds the transport library by ordinal, the server runs on the
// transport's accepting server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "local_store/dorvane.h"
#include "platform/afx.h"
#include "platform/process/process.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "testing/update_server/update_server.h"
#include "transport/itrans_buff.h"
#include "transport/vrt_api.h"
#include "updater/tests/test_support.h"
#include "updater/update_dlg.h"
#include "updater/update_packet.h"
#include "updater/vrt_client.h"

namespace {

using kwup_test::ReadAll;
using kwup_test::TempDir;
using kwup_test::WriteAll;

using update_server::TestUpdateServer;
using update_server::UpdateEnding;
using update_server::UpdateScript;

// The test update server on an ephemeral loopback port.
class LoopbackServer {
 public:
  // `slowPieceBytes` > 0: each message goes out in pieces of that many
  // bytes, one every `slowPauseMs`.
  LoopbackServer(std::vector<update_server::UpdateFile> files, UpdateEnding ending, int slowPieceBytes = 0,
                 DWORD slowPauseMs = 0)
      : server_(UpdateScript{std::move(files), ending, "", slowPieceBytes, slowPauseMs}) {}
  // The bound port; 0 on failure.
  int Start() { return server_.Start("127.0.0.1", 0); }
  std::string Request() { return server_.LastRequest(); }

 private:
  TestUpdateServer server_;
};

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::settings::ClearOverrides();
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> create = {program_.File("fwqxxpzb.db").c_str(), "0"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &create));
    WriteAll(program_.File("readme.txt"), "old readme");
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back(platform::text::GbkToUtf8(r.text));
      if (r.owner != nullptr) ::PostMessage(r.owner, WM_COMMAND, IDCANCEL, 0);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer({});
    platform::settings::ClearOverrides();
  }
  void Pending(int port, const char* megabytes = "0.2") {
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> open = {program_.File("fwqxxpzb.db").c_str(), "1"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
    std::vector<CString> server = {"127.0.0.1", std::to_string(port).c_str(), megabytes};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  }
  INT_PTR Run() {
    VrtClient link;
    updater::UpdateDb store;
    UpdaterSetup setup;
    setup.programFolder = program_.Folder();
    setup.newVersion = "20130801";
    setup.link = &link;
    setup.store = &store;
    CUpdateDlg dlg(setup);
    return dlg.DoModal();
  }

  TempDir program_;
  std::vector<std::string> boxes_;
};

TEST_F(LoopbackTest, DownloadsAndInstallsOverTheTransport) {
  std::string large(150000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  LoopbackServer server({{"bin\\a\\b.dat", large}, {"readme.txt", "new readme"}},
                        UpdateEnding::kFinished);
  const int port = server.Start();
  ASSERT_NE(0, port) << "the transport library is not available";
  Pending(port);
  EXPECT_EQ(IDOK, Run());
  EXPECT_EQ("MSG_USER_UPDATEZQPROCESS", server.Request());
  EXPECT_EQ(large, ReadAll(program_.File("bin/a/b.dat")));
  EXPECT_EQ("new readme", ReadAll(program_.File("readme.txt")));
  // No client in this folder: its failed start is shown, the update stands.
  ASSERT_EQ(1u, boxes_.size());
}

TEST_F(LoopbackTest, TheServersFailureAnswerChangesNothing) {
  LoopbackServer server({{"readme.txt", "new readme"}}, UpdateEnding::kFailed);
  const int port = server.Start();
  ASSERT_NE(0, port) << "the transport library is not available";
  Pending(port);
  EXPECT_EQ(IDCANCEL, Run());
  EXPECT_EQ(std::vector<std::string>{"升级失败！"}, boxes_);
  EXPECT_EQ("old readme", ReadAll(program_.File("readme.txt")));
}

TEST_F(LoopbackTest, AServerThatGoesAwayIsAFailure) {
  LoopbackServer server({{"readme.txt", "new readme"}}, UpdateEnding::kDropLink);
  const int port = server.Start();
  ASSERT_NE(0, port) << "the transport library is not available";
  Pending(port);
  EXPECT_EQ(IDCANCEL, Run());
  EXPECT_EQ(std::vector<std::string>{"升级失败！"}, boxes_);
  EXPECT_EQ("old readme", ReadAll(program_.File("readme.txt")));
}

// An update under a megabyte over a slow link: the bar moves while its one
// file is still coming, with the bytes the transport has taken in.
TEST_F(LoopbackTest, TheBarMovesWhileAFileIsStillComing) {
  const std::string file(300000, 'n');
  LoopbackServer server({{"readme.txt", file}}, UpdateEnding::kFinished, 16384, 100);
  const int port = server.Start();
  ASSERT_NE(0, port) << "the transport library is not available";
  Pending(port, "0.29");
  // Whether the file has come whole: it is in the download area.
  const auto fileIn = [&] {
    std::error_code ec;
    for (const auto& run : std::filesystem::directory_iterator(program_.File("temp"), ec)) {
      if (std::filesystem::exists(run.path() / "files" / "readme.txt")) return true;
    }
    return false;
  };
  // No client here: its failed start is answered, and the update stands.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  std::vector<int> beforeTheFile;
  platform::ui::SetModalHook([&](HWND dialog) {
    CProgressCtrl& bar = static_cast<CUpdateDlg*>(CWnd::FromHandlePermanent(dialog))->Progress();
    while (platform::ui::IsInModalLoop(dialog) && !fileIn()) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLPOSTMESSAGE);
      platform::ui::RunPendingInput();
      if (!fileIn() && bar.GetPos() > (beforeTheFile.empty() ? 0 : beforeTheFile.back()))
        beforeTheFile.push_back(bar.GetPos());
    }
  });
  EXPECT_EQ(IDOK, Run());
  platform::ui::SetModalHook({});
  EXPECT_EQ(file, ReadAll(program_.File("readme.txt")));
  EXPECT_GE(beforeTheFile.size(), 2u);
}

}  // namespace
