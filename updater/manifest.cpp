/*
 * Builds and checks the signed text that ties an update's files to their sizes and SHA-256 hashes,
 * with OpenSSL doing the hashing and the Ed25519 work. SignManifest writes one line per file and
 * signs those lines. VerifyManifest goes the other way: it checks the signature first, reads the
 * lines only after that, and compares them with digests the caller has already collected, for
 * example with DigestFile. Hashes, keys and signatures are raw bytes in memory and hex only in the
 * text, so ToHex and FromHex sit at that border.
 */
#include "updater/manifest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "platform/settings.h"

namespace updater {
namespace {

// The trailing space belongs to the marker: the signature's hex digits start right after it.
constexpr std::string_view kSignatureLine = "signature ";

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// The cast to unsigned char matters where char is signed: byte 0xAF must index 10 and 15 ("af"),
// not a negative position.
std::string ToHex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

// Takes both letter cases. Empty input succeeds with an empty result, and a bad digit can leave
// *out half filled, so callers check the result and then the decoded size.
bool FromHex(std::string_view hex, std::string* out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Digits only, so no sign or blank gets through. Fifteen digits stay far below the long long
// limit, so v cannot overflow; *size is set only on success.
bool ParseSize(std::string_view text, long long* size) {
  if (text.empty() || text.size() > 15) return false;
  long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *size = v;
  return true;
}

}  // namespace

std::string UpdatePublicKey() { return platform::settings::Value("update_public_key", ""); }

// Gives the raw 32 bytes, not hex, and an empty string when OpenSSL fails.
std::string Sha256(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(digest), n);
}

// Reads from the descriptor's current offset to the end, without rewinding or closing it. *digest
// is written only after everything succeeded.
bool DigestFile(int fd, ReceivedFile* digest) {
  Ctx ctx(EVP_MD_CTX_new());
  if (ctx == nullptr || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  long long size = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; the hash state is still good, so read
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) != 1) return false;
    size += n;
  }
  unsigned char out[32];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return false;
  digest->sha256.assign(reinterpret_cast<char*>(out), length);
  digest->size = size;
  return true;
}

bool VerifyManifest(std::string_view manifest, const std::string& publicKeyHex,
                     const ReceivedFiles& files) {
  std::string rawKey;
  if (!FromHex(publicKeyHex, &rawKey) || rawKey.size() != 32) return false;
  size_t sigStart = 0;  // start of the signature line
  // A manifest that starts with the marker lists no files: sigStart stays 0 and the signed part is
  // empty.
  if (manifest.substr(0, kSignatureLine.size()) != kSignatureLine) {
    // Searches from the end, so the last line that begins with the marker is the signature. The
    // newline before it still belongs to the signed bytes.
    const size_t newline = manifest.rfind(std::string("\n") + std::string(kSignatureLine));
    if (newline == std::string_view::npos) return false;
    sigStart = newline + 1;
  }
  const std::string_view signedPart = manifest.substr(0, sigStart);
  std::string_view sigHex = manifest.substr(sigStart + kSignatureLine.size());
  // One final newline is allowed. Anything else after the digits makes FromHex or the size check
  // fail.
  if (!sigHex.empty() && sigHex.back() == '\n') sigHex.remove_suffix(1);
  std::string signature;
  if (!FromHex(sigHex, &signature) || signature.size() != 64) return false;

  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                      reinterpret_cast<const unsigned char*>(rawKey.data()),
                                      rawKey.size()));
  Ctx ctx(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so no digest is named and the message goes in with one call.
  // Nothing in the lines is looked at until this has passed.
  if (key == nullptr || ctx == nullptr ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(),
                       reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size()) != 1)
    return false;

  // The signed lines name exactly the received files.
  std::set<std::string> listed;
  size_t at = 0;
  while (at < signedPart.size()) {
    // The signed part is empty or ends in '\n', so a newline is found for each line and at moves
    // forward.
    const size_t end = signedPart.find('\n', at);
    const std::string_view line = signedPart.substr(at, end - at);
    at = end + 1;
    const size_t s1 = line.find(' ');
    // Only the first two spaces separate fields, so a path may hold spaces. With a 64-digit hash
    // and "120 my file.txt" after it, s1 is 64, s2 is 68 and the path starts at 69.
    const size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return false;
    std::string hash;
    long long size = 0;
    const std::string path(line.substr(s2 + 1));
    // The insert fails for a path already listed, so a duplicate line refuses the manifest.
    if (!FromHex(line.substr(0, s1), &hash) || hash.size() != 32 ||
        !ParseSize(line.substr(s1 + 1, s2 - s1 - 1), &size) || !listed.insert(path).second)
      return false;
    const auto it = files.find(path);
    if (it == files.end() || it->second.size != size || it->second.sha256 != hash) return false;
  }
  // The loop above found a received file for each line; this one finds a line for each received
  // file. Both are needed for an exact match.
  for (const auto& [path, file] : files) {
    if (path != kManifestName && listed.count(path) == 0) return false;
  }
  return true;
}

std::string SignManifest(const std::map<std::string, std::string>& files,
                         const std::string& privateKeyHex) {
  std::string raw;
  if (!FromHex(privateKeyHex, &raw) || raw.size() != 32) return {};
  std::string text;
  // The map iterates in path order, so the same files give the same text.
  for (const auto& [path, bytes] : files)
    text += ToHex(Sha256(bytes)) + " " + std::to_string(bytes.size()) + " " + path + "\n";
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(raw.data()),
                                       raw.size()));
  Ctx ctx(EVP_MD_CTX_new());
  unsigned char signature[64];
  // In: the room in the buffer. Out: the bytes written.
  size_t length = sizeof(signature);
  if (key == nullptr || ctx == nullptr ||
      EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
    return {};
  return text + std::string(kSignatureLine) +
         ToHex(std::string_view(reinterpret_cast<char*>(signature), length)) + "\n";
}

// Both strings are left as they were unless the key was made and both halves were exported.
bool NewSigningKey(std::string* privateKeyHex, std::string* publicKeyHex) {
  EVP_PKEY* made = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &made) != 1)
    return false;
  // Takes ownership at once, so the key is freed on the failure return below too.
  Key key(made);
  unsigned char priv[32], pub[32];
  size_t privLen = sizeof(priv), pubLen = sizeof(pub);
  if (EVP_PKEY_get_raw_private_key(key.get(), priv, &privLen) != 1 ||
      EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLen) != 1)
    return false;
  *privateKeyHex = ToHex(std::string_view(reinterpret_cast<char*>(priv), privLen));
  *publicKeyHex = ToHex(std::string_view(reinterpret_cast<char*>(pub), pubLen));
  return true;
}

}  // namespace updater
