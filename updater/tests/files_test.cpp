#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "updater/tests/test_support.h"
#include "updater/update_files.h"

namespace {

using kwup_test::ReadAll;
using kwup_test::TempDir;
using kwup_test::WriteAll;

TEST(SafePathTest, RefusesEveryPathThatCouldLeaveItsFolder) {
  const char* const hostile[] = {
      "",           "\\abs",        "/etc/passwd", "C:\\Windows\\x.dll", "c:x",
      "..",         "..\\up.txt",   "a\\..\\..\\b", "a/../b",            ".\\a",
      "a\\.\\b",    "a\\\\b",       "a\\",          "dir/",              "ads.txt:stream",
  };
  std::vector<std::string> parts;
  for (const char* path : hostile) EXPECT_FALSE(updater::SplitSafePath(path, &parts)) << path;
  EXPECT_FALSE(updater::SplitSafePath(std::string("a\0b", 3), &parts));
  EXPECT_FALSE(updater::SplitSafePath("a\nb", &parts));
  EXPECT_FALSE(updater::SplitSafePath("a\x7f", &parts));

  ASSERT_TRUE(updater::SplitSafePath("bin\\lib/x..y.dll", &parts));
  EXPECT_EQ((std::vector<std::string>{"bin", "lib", "x..y.dll"}), parts);
  ASSERT_TRUE(updater::SplitSafePath("\xB9\xA4\xBE\xDF.txt", &parts));  // GBK name
}

TEST(StagingFolderTest, ResetEmptiesItWithoutFollowingLinks) {
  TempDir dir;
  TempDir outside;
  WriteAll(outside.File("keep.txt"), "keep");
  WriteAll(dir.File("temp/old/left.txt"), "old");
  std::filesystem::create_directory_symlink(outside.File(""), dir.File("temp/link"));

  updater::StagingFolder staging(dir.File("temp"));
  ASSERT_TRUE(staging.Reset());
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("temp")));
  EXPECT_EQ("keep", ReadAll(outside.File("keep.txt")));

  // The staging folder itself a link: replaced by a real folder.
  std::filesystem::remove(dir.File("temp"));
  std::filesystem::create_directory_symlink(outside.File(""), dir.File("temp"));
  ASSERT_TRUE(staging.Reset());
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("temp")));
  EXPECT_EQ("keep", ReadAll(outside.File("keep.txt")));
}

TEST(StagingFolderTest, WritesNestedFilesAndNeverThroughALink) {
  TempDir dir;
  TempDir outside;
  updater::StagingFolder staging(dir.File("temp"));
  ASSERT_TRUE(staging.Reset());
  ASSERT_TRUE(staging.WriteFile("a\\b\\c.bin", std::string("x\0y", 3)));
  EXPECT_EQ(std::string("x\0y", 3), ReadAll(dir.File("temp/a/b/c.bin")));
  ASSERT_TRUE(staging.WriteFile("a\\b\\c.bin", "again"));
  EXPECT_EQ("again", ReadAll(dir.File("temp/a/b/c.bin")));

  std::filesystem::create_directory_symlink(outside.File(""), dir.File("temp/evil"));
  EXPECT_FALSE(staging.WriteFile("evil\\x.txt", "x"));
  std::filesystem::create_symlink(outside.File("target.txt"), dir.File("temp/file-link"));
  EXPECT_FALSE(staging.WriteFile("file-link", "x"));
  EXPECT_TRUE(std::filesystem::is_empty(outside.File("")));
  EXPECT_FALSE(staging.WriteFile("..\\escape.txt", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("escape.txt")));
}

class InstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(program_.File("app.bin"), "old app");
    WriteAll(program_.File("lib/core.so"), "old core");
    WriteAll(staging_.File("app.bin"), "new app");
    WriteAll(staging_.File("lib/core.so"), "new core");
    WriteAll(staging_.File("lib/plugins/deep/new.dat"), "new file");
    WriteAll(staging_.File("update.manifest"), "not installed");
  }
  bool Install(const std::vector<updater::FileIdentity>& keep = {}) {
    return updater::InstallTree(staging_.File(""), program_.File(""), keep, {"update.manifest"});
  }
  void ExpectUnchanged() {
    EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
    EXPECT_EQ("old core", ReadAll(program_.File("lib/core.so")));
    EXPECT_FALSE(std::filesystem::exists(program_.File("lib/plugins")));
    std::vector<std::string> files;
    ASSERT_TRUE(updater::ListFiles(program_.File(""), &files));
    for (const std::string& f : files) EXPECT_EQ(std::string::npos, f.find(".kwup-")) << f;
  }
  TempDir program_;
  TempDir staging_;
};

TEST_F(InstallTreeTest, ReplacesReadOnlyFilesAndMakesNewFolders) {
  chmod(program_.File("app.bin").c_str(), 0555);
  ASSERT_TRUE(Install());
  EXPECT_EQ("new app", ReadAll(program_.File("app.bin")));
  EXPECT_EQ("new core", ReadAll(program_.File("lib/core.so")));
  EXPECT_EQ("new file", ReadAll(program_.File("lib/plugins/deep/new.dat")));
  EXPECT_FALSE(std::filesystem::exists(program_.File("update.manifest")));
  struct stat st {};
  ASSERT_EQ(0, stat(program_.File("app.bin").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);  // kept its bits, writable again
  std::vector<std::string> files;
  ASSERT_TRUE(updater::ListFiles(program_.File(""), &files));
  EXPECT_EQ((std::vector<std::string>{"app.bin", "lib/core.so", "lib/plugins/deep/new.dat"}),
            files);
}

TEST_F(InstallTreeTest, AProtectedFileFailsTheWholeCopy) {
  updater::FileIdentity id;
  ASSERT_TRUE(updater::IdentifyFile(program_.File("lib/core.so"), &id));
  EXPECT_FALSE(Install({id}));
  ExpectUnchanged();
}

TEST_F(InstallTreeTest, AFolderInTheWayOrALinkedFolderFailsTheWholeCopy) {
  TempDir outside;
  std::filesystem::create_directory(program_.File("lib/plugins"));
  std::filesystem::create_directory_symlink(outside.File(""), program_.File("lib/plugins/deep"));
  EXPECT_FALSE(Install());
  EXPECT_TRUE(std::filesystem::is_empty(outside.File("")));
  EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
  EXPECT_EQ("old core", ReadAll(program_.File("lib/core.so")));
  std::filesystem::remove(program_.File("lib/plugins/deep"));
  std::filesystem::remove(program_.File("lib/plugins"));

  std::filesystem::create_directory(staging_.File("x"));
  WriteAll(staging_.File("x/y"), "y");
  WriteAll(program_.File("x"), "a file where a folder must go");
  EXPECT_FALSE(Install());
  EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
}

TEST_F(InstallTreeTest, AnUnwritableFolderFailsAndRollsBackWhatWasWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  chmod(program_.File("lib").c_str(), 0555);
  EXPECT_FALSE(Install());
  chmod(program_.File("lib").c_str(), 0755);
  ExpectUnchanged();
}

}  // namespace
