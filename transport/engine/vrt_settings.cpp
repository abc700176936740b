/*
 * Holds process-wide settings, fills and reads the options of a connection, converts IPv4
 * addresses to 64-bit keys and text, and writes a log file. The settings record is built on first
 * use and handed out as a mutable pointer, so the tick is checked again when it is read. The
 * option readers likewise replace a size out of range. The log switch and path are shared under
 * one mutex.
 */
#include "transport/vrt_settings.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/settings.h"

// ---------------------------------------------------------------------------
// Time-outs.
DWORD VrtTimeoutMs(std::string_view name, DWORD default_ms) {
  return platform::settings::TimeoutMs(name, default_ms);
}
void VrtSetTimeoutMsForTest(std::string_view name, DWORD ms) {
  platform::settings::SetTimeoutMs(name, ms);
}

long long VrtSettingNumber(std::string_view name, long long default_value) {
  const std::string text = platform::settings::Value(name, "");
  if (text.empty()) return default_value;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a number: 12 gives 12, but 12x gives the default.
  return end != nullptr && *end == '\0' ? value : default_value;
}

// ---------------------------------------------------------------------------
// Settings record.
VrtSettings* GetVrtSettings() {
  // Initialised once, even when several threads make the first call together.
  static VrtSettings settings = [] {
    VrtSettings s{};
    s.tick = static_cast<int>(VrtTimeoutMs("transport_tick", 25));
    if (s.tick < 1 || s.tick > 50) s.tick = 25;
    s.unused4 = 50;
    s.minSegmentTimeout = 300;
    s.maxRtt = 5000;
    s.unused16 = 2;
    s.processSendCap = 0;
    // Six bytes take in the terminating zero after the five characters.
    std::memcpy(s.tempSuffix, ".TVRT", 6);
    return s;
  }();
  return &settings;
}

int VrtTickMs() {
  int tick = GetVrtSettings()->tick;
  return (tick < 1 || tick > 50) ? 25 : tick;
}

int VrtSetTick(int ms) {
  if (ms < 1 || ms > 50) return 0;
  GetVrtSettings()->tick = ms;
  return 1;
}

// ---------------------------------------------------------------------------
// Options record.
void InitVrtOptions(VrtOptions* options) {
  // A zero in channelSegSize means the channel has no size of its own, and VrtChannelPayload then
  // falls back to the common one.
  std::memset(options, 0, sizeof(*options));
  options->window = 128;
  for (int ch = 0; ch < 16; ++ch) options->weight[ch] = 6;
  options->segmentSize = kVrtDefaultSegmentSize;
  options->lossLimit = 350;
  options->coalesce = 1;
  options->wholeBuffers = 1;
}

// A size must leave room for at least one payload byte after the header; a refused size leaves the
// old one in place.
int VrtSetSegmentSize(VrtOptions* options, int bytes) {
  if (bytes <= kVrtHeaderSize || bytes > kVrtMaxSegmentSize) return 0;
  VrtOptionSet(options->segmentSize, bytes);
  return 1;
}

int VrtSegmentSize(const VrtOptions& options) {
  int s = VrtOptionGet(options.segmentSize);
  return (s <= kVrtHeaderSize || s > kVrtMaxSegmentSize) ? kVrtDefaultSegmentSize : s;
}

// Falls back twice: a channel without a usable size takes the connection's, and that in turn the
// default. The header comes off last, so the result counts payload bytes only.
int VrtChannelPayload(const VrtOptions& options, int ch) {
  int s = 0;
  if (ch >= 0 && ch < 16) s = VrtOptionGet(options.channelSegSize[ch]);
  if (s <= kVrtHeaderSize || s > kVrtMaxSegmentSize) s = VrtSegmentSize(options);
  return s - kVrtHeaderSize;
}

// ---------------------------------------------------------------------------
// Address tool. The key reads the stored address and port bytes as the
// 32-bit and 16-bit little-endian integers the original x86 build formed.
namespace {
DWORD LoadLe32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}
WORD LoadLe16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return WORD(b[0] | b[1] << 8);
}
void StoreLe32(void* p, DWORD v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
void StoreLe16(void* p, WORD v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
}  // namespace

void CVrtTools::MakeAddr(const char* ip, int port, sockaddr_in* out) {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  // A null ip binds to or names any local address.
  out->sin_addr.s_addr = ip ? inet_addr(ip) : htonl(INADDR_ANY);
  out->sin_port = htons(static_cast<uint16_t>(port));
}

// Address in the top 32 bits, port in the next 16, extra in the low 16: address bytes 1, 2, 3, 4
// with port 80 and extra 5 give 0x0403020150000005.
ULONGLONG CVrtTools::AddrToKey(const sockaddr_in* addr, int extra) {
  return ULONGLONG(LoadLe32(&addr->sin_addr.s_addr)) << 32 |
         ULONGLONG(LoadLe16(&addr->sin_port)) << 16 | ULONGLONG(WORD(extra));
}

void CVrtTools::KeyToAddr(ULONGLONG key, sockaddr_in* out, short* extra) {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  StoreLe32(&out->sin_addr.s_addr, DWORD(key >> 32));
  StoreLe16(&out->sin_port, WORD(key >> 16));
  if (extra) *extra = static_cast<short>(key & 0xFFFF);
}

// out must hold 64 bytes; extra may be null.
void CVrtTools::KeyToText(ULONGLONG key, char* out, short* extra) {
  sockaddr_in addr;
  KeyToAddr(key, &addr, extra);
  std::snprintf(out, 64, "%s", AddrText(addr).c_str());
}

void CVrtTools::TraceAddr(const sockaddr_in* addr) {
  char local[128];
  std::snprintf(local, sizeof(local), "TraceAddr:%s", AddrText(*addr).c_str());
  (void)local;
}

IVrtTools* GetVrtTools() {
  static CVrtTools tools;
  return &tools;
}

// Copies just address and port into a zeroed record, so leftovers in the padding of the input do
// not travel on.
sockaddr_in VrtNormalizeAddr(const sockaddr_in& addr) {
  sockaddr_in out;
  std::memset(&out, 0, sizeof(out));
  out.sin_family = AF_INET;
  out.sin_port = addr.sin_port;
  out.sin_addr = addr.sin_addr;
  return out;
}

// ---------------------------------------------------------------------------
// Text and log helpers.
std::string ReversePairKey(std::string_view text) {
  // Splits at the first @: a@b becomes b@a, and a@b@c becomes b@c@a. Text without one gives an
  // empty string.
  size_t at = text.find('@');
  if (at == std::string_view::npos) return std::string();
  std::string out(text.substr(at + 1));
  out += '@';
  out += text.substr(0, at);
  return out;
}

std::string AddrText(const sockaddr_in& addr) {
  char ip[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof(ip));
  char out[64];
  std::snprintf(out, sizeof(out), "%s-%d", ip, ntohs(addr.sin_port));
  return out;
}

namespace {
std::mutex g_logMutex;
int g_logEnabled = 1;     // GUARDED_BY(g_logMutex)
std::string g_logPath;    // GUARDED_BY(g_logMutex)
}  // namespace

void SetLogFile(int enable, const char* path) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logEnabled = enable;
  // Enabling with a null path keeps the former path and the contents of its file.
  if (enable && path) {
    g_logPath.assign(path, strnlen(path, 255));
    // Opening for write empties the file, so each enabling call with a path starts a new log.
    if (FILE* f = std::fopen(g_logPath.c_str(), "wb")) std::fclose(f);
  }
}

void WriteLog(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (!g_logEnabled || g_logPath.empty()) return;
  // Longer messages are cut to 2047 characters, and no line end is added.
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Opened and closed for each message, so nothing stays buffered between calls and a new path
  // takes effect with the next one.
  if (FILE* f = std::fopen(g_logPath.c_str(), "ab")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}
