// Paths, fills and clipping.
//
// In: the host's polylines, polygons, Bézier groups, path brackets and clip
// regions in device dots. Out: PostScript path text in the context's operator
// style, one write per piece, points through DeviceToPoints.
//
// The polyline writer keeps its stroke path open (strokePending) and lets the
// next polyline continue it when the two meet, end to start (forwards) or end
// to end (walked backwards), dropping repeated points; everything else that
// draws strokes that path first. Inside a path bracket only the first figure
// decides whether the bracket has anything to fill.
//
// Host arrays are read only within their counts; a null array with a
// positive count and a negative count both count as no points.
#include <span>
#include <string_view>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/FastFormat.h"
#include "postscript/Format.h"
#include "postscript/OutputContext.h"

namespace {

struct PathOperators {
  std::string_view move;
  std::string_view line;
  std::string_view curve;
  std::string_view stroke;
  std::string_view closeInBracket;  // after the closing line's point
  std::string_view closeEvenOdd;
  std::string_view closeNonZero;
  std::string_view fillEvenOdd;     // the path bracket's fill
  std::string_view fillNonZero;
  std::string_view clipOpen;
  std::string_view clipRemove;
  std::string_view clipEnd;
};

constexpr PathOperators kCompact{"m ", "x ", "c ", "X\r\n", "x\r\n", "x q ", "x t ", " q ", " t ",
                                 " o\r\n", " O\r\n", " h n a\r\n"};
constexpr PathOperators kPlain{"moveto ",
                               "lineto ",
                               "curveto ",
                               "stroke\r\n",
                               "lineto\r\n",
                               "lineto closepath eofill ",
                               "lineto closepath fill ",
                               " closepath eofill ",
                               " closepath fill ",
                               " gsave\r\n",
                               " grestore\r\n",
                               "\r\nclosepath clip\r\nnewpath closepath\r\n"};

constexpr int32_t kAlternate = 1;  // even-odd rule
constexpr int32_t kWinding = 2;    // non-zero rule

// The points a host array really holds, as far as its count can be trusted.
std::span<const DevicePoint> HostPoints(const DevicePoint* points, int32_t count) {
  if (points == nullptr || count <= 0) return {};
  return {points, static_cast<size_t>(count)};
}

bool Same(const DevicePoint& point, int32_t x, int32_t y) { return point.x == x && point.y == y; }

// Writes one point of a path: two numbers and the operator text after them.
class PathWriter {
 public:
  PathWriter(OutputContext& context, const CEPSDriver& driver)
      : m_context(context),
        m_transform(driver.PointTransform()),
        m_ops(context.compactOperators ? kCompact : kPlain) {}

  const PathOperators& Ops() const { return m_ops; }

  void Point(const DevicePoint& point, std::string_view op) {
    double x = 0;
    double y = 0;
    m_transform.Apply(point, &x, &y);  // DeviceToPoints, its inputs taken once per callback
    // One piece per point, every segment of a plot: the formatter's lean form.
    ps::PointText piece(x, y, op);
    WriteText(m_context, piece.View());
  }
  void Move(const DevicePoint& point) { Point(point, m_ops.move); }
  void Line(const DevicePoint& point) { Point(point, m_ops.line); }
  void Text(std::string_view text) { WriteText(m_context, text); }

  // A move to the first point and a line to every other, none dropped.
  void Outline(std::span<const DevicePoint> points) {
    Move(points[0]);
    for (const DevicePoint& point : points.subspan(1)) Line(point);
  }

 private:
  OutputContext& m_context;
  const CEPSDriver::Transform m_transform;
  const PathOperators& m_ops;
};

// The first figure of a bracket decides whether it has anything to fill.
void FirstFigure(OutputContext& context, bool enoughPoints) {
  if (context.newFigure != 1) return;
  context.newFigure = 0;
  if (enoughPoints) context.pathToFill = 1;
}

void RemoveClip(OutputContext& context, CEPSDriver& driver) {
  WriteText(context, context.compactOperators ? kCompact.clipRemove : kPlain.clipRemove);
  // The grestore dropped every pen and brush set inside the clip; the last
  // ones are put back in force.
  if (context.penSetInClip) {
    EpsSelectPen(driver.m_device, &driver.m_savedPen);
    context.penSetInClip = 0;
  }
  if (context.brushSetInClip) {
    EpsSelectBrush(driver.m_device, &driver.m_savedBrush);
    context.brushSetInClip = 0;
  }
  context.clipActive = 0;
}

}  // namespace

int32_t EpsPolyline(HostDevice* device, const DevicePoint* points, int32_t count) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts target = PartsOf(device);
    if (target.context == nullptr || target.driver == nullptr) return 0;
    OutputContext& context = *target.context;
    PathWriter writer(context, *target.driver);
    std::span<const DevicePoint> p = HostPoints(points, count);

    if (context.inPath) {
      // A figure of the bracket: every point, the open stroke path untouched.
      if (p.size() >= 2) writer.Outline(p);
      FirstFigure(context, p.size() >= 2);
      return 1;
    }
    if (p.size() < 2) return 1;

    auto lineTo = [&](const DevicePoint& point) {
      writer.Line(point);
      context.currentX = point.x;
      context.currentY = point.y;
    };
    auto isCurrent = [&](const DevicePoint& point) { return Same(point, context.currentX, context.currentY); };
    const size_t last = p.size() - 1;
    size_t next = 1;  // the first point still to be joined forwards
    const bool forwards = context.strokePending && isCurrent(p[0]);
    if (!forwards && context.strokePending && isCurrent(p[last])) {
      // Ends where the open path ends: walked backwards onto it.
      for (size_t i = last; i-- > 0;) {
        if (!isCurrent(p[i])) lineTo(p[i]);
      }
      return 1;
    }
    if (!forwards) {
      EndPendingStroke(&context);
      writer.Move(p[0]);
      // A move leaves no current point: the first line of a new path is
      // always written, even back onto the start.
      lineTo(p[1]);
      next = 2;
    }
    for (size_t i = next; i <= last; ++i) {
      if (!isCurrent(p[i])) lineTo(p[i]);
    }
    context.strokePending = true;
    return 1;
  });
}

int32_t EpsPolygon(HostDevice* device, const DevicePoint* points, int32_t count) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts target = PartsOf(device);
    if (target.context == nullptr || target.driver == nullptr) return 0;
    OutputContext& context = *target.context;
    EndPendingStroke(&context);
    PathWriter writer(context, *target.driver);
    std::span<const DevicePoint> p = HostPoints(points, count);
    const bool enough = p.size() >= 2;
    if (enough) writer.Outline(p);

    if (context.inPath == 1) {
      FirstFigure(context, enough);
      if (enough) writer.Point(p[0], writer.Ops().closeInBracket);
      return 1;
    }
    if (!enough) return 1;
    // A polygon is filled, never outlined; with an unknown rule its outline
    // stays in the current path unpainted.
    if (context.polyFillMode == kAlternate) {
      writer.Point(p[0], writer.Ops().closeEvenOdd);
    } else if (context.polyFillMode == kWinding) {
      writer.Point(p[0], writer.Ops().closeNonZero);
    }
    return 1;
  });
}

int32_t EpsBezier(HostDevice* device, const DevicePoint* points, int32_t count) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts target = PartsOf(device);
    if (target.context == nullptr || target.driver == nullptr) return 0;
    OutputContext& context = *target.context;
    EndPendingStroke(&context);
    PathWriter writer(context, *target.driver);
    std::span<const DevicePoint> p = HostPoints(points, count);
    const bool enough = p.size() >= 4;
    if (enough) {
      writer.Move(p[0]);
      // Full groups of three only: a last group of one or two points is ignored.
      for (size_t i = 1; i + 2 < p.size(); i += 3) {
        writer.Point(p[i], "");
        writer.Point(p[i + 1], "");
        writer.Point(p[i + 2], writer.Ops().curve);
      }
    }
    if (context.inPath == 1) {
      FirstFigure(context, enough);
    } else if (enough) {
      // Curves never leave an open stroke path behind.
      writer.Text(writer.Ops().stroke);
    }
    return 1;
  });
}

int32_t EpsBeginPath(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr || device->context == nullptr) return 0;
    OutputContext& context = *device->context;
    EndPendingStroke(&context);
    context.newFigure = 1;
    context.inPath = 1;
    return 1;
  });
}

int32_t EpsEndPath(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr || device->context == nullptr) return 0;
    device->context->newFigure = 0;
    device->context->inPath = 0;
    return 1;
  });
}

int32_t EpsFillPath(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr || device->context == nullptr) return 0;
    OutputContext& context = *device->context;
    if (context.pathToFill == 0) return 0;
    const PathOperators& ops = context.compactOperators ? kCompact : kPlain;
    if (context.polyFillMode == kAlternate || context.polyFillMode == kWinding) {
      WriteText(context, context.polyFillMode == kAlternate ? ops.fillEvenOdd : ops.fillNonZero);
      // The fill paints and clears the whole current path, an open polyline
      // path included: a later polyline must start anew with a move, not
      // continue a path that no longer exists.
      context.strokePending = false;
      context.currentX = kNoPoint;
      context.currentY = kNoPoint;
    }
    context.pathToFill = 0;
    return 1;
  });
}

int32_t EpsSetClip(HostDevice* device, const ClipPolygon* region) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts target = PartsOf(device);
    if (target.context == nullptr || target.driver == nullptr) return 0;
    OutputContext& context = *target.context;
    CEPSDriver& driver = *target.driver;
    EndPendingStroke(&context);

    if (region == nullptr) {
      if (context.clipActive) RemoveClip(context, driver);
      return 1;
    }
    if (context.clipActive) RemoveClip(context, driver);
    PathWriter writer(context, driver);
    writer.Text(writer.Ops().clipOpen);
    context.clipActive = 1;
    const ClipPolygon* last = region;
    for (const ClipPolygon* node = region; node != nullptr; node = node->next) {
      std::span<const DevicePoint> p = HostPoints(node->points, node->count);
      if (p.size() > 1) writer.Outline(p);
      if (node->continues == 0) writer.Text(writer.Ops().clipEnd);
      last = node;
    }
    // The region always ends with a clip path end, even when its last
    // outline claims a follower.
    if (last->continues != 0) writer.Text(writer.Ops().clipEnd);
    return 1;
  });
}
