// CVrt: one endpoint of a reliable connection over UDP. It owns its UDP
// layer, one protocol engine, a NAT traversal client and a relay client, and
// runs one event thread that hands everything the engine produces to the
// user's IVrtSink (and IVrtChannelSink), plus a connect thread while an
// asynchronous connect runs. Users see it only through IVrt (vrt_api.h).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <functional>

#include "platform/types.h"
#include "transport/endpoint/engine_calls.h"
#include "transport/engine/udp.h"
#include "transport/engine/vrt_info.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/engine/vrt_socket.h"
#include "transport/kit/event.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"
#include "transport/kit/thread.h"
#include "transport/nat/p2p_client.h"
#include "transport/relay/middle_client.h"
#include "transport/engine/trans_buff.h"
#include "transport/vrt_api.h"
#include "transport/vrt_settings.h"

class CVrt : public CEngineCalls<CVrt, IVrt>,
             public IThreadCall,
             public CEngineChannels<CVrt>,
             public IVrtConnectData,
             public CRef {
 public:
  CVrt();
  ~CVrt() override;
  CVrt(const CVrt&) = delete;
  CVrt& operator=(const CVrt&) = delete;

  // IDebug / ISubVrt
  const char* GetText() override { return text_; }
  void SetText(const char* text) override;
  // IVrt (what the engine answers as it stands is in CEngineCalls)
  int SendToPeer(const sockaddr_in* addr, const void* data, int len) override;
  int SendTo(const sockaddr_in* addr, const void* data, int len) override;
  int SendMsg(const void* data, int len) override;
  void Close() override;
  void SetSink(IVrtSink* sink) override;
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override;
  sockaddr_in* GetPeerAddr(sockaddr_in* out) override;
  IVrtConnectData* GetConnectData() override { return this; }
  void SetConnectionNumber(int n) override;
  int Reserved32() override { return 0; }
  int Bind(const char* ip, int port) override;
  int AddBind(const char* ip, int port) override;
  int Connect(const char* host, int port, int sync) override;
  int Attach(SOCKET s) override;
  SOCKET Detach() override;
  // Close, then the object deletes itself (whatever its reference count).
  // From a callback on the endpoint's own event or connect thread the
  // deletion waits until that callback has returned.
  void Destroy() override;
  void SetUnkownPackSink(IVrtUnkownPackSink* sink) override { udp_.SetUnkownPackSink(sink); }
  IVrtP2pClient* GetP2pClient() override { return &p2p_; }
  ITransFormClient* GetRelayClient() override { return &relay_; }
  LONGLONG SetUserData(LONGLONG value) override { return userData_ = value; }
  LONGLONG GetUserData() override { return userData_.load(); }
  void SetDirectReceive() override { directReceive_ = 1; }

  // IVrtChannelMgr (the rest is in CEngineChannels)
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendTransBuffOnChannel(int, ITransBuff*) override { return 0; }
  int SendMsgOnChannel(int, const void*, int, int) override { return 0; }

  // IVrtConnectData
  int SetConnectData(const void* data, int len) override;
  const void* GetConnectDataPtr() override { return connectData_.GetData(); }
  int GetConnectDataLen() override { return connectData_.GetSize(); }

  // IThreadCall: entry 0 the event loop, entry 1 the asynchronous connect.
  void ThreadEntry0() override;
  void ThreadEntry1() override;

  // For an owner that embeds this endpoint (the message connection): what a
  // Destroy called from the event or connect thread runs once the callback
  // has returned, in place of deleting this endpoint.
  void SetDeferredDelete(std::function<void()> deleter) { deferredDelete_ = std::move(deleter); }
  // True on the endpoint's event thread, or its connect thread.
  bool OnEventThread() const;
  bool OnConnectThread() const;
  CVrtSocket& Engine() { return engine_; }

 private:
  // What the engine asks of its owner.
  class OwnerHook : public IVrtSocketOwner {
   public:
    explicit OwnerHook(CVrt* vrt) : vrt_(vrt) {}
    IRef* GetOwnerRef() override { return nullptr; }
    void GetLocalAddr(sockaddr_in* out) override { vrt_->udp_.GetLocalAddr(out); }
    const void* GetConnectDataPtr() override { return vrt_->GetConnectDataPtr(); }
    int GetConnectDataLen() override { return vrt_->GetConnectDataLen(); }

   private:
    CVrt* vrt_;
  };

  struct ConnectRequest {
    CVrt* owner = nullptr;
    char host[50] = {0};
    WORD port = 0;
  };

  // After the UDP layer has its first socket: the engine sends through it and
  // the NAT traversal client knows the address it was bound to.
  void AdoptFirstSocket();
  void StartEventThread();
  // Asks a running connect to stop and waits for it (not from that thread).
  void StopConnectThread();
  void RunDeferredDelete();

  char text_[1024];
  IVrtSink* keptSink_ = nullptr;
  CUdp udp_;
  CVrtSocket engine_;
  CVrtP2pClient p2p_;
  CVrtMiddleClient relay_;
  CVrtBuffReciever receiver_;
  CSmartBuff connectData_;
  CEvent event_;
  ConnectRequest connectRequest_;
  std::atomic<LONGLONG> userData_{0};
  std::atomic<int> closed_{1};
  int directReceive_ = 0;
  OwnerHook ownerHook_{this};
  std::atomic<int> connectRunning_{0};
  CEvent connectDone_;
  std::atomic<int> connectAgain_{0};
  std::atomic<int> destroyOnEventThread_{0};
  std::atomic<int> destroyOnConnectThread_{0};
  std::function<void()> deferredDelete_;
  std::atomic<std::thread::id> eventThreadId_{};
  std::atomic<std::thread::id> connectThreadId_{};
  CCustCallThread<CVrt> eventThread_;
  CCustCallThread<CVrt> connectThread_;
};

// Export 2: a new endpoint; null when memory runs out.
IVrt* CreateVrt();
