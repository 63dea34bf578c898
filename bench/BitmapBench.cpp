// Bitmaps whose claimed size is far beyond what their data holds or what
// the page needs: the cost must follow the destination and the data, not
// the pixels claimed.
//
//   build/bench/bin/vexplot_bitmap_bench [--benchmark_filter=...]
//
// - BM_RunLengthPlot/N: `vexplot plot` (a process of its own) of a metafile
//   of N StretchDIBits records of a few dozen bytes of RLE8 each, every one
//   claiming 5,792 x 5,792 pixels (2^25), drawn 50 mm wide. Peak memory of
//   the process (ru_maxrss) beside the time.
// - BM_ScanPlot: `vexplot plot` of a one-bit scan of 6,000 x 6,000 pixels
//   (36 million, above the player's image limit) over a 100 mm square.
// - BM_EmptyPlot: the same program plotting a metafile of one rectangle: the
//   floor of time and memory the figures above are read against.
// - BM_StretchRle4: StretchDIBits of the 183 bytes of RLE4 claiming
//   524,288 x 512 pixels that were reported taking seconds, into a 48 x 48
//   bitmap, in this process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/fixtures/EmfBuilder.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixtures::EmfBuilder;
using fixtures::MakeDib;

fs::path Scratch() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("vexplot-bitmap-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    ::setenv("VEXPLOT_APP_DIR", (f / "app").c_str(), 1);
    ::setenv("VEXPLOT_DATA_DIR", (f / "data").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("vexplot-bitmap-bench-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  return folder;
}

std::string Write(const std::string& name, const EmfBuilder& emf) {
  const std::vector<uint8_t> bytes = emf.Bytes();
  const fs::path path = Scratch() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Runs vexplot plot on input; its peak resident memory in MB, or -1.
double Plot(const std::string& input) {
  const std::string output = (Scratch() / "out.eps").string();
  const char* argv[] = {VEXPLOT_PROGRAM, "plot", "-q", "--force", input.c_str(), "-o", output.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, VEXPLOT_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void Measure(benchmark::State& state, const std::string& input) {
  double peak = 0;
  for (auto _ : state) {
    const double mb = Plot(input);
    if (mb < 0) {
      state.SkipWithError("vexplot plot failed");
      return;
    }
    peak = std::max(peak, mb);
  }
  state.counters["peak_MB"] = peak;
  state.counters["input_kB"] = static_cast<double>(fs::file_size(input)) / 1024;
}

// 182 bytes of runs: 30 bottom rows of two runs of 255 pixels, then the
// end of the bitmap, for 5,792 x 5,792 pixels.
fixtures::Dib ClaimingRle8() {
  std::vector<uint8_t> rle;
  for (int row = 0; row < 30; ++row) rle.insert(rle.end(), {255, 1, 255, 2, 0, 0});
  rle.insert(rle.end(), {0, 1});
  return MakeDib(5792, 5792, 8, {0x000000, 0xFF0000, 0x0000FF}, rle, BI_RLE8);
}

void BM_RunLengthPlot(benchmark::State& state) {
  EmfBuilder emf(200, 200);
  const fixtures::Dib dib = ClaimingRle8();
  for (int64_t i = 0; i < state.range(0); ++i) emf.StretchDib(0, 0, 50, 50, 0, 0, 5792, 5792, dib);
  Measure(state, Write("rle-" + std::to_string(state.range(0)) + ".emf", emf));
  state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RunLengthPlot)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ScanPlot(benchmark::State& state) {
  Measure(state, Write("scan.emf", EmfBuilder(100, 100).StretchDib(0, 0, 100, 100, 0, 0, 6000, 6000,
                                                                   fixtures::HalvesScan(6000))));
}
BENCHMARK(BM_ScanPlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EmptyPlot(benchmark::State& state) {
  Measure(state, Write("empty.emf", EmfBuilder(200, 200).Rectangle(10, 10, 20, 20)));
}
BENCHMARK(BM_EmptyPlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StretchRle4(benchmark::State& state) {
  // The DIB fuzz target's seed of the same bytes.
  std::ifstream in(VEX_SOURCE_DIR "/fuzz/corpus/dib/rle4-of-524288x512-pixels-as-reported.dib", std::ios::binary);
  const std::vector<uint8_t> dib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gdi::DibFormat format;
  if (!gdi::ReadDibFormat(dib, DIB_RGB_COLORS, &format).ok) {
    state.SkipWithError("the RLE4 seed does not read");
    return;
  }
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = 48;
  header.biHeight = -48;
  header.biPlanes = 1;
  header.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  HBITMAP section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, section);
  SetStretchBltMode(dc, HALFTONE);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(StretchDIBits(dc, 0, 0, 48, 48, 0, 0, format.width, format.height,
                                           dib.data() + format.infoSize, info, DIB_RGB_COLORS, SRCCOPY));
  SelectObject(dc, previous);
  DeleteObject(section);
  DeleteDC(dc);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["process_peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_StretchRle4)->Unit(benchmark::kMicrosecond)->UseRealTime();

const bool kRatios = [] {
  bench::CompareTimes("bitmaps: plot of 100 claiming RLE8 records / of 1 (100x: each costing what a decode of 2^25 did)",
                      "BM_RunLengthPlot/100/iterations:3/real_time", "BM_RunLengthPlot/1/iterations:3/real_time",
                      bench::AtMost(50));
  bench::CompareTimes("bitmaps: plot of one claiming RLE8 record / of an empty drawing (it makes the raster shadow of the page)",
                      "BM_RunLengthPlot/1/iterations:3/real_time", "BM_EmptyPlot/iterations:3/real_time",
                      bench::AtMost(5));
  bench::ReportCounter("bitmaps: peak memory, 100 claiming RLE8 records (MB)", "BM_RunLengthPlot/100/iterations:3/real_time",
                       "peak_MB", bench::AtMost(100));
  bench::ReportCounter("bitmaps: peak memory, an empty drawing (MB)", "BM_EmptyPlot/iterations:3/real_time", "peak_MB",
                       bench::Informative());
  bench::ReportCounter("bitmaps: peak memory, a 36-Mpixel one-bit scan over 100 mm (MB)",
                       "BM_ScanPlot/iterations:3/real_time", "peak_MB", bench::Informative());
  bench::ReportCounter("bitmaps: bench process peak after StretchDIBits of RLE4 claiming 2^28 pixels (MB)",
                       "BM_StretchRle4/real_time", "process_peak_MB", bench::AtMost(100));
  return true;
}();

}  // namespace
