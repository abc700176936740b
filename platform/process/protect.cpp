/*
 * Seals and opens byte strings with AES-256-GCM under a key kept in a file. Both entry points load
 * that key first; a missing key file is created and then read back, so the key used is the one on
 * disk. The key is not cached, so a changed setting or key file counts from the next call. The
 * caller's output string is assigned after the whole cipher chain has succeeded, so a failed call
 * leaves it as it was.
 */
#include "platform/process/protect.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/fs/fs.h"
#include "platform/settings.h"

namespace platform::process {
namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

// Lets the unique_ptr release the context on each return path.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string KeyFile() {
  std::string file = platform::settings::Value("protect_key_file", "");
  // An empty setting counts as none and falls back to the private folder.
  if (file.empty()) file = platform::fs::PrivateFolder() + "/protect.key";
  return file;  // native, as the private folder is
}

// Reads the key; the file must be the user's own, private and 32 bytes.
bool ReadKey(const std::string& path, Key* key, bool* missing) {
  *missing = false;
  // With O_NOFOLLOW a symbolic link in the last path component fails with an error other than
  // ENOENT, so it is reported as refused, not as missing.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  struct stat st{};
  // The checks use the open descriptor, not the path, so the file checked is the file read. The
  // mask 077 covers the group and other bits: 0640 leaves 040 and is refused, 0400 passes.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
  size_t got = 0;
  // read may deliver fewer bytes than asked for, so the loop collects until 32 are there. An
  // interrupted call is repeated; an early end of file is a failure.
  while (ok && got < kKeySize) {
    const ssize_t n = read(fd, key->data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

// Writes a new random key beside the key file and links it into place, so
// that two processes creating it at once end with the same key.
bool CreateKey(const std::string& path) {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
  // The temporary name lies in the key's own folder because a hard link cannot cross file systems.
  // mkostemp replaces the X's in place.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  // A short write counts as a failure. The fsync comes before the link, so the final name is not
  // given to a key that has yet to reach the disk.
  bool ok = fchmod(fd, 0600) == 0 &&
            write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            fsync(fd) == 0;
  // close stands first in the expression so that it runs even when ok is already false.
  ok = close(fd) == 0 && ok;
  // EEXIST means that another process linked its key first. That is a success here: LoadKey then
  // reads the winner's key.
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  // Drops the temporary name; a linked key lives on under its final name.
  unlink(tmp.c_str());
  return ok;
}

bool LoadKey(Key* key) {
  const std::string path = KeyFile();
  bool missing = false;
  if (ReadKey(path, key, &missing)) return true;
  // A key file that exists but was refused is not replaced, since a new key would make everything
  // sealed under the old one unreadable.
  if (!missing || !CreateKey(path)) return false;
  return ReadKey(path, key, &missing);
}

}  // namespace

bool ProtectData(std::string_view plain, std::string* sealed) {
  if (sealed == nullptr) return false;
  Key key{};
  if (!LoadKey(&key)) return false;
  // Three bytes of plain text need 1 + 12 + 3 + 16 = 32 bytes.
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = kVersion;
  // GCM must not see the same nonce twice under one key, so each call draws a new one.
  if (RAND_bytes(bytes + 1, kNonceSize) != 1) return false;
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update with a null output
  // feeds the version byte as associated data. The tag can be fetched only after the final step,
  // which adds no bytes in GCM, so the tag follows the ciphertext directly.
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes + 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes, 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes + 1 + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes + 1 + kNonceSize + len, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          bytes + 1 + kNonceSize + plain.size()) == 1;
  if (!ok) return false;
  *sealed = std::move(out);
  return true;
}

bool UnprotectData(std::string_view sealed, std::string* plain) {
  // The shortest valid input is 29 bytes, an empty plain text. This check also keeps the
  // subtraction for size below from wrapping.
  if (plain == nullptr || sealed.size() < 1 + kNonceSize + kTagSize) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  // Checked before the key is loaded, so input with a foreign version does not cause a key file to
  // be created.
  if (bytes[0] != kVersion) return false;
  Key key{};
  if (!LoadKey(&key)) return false;
  const size_t size = sealed.size() - 1 - kNonceSize - kTagSize;
  std::string out(size, '\0');
  std::array<unsigned char, kTagSize> tag{};
  // Copied out because the control call below takes a non-const pointer.
  std::copy(bytes + 1 + kNonceSize + size, bytes + sealed.size(), tag.begin());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The tag has to be set before the final step, which does the comparison. Until then out holds
  // unverified text, which is why it is handed over only after ok.
  const bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes + 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes, 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        bytes + 1 + kNonceSize, static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
  if (!ok) return false;
  *plain = std::move(out);
  return true;
}

}  // namespace platform::process
