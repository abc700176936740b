// CVrtFileListSender: sends a list of files to one peer, one after another,
// over a file connection of its own. A run copies the queued paths and
// hands each in turn to the file engine, waiting until the receiver has
// confirmed it whole before starting the next; the end of every run is
// reported by OnListEnd. Nothing on the wire marks a list: the receiver sees
// one file after another.
//
// A queued path that no longer exists when its turn comes is skipped (the
// run then ends incomplete), and so is a file that the receiver refuses or
// cannot create: a run never waits on a file that cannot arrive.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "transport/file/file_vrt.h"
#include "transport/kit/thread.h"

// The user's callbacks: the 18 slots of IVrtFSink, then OnListEnd.
class IVrtFileListSink : public IVrtFSink {
 public:
  // incomplete: 1 when the run sent fewer files than the list now holds.
  virtual void OnListEnd(int incomplete) { (void)incomplete; }  // 18

 protected:
  ~IVrtFileListSink() = default;
};

class IVrtFileListSender {
 public:
  virtual int Bind(const char* ip, int port) = 0;        // 0
  virtual int Connect(const char* host, int port) = 0;   // 1
  virtual int IsConnected() = 0;                         // 2
  virtual void Destroy() = 0;                            // 3
  virtual CFileVrt* GetFileConnection() = 0;             // 4
  virtual void SetSink(IVrtFileListSink* sink) = 0;      // 5
  virtual int AddFile(const char* path) = 0;             // 6
  virtual int RemoveFile(const char* path) = 0;          // 7
  virtual void ClearFiles() = 0;                         // 8
  virtual void Start() = 0;                              // 9
  virtual void Stop() = 0;                               // 10
  virtual int IsListDone() = 0;                          // 11
  virtual ~IVrtFileListSender() = default;               // 12
};

class CVrtFileListSender : public IVrtFileListSender, public IThreadCall, private IVrtFSink {
 public:
  // The factory behind export 14; null when memory runs out.
  static CVrtFileListSender* Create();
  CVrtFileListSender();
  ~CVrtFileListSender() override;

  int Bind(const char* ip, int port) override;
  int Connect(const char* host, int port) override;
  int IsConnected() override;
  void Destroy() override;
  CFileVrt* GetFileConnection() override { return file_; }
  void SetSink(IVrtFileListSink* sink) override { sink_ = sink; }
  int AddFile(const char* path) override;
  int RemoveFile(const char* path) override;
  void ClearFiles() override;
  void Start() override;
  void Stop() override;
  int IsListDone() override { return listDone_.load(); }

  void ThreadEntry0() override;

 private:
  // IVrtFSink: file events go to the user's sink; connection events stop here.
  int OnFileRequest(const void* header, int resumable) override;
  void OnFileBegin(const char* path, int sending) override;
  int OnFileAbort(int reason) override;
  void OnFileEnd(const char* path, int sending) override;
  void OnFileResume(DWORD low, DWORD high, int sending) override;
  void OnFileRecvProgress(DWORD bytes) override;
  void OnFileSendProgress(DWORD bytes) override;

  bool SendOne(const std::string& path);
  int QueuedCount();

  CCustCallThread<CVrtFileListSender> thread_;
  CFileVrt* file_ = nullptr;
  std::atomic<IVrtFileListSink*> sink_{nullptr};
  std::atomic<int> stop_{0};
  std::mutex listLock_;
  std::vector<std::string> paths_;  // GUARDED_BY(listLock_)
  std::atomic<int> listDone_{0};
  std::atomic<int> running_{0};
};
