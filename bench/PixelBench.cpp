// Pixel text: bandwidth of the hexadecimal encoding of 32-bit pixels (4 MB
// and 64 MB of them), against memcpy of the same pixel buffers in the same
// run, for every encoder this processor runs; and the whole raster-image
// callback (slot 51) on the same pixels.
//
// Bandwidth is counted in pixel bytes: an encoder at 1.00x memcpy turns the
// pixels into text as fast as memcpy copies them, although it writes half as
// much again.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "postscript/HexEncode.h"
#include "postscript/PixelText.h"

namespace bench {
namespace {

constexpr int64_t kSmall = 4 << 20;
constexpr int64_t kLarge = 64 << 20;

// Pixel buffers of the two sizes, filled and touched before any timing.
const std::vector<uint8_t>& Pixels(int64_t bytes) {
  static std::vector<uint8_t> small, large;
  std::vector<uint8_t>& v = bytes == kSmall ? small : large;
  if (v.empty()) {
    v.resize(static_cast<size_t>(bytes));
    uint64_t state = 11;
    for (size_t i = 0; i < v.size(); i += 8) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::memcpy(v.data() + i, &state, 8);
    }
  }
  return v;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void SetBandwidth(benchmark::State& state, int64_t bytes) { state.SetBytesProcessed(bytes * state.iterations()); }

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Pixels(state.range(0));
  std::vector<uint8_t> copy(pixels.size(), 1);  // touched: no page faults while timed
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    benchmark::ClobberMemory();
  }
  SetBandwidth(state, state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(kSmall)->Arg(kLarge);

void HexColour(benchmark::State& state, ps::HexEncoder encoder) {
  if (!ps::HexEncoderRuns(encoder)) {
    state.SkipWithError("this processor does not run the encoder");
    return;
  }
  const std::vector<uint8_t>& pixels = Pixels(state.range(0));
  const size_t count = pixels.size() / 4;
  ps::TextBuffer buffer;
  char* text = buffer.Reserve(count * 6);
  std::memset(text, 0, count * 6);
  for (auto _ : state) {
    ps::EncodeColourPixels(pixels.data(), count, text, encoder);
    benchmark::ClobberMemory();
  }
  SetBandwidth(state, state.range(0));
}

void BM_HexColourTable(benchmark::State& state) { HexColour(state, ps::HexEncoder::kTable); }
void BM_HexColourSsse3(benchmark::State& state) { HexColour(state, ps::HexEncoder::kSsse3); }
void BM_HexColourAvx2(benchmark::State& state) { HexColour(state, ps::HexEncoder::kAvx2); }
void BM_HexColourFastest(benchmark::State& state) { HexColour(state, ps::FastestHexEncoder()); }
BENCHMARK(BM_HexColourTable)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_HexColourSsse3)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_HexColourAvx2)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_HexColourFastest)->Arg(kSmall)->Arg(kLarge);

// memcpy and the fastest encoder taken in turns on the same buffers, so that
// what other processes do to the memory bus falls on both alike: the median
// of the rounds' time ratios is the bandwidth ratio of the goal.
void BM_HexAgainstMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<uint8_t>& pixels = Pixels(state.range(0));
  const size_t count = pixels.size() / 4;
  std::vector<uint8_t> copy(pixels.size(), 1);
  ps::TextBuffer buffer;
  char* text = buffer.Reserve(count * 6);
  std::memset(text, 0, count * 6);
  std::vector<double> rounds;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    benchmark::ClobberMemory();
    const Clock::time_point copied = Clock::now();
    ps::EncodeColourPixels(pixels.data(), count, text);
    benchmark::ClobberMemory();
    rounds.push_back(std::chrono::duration<double>(copied - start) / (Clock::now() - copied));
  }
  SetBandwidth(state, 2 * state.range(0));
  state.counters["memcpy/encoder"] = Median(rounds);
}
BENCHMARK(BM_HexAgainstMemcpy)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

int32_t SquareSide(int64_t bytes) {
  int32_t side = 1;
  while (int64_t{side} * side * 4 < bytes) side *= 2;
  return side;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_ImageCallback(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Pixels(state.range(0));
  SquareImage image(pixels.data(), SquareSide(state.range(0)));
  SquareSource source(&image);
  BenchDevice device;
  Sink sink;
  BufferingStream stream(&sink);
  device.BeginPage(&stream);
  device.RasterImage(&source);  // the first image of a page makes the text buffer
  const long faultsBefore = MinorFaults();
  for (auto _ : state) {
    if (device.RasterImage(&source) != 1) {
      state.SkipWithError("the image callback failed");
      return;
    }
  }
  const long faults = MinorFaults() - faultsBefore;
  device.EndPage();
  SetBandwidth(state, state.range(0));
  // Fresh memory per image would show as page faults, one per 4 KB of text.
  state.counters["faults/image"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImageCallback)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  const std::string small = std::to_string(kSmall), large = std::to_string(kLarge);
  ReportCounter("hex: fastest encoder / memcpy bandwidth, 64 MB, taken in turns", "BM_HexAgainstMemcpy/" + large,
                "memcpy/encoder", AtLeast(0.85));
  ReportCounter("hex: fastest encoder / memcpy bandwidth, 4 MB, taken in turns", "BM_HexAgainstMemcpy/" + small,
                "memcpy/encoder", Informative());
  CompareTimes("hex: fastest encoder / memcpy bandwidth, 64 MB", "BM_Memcpy/" + large,
               "BM_HexColourFastest/" + large, Informative());
  CompareTimes("hex: fastest encoder / memcpy bandwidth, 4 MB", "BM_Memcpy/" + small,
               "BM_HexColourFastest/" + small, Informative());
  CompareTimes("hex: table encoder / memcpy bandwidth, 64 MB", "BM_Memcpy/" + large,
               "BM_HexColourTable/" + large, Informative());
  CompareTimes("hex: SSSE3 encoder / memcpy bandwidth, 64 MB", "BM_Memcpy/" + large,
               "BM_HexColourSsse3/" + large, Informative());
  CompareTimes("hex: AVX2 encoder / memcpy bandwidth, 64 MB", "BM_Memcpy/" + large,
               "BM_HexColourAvx2/" + large, Informative());
  CompareTimes("hex: whole image callback / memcpy bandwidth, 64 MB", "BM_Memcpy/" + large,
               "BM_ImageCallback/" + large, Informative());
  CompareTimes("hex: whole image callback / memcpy bandwidth, 4 MB", "BM_Memcpy/" + small,
               "BM_ImageCallback/" + small, Informative());
  ReportCounter("hex: page faults per image after the first, 64 MB", "BM_ImageCallback/" + large, "faults/image",
                AtMost(16));
  return true;
}();

}  // namespace
}  // namespace bench
