// CBase64 over libcrypto's EVP Base64 block functions. The text is first
// brought to the form EVP_DecodeBlock takes: white space dropped, the
// letters checked, the padding only at the end and completed when left out.
#include "outside/Nollivar/base64.h"

#include <openssl/evp.h>

#include <vector>

namespace {

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

std::string CBase64::encode(const char* bytes, size_t length) {
  if (length == 0) return std::string();
  std::vector<unsigned char> text((length + 2) / 3 * 4 + 1);
  const int written =
      EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes), static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(written));
}

bool CBase64::decode(const std::string& text, std::string* out) {
  out->clear();
  std::string letters;
  letters.reserve(text.size() + 2);
  size_t pads = 0;
  for (char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    // A letter after the padding, or no letter at all.
    if (pads != 0 || !IsLetter(static_cast<unsigned char>(c))) return false;
    letters += c;
  }
  if (letters.size() % 4 == 1 || pads > 2) return false;
  const size_t missing = (4 - letters.size() % 4) % 4;
  letters.append(missing, '=');
  if (letters.empty()) return true;
  std::vector<unsigned char> bytes(letters.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(letters.data()),
                                      static_cast<int>(letters.size()));
  if (decoded < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out->assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(decoded) - missing);
  return true;
}
