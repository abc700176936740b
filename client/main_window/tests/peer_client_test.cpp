// A program that a test starts as the other person fails that test when it
// ends with a status other than 0, or writes a sanitizer's report (it ends,
// or the test ends it, after the report), and the failure shows the
// report. Stand-ins for the peer client are small scripts here.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client/main_window/tests/peer_client.h"

namespace {

constexpr const char* kReport =
    "echo '=================='; "
    "echo 'WARNING: ThreadSanitizer: data race (pid=4711)'; "
    "echo '  Write of size 4 at 0x7b0400000000 by thread T1:'; ";

// Runs a stand-in with the body as its script until it ends (untilEnd), or
// until it is ready and then ends it as a test does at its end.
void RunPeer(const std::string& body, bool untilEnd) {
  static int made = 0;
  const std::string path = ::testing::TempDir() + "peer-stand-in-" + std::to_string(::getpid()) + "-" +
                           std::to_string(++made) + ".sh";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  {
    chat_e2e::PeerClient peer(path, {});
    ASSERT_TRUE(peer.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(untilEnd ? peer.Ended() : peer.HasLine("ready: ")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::remove(path.c_str());
}

}  // namespace

TEST(PeerClientEnd, AReportOrAnUnexpectedStatusFailsTheTestThatStartedIt) {
  const struct {
    std::string body;
    bool untilEnd;
    const char* shown;  // in the failure
  } faults[] = {
      // The sanitizer's report and its exit status (as ThreadSanitizer ends).
      {std::string(kReport) + "echo 'ready: x'; exit 66", true, "WARNING: ThreadSanitizer: data race"},
      // A report from a peer that the test ends while it still runs.
      {std::string(kReport) + "echo 'ready: x'; exec sleep 60", false, "Write of size 4 at 0x7b0400000000"},
      // A status of its own.
      {"echo 'ready: x'; echo 'could not load its data'; exit 3", true, "exit status 3"},
      {"echo 'ready: x'; kill -SEGV $$", true, "killed by signal 11"},
  };
  for (const auto& f : faults) EXPECT_NONFATAL_FAILURE(RunPeer(f.body, f.untilEnd), f.shown);
  // A peer that ends well, or that the test ends, fails nothing.
  RunPeer("echo 'ready: x'; exit 0", true);
  RunPeer("echo 'ready: x'; exec sleep 60", false);
}

// A program whose output the test cannot take writes its sanitizer's
// report into a file of its own while the report files are set, and the
// test reads it there; the options held before come back after.
TEST(ReportFilesTest, AProgramStartedMeanwhileWritesItsReportWhereTheTestReadsIt) {
  const char* held = std::getenv("UBSAN_OPTIONS");
  const std::string before = held != nullptr ? held : "(unset)";
  const std::string folder = ::testing::TempDir() + "report-files-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  {
    child_report::ReportFiles files(folder + "/sanitizer");
    // As a sanitizer does with its log_path: the report goes to <path>.<pid>.
    const std::string script =
        "p=\"${UBSAN_OPTIONS##*log_path=}\"; echo 'x.cpp:3:5: runtime error: signed integer overflow' > \"$p.$$\"";
    ASSERT_EQ(chat_e2e::RunProgram("/bin/sh", {"-c", script}, {}, folder + "/out.txt"), 0);
    const std::string reports = files.Take();
    EXPECT_NE(reports.find("runtime error: signed integer overflow"), std::string::npos) << reports;
    EXPECT_EQ(files.Take(), "");
  }
  held = std::getenv("UBSAN_OPTIONS");
  EXPECT_EQ(held != nullptr ? held : "(unset)", before);
  std::filesystem::remove_all(folder);
}
