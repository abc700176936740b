// Shared fixture of the store tests: each database file is created once per
// test program (a keyed open costs tens of milliseconds of key derivation)
// and every test works on its own copy.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_store/dorvane.h"

namespace store_test {

// A temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Path of a freshly created file of the kind (bossConfig.db: a keyed file
// with BOSSHPZ holding "#9000", as the installation ships it).
const std::string& TemplateFile(StoreFile file);

// The creation command of a file kind.
SqlOrder CreationOrder(StoreFile file);

std::string ReadBytes(const std::string& path);

// Rows of a RecordSet as plain strings.
std::vector<std::vector<std::string>> Rows(const void* record_set);

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies the template of `file` into the test's folder and opens the copy
  // on `store` as an existing file; returns the copy's path.
  std::string OpenCopy(Dorvane& store, StoreFile file);

  // Runs one command through a front; the rows (or null) go to `rows`.
  int Run(Dorvane& store, SqlOrder order, std::vector<CString> args,
          std::vector<std::vector<std::string>>* rows = nullptr, bool* had_set = nullptr);
  // Runs plain SQL on the store's connection and gives the rows.
  std::vector<std::vector<std::string>> Sql(Dorvane& store, const std::string& sql);

  TempDir dir_;
};

// A test on its own copy of the per-user database, with the short forms of
// the calls most tests make on it.
class PersonStoreTest : public StoreTest {
 protected:
  void SetUp() override;

  // Runs a batch of plain SQL that must succeed.
  void Exec(const std::string& sql);
  // Runs one command that must succeed and gives its rows.
  std::vector<std::vector<std::string>> Query(SqlOrder order, std::vector<CString> args = {});
  // The number a counting query gives.
  int Count(const std::string& sql);

  Dorvane store_;
};

}  // namespace store_test
