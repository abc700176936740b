// A receiving thread for a client link in tests: keeps every packet posted
// to it (code, header sender, body) and lets the test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/msg_packet.h"
#include "client/session/vrt_client.h"
#include "platform/afx.h"
#include "testing/test_waits.h"

struct CollectedPacket {
  int code = 0;
  std::string fromAccount;
  LONG fromUserId = -1;
  std::string body;
};

class PacketCollector : public CWinThread {
 public:
  PacketCollector() {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~PacketCollector() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    CollectedPacket got;
    got.code = static_cast<int>(msg->message - WM_USER);
    if (packet != nullptr) {
      const CString account = packet->GetFromAccount();
      got.fromAccount.assign(account.GetString(), account.GetLength());
      got.fromUserId = packet->GetFromUserId();
      if (packet->GetBuffer() != nullptr && packet->GetLength() > 0)
        got.body.assign(packet->GetBuffer(), static_cast<size_t>(packet->GetLength()));
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      got_.push_back(std::move(got));
    }
    changed_.notify_all();
    return TRUE;
  }

  // Waits until n packets have arrived in all (or the limit, in the normal
  // build, has passed) and returns them.
  std::vector<CollectedPacket> WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit * test_waits::kSlowdown, [&] { return got_.size() >= n; });
    return got_;
  }
  // Waits for the first packet of code that arrived after index from; false
  // after 15 s (in the normal build).
  bool WaitForCode(int code, size_t from, CollectedPacket* out) {
    std::unique_lock<std::mutex> hold(lock_);
    const CollectedPacket* found = nullptr;
    changed_.wait_for(hold, std::chrono::seconds(15) * test_waits::kSlowdown, [&] {
      for (size_t i = from; i < got_.size(); ++i) {
        if (got_[i].code == code) {
          found = &got_[i];
          return true;
        }
      }
      return false;
    });
    if (found != nullptr && out != nullptr) *out = *found;
    return found != nullptr;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return got_.size();
  }
  std::vector<CollectedPacket> Got() {
    std::lock_guard<std::mutex> hold(lock_);
    return got_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<CollectedPacket> got_;
};

// Packs and sends one packet on a link, to a receiver when toAccount is
// not empty. False when it could not be packed.
inline bool SendPacket(VrtClient& link, WORD code, const std::string& body, const std::string& fromAccount = "",
                       LONG fromUserId = -1, const std::string& toAccount = "", LONG toUserId = -1) {
  const char* text = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &text;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = fromAccount.c_str();
  args.fromAccountLength = static_cast<int>(fromAccount.size());
  args.fromUserId = fromUserId;
  if (!toAccount.empty()) {
    args.toAccount = toAccount.c_str();
    args.toAccountLength = static_cast<int>(toAccount.size());
    args.toUserId = toUserId;
  }
  MsgPacket packet;
  if (packet.Pack(args) != 1) return false;
  link.Send(packet.GetBuffer(), packet.GetLength());
  return true;
}
