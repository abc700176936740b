#include "outside/Grenmo/grenmo_link.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/fs/fs.h"

GrenmoLink::GrenmoLink(std::function<void()> wake) : wake_(std::move(wake)) {
  if (!NewFileConnection("Marlisk", &vrt_, &file_)) {
    vrt_ = nullptr;
    file_ = nullptr;
    return;
  }
  file_->SetSink(this);
}

GrenmoLink::~GrenmoLink() {
  // Joins the connection's threads: no callback comes after this.
  if (vrt_ != nullptr) vrt_->Destroy();
}

int GrenmoLink::Listen(const std::string& host, int token) {
  if (vrt_ == nullptr) return 0;
  token_ = std::to_string(token);
  IVrt* vrt = vrt_;
  if (!vrt->Bind(host.c_str(), 0)) return 0;
  sockaddr_in local{};
  vrt->GetLocalAddr(&local);
  return ntohs(local.sin_port);
}

bool GrenmoLink::Connect(const std::string& host, int port, int token, int connectSeconds) {
  if (vrt_ == nullptr || port <= 0 || port > 65535) return false;
  IVrt* vrt = vrt_;
  token_ = std::to_string(token);
  if (!vrt->Bind(nullptr, 0)) return false;
  vrt->GetConnectData()->SetConnectData(token_.data(), static_cast<int>(token_.size()));
  vrt->SetTimeouts(connectSeconds < 1 ? 1 : connectSeconds, 30, 5.0f);
  return vrt->Connect(host.c_str(), port, 0) != 0;
}

bool GrenmoLink::Decline(const std::string& host, int port, int token, int connectSeconds) {
  if (vrt_ == nullptr || port <= 0 || port > 65535) return false;
  declining_ = true;
  IVrt* vrt = vrt_;
  const std::string refusal = std::to_string(token) + kRefusal;
  token_.clear();  // this link takes no peer
  if (!vrt->Bind(nullptr, 0)) return false;
  vrt->GetConnectData()->SetConnectData(refusal.data(), static_cast<int>(refusal.size()));
  vrt->SetTimeouts(connectSeconds < 1 ? 1 : connectSeconds, 30, 5.0f);
  return vrt->Connect(host.c_str(), port, 0) != 0;
}

void GrenmoLink::SetSaveDir(const std::string& dir) {
  if (file_ != nullptr) file_->SetSaveDir(platform::fs::FromNative(dir).c_str());
}

bool GrenmoLink::SendFile(const std::string& path) {
  if (file_ == nullptr) return false;
  return file_->SendFile(platform::fs::FromNative(path).c_str()) == 1;
}

void GrenmoLink::Stop(bool sending) {
  if (file_ != nullptr) file_->StopFile(sending ? 1 : 0);
}

std::string GrenmoLink::ReceivedPath(int index) const {
  std::lock_guard<std::mutex> hold(pathsLock_);
  return index >= 0 && static_cast<size_t>(index) < received_.size() ? received_[index] : std::string();
}

// ---- the transport's threads -------------------------------------------------

int GrenmoLink::OnConnectRequest(const sockaddr_in*, const void* data, int len) {
  // One peer, and only the one that knows the token: with the token alone
  // it takes the file; with the token and the refusal it declines it and
  // is turned away.
  const std::string refusal = token_ + kRefusal;
  if (!token_.empty() && !peerIn_.load() && data != nullptr && len == static_cast<int>(refusal.size()) &&
      std::memcmp(data, refusal.data(), refusal.size()) == 0) {
    declined_ = true;
    wake_();
    return 0;
  }
  const bool match = !token_.empty() && len == static_cast<int>(token_.size()) && data != nullptr &&
                     std::memcmp(data, token_.data(), token_.size()) == 0;
  if (!match || peerIn_.exchange(true)) return 0;
  wake_();
  return 1;
}

void GrenmoLink::OnConnectResult(const sockaddr_in*, int code, const void*, int) {
  if (code != 0) broken_ = true;
  wake_();
}

void GrenmoLink::OnLinkBroken() {
  broken_ = true;
  wake_();
}

int GrenmoLink::OnFileRequest(const void*, int) {
  // From the start; a file past the announced count is refused.
  if (offered_.fetch_add(1) >= limit_.load()) return 0;
  return 1;
}

void GrenmoLink::OnFileBegin(const char*, int) {
  ++begun_;
  wake_();
}

int GrenmoLink::OnFileAbort(int reason) {
  if (reason == 1) peerStopped_ = true;
  refused_ = true;
  wake_();
  return 0;
}

void GrenmoLink::OnFileEnd(const char* path, int sending) {
  if (sending) {
    ++sentFiles_;
  } else {
    // The next file may have the same name and would replace this one in
    // the save folder: it moves to a folder of its own at once.
    std::lock_guard<std::mutex> hold(pathsLock_);
    std::string kept;
    if (path != nullptr) {
      // A folder made new for it in the save folder: a name already taken
      // there (a link among them) is never used.
      const std::filesystem::path from(platform::fs::ToNative(path));
      const std::filesystem::path folder = from.parent_path() / ("." + std::to_string(received_.size()));
      std::error_code ec;
      if (::mkdir(folder.c_str(), 0700) == 0) {
        std::filesystem::rename(from, folder / from.filename(), ec);
        if (!ec) kept = (folder / from.filename()).string();
      }
    }
    received_.push_back(kept);
    ++receivedFiles_;
  }
  wake_();
}

void GrenmoLink::OnFileRecvProgress(DWORD bytes) { bytes_ += bytes; }
void GrenmoLink::OnFileSendProgress(DWORD bytes) { bytes_ += bytes; }
