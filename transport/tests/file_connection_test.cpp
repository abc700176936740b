// The file connection, the directory transfer and the file-list sender over
// real endpoints on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/fs/fs.h"
#include "transport/file/dir_file.h"
#include "transport/file/file_list_sender.h"
#include "transport/file/file_vrt.h"
#include "transport/tests/file_link.h"

namespace {

namespace fs = std::filesystem;

// Tests bind to port 0 and let the system choose, so this reads the chosen port back after Bind.
// It is stored in network byte order, hence ntohs.
int PortOf(IVrt* vrt) {
  sockaddr_in a{};
  vrt->GetLocalAddr(&a);
  return ntohs(a.sin_port);
}

// Names the folder after the running test, so it has to be called from inside one:
// current_test_info() is null elsewhere. FreshDir empties an existing folder, so a second call in
// the same test would wipe the first one's files.
std::string TestDir() {
  return FreshDir(std::string("conn_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

TEST(FileConnection, SendsAFileAndKeepsChannelZeroForFiles) {
  std::string dir = TestDir();
  std::string bytes = Pattern(5000, 7);
  WriteBytes(dir + "/f.bin", bytes);
  FileEvents recvEvents;
  CFileVrt* receiver = CFileVrt::Create();
  CFileVrt* sender = CFileVrt::Create();
  receiver->SetSink(&recvEvents);
  // The save folder ends in a backslash on purpose: the file must still land in "/in/f.bin", so
  // '\' has to count as a separator here.
  receiver->SetSaveDir((dir + "/in\\").c_str());
  // With blocks of 1024 the 5000 bytes make four full blocks and a last one of 904.
  receiver->SetBlockSize(1024);
  sender->SetBlockSize(1024);
  ASSERT_TRUE(receiver->Bind(nullptr, 0));
  ASSERT_TRUE(sender->Bind(nullptr, 0));
  EXPECT_EQ(sender->SendFile((dir + "/f.bin").c_str()), 0);  // not connected
  ASSERT_EQ(sender->Connect("127.0.0.1", PortOf(receiver), 1), 1);
  // A user send on channel 0 is refused even though the connection is up, because file data
  // travels there.
  EXPECT_EQ(sender->SendOnChannel(0, "x", 1), 0);
  EXPECT_EQ(sender->SendFile((dir + "/f.bin").c_str()), 1);
  // A change in the sender does not signal recvEvents; the wait still ends because WaitFor tests
  // its condition again every 20 ms. The argument 1 asks about the sending side, 0 about the
  // receiving side.
  ASSERT_TRUE(recvEvents.WaitFor([&] { return sender->IsComplete(1) == 1; }));
  EXPECT_EQ(ReadBytes(dir + "/in/f.bin"), bytes);
  EXPECT_EQ(receiver->IsComplete(0), 1);
  sender->Destroy();
  receiver->Destroy();
}

// Records directory events for one end of a transfer. The callbacks can arrive while the test
// thread is reading, so the vectors are guarded by mutex and the two plain values are atomic.
// Record wakes nobody; tests poll with WaitTrue and lock the mutex themselves when they look at a
// vector.
class DirEvents : public IVrtDirSink {
 public:
  int OnDirRequest(const char*, int) override { return decision; }
  void OnDirBegin(const char*, int sending) override {
    if (!sending) ++recvBegins;
  }
  void OnDirAbort(int reason) override { Record([&] { aborts.push_back(reason); }); }
  void OnDirEnd(const char* path, int sending) override {
    Record([&] { ends.push_back(std::string(sending ? "S:" : "R:") + path); });
  }
  void OnDirFileEnd(const char* path, int sending) override {
    Record([&] { fileEnds.push_back(std::string(sending ? "S:" : "R:") + path); });
  }
  // Runs f with the mutex held. The mutex is not recursive, so f must not call Record again.
  template <typename F>
  void Record(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    f();
  }
  // The answer to a directory request: 1 takes everything, 2 takes only files the receiver lacks,
  // 0 refuses. It has to be set before SendDir, since it is read when the request arrives.
  std::atomic<int> decision{1};
  std::atomic<int> recvBegins{0};
  std::mutex mutex;
  std::vector<int> aborts;
  std::vector<std::string> ends, fileEnds;
};

// Polls every 10 ms until pred holds or the time is up. pred is tested before the deadline, so it
// runs at least once even with ms = 0. No lock is held around it: a pred that reads recorded
// events must take their mutex itself.
bool WaitTrue(const std::function<bool()>& pred, int ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Two connected directory endpoints and a source tree with the awkward cases: an empty file, an
// empty folder, files on both sides of the block size, and links that lead out of the tree.
class DirTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestDir();
    top = dir + "/src/top";
    out = dir + "/out";
    fs::create_directories(top + "/sub/deep");
    fs::create_directories(top + "/emptydir");
    fs::create_directories(dir + "/outside");
    WriteBytes(dir + "/outside/secret", "not to be sent");
    WriteBytes(top + "/a.txt", Pattern(100, 1));
    WriteBytes(top + "/empty", "");
    WriteBytes(top + "/sub/b.bin", Pattern(4095, 2));       // one byte below a block: small
    // 4096 * 3 + 7 = 12295 bytes: three full blocks and a tail of 7, so the last block is a short
    // one.
    WriteBytes(top + "/sub/deep/c.bin", Pattern(4096 * 3 + 7, 3));  // big
    fs::create_symlink(dir + "/outside/secret", top + "/link");
    fs::create_symlink(dir + "/outside", top + "/linkdir");

    receiver = CVrtDirFile::Create();
    sender = CVrtDirFile::Create();
    receiver->SetSink(&recvEvents);
    sender->SetSink(&sendEvents);
    // The test never creates out itself; the receiving side does, which is why GbkNamesArriveWhole
    // finds it although its files go elsewhere.
    receiver->SetSaveDir(out.c_str());
    ASSERT_TRUE(receiver->Bind(nullptr, 0));
    ASSERT_TRUE(sender->Bind(nullptr, 0));
    // Both ends get the same block size, and the file sizes above are chosen around it: b.bin at
    // 4095 is just under one block. Changing 4096 here means changing those sizes too.
    receiver->GetFileConnection()->SetBlockSize(4096);
    sender->GetFileConnection()->SetBlockSize(4096);
    ASSERT_EQ(sender->Connect("127.0.0.1", PortOf(receiver->GetFileConnection())), 1);
  }
  // The sinks are members of the fixture, so both endpoints must be gone before it is destroyed.
  // gtest also calls this after a failed ASSERT in SetUp; the pointers are set before the first of
  // those.
  void TearDown() override {
    sender->Destroy();
    receiver->Destroy();
  }
  // Existence is checked first because ReadBytes gives an empty string for a missing file, and
  // "empty" would then compare equal without having arrived.
  bool SameFile(const std::string& rel) {
    return Exists(out + "/top/" + rel) && ReadBytes(out + "/top/" + rel) == ReadBytes(top + "/" + rel);
  }

  std::string dir, top, out;
  DirEvents sendEvents, recvEvents;
  CVrtDirFile* receiver = nullptr;
  CVrtDirFile* sender = nullptr;
};

TEST_F(DirTransfer, CopiesANestedTreeWithoutFollowingLinks) {
  sender->SendDir(top.c_str());
  // Each side finishes on its own, so both are awaited: 1 asks about sending, 0 about receiving.
  ASSERT_TRUE(WaitTrue([&] { return sender->IsDone(1) && receiver->IsDone(0); }));
  for (const char* rel : {"a.txt", "empty", "sub/b.bin", "sub/deep/c.bin"}) EXPECT_TRUE(SameFile(rel)) << rel;
  EXPECT_TRUE(fs::is_directory(out + "/top/emptydir"));
  // symlink_status looks at the entry itself. A plain exists would follow the link and miss one
  // that was copied but points nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/top/link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/top/linkdir")));
  EXPECT_FALSE(fs::exists(out + "/top/linkdir/secret"));
  ULONGLONG had = 1, sent = 0, total = 0;
  sender->GetSendProgress(&had, &sent, &total);
  // 100 + 4095 + 12295 = 16490. The empty file adds nothing, and the links must not add the size
  // of what they point to.
  EXPECT_EQ(total, 100u + 4095u + 4096u * 3 + 7);
  std::lock_guard<std::mutex> lock(sendEvents.mutex);
  EXPECT_EQ(sendEvents.ends.size(), 1u);
  EXPECT_TRUE(sendEvents.aborts.empty());
}

// A folder whose GBK name ends in the byte of '\' (誠), with such names
// inside it, arrives under the same names, in a save folder whose path holds
// them too (a program folder named 運動會); no other folder is made, inside
// the save folder or beside it.
TEST_F(DirTransfer, GbkNamesArriveWhole) {
  const std::string folder = dir + "/誠";
  fs::create_directories(folder + "/運動會");
  WriteBytes(folder + "/運動會/a乗b.txt", "nested");
  fs::create_directories(folder + "/乗");
  fs::create_directories(dir + "/運動會");
  // Replaces the save folder from SetUp. FromNative turns the native path into the form the
  // transfer calls take, while the std::filesystem calls around it keep the native one.
  ASSERT_EQ(receiver->SetSaveDir(platform::fs::FromNative(dir + "/運動會/out").c_str()), 1);
  sender->SendDir(platform::fs::FromNative(folder).c_str());
  ASSERT_TRUE(WaitTrue([&] { return sender->IsDone(1) && receiver->IsDone(0); }));
  EXPECT_EQ(ReadBytes(dir + "/運動會/out/誠/運動會/a乗b.txt"), "nested");
  // The complete list of folders, so a name cut in two at its '\' byte would show up as an extra
  // entry. "out" is there from SetUp, and "src/top/linkdir" is absent because links are not
  // counted.
  std::vector<std::string> expected = {"out",         "outside",     "src",         "src/top",          "src/top/emptydir",
                                       "src/top/sub", "src/top/sub/deep", "誠",          "誠/乗",
                                       "誠/運動會",   "運動會",      "運動會/out",       "運動會/out/誠",
                                       "運動會/out/誠/乗", "運動會/out/誠/運動會"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FoldersUnder(dir), expected);
}

TEST_F(DirTransfer, AnEmptyDirectoryIsAnsweredAtOnce) {
  // The last part of the path becomes the name at the receiver: top/emptydir arrives as
  // out/emptydir, without "top".
  sender->SendDir((top + "/emptydir").c_str());
  ASSERT_TRUE(WaitTrue([&] { return sender->IsDone(1) && receiver->IsDone(0); }));
  EXPECT_TRUE(fs::is_directory(out + "/emptydir"));
  EXPECT_EQ(recvEvents.recvBegins.load(), 1);
}

TEST_F(DirTransfer, OnlyMissingFilesTravelWhenTheReceiverSaysSo) {
  fs::create_directories(out + "/top/sub");
  // These differ from the source files in both size and contents, so the test shows that a file's
  // presence alone keeps it from being sent.
  WriteBytes(out + "/top/a.txt", "kept as it is");
  WriteBytes(out + "/top/sub/b.bin", "kept too");
  recvEvents.decision = 2;
  sender->SendDir(top.c_str());
  ASSERT_TRUE(WaitTrue([&] { return sender->IsDone(1) && receiver->IsDone(0); }));
  EXPECT_EQ(ReadBytes(out + "/top/a.txt"), "kept as it is");
  EXPECT_EQ(ReadBytes(out + "/top/sub/b.bin"), "kept too");
  EXPECT_TRUE(SameFile("sub/deep/c.bin"));
  EXPECT_TRUE(SameFile("empty"));
  ULONGLONG had = 0;
  ASSERT_TRUE(WaitTrue([&] {
    sender->GetSendProgress(&had, nullptr, nullptr);
    // Counts the bytes in the receiver's own files, 13 + 8 = 21, not the 100 + 4095 of the source
    // files they stand in for.
    return had == 13u + 8u;
  }));
}

TEST_F(DirTransfer, ARefusalStopsTheSenderAndNothingArrives) {
  recvEvents.decision = 0;
  sender->SendDir(top.c_str());
  ASSERT_TRUE(WaitTrue([&] {
    std::lock_guard<std::mutex> lock(sendEvents.mutex);
    return sendEvents.aborts.size() >= 1;
  }));
  // A refused transfer ends in an abort and does not count as done.
  EXPECT_EQ(sender->IsDone(1), 0);
  EXPECT_FALSE(fs::exists(out + "/top/a.txt"));
}

// A peer that pushes a small file and a big-file offer for paths it never
// announced, and hostile paths, gets nothing written.
TEST_F(DirTransfer, UnannouncedAndHostilePathsAreNotWritten) {
  // Announce one harmless file and let the receiver accept it.
  CFileVrt* conn = sender->GetFileConnection();
  // Sends hand-made messages over the sender's connection, past its own directory logic, which
  // would never produce the paths below.
  auto send = [&](const std::vector<unsigned char>& m) { conn->SendMsg(m.data(), static_cast<int>(m.size())); };
  send(vrtdir::EncodeHeader("top", 1, 1));
  send(vrtdir::EncodePathMsg(vrtdir::kDirFileEntry, 0xFFFFFFFFu, "ok.txt"));
  // The hostile messages must meet a transfer already accepted, or they could be dropped merely
  // because none is open.
  ASSERT_TRUE(WaitTrue([&] { return recvEvents.recvBegins.load() == 1; }));
  // A climb to the parent, an absolute path, a drive letter, and a harmless-looking name. Nothing
  // in the shape of the last is wrong, so only the missing announcement can keep it out.
  for (const char* path : {"../escape.txt", "/tmp/escape.txt", "C:\\escape.txt", "not_announced.txt"}) {
    ITransBuff* m = GetTransBuff();
    CTransBuff* tb = static_cast<CTransBuff*>(m);
    tb->SetTag(vrtdir::kSmallFileTag);
    tb->AppendPart(path, static_cast<int>(std::strlen(path)));
    tb->AppendPart("evil", 4);
    int n = 0;
    const unsigned char* wire = tb->Serialize(0, &n);
    conn->SendOnChannel(2, wire, n);
    // Released only after the send, because wire was obtained from this buffer.
    m->Release();
  }
  send(vrtdir::EncodePathMsg(vrtdir::kBigFileOffer, 0, "..\\..\\big_escape"));
  // The refused offer answers 0, which the sending object reports as an abort.
  ASSERT_TRUE(WaitTrue([&] {
    std::lock_guard<std::mutex> lock(sendEvents.mutex);
    return !sendEvents.aborts.empty();
  }));
  // The receiver reports an end for the pushed files even though it writes nothing. Waiting for
  // all four makes the checks below meaningful; earlier, the files could be absent simply because
  // they had not been handled yet.
  ASSERT_TRUE(WaitTrue([&] {
    std::lock_guard<std::mutex> lock(recvEvents.mutex);
    return recvEvents.fileEnds.size() == 4;
  }));
  EXPECT_FALSE(fs::exists(out + "/escape.txt"));
  EXPECT_FALSE(fs::exists(dir + "/escape.txt"));
  EXPECT_FALSE(fs::exists(out + "/top/not_announced.txt"));
  EXPECT_FALSE(fs::exists(out + "/top/escape.txt"));
  // With '\' taken as a separator, "C:\escape.txt" would otherwise make a folder named "C:".
  EXPECT_FALSE(fs::exists(out + "/top/C:"));
}

// Pins the byte layout that both ends must agree on. Messages start with a four-byte type, high
// byte first; counts and indices use the same order, but 64-bit sizes are stored low byte first.
TEST(DirWire, GoldenMessages) {
  auto h = vrtdir::EncodeHeader("top", 0x0102, 3);
  // 4 bytes of type, 256 of name, 8 of size and 4 of count make 272. The size 0x0102 therefore
  // starts at offset 260 with 0x02, and the count 3 ends in byte 271.
  ASSERT_EQ(h.size(), 272u);
  EXPECT_EQ(h[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.data() + 4)), "top");
  EXPECT_EQ(h[260], 0x02);
  EXPECT_EQ(h[261], 0x01);
  EXPECT_EQ(h[271], 3);
  auto e = vrtdir::EncodePathMsg(vrtdir::kDirFileEntry, 0xFFFFFFFFu, "a\\b");
  // 4 bytes of type, 4 of number and a 256-byte path field make 264.
  ASSERT_EQ(e.size(), 264u);
  EXPECT_EQ(e[3], 3);
  EXPECT_EQ(e[4], 0xFF);
  EXPECT_EQ(e[7], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.data() + 8)), "a\\b");
  auto w = vrtdir::EncodeWanted({2, 5});
  const unsigned char wantedBytes[] = {0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 5};
  EXPECT_EQ(w, std::vector<unsigned char>(wantedBytes, wantedBytes + sizeof(wantedBytes)));
  auto x = vrtdir::EncodeExisting(0x0A0B);
  const unsigned char existingBytes[] = {0, 0, 0, 10, 0x0B, 0x0A, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(x, std::vector<unsigned char>(existingBytes, existingBytes + sizeof(existingBytes)));
  vrtdir::Message m;
  EXPECT_FALSE(vrtdir::Decode(w.data(), 12, &m));  // two indices announced, one present
  EXPECT_TRUE(vrtdir::Decode(w.data(), 16, &m));
  EXPECT_EQ(m.indices, (std::vector<DWORD>{2, 5}));
  // One byte short of the fixed 272, so the header is rejected whole.
  EXPECT_FALSE(vrtdir::Decode(h.data(), 271, &m));
  unsigned char bad[8] = {0, 0, 0, 11};
  EXPECT_FALSE(vrtdir::Decode(bad, 8, &m));
}

// Collects the flag passed at the end of each run, so the number of entries is the number of
// finished runs.
class ListEvents : public IVrtFileListSink {
 public:
  void OnListEnd(int incomplete) override {
    std::lock_guard<std::mutex> lock(mutex);
    listEnds.push_back(incomplete);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return listEnds.size();
  }
  // Needs at least one finished run, as back() on an empty vector is undefined; tests wait on
  // Count first.
  int Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return listEnds.back();
  }
  std::mutex mutex;
  std::vector<int> listEnds;
};

TEST(FileList, SendsEachFileAndReportsTheRun) {
  std::string dir = TestDir();
  std::vector<std::string> names = {"one", "two", "three"};
  for (size_t i = 0; i < names.size(); ++i) WriteBytes(dir + "/" + names[i], Pattern(3000 + i * 1500, 10 + i));
  FileEvents recvEvents;
  CFileVrt* receiver = CFileVrt::Create();
  receiver->SetSink(&recvEvents);
  receiver->SetSaveDir((dir + "/in").c_str());
  ASSERT_TRUE(receiver->Bind(nullptr, 0));

  ListEvents events;
  CVrtFileListSender* list = CVrtFileListSender::Create();
  list->SetSink(&events);
  list->Start();  // empty list: no run, no callback
  EXPECT_EQ(events.Count(), 0u);
  for (const std::string& n : names) EXPECT_EQ(list->AddFile((dir + "/" + n).c_str()), 1);
  // Differs from "one" only in case and is refused as a duplicate. The missing file below is
  // accepted, so adding a path does not check that it exists.
  EXPECT_EQ(list->AddFile((dir + "/ONE").c_str()), 0);
  EXPECT_EQ(list->AddFile((dir + "/missing").c_str()), 1);
  ASSERT_TRUE(list->Bind(nullptr, 0));

  // Not connected: the run ends at once, incomplete.
  list->Start();
  ASSERT_TRUE(WaitTrue([&] { return events.Count() == 1; }));
  EXPECT_EQ(events.Last(), 1);

  ASSERT_EQ(list->Connect("127.0.0.1", PortOf(receiver)), 1);
  list->Start();
  ASSERT_TRUE(WaitTrue([&] { return events.Count() == 2; }));
  EXPECT_EQ(events.Last(), 1);  // the missing path was skipped, not retried forever
  EXPECT_EQ(list->IsListDone(), 0);
  for (const std::string& n : names) EXPECT_EQ(ReadBytes(dir + "/in/" + n), ReadBytes(dir + "/" + n)) << n;
  EXPECT_EQ(list->RemoveFile((dir + "/missing").c_str()), 0);  // still running
  // The end callback does not release the list: entries can be removed only after Stop. Removal,
  // like adding, ignores case.
  list->Stop();
  EXPECT_EQ(list->RemoveFile((dir + "/MISSING").c_str()), 1);

  // A receiver that refuses does not hang the run.
  recvEvents.decision = 0;
  list->Start();
  ASSERT_TRUE(WaitTrue([&] { return events.Count() == 3; }));
  EXPECT_EQ(events.Last(), 1);

  // Back to the default answer. With the missing path removed, every remaining file can be
  // completed, so this run is the first to report 0.
  recvEvents.decision = -1;
  list->Start();
  ASSERT_TRUE(WaitTrue([&] { return events.Count() == 4; }));
  EXPECT_EQ(events.Last(), 0);
  EXPECT_EQ(list->IsListDone(), 1);

  // Both sinks live on this stack frame, so the endpoints are destroyed before it ends.
  list->Destroy();
  receiver->Destroy();
}

}  // namespace
