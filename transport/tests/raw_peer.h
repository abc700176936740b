// A peer that speaks the handshake by hand from a UDP socket of its own, for
// tests and benchmarks of the accepting server: it completes the four steps
// and then says nothing (a quiet peer), or sends datagrams the caller makes.
// Nonblocking: the caller polls its descriptor, or waits with Handshake.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/kit/ref.h"

class RawPeer {
 public:
  // What Poll found.
  enum class Got { kNothing, kAnswered, kConnected, kReset, kOther };

  RawPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool connected() const { return connected_; }

  // Starts (again) with a first step to the server.
  bool SendStep1(const sockaddr_in& server) {
    connected_ = false;
    vrtwire::Handshake h;
    h.step = 1;
    h.seen = server;
    h.window = 128;
    return SendHandshake(server, h);
  }

  // Takes every datagram waiting: a step 2 is answered with step 3, a step
  // 4 that accepts makes the peer connected. The most telling thing seen.
  Got Poll(const sockaddr_in& server) {
    Got got = Got::kNothing;
    unsigned char data[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, data, sizeof(data), 0);
      if (n <= 0) return got;
      CRefPtr<CVrtBuff> b(NewVrtBuff());
      if (!b->Parse(data, static_cast<int>(n))) continue;
      vrtwire::Handshake h;
      if (b->GetType() == vrtwire::kReset) {
        connected_ = false;
        got = Got::kReset;
      } else if (b->GetType() != vrtwire::kHandshake || !vrtwire::DecodeHandshake(b->Bytes(), b->GetSize(), &h)) {
        if (got == Got::kNothing) got = Got::kOther;
      } else if (h.step == 2 && h.accept) {
        vrtwire::Handshake step3;
        step3.step = 3;
        step3.seen = server;
        step3.window = 128;
        step3.answerStamp = h.answerStamp;
        step3.senderState = 1;
        SendHandshake(server, step3);
        if (got != Got::kConnected) got = Got::kAnswered;
      } else if (h.step == 4 && h.accept) {
        connected_ = true;
        got = Got::kConnected;
      }
    }
  }

  // The whole handshake, repeating the first step every 100 ms; true once
  // connected within ms.
  bool Handshake(const sockaddr_in& server, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      SendStep1(server);
      const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (std::chrono::steady_clock::now() < resend) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (Poll(server) == Got::kConnected || connected_) return true;
      }
    }
    return false;
  }

  // A datagram made by the caller (header fields in host order), finalised
  // and sent.
  bool SendDatagram(const sockaddr_in& server, CVrtBuff* b) {
    b->Finalize();
    return ::sendto(fd_, b->Bytes(), static_cast<size_t>(b->GetSize()), 0,
                    reinterpret_cast<const sockaddr*>(&server), sizeof(server)) == b->GetSize();
  }

 private:
  bool SendHandshake(const sockaddr_in& server, const vrtwire::Handshake& h) {
    CRefPtr<CVrtBuff> b(NewVrtBuff());
    vrtwire::EncodeHandshake(b.get(), h);
    b->SetStamp(static_cast<WORD>(std::chrono::steady_clock::now().time_since_epoch().count() / 1000000));
    return SendDatagram(server, b.get());
  }

  int fd_ = -1;
  bool connected_ = false;
};
