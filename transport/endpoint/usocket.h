// Socket-style functions over the transport: a small handle hides either a
// client (CVrtClient: its own connection endpoint, or a connection accepted
// by a server) or a server (CVrtServer: one accepting server that queues
// accepted connections for uaccept). Callbacks fill receive queues that the
// caller reads by polling or blocking.
//
// A bad handle is a null handle. Results: see each function; -1, -2 and the
// per-channel status read by ugetlasterro are the only error reports.
// Channel numbers run from 0 to 15; a function that indexes channels
// refuses any other number with -1 (0 where its bad-handle result is 0).
//
// The server object is reference counted: its handle and every client it
// accepted hold a reference, so closing either never frees the other's
// memory. Closing a server closes the clients still waiting for uaccept and
// detaches (marks broken) those already handed out.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transport/kit/event.h"
#include "transport/kit/fifo.h"
#include "transport/kit/lock_free_queue.h"
#include "transport/endpoint/mult_server.h"
#include "transport/vrt_api.h"

class CVrtServer;

// Receive status of a channel (ugetlasterro reads channel 0's).
enum UStatus : int {
  kUOk = 0,
  kUWaitTimedOut = 1,
  kUMoreData = 2,
  kUBroken = 3,
  kUMessageWaits = 4,
};

class CVrtClient : public IVrtSink, public IVrtChannelSink, public IVrtUnkownPackSink {
 public:
  static constexpr int kChannels = 16;

  CVrtClient();
  virtual ~CVrtClient();
  CVrtClient(const CVrtClient&) = delete;
  CVrtClient& operator=(const CVrtClient&) = delete;

  // Marks every channel broken (as a lost link does).
  virtual void MarkBroken();

  // A client with its own endpoint (export 2).
  bool CreateOwn();
  // A client over a connection that server accepted.
  void AttachAccepted(CVrtServer* server, IMultSocket* connection);
  // Closes what the client holds; the object stays usable as a shell.
  void CloseAll();

  // The connection: the own endpoint when set, else the accepted one.
  bool HasConnection() const { return own_ != nullptr || accepted_ != nullptr; }
  int IsConnected();
  IVrtChannelMgr* Channels();
  int SendMsg(const void* data, int len);
  int SendTo(const sockaddr_in* addr, const void* data, int len);
  void GetPeerAddr(sockaddr_in* out);
  void GetLocalAddr(sockaddr_in* out);
  VrtOptions* GetOptions();
  IVrtInfo* GetInfo();
  IWaitEvent* GetWaitEvent();
  void SetTimeouts(int connect_s, int link_s, float heartbeat_s);
  void SetSendLimit(int bytes);
  ULONGLONG PeerKey();
  IVrt* Own() { return own_; }
  IMultSocket* Accepted() { return accepted_; }

  // Receiving (Algorithms of the socket-style receive).
  int Recv(int ch, void* buf, int len);
  int BlockRecv(int ch, void* buf, int len);
  int RecvMsg(void* buf, int len);
  int Select(int ch, int timeout_ms);
  int SelectUnknown(int timeout_ms);
  int RecvUnknown(void* buf, int len);
  int RecvBufferSize(int ch) { return recvFifo_[ch].GetTotal(); }
  int TakeCloseState(int ch, int* closed);

  // IVrtSink
  void OnStreamData(const void* data, int len) override { OnChannelData(0, data, len); }
  void OnMsg(const void* data, int len) override;
  void OnLinkBroken() override { MarkBroken(); }
  // IVrtChannelSink
  void OnChannelData(int ch, const void* data, int len) override;
  void OnChannelState(int ch, int closed) override;
  void OnChannelStopped(int ch, int stopped) override;
  // IVrtUnkownPackSink
  void OnUnkownPack(const sockaddr_in* from, const void* data, int len) override;

  std::atomic<int> status[kChannels];
  std::atomic<int> stopped{1};
  std::atomic<int> ownsServer{0};
  std::atomic<int> controlMode{1};
  std::atomic<int> waitMs{10};
  std::atomic<int> blocking{0};
  int unkownLimit = 100;

 private:
  int CopyOut(int ch, void* buf, int len);

  CEvent msgEvent_, unkownEvent_;
  std::mutex unkownLock_;
  std::deque<std::pair<sockaddr_in, std::string>> unkownFifo_;  // GUARDED_BY(unkownLock_)
  std::mutex msgLock_;
  std::deque<std::string> msgFifo_;  // GUARDED_BY(msgLock_)
  CFifoArray recvFifo_[kChannels];
  CEvent recvEvent_[kChannels];
  ArrayLockFreeQueue<int, 100> stateQueue_[kChannels];
  CVrtServer* server_ = nullptr;
  IMultSocket* accepted_ = nullptr;
  IVrt* own_ = nullptr;
};

class CVrtServer : public IMultSocketServerSink, public IVrtUnkownPackSink {
 public:
  CVrtServer() = default;
  ~CVrtServer() override;
  CVrtServer(const CVrtServer&) = delete;
  CVrtServer& operator=(const CVrtServer&) = delete;

  void AddRef() { ++refs_; }
  // Deletes the object when the last reference goes.
  void Release();

  // Closes the current accepting server (below) and makes a new one bound
  // to ip and port; 1 on success.
  int Bind(const char* ip, int port);
  int Attach(SOCKET s);
  // Closing: clients waiting for uaccept are closed and deleted, handed-out
  // clients are marked broken and forgotten, the accepting server closes.
  void CloseServer();
  IMultSocketServer* Server() { return server_; }

  CVrtClient* Accept();
  int Select(int timeout_ms);
  int SelectUnknown(int timeout_ms);
  int RecvUnknown(void* buf, int len);
  // A handed-out client is closing.
  void Forget(CVrtClient* client);

  // IMultSocketServerSink
  int OnConnectRequest(IMultSocket*, const sockaddr_in*, const void*, int) override { return 1; }
  void OnConnectResult(IMultSocket* s, int code, const void* data, int len) override;
  void OnChannelData(IMultSocket* s, int ch, const void* data, int len) override;
  void OnStreamData(IMultSocket* s, const void* data, int len) override { OnChannelData(s, 0, data, len); }
  void OnMsg(IMultSocket* s, const void* data, int len) override;
  void OnLinkBroken(IMultSocket* s) override;
  int OnFileRequest(IMultSocket*, const void*, int) override { return 0; }
  int OnFileAbort(IMultSocket*, int) override { return 0; }
  // IVrtUnkownPackSink
  void OnUnkownPack(const sockaddr_in* from, const void* data, int len) override;

 private:
  // The client of a connection (handed out first, then waiting); under lock_.
  CVrtClient* FindClient(IMultSocket* s);
  void RetireServer();

  std::atomic<int> refs_{1};
  IMultSocketServer* server_ = nullptr;
  // Accepting servers replaced by a later bind; destroyed with this object,
  // since clients may still hold their connections.
  std::vector<IMultSocketServer*> retired_;
  // Recursive: a client looked up under it may call back into the server.
  std::recursive_mutex lock_;
  std::map<ULONGLONG, CVrtClient*> handedOut_;  // GUARDED_BY(lock_)
  std::deque<CVrtClient*> acceptList_;          // GUARDED_BY(lock_)
  CEvent acceptEvent_, unkownEvent_;
  std::mutex unkownLock_;
  std::deque<std::pair<sockaddr_in, std::string>> unkownFifo_;  // GUARDED_BY(unkownLock_)
  int unkownLimit_ = 100;
};

// The handle behind every function.
struct UHandle {
  int kind = 0;  // 0 client, 1 server
  CVrtClient* client = nullptr;
  CVrtServer* server = nullptr;
};

// usetoption record.
struct UOption {
  int type;
  float value1;
  float value2;
  float value3;
};

// Exported by name from the shared builds of the library.
#define USOCKET_API __attribute__((visibility("default")))

extern "C" {
USOCKET_API UHandle* usocket(int kind);
USOCKET_API int ubind(UHandle* h, const sockaddr_in* addr);
USOCKET_API void ulisten(UHandle* h);
USOCKET_API int uconnect(UHandle* h, const sockaddr_in* addr);
USOCKET_API UHandle* uaccept(UHandle* h);
USOCKET_API int uattach(UHandle* h, SOCKET s);
USOCKET_API void uclosesocket(UHandle* h);
USOCKET_API int usend(UHandle* h, const void* data, int len);
USOCKET_API int usendex(UHandle* h, int ch, const void* data, int len);
USOCKET_API int usendmsg(UHandle* h, const void* data, int len);
USOCKET_API int ublocksend(UHandle* h, const void* data, int len);
USOCKET_API int ublocksendex(UHandle* h, int ch, const void* data, int len);
USOCKET_API int ucansend(UHandle* h);
USOCKET_API int ucansendex(UHandle* h, int ch);
USOCKET_API int urecv(UHandle* h, void* buf, int len);
USOCKET_API int urecvex(UHandle* h, int ch, void* buf, int len);
USOCKET_API int ublockrecv(UHandle* h, void* buf, int len);
USOCKET_API int ublockrecvex(UHandle* h, int ch, void* buf, int len);
USOCKET_API int urecvmsg(UHandle* h, void* buf, int len);
USOCKET_API int uselect(UHandle* h, int timeout_ms);
USOCKET_API int uselectex(UHandle* h, int ch, int timeout_ms);
USOCKET_API int uselectunkown(UHandle* h, int timeout_ms);
USOCKET_API int urecvunkowndata(UHandle* h, void* buf, int len);
USOCKET_API int udsend(UHandle* h, const sockaddr_in* addr, const void* data, int len);
USOCKET_API int uisconnect(UHandle* h);
USOCKET_API int ugetpeeraddr(UHandle* h, sockaddr_in* out);
USOCKET_API int ugethostname(UHandle* h, sockaddr_in* out);
USOCKET_API void* ugetvrtinfo(UHandle* h, int which);
USOCKET_API int usetoption(UHandle* h, const UOption* opt);
USOCKET_API int uiocontrol(UHandle* h, int value);
USOCKET_API int ugetlasterro(UHandle* h);
USOCKET_API int ugetcurrentbuffwindow(UHandle* h, int ch, int out[2]);
USOCKET_API int uclientconserver(UHandle* h);
USOCKET_API int ugetchannelstateex(UHandle* h, int ch, int* localStop, int* peerStop);
USOCKET_API int ugetnewclosestateex(UHandle* h, int ch, int* closed);
USOCKET_API void usetchannelcontrolmodeex(UHandle* h, int value);
USOCKET_API void uopenchannelex(UHandle* h, int ch);
USOCKET_API void uclosechannelex(UHandle* h, int ch);
USOCKET_API void ustartchannelex(UHandle* h, int ch);
USOCKET_API void ustopchannelex(UHandle* h, int ch);
USOCKET_API int ugetrecvbuffersize(UHandle* h);
USOCKET_API int ugetrecvbuffersizeex(UHandle* h, int ch);
USOCKET_API int uwait(UHandle* h, int ms);
USOCKET_API int utype(UHandle* h);
}
