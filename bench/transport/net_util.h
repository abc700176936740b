// Small POSIX socket helpers of the benchmark adapters (loopback only).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace bench_transport {

// A socket descriptor closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

sockaddr_in Loopback(uint16_t port);
// A socket of the type bound to 127.0.0.1:0; *port gets the port it has.
Socket BoundSocket(int type, uint16_t* port);
void SetBuffers(int fd, int bytes);
// Waits until fd is readable or ms pass; true when readable.
bool WaitReadable(int fd, int ms);

}  // namespace bench_transport
