// The file interfaces of a file connection, as programs that bind the
// library by ordinal see them: the user's file callbacks IVrtFSink (given
// through IVrtSubFile::SetSink) and the file interface IVrtSubFile. Their
// slot order is binding. A connection is made by NewFileConnection
// (file_connection.h).
#pragma once

#include "platform/types.h"
#include "transport/vrt_sinks.h"

// The user's file callbacks: the 11 connection slots, then slots 11-17.
class IVrtFSink : public IVrtSink {
 public:
  // 1 take from the start, 2 resume, anything else refuse.
  virtual int OnFileRequest(const void* header, int resumable) {  // 11
    (void)header;
    return resumable + 1;
  }
  virtual void OnFileBegin(const char* path, int sending) { (void)path, (void)sending; }  // 12
  // reason 1: the sender stopped; 0 otherwise.
  virtual int OnFileAbort(int reason) {  // 13
    (void)reason;
    return 0;
  }
  virtual void OnFileEnd(const char* path, int sending) { (void)path, (void)sending; }  // 14
  virtual void OnFileResume(DWORD low, DWORD high, int sending) {  // 15
    (void)low, (void)high, (void)sending;
  }
  virtual void OnFileRecvProgress(DWORD bytes) { (void)bytes; }  // 16
  virtual void OnFileSendProgress(DWORD bytes) { (void)bytes; }  // 17

 protected:
  ~IVrtFSink() = default;
};

// The file interface of a file connection (slots in order).
class IVrtSubFile {
 public:
  virtual float GetProgress(int sending) = 0;                // 0
  virtual int SendFile(const char* path) = 0;                // 1
  virtual int IsComplete(int sending) = 0;                   // 2
  virtual void SetSaveDir(const char* dir) = 0;              // 3
  virtual void SetSaveFile(const char* path) = 0;            // 4
  virtual void SetSink(IVrtFSink* sink) = 0;                 // 5
  virtual void StopFile(int sending) = 0;                    // 6
  virtual void AcceptFile(int resume) = 0;                   // 7
  virtual ULONGLONG GetSendSize() = 0;                       // 8
  virtual ULONGLONG GetRecvSize() = 0;                       // 9
  virtual int SendFileW(const char16_t* path) = 0;           // 10
  virtual void SetSaveFileW(const char16_t* path) = 0;       // 11
  virtual void SetBlockSize(int bytes) = 0;                  // 12
  virtual int GetBlockSize() = 0;                            // 13

 protected:
  ~IVrtSubFile() = default;
};
