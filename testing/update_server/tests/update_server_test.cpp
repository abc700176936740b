// The test update server in-process, against a message connection of the
// transport over real UDP on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "testing/update_server/update_server.h"
#include "transport/endpoint/vrt_ex.h"
#include "transport/engine/trans_buff.h"
#include "updater/manifest.h"
#include "updater/update_packet.h"

namespace {

using update_server::TestUpdateServer;
using update_server::UpdateEnding;
using update_server::UpdateFile;
using update_server::UpdateScript;

// An updater-side connection that records what the server sends.
class Peer : public IVrtSinkEx {
 public:
  // vrt_ is still null when Connect was never called or CreateVrtEx gave nothing, so there may be
  // no connection to destroy.
  ~Peer() {
    if (vrt_ != nullptr) vrt_->Destroy();
  }
  // Call it once per Peer: vrt_ is overwritten without destroying what it held. After a failed
  // Bind or Connect the pointer stays set, and the destructor cleans up.
  bool Connect(int port) {
    vrt_ = CreateVrtEx();
    if (vrt_ == nullptr) return false;
    // The sink is set before Bind and Connect, so no message or broken link can come before there
    // is an object to record it.
    vrt_->SetSinkEx(this);
    vrt_->SetTimeouts(10, 15, 5.0f);
    return vrt_->Bind(nullptr, 0) != 0 && vrt_->Connect("127.0.0.1", port, 1) != 0;
  }
  // `wire` is a whole message as UpdateMessage builds it, not just a body. The buffer is released
  // here once it has been handed to the connection.
  void Send(const std::string& wire) {
    ITransBuff* b = GetTransBuff();
    b->SetTag(0);
    b->Append(wire.data(), static_cast<int>(wire.size()));
    vrt_->SendTransBuff(b);
    b->Release();
  }
  // Parsing is done before the lock is taken, so a waiting test is held up only while the result
  // is stored. The body is built from pointer and length, which keeps zero bytes such as the one
  // in "x\0y".
  void OnRecvTransBuff(ITransBuff* b) override {
    UpdatePacket packet;
    const int parts = b->GetPartCount();
    const bool parsed = packet.Parse(b) != 0;
    std::lock_guard<std::mutex> hold(mutex_);
    // A message that does not parse leaves no entry. The waiting test is still woken, finds its
    // count not reached and waits on.
    if (parsed)
      received_.push_back({packet.GetType(),
                           std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength())),
                           parts});
    changed_.notify_all();
  }
  void OnLinkBroken() override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Nothing sets this back to false, so from here on both waits return at once.
    broken_ = true;
    changed_.notify_all();
  }

  struct Message {
    WORD type;
    std::string body;
    // How many transport parts the message came in; the test of the large file needs more than
    // one.
    int parts;
  };
  // Waits until `count` messages arrived or the link broke.
  std::vector<Message> WaitFor(size_t count) {
    // The count is over everything since the Peer was made, not since the last call: after one
    // answer, the second is awaited with WaitFor(2). After 20 seconds or a broken link the list
    // may be shorter than asked, so callers check its size. The copy is made under the lock.
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::seconds(20),
                      [&] { return received_.size() >= count || broken_; });
    return received_;
  }
  bool WaitBroken() {
    // False means that 20 seconds passed with the link still up.
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return broken_; });
  }

 private:
  IVrtEx* vrt_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_, as is broken_; the callbacks write both and the waits read them.
  std::vector<Message> received_;
  bool broken_ = false;
};

const std::string kRequest = update_server::UpdateMessage(MSG_USER_UPDATEZQPROCESS,
                                                          kUpdateRequestBody);

// The pattern repeats every 251 bytes, which does not line up with powers of two: the byte at 256
// is 5, not 0. A piece lost, doubled or out of place therefore shows when the contents are
// compared.
std::string Large() {
  std::string large(200000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  return large;
}

TEST(UpdateServer, RequestIsTheNinetyTwoByteMessage) {
  ASSERT_EQ(92u, kRequest.size());
  UpdatePacket parsed;
  ASSERT_EQ(1, parsed.Parse({kRequest}, 92));
  EXPECT_EQ(MSG_USER_UPDATEZQPROCESS, parsed.GetType());
  EXPECT_EQ(kUpdateRequestBody, std::string(parsed.GetBuffer(), parsed.GetLength()));
}

// Each ending after the same files: what arrives, and whether the link stays.
// The slow link's stream of a message is the transport's own serialised
// form of it: a small message, and one cut into three parts.
TEST(UpdateServer, TheSlowLinksStreamIsTheTransportsSerialisedMessage) {
  // The length 12 is given because the text holds zero bytes: nine bytes, then the three of "abc".
  // The literal is split before "abc" because a, b and c are hex digits and would otherwise be
  // read as part of \x03.
  EXPECT_EQ(update_server::MessageStream("abc"), std::string("\x01\x00\x06\x00\x00\x00\x01\x00\x03" "abc", 12));
  for (const size_t size : {size_t{3}, size_t{65534}, size_t{131071}}) {
    const std::string wire(size, 'x');
    ITransBuff* buffer = GetTransBuff();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Append(wire.data(), static_cast<int>(wire.size())), 1);
    int length = 0;
    const unsigned char* bytes = static_cast<CTransBuff*>(buffer)->Serialize(1, &length);
    // The serialised bytes are copied and compared before Release, while the buffer still holds
    // them.
    EXPECT_EQ(update_server::MessageStream(wire), std::string(reinterpret_cast<const char*>(bytes), length)) << size;
    buffer->Release();
  }
}

TEST(UpdateServer, AnswersEachFileThenItsEnding) {
  const std::string large = Large();
  struct Case {
    UpdateEnding ending;
    int endType;  // 0: no ending message
    bool dropped;
  };
  for (const Case& c : {Case{UpdateEnding::kFinished, MSG_USER_UPDATEFINISHED, false},
                        Case{UpdateEnding::kFailed, MSG_USER_UPDATEFAILED, false},
                        Case{UpdateEnding::kDropLink, 0, true},
                        Case{UpdateEnding::kSilence, 0, false}}) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    UpdateScript script;
    script.files = {{"bin\\a\\big.dat", large}, {"readme.txt", std::string("x\0y", 3)}};
    script.ending = c.ending;
    TestUpdateServer server(script);
    // Port 0 asks for any free port, and Start returns the one in use; a return of 0 means it did
    // not start.
    const int port = server.Start("127.0.0.1", 0);
    ASSERT_NE(0, port);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    // Anything but the request is ignored.
    peer.Send(update_server::UpdateMessage(MSG_USER_UPDATEZQPROCESS, "something else"));
    // The message above has the right type and a wrong body, this one the right body and a wrong
    // type. The request count of 1 further down shows that neither was taken for a request.
    peer.Send(update_server::UpdateMessage(MSG_USER_UPDATEFINISHED, kUpdateRequestBody));
    peer.Send(kRequest);
    ASSERT_TRUE(server.WaitForAnswers(1, 20000));
    EXPECT_EQ(1, server.RequestCount());
    EXPECT_EQ(kUpdateRequestBody, server.LastRequest());
    const auto got = peer.WaitFor(c.endType != 0 ? 3 : 2);
    ASSERT_EQ(c.endType != 0 ? 3u : 2u, got.size());
    std::string path;
    std::string_view bytes;
    EXPECT_EQ(MSG_USER_UPDATEZQPROCESS, got[0].type);
    ASSERT_TRUE(SplitFileBody(got[0].body, &path, &bytes));
    EXPECT_EQ("bin\\a\\big.dat", path);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 200,000 bytes.
    EXPECT_TRUE(bytes == large);
    EXPECT_GT(got[0].parts, 1);  // larger than one part: a multi-part message
    ASSERT_TRUE(SplitFileBody(got[1].body, &path, &bytes));
    EXPECT_EQ("readme.txt", path);
    EXPECT_EQ(std::string("x\0y", 3), bytes);
    if (c.endType != 0) {
      EXPECT_EQ(c.endType, got[2].type);
    }
    // Both files have been checked by now, so the link is dropped after the answers and does not
    // cut them short.
    if (c.dropped) {
      EXPECT_TRUE(peer.WaitBroken());
    }
  }
}

static_assert(kMaxUpdateMessageSize == vrtmsg::kMaxParts * vrtmsg::kMaxPartSize,
              "one update message is one transport message");

// A file travels whole in one message: one that fits exactly is served as
// it is; one byte more and the update cannot be served, so every request is
// answered with the failed answer alone, and the link stays.
TEST(UpdateServer, AFileTooLargeForOneMessageIsAnsweredWithTheFailedAnswer) {
  const std::string path = "bin\\TarnexClient.exe";
  const size_t most = update_server::MaxFileSize(path);
  // The path takes room from the file: here 68 + 20 + 4 = 92 bytes of the message are not file
  // bytes, and a longer path lowers the limit further.
  EXPECT_EQ(static_cast<size_t>(kMaxUpdateMessageSize) - 68 - path.size() - 4, most);
  UpdateScript fits;
  fits.files = {{"readme.txt", "r"}, {path, std::string(most, 'x')}};
  EXPECT_TRUE(update_server::TooLargeFiles(fits).empty());
  const auto messages = update_server::ScriptMessages(fits);
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ(static_cast<size_t>(kMaxUpdateMessageSize), messages[1].size());
  ITransBuff* one = GetTransBuff();
  EXPECT_NE(0, one->Append(messages[1].data(), static_cast<int>(messages[1].size())));
  one->Release();
  ITransBuff* more = GetTransBuff();
  // The transport's buffer refuses the same message with one byte added, so the limit is the
  // transport's own.
  EXPECT_EQ(0, more->Append((messages[1] + "x").data(), kMaxUpdateMessageSize + 1));
  more->Release();

  UpdateScript tooLarge;
  tooLarge.files = {{"readme.txt", "r"}, {path, std::string(most + 1, 'x')}};
  // The script asks for a dropped link, yet the link must stay: with a file too large, the failed
  // answer replaces the scripted ending as well as the files.
  tooLarge.ending = UpdateEnding::kDropLink;
  EXPECT_EQ(std::vector<std::string>{path}, update_server::TooLargeFiles(tooLarge));
  TestUpdateServer server(tooLarge);
  const int port = server.Start("127.0.0.1", 0);
  ASSERT_NE(0, port);
  Peer peer;
  ASSERT_TRUE(peer.Connect(port));
  peer.Send(kRequest);
  ASSERT_TRUE(server.WaitForAnswers(1, 20000));
  const auto got = peer.WaitFor(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(MSG_USER_UPDATEFAILED, got[0].type);
  // A second request gets the same answer on the same link.
  peer.Send(kRequest);
  ASSERT_TRUE(server.WaitForAnswers(2, 20000));
  ASSERT_EQ(2u, peer.WaitFor(2).size());
}

TEST(UpdateServer, SignedUpdateCarriesAManifestThatVerifies) {
  std::string privateKey, publicKey;
  ASSERT_TRUE(updater::NewSigningKey(&privateKey, &publicKey));
  UpdateScript script;
  script.files = {{"a.txt", "alpha"}, {"sub\\b.bin", Large()}};
  script.signingKeyHex = privateKey;
  const auto messages = update_server::ScriptMessages(script);
  ASSERT_EQ(4u, messages.size());  // two files, the manifest, done

  updater::ReceivedFiles received;
  std::string manifest;
  // The last message is the ending and has no file body to split, so the loop stops before it: of
  // four messages it reads 0, 1 and 2.
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    UpdatePacket packet;
    ASSERT_EQ(1, packet.Parse({messages[i]}, static_cast<int>(messages[i].size())));
    std::string path;
    std::string_view bytes;
    ASSERT_TRUE(SplitFileBody(std::string_view(packet.GetBuffer(), packet.GetLength()), &path,
                              &bytes));
    received[path] = {updater::Sha256(bytes), static_cast<long long>(bytes.size())};
    // `bytes` is a view and the packet ends with this round, so the manifest is copied out.
    if (path == updater::kManifestName) manifest = std::string(bytes);
  }
  ASSERT_FALSE(manifest.empty());
  EXPECT_TRUE(updater::VerifyManifest(manifest, publicKey, received));
  std::string otherPrivate, otherPublic;
  ASSERT_TRUE(updater::NewSigningKey(&otherPrivate, &otherPublic));
  // Same manifest and same files, but the public key of another pair: the check has to depend on
  // the key, not just on the hashes and sizes.
  EXPECT_FALSE(updater::VerifyManifest(manifest, otherPublic, received));

  // A key that cannot sign: the server does not start.
  script.signingKeyHex = "00";
  TestUpdateServer server(script);
  EXPECT_EQ(0, server.Start("127.0.0.1", 0));
}

// The folder's UTF-8 names are served in the server's text, GBK.
TEST(UpdateServer, LoadsAFolderWithBackslashPathsAndSkipsLinks) {
  namespace fs = std::filesystem;
  // mkdtemp writes the folder's final name over the X characters, so it needs a string it can
  // change.
  std::string pattern = (fs::temp_directory_path() / "updsrv-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  fs::create_directories(root / "bin" / "x");
  std::ofstream(root / "bin" / "x" / "c.dat", std::ios::binary) << "cc";
  std::ofstream(root / "a.txt", std::ios::binary) << "aa";
  fs::create_symlink(root / "a.txt", root / "link.txt");
  fs::create_directories(root / "運動會");
  std::ofstream(root / "運動會" / "誠.dll", std::ios::binary) << "dd";
  std::vector<UpdateFile> files;
  ASSERT_TRUE(update_server::LoadFolder(root.string(), &files));
  // Three, not four: link.txt leads to a.txt and would be a fourth entry if links were followed.
  ASSERT_EQ(3u, files.size());
  // A directory is read in no set order, and c.dat was written before a.txt, so these fixed
  // positions need LoadFolder to order the files by path.
  EXPECT_EQ("a.txt", files[0].path);
  EXPECT_EQ("aa", files[0].bytes);
  EXPECT_EQ("bin\\x\\c.dat", files[1].path);
  EXPECT_EQ("cc", files[1].bytes);
  // In GBK the second byte of 運 and of 誠 is 0x5C, the same as a backslash. Only the backslash
  // after 95 FE is a separator; code that cuts this path at each 0x5C byte would split both
  // characters.
  EXPECT_EQ("\xDF\x5C\x84\xD3\x95\xFE\\\xD5\x5C.dll", files[2].path);  // 運動會\誠.dll
  EXPECT_EQ("dd", files[2].bytes);
  EXPECT_FALSE(update_server::LoadFolder((root / "missing").string(), &files));
  fs::remove_all(root);
}

}  // namespace
