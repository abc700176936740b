// A colleague of an end-to-end test: a person of the demo company signed in
// on a main link of his own, as a client that sends texts raw (separators
// and all) would be. The offline tests send through him what the server
// keeps for the user while he is away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/main_window/chat_font.h"
#include "client/session/vrt_client.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace raw_colleague {

inline constexpr char kAccount[] = "80001#1000";

struct Colleague {
  LONG id = 0;
  PacketCollector got;
  VrtClient link;

  // Signs employee in (password "demo") on the server at port, until his
  // login-time sets came.
  bool SignIn(uint16_t port, const std::string& employee, LONG userId) {
    const std::string sep = kFieldSeparator;
    id = userId;
    link.SetNotifyThread(&got);
    return link.Connect("127.0.0.1", port) &&
           SendPacket(link, protocol::MSG_USER_LOGIN, kAccount + sep + employee + sep + "demo" + sep + "1" + sep,
                      kAccount) &&
           got.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr);
  }
  bool Send(WORD code, const std::string& body, LONG to = -1) {
    return SendPacket(link, code, body, kAccount, id, to < 0 ? "" : kAccount, to);
  }
  // A chat line as a client that sends texts raw writes it: the font
  // block, the time, "<T>", the flag character and the text (GBK).
  bool Chat(LONG to, const std::string& time, const std::string& gbkText) {
    const CHARFORMATA font = chat_font::DefaultFont();
    const std::string block(reinterpret_cast<const char*>(&font), sizeof font);
    return Send(protocol::MSG_USER_CHATMSG, block + time + "<T>0" + gbkText, to);
  }
  // The first packet of `code` that came after index `from`, if any came
  // (no wait).
  std::optional<CollectedPacket> Came(int code, size_t from) {
    const std::vector<CollectedPacket> all = got.Got();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].code == code) return all[i];
    }
    return std::nullopt;
  }
};

}  // namespace raw_colleague
