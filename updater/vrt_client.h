// VrtClient (updater build): the update link over the reliable-UDP
// transport Quintaro, bound by ordinal when it first connects (export 6
// CreateVrtEx, export 3 GetTransBuff; the library then stays loaded for the
// life of the process). Its sink receives on the transport's event thread
// and hands each message to the receiving thread.
#pragma once

#include <cstdint>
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
  // The transport's own count of what the connection has taken in: the
  // receive base of channel 0 in its statistics (the status line's "S2"),
  // which moves with every segment of a message taken in order, keep-alives
  // aside. 0 when not connected.
  uint64_t ReceiveProgress() override;
  // The payload bytes the connection delivered since it connected. The
  // statistics count them from their reset, which Connect makes, and offer
  // them as the average receive rate since then: that rate times the time
  // since the reset gives them back (to within the clock's millisecond).
  // 0 when not connected, and during the first quarter second, while an
  // average over a few milliseconds says little.
  uint64_t ReceivedBytes() override;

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
  // Connect, Send and Close run on the window's thread, ReceiveProgress on
  // the download thread: a connection is used only under the lock, and
  // destroyed after it has left it.
  std::mutex connection_lock_;
  IVrtEx* connection_ = nullptr;  // GUARDED_BY(connection_lock_)
  DWORD counted_since_ = 0;       // GUARDED_BY(connection_lock_): the statistics' reset
};
