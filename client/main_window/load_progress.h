// How far the main window's loading after the login has come: the replay
// of the offline messages (person messages first, then all) and the
// contact-data requests the data-sync thread sent. The second-link and
// worker threads write it; any thread reads it.
#pragma once

#include <atomic>

struct LoadProgress {
  std::atomic<bool> personMsgsReplayed{false};
  std::atomic<bool> allMsgsReplayed{false};
  std::atomic<int> contactDataRequests{0};
};
