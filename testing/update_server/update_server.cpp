/*
 * Answers update requests with a list of messages built once, in the constructor, from the script.
 * The transport's event thread calls OnRequest through the Sink; it holds the connection, queues
 * it in pending_ and wakes the sender thread, where SendLoop takes connections one by one and
 * Answer sends the list. The threads share pending_, stopping_, acked_ and last_request_ under
 * lock_ and signal each other through events. Stop has to end the sender before it destroys the
 * transport server whose connections the sender uses.
 */
#include "testing/update_server/update_server.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/net/winsock.h"
#include "transport/in_process.h"
#include "updater/manifest.h"
#include "updater/update_packet.h"

namespace update_server {

namespace {

bool ReadFileBytes(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  // An empty file inserts no characters, which sets the fail bit of out alone. The result is then
  // an empty string and true, since only in is checked below.
  out << in.rdbuf();
  *bytes = out.str();
  return !in.bad();
}

// A plain hold on the connection while its answer waits (the interface's
// Release would also close it).
void Hold(IMultSocketEx* connection) { HoldMultSocket(connection->GetSocket()); }
void Unhold(IMultSocketEx* connection) { UnholdMultSocket(connection->GetSocket()); }

}  // namespace

std::string MessageStream(std::string_view wire) {
  // The parts as a message buffer cuts them: 65534 bytes each, the rest last.
  constexpr size_t kPart = 65534;
  // For a wire of 70000 bytes the parts are 65534 and 4466. An empty wire has no parts, and its
  // stream is the 7 bytes of tag, length and count.
  std::vector<size_t> parts;
  for (size_t left = wire.size(); left > 0; left -= std::min(left, kPart)) parts.push_back(std::min(left, kPart));
  std::string stream;
  const auto put = [&stream](uint32_t value, int bytes, bool lsbFirst) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (lsbFirst ? i : bytes - 1 - i);
      stream.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  put(1, 2, true);  // tag 0, multi-part
  // The length counts what follows it: one byte of part count, two bytes per part size, then the
  // data. For 70000 bytes in two parts that is 1 + 4 + 70000 = 70005.
  put(static_cast<uint32_t>(1 + 2 * parts.size() + wire.size()), 4, true);
  put(static_cast<uint32_t>(parts.size()), 1, true);
  // Part sizes go out high byte first, unlike the fields before them: 65534 is sent as FF FE.
  for (size_t part : parts) put(static_cast<uint32_t>(part), 2, false);
  stream.append(wire);
  return stream;
}

bool LoadFolder(const std::string& folder, std::vector<UpdateFile>* files) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(folder);
  if (!fs::is_directory(root, ec)) return false;
  std::vector<UpdateFile> found;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::file_status status = it->symlink_status(ec);
    // symlink_status looks at the link itself, so a link to a regular file is skipped here too.
    if (ec || !fs::is_regular_file(status)) continue;  // folders, links, devices
    std::string relative = fs::relative(it->path(), root, ec).generic_string();
    if (ec) return false;
    UpdateFile file;
    file.path = platform::fs::FromNative(relative);  // the server's text: GBK, '\'
    if (!ReadFileBytes(it->path(), &file.bytes)) return false;
    found.push_back(std::move(file));
  }
  // Directory order is unspecified, so sorting gives the same message order for the same folder
  // each time. The caller's vector is replaced only after this, and a false return leaves it as it
  // was.
  std::sort(found.begin(), found.end(),
            [](const UpdateFile& a, const UpdateFile& b) { return a.path < b.path; });
  *files = std::move(found);
  return true;
}

std::string UpdateMessage(WORD type, std::string_view body) {
  UpdatePacket packet;
  // A default string_view has a null data pointer, so Build gets an empty string in its place.
  if (packet.Build(type, body.data() != nullptr ? body.data() : "", static_cast<int>(body.size()),
                   nullptr, 0, -1, -1, nullptr, 0, -1) == 0)
    return std::string();
  return std::string(packet.GetBuffer(), static_cast<size_t>(packet.GetLength()));
}

std::string FileBody(const UpdateFile& file) {
  std::string body = file.path;
  body += kUpdateFieldSeparator;
  body += file.bytes;
  return body;
}

size_t MaxFileSize(std::string_view path) {
  // The comparison comes before the subtraction because both are unsigned: framing larger than the
  // limit would wrap to a huge size instead of giving 0.
  const size_t framing = kUpdateHeaderSize + path.size() + kUpdateFieldSeparator.size();
  return framing < static_cast<size_t>(kMaxUpdateMessageSize) ? kMaxUpdateMessageSize - framing : 0;
}

std::vector<std::string> TooLargeFiles(const UpdateScript& script) {
  std::vector<std::string> paths;
  for (const UpdateFile& file : script.files) {
    if (file.bytes.size() > MaxFileSize(file.path)) paths.push_back(file.path);
  }
  return paths;
}

std::vector<std::string> ScriptMessages(const UpdateScript& script) {
  // One oversized file replaces the whole answer, the script's own ending included.
  if (!TooLargeFiles(script).empty()) return {UpdateMessage(MSG_USER_UPDATEFAILED, "")};
  std::vector<UpdateFile> files = script.files;
  if (!script.signingKeyHex.empty()) {
    std::map<std::string, std::string> signedFiles;
    // Keyed by path, so of two files with one path the manifest covers the later content, while
    // both are still sent. The manifest is added to files only after signing and so does not list
    // itself.
    for (const UpdateFile& file : files) signedFiles[file.path] = file.bytes;
    const std::string manifest = updater::SignManifest(signedFiles, script.signingKeyHex);
    // With a key, a signed script has at least the manifest message, so an empty list can only
    // mean that signing failed. Start relies on this.
    if (manifest.empty()) return {};
    files.push_back({std::string(updater::kManifestName), manifest});
  }
  std::vector<std::string> messages;
  for (const UpdateFile& file : files)
    messages.push_back(UpdateMessage(MSG_USER_UPDATEZQPROCESS, FileBody(file)));
  if (script.ending == UpdateEnding::kFinished)
    messages.push_back(UpdateMessage(MSG_USER_UPDATEFINISHED, ""));
  else if (script.ending == UpdateEnding::kFailed)
    messages.push_back(UpdateMessage(MSG_USER_UPDATEFAILED, ""));
  return messages;
}

// The server's callbacks, on the transport's event threads.
class TestUpdateServer::Sink : public IMultSocketServerSinkEx {
 public:
  explicit Sink(TestUpdateServer* owner) : owner_(owner) {}
  ~Sink() = default;

  void OnRecvTransBuff(IMultSocketEx* s, ITransBuff* b) override { owner_->OnRequest(s, b); }
  void OnTransBuffAcked(IMultSocketEx* s, ITransBuff*) override { owner_->OnAcked(s); }
  // Nothing is recorded about the break: WaitAcked wakes, sees that the connection is down and
  // gives up.
  void OnLinkBroken(IMultSocketEx*) override { SetEvent(owner_->acked_event_); }

 private:
  TestUpdateServer* owner_;
};

// The initialisers read script_, not the parameter, which has been moved from by then. They depend
// on script_ being declared before servable_ and messages_ in the class.
TestUpdateServer::TestUpdateServer(UpdateScript script)
    : script_(std::move(script)), servable_(TooLargeFiles(script_).empty()), messages_(ScriptMessages(script_)) {
  wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // The only manual-reset event: once set it stays set, so every later wait or poll on the sender
  // thread sees it too.
  quit_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  answered_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  acked_event_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

TestUpdateServer::~TestUpdateServer() {
  Stop();
  CloseHandle(wake_);
  CloseHandle(quit_);
  CloseHandle(answered_);
  CloseHandle(acked_event_);
}

int TestUpdateServer::Start(const char* ip, int port) {
  if (server_ != nullptr) return 0;
  if (!script_.signingKeyHex.empty() && messages_.empty()) return 0;  // could not sign
  server_ = CreateMultSocketServerEx();
  if (server_ == nullptr) return 0;
  sink_ = std::make_unique<Sink>(this);
  server_->SetSinkEx(sink_.get());
  IMultSocketServer* server = server_->GetServer();
  server->SetTimeouts(10, 15, 5.0f);
  // An earlier Stop leaves quit_ set, and the new sender thread would return at its first wait.
  ResetEvent(quit_);
  stopping_ = false;
  if (server->Bind(ip, port) != 1 || !sender_.Start([this] { SendLoop(); })) {
    Stop();
    return 0;
  }
  // Asked back from the socket because port 0 lets the system choose the port.
  sockaddr_in local{};
  server->GetLocalAddr(&local);
  return ntohs(local.sin_port);
}

void TestUpdateServer::Stop() {
  SetEvent(quit_);
  sender_.Join();
  std::deque<IMultSocketEx*> left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the same lock as the swap: a request on the event thread either is in pending_
    // already and is released below, or sees the flag and takes no hold.
    stopping_ = true;  // no request is taken on from here
    left.swap(pending_);
  }
  for (IMultSocketEx* connection : left) Unhold(connection);
  if (server_ != nullptr) {
    // Destroy waits for the transport's event threads, which may still call the sink. Only after
    // that may sink_ be freed.
    server_->GetServer()->Destroy();
    server_ = nullptr;
  }
  sink_.reset();
}

std::string TestUpdateServer::LastRequest() {
  std::lock_guard<std::mutex> hold(lock_);
  return last_request_;
}

bool TestUpdateServer::WaitForAnswers(int count, DWORD ms) {
  const DWORD start = GetTickCount();
  while (answers_.load() < count) {
    // Unsigned subtraction stays right when the tick count wraps. The count is tested again after
    // each wake, since several answers can merge into one signal of this auto-reset event.
    const DWORD used = GetTickCount() - start;
    if (used >= ms) return false;
    WaitForSingleObject(answered_, ms - used);
  }
  return true;
}

void TestUpdateServer::OnRequest(IMultSocketEx* connection, ITransBuff* buffer) {
  UpdatePacket request;
  if (request.Parse(buffer) == 0 || request.GetType() != MSG_USER_UPDATEZQPROCESS) return;
  const std::string body(request.GetBuffer(), static_cast<size_t>(request.GetLength()));
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Stored before the body is compared, so LastRequest also shows a body that gets no answer.
    last_request_ = body;
  }
  if (body != kUpdateRequestBody) return;
  // The answer is sent from the server's own thread: the transport's event
  // thread is never held up by a large update.
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    ++requests_;
    // The hold is taken before the connection becomes visible in pending_, so whoever removes it
    // from there has one to give back.
    Hold(connection);
    pending_.push_back(connection);
  }
  SetEvent(wake_);
}

void TestUpdateServer::OnAcked(IMultSocketEx* connection) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++acked_[connection];
  }
  SetEvent(acked_event_);
}

bool TestUpdateServer::WaitAcked(IMultSocketEx* connection, int count) {
  const HANDLE waits[2] = {quit_, acked_event_};
  const DWORD limit = 15000;  // the link's time-out
  const DWORD start = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Tested before the link state, so acknowledgements that came in just before a break still
      // count as success.
      if (acked_[connection] >= count) return true;
    }
    if (!connection->GetSocket()->IsConnected()) return false;
    const DWORD used = GetTickCount() - start;
    if (used >= limit) return false;
    // quit_ is first in the array and wins when both events are set. A time-out goes round once
    // more and ends at the limit check.
    if (WaitForMultipleObjects(2, waits, FALSE, limit - used) == WAIT_OBJECT_0) return false;
  }
}

void TestUpdateServer::SendLoop() {
  const HANDLE waits[2] = {quit_, wake_};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    // wake_ may stand for several requests, so the queue is emptied before the next wait. Whatever
    // is left when quit_ ends the loop is released by Stop.
    for (;;) {
      IMultSocketEx* connection = nullptr;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (pending_.empty()) break;
        connection = pending_.front();
        pending_.pop_front();
      }
      Answer(connection);
      Unhold(connection);
      ++answers_;
      SetEvent(answered_);
      if (WaitForSingleObject(quit_, 0) == WAIT_OBJECT_0) return;
    }
  }
}

bool TestUpdateServer::SendSlowly(IMultSocketEx* connection, const std::string& wire) {
  const std::string stream = MessageStream(wire);
  IVrtChannelMgr* channels = connection->GetSocket()->GetChannelMgr();
  const size_t piece = static_cast<size_t>(script_.slowPieceBytes);
  for (size_t at = 0; at < stream.size(); at += piece) {
    // The pause is a wait on quit_, so Stop cuts it short. With pieces of 30000, a stream of 70011
    // bytes goes out as 30000, 30000 and 10011 with two pauses. The piece size must be above 0,
    // which Answer checks, or the loop would not advance.
    if (at > 0 && WaitForSingleObject(quit_, script_.slowPauseMs) == WAIT_OBJECT_0) return false;
    const int length = static_cast<int>(std::min(piece, stream.size() - at));
    if (channels->SendOnChannel(0, stream.data() + at, length) == 0) return false;
  }
  return true;
}

void TestUpdateServer::Answer(IMultSocketEx* connection) {
  int expected = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Read before the first send, because acknowledgements arrive on another thread while sending
    // goes on. A connection with 3 acknowledged messages that is sent 3 more is expected to reach
    // 6.
    expected = acked_[connection] + static_cast<int>(messages_.size());
  }
  for (const std::string& wire : messages_) {
    if (WaitForSingleObject(quit_, 0) == WAIT_OBJECT_0) return;
    if (script_.slowPieceBytes > 0) {
      if (!SendSlowly(connection, wire)) return;
      continue;
    }
    ITransBuff* out = GetTransBuff();
    if (out == nullptr) return;
    out->SetTag(0);
    const bool sent = out->Append(wire.data(), static_cast<int>(wire.size())) != 0 &&
                      connection->SendTransBuff(out) != 0;
    out->Release();
    if (!sent) return;  // the link is gone
  }
  if (script_.ending != UpdateEnding::kDropLink || !servable_) return;
  // The files arrive before the link goes: closing drops what is still queued.
  WaitAcked(connection, expected);
  // Closed even when the wait above timed out.
  connection->GetSocket()->Close();
}

}  // namespace update_server
