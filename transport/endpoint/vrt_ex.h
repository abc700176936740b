// CVrtEx: the message connection that the client and the updater use (its
// interfaces IVrtEx and IVrtSinkEx, and how a user drives it, are in
// vrt_api.h). It wraps one CVrt and turns the byte streams of its channels
// back into whole messages: a serialised ITransBuff sent by the peer arrives
// as one ITransBuff, a tagged message as (data, length, tag).
#pragma once

#include "transport/endpoint/engine_calls.h"
#include "transport/endpoint/vrt.h"
#include "transport/engine/msg_assembler.h"
#include "transport/vrt_api.h"

class CVrtEx final : public CInnerVrtCalls<CVrtEx, IVrtEx>,
                     public CEngineChannels<CVrtEx>,
                     public IVrtSink,
                     public IVrtChannelSink {
 public:
  CVrtEx();
  ~CVrtEx() override;
  CVrtEx(const CVrtEx&) = delete;
  CVrtEx& operator=(const CVrtEx&) = delete;

  // ISubVrt: the message connection's own text.
  const char* GetText() override { return text_; }
  void SetText(const char* text) override;
  // IVrt: the inner endpoint's (CInnerVrtCalls), except these.
  int Send(const void*, int) override { return 0; }  // not offered: messages only
  void Close() override;
  void SetSink(IVrtSink*) override {}  // the inner endpoint's sink is this object
  void Destroy() override;
  // IVrtEx
  int SendTransBuff(ITransBuff* buffer) override { return SendTransBuffOnChannel(0, buffer); }
  int SendMsgEx(const void* data, int len, int tag) override { return SendMsgOnChannel(0, data, len, tag); }
  void SetSinkEx(IVrtSinkEx* sink) override { sinkEx_ = sink; }

  // IVrtChannelMgr: the inner endpoint's (CEngineChannels), except these.
  int SendOnChannel(int ch, const void* data, int len) override;
  int SendTransBuffOnChannel(int ch, ITransBuff* buffer) override;
  int SendMsgOnChannel(int ch, const void* data, int len, int tag) override;
  void SetChannelSink(IVrtChannelSink* sink) override { channelSink_ = sink; }

  // The inner endpoint and its engine (CInnerVrtCalls, CEngineChannels).
  CVrt& Inner() { return inner_; }
  CVrtSocket& Engine() { return inner_.Engine(); }

  // IVrtSink: the inner endpoint's events.
  int OnConnectRequest(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectRefused(const sockaddr_in* peer, const void* data, int len) override;
  void OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) override;
  void OnStreamData(const void* data, int len) override { OnChannelData(0, data, len); }
  void OnStreamDataAcked(const void* data, int len) override { OnChannelDataAcked(0, data, len); }
  void OnMsg(const void* data, int len) override;
  void OnMsgAcked(const void* data, int len) override;
  void OnLinkBroken() override;
#if defined(VRT_SINK_THREAD_START)
  void OnThreadStart() override;
#endif
  void OnThreadEnd() override;

  // IVrtChannelSink: reassembly of received and acknowledged bytes.
  void OnChannelData(int ch, const void* data, int len) override;
  void OnChannelDataAcked(int ch, const void* data, int len) override;

 private:
  // Where one channel's reassembled messages go, for one direction
  // (1 received, 0 acknowledged).
  struct Route final : CMsgAssembler::ITarget {
    Route(CVrtEx* owner, int channel, int dir) : self(owner), ch(channel), direction(dir) {}
    void OnAssembledTransBuff(ITransBuff* buffer) override;
    void OnAssembledMsg(const void* data, int len, int tag) override;
    CVrtEx* self;
    int ch;
    int direction;
  };

  void Reassemble(CMsgAssembler& a, int ch, int direction, const void* data, int len);
  void ClearAssemblies();

  char text_[1024];
  IVrtSinkEx* sinkEx_ = nullptr;
  IVrtChannelSink* channelSink_ = nullptr;
  CVrt inner_;
  CMsgAssembler recvAsm_[16];
  CMsgAssembler ackAsm_[16];
  int ackWanted_[16];
};

// Export 6: a new message connection; null when memory runs out.
IVrtEx* CreateVrtEx();
