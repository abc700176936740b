/*
 * Wraps one transport connection that admits a single peer and moves files either way. Listen sets
 * the token, file limit and save folder, then binds; after that the sink callbacks update atomics
 * and a locked list, and each recorded change calls wake_ so the owner polls the getters again.
 */
#include "testing/messaging_server/offline_file_connection.h"

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>

#include "platform/fs/fs.h"

namespace msgserver {

OfflineFileConnection::OfflineFileConnection(std::function<void()> wake) : wake_(std::move(wake)) {
  if (!NewFileConnection("Quintaro", &vrt_, &file_)) {
    // With both pointers null, Listen returns 0 and SendFile false.
    vrt_ = nullptr;
    file_ = nullptr;
    return;
  }
  file_->SetSink(this);
}

OfflineFileConnection::~OfflineFileConnection() {
  if (vrt_ != nullptr) vrt_->Destroy();  // no callback after this
}

int OfflineFileConnection::Listen(const std::string& host, int token, const std::string& saveDir, int acceptFiles) {
  if (vrt_ == nullptr) return 0;
  // Set before Bind, since callbacks read these fields once a peer can reach the port.
  token_ = std::to_string(token);
  accept_ = acceptFiles;
  saveDir_ = saveDir;
  if (!saveDir.empty()) file_->SetSaveDir(platform::fs::FromNative(saveDir).c_str());
  if (!vrt_->Bind(host.c_str(), 0)) return 0;
  sockaddr_in local{};
  vrt_->GetLocalAddr(&local);
  return ntohs(local.sin_port);
}

bool OfflineFileConnection::SendFile(const std::string& path) {
  return file_ != nullptr && file_->SendFile(platform::fs::FromNative(path).c_str()) == 1;
}

std::vector<std::string> OfflineFileConnection::Received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

int OfflineFileConnection::OnConnectRequest(const sockaddr_in*, const void* data, int len) {
  const bool match = data != nullptr && len == static_cast<int>(token_.size()) &&
                     std::memcmp(data, token_.data(), token_.size()) == 0;
  // A wrong token short-circuits before the exchange, so it does not use up the one place.
  if (!match || peerIn_.exchange(true)) return 0;
  wake_();
  return 1;
}

void OfflineFileConnection::OnLinkBroken() {
  broken_ = true;
  wake_();
}

// Refused offers count too: with accept_ 2, offers see 0, 1, 2 and the third is refused.
int OfflineFileConnection::OnFileRequest(const void*, int) { return offered_.fetch_add(1) < accept_.load() ? 1 : 0; }

int OfflineFileConnection::OnFileAbort(int) {
  broken_ = true;
  wake_();
  return 0;
}

void OfflineFileConnection::OnFileEnd(const char* path, int sending) {
  if (sending) {
    ++sent_;
  } else if (path != nullptr) {
    // Each file moves to a folder of its own before the next can come, so
    // two files of one name both stay.
    std::lock_guard<std::mutex> hold(lock_);
    const std::filesystem::path from(platform::fs::ToNative(path));
    const std::filesystem::path folder = std::filesystem::path(saveDir_) / std::to_string(received_.size());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::rename(from, folder / from.filename(), ec);
    // A failed move still adds an entry, so the count and the next folder index advance.
    received_.push_back(ec ? std::string() : (folder / from.filename()).string());
  }
  wake_();
}

}  // namespace msgserver
