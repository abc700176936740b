// OfflineFileConnection: one file connection of the store (the transport's
// server build Quintaro, export 4), waiting for the one peer that presents
// its token. Its callbacks only record what happened and call the store's
// wake; it is destroyed on the store's worker, never inside a callback.
// Its paths are native; the transport is given them in the system's form
// and names the files it received in that form.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport/file_connection.h"

namespace msgserver {

class OfflineFileConnection : private IVrtFSink {
 public:
  explicit OfflineFileConnection(std::function<void()> wake);
  ~OfflineFileConnection();
  OfflineFileConnection(const OfflineFileConnection&) = delete;
  OfflineFileConnection& operator=(const OfflineFileConnection&) = delete;

  // Binds host:0 for the peer with token; the port, or 0.
  int Listen(const std::string& host, int token, const std::string& saveDir, int acceptFiles);
  bool Connected() { return vrt_ != nullptr && vrt_->IsConnected() != 0; }
  bool SendFile(const std::string& path);

  bool Broken() const { return broken_.load(); }
  int SentFiles() const { return sent_.load(); }
  // Paths of the files received so far, in order (each moved to a folder
  // of its own under the save folder: <save>/<index>/<name>; "" for one
  // that could not be kept).
  std::vector<std::string> Received() const;

 private:
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnLinkBroken() override;
  int OnFileRequest(const void* header, int resumable) override;
  int OnFileAbort(int reason) override;
  void OnFileEnd(const char* path, int sending) override;

  std::function<void()> wake_;
  IVrt* vrt_ = nullptr;
  IVrtSubFile* file_ = nullptr;
  std::string token_;
  std::string saveDir_;
  std::atomic<bool> peerIn_{false}, broken_{false};
  std::atomic<int> sent_{0}, offered_{0}, accept_{0};
  mutable std::mutex lock_;
  std::vector<std::string> received_;  // guarded by lock_
};

}  // namespace msgserver
