// File I/O of the file, directory and file-list transfers: a C runtime file
// with 64-bit positions, a held wide path, and the path helpers. Paths are
// written with '\' in multibyte text (GBK), as on the wire, and mapped to the
// native form at the file-system boundary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Native form of a path (UTF-8, '\' becomes '/').
std::string VrtNativePath(std::string_view path);
// Multibyte (GBK) form of a name the file system gave.
std::string VrtMultibyteName(std::string_view native);
// Multibyte (GBK) form of a wide path, converted per character; a character
// without a multibyte form becomes '?'.
std::string VrtWideToMultibyte(std::u16string_view wide);
// Creates every directory along path: each prefix that precedes a '/' or
// '\' (failures ignored); with last, the whole path as well.
void VrtCreateDirsAlong(std::string_view path, bool last);
bool VrtFileExists(std::string_view path);
// Size of a regular file (not following a link); -1 when there is none.
std::int64_t VrtFileSize(std::string_view path);
bool VrtDeleteFile(std::string_view path);
// Renames from to to, replacing to.
bool VrtRenameFile(std::string_view from, std::string_view to);

class CVrtFile {
 public:
  CVrtFile() = default;
  CVrtFile(const CVrtFile&) = delete;
  CVrtFile& operator=(const CVrtFile&) = delete;
  virtual ~CVrtFile() { Close(); }

  // "r+b" (writable) or "rb"; 0 for a null or empty path.
  int Open(const char* path, int writable);
  int OpenW(const char16_t* path, int writable);
  // "wb".
  int Create(const char* path);
  int IsOpen() const { return file_ != nullptr; }
  std::int64_t Write(const void* data, std::int64_t len);
  std::int64_t Read(void* data, std::int64_t len);
  // Seeks to the end and back to the start; 0 on failure.
  std::int64_t GetLength();
  void SeekStartOrEnd(int toEnd);
  int Seek(int fromEnd, std::int64_t offset);
  // Cuts the file to len bytes (flushes first).
  int Truncate(std::int64_t len);
  void Close();

 private:
  std::FILE* file_ = nullptr;
};

// A held copy of a wide-character path.
class CVrtWchar {
 public:
  virtual ~CVrtWchar() = default;
  // Null clears; an empty text does nothing; else copies it.
  void Set(const char16_t* text);
  const char16_t* Get() const { return held_ ? text_.c_str() : nullptr; }
  int GetCount() const { return static_cast<int>(text_.size()); }

 private:
  std::u16string text_;
  bool held_ = false;
};
