#include "client/session/client_globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Names of the files the process has open (from /proc/self/fd).
std::vector<std::string> OpenFiles() {
  std::vector<std::string> files;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof(target) - 1);
    if (n > 0) files.emplace_back(target, static_cast<size_t>(n));
  }
  return files;
}

bool IsOpen(const std::string& path) {
  for (const std::string& f : OpenFiles()) {
    if (f == path) return true;
  }
  return false;
}

// Checks, after every client global has been destroyed, that the database
// files opened by the test are closed. Constructed before the globals (a
// higher init priority), so destroyed after them.
struct ExitProbe {
  std::vector<std::string> files;
  ~ExitProbe() {
    for (const std::string& f : files) {
      if (IsOpen(f)) _exit(3);
    }
  }
};
__attribute__((init_priority(101))) ExitProbe g_exit_probe;

TEST(ClientGlobalsTest, StartWithTheRecordsDefaultsAndClosedDatabases) {
  EXPECT_EQ(0, g_SelfInfo.userId);
  EXPECT_EQ(define_by_wmk::kStatusOffline, g_SelfInfo.status);
  EXPECT_FALSE(g_SelfInfo.signedIn);
  EXPECT_EQ(1, g_SelfInfo.friendVerification);
  EXPECT_EQ(-1, g_SelfInfo.loginNumber14);
  EXPECT_TRUE(g_SelfInfo.businessFlag);
  EXPECT_EQ(1, g_SysSetInfo.setting10);
  EXPECT_EQ(2, g_SysSetInfo.setting11);
  EXPECT_EQ(0, g_SysSetInfo.autoLogin);

  EXPECT_TRUE(g_ProxyLogin);
  EXPECT_EQ(nullptr, g_AccountLock);
  EXPECT_EQ(0, g_LoginStatus);
  EXPECT_EQ(nullptr, g_AllDepartmentsText);
  EXPECT_EQ(nullptr, g_PartnerContactDetailsText);
  EXPECT_TRUE(g_DefaultServerIp.IsEmpty());
  EXPECT_TRUE(g_ParamLimits.empty());
  EXPECT_TRUE(g_DefaultHotKeys.empty());  // filled after login
  EXPECT_TRUE(g_Friends.empty());
  EXPECT_TRUE(g_OrgMembers.empty());
  for (const CString& text : g_OwnCompany.slot) EXPECT_TRUE(text.IsEmpty());

  for (Dorvane* db : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb, &g_OfficeLvDb}) {
    EXPECT_FALSE(db->GetSqliteDb().IsOpen());
  }
  EXPECT_EQ(CString("PS_FN"), g_PS_FN);
  EXPECT_EQ(CString("KEY3"), g_KEY3);
}

TEST(ClientGlobalsTest, DefaultLimitsGoOnlyIntoAnEmptyMap) {
  std::map<CString, int> limits;
  StoreDefaultParamLimits(limits);
  const std::map<CString, int> expected = {
      {"PS_FN", 300},          {"PS_CIGN", 4},          {"PS_COGN", 1}, {"PS_GMANI", 3},
      {"PS_GMANO", 3},         {"PS_TOFS", 1073741824}, {"PS_TDFS", 104857600},
      {"PS_TFN", 5}};
  EXPECT_EQ(expected, limits);

  // A second login keeps what the map holds, even a single server value.
  std::map<CString, int> from_server = {{"PS_FN", 500}};
  StoreDefaultParamLimits(from_server);
  EXPECT_EQ(1u, from_server.size());
  EXPECT_EQ(500, from_server["PS_FN"]);

  std::map<int, int> keys;
  FillDefaultHotKeys(keys);
  EXPECT_EQ((std::map<int, int>{{0, 82}, {1, 66}, {2, 0}}), keys);
}

TEST(ClientGlobalsTest, ANewLoginEmptiesTheContactAndGroupMemberMaps) {
  g_PartnerContacts["company"] = new std::list<PartnerContactInfo*>{new PartnerContactInfo(),
                                                                     new PartnerContactInfo()};
  g_BusinessPartnerContacts["partner"] = new std::list<PartnerContactInfo*>{new PartnerContactInfo()};
  g_GroupMembers["group"] = new std::list<define_by_wmk::CMemberInfo*>{new define_by_wmk::CMemberInfo()};
  g_GroupMembers["empty"] = nullptr;
  CompanyFriendInfo kept;  // the other lists are not touched
  g_CompanyFriends.push_back(&kept);

  ClearLoginMaps();
  EXPECT_TRUE(g_PartnerContacts.empty());
  EXPECT_TRUE(g_BusinessPartnerContacts.empty());
  EXPECT_TRUE(g_GroupMembers.empty());
  EXPECT_EQ(1u, g_CompanyFriends.size());
  g_CompanyFriends.clear();
}

// The partner panel's data sync reads the partner contacts under their lock
// while a new login empties the maps: the emptying holds that lock too, so
// no contact is freed under the reader.
TEST(ClientGlobalsTest, ANewLoginFreesThePartnerContactsUnderTheirLock) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      CString seen;
      {
        SectionGuard hold(g_PartnerListsLock);
        for (const auto& [key, contacts] : g_BusinessPartnerContacts) {
          for (const PartnerContactInfo* contact : *contacts) seen = contact->basicTime;
        }
      }
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 300 || reads.load() == 0; ++i) {
    {
      SectionGuard hold(g_PartnerListsLock);
      g_BusinessPartnerContacts["partner"] = new std::list<PartnerContactInfo*>{new PartnerContactInfo()};
    }
    ClearLoginMaps();
  }
  done.store(true);
  reader.join();
  EXPECT_TRUE(g_BusinessPartnerContacts.empty());
}

// The user never signs in: only start-up databases are open when the
// program ends.
void OpenStartUpDatabasesAndExit(const std::string& office_db, const std::string& log_db) {
  if (g_OfficeLvDb.GetSqliteDb().OpenDatabase(office_db) != 0) _exit(5);
  if (g_LogInfoDb.GetSqliteDb().OpenDatabase(log_db) != 0) _exit(5);
  g_OfficeLvDb.GetSqliteDb().ExeSql("CREATE TABLE t(a)", EXE_SQL_WAY_CREATE);
  g_LogInfoDb.GetSqliteDb().ExeSql("CREATE TABLE t(a)", EXE_SQL_WAY_CREATE);
  if (!IsOpen(office_db) || !IsOpen(log_db)) _exit(4);  // the check below would prove nothing
  g_exit_probe.files = {office_db, log_db};
  std::exit(0);
}

// Names in the temporary folder that begin with "globals_".
std::set<std::string> GlobalsFilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("globals_", 0) == 0) names.insert(name);
  }
  return names;
}

TEST(ClientGlobalsDeathTest, TheDatabasesAreClosedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again in a process of its own: it works in its
  // parent's folder.
  std::string folder;
  if (const char* inherited = std::getenv("GLOBALS_TEST_FOLDER")) {
    folder = inherited;
  } else {
    folder = testing::TempDir() + "globals-exit-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
  }
  const std::set<std::string> before = GlobalsFilesIn(testing::TempDir());
  const std::string user_db = folder + "/globals_user.db";
  const std::string office_db = folder + "/globals_office.db";
  ::setenv("GLOBALS_TEST_FOLDER", folder.c_str(), 1);
  EXPECT_EXIT(OpenStartUpDatabasesAndExit(office_db, user_db), ::testing::ExitedWithCode(0), "");
  ::unsetenv("GLOBALS_TEST_FOLDER");
  EXPECT_TRUE(std::filesystem::exists(user_db));
  EXPECT_TRUE(std::filesystem::exists(office_db));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(GlobalsFilesIn(testing::TempDir()), before);
}

}  // namespace
