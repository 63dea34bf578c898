// Loading and playing corpus metafiles into a 32-bit bitmap of about one
// million pixels (the size callback 40 rasterises at): the reader's check
// of the whole file, then the player with the cairo raster output.
//
//   build/bench/bin/emf_play_bench [--benchmark_filter=...]
//
// The corpus is where the tests find it (VEX_CORPUS_DIR, by default
// ../shared/corpus beside the checkout); without it the program says where
// it looked and fails, so that bench/run fails with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"

namespace {

std::filesystem::path CorpusFile(const std::string& name) { return std::filesystem::path(VEX_CORPUS_DIR) / "emf" / name; }

std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
  std::ifstream in(CorpusFile(name), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void BM_Load(benchmark::State& state, const std::string& name) {
  std::vector<uint8_t> bytes = ReadCorpusFile(name);
  if (bytes.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  for (auto _ : state) {
    auto mf = emf::Metafile::Load(bytes);
    benchmark::DoNotOptimize(mf.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Play(benchmark::State& state, const std::string& name) {
  std::vector<uint8_t> bytes = ReadCorpusFile(name);
  if (bytes.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  auto mf = emf::Metafile::Load(bytes);
  emf::RectD frame = emf::FrameInDevicePixels(mf->FileHeader());
  double aspect = (frame.right - frame.left) / std::max(1.0, frame.bottom - frame.top);
  auto width = static_cast<int32_t>(std::sqrt(1.0e6 * aspect));
  auto height = static_cast<int32_t>(1.0e6 / std::max(1, width));
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  emf::PlayOptions options;
  options.toDevice = emf::FrameToRect(mf->FileHeader(), {0, 0, static_cast<double>(width), static_cast<double>(height)});
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFu);
    emf::RasterOutput output(reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4, false);
    emf::PlayResult result = emf::Play(*mf, output, options);
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  state.counters["records"] = static_cast<double>(mf->Records().size());
}

// The largest file (a plotting library's lines and text, 1.5 MB), a chart
// with much text, clip art with Béziers and a bitmap-heavy file.
const char* const kFiles[] = {"test-031.emf", "test-032.emf", "test-179.emf", "test-039.emf"};

const bool kRegistered = [] {
  for (const char* file : kFiles) {
    benchmark::RegisterBenchmark((std::string("Load/") + file).c_str(), BM_Load, std::string(file))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Play/") + file).c_str(), BM_Play, std::string(file))->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  for (const char* file : kFiles) {
    std::error_code ec;
    if (std::filesystem::file_size(CorpusFile(file), ec) == 0 || ec) {
      std::fprintf(stderr,
                   "emf_play_bench: corpus file %s is missing: the corpus is looked for where the tests look "
                   "(VEX_CORPUS_DIR=%s; configure with -DVEX_CORPUS_DIR=DIR, or run VEX_CORPUS_DIR=DIR bench/run)\n",
                   CorpusFile(file).c_str(), VEX_CORPUS_DIR);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
