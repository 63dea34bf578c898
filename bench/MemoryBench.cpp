// Memory: the peak resident memory of a vector plot against the process's own
// floor, for drawings of 100 thousand to 10 million segments, and what one
// large raster image needs beyond its pixels and its text.
//
// Each figure comes from a fresh child process (this program again, with
// --vex-child=...), so that what other benchmarks allocated does not count:
// the child sets up the host (driver attached, plot file stream open in a
// memory file system, page started, drawing generator ready), reads its peak
// resident memory as the floor, plays the drawing, ends the page and reads
// the peak again. The drawing is made call by call in constant memory, so the
// host's own footprint does not grow with it; whatever grows is the driver's.
//
// --vex-child=syscalls:N plays a drawing between two getppid() calls, so that
// bench/run, under strace, can list every system call the driver makes the
// host wait on during a plot: only the stream's own writes may be there.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "bench/CadDrawing.h"
#include "host/FileStream.h"
#include "platform/win/WideText.h"

extern char** environ;

namespace bench {
namespace {

constexpr double kMB = 1024.0 * 1024.0;

int PlotChild(uint64_t segments, bool markers) {
  BenchDevice device;
  host::FileStream stream;
  const std::filesystem::path target = MemoryFolder() / ("vex-bench-" + std::to_string(::getpid()) + ".eps");
  if (stream.Open(win::Utf8ToUtf16(target.string()).c_str(), u"bench") != 1) {
    std::fprintf(stderr, "cannot open %s: %s\n", target.c_str(), stream.Error().c_str());
    return 1;
  }
  device.BeginPage(&stream);
  CadDrawing drawing(segments);
  PlotCall call;
  const uint64_t floor = PeakResidentBytes();
  if (markers) (void)::getppid();
  while (drawing.Next(&call)) {
    if (call.kind == PlotCall::Kind::kPen) {
      device.Pen(*call.pen);
    } else {
      device.Polyline(call.points.data(), static_cast<int32_t>(call.points.size()));
    }
  }
  if (markers) (void)::getppid();
  const int32_t ended = device.EndPage();
  const uint64_t peak = PeakResidentBytes();
  std::error_code ec;
  std::filesystem::remove(target, ec);
  if (ended != 1 || stream.Failed()) {
    std::fprintf(stderr, "the plot file failed: %s\n", stream.Error().c_str());
    return 1;
  }
  std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(floor), static_cast<unsigned long long>(peak),
              static_cast<unsigned long long>(stream.BytesWritten()));
  return 0;
}

int ImageChild(int32_t side) {
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0x5A);
  SquareImage image(pixels.data(), side);
  SquareSource source(&image);
  BenchDevice device;
  Sink sink;
  BufferingStream stream(&sink);
  device.BeginPage(&stream);
  const uint64_t floor = PeakResidentBytes();
  const int32_t drawn = device.RasterImage(&source);
  device.EndPage();
  const uint64_t peak = PeakResidentBytes();
  if (drawn != 1) return 1;
  std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(floor), static_cast<unsigned long long>(peak),
              static_cast<unsigned long long>(pixels.size() / 4 * 6));
  return 0;
}

struct ChildFigures {
  bool ok = false;
  double floor = 0;
  double peak = 0;
  double bytes = 0;
};

ChildFigures RunChild(const std::string& mode) {
  ChildFigures figures;
  int out[2];
  if (::pipe(out) != 0) return figures;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string argument = "--vex-child=" + mode;
  char* argv[] = {self.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return figures;
  int status = 0;
  ::waitpid(child, &status, 0);
  unsigned long long floor = 0, peak = 0, bytes = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(text.c_str(), "%llu %llu %llu", &floor, &peak, &bytes) == 3) {
    figures = {true, static_cast<double>(floor), static_cast<double>(peak), static_cast<double>(bytes)};
  }
  return figures;
}

void BM_VectorPeakMemory(benchmark::State& state) {
  ChildFigures figures;
  for (auto _ : state) figures = RunChild("memory:" + std::to_string(state.range(0)));
  if (!figures.ok) {
    state.SkipWithError("the memory child failed");
    return;
  }
  state.counters["floor_MB"] = figures.floor / kMB;
  state.counters["peak_MB"] = figures.peak / kMB;
  state.counters["text_MB"] = figures.bytes / kMB;
  state.counters["peak/floor"] = figures.peak / figures.floor;
}
BENCHMARK(BM_VectorPeakMemory)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ImagePeakMemory(benchmark::State& state) {
  ChildFigures figures;
  for (auto _ : state) figures = RunChild("image:" + std::to_string(state.range(0)));
  if (!figures.ok) {
    state.SkipWithError("the image child failed");
    return;
  }
  state.counters["floor_MB"] = figures.floor / kMB;
  state.counters["peak_MB"] = figures.peak / kMB;
  state.counters["text_MB"] = figures.bytes / kMB;
  // Beyond the pixels (in the floor) and the text: the constant.
  state.counters["beyond_MB"] = (figures.peak - figures.floor - figures.bytes) / kMB;
}
BENCHMARK(BM_ImagePeakMemory)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  for (const char* n : {"100000", "1000000", "10000000"}) {
    ReportCounter(std::string("memory: vector plot peak / process floor, ") + n + " segments",
                  std::string("BM_VectorPeakMemory/") + n + "/iterations:1", "peak/floor", AtMost(1.1));
  }
  ReportCounter("memory: 64 MB image, MB beyond its pixels and its text", "BM_ImagePeakMemory/4096/iterations:1",
                "beyond_MB", AtMost(4));
  return true;
}();

}  // namespace
}  // namespace bench

// The child processes of the memory benchmarks.
int VexBenchPrelude(int argc, char** argv) {
  const std::string prefix = "--vex-child=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(prefix, 0) != 0) continue;
    const std::string mode = argument.substr(prefix.size());
    const size_t colon = mode.find(':');
    const std::string kind = mode.substr(0, colon);
    const unsigned long long n = colon == std::string::npos ? 0 : std::strtoull(mode.c_str() + colon + 1, nullptr, 10);
    if (kind == "memory") return bench::PlotChild(n, false);
    if (kind == "syscalls") return bench::PlotChild(n, true);
    if (kind == "image") return bench::ImageChild(static_cast<int32_t>(n));
    std::fprintf(stderr, "unknown child %s\n", mode.c_str());
    return 2;
  }
  return -1;
}
