/*
 * Puts a relay thread between a real link and the client's thread. Outgoing data is noted on the
 * sender's thread and passed on; arriving messages are noted on the relay thread and posted again.
 * Each message carries a MsgPacket pointer in wParam, and whoever holds the message owns the
 * packet.
 */
#include "bench/signin/timing_link.h"

#include <atomic>
#include <memory>

#include "protocol/msg_packet.h"
#include "client/session/vrt_client.h"

namespace signin_bench {

TimingLink::TimingLink(std::unique_ptr<IServerLink> inner, Timeline* timeline, int number)
    : inner_(std::move(inner)), timeline_(timeline), number_(number) {
  auto relay = std::make_unique<CWinThread>(&TimingLink::RelayProc, this);
  // Without auto-delete the object outlives its thread, so the destructor can still wait on
  // m_hThread.
  relay->m_bAutoDelete = FALSE;
  if (relay->CreateThread()) {
    relay_ = std::move(relay);
    inner_->SetNotifyThread(relay_.get());
  }
}

TimingLink::~TimingLink() {
  inner_->Close();
  inner_->SetNotifyThread(nullptr);
  // The real link must be gone before the relay is told to quit, so that the relay outlives what
  // posts to it.
  inner_.reset();
  if (relay_ != nullptr) {
    relay_->PostThreadMessage(WM_QUIT, 0, 0);
    WaitForSingleObject(relay_->m_hThread, INFINITE);
  }
}

int TimingLink::Send(const char* data, int len) {
  if (data != nullptr && len >= kPacketHeaderSize) {
    timeline_->Sent(number_, DecodePacketHeader(reinterpret_cast<const unsigned char*>(data)).command,
                    std::string(data + kPacketHeaderSize, static_cast<size_t>(len - kPacketHeaderSize)));
  }
  return inner_->Send(data, len);
}

UINT TimingLink::RelayProc(LPVOID self) {
  auto* link = static_cast<TimingLink*>(self);
  MSG msg{};
  while (::GetMessage(&msg, nullptr, 0, 0) > 0) link->Relay(msg);
  // What came after the quit message is nobody's any more.
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) delete reinterpret_cast<MsgPacket*>(msg.wParam);
  }
  return 0;
}

void TimingLink::Relay(const MSG& msg) {
  auto* packet = reinterpret_cast<MsgPacket*>(msg.wParam);
  if (packet == nullptr) return;
  // Noted before posting, since the receiver may delete the packet at once; WM_USER + 3 is noted
  // as command 3.
  timeline_->Arrived(number_, static_cast<int>(msg.message) - static_cast<int>(WM_USER),
                     static_cast<size_t>(std::max(packet->GetLength(), 0)));
  packet->SetSource(this);
  CWinThread* target = target_.load();
  if (target == nullptr || !::PostThreadMessage(target->m_nThreadID, msg.message, msg.wParam, msg.lParam)) {
    delete packet;
  }
}

void InstallTimingLinkFactory(Timeline* timeline) {
  auto made = std::make_shared<std::atomic<int>>(0);
  SetServerLinkFactory([timeline, made] {
    return std::make_unique<TimingLink>(std::make_unique<VrtClient>(), timeline, made->fetch_add(1));
  });
}

}  // namespace signin_bench
