// Row lists for Dorvane::ExeMoreData in tests: texts owned here, the list of
// row pointers built the way the client hands it over.
#pragma once

#include <string>
#include <vector>

#include "local_store/dorvane.h"

namespace store_test {

class BulkRows {
 public:
  BulkRows() = default;
  BulkRows(std::initializer_list<std::vector<std::string>> rows) {
    for (const auto& row : rows) Add(row);
  }
  BulkRows(const BulkRows&) = delete;
  BulkRows& operator=(const BulkRows&) = delete;

  void Add(const std::vector<std::string>& row) { texts_.push_back(row); }
  void AddNull() { texts_.push_back({kNullRow}); }

  // The list as ExeMoreData takes it (rebuilt on each call).
  void* List() {
    strings_.assign(texts_.size(), {});
    rows_.assign(texts_.size(), {});
    list_.clear();
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i].size() == 1 && texts_[i][0] == kNullRow) {
        list_.push_back(nullptr);
        continue;
      }
      for (const std::string& text : texts_[i]) strings_[i].emplace_back(text);
      for (CString& text : strings_[i]) rows_[i].push_back(&text);
      list_.push_back(&rows_[i]);
    }
    return &list_;
  }

 private:
  static constexpr const char* kNullRow = "\x01null-row";
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<CString>> strings_;
  std::vector<std::vector<CString*>> rows_;
  std::vector<std::vector<CString*>*> list_;
};

// Writes `rows` with the bulk writer `order`; the writer's own result.
inline int WriteBulk(Dorvane& store, SqlOrder order, BulkRows& rows) {
  store.ExeMoreData(order, rows.List());
  return store.LastMoreDataResult();
}

}  // namespace store_test
