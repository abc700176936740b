// Interfaces of the accepting server and of its connections, for users
// that bind the library's factories (exports 5 and 7). Users and other builds
// call them by slot position: the order of the virtual functions is binding.
#pragma once

#include <netinet/in.h>

#include "platform/types.h"
#include "transport/vrt_api.h"
#include "transport/vrt_sinks.h"

// Sets the binary contract between a host program and an accepting server. The host implements a
// sink, hands it to the server and is called back with the connection an event concerns; it
// answers or sends through that connection pointer. Sink methods have inline default bodies, so a
// sink overrides just the events it needs, while servers and connections are purely abstract. The
// message variants (names ending in Ex) are separate interfaces, not derived from the plain ones:
// GetServer, GetSocket and GetServerEx lead from one to another, and a cast between unrelated
// interface pointers would call through the wrong table.
class ITransFormClient;
class IVrtP2pClient;
class IMultSocket;
class IMultSocketEx;
class IMultSocketServer;
class IMultSocketServerEx;

// The server's callback object (16 slots). Every event names the
// connection first. Defaults do nothing unless shown.
class IMultSocketServerSink {
 public:
  // peer is an IPv4 socket address, whose port and address are in network byte order by
  // convention. Port 8000 is 0x1F40, and a little-endian machine reading sin_port without ntohs
  // sees 0x401F, which is 16415.
  virtual int OnConnectRequest(IMultSocket* s, const sockaddr_in* peer, const void* data, int len) {  // 0
    (void)s, (void)peer, (void)data, (void)len;
    // A sink without an override gives this same answer to every request, whatever the peer or the
    // data; choosing between peers needs an override.
    return 1;
  }
  virtual void OnConnectRefused(IMultSocket* s, const sockaddr_in* peer, const void* data, int len) {  // 1
    (void)s, (void)peer, (void)data, (void)len;
  }
  virtual void OnConnectResult(IMultSocket* s, int code, const void* data, int len) {  // 2
    (void)s, (void)code, (void)data, (void)len;
  }
  virtual void OnChannelData(IMultSocket* s, int ch, const void* data, int len) {  // 3
    (void)s, (void)ch, (void)data, (void)len;
  }
  virtual void OnStreamData(IMultSocket* s, const void* data, int len) { (void)s, (void)data, (void)len; }  // 4
  virtual void OnChannelDataAcked(IMultSocket* s, int ch, const void* data, int len) {  // 5
    (void)s, (void)ch, (void)data, (void)len;
  }
  virtual void OnStreamDataAcked(IMultSocket* s, const void* data, int len) {  // 6
    (void)s, (void)data, (void)len;
  }
  virtual void OnMsg(IMultSocket* s, const void* data, int len) { (void)s, (void)data, (void)len; }       // 7
  virtual void OnMsgAcked(IMultSocket* s, const void* data, int len) { (void)s, (void)data, (void)len; }  // 8
  virtual void OnLinkBroken(IMultSocket* s) { (void)s; }                                                 // 9
  // No connection is passed, so an override cannot reach per-connection state through its
  // arguments and has to use what the sink itself holds.
  virtual void OnThreadEnd() {}                                                                          // 10
  // header: the announced file's header record (file_wire.h). 1 takes the
  // file from the start, 2 resumes it, anything else refuses it; a sink
  // that does not answer refuses.
  virtual int OnFileRequest(IMultSocket* s, const void* header, int resumable) {  // 11
    (void)s, (void)header, (void)resumable;
    return 0;
  }
  virtual int OnFileAbort(IMultSocket* s, int reason) { (void)s, (void)reason; return 0; }  // 12
  virtual void OnFileEnd(IMultSocket* s, const char* path, int sending) {                // 13
    (void)s, (void)path, (void)sending;
  }
  // The 64-bit offset comes in two halves: widen offsetHigh to 64 bits, shift it left by 32 and
  // add offsetLow. An offset of 5 GiB (5368709120) is high 1 and low 1073741824; shifting before
  // widening would lose the high part.
  virtual void OnFileResume(IMultSocket* s, DWORD offsetLow, DWORD offsetHigh, int sending) {  // 14
    (void)s, (void)offsetLow, (void)offsetHigh, (void)sending;
  }
  // Being public and virtual, it lets a sink be deleted through this interface. It has to stay
  // last: some compilers give a virtual destructor two table entries, which would move each event
  // declared after it.
  virtual ~IMultSocketServerSink() = default;  // 15
};

// The message server's callback object: slots 0-12 as IMultSocketServerSink
// with the connection's IMultSocketEx part first, then eight message events.
class IMultSocketServerSinkEx {
 public:
  virtual int OnConnectRequest(IMultSocketEx* s, const sockaddr_in* peer, const void* data, int len) {  // 0
    (void)s, (void)peer, (void)data, (void)len;
    // Keep this default equal to the plain sink's, so that a host moving to the message server
    // gets the same answer without an override.
    return 1;
  }
  virtual void OnConnectRefused(IMultSocketEx* s, const sockaddr_in* peer, const void* data, int len) {  // 1
    (void)s, (void)peer, (void)data, (void)len;
  }
  virtual void OnConnectResult(IMultSocketEx* s, int code, const void* data, int len) {  // 2
    (void)s, (void)code, (void)data, (void)len;
  }
  virtual void OnChannelData(IMultSocketEx* s, int ch, const void* data, int len) {  // 3
    (void)s, (void)ch, (void)data, (void)len;
  }
  virtual void OnStreamData(IMultSocketEx* s, const void* data, int len) { (void)s, (void)data, (void)len; }  // 4
  virtual void OnChannelDataAcked(IMultSocketEx* s, int ch, const void* data, int len) {  // 5
    (void)s, (void)ch, (void)data, (void)len;
  }
  virtual void OnStreamDataAcked(IMultSocketEx* s, const void* data, int len) {  // 6
    (void)s, (void)data, (void)len;
  }
  virtual void OnMsg(IMultSocketEx* s, const void* data, int len) { (void)s, (void)data, (void)len; }       // 7
  virtual void OnMsgAcked(IMultSocketEx* s, const void* data, int len) { (void)s, (void)data, (void)len; }  // 8
  virtual void OnLinkBroken(IMultSocketEx* s) { (void)s; }                                                 // 9
  virtual void OnThreadEnd() {}                                                                            // 10
  virtual int OnFileRequest(IMultSocketEx* s, const void* header, int resumable) {  // 11
    (void)s, (void)header, (void)resumable;
    // By the answers listed for the plain sink's slot 11, 0 is neither 1 (from the start) nor 2
    // (resume), so a file is refused until an override answers otherwise.
    return 0;
  }
  virtual int OnFileAbort(IMultSocketEx* s, int reason) { (void)s, (void)reason; return 0; }  // 12
  // The two server sinks part here: slot 13 of the plain sink is OnFileEnd and 14 is OnFileResume,
  // with other arguments. A plain sink passed off as this type would therefore get a buffer
  // pointer where it expects a path.
  virtual void OnChannelTransBuff(IMultSocketEx* s, int ch, ITransBuff* b) { (void)s, (void)ch, (void)b; }  // 13
  virtual void OnChannelMsg(IMultSocketEx* s, int ch, const void* data, int len, int tag) {  // 14
    (void)s, (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnRecvTransBuff(IMultSocketEx* s, ITransBuff* b) { (void)s, (void)b; }  // 15
  virtual void OnRecvMsg(IMultSocketEx* s, const void* data, int len, int tag) {      // 16
    (void)s, (void)data, (void)len, (void)tag;
  }
  virtual void OnChannelTransBuffAcked(IMultSocketEx* s, int ch, ITransBuff* b) { (void)s, (void)ch, (void)b; }  // 17
  virtual void OnChannelMsgAcked(IMultSocketEx* s, int ch, const void* data, int len, int tag) {  // 18
    (void)s, (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnTransBuffAcked(IMultSocketEx* s, ITransBuff* b) { (void)s, (void)b; }  // 19
  virtual void OnMsgAckedEx(IMultSocketEx* s, const void* data, int len, int tag) {     // 20
    (void)s, (void)data, (void)len, (void)tag;
  }

 protected:
  // Protected and not virtual: deleting a sink through this pointer does not compile, the table
  // gets no destructor entry, and the object's lifetime stays with whoever created it.
  ~IMultSocketServerSinkEx() = default;
};

// A connection's own message sink (11 slots).
class IMultSocketSinkEx {
 public:
  // The first three events are numbered differently from the server sink, where OnLinkBroken is 9,
  // OnMsg 7 and OnMsgAcked 8. Copying that order here would swap the calls.
  virtual void OnLinkBroken(IMultSocketEx* s) { (void)s; }                                                 // 0
  virtual void OnMsg(IMultSocketEx* s, const void* data, int len) { (void)s, (void)data, (void)len; }       // 1
  virtual void OnMsgAcked(IMultSocketEx* s, const void* data, int len) { (void)s, (void)data, (void)len; }  // 2
  // From here on each slot is the server sink's slot less 10: OnRecvTransBuff is 15 there and 5
  // here, OnMsgAckedEx is 20 there and 10 here. An event added to one list needs its own place in
  // the other.
  virtual void OnChannelTransBuff(IMultSocketEx* s, int ch, ITransBuff* b) { (void)s, (void)ch, (void)b; }  // 3
  virtual void OnChannelMsg(IMultSocketEx* s, int ch, const void* data, int len, int tag) {  // 4
    (void)s, (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnRecvTransBuff(IMultSocketEx* s, ITransBuff* b) { (void)s, (void)b; }  // 5
  virtual void OnRecvMsg(IMultSocketEx* s, const void* data, int len, int tag) {      // 6
    (void)s, (void)data, (void)len, (void)tag;
  }
  virtual void OnChannelTransBuffAcked(IMultSocketEx* s, int ch, ITransBuff* b) { (void)s, (void)ch, (void)b; }  // 7
  virtual void OnChannelMsgAcked(IMultSocketEx* s, int ch, const void* data, int len, int tag) {  // 8
    (void)s, (void)ch, (void)data, (void)len, (void)tag;
  }
  virtual void OnTransBuffAcked(IMultSocketEx* s, ITransBuff* b) { (void)s, (void)b; }  // 9
  // The tagged form has a name of its own. As an overload of OnMsgAcked it could change the table,
  // since MSVC places overloaded virtual functions next to each other whatever their order of
  // declaration.
  virtual void OnMsgAckedEx(IMultSocketEx* s, const void* data, int len, int tag) {     // 10
    (void)s, (void)data, (void)len, (void)tag;
  }

 protected:
  ~IMultSocketSinkEx() = default;
};

// One connection of an accepting server (39 slots; slots as the endpoint's).
class IMultSocket : public IVrtConnection {
 public:
  // The numbering continues after the inherited slots 0 to 32. A virtual function added to
  // IVrtConnection would push all six functions below out of place for callers that are already
  // built.
  virtual IMultSocketServer* GetServer() = 0;                                    // 33
  // The value is 64 bits wide, so it can carry an integer key or a pointer cast to an integer, on
  // 32-bit and 64-bit builds alike.
  virtual void SetUserData(ULONGLONG value) = 0;                                 // 34
  virtual ULONGLONG GetUserData() = 0;                                           // 35
  virtual int Connect() = 0;                                                     // 36
  virtual LONG AddRef() = 0;                                                     // 37
  // The protected destructor rules out delete on a connection pointer, so a holder gives up its
  // reference here, once for each AddRef it made.
  virtual LONG Release() = 0;                                                    // 38

 protected:
  ~IMultSocket() = default;
};

// The message part of a CMultSocketEx (5 slots).
class IMultSocketEx {
 public:
  // This interface has no AddRef or Release of its own; code that keeps a connection beyond a
  // callback counts its reference on the pointer returned here.
  virtual IMultSocket* GetSocket() = 0;                                // 0
  virtual int SendTransBuff(ITransBuff* buffer) = 0;                   // 1
  virtual int SendMsgEx(const void* data, int len, int tag) = 0;      // 2
  virtual void SetSinkEx(IMultSocketSinkEx* sink) = 0;                 // 3
  virtual IMultSocketServerEx* GetServerEx() = 0;                      // 4

 protected:
  ~IMultSocketEx() = default;
};

// The accepting server (22 slots).
class IMultSocketServer {
 public:
  virtual int Bind(const char* ip, int port) = 0;                                       // 0
  virtual int AddBind(const char* ip, int port) = 0;                                    // 1
  virtual int Attach(SOCKET s) = 0;                                                     // 2
  virtual SOCKET Detach() = 0;                                                          // 3
  virtual void Close() = 0;                                                             // 4
  virtual void Destroy() = 0;                                                           // 5
  virtual void RemoveSocket(IMultSocket* s) = 0;                                        // 6
  virtual void SetSink(IMultSocketServerSink* sink) = 0;                                // 7
  // The third argument must stay although its name says it is unused: callers already built pass
  // three, and the signature is part of the contract as much as the slot is.
  virtual void SetTimeouts(int connect_s, int link_s, float unused) = 0;                // 8
  virtual sockaddr_in* GetLocalAddr(sockaddr_in* out) = 0;                              // 9
  virtual int GetMappedAddr(sockaddr_in* out) = 0;                                      // 10
  virtual IMultSocket* GetSocket(ULONGLONG key) = 0;                                    // 11
  virtual IMultSocket* Connect(const char* host, int port, ULONGLONG userData, const void* connectData,
                               int connectLen, const VrtOptions* opts, int start) = 0;  // 12
  virtual IMultSocket* ConnectByKey(ULONGLONG key, ULONGLONG userData, const void* connectData, int connectLen,
                                    const VrtOptions* opts, int start) = 0;             // 13
  virtual int GetConnectedCount() = 0;                                                  // 14
  virtual void SetUnkownPackSink(IVrtUnkownPackSink* sink) = 0;                         // 15
  virtual IVrtP2pClient* GetP2pClient() = 0;                                            // 16
  virtual ITransFormClient* GetRelayClient() = 0;                                       // 17
  virtual void SetDivCount(int n) = 0;                                                  // 18
  // The target is a plain address, not an IMultSocket, so the caller needs no connection object
  // for it.
  virtual void SendTo(int socketIndex, const sockaddr_in* addr, const void* data, int len) = 0;  // 19
  virtual void SetSendThreads(int n) = 0;                                               // 20
  // Last for the same reason as in the server sink: the entries a virtual destructor takes must
  // not shift slots 0 to 20.
  virtual ~IMultSocketServer() = default;                                               // 21
};

// The message server's own part (3 slots).
class IMultSocketServerEx {
 public:
  // Binding, timeouts and closing are not repeated in this interface; a holder of the message
  // server reaches them through the pointer returned here.
  virtual IMultSocketServer* GetServer() = 0;                     // 0
  virtual IMultSocketEx* GetSocketEx(ULONGLONG key) = 0;          // 1
  // Takes the message sink type, which is unrelated to the one the plain server's SetSink takes,
  // so the compiler rejects a sink handed to the wrong one.
  virtual void SetSinkEx(IMultSocketServerSinkEx* sink) = 0;      // 2

 protected:
  ~IMultSocketServerEx() = default;
};
