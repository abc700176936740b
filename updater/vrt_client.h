// VrtClient (updater build): the update link over the reliable-UDP
// transport Quintaro, bound by ordinal when it first connects (export 6
// CreateVrtEx, export 3 GetTransBuff; the library then stays loaded for the
// life of the process). Its sink receives on the transport's event thread
// and hands each message to the receiving thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/types.h"
#include "updater/update_link.h"

class ITransBuff;
class IVrtEx;

class VrtClient : public UpdateLink {
 public:
  VrtClient();
  ~VrtClient() override;
  VrtClient(const VrtClient&) = delete;
  VrtClient& operator=(const VrtClient&) = delete;

  // Creates the connection (send limit 1500, time-outs 10 s connect, 15 s
  // link, 5 s heartbeat), binds any address and port and connects
  // synchronously; true when connected. A failed attempt leaves nothing
  // open.
  bool Connect(const std::string& host, WORD port) override;
  // 0 when not connected; else the transport's result of sending the bytes
  // as one message (tag 0) on channel 0.
  int Send(const char* data, int length) override;
  // Destroys the connection (waiting for its event thread); safe when none.
  void Close() override;

  // The sink's received buffer: parsed and posted; the buffer stays the
  // transport's.
  void OnRecvTransBuff(ITransBuff* buff);
  // The sink's link broken.
  void OnLinkBroken() { DeliverLinkBroken(); }

 private:
  class Sink;
  // Loads Quintaro and resolves both exports; false when either is missing.
  bool Bind();

  std::unique_ptr<Sink> sink_;
  IVrtEx* (*create_vrt_ex_)() = nullptr;      // export 6
  ITransBuff* (*get_trans_buff_)() = nullptr;  // export 3
  IVrtEx* connection_ = nullptr;
};
