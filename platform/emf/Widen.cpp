// The outline of a stroke, from the polygon offsetting of the Clipper
// library: each figure offset by half the pen's width in pen space (where the
// pen is round), with the pen's joins and caps, and the pieces united. Pen
// space is scaled to integers fine enough for a 256th of a device pixel.
#include "platform/emf/Widen.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

namespace emf {
namespace {

// Integer coordinates beyond this are cut down (Clipper's own range is far
// larger; this keeps products of coordinates exact in its 128-bit tests).
constexpr double kMaxInteger = 1.0e15;

}  // namespace

Path WidenedPath(const Path& path, const Pen& pen, double tolerance) {
  Path out;
  if (pen.cosmetic || !(pen.width > 0) || !IsFinite(pen.penSpace) || path.Empty()) return out;
  const Matrix toDevice = Linear(pen.penSpace);
  Matrix toPen;
  if (!toDevice.Invert(&toPen)) return out;
  const double stretch = MaxScale(toDevice);
  if (!(stretch > 0) || !std::isfinite(stretch)) return out;
  const double scale = 256 * stretch;  // integer units a pen-space unit
  const double delta = pen.width / 2 * scale;
  if (!std::isfinite(delta) || delta > kMaxInteger) return out;
  auto toInteger = [&](PointD device) {
    const PointD p = Apply(toPen, device);
    auto cut = [](double v) { return static_cast<ClipperLib::cInt>(std::clamp(std::round(v), -kMaxInteger, kMaxInteger)); };
    return ClipperLib::IntPoint(cut(p.x * scale), cut(p.y * scale));
  };

  ClipperLib::JoinType join = ClipperLib::jtRound;
  if (pen.join == Pen::Join::kMiter) join = ClipperLib::jtMiter;
  else if (pen.join == Pen::Join::kBevel) join = ClipperLib::jtSquare;
  ClipperLib::EndType open = ClipperLib::etOpenRound;
  if (pen.cap == Pen::Cap::kFlat) open = ClipperLib::etOpenButt;
  else if (pen.cap == Pen::Cap::kSquare) open = ClipperLib::etOpenSquare;
  // The arc tolerance in integer units: tolerance device pixels at most.
  ClipperLib::ClipperOffset offset(std::max(2.0, pen.miterLimit), std::max(1.0, tolerance * 256));
  bool any = false;
  ForEachPolygon(path.Flattened(tolerance), [&](std::span<const PointD> points, bool closed) {
    ClipperLib::Path figure;
    figure.reserve(points.size());
    for (const PointD& p : points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      const ClipperLib::IntPoint q = toInteger(p);
      if (figure.empty() || !(figure.back() == q)) figure.push_back(q);
    }
    if (closed && figure.size() > 1 && figure.front() == figure.back()) figure.pop_back();
    // A closed figure of one or two points is a line there and back.
    const bool ring = closed && figure.size() > 2;
    offset.AddPath(figure, join, ring ? ClipperLib::etClosedLine : open);
    any = true;
  });
  if (!any) return out;
  ClipperLib::Paths solution;
  offset.Execute(solution, delta);
  for (const ClipperLib::Path& polygon : solution) {
    if (polygon.size() < 3) continue;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const PointD p = Apply(toDevice, {static_cast<double>(polygon[i].X) / scale, static_cast<double>(polygon[i].Y) / scale});
      if (i == 0) out.MoveTo(p);
      else out.LineTo(p);
    }
    out.Close();
  }
  return out;
}

}  // namespace emf
