// CFileVrt: a connection that carries files. It owns an inner endpoint
// (CVrt) and one file engine (CFileBase) and offers the user the endpoint's
// interface (IVrtFile: the 45 IVrt slots and a virtual destructor as slot 45)
// together with the file interface IVrtSubFile. Channel 0 is reserved for
// file data; the user's IVrtFSink is given through IVrtSubFile::SetSink.
#pragma once

#include <atomic>

#include "transport/endpoint/engine_calls.h"
#include "transport/endpoint/vrt.h"
#include "transport/file/file_base.h"

class IVrtFile : public IVrt {
 public:
  virtual ~IVrtFile() = default;  // 45
};

class CFileVrt : public CInnerVrtCalls<CFileVrt, IVrtFile>,
                 public IVrtSubFile,
                 public CEngineChannels<CFileVrt>,
                 private IFileBase,
                 private IVrtSink {
 public:
  // The factory behind export 4; null when memory runs out.
  static CFileVrt* Create();
  CFileVrt();
  ~CFileVrt() override;
  CFileVrt(const CFileVrt&) = delete;
  CFileVrt& operator=(const CFileVrt&) = delete;

  // ISubVrt
  const char* GetText() override { return text_; }
  void SetText(const char* text) override;
  // IVrt: the inner connection's (CInnerVrtCalls), except these. The first
  // three also serve IFileBase.
  int IsConnected() override { return vrt_.IsConnected(); }
  int IsSendBlocked() override { return vrt_.IsSendBlocked(); }
  CVrtInfo* GetInfo() override { return vrt_.Engine().GetInfo(); }
  // Closes the inner connection, then stops and resets the file engine.
  void Close() override;
  // The user's sink comes through IVrtSubFile::SetSink.
  void SetSink(IVrtSink*) override {}
  // Prepares the inner connection for files, then connects it.
  int Connect(const char* host, int port, int sync) override;
  // Close, then delete.
  void Destroy() override;

  // IVrtSubFile
  float GetProgress(int sending) override { return file_.GetProgress(sending); }
  // 0 when not connected; -1 when the file does not exist; else nonzero.
  int SendFile(const char* path) override;
  int IsComplete(int sending) override { return file_.IsComplete(sending); }
  void SetSaveDir(const char* dir) override { file_.SetSaveDir(dir); }
  void SetSaveFile(const char* path) override { file_.SetSaveFile(path); }
  void SetSink(IVrtFSink* sink) override;
  void StopFile(int sending) override { file_.StopFile(sending); }
  void AcceptFile(int resume) override { file_.AcceptFile(resume); }
  ULONGLONG GetSendSize() override { return file_.GetSendSize(); }
  ULONGLONG GetRecvSize() override { return file_.GetRecvSize(); }
  int SendFileW(const char16_t* path) override;
  void SetSaveFileW(const char16_t* path) override { file_.SetSaveFileW(path); }
  void SetBlockSize(int bytes) override { file_.SetBlockSize(bytes); }
  int GetBlockSize() override { return file_.GetBlockSize(); }

  // IVrtChannelMgr: the inner connection's (CEngineChannels), except that
  // channel 0 carries only file data.
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override {
    return vrt_.SendTransBuffOnChannel(ch, buffer);
  }
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override {
    return vrt_.SendMsgOnChannel(ch, data, len, tag);
  }

  // The inner connection and its engine (CInnerVrtCalls, CEngineChannels).
  CVrt& Inner() { return vrt_; }
  CVrtSocket& Engine() { return vrt_.Engine(); }
  // The engine of the file side (the directory transfer reads its flags).
  CFileBase& FileEngine() { return file_; }

 private:
  // IFileBase
  int SendFileData(const void* data, int len, int isCommand) override;
  int DrainData() override { return VrtFileDrainData(&vrt_.Engine()); }
  void WaitSendRoom(int ms) override { VrtFileWaitSendRoom(&vrt_.Engine(), ms); }
  // IVrtSink (the inner connection's sink)
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  void OnStreamData(const void* data, int len) override { file_.OnFileData(data, len); }
  void OnStreamDataAcked(const void* data, int len) override { file_.OnFileDataAcked(data, len); }
  void OnMsg(const void* data, int len) override;
  void OnMsgAcked(const void* data, int len) override;
  void OnLinkBroken() override;

  void Prepare() { VrtPrepareFileEngine(&vrt_.Engine()); }

  char text_[1024] = {};
  std::atomic<IVrtFSink*> userSink_{nullptr};
  CVrt vrt_;
  CFileBase file_;
};
