/*
 * Collects a program's FileVersion texts by looking up its translation list, then one string per
 * translation.
 */
#include "client/session/version_reader.h"

#include <vector>

#include "platform/fs/fs.h"
#include "platform/process/version_info.h"

CString ReadFileVersionOf(const char* program) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(program, &handle);
  if (size == 0) return CString("None VerSion Supprot");
  std::vector<unsigned char> block(size);
  CString result;
  if (!GetFileVersionInfo(program, handle, size, block.data())) return result;
  WORD* pairs = nullptr;
  UINT bytes = 0;
  if (!VerQueryValue(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs),
                     &bytes)) {
    return result;
  }
  // The list holds pairs of 16-bit words: 4 bytes are 2 words and give one pass, and a leftover
  // odd word is skipped. The pair 0409, 04b0 gives the key part "040904b0".
  for (UINT i = 0; i + 1 < bytes / sizeof(WORD); i += 2) {
    CString key;
    key.Format("\\StringFileInfo\\%04x%04x\\FileVersion", pairs[i], pairs[i + 1]);
    char* text = nullptr;
    UINT length = 0;
    if (VerQueryValue(block.data(), key, reinterpret_cast<void**>(&text), &length) && text != nullptr) {
      result += text;
    }
  }
  return result;
}

CString ReadFileVersion() {
  char program[201] = {};
  // One byte less than the zeroed buffer, so a cut path stays terminated.
  GetModuleFileName(nullptr, program, 200);
  return ReadFileVersionOf(program);
}
