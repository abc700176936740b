// TestUpdateServer: a scriptable update server for tests, on the transport's
// accepting message server.
//
// Each connection that sends the update request (type 2425, body
// "MSG_USER_UPDATEZQPROCESS", 92 bytes on the wire) is answered with one
// message per file of the script, in order:
//
//   type 2425, body = relative path, field separator ("\xA6\xCC\xA1\xEA"),
//                     the file's raw bytes
//
// A file larger than one transport part travels as one multi-part message.
// Then the script's ending: the done answer (2426), the failed answer
// (2427), a dropped link, or silence (the link stays up, nothing more).
// A slow script sends each message in pieces with pauses between them.
// Anything else a peer sends is ignored.
//
// With a signing key the server adds "update.manifest" (the updater's
// signed manifest of every other file) as the last file.
//
// A file travels whole in one message, and one message holds at most
// kMaxUpdateMessageSize bytes (update_packet.h). A script with a file whose
// answer would be larger (TooLargeFiles) cannot be served: every request is
// answered with the failed answer (2427) alone, so the updater ends at once
// instead of waiting for a file that never comes.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/types.h"

class IMultSocketEx;
class IMultSocketServerEx;
class ITransBuff;

namespace update_server {

constexpr std::string_view kUpdateFieldSeparator("\xA6\xCC\xA1\xEA", 4);

struct UpdateFile {
  std::string path;   // as sent: relative, GBK, '\' between folders
  std::string bytes;  // raw content
};

enum class UpdateEnding {
  kFinished,  // the done answer
  kFailed,    // the failed answer
  kDropLink,  // the connection is closed after the files
  kSilence,   // nothing after the files
};

struct UpdateScript {
  std::vector<UpdateFile> files;
  UpdateEnding ending = UpdateEnding::kFinished;
  // Ed25519 private key, 64 hex digits; empty: no manifest.
  std::string signingKeyHex;
  // A slow but steady link: each message of the answer goes out in pieces of
  // this many bytes, one every slowPauseMs (0: each message at once). The pieces
  // are raw bytes of the message's stream, so the transport acknowledges no
  // message of the answer: not with kDropLink.
  int slowPieceBytes = 0;
  DWORD slowPauseMs = 0;
};

// The files below `folder`, sorted by path, each path in the server's text
// (the file system's UTF-8 names in GBK) with '\' between path components.
// Symbolic links and special files are skipped. False when the folder
// cannot be read.
bool LoadFolder(const std::string& folder, std::vector<UpdateFile>* files);

// The wire image of one update message.
std::string UpdateMessage(WORD type, std::string_view body);
// The body of a file answer.
std::string FileBody(const UpdateFile& file);

// The messages the server sends for `script` after a request, in order; the
// ending is included when it is a message (done or failed). Empty when the
// manifest cannot be signed. Just the failed answer when a file is too
// large for one message.
std::vector<std::string> ScriptMessages(const UpdateScript& script);

// The bytes a connection sends on its stream for one message of `wire` (a
// message buffer of tag 0 with the bytes as its parts, serialised): the
// transport's form, which the slow link sends a piece at a time.
std::string MessageStream(std::string_view wire);

// The largest file one answer can carry under `path`.
size_t MaxFileSize(std::string_view path);
// The paths of the script's files too large for one message, in order.
std::vector<std::string> TooLargeFiles(const UpdateScript& script);

class TestUpdateServer {
 public:
  explicit TestUpdateServer(UpdateScript script);
  ~TestUpdateServer();
  TestUpdateServer(const TestUpdateServer&) = delete;
  TestUpdateServer& operator=(const TestUpdateServer&) = delete;

  // Binds (ip null: any address; port 0: an ephemeral one) and starts
  // answering. The bound port, or 0 on failure.
  int Start(const char* ip, int port);
  // Stops answering and closes every connection; also done by the destructor.
  void Stop();

  // Requests answered so far.
  int RequestCount() const { return requests_.load(); }
  // The body of the last type-2425 message a peer sent, answered or not.
  std::string LastRequest();
  // Waits until `count` answers were sent in full (ending included); false
  // on time-out.
  bool WaitForAnswers(int count, DWORD ms);

 private:
  class Sink;
  friend class Sink;

  void OnRequest(IMultSocketEx* connection, ITransBuff* buffer);
  void SendLoop();
  void Answer(IMultSocketEx* connection);
  // Sends one message as the script's slow link does; false when the link
  // is gone or the server stops.
  bool SendSlowly(IMultSocketEx* connection, const std::string& wire);
  void OnAcked(IMultSocketEx* connection);
  // Waits until `count` messages sent on connection were acknowledged; false
  // when the link went or the server stops first.
  bool WaitAcked(IMultSocketEx* connection, int count);

  const UpdateScript script_;
  const bool servable_;  // every file fits one message
  std::vector<std::string> messages_;
  IMultSocketServerEx* server_ = nullptr;
  std::unique_ptr<Sink> sink_;

  std::mutex lock_;
  bool stopping_ = false;               // guarded by lock_
  std::deque<IMultSocketEx*> pending_;  // each holds a reference
  std::map<IMultSocketEx*, int> acked_;  // messages acknowledged per connection
  HANDLE acked_event_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE quit_ = nullptr;
  HANDLE answered_ = nullptr;  // set after every complete answer
  platform::kernel::Thread sender_;
  std::string last_request_;
  std::atomic<int> requests_{0};
  std::atomic<int> answers_{0};
};

}  // namespace update_server
