// CFileBase: the file engine. One file at a time in each direction over one
// connection: the sender announces the file (command 50 with a header), the
// receiver takes it from the start (51), resumes a partial copy (52) or
// refuses it (54, or 20 when the target cannot be made), the bytes follow as
// the connection's channel-0 stream, and the receiver writes them into
// "<target><suffix>" (".TVRT") and renames that when everything is there,
// answering 55. Frames and records are in file_wire.h.
//
// Owner seam. An owner (the file connection over an endpoint, or a server's
// per-peer connection) holds one CFileBase and:
//   1. implements IFileBase (below) over its protocol engine -- with a
//      CVrtSocket, VrtFileSendData does slot 2 and VrtFileDrainData slot 4;
//   2. prepares its engine before it connects or sends a file
//      (VrtPrepareFileEngine: automatic window, 3 retries, channel-0 limit of
//      512 segments, file mode) -- an accepting engine takes the mode from
//      the peer's handshake;
//   3. hands its engine's file sink (CVrtSocket::SetFileSink) to the
//      CFileBase, or forwards the three IFileCallSink calls to it;
//   4. calls Stop() when the link breaks (before telling its user) and when
//      it closes, and never from inside a file callback of the send thread;
//   5. gives the user's IVrtFSink to SetSink (or its own sink that passes the
//      file events on).
// Commands and data arrive on the owner's event thread; the send thread of
// the engine reads and sends; user threads call the IVrtSubFile operations.
// A receiving engine without a sink refuses every offered file.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transport/engine/vrt_info.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/file/file_io.h"
#include "transport/file/file_wire.h"
#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/thread.h"
#include "transport/vrt_file_api.h"

class CVrtSocket;

// What the engine needs of its owner.
class IFileBase {
 public:
  virtual int IsConnected() = 0;                                            // 0
  virtual int IsSendBlocked() = 0;                                          // 1
  // A command goes out as a tag-16001 message, data as channel-0 stream
  // data; data is dropped while the engine's stop flag is set.
  virtual int SendFileData(const void* data, int len, int isCommand) = 0;  // 2
  virtual CVrtInfo* GetInfo() = 0;                                          // 3
  // Before a new file is announced: drops channel-0 data not yet sent and
  // returns 1 once nothing on channel 0 is unacknowledged, so that bytes of
  // an earlier, stopped file cannot land in the next one. Over a protocol
  // engine, VrtFileDrainData does it.
  virtual int DrainData() { return 1; }                                     // 4
  // Waits up to ms while the send queue is over its limit, for it to take
  // more; returns at once when it already does. Over a protocol engine,
  // VrtFileWaitSendRoom does it.
  virtual void WaitSendRoom(int ms) { (void)ms; }                           // 5

 protected:
  ~IFileBase() = default;
};

constexpr int kVrtFileBlockSize = 2097152;
constexpr int kVrtFileMinBlock = 1024;

class CFileBase : public IThreadCall, public IFileCallSink {
 public:
  CFileBase();
  virtual ~CFileBase();
  CFileBase(const CFileBase&) = delete;
  CFileBase& operator=(const CFileBase&) = delete;

  void SetOwner(IFileBase* owner) { owner_ = owner; }
  void SetSink(IVrtFSink* sink) { sink_ = sink; }
  IVrtFSink* GetSink() const { return sink_.load(); }

  // IVrtSubFile operations on this engine (the owner checks the link and
  // prepares its engine first).
  float GetProgress(int sending);
  // -1 when the file does not exist; else 1 (the send thread runs).
  int SendFile(const char* path);
  // 0 when the file cannot be opened for reading; else 1.
  int SendFileW(const char16_t* path);
  int IsComplete(int sending);
  void SetSaveDir(const char* dir);
  void SetSaveFile(const char* path);
  void SetSaveFileW(const char16_t* path);
  void StopFile(int sending);
  void AcceptFile(int resume);
  ULONGLONG GetSendSize() const { return sendSize_.load(); }
  ULONGLONG GetRecvSize() const { return recvSize_.load(); }
  void SetBlockSize(int bytes) { blockSize_ = bytes < kVrtFileMinBlock ? kVrtFileMinBlock : bytes; }
  int GetBlockSize() const { return blockSize_.load(); }
  // The stop flag of the sending side (the owner drops data while it is set).
  int IsSendStopped() const { return stop_.load(); }
  // The receiver took the file being sent (51 or 52 came).
  int IsAnswered() const { return answered_.load(); }

  // Stops both sides (53 when sending and connected), waits for the send
  // thread and resets.
  void Stop();
  void Reset();

  // IFileCallSink (the owner's receive path; the event thread).
  void OnFileCommand(const void* frame, int len) override;
  void OnFileData(const void* data, int len) override;
  void OnFileDataAcked(const void* data, int len) override;

  // The send thread.
  void ThreadEntry0() override;

 private:
  int SendCommand(DWORD command, const void* body, int len);
  void StartSendThread();
  void ResetSend();
  void ResetRecvLocked();
  void OnOffer(const unsigned char* header);
  void Decide(int decision, bool callbacks);
  bool FindResumePoint(std::uint64_t* written);
  void Flush();
  void WriteBlock();
  void CheckComplete();
  // Forgets the received bytes not written yet.
  void DropPending();
  std::string SourceName();

  std::atomic<IFileBase*> owner_{nullptr};
  std::atomic<IVrtFSink*> sink_{nullptr};

  // Receiving side. Recursive: the receive steps call one another under it
  // (Flush ends in CheckComplete), and a sink called under it may answer.
  std::recursive_mutex recvLock_;
  std::atomic<int> receivedComplete_{0};
  CVrtFile writeFile_;                 // GUARDED_BY(recvLock_)
  std::atomic<ULONGLONG> receivedBytes_{0}, recvSize_{0};
  int progressWritten_ = 0;            // GUARDED_BY(recvLock_)
  std::uint64_t writtenBytes_ = 0;     // GUARDED_BY(recvLock_)
  std::uint64_t resumeWritten_ = 0;    // GUARDED_BY(recvLock_): record found by the last offer
  int resumable_ = 0;                  // GUARDED_BY(recvLock_)
  std::string saveDir_ = ".";          // GUARDED_BY(recvLock_)
  std::string explicitTarget_;         // GUARDED_BY(recvLock_)
  std::string tempPath_;               // GUARDED_BY(recvLock_): target path + suffix while a file is pending
  // Received bytes not written yet, in order: at most a block and the
  // chunk that crossed it (the receive queue). GUARDED_BY(recvLock_)
  std::vector<char> recvPending_;
  size_t recvPendingBytes_ = 0;  // GUARDED_BY(recvLock_)
  std::atomic<int> recvStopped_{0}, receiving_{0};
  unsigned char header_[vrtfile::kHeaderSize] = {};  // GUARDED_BY(recvLock_)

  std::atomic<int> blockSize_{kVrtFileBlockSize};

  // Sending side.
  CVrtFile readFile_;  // the send thread's
  std::atomic<ULONGLONG> sendSize_{0}, ackedBytes_{0}, resumeOffset_{0};
  CCustCallThread<CFileBase> sendThread_;
  std::mutex sourceLock_;
  std::string sourcePath_;  // GUARDED_BY(sourceLock_)
  CVrtWchar wideSource_;    // GUARDED_BY(sourceLock_)
  std::atomic<int> wide_{0}, done_{0}, sendCompleted_{0}, stop_{0}, answered_{0}, sending_{0};
  std::vector<char> block_;  // the send thread's
  CEvent event_;
};

// IFileBase::SendFileData over a protocol engine.
int VrtFileSendData(CVrtSocket* engine, CFileBase* file, const void* data, int len, int isCommand);
// IFileBase::DrainData over a protocol engine.
int VrtFileDrainData(CVrtSocket* engine);
// IFileBase::WaitSendRoom over a protocol engine.
void VrtFileWaitSendRoom(CVrtSocket* engine, int ms);
// The preparation of an engine for file transfer.
void VrtPrepareFileEngine(CVrtSocket* engine);
