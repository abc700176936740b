// ReceivedTexts (received_texts.h).
#include "client/main_window/received_texts.h"

#include <cstdio>
#include <cstdlib>

#include "local_store/dorvane.h"
#include "local_store/sql_order.h"

namespace {

// Chat-log row fields (chat_log.h), 0-based.
constexpr size_t kSenderAccount = 0;
constexpr size_t kSenderId = 1;
constexpr size_t kReceiverAccount = 2;
constexpr size_t kReceiverId = 3;
constexpr size_t kTime = 5;
constexpr size_t kText = 6;
constexpr size_t kKind = 7;
constexpr size_t kRowFields = 8;

// The fields a copy shares, each with its length first, so that no text
// can run into the next.
std::string KeyOf(const std::vector<CString>& row) {
  std::string key;
  for (size_t field : {kSenderAccount, kSenderId, kReceiverAccount, kReceiverId, kTime, kKind, kText}) {
    key += std::to_string(row[field].GetLength()) + ':';
    key.append(row[field].GetString(), static_cast<size_t>(row[field].GetLength()));
  }
  return key;
}

}  // namespace

bool ReceivedTexts::First(const std::vector<CString>& row, const char* path) {
  if (row.size() < kRowFields) return true;  // the writer reports a row cut short
  std::string key = KeyOf(row);
  {
    SectionGuard hold(lock_);
    if (kept_.count(key) == 0 && !Filed(row)) {
      Keep(std::move(key));
      return true;
    }
  }
  std::fprintf(stderr, "received texts: a copy of a text of kind %s from %s?%s sent %s (%s), dropped\n",
               row[kKind].GetString(), row[kSenderAccount].GetString(), row[kSenderId].GetString(),
               row[kTime].GetString(), path);
  std::fflush(stderr);
  return false;
}

bool ReceivedTexts::Filed(const std::vector<CString>& row) {
  ManageDb db(store_);
  std::vector<CString> args = row;
  if (!db.ExeOrders(SO_CountReceivedCopies, &args)) return false;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  return rows != nullptr && !rows->empty() && !rows->front().empty() && std::atoi(rows->front()[0].GetString()) > 0;
}

void ReceivedTexts::Keep(std::string key) {
  keptBytes_ += key.size();
  order_.push_back(key);
  kept_.insert(std::move(key));
  while (order_.size() > 1 && (order_.size() > kMaxKept || keptBytes_ > kMaxKeptBytes)) {
    keptBytes_ -= order_.front().size();
    kept_.erase(order_.front());
    order_.pop_front();
  }
}
