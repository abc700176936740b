// ReceivedTexts (received_texts.h).
#include "client/main_window/received_texts.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>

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

// Fields of a row, each with its length first, so that no field can run
// into the next.
std::string Joined(const std::vector<CString>& row, std::initializer_list<size_t> fields) {
  std::string key;
  for (size_t field : fields) {
    key += std::to_string(row[field].GetLength()) + ':';
    key.append(row[field].GetString(), static_cast<size_t>(row[field].GetLength()));
  }
  return key;
}

// The fields a copy shares.
std::string KeyOf(const std::vector<CString>& row) {
  return Joined(row, {kSenderAccount, kSenderId, kReceiverAccount, kReceiverId, kTime, kKind, kText});
}
// Its moment: the sender, the receiver and the send time.
std::string MomentKeyOf(const std::vector<CString>& row) {
  return Joined(row, {kSenderAccount, kSenderId, kReceiverAccount, kReceiverId, kTime});
}
// The hash of a kind and a text.
uint64_t TextHash(const CString& kind, const CString& text) {
  std::string both = std::to_string(kind.GetLength()) + ':' + kind.str() + text.str();
  return static_cast<uint64_t>(std::hash<std::string>{}(both));
}

}  // namespace

bool ReceivedTexts::First(const std::vector<CString>& row, const char* path) {
  if (row.size() < kRowFields) return true;  // the writer reports a row cut short
  std::string key = KeyOf(row);
  {
    SectionGuard hold(lock_);
    if (kept_.count(key) == 0) {
      Moment& moment = MomentOf(MomentKeyOf(row), row);
      const uint64_t hash = TextHash(row[kKind], row[kText]);
      // A hash the moment does not hold is a new text; one it holds is a
      // copy only when the log has it to the letter.
      const bool known = moment.whole ? moment.texts.count(hash) != 0 && Filed(row) : Filed(row);
      if (!known) {
        if (moment.whole && moment.texts.insert(hash).second && ++momentTexts_ && moment.texts.size() > kMaxMomentTexts) {
          momentTexts_ -= moment.texts.size();
          moment.texts.clear();
          moment.whole = false;
        }
        Keep(std::move(key));
        return true;
      }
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

ReceivedTexts::Moment& ReceivedTexts::MomentOf(const std::string& key, const std::vector<CString>& row) {
  if (auto known = moments_.find(key); known != moments_.end()) return known->second;
  Moment moment;
  ManageDb db(store_);
  std::vector<CString> args = row;
  if (db.ExeOrders(SO_GetReceivedTextsAt, &args)) {
    if (const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet())) {
      for (const std::vector<CString>& filed : *rows) {
        if (filed.size() < 2) continue;
        if (moment.texts.size() >= kMaxMomentTexts) {
          moment.whole = false;
          moment.texts.clear();
          break;
        }
        moment.texts.insert(TextHash(filed[0], filed[1]));
      }
    }
  } else {
    moment.whole = false;  // asked text by text
  }
  // The oldest moments go first; the one asked for stays.
  while (!momentOrder_.empty() &&
         (momentOrder_.size() >= kMaxMoments || momentTexts_ + moment.texts.size() > kMaxMomentTexts)) {
    auto oldest = moments_.find(momentOrder_.front());
    if (oldest != moments_.end()) {
      momentTexts_ -= oldest->second.texts.size();
      moments_.erase(oldest);
    }
    momentOrder_.pop_front();
  }
  momentTexts_ += moment.texts.size();
  momentOrder_.push_back(key);
  return moments_.emplace(key, std::move(moment)).first->second;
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
