/*
 * Runs a server link over a connection object of the Marlisk library and posts what arrives to one
 * thread's message queue. Connect always starts with a fresh object, and acknowledgements are
 * matched to sends purely by their order in m_awaiting. Three locks divide the work: m_lock
 * serialises opening and closing, m_sendLock keeps the object in place during a send, and
 * m_orderLock keeps the queue in sending order. The notify thread has to be set before packets are
 * expected, since arrivals without one are dropped.
 */
#include "client/session/vrt_client.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "client/session/client_globals.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "platform/process/process.h"
#include "platform/settings.h"

using protocol::MSG_USER_LOGIN;

namespace {

// The two exports of Marlisk the link binds, resolved once per process. The
// library stays loaded for the rest of the run: connections finish going
// away on its threads.
struct MarliskExports {
  HMODULE module = nullptr;
  IVrtEx* (*createVrtEx)() = nullptr;       // ordinal 6
  ITransBuff* (*getTransBuff)() = nullptr;  // ordinal 3
};

const MarliskExports& Marlisk() {
  static const MarliskExports exports = [] {
    MarliskExports bound;
    bound.module = LoadLibrary("Marlisk");
    if (bound.module == nullptr) return bound;
    bound.createVrtEx =
        reinterpret_cast<IVrtEx* (*)()>(GetProcAddress(bound.module, MAKEINTRESOURCE(6)));
    bound.getTransBuff =
        reinterpret_cast<ITransBuff* (*)()>(GetProcAddress(bound.module, MAKEINTRESOURCE(3)));
    // Both or neither: a connection object exists only when both exports were found, which is why
    // SendWithReceipt calls getTransBuff without a check.
    if (bound.createVrtEx == nullptr || bound.getTransBuff == nullptr) {
      bound.createVrtEx = nullptr;
      bound.getTransBuff = nullptr;
    }
    return bound;
  }();
  return exports;
}

}  // namespace

VrtClient::VrtClient() = default;

VrtClient::~VrtClient() { Close(); }

// Null stores 0, which stops delivery.
void VrtClient::SetNotifyThread(CWinThread* thread) { m_notifyThreadId.store(thread != nullptr ? thread->m_nThreadID : 0); }

bool VrtClient::Create() {
  SectionGuard guard(m_lock);
  return CreateUnderLock();
}

bool VrtClient::CreateUnderLock() {
  CloseUnderLock();  // the link holds one object at most
  if (Marlisk().createVrtEx == nullptr) return false;
  IVrtEx* vrt = Marlisk().createVrtEx();
  if (vrt == nullptr) return false;
  vrt->SetSendLimit(1500);
  vrt->SetSinkEx(this);
  // 10 s connect, 30 s link, 5 s heartbeat; tests may shorten them.
  const auto seconds = [](const char* name, DWORD defaultMs) {
    // Whole seconds, at least one: 200 ms becomes 1 and 1500 ms also 1. The heartbeat is passed as
    // a float and keeps its fraction.
    return static_cast<int>(std::max<DWORD>(1000, platform::settings::TimeoutMs(name, defaultMs)) / 1000);
  };
  vrt->SetTimeouts(seconds("server_link_connect", 10000), seconds("server_link_broken", 30000),
                   static_cast<float>(platform::settings::TimeoutMs("server_link_heartbeat", 5000)) / 1000.0f);
  {
    std::unique_lock<std::shared_mutex> hold(m_sendLock);
    m_pVrt = vrt;
  }
  m_bOpen.store(true);
  // Both flags are set before Connect is called on the object, so a packet or loss reported
  // straight after connecting is not dropped.
  m_bLossArmed.store(true);
  return true;
}

bool VrtClient::Connect(const char* host, WORD port) {
  SectionGuard guard(m_lock);
  if (host == nullptr) {
    CloseUnderLock();
    return false;
  }
  if (!CreateUnderLock()) return false;  // closes what the link held first
  // Only Close replaces the object, and it waits for this lock.
  if (m_pVrt->Bind(nullptr, 0) != 0 && m_pVrt->Connect(host, port, 1) != 0) return true;
  m_bLossArmed.store(false);  // a link that never came up is not lost
  return false;
}

int VrtClient::Send(const char* data, int len) { return SendWithReceipt(data, len, nullptr); }

int VrtClient::SendWithReceipt(const char* data, int len, std::shared_ptr<SendReceipt>* receipt) {
  // Cleared first, so an early return does not leave the caller with the receipt of an older send.
  if (receipt != nullptr) receipt->reset();
  // Shared, so sends do not shut each other out here, while CloseUnderLock has to wait for them
  // before it takes the object away.
  std::shared_lock<std::shared_mutex> hold(m_sendLock);
  if (m_pVrt == nullptr || m_pVrt->IsConnected() == 0) return 0;
  if (data == nullptr || len < 0) return 0;
  ITransBuff* buffer = Marlisk().getTransBuff();
  if (buffer == nullptr) return 0;
  buffer->SetTag(0);
  // A send without a receipt still queues a null entry, because its acknowledgement will take one
  // off. After sends A without and B with a receipt the queue is {null, B}: the first
  // acknowledgement removes the null, the second marks B.
  std::shared_ptr<SendReceipt> kept = receipt != nullptr ? std::make_shared<SendReceipt>() : nullptr;
  int result = 0;
  {
    // Covers queueing and sending together. Otherwise two threads could queue in one order and
    // send in the other, and the pop_back after a failure could remove another send's entry.
    std::lock_guard<std::mutex> order(m_orderLock);
    {
      // Queued before the send: its acknowledgement may come at once.
      std::lock_guard<std::mutex> receipts(m_receiptLock);
      m_awaiting.push_back(kept);
    }
    if (buffer->Append(data, len) != 0) result = m_pVrt->SendTransBuff(buffer);
    if (result == 0) {
      std::lock_guard<std::mutex> receipts(m_receiptLock);
      if (!m_awaiting.empty()) m_awaiting.pop_back();
    }
  }
  buffer->Release();
  if (receipt != nullptr) *receipt = result != 0 ? kept : nullptr;
  return result;
}

void VrtClient::Acknowledged() {
  std::shared_ptr<SendReceipt> receipt;
  {
    std::lock_guard<std::mutex> receipts(m_receiptLock);
    // Acknowledgements that arrive after a close has emptied the queue are ignored.
    if (m_awaiting.empty()) return;
    receipt = std::move(m_awaiting.front());
    m_awaiting.pop_front();
  }
  if (receipt != nullptr) receipt->acknowledged.store(true);
}

void VrtClient::OnTransBuffAcked(ITransBuff*) { Acknowledged(); }

void VrtClient::OnMsgAckedEx(const void*, int, int) { Acknowledged(); }

void VrtClient::Close() {
  SectionGuard guard(m_lock);
  CloseUnderLock();
}

void VrtClient::CloseUnderLock() {
  // Cleared before the object is destroyed, so callbacks during Destroy neither deliver packets
  // nor report the wanted close as a loss.
  m_bOpen.store(false);
  m_bLossArmed.store(false);
  IVrtEx* vrt = nullptr;
  {
    std::unique_lock<std::shared_mutex> hold(m_sendLock);
    vrt = m_pVrt;
    m_pVrt = nullptr;
  }
  // Called with m_sendLock released: a send from another thread or a callback finds null and
  // returns 0 instead of waiting for the teardown.
  if (vrt != nullptr) vrt->Destroy();
  // What that connection never acknowledged stays so.
  std::lock_guard<std::mutex> receipts(m_receiptLock);
  m_awaiting.clear();
}

bool VrtClient::HasConnection() {
  std::shared_lock<std::shared_mutex> hold(m_sendLock);
  return m_pVrt != nullptr;
}

void VrtClient::Post(UINT message, MsgPacket* packet, LPARAM lParam) {
  // Owned from the first line, so the packet is freed when there is no thread to post to.
  std::unique_ptr<MsgPacket> owned(packet);
  const DWORD threadId = m_notifyThreadId.load();
  if (threadId == 0) return;
  owned->SetSource(this);  // the receiver tells its links apart by it
  // The receiving thread deletes what it takes; its queue what it never took.
  platform::ui::PostOwnedThreadMessage(threadId, message, std::move(owned), lParam);
}

void VrtClient::OnRecvTransBuff(ITransBuff* buffer) {
  if (!m_bOpen.load() || m_notifyThreadId.load() == 0) return;
  auto packet = std::make_unique<MsgPacket>();
  if (packet->ParseFrom(buffer) != 1) return;  // not a packet: dropped
  // The receiving side subtracts WM_USER again to get the command back.
  const UINT message = WM_USER + packet->GetCommand();
  Post(message, packet.release(), 0);
}

void VrtClient::OnLinkBroken() {
  // The exchange lets one loss through per connection, even if the library reports it twice, and
  // none after Close.
  if (!m_bLossArmed.exchange(false)) return;
  if (m_notifyThreadId.load() == 0) return;
  Post(WM_USER + MSG_USER_LINKLOST, new MsgPacket, 1);
}

void InstallVrtClientFactory() {
  SetServerLinkFactory([] { return std::make_unique<VrtClient>(); });
}

bool LoginSecondaryLink(IServerLink& link, const CString& host, WORD port) {
  if (host.IsEmpty() || port == 0) return false;
  if (!link.Connect(host, port)) return false;
  CString body;
  // The body carries the full 64-bit id, while the header field below holds only its low 32 bits.
  body.Format("%s%s%I64d", g_SelfInfo.account.GetString(), kFieldSeparator, g_SelfInfo.userId);
  const char* data = body.GetString();
  PacketArgs args;
  args.command = MSG_USER_LOGIN;
  // Points into body, which therefore has to stay alive and unchanged until Pack has run.
  args.body = &data;
  args.bodyLength = body.GetLength();
  args.fromAccount = g_SelfInfo.account.GetString();
  args.fromAccountLength = g_SelfInfo.account.GetLength();
  args.fromUserId = user_id::ToHeader(g_SelfInfo.userId);
  args.param = -1;
  args.toUserId = -1;
  MsgPacket packet;
  if (packet.Pack(args) == 1) link.Send(packet.GetBuffer(), packet.GetLength());
  // True means the link came up; whether the login was sent or accepted is not part of the result.
  return true;
}
