/*
 * Builds page addresses from a template and user values, each value being percent-encoded before
 * it goes in.
 */
#include "outside/Pellomar/pellomar_url.h"

namespace pellomar {

CString PercentEncode(const CString& value) {
  static const char kHex[] = "0123456789ABCDEF";
  CString out;
  for (int i = 0; i < value.GetLength(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(value[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

CString ReplaceEncoded(const CString& text, const char* placeholder, const CString& value) {
  CString out = text;
  out.Replace(placeholder, PercentEncode(value));
  return out;
}

// The passes can run one after another because an encoded value holds no brace ('{' becomes %7B),
// so a later pass finds no placeholder inside an earlier value.
CString FillUrlTemplate(const CString& urlTemplate, const CString& userId, const CString& token,
                        const CString& employeeNumber) {
  CString url = ReplaceEncoded(urlTemplate, "{$0}", userId);
  url = ReplaceEncoded(url, "{$1}", token);
  return ReplaceEncoded(url, "{$2}", employeeNumber);
}

}  // namespace pellomar
