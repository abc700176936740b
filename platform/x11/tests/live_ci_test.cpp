// A live test that cannot get its display is skipped and says why, except
// in CI, where it fails: a green CI run means the live tests ran.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/x11/tests/live_test_util.h"

namespace platform::x11::testing {
namespace {

// The live test the check below runs in a program of its own.
class LiveDisplayProbe : public LiveTest {};

TEST_F(LiveDisplayProbe, GetsItsDisplay) { EXPECT_NE(x(), nullptr); }

TEST(LiveTestWithoutADisplay, IsSkippedOutsideCiAndFailsInCi) {
  std::string made = ::testing::TempDir() + "live-ci-XXXXXX";
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::filesystem::path folder = made;
  // The folder is empty: with it as the PATH, no Xvfb is found.
  const std::filesystem::path empty = folder / "bin";
  std::filesystem::create_directory(empty);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const struct {
    const char* ci;
    bool passes;
  } cases[] = {{"CI=", true}, {"CI=false", true}, {"CI=true", false}};
  for (const auto& c : cases) {
    const std::string log = (folder / "run.log").string();
    std::filesystem::remove(log);
    const bool passed = RunProgram({self, "--gtest_filter=LiveDisplayProbe.GetsItsDisplay"},
                                   {c.ci, "PATH=" + empty.string()}, log, 60000);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(passed, c.passes) << c.ci << "\n" << output;
    EXPECT_NE(output.find("Xvfb is not installed"), std::string::npos) << c.ci << "\n" << output;
    EXPECT_NE(output.find(c.passes ? "[  SKIPPED ]" : "[  FAILED  ]"), std::string::npos) << c.ci << "\n" << output;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A start that fails says why in Xvfb's own words and how it ended, after
// it was tried a second time.
TEST(XvfbStart, AFailedStartShowsWhatXvfbSaidAndHowItEnded) {
  if (FindProgram("Xvfb").empty()) TARNEX_LIVE_SKIP("Xvfb is not installed (scripts/setup installs it)");
  Xvfb server;
  std::string why;
  ASSERT_FALSE(server.Start(&why, {"-no-such-option"}));
  EXPECT_NE(why.find("Unrecognized option: -no-such-option"), std::string::npos) << why;
  EXPECT_NE(why.find("exit status 1"), std::string::npos) << why;
  EXPECT_NE(why.find("first:"), std::string::npos) << why;
  EXPECT_NE(why.find("then:"), std::string::npos) << why;
}

}  // namespace
}  // namespace platform::x11::testing
