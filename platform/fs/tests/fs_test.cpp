#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace {

// A fresh folder per test, given to the code under test in '\' form.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/plat-fs-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    native_ = templ;
    win_ = platform::fs::FromNative(native_);
  }
  void TearDown() override {
    platform::settings::ClearOverrides();
    std::system(("rm -rf '" + native_ + "'").c_str());
  }
  std::string Win(const std::string& name) const { return win_ + "\\" + name; }
  std::string Nat(const std::string& name) const { return native_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Nat(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Nat(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string native_;
  std::string win_;
};

TEST_F(FsTest, PathMapping) {
  platform::settings::SetValue("drive_root", native_ + "/drives");
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"a\\b\\c.db", "a/b/c.db"},
      {"\\home\\u\\bin\\", "/home/u/bin/"},
      {"mixed/x\\y", "mixed/x/y"},
      {"C:\\Test.dmp", native_ + "/drives/c/Test.dmp"},
      {"c://p2pserver.log", native_ + "/drives/c//p2pserver.log"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, platform::fs::ToNative(c.in)) << c.in;
  EXPECT_EQ("\\a\\b", platform::fs::FromNative("/a/b"));
  // The drive folder exists so a file can be made there at once.
  std::ofstream(platform::fs::ToNative("C:\\Test.dmp")) << "x";
  EXPECT_TRUE(PathFileExists("C:\\Test.dmp"));
}

// The system's paths are GBK and the file system's names UTF-8: a file
// made or found through a GBK path has its real name on disk, and what is
// handed back is GBK again. A GBK character whose second byte is '\' (誠)
// is one character, never a separator.
TEST_F(FsTest, ChineseNamesAreGbkInTheSystemAndRealOnDisk) {
  const std::string folder = platform::text::Utf8ToGbk("资料誠");
  const std::string file = platform::text::Utf8ToGbk("测试文件.bin");
  ASSERT_TRUE(CreateDirectory(Win(folder).c_str(), nullptr));
  struct stat st{};
  ASSERT_EQ(0, stat(Nat("资料誠").c_str(), &st)) << "the folder is on disk under its real name";
  Write("资料誠/测试文件.bin", "bytes");
  const std::string path = Win(folder) + "\\" + file;
  EXPECT_TRUE(PathFileExists(path.c_str()));
  ASSERT_TRUE(CopyFile(path.c_str(), (Win(folder) + "\\" + platform::text::Utf8ToGbk("副本.bin")).c_str(), TRUE));
  EXPECT_EQ(Read("资料誠/副本.bin"), "bytes");

  WIN32_FIND_DATA fd;
  HANDLE find = FindFirstFile((Win(folder) + "\\" + platform::text::Utf8ToGbk("测试*")).c_str(), &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(file, fd.cFileName);
  EXPECT_FALSE(FindNextFile(find, &fd));
  FindClose(find);

  EXPECT_EQ(native_ + "/资料誠/测试文件.bin", platform::fs::ToNative(path));
  EXPECT_EQ(path, platform::fs::FromNative(native_ + "/资料誠/测试文件.bin"));
  EXPECT_EQ(platform::text::Utf8ToGbk("/tmp/资料誠/测试文件.bin"), platform::fs::ShownPath("/tmp/资料誠/测试文件.bin"));
}

// A name from outside keeps only its last component, and is refused when
// that could leave its folder, holds a control character or is too long.
// A GBK character whose second byte is 0x5C ('\') stays whole; in a name
// that is no valid GBK every 0x5C byte separates, as it always did.
TEST(SafeBaseNameTest, KeepsTheLastComponentOrRefuses) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {GBK("運動會.png"), GBK("運動會.png")},
      {GBK("a‐b.png"), GBK("a‐b.png")},
      {GBK("誠"), GBK("誠")},
      {GBK("..\\誠\\誠.png"), GBK("誠.png")},
      {GBK("誠\\.."), ""},
      {"\xA2\\x.png", "x.png"},  // A2 5C is no GBK character
      {"\xA2\\..", ""},
      {"\xFF\\", ""},
      {"pic.png", "pic.png"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"/etc/passwd", "passwd"},
      {"dir/", ""},
      {"..", ""},
      {"a/.", ""},
      {"C:evil", ""},
      {"new\nline", ""},
      {std::string("nul\0byte", 8), ""},
      {std::string(10, 'x'), std::string(10, 'x')},
      {std::string(11, 'x'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, platform::fs::SafeBaseName(c.in, 10)) << c.in;
}

// A path splits at its separators, never inside a GBK character: the
// second byte 5C of "誠" or "乗" is no '\'.
TEST(SplitPathTest, SplitsBetweenCharacters) {
  using Parts = std::vector<std::string_view>;
  const std::string nested = GBK("bin\\誠/a乗b.dll");
  EXPECT_EQ((Parts{"bin", GBK("誠"), GBK("a乗b.dll")}), platform::fs::SplitPath(nested));
  EXPECT_EQ((Parts{"a", "", ""}), platform::fs::SplitPath("a\\\\"));
  EXPECT_EQ((Parts{""}), platform::fs::SplitPath(""));
  // A lead byte before a byte that is no second byte: the text is no valid
  // GBK and every '\' and '/' separates.
  EXPECT_EQ((Parts{"\x81", "x", "\xD5", ""}), platform::fs::SplitPath("\x81/x\\\xD5\\"));
}

TEST_F(FsTest, ProgramFolderAndModuleFileName) {
  const std::string folder = platform::fs::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('\\', folder.back());
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileName(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(0u, std::string(exe).find(folder));
  EXPECT_EQ(std::string::npos, std::string(exe).find('/'));
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributes(exe) & ~FILE_ATTRIBUTE_READONLY);

  char small[4];
  EXPECT_EQ(4u, GetModuleFileName(nullptr, small, 4));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(3u, std::string(small).size());

  // A configured folder ends in one '\' whether or not its last character
  // ends in that byte ("誠" is D5 5C).
  const std::pair<std::string, std::string> configured[] = {
      {"運動會", "運動會"}, {"誠", "誠"}, {"誠/", "誠"}, {"a乗", "a乗"}};
  for (const auto& [name, folder] : configured) {
    platform::settings::SetValue("program_folder", Nat(name));
    EXPECT_EQ(Win(platform::text::Utf8ToGbk(folder)) + "\\", platform::fs::ProgramFolder()) << name;
  }
}

// Folders that hold the user's own data are the user's alone (0700)
// whatever the umask: a private folder made on demand, its missing parents
// too, one that a script made with the default mode, and the folders the
// program makes through CreatePrivateDirectory.
TEST_F(FsTest, PrivateFoldersAreTheUsersAlone) {
  struct UmaskGuard {
    mode_t old = umask(0);
    ~UmaskGuard() { umask(old); }
  } permissive;
  auto mode = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  platform::settings::SetValue("private_folder", Nat("made/on/demand"));
  EXPECT_EQ(Nat("made/on/demand"), platform::fs::PrivateFolder());
  for (const char* folder : {"made", "made/on", "made/on/demand"}) EXPECT_EQ(0700, mode(Nat(folder))) << folder;

  ASSERT_EQ(0, mkdir(Nat("by-script").c_str(), 0755));
  platform::settings::SetValue("private_folder", Nat("by-script"));
  EXPECT_EQ(Nat("by-script"), platform::fs::PrivateFolder());
  EXPECT_EQ(0700, mode(Nat("by-script")));

  platform::settings::SetValue("private_folder", "");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = xdg != nullptr ? xdg : "";
  setenv("XDG_CONFIG_HOME", Nat("config").c_str(), 1);
  EXPECT_EQ(Nat("config/tarnex"), platform::fs::PrivateFolder());
  if (xdg != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_EQ(0700, mode(Nat("config")));
  EXPECT_EQ(0700, mode(Nat("config/tarnex")));

  EXPECT_TRUE(platform::fs::CreatePrivateDirectory(Win("own").c_str()));
  EXPECT_EQ(0700, mode(Nat("own")));
  EXPECT_FALSE(platform::fs::CreatePrivateDirectory(Win("own").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_FALSE(platform::fs::CreatePrivateDirectory(Win("missing\\own").c_str()));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(FsTest, FoldersFilesCopyAndMove) {
  EXPECT_TRUE(CreateDirectory(Win("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectory(Win("sub").c_str(), nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributes(Win("sub").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(Win("none").c_str()));
  EXPECT_FALSE(DeleteFile(Win("sub").c_str())) << "DeleteFile never removes folders";

  Write("a.bin", std::string("old\0bytes", 9));
  chmod(Nat("a.bin").c_str(), 0750);
  EXPECT_TRUE(CopyFile(Win("a.bin").c_str(), Win("sub\\b.bin").c_str(), TRUE));
  EXPECT_EQ(std::string("old\0bytes", 9), Read("sub/b.bin"));
  struct stat st{};
  ASSERT_EQ(0, stat(Nat("sub/b.bin").c_str(), &st));
  EXPECT_EQ(0750u, st.st_mode & 0777) << "the program bits travel with the copy";

  Write("a.bin", "new");
  EXPECT_FALSE(CopyFile(Win("a.bin").c_str(), Win("sub\\b.bin").c_str(), TRUE));
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  EXPECT_EQ(9u, Read("sub/b.bin").size());
  EXPECT_TRUE(CopyFile(Win("a.bin").c_str(), Win("sub\\b.bin").c_str(), FALSE));
  EXPECT_EQ("new", Read("sub/b.bin"));

  EXPECT_FALSE(MoveFile(Win("a.bin").c_str(), Win("sub\\b.bin").c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(MoveFile(Win("a.bin").c_str(), Win("c.bin").c_str()));
  EXPECT_FALSE(PathFileExists(Win("a.bin").c_str()));
  EXPECT_EQ("new", Read("c.bin"));

  EXPECT_TRUE(SetFileAttributes(Win("c.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributes(Win("c.bin").c_str()));
  EXPECT_TRUE(SetFileAttributes(Win("c.bin").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributes(Win("c.bin").c_str()));

  EXPECT_FALSE(RemoveDirectory(Win("sub").c_str()));
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
  EXPECT_TRUE(DeleteFile(Win("sub\\b.bin").c_str()));
  EXPECT_TRUE(RemoveDirectory(Win("sub").c_str()));
  EXPECT_FALSE(PathFileExists(Win("sub").c_str()));
}

TEST_F(FsTest, FindFilesMatchesWildcardsAndNeverFollowsLinks) {
  Write("one.db", "12345");
  Write("two.txt", "");
  Write("plain", "");
  ASSERT_EQ(0, mkdir(Nat("dir").c_str(), 0700));
  ASSERT_EQ(0, symlink(native_.c_str(), Nat("loop").c_str()));

  auto list = [&](const std::string& pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(Win(pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      names.insert(fd.cFileName);
      if (std::string(fd.cFileName) == "loop") {
        EXPECT_EQ(0u, fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_NE(0u, fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      }
      if (std::string(fd.cFileName) == "dir") {
        EXPECT_NE(0u, fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      }
      if (std::string(fd.cFileName) == "one.db") {
        EXPECT_EQ(5u, fd.nFileSizeLow);
      }
    } while (FindNextFile(h, &fd));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  EXPECT_EQ((std::set<std::string>{".", "..", "one.db", "two.txt", "plain", "dir", "loop"}),
            list("*.*"));
  EXPECT_EQ((std::set<std::string>{"one.db"}), list("*.db"));
  EXPECT_EQ((std::set<std::string>{"two.txt"}), list("tw?.*"));
  EXPECT_EQ((std::set<std::string>{"plain"}), list("plain"));

  WIN32_FIND_DATA fd;
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(Win("*.none").c_str(), &fd));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(Win("missing\\*.*").c_str(), &fd));
}

TEST_F(FsTest, CurrentAndTempFolders) {
  char saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectory(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectory(win_.c_str()));
  Write("here.db", "");
  EXPECT_TRUE(PathFileExists("here.db"));
  char now[MAX_PATH];
  GetCurrentDirectory(MAX_PATH, now);
  EXPECT_EQ(platform::fs::FromNative(native_), now);
  ASSERT_TRUE(SetCurrentDirectory(saved));

  char tmp[MAX_PATH];
  const DWORD n = GetTempPath(MAX_PATH, tmp);
  ASSERT_GT(n, 0u);
  EXPECT_EQ('\\', tmp[n - 1]);
  char tiny[2];
  EXPECT_EQ(n + 1, GetTempPath(2, tiny));
}

}  // namespace
