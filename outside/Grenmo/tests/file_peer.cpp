// file_peer: the other side of a file connection, in a process of its own,
// for the tests of the file connection under attack. It speaks the
// transport's file protocol itself (the library linked in, not the client's
// build), so it can do what a hostile or failing peer does. One of:
//
//   file_peer connect PORT TOKEN
//       Connects to 127.0.0.1:PORT presenting TOKEN as handshake data;
//       prints "connected" or "refused" and ends.
//   file_peer send NAME SIZE PART TOKEN
//       Waits on a port of its own (prints "listening <port>") for the peer
//       presenting TOKEN, announces a file of SIZE bytes named NAME exactly
//       as given (any bytes), and once it is taken ("taken"; "refused"
//       when refused or when the receiver goes first)
//       sends its first PART bytes ("sent <PART>"); then it sends nothing
//       more until it is ended or killed.
//   file_peer receive PORT TOKEN DIR
//       Connects presenting TOKEN and takes the file offered into DIR; once
//       1 MiB has come it prints "receiving" and takes nothing more until
//       it is killed.
// Lines go to standard output, one per step, flushed at once; the
// transport's debug lines go to the log file the test names
// (TARNEX_SETTING_TRANSPORT_DEBUG_LOG), never among them.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "transport/engine/vrt_socket.h"
#include "transport/file/file_vrt.h"
#include "transport/file/file_wire.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void WaitToBeEnded() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Sink : public IVrtFSink {
 public:
  explicit Sink(std::string token) : token_(std::move(token)) {}
  int OnConnectRequest(const sockaddr_in*, const void* data, int len) override {
    const bool match = len == static_cast<int>(token_.size()) && data != nullptr &&
                       std::memcmp(data, token_.data(), token_.size()) == 0;
    return match && !peerIn_.exchange(true) ? 1 : 0;
  }
  int OnFileRequest(const void*, int) override { return 1; }
  int OnFileAbort(int) override {
    refused_ = true;
    return 0;
  }
  void OnFileRecvProgress(DWORD bytes) override {
    received_ += bytes;
    if (received_.load() >= (1u << 20) && !stalled_.exchange(true)) {
      Say("receiving");
      WaitToBeEnded();  // the event thread takes nothing more
    }
  }
  bool refused() const { return refused_.load(); }

 private:
  const std::string token_;
  std::atomic<bool> peerIn_{false}, refused_{false}, stalled_{false};
  std::atomic<unsigned long long> received_{0};
};

int Connect(int port, const std::string& token) {
  Sink sink(token);
  CFileVrt* vrt = CFileVrt::Create();
  vrt->SetSink(&sink);
  vrt->SetTimeouts(6, 30, 5.0f);
  vrt->Bind(nullptr, 0);
  vrt->GetConnectData()->SetConnectData(token.data(), static_cast<int>(token.size()));
  Say(vrt->Connect("127.0.0.1", port, 1) ? "connected" : "refused");
  vrt->Destroy();
  return 0;
}

int Send(const std::string& name, unsigned long long size, unsigned long long part, const std::string& token) {
  Sink sink(token);
  CFileVrt* vrt = CFileVrt::Create();
  vrt->SetSink(&sink);
  if (!vrt->Bind("127.0.0.1", 0)) return 1;
  sockaddr_in local{};
  vrt->GetLocalAddr(&local);
  Say("listening " + std::to_string(ntohs(local.sin_port)));
  WaitUntil([&] { return vrt->IsConnected() != 0; }, 60000);
  // The offer, with the name exactly as given.
  unsigned char header[vrtfile::kHeaderSize];
  vrtfile::EncodeHeader(header, size, name);
  const std::vector<unsigned char> offer = vrtfile::EncodeCommand(vrtfile::kCmdOffer, header, sizeof(header));
  vrt->Engine().SendMsg(kVrtTagControl, offer.data(), static_cast<int>(offer.size()));
  // Not taken: refused, or the receiver went (it may close before its
  // refusal got here).
  WaitUntil([&] { return vrt->FileEngine().IsAnswered() || sink.refused() || !vrt->IsConnected(); }, 60000);
  if (!vrt->FileEngine().IsAnswered()) {
    Say("refused");
    WaitToBeEnded();
  }
  Say("taken");
  std::vector<char> block(65536);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 % 251);
  for (unsigned long long sent = 0; sent < part;) {
    if (vrt->IsSendBlocked()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const int n = static_cast<int>(std::min<unsigned long long>(block.size(), part - sent));
    if (!vrt->Engine().SendOnChannel(0, block.data(), n, vrtwire::kData)) break;
    sent += static_cast<unsigned long long>(n);
  }
  Say("sent " + std::to_string(part));
  WaitToBeEnded();
}

int Receive(int port, const std::string& token, const std::string& dir) {
  Sink sink(token);
  CFileVrt* vrt = CFileVrt::Create();
  vrt->SetSink(&sink);
  vrt->SetSaveDir(dir.c_str());
  vrt->Bind(nullptr, 0);
  vrt->GetConnectData()->SetConnectData(token.data(), static_cast<int>(token.size()));
  Say(vrt->Connect("127.0.0.1", port, 1) ? "connected" : "refused");
  WaitToBeEnded();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "connect" && argc == 4) return Connect(std::atoi(argv[2]), argv[3]);
  if (mode == "send" && argc == 6)
    return Send(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10), argv[5]);
  if (mode == "receive" && argc == 5) return Receive(std::atoi(argv[2]), argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: file_peer connect PORT TOKEN | send NAME SIZE PART TOKEN | receive PORT TOKEN DIR\n");
  return 2;
}
