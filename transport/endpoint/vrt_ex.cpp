#include "transport/endpoint/vrt_ex.h"

#include <cstring>
#include <new>

CVrtEx::CVrtEx() {
  text_[0] = '\0';
  for (int& wanted : ackWanted_) wanted = 1;
  inner_.SetSink(static_cast<IVrtSink*>(this));
  inner_.SetChannelSink(static_cast<IVrtChannelSink*>(this));
}

CVrtEx::~CVrtEx() { Close(); }

IVrtEx* CreateVrtEx() { return new (std::nothrow) CVrtEx(); }

void CVrtEx::SetText(const char* text) {
  std::memset(text_, 0, sizeof(text_));
  if (text != nullptr) std::strncpy(text_, text, sizeof(text_) - 1);
}

void CVrtEx::ClearAssemblies() {
  for (int ch = 0; ch < 16; ++ch) {
    recvAsm_[ch].Clear();
    ackAsm_[ch].Clear();
  }
}

void CVrtEx::Close() {
  inner_.Close();
  ClearAssemblies();
}

void CVrtEx::Destroy() {
  if (inner_.OnEventThread() || inner_.OnConnectThread()) {
    // Called from one of our own callbacks: the object goes once that
    // callback has returned to its thread.
    inner_.SetDeferredDelete([this] { delete this; });
    inner_.Destroy();
    ClearAssemblies();
    return;
  }
  Close();
  delete this;
}

// ---------------------------------------------------------------------------
// Sending.
int CVrtEx::SendOnChannel(int ch, const void* data, int len) {
  if (ch >= 0 && ch < 16) ackWanted_[ch] = 0;
  return inner_.SendOnChannel(ch, data, len);
}

int CVrtEx::SendTransBuffOnChannel(int ch, ITransBuff* buffer) {
  if (buffer == nullptr) return 0;
  int size = 0;
  const unsigned char* bytes = static_cast<CTransBuff*>(buffer)->Serialize(vrtmsg::kFlagMulti, &size);
  return inner_.SendOnChannel(ch, bytes, size);
}

int CVrtEx::SendMsgOnChannel(int ch, const void* data, int len, int tag) {
  ITransBuff* buffer = GetTransBuff();
  if (buffer == nullptr) return 0;
  buffer->SetTag(tag & 0xFFFF);
  int result = 0;
  if (buffer->Append(data, len)) {
    int size = 0;
    const unsigned char* bytes = static_cast<CTransBuff*>(buffer)->Serialize(0, &size);
    result = inner_.SendOnChannel(ch, bytes, size);
  }
  buffer->Release();
  return result;
}

// ---------------------------------------------------------------------------
// Events of the inner endpoint.
int CVrtEx::OnConnectRequest(const sockaddr_in* peer, const void* data, int len) {
  IVrtSinkEx* sink = sinkEx_;
  return sink != nullptr ? sink->OnConnectRequest(peer, data, len) : 1;
}

void CVrtEx::OnConnectRefused(const sockaddr_in* peer, const void* data, int len) {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnConnectRefused(peer, data, len);
}

void CVrtEx::OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnConnectResult(peer, code, data, len);
}

void CVrtEx::OnMsg(const void* data, int len) {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnMsg(data, len);
}

void CVrtEx::OnMsgAcked(const void* data, int len) {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnMsgAcked(data, len);
}

void CVrtEx::OnLinkBroken() {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnLinkBroken();
  // A partly received message never survives into a new connection.
  ClearAssemblies();
}

#if defined(VRT_SINK_THREAD_START)
void CVrtEx::OnThreadStart() {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnThreadStart();
}
#endif

void CVrtEx::OnThreadEnd() {
  if (IVrtSinkEx* sink = sinkEx_) sink->OnThreadEnd();
}

// ---------------------------------------------------------------------------
// Reassembly (event thread only).
void CVrtEx::OnChannelData(int ch, const void* data, int len) {
  if (ch < 0 || ch >= 16) return;
  Reassemble(recvAsm_[ch], ch, 1, data, len);
}

void CVrtEx::OnChannelDataAcked(int ch, const void* data, int len) {
  if (ch < 0 || ch >= 16 || !ackWanted_[ch]) return;
  Reassemble(ackAsm_[ch], ch, 0, data, len);
}

// The stream of a channel is a sequence of serialised messages (see
// msg_assembler.h); a channel that may lose data carries raw bytes instead.
void CVrtEx::Reassemble(CMsgAssembler& a, int ch, int direction, const void* data, int len) {
  if (data == nullptr || len <= 0) return;
  if (VrtOptionGet(inner_.GetOptions()->lossTolerance[ch]) > 0) {
    if (IVrtChannelSink* sink = channelSink_) {
      if (direction)
        sink->OnChannelData(ch, data, len);
      else
        sink->OnChannelDataAcked(ch, data, len);
    }
    return;
  }
  // Without a sink, messages vanish; the stream still advances. A length no
  // message can have empties the slot instead of growing without end.
  Route route(this, ch, direction);
  a.Feed(data, len, sinkEx_ != nullptr ? &route : nullptr);
}

// Channel 0's messages go to the extended sink unless the options send every
// channel to the channel sink; the other channels' go to the channel sink.
void CVrtEx::Route::OnAssembledTransBuff(ITransBuff* buffer) {
  IVrtSinkEx* sink = self->sinkEx_;
  if (sink == nullptr) return;
  if (ch == 0 && VrtOptionGet(self->inner_.GetOptions()->allToChannelSink) == 0) {
    if (direction)
      sink->OnRecvTransBuff(buffer);
    else
      sink->OnTransBuffAcked(buffer);
  } else if (IVrtChannelSink* channelSink = self->channelSink_) {
    if (direction)
      channelSink->OnChannelTransBuff(ch, buffer);
    else
      channelSink->OnChannelTransBuffAcked(ch, buffer);
  }
}

void CVrtEx::Route::OnAssembledMsg(const void* data, int len, int tag) {
  IVrtSinkEx* sink = self->sinkEx_;
  if (sink == nullptr) return;
  if (ch == 0 && VrtOptionGet(self->inner_.GetOptions()->allToChannelSink) == 0) {
    if (direction)
      sink->OnRecvMsg(data, len, tag);
    else
      sink->OnMsgAckedEx(data, len, tag);
  } else if (IVrtChannelSink* channelSink = self->channelSink_) {
    if (direction)
      channelSink->OnChannelMsg(ch, data, len, tag);
    else
      channelSink->OnChannelMsgAcked(ch, data, len, tag);
  }
}
