// CVrtEx: the message connection that the client and the updater use (its
// interfaces IVrtEx and IVrtSinkEx, and how a user drives it, are in
// vrt_api.h). It wraps one CVrt and turns the byte streams of its channels
// back into whole messages: a serialised ITransBuff sent by the peer arrives
// as one ITransBuff, a tagged message as (data, length, tag).
#pragma once

#include "transport/endpoint/vrt.h"
#include "transport/engine/msg_assembler.h"
#include "transport/vrt_api.h"

// Sits between one inner endpoint and the user: most calls are forwarded to inner_, while its
// events come back here because this object is its sink. Channel 0 bytes arrive through the stream
// callbacks and join the other channels in OnChannelData or OnChannelDataAcked. From there each
// channel has its own assembler per direction, and a Route tells the assembled message which
// channel and direction it belongs to. The user's sinks are held here and not given to inner_, so
// they can be handed whole messages instead of stream pieces.
class CVrtEx final : public IVrtEx, public IVrtChannelMgr, public IVrtSink, public IVrtChannelSink {
 public:
  CVrtEx();
  ~CVrtEx() override;
  // A copy is ruled out because inner_ reports to this very object: events of a copied endpoint
  // would still go to the original.
  CVrtEx(const CVrtEx&) = delete;
  CVrtEx& operator=(const CVrtEx&) = delete;

  // ISubVrt: the message connection's own text.
  const char* GetText() override { return text_; }
  // GetText returns text_ itself, not a copy, so a pointer obtained earlier shows the new text
  // after this call. The array holds 1024 bytes, terminator included.
  void SetText(const char* text) override;
  // IVrt, forwarded to the inner endpoint except where noted.
  int IsConnected() override { return inner_.IsConnected(); }
  int IsSendBlocked() override { return inner_.IsSendBlocked(); }
  int GetSendQueueBytes() override { return inner_.GetSendQueueBytes(); }
  int SendToPeer(const sockaddr_in* a, const void* d, int n) override { return inner_.SendToPeer(a, d, n); }
  int SendTo(const sockaddr_in* a, const void* d, int n) override { return inner_.SendTo(a, d, n); }
  // Returns 0 without touching inner_. Unframed bytes on channel 0 would land in the stream that
  // the peer's assembler cuts into messages.
  int Send(const void*, int) override { return 0; }  // not offered: messages only
  int SendBlock(const void* d, int n, unsigned t) override { return inner_.SendBlock(d, n, t); }
  int SendMsg(const void* d, int n) override { return inner_.SendMsg(d, n); }
  ULONGLONG GetPeerKey() override { return inner_.GetPeerKey(); }
  int GetSendLimit() override { return inner_.GetSendLimit(); }
  void SetSendLimit(int bytes) override { inner_.SetSendLimit(bytes); }
  int ClearSendQueue() override { return inner_.ClearSendQueue(); }
  void SetTimeouts(int c, int l, float h) override { inner_.SetTimeouts(c, l, h); }
  void Close() override;
  // The call is dropped silently. Storing another sink would take the events away from the
  // assemblers; users register through SetSinkEx.
  void SetSink(IVrtSink*) override {}  // the inner endpoint's sink is this object
  sockaddr_in* GetLocalAddr(sockaddr_in* out) override { return inner_.GetLocalAddr(out); }
  sockaddr_in* GetPeerAddr(sockaddr_in* out) override { return inner_.GetPeerAddr(out); }
  sockaddr_in* GetMappedAddr(sockaddr_in* out) override { return inner_.GetMappedAddr(out); }
  IVrtInfo* GetInfo() override { return inner_.GetInfo(); }
  // Hands out the inner endpoint's live record, which its worker may be reading at that moment;
  // write fields with VrtOptionSet.
  VrtOptions* GetOptions() override { return inner_.GetOptions(); }
  IVrtConnectData* GetConnectData() override { return inner_.GetConnectData(); }
  void SetRetryCount(int n) override { inner_.SetRetryCount(n); }
  IPing* GetPing() override { return inner_.GetPing(); }
  void SetConnectionNumber(int n) override { inner_.SetConnectionNumber(n); }
  // Returns this object and not the inner manager, so that channel sends and SetChannelSink reach
  // the overrides below and messages keep their framing.
  IVrtChannelMgr* GetChannelMgr() override { return this; }
  IWaitEvent* GetWaitEvent() override { return inner_.GetWaitEvent(); }
  int Reserved32() override { return 0; }
  int Bind(const char* ip, int port) override { return inner_.Bind(ip, port); }
  int AddBind(const char* ip, int port) override { return inner_.AddBind(ip, port); }
  int Connect(const char* host, int port, int sync) override { return inner_.Connect(host, port, sync); }
  int Attach(SOCKET s) override { return inner_.Attach(s); }
  SOCKET Detach() override { return inner_.Detach(); }
  void Destroy() override;
  void SetUnkownPackSink(IVrtUnkownPackSink* s) override { inner_.SetUnkownPackSink(s); }
  IVrtP2pClient* GetP2pClient() override { return inner_.GetP2pClient(); }
  ITransFormClient* GetRelayClient() override { return inner_.GetRelayClient(); }
  LONGLONG SetUserData(LONGLONG v) override { return inner_.SetUserData(v); }
  LONGLONG GetUserData() override { return inner_.GetUserData(); }
  void SetDirectReceive() override { inner_.SetDirectReceive(); }
  // IVrtEx
  int SendTransBuff(ITransBuff* buffer) override { return SendTransBuffOnChannel(0, buffer); }
  // Shorthand for channel 0: SendMsgEx(d, 10, 3) becomes SendMsgOnChannel(0, d, 10, 3). SendMsg,
  // by contrast, goes straight to inner_ and carries no tag.
  int SendMsgEx(const void* data, int len, int tag) override { return SendMsgOnChannel(0, data, len, tag); }
  // Keeps the bare pointer, taking no reference, so the sink must outlive its use here. It is null
  // until the first call.
  void SetSinkEx(IVrtSinkEx* sink) override { sinkEx_ = sink; }

  // IVrtChannelMgr
  int GetChannelCount() override { return inner_.GetChannelCount(); }
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendBlockOnChannel(int ch, const void* d, int n, unsigned t) override {
    return inner_.SendBlockOnChannel(ch, d, n, t);
  }
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override;
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override;
  // Kept here and not passed to inner_, whose channel bytes have to go through the assemblers
  // first.
  void SetChannelSink(IVrtChannelSink* sink) override { channelSink_ = sink; }
  int IsChannelSendBlocked(int ch) override { return inner_.IsChannelSendBlocked(ch); }
  int SetChannelSendLimit(int ch, int bytes) override { return inner_.SetChannelSendLimit(ch, bytes); }
  int GetChannelSendLimit(int ch) override { return inner_.GetChannelSendLimit(ch); }
  void GetBuffWindow(int ch, int out[2]) override { inner_.GetBuffWindow(ch, out); }
  void SetAllChannelsStopped(int flag) override { inner_.SetAllChannelsStopped(flag); }
  void OpenChannel(int ch) override { inner_.OpenChannel(ch); }
  void CloseChannel(int ch) override { inner_.CloseChannel(ch); }
  void StartChannel(int ch) override { inner_.StartChannel(ch); }
  void StopChannel(int ch) override { inner_.StopChannel(ch); }
  void GetChannelState(int ch, int* l, int* p) override { inner_.GetChannelState(ch, l, p); }

  // IVrtSink: the inner endpoint's events.
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  // Channel 0 has its own callback without a channel number; adding the 0 lets it share one path
  // with channels 1 to 15.
  void OnStreamData(const void* data, int len) override { OnChannelData(0, data, len); }
  void OnStreamDataAcked(const void* data, int len) override { OnChannelDataAcked(0, data, len); }
  void OnMsg(const void* data, int len) override;
  void OnMsgAcked(const void* data, int len) override;
  void OnLinkBroken() override;
#if defined(VRT_SINK_THREAD_START)
  // The base class has this slot only under the same macro, so an unguarded override would not
  // compile in the other build.
  void OnThreadStart() override;
#endif
  void OnThreadEnd() override;

  // IVrtChannelSink: reassembly of received and acknowledged bytes.
  void OnChannelData(int ch, const void* data, int len) override;
  // These are bytes this side sent, reported once the peer has acknowledged them. They progress
  // independently of received bytes, hence the separate ackAsm_.
  void OnChannelDataAcked(int ch, const void* data, int len) override;

 private:
  // Where one channel's reassembled messages go, for one direction
  // (1 received, 0 acknowledged).
  struct Route final : CMsgAssembler::ITarget {
    // The assembler's callbacks name neither channel nor direction, so the route carries both:
    // Route(this, 3, 0) marks an acknowledged message of channel 3. The owner is a plain pointer
    // and must outlive the route.
    Route(CVrtEx* owner, int channel, int dir) : self(owner), ch(channel), direction(dir) {}
    void OnAssembledTransBuff(ITransBuff* buffer) override;
    void OnAssembledMsg(const void* data, int len, int tag) override;
    CVrtEx* self;
    int ch;
    int direction;
  };

  // The assembler passed in must match ch and direction: recvAsm_[ch] for 1, ackAsm_[ch] for 0. A
  // piece of stream may end in the middle of a message, so mixing assemblers would join unrelated
  // bytes.
  void Reassemble(CMsgAssembler& a, int ch, int direction, const void* data, int len);
  // Part of a message left over from one connection would otherwise be taken as the start of the
  // next connection's first message.
  void ClearAssemblies();

  char text_[1024];
  IVrtSinkEx* sinkEx_ = nullptr;
  IVrtChannelSink* channelSink_ = nullptr;
  // Members are destroyed in reverse order, so the assemblers below go before inner_. Its events
  // must have ended by the time the destructor body returns, or they would reach destroyed
  // assemblers.
  CVrt inner_;
  // One per channel, as pieces of different channels can arrive interleaved and each half-built
  // message needs its own state.
  CMsgAssembler recvAsm_[16];
  CMsgAssembler ackAsm_[16];
  int ackWanted_[16];
};

// Export 6: a new message connection; null when memory runs out.
IVrtEx* CreateVrtEx();
