/*
 * Carries the update connection from connect to close and turns what arrives into packets. Connect
 * resolves the transport's entry points, sets up a connection and publishes it under the lock only
 * once it is up; Send and the two counters then use it under that lock. Incoming buffers take
 * another path, from the sink through parsing to DeliverPacket, without the lock.
 */
#include "updater/vrt_client.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/kernel/kernel.h"
#include "platform/process/process.h"
#include "transport/itrans_buff.h"
#include "transport/vrt_info_api.h"
#include "transport/vrt_api.h"
#include "updater/update_packet.h"

// The connection's callbacks, forwarded to the link.
class VrtClient::Sink final : public IVrtSinkEx {
 public:
  explicit Sink(VrtClient* owner) : owner_(owner) {}
  void OnLinkBroken() override { owner_->OnLinkBroken(); }
  void OnRecvTransBuff(ITransBuff* buffer) override { owner_->OnRecvTransBuff(buffer); }

 private:
  VrtClient* owner_;
};

VrtClient::VrtClient() : sink_(std::make_unique<Sink>(this)) {}

// Runs before the members are destroyed, so the sink still exists while the connection that calls
// it is torn down.
VrtClient::~VrtClient() { Close(); }

namespace {

// The transport library, loaded once and kept for the life of the process,
// as the client keeps it: its threads and process-wide state live in it.
HMODULE TransportLibrary() {
  static std::mutex mutex;
  static HMODULE library = nullptr;  // GUARDED_BY(mutex)
  std::lock_guard<std::mutex> hold(mutex);
  // A failed load leaves the handle null, so the next Connect tries again.
  if (library == nullptr) library = LoadLibrary("Quintaro");
  return library;
}

}  // namespace

bool VrtClient::Bind() {
  const HMODULE library = TransportLibrary();
  if (library == nullptr) return false;
  create_vrt_ex_ = reinterpret_cast<IVrtEx* (*)()>(GetProcAddress(library, MAKEINTRESOURCE(6)));
  get_trans_buff_ =
      reinterpret_cast<ITransBuff* (*)()>(GetProcAddress(library, MAKEINTRESOURCE(3)));
  return create_vrt_ex_ != nullptr && get_trans_buff_ != nullptr;
}

bool VrtClient::Connect(const std::string& host, WORD port) {
  Close();
  if (!Bind()) return false;
  IVrtEx* connection = create_vrt_ex_();
  if (connection == nullptr) return false;
  connection->SetSendLimit(1500);
  connection->SetSinkEx(sink_.get());
  connection->SetTimeouts(10, 15, 5.0f);
  if (connection->Bind(nullptr, 0) == 0 || connection->Connect(host.c_str(), port, 1) == 0) {
    // Not yet stored in connection_, so Close could not reach it; it has to be destroyed here.
    connection->Destroy();
    return false;
  }
  // The received bytes are counted from here (ReceivedBytes).
  if (IVrtInfo* info = connection->GetInfo()) info->Reset();
  std::lock_guard<std::mutex> hold(connection_lock_);
  connection_ = connection;
  counted_since_ = ::GetTickCount();
  return true;
}

int VrtClient::Send(const char* data, int length) {
  std::lock_guard<std::mutex> hold(connection_lock_);
  if (connection_ == nullptr || connection_->IsConnected() == 0) return 0;
  // The pointer is set whenever connection_ is, because Connect stores a connection only after
  // Bind succeeded.
  ITransBuff* buffer = get_trans_buff_();
  if (buffer == nullptr) return 0;
  buffer->SetTag(0);
  buffer->Append(data, length);
  const int result = connection_->SendTransBuff(buffer);
  buffer->Release();
  return result;
}

void VrtClient::Close() {
  IVrtEx* connection = nullptr;
  {
    std::lock_guard<std::mutex> hold(connection_lock_);
    // Taking the pointer out under the lock means a second Close finds null and Destroy runs once,
    // with the lock already free.
    std::swap(connection, connection_);
  }
  if (connection != nullptr) connection->Destroy();
}

uint64_t VrtClient::ReceiveProgress() {
  std::lock_guard<std::mutex> hold(connection_lock_);
  if (connection_ == nullptr) return 0;
  IVrtInfo* info = connection_->GetInfo();
  const char* text = info != nullptr ? info->GetText() : nullptr;
  if (text == nullptr) return 0;
  const char* base = std::strstr(text, "-S2:");
  // Skips the four characters of the marker: "-S2:1234" gives 1234. The cast keeps a negative
  // number within 32 bits, so -1 becomes 4294967295.
  return base != nullptr ? static_cast<uint32_t>(std::strtol(base + 4, nullptr, 10)) : 0;
}

uint64_t VrtClient::ReceivedBytes() {
  constexpr DWORD kFirstAverageMs = 250;
  std::lock_guard<std::mutex> hold(connection_lock_);
  if (connection_ == nullptr) return 0;
  IVrtInfo* info = connection_->GetInfo();
  // Unsigned subtraction stays right when the tick count wraps past zero.
  const DWORD elapsed = ::GetTickCount() - counted_since_;
  if (info == nullptr || elapsed < kFirstAverageMs) return 0;
  const int rate = info->GetAverageRate(0);  // bytes per second since the reset
  // A rate of 200000 after 1500 ms gives 300000 bytes; double avoids 32-bit overflow in the
  // product.
  return rate > 0 ? static_cast<uint64_t>(static_cast<double>(rate) * elapsed / 1000.0) : 0;
}

void VrtClient::OnRecvTransBuff(ITransBuff* buff) {
  auto packet = std::make_unique<UpdatePacket>();
  // A rejected buffer ends here, and the unique_ptr frees the packet.
  if (packet->Parse(buff) == 0) return;
  DeliverPacket(packet.release());
}
