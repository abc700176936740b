/*
 * Copies a directory tree to a peer over one file connection, and holds both the sending and the
 * receiving side. The sender's thread walks the tree, announces a header and file list, waits for
 * the answer and then sends directories and files. Small files travel as messages on channel 2 and
 * are acknowledged one by one, while big ones are offered, made ready for and sent singly. On the
 * receiving side OnDirMessage asks the sink for a decision and records which paths may arrive, and
 * later files are checked against that record. Message handlers change the shared state and set
 * event_, which wakes the thread in WaitUntil. Lists and paths are guarded by lock_, and the
 * reassembly of channel 2 frames by readerLock_.
 */
#include "transport/file/dir_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/fs/fs.h"
#include "transport/engine/vrt_buff.h"

namespace vrtdir {

namespace {

// The zero fill matters: PutText writes no terminator, and unused bytes of a text field go out as
// zeros.
std::vector<unsigned char> Start(DWORD type, size_t size) {
  std::vector<unsigned char> m(size, 0);
  vrtwire::StoreBe32(m.data(), type);
  return m;
}

// Text too long for the field is cut so that its last byte stays zero.
void PutText(unsigned char* field, std::string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(kTextField - 1));
  std::memcpy(field, text.data(), n);
}

// Stops at the end of the field as well as at a zero byte, so a field filled to the brim by the
// peer is not read past.
std::string GetText(const unsigned char* field) {
  size_t n = 0;
  while (n < kTextField && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// The total is little-endian while the type and count are big-endian; Decode reads them the same
// way, so both must change together.
std::vector<unsigned char> EncodeHeader(std::string_view name, std::uint64_t total, DWORD count) {
  auto m = Start(kDirHeader, kHeaderSize);
  PutText(m.data() + 4, name);
  vrtfile::StoreLe64(m.data() + 260, total);
  vrtwire::StoreBe32(m.data() + 268, count);
  return m;
}

std::vector<unsigned char> EncodeAnswer(DWORD decision) {
  auto m = Start(kDirAnswer, 8);
  vrtwire::StoreBe32(m.data() + 4, decision);
  return m;
}

std::vector<unsigned char> EncodePathMsg(DWORD type, DWORD word, std::string_view path) {
  auto m = Start(type, kPathMsgSize);
  vrtwire::StoreBe32(m.data() + 4, word);
  PutText(m.data() + 8, path);
  return m;
}

// Four bytes of type, four of count, then four per index, so three indices make a message of 20
// bytes.
std::vector<unsigned char> EncodeWanted(const std::vector<DWORD>& indices) {
  auto m = Start(kDirWanted, 8 + 4 * indices.size());
  vrtwire::StoreBe32(m.data() + 4, static_cast<DWORD>(indices.size()));
  for (size_t i = 0; i < indices.size(); ++i) vrtwire::StoreBe32(m.data() + 8 + 4 * i, indices[i]);
  return m;
}

std::vector<unsigned char> EncodeDone() {
  auto m = Start(kDirDone, 8);
  vrtwire::StoreBe32(m.data() + 4, 1);
  return m;
}

std::vector<unsigned char> EncodeExisting(std::uint64_t bytes) {
  auto m = Start(kDirExisting, 12);
  vrtfile::StoreLe64(m.data() + 4, bytes);
  return m;
}

// Each type has its own minimum length, checked before its fields are read, and longer messages
// are accepted. On failure *out is left as it was.
bool Decode(const void* data, int len, Message* out) {
  if (data == nullptr || len < 4) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  Message m;
  m.type = vrtwire::LoadBe32(p);
  switch (m.type) {
    case kDirHeader:
      if (len < kHeaderSize) return false;
      m.text = GetText(p + 4);
      m.value = vrtfile::LoadLe64(p + 260);
      m.count = vrtwire::LoadBe32(p + 268);
      break;
    case kDirAnswer:
    case kDirDone:
      if (len < 8) return false;
      m.word = vrtwire::LoadBe32(p + 4);
      break;
    case kDirFileEntry:
    case kBigFileOffer:
    case kBigFileReady:
    case kDirEntry:
    case kSmallFileAck:
      if (len < kPathMsgSize) return false;
      m.word = vrtwire::LoadBe32(p + 4);
      m.text = GetText(p + 8);
      break;
    case kDirWanted: {
      if (len < 8) return false;
      m.word = vrtwire::LoadBe32(p + 4);
      // Bounds the loop by what was received: a message of 20 bytes holds at most three indices,
      // and a larger count rejects it.
      if (m.word > static_cast<DWORD>((len - 8) / 4)) return false;
      for (DWORD i = 0; i < m.word; ++i) m.indices.push_back(vrtwire::LoadBe32(p + 8 + 4 * i));
      break;
    }
    case kDirExisting:
      if (len < 12) return false;
      m.value = vrtfile::LoadLe64(p + 4);
      break;
    default:
      return false;
  }
  *out = std::move(m);
  return true;
}

}  // namespace vrtdir

namespace {

constexpr int kStepMs = 25;
// The sender checks for at most this many before each small file, so up to 26 can be waiting for
// an acknowledgement.
constexpr long kMaxUnacked = 25;
// One part fewer than a message may hold, because part 0 carries the path.
constexpr std::uint64_t kMaxSmallBytes =
    static_cast<std::uint64_t>(vrtmsg::kMaxParts - 1) * vrtmsg::kMaxPartSize;

// The path's last component that is not empty ("a\b\" names "b"); GBK is
// split by character (the last byte of "誠" is 0x5C, yet no separator).
std::string LastComponent(const std::string& path) {
  const std::vector<std::string_view> parts = platform::fs::SplitPath(path);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!it->empty()) return std::string(*it);
  }
  return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// CSingleFileTrans

CSingleFileTrans::~CSingleFileTrans() { DestroyConnection(); }

void CSingleFileTrans::DestroyConnection() {
  if (file_ != nullptr) file_->Destroy();
  file_ = nullptr;
}

// The old connection and any half-read frame go first, since leftover bytes would be taken for the
// start of the new stream. When the final bind fails, file_ stays set until the next Bind or
// DestroyConnection.
int CSingleFileTrans::Bind(const char* ip, int port) {
  DestroyConnection();
  ClearReader();
  file_ = CFileVrt::Create();
  if (file_ == nullptr) return 0;
  file_->SetSink(static_cast<IVrtFSink*>(this));
  file_->GetChannelMgr()->SetChannelSink(static_cast<IVrtChannelSink*>(this));
  if (!file_->Bind(ip, port)) return 0;
  file_->SetChannelSendLimit(2, 2 * file_->GetBlockSize());
  return 1;
}

void CSingleFileTrans::ClearReader() {
  std::lock_guard<std::mutex> lock(readerLock_);
  headerComplete_ = 0;
  received_.Clear();
}

void CSingleFileTrans::OnMsg(const void* data, int len) { owner_->OnDirMessage(data, len); }

int CSingleFileTrans::OnFileRequest(const void* header, int resumable) {
  (void)header;
  return owner_->OnBigFileRequest(resumable);
}

void CSingleFileTrans::OnFileBegin(const char* path, int sending) {
  if (IVrtDirSink* sink = owner_->Sink()) sink->OnDirFileBegin(path, sending);
}

int CSingleFileTrans::OnFileAbort(int reason) {
  ClearReader();
  owner_->OnBigFileAbort(reason);
  return 0;
}

void CSingleFileTrans::OnFileEnd(const char* path, int sending) {
  if (IVrtDirSink* sink = owner_->Sink()) sink->OnDirFileEnd(path, sending);
  if (sending) owner_->SignalSendEnded();
}

void CSingleFileTrans::OnFileRecvProgress(DWORD bytes) { owner_->AddReceived(bytes); }
void CSingleFileTrans::OnFileSendProgress(DWORD bytes) { owner_->AddSent(bytes); }

// Channel 2 carries small files as serialised messages: a 6-byte prefix
// (tag, flags, 30-bit length) and the body.
void CSingleFileTrans::OnChannelData(int ch, const void* data, int len) {
  // readerLock_ is held while OnSmallFile runs, sink callbacks included, so nothing called from
  // there may reach ClearReader, and therefore Bind, on the same thread: the mutex is not
  // recursive.
  if (ch != 2 || len <= 0) return;
  std::lock_guard<std::mutex> lock(readerLock_);
  received_.Write(data, len, 0);
  while (true) {
    // A frame may be spread over several calls. The prefix is consumed once and kept in
    // frameHeader_, and headerComplete_ remembers that only the body is still awaited.
    if (!headerComplete_) {
      if (received_.GetTotal() < vrtmsg::kPrefixSize) return;
      received_.Read(frameHeader_, vrtmsg::kPrefixSize, false);
      headerComplete_ = 1;
    }
    vrtmsg::Prefix prefix = vrtmsg::DecodePrefix(frameHeader_);
    // With an impossible length there is no telling where the next frame starts, so everything
    // buffered is dropped.
    if (prefix.length > vrtmsg::kMaxLength) {
      headerComplete_ = 0;
      received_.Clear();
      return;
    }
    if (received_.GetTotal() < prefix.length) return;
    std::vector<unsigned char> body(static_cast<size_t>(prefix.length) + 1);
    received_.Read(body.data(), prefix.length, false);
    // Cleared before the message object is requested, so that a failed allocation loses this one
    // message and the loop goes on with the next prefix.
    headerComplete_ = 0;
    ITransBuff* message = GetTransBuff();
    if (message == nullptr) continue;
    CTransBuff* tb = static_cast<CTransBuff*>(message);
    tb->SetTag(prefix.tag);
    tb->SetHasExtra((prefix.flags & vrtmsg::kFlagExtra) ? 1 : 0);
    if (tb->ParseBody(body.data(), prefix.length)) owner_->OnSmallFile(message);
    message->Release();
  }
}

// ---------------------------------------------------------------------------
// CVrtDirFile

CVrtDirFile* CVrtDirFile::Create() { return new (std::nothrow) CVrtDirFile(); }

CVrtDirFile::CVrtDirFile() = default;

// The thread uses the connection, so it must have ended before the connection is destroyed.
// Destroy keeps the same order.
CVrtDirFile::~CVrtDirFile() {
  stop_ = 1;
  thread_.Wait();
  single_.DestroyConnection();
}

int CVrtDirFile::Bind(const char* ip, int port) { return single_.Bind(ip, port); }

// Needs a successful Bind first; without a connection object it returns 0. The send limits are set
// whatever Connect returns, and the one for channel 2 replaces the value given in Bind.
int CVrtDirFile::Connect(const char* host, int port) {
  CFileVrt* file = single_.Connection();
  if (file == nullptr) return 0;
  int result = file->Connect(host, port, 1);
  file->SetSendLimit(5242880);
  file->SetChannelSendLimit(2, 2097152);
  return result;
}

int CVrtDirFile::IsConnected() {
  CFileVrt* file = single_.Connection();
  return file != nullptr && file->IsConnected() ? 1 : 0;
}

void CVrtDirFile::Destroy() {
  stop_ = 1;
  thread_.Wait();
  single_.DestroyConnection();
  delete this;
}

void CVrtDirFile::GetSendProgress(ULONGLONG* had, ULONGLONG* sent, ULONGLONG* total) {
  if (had) *had = peerHad_.load();
  if (sent) *sent = bytesSent_.load();
  if (total) *total = total_.load();
}

void CVrtDirFile::GetRecvProgress(ULONGLONG* present, ULONGLONG* received, ULONGLONG* total) {
  if (present) *present = present_.load();
  if (received) *received = bytesReceived_.load();
  if (total) *total = total_.load();
}

// What the receiver already had counts as done: with a total of 1000, 400 present and 100 moved,
// the result is 0.5. A total of 0 gives 0, which avoids the division.
float CVrtDirFile::GetProgress(int sending) {
  ULONGLONG total = total_.load();
  if (total == 0) return 0.0f;
  ULONGLONG done = sending ? peerHad_.load() + bytesSent_.load() : present_.load() + bytesReceived_.load();
  return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

// The result says whether the directory was newly made: for one that already exists mkdir fails
// and this returns 0, yet the path is stored all the same.
int CVrtDirFile::SetSaveDir(const char* path) {
  std::string dir = path != nullptr ? path : "";
  {
    std::lock_guard<std::mutex> lock(lock_);
    saveDir_ = dir;
  }
  return ::mkdir(VrtNativePath(dir).c_str(), 0777) == 0 ? 1 : 0;
}

void CVrtDirFile::StopFile(int sending) {
  if (CFileVrt* file = single_.Connection()) file->StopFile(sending);
}

void CVrtDirFile::AcceptFile(int resume) {
  if (CFileVrt* file = single_.Connection()) file->AcceptFile(resume);
}

bool CVrtDirFile::Send(const std::vector<unsigned char>& msg) {
  CFileVrt* file = single_.Connection();
  return file != nullptr && file->SendMsg(msg.data(), static_cast<int>(msg.size())) != 0;
}

// ---------------------------------------------------------------------------
// Sender.

void CVrtDirFile::SendDir(const char* path) {
  // A previous run must have ended before its lists and counters are cleared, as the thread works
  // on them.
  stop_ = 1;
  thread_.Wait();
  {
    std::lock_guard<std::mutex> lock(lock_);
    files_.clear();
    sizes_.clear();
    dirs_.clear();
    wanted_.clear();
    sendPath_ = path != nullptr ? path : "";
    // Trailing separators dropped; the last byte of "誠" (0x5C) is none.
    while (sendPath_.size() > 1 && platform::fs::SplitPath(sendPath_).back().empty()) sendPath_.pop_back();
  }
  answered_ = 0;
  sendDone_ = 0;
  peerStopped_ = 0;
  // Must be back at 0 before the thread starts, or Running would end the first wait at once.
  stop_ = 0;
  sendFailures_ = 0;
  total_ = 0;
  bytesSent_ = 0;
  peerHad_ = 0;
  unacked_.Clear();
  thread_.Start(this, 0);
}

bool CVrtDirFile::Running() {
  return !stop_.load() && !peerStopped_.load() && IsConnected();
}

template <typename Pred>
int CVrtDirFile::WaitUntil(Pred pred) {
  // The event is reset before the second test, so a signal that arrives between the first test and
  // the reset is still noticed through pred. The short wait is needed as well, because a lost
  // connection or stop_ may come without a signal. A condition already met gives 1 even after a
  // stop.
  while (!pred()) {
    if (!Running()) return 0;
    event_.Reset();
    if (pred()) break;
    event_.Wait(kStepMs);
  }
  return 1;
}

// Depth-first; a directory is listed after the ones inside it. Symbolic
// links are neither followed nor sent.
void CVrtDirFile::Walk(const std::string& dir, int depth) {
  if (depth > 64) return;
  DIR* d = ::opendir(VrtNativePath(dir).c_str());
  if (d == nullptr) return;
  // The names are collected and the handle closed before going deeper, so a deep tree holds one
  // directory open at a time. Sorting makes the order independent of readdir.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = VrtMultibyteName(e->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  IVrtDirSink* sink = Sink();
  for (const std::string& name : names) {
    std::string full = dir + "\\" + name;
    struct stat st;
    if (::lstat(VrtNativePath(full).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A directory turned down by the filter is left out with everything below it.
      if (sink != nullptr && !sink->OnDirFilter(full.c_str(), 1)) continue;
      Walk(full, depth + 1);
      // Locked only after the recursive call, because Walk takes lock_ itself and the mutex is not
      // recursive.
      std::lock_guard<std::mutex> lock(lock_);
      dirs_.push_back(full);
    } else if (S_ISREG(st.st_mode)) {
      if (sink != nullptr && !sink->OnDirFilter(full.c_str(), 0)) continue;
      std::lock_guard<std::mutex> lock(lock_);
      // files_ and sizes_ run in parallel: the same index must mean the same file in both, here
      // and where the peer's wanted list thins them out.
      files_.push_back(full);
      sizes_.push_back(static_cast<std::uint64_t>(st.st_size));
      total_ += static_cast<ULONGLONG>(st.st_size);
    }
  }
}

bool CVrtDirFile::SendSmall(const std::string& full, const std::string& rel, std::uint64_t size) {
  std::string bytes;
  // An empty file is sent as a message with the path alone, and OnSmallFile then creates a file
  // with nothing in it.
  if (size > 0) {
    CVrtFile f;
    if (!f.Open(full.c_str(), 0)) return false;
    bytes.resize(static_cast<size_t>(size));
    // A file that shrank since the walk fails here; one that grew is sent up to the size found
    // then.
    if (f.Read(bytes.data(), static_cast<std::int64_t>(size)) != static_cast<std::int64_t>(size))
      return false;
  }
  ITransBuff* message = GetTransBuff();
  if (message == nullptr) return false;
  CTransBuff* tb = static_cast<CTransBuff*>(message);
  tb->SetTag(vrtdir::kSmallFileTag);
  bool ok = tb->AppendPart(rel.data(), static_cast<int>(rel.size())) != 0;
  if (ok && !bytes.empty()) ok = tb->Append(bytes.data(), static_cast<int>(bytes.size())) != 0;
  int size_out = 0;
  const unsigned char* wire = ok ? tb->Serialize(0, &size_out) : nullptr;
  if (ok) {
    bytesSent_ += size;
    if (IVrtDirSink* sink = Sink()) sink->OnDirFileBegin(full.c_str(), 1);
    // Counted before the send, because the acknowledgement can be handled on another thread before
    // SendOnChannel returns. A failed send takes the count back.
    unacked_.Increment();
    CFileVrt* file = single_.Connection();
    ok = file != nullptr && file->SendOnChannel(2, wire, size_out) != 0;
    if (!ok) unacked_.Decrement();
  }
  message->Release();
  return ok;
}

void CVrtDirFile::ThreadEntry0() {
  CFileVrt* file = single_.Connection();
  if (file == nullptr) return;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(lock_);
    root = sendPath_;
  }
  Walk(root, 0);

  std::vector<std::string> rels;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Drops the root and one separator: for the root "D:\a" cut is 5, and "D:\a\x.txt" becomes
    // "x.txt".
    size_t cut = root.size() + 1;
    for (std::string& f : files_) rels.push_back(f.substr(cut));
  }
  answered_ = 0;
  Send(vrtdir::EncodeHeader(LastComponent(root), total_.load(), static_cast<DWORD>(rels.size())));
  for (size_t i = 0; i < rels.size(); ++i) {
    // The last entry carries 0xFFFFFFFF in place of its index, which tells the receiver that the
    // list is complete. Three files go out as 0, 1, 0xFFFFFFFF.
    DWORD index = i + 1 == rels.size() ? 0xFFFFFFFFu : static_cast<DWORD>(i);
    Send(vrtdir::EncodePathMsg(vrtdir::kDirFileEntry, index, rels[i]));
  }
  if (!WaitUntil([&] { return answered_.load() != 0; })) {
    if (IVrtDirSink* sink = Sink()) sink->OnDirAbort(0);
    return;
  }
  IVrtDirSink* sink = Sink();
  if (sink != nullptr) sink->OnDirBegin(root.c_str(), 1);

  std::vector<std::string> dirs;
  std::vector<std::string> files;
  std::vector<std::uint64_t> sizes;
  {
    // Copied only now because an answer of 2 has replaced files_ and sizes_ with the wanted ones.
    // Working on copies also keeps lock_ free during the transfers.
    std::lock_guard<std::mutex> lock(lock_);
    dirs = dirs_;
    files = files_;
    sizes = sizes_;
  }
  for (const std::string& d : dirs) Send(vrtdir::EncodePathMsg(vrtdir::kDirEntry, 0, d.substr(root.size() + 1)));

  const std::uint64_t block = static_cast<std::uint64_t>(file->GetBlockSize());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!Running()) return;
    const std::string& full = files[i];
    std::string rel = full.substr(root.size() + 1);
    std::uint64_t size = sizes[i];
    bool big = size >= block || size > kMaxSmallBytes;
    if (!big) {
      if (!WaitUntil([&] { return unacked_.Get() <= kMaxUnacked; })) return;
      // When channel 2 is congested, even a small file takes the offer route instead of being
      // queued behind the others.
      if (file->IsChannelSendBlocked(2)) big = true;
    }
    if (big) {
      // Cleared before the offer goes out; afterwards it could wipe out a quick reply, and without
      // it the reply to the previous file would count for this one.
      bigReady_ = 0;
      Send(vrtdir::EncodePathMsg(vrtdir::kBigFileOffer, 0, rel));
      if (!WaitUntil([&] { return bigReady_.load() != 0; })) return;
      if (file->SendFile(full.c_str()) <= 0) {
        ++sendFailures_;  // gone since the walk
        continue;
      }
      if (!WaitUntil([&] { return file->IsComplete(1) != 0; })) return;
    } else if (!SendSmall(full, rel, size)) {
      // Not readable (or not sendable): the directory is not copied whole.
      ++sendFailures_;
    }
  }
  // The end is reported once every small file was acknowledged.
  if (!WaitUntil([&] { return unacked_.Get() == 0; })) return;
  Send(vrtdir::EncodeDone());
  // Looked at only after the acknowledgements are in, since the peer reports its failed writes
  // through them and OnDirMessage adds those to sendFailures_.
  if (sendFailures_.load() == 0) {
    if (sink != nullptr) sink->OnDirEnd(root.c_str(), 1);
    sendDone_ = 1;
  } else if (sink != nullptr) {
    sink->OnDirAbort(0);
  }
}

// ---------------------------------------------------------------------------
// Messages (event thread).

void CVrtDirFile::ResetReceiver() {
  // total_ and peerStopped_ also serve the sending side, so an incoming header disturbs a
  // directory being sent by the same object. accepted_ at 0 keeps files out until the sink has
  // agreed.
  std::lock_guard<std::mutex> lock(lock_);
  header_ = vrtdir::Message();
  expected_.clear();
  allowed_.clear();
  pendingBig_.clear();
  total_ = 0;
  bytesReceived_ = 0;
  present_ = 0;
  peerStopped_ = 0;
  recvDone_ = 0;
  accepted_ = 0;
  recvFailures_ = 0;
}

// Call with lock_ held, as it reads saveDir_ and header_. An empty result means that the peer's
// directory name was rejected, and callers must then write nothing.
std::string CVrtDirFile::TargetDir() {
  std::string base = saveDir_.empty() ? std::string("./") : saveDir_;
  if (flat_.load()) return base;
  std::string name;
  if (!vrtfile::SafeFileName(header_.text, &name)) return std::string();
  return base + "\\" + name;
}

// Takes lock_ itself, so call it without. The path goes through the same SafeRelativePath as the
// announced list, so that both forms compare equal in allowed_. Entries are not used up, and a
// listed file can be accepted more than once.
bool CVrtDirFile::AcceptedTarget(const std::string& peerPath, std::string* target) {
  std::string rel;
  if (!accepted_.load() || !vrtfile::SafeRelativePath(peerPath, &rel)) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (allowed_.count(rel) == 0) return false;
  std::string dir = TargetDir();
  if (dir.empty()) return false;
  *target = dir + "\\" + rel;
  return true;
}

void CVrtDirFile::OnDirMessage(const void* data, int len) {
  vrtdir::Message m;
  if (!vrtdir::Decode(data, len, &m)) return;
  IVrtDirSink* sink = Sink();
  CFileVrt* file = single_.Connection();
  switch (m.type) {
    case vrtdir::kDirHeader: {
      ResetReceiver();
      std::string dir;
      {
        std::lock_guard<std::mutex> lock(lock_);
        header_ = m;
        dir = TargetDir();
      }
      total_ = m.value;
      if (dir.empty()) {
        // A directory name that cannot be made safe.
        Send(vrtdir::EncodeAnswer(0));
        break;
      }
      // No file entries follow an empty list, so the decision that otherwise waits for the last
      // entry is taken here.
      if (m.count == 0) {
        int decision = sink != nullptr ? sink->OnDirRequest(m.text.c_str(), 0) : 0;
        Send(vrtdir::EncodeAnswer(static_cast<DWORD>(decision)));
        if (decision == 1 || decision == 2) {
          VrtCreateDirsAlong(dir, true);
          accepted_ = 1;
        }
        if (sink != nullptr) {
          sink->OnDirBegin(m.text.c_str(), 0);
          sink->OnDirEnd(m.text.c_str(), 0);
        }
      }
      break;
    }
    case vrtdir::kDirFileEntry: {
      std::string rel;
      // A rejected path is kept as an empty string, because the indices in the wanted list must
      // match the sender's positions. The loops below pass over it.
      if (!vrtfile::SafeRelativePath(m.text, &rel)) rel.clear();
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (m.word == 0) expected_.clear();
        expected_.push_back(rel);
      }
      if (m.word != 0xFFFFFFFFu) break;
      int decision = sink != nullptr ? sink->OnDirRequest(header_.text.c_str(), 0) : 0;
      std::vector<DWORD> wanted;
      std::string dir;
      {
        std::lock_guard<std::mutex> lock(lock_);
        dir = TargetDir();
        if (dir.empty()) decision = 0;
        std::uint64_t existing = 0;
        for (size_t i = 0; i < expected_.size(); ++i) {
          if (expected_[i].empty()) continue;
          // With a, b and c announced and b present at 500 bytes, existing becomes 500, wanted
          // holds 0 and 2, and allowed_ ends up with a and c.
          if (decision == 2) {
            std::int64_t size = VrtFileSize(dir + "\\" + expected_[i]);
            if (size >= 0) {
              existing += static_cast<std::uint64_t>(size);
              continue;
            }
            wanted.push_back(static_cast<DWORD>(i));
          }
          allowed_.insert(expected_[i]);
        }
        present_ = existing;
        if (decision == 2) {
          // Only the wanted files may arrive.
          allowed_.clear();
          for (DWORD i : wanted) allowed_.insert(expected_[i]);
        }
        if (decision == 2 && existing != 0) Send(vrtdir::EncodeExisting(existing));
      }
      if (decision == 2) {
        single_.resumeAllowed = 1;
      } else {
        single_.resumeAllowed = 0;
      }
      if (decision == 1 || decision == 2) {
        accepted_ = 1;
        VrtCreateDirsAlong(dir, true);
      } else {
        std::lock_guard<std::mutex> lock(lock_);
        allowed_.clear();
      }
      if (decision == 2) {
        // Must go out before the answer: the sender only stores the wanted list, and applies it
        // when the answer of 2 arrives.
        Send(vrtdir::EncodeWanted(wanted));
        if (wanted.empty()) {
          recvDone_ = 1;
          if (sink != nullptr) sink->OnDirEnd(saveDir_.c_str(), 0);
        }
      }
      Send(vrtdir::EncodeAnswer(static_cast<DWORD>(decision)));
      if ((decision == 1 || decision == 2) && sink != nullptr) sink->OnDirBegin(header_.text.c_str(), 0);
      break;
    }
    case vrtdir::kDirEntry: {
      std::string rel, dir;
      if (!accepted_.load() || !vrtfile::SafeRelativePath(m.text, &rel)) break;
      {
        std::lock_guard<std::mutex> lock(lock_);
        dir = TargetDir();
      }
      if (!dir.empty()) VrtCreateDirsAlong(dir + "\\" + rel, true);
      break;
    }
    case vrtdir::kBigFileOffer: {
      std::string target;
      if (file == nullptr) break;
      // The refusal reaches the sender as an answer other than 1 or 2, which sets its peerStopped_
      // and ends the wait for bigReady_.
      if (!AcceptedTarget(m.text, &target)) {
        // Not announced or not agreed: the transfer ends here.
        Send(vrtdir::EncodeAnswer(0));
        break;
      }
      {
        std::lock_guard<std::mutex> lock(lock_);
        pendingBig_ = target;
      }
      VrtCreateDirsAlong(target, false);
      file->SetSaveFile(target.c_str());
      // The reply is the offer itself with its type replaced. Decode has checked that len covers
      // kPathMsgSize, so the copy stays inside data.
      std::vector<unsigned char> back(static_cast<const unsigned char*>(data),
                                      static_cast<const unsigned char*>(data) + vrtdir::kPathMsgSize);
      vrtwire::StoreBe32(back.data(), vrtdir::kBigFileReady);
      Send(back);
      break;
    }
    case vrtdir::kDirDone:
      recvDone_ = 1;
      if (sink != nullptr) {
        if (recvFailures_.load() == 0)
          sink->OnDirEnd(saveDir_.c_str(), 0);
        else
          sink->OnDirAbort(0);
      }
      break;

    // Sender side.
    case vrtdir::kDirAnswer: {
      answer_[0] = m.type;
      answer_[1] = m.word;
      // 1 sends everything and 2 only what wanted_ names; another value stops the sender's thread
      // through peerStopped_.
      if (m.word == 1) {
        answered_ = 1;
      } else if (m.word == 2) {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<std::string> files;
        std::vector<std::uint64_t> sizes;
        for (DWORD i : wanted_) {
          // An index beyond the list is ignored. From a, b, c and the indices 0 and 2, files_
          // becomes a, c.
          if (i >= files_.size()) continue;
          files.push_back(files_[i]);
          sizes.push_back(sizes_[i]);
        }
        files_.swap(files);
        sizes_.swap(sizes);
        answered_ = 1;
      } else {
        answered_ = 0;
        peerStopped_ = 1;
      }
      single_.resumeAllowed = m.word == 2 ? 1 : 0;
      event_.Set();
      if (peerStopped_.load() && sink != nullptr) sink->OnDirAbort(0);
      break;
    }
    case vrtdir::kDirWanted: {
      std::lock_guard<std::mutex> lock(lock_);
      wanted_ = m.indices;
      break;
    }
    case vrtdir::kBigFileReady:
      bigReady_ = 1;
      event_.Set();
      break;
    // The text is the relative path echoed by the receiver, joined to sendPath_ for the sink. A
    // word other than 0 means that the file was not written in full.
    case vrtdir::kSmallFileAck: {
      unacked_.Decrement();
      if (m.word != 0) ++sendFailures_;
      std::string path;
      {
        std::lock_guard<std::mutex> lock(lock_);
        path = sendPath_ + "\\" + m.text;
      }
      event_.Set();
      if (sink != nullptr) sink->OnDirFileEnd(path.c_str(), 1);
      break;
    }
    case vrtdir::kDirExisting:
      peerHad_ = m.value;
      break;
    default:
      break;
  }
}

void CVrtDirFile::OnSmallFile(ITransBuff* message) {
  if (message->GetTag() != vrtdir::kSmallFileTag || message->GetPartCount() < 1) return;
  const char* part = nullptr;
  int partLen = 0;
  message->GetPart(0, &part, &partLen);
  std::string peerPath(part, static_cast<size_t>(partLen));
  std::string target;
  bool written = false;
  if (AcceptedTarget(peerPath, &target)) {
    VrtCreateDirsAlong(target, false);
    CVrtFile f;
    if (f.Create(target.c_str())) {
      written = true;
      // Part 0 is the path, so the content starts at 1. After a short write the remaining parts
      // are still written, but the file counts as failed.
      for (int i = 1; i < message->GetPartCount(); ++i) {
        message->GetPart(static_cast<unsigned>(i), &part, &partLen);
        if (f.Write(part, partLen) != partLen) written = false;
        bytesReceived_ += static_cast<ULONGLONG>(partLen);
      }
    }
  }
  if (!written) ++recvFailures_;
  // Sent for refused files too, because the sender holds back further small files and its final
  // message until unacked_ drains.
  Send(vrtdir::EncodePathMsg(vrtdir::kSmallFileAck, written ? 0 : 1, peerPath));
  if (IVrtDirSink* sink = Sink()) {
    const char* shown = target.empty() ? peerPath.c_str() : target.c_str();
    sink->OnDirFileBegin(shown, 0);
    sink->OnDirFileEnd(shown, 0);
  }
}

int CVrtDirFile::OnBigFileRequest(int resumable) {
  std::lock_guard<std::mutex> lock(lock_);
  // Only a file this side made ready for.
  if (pendingBig_.empty()) return 0;
  // One offer allows one transfer: a second request without a new offer finds this empty and gets
  // 0. With resumption allowed, resumable 0 gives 1 and 1 gives 2; otherwise the result is 1.
  pendingBig_.clear();
  return single_.resumeAllowed.load() ? resumable + 1 : 1;
}

void CVrtDirFile::OnBigFileAbort(int reason) {
  // One aborted big file ends the whole directory: Running turns false, and the event lets a
  // waiting sender thread notice it at once.
  peerStopped_ = 1;
  event_.Set();
  if (IVrtDirSink* sink = Sink()) sink->OnDirAbort(reason);
}
