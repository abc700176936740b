/*
 * Builds and checks the 10-byte datagram header and manages what a pooled buffer holds on to
 * between uses. A sender fills the fields and calls Finalize last, since any later change to bytes
 * 3 to 9 invalidates the checksum; a receiver goes through Parse, which runs the same sum before
 * it copies anything. A copy keeps a reference on its original, and Reset gives that and the
 * owner's reference back.
 */
#include "transport/engine/vrt_buff.h"
#include "transport/kit/check.h"
#include "transport/kit/clock.h"
#include "transport/kit/ref.h"
#include "transport/kit/smart_buff.h"

#include <atomic>
#include <cstring>

namespace vrtwire {

WORD Checksum(const unsigned char* d) {
  DWORD sum = 0;
  sum += DWORD(d[3]) | DWORD(d[4]) << 8;
  sum += DWORD(d[5]) | DWORD(d[6]) << 8;
  sum += DWORD(d[7]) | DWORD(d[8]) << 8;
  sum += DWORD(d[9]);
  // The first fold can itself carry, so a second is needed: 0x1FFFF becomes 0x10000, then 1. With
  // only byte 9 set to 7, the sum is 7 and the result 0xFFF8.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

void StoreChecksum(unsigned char* d) { StoreBe16(d + 1, Checksum(d)); }

bool ChecksumMatches(const unsigned char* d) { return LoadBe16(d + 1) == Checksum(d); }

void EncodeSockAddr(unsigned char* out, const sockaddr_in& addr) {
  std::memset(out, 0, 16);
  StoreLe16(out, 2);
  // Port and address are already in network order in sockaddr_in, so their bytes are copied
  // without swapping.
  std::memcpy(out + 2, &addr.sin_port, 2);
  std::memcpy(out + 4, &addr.sin_addr.s_addr, 4);
}

sockaddr_in DecodeSockAddr(const unsigned char* in) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  // The family on the wire is ignored; the result is IPv4 whatever the first two bytes say.
  addr.sin_family = AF_INET;
  std::memcpy(&addr.sin_port, in + 2, 2);
  std::memcpy(&addr.sin_addr.s_addr, in + 4, 4);
  return addr;
}

}  // namespace vrtwire

int CVrtBuff::GetPayloadSize() const {
  VRT_CHECK(GetSize() >= vrtwire::kHeaderSize, "VrtBuff");
  return GetSize() - vrtwire::kHeaderSize;
}

void CVrtBuff::Prepare(int size) {
  SetSize(size);
  std::memset(GetData(), 0, size);
}

void CVrtBuff::SetFlag9(unsigned char flag, bool on) {
  if (on)
    Bytes()[9] |= flag;
  else
    Bytes()[9] &= static_cast<unsigned char>(~flag);
}

void CVrtBuff::Finalize() {
  int type = GetType();
  // The stamp lies inside the checksummed bytes, so it must be written first. Other types keep the
  // stamp they already carry, such as an echoed one.
  if (type == vrtwire::kData || type == vrtwire::kMsg) SetStamp(static_cast<WORD>(VrtNow()));
  vrtwire::StoreChecksum(Bytes());
}

int CVrtBuff::Parse(const void* data, int len) {
  if (len < vrtwire::kHeaderSize) return 0;
  if (!vrtwire::ChecksumMatches(static_cast<const unsigned char*>(data))) return 0;
  // Reached only after both checks, so a rejected datagram leaves the buffer's old contents
  // untouched.
  Assign(data, len);
  return 1;
}

int CVrtBuff::VerifyChecksum() const {
  if (GetSize() < vrtwire::kHeaderSize) return 0;
  return vrtwire::ChecksumMatches(Bytes()) ? 1 : 0;
}

void CVrtBuff::SetOwner(IRef* endpoint) {
  if (endpoint == ownerEndpoint) return;
  // The new owner is referenced before the old one is released, so an object kept alive only
  // through the old owner survives the switch.
  if (endpoint != nullptr) endpoint->AddRef();
  if (ownerEndpoint != nullptr) ownerEndpoint->Release();
  ownerEndpoint = endpoint;
}

CVrtBuff* CVrtBuff::Copy() {
  CVrtBuff* copy = NewVrtBuff();
  copy->Assign(GetData(), GetSize());
  copy->ownerChannel = ownerChannel;
  copy->socket = socket;
  copy->SetOwner(ownerEndpoint);
  copy->context = context;
  copy->source = source;
  copy->destination = destination;
  copy->sendTime = sendTime;
  copy->timeout = timeout;
  copy->highestSentAtSend = highestSentAtSend;
  copy->direction = direction;
  copy->peerKey = peerKey;
  copy->acknowledged = acknowledged;
  copy->fastMark = fastMark;
  copy->sendCount = sendCount;
  copy->state = state;
  copy->kind = kind;
  copy->fastFlag = fastFlag;
  copy->channel = channel;
  copy->notified = notified;
  copy->isCopy = 1;
  // Copying a copy links to the first buffer, so chains never grow beyond one step.
  CVrtBuff* first = Original();
  first->AddRef();
  copy->copiedFrom = first;
  return copy;
}

void CVrtBuff::Reset() {
  CSmartBuff::Reset();
  ownerChannel = nullptr;
  socket = nullptr;
  SetOwner(nullptr);
  if (copiedFrom != nullptr) {
    CVrtBuff* first = copiedFrom;
    // The link is cleared before Release, so this buffer no longer points at the original while
    // that call runs.
    copiedFrom = nullptr;
    first->Release();
  }
  context = nullptr;
  std::memset(&source, 0, sizeof(source));
  std::memset(&destination, 0, sizeof(destination));
  sendTime = 0;
  timeout = 0;
  highestSentAtSend = 0;
  direction = 0;
  peerKey = 0;
  acknowledged = 0;
  fastMark = 0;
  sendCount = 0;
  state = 0;
  kind = 0;
  fastFlag = 0;
  channel = 0;
  notified = 0;
  isCopy = 0;
  carriesForward = 0;
}

CVrtBuff* NewVrtBuff() {
  static CTemplCachedPool<CVrtBuff> pool;
  return pool.GetObject();
}
