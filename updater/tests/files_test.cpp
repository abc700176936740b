/*
 * Tests the file side of an update on real temporary folders: splitting a server path into
 * components, staging received files in a private run folder, and copying the staged tree over an
 * installation. Many cases plant symbolic links to a second folder, outside, and then check that
 * nothing in it changed. The install cases share a fixture with a small old installation and a
 * staged update; a failed copy must leave the old files as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/text/gbk.h"
#include "updater/tests/test_support.h"
#include "updater/update_files.h"

namespace {

using kwup_test::ReadAll;
using kwup_test::TempDir;
using kwup_test::WriteAll;

// Covers absolute and drive paths, "." and ".." components, empty components (a doubled or
// trailing separator) and colons, with both kinds of slash. One bad component refuses the whole
// path.
TEST(SafePathTest, RefusesEveryPathThatCouldLeaveItsFolder) {
  const char* const hostile[] = {
      "",           "\\abs",        "/etc/passwd", "C:\\Windows\\x.dll", "c:x",
      "..",         "..\\up.txt",   "a\\..\\..\\b", "a/../b",            ".\\a",
      "a\\.\\b",    "a\\\\b",       "a\\",          "dir/",              "ads.txt:stream",
  };
  std::vector<std::string> parts;
  for (const char* path : hostile) EXPECT_FALSE(updater::SplitSafePath(path, &parts)) << path;
  // The explicit length keeps the NUL inside the string; as a plain literal it would end after "a"
  // and test nothing.
  EXPECT_FALSE(updater::SplitSafePath(std::string("a\0b", 3), &parts));
  EXPECT_FALSE(updater::SplitSafePath("a\nb", &parts));
  EXPECT_FALSE(updater::SplitSafePath("a\x7f", &parts));

  // Both slashes separate, and dots inside a name are fine: only a component that is "." or ".."
  // as a whole is refused.
  ASSERT_TRUE(updater::SplitSafePath("bin\\lib/x..y.dll", &parts));
  EXPECT_EQ((std::vector<std::string>{"bin", "lib", "x..y.dll"}), parts);

  // The server's GBK is split by character (the second byte of 運, 乗 and 誠
  // is 0x5C) and each component named in UTF-8, as the client's file layer
  // opens it. A path that is no valid GBK (A2 5C) splits at every 0x5C.
  const std::pair<std::string, std::vector<std::string>> named[] = {
      {"\xB9\xA4\xBE\xDF.txt", {"工具.txt"}},
      {GBK("誠.dll"), {"誠.dll"}},
      {GBK("誠"), {"誠"}},
      {GBK("bin\\運動會/a乗b.txt"), {"bin", "運動會", "a乗b.txt"}},
      {"\xA2\\x.dll", {"?", "x.dll"}},
  };
  for (const auto& [path, native] : named) {
    EXPECT_TRUE(updater::SplitSafePath(path, &parts)) << path;
    EXPECT_EQ(native, parts) << path;
  }
  // The refusals must still work next to such characters: the second 0x5C after 誠 is a real
  // separator, so ".." stands alone. The last path ends in a separator once A2 is split off, which
  // leaves an empty component.
  for (const char* path : {GBK("誠\\..\\x.dll"), GBK("..\\誠.dll"), "\xA2\\..", "\xA2\\"})
    EXPECT_FALSE(updater::SplitSafePath(path, &parts)) << path;
}

// The folder of the one run in a program folder's download area.
std::string RunFolder(const TempDir& program) {
  // Stays empty when there is no run folder. A second one is reported as a test failure, but the
  // search goes on.
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(program.File("temp")))
    if (entry.path().filename().string().rfind("kwup-", 0) == 0) {
      EXPECT_TRUE(found.empty()) << "more than one run folder";
      found = entry.path().string();
    }
  return found;
}

// The leftovers include a folder named like an earlier run and a link leading outside, so both
// reuse of old files and deletion through a link would show.
TEST(StagingFolderTest, EachRunGetsAFreshPrivateFolderAndLeftOversStayOut) {
  TempDir program;
  TempDir outside;
  WriteAll(outside.File("keep.txt"), "keep");
  WriteAll(program.File("temp/old/left.txt"), "old");
  WriteAll(program.File("temp/kwup-AAAAAA/files/left.txt"), "old run");
  std::filesystem::create_directory_symlink(outside.File(""), program.File("temp/link"));

  {
    // The inner scope ends the staging object's life, so its destructor does the removal checked
    // below.
    updater::StagingFolder staging(program.Folder(), "temp");
    ASSERT_TRUE(staging.Create());
    EXPECT_TRUE(staging.Staged().empty());
    std::string run;
    // The run's name is not known beforehand, so it is found as the entry that was not planted
    // above.
    for (const auto& entry : std::filesystem::directory_iterator(program.File("temp")))
      if (entry.path().filename() != "kwup-AAAAAA" && entry.path().filename() != "old" &&
          entry.path().filename() != "link")
        run = entry.path().string();
    ASSERT_FALSE(run.empty());
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(0, lstat(run.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_TRUE(std::filesystem::is_empty(run + "/files"));
    std::string bytes;
    // left.txt exists in the earlier run's files folder; the new run must not find it.
    EXPECT_FALSE(staging.ReadFile("left.txt", &bytes));
  }  // the area goes with everything in it, and never what a link points to
  EXPECT_FALSE(std::filesystem::exists(program.File("temp")));
  EXPECT_EQ("keep", ReadAll(outside.File("keep.txt")));

  // The area itself a link: replaced by a real folder.
  std::filesystem::create_directory_symlink(outside.File(""), program.File("temp"));
  updater::StagingFolder staging(program.Folder(), "temp");
  ASSERT_TRUE(staging.Create());
  EXPECT_FALSE(std::filesystem::is_symlink(program.File("temp")));
  staging.Remove();
  EXPECT_FALSE(std::filesystem::exists(program.File("temp")));
  EXPECT_EQ("keep", ReadAll(outside.File("keep.txt")));
  // Still one entry, keep.txt: neither Create nor Remove worked through the link.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(outside.File("")), {}));

  // Nothing made, nothing removed.
  WriteAll(program.File("temp/user.txt"), "user");
  { updater::StagingFolder unused(program.Folder(), "temp"); }
  // Create was never called on this object, so its destructor must leave a folder that merely has
  // the area's name.
  EXPECT_EQ("user", ReadAll(program.File("temp/user.txt")));
}

TEST(StagingFolderTest, WritesNestedFilesAndNeverThroughALinkOrIntoTheArea) {
  TempDir program;
  TempDir outside;
  updater::StagingFolder staging(program.Folder(), "temp");
  ASSERT_TRUE(staging.Create());
  updater::ReceivedFile digest;
  // An embedded NUL checks that content is handled by length: 3 bytes, not 1.
  ASSERT_TRUE(staging.WriteFile("a\\b\\c.bin", std::string("x\0y", 3), &digest));
  EXPECT_EQ(updater::Sha256(std::string("x\0y", 3)), digest.sha256);
  EXPECT_EQ(3, digest.size);
  // The same file with the other slash. It replaces the first content and shares its entry in
  // Staged, whose key uses forward slashes.
  ASSERT_TRUE(staging.WriteFile("a/b/c.bin", "again", &digest));
  std::string bytes;
  ASSERT_TRUE(staging.ReadFile("a\\b\\c.bin", &bytes));
  EXPECT_EQ("again", bytes);
  ASSERT_EQ(1u, staging.Staged().size());
  EXPECT_EQ(updater::Sha256("again"), staging.Staged().at("a/b/c.bin").sha256);

  const std::string files = RunFolder(program) + "/files/";
  // A link as a folder on the way to the file.
  std::filesystem::create_directory_symlink(outside.File(""), files + "evil");
  EXPECT_FALSE(staging.WriteFile("evil\\x.txt", "x", &digest));
  // A link as the file itself. Its target does not exist, so following it would create target.txt
  // outside, which the emptiness check would catch.
  std::filesystem::create_symlink(outside.File("target.txt"), files + "file-link");
  EXPECT_FALSE(staging.WriteFile("file-link", "x", &digest));
  EXPECT_TRUE(std::filesystem::is_empty(outside.File("")));
  EXPECT_FALSE(staging.WriteFile("..\\escape.txt", "x", &digest));
  EXPECT_FALSE(std::filesystem::exists(program.File("escape.txt")));
  // The download area is no place for an update's files.
  EXPECT_FALSE(staging.WriteFile("temp\\y.txt", "y", &digest));
  EXPECT_FALSE(staging.WriteFile("temp/kwup-x/files/y.txt", "y", &digest));
  // Five refused writes later, only a/b/c.bin is recorded.
  EXPECT_EQ(1u, staging.Staged().size());
}

// The update replaces two files, adds one in folders that do not exist yet, and carries a manifest
// that must not be installed.
class InstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(program_.File("app.bin"), "old app");
    WriteAll(program_.File("lib/core.so"), "old core");
    ASSERT_TRUE(staging_.Create());
    Stage("app.bin", "new app");
    Stage("lib\\core.so", "new core");
    Stage("lib\\plugins\\deep\\new.dat", "new file");
    Stage("update.manifest", "not installed");
  }
  void Stage(const std::string& path, const std::string& bytes) {
    updater::ReceivedFile digest;
    ASSERT_TRUE(staging_.WriteFile(path, bytes, &digest)) << path;
  }
  // keep holds the identities of files that must not be replaced; the last argument names staged
  // files to skip.
  bool Install(const std::vector<updater::FileIdentity>& keep = {}) {
    return updater::InstallTree(staging_, program_.Folder(), keep, {"update.manifest"});
  }
  // The installation's files, the download area left out.
  std::vector<std::string> Installed() {
    // Paths come back relative to the program folder, so the staging area is recognised by its
    // "temp/" prefix.
    std::vector<std::string> files, installed;
    EXPECT_TRUE(updater::ListFiles(program_.File(""), &files));
    for (const std::string& f : files)
      if (f.rfind("temp/", 0) != 0) installed.push_back(f);
    return installed;
  }
  // The folder check is separate because Installed lists files only and would miss an empty
  // lib/plugins left behind.
  void ExpectUnchanged() {
    EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
    EXPECT_EQ("old core", ReadAll(program_.File("lib/core.so")));
    EXPECT_FALSE(std::filesystem::exists(program_.File("lib/plugins")));
    EXPECT_EQ((std::vector<std::string>{"app.bin", "lib/core.so"}), Installed());
  }
  // Must stay declared before staging_, whose initializer uses its path; staging_ is then also
  // destroyed first, while the folder still exists.
  TempDir program_;
  updater::StagingFolder staging_{program_.Folder(), "temp"};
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
  // 0555 plus the owner's write bit is 0755. The new file below has no earlier mode and gets 0644.
  EXPECT_EQ(0755u, st.st_mode & 07777);  // kept its bits, writable again
  ASSERT_EQ(0, stat(program_.File("lib/plugins/deep/new.dat").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  EXPECT_EQ((std::vector<std::string>{"app.bin", "lib/core.so", "lib/plugins/deep/new.dat"}),
            Installed());
}

TEST_F(InstallTreeTest, AProtectedFileFailsTheWholeCopy) {
  updater::FileIdentity id;
  // The identity is taken from the file on disk before the install, and that one match must stop
  // the other files too.
  ASSERT_TRUE(updater::IdentifyFile(program_.File("lib/core.so"), &id));
  EXPECT_FALSE(Install({id}));
  ExpectUnchanged();
}

// A file whose bytes changed after they were received (and verified, when
// a manifest came with them) is never left installed.
TEST_F(InstallTreeTest, AnInstalledFileThatDoesNotHoldItsReceivedBytesFailsTheWholeCopy) {
  // Changes the staged copy behind the object's back. "NEW CORE" and "new core" are both 8 bytes,
  // so a size check alone would not notice; the hash recorded by WriteFile does.
  WriteAll(RunFolder(program_) + "/files/lib/core.so", "NEW CORE");  // same size
  EXPECT_FALSE(Install());
  ExpectUnchanged();
}

TEST_F(InstallTreeTest, AFolderInTheWayOrALinkedFolderFailsTheWholeCopy) {
  TempDir outside;
  std::filesystem::create_directory(program_.File("lib/plugins"));
  // The staged lib\plugins\deep\new.dat would land outside if the copy followed this link.
  std::filesystem::create_directory_symlink(outside.File(""), program_.File("lib/plugins/deep"));
  EXPECT_FALSE(Install());
  EXPECT_TRUE(std::filesystem::is_empty(outside.File("")));
  EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
  EXPECT_EQ("old core", ReadAll(program_.File("lib/core.so")));
  // Removes the link, not what it points to. With the first obstacle gone, the next failure can
  // only come from x.
  std::filesystem::remove(program_.File("lib/plugins/deep"));
  std::filesystem::remove(program_.File("lib/plugins"));

  Stage("x\\y", "y");
  // The staged x\y needs a folder x, but a plain file has that name and must not be replaced by
  // one.
  WriteAll(program_.File("x"), "a file where a folder must go");
  EXPECT_FALSE(Install());
  EXPECT_EQ("old app", ReadAll(program_.File("app.bin")));
}

TEST_F(InstallTreeTest, AnUnwritableFolderFailsAndRollsBackWhatWasWritten) {
  // Root ignores the mode bits set below, so the install would not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  chmod(program_.File("lib").c_str(), 0555);
  EXPECT_FALSE(Install());
  // Put back before the checks, because entries of a 0555 folder cannot be deleted at cleanup.
  chmod(program_.File("lib").c_str(), 0755);
  ExpectUnchanged();
}

}  // namespace
