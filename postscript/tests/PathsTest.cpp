// Path text: the polyline writer's joining, polygons by fill rule, Bézier
// groups, the path bracket's flags and clip regions, in both operator
// styles. Scripts of calls, each step with the pieces it must write.
//
// At 300 dpi on the default A4 page (printable height 3087.4016 dots) a
// device point (x, y) is written as x * 0.24 and (3087.4016 - y) * 0.24.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postscript/Callbacks.h"
#include "postscript/tests/DrawingTestSupport.h"

namespace {

using pstest::StartBody;
using pstest::Style;
using pstest::Written;
using fixtures::DeviceFixture;

enum class Op { Polyline, Polygon, Bezier, Begin, End, Fill, Mode };

constexpr int32_t kAll = -1000;  // the step's count is its number of points

struct Step {
  Op op;
  std::vector<DevicePoint> points;
  int32_t count;  // points handed over; with no points a positive count means a null array
  std::string written;
  int32_t result;
};

Step Line(std::vector<DevicePoint> p, std::string written, int32_t count = kAll) {
  return {Op::Polyline, std::move(p), count, std::move(written), 1};
}
Step Gon(std::vector<DevicePoint> p, std::string written, int32_t count = kAll) {
  return {Op::Polygon, std::move(p), count, std::move(written), 1};
}
Step Bez(std::vector<DevicePoint> p, std::string written) {
  return {Op::Bezier, std::move(p), kAll, std::move(written), 1};
}
Step Begin(std::string written = "") { return {Op::Begin, {}, 0, std::move(written), 1}; }
Step End() { return {Op::End, {}, 0, "", 1}; }
Step Fill(std::string written, int32_t result = 1) { return {Op::Fill, {}, 0, std::move(written), result}; }
Step Mode(int32_t mode) { return {Op::Mode, {}, mode, "", 1}; }

int32_t RunStep(DeviceFixture& f, const Step& step) {
  int32_t count = step.count == kAll ? static_cast<int32_t>(step.points.size()) : step.count;
  const DevicePoint* points = step.points.empty() ? nullptr : step.points.data();
  HostDevice* d = &f.device;
  switch (step.op) {
    case Op::Polyline: return EpsPolyline(d, points, count);
    case Op::Polygon: return EpsPolygon(d, points, count);
    case Op::Bezier: return EpsBezier(d, points, count);
    case Op::Begin: return EpsBeginPath(d);
    case Op::End: return EpsEndPath(d);
    case Op::Fill: return EpsFillPath(d);
    case Op::Mode: return EpsSetFillMode(d, step.count);
  }
  return -1;
}

struct Script {
  const char* name;
  bool plain;
  std::vector<Step> steps;
};

// The triangle (0,0) (100,0) (100,100) and its outline.
const std::vector<DevicePoint> kTriangle = {{0, 0}, {100, 0}, {100, 100}};
const std::string kTriangleOutline = "0.00 740.98 m |24.00 740.98 x |24.00 716.98 x |";
const std::string kTrianglePlain = "0.00 740.98 moveto |24.00 740.98 lineto |24.00 716.98 lineto |";

const Script kScripts[] = {
    {"polyline joins forwards, backwards, then starts anew",
     false,
     {Line(kTriangle, "0.00 740.98 m |24.00 740.98 x |24.00 716.98 x "),
      Line({{100, 100}, {200, 100}}, "48.00 716.98 x "),
      Line({{300, 300}, {200, 100}}, "72.00 668.98 x "),
      Line({{0, 0}, {10, 0}}, "X\r\n|0.00 740.98 m |2.40 740.98 x ")}},
    {"plain polyline",
     true,
     {Line({{0, 0}, {100, 0}}, "0.00 740.98 moveto |24.00 740.98 lineto "),
      Line({{100, 100}, {100, 0}}, "24.00 716.98 lineto "),
      Line({{0, 0}, {10, 0}}, "stroke\r\n|0.00 740.98 moveto |2.40 740.98 lineto ")}},
    {"a new path always writes its first line; later repeats are dropped",
     false,
     {Line({{0, 0}, {0, 0}, {10, 0}}, "0.00 740.98 m |0.00 740.98 x |2.40 740.98 x "),
      Line({{10, 0}, {10, 0}, {20, 0}, {20, 0}}, "4.80 740.98 x "),
      Line({{30, 0}, {30, 0}, {20, 0}, {20, 0}}, "7.20 740.98 x "),
      Line({{30, 0}, {30, 0}}, "")}},
    {"a loop back to its start continues forwards",
     false,
     {Line({{10, 0}, {0, 0}}, "2.40 740.98 m |0.00 740.98 x "),
      Line({{0, 0}, {10, 10}, {0, 0}}, "2.40 738.58 x |0.00 740.98 x ")}},
    {"too few points or a bad array change nothing",
     false,
     {Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Line({{5, 5}}, ""), Line({}, "", 0),
      Line({{5, 5}, {6, 6}}, "", -3), Line({}, "", 4), Gon({}, "X\r\n", 4), Gon({{1, 1}, {2, 2}}, "", -2),
      Bez({{1, 1}}, ""), Line({{10, 0}, {20, 0}}, "2.40 740.98 m |4.80 740.98 x ")}},
    {"inside a bracket every point is written and nothing stroked",
     false,
     {Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Begin("X\r\n"),
      Line({{0, 0}, {0, 0}, {10, 0}}, "0.00 740.98 m |0.00 740.98 x |2.40 740.98 x "),
      Line({{10, 0}, {20, 0}}, "2.40 740.98 m |4.80 740.98 x "), Line({{10, 0}}, ""), End(), Fill(" q "),
      Fill("", 0), Line({{20, 0}, {30, 0}}, "4.80 740.98 m |7.20 740.98 x "),
      Gon(kTriangle, "X\r\n|" + kTriangleOutline + "0.00 740.98 x q ")}},
    {"polygon in a bracket closes its outline and leaves the fill to the bracket",
     false,
     {Begin(), Gon(kTriangle, kTriangleOutline + "0.00 740.98 x\r\n"),
      Gon({{10, 0}, {20, 0}}, "2.40 740.98 m |4.80 740.98 x |2.40 740.98 x\r\n"), End(), Mode(2), Fill(" t "),
      Fill("", 0)}},
    {"plain polygon in a bracket",
     true,
     {Begin(), Gon(kTriangle, kTrianglePlain + "0.00 740.98 lineto\r\n"), End(), Fill(" closepath eofill "),
      Mode(2), Begin(), Gon(kTriangle, kTrianglePlain + "0.00 740.98 lineto\r\n"),
      Fill(" closepath fill ")}},
    {"a first figure of one point leaves nothing to fill",
     false,
     {Begin(), Line({{0, 0}}, ""), Gon(kTriangle, kTriangleOutline + "0.00 740.98 x\r\n"), End(), Fill("", 0)}},
    {"a first curve of three points leaves nothing to fill",
     false,
     {Begin(), Bez({{0, 0}, {1, 1}, {2, 2}}, ""), Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "),
      End(), Fill("", 0)}},
    {"a first curve of four points fills, without a stroke",
     false,
     {Begin(), Bez({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, "0.00 740.98 m |2.40 740.98 |4.80 740.98 |7.20 740.98 c "),
      End(), Fill(" q ")}},
    {"a fill may come while the bracket is open and does not close it",
     false,
     {Begin(), Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Fill(" q "),
      Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Fill("", 0), End()}},
    {"an unknown fill rule writes no fill but uses up the figure",
     false,
     {Mode(3), Begin(), Gon(kTriangle, kTriangleOutline + "0.00 740.98 x\r\n"), End(), Fill(""), Fill("", 0)}},
    {"a second bracket has a first figure of its own",
     false,
     {Begin(), Line({{0, 0}}, ""), End(), Begin(), Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "),
      End(), Fill(" q ")}},
    {"figures outside a bracket give nothing to fill",
     false,
     {Fill("", 0), Gon(kTriangle, kTriangleOutline + "0.00 740.98 x q "), Fill("", 0),
      Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Fill("", 0), End(),
      Line({{10, 0}, {20, 0}}, "4.80 740.98 x ")}},
    // Mended: the fill paints the open polyline path away, so the next
    // polyline starts with a move instead of a line from nowhere.
    {"a fill after an open polyline ends that path",
     false,
     {Begin(), Line(kTriangle, kTriangleOutline.substr(0, kTriangleOutline.size() - 1)), End(),
      Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Fill(" q "),
      Line({{10, 0}, {20, 0}}, "2.40 740.98 m |4.80 740.98 x ")}},
    {"curves end the open stroke and stroke at once",
     false,
     {Line({{0, 0}, {10, 0}}, "0.00 740.98 m |2.40 740.98 x "), Bez({{0, 0}, {1, 1}, {2, 2}}, "X\r\n"),
      Bez({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}},
          "0.00 740.98 m |2.40 740.98 |4.80 740.98 |7.20 740.98 c |X\r\n")}},
    {"plain curve",
     true,
     {Bez({{0, 0}, {10, 0}, {20, 0}, {30, 0}},
          "0.00 740.98 moveto |2.40 740.98 |4.80 740.98 |7.20 740.98 curveto |stroke\r\n")}},
};

TEST(Paths, Scripts) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    DeviceFixture f(Style(script.plain));
    StartBody(f);
    for (size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = script.steps[i];
      int32_t result = -1;
      EXPECT_EQ(Written(f, [&] { result = RunStep(f, step); }), step.written);
      EXPECT_EQ(result, step.result);
      const OutputContext& c = f.Context();
      EXPECT_TRUE(c.strokePending || (c.currentX == kNoPoint && c.currentY == kNoPoint));
    }
  }
}

struct PolygonCase {
  bool plain;
  int32_t mode;
  std::string written;
};

TEST(Paths, PolygonIsFilledByItsRule) {
  const PolygonCase cases[] = {
      {false, 1, kTriangleOutline + "0.00 740.98 x q "},
      {false, 2, kTriangleOutline + "0.00 740.98 x t "},
      {false, 3, kTriangleOutline.substr(0, kTriangleOutline.size() - 1)},
      {false, 0, kTriangleOutline.substr(0, kTriangleOutline.size() - 1)},
      {true, 1, kTrianglePlain + "0.00 740.98 lineto closepath eofill "},
      {true, 2, kTrianglePlain + "0.00 740.98 lineto closepath fill "},
      {true, 3, kTrianglePlain.substr(0, kTrianglePlain.size() - 1)},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.plain ? " plain" : " compact"));
    DeviceFixture f(Style(c.plain));
    StartBody(f);
    EpsSetFillMode(&f.device, c.mode);
    EXPECT_EQ(Written(f, [&] { EXPECT_EQ(EpsPolygon(&f.device, kTriangle.data(), 3), 1); }), c.written);
    EXPECT_FALSE(f.Context().strokePending);
  }
}

TEST(Paths, BezierWritesWholeGroupsOfThree) {
  // Point i is (10 i, i); the last curve ends at point 3 * curves.
  const struct {
    int32_t count;
    size_t curves;
    std::string lastEnd;
  } cases[] = {{3, 0, ""},
               {4, 1, "7.20 740.26 c "},
               {5, 1, "7.20 740.26 c "},
               {6, 1, "7.20 740.26 c "},
               {7, 2, "14.40 739.54 c "},
               {9, 2, "14.40 739.54 c "},
               {10, 3, "21.60 738.82 c "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    DeviceFixture f;
    StartBody(f);
    std::vector<DevicePoint> points;
    for (int32_t i = 0; i < c.count; ++i) points.push_back({i * 10, i});
    EXPECT_EQ(EpsBezier(&f.device, points.data(), c.count), 1);
    const auto& pieces = f.stream.Pieces();
    if (c.curves == 0) {
      EXPECT_TRUE(pieces.empty());
      continue;
    }
    ASSERT_EQ(pieces.size(), 1 + 3 * c.curves + 1);
    EXPECT_EQ(pieces.front(), "0.00 740.98 m ");
    for (size_t k = 1; k <= c.curves; ++k) EXPECT_TRUE(pieces[3 * k].ends_with(" c ")) << pieces[3 * k];
    EXPECT_EQ(pieces[3 * c.curves], c.lastEnd);
    EXPECT_EQ(pieces.back(), "X\r\n");
  }
}

// Clip regions. The outlines A (a triangle) and B (a segment) and their text.
const DevicePoint kA[] = {{0, 0}, {100, 0}, {100, 100}};
const DevicePoint kB[] = {{300, 300}, {400, 300}};
const std::string kAText = kTriangleOutline;
const std::string kBText = "72.00 668.98 m |96.00 668.98 x |";
const std::string kOpen = " o\r\n|";
const std::string kEnd = " h n a\r\n";

struct Node {
  int32_t continues;
  const DevicePoint* points;
  int32_t count;
};

// Builds a linked region from nodes in order; the nodes live in `storage`.
const ClipPolygon* Region(const std::vector<Node>& nodes, std::vector<ClipPolygon>& storage) {
  storage.assign(nodes.size(), ClipPolygon{});
  for (size_t i = 0; i < nodes.size(); ++i) {
    storage[i] = {nodes[i].continues, i + 1 < nodes.size() ? &storage[i + 1] : nullptr, nodes[i].count,
                  nodes[i].points};
  }
  return storage.empty() ? nullptr : storage.data();
}

TEST(Paths, ClipChainsEndEachClipPathOnce) {
  const struct {
    const char* name;
    bool plain;
    std::vector<Node> nodes;
    std::string written;
  } cases[] = {
      {"continued pair", false, {{1, kA, 3}, {0, kB, 2}}, kOpen + kAText + kBText + kEnd},
      {"two clip paths", false, {{0, kA, 3}, {0, kB, 2}}, kOpen + kAText + kEnd + "|" + kBText + kEnd},
      {"a last outline that claims a follower", false, {{1, kA, 3}}, kOpen + kAText + kEnd},
      {"continued, then a claiming last", false, {{0, kA, 3}, {1, kB, 2}}, kOpen + kAText + kEnd + "|" + kBText + kEnd},
      {"outlines of fewer than two points", false, {{1, kA, 1}, {0, kB, 0}}, kOpen + kEnd},
      {"null points, negative count", false, {{1, nullptr, 5}, {0, kB, -4}}, kOpen + kEnd},
      {"plain", true, {{0, kB, 2}},
       " gsave\r\n|72.00 668.98 moveto |96.00 668.98 lineto |\r\nclosepath clip\r\nnewpath closepath\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture f(Style(c.plain));
    StartBody(f);
    std::vector<ClipPolygon> storage;
    const ClipPolygon* region = Region(c.nodes, storage);
    EXPECT_EQ(Written(f, [&] { EXPECT_EQ(EpsSetClip(&f.device, region), 1); }), c.written);
    EXPECT_EQ(f.Context().clipActive, 1);
  }
}

TEST(Paths, ClipReplacementAndRemovalSelectTheSavedPenAgain) {
  DeviceFixture f;
  StartBody(f);
  std::vector<ClipPolygon> a;
  std::vector<ClipPolygon> b;
  const ClipPolygon* regionA = Region({{0, kA, 3}}, a);
  const ClipPolygon* regionB = Region({{0, kB, 2}}, b);
  PenRecord red{};
  red.elpColor = 0x0000FF;
  BrushRecord brush{BS_SOLID, 0x00FF00, 0};
  const std::string redText = " [] 0 d |1.00 w | 1 J | 1 j |1.00 0.00 0.00 E\r\n";

  const DevicePoint line[] = {{0, 0}, {10, 0}};
  EpsPolyline(&f.device, line, 2);
  EXPECT_EQ(Written(f, [&] { EpsSetClip(&f.device, regionA); }), "X\r\n|" + kOpen + kAText + kEnd);
  EXPECT_EQ(Written(f, [&] { EpsSelectPen(&f.device, &red); }), redText);
  EpsSelectBrush(&f.device, &brush);

  // Replacing: restore, the pen of the old clip again, then the new clip.
  EXPECT_EQ(Written(f, [&] { EpsSetClip(&f.device, regionB); }),
            " O\r\n|" + redText + "|" + kOpen + kBText + kEnd);
  EXPECT_EQ(f.Context().penSetInClip, 0);
  EXPECT_EQ(f.Context().brushSetInClip, 0);
  EXPECT_EQ(f.Context().clipActive, 1);

  // Nothing was selected inside the new clip: the removal writes only the restore.
  EXPECT_EQ(Written(f, [&] { EXPECT_EQ(EpsSetClip(&f.device, nullptr), 1); }), " O\r\n");
  EXPECT_EQ(f.Context().clipActive, 0);

  EpsSetClip(&f.device, regionA);
  EpsSelectPen(&f.device, &red);
  EXPECT_EQ(Written(f, [&] { EpsSetClip(&f.device, nullptr); }), " O\r\n|" + redText);
  EXPECT_EQ(f.Context().penSetInClip, 0);

  // No clip: only an open stroke is ended.
  EXPECT_EQ(Written(f, [&] { EXPECT_EQ(EpsSetClip(&f.device, nullptr), 1); }), "");
  EpsPolyline(&f.device, line, 2);
  EXPECT_EQ(Written(f, [&] { EpsSetClip(&f.device, nullptr); }), "X\r\n");
}

TEST(Paths, PlainClipRemoval) {
  DeviceFixture f(Style(true));
  StartBody(f);
  std::vector<ClipPolygon> a;
  EpsSetClip(&f.device, Region({{0, kA, 3}}, a));
  EXPECT_EQ(Written(f, [&] { EpsSetClip(&f.device, nullptr); }), " grestore\r\n");
}

TEST(Paths, MissingContextOrDriverFailsQuietly) {
  DeviceFixture f;
  StartBody(f);
  HostDevice noContext{};
  noContext.driver = &f.Driver();
  HostDevice noDriver{};
  noDriver.context = &f.Context();
  ClipPolygon region{0, nullptr, 3, kA};
  for (HostDevice* d : {static_cast<HostDevice*>(nullptr), &noContext, &noDriver}) {
    EXPECT_EQ(EpsPolyline(d, kA, 3), 0);
    EXPECT_EQ(EpsPolygon(d, kA, 3), 0);
    EXPECT_EQ(EpsBezier(d, kA, 3), 0);
    EXPECT_EQ(EpsSetClip(d, &region), 0);
    EXPECT_EQ(EpsSetClip(d, nullptr), 0);
  }
  for (HostDevice* d : {static_cast<HostDevice*>(nullptr), &noContext}) {
    EXPECT_EQ(EpsBeginPath(d), 0);
    EXPECT_EQ(EpsEndPath(d), 0);
    EXPECT_EQ(EpsFillPath(d), 0);
  }
  EXPECT_TRUE(f.stream.Pieces().empty());
  EXPECT_EQ(f.Context().clipActive, 0);
}

TEST(Paths, TableHoldsTheseCallbacks) {
  DeviceFixture f;
  auto slot = [&](int n) { return f.device.callbacks[n]; };
  EXPECT_EQ(slot(callback::kPolyline), reinterpret_cast<DeviceCallback>(&EpsPolyline));
  EXPECT_EQ(slot(callback::kPolygon), reinterpret_cast<DeviceCallback>(&EpsPolygon));
  EXPECT_EQ(slot(callback::kBezier), reinterpret_cast<DeviceCallback>(&EpsBezier));
  EXPECT_EQ(slot(callback::kBeginPath), reinterpret_cast<DeviceCallback>(&EpsBeginPath));
  EXPECT_EQ(slot(callback::kEndPath), reinterpret_cast<DeviceCallback>(&EpsEndPath));
  EXPECT_EQ(slot(callback::kFillPath), reinterpret_cast<DeviceCallback>(&EpsFillPath));
  EXPECT_EQ(slot(callback::kFillPath30), reinterpret_cast<DeviceCallback>(&EpsFillPath));
  EXPECT_EQ(slot(callback::kSetFillMode), reinterpret_cast<DeviceCallback>(&EpsSetFillMode));
  EXPECT_EQ(slot(callback::kSelectPen), reinterpret_cast<DeviceCallback>(&EpsSelectPen));
  EXPECT_EQ(slot(callback::kSelectBrush), reinterpret_cast<DeviceCallback>(&EpsSelectBrush));
  EXPECT_EQ(slot(callback::kSetClip), reinterpret_cast<DeviceCallback>(&EpsSetClip));
}

}  // namespace
