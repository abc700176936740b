// The text cipher's four exported functions (zalbrent.h) over libcrypto.
#include "outside/Zalbrent/zalbrent.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#define ZALBRENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kKeyLength = 8;
constexpr int kBlock = 8;

// The low-level DES functions are deprecated in OpenSSL 3 but kept in
// libcrypto; unlike EVP's DES they need no legacy provider configured.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct Schedule {
  DES_key_schedule schedule;
  ~Schedule() { OPENSSL_cleanse(&schedule, sizeof(schedule)); }
};

void MakeSchedule(const char* key, Schedule& out) {
  DES_cblock block;
  std::memcpy(block, key, kKeyLength);
  DES_set_key_unchecked(&block, &out.schedule);
  OPENSSL_cleanse(block, sizeof(block));
}

// Runs DES over whole blocks in place.
void CryptBlocks(std::vector<unsigned char>& bytes, Schedule& key, int direction) {
  for (size_t i = 0; i + kBlock <= bytes.size(); i += kBlock) {
    auto* block = reinterpret_cast<DES_cblock*>(bytes.data() + i);
    DES_ecb_encrypt(block, block, &key.schedule, direction);
  }
}

#pragma GCC diagnostic pop

// The key set last. GUARDED_BY(m_lock) for both fields.
class KeyStore {
 public:
  bool Set(const char* key) {
    if (key == nullptr || std::strlen(key) != kKeyLength) return false;
    auto schedule = std::make_unique<Schedule>();
    MakeSchedule(key, *schedule);
    std::lock_guard<std::mutex> lock(m_lock);
    m_schedule = std::move(schedule);
    return true;
  }

  // A copy of the key's schedule; false when no key is set.
  bool Get(Schedule& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_schedule == nullptr) return false;
    out.schedule = m_schedule->schedule;
    return true;
  }

 private:
  mutable std::mutex m_lock;
  std::unique_ptr<Schedule> m_schedule;
};

KeyStore& Key() {
  static KeyStore store;
  return store;
}

// A buffer the caller gives back with DeleteNewBuf: the bytes and a zero.
char* NewBuffer(const unsigned char* bytes, size_t length) {
  char* buffer = new char[length + 1];
  if (length != 0) std::memcpy(buffer, bytes, length);
  buffer[length] = '\0';
  return buffer;
}

bool IsBase64Letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

// The bytes of a strict Base64 text, or nothing.
std::optional<std::vector<unsigned char>> DecodeBase64(const char* text, int length) {
  if (length == 0 || length % 4 != 0) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  int pads = 0;
  while (pads < 2 && in[length - 1 - pads] == '=') ++pads;
  for (int i = 0; i < length - pads; ++i)
    if (!IsBase64Letter(in[i])) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<size_t>(length) / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), in, length);
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the "=" padding as zero bytes.
  bytes.resize(static_cast<size_t>(decoded - pads));
  return bytes;
}

}  // namespace

ZALBRENT_EXPORT int SetKey(const char* key) { return Key().Set(key) ? 1 : 0; }

ZALBRENT_EXPORT char* DesEncryptBase64(const char* text, int length) {
  if (length < 0 || (text == nullptr && length != 0)) return nullptr;
  Schedule key;
  if (!Key().Get(key)) return nullptr;

  // PKCS#5: 1 to 8 bytes, each holding the pad length.
  const int pad = kBlock - length % kBlock;
  std::vector<unsigned char> bytes(static_cast<size_t>(length) + pad,
                                   static_cast<unsigned char>(pad));
  if (length != 0) std::memcpy(bytes.data(), text, static_cast<size_t>(length));
  CryptBlocks(bytes, key, DES_ENCRYPT);

  std::vector<unsigned char> base64((bytes.size() + 2) / 3 * 4 + 1);
  const int written = EVP_EncodeBlock(base64.data(), bytes.data(), static_cast<int>(bytes.size()));
  return NewBuffer(base64.data(), static_cast<size_t>(written));
}

ZALBRENT_EXPORT char* DesDecryptBase64(const char* text, int length) {
  if (text == nullptr || length < 0) return nullptr;
  Schedule key;
  if (!Key().Get(key)) return nullptr;

  std::optional<std::vector<unsigned char>> bytes = DecodeBase64(text, length);
  if (!bytes || bytes->empty() || bytes->size() % kBlock != 0) return nullptr;
  CryptBlocks(*bytes, key, DES_DECRYPT);

  const unsigned char pad = bytes->back();
  if (pad < 1 || pad > kBlock) return nullptr;
  for (size_t i = bytes->size() - pad; i < bytes->size(); ++i)
    if ((*bytes)[i] != pad) return nullptr;
  return NewBuffer(bytes->data(), bytes->size() - pad);
}

ZALBRENT_EXPORT void DeleteNewBuf(char* buffer) { delete[] buffer; }
