#include "client/main_window/chat_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "client/session/section_lock.h"
#include "client/session/tarnex_client_app.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/cstring.h"

namespace chat_files {

CString MessageImageFolder() { return PerUserFolder() + "MessageImage"; }

CString SafeFileName(const CString& name) {
  return CString(platform::fs::SafeBaseName(name.str(), kMaxNameBytes).c_str());
}

size_t MaxPictureBytes() {
  const std::string value = platform::settings::Value("chat_picture_max_bytes", "16777216");
  const unsigned long long bytes = std::strtoull(value.c_str(), nullptr, 10);
  return bytes > 0 ? static_cast<size_t>(bytes) : 16777216u;
}

bool ReadPicture(const CString& path, std::string* bytes) {
  const int fd = ::open(platform::fs::ToNative(path.str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= MaxPictureBytes();
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

namespace {

// Pictures of peers that do not name them by their content, paired with
// the texts that show them: by folder, sender and name as sent, the names
// under which pictures that came before their texts were stored, and the
// names kept free for pictures whose texts came first. Written by the
// second link's receive thread and where messages arrive; a picture is
// published under the lock, so no name is kept free and taken at once.
struct PairKey {
  std::string folder;
  std::string sender;
  std::string name;
  bool operator<(const PairKey& other) const {
    return std::tie(folder, sender, name) < std::tie(other.folder, other.sender, other.name);
  }
};
// What one peer can leave unpaired: names per key, and keys.
constexpr size_t kMaxPairedNames = 32;
constexpr size_t kMaxPairKeys = 256;
SectionLock g_pairsLock;
std::map<PairKey, std::deque<std::string>> g_arrived;   // GUARDED_BY(g_pairsLock)
std::map<PairKey, std::deque<std::string>> g_kept;      // GUARDED_BY(g_pairsLock)
std::set<std::string> g_keptPaths;                      // GUARDED_BY(g_pairsLock) ('\' form)

// The folders whose stale temporaries this process has removed.
SectionLock g_sweptLock;
std::set<std::string> g_sweptFolders;  // GUARDED_BY(g_sweptLock)

// Whether the file at path ('\' form) holds exactly `bytes`.
bool FileHolds(const CString& path, std::string_view bytes) {
  std::string held;
  return ReadPicture(path, &held) && held == bytes;
}

// A file name's parts: its stem, the content mark at the stem's end (the
// 16 digits after the "-"; empty when it has none) and its extension (from
// the last "."; a leading dot or an extension too long to be one counts as
// stem). Neither '.' nor '-' is ever the second byte of a GBK character,
// and no digit starts one, so the parts split at characters.
constexpr size_t kDigestDigits = 16;
constexpr size_t kMaxExtension = 16;
struct NameParts {
  std::string stem;
  std::string mark;
  std::string ext;
};
NameParts SplitName(const std::string& name) {
  NameParts parts;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0 && name.size() - dot <= kMaxExtension) parts.ext = name.substr(dot);
  parts.stem = name.substr(0, name.size() - parts.ext.size());
  const size_t size = parts.stem.size();
  if (size > kDigestDigits && parts.stem[size - kDigestDigits - 1] == '-') {
    const std::string digits = parts.stem.substr(size - kDigestDigits);
    if (digits.find_first_not_of("0123456789abcdef") == std::string::npos) {
      parts.mark = digits;
      parts.stem.resize(size - kDigestDigits - 1);
    }
  }
  return parts;
}

// The first 16 hexadecimal digits (lower case) of the bytes' SHA-256.
std::string DigestDigits(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (size_t i = 0; i < kDigestDigits / 2 && i < length; ++i) {
    digits += kHex[digest[i] >> 4];
    digits += kHex[digest[i] & 0xF];
  }
  return digits;
}

// The longest start of a GBK text that is at most `bytes` long and ends at
// a character's end.
std::string GbkPrefix(const std::string& text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + static_cast<size_t>(platform::text::GbkCharLength(text, end));
    if (next > bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

// The n-th fresh name for a taken one: "stem(n).ext".
std::string FreshName(const std::string& name, int n) {
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return stem + "(" + std::to_string(n) + ")" + ext;
}

constexpr int kMaxFreshNames = 1000;

// A picture is written whole under a temporary name in its folder first
// and only then given its own name, so a client that dies while writing
// leaves no cut picture under a name a message shows. A temporary name
// starts with "." and holds ':', which no name from outside may hold:
// ".picture:<pid>:<n>.part".
constexpr char kTempPrefix[] = ".picture:";
constexpr char kTempSuffix[] = ".part";

std::string TempName() {
  static std::atomic<unsigned> next{0};
  return kTempPrefix + std::to_string(::getpid()) + ":" + std::to_string(++next) + kTempSuffix;
}

// The process that wrote the temporary `name`; 0 when it is none.
pid_t TempWriter(const std::string& name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  const size_t suffix = sizeof kTempSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
    return 0;
  }
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t colon = middle.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 9) return 0;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != colon && (middle[i] < '0' || middle[i] > '9')) return 0;
  }
  return static_cast<pid_t>(std::stol(middle.substr(0, colon)));
}

// Removes, once per folder and process, the temporaries that processes no
// longer running left behind.
void RemoveStaleTemporaries(const std::string& folder) {
  {
    SectionGuard hold(g_sweptLock);
    if (!g_sweptFolders.insert(folder).second) return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t writer = TempWriter(entry->d_name);
    if (writer <= 0 || writer == self) continue;
    if (::kill(writer, 0) == -1 && errno == ESRCH) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// Writes `bytes` to a new temporary in `folder` (mode 0600, flushed to the
// disk); its path, or an empty text when it could not be written whole.
std::string WriteTemporary(const std::string& folder, std::string_view bytes) {
  // A name left by an earlier process of the same id is passed over.
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    path = folder + "/" + TempName();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::string();
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) ok = false;
    else done += static_cast<size_t>(written);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return std::string();
  }
  return path;
}

// Gives the temporary the name `path` unless that name is taken (never
// over an existing file or link); 0, or the error.
int Publish(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link is made only
  // under a free name, too.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

// A temporary of the folder, removed with this object unless it was given
// its name.
class Temporary {
 public:
  Temporary(const std::string& folder, std::string_view bytes) : path_(WriteTemporary(folder, bytes)) {}
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool Written() const { return !path_.empty(); }
  // Gives it the name `path` unless that is taken; 0, or the error.
  int PublishAs(const std::string& path) {
    const int error = Publish(path_, path);
    if (error == 0) path_.clear();  // it is the picture now
    return error;
  }

 private:
  std::string path_;
};

// The written picture `bytes` (in `temp`) under `safe`, or under the first
// fresh name after it: a name that holds other bytes, or that is kept for a
// picture still to come, is passed over; a name that holds these bytes
// already is taken as it is. The name in `storedAs`. Runs under
// g_pairsLock.
bool PublishPicture(const CString& safe, std::string_view bytes, Temporary& temp, CString* storedAs) {
  for (int n = 0; n < kMaxFreshNames; ++n) {
    const std::string candidate = n == 0 ? safe.str() : FreshName(safe.str(), n);
    if (candidate.size() > static_cast<size_t>(kMaxNameBytes)) break;
    const CString systemPath = MessageImageFolder() + "\\" + candidate.c_str();
    if (g_keptPaths.count(systemPath.str()) != 0) continue;
    const std::string path = platform::fs::ToNative(systemPath.str());
    struct stat existing {};
    bool taken = ::lstat(path.c_str(), &existing) == 0;
    if (!taken) {
      if (errno != ENOENT) break;
      const int error = temp.PublishAs(path);
      if (error == EEXIST) taken = true;  // another writer came first
      else if (error != 0) break;
    }
    // Another picture under that name stays, and this one takes a fresh
    // name; the same picture is there already.
    if (taken && !FileHolds(systemPath, bytes)) continue;
    if (storedAs != nullptr) *storedAs = candidate.c_str();
    return true;
  }
  return false;
}

// Writes the picture whole to a temporary of the folder, then publishes it
// with `publish` under g_pairsLock.
template <typename Publisher>
bool WriteAndPublish(const CString& safe, std::string_view bytes, Publisher publish) {
  if (safe.IsEmpty() || bytes.size() > MaxPictureBytes()) return false;
  const std::string folder = platform::fs::ToNative(MessageImageFolder().str());
  RemoveStaleTemporaries(folder);
  Temporary temp(folder, bytes);
  if (!temp.Written()) return false;
  SectionGuard hold(g_pairsLock);
  return publish(temp);
}

// Frees the names of g_kept's `names` (kept in `folder`) for others.
void FreeKept(const std::string& folder, const std::deque<std::string>& names) {
  for (const std::string& name : names) g_keptPaths.erase(folder + "\\" + name);
}

// The queue of `key` in `pairs` (g_arrived or g_kept), made when missing;
// within the bounds, the oldest keys and names make room. Runs under
// g_pairsLock.
std::deque<std::string>& PairQueue(std::map<PairKey, std::deque<std::string>>& pairs, const PairKey& key) {
  const bool kept = &pairs == &g_kept;
  auto found = pairs.find(key);
  if (found == pairs.end()) {
    if (pairs.size() >= kMaxPairKeys) {
      if (kept) FreeKept(pairs.begin()->first.folder, pairs.begin()->second);
      pairs.erase(pairs.begin());
    }
    found = pairs.emplace(key, std::deque<std::string>()).first;
  }
  std::deque<std::string>& names = found->second;
  if (names.size() >= kMaxPairedNames) {
    if (kept) FreeKept(key.folder, {names.front()});
    names.pop_front();
  }
  return names;
}

// The front name of `key`'s queue in `pairs`, taken out; empty when none.
std::string TakePaired(std::map<PairKey, std::deque<std::string>>& pairs, const PairKey& key) {
  auto found = pairs.find(key);
  if (found == pairs.end()) return std::string();
  std::string name = std::move(found->second.front());
  found->second.pop_front();
  if (found->second.empty()) pairs.erase(found);
  return name;
}

// The name a picture still to come under `safe` is kept: `safe` or the
// first fresh name that is neither taken nor kept; empty when none is.
// Runs under g_pairsLock.
std::string KeepFreeName(const CString& safe) {
  for (int n = 0; n < kMaxFreshNames; ++n) {
    const std::string candidate = n == 0 ? safe.str() : FreshName(safe.str(), n);
    if (candidate.size() > static_cast<size_t>(kMaxNameBytes)) break;
    const std::string systemPath = (MessageImageFolder() + "\\" + candidate.c_str()).str();
    if (g_keptPaths.count(systemPath) != 0) continue;
    struct stat existing {};
    if (::lstat(platform::fs::ToNative(systemPath).c_str(), &existing) == 0) continue;
    if (errno != ENOENT) break;
    return candidate;
  }
  return std::string();
}

}  // namespace

CString PictureNameFor(const CString& name, std::string_view bytes) {
  const CString safe = SafeFileName(name);
  const std::string digits = DigestDigits(bytes);
  if (safe.IsEmpty() || digits.empty()) return CString();
  const NameParts parts = SplitName(safe.str());
  const size_t room = static_cast<size_t>(kMaxNameBytes) - kDigestDigits - 1 - parts.ext.size();
  return CString((GbkPrefix(parts.stem, room) + "-" + digits + parts.ext).c_str());
}

bool IsContentName(const CString& name) { return !SplitName(name.str()).mark.empty(); }

bool SavePicture(const CString& name, std::string_view bytes, CString* storedAs) {
  const CString safe = SafeFileName(name);
  return WriteAndPublish(safe, bytes, [&](Temporary& temp) { return PublishPicture(safe, bytes, temp, storedAs); });
}

bool ReceivePicture(const CString& sender, const CString& name, std::string_view bytes) {
  const CString safe = SafeFileName(name);
  if (IsContentName(safe)) {
    // Under its name only when the name is its own.
    const CString own = PictureNameFor(safe, bytes);
    return WriteAndPublish(own, bytes, [&](Temporary& temp) { return PublishPicture(own, bytes, temp, nullptr); });
  }
  return WriteAndPublish(safe, bytes, [&](Temporary& temp) {
    const PairKey key{MessageImageFolder().str(), sender.str(), safe.str()};
    // Its text came first and keeps it a name.
    const std::string kept = TakePaired(g_kept, key);
    if (!kept.empty()) {
      g_keptPaths.erase(key.folder + "\\" + kept);
      return PublishPicture(CString(kept.c_str()), bytes, temp, nullptr);
    }
    CString stored;
    if (!PublishPicture(safe, bytes, temp, &stored)) return false;
    PairQueue(g_arrived, key).push_back(stored.str());
    return true;
  });
}

CString ShowReceivedPictures(const CString& sender, const CString& text) {
  static constexpr char kOpen[] = "<IMG>";
  static constexpr char kClose[] = "</IMG>";
  constexpr int kOpenLength = sizeof kOpen - 1;
  CString shown;
  int pos = 0;
  for (;;) {
    // '<' and '>' never occur inside a GBK double-byte character.
    const int open = text.Find(kOpen, pos);
    const int close = open < 0 ? -1 : text.Find(kClose, open + kOpenLength);
    if (close < 0) break;
    CString name = text.Mid(open + kOpenLength, close - open - kOpenLength);
    // A plain name not in the form of a content name is paired with its
    // picture; a reference with a path stays as it came (shown as text).
    if (SafeFileName(name) == name && !IsContentName(name)) {
      const PairKey key{MessageImageFolder().str(), sender.str(), name.str()};
      SectionGuard hold(g_pairsLock);
      std::string paired = TakePaired(g_arrived, key);
      if (paired.empty()) {
        paired = KeepFreeName(name);
        if (!paired.empty()) {
          PairQueue(g_kept, key).push_back(paired);
          g_keptPaths.insert(key.folder + "\\" + paired);
        }
      }
      if (!paired.empty()) name = paired.c_str();
    }
    shown += text.Mid(pos, open + kOpenLength - pos) + name;
    pos = close;
  }
  return shown + text.Mid(pos);
}

}  // namespace chat_files
