// Cost of one received line in the scroll-back, on an empty and on a full
// buffer; the ring makes both the same. A buffer that moves its 512 lines on
// every new line is measured beside it for scale.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "terminal/scroll_back.h"

namespace {

constexpr int kLinesPerRound = 500;

void AppendLines(terminal::ScrollBack& sb, int lines) {
  for (int n = 0; n < lines; ++n) {
    for (int i = 0; i < 60; ++i) sb.ScrollBackAppend(static_cast<std::uint8_t>('a' + i % 26));
    sb.ScrollBackAppend('\r');
  }
}

void BM_AppendLineNotFull(benchmark::State& state) {
  static terminal::ScrollBack sb;
  for (auto _ : state) {
    sb.Empty();
    AppendLines(sb, kLinesPerRound);  // stays below 512
    benchmark::DoNotOptimize(sb.LineCount());
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerRound);
}
BENCHMARK(BM_AppendLineNotFull);

void BM_AppendLineFull(benchmark::State& state) {
  static terminal::ScrollBack sb;
  sb.Empty();
  AppendLines(sb, 600);
  for (auto _ : state) {
    AppendLines(sb, kLinesPerRound);
    benchmark::DoNotOptimize(sb.LineCount());
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerRound);
}
BENCHMARK(BM_AppendLineFull);

// For scale only: a full buffer that moves every line down one per new line.
void BM_ShiftingBufferFull(benchmark::State& state) {
  static std::array<terminal::ScrollBackLine, terminal::kScrollBackLines> lines;
  for (auto _ : state) {
    for (int n = 0; n < kLinesPerRound; ++n) {
      terminal::ScrollBackLine& last = lines[terminal::kLastLineIndex];
      for (int i = 0; i < 60; ++i) last.Append(static_cast<std::uint8_t>('a' + i % 26));
      for (int i = 0; i < terminal::kLastLineIndex; ++i) lines[i] = lines[i + 1];
      lines[terminal::kLastLineIndex].Clear();
    }
    benchmark::DoNotOptimize(lines[0].Length());
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerRound);
}
BENCHMARK(BM_ShiftingBufferFull);

}  // namespace
BENCHMARK_MAIN();
