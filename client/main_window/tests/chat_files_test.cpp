// The pictures of chat messages on disk: a picture shows under its own
// name only once it is whole there, whatever happens to the client while
// it is being written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/main_window/chat_files.h"
#include "client/session/local_files.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "platform/fs/fs.h"
#include "platform/kernel/kernel.h"

namespace {

class ChatFilesTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    g_SelfInfo.account = "8001#9000";
    g_SelfInfo.employeeNumber = "7";
    folder_images_ = platform::fs::ToNative(chat_files::MessageImageFolder().str());
    std::filesystem::create_directories(folder_images_);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_images_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(folder_images_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_images_;
};

// A client killed while a 12 MiB picture arrives (here: stopped by the
// system once the file reaches 8 MiB) leaves nothing under the picture's
// name, at most a hidden temporary that no message names; the next arrival
// of the same picture takes the real name, and the temporary is gone.
TEST_F(ChatFilesTest, APictureCutByAKilledClientNeverShowsUnderItsName) {
  std::string picture(12582912, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31 % 251);
  constexpr rlim_t kCut = 8388608;
  constexpr int kKilled = 77;
  const pid_t writer = ::fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    // Past the limit the system raises SIGXFSZ; the writer dies there at
    // once, as a killed client does, running nothing of its own.
    ::signal(SIGXFSZ, [](int) { ::_exit(kKilled); });
    const rlimit limit{kCut, kCut};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    chat_files::SavePicture("photo.png", picture);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << "the writer was not stopped mid-write";

  for (const std::string& name : Files()) {
    EXPECT_NE(name, "photo.png");
    EXPECT_EQ(name.front(), '.') << name << " would show as a picture";
  }
  CString stored;
  ASSERT_TRUE(chat_files::SavePicture("photo.png", picture, &stored));
  EXPECT_EQ(stored, "photo.png");
  EXPECT_EQ(Files(), std::vector<std::string>{"photo.png"});
  EXPECT_TRUE(Bytes("photo.png") == picture);
}

// The picture name a text "<IMG>name</IMG>" of one reference shows.
std::string Shown(const CString& sender, const std::string& name) {
  const std::string text = chat_files::ShowReceivedPictures(sender, ("<IMG>" + name + "</IMG>").c_str()).str();
  return text.size() > 11 ? text.substr(5, text.size() - 11) : std::string();
}

// A text whose picture does not come within a minute puts its sender's
// pictures of that name in doubt: the next text and picture of the name
// show the grey box rather than risk the late picture, another sender's
// pair of the name the while; once the name was quiet for a minute,
// pairs show again.
TEST_F(ChatFilesTest, APictureThatDoesNotComeInTimeDoubtsItsNameForAWhile) {
  const CString sender = "8002#9000?5";
  const CString other = "8003#9000?6";
  platform::kernel::SetClockOffset(0);
  const std::string lost = Shown(sender, "gone.png");
  platform::kernel::SetClockOffset(61000);
  const std::string doubted = Shown(sender, "gone.png");
  chat_files::ReceivePicture(sender, "gone.png", "LATE OR NEXT");
  const std::string others = Shown(other, "gone.png");
  chat_files::ReceivePicture(other, "gone.png", "OTHER");
  EXPECT_EQ(Bytes(lost), "");
  EXPECT_EQ(Bytes(doubted), "");
  EXPECT_EQ(Bytes(others), "OTHER");
  platform::kernel::SetClockOffset(122000);
  const std::string again = Shown(sender, "gone.png");
  chat_files::ReceivePicture(sender, "gone.png", "AGAIN");
  EXPECT_EQ(Bytes(again), "AGAIN");
  platform::kernel::SetClockOffset(0);
}

// A picture sent under a name with a path, whose text shows that name as
// text, leaves the pairs of its base name as they were: the next text of
// the base name shows its own picture.
TEST_F(ChatFilesTest, APictureNamedWithAPathTakesNoOtherTextsPlace) {
  const CString sender = "8002#9000?5";
  chat_files::ShowReceivedPictures(sender, "<IMG>C:\\pics\\a.png</IMG>");
  chat_files::ReceivePicture(sender, "C:\\pics\\a.png", "WITH PATH");
  const std::string own = Shown(sender, "a.png");
  chat_files::ReceivePicture(sender, "a.png", "OWN");
  EXPECT_EQ(Bytes(own), "OWN") << own;
}

// Texts of 300 senders each wait for a picture: the oldest waiting text
// makes room. Its picture, coming late, is shown by no later text of its
// sender, which shows the grey box instead.
TEST_F(ChatFilesTest, TheOldestWaitingTextMakesRoomAndItsLatePictureShowsNowhere) {
  const CString sender = "8009#9000?5";
  const std::string first = Shown(sender, "v.png");
  std::vector<std::string> others;
  for (int i = 0; i < 300; ++i) others.push_back(Shown(("8001#9000?" + std::to_string(i)).c_str(), "x.png"));
  chat_files::ReceivePicture(sender, "v.png", "FIRST");
  const std::string second = Shown(sender, "v.png");
  chat_files::ReceivePicture(sender, "v.png", "SECOND");
  EXPECT_EQ(Bytes(first), "");
  EXPECT_NE(Bytes(second), "FIRST") << second;
  // The newest waiting text kept its place.
  chat_files::ReceivePicture("8001#9000?299", "x.png", "LAST");
  EXPECT_EQ(Bytes(others.back()), "LAST") << others.back();
}

// The temporaries a dead client left are removed only as files of the
// pictures' own folder. A link planted among them stays, and so does what
// it names; a folder that is itself a link (the user put his pictures
// elsewhere) is written to, said once and never swept, and no file there
// is replaced.
TEST_F(ChatFilesTest, StaleTemporariesGoOnlyFromARealFolderNeverThroughALink) {
  const pid_t dead = ::fork();
  ASSERT_NE(dead, -1);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string stale = ".picture:" + std::to_string(dead) + ":1.part";
  const std::string staleLink = ".picture:" + std::to_string(dead) + ":2.part";
  namespace fs = std::filesystem;
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  auto write = [](const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  write(elsewhere / "victim.png", "NOT YOURS");
  write(elsewhere / stale, "LEFT THERE");
  write(elsewhere / "b.png", "OLDER");

  // The pictures' own folder: its stale file goes, the planted link stays.
  write(folder_images_ / stale, "CUT");
  fs::create_symlink(elsewhere / "victim.png", folder_images_ / staleLink);
  ASSERT_TRUE(chat_files::SavePicture("a.png", "A"));
  EXPECT_EQ(names(folder_images_), (std::vector<std::string>{staleLink, "a.png"}));
  EXPECT_EQ(read(elsewhere / "victim.png"), "NOT YOURS");

  // Another user's folder that is a link to `elsewhere`.
  g_SelfInfo.account = "8009#9000";
  const fs::path linked = platform::fs::ToNative(chat_files::MessageImageFolder().str());
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(elsewhere, linked);
  testing::internal::CaptureStderr();
  CString stored;
  ASSERT_TRUE(chat_files::SavePicture("a.png", "A"));
  ASSERT_TRUE(chat_files::SavePicture("b.png", "NEWER", &stored));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(stored, "b.png");
  EXPECT_EQ(read(elsewhere / stale), "LEFT THERE");
  EXPECT_EQ(read(elsewhere / "b.png"), "OLDER");
  EXPECT_EQ(read(elsewhere / stored.str()), "NEWER");
  EXPECT_EQ(read(elsewhere / "a.png"), "A");
  EXPECT_EQ(log, "chat pictures: " + linked.string() + " is a link or no folder; its temporaries are left alone\n");
}

}  // namespace
