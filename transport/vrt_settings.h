// Process-wide settings record, per-engine options record, the address tool
// and the small text and log helpers of the NAT traversal code.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types.h"

// Time-outs pass through one settings point so that tests can shorten them.
DWORD VrtTimeoutMs(std::string_view name, DWORD default_ms);
void VrtSetTimeoutMsForTest(std::string_view name, DWORD ms);
// A number from the settings point (decimal), or the default when the
// setting is absent or not a number.
long long VrtSettingNumber(std::string_view name, long long default_value);

// Settings record (one per process, export 1). Layout by offset:
//   0 int tick (ms)            4 int (not read)        8 int minimum segment time-out
//  12 int maximum round trip  16 int (not read)       20 int process send cap (0 none)
//  24 char[10] temporary-file suffix ".TVRT"
struct VrtSettings {
  int tick;
  int unused4;
  int minSegmentTimeout;
  int maxRtt;
  int unused16;
  int processSendCap;
  char tempSuffix[10];
};
static_assert(offsetof(VrtSettings, tick) == 0);
static_assert(offsetof(VrtSettings, minSegmentTimeout) == 8);
static_assert(offsetof(VrtSettings, maxRtt) == 12);
static_assert(offsetof(VrtSettings, processSendCap) == 20);
static_assert(offsetof(VrtSettings, tempSuffix) == 24);

VrtSettings* GetVrtSettings();
// Timer tick in ms as the library uses it: a record value outside 1..50
// (which would divide by zero or stall the timer) reads as 25.
int VrtTickMs();
// Setter that refuses a tick of 0 or above 50; 1 when taken.
int VrtSetTick(int ms);

// Options record (308 bytes, 77 ints, one per engine).
struct VrtOptions {
  int window;              //   0: send window in segments (>= 8)
  int allToChannelSink;    //   4: channel 0 also to the channel sink
  int lossTolerance[16];   //   8: 0 reliable; n > 0 give up holes after n waiting
  int weight[16];          //  72: weights in the send schedule
  int channelSegSize[16];  // 136: per-channel segment size (0 = segmentSize)
  int unused200[16];       // 200
  int fixedWindow;         // 264
  int minWindow;           // 268
  int maxWindow;           // 272
  int segmentSize;         // 276: including the 10-byte header
  int lossLimit;           // 280: per mille
  int autoWindow;          // 284
  int unused288;           // 288
  int connSendCap;         // 292
  int shrinkAfterLoss;     // 296
  int coalesce;            // 300
  int wholeBuffers;        // 304
};
static_assert(sizeof(VrtOptions) == 308);
static_assert(offsetof(VrtOptions, weight) == 72);
static_assert(offsetof(VrtOptions, channelSegSize) == 136);
static_assert(offsetof(VrtOptions, fixedWindow) == 264);
static_assert(offsetof(VrtOptions, segmentSize) == 276);
static_assert(offsetof(VrtOptions, wholeBuffers) == 304);

constexpr int kVrtHeaderSize = 10;
constexpr int kVrtDefaultSegmentSize = 1024;
// Largest segment whose datagram, with a piggybacked acknowledgement, still
// fits a pooled buffer without growing it (1628 - 129 - 141).
constexpr int kVrtMaxSegmentSize = 1358;

// A running engine's options are read by its worker and its users' threads
// while users may write any field through the pointer GetOptions hands out
// (the record's layout is theirs, so no lock can cover it). The library
// touches each field with a relaxed atomic access, a plain move on the
// targets we build for; users who want the same write through usetoption.
inline int VrtOptionGet(const int& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
inline void VrtOptionSet(int& field, int value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

// Export 10: clears the record and writes the defaults.
void InitVrtOptions(VrtOptions* options);
// Setter that refuses a segment size at or below the header or above what a
// pooled buffer holds; 1 when taken.
int VrtSetSegmentSize(VrtOptions* options, int bytes);
// Segment size as the engine uses it (a refused value reads as the default).
int VrtSegmentSize(const VrtOptions& options);
// Payload of data channel ch (its own size when set and valid, else the
// segment size) minus the header.
int VrtChannelPayload(const VrtOptions& options, int ch);

// Address tool (export 11).
class IVrtTools {
 public:
  virtual void MakeAddr(const char* ip, int port, sockaddr_in* out) = 0;
  virtual ULONGLONG AddrToKey(const sockaddr_in* addr, int extra) = 0;
  virtual void KeyToAddr(ULONGLONG key, sockaddr_in* out, short* extra) = 0;
  virtual void KeyToText(ULONGLONG key, char* out, short* extra) = 0;
  virtual void TraceAddr(const sockaddr_in* addr) = 0;
  virtual ~IVrtTools() = default;
};

class CVrtTools : public IVrtTools {
 public:
  void MakeAddr(const char* ip, int port, sockaddr_in* out) override;
  ULONGLONG AddrToKey(const sockaddr_in* addr, int extra) override;
  void KeyToAddr(ULONGLONG key, sockaddr_in* out, short* extra) override;
  void KeyToText(ULONGLONG key, char* out, short* extra) override;
  void TraceAddr(const sockaddr_in* addr) override;
};

IVrtTools* GetVrtTools();
// An address reduced to family, port and IPv4 address (rest zero).
sockaddr_in VrtNormalizeAddr(const sockaddr_in& addr);

// Helpers of the NAT traversal code.
std::string ReversePairKey(std::string_view text);
std::string AddrText(const sockaddr_in& addr);
void SetLogFile(int enable, const char* path);
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
