// Number formatting: nanoseconds per "%0.2f" number and per coordinate piece
// ("x y x "), our formatter against snprintf (and std::to_chars, which the
// formatter falls back to beyond 2^52).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"
#include "postscript/FastFormat.h"
#include "postscript/Format.h"

namespace bench {
namespace {

constexpr size_t kValues = 4096;

// Page coordinates as DeviceToPoints makes them from a large plan at 600 dpi.
const std::vector<double>& Coordinates() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    uint64_t state = 7;
    for (size_t i = 0; i < kValues; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const auto dots = static_cast<int32_t>((state >> 33) % 28000);
      v.push_back(i % 2 == 0 ? dots * 72.0 / 600 : (27500.0 - dots) * 72.0 / 600);
    }
    return v;
  }();
  return values;
}

// Seconds per number (or piece), shown by Google Benchmark with its SI prefix.
void PerNumber(benchmark::State& state, double perIteration) {
  state.counters["time/number"] = benchmark::Counter(
      perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Fixed2Ours(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  char text[64];
  for (auto _ : state) {
    for (double v : values) {
      char* end = ps::FormatFixed(text, text + sizeof text, v, 2);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  PerNumber(state, kValues);
}
BENCHMARK(BM_Fixed2Ours);

void BM_Fixed2ToChars(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  char text[64];
  for (auto _ : state) {
    for (double v : values) {
      auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
      benchmark::DoNotOptimize(result.ptr);
      benchmark::ClobberMemory();
    }
  }
  PerNumber(state, kValues);
}
BENCHMARK(BM_Fixed2ToChars);

void BM_Fixed2Snprintf(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  char text[64];
  for (auto _ : state) {
    for (double v : values) {
      int n = std::snprintf(text, sizeof text, "%.2f", v);
      benchmark::DoNotOptimize(n);
      benchmark::ClobberMemory();
    }
  }
  PerNumber(state, kValues);
}
BENCHMARK(BM_Fixed2Snprintf);

void PerPiece(benchmark::State& state) {
  PerNumber(state, kValues / 2);
  state.counters["time/piece"] = state.counters["time/number"];
  state.counters.erase("time/number");
}

// One coordinate piece of a path, as the polyline writer builds it.
void BM_PieceOurs(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  for (auto _ : state) {
    for (size_t i = 0; i < kValues; i += 2) {
      ps::PointText piece(values[i], values[i + 1], "x ");
      benchmark::DoNotOptimize(piece.View().data());
      benchmark::ClobberMemory();
    }
  }
  PerPiece(state);
}
BENCHMARK(BM_PieceOurs);

// The same piece through the general piece builder of the other writers.
void BM_PieceGeneral(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  for (auto _ : state) {
    for (size_t i = 0; i < kValues; i += 2) {
      ps::Piece piece;
      piece.Fixed2(values[i]).Char(' ').Fixed2(values[i + 1]).Char(' ').Text("x ");
      benchmark::DoNotOptimize(piece.View().data());
      benchmark::ClobberMemory();
    }
  }
  PerPiece(state);
}
BENCHMARK(BM_PieceGeneral);

void BM_PieceSnprintf(benchmark::State& state) {
  const std::vector<double>& values = Coordinates();
  char text[128];
  for (auto _ : state) {
    for (size_t i = 0; i < kValues; i += 2) {
      int n = std::snprintf(text, sizeof text, "%.2f %.2f x ", values[i], values[i + 1]);
      benchmark::DoNotOptimize(n);
      benchmark::ClobberMemory();
    }
  }
  PerPiece(state);
}
BENCHMARK(BM_PieceSnprintf);

[[maybe_unused]] const bool kRatios = [] {
  CompareTimes("format: snprintf / ours per \"%0.2f\" number (time)", "BM_Fixed2Snprintf", "BM_Fixed2Ours",
               Informative());
  CompareTimes("format: std::to_chars / ours per \"%0.2f\" number (time)", "BM_Fixed2ToChars", "BM_Fixed2Ours",
               Informative());
  CompareTimes("format: snprintf / ours per coordinate piece (time)", "BM_PieceSnprintf", "BM_PieceOurs",
               Informative());
  ReportCounter("format: ours, ns per \"%0.2f\" number", "BM_Fixed2Ours", "time/number", Informative(), 1e9);
  ReportCounter("format: snprintf, ns per \"%0.2f\" number", "BM_Fixed2Snprintf", "time/number", Informative(),
                1e9);
  ReportCounter("format: ours, ns per coordinate piece", "BM_PieceOurs", "time/piece", Informative(), 1e9);
  ReportCounter("format: general piece builder, ns per coordinate piece", "BM_PieceGeneral", "time/piece",
                Informative(), 1e9);
  ReportCounter("format: snprintf, ns per coordinate piece", "BM_PieceSnprintf", "time/piece", Informative(), 1e9);
  return true;
}();

}  // namespace
}  // namespace bench
