// vexplot plot against its floor, whole process against whole process, on
// the CAD metafiles of CadMetafile.h at 2 thousand, 200 thousand and 2
// million segments; and many plots at once with -j.
//
// - BM_PlotAgainstFloor/N: `vexplot plot` and the floor program
//   (PlotFloor.cpp: map, walk, join, format, write) started in turns on the
//   same metafile; the median of the pairs' time ratios is the goal's ratio,
//   so that other load on the machine falls on both alike. Before any
//   timing the floor is checked to write vexplot's plot file byte for byte
//   (the floor is given vexplot's prolog and trailer, and the placement
//   that the plot engine computes for the page).
// - BM_PlotMemory/N: the peak anonymous memory of one vexplot plot (and of
//   the floor): heap, stacks and written library data, not the mapped
//   metafile nor the libraries' text. The child's resident anonymous memory
//   (RssAnon of its /proc status) is read every half millisecond and the
//   largest reading kept. (Its resident peak, VmHWM, cannot tell: it counts
//   the metafile's pages, which come and go with the mapping.)
// - BM_ManyFiles: `vexplot plot -j N` against -j 1 on the corpus's
//   metafiles and on 200 generated drawings, in turns; the speed-up with
//   N = the processors this program may run on.
//
// The files live in a memory file system where there is one, so that no
// disk decides a figure; vexplot runs with settings folders of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/CadMetafile.h"
#include "plot/ModuleSession.h"
#include "plot/Plot.h"
#include "plot/PlotPage.h"
#include "plot/SessionSettings.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;
constexpr int32_t kDpi = 600;
constexpr int16_t kPaperA0 = 258;
constexpr int kManyDrawings = 200;
constexpr uint64_t kManySegments = 50'000;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string Exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The scratch folder, its settings folders exported for every vexplot
// started from here, removed at exit.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path path = MemoryFolder() / ("vex-plot-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    ::setenv("VEXPLOT_APP_DIR", (path / "app").c_str(), 1);
    ::setenv("VEXPLOT_DATA_DIR", (path / "data").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(MemoryFolder() / ("vex-plot-bench-" + std::to_string(::getpid())), ec);
    });
    return path;
  }();
  return folder;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;
  double peakAnonBytes = 0;  // with watchMemory
};

struct MemoryStatus {
  double anon = 0;  // bytes
};

bool ReadStatus(pid_t pid, MemoryStatus* status) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return false;
  char line[256];
  unsigned long long kb = 0;
  bool seen = false;
  while (!seen && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "RssAnon: %llu kB", &kb) == 1) status->anon = static_cast<double>(kb) * 1024, seen = true;
  }
  std::fclose(file);
  return seen;
}

// Starts a program, waits for it; its wall time from start to reaping, its
// processor time, and with watchMemory its peak anonymous memory.
ChildRun Run(const std::vector<std::string>& args, bool watchMemory, const fs::path& output = {}) {
  ChildRun run;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (watchMemory) {
    double peak = 0;
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
      MemoryStatus now;
      if (ReadStatus(pid, &now)) peak = std::max(peak, now.anon);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    run.peakAnonBytes = peak;
  } else if (::wait4(pid, &status, 0, &usage) != pid) {
    return run;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// One drawing, its two commands, and whether the floor writes what vexplot
// writes.
struct Prepared {
  std::string error;  // empty when both commands are ready
  CadMetafileSize size;
  std::vector<std::string> plot;
  std::vector<std::string> floor;
};

std::vector<std::string> PlotCommand(const fs::path& input, const fs::path& output) {
  // The driver's own operator style (compact, the floor's); --operators
  // would have the session write a private copy of the settings file for
  // every plot.
  return {VEXPLOT_PROGRAM, "plot",  "-q",  "--force", "--paper", "A0", "--portrait", "--dpi", std::to_string(kDpi),
          "--fit",         input.string(), "-o", output.string()};
}

// What the floor needs of the page: the plot engine's placement of the
// drawing (logical units to dots) and the driver's page height in dots.
std::vector<std::string> FloorParameters(const fs::path& input) {
  plot::SessionOptions options;
  options.modulePath = DEVU_MODULE;
  plot::ModuleSession session(options);
  HT_Driver* driver = session.Choose(u"");
  plot::PageRequest request;
  request.kind = plot::PageKind::kPaper;
  request.fit = true;
  request.changes.paperNumber = kPaperA0;
  request.changes.orientation = DMORIENT_PORTRAIT;
  request.changes.dpi = kDpi;
  const std::unique_ptr<emf::Metafile> metafile = emf::Metafile::LoadFile(input.string());
  const plot::PreparedPage prepared = plot::PreparePage(driver, request, *metafile, u"", nullptr);
  // The record as the driver holds it with the page's device attached.
  const DriverSettings settings = plot::CurrentSettings(driver);
  const double pageHeightDots =
      static_cast<double>((settings.paperHeight - settings.marginBottom - settings.marginTop) * kDpi) / 254.0;
  const plot::Placement& placement = prepared.placement;
  const emf::Matrix& m = placement.toDevice;
  return {std::to_string(kDpi), Exact(pageHeightDots), Exact(m.m11), Exact(m.m12), Exact(m.m21), Exact(m.m22),
          Exact(m.dx), Exact(m.dy)};
}

Prepared Failed(std::string why) {
  Prepared p;
  p.error = std::move(why);
  return p;
}

Prepared PrepareDrawing(uint64_t segments) {
  Prepared p;
  const fs::path base = Folder() / ("cad-" + std::to_string(segments));
  const fs::path input = base.string() + ".emf";
  p.size = WriteCadMetafile(input, segments);
  p.plot = PlotCommand(input, base.string() + ".plot.eps");
  p.floor = {VEX_PLOT_FLOOR, input.string(), base.string() + ".floor.eps"};
  for (std::string& parameter : FloorParameters(input)) p.floor.push_back(std::move(parameter));

  // The floor's drawing must be vexplot's, byte for byte.
  if (!Run(p.plot, false).ok) return Failed("vexplot plot failed on " + input.string());
  if (!Run(p.floor, false).ok) return Failed("the floor failed on " + input.string());
  const std::string plotted = ReadFile(base.string() + ".plot.eps");
  const std::string drawing = ReadFile(base.string() + ".floor.eps");
  const size_t at = drawing.empty() ? std::string::npos : plotted.find(drawing);
  if (at == std::string::npos) {
    size_t same = 0;
    const size_t start = plotted.find(drawing.substr(0, 64));
    if (start != std::string::npos)
      while (start + same < plotted.size() && same < drawing.size() && plotted[start + same] == drawing[same]) ++same;
    return Failed("the floor's drawing is not vexplot's (" + std::to_string(drawing.size()) + " bytes; " +
                  (start == std::string::npos ? std::string("its start is nowhere in vexplot's")
                                              : "they part after " + std::to_string(same) + " bytes") +
                  ")");
  }
  if (plotted.size() - drawing.size() > 64 * 1024) return Failed("vexplot's plot has much more than the floor's drawing");
  WriteFile(base.string() + ".prefix", plotted.substr(0, at));
  WriteFile(base.string() + ".suffix", plotted.substr(at + drawing.size()));
  p.floor.push_back(base.string() + ".prefix");
  p.floor.push_back(base.string() + ".suffix");
  if (!Run(p.floor, false).ok || ReadFile(base.string() + ".floor.eps") != plotted)
    return Failed("the floor with vexplot's frame does not write vexplot's plot file");
  return p;
}

const Prepared& Drawing(uint64_t segments) {
  static std::map<uint64_t, Prepared> prepared;
  auto it = prepared.find(segments);
  if (it == prepared.end()) {
    Prepared p;
    try {
      p = PrepareDrawing(segments);
    } catch (const std::exception& e) {
      p.error = e.what();
    }
    if (!p.error.empty()) Fail(std::to_string(segments) + " segments: " + p.error);
    it = prepared.emplace(segments, std::move(p)).first;
  }
  return it->second;
}

void BM_PlotAgainstFloor(benchmark::State& state) {
  const Prepared& p = Drawing(static_cast<uint64_t>(state.range(0)));
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  std::vector<double> ratios, plots, floors, cpus;
  for (auto _ : state) {
    const ChildRun plotted = Run(p.plot, false);
    const ChildRun floor = Run(p.floor, false);
    if (!plotted.ok || !floor.ok) {
      state.SkipWithError(plotted.ok ? "the floor failed" : "vexplot plot failed");
      return;
    }
    state.SetIterationTime(plotted.seconds);
    ratios.push_back(plotted.seconds / floor.seconds);
    plots.push_back(plotted.seconds);
    floors.push_back(floor.seconds);
    cpus.push_back(plotted.cpuSeconds);
  }
  state.counters["plot/floor"] = Median(ratios);
  state.counters["plot_s"] = Median(plots);
  state.counters["floor_s"] = Median(floors);
  state.counters["plot_cpu_s"] = Median(cpus);
  state.counters["segments/s"] = static_cast<double>(p.size.segments) / Median(plots);
  state.counters["input_MB"] = static_cast<double>(p.size.bytes) / kMB;
}
BENCHMARK(BM_PlotAgainstFloor)->Arg(2'000)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotAgainstFloor)->Arg(200'000)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotAgainstFloor)->Arg(2'000'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlotMemory(benchmark::State& state) {
  const Prepared& p = Drawing(static_cast<uint64_t>(state.range(0)));
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  ChildRun plotted, floor;
  for (auto _ : state) {
    plotted = Run(p.plot, true);
    floor = Run(p.floor, true);
  }
  if (!plotted.ok || !floor.ok) {
    state.SkipWithError(plotted.ok ? "the floor failed" : "vexplot plot failed");
    return;
  }
  const double fileMB = static_cast<double>(p.size.bytes) / kMB;
  const double allowance = 16 + 0.02 * fileMB;
  state.counters["anon_MB"] = plotted.peakAnonBytes / kMB;
  state.counters["floor_anon_MB"] = floor.peakAnonBytes / kMB;
  state.counters["input_MB"] = fileMB;
  state.counters["allowance_MB"] = allowance;
  state.counters["anon/allowance"] = plotted.peakAnonBytes / kMB / allowance;
}
BENCHMARK(BM_PlotMemory)->Arg(2'000)->Arg(200'000)->Arg(2'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Many plots at once: the corpus's metafiles, or 200 generated drawings.
struct Batch {
  std::string error;
  std::vector<std::string> inputs;
  fs::path output;
};

const Batch& Corpus() {
  static const Batch batch = [] {
    Batch b;
    const fs::path dir = fs::path(VEX_CORPUS_DIR) / "emf";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.path().extension() == ".emf") b.inputs.push_back(entry.path().string());
    std::sort(b.inputs.begin(), b.inputs.end());
    if (b.inputs.empty()) {
      b.error = "no corpus metafiles at " + dir.string() +
                " (looked for where the tests look: configure with -DVEX_CORPUS_DIR=DIR, or run VEX_CORPUS_DIR=DIR "
                "bench/run)";
      Fail(b.error);
    }
    b.output = Folder() / "corpus-plots";
    return b;
  }();
  return batch;
}

const Batch& Generated() {
  static const Batch batch = [] {
    Batch b;
    const fs::path dir = Folder() / "many";
    fs::create_directories(dir);
    for (int i = 0; i < kManyDrawings; ++i) {
      const fs::path input = dir / ("drawing-" + std::to_string(i) + ".emf");
      WriteCadMetafile(input, kManySegments, 1000 + static_cast<uint64_t>(i));
      b.inputs.push_back(input.string());
    }
    b.output = Folder() / "many-plots";
    return b;
  }();
  return batch;
}

std::vector<std::string> ManyCommand(const Batch& batch, int jobs) {
  std::vector<std::string> command = {VEXPLOT_PROGRAM, "plot", "-q", "--force", "--paper", "A4", "--fit",
                                      "-j", std::to_string(jobs), "-d", batch.output.string()};
  command.insert(command.end(), batch.inputs.begin(), batch.inputs.end());
  return command;
}

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void ManyFiles(benchmark::State& state, const Batch& batch) {
  if (!batch.error.empty()) {
    state.SkipWithError(batch.error.c_str());
    return;
  }
  const int jobs = Processors();
  const std::vector<std::string> one = ManyCommand(batch, 1), many = ManyCommand(batch, jobs);
  // No run of the batch is shorter than its longest plot: vexplot -v says
  // how long each took.
  std::vector<std::string> told = ManyCommand(batch, 1);
  told.insert(told.begin() + 2, "-v");
  const fs::path times = Folder() / "plot-times.txt";
  if (!Run(told, false, times).ok) {
    state.SkipWithError("vexplot plot -v failed on the batch");
    return;
  }
  double longest = 0;
  std::ifstream said(times);
  for (std::string line; std::getline(said, line);) {
    const size_t at = line.rfind(" in ");
    if (at != std::string::npos) longest = std::max(longest, std::strtod(line.c_str() + at + 4, nullptr));
  }
  std::vector<double> speedups, manyTimes, oneTimes;
  for (auto _ : state) {
    const ChildRun sequential = Run(one, false);
    const ChildRun parallel = Run(many, false);
    if (!sequential.ok || !parallel.ok) {
      state.SkipWithError("vexplot plot failed on the batch");
      return;
    }
    state.SetIterationTime(parallel.seconds);
    speedups.push_back(sequential.seconds / parallel.seconds);
    oneTimes.push_back(sequential.seconds);
    manyTimes.push_back(parallel.seconds);
  }
  // What the batch allows at most: the workers, or all its plots over its
  // longest one.
  const double allowed = longest > 0 ? std::min<double>(jobs, Median(oneTimes) / longest) : jobs;
  state.counters["jobs"] = jobs;
  state.counters["files"] = static_cast<double>(batch.inputs.size());
  state.counters["speedup"] = Median(speedups);
  state.counters["allowed"] = allowed;
  state.counters["longest_s"] = longest;
  state.counters["speedup/allowed"] = Median(speedups) / allowed;
  state.counters["one_s"] = Median(oneTimes);
  state.counters["many_s"] = Median(manyTimes);
}
void BM_ManyFilesCorpus(benchmark::State& state) { ManyFiles(state, Corpus()); }
void BM_ManyFilesGenerated(benchmark::State& state) { ManyFiles(state, Generated()); }
BENCHMARK(BM_ManyFilesCorpus)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFilesGenerated)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  const std::string pairs[] = {"BM_PlotAgainstFloor/2000/iterations:31/manual_time",
                               "BM_PlotAgainstFloor/200000/iterations:21/manual_time",
                               "BM_PlotAgainstFloor/2000000/iterations:5/manual_time"};
  ReportCounter("whole plot: vexplot plot / floor (time, in turns), 2k segments", pairs[0], "plot/floor",
                Informative());
  ReportCounter("whole plot: vexplot plot / floor (time, in turns), 200k segments", pairs[1], "plot/floor",
                AtMost(1.5));
  ReportCounter("whole plot: vexplot plot / floor (time, in turns), 2M segments", pairs[2], "plot/floor",
                AtMost(1.5));
  CompareCounters("whole plot: vexplot time, 2M / 200k segments (linear: 10)", pairs[2], "plot_s",
                  pairs[1], "plot_s", AtMost(10));
  const std::string memory = "BM_PlotMemory/";
  ReportCounter("whole plot: peak anonymous MB, 2k segments", memory + "2000/iterations:1", "anon_MB",
                Informative());
  ReportCounter("whole plot: peak anonymous MB, 200k segments", memory + "200000/iterations:1", "anon_MB",
                Informative());
  ReportCounter("whole plot: peak anonymous MB, 2M segments", memory + "2000000/iterations:1", "anon_MB",
                Informative());
  ReportCounter("whole plot: peak anonymous / (16 MB + 2 % of the file), 2M segments",
                memory + "2000000/iterations:1", "anon/allowance", AtMost(1));
  CompareCounters("whole plot: peak anonymous, 2M / 200k segments (linear: 10)",
                  memory + "2000000/iterations:1", "anon_MB", memory + "200000/iterations:1", "anon_MB", AtMost(10));
  ReportCounter("plot -j: speed-up over one worker, corpus", "BM_ManyFilesCorpus/iterations:5/manual_time",
                "speedup", Informative());
  ReportCounter("plot -j: speed-up the corpus allows (its plots / its longest, <= -j)",
                "BM_ManyFilesCorpus/iterations:5/manual_time", "allowed", Informative());
  ReportCounter("plot -j: speed-up / speed-up allowed, corpus", "BM_ManyFilesCorpus/iterations:5/manual_time",
                "speedup/allowed", AtLeast(0.7));
  ReportCounter("plot -j: speed-up over one worker, 200 drawings", "BM_ManyFilesGenerated/iterations:3/manual_time",
                "speedup", Informative());
  ReportCounter("plot -j: speed-up / speed-up allowed (the workers), 200 drawings",
                "BM_ManyFilesGenerated/iterations:3/manual_time", "speedup/allowed", AtLeast(0.7));
  return true;
}();

}  // namespace
}  // namespace bench

// --vex-drawing=SEGMENTS:PATH writes one of the benchmark's drawings, says
// how to start the floor on it (without vexplot's prolog and trailer), and
// ends: for profiling a plot of it outside the benchmark.
int VexBenchPrelude(int argc, char** argv) {
  const std::string prefix = "--vex-drawing=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(prefix, 0) != 0) continue;
    const size_t colon = argument.find(':', prefix.size());
    if (colon == std::string::npos) {
      std::fprintf(stderr, "%s: SEGMENTS:PATH, please\n", argument.c_str());
      return 2;
    }
    try {
      bench::Folder();  // settings folders of its own for the driver
      const bench::CadMetafileSize size =
          bench::WriteCadMetafile(argument.substr(colon + 1), std::strtoull(argument.c_str() + prefix.size(), nullptr, 10));
      std::printf("%" PRIu64 " segments, %" PRIu64 " records, %" PRIu64 " bytes\nfloor: %s %s OUTPUT", size.segments,
                  size.records, size.bytes, VEX_PLOT_FLOOR, argument.c_str() + colon + 1);
      for (const std::string& parameter : bench::FloorParameters(argument.substr(colon + 1)))
        std::printf(" %s", parameter.c_str());
      std::printf("\n");
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  return -1;
}
