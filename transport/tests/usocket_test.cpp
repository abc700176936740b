// The socket-style functions the way a program uses them, over real UDP on
// loopback: socket, bind, listen, accept, connect, send, recv, select, close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "transport/endpoint/usocket.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Receives exactly n bytes with the polling receive.
std::string RecvAll(UHandle* h, int ch, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    if (uselectex(h, ch, 5000) <= 0) break;
    int got = urecvex(h, ch, buf, sizeof(buf));
    if (got < 0) break;
    out.append(buf, got);
  }
  return out;
}

}  // namespace

TEST(USocket, ServerAndClientMainPath) {
  UHandle* server = usocket(1);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(utype(server), 1);
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(ubind(server, &any), 0);
  ulisten(server);
  sockaddr_in local{};
  ASSERT_EQ(ugethostname(server, &local), 1);
  const sockaddr_in target = Loopback(ntohs(local.sin_port));
  EXPECT_EQ(uaccept(server), nullptr);  // nobody yet

  UHandle* client = usocket(0);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(ubind(client, &any), 0);
  ASSERT_EQ(uconnect(client, &target), 0);
  EXPECT_EQ(uisconnect(client), 1);
  ASSERT_EQ(uselect(server, 5000), 1);
  UHandle* accepted = uaccept(server);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(utype(accepted), 0);
  sockaddr_in peer{};
  ASSERT_EQ(ugetpeeraddr(accepted, &peer), 1);
  sockaddr_in clientLocal{};
  ugethostname(client, &clientLocal);
  EXPECT_EQ(peer.sin_port, clientLocal.sin_port);

  // Stream both ways.
  const std::string up(100, 'u'), down(5000, 'd');
  EXPECT_EQ(usend(client, up.data(), 100), 100);
  EXPECT_EQ(RecvAll(accepted, 0, up.size()), up);
  EXPECT_EQ(usendex(accepted, 0, down.data(), static_cast<int>(down.size())), 1);
  EXPECT_EQ(RecvAll(client, 0, down.size()), down);
  EXPECT_EQ(usendex(client, 5, "five", 4), 1);
  EXPECT_EQ(RecvAll(accepted, 5, 4), "five");

  // Messages: a short buffer leaves the message queued; select reports it first.
  const std::string msg(20, 'm');
  ASSERT_EQ(usendmsg(client, msg.data(), 20), 1);
  ASSERT_EQ(usendex(client, 0, "x", 1), 1);
  ASSERT_EQ(RecvAll(accepted, 0, 1), "x");
  ASSERT_EQ(usendex(client, 0, "y", 1), 1);
  char small[10], big[20];
  int got = 0;
  for (int i = 0; i < 500 && (got = urecvmsg(accepted, small, 10)) == 0; ++i) uselect(accepted, 10);
  EXPECT_EQ(got, -2);
  EXPECT_EQ(uselect(accepted, 0), 2);
  EXPECT_EQ(urecvmsg(accepted, big, 20), 20);
  EXPECT_EQ(std::string(big, 20), msg);

  // Blocking receive with nothing waiting: -1 after the wait, status 1.
  ASSERT_EQ(RecvAll(accepted, 0, 1), "y");
  UOption wait{7, 30, 0, 0};
  EXPECT_EQ(usetoption(accepted, &wait), 0);
  EXPECT_EQ(uiocontrol(accepted, 1), 0);
  char one;
  EXPECT_EQ(urecv(accepted, &one, 1), -1);
  EXPECT_EQ(ugetlasterro(accepted), 1);

  // Window option: a multiple of 8 is taken as is, anything else gives 128
  // with the automatic window.
  UOption window{4, 100, 0, 0};
  ASSERT_EQ(usetoption(client, &window), 0);
  auto* options = static_cast<VrtOptions*>(ugetvrtinfo(client, 1));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->window, 128);
  EXPECT_EQ(options->autoWindow, 1);
  window.value1 = 256;
  ASSERT_EQ(usetoption(client, &window), 0);
  EXPECT_EQ(options->window, 256);
  EXPECT_EQ(options->autoWindow, 0);

  // Channel numbers out of range are refused.
  EXPECT_EQ(urecvex(client, 16, big, 1), -1);
  EXPECT_EQ(usendex(client, 16, "x", 1), -1);
  EXPECT_EQ(uselectex(client, 16, 0), -1);
  EXPECT_EQ(ugetrecvbuffersizeex(client, 16), -1);

  // Closing the server first leaves the accepted handle safe to use and close.
  uclosesocket(server);
  EXPECT_EQ(urecv(accepted, &one, 1), -1);
  EXPECT_EQ(ugetlasterro(accepted), 3);
  uclosesocket(accepted);
  uclosesocket(client);
}

TEST(USocket, DatagramsThatAreNotTransportTraffic) {
  UHandle* server = usocket(1);
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(ubind(server, &any), 0);
  sockaddr_in local{};
  ASSERT_EQ(ugethostname(server, &local), 1);
  const sockaddr_in target = Loopback(ntohs(local.sin_port));
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(sendto(fd, "short", 5, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target)), 5);
  ASSERT_EQ(uselectunkown(server, 5000), 1);
  char buf[3] = {};
  EXPECT_EQ(urecvunkowndata(server, buf, 3), 3);  // never more than the buffer
  EXPECT_EQ(std::string(buf, 3), "sho");
  EXPECT_EQ(urecvunkowndata(server, buf, 3), 0);
  close(fd);
  uclosesocket(server);
}

TEST(USocket, NullHandle) {
  uclosesocket(nullptr);
  EXPECT_EQ(utype(nullptr), -1);
  char buf[4];
  EXPECT_EQ(urecv(nullptr, buf, 4), 0);
  EXPECT_EQ(ucansend(nullptr), 0);
  EXPECT_EQ(uselect(nullptr, 0), -1);
  EXPECT_EQ(uaccept(nullptr), nullptr);
  EXPECT_EQ(urecvunkowndata(nullptr, buf, 4), 0);
}
