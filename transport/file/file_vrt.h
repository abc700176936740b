// CFileVrt: a connection that carries files. It owns an inner endpoint
// (CVrt) and one file engine (CFileBase) and offers the user the endpoint's
// interface (IVrtFile: the 45 IVrt slots and a virtual destructor as slot 45)
// together with the file interface IVrtSubFile. Channel 0 is reserved for
// file data; the user's IVrtFSink is given through IVrtSubFile::SetSink.
#pragma once

#include <atomic>

#include "transport/endpoint/vrt.h"
#include "transport/file/file_base.h"

class IVrtFile : public IVrt {
 public:
  virtual ~IVrtFile() = default;  // 45
};

class CFileVrt : public IVrtFile,
                 public IVrtSubFile,
                 public IVrtChannelMgr,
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
  // IVrt (and IFileBase for IsConnected, IsSendBlocked, GetInfo)
  int IsConnected() override { return vrt_.IsConnected(); }
  int IsSendBlocked() override { return vrt_.IsSendBlocked(); }
  int GetSendQueueBytes() override { return vrt_.GetSendQueueBytes(); }
  int SendToPeer(const sockaddr_in* addr, const void* data, int len) override {
    return vrt_.SendToPeer(addr, data, len);
  }
  int SendTo(const sockaddr_in* addr, const void* data, int len) override {
    return vrt_.SendTo(addr, data, len);
  }
  int Send(const void* data, int len) override { return vrt_.Send(data, len); }
  int SendBlock(const void* data, int len, unsigned timeout_ms) override {
    return vrt_.SendBlock(data, len, timeout_ms);
  }
  int SendMsg(const void* data, int len) override { return vrt_.SendMsg(data, len); }
  ULONGLONG GetPeerKey() override { return vrt_.GetPeerKey(); }
  int GetSendLimit() override { return vrt_.GetSendLimit(); }
  void SetSendLimit(int bytes) override { vrt_.SetSendLimit(bytes); }
  int ClearSendQueue() override { return vrt_.ClearSendQueue(); }
  void SetTimeouts(int connect_s, int link_s, float heartbeat_s) override {
    vrt_.SetTimeouts(connect_s, link_s, heartbeat_s);
  }
  // Closes the inner connection, then stops and resets the file engine.
  void Close() override;
  // The user's sink comes through IVrtSubFile::SetSink.
  void SetSink(IVrtSink*) override {}
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override { return vrt_.GetLocalAddr(out); }
  sockaddr_in* GetPeerAddr(sockaddr_in* out) override { return vrt_.GetPeerAddr(out); }
  sockaddr_in* GetMappedAddr(sockaddr_in* out) override { return vrt_.GetMappedAddr(out); }
  CVrtInfo* GetInfo() override { return vrt_.Engine().GetInfo(); }
  VrtOptions* GetOptions() override { return vrt_.GetOptions(); }
  IVrtConnectData* GetConnectData() override { return vrt_.GetConnectData(); }
  void SetRetryCount(int n) override { vrt_.SetRetryCount(n); }
  IPing* GetPing() override { return vrt_.GetPing(); }
  void SetConnectionNumber(int n) override { vrt_.SetConnectionNumber(n); }
  IVrtChannelMgr* GetChannelMgr() override { return this; }
  IWaitEvent* GetWaitEvent() override { return vrt_.GetWaitEvent(); }
  int Reserved32() override { return 0; }
  int Bind(const char* ip, int port) override { return vrt_.Bind(ip, port); }
  int AddBind(const char* ip, int port) override { return vrt_.AddBind(ip, port); }
  // Prepares the inner connection for files, then connects it.
  int Connect(const char* host, int port, int sync) override;
  int Attach(SOCKET s) override { return vrt_.Attach(s); }
  SOCKET Detach() override { return vrt_.Detach(); }
  // Close, then delete.
  void Destroy() override;
  void SetUnkownPackSink(IVrtUnkownPackSink* sink) override { vrt_.SetUnkownPackSink(sink); }
  IVrtP2pClient* GetP2pClient() override { return vrt_.GetP2pClient(); }
  ITransFormClient* GetRelayClient() override { return vrt_.GetRelayClient(); }
  LONGLONG SetUserData(LONGLONG value) override { return vrt_.SetUserData(value); }
  LONGLONG GetUserData() override { return vrt_.GetUserData(); }
  void SetDirectReceive() override { vrt_.SetDirectReceive(); }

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

  // IVrtChannelMgr: the inner connection's, except that channel 0 carries
  // only file data.
  int GetChannelCount() override { return vrt_.GetChannelCount(); }
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendBlockOnChannel(int ch, const void* data, int len, unsigned timeout_ms) override {
    return vrt_.SendBlockOnChannel(ch, data, len, timeout_ms);
  }
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override {
    return vrt_.SendTransBuffOnChannel(ch, buffer);
  }
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override {
    return vrt_.SendMsgOnChannel(ch, data, len, tag);
  }
  void SetChannelSink(IVrtChannelSink* sink) override { vrt_.SetChannelSink(sink); }
  int IsChannelSendBlocked(int ch) override { return vrt_.IsChannelSendBlocked(ch); }
  int SetChannelSendLimit(int ch, int bytes) override { return vrt_.SetChannelSendLimit(ch, bytes); }
  int GetChannelSendLimit(int ch) override { return vrt_.GetChannelSendLimit(ch); }
  void GetBuffWindow(int ch, int out[2]) override { vrt_.GetBuffWindow(ch, out); }
  void SetAllChannelsStopped(int flag) override { vrt_.SetAllChannelsStopped(flag); }
  void OpenChannel(int ch) override { vrt_.OpenChannel(ch); }
  void CloseChannel(int ch) override { vrt_.CloseChannel(ch); }
  void StartChannel(int ch) override { vrt_.StartChannel(ch); }
  void StopChannel(int ch) override { vrt_.StopChannel(ch); }
  void GetChannelState(int ch, int* localStop, int* peerStop) override {
    vrt_.GetChannelState(ch, localStop, peerStop);
  }

  // The engine of the file side (the directory transfer reads its flags).
  CFileBase& FileEngine() { return file_; }

 private:
  // IFileBase
  int SendFileData(const void* data, int len, int isCommand) override;
  int DrainData() override { return VrtFileDrainData(&vrt_.Engine()); }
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
