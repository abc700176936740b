// The datagram writer and reader over real UDP on loopback: whatever the
// kernel offers (segmentation offload, coalesced receives) the datagrams on
// the wire are exactly the ones the engine made, in order, and a coalesced
// run is split back into them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "transport/engine/datagram.h"
#include "transport/engine/datagram_io.h"
#include "transport/kit/ref.h"
#include "transport/tests/test_link.h"

namespace {

// A plain UDP socket on 127.0.0.1 with a receive time-out.
class PlainSocket {
 public:
  PlainSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(addr_);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
    timeval tv{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  ~PlainSocket() { close(fd_); }
  PlainSocket(const PlainSocket&) = delete;
  PlainSocket& operator=(const PlainSocket&) = delete;
  int fd() const { return fd_; }
  const sockaddr_in& addr() const { return addr_; }
  // The next datagram as it came off the wire ("" after the time-out).
  std::string Next() {
    std::string d(65536, '\0');
    const ssize_t n = recv(fd_, d.data(), d.size(), 0);
    d.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return d;
  }

 private:
  int fd_ = -1;
  sockaddr_in addr_{};
};

// A finalised datagram of `size` bytes to `to` whose bytes tell it apart.
CVrtBuff* MakeDatagram(int size, const sockaddr_in& to, int serial) {
  CVrtBuff* b = NewVrtBuff();
  b->Prepare(size);
  for (int i = vrtwire::kHeaderSize; i < size; ++i) b->Bytes()[i] = static_cast<unsigned char>(serial * 7 + i);
  b->SetType(vrtwire::kData);
  b->SetNumber(static_cast<DWORD>(serial));
  b->destination = to;
  b->Finalize();
  return b;
}

struct Burst {
  std::vector<CRefPtr<CVrtBuff>> buffers;
  std::map<int, std::vector<std::string>> expected;  // by destination port
  void Add(int size, const sockaddr_in& to) {
    buffers.emplace_back(MakeDatagram(size, to, static_cast<int>(buffers.size())));
    expected[to.sin_port].emplace_back(buffers.back()->GetData(), buffers.back()->GetSize());
  }
  std::vector<CVrtBuff*> Raw() const {
    std::vector<CVrtBuff*> raw;
    for (const auto& b : buffers) raw.push_back(b.get());
    return raw;
  }
};

class WriterModes : public ::testing::TestWithParam<bool> {};

}  // namespace

// Runs of equal datagrams, a shorter last one, a longer one that ends a run,
// tiny ones, a change of address, and a run longer than one offloaded write
// allows: each receiver reads exactly the datagrams addressed to it.
TEST_P(WriterModes, DatagramsOnTheWireAreTheOnesWritten) {
  PlainSocket first, second;
  Burst burst;
  for (int i = 0; i < 5; ++i) burst.Add(1024, first.addr());
  burst.Add(600, first.addr());
  for (int i = 0; i < 3; ++i) burst.Add(1024, second.addr());
  burst.Add(10, first.addr());
  burst.Add(10, first.addr());
  burst.Add(1500, first.addr());
  burst.Add(1034, first.addr());
  for (int i = 0; i < 49; ++i) burst.Add(100, second.addr());
  ASSERT_LE(burst.buffers.size(), static_cast<size_t>(CDatagramWriter::kMaxBatch));

  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  CDatagramWriter writer;
  writer.Open(s);
  writer.SetOffload(GetParam());
  std::vector<CVrtBuff*> raw = burst.Raw();
  writer.Write(s, raw.data(), static_cast<int>(raw.size()));
  // A second burst of more equal datagrams than one offloaded write takes.
  Burst more;
  for (int i = 0; i < CDatagramWriter::kMaxBatch; ++i) more.Add(200, first.addr());
  raw = more.Raw();
  writer.Write(s, raw.data(), static_cast<int>(raw.size()));
  close(s);

  for (PlainSocket* receiver : {&first, &second}) {
    std::vector<std::string> want = burst.expected[receiver->addr().sin_port];
    for (const std::string& d : more.expected[receiver->addr().sin_port]) want.push_back(d);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(receiver->Next(), want[i]) << "datagram " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Offload, WriterModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// A run written with offload to a socket that takes coalesced runs comes
// back from the reader as the datagrams that were written, in order.
TEST(DatagramReader, SplitsCoalescedRunsIntoTheDatagramsSent) {
  PlainSocket receiver;
  CDatagramReader::SetCoalescing(receiver.fd(), true);
  Burst burst;
  for (int i = 0; i < 40; ++i) burst.Add(1024, receiver.addr());
  burst.Add(333, receiver.addr());
  for (int i = 0; i < 10; ++i) burst.Add(64, receiver.addr());
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  CDatagramWriter writer;
  writer.Open(s);
  std::vector<CVrtBuff*> raw = burst.Raw();
  writer.Write(s, raw.data(), static_cast<int>(raw.size()));
  close(s);

  const std::vector<std::string>& want = burst.expected[receiver.addr().sin_port];
  std::vector<std::string> got;
  CDatagramReader reader;
  while (got.size() < want.size()) {
    const int n = reader.Receive(receiver.fd(), [&](const char* data, int len, const sockaddr_in& from) {
      EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
      got.emplace_back(data, static_cast<size_t>(len));
    });
    ASSERT_GT(n, 0) << "after " << got.size() << " datagrams";
  }
  EXPECT_EQ(got, want);
}

// Two engines talk through a forwarder that reads the wire without
// coalescing: every datagram it sees is one whole transport datagram (its
// header checksum holds, its size within a segment and an acknowledgement),
// and the stream arrives whole.
TEST(DatagramCapture, EnginesPutOnlyWholeDatagramsOnTheWire) {
  TestLink client, server;
  ASSERT_EQ(client.Bind(), 1);
  ASSERT_EQ(server.Bind(), 1);
  PlainSocket front;  // the client's peer as it sees it
  sockaddr_in serverAddr{};
  serverAddr.sin_family = AF_INET;
  serverAddr.sin_port = htons(static_cast<uint16_t>(server.Port()));
  serverAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  PlainSocket back;  // the server's peer
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0}, bad{0};
  std::thread forwarder([&] {
    sockaddr_in clientAddr{};
    char d[65536];
    while (!stop.load()) {
      pollfd fds[2] = {{front.fd(), POLLIN, 0}, {back.fd(), POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fds[i].fd, d, sizeof(d), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        ++seen;
        const bool whole = n >= vrtwire::kHeaderSize && n <= kVrtDefaultSegmentSize + vrtwire::kMaxAckSize + 1 &&
                           vrtwire::ChecksumMatches(reinterpret_cast<const unsigned char*>(d));
        if (!whole) ++bad;
        if (i == 0) {
          clientAddr = from;
          sendto(back.fd(), d, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&serverAddr),
                 sizeof(serverAddr));
        } else if (clientAddr.sin_port != 0) {
          sendto(front.fd(), d, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&clientAddr),
                 sizeof(clientAddr));
        }
      }
    }
  });
  const bool connected = client.engine.Connect("127.0.0.1", ntohs(front.addr().sin_port)) == 1;
  std::string data(400000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 1000);
  if (connected) client.engine.SendOnChannel(0, data.data(), static_cast<int>(data.size()), vrtwire::kData);
  const bool arrived = connected && server.WaitFor([&] { return server.stream[0].size() == data.size(); }, 30000);
  client.Close();
  server.Close();
  stop = true;
  forwarder.join();
  ASSERT_TRUE(connected);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(server.stream[0], data);
  EXPECT_GT(seen.load(), 400);
  EXPECT_EQ(bad.load(), 0);
}
