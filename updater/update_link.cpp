/*
 * Turns received messages into packets posted to the notify thread, and sends the request that
 * starts an update. DeliverMessage parses and then posts through DeliverPacket, while
 * DeliverLinkBroken posts a new, empty packet without parsing anything.
 */
#include "updater/update_link.h"

#include <memory>
#include <utility>

#include "platform/ui/ui.h"
#include "updater/update_packet.h"

void UpdateLink::DeliverPacket(UpdatePacket* packet) {
  std::unique_ptr<UpdatePacket> owned(packet);
  const DWORD thread = notify_thread_.load();
  // The packet is already owned at this test, so returning here frees it.
  if (owned == nullptr || thread == 0) return;
  const UINT message = WM_USER + owned->GetType();
  // The receiver deletes what it takes; the queue what it never took (the
  // thread ended first).
  platform::ui::PostOwnedThreadMessage(thread, message, std::move(owned));
}

void UpdateLink::DeliverMessage(const std::vector<std::string_view>& parts, int totalLength) {
  auto packet = std::make_unique<UpdatePacket>();
  if (packet->Parse(parts, totalLength) == 0) return;
  DeliverPacket(packet.release());
}

void UpdateLink::DeliverLinkBroken() {
  const DWORD thread = notify_thread_.load();
  if (thread == 0) return;
  platform::ui::PostOwnedThreadMessage(thread, WM_USER + MSG_USER_LINKLOST, std::make_unique<UpdatePacket>(), 1);
}

bool ConnectAndRequest(UpdateLink& link, const std::string& host, int port) {
  if (!link.Connect(host, static_cast<WORD>(port))) return false;
  UpdatePacket request;
  // Build returns 0 on failure and then nothing is sent; the function still returns true, since
  // only the connection decides.
  if (request.Build(MSG_USER_UPDATEZQPROCESS, kUpdateRequestBody.data(),
                    static_cast<int>(kUpdateRequestBody.size()), nullptr, 0, -1, -1, nullptr, 0,
                    -1) != 0)
    link.Send(request.GetBuffer(), request.GetLength());
  return true;
}
