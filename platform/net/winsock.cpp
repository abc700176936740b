/*
 * Puts Winsock-style calls on top of POSIX sockets. Failing calls return SOCKET_ERROR, or a null
 * pointer for the host lookup, and the socket calls leave their reason in errno; WSAGetLastError
 * translates it only when asked, so it must be called before anything else changes errno. Send and
 * receive time-outs are converted between milliseconds and timeval, while other socket options
 * pass through unchanged.
 */
#include "platform/net/winsock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>

#include <cstring>

namespace {
// errno as Winsock reports it; 0 stays 0.
int ToWsaError(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A closed or invalid descriptor is reported as "not a socket", the same code as a descriptor
    // that is open but no socket.
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    // Covers both an empty non-blocking socket and an expired send or receive time-out.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ECONNREFUSED: return WSAECONNRESET;  // a UDP port unreachable reads as reset on Winsock
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Other values keep their number as an offset: on Linux EPIPE is 32 and comes out as 10032.
    default: return WSABASEERR + e;
  }
}
}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
  if (data != nullptr) {
    std::memset(data, 0, sizeof(*data));
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65507;
  }
  return 0;
}

int WSACleanup() { return 0; }

// Reads errno, which is per thread and is not cleared by a successful call, so the result means
// something only after a failure.
int WSAGetLastError() { return ToWsaError(errno); }

void WSASetLastError(int error) {
  // Only "no error" has a faithful errno; others are kept as their offset.
  errno = error == 0 ? 0 : (error > WSABASEERR ? error - WSABASEERR : error);
}

int closesocket(SOCKET s) { return close(s) == 0 ? 0 : SOCKET_ERROR; }

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (argp == nullptr) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  if (cmd == static_cast<long>(FIONBIO)) {
    // The current flags are read first so that only O_NONBLOCK changes; writing it alone would
    // clear flags such as O_APPEND.
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return SOCKET_ERROR;
    const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
  }
  if (cmd == static_cast<long>(FIONREAD)) {
    // The kernel writes an int here, while u_long is wider on 64-bit Linux. Passing argp directly
    // would leave its upper half unset.
    int waiting = 0;
    if (ioctl(s, FIONREAD, &waiting) != 0) return SOCKET_ERROR;
    *argp = static_cast<u_long>(waiting);
    return 0;
  }
  errno = EINVAL;
  return SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
    if (value == nullptr || length < static_cast<int>(sizeof(DWORD))) {
      errno = EFAULT;
      return SOCKET_ERROR;
    }
    DWORD ms = 0;
    // Copied bytewise because a char pointer promises no alignment for a DWORD.
    std::memcpy(&ms, value, sizeof(ms));
    timeval tv{};
    // 2500 ms becomes 2 s and 500000 us. Zero gives a zero timeval, which means no time-out.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    return ::setsockopt(s, level, name, &tv, sizeof(tv)) == 0 ? 0 : SOCKET_ERROR;
  }
  // The cast to const void* makes the call resolve to the C library's function instead of this
  // overload.
  return ::setsockopt(s, level, name, static_cast<const void*>(value),
                      static_cast<socklen_t>(length)) == 0
             ? 0
             : SOCKET_ERROR;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  if (length == nullptr || value == nullptr) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
    // The caller's buffer must hold a whole DWORD; on success the length is set to that size, not
    // to the size of a timeval.
    if (*length < static_cast<int>(sizeof(DWORD))) {
      errno = EFAULT;
      return SOCKET_ERROR;
    }
    timeval tv{};
    socklen_t len = sizeof(tv);
    if (::getsockopt(s, level, name, &tv, &len) != 0) return SOCKET_ERROR;
    // A remainder below one millisecond is dropped, so 12000 us reads as 12.
    const DWORD ms = static_cast<DWORD>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    std::memcpy(value, &ms, sizeof(ms));
    *length = sizeof(DWORD);
    return 0;
  }
  // The length goes in as the buffer size and comes back as the number of bytes the option used.
  socklen_t len = static_cast<socklen_t>(*length);
  if (::getsockopt(s, level, name, static_cast<void*>(value), &len) != 0) return SOCKET_ERROR;
  *length = static_cast<int>(len);
  return 0;
}

int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, const sockaddr* to,
              int tolen, void* overlapped, void* completion) {
  // The limit of 64 matches the fixed array below. A null buffer list is accepted with a count of
  // 0, which on a UDP socket sends an empty datagram.
  if (overlapped != nullptr || completion != nullptr || (buffers == nullptr && count != 0) ||
      count > 64) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  iovec iov[64];
  for (DWORD i = 0; i < count; ++i) {
    // Only pointers are gathered; the kernel joins the pieces in order, so buffers of 5 and 4
    // bytes leave as one 9-byte datagram.
    iov[i].iov_base = buffers[i].buf;
    iov[i].iov_len = buffers[i].len;
  }
  msghdr msg{};
  // msg_name is not const in the POSIX struct, but sendmsg only reads it. A null address leaves
  // the target to the socket's connected peer.
  msg.msg_name = const_cast<sockaddr*>(to);
  msg.msg_namelen = to != nullptr ? static_cast<socklen_t>(tolen) : 0;
  msg.msg_iov = iov;
  msg.msg_iovlen = count;
  // MSG_NOSIGNAL turns a write to a broken stream connection into an error return; otherwise
  // SIGPIPE would by default end the process.
  const ssize_t n = sendmsg(s, &msg, static_cast<int>(flags) | MSG_NOSIGNAL);
  if (n < 0) return SOCKET_ERROR;
  if (sent != nullptr) *sent = static_cast<DWORD>(n);
  return 0;
}

namespace platform::net {

// The returned entry points into this thread's storage: the caller must not free it, and the
// thread's next lookup overwrites it.
hostent* GetHostByName(const char* name) {
  thread_local hostent entry;
  thread_local char buffer[8192];
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  hostent* result = nullptr;
  int host_error = 0;
  // The return value reports an error, such as a buffer that is too small. An unknown name can
  // also return 0 with a null result, so both are tested.
  if (gethostbyname_r(name, &entry, buffer, sizeof(buffer), &result, &host_error) != 0 ||
      result == nullptr) {
    return nullptr;
  }
  return result;
}

}  // namespace platform::net
