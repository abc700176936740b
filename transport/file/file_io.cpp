/*
 * Gives the file transfers their disk access: path helpers, a wrapper over a C runtime FILE and a
 * holder for a wide path. Each call that takes a path converts it with VrtNativePath right before
 * the system call, so callers keep the wire form throughout. The wrapper owns at most one stream,
 * and its reads, writes and seeks share that stream's position.
 */
#include "transport/file/file_io.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/gbk.h"

std::string VrtNativePath(std::string_view path) { return platform::fs::ToNative(path); }

std::string VrtMultibyteName(std::string_view native) { return platform::fs::ShownPath(native); }

std::string VrtWideToMultibyte(std::u16string_view wide) { return platform::text::WideToGbk(wide); }

void VrtCreateDirsAlong(std::string_view path, bool last) {
  // Cut between components only: the second byte of a GBK character may be
  // the byte of '\'.
  const std::vector<std::string_view> parts = platform::fs::SplitPath(path);
  // The views point into path, so the pointer difference tells where a component ends. For
  // a\b\c.txt the ends are 1 and 3, which makes a and then a\b; c.txt is made only when last is
  // set.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const size_t end = static_cast<size_t>(parts[i].data() - path.data()) + parts[i].size();
    if (end == 0) continue;  // the root
    ::mkdir(VrtNativePath(path.substr(0, end)).c_str(), 0777);
  }
  if (last && !path.empty()) ::mkdir(VrtNativePath(path).c_str(), 0777);
}

bool VrtFileExists(std::string_view path) {
  // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
  struct stat st;
  return ::lstat(VrtNativePath(path).c_str(), &st) == 0;
}

std::int64_t VrtFileSize(std::string_view path) {
  struct stat st;
  if (::lstat(VrtNativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool VrtDeleteFile(std::string_view path) { return ::unlink(VrtNativePath(path).c_str()) == 0; }

bool VrtRenameFile(std::string_view from, std::string_view to) {
  return std::rename(VrtNativePath(from).c_str(), VrtNativePath(to).c_str()) == 0;
}

int CVrtFile::Open(const char* path, int writable) {
  Close();
  if (path == nullptr || *path == '\0') return 0;
  // r+b keeps the contents and fails when the file is missing; Create's wb empties or makes it.
  file_ = std::fopen(VrtNativePath(path).c_str(), writable ? "r+b" : "rb");
  return file_ != nullptr;
}

int CVrtFile::OpenW(const char16_t* path, int writable) {
  if (path == nullptr) return 0;
  return Open(VrtWideToMultibyte(path).c_str(), writable);
}

int CVrtFile::Create(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') return 0;
  file_ = std::fopen(VrtNativePath(path).c_str(), "wb");
  return file_ != nullptr;
}

std::int64_t CVrtFile::Write(const void* data, std::int64_t len) {
  if (file_ == nullptr || len <= 0) return 0;
  return static_cast<std::int64_t>(std::fwrite(data, 1, static_cast<size_t>(len), file_));
}

std::int64_t CVrtFile::Read(void* data, std::int64_t len) {
  if (file_ == nullptr || len <= 0) return 0;
  return static_cast<std::int64_t>(std::fread(data, 1, static_cast<size_t>(len), file_));
}

std::int64_t CVrtFile::GetLength() {
  if (file_ == nullptr || ::fseeko(file_, 0, SEEK_END) != 0) return 0;
  // Zero can mean an empty file or a failure, and the caller's earlier position is lost.
  off_t len = ::ftello(file_);
  ::fseeko(file_, 0, SEEK_SET);
  return len < 0 ? 0 : len;
}

void CVrtFile::SeekStartOrEnd(int toEnd) {
  if (file_ != nullptr) ::fseeko(file_, 0, toEnd ? SEEK_END : SEEK_SET);
}

int CVrtFile::Seek(int fromEnd, std::int64_t offset) {
  if (file_ == nullptr) return 0;
  return ::fseeko(file_, static_cast<off_t>(offset), fromEnd ? SEEK_END : SEEK_SET) == 0;
}

int CVrtFile::Truncate(std::int64_t len) {
  // Buffered bytes must reach the file before the cut; flushed later, they could grow it again
  // past len. The stream position does not move.
  if (file_ == nullptr || std::fflush(file_) != 0) return 0;
  return ::ftruncate(::fileno(file_), static_cast<off_t>(len)) == 0;
}

void CVrtFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void CVrtWchar::Set(const char16_t* text) {
  if (text == nullptr) {
    text_.clear();
    held_ = false;
    return;
  }
  // Keeps whatever was held before, unlike null.
  if (*text == u'\0') return;
  text_ = text;
  held_ = true;
}
