// vexplot end to end: a large CAD-like metafile, made here from a fixed
// seed, plotted to EPS by the vexplot program (a process of its own, as a
// user runs it), and the same plot through the plot engine in this process.
// Reported beside the time: the metafile's and the plot file's sizes and
// the segments plotted a second.
//
//   build/bench/bench/vexplot_plot_bench [--benchmark_filter=...]
//
// The drawing, an A1 sheet of a site plan: contour lines (long polylines
// that continue one another), road edges as runs of MoveTo/LineTo, dashed
// boundaries, hatched plots, filled buildings and labels, with pen changes
// throughout; hundreds of thousands of segments.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "examples/generator/EmfWriter.h"
#include "plot/ModuleSession.h"
#include "plot/Plot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using emfwriter::EmfWriter;
using emfwriter::Point;

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<uint32_t>(b) << 16); }

struct Drawing {
  std::vector<uint8_t> bytes;
  uint64_t segments = 0;
};

// About `segments` segments of line work, plus fills and labels.
Drawing SitePlan(uint64_t segments) {
  std::mt19937 random(20261223);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Drawing d;
  EmfWriter emf(841, 594, 10);  // 0.1 mm a unit, y down
  const uint32_t colours[] = {Rgb(0, 0, 0), Rgb(120, 70, 20), Rgb(0, 90, 160), Rgb(0, 130, 60), Rgb(200, 40, 40)};
  std::vector<uint32_t> pens;
  for (uint32_t colour : colours) {
    pens.push_back(emf.CreatePen(0, 0, colour));
    pens.push_back(emf.ExtCreatePen(0x10000 | 0x200, 4, colour));
    pens.push_back(emf.ExtCreatePen(0x10000 | 7, 3, colour, {40, 20, 5, 20}));
  }
  const uint32_t hatch = emf.CreateBrush(2, Rgb(0, 130, 60), 3);
  const uint32_t roof = emf.CreateBrush(0, Rgb(210, 200, 190));
  const uint32_t font = emf.CreateFont(-40, 400, false, u"DejaVu Sans");
  emf.SetBkMode(1);
  emf.Select(font);

  const int32_t width = 8410, height = 5940;
  uint64_t polylines = 0;
  while (d.segments < segments) {
    if (polylines++ % 150 == 0) emf.Select(pens[static_cast<size_t>(uniform(0, static_cast<int>(pens.size()) - 1))]);
    const int kind = uniform(0, 9);
    if (kind < 6) {
      // A contour: a walk cut into polylines that continue one another.
      Point at{uniform(0, width), uniform(0, height)};
      for (int piece = 0; piece < 8; ++piece) {
        std::vector<Point> line{at};
        for (int i = 0; i < 25; ++i) {
          at = {std::clamp(at.x + uniform(-30, 30), 0, width), std::clamp(at.y + uniform(-30, 30), 0, height)};
          line.push_back(at);
        }
        emf.Polyline(line);
        d.segments += line.size() - 1;
      }
    } else if (kind < 8) {
      // A road edge as MoveTo and LineTo records.
      Point at{uniform(0, width), uniform(0, height)};
      emf.MoveTo(at.x, at.y);
      for (int i = 0; i < 60; ++i) {
        at = {std::clamp(at.x + uniform(0, 40), 0, width), std::clamp(at.y + uniform(-10, 10), 0, height)};
        emf.LineTo(at.x, at.y);
      }
      d.segments += 60;
    } else if (kind == 8) {
      // A hatched plot with its boundary.
      const int32_t x = uniform(0, width - 400), y = uniform(0, height - 400);
      emf.Select(hatch);
      emf.Polygon({{x, y}, {x + uniform(150, 400), y}, {x + uniform(150, 400), y + uniform(150, 400)}, {x, y + 300}});
      d.segments += 4;
    } else {
      // A building with its label.
      const int32_t x = uniform(0, width - 200), y = uniform(0, height - 200);
      emf.Select(roof);
      emf.Rectangle(x, y, x + uniform(60, 200), y + uniform(60, 200));
      emf.TextOut(x, y - 10, u"B" + std::u16string(1, static_cast<char16_t>(u'0' + uniform(0, 9))));
      d.segments += 4;
    }
  }
  d.bytes = emf.Finish();
  return d;
}

struct Files {
  fs::path folder;
  fs::path input;
  Drawing drawing;
};

const Files& Inputs() {
  static const Files files = [] {
    Files f;
    f.folder = fs::temp_directory_path() / ("vexplot-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    f.drawing = SitePlan(400000);
    f.input = f.folder / "site-plan.emf";
    std::ofstream(f.input, std::ios::binary).write(reinterpret_cast<const char*>(f.drawing.bytes.data()),
                                                   static_cast<std::streamsize>(f.drawing.bytes.size()));
    ::setenv("VEXPLOT_APP_DIR", (f.folder / "app").c_str(), 1);
    ::setenv("VEXPLOT_DATA_DIR", (f.folder / "data").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("vexplot-bench-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  return files;
}

void Report(benchmark::State& state, uint64_t outputBytes) {
  const Files& f = Inputs();
  state.counters["segments"] = static_cast<double>(f.drawing.segments);
  state.counters["segments/s"] =
      benchmark::Counter(static_cast<double>(f.drawing.segments), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(f.drawing.bytes.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(outputBytes) / 1e6;
  state.counters["output/input"] = static_cast<double>(outputBytes) / static_cast<double>(f.drawing.bytes.size());
}

// The whole program: vexplot plot, started as a user starts it.
void WholeProgram(benchmark::State& state) {
  const Files& f = Inputs();
  const std::string output = (f.folder / "program.eps").string();
  const std::string input = f.input.string();
  const char* argv[] = {VEXPLOT_PROGRAM, "plot", "-q", "--force", "--paper", "A1", "--landscape", "--fit",
                        input.c_str(), "-o", output.c_str(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, VEXPLOT_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start vexplot");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vexplot failed");
      return;
    }
  }
  Report(state, fs::file_size(output));
}
BENCHMARK(WholeProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The plot engine in this process: module loaded once, one plot an iteration.
void Engine(benchmark::State& state) {
  const Files& f = Inputs();
  plot::SessionOptions options;
  options.modulePath = DEVU_MODULE;
  plot::ModuleSession session(options);
  plot::PlotRequest request;
  request.input = f.input.string();
  request.output = (f.folder / "engine.eps").string();
  request.changes.paperNumber = 257;  // A1, as the program plots it
  request.changes.orientation = DMORIENT_LANDSCAPE;
  request.fit = true;
  uint64_t bytes = 0;
  for (auto _ : state) bytes = plot::PlotMetafile(session.Choose(u""), request).outputBytes;
  Report(state, bytes);
}
BENCHMARK(Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
