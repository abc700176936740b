/*
 * Keeps each packed packet beside its receipt; acknowledged entries go lazily, when a later call
 * looks, and a take empties the whole queue.
 */
#include "client/main_window/chat_outbox.h"

#include <algorithm>
#include <utility>

void ChatOutbox::Keep(std::shared_ptr<SendReceipt> receipt, std::string wire) {
  std::lock_guard<std::mutex> hold(lock_);
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), Acknowledged), kept_.end());
  kept_.push_back({std::move(receipt), std::move(wire)});
}

std::vector<std::string> ChatOutbox::TakeUnacknowledged() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> waiting;
  // The receipt is tested again here, since it may have been acknowledged after the last Keep.
  for (Kept& kept : kept_)
    if (!Acknowledged(kept)) waiting.push_back(std::move(kept.wire));
  kept_.clear();
  return waiting;
}

size_t ChatOutbox::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), Acknowledged), kept_.end());
  return kept_.size();
}
