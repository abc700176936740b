// CPeerAddresses: the addresses of a connection: the peer's, this side's as
// the peer reported it in the handshake (mapped), and the one being
// connected to. The worker writes them during the handshake and at reset;
// user threads read them at any time, so they keep a lock of their own.
#pragma once

#include <netinet/in.h>

#include <mutex>

class CPeerAddresses {
 public:
  sockaddr_in Peer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_;
  }
  sockaddr_in Mapped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mapped_;
  }
  void SetPeer(const sockaddr_in& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = peer;
  }
  void SetMapped(const sockaddr_in& mapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    mapped_ = mapped;
  }
  void SetPeerAndMapped(const sockaddr_in& peer, const sockaddr_in& mapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = peer;
    mapped_ = mapped;
  }
  void SetConnectTarget(const sockaddr_in& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectTarget_ = target;
  }
  // Forgets the peer's and the mapped address (the target stays).
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = sockaddr_in{};
    mapped_ = sockaddr_in{};
  }

 private:
  std::mutex mutex_;
  sockaddr_in peer_{}, mapped_{}, connectTarget_{};  // GUARDED_BY(mutex_)
};
