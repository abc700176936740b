// BulkRows: the rows of a parsed reply table in the form the store's bulk
// writers take (a list of row pointers, each a list of text pointers), with
// the texts owned here. A loader may change a row's fields before writing.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/user_id.h"
#include "local_store/dorvane.h"
#include "platform/types.h"

namespace login_loaders {

class BulkRows {
 public:
  BulkRows() = default;
  // Takes the table's rows: each body is parsed once, its fields not copied again.
  explicit BulkRows(ReplyTable& table) : rows_(table.TakeRows()) {}
  explicit BulkRows(std::vector<ReplyRow> rows) : rows_(std::move(rows)) {}
  BulkRows(const BulkRows&) = delete;
  BulkRows& operator=(const BulkRows&) = delete;
  // A large set hands the memory of its rows back to the system as it goes:
  // the heap would keep it, and the sign-in's sets come one after another
  // on different threads, each heap keeping its own.
  ~BulkRows() {
    const bool large = rows_.size() >= kLargeSet;
    rows_ = std::vector<ReplyRow>();
    if (large) malloc_trim(0);
  }

  int Size() const { return static_cast<int>(rows_.size()); }
  bool Empty() const { return rows_.empty(); }
  ReplyRow& Row(int index) { return rows_[static_cast<size_t>(index)]; }
  // Field col of row index; an empty text when the row is shorter.
  const CString& Field(int index, int col) const {
    static const CString kNone;
    const ReplyRow& row = rows_[static_cast<size_t>(index)];
    return col >= 0 && col < static_cast<int>(row.size()) ? row[static_cast<size_t>(col)] : kNone;
  }

  // Leaves out every row whose field at one of `idFields` is no id (a
  // positive number within the 64-bit range, user_id::IsIdText), or whose
  // field at one of `parentFields` is neither an id nor "-1" (a root's
  // parent): written, such a row would be a person, a department or a
  // group nobody is, or land on another one's row. The other rows stay as
  // they were, in their order. What was left out is logged to standard
  // error in one line, `what` naming the rows. The number of rows left out.
  int LeaveOutRowsWithoutIds(std::initializer_list<size_t> idFields, const char* what) {
    return LeaveOutRowsWithoutIds(idFields, {}, what);
  }
  int LeaveOutRowsWithoutIds(std::initializer_list<size_t> idFields, std::initializer_list<size_t> parentFields,
                             const char* what) {
    return LeaveOutRowsIf(
        [idFields, parentFields](const ReplyRow& row) {
          for (const size_t field : idFields) {
            if (field >= row.size() || !user_id::IsIdText(row[field])) return true;
          }
          for (const size_t field : parentFields) {
            if (field >= row.size() || (row[field] != "-1" && !user_id::IsIdText(row[field]))) return true;
          }
          return false;
        },
        what);
  }
  // The same for rows whose ids `noId` finds wanting (it is given a row).
  template <class NoId>
  int LeaveOutRowsIf(NoId noId, const char* what) {
    const auto kept = std::remove_if(rows_.begin(), rows_.end(), noId);
    const int left = static_cast<int>(rows_.end() - kept);
    rows_.erase(kept, rows_.end());
    if (left > 0) {
      std::fprintf(stderr, "%s: %d row(s) whose id is no id; not stored\n", what, left);
      std::fflush(stderr);
    }
    return left;
  }

  // Runs the bulk writer `order` on every row; the writer's own result.
  int Write(Dorvane& store, SqlOrder order) {
    std::vector<std::vector<CString*>> cells(rows_.size());
    std::vector<std::vector<CString*>*> list;
    list.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      cells[i].reserve(rows_[i].size());
      for (CString& field : rows_[i]) cells[i].push_back(&field);
      list.push_back(&cells[i]);
    }
    store.ExeMoreData(order, &list);
    return store.LastMoreDataResult();
  }

 private:
  static constexpr size_t kLargeSet = 1000;  // rows

  std::vector<ReplyRow> rows_;
};

// A reply table text parsed into rows (the count prefix form of the
// CString parser).
inline BulkRows ParseRows(const CString& body) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  return BulkRows(table);
}

// The same through the standard-string parser, which requires "nCount=".
inline BulkRows ParseRowsStd(const CString& body) {
  ReplyTable table;
  std::string text(body.GetString(), static_cast<size_t>(body.GetLength()));
  table.ParseStd(text);
  return BulkRows(table);
}

// The rows of the organisation's bulk writers keep their ids in fixed
// fields; a row with one that is no id is left out (logged as `what`):
// departments (SO_LoginWriteAD: 1 department, 2 parent, "-1" at the top),
// colleagues (SO_LoginWriteAM: 2 person, 3 department) and companies
// (SO_LoginWriteAB: 2 company; its parent field is not one of ours to
// judge: another company's parent may be 0).
inline int LeaveOutDepartmentRowsWithoutIds(BulkRows& rows, const char* what) {
  return rows.LeaveOutRowsWithoutIds({1}, {2}, what);
}
inline int LeaveOutMemberRowsWithoutIds(BulkRows& rows, const char* what) {
  return rows.LeaveOutRowsWithoutIds({2, 3}, what);
}
inline int LeaveOutCompanyRowsWithoutIds(BulkRows& rows, const char* what) {
  return rows.LeaveOutRowsWithoutIds({2}, what);
}

// A decimal text as a 64-bit number (the client's one reading of ids).
inline LONGLONG ToInt64(const CString& text) { return user_id::FromText(text); }

}  // namespace login_loaders
