// Text, the fixed byte string of every run-time path: assignment, appending
// byte by byte (as received characters are), searching and reading numbers.
#include <benchmark/benchmark.h>

#include <string_view>

#include "common/text.h"

namespace {

constexpr std::string_view kLine =
    "*** CONNECTED to REMOTE-1  [15/07/26 12:00:00]  greetings, this is a line.";

void BM_TextAssign(benchmark::State& state) {
  vexal::Text<80> t;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kLine.data());
    t.Assign(kLine);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
}
BENCHMARK(BM_TextAssign);

void BM_TextAppendBytes(benchmark::State& state) {
  vexal::Text<80> t;
  for (auto _ : state) {
    t.Clear();
    for (char c : kLine) t.Append(c);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
}
BENCHMARK(BM_TextAppendBytes);

void BM_TextFind(benchmark::State& state) {
  vexal::Text<255> t;
  while (!t.Full()) t.Append(kLine);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.Find("cmd:"));  // absent: a search of the whole text
  }
}
BENCHMARK(BM_TextFind);

void BM_TextToNumber(benchmark::State& state) {
  const vexal::Text<20> t("  -123456");
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(t.ToNumber());
  }
}
BENCHMARK(BM_TextToNumber);

}  // namespace

BENCHMARK_MAIN();
