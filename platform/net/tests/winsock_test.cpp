/*
 * Runs the Winsock wrappers against real sockets on the loopback address. The fixture gives its
 * tests two bound UDP sockets, one to send from and one to receive on, and closes them afterwards.
 * Failures are checked through the return value first and WSAGetLastError right after, before
 * another call can change the error.
 */
#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class UdpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    a_ = Bound();
    b_ = Bound();
  }
  void TearDown() override {
    closesocket(a_);
    closesocket(b_);
    WSACleanup();
  }
  SOCKET Bound() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(INVALID_SOCKET, s);
    SOCKADDR_IN addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    // Port 0 lets the kernel pick a free port, so runs do not collide. AddressOf reads back the
    // port that was chosen.
    addr.sin_port = htons(0);
    EXPECT_NE(SOCKET_ERROR, bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    return s;
  }
  SOCKADDR_IN AddressOf(SOCKET s) {
    SOCKADDR_IN addr{};
    socklen_t len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr;
  }
  SOCKET a_ = INVALID_SOCKET;
  SOCKET b_ = INVALID_SOCKET;
};

TEST_F(UdpPair, GatheredSendArrivesAsOneDatagram) {
  SOCKADDR_IN to = AddressOf(b_);
  char head[] = "head:";
  char body[] = "body";
  // The lengths 5 and 4 leave out the terminating zeros, so the datagram holds 9 bytes.
  WSABUF bufs[] = {{5, head}, {4, body}};
  DWORD sent = 0;
  ASSERT_EQ(0, WSASendTo(a_, bufs, 2, &sent, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to),
                         nullptr, nullptr));
  EXPECT_EQ(9u, sent);
  char buf[64];
  SOCKADDR_IN from{};
  socklen_t len = sizeof(from);
  const ssize_t n = recvfrom(b_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_EQ(9, n);
  EXPECT_EQ("head:body", std::string(buf, 9));
  // The receiver sees the port that a_ was bound to, although the send never named it.
  EXPECT_EQ(AddressOf(a_).sin_port, from.sin_port);
  EXPECT_STREQ("127.0.0.1", inet_ntoa(from.sin_addr));
}

TEST_F(UdpPair, NonBlockingAndTimedReceivesReportWinsockCodes) {
  u_long on = 1;
  ASSERT_EQ(0, ioctlsocket(b_, FIONBIO, &on));
  char buf[16];
  // Nothing was sent to b_, so the non-blocking receive returns at once.
  EXPECT_EQ(SOCKET_ERROR, recv(b_, buf, sizeof(buf), 0));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  u_long off = 0;
  ASSERT_EQ(0, ioctlsocket(b_, FIONBIO, &off));

  const DWORD ms = 10;  // Winsock form: a DWORD of milliseconds
  ASSERT_EQ(0, setsockopt(b_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                          sizeof(ms)));
  DWORD back = 0;
  int len = sizeof(back);
  ASSERT_EQ(0, getsockopt(b_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&back), &len));
  EXPECT_GE(back, 10u);  // the kernel rounds up to its clock tick
  EXPECT_LT(back, 30u);
  // The socket blocks again, so this call waits for the time-out. An expired receive time-out sets
  // the same errno as an empty non-blocking socket, hence the same code rather than WSAETIMEDOUT.
  EXPECT_EQ(SOCKET_ERROR, recv(b_, buf, sizeof(buf), 0));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());

  const int size = 4 * 1024 * 1024;
  EXPECT_EQ(0, setsockopt(b_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size),
                          sizeof(size)));
}

TEST(WinsockTest, AddressHelpers) {
  EXPECT_EQ(htonl(0x7F000001), inet_addr("127.0.0.1"));
  EXPECT_EQ(INADDR_NONE, inet_addr("not an address"));
  EXPECT_EQ(0x1234, ntohs(htons(0x1234)));
  char name[256];
  EXPECT_EQ(0, gethostname(name, sizeof(name)));
  HOSTENT* host = gethostbyname("localhost");
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(AF_INET, host->h_addrtype);
  // This lookup reuses the thread's result storage, so host must not be read after it.
  HOSTENT* dotted = gethostbyname("10.1.2.3");
  ASSERT_NE(nullptr, dotted);
  IN_ADDR first{};
  // The address list holds raw bytes in network order, which is the layout inet_ntoa takes.
  std::memcpy(&first, dotted->h_addr_list[0], sizeof(first));
  EXPECT_STREQ("10.1.2.3", inet_ntoa(first));
  EXPECT_EQ(0x0202, MAKEWORD(2, 2));
}

}  // namespace
