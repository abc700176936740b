/*
 * Holds sent pictures in sending order under one lock, dropping acknowledged ones on each Keep or
 * Size, until TakeUnacknowledged hands over the rest and empties the queue.
 */
#include "client/main_window/picture_outbox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

void PictureOutbox::ForgetAcknowledged() {
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), Acknowledged), kept_.end());
}

void PictureOutbox::Keep(std::shared_ptr<SendReceipt> receipt, Picture picture) {
  std::lock_guard<std::mutex> hold(lock_);
  ForgetAcknowledged();
  const size_t ofPeer = static_cast<size_t>(
      std::count_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.picture.peer == picture.peer; }));
  if (ofPeer >= kPerPeer) {
    // A match is certain, since ofPeer is at least kPerPeer, and searching from the front finds
    // the oldest. With 32 kept, one goes and the new one makes 32 again.
    const auto oldest = std::find_if(kept_.begin(), kept_.end(),
                                     [&](const Kept& kept) { return kept.picture.peer == picture.peer; });
    std::fprintf(stderr, "pictures to %s: more than %zu wait to be taken; the oldest (%s) is not sent again\n",
                 picture.peer.GetString(), kPerPeer, oldest->picture.copy.GetString());
    kept_.erase(oldest);
  }
  kept_.push_back({std::move(receipt), std::move(picture)});
}

std::vector<PictureOutbox::Picture> PictureOutbox::TakeUnacknowledged() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Picture> waiting;
  for (Kept& kept : kept_)
    if (!Acknowledged(kept)) waiting.push_back(std::move(kept.picture));
  // Clears the acknowledged entries together with the moved-from shells of the others.
  kept_.clear();
  return waiting;
}

size_t PictureOutbox::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  ForgetAcknowledged();
  return kept_.size();
}
