/*
 * Answers version queries from a text file beside the program. The size and load calls each read
 * the file and build the same image from it, so a buffer of the reported size fits as long as the
 * file stays the same. The query call works on the loaded image alone and returns pointers into
 * it. The usual order is therefore size, load, query, with the buffer kept alive while results are
 * in use.
 */
#include "platform/process/version_info.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

// Image of a loaded block, in the caller's buffer:
//   u32 text size n (bytes, NULs included)
//   u32 pair count k
//   n bytes: the lines "key=value", each ended by NUL
//   k pairs of u16 language, u16 code page
namespace {

// Two 32-bit counts: the text size and the number of pairs.
constexpr size_t kHeader = 8;

bool ReadBlockFile(LPCSTR fileName, std::string* text) {
  if (fileName == nullptr) return false;
  std::ifstream in(platform::fs::ToNative(std::string(fileName) + ".ver"), std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// Removing '\r' as well lets files with Windows line ends work.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The entries as NUL-ended "key=value" lines, and the translation pairs.
void BuildImage(const std::string& file, std::string* lines, std::vector<WORD>* pairs) {
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may contain further ones. A line without any is
    // skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    while (!key.empty() && key[0] == '\\') key.erase(0, 1);
    const std::string value = Trim(line.substr(eq + 1));
    // The value "0804 04b0,0409 04b0" adds four words, which make two pairs. An item with fewer
    // than two words adds nothing.
    if (key == "VarFileInfo\\Translation") {
      std::istringstream list(value);
      std::string pair;
      while (std::getline(list, pair, ',')) {
        std::istringstream parts(pair);
        std::string language, codepage;
        if (parts >> language >> codepage) {
          pairs->push_back(static_cast<WORD>(std::strtoul(language.c_str(), nullptr, 16)));
          pairs->push_back(static_cast<WORD>(std::strtoul(codepage.c_str(), nullptr, 16)));
        }
      }
    }
    // The translation line is stored as text too and so counts towards the size, although
    // VerQueryValue answers that key from the pairs.
    lines->append(key).append("=").append(value).push_back('\0');
  }
}

// Shared by the size and load calls so that they agree. The single line "A=1" takes 4 bytes with
// its NUL, so with one pair the image is 8 + 4 + 4 = 16 bytes.
DWORD ImageSize(const std::string& lines, const std::vector<WORD>& pairs) {
  return static_cast<DWORD>(kHeader + lines.size() + pairs.size() * sizeof(WORD));
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle) {
  // No handle is needed here; it is set to 0 and the load call ignores its own.
  if (handle != nullptr) *handle = 0;
  std::string file;
  if (!ReadBlockFile(fileName, &file)) return 0;
  std::string lines;
  std::vector<WORD> pairs;
  BuildImage(file, &lines, &pairs);
  if (lines.empty()) return 0;
  return ImageSize(lines, pairs);
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD size, void* data) {
  std::string file;
  if (data == nullptr || !ReadBlockFile(fileName, &file)) return FALSE;
  std::string lines;
  std::vector<WORD> pairs;
  BuildImage(file, &lines, &pairs);
  // Compared with the file as it is now, so a file that grew since the size call is refused rather
  // than written past the buffer.
  if (lines.empty() || size < ImageSize(lines, pairs)) return FALSE;
  auto* out = static_cast<unsigned char*>(data);
  const uint32_t n = static_cast<uint32_t>(lines.size());
  const uint32_t k = static_cast<uint32_t>(pairs.size() / 2);
  // Copied bytewise because the caller's buffer need not be aligned.
  std::memcpy(out, &n, 4);
  std::memcpy(out + 4, &k, 4);
  std::memcpy(out + kHeader, lines.data(), lines.size());
  if (!pairs.empty()) std::memcpy(out + kHeader + n, pairs.data(), pairs.size() * sizeof(WORD));
  return TRUE;
}

// The block must have been filled by GetFileVersionInfo: no size is passed, so the counts in its
// header set the bounds.
BOOL VerQueryValue(const void* block, LPCSTR subBlock, void** buffer, UINT* length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  const auto* image = static_cast<const unsigned char*>(block);
  uint32_t n = 0, k = 0;
  std::memcpy(&n, image, 4);
  std::memcpy(&k, image + 4, 4);
  std::string key(subBlock);
  while (!key.empty() && key[0] == '\\') key.erase(0, 1);
  if (key == "VarFileInfo\\Translation") {
    if (k == 0) return FALSE;
    *buffer = const_cast<unsigned char*>(image + kHeader + n);
    *length = k * 2 * sizeof(WORD);
    return TRUE;
  }
  const char* text = reinterpret_cast<const char*>(image + kHeader);
  size_t at = 0;
  while (at < n) {
    const char* line = text + at;
    const size_t len = std::strlen(line);
    // The '=' must follow the key at once, so a key that is a mere prefix of another does not
    // match. Case matters, and the first of two equal keys wins. For "A=10" the length is 4 - 1 =
    // 3: two digits and the NUL.
    if (len > key.size() && std::strncmp(line, key.c_str(), key.size()) == 0 && line[key.size()] == '=') {
      *buffer = const_cast<char*>(line + key.size() + 1);
      *length = static_cast<UINT>(len - key.size());
      return TRUE;
    }
    at += len + 1;
  }
  return FALSE;
}
