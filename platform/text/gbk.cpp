#include "platform/text/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace platform::text {
namespace {

// One iconv conversion descriptor, owned. iconv_t is not safe to share
// between threads, so each thread keeps its own (see Converter()).
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // True when every byte of `in` converts: no invalid, unmappable or
  // incomplete sequence in it.
  bool ConvertsWhole(std::string_view in) {
    if (!ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[1024];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) && errno != E2BIG) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
    }
    return true;
  }

  // Converts `in`; each input byte that starts an invalid, unmappable or
  // incomplete sequence is skipped and `bad` written in its place, except
  // that `skip_char` (when given) tells how many bytes the unmappable
  // character at a position spans.
  template <typename SkipFn>
  std::string Convert(std::string_view in, SkipFn skip_char) {
    std::string out;
    if (!ok()) return std::string(in.size(), '?');
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[1024];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: replace the offending character and go on.
      const size_t offset = in.size() - src_left;
      const size_t skip = std::min(src_left, skip_char(in, offset));
      out += '?';
      src += skip;
      src_left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at s[i], or 1 when malformed.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF4) n = 4;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

size_t OneByte(std::string_view, size_t) { return 1; }

// The charset name glibc knows for Windows code page 936.
const char* GbkCharset() {
  static const char* const name = [] {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd);
      return "CP936";
    }
    return "GBK";
  }();
  return name;
}

Iconv& ToGbk() {
  thread_local Iconv cd(GbkCharset(), "UTF-8");
  return cd;
}

Iconv& FromGbk() {
  thread_local Iconv cd("UTF-8", GbkCharset());
  return cd;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  return ToGbk().Convert(utf8, Utf8SequenceLength);
}

std::string GbkToUtf8(std::string_view gbk) {
  return FromGbk().Convert(gbk, OneByte);
}

bool IsGbk(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || FromGbk().ConvertsWhole(text);
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() &&
        wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += '?';  // lone surrogate
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8SequenceLength(utf8, i);
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    if (n == 1) {
      cp = b0 < 0x80 ? b0 : U'?';
    } else {
      cp = b0 & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF are malformed.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = U'?';
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

std::string WideToGbk(std::u16string_view wide) { return Utf8ToGbk(WideToUtf8(wide)); }

std::u16string GbkToWide(std::string_view gbk) { return Utf8ToWide(GbkToUtf8(gbk)); }

const char* GbkText(const char* utf8) {
  if (!utf8) return "";
  // Never destroyed: texts may be used by other objects' destructors at exit.
  struct Table {
    std::mutex mu;
    std::unordered_map<std::string, std::string> texts;  // UTF-8 -> GBK
  };
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table* const table = ::new (storage) Table();

  std::lock_guard<std::mutex> lock(table->mu);
  auto it = table->texts.find(utf8);
  if (it == table->texts.end()) it = table->texts.emplace(utf8, Utf8ToGbk(utf8)).first;
  return it->second.c_str();  // map nodes never move, so this stays valid
}

}  // namespace platform::text
