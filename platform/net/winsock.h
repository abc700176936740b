// The Winsock names the system uses, over POSIX sockets.
//
// Differences a caller must know:
// - select takes the highest socket + 1 as its first argument, as POSIX
//   requires (Winsock ignores it).
// - SO_RCVTIMEO / SO_SNDTIMEO take a DWORD of milliseconds, as on Winsock,
//   when set through the `const char*` form of setsockopt below.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/types.h"

using SOCKET = int;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;
using PSOCKADDR_IN = sockaddr_in*;
using LPSOCKADDR_IN = sockaddr_in*;
using IN_ADDR = in_addr;
using HOSTENT = hostent;
using LPHOSTENT = hostent*;
using PHOSTENT = hostent*;

#define SD_RECEIVE SHUT_RD
#define SD_SEND SHUT_WR
#define SD_BOTH SHUT_RDWR

#ifndef INADDR_NONE
#define INADDR_NONE 0xFFFFFFFFU
#endif

#define MAKEWORD(low, high) \
  static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8))
#define LOBYTE(w) static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff)
#define HIBYTE(w) static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

struct WSABUF {
  ULONG len;
  char* buf;
};
using LPWSABUF = WSABUF*;

// Winsock error codes (WSAGetLastError maps errno to these).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001

// Always succeeds; fills data with the requested version. Sockets need no
// start-up on POSIX; the calls are kept so the system's code reads as built.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();

// The last socket error of this thread as a WSAE* code (0 when none).
int WSAGetLastError();
void WSASetLastError(int error);

int closesocket(SOCKET s);

// FIONBIO: *argp != 0 makes the socket non-blocking, 0 blocking. FIONREAD:
// bytes waiting. Returns 0 or SOCKET_ERROR.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// Winsock-style option setting: const char* value and int length. Time-outs
// (SO_RCVTIMEO, SO_SNDTIMEO) are a DWORD of milliseconds; everything else
// passes through.
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);

namespace platform::net {
// gethostbyname with the result kept per thread, as Winsock keeps it (the C
// library's own result is one buffer shared by every thread).
hostent* GetHostByName(const char* name);
}  // namespace platform::net
#define gethostbyname(name) ::platform::net::GetHostByName(name)

// Sends the buffers as one datagram to `to`. Overlapped I/O is not offered:
// overlapped and completion must be null. Returns 0 or SOCKET_ERROR.
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags,
              const sockaddr* to, int tolen, void* overlapped, void* completion);
