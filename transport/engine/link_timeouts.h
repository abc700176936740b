// VrtLinkTimeouts: a connection's time-outs in ms, set by its user before
// the connection runs (read without a lock afterwards). Each can be
// overridden by the named timeout setting (VrtTimeoutMs).
#pragma once

#include <cmath>

#include "platform/types.h"
#include "transport/vrt_settings.h"

struct VrtLinkTimeouts {
  int connect = 10000, link = 10000, heartbeat = 3500;
  int retryCount = 2;  // stored only

  // The defaults, as the settings give them.
  void Load() {
    connect = static_cast<int>(VrtTimeoutMs("transport_connect_timeout", 10000));
    link = static_cast<int>(VrtTimeoutMs("transport_link_timeout", 10000));
    heartbeat = static_cast<int>(VrtTimeoutMs("transport_heartbeat", 3500));
  }
  // Connect and link time-outs of at least 6 s; a heartbeat of 2 s or less,
  // or not a number, is taken as 2 s.
  void Set(int connect_s, int link_s, float heartbeat_s) {
    connect = static_cast<int>(VrtTimeoutMs("transport_connect_timeout", (connect_s < 6 ? 6 : connect_s) * 1000));
    link = static_cast<int>(VrtTimeoutMs("transport_link_timeout", (link_s < 6 ? 6 : link_s) * 1000));
    if (std::isnan(heartbeat_s) || heartbeat_s <= 2.0f) heartbeat_s = 2.0f;
    heartbeat = static_cast<int>(VrtTimeoutMs("transport_heartbeat", static_cast<DWORD>(heartbeat_s * 1000)));
  }
};
