// Vector throughput: one million segments of a CAD-like drawing, three ways,
// in one run.
//
// - BM_VectorDriver: the host's calls through the device callbacks of a real
//   CEPSDriver into a buffering host stream, one write per piece.
// - BM_VectorFloor: the same text, made by the same formatter and the same
//   joining of polylines, piece by piece into a private buffer: the floor
//   that one write per piece allows, without callbacks and host stream.
//   BM_VectorDirect formats the numbers straight into the buffer, as a
//   driver with an output buffer of its own could. Before timing, both texts
//   are checked to be the driver's byte for byte.
// - BM_VectorCairo: cairo's PostScript surface (EPS) drawing the same strokes
//   with the same pens.
#include <benchmark/benchmark.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "bench/CadDrawing.h"
#include "bench/FloorText.h"

namespace bench {
namespace {

constexpr uint64_t kSegments = 1'000'000;

const RecordedDrawing& Drawing() {
  static const RecordedDrawing drawing(kSegments);
  return drawing;
}

struct DriverPlayer {
  BenchDevice& device;
  void Pen(const PenRecord& pen) { device.Pen(pen); }
  void Polyline(const DevicePoint* p, int32_t count) { device.Polyline(p, count); }
};

// The page frame the driver writes, kept as text for the floor.
struct Frame {
  std::string prolog;
  std::string trailer;
  double pageHeightDots = 0;
};

const Frame& DriverFrame() {
  static const Frame frame = [] {
    Frame f;
    BenchDevice device;
    Sink sink;
    sink.keep = true;
    BufferingStream stream(&sink);
    device.BeginPage(&stream);
    stream.Flush();
    f.prolog = sink.text;
    f.pageHeightDots = device.Context().pageHeightDots;
    device.EndPage();
    f.trailer = sink.text.substr(f.prolog.size());
    return f;
  }();
  return frame;
}

template <FloorKind kKind>
void PlayFloor(const RecordedDrawing& drawing, Sink* sink) {
  const Frame& frame = DriverFrame();
  PrivateBufferText<kKind, Sink> text(sink, frame.pageHeightDots, kDrawingDpi);
  Joiner<PrivateBufferText<kKind, Sink>> joiner(text);
  text.Put(frame.prolog);
  drawing.Play(joiner);
  joiner.EndStroke();
  text.Put(frame.trailer);
  text.Flush();
}

// Empty when the floor writes the driver's text, else where they part.
template <FloorKind kKind>
const std::string& FloorDifference() {
  static const std::string difference = [] {
    Sink driverSink, floorSink;
    driverSink.keep = floorSink.keep = true;
    {
      BenchDevice device;
      BufferingStream stream(&driverSink);
      device.BeginPage(&stream);
      Drawing().Play(DriverPlayer{device});
      device.EndPage();
    }
    PlayFloor<kKind>(Drawing(), &floorSink);
    if (driverSink.text == floorSink.text) return std::string();
    size_t at = 0;
    while (at < driverSink.text.size() && at < floorSink.text.size() && driverSink.text[at] == floorSink.text[at]) {
      ++at;
    }
    return "the floor's text parts from the driver's at byte " + std::to_string(at) + ": driver \"" +
           driverSink.text.substr(at, 40) + "\", floor \"" + floorSink.text.substr(at, 40) + "\"";
  }();
  return difference;
}

long VoluntaryWaits() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

void SetVectorCounters(benchmark::State& state, const RecordedDrawing& drawing, uint64_t bytesPerPage) {
  state.counters["segments/s"] =
      benchmark::Counter(static_cast<double>(drawing.segments), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytesPerPage) * state.iterations());
}

void BM_VectorDriver(benchmark::State& state) {
  for (const std::string* difference : {&FloorDifference<FloorKind::kPieces>(), &FloorDifference<FloorKind::kDirect>()}) {
    if (!difference->empty()) {
      state.SkipWithError(difference->c_str());
      return;
    }
  }
  const RecordedDrawing& drawing = Drawing();
  BenchDevice device;
  Sink sink;
  BufferingStream stream(&sink);
  const long waitsBefore = VoluntaryWaits();
  for (auto _ : state) {
    device.BeginPage(&stream);
    drawing.Play(DriverPlayer{device});
    device.EndPage();
  }
  const long waits = VoluntaryWaits() - waitsBefore;
  SetVectorCounters(state, drawing, sink.bytes / static_cast<uint64_t>(state.iterations()));
  // The driver's only way to make the host wait would be a call that blocks:
  // with a stream that never blocks there must be none.
  state.counters["waits/page"] = static_cast<double>(waits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VectorDriver)->Unit(benchmark::kMillisecond);

template <FloorKind kKind>
void VectorFloor(benchmark::State& state) {
  if (!FloorDifference<kKind>().empty()) {
    state.SkipWithError(FloorDifference<kKind>().c_str());
    return;
  }
  const RecordedDrawing& drawing = Drawing();
  Sink sink;
  for (auto _ : state) PlayFloor<kKind>(drawing, &sink);
  SetVectorCounters(state, drawing, sink.bytes / static_cast<uint64_t>(state.iterations()));
}
void BM_VectorFloor(benchmark::State& state) { VectorFloor<FloorKind::kPieces>(state); }
void BM_VectorDirect(benchmark::State& state) { VectorFloor<FloorKind::kDirect>(state); }
BENCHMARK(BM_VectorFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorDirect)->Unit(benchmark::kMillisecond);

// The driver and the floor taken in turns, page for page, so that what other
// processes do to the machine falls on both alike: the median of the pages'
// time ratios is the ratio of the goal.
void BM_VectorDriverAgainstFloor(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  if (!FloorDifference<FloorKind::kPieces>().empty()) {
    state.SkipWithError(FloorDifference<FloorKind::kPieces>().c_str());
    return;
  }
  const RecordedDrawing& drawing = Drawing();
  BenchDevice device;
  Sink sink;
  BufferingStream stream(&sink);
  std::vector<double> rounds;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    device.BeginPage(&stream);
    drawing.Play(DriverPlayer{device});
    device.EndPage();
    const Clock::time_point driven = Clock::now();
    PlayFloor<FloorKind::kPieces>(drawing, &sink);
    rounds.push_back(std::chrono::duration<double>(driven - start) / (Clock::now() - driven));
  }
  std::nth_element(rounds.begin(), rounds.begin() + static_cast<ptrdiff_t>(rounds.size() / 2), rounds.end());
  state.counters["driver/floor"] = rounds[rounds.size() / 2];
}
BENCHMARK(BM_VectorDriverAgainstFloor)->Unit(benchmark::kMillisecond);

// The same strokes through cairo: a move and lines per open path, a stroke
// where the driver strokes, and the pen's width, cap, join, dash and colour.
class CairoStrokes {
 public:
  explicit CairoStrokes(cairo_t* cr) : m_cr(cr) {}

  void Move(const DevicePoint& p) { cairo_move_to(m_cr, X(p), Y(p)); }
  void Line(const DevicePoint& p) { cairo_line_to(m_cr, X(p), Y(p)); }
  void Stroke() { cairo_stroke(m_cr); }
  void Pen(const PenRecord& pen) {
    static const double kDash[] = {15, 10};
    static const double kDot[] = {0.5, 9.5};
    static const double kDashDot[] = {13, 6, 0.5, 5.5};
    switch (pen.elpPenStyle & PS_STYLE_MASK) {
      case PS_DASH:
        cairo_set_dash(m_cr, kDash, 2, 0);
        break;
      case PS_DOT:
        cairo_set_dash(m_cr, kDot, 2, 0);
        break;
      case PS_DASHDOT:
        cairo_set_dash(m_cr, kDashDot, 4, 0);
        break;
      default:
        cairo_set_dash(m_cr, nullptr, 0, 0);
        break;
    }
    cairo_set_line_width(m_cr, static_cast<float>(static_cast<double>(pen.elpWidth) * 72.0 / kDrawingDpi));
    const DWORD cap = pen.elpPenStyle & PS_ENDCAP_MASK;
    cairo_set_line_cap(m_cr, cap == PS_ENDCAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                             : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    const DWORD join = pen.elpPenStyle & PS_JOIN_MASK;
    cairo_set_line_join(m_cr, join == PS_JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                              : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_source_rgb(m_cr, GetRValue(pen.elpColor) / 255.0, GetGValue(pen.elpColor) / 255.0,
                         GetBValue(pen.elpColor) / 255.0);
  }

 private:
  static double X(const DevicePoint& p) { return p.x * 72.0 / kDrawingDpi; }
  static double Y(const DevicePoint& p) { return p.y * 72.0 / kDrawingDpi; }
  cairo_t* m_cr;
};

cairo_status_t CairoToSink(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<Sink*>(closure)->Take(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void BM_VectorCairo(benchmark::State& state) {
  const RecordedDrawing& drawing = Drawing();
  Sink sink;
  const double width = kPaperWidth * 72.0 / 254.0;
  const double height = kPaperHeight * 72.0 / 254.0;
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_ps_surface_create_for_stream(CairoToSink, &sink, width, height);
    cairo_ps_surface_set_eps(surface, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 58 * 72.0 / 254.0, 178 * 72.0 / 254.0);  // the driver's default margins
    CairoStrokes strokes(cr);
    Joiner<CairoStrokes> joiner(strokes);
    drawing.Play(joiner);
    joiner.EndStroke();
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      state.SkipWithError(cairo_status_to_string(status));
      return;
    }
  }
  SetVectorCounters(state, drawing, sink.bytes / static_cast<uint64_t>(state.iterations()));
}
BENCHMARK(BM_VectorCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

[[maybe_unused]] const bool kRatios = [] {
  ReportCounter("vector: device callbacks / private-buffer floor (time, taken in turns)",
                "BM_VectorDriverAgainstFloor", "driver/floor", AtMost(1.2));
  CompareTimes("vector: device callbacks / private-buffer floor (time)", "BM_VectorDriver", "BM_VectorFloor",
               Informative());
  CompareTimes("vector: device callbacks / text formatted straight into a buffer (time)", "BM_VectorDriver",
               "BM_VectorDirect", Informative());
  CompareTimes("vector: cairo PostScript surface / device callbacks (time)", "BM_VectorCairo/min_time:2.000",
               "BM_VectorDriver", AtLeast(20));
  ReportCounter("vector: voluntary waits per page (callbacks)", "BM_VectorDriver", "waits/page", AtMost(0));
  return true;
}();

}  // namespace
}  // namespace bench
