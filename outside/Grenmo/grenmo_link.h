// GrenmoLink: one file connection of the transport's client build (Marlisk,
// bound by ordinal: export 4 makes a file connection). It either waits for
// one peer (Listen) that must present the token as handshake data, or
// connects to one (Connect) presenting it. The transport's threads only
// record what happened (atomics) and wake the manager's worker, which reads
// them and drives the connection; the link is destroyed on the worker, never
// inside a transport callback. Its paths are native; the transport is given
// them in the system's form (GBK, '\') and names what it received so.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "transport/file_connection.h"

class GrenmoLink : private IVrtFSink {
 public:
  // wake: called on the transport's threads after every change.
  explicit GrenmoLink(std::function<void()> wake);
  ~GrenmoLink();
  GrenmoLink(const GrenmoLink&) = delete;
  GrenmoLink& operator=(const GrenmoLink&) = delete;

  // True when the transport library and a file connection are there.
  bool Valid() const { return vrt_ != nullptr; }

  // Binds host:0 and waits for the peer; the bound port, or 0.
  int Listen(const std::string& host, int token);
  // Starts an asynchronous connection to host:port (connect time-out in
  // seconds).
  bool Connect(const std::string& host, int port, int token, int connectSeconds);
  // The receiver's "no": connects to the waiting sender presenting the
  // token followed by kRefusal; the sender turns it away and so learns at
  // once that its file was refused (Declined). The link breaks when the
  // sender has turned it away.
  bool Decline(const std::string& host, int port, int token, int connectSeconds);
  bool Declining() const { return declining_; }
  static constexpr char kRefusal[] = ":refused";
  // Received files go to this folder.
  void SetSaveDir(const std::string& dir);

  bool Connected() { return vrt_ != nullptr && vrt_->IsConnected() != 0; }
  // Sends one file; false when the connection is down or the file is gone.
  bool SendFile(const std::string& path);
  // Stops the file on its way in the direction given and tells the peer
  // (the sender's stop, or the receiver's) while connected.
  void Stop(bool sending);

  // What happened (read by the worker).
  bool Broken() const { return broken_.load(); }
  bool Refused() const { return refused_.load(); }
  // The sender at the other end stopped the file on its way.
  bool PeerStopped() const { return peerStopped_.load(); }
  // A listening link: the receiver declined the file (see Decline).
  bool Declined() const { return declined_.load(); }
  int SentFiles() const { return sentFiles_.load(); }
  int ReceivedFiles() const { return receivedFiles_.load(); }
  int BegunFiles() const { return begun_.load(); }
  uint64_t Bytes() const { return bytes_.load(); }
  // The path of received file i (0 = first): the file moved into a folder
  // of its own beside where the transport put it ("<save>/.<i>/<name>");
  // "" when not there yet or when it could not be kept.
  std::string ReceivedPath(int index) const;
  // Received files beyond this count are refused.
  void SetReceiveLimit(int files) { limit_ = files; }

 private:
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  void OnLinkBroken() override;
  int OnFileRequest(const void* header, int resumable) override;
  void OnFileBegin(const char* path, int sending) override;
  int OnFileAbort(int reason) override;
  void OnFileEnd(const char* path, int sending) override;
  void OnFileRecvProgress(DWORD bytes) override;
  void OnFileSendProgress(DWORD bytes) override;

  std::function<void()> wake_;
  IVrt* vrt_ = nullptr;
  IVrtSubFile* file_ = nullptr;
  std::string token_;
  std::atomic<bool> peerIn_{false};  // a listening link took its peer
  std::atomic<bool> broken_{false}, refused_{false}, declined_{false}, peerStopped_{false};
  bool declining_ = false;  // made by Decline (set before the connection starts)
  std::atomic<int> sentFiles_{0}, receivedFiles_{0}, begun_{0}, offered_{0};
  std::atomic<int> limit_{1 << 30};
  std::atomic<uint64_t> bytes_{0};
  mutable std::mutex pathsLock_;
  std::vector<std::string> received_;  // guarded by pathsLock_
};
