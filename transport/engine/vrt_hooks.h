// VrtSocketHooks: what a connection engine calls out to, wired by its owner
// before the engine runs and left alone afterwards (so read without a lock).
#pragma once

#include "transport/engine/vrt_buff.h"
#include "transport/engine/vrt_interfaces.h"
#include "transport/vrt_sinks.h"

struct VrtSocketHooks {
  CVrtBuffReciever* receiver = nullptr;  // the owner's event queue
  COwnerClose* ownerClose = nullptr;     // after a close or failed connect is dispatched
  IVrtRelayHook* relay = nullptr;
  IVrtNatHook* nat = nullptr;
  IVrtSocketOwner* owner = nullptr;
  IRowUdp* udp = nullptr;
  IVrtSink* sink = nullptr;
  IVrtChannelSink* channelSink = nullptr;
  IFileCallSink* fileSink = nullptr;  // file-transfer owners only

  // Wakes the UDP layer's worker, when there is one.
  void WakeWorker() const {
    if (udp != nullptr) udp->Wake();
  }
};
