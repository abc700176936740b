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
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/session/section_lock.h"
#include "client/session/tarnex_client_app.h"
#include "platform/fs/fs.h"
#include "platform/kernel/kernel.h"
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

// A name no file of the folder has had: "stem(<16 hexadecimal digits>).ext",
// the digits counted on from a random start for each process, so names
// made by one run never meet those of another, and no file is looked at
// to find one. A stem ending in ")" is never a content name.
std::string FreshName(const std::string& name) {
  static const uint64_t start = [] {
    std::random_device random;
    return (static_cast<uint64_t>(random()) << 32) ^ random();
  }();
  static std::atomic<uint64_t> next{0};
  const uint64_t number = start + next.fetch_add(1, std::memory_order_relaxed);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int i = 0; i < 16; ++i) digits[15 - i] = kHex[(number >> (4 * i)) & 0xF];
  const NameParts parts = SplitName(name);
  std::string stem = parts.mark.empty() ? parts.stem : parts.stem + "-" + parts.mark;
  const size_t room = static_cast<size_t>(kMaxNameBytes) - digits.size() - 2 - parts.ext.size();
  return GbkPrefix(stem, room) + "(" + digits + ")" + parts.ext;
}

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
// longer running left behind: only files of their own in the folder
// itself. A folder that is a link (the user may have put his pictures
// elsewhere) is not swept, only said, and a link among its entries is
// never removed; the folder is read through its own handle, so what its
// path comes to name meanwhile is not touched.
void RemoveStaleTemporaries(const std::string& folder) {
  {
    SectionGuard hold(g_sweptLock);
    if (!g_sweptFolders.insert(folder).second) return;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      std::fprintf(stderr, "chat pictures: %s is a link or no folder; its temporaries are left alone\n",
                   folder.c_str());
    }
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t writer = TempWriter(entry->d_name);
    if (writer <= 0 || writer == self) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(fd, entry->d_name, 0);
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

// The written picture `bytes` (in `temp`) under `name`, or under a fresh
// name when `name` holds other bytes; a name that holds these bytes already
// is taken as it is. The name it lies under, or an empty text when it could
// not be published. The file under `name` is read at most once, and no lock
// is held: nothing else publishes under a fresh name.
std::string PublishPicture(const std::string& name, std::string_view bytes, Temporary& temp) {
  const std::string folder = MessageImageFolder().str();
  const int error = temp.PublishAs(platform::fs::ToNative(folder + "\\" + name));
  if (error == 0) return name;
  if (error == EEXIST && FileHolds(CString((folder + "\\" + name).c_str()), bytes)) return name;
  if (error != EEXIST) return std::string();
  const std::string fresh = FreshName(name);
  return temp.PublishAs(platform::fs::ToNative(folder + "\\" + fresh)) == 0 ? fresh : std::string();
}

// Writes the picture whole to a temporary of the folder and publishes it
// under `name` as PublishPicture does; the name it lies under, or empty.
std::string StorePicture(const std::string& name, std::string_view bytes) {
  if (name.empty() || bytes.size() > MaxPictureBytes()) return std::string();
  const std::string folder = platform::fs::ToNative(MessageImageFolder().str());
  RemoveStaleTemporaries(folder);
  Temporary temp(folder, bytes);
  if (!temp.Written()) return std::string();
  return PublishPicture(name, bytes, temp);
}

// Pictures of peers that do not name them by their content, paired with
// the texts that show them. Such a picture is kept under its content name;
// a text reference that comes before its picture shows a fresh name, under
// which the picture is linked once it comes. Neither can tell which message
// it belongs to, so they are paired by sender and name in the order they
// come, and only while the two counts agree: a text or picture that waits
// longer than kPairWaitMs, or more of them than the bounds allow, puts the
// pairs of its sender and name in doubt. Then what waits is dropped (its
// texts show the grey box for good, its pictures nothing) and nothing is
// paired until no text or picture of that sender and name came for
// kPairWaitMs. So a refused picture, or one that never comes while others
// of its name follow, shifts no later pair (only when the next picture of
// that name overtakes its own text within kPairWaitMs can nothing tell the
// two apart), and no picture ever lands in another sender's text.
struct PairKey {
  std::string folder;
  std::string sender;
  std::string name;
  bool operator<(const PairKey& other) const {
    return std::tie(folder, sender, name) < std::tie(other.folder, other.sender, other.name);
  }
};

// A picture file to be linked under the fresh name a waiting text shows.
struct PictureLink {
  std::string folder;  // '\' form
  std::string from;
  std::string to;
};

class PicturePairs {
 public:
  // How long a text waits for its picture, or a picture for its text.
  static constexpr DWORD kPairWaitMs = 60000;
  // What may wait: per sender and name and side, lines per sender, lines,
  // and texts and pictures over all lines; and the lines in doubt that
  // made room and are remembered.
  static constexpr size_t kMaxWaitingPerLine = 64;
  static constexpr size_t kMaxLinesPerSender = 32;
  static constexpr size_t kMaxLines = 256;
  static constexpr size_t kMaxWaiting = 4096;
  static constexpr size_t kMaxDoubted = 1024;

  // A text's reference to `key`'s name, at `now`: the name it shows (a
  // picture that came, or a fresh name that its picture will be linked
  // under, or that stays missing).
  std::string TextCame(const PairKey& key, DWORD now, std::vector<PictureLink>* links) {
    Line& line = Arrive(key, now);
    std::string shown = FreshName(key.name);
    if (!line.doubtful) {
      line.texts.push_back({shown, now});
      ++waiting_;
      if (line.texts.size() == line.pictures.size()) {
        // This text is the last of the pairs: it shows its picture as it
        // lies (or the grey box when that was refused).
        const std::string picture = line.pictures.back().name;
        Pair(key, line, links, picture.empty() ? 0 : 1);
        if (!picture.empty()) shown = picture;
      } else if (line.texts.size() > kMaxWaitingPerLine) {
        Doubt(line, now);
      }
    }
    Leave(key, now);
    return shown;
  }

  // A picture of `key` that came at `now`, stored under `stored` (empty
  // when it was refused or could not be written).
  void PictureCame(const PairKey& key, const std::string& stored, DWORD now, std::vector<PictureLink>* links) {
    Line& line = Arrive(key, now);
    if (!line.doubtful) {
      line.pictures.push_back({stored, now});
      ++waiting_;
      if (line.texts.size() == line.pictures.size()) Pair(key, line, links, 0);
      else if (line.pictures.size() > kMaxWaitingPerLine) Doubt(line, now);
    }
    Leave(key, now);
  }

 private:
  struct Waiting {
    std::string name;
    DWORD came;
  };
  struct Line {
    std::deque<Waiting> texts;     // shown under fresh names
    std::deque<Waiting> pictures;  // stored, not shown yet
    bool doubtful = false;
    DWORD doubtUntil = 0;
    uint64_t touched = 0;  // the order of its last arrival
  };
  struct Doubted {
    DWORD until;
    uint64_t order;
  };

  // The line of `key`, made when missing (in doubt when it was dropped to
  // make room while in use), after an arrival at `now`.
  Line& Arrive(const PairKey& key, DWORD now) {
    auto found = lines_.find(key);
    if (found == lines_.end()) {
      MakeRoom(key, now);
      found = lines_.emplace(key, Line()).first;
      const auto doubted = doubted_.find(key);
      if (doubted != doubted_.end()) {
        if (!platform::kernel::TickReached(now, doubted->second.until)) {
          found->second.doubtful = true;
          found->second.doubtUntil = doubted->second.until;
        }
        doubted_.erase(doubted);
      }
    }
    Line& line = found->second;
    line.touched = ++touched_;
    if (line.doubtful && platform::kernel::TickReached(now, line.doubtUntil)) line.doubtful = false;
    const auto stale = [now](const std::deque<Waiting>& waiting) {
      return !waiting.empty() && now - waiting.front().came >= kPairWaitMs;
    };
    if (!line.doubtful && (stale(line.texts) || stale(line.pictures))) Doubt(line, now);
    // What comes while in doubt keeps it so.
    if (line.doubtful) line.doubtUntil = now + kPairWaitMs;
    return line;
  }

  // After an arrival: a line with nothing waiting and no doubt is dropped;
  // past the bound of all that waits, the oldest lines are.
  void Leave(const PairKey& key, DWORD now) {
    const auto found = lines_.find(key);
    const Line& line = found->second;
    if (!line.doubtful && line.texts.empty() && line.pictures.empty()) lines_.erase(found);
    while (waiting_ > kMaxWaiting) Drop(Oldest(lines_.begin(), lines_.end()), now);
  }

  // Pairs what waits in order: each waiting text's fresh name gets its
  // picture (a refused one leaves it missing), but for the last `shown`
  // texts, which show theirs as they lie.
  void Pair(const PairKey& key, Line& line, std::vector<PictureLink>* links, size_t shown) {
    for (size_t i = 0; i + shown < line.texts.size(); ++i) {
      const std::string& picture = line.pictures[i].name;
      if (!picture.empty()) links->push_back({key.folder, picture, line.texts[i].name});
    }
    waiting_ -= line.texts.size() + line.pictures.size();
    line.texts.clear();
    line.pictures.clear();
  }

  void Doubt(Line& line, DWORD now) {
    waiting_ -= line.texts.size() + line.pictures.size();
    line.texts.clear();
    line.pictures.clear();
    line.doubtful = true;
    line.doubtUntil = now + kPairWaitMs;
  }

  template <typename Iterator>
  Iterator Oldest(Iterator first, Iterator last) {
    Iterator oldest = first;
    for (Iterator it = first; it != last; ++it) {
      if (it->second.touched < oldest->second.touched) oldest = it;
    }
    return oldest;
  }

  // Room for a new line of `key`: the sender's oldest line goes when he
  // has his share, the oldest of all when all lines are taken.
  void MakeRoom(const PairKey& key, DWORD now) {
    const auto first = lines_.lower_bound(PairKey{key.folder, key.sender, std::string()});
    auto last = first;
    size_t his = 0;
    while (last != lines_.end() && last->first.folder == key.folder && last->first.sender == key.sender) {
      ++last;
      ++his;
    }
    if (his >= kMaxLinesPerSender) Drop(Oldest(first, last), now);
    if (lines_.size() >= kMaxLines) Drop(Oldest(lines_.begin(), lines_.end()), now);
  }

  // Drops a line to make room; one that was in use stays in doubt for a
  // while, should it come again.
  void Drop(std::map<PairKey, Line>::iterator line, DWORD now) {
    const size_t waiting = line->second.texts.size() + line->second.pictures.size();
    if (waiting != 0 || line->second.doubtful) {
      doubted_[line->first] = Doubted{now + kPairWaitMs, ++doubtedCount_};
      doubtedOrder_.emplace_back(line->first, doubtedCount_);
      while (doubtedOrder_.size() > kMaxDoubted) {
        const auto& [key, order] = doubtedOrder_.front();
        const auto found = doubted_.find(key);
        if (found != doubted_.end() && found->second.order == order) doubted_.erase(found);
        doubtedOrder_.pop_front();
      }
    }
    waiting_ -= waiting;
    lines_.erase(line);
  }

  std::map<PairKey, Line> lines_;
  std::map<PairKey, Doubted> doubted_;
  std::deque<std::pair<PairKey, uint64_t>> doubtedOrder_;
  size_t waiting_ = 0;
  uint64_t touched_ = 0;
  uint64_t doubtedCount_ = 0;
};

SectionLock g_pairsLock;
PicturePairs g_pairs;  // GUARDED_BY(g_pairsLock)

// Links each paired picture under the fresh name its text shows (never
// over a file); a link that fails leaves that text's grey box.
void LinkPictures(const std::vector<PictureLink>& links) {
  for (const PictureLink& link : links) {
    const std::string from = platform::fs::ToNative(link.folder + "\\" + link.from);
    const std::string to = platform::fs::ToNative(link.folder + "\\" + link.to);
    ::link(from.c_str(), to.c_str());
  }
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
  const std::string stored = StorePicture(SafeFileName(name).str(), bytes);
  if (stored.empty()) return false;
  if (storedAs != nullptr) *storedAs = stored.c_str();
  return true;
}

bool ReceivePicture(const CString& sender, const CString& name, std::string_view bytes) {
  const CString safe = SafeFileName(name);
  if (safe.IsEmpty()) return false;
  // Under its content name, which a content name as sent is only when it
  // is its own.
  const std::string stored =
      bytes.size() > MaxPictureBytes() ? std::string() : StorePicture(PictureNameFor(safe, bytes).str(), bytes);
  // A name with a path is shown as text in its message, so its picture
  // has no text to pair with, as a content name needs none.
  if (IsContentName(safe) || safe != name) return !stored.empty();
  // A refused picture is paired as well: its text shows the grey box.
  std::vector<PictureLink> links;
  {
    SectionGuard hold(g_pairsLock);
    g_pairs.PictureCame(PairKey{MessageImageFolder().str(), sender.str(), safe.str()}, stored, ::GetTickCount(), &links);
  }
  LinkPictures(links);
  return !stored.empty();
}

CString ShowReceivedPictures(const CString& sender, const CString& text) {
  static constexpr char kOpen[] = "<IMG>";
  static constexpr char kClose[] = "</IMG>";
  constexpr int kOpenLength = sizeof kOpen - 1;
  const std::string folder = MessageImageFolder().str();
  std::vector<PictureLink> links;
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
      SectionGuard hold(g_pairsLock);
      name = g_pairs.TextCame(PairKey{folder, sender.str(), name.str()}, ::GetTickCount(), &links).c_str();
    }
    shown += text.Mid(pos, open + kOpenLength - pos) + name;
    pos = close;
  }
  LinkPictures(links);
  return shown + text.Mid(pos);
}

}  // namespace chat_files
