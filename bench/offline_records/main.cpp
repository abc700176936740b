// How long the offline answer's reader takes on crafted answers: 500 texts
// of about 29 KB, each a field separator, a record end and a key "Ret<k>="
// for k = 2 to 2,000 (about a million possible record ends in all), between
// 500 records of plain texts; with its count and with its records alone;
// beside an answer of 1,000 plain texts.
#include <benchmark/benchmark.h>

#include <string>

#include "client/main_window/offline_records.h"
#include "protocol/reply_table.h"

namespace {

const std::string kSep = kFieldSeparator;
const std::string kEnd = kRecordEnd;

std::string Record(int n, const std::string& sender, const std::string& text) {
  return "Ret" + std::to_string(n) + "=80001#1000" + kSep + kSep + "2" + kSep + sender + kSep + kSep +
         "2026-12-17 08:00:00" + kSep + kSep + "80001#1000" + kSep + "1001" + kSep + text + kSep + kEnd;
}

// 1,000 records; every other one's text is `crafted` when set.
std::string Answer(bool crafted, bool counted) {
  std::string keys;
  for (int k = 2; k <= 2000; ++k) keys += kSep + kEnd + "Ret" + std::to_string(k) + "=";
  std::string body = counted ? "nCount=1000|" : "";
  for (int i = 0; i < 500; ++i) {
    body += Record(2 * i + 1, "1002", crafted ? keys : "a plain line of text of an ordinary length");
    body += Record(2 * i + 2, "1003", "another plain line");
  }
  return body;
}

// `expected`: the records the reader must take (without a count, the last
// one, another sender's than the one before it, is not).
void Read(benchmark::State& state, bool crafted, bool counted, size_t expected) {
  const CString body(Answer(crafted, counted));
  size_t records = 0;
  for (auto _ : state) {
    records = offline_records::Read(body).size();
    benchmark::DoNotOptimize(records);
  }
  if (records != expected) state.SkipWithError("the reader took another number of records");
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.GetLength());
}

void BM_CraftedCounted(benchmark::State& state) { Read(state, true, true, 1000); }
void BM_CraftedAlone(benchmark::State& state) { Read(state, true, false, 999); }
void BM_PlainCounted(benchmark::State& state) { Read(state, false, true, 1000); }

}  // namespace

BENCHMARK(BM_CraftedCounted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CraftedAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCounted)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
