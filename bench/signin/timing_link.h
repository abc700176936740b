// TimingLink: a server link that stands between the client and its real
// link to note, on the benchmark's Timeline, every packet the client sends
// and the moment every packet arrives.
//
// The real link delivers to a relay thread of the TimingLink; the relay
// notes the packet's command and size, marks the packet as coming from the
// TimingLink (the receiver tells its links apart by the source) and posts it
// on unchanged to the receiving thread the client chose. Nothing else of the
// client changes: its own receiving thread still takes every packet in the
// order the link delivered them.
#pragma once

#include <atomic>
#include <memory>

#include "bench/signin/timeline.h"
#include "client/session/server_link.h"
#include "platform/afx.h"

namespace signin_bench {

class TimingLink : public IServerLink {
 public:
  // `number`: the link's place in the order the links were made.
  TimingLink(std::unique_ptr<IServerLink> inner, Timeline* timeline, int number);
  ~TimingLink() override;  // closes the real link, then ends the relay
  TimingLink(const TimingLink&) = delete;
  TimingLink& operator=(const TimingLink&) = delete;

  void SetNotifyThread(CWinThread* thread) override { target_.store(thread); }
  bool Connect(const char* host, WORD port) override { return inner_->Connect(host, port); }
  int Send(const char* data, int len) override;
  void Close() override { inner_->Close(); }
  int Number() const { return number_; }

 private:
  static UINT RelayProc(LPVOID self);
  void Relay(const MSG& msg);

  std::unique_ptr<IServerLink> inner_;
  Timeline* timeline_;
  const int number_;
  std::atomic<CWinThread*> target_{nullptr};
  std::unique_ptr<CWinThread> relay_;
};

// Makes every new server link a TimingLink around a VrtClient, numbered
// from 0.
void InstallTimingLinkFactory(Timeline* timeline);

}  // namespace signin_bench
