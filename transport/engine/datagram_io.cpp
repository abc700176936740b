#include "transport/engine/datagram_io.h"

#include <netinet/udp.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "transport/engine/vrt_buff.h"

namespace {

// The kernel's limits for one offloaded write: segments per call, and the
// bytes of one UDP datagram over IPv4 (65535 less the IP and UDP headers).
constexpr int kMaxSegments = 64;
constexpr int kMaxOffloadBytes = 65507;

std::atomic<bool> g_coalescing{true};

bool SameDestination(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Sends msgs[0..n), going past messages the kernel refuses. Returns the
// index of the first message that failed with an offload error (n when none).
int SendAll(SOCKET s, mmsghdr* msgs, int n, bool offload) {
  int done = 0;
  while (done < n) {
    const int k = sendmmsg(s, msgs + done, static_cast<unsigned>(n - done), 0);
    if (k > 0) {
      done += k;
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    // The message at `done` was refused. With offload a refusal may be the
    // route's (no checksum offload: EIO) or the kernel's (EINVAL,
    // ENOPROTOOPT): the caller writes the run again without it.
    if (offload && msgs[done].msg_hdr.msg_controllen != 0 && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT))
      return done;
    ++done;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
void CDatagramWriter::Open(SOCKET s) {
  int size = 0;
  socklen_t len = sizeof(size);
  const bool found = getsockopt(s, SOL_UDP, UDP_SEGMENT, &size, &len) == 0;
  offloadFound_.store(found);
  offload_.store(found);
}

void CDatagramWriter::WritePlain(SOCKET s, CVrtBuff* const* b, int n) {
  mmsghdr msgs[kMaxBatch];
  iovec iov[kMaxBatch];
  for (int i = 0; i < n; ++i) {
    iov[i].iov_base = b[i]->GetData();
    iov[i].iov_len = static_cast<size_t>(b[i]->GetSize());
    std::memset(&msgs[i], 0, sizeof(msgs[i]));
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &b[i]->destination;
    msgs[i].msg_hdr.msg_namelen = sizeof(b[i]->destination);
  }
  SendAll(s, msgs, n, false);
}

void CDatagramWriter::Write(SOCKET s, CVrtBuff* const* b, int n) {
  if (n <= 0 || s == INVALID_SOCKET) return;
  if (n > kMaxBatch) n = kMaxBatch;
  if (!offload_.load(std::memory_order_relaxed)) {
    WritePlain(s, b, n);
    return;
  }
  // One message per run: datagrams to the same address, all of the first
  // one's size except a shorter last one, within the kernel's limits. The
  // run's datagrams are the message's pieces (no copy).
  mmsghdr msgs[kMaxBatch];
  iovec iov[kMaxBatch];
  int first[kMaxBatch + 1];
  alignas(cmsghdr) char control[kMaxBatch][CMSG_SPACE(sizeof(uint16_t))];
  int runs = 0;
  for (int i = 0; i < n;) {
    const int start = i;
    const int segment = b[i]->GetSize();
    int bytes = segment;
    iov[i] = {b[i]->GetData(), static_cast<size_t>(segment)};
    ++i;
    while (i < n && i - start < kMaxSegments && SameDestination(b[i]->destination, b[start]->destination) &&
           b[i - 1]->GetSize() == segment && b[i]->GetSize() <= segment && b[i]->GetSize() > 0 &&
           bytes + b[i]->GetSize() <= kMaxOffloadBytes) {
      iov[i] = {b[i]->GetData(), static_cast<size_t>(b[i]->GetSize())};
      bytes += b[i]->GetSize();
      ++i;
    }
    mmsghdr& m = msgs[runs];
    std::memset(&m, 0, sizeof(m));
    m.msg_hdr.msg_iov = &iov[start];
    m.msg_hdr.msg_iovlen = static_cast<size_t>(i - start);
    m.msg_hdr.msg_name = &b[start]->destination;
    m.msg_hdr.msg_namelen = sizeof(b[start]->destination);
    if (i - start > 1) {
      m.msg_hdr.msg_control = control[runs];
      m.msg_hdr.msg_controllen = sizeof(control[runs]);
      cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
      const uint16_t size = static_cast<uint16_t>(segment);
      std::memcpy(CMSG_DATA(c), &size, sizeof(size));
    }
    first[runs++] = start;
  }
  first[runs] = n;
  const int refused = SendAll(s, msgs, runs, true);
  if (refused < runs) {
    offload_.store(false);
    WritePlain(s, b + first[refused], n - first[refused]);
  }
}

// ---------------------------------------------------------------------------
CDatagramReader::CDatagramReader()
    : raw_(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kBatch) * kMessageBytes)) {}

void CDatagramReader::DisableCoalescingForTest(bool off) { g_coalescing.store(!off); }

void CDatagramReader::SetCoalescing(SOCKET s, bool on) {
  int value = on && g_coalescing.load() ? 1 : 0;
  setsockopt(s, SOL_UDP, UDP_GRO, &value, sizeof(value));
}

int CDatagramReader::ReceiveMessages(SOCKET s) {
  for (int i = 0; i < kBatch; ++i) {
    iov_[i].iov_base = raw_.get() + static_cast<size_t>(i) * kMessageBytes;
    iov_[i].iov_len = kMessageBytes;
    std::memset(&msgs_[i], 0, sizeof(msgs_[i]));
    msgs_[i].msg_hdr.msg_iov = &iov_[i];
    msgs_[i].msg_hdr.msg_iovlen = 1;
    msgs_[i].msg_hdr.msg_name = &from_[i];
    msgs_[i].msg_hdr.msg_namelen = sizeof(from_[i]);
    msgs_[i].msg_hdr.msg_control = control_[i];
    msgs_[i].msg_hdr.msg_controllen = kControlBytes;
  }
  const int got = recvmmsg(s, msgs_, kBatch, MSG_WAITFORONE, nullptr);
  return got > 0 ? got : 0;
}

int CDatagramReader::SegmentSize(int i, int len) {
  msghdr& h = msgs_[i].msg_hdr;
  if (h.msg_controllen == 0) return len > 0 ? len : 1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO) continue;
    int size = 0;
    std::memcpy(&size, CMSG_DATA(c), sizeof(size));
    if (size > 0 && size < len) return size;
  }
  return len > 0 ? len : 1;
}
