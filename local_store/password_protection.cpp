/*
 * Converts passwords between clear text and a sealed text form that fits a database column.
 * ProtectPassword seals the bytes through the platform, encodes them as Base64 and puts a prefix
 * in front; UnprotectPassword looks for that prefix and reverses the steps. The Base64 pair works
 * on std::string as a byte container, so zero bytes pass through.
 */
#include "local_store/password_protection.h"

#include "platform/process/protect.h"

namespace local_store {

namespace {

constexpr char kProtectedPrefix[] = "{dp1}";
// sizeof counts the terminating zero, so 1 is taken off: 6 - 1 = 5.
constexpr size_t kProtectedPrefixLength = sizeof(kProtectedPrefix) - 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each three bytes become four characters, and a shorter tail is filled up with '='. The single
// byte "M" (0x4D) gives the indexes 19 and 16, so the result is "TQ==".
std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes above 0x7F from being sign-extended over their
    // neighbours.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Accepts only whole groups of four, without line breaks or spaces; an empty text decodes to no
// bytes. On failure *bytes is left untouched.
bool Base64Decode(const std::string& text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding is allowed only in the last two places of the final group. "TQ==" counts two, so
      // just the first byte, 0x4D, is written.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++padding;
      } else {
        if (padding > 0) return false;  // data after padding
        v[k] = Base64Value(c);
        if (v[k] < 0) return false;
      }
    }
    unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  *bytes = std::move(out);
  return true;
}

bool ProtectPassword(const std::string& plain, std::string* stored) {
  if (plain.empty()) {
    stored->clear();
    return true;
  }
  std::string sealed;
  // On failure *stored keeps its earlier content, so the caller must check the result before
  // saving it.
  if (!platform::process::ProtectData(plain, &sealed)) return false;
  *stored = kProtectedPrefix + Base64Encode(sealed);
  return true;
}

std::string UnprotectPassword(const std::string& stored) {
  // An empty stored value has no prefix and comes back empty, which matches how ProtectPassword
  // stores an empty password.
  if (stored.compare(0, kProtectedPrefixLength, kProtectedPrefix) != 0) return stored;
  std::string sealed;
  std::string plain;
  if (!Base64Decode(stored.substr(kProtectedPrefixLength), &sealed)) return std::string();
  if (!platform::process::UnprotectData(sealed, &plain)) return std::string();
  return plain;
}

}  // namespace local_store
