// An event kept for a user who is not signed in, as a record of his
// offline-message answer (2430): from the sender of the request that made
// it (the header's account and the checked id), of the kind the client's
// replay hands to the event's handler, with the event's body as its text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"

namespace msgserver {

inline companydata::OfflineMessage OfflineRecord(const std::string& senderAccountGbk, int64_t sender, int kind,
                                                 const std::string& bodyGbk) {
  const std::time_t now = std::time(nullptr);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  companydata::OfflineMessage record;
  record.senderAccount = platform::text::GbkToUtf8(senderAccountGbk);
  record.kind = kind;
  record.senderId = sender;
  record.time = time;
  record.text = platform::text::GbkToUtf8(bodyGbk);
  return record;
}

}  // namespace msgserver
