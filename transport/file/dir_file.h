// CVrtDirFile: copies a directory tree over one file connection (CFileVrt).
// The sender walks the tree (symbolic links are neither followed nor sent),
// announces the directory and its files, and after the receiver's answer
// sends the directories, then the files: small ones whole as one tagged
// message each on channel 2, files of at least one block through the file
// engine. The same object sends (SendDir) or receives what its peer
// announces. CSingleFileTrans holds the file connection and takes its
// callbacks.
//
// Directory messages (user messages of the connection, tag 16000); u32 in
// network order, u64 LSB first, texts NUL-terminated and zero-filled:
//   type  name          length  layout after the type word (0-3)
//   1     DirHeader     272     4-259 directory name; 260-267 u64 total
//                               size; 268-271 u32 file count
//   2     DirAnswer     8       4-7 decision: 1 all, 2 only missing, else no
//   3     DirFileEntry  264     4-7 index (the last entry -1); 8-263 path
//   4     DirWanted     8+4n    4-7 n; then n u32 indices
//   5     DirDone       8       4-7 = 1
//   6     BigFileOffer  264     4-7 zero; 8-263 path
//   7     BigFileReady  264     the offer sent back as type 7
//   8     DirEntry      264     4-7 zero; 8-263 path of a directory
//   9     SmallFileAck  264     4-7 0 written, 1 could not be written;
//                               8-263 path
//   10    DirExisting   12      4-11 u64 bytes the receiver already has
// Paths are relative to the sent directory, with '\'.
//
// Small file: a message (serialised ITransBuff) with tag 100 on channel 2;
// part 0 the relative path, then the file's bytes in parts of at most 65534.
//
// What a receiver takes: nothing before it answered 1 or 2 (through its
// sink; without a sink it refuses); afterwards only small files, big-file
// offers and directories whose paths were announced (DirFileEntry), reduced
// to safe relative paths inside its target directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transport/file/file_vrt.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/lock.h"
#include "transport/kit/thread.h"

namespace vrtdir {

enum : DWORD {
  kDirHeader = 1,
  kDirAnswer = 2,
  kDirFileEntry = 3,
  kDirWanted = 4,
  kDirDone = 5,
  kBigFileOffer = 6,
  kBigFileReady = 7,
  kDirEntry = 8,
  kSmallFileAck = 9,
  kDirExisting = 10,
};
constexpr int kTextField = 256;
constexpr int kHeaderSize = 272;
constexpr int kPathMsgSize = 264;
constexpr int kSmallFileTag = 100;

std::vector<unsigned char> EncodeHeader(std::string_view name, std::uint64_t total, DWORD count);
std::vector<unsigned char> EncodeAnswer(DWORD decision);
// Types 3, 6, 7, 8, 9: word = index, zero or status.
std::vector<unsigned char> EncodePathMsg(DWORD type, DWORD word, std::string_view path);
std::vector<unsigned char> EncodeWanted(const std::vector<DWORD>& indices);
std::vector<unsigned char> EncodeDone();
std::vector<unsigned char> EncodeExisting(std::uint64_t bytes);

struct Message {
  DWORD type = 0;
  DWORD word = 0;              // answer, index, status, count (4-7)
  std::string text;            // name or path
  std::uint64_t value = 0;     // total size, existing bytes
  DWORD count = 0;             // header's file count
  std::vector<DWORD> indices;  // DirWanted
};
// False for fewer than 4 bytes, a type outside 1-10, or a message shorter
// than its type's layout.
bool Decode(const void* data, int len, Message* out);

}  // namespace vrtdir

// The user's directory callbacks (slots in order).
class IVrtDirSink {
 public:
  virtual void OnDirBegin(const char* path, int sending) { (void)path, (void)sending; }  // 0
  virtual int OnDirRequest(const char* name, int unused) {                                // 1
    (void)name, (void)unused;
    return 1;
  }
  virtual void OnDirAbort(int reason) { (void)reason; }                                   // 2
  virtual void OnDirFileBegin(const char* path, int sending) { (void)path, (void)sending; }  // 3
  virtual void OnDirFileEnd(const char* path, int sending) { (void)path, (void)sending; }    // 4
  virtual void OnDirEnd(const char* path, int sending) { (void)path, (void)sending; }        // 5
  virtual int OnDirFilter(const char* path, int isDirectory) {                               // 6
    (void)path, (void)isDirectory;
    return 1;
  }

 protected:
  ~IVrtDirSink() = default;
};

class IVrtDirFile {
 public:
  virtual int Bind(const char* ip, int port) = 0;                                          // 0
  virtual int Connect(const char* host, int port) = 0;                                     // 1
  virtual int IsConnected() = 0;                                                           // 2
  virtual void Destroy() = 0;                                                              // 3
  virtual CFileVrt* GetFileConnection() = 0;                                               // 4
  virtual void GetSendProgress(ULONGLONG* had, ULONGLONG* sent, ULONGLONG* total) = 0;     // 5
  virtual void GetRecvProgress(ULONGLONG* present, ULONGLONG* received, ULONGLONG* total) = 0;  // 6
  virtual float GetProgress(int sending) = 0;                                              // 7
  virtual void SendDir(const char* path) = 0;                                              // 8
  virtual int SetSaveDir(const char* path) = 0;                                            // 9
  virtual int IsDone(int sending) = 0;                                                     // 10
  virtual void SetSink(IVrtDirSink* sink) = 0;                                             // 11
  virtual void StopFile(int sending) = 0;                                                  // 12
  virtual void AcceptFile(int resume) = 0;                                                 // 13
  virtual void SetFlatMode(int flat) = 0;                                                  // 14
  virtual ~IVrtDirFile() = default;                                                        // 15
};

class CVrtDirFile;

// The file connection and its callbacks.
class CSingleFileTrans : public IVrtFSink, public IVrtChannelSink {
 public:
  explicit CSingleFileTrans(CVrtDirFile* owner) : owner_(owner) {}
  ~CSingleFileTrans();
  // Creates a fresh file connection (destroying an old one) and binds it.
  int Bind(const char* ip, int port);
  CFileVrt* Connection() { return file_; }
  void DestroyConnection();
  void ClearReader();

  std::atomic<int> resumeAllowed{0};

 private:
  // IVrtFSink
  void OnMsg(const void* data, int len) override;
  int OnFileRequest(const void* header, int resumable) override;
  void OnFileBegin(const char* path, int sending) override;
  int OnFileAbort(int reason) override;
  void OnFileEnd(const char* path, int sending) override;
  void OnFileRecvProgress(DWORD bytes) override;
  void OnFileSendProgress(DWORD bytes) override;
  // IVrtChannelSink
  void OnChannelData(int ch, const void* data, int len) override;

  CFileVrt* file_ = nullptr;
  CVrtDirFile* owner_;
  std::mutex readerLock_;
  unsigned char frameHeader_[vrtmsg::kPrefixSize] = {};  // GUARDED_BY(readerLock_)
  int headerComplete_ = 0;                               // GUARDED_BY(readerLock_)
  CFifoArray received_;
};

class CVrtDirFile : public IVrtDirFile, public IThreadCall {
 public:
  // The factory behind export 13; null when memory runs out.
  static CVrtDirFile* Create();
  CVrtDirFile();
  ~CVrtDirFile() override;

  int Bind(const char* ip, int port) override;
  int Connect(const char* host, int port) override;
  int IsConnected() override;
  void Destroy() override;
  CFileVrt* GetFileConnection() override { return single_.Connection(); }
  void GetSendProgress(ULONGLONG* had, ULONGLONG* sent, ULONGLONG* total) override;
  void GetRecvProgress(ULONGLONG* present, ULONGLONG* received, ULONGLONG* total) override;
  float GetProgress(int sending) override;
  void SendDir(const char* path) override;
  int SetSaveDir(const char* path) override;
  int IsDone(int sending) override { return sending ? sendDone_.load() : recvDone_.load(); }
  void SetSink(IVrtDirSink* sink) override { sink_ = sink; }
  void StopFile(int sending) override;
  void AcceptFile(int resume) override;
  void SetFlatMode(int flat) override { flat_ = flat; }

  void ThreadEntry0() override;

 private:
  friend class CSingleFileTrans;

  // Event thread.
  void OnDirMessage(const void* data, int len);
  void OnSmallFile(ITransBuff* message);
  int OnBigFileRequest(int resumable);
  void OnBigFileAbort(int reason);
  void AddReceived(DWORD n) { bytesReceived_ += n; }
  void AddSent(DWORD n) { bytesSent_ += n; }
  void SignalSendEnded() { event_.Set(); }
  IVrtDirSink* Sink() { return sink_.load(); }

  void ResetReceiver();
  std::string TargetDir();
  // The target path of an announced relative path; false when the path is
  // not safe or was not announced and accepted.
  bool AcceptedTarget(const std::string& peerPath, std::string* target);
  void Walk(const std::string& dir, int depth);
  bool Send(const std::vector<unsigned char>& msg);
  bool SendSmall(const std::string& full, const std::string& rel, std::uint64_t size);
  // 1 when pred held; 0 on stop, peer-stopped or a lost connection.
  template <typename Pred>
  int WaitUntil(Pred pred);
  bool Running();

  std::atomic<IVrtDirSink*> sink_{nullptr};
  CSingleFileTrans single_{this};
  CEvent event_;
  CSafeLong unacked_;
  std::mutex lock_;
  std::string saveDir_;                 // GUARDED_BY(lock_)
  std::string sendPath_;                // GUARDED_BY(lock_)
  vrtdir::Message header_;              // GUARDED_BY(lock_)
  DWORD answer_[2] = {0, 0};            // GUARDED_BY(lock_)
  std::vector<DWORD> wanted_;           // GUARDED_BY(lock_)
  std::vector<std::string> dirs_;       // GUARDED_BY(lock_)
  std::vector<std::string> files_;      // GUARDED_BY(lock_)
  std::vector<std::uint64_t> sizes_;    // GUARDED_BY(lock_)
  std::vector<std::string> expected_;   // GUARDED_BY(lock_): safe relative paths ("" when unsafe)
  std::set<std::string> allowed_;       // GUARDED_BY(lock_)
  std::string pendingBig_;              // GUARDED_BY(lock_)
  CCustCallThread<CVrtDirFile> thread_;
  std::atomic<ULONGLONG> total_{0}, bytesSent_{0}, bytesReceived_{0}, peerHad_{0}, present_{0};
  std::atomic<int> stop_{0}, peerStopped_{0}, sendDone_{0}, recvDone_{0}, answered_{0},
      bigReady_{0}, flat_{0}, accepted_{0}, sendFailures_{0}, recvFailures_{0};
};
