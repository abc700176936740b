// How datagrams get from the UDP layer to the kernel and back.
//
// Writing: a burst of finalised datagrams goes out in one system call. Runs
// of datagrams to one address whose sizes are equal (the last of a run may
// be shorter) are handed over as one buffer with UDP generic segmentation
// offload (UDP_SEGMENT), which the kernel cuts into exactly the datagrams
// the engine made, as late as it can; where the kernel lacks it (or the
// route refuses it) every datagram is one message of a sendmmsg call.
//
// Reading: UDP_GRO lets the kernel hand a run of datagrams from one sender
// as one coalesced buffer with the size of its segments; the buffer is split
// in place into the datagrams that were sent. Without it every datagram
// arrives on its own. Either way one recvmmsg call takes what is waiting.
//
// Datagrams on the wire are the same in every mode.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

#include "platform/net/winsock.h"

class CVrtBuff;

class CDatagramWriter {
 public:
  // Most datagrams written by one call.
  static constexpr int kMaxBatch = 64;

  // Uses segmentation offload on s from now on when the kernel has it.
  void Open(SOCKET s);
  // Offload on or off (tests compare both modes); on only where Open found it.
  void SetOffload(bool on) { offload_.store(on && offloadFound_.load()); }
  bool Offload() const { return offload_.load(); }

  // Writes b[0..n) (finalised, n <= kMaxBatch) in order, each to its
  // destination. Send errors are not reported: UDP is lossy and the
  // channels retransmit; a datagram the kernel refuses is skipped.
  void Write(SOCKET s, CVrtBuff* const* b, int n);

 private:
  // A refused offload write (a route without checksum offload): offload
  // stays off for the socket and the run goes out datagram by datagram.
  void WritePlain(SOCKET s, CVrtBuff* const* b, int n);

  std::atomic<bool> offloadFound_{false};
  std::atomic<bool> offload_{false};
};

class CDatagramReader {
 public:
  // Messages taken by one receive call; each may hold a coalesced run.
  static constexpr int kBatch = 16;
  // Largest message: a whole coalesced run, or one datagram of any size.
  static constexpr int kMessageBytes = 65536;

  CDatagramReader();
  // Asks the kernel for coalesced runs on s, or for single datagrams only
  // (where the kernel has no GRO, nothing changes).
  static void SetCoalescing(SOCKET s, bool on);
  // Coalescing refused for sockets set up later (tests compare both modes).
  static void DisableCoalescingForTest(bool off);

  // Waits for the first datagram (within the socket's receive time-out),
  // takes what else is waiting, and calls datagram(data, len, from) for each
  // datagram in arrival order. Returns the number of datagrams.
  template <typename Fn>
  int Receive(SOCKET s, Fn&& datagram) {
    const int got = ReceiveMessages(s);
    int count = 0;
    for (int i = 0; i < got; ++i) {
      const char* data = raw_.get() + static_cast<size_t>(i) * kMessageBytes;
      const int len = static_cast<int>(msgs_[i].msg_len);
      const int segment = SegmentSize(i, len);
      for (int at = 0; at < len; at += segment, ++count)
        datagram(data + at, len - at < segment ? len - at : segment, from_[i]);
      if (len == 0) {
        datagram(data, 0, from_[i]);
        ++count;
      }
    }
    return count;
  }

 private:
  int ReceiveMessages(SOCKET s);
  // The segment size of message i of len bytes (len when not coalesced).
  int SegmentSize(int i, int len);

  static constexpr int kControlBytes = 64;
  std::unique_ptr<char[]> raw_;
  mmsghdr msgs_[kBatch];
  iovec iov_[kBatch];
  sockaddr_in from_[kBatch];
  alignas(cmsghdr) char control_[kBatch][kControlBytes];
};
