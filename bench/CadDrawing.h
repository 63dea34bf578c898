// A deterministic CAD-like drawing for the vector benchmarks: the host's
// polyline and pen calls of a large plan, made from a fixed seed so that
// every run and every machine plays the same calls.
//
// The drawing mixes what plotted plans are made of:
// - contour chains, random walks cut into short polylines that continue one
//   another end to start, some pieces handed over reversed (so they meet the
//   open path end to end) and a few with a repeated point;
// - hatching, separate two-point lines;
// - symbols, small closed outlines of four to eight points;
// with a pen change (colour, width, cap, join, dash) every 50 to 400 polylines.
// Its size is counted in segments: a polyline of n points is n - 1 segments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "driver/HostInterface.h"

namespace bench {

struct PlotCall {
  enum class Kind { kPolyline, kPen } kind = Kind::kPolyline;
  std::span<const DevicePoint> points;  // kPolyline
  const PenRecord* pen = nullptr;       // kPen
};

// The page the drawing is made for: A0 portrait at 600 dpi.
inline constexpr int32_t kDrawingDpi = 600;
inline constexpr int32_t kPaperWidth = 8410;    // tenths of a millimetre
inline constexpr int32_t kPaperHeight = 11890;
inline constexpr int32_t kWidthDots = 19000;    // inside the margins
inline constexpr int32_t kHeightDots = 27500;

// Makes the calls one at a time, in constant memory, however large the
// drawing: the memory benchmark needs a host whose own footprint does not
// grow with the drawing.
class CadDrawing {
 public:
  explicit CadDrawing(uint64_t segments, uint64_t seed = 13);

  // The next call, valid until the next call of Next; false at the end.
  bool Next(PlotCall* call);

  static const std::vector<PenRecord>& Pens();

 private:
  uint64_t Random();
  int32_t Uniform(int32_t low, int32_t high);  // low..high inclusive
  bool Chance(double p);
  void StartFeature();
  void MakeChainPiece();
  DevicePoint Step(DevicePoint from, int32_t reach);

  uint64_t m_state;
  uint64_t m_left;  // segments still to make
  std::vector<DevicePoint> m_points;
  enum class Feature { kChain, kHatch, kSymbol } m_feature = Feature::kHatch;
  int32_t m_featureLeft = 0;  // segments (chain) or lines (hatch, symbol) of the feature
  DevicePoint m_chainEnd{};
  DevicePoint m_hatchStart{};
  int32_t m_hatchIndex = 0;
  int32_t m_polylinesToPen = 0;
  size_t m_pen = 0;
};

// The whole drawing held in memory, for the throughput benchmarks, where
// making the calls must not count.
struct RecordedDrawing {
  explicit RecordedDrawing(uint64_t segments, uint64_t seed = 13);

  struct Call {
    PlotCall::Kind kind;
    uint32_t first;  // first point, or the pen's index
    uint32_t count;
  };
  std::vector<DevicePoint> points;
  std::vector<Call> calls;
  uint64_t segments = 0;
  uint64_t polylines = 0;
  uint64_t penChanges = 0;

  template <typename Visitor>
  void Play(Visitor&& visitor) const {
    const std::vector<PenRecord>& pens = CadDrawing::Pens();
    for (const Call& call : calls) {
      if (call.kind == PlotCall::Kind::kPen) {
        visitor.Pen(pens[call.first]);
      } else {
        visitor.Polyline(points.data() + call.first, static_cast<int32_t>(call.count));
      }
    }
  }
};

}  // namespace bench
