// CBase64: the Base64 text encoder (standard alphabet, "=" padding, no line
// breaks), over libcrypto's EVP Base64. decode skips white space, accepts
// missing padding and fails on any other character, on text after the
// padding and on a lone letter at the end (six bits make no byte).
#pragma once

#include <string>

class CBase64 {
 public:
  static std::string encode(const char* bytes, size_t length);
  static std::string encode(const std::string& bytes) { return encode(bytes.data(), bytes.size()); }
  // False, with `out` unspecified, when the text is no Base64.
  static bool decode(const std::string& text, std::string* out);
};
