// Peer program for the two-process test: binds to an ephemeral port, prints
// it, accepts one connection, echoes every message and every byte of
// channel 0 back, and ends when the link is closed.
#include <cstdio>
#include <memory>

#include "transport/tests/test_link.h"

namespace {
class EchoLink : public TestLink {
 public:
  void OnMsg(const void* d, int n) override { engine.SendMsg(kVrtTagUserMsg, d, n); }
  void OnStreamData(const void* d, int n) override { engine.SendOnChannel(0, d, n, 7); }
};
}  // namespace

int main() {
  auto link = std::make_unique<EchoLink>();
  link->connectData = "peer";
  if (!link->Bind()) return 2;
  std::printf("PORT %d\n", link->Port());
  std::fflush(stdout);
  if (!link->WaitFor([&] { return !link->results.empty(); }, 20000)) return 3;
  if (!link->WaitFor([&] { return link->broken > 0; }, 60000)) return 4;
  link->Close();
  return 0;
}
