/*
 * Runs a queue of paths through one file connection on a worker thread. The worker first copies
 * the list under the lock, then SendOne starts each file and polls until it is complete, refused,
 * stopped or cut off. The object sits as sink between the connection and the user and passes file
 * events on. stop_ is the signal that ends a run early, and both teardown paths wait for the
 * worker before they destroy the connection it uses.
 */
#include "transport/file/file_list_sender.h"

#include <strings.h>

#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr int kStepMs = 25;

bool SameNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

CVrtFileListSender* CVrtFileListSender::Create() { return new (std::nothrow) CVrtFileListSender(); }

CVrtFileListSender::CVrtFileListSender() {
  file_ = CFileVrt::Create();
  if (file_ != nullptr) file_->SetSink(static_cast<IVrtFSink*>(this));
}

CVrtFileListSender::~CVrtFileListSender() {
  stop_ = 1;
  thread_.Wait();
  if (file_ != nullptr) file_->Destroy();
  file_ = nullptr;
}

int CVrtFileListSender::Bind(const char* ip, int port) {
  return file_ != nullptr ? file_->Bind(ip, port) : 0;
}

int CVrtFileListSender::Connect(const char* host, int port) {
  return file_ != nullptr ? file_->Connect(host, port, 1) : 0;
}

int CVrtFileListSender::IsConnected() { return file_ != nullptr ? file_->IsConnected() : 0; }

void CVrtFileListSender::Destroy() {
  Stop();
  if (file_ != nullptr) file_->Destroy();
  // Nulled so that the destructor, run by delete, does not destroy the connection a second time.
  file_ = nullptr;
  delete this;
}

int CVrtFileListSender::AddFile(const char* path) {
  if (path == nullptr) return 0;
  // Adding is allowed during a run; the path then waits for the next Start, as the worker goes
  // through its own copy.
  std::lock_guard<std::mutex> lock(listLock_);
  for (const std::string& p : paths_)
    if (SameNoCase(p, path)) return 0;
  paths_.emplace_back(path);
  return 1;
}

int CVrtFileListSender::RemoveFile(const char* path) {
  // Only Stop clears running_, so after a run that ended by itself removal is still refused until
  // Stop is called.
  if (path == nullptr || running_.load()) return 0;
  std::lock_guard<std::mutex> lock(listLock_);
  for (auto it = paths_.begin(); it != paths_.end(); ++it) {
    if (SameNoCase(*it, path)) {
      paths_.erase(it);
      return 1;
    }
  }
  return 0;
}

void CVrtFileListSender::ClearFiles() {
  std::lock_guard<std::mutex> lock(listLock_);
  paths_.clear();
}

int CVrtFileListSender::QueuedCount() {
  std::lock_guard<std::mutex> lock(listLock_);
  return static_cast<int>(paths_.size());
}

void CVrtFileListSender::Start() {
  if (QueuedCount() == 0) return;
  // Stop has to come before the flags are set: it waits for the earlier worker, and it leaves
  // stop_ at 1, which would end the new run at once.
  Stop();
  running_ = 1;
  listDone_ = 0;
  stop_ = 0;
  thread_.Start(this, 0);
}

void CVrtFileListSender::Stop() {
  stop_ = 1;
  thread_.Wait();
  running_ = 0;
}

void CVrtFileListSender::ThreadEntry0() {
  std::vector<std::string> run;
  {
    std::lock_guard<std::mutex> lock(listLock_);
    run = paths_;
  }
  int sent = 0;
  size_t next = 0;
  while (!stop_.load()) {
    if (!IsConnected()) break;
    if (next == run.size()) {
      // Every path of the run had its turn; done only when all arrived.
      if (sent == static_cast<int>(run.size())) listDone_ = 1;
      break;
    }
    if (SendOne(run[next])) ++sent;
    ++next;
  }
  // Compared with the list as it stands now, not with the copy: when 2 of 2 were sent but a third
  // was added meanwhile, listDone_ is 1 and the sink still gets 1.
  if (IVrtFileListSink* sink = sink_.load()) sink->OnListEnd(sent < QueuedCount() ? 1 : 0);
}

bool CVrtFileListSender::SendOne(const std::string& path) {
  if (file_ == nullptr || !VrtFileExists(path) || !IsConnected()) return false;
  if (file_->SendFile(path.c_str()) <= 0) return false;
  CFileBase& engine = file_->FileEngine();
  while (!stop_.load() && IsConnected() && !file_->IsComplete(1)) {
    // Refused (54) or not creatable (20) at the receiver: it never arrives.
    if (engine.IsSendStopped()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  // Asked again because the loop also ends on a stop or a broken link.
  return file_->IsComplete(1) != 0;
}

int CVrtFileListSender::OnFileRequest(const void* header, int resumable) {
  IVrtFileListSink* sink = sink_.load();
  // Without a user sink, 0 is answered with 1 and 1 with 2.
  return sink != nullptr ? sink->OnFileRequest(header, resumable) : resumable + 1;
}

void CVrtFileListSender::OnFileBegin(const char* path, int sending) {
  if (IVrtFileListSink* sink = sink_.load()) sink->OnFileBegin(path, sending);
}

int CVrtFileListSender::OnFileAbort(int reason) {
  IVrtFileListSink* sink = sink_.load();
  return sink != nullptr ? sink->OnFileAbort(reason) : 0;
}

void CVrtFileListSender::OnFileEnd(const char* path, int sending) {
  if (IVrtFileListSink* sink = sink_.load()) sink->OnFileEnd(path, sending);
}

void CVrtFileListSender::OnFileResume(DWORD low, DWORD high, int sending) {
  if (IVrtFileListSink* sink = sink_.load()) sink->OnFileResume(low, high, sending);
}

void CVrtFileListSender::OnFileRecvProgress(DWORD bytes) {
  if (IVrtFileListSink* sink = sink_.load()) sink->OnFileRecvProgress(bytes);
}

void CVrtFileListSender::OnFileSendProgress(DWORD bytes) {
  if (IVrtFileListSink* sink = sink_.load()) sink->OnFileSendProgress(bytes);
}
