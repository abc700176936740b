// What the end-to-end tests of a lost link share: a silent link found lost
// within seconds, a client that signs in again soon after, and a relay (a
// cable that can be cut) in front of the messaging server.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings.h"
#include "testing/lossy_relay/lossy_relay.h"

namespace link_loss {

// The transport's time-outs as TARNEX_TIMEOUTS holds them: a silent link
// is found lost after `linkTimeoutMs`, with a heartbeat every 300 ms.
inline std::string TransportTimeouts(DWORD linkTimeoutMs = 4000) {
  return "transport_link_timeout=" + std::to_string(linkTimeoutMs) + ",transport_heartbeat=300";
}

// The transport reads its settings from the environment before any thread
// runs (this process's and the test server's): a suite sets them in
// SetUpTestSuite and clears them in TearDownTestSuite, once every thread
// has ended.
inline void SetTimeoutsInEnvironment(const std::string& timeouts = TransportTimeouts()) {
  ::setenv("TARNEX_TIMEOUTS", timeouts.c_str(), 1);
}
inline void ClearTimeoutsInEnvironment() { ::unsetenv("TARNEX_TIMEOUTS"); }

// How soon a client signs in again after a loss. Its main window and its
// second link retry every 200 ms.
struct Reconnect {
  DWORD firstDelay = 200;                            // main_wnd_reconnect_first_delay and _delay_base
  DWORD delayStep = 1;                               // main_wnd_reconnect_delay_step
  std::optional<DWORD> quitPoll = std::nullopt;      // reconnect_quit_poll, left as it is when unset
  std::optional<DWORD> reloginReply = std::nullopt;  // relogin_reply, left as it is when unset
};

// The settings a Reconnect stands for, by name.
inline std::vector<std::pair<std::string, DWORD>> ReconnectSettings(const Reconnect& reconnect) {
  std::vector<std::pair<std::string, DWORD>> settings = {{"main_wnd_reconnect_first_delay", reconnect.firstDelay},
                                                         {"main_wnd_reconnect_delay_base", reconnect.firstDelay},
                                                         {"main_wnd_reconnect_delay_step", reconnect.delayStep},
                                                         {"main_wnd_reconnect_interval", 200},
                                                         {"reconnect_interval", 200}};
  if (reconnect.quitPoll) settings.emplace_back("reconnect_quit_poll", *reconnect.quitPoll);
  if (reconnect.reloginReply) settings.emplace_back("relogin_reply", *reconnect.reloginReply);
  return settings;
}

// This process's client signs in again as `reconnect` says.
inline void ShortenReconnect(const Reconnect& reconnect) {
  for (const auto& [name, ms] : ReconnectSettings(reconnect)) platform::settings::SetTimeoutMs(name, ms);
}

// The transport's time-outs and `reconnect`, as TARNEX_TIMEOUTS holds them.
inline std::string Timeouts(const Reconnect& reconnect, DWORD linkTimeoutMs = 4000) {
  std::string timeouts = TransportTimeouts(linkTimeoutMs);
  for (const auto& [name, ms] : ReconnectSettings(reconnect)) timeouts += "," + name + "=" + std::to_string(ms);
  return timeouts;
}

// The same as an entry of a peer process's environment.
inline std::string PeerTimeouts(const Reconnect& reconnect, DWORD linkTimeoutMs = 4000) {
  return "TARNEX_TIMEOUTS=" + Timeouts(reconnect, linkTimeoutMs);
}

// A relay in front of `targetPort`, listening on `listenPort` (0: any free
// port); nullptr, the failure noted, when it cannot start.
inline std::unique_ptr<lossy_relay::LossyRelay> StartRelay(uint16_t targetPort, uint16_t listenPort = 0) {
  lossy_relay::RelayOptions options;
  options.listen_port = listenPort;
  options.target_port = targetPort;
  std::string error;
  std::unique_ptr<lossy_relay::LossyRelay> relay = lossy_relay::LossyRelay::Start(options, &error);
  EXPECT_NE(relay, nullptr) << error;
  return relay;
}

}  // namespace link_loss
