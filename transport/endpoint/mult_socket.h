// The server-side connections of the accepting server.
//
// CMultSocket is one peer of an accepting server (mult_server.h): a protocol
// engine that shares the server's UDP port, offered through IMultSocket
// (which mirrors the endpoint's interface slot for slot) and turning every
// engine event into a call on the server's sink with itself first.
// CMultSocketEx also puts the messages of its channels back together, the
// way the message connection does, and may have a sink of its own.
// Both are pooled: the server's routers take them from a pool and return
// them when the connection ends; a connection is reset completely before it
// serves the next peer.
//
// The interfaces are in mult_socket_api.h.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <mutex>

#include "transport/endpoint/engine_calls.h"
#include "transport/engine/msg_assembler.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/engine/vrt_socket.h"
#include "transport/file/file_base.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/mult_socket_api.h"
#include "transport/engine/trans_buff.h"
#include "transport/vrt_api.h"
#include "transport/vrt_settings.h"

class CDivMap;
class CMultSocketServer;

// ---------------------------------------------------------------------------
class CMultSocket : public CEngineCalls<CMultSocket, IMultSocket>,
                    public IVrtSubFile,
                    public CEngineChannels<CMultSocket>,
                    public IVrtConnectData,
                    public IVrtSink,
                    public IVrtChannelSink,
                    public IFileCallSink,
                    public COwnerClose {
 public:
  explicit CMultSocket(CMultSocketServer* server);
  virtual ~CMultSocket();
  CMultSocket(const CMultSocket&) = delete;
  CMultSocket& operator=(const CMultSocket&) = delete;

  // IMultSocket (what the engine answers as it stands is in CEngineCalls)
  const char* GetText() override;
  void SetText(const char* text) override;
  int SendToPeer(const sockaddr_in* addr, const void* data, int len) override;
  int SendTo(const sockaddr_in* addr, const void* data, int len) override;
  int SendMsg(const void* data, int len) override;
  void Close() override;
  void SetSink(IVrtSink* sink) override;
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override;
  sockaddr_in* GetPeerAddr(sockaddr_in* out) override;
  IVrtConnectData* GetConnectData() override { return this; }
  void SetConnectionNumber(int n) override;
  int Reserved32() override { return 1; }
  IMultSocketServer* GetServer() override;
  void SetUserData(ULONGLONG value) override { userData_ = value; }
  ULONGLONG GetUserData() override { return userData_.load(); }
  int Connect() override;
  LONG AddRef() override { return ref_.AddRef(); }
  LONG Release() override;

  // IVrtConnectData
  int SetConnectData(const void* data, int len) override;
  const void* GetConnectDataPtr() override;
  int GetConnectDataLen() override;
  // IVrtChannelMgr (the rest is in CEngineChannels)
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override;
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override;

  // Driven by the router's work thread.
  // Repeats a pending handshake; 1 when the engine gave up on the connect.
  int ConnectTick();
  // The engine's timer step and the idle count; returns IsConnected. While
  // datagrams of its peer wait for the work thread, the engine counts its
  // peer as heard.
  int TimerTick();
  // Sends what the channels queued; 1 when something was sent.
  int ProcessSend();

  // Used by the server and its routers.
  CVrtSocket& Engine() { return engine_; }
  CVrtBuffReciever& Events() { return events_; }
  IRef* Ref() { return &ref_; }
  static CMultSocket* FromRef(IRef* ref) { return static_cast<Handle*>(ref)->owner; }
  int IdleTicks() const { return idleTicks_.load(); }
  void SetTarget(const sockaddr_in& target);
  // Router bookkeeping: which router's map holds the connection, and whether
  // it is listed for sending or for event delivery.
  std::atomic<CDivMap*> router{nullptr};
  // Its place among the router's unproven connections: the serial, and the
  // list (0 proven or the user's, 1 half-open, 2 quiet); written under the
  // router's map lock.
  std::atomic<ULONGLONG> unprovenSerial{0};
  std::atomic<int> unprovenState{0};
  // Datagrams of its peer that came in and wait for the work thread, raised
  // under the router's map lock (CAddressMap::FindOrCreate); those of them
  // that take it, unproven, a step further; and whether the work thread has
  // handled one yet.
  std::atomic<int> peerWaiting{0};
  std::atomic<int> forwardWaiting{0};
  std::atomic<bool> peerHandled{false};
  std::atomic<int> sendListed{0};
  std::atomic<int> eventListed{0};

  // The IMultSocketEx part of a message connection, or none.
  virtual IMultSocketEx* AsEx() { return nullptr; }
  // Everything the previous peer left behind is forgotten here.
  virtual void ResetForReuse();

  // IVrtSink (engine events)
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  void OnStreamData(const void* data, int len) override;
  void OnStreamDataAcked(const void* data, int len) override;
  void OnMsg(const void* data, int len) override;
  void OnMsgAcked(const void* data, int len) override;
  void OnLinkBroken() override;
  // IVrtChannelSink
  void OnChannelData(int ch, const void* data, int len) override;
  void OnChannelDataAcked(int ch, const void* data, int len) override;
  // IFileCallSink: the engine's file data and commands go to the file engine.
  void OnFileData(const void* data, int len) override { file_.OnFileData(data, len); }
  void OnFileDataAcked(const void* data, int len) override { file_.OnFileDataAcked(data, len); }
  void OnFileCommand(const void* body, int len) override { file_.OnFileCommand(body, len); }

  // IVrtSubFile: the file engine of this connection. Its events go to the
  // server's sink; SetSink is not supported.
  float GetProgress(int sending) override { return file_.GetProgress(sending); }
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
  IVrtSubFile* GetSubFile() { return this; }

 protected:
  IMultSocketServerSink* ServerSink();
  IMultSocketServerSinkEx* ServerSinkEx();
  void CountConnected(int code);
 public:
  // The server's connected count falls once for every connection that
  // raised it: when its link breaks, or when the server removes it while it
  // is still connected (a close of our own raises no broken-link event).
  void CountBroken();

 protected:

  // File events for the server's sink (the Ex connection sends them to the
  // message server's sink).
  virtual int FileRequest(const void* header, int resumable);
  virtual int FileAbort(int reason);
  virtual void FileEnd(const char* path, int sending);
  virtual void FileResume(DWORD low, DWORD high, int sending);

  CMultSocketServer* server_;
  CVrtSocket engine_;
  CFileBase file_;  // after the engine: it is stopped before the engine goes

 private:
  // The pooled, reference-counted face of the connection.
  struct Handle : CRef {
    CMultSocket* owner = nullptr;
    void Reset() override {
      owner->ResetForReuse();
      CRef::Reset();
    }
    void Destroy() override { delete owner; }
  };
  // What the engine asks of its owner.
  struct Owner : IVrtSocketOwner {
    CMultSocket* self = nullptr;
    IRef* GetOwnerRef() override { return nullptr; }
    void GetLocalAddr(sockaddr_in* out) override { self->GetLocalAddr(out); }
    const void* GetConnectDataPtr() override { return self->GetConnectDataPtr(); }
    int GetConnectDataLen() override { return self->GetConnectDataLen(); }
  };
  // The server's UDP layer as this connection's engine sees it: "something
  // to send" lists the connection with its router.
  struct Udp : IRowUdp {
    CMultSocket* self = nullptr;
    int Send(CSubUdp* s, CVrtBuff* b) override;
    int SendRaw(CSubUdp* s, const sockaddr_in* to, const void* data, int len) override;
    void Wake() override;
    void SetQueued(int) override {}
    void SetSendThreads(int n) override;
    int GetSendThreads() override;
    int GetSendRate() override;
    int Attach(SOCKET) override { return 0; }
    int Bind(const char*, int) override { return 0; }
    void Stop() override {}
    void Tick() override {}
  };

  // The file engine's owner: this connection's protocol engine.
  struct FileOwner : IFileBase {
    CMultSocket* self = nullptr;
    int IsConnected() override { return self->engine_.IsConnected(); }
    int IsSendBlocked() override { return self->engine_.IsSendBlocked(); }
    int SendFileData(const void* data, int len, int isCommand) override {
      return VrtFileSendData(&self->engine_, &self->file_, data, len, isCommand);
    }
    CVrtInfo* GetInfo() override { return self->engine_.GetInfo(); }
    // Drops a stopped file's unsent bytes so they never land in the next one.
    int DrainData() override { return VrtFileDrainData(&self->engine_); }
    void WaitSendRoom(int ms) override { VrtFileWaitSendRoom(&self->engine_, ms); }
  };
  // The file engine's sink: file events become server sink calls.
  struct FileSink : IVrtFSink {
    CMultSocket* self = nullptr;
    int OnFileRequest(const void* header, int resumable) override { return self->FileRequest(header, resumable); }
    int OnFileAbort(int reason) override { return self->FileAbort(reason); }
    void OnFileEnd(const char* path, int sending) override { self->FileEnd(path, sending); }
    void OnFileResume(DWORD low, DWORD high, int sending) override { self->FileResume(low, high, sending); }
  };

  Handle ref_;
  Owner owner_;
  FileOwner fileOwner_;
  FileSink fileSink_;
  Udp udp_;
  CVrtBuffReciever events_;
  // The free text (at most 1023 characters); held only once set.
  std::mutex textLock_;
  std::unique_ptr<char[]> text_;  // GUARDED_BY(textLock_)
  std::mutex dataLock_;
  CSmartBuff connectData_;  // GUARDED_BY(dataLock_)
  std::atomic<int> idleTicks_{0};
  std::atomic<int> connectPending_{0};
  std::atomic<int> counted_{0};  // raised the server's connected count
  std::atomic<ULONGLONG> userData_{0};
  std::mutex targetLock_;
  sockaddr_in target_{};  // GUARDED_BY(targetLock_)
};

// A server-side connection that delivers whole messages.
class CMultSocketEx : public CMultSocket, public IMultSocketEx {
 public:
  explicit CMultSocketEx(CMultSocketServer* server);

  // IMultSocketEx
  IMultSocket* GetSocket() override { return this; }
  int SendTransBuff(ITransBuff* buffer) override { return SendTransBuffOnChannel(0, buffer); }
  int SendMsgEx(const void* data, int len, int tag) override { return SendMsgOnChannel(0, data, len, tag); }
  void SetSinkEx(IMultSocketSinkEx* sink) override { ownSink_ = sink; }
  IMultSocketServerEx* GetServerEx() override;

  int Send(const void* data, int len) override;
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override;
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override;

  IMultSocketEx* AsEx() override { return this; }
  void ResetForReuse() override;

  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  void OnStreamData(const void* data, int len) override { Reassemble(0, data, len, true); }
  void OnStreamDataAcked(const void* data, int len) override { Reassemble(0, data, len, false); }
  void OnMsg(const void* data, int len) override;
  void OnMsgAcked(const void* data, int len) override;
  void OnLinkBroken() override;
  void OnChannelData(int ch, const void* data, int len) override { Reassemble(ch, data, len, true); }
  void OnChannelDataAcked(int ch, const void* data, int len) override { Reassemble(ch, data, len, false); }

 protected:
  int FileRequest(const void* header, int resumable) override;
  int FileAbort(int reason) override;
  void FileEnd(const char*, int) override {}
  void FileResume(DWORD, DWORD, int) override {}

 private:
  // Delivers one channel's complete messages in one direction.
  class Delivery : public CMsgAssembler::ITarget {
   public:
    Delivery(CMultSocketEx* self, int ch, bool received) : self_(self), ch_(ch), received_(received) {}
    void OnAssembledTransBuff(ITransBuff* buffer) override;
    void OnAssembledMsg(const void* data, int len, int tag) override;

   private:
    CMultSocketEx* self_;
    int ch_;
    bool received_;
  };

  void Reassemble(int ch, const void* data, int len, bool received);
  void ClearAssemblers();
  // Channel-sink rule: channels other than 0, or every channel when the
  // options route all of them to the channel sink.
  bool ToChannelSink(int ch);

  std::atomic<IMultSocketSinkEx*> ownSink_{nullptr};
  // The peer's stream could not be read on (see Reassemble); event thread.
  std::atomic<bool> unreadable_{false};
  // Made by a channel's first message bytes: most connections use one.
  std::unique_ptr<CMsgAssembler> recvAsm_[16];
  std::unique_ptr<CMsgAssembler> ackAsm_[16];
  std::atomic<int> ackWanted_[16];
};
