// Feeds arbitrary multi-part messages to the packet parser. The input's first
// byte picks how many parts to cut it into, the next bytes where to cut and
// how far the claimed total lies; the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/msg_packet.h"
#include "protocol/tests/fake_trans_buff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int parts = data[0] % 5;
  const int lie = static_cast<int8_t>(data[1]) % 4;  // -3..3
  size_t pos = 2;
  std::vector<size_t> cuts;
  for (int i = 0; i + 1 < parts && pos < size; ++i) cuts.push_back(data[pos++]);
  const std::string message(reinterpret_cast<const char*>(data + pos), size - pos);

  std::vector<std::string> chunks;
  size_t at = 0;
  for (size_t cut : cuts) {
    const size_t n = std::min(cut + (chunks.empty() ? 70 : 0), message.size() - at);
    chunks.push_back(message.substr(at, n));
    at += n;
  }
  if (parts > 0) chunks.push_back(message.substr(at));
  FakeTransBuff buff(chunks);
  if (lie != 0) buff.SetTotal(static_cast<int>(message.size()) + lie);

  ITransBuff* p = &buff;
  MsgPacket packet;
  if (packet.ParseFrom(p)) {
    // A parsed packet holds the body and a terminating zero.
    const int length = packet.GetLength();
    if (length < 0 || packet.GetBuffer()[length] != 0) __builtin_trap();
    if (std::memcmp(packet.GetBuffer(), message.data() + 70, length) != 0) __builtin_trap();
    (void)packet.GetFromAccount();
    (void)packet.GetToAccount();
  } else if (packet.GetBuffer() != nullptr || packet.GetLength() != -1) {
    __builtin_trap();
  }
  return 0;
}
