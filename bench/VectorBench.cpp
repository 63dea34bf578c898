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
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "bench/CadDrawing.h"
#include "postscript/FastFormat.h"
#include "postscript/Format.h"
#include "postscript/OutputContext.h"

namespace bench {
namespace {

constexpr uint64_t kSegments = 1'000'000;

const RecordedDrawing& Drawing() {
  static const RecordedDrawing drawing(kSegments);
  return drawing;
}

// The polyline writer's joining, outside a path bracket, over any back end:
// the open path continues end to start, is walked backwards end to end, and
// drops repeated points; anything else strokes it and starts anew.
template <typename Backend>
class Joiner {
 public:
  explicit Joiner(Backend& backend) : m_backend(backend) {}

  void Polyline(const DevicePoint* p, int32_t count) {
    if (count < 2) return;
    const auto last = static_cast<size_t>(count - 1);
    const bool forwards = m_pending && IsCurrent(p[0]);
    if (!forwards && m_pending && IsCurrent(p[last])) {
      for (size_t i = last; i-- > 0;) {
        if (!IsCurrent(p[i])) LineTo(p[i]);
      }
      return;
    }
    size_t next = 1;
    if (!forwards) {
      EndStroke();
      m_backend.Move(p[0]);
      LineTo(p[1]);
      next = 2;
    }
    for (size_t i = next; i <= last; ++i) {
      if (!IsCurrent(p[i])) LineTo(p[i]);
    }
    m_pending = true;
  }

  void Pen(const PenRecord& pen) {
    EndStroke();
    m_backend.Pen(pen);
  }

  void EndStroke() {
    if (!m_pending) return;
    m_backend.Stroke();
    m_pending = false;
    m_current = {kNoPoint, kNoPoint};
  }

 private:
  bool IsCurrent(const DevicePoint& p) const { return p.x == m_current.x && p.y == m_current.y; }
  void LineTo(const DevicePoint& p) {
    m_backend.Line(p);
    m_current = p;
  }

  Backend& m_backend;
  bool m_pending = false;
  DevicePoint m_current{kNoPoint, kNoPoint};
};

// The floors: the driver's text into a private 64 KB block, handed to the
// sink as the buffering stream hands over its blocks. With pieces, every
// point is made on the stack as the driver makes it and appended to the
// block, as one write per piece allows at best; without, the numbers are
// formatted straight into the block, as a driver with a buffer of its own
// could.
enum class FloorKind { kPieces, kDirect };

template <FloorKind kKind>
class PrivateBufferText {
 public:
  PrivateBufferText(Sink* sink, double pageHeightDots, int32_t dpi)
      : m_sink(sink), m_height(pageHeightDots), m_dpi(dpi) {}

  void Move(const DevicePoint& p) { Point(p, "m "); }
  void Line(const DevicePoint& p) { Point(p, "x "); }
  void Stroke() { Put("X\r\n"); }

  void Pen(const PenRecord& pen) {
    static constexpr std::array<std::string_view, 4> kDashes{" [] 0 d ", " [15 10] 0 d ", " [0.5 9.5] 0 d ",
                                                             " [13 6 0.5 5.5] 0 d "};
    Put(kDashes[pen.elpPenStyle & PS_STYLE_MASK]);
    const double width = static_cast<float>(static_cast<double>(pen.elpWidth) * 72.0 / m_dpi);
    char* p = Room(kMaxNumber + 3);
    p = ps::FormatFixed(p, p + kMaxNumber, width, 2);
    std::memcpy(p, " w ", 3);
    Commit(p + 3);
    const DWORD cap = pen.elpPenStyle & PS_ENDCAP_MASK;
    const DWORD join = pen.elpPenStyle & PS_JOIN_MASK;
    Put(cap == PS_ENDCAP_ROUND ? " 1 J " : cap == PS_ENDCAP_SQUARE ? " 2 J " : " 0 J ");
    Put(join == PS_JOIN_ROUND ? " 1 j " : join == PS_JOIN_BEVEL ? " 2 j " : " 0 j ");
    p = Room(3 * kMaxNumber + 5);
    p = ps::FormatFixed(p, p + kMaxNumber, GetRValue(pen.elpColor) / 255.0, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, GetGValue(pen.elpColor) / 255.0, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, GetBValue(pen.elpColor) / 255.0, 2);
    std::memcpy(p, " E\r\n", 4);
    Commit(p + 4);
  }

  void Put(std::string_view text) {
    char* p = Room(text.size());
    std::memcpy(p, text.data(), text.size());
    Commit(p + text.size());
  }
  void Flush() {
    if (m_used > 0) m_sink->Take(m_block.data(), m_used);
    m_used = 0;
  }

 private:
  static constexpr size_t kMaxNumber = ps::kMaxFixedChars + 2;

  void Point(const DevicePoint& point, std::string_view op) {
    // DeviceToPoints, as the driver computes it.
    const double x = static_cast<double>(point.x) * 72.0 / m_dpi;
    const double y = (m_height - static_cast<double>(point.y)) * 72.0 / m_dpi;
    if constexpr (kKind == FloorKind::kPieces) {
      ps::PointText piece(x, y, op);
      const std::string_view text = piece.View();
      char* p = Room(text.size());
      CopyPiece(p, text.data(), text.size());
      Commit(p + text.size());
      return;
    }
    char* p = Room(2 * kMaxNumber + 4);
    p = ps::FormatFixed(p, p + kMaxNumber, x, 2);
    *p++ = ' ';
    p = ps::FormatFixed(p, p + kMaxNumber, y, 2);
    *p++ = ' ';
    std::memcpy(p, op.data(), 2);
    Commit(p + 2);
  }
  char* Room(size_t n) {
    if (m_used + n > m_block.size()) Flush();
    return m_block.data() + m_used;
  }
  void Commit(char* end) { m_used = static_cast<size_t>(end - m_block.data()); }

  Sink* m_sink;
  double m_height;
  double m_dpi;
  std::array<char, BufferingStream::kBlock> m_block;
  size_t m_used = 0;
};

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
  PrivateBufferText<kKind> text(sink, frame.pageHeightDots, kDrawingDpi);
  Joiner<PrivateBufferText<kKind>> joiner(text);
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
