#include "transport/file/file_base.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fs/fs.h"
#include "transport/engine/vrt_socket.h"
#include "transport/vrt_settings.h"

namespace {

constexpr int kStepMs = 25;

void StepWait() { std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs)); }

// The name after the path's last separator; GBK is split by character.
std::string BaseName(const std::string& path) { return std::string(platform::fs::SplitPath(path).back()); }

std::string QuestionToUnderscore(std::string s) {
  for (char& c : s)
    if (c == '?') c = '_';
  return s;
}

const char* TempSuffix() { return GetVrtSettings()->tempSuffix; }

}  // namespace

CFileBase::CFileBase() = default;

CFileBase::~CFileBase() {
  stop_ = 1;
  sendThread_.Wait();
}

int CFileBase::SendCommand(DWORD command, const void* body, int len) {
  IFileBase* owner = owner_.load();
  if (owner == nullptr) return 0;
  std::vector<unsigned char> frame = vrtfile::EncodeCommand(command, body, len);
  return owner->SendFileData(frame.data(), static_cast<int>(frame.size()), 1);
}

// ---------------------------------------------------------------------------
// Sending.

int CFileBase::SendFile(const char* path) {
  if (path == nullptr || !VrtFileExists(path)) return -1;
  {
    std::lock_guard<std::mutex> lock(sourceLock_);
    sourcePath_ = path;
    wideSource_.Set(nullptr);
  }
  wide_ = 0;
  StartSendThread();
  return 1;
}

int CFileBase::SendFileW(const char16_t* path) {
  CVrtFile probe;
  if (!probe.OpenW(path, 0)) return 0;
  probe.Close();
  {
    std::lock_guard<std::mutex> lock(sourceLock_);
    sourcePath_.clear();
    wideSource_.Set(path);
  }
  wide_ = 1;
  StartSendThread();
  return 1;
}

void CFileBase::StartSendThread() {
  // A send under way gives way to the new one.
  stop_ = 1;
  event_.Set();
  sendThread_.Wait();
  ResetSend();
  stop_ = 0;
  done_ = 0;
  sendCompleted_ = 0;
  sending_ = 1;
  sendThread_.Start(this, 0);
}

void CFileBase::ResetSend() {
  readFile_.Close();
  sending_ = 0;
  answered_ = 0;
  ackedBytes_ = 0;
  resumeOffset_ = 0;
}

std::string CFileBase::SourceName() {
  std::lock_guard<std::mutex> lock(sourceLock_);
  if (wide_.load()) return BaseName(QuestionToUnderscore(VrtWideToMultibyte(wideSource_.Get())));
  return BaseName(sourcePath_);
}

void CFileBase::ThreadEntry0() {
  IFileBase* owner = owner_.load();
  if (owner == nullptr) return;
  if (CVrtInfo* info = owner->GetInfo()) info->Reset();
  std::string source;
  int opened;
  {
    std::lock_guard<std::mutex> lock(sourceLock_);
    source = sourcePath_;
    opened = wide_.load() ? readFile_.OpenW(wideSource_.Get(), 0) : readFile_.Open(source.c_str(), 0);
  }
  if (!opened) {
    sending_ = 0;
    return;
  }
  std::int64_t size = readFile_.GetLength();
  sendSize_ = static_cast<ULONGLONG>(size);
  ackedBytes_ = 0;
  done_ = 0;
  stop_ = 0;
  sendCompleted_ = 0;

  // Bytes of an earlier file still on their way must not land in this one.
  while (!owner->DrainData()) {
    if (stop_.load() || !owner->IsConnected()) {
      readFile_.Close();
      ResetSend();
      return;
    }
    StepWait();
  }

  unsigned char header[vrtfile::kHeaderSize];
  vrtfile::EncodeHeader(header, static_cast<std::uint64_t>(size), SourceName());
  event_.Reset();
  SendCommand(vrtfile::kCmdOffer, header, sizeof(header));

  // The receiver decides; there is no time limit.
  while (!answered_.load()) {
    if (stop_.load() || !owner->IsConnected()) {
      ResetSend();
      return;
    }
    event_.Wait(kStepMs);
  }
  if (IVrtFSink* sink = sink_.load()) sink->OnFileBegin(source.c_str(), 1);
  event_.Reset();
  ULONGLONG offset = resumeOffset_.load();
  if (offset > 0) {
    readFile_.Seek(0, static_cast<std::int64_t>(offset));
    ackedBytes_ += offset;
  }

  const int block = blockSize_.load();
  block_.resize(static_cast<size_t>(block));
  while (!done_.load()) {
    if (stop_.load() || !owner->IsConnected()) break;
    std::int64_t n = readFile_.Read(block_.data(), block);
    if (n <= 0) break;
    bool leave = false;
    while (owner->IsSendBlocked()) {
      if (stop_.load() || done_.load() || !owner->IsConnected()) {
        leave = true;
        break;
      }
      owner->WaitSendRoom(kStepMs);
    }
    if (leave) break;
    owner->SendFileData(block_.data(), static_cast<int>(n), 0);
  }
  readFile_.Close();
  while (!done_.load() && !stop_.load() && owner->IsConnected()) event_.Wait(kStepMs);

  if (done_.load()) {
    // Reported complete with or without a sink.
    if (IVrtFSink* sink = sink_.load()) sink->OnFileEnd(source.c_str(), 1);
    sending_ = 0;
    sendCompleted_ = 1;
  } else {
    ResetSend();
  }
}

void CFileBase::OnFileDataAcked(const void* data, int len) {
  (void)data;
  if (len <= 0) return;
  if (IVrtFSink* sink = sink_.load()) sink->OnFileSendProgress(static_cast<DWORD>(len));
  ackedBytes_ += static_cast<ULONGLONG>(len);
}

// ---------------------------------------------------------------------------
// Commands.

void CFileBase::OnFileCommand(const void* frame, int len) {
  vrtfile::Command c;
  if (!vrtfile::DecodeCommand(frame, len, &c)) return;
  IVrtFSink* sink = sink_.load();
  switch (c.command) {
    case vrtfile::kCmdOffer:
      if (c.bodyLen >= vrtfile::kHeaderSize) OnOffer(c.body);
      break;
    case vrtfile::kCmdAccept:
      resumeOffset_ = 0;
      answered_ = 1;
      event_.Set();
      break;
    case vrtfile::kCmdResume: {
      if (c.bodyLen < 8) break;
      std::uint64_t offset = vrtfile::DecodeResume(c.body);
      resumeOffset_ = offset;
      if (sink != nullptr) {
        sink->OnFileSendProgress(static_cast<DWORD>(offset));
        sink->OnFileResume(static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), 1);
      }
      answered_ = 1;
      event_.Set();
      break;
    }
    case vrtfile::kCmdFailed:
    case vrtfile::kCmdRefuse:
      stop_ = 1;
      event_.Set();
      if (sink != nullptr) sink->OnFileAbort(0);
      break;
    case vrtfile::kCmdSendStop: {
      {
        std::lock_guard<std::recursive_mutex> lock(recvLock_);
        recvStopped_ = 1;
        receiving_ = 0;
        writeFile_.Close();  // the partial file stays for a later resume
      }
      if (sink != nullptr) sink->OnFileAbort(1);
      break;
    }
    case vrtfile::kCmdComplete:
      if (sending_.load() && answered_.load()) {
        done_ = 1;
        event_.Set();
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Receiving.

void CFileBase::ResetRecvLocked() {
  writeFile_.Close();
  DropPending();
  std::vector<char>().swap(recvPending_);
  receivedComplete_ = 0;
  receivedBytes_ = 0;
  recvSize_ = 0;
  progressWritten_ = 0;
  writtenBytes_ = 0;
  resumeWritten_ = 0;
  resumable_ = 0;
  recvStopped_ = 0;
  receiving_ = 0;
  tempPath_.clear();
}

void CFileBase::OnOffer(const unsigned char* header) {
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  ResetRecvLocked();
  std::memcpy(header_, header, vrtfile::kHeaderSize);
  std::uint64_t size = 0;
  std::string name;
  vrtfile::DecodeHeader(header_, &size, &name);
  recvSize_ = size;

  IVrtFSink* sink = sink_.load();
  std::string target;
  if (!explicitTarget_.empty()) {
    target = explicitTarget_;
    explicitTarget_.clear();
  } else {
    std::string safe;
    if (!vrtfile::SafeFileName(name, &safe)) sink = nullptr;  // refused below
    else if (saveDir_.empty())
      target = "./" + safe;
    else
      target = saveDir_ + (platform::fs::SplitPath(saveDir_).back().empty() ? "" : "/") + safe;
  }
  // Nobody agreed to take the file, or its name cannot be made safe. A
  // user that was not asked hears that the file was not taken.
  if (sink == nullptr) {
    recvStopped_ = 1;
    SendCommand(vrtfile::kCmdRefuse, nullptr, 0);
    if (IVrtFSink* user = sink_.load()) user->OnFileAbort(0);
    return;
  }
  sink->OnFileBegin(target.c_str(), 0);
  tempPath_ = target + TempSuffix();
  resumable_ = FindResumePoint(&resumeWritten_) ? 1 : 0;
  int decision = sink->OnFileRequest(header_, resumable_);
  if (!resumable_) VrtDeleteFile(tempPath_);
  VrtCreateDirsAlong(tempPath_, false);
  Decide(decision, true);
}

bool CFileBase::FindResumePoint(std::uint64_t* written) {
  CVrtFile f;
  if (!f.Open(tempPath_.c_str(), 0)) return false;
  std::int64_t length = f.GetLength();
  const int block = blockSize_.load();
  if (length < block) return false;
  std::vector<unsigned char> buf(static_cast<size_t>(block));
  if (!f.Seek(0, length - block) || f.Read(buf.data(), block) != block) return false;
  for (int p = 0; p + vrtfile::kRecordSize <= block; ++p) {
    if (buf[p] != 0xFE) continue;
    std::uint64_t size = 0, count = 0;
    if (!vrtfile::DecodeRecord(buf.data() + p, &size, &count)) continue;
    if (size != recvSize_.load() || count > static_cast<std::uint64_t>(length)) continue;
    *written = count;
    return true;
  }
  return false;
}

void CFileBase::Decide(int decision, bool callbacks) {
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  if (tempPath_.empty()) return;
  IFileBase* owner = owner_.load();
  IVrtFSink* sink = sink_.load();
  if (decision == 2 && !resumable_) decision = 1;
  if (decision == 1) {
    if (owner != nullptr && owner->GetInfo() != nullptr) owner->GetInfo()->Reset();
    if (writeFile_.Create(tempPath_.c_str())) {
      progressWritten_ = 0;
      recvStopped_ = 0;
      receiving_ = 1;
      SendCommand(vrtfile::kCmdAccept, nullptr, 0);
      CheckComplete();
    } else {
      recvStopped_ = 1;
      unsigned char reason = vrtfile::kFailCreate;
      SendCommand(vrtfile::kCmdFailed, &reason, 1);
    }
    return;
  }
  if (decision == 2) {
    std::uint64_t offset = resumeWritten_;
    receivedBytes_ = offset;
    writtenBytes_ = offset;
    if (owner != nullptr && owner->GetInfo() != nullptr) owner->GetInfo()->Reset();
    if (writeFile_.Open(tempPath_.c_str(), 1) &&
        writeFile_.Seek(0, static_cast<std::int64_t>(offset))) {
      progressWritten_ = 0;
      recvStopped_ = 0;
      receiving_ = 1;
      unsigned char body[8];
      vrtfile::EncodeResume(body, offset);
      SendCommand(vrtfile::kCmdResume, body, sizeof(body));
    } else {
      writeFile_.Close();
      recvStopped_ = 1;
      unsigned char reason = vrtfile::kFailReopen;
      SendCommand(vrtfile::kCmdFailed, &reason, 1);
    }
    if (callbacks && sink != nullptr) {
      sink->OnFileRecvProgress(static_cast<DWORD>(offset));
      sink->OnFileResume(static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), 0);
    }
    // A partial copy that already holds everything completes at once.
    CheckComplete();
    return;
  }
  CheckComplete();
  writeFile_.Close();
  recvStopped_ = 1;
  receiving_ = 0;
  if (owner != nullptr && owner->IsConnected()) SendCommand(vrtfile::kCmdRefuse, nullptr, 0);
}

void CFileBase::AcceptFile(int resume) { Decide(resume ? 2 : 1, false); }

void CFileBase::OnFileData(const void* data, int len) {
  if (len <= 0) return;
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  if (!receiving_.load()) return;
  if (IVrtFSink* sink = sink_.load()) sink->OnFileRecvProgress(static_cast<DWORD>(len));
  if (recvPending_.size() < recvPendingBytes_ + static_cast<size_t>(len))
    recvPending_.resize(recvPendingBytes_ + static_cast<size_t>(len));
  std::memcpy(recvPending_.data() + recvPendingBytes_, data, static_cast<size_t>(len));
  recvPendingBytes_ += static_cast<size_t>(len);
  receivedBytes_ += static_cast<ULONGLONG>(len);
  Flush();
}

void CFileBase::Flush() {
  const int block = blockSize_.load();
  const std::uint64_t size = recvSize_.load();
  while (recvPendingBytes_ >= static_cast<size_t>(block) && !recvStopped_.load() && writeFile_.IsOpen()) {
    WriteBlock();
    if (writtenBytes_ < size && writeFile_.IsOpen()) {
      unsigned char record[vrtfile::kRecordSize];
      vrtfile::EncodeRecord(record, size, writtenBytes_);
      writeFile_.Write(record, sizeof(record));
      progressWritten_ = 1;
    }
  }
  if (receivedBytes_.load() >= size) {
    while (writtenBytes_ < size && !recvStopped_.load() && recvPendingBytes_ > 0 &&
           writeFile_.IsOpen())
      WriteBlock();
  }
  CheckComplete();
}

void CFileBase::WriteBlock() {
  if (!writeFile_.IsOpen()) {
    DropPending();
    return;
  }
  const std::uint64_t size = recvSize_.load();
  std::uint64_t room = size - writtenBytes_;
  std::uint64_t want = static_cast<std::uint64_t>(blockSize_.load());
  if (want > room) want = room;
  if (want == 0) {
    DropPending();  // bytes beyond the announced size
    return;
  }
  const int got = static_cast<int>(std::min<std::uint64_t>(want, recvPendingBytes_));
  if (got <= 0) return;
  if (progressWritten_) writeFile_.Seek(1, -vrtfile::kRecordSize);
  progressWritten_ = 0;
  const bool written = writeFile_.Write(recvPending_.data(), got) == got;
  // What follows the block (part of the chunk that crossed it) moves up.
  recvPendingBytes_ -= static_cast<size_t>(got);
  if (recvPendingBytes_ > 0) std::memmove(recvPending_.data(), recvPending_.data() + got, recvPendingBytes_);
  if (!written) {
    // The disk refused the bytes: the file can never complete.
    writeFile_.Close();
    DropPending();
    recvStopped_ = 1;
    receiving_ = 0;
    SendCommand(vrtfile::kCmdRefuse, nullptr, 0);
    return;
  }
  writtenBytes_ += static_cast<std::uint64_t>(got);
}

void CFileBase::DropPending() { recvPendingBytes_ = 0; }

void CFileBase::CheckComplete() {
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  const std::uint64_t size = recvSize_.load();
  if (!receiving_.load() || tempPath_.empty() || !writeFile_.IsOpen()) return;
  if (receivedBytes_.load() < size || writtenBytes_ < size) return;
  // A last short block can leave the tail of a progress record behind it.
  bool ok = writeFile_.Truncate(static_cast<std::int64_t>(size)) != 0;
  writeFile_.Close();
  std::string suffix = TempSuffix();
  std::string finalPath = tempPath_.substr(0, tempPath_.size() - suffix.size());
  VrtDeleteFile(finalPath);
  ok = ok && VrtRenameFile(tempPath_, finalPath);
  tempPath_.clear();
  if (!ok) {
    recvStopped_ = 1;
    receiving_ = 0;
    SendCommand(vrtfile::kCmdRefuse, nullptr, 0);
    return;
  }
  receivedComplete_ = 1;
  // The receiver's own end event first, then the word to the sender: a
  // sender that closes as soon as it hears the file is complete (and the
  // broken link that follows here) can never come before this side has
  // taken the file.
  if (IVrtFSink* sink = sink_.load()) sink->OnFileEnd(finalPath.c_str(), 0);
  SendCommand(vrtfile::kCmdComplete, nullptr, 0);
}

// ---------------------------------------------------------------------------
// User operations.

float CFileBase::GetProgress(int sending) {
  IFileBase* owner = owner_.load();
  CVrtInfo* info = owner != nullptr ? owner->GetInfo() : nullptr;
  if (sending) {
    if (info != nullptr && info->bytesAcked.load() < vrtfile::kHeaderSize) return 0.0f;
    ULONGLONG size = sendSize_.load();
    if (size == 0) return 1.0f;
    return static_cast<float>(static_cast<double>(ackedBytes_.load()) / static_cast<double>(size));
  }
  if (!receiving_.load()) return 0.0f;
  if (info != nullptr && info->bytesDelivered.load() < vrtfile::kHeaderSize) return 0.0f;
  ULONGLONG size = recvSize_.load();
  if (size == 0) return 1.0f;
  return static_cast<float>(static_cast<double>(receivedBytes_.load()) / static_cast<double>(size));
}

int CFileBase::IsComplete(int sending) {
  if (sending) return done_.load() && sendCompleted_.load() ? 1 : 0;
  return receivedComplete_.load();
}

void CFileBase::SetSaveDir(const char* dir) {
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  saveDir_ = dir != nullptr ? dir : "";
}

void CFileBase::SetSaveFile(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  explicitTarget_ = path != nullptr ? path : "";
}

void CFileBase::SetSaveFileW(const char16_t* path) {
  if (path == nullptr) return;
  SetSaveFile(QuestionToUnderscore(VrtWideToMultibyte(path)).c_str());
}

void CFileBase::StopFile(int sending) {
  IFileBase* owner = owner_.load();
  bool connected = owner != nullptr && owner->IsConnected();
  if (sending) {
    stop_ = 1;
    event_.Set();
    if (connected) SendCommand(vrtfile::kCmdSendStop, nullptr, 0);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  CheckComplete();
  writeFile_.Close();
  recvStopped_ = 1;
  receiving_ = 0;
  if (connected) SendCommand(vrtfile::kCmdRefuse, nullptr, 0);
}

void CFileBase::Stop() {
  IFileBase* owner = owner_.load();
  if (sending_.load()) {
    stop_ = 1;
    event_.Set();
    if (owner != nullptr && owner->IsConnected()) SendCommand(vrtfile::kCmdSendStop, nullptr, 0);
  }
  sendThread_.Wait();
  {
    std::lock_guard<std::recursive_mutex> lock(recvLock_);
    tempPath_.clear();
    DropPending();
  }
  Reset();
}

void CFileBase::Reset() {
  if (sendThread_.IsRunning()) {
    stop_ = 1;
    event_.Set();
    sendThread_.Wait();
  }
  std::lock_guard<std::recursive_mutex> lock(recvLock_);
  ResetRecvLocked();
  ResetSend();
  std::memset(header_, 0, sizeof(header_));
  sendSize_ = 0;
  done_ = 0;
  sendCompleted_ = 0;
  wide_ = 0;
  saveDir_.clear();
  explicitTarget_.clear();
  std::lock_guard<std::mutex> source(sourceLock_);
  sourcePath_.clear();
  wideSource_.Set(nullptr);
}

// ---------------------------------------------------------------------------
// Owner helpers.

int VrtFileSendData(CVrtSocket* engine, CFileBase* file, const void* data, int len, int isCommand) {
  if (engine == nullptr) return 0;
  if (isCommand) return engine->SendMsg(kVrtTagControl, data, len);
  if (file != nullptr && file->IsSendStopped()) return 0;
  return engine->SendOnChannel(0, data, len, vrtwire::kData);
}

void VrtFileWaitSendRoom(CVrtSocket* engine, int ms) {
  if (engine != nullptr) engine->WaitQueueRoom(0, ms);
}

int VrtFileDrainData(CVrtSocket* engine) {
  if (engine == nullptr) return 1;
  engine->ClearSendQueue(0);
  return engine->IsChannelDrained(0);
}

void VrtPrepareFileEngine(CVrtSocket* engine) {
  if (engine == nullptr) return;
  int segmentSize = 0;
  engine->EditOptions([&](VrtOptions& options) {
    VrtOptionSet(options.autoWindow, 1);
    segmentSize = VrtOptionGet(options.segmentSize);
  });
  engine->SetRetryCount(3);
  engine->SetChannelSendLimit(0, segmentSize * 512);
  engine->SetFileMode(1);
}
