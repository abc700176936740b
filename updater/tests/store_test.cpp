/*
 * Checks that the updater's store and the client's store can work on one database file, each
 * through its own classes. Orders go through a manager object bound to a store, and their rows are
 * then read from the record set. The tests pass data both ways: one side creates or fills a
 * temporary file and lets go of it, then the other opens it and reads. The last test changes the
 * pass phrase between two openings.
 */
#include <gtest/gtest.h>

#include "local_store/dorvane.h"
#include "local_store/store_settings.h"
#include "platform/settings.h"
#include "updater/tests/test_support.h"
#include "updater/update_store.h"

namespace {

using updater::ManageUpdateDb;
using updater::UpdateDb;

// Copies the rows into plain strings, so they compare with literals and stay valid when a later
// order refills the record set. An empty set gives an empty vector.
std::vector<std::vector<std::string>> Rows(const RecordSet& set) {
  std::vector<std::vector<std::string>> out;
  for (const RecordRow& row : set) {
    out.emplace_back();
    for (const CString& v : row) out.back().emplace_back(v.GetString());
  }
  return out;
}

TEST(UpdateStoreTest, SharesThePassPhraseWithTheClientsStore) {
  EXPECT_EQ(local_store::DatabasePassPhrase(), updater::DatabasePassPhrase());
  EXPECT_EQ(19u, updater::DatabasePassPhrase().size());
}

TEST(UpdateStoreTest, ANewFileGetsTablesAndDefaultsButNoUpdateServer) {
  kwup_test::TempDir dir;
  UpdateDb store;
  ManageUpdateDb db(store);
  // The second argument picks the mode: "0" creates the file with its tables, "1" opens one that
  // exists.
  ASSERT_TRUE(db.ExeOrders(updater::SO_CreateServerConfigDb, {dir.File("fwqxxpzb.db").c_str(), "0"}));
  ASSERT_TRUE(db.ExeOrders(updater::SO_GetUpdateState));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"0"}}), Rows(db.GetRecordSet()));
  // The result is false although a row with "0" is there, so the record set has to be read as
  // well. The server order below is false with no row at all.
  EXPECT_FALSE(db.ExeOrders(updater::SO_GetUpdateFileInfo));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"0"}}), Rows(db.GetRecordSet()));
  EXPECT_FALSE(db.ExeOrders(updater::SO_GetUpdateServerInfo));
  EXPECT_TRUE(db.GetRecordSet().empty());
  store.Close();

  // The client's store reads the same file with its own key and finds the
  // version row.
  Dorvane client;
  ManageDb front(client);
  std::vector<CString> open = {dir.File("fwqxxpzb.db").c_str(), "1"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
  ASSERT_TRUE(front.ExeOrders(SO_GetUpdateInfo, nullptr));
  const auto rows = Rows(*static_cast<RecordSet*>(front.GetRecordSet()));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("20111111001", rows[0][0]);
  EXPECT_EQ("2000", rows[0][2]);
}

TEST(UpdateStoreTest, ReadsAndRecordsTheStateTheClientStored) {
  kwup_test::TempDir dir;
  // The inner block ends the client's store before the updater opens the same file.
  const std::string file = dir.File("fwqxxpzb.db");
  {
    Dorvane client;
    ManageDb front(client);
    std::vector<CString> create = {file.c_str(), "0"};
    ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &create));
    std::vector<CString> server = {"10.1.2.3", "7001", "12.5"};
    ASSERT_TRUE(front.ExeOrders(SO_SaveServerInfo, &server));
  }
  UpdateDb store;
  ManageUpdateDb db(store);
  ASSERT_TRUE(db.ExeOrders(updater::SO_CreateServerConfigDb, {file.c_str(), "1"}));
  db.ExeOrders(updater::SO_GetUpdateServerInfo);
  const auto server = Rows(db.GetRecordSet());
  ASSERT_EQ(1u, server.size());
  EXPECT_EQ("10.1.2.3", server[0][0]);
  EXPECT_EQ("7001", server[0][1]);
  db.ExeOrders(updater::SO_GetUpdateFileInfo);
  // Compared as a number, so the stored text may be "12.5" or "12.50".
  EXPECT_DOUBLE_EQ(12.5, std::strtod(db.GetRecordSet().at(0).at(0).GetString(), nullptr));

  // Recording: the failure mark reports false even though it worked; a
  // version with an apostrophe is stored as it is; an empty one never.
  EXPECT_FALSE(db.ExeOrders(updater::SO_WriteUpdateFail));
  EXPECT_FALSE(db.ExeOrders(updater::SO_UpdateSucessVersion, {"2013'07"}));
  EXPECT_FALSE(db.ExeOrders(updater::SO_UpdateSucessVersion, {""}));
  db.ExeOrders(updater::SO_GetUpdateState);
  EXPECT_EQ("-1", std::string(db.GetRecordSet().at(0).at(0).GetString()));
  store.Close();

  Dorvane client;
  ManageDb front(client);
  std::vector<CString> open = {file.c_str(), "1"};
  ASSERT_TRUE(front.ExeOrders(SO_CreateServerConfigDb, &open));
  ASSERT_TRUE(front.ExeOrders(SO_GetUpdateInfo, nullptr));
  // The empty version sent after this one has not replaced it.
  EXPECT_EQ("2013'07", Rows(*static_cast<RecordSet*>(front.GetRecordSet())).at(0).at(0));
}

TEST(UpdateStoreTest, AWrongPassPhraseFailsToOpenAnExistingFile) {
  kwup_test::TempDir dir;
  const std::string file = dir.File("fwqxxpzb.db");
  {
    UpdateDb store;
    ManageUpdateDb db(store);
    ASSERT_TRUE(db.ExeOrders(updater::SO_CreateServerConfigDb, {file.c_str(), "0"}));
  }
  // Set after the file was created, so the file and the next store have different phrases.
  platform::settings::SetValue("db_pass_phrase", "another.phrase.here");
  UpdateDb store;
  ManageUpdateDb db(store);
  db.ExeOrders(updater::SO_CreateServerConfigDb, {file.c_str(), "1"});
  // The open's own result is not checked; the mismatch has to show here, as a failed read without
  // rows.
  EXPECT_FALSE(db.ExeOrders(updater::SO_GetUpdateState));
  EXPECT_TRUE(db.GetRecordSet().empty());
  // The override outlives the stores, so it is cleared for later tests. The checks since it was
  // set are EXPECTs, which do not return early and skip this.
  platform::settings::ClearOverrides();
}

}  // namespace
