// One build of the transport library bound the way the client (Marlisk) and
// the updater (Quintaro) bind it: LoadLibrary, then the exports by ordinal,
// then message connections over real UDP on loopback. Compiled once per
// build; VRT_SINK_THREAD_START gives the client build's sink layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/process/process.h"
#include "transport/tests/vrt_recorder.h"
#include "transport/tests/vrt_slots.h"
#include "transport/vrt_api.h"
#include "transport/vrt_settings.h"

namespace {

#if defined(VRT_SINK_THREAD_START)
constexpr const char* kLibrary = "Marlisk";
// Slot of OnRecvTransBuff in the sink's virtual table. This build declares OnThreadStart at slot
// 10, between OnSendDrained at 9 and OnThreadEnd at 11, which pushes the later methods down by
// one: 12 here, 11 in the other build.
constexpr int kRecvTransBuffSlot = 12;
#define LIBRARY_SUITE MarliskLibrary
// Must spell the same name as LIBRARY_SUITE. The two-process test builds the child's
// --gtest_filter from this string, and if the two differed the child would match no test and the
// parent would wait in vain.
#define LIBRARY_SUITE_NAME "MarliskLibrary"
#else
constexpr const char* kLibrary = "Quintaro";
constexpr int kRecvTransBuffSlot = 11;
#define LIBRARY_SUITE QuintaroLibrary
#define LIBRARY_SUITE_NAME "QuintaroLibrary"
#endif

using CreateVrtExFn = IVrtEx* (*)();
using GetTransBuffFn = ITransBuff* (*)();
using GetCrc32Fn = DWORD (*)(const void*, int);
using InitVrtOptionsFn = void (*)(VrtOptions*);

class LibrarySink : public VrtRecorder {
 public:
#if defined(VRT_SINK_THREAD_START)
  // The base interface has this method in the client layout alone, so the override sits behind the
  // same switch. In the other build threadStarts stays 0 and no test reads it.
  void OnThreadStart() override { Record([&] { ++threadStarts; }); }
#endif
  int threadStarts = 0;
};

// Loads the library once per suite and shares its handle and two bound exports between the tests.
// Every connection has to be destroyed before the suite ends, because its code lives in the module
// that TearDownTestSuite unloads.
class Library : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library reads its own settings point: shorten through the
    // environment, as for another process.
    setenv("TARNEX_TIMEOUTS", "transport_connect_timeout=1500", 1);
    module = LoadLibrary(kLibrary);
    ASSERT_NE(module, nullptr) << kLibrary;
    // MAKEINTRESOURCE puts the ordinal where a name would go. GetProcAddress returns an untyped
    // address, so the function type in the cast has to match the export exactly; the compiler
    // cannot check it.
    create = reinterpret_cast<CreateVrtExFn>(GetProcAddress(module, MAKEINTRESOURCE(6)));
    getBuff = reinterpret_cast<GetTransBuffFn>(GetProcAddress(module, MAKEINTRESOURCE(3)));
  }
  static void TearDownTestSuite() {
    // gtest runs this even when the assertion in SetUpTestSuite failed, in which case module is
    // still null.
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }

  // A message connection listening on loopback.
  IVrtEx* Listen(LibrarySink* sink) {
    // The sink goes in before Bind, so it is already in place when the first datagram can arrive.
    // Port 0 lets the system choose a free port, which the tests read back with GetLocalAddr. The
    // caller ends the connection with Destroy.
    IVrtEx* v = create();
    v->SetSinkEx(sink);
    EXPECT_NE(v->Bind("127.0.0.1", 0), 0);
    return v;
  }
  // A message connection set up as the client's link sets its up.
  IVrtEx* Client(LibrarySink* sink) {
    IVrtEx* v = create();
    v->SetSendLimit(1500);
    v->SetSinkEx(sink);
    v->SetTimeouts(10, 30, 5.0f);
    EXPECT_NE(v->Bind(nullptr, 0), 0);
    return v;
  }
  // Sends one message in a pooled buffer. Having no buffer gives 0, which the callers' checks for
  // 1 report as a failed send. The result is kept in a local so that this function's hold on the
  // buffer is released whether or not the send was accepted.
  int SendText(IVrtEx* v, const std::string& text) {
    ITransBuff* b = getBuff();
    if (b == nullptr) return 0;
    b->SetTag(0);
    b->Append(text.data(), static_cast<int>(text.size()));
    int result = v->SendTransBuff(b);
    b->Release();
    return result;
  }

  static inline HMODULE module = nullptr;
  static inline CreateVrtExFn create = nullptr;
  static inline GetTransBuffFn getBuff = nullptr;
};

using LIBRARY_SUITE = Library;

TEST_F(LIBRARY_SUITE, ExportsAreBoundByOrdinal) {
  for (int ordinal = 1; ordinal <= 14; ++ordinal)
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCE(ordinal)), nullptr) << ordinal;
  // Fixes the upper end of the export table: adding a fifteenth export fails here.
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(15)), nullptr);
  auto crc = reinterpret_cast<GetCrc32Fn>(GetProcAddress(module, MAKEINTRESOURCE(9)));
  // The common CRC-32 gives 0xCBF43926 for these nine digits, so replacing the routine with a
  // stock one would be caught.
  EXPECT_EQ(crc("123456789", 9), 0xFC9E4DC1u);  // the kit's own CRC-32 variant
  VrtOptions options;
  // Fills the options with a pattern first, so a field that export 10 left untouched shows up as
  // 0x55 bytes instead of passing on leftover memory.
  std::memset(&options, 0x55, sizeof(options));
  reinterpret_cast<InitVrtOptionsFn>(GetProcAddress(module, MAKEINTRESOURCE(10)))(&options);
  EXPECT_EQ(options.segmentSize, 1024);
  EXPECT_EQ(options.window, 128);
  // Callers in another module reach a sink method by its slot number, so the declaration order of
  // the interface is part of the binary contract. Inserting or moving a virtual method changes
  // these numbers.
  EXPECT_EQ(VirtualSlot(&IVrtSinkEx::OnRecvTransBuff), kRecvTransBuffSlot);
  EXPECT_EQ(VirtualSlot(&IVrtSinkEx::OnMsgAckedEx), kRecvTransBuffSlot + 3);
#if defined(VRT_SINK_THREAD_START)
  EXPECT_EQ(VirtualSlot(&IVrtSink::OnSendDrained), 9);
  EXPECT_EQ(VirtualSlot(&IVrtSink::OnThreadStart), 10);
  EXPECT_EQ(VirtualSlot(&IVrtSink::OnThreadEnd), 11);
#endif
}

TEST_F(LIBRARY_SUITE, MessageConnectionsExchangeWholeMessages) {
  LibrarySink serverSink, clientSink;
  IVrtEx* server = Listen(&serverSink);
  IVrtEx* client = Client(&clientSink);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  ASSERT_EQ(client->Connect("127.0.0.1", ntohs(local.sin_port), 1), 1);
  ASSERT_EQ(client->IsConnected(), 1);

  // Pooled buffers from export 3; one far larger than a segment.
  std::string big(60000, '\0');
  // The letters repeat after 26 bytes, so a piece that is lost or put back in the wrong place
  // shows, unless it is displaced by a multiple of 26.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) sent.push_back("message " + std::to_string(i));
  // The large message goes in at index 10, leaving ten short ones before it and ten after. The
  // comparison by index below then also proves that the short ones do not overtake it.
  sent.insert(sent.begin() + 10, big);
  for (const std::string& text : sent) ASSERT_EQ(SendText(client, text), 1);
  EXPECT_EQ(client->SendMsgEx("tagged", 6, 7), 1);
  EXPECT_EQ(client->Send("raw", 3), 0);  // the message connection sends messages only

  // Buffers and tagged messages are recorded in separate lists, so both counts must be reached, 21
  // and 1, before either list is indexed.
  ASSERT_TRUE(serverSink.WaitFor([&] { return serverSink.buffers.size() == sent.size() && serverSink.tagged.size() == 1; }));
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(serverSink.buffers[i].text, sent[i]) << i;
  EXPECT_EQ(serverSink.tagged[0].tag, 7);
  EXPECT_EQ(serverSink.tagged[0].text, "tagged");
  ASSERT_TRUE(clientSink.WaitFor([&] { return clientSink.buffersAcked == static_cast<int>(sent.size()); }));

  ASSERT_EQ(SendText(server, "answer"), 1);
  ASSERT_TRUE(clientSink.WaitFor([&] { return clientSink.buffers.size() == 1; }));
  EXPECT_EQ(clientSink.buffers[0].text, "answer");
#if defined(VRT_SINK_THREAD_START)
  EXPECT_EQ(serverSink.threadStarts, 1);
  EXPECT_EQ(clientSink.threadStarts, 1);
#endif

  client->Destroy();
  // Read without a wait, so OnThreadEnd has to be delivered before Destroy returns. The server
  // learns of the close over the network, hence the wait on its side.
  EXPECT_EQ(clientSink.threadEnds, 1);
  ASSERT_TRUE(serverSink.WaitFor([&] { return serverSink.broken == 1; }));
  server->Destroy();
}

TEST_F(LIBRARY_SUITE, RefusingAndSilentPeersDoNotConnect) {
  LibrarySink serverSink, clientSink;
  // Has to be set before the server listens, so that the first connection request already meets a
  // refusal.
  serverSink.accept = 0;
  IVrtEx* server = Listen(&serverSink);
  IVrtEx* client = Client(&clientSink);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  EXPECT_EQ(client->Connect("127.0.0.1", ntohs(local.sin_port), 1), 0);
  ASSERT_TRUE(clientSink.WaitFor([&] { return !clientSink.events.empty(); }));
  EXPECT_EQ(clientSink.events[0], "refused");
  // Nobody listens on the port any more.
  server->Destroy();
  // The port number was copied into local while the server existed. The same client object is used
  // again, which also shows that a refused attempt does not leave it connected.
  EXPECT_EQ(client->Connect("127.0.0.1", ntohs(local.sin_port), 1), 0);
  EXPECT_EQ(client->IsConnected(), 0);
  client->Destroy();
}

// The other process of the test below: connects to the port it is given,
// sends three messages, waits for the answer and closes.
TEST_F(LIBRARY_SUITE, PeerProcessSide) {
  // The variable is absent in an ordinary run, so the test skips itself there and does its work in
  // the child process alone.
  const char* port = std::getenv("TRANSPORT_LIBRARY_PEER_PORT");
  if (port == nullptr) GTEST_SKIP() << "started by TwoProcessesConnectThroughOrdinal6";
  LibrarySink sink;
  IVrtEx* client = Client(&sink);
  ASSERT_EQ(client->Connect("127.0.0.1", std::atoi(port), 1), 1);
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(SendText(client, text), 1);
  // The parent answers after the third message has reached it, so receiving the answer proves
  // delivery of all three before this side closes.
  ASSERT_TRUE(sink.WaitFor([&] { return sink.buffers.size() == 1; }));
  EXPECT_EQ(sink.buffers[0].text, "answer");
  client->Destroy();
}

TEST_F(LIBRARY_SUITE, TwoProcessesConnectThroughOrdinal6) {
  LibrarySink sink;
  IVrtEx* server = Listen(&sink);
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  // Set before StartProcess, which is how the port reaches the child, and removed right after, so
  // that PeerProcessSide still skips if it runs later in this process.
  setenv("TRANSPORT_LIBRARY_PEER_PORT", std::to_string(ntohs(local.sin_port)).c_str(), 1);
  // On Linux this link names the running executable, so the child is the same build with the same
  // library and sink layout.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int pid = platform::process::StartProcess(self, {std::string("--gtest_filter=") + LIBRARY_SUITE_NAME + ".PeerProcessSide"});
  unsetenv("TRANSPORT_LIBRARY_PEER_PORT");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.buffers.size() == 3; }, 10000));
  EXPECT_EQ(sink.buffers[0].text, "one");
  EXPECT_EQ(sink.buffers[2].text, "three");
  ASSERT_EQ(SendText(server, "answer"), 1);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.broken == 1; }, 10000));
  // Starts at 1 so that an exit code that was not filled in cannot pass for success. gtest exits
  // with 0 when no test failed, so a failed check in the child surfaces here.
  DWORD code = 1;
  EXPECT_EQ(platform::process::WaitForProcess(pid, 10000, &code), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(code, 0u);
  server->Destroy();
}

}  // namespace
