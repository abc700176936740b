// File engine: golden bytes of the commands, header and progress record; the
// reduction of peer-given names; files over real UDP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/text/gbk.h"
#include "transport/file/file_wire.h"
#include "transport/tests/file_link.h"

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
std::string Hex(const std::vector<unsigned char>& v) { return Hex(v.data(), v.size()); }

TEST(FileWire, CommandFrames) {
  // Without a body: 24-byte header and one zero byte.
  EXPECT_EQ(Hex(vrtfile::EncodeCommand(51, nullptr, 0)),
            "00000001" "00000033" "000000000000000000000000" "00000000" "00");
  unsigned char offset[8];
  vrtfile::EncodeResume(offset, 0x0102030405ULL);
  EXPECT_EQ(Hex(vrtfile::EncodeCommand(52, offset, 8)),
            "00000001" "00000034" "000000000000000000000000" "00000008" "0504030201000000");
  unsigned char reason = 3;
  EXPECT_EQ(Hex(vrtfile::EncodeCommand(20, &reason, 1)),
            "00000001" "00000014" "000000000000000000000000" "00000001" "03");

  vrtfile::Command c;
  auto frame = vrtfile::EncodeCommand(52, offset, 8);
  ASSERT_TRUE(vrtfile::DecodeCommand(frame.data(), static_cast<int>(frame.size()), &c));
  EXPECT_EQ(c.command, 52u);
  EXPECT_EQ(c.bodyLen, 8);
  EXPECT_EQ(vrtfile::DecodeResume(c.body), 0x0102030405ULL);
  // 24 bytes or less, another first word, a body past the frame: dropped.
  EXPECT_FALSE(vrtfile::DecodeCommand(frame.data(), 24, &c));
  frame[3] = 2;
  EXPECT_FALSE(vrtfile::DecodeCommand(frame.data(), static_cast<int>(frame.size()), &c));
  frame[3] = 1;
  frame[23] = 9;
  EXPECT_FALSE(vrtfile::DecodeCommand(frame.data(), static_cast<int>(frame.size()), &c));
}

TEST(FileWire, HeaderAndProgressRecord) {
  unsigned char h[vrtfile::kHeaderSize];
  vrtfile::EncodeHeader(h, 0x1122334455ULL, "x.bin");
  EXPECT_EQ(Hex(h, 13), "5544332211000000" "782e62696e");
  for (int i = 13; i < vrtfile::kHeaderSize; ++i) ASSERT_EQ(h[i], 0) << i;
  // A long name keeps 127 bytes and its terminator.
  vrtfile::EncodeHeader(h, 1, std::string(300, 'a'));
  std::uint64_t size = 0;
  std::string name;
  vrtfile::DecodeHeader(h, &size, &name);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(name.size(), 127u);

  unsigned char r[vrtfile::kRecordSize];
  vrtfile::EncodeRecord(r, 1, 0);
  // Words FE 01 summed LSB first: 0x01FE, complemented 0xFE01, stored LSB first.
  EXPECT_EQ(Hex(r, sizeof(r)), "fe" "0100000000000000" "0000000000000000" "01fe");
  vrtfile::EncodeRecord(r, 3077, 3072);
  std::uint64_t written = 0;
  ASSERT_TRUE(vrtfile::DecodeRecord(r, &size, &written));
  EXPECT_EQ(size, 3077u);
  EXPECT_EQ(written, 3072u);
  r[5] ^= 1;
  EXPECT_FALSE(vrtfile::DecodeRecord(r, &size, &written));
}

// A peer's names are split by character: the second byte 5C of a GBK
// character ("誠", "乗", "運") is no '\'; in a name that is no valid GBK
// (A2 5C is none) every 0x5C byte separates.
TEST(FileWire, PeerNamesAreReducedOrRefused) {
  struct Case {
    const char* in;
    const char* file;  // SafeFileName, nullptr = refused
    const char* path;  // SafeRelativePath, nullptr = refused
  };
  const Case cases[] = {
      {GBK("運動會.txt"), GBK("運動會.txt"), GBK("運動會.txt")},
      {GBK("a乗b.txt"), GBK("a乗b.txt"), GBK("a乗b.txt")},
      {GBK("誠"), GBK("誠"), GBK("誠")},
      {GBK("誠.txt"), GBK("誠.txt"), GBK("誠.txt")},
      {GBK("C:\\誠\\誠/運.txt"), GBK("運.txt"), GBK("誠\\誠\\運.txt")},
      {GBK("..\\誠"), GBK("誠"), nullptr},
      {GBK("誠\\..\\x"), "x", nullptr},
      {"\xA2\\x", "x", "\xA2\\x"},
      {"\xA2\\..", nullptr, nullptr},
      {"x.bin", "x.bin", "x.bin"},
      {"../x", "x", nullptr},
      {"/etc/x", "x", "etc\\x"},
      {"C:\\x", "x", "x"},
      {"c:x", "x", "x"},
      {"a\\..\\..\\x", "x", nullptr},
      {"a/./b//c", "c", "a\\b\\c"},
      {"\\\\server\\share\\f", "f", "server\\share\\f"},
      {"..", nullptr, nullptr},
      {".", nullptr, nullptr},
      {"a/", nullptr, "a"},
      {"", nullptr, nullptr},
      {"a\x01" "b", nullptr, nullptr},
      {"a\tb", nullptr, nullptr},
      {"a\\C:\\b", "b", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = vrtfile::SafeFileName(c.in, &out);
    EXPECT_EQ(ok, c.file != nullptr) << c.in;
    if (ok && c.file) {
      EXPECT_EQ(out, c.file) << c.in;
    }
    ok = vrtfile::SafeRelativePath(c.in, &out);
    EXPECT_EQ(ok, c.path != nullptr) << c.in;
    if (ok && c.path) {
      EXPECT_EQ(out, c.path) << c.in;
    }
  }
  std::string out;
  EXPECT_FALSE(vrtfile::SafeFileName(std::string("a\0b", 3), &out));
}

TEST(FileEngine, BlockSizeHasAFloor) {
  CFileBase f;
  EXPECT_EQ(f.GetBlockSize(), 2097152);
  f.SetBlockSize(100);
  EXPECT_EQ(f.GetBlockSize(), 1024);
}

class FileTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    src = dir + "/src";
    out = dir + "/in";
    std::filesystem::create_directories(src);
    pair.a.file.SetSink(&sent);
    pair.b.file.SetSink(&received);
    pair.a.file.SetBlockSize(1024);
    pair.b.file.SetBlockSize(1024);
    ASSERT_TRUE(pair.Connect());
    pair.b.file.SetSaveDir(out.c_str());
  }

  std::string dir, src, out;
  FileEvents sent, received;
  FilePair pair;
};

TEST_F(FileTransfer, MultiBlockFileArrivesWhole) {
  std::string bytes = Pattern(10 * 1024 + 5, 1);
  WriteBytes(src + "/data.bin", bytes);
  ASSERT_EQ(pair.a.file.SendFile((src + "/data.bin").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(pair.b.file.IsComplete(0), 1);
  EXPECT_EQ(ReadBytes(out + "/data.bin"), bytes);
  EXPECT_FALSE(Exists(out + "/data.bin.TVRT"));
  EXPECT_EQ(pair.b.file.GetRecvSize(), bytes.size());
  // The last acknowledgement may follow the receiver's 55.
  EXPECT_TRUE(pair.a.WaitFor([&] { return pair.a.file.GetProgress(1) == 1.0f; }));
  ASSERT_TRUE(received.WaitFor([&] { return received.ends.size() == 1; }));
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.requests, std::vector<std::string>{"data.bin"});
  EXPECT_EQ(received.lastResumable, 0);
  EXPECT_EQ(received.ends, std::vector<std::string>{"R:" + out + "/data.bin"});
}

// The receiver's own end event comes before the sender hears that the file
// is complete: a sender that closes as soon as it hears so (and the link's
// end that follows) can never beat the receiver's end event.
TEST_F(FileTransfer, TheReceiverEndsItsFileBeforeTheSenderHearsItIsComplete) {
  std::atomic<int> senderDoneInside{-1};
  received.onEnd = [&](int sending) {
    if (sending) return;
    // The receiver takes its time over its end event (it moves the file).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int done = 0;
    while (std::chrono::steady_clock::now() < until && !(done = pair.a.file.IsComplete(1)))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    senderDoneInside = done;
  };
  WriteBytes(src + "/last.bin", Pattern(3000, 9));
  ASSERT_EQ(pair.a.file.SendFile((src + "/last.bin").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(senderDoneInside.load(), 0) << "the sender heard \"complete\" before the receiver's end event ended";
  EXPECT_EQ(ReadBytes(out + "/last.bin"), Pattern(3000, 9));
}

// The name of a wide path travels in the multibyte code page; a character
// without a multibyte form arrives as '_'.
TEST_F(FileTransfer, WidePathNamesAreConverted) {
  WriteBytes(src + "/a?b.txt", "wide");
  std::u16string wide(src.begin(), src.end());
  wide += u"/a";
  wide += char16_t(0xD800);  // a lone surrogate has no multibyte form
  wide += u"b.txt";
  EXPECT_EQ(pair.a.file.SendFileW(u"/no/such/file"), 0);
  ASSERT_EQ(pair.a.file.SendFileW(wide.c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(ReadBytes(out + "/a_b.txt"), "wide");
}

TEST_F(FileTransfer, EmptyFileCompletesAtOnce) {
  WriteBytes(src + "/empty", "");
  ASSERT_EQ(pair.a.file.SendFile((src + "/empty").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_TRUE(Exists(out + "/empty"));
  EXPECT_EQ(ReadBytes(out + "/empty"), "");
}

// A partial copy of three blocks with its progress record is resumed at
// 3 x 1024; the last 5 bytes overwrite the start of the record, and the
// finished file is cut to exactly the announced size.
TEST_F(FileTransfer, ResumesFromAPartialFileAndCutsToTheAnnouncedSize) {
  std::string bytes = Pattern(3 * 1024 + 5, 2);
  WriteBytes(src + "/big.bin", bytes);
  std::filesystem::create_directories(out);
  unsigned char record[vrtfile::kRecordSize];
  vrtfile::EncodeRecord(record, bytes.size(), 3072);
  WriteBytes(out + "/big.bin.TVRT",
             bytes.substr(0, 3072) + std::string(reinterpret_cast<char*>(record), sizeof(record)));

  ASSERT_EQ(pair.a.file.SendFile((src + "/big.bin").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(ReadBytes(out + "/big.bin"), bytes);
  EXPECT_FALSE(Exists(out + "/big.bin.TVRT"));
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.lastResumable, 1);
    EXPECT_EQ(received.resumes, std::vector<std::uint64_t>{3072 * 2});
  }
  std::lock_guard<std::mutex> lock(sent.mutex);
  EXPECT_EQ(sent.resumes, std::vector<std::uint64_t>{3072 * 2 + 1});
}

TEST_F(FileTransfer, APartialFileShorterThanOneBlockIsDropped) {
  std::string bytes = Pattern(2000, 3);
  WriteBytes(src + "/f.bin", bytes);
  std::filesystem::create_directories(out);
  WriteBytes(out + "/f.bin.TVRT", "junk that is not a block");
  ASSERT_EQ(pair.a.file.SendFile((src + "/f.bin").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(ReadBytes(out + "/f.bin"), bytes);
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.lastResumable, 0);
}

TEST_F(FileTransfer, RefusalsReachTheSender) {
  WriteBytes(src + "/r.bin", Pattern(5000, 4));
  // The receiving user says no.
  received.decision = 0;
  ASSERT_EQ(pair.a.file.SendFile((src + "/r.bin").c_str()), 1);
  ASSERT_TRUE(sent.WaitFor([&] { return sent.aborts.size() == 1; }));
  EXPECT_EQ(sent.aborts[0], 0);
  EXPECT_FALSE(Exists(out + "/r.bin"));
  EXPECT_FALSE(Exists(out + "/r.bin.TVRT"));

  // A receiver without a sink agreed to nothing.
  pair.b.file.SetSink(nullptr);
  ASSERT_EQ(pair.a.file.SendFile((src + "/r.bin").c_str()), 1);
  ASSERT_TRUE(sent.WaitFor([&] { return sent.aborts.size() == 2; }));
  EXPECT_FALSE(Exists(out + "/r.bin"));
  EXPECT_EQ(pair.a.file.IsComplete(1), 0);

  // A target that cannot be created: command 20.
  pair.b.file.SetSink(&received);
  received.decision = -1;
  WriteBytes(dir + "/blocker", "x");
  pair.b.file.SetSaveFile((dir + "/blocker/x.bin").c_str());
  ASSERT_EQ(pair.a.file.SendFile((src + "/r.bin").c_str()), 1);
  ASSERT_TRUE(sent.WaitFor([&] { return sent.aborts.size() == 3; }));
  EXPECT_EQ(pair.a.file.SendFile((src + "/missing").c_str()), -1);
}

// A file whose GBK name holds characters ending in the byte of '\' (運)
// is offered and kept under its whole name, in a save folder whose name
// ends in that byte (誠) and whose path holds such characters (a program
// folder named 運動會); no other folder is made, inside it or beside it.
TEST_F(FileTransfer, GbkNamesArriveWhole) {
  WriteBytes(src + "/運動會.txt", "sports day");
  const std::string saveDir = dir + "/運動會/誠";
  std::filesystem::create_directories(saveDir);
  pair.b.file.SetSaveDir(platform::fs::FromNative(saveDir).c_str());
  const std::string path = platform::fs::FromNative(src + "/運動會.txt");
  ASSERT_EQ(pair.a.file.SendFile(path.c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }));
  EXPECT_EQ(ReadBytes(saveDir + "/運動會.txt"), "sports day");
  EXPECT_EQ(FoldersUnder(dir), (std::vector<std::string>{"src", "運動會", "運動會/誠"}));
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.requests, std::vector<std::string>{GBK("運動會.txt")});
}

// Offers written by hand, as a hostile peer would: every name either lands
// inside the save folder or is refused with 54.
TEST_F(FileTransfer, HostileNamesStayInsideTheSaveFolder) {
  const char* names[] = {"../x", "/etc/x", "C:\\x", "a\\..\\..\\x", "..", "bad\x01name"};
  int refused = 0;
  for (const char* name : names) {
    unsigned char h[vrtfile::kHeaderSize];
    vrtfile::EncodeHeader(h, 0, name);
    auto frame = vrtfile::EncodeCommand(vrtfile::kCmdOffer, h, sizeof(h));
    pair.b.file.OnFileCommand(frame.data(), static_cast<int>(frame.size()));
    if (pair.b.file.IsComplete(0)) {
      EXPECT_TRUE(Exists(out + "/x")) << name;
      std::filesystem::remove(out + "/x");
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_FALSE(Exists(dir + "/x"));
  EXPECT_FALSE(Exists("/etc/x.TVRT"));
  std::lock_guard<std::mutex> lock(received.mutex);
  for (const std::string& b : received.begins) EXPECT_EQ(b, "R:" + out + "/x");
}

TEST_F(FileTransfer, SenderThatStopsLeavesAResumablePartialFile) {
  std::string bytes = Pattern(4 * 1024 * 1024, 5);
  WriteBytes(src + "/s.bin", bytes);
  pair.a.file.SetBlockSize(64 * 1024);
  pair.b.file.SetBlockSize(64 * 1024);
  // The sender's user stops once 200 KB were acknowledged (event thread).
  std::atomic<long long> acked{0};
  std::atomic<int> armed{1};
  sent.onSendProgress = [&](DWORD n) {
    if (acked.fetch_add(n) + n >= 200000 && armed.exchange(0) == 1) pair.a.file.StopFile(1);
  };
  ASSERT_EQ(pair.a.file.SendFile((src + "/s.bin").c_str()), 1);
  ASSERT_TRUE(received.WaitFor([&] { return !received.aborts.empty(); }));
  EXPECT_EQ(received.aborts[0], 1);
  EXPECT_FALSE(Exists(out + "/s.bin"));
  ASSERT_TRUE(Exists(out + "/s.bin.TVRT"));
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 0; }));

  // The next offer of the same file resumes it.
  ASSERT_EQ(pair.a.file.SendFile((src + "/s.bin").c_str()), 1);
  ASSERT_TRUE(pair.a.WaitFor([&] { return pair.a.file.IsComplete(1) == 1; }, 30000));
  EXPECT_EQ(ReadBytes(out + "/s.bin"), bytes);
  std::lock_guard<std::mutex> lock(received.mutex);
  ASSERT_EQ(received.resumes.size(), 1u);
  EXPECT_GE(received.resumes[0] / 2, 64u * 1024);
  EXPECT_EQ(received.resumes[0] / 2 % (64 * 1024), 0u);
}

}  // namespace
