// The EMF+ fixtures: one drawing for each family of EMF+ records (shapes,
// paths, brushes, pens, transforms, clips, images, text, alpha) and a dual
// one whose EMF records draw something else, written with our own writers
// (examples/generator/EmfPlusWriter.h). platform/emf/tests/fixtures/ holds
// what Fixtures() writes (the generator vexemf-fixtures writes them
// there, and a test checks that they are still its output).
//
// Every drawing is 100 x 80 mm, in world units of a millimetre, framed by a
// black border along its edge (0.25 to 0.75 mm in), so that a test can find
// the drawing on a plotted page. Each comes with the spots a picture of it
// must show: the average colour of a small area, or ink (a pixel near a
// colour) somewhere in an area, or nothing but paper.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "examples/generator/EmfPlusWriter.h"
#include "examples/generator/EmfWriter.h"

namespace plusfixtures {

using emfwriter::BrushId;
using emfwriter::Bytes;
using emfwriter::Color;
using emfwriter::PointF;
using emfwriter::RectF;
namespace data = emfwriter::plusdata;

struct Spot {
  enum class Kind { kAverage, kInk, kBlank };
  Kind kind = Kind::kAverage;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // millimetres
  uint32_t rgb = 0;                        // 0xRRGGBB
  int tolerance = 48;
  const char* what = "";
};
inline Spot Average(double x, double y, uint32_t rgb, const char* what, int tolerance = 48, double r = 0.6) {
  return {Spot::Kind::kAverage, x - r, y - r, x + r, y + r, rgb, tolerance, what};
}
inline Spot Ink(double x0, double y0, double x1, double y1, uint32_t rgb, const char* what) {
  return {Spot::Kind::kInk, x0, y0, x1, y1, rgb, 60, what};
}
inline Spot Blank(double x0, double y0, double x1, double y1, const char* what) {
  return {Spot::Kind::kBlank, x0, y0, x1, y1, 0xFFFFFF, 60, what};
}

struct Fixture {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<Spot> spots;           // what the drawing shows
  std::vector<Spot> withoutPlus;     // what its EMF records alone show (dual drawings)
};

inline constexpr int32_t kPixelsPerMm = 5;  // 127 dpi
inline constexpr uint32_t kDpi = 127;

// Colours, 0xAARRGGBB.
inline constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00A000, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
                          kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00, kMagenta = 0xFFFF00FF, kCyan = 0xFF00FFFF,
                          kOrange = 0xFFFF8000, kPurple = 0xFF800080;
inline constexpr uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Starts a drawing: the header, millimetres, smoothing, the border (pen 63).
inline emfwriter::PlusRecords Begin(bool dual) {
  emfwriter::PlusRecords p;
  p.Header(dual, kDpi);
  p.SetPageTransform(emfwriter::kMillimeter, 1);
  p.SetAntiAlias(true);
  p.Object(63, emfwriter::kPen, data::Pen(0.5f, data::SolidBrush(kBlack)));
  p.DrawRects(63, {{0.5f, 0.5f, 99, 79}});
  return p;
}

inline std::vector<uint8_t> OnlyPlus(emfwriter::PlusRecords plus) {
  plus.EndOfFile();
  emfwriter::EmfWriter emf(100, 80, kPixelsPerMm);
  emf.Comment(plus.Comment());
  return emf.Finish();
}

inline Fixture Shapes() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.FillRects(Color(kRed), {{5, 5, 20, 15}});
  p.FillEllipse(Color(kGreen), {30, 5, 20, 15});
  p.FillPie(Color(kBlue), 0, 270, {55, 5, 20, 15});
  p.FillPolygon(Color(kYellow), {{80, 5}, {95, 5}, {87.5f, 20}});
  p.Object(1, kPen, data::Pen(1, data::SolidBrush(kBlack)));
  p.Object(2, kPen, data::Pen(1, data::SolidBrush(kGreen)));
  p.Object(3, kPen, data::Pen(1, data::SolidBrush(kBlue)));
  p.Object(4, kPen, data::Pen(1, data::SolidBrush(kMagenta)));
  p.Object(5, kPen, data::Pen(1, data::SolidBrush(kOrange)));
  p.Object(6, kPen, data::Pen(1, data::SolidBrush(kCyan)));
  p.DrawRects(1, {{5, 28, 20, 15}});
  p.DrawEllipse(2, {30, 28, 20, 15});
  p.DrawArcLike(0x4012, 3, 180, 180, {55, 28, 20, 15});
  p.DrawArcLike(0x4011, 1, 0, 90, {80, 28, 15, 15});
  p.DrawLines(4, {{5, 70}, {10, 55}, {15, 70}, {20, 55}, {25, 70}});
  p.DrawBeziers(5, {{30, 70}, {35, 50}, {45, 50}, {50, 70}});
  p.DrawCurve(6, 0.5f, 0, 2, {{55, 70}, {62, 58}, {70, 70}});
  p.FillClosedCurve(Color(kPurple), 0.5f, {{78, 55}, {92, 55}, {92, 70}, {78, 70}});
  return {"plus-shapes",
          OnlyPlus(p),
          {Average(15, 12.5, Rgb(kRed), "filled rectangle"), Average(40, 12.5, Rgb(kGreen), "filled ellipse"),
           Average(31, 6, 0xFFFFFF, "outside the ellipse"), Average(60, 16, Rgb(kBlue), "pie, lower left"),
           Average(71, 8, 0xFFFFFF, "pie, the quadrant left out"), Average(87.5, 9, Rgb(kYellow), "polygon"),
           Average(5, 35, 0, "rectangle outline", 60, 0.3), Average(15, 35, 0xFFFFFF, "inside the outline"),
           Average(30, 35.5, Rgb(kGreen), "ellipse outline", 60, 0.3), Average(40, 35.5, 0xFFFFFF, "inside it"),
           Average(65, 28, Rgb(kBlue), "top of the arc", 60, 0.3), Average(65, 43, 0xFFFFFF, "no lower arc"),
           Average(7.5, 62.5, Rgb(kMagenta), "zigzag", 60, 0.3), Average(40, 55, Rgb(kOrange), "Bézier", 60, 0.3),
           Average(62, 58, Rgb(kCyan), "curve through its middle point", 60, 0.3),
           Average(85, 62.5, Rgb(kPurple), "closed curve")},
          {}};
}

inline Fixture Paths() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.Object(1, kPath,
           data::Path({{5, 5}, {25, 5}, {30, 10}, {30, 15}, {25, 20}, {5, 20}},
                      {kStart, kLine, kBezier, kBezier, kBezier, kLine | kCloseFlag}));
  p.FillPath(1, Color(kOrange));
  p.Object(2, kPath, data::Path({{35, 5}, {55, 5}, {45, 20}}, {kStart, kLine, kLine | kCloseFlag}, Points::kCompressed));
  p.Object(3, kPen, data::Pen(0.5f, data::SolidBrush(kBlack)));
  p.FillPath(2, Color(kBlue));
  p.DrawPath(2, 3);
  // Relative points, run-length types.
  p.Object(4, kPath, data::Path({{65, 5}, {85, 5}, {85, 20}, {65, 20}}, {kStart, kLine, kLine, kLine | kCloseFlag},
                                Points::kRelative, true));
  p.FillPath(4, Color(kGreen));
  // Pentagrams: the centre is a hole by the alternate rule, filled by winding.
  auto star = [](float cx, float cy) {
    std::vector<PointF> pts;
    for (int i = 0; i < 5; ++i) {
      const double a = -M_PI / 2 + i * 4 * M_PI / 5;
      pts.push_back({static_cast<float>(cx + 15 * std::cos(a)), static_cast<float>(cy + 15 * std::sin(a))});
    }
    return pts;
  };
  const std::vector<uint8_t> types{kStart, kLine, kLine, kLine, static_cast<uint8_t>(kLine | kCloseFlag)};
  p.Object(5, kPath, data::Path(star(25, 52), types));
  p.Object(6, kPath, data::Path(star(75, 52), types, Points::kFloat, false, true));
  p.FillPath(5, Color(kRed));
  p.FillPath(6, Color(kRed));
  return {"plus-paths",
          OnlyPlus(p),
          {Average(15, 12, Rgb(kOrange), "float path with a Bézier"), Average(28, 12.5, Rgb(kOrange), "the Bézier's bulge", 48, 0.3),
           Average(45, 9, Rgb(kBlue), "16-bit path"), Average(45, 5, 0, "its outline", 80, 0.2),
           Average(75, 12, Rgb(kGreen), "relative path with run-length types"),
           Average(25, 53, 0xFFFFFF, "alternate star's hole"), Average(25, 40, Rgb(kRed), "alternate star's point"),
           Average(75, 53, Rgb(kRed), "winding star's centre")},
          {}};
}

inline Fixture Brushes() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.FillRects(Color(kBlue), {{5, 5, 20, 15}});
  p.FillRects(Color(0x80FF0000), {{15, 10, 20, 15}});
  p.Object(1, kBrush, data::HatchBrush(4, kBlack, kYellow));
  p.FillRects(BrushId(1), {{40, 5, 20, 15}});
  p.Object(2, kBrush, data::HatchBrush(12, kRed, kWhite));
  p.FillRects(BrushId(2), {{65, 5, 20, 15}});
  p.Object(3, kBrush, data::LinearBrush({5, 30, 40, 15}, kRed, kBlue));
  p.FillRects(BrushId(3), {{5, 30, 40, 15}});
  p.Object(4, kBrush, data::PathGradientBrush(kWhite, {75, 37.5f}, {kBlue}, {{55, 30}, {95, 30}, {95, 45}, {55, 45}}));
  p.FillRects(BrushId(4), {{55, 30, 40, 15}});
  // A texture of 4 x 4 greys, each pixel a millimetre wide here, next ones
  // close in shade (where a plot's grid of tiles slips a pixel, little
  // changes).
  std::vector<uint8_t> greys;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const auto v = static_cast<uint8_t>(80 + 40 * ((x == 3 ? 1 : x) + (y == 3 ? 1 : y)));
      greys.insert(greys.end(), {v, v, v});
    }
  p.Object(5, kBrush, data::TextureBrush(data::BitmapImage(4, 4, 0x00021808, 12, greys)));
  p.FillRects(BrushId(5), {{5, 55, 40, 20}});
  p.Object(6, kBrush, data::LinearBrush({55, 55, 40, 20}, kRed, kBlue, 0, {0, 0.5f, 1}, {}, {kRed, kGreen, kBlue}));
  p.FillRects(BrushId(6), {{55, 55, 40, 20}});
  return {"plus-brushes",
          OnlyPlus(p),
          {Average(10, 8, Rgb(kBlue), "opaque blue"), Average(20, 15, 0x80007F, "half red over blue", 40),
           Average(30, 22, 0xFF7F7F, "half red over paper", 40), Average(50, 12.5, 0xC3C300, "cross hatch", 48, 3),
           Average(75, 12.5, 0xFF8080, "50 % hatch", 48, 3), Average(6.5, 37.5, 0xF0000F, "gradient start", 48, 0.5),
           Average(43.5, 37.5, 0x0F00F0, "gradient end", 48, 0.5), Average(25, 37.5, 0x800080, "gradient middle", 40, 0.5),
           Average(75, 37.5, 0xF8F8FF, "path gradient centre", 40, 0.5),
           Average(56, 37.5, 0x1010FF, "path gradient edge", 48, 0.5), Average(25, 65, 0xA0A0A0, "texture", 32, 4),
           Average(75, 65, Rgb(kGreen), "preset colours, middle", 60, 0.5),
           Average(56, 65, 0xF00000, "preset colours, start", 60, 0.5)},
          {}};
}

inline Fixture Pens() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  PenStyle round, square, dash, arrow, miter, bevel, twoBands;
  round.startCap = round.endCap = 2;
  square.startCap = square.endCap = 1;
  dash.dashStyle = 1;
  arrow.arrowWidth = 4, arrow.arrowHeight = 4, arrow.startCap = 3;
  miter.join = 0, bevel.join = 1;
  twoBands.compound = {0, 0.25f, 0.75f, 1};
  p.Object(1, kPen, data::Pen(4, data::SolidBrush(kRed), round));
  p.Object(2, kPen, data::Pen(4, data::SolidBrush(kBlue)));
  p.Object(3, kPen, data::Pen(4, data::SolidBrush(kGreen), square));
  p.Object(4, kPen, data::Pen(2, data::SolidBrush(kPurple), dash));
  p.Object(5, kPen, data::Pen(1, data::SolidBrush(kBlack), arrow));
  p.Object(6, kPen, data::Pen(4, data::SolidBrush(kOrange), miter));
  p.Object(7, kPen, data::Pen(4, data::SolidBrush(kCyan), bevel));
  p.Object(8, kPen, data::Pen(3, data::SolidBrush(0x80000000)));
  p.Object(9, kPen, data::Pen(4, data::SolidBrush(kBlue), twoBands));
  p.DrawLines(1, {{10, 10}, {40, 10}});
  p.DrawLines(2, {{10, 20}, {40, 20}});
  p.DrawLines(3, {{10, 30}, {40, 30}});
  p.DrawLines(4, {{50, 10}, {95, 10}});
  p.DrawLines(5, {{50, 30}, {90, 30}});
  p.DrawLines(6, {{10, 50}, {30, 50}, {30, 70}});
  p.DrawLines(7, {{50, 50}, {70, 50}, {70, 70}});
  p.DrawLines(8, {{80, 50}, {95, 50}});
  p.DrawLines(9, {{80, 70}, {95, 70}, {95, 62}});
  return {"plus-pens",
          OnlyPlus(p),
          {Average(8.6, 10, Rgb(kRed), "round cap", 60, 0.3), Average(8.6, 20, 0xFFFFFF, "flat cap", 48, 0.3),
           Average(25, 20, Rgb(kBlue), "flat-capped line"), Average(8.6, 30, Rgb(kGreen), "square cap", 60, 0.3),
           Average(52, 10, Rgb(kPurple), "first dash", 60, 0.4), Average(57, 10, 0xFFFFFF, "first gap", 48, 0.4),
           Average(61, 10, Rgb(kPurple), "second dash", 60, 0.4),
           Average(87.5, 30.9, 0, "arrow head, beside the line", 60, 0.3), Average(70, 31.2, 0xFFFFFF, "beside the line"),
           Average(31.6, 48.4, Rgb(kOrange), "miter corner", 60, 0.3), Average(71.6, 48.4, 0xFFFFFF, "bevel corner", 48, 0.3),
           Average(87.5, 50, 0x7F7F7F, "half black", 40), Average(87.5, 68.5, Rgb(kBlue), "compound line, one band", 60, 0.3),
           Average(87.5, 70, 0xFFFFFF, "between its bands", 48, 0.3), Average(87.5, 71.5, Rgb(kBlue), "the other band", 60, 0.3),
           Average(93.5, 65, Rgb(kBlue), "one band round the corner", 60, 0.3),
           Average(96.5, 65, Rgb(kBlue), "the other band round the corner", 60, 0.3)},
          {}};
}

inline Fixture Transforms() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.Save(1);
  p.TranslateWorldTransform(25, 20);
  p.RotateWorldTransform(45);
  p.FillRects(Color(kGreen), {{-8, -8, 16, 16}});
  p.Restore(1);
  p.Save(2);
  p.ScaleWorldTransform(2, 1);
  p.FillRects(Color(kBlue), {{25, 5, 10, 10}});
  p.Restore(2);
  p.TranslateWorldTransform(10, 0);
  p.ScaleWorldTransform(2, 2, true);  // after the translation: (p + (10, 0)) * 2
  p.FillRects(Color(kRed), {{0, 30, 5, 5}});
  p.ResetWorldTransform();
  p.SetPageTransform(kInch, 1);
  p.FillRects(Color(kOrange), {{3, 1.2f, 0.5f, 0.5f}});
  p.SetPageTransform(kPoint, 2);
  p.FillRects(Color(kPurple), {{10, 70, 10, 10}});
  p.SetPageTransform(kMillimeter, 1);
  // A container: its 100 x 100 pixel source lands on 20 mm.
  p.BeginContainer({40, 45, 20, 20}, {0, 0, 100, 100}, kPixel, 3);
  p.FillRects(Color(kCyan), {{50, 50, 50, 50}});
  p.BeginContainerNoParams(4);
  p.TranslateWorldTransform(-50, 0);
  p.FillRects(Color(kMagenta), {{50, 0, 50, 50}});
  p.EndContainer(4);
  p.EndContainer(3);
  p.FillRects(Color(kBlack), {{70, 70, 5, 5}});
  return {"plus-transforms",
          OnlyPlus(p),
          {Average(25, 20, Rgb(kGreen), "rotated square's centre"), Average(34, 20, Rgb(kGreen), "its corner, turned"),
           Average(32.5, 12.5, 0xFFFFFF, "outside the turned square"), Average(65, 10, Rgb(kBlue), "scaled twice as wide"),
           Average(45, 10, 0xFFFFFF, "not where unscaled"), Average(25, 65, Rgb(kRed), "translated, then scaled"),
           Average(82.5, 36.8, Rgb(kOrange), "inches"), Average(10.6, 52.9, Rgb(kPurple), "points at scale 2"),
           Average(55, 60, Rgb(kCyan), "container"), Average(45, 50, Rgb(kMagenta), "nested container"),
           Average(72.5, 72.5, 0, "after the containers")},
          {}};
}

inline Fixture Clips() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.SetClipRect(0, {10, 10, 20, 10});
  p.FillRects(Color(kRed), {{5, 5, 40, 30}});
  p.ResetClip();
  p.SetClipRect(0, {50, 5, 40, 30});
  p.SetClipRect(4, {60, 10, 10, 10});
  p.FillRects(Color(kBlue), {{50, 5, 40, 30}});
  p.ResetClip();
  p.Object(1, kPath,
           data::Path({{20, 45}, {28.3f, 45}, {35, 51.7f}, {35, 60}, {35, 68.3f}, {28.3f, 75}, {20, 75}, {11.7f, 75},
                       {5, 68.3f}, {5, 60}, {5, 51.7f}, {11.7f, 45}, {20, 45}},
                      {kStart, kBezier, kBezier, kBezier, kBezier, kBezier, kBezier, kBezier, kBezier, kBezier, kBezier,
                       kBezier, static_cast<uint8_t>(kBezier | kCloseFlag)}));
  p.SetClipPath(0, 1);
  p.FillRects(Color(kGreen), {{5, 45, 30, 30}});
  p.ResetClip();
  p.Object(2, kRegion, data::Region(2, data::RegionCombine(4, data::RegionRect({45, 45, 40, 30}), data::RegionRect({55, 55, 20, 10}))));
  p.SetClipRegion(0, 2);
  p.FillRects(Color(kMagenta), {{40, 40, 50, 40}});
  p.ResetClip();
  p.SetClipRect(0, {88, 45, 5, 5});
  p.OffsetClip(0, 20);
  p.FillRects(Color(kOrange), {{86, 43, 9, 30}});
  return {"plus-clip",
          OnlyPlus(p),
          {Average(20, 15, Rgb(kRed), "inside the clip"), Average(7, 7, 0xFFFFFF, "outside the clip"),
           Average(55, 25, Rgb(kBlue), "clip with a hole"), Average(65, 15, 0xFFFFFF, "the hole"),
           Average(20, 60, Rgb(kGreen), "inside the clip path"), Average(7, 47, 0xFFFFFF, "outside the clip path"),
           Average(50, 50, Rgb(kMagenta), "region"), Average(65, 60, 0xFFFFFF, "region's hole"),
           Average(42, 42, 0xFFFFFF, "outside the region"), Average(90.5, 67.5, Rgb(kOrange), "moved clip"),
           Average(90.5, 47.5, 0xFFFFFF, "where the clip was")},
          {}};
}

// A PNG of 8-bit RGB pixels (rows top first), stored without compression.
inline std::vector<uint8_t> Png(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto crc = [](const uint8_t* p, size_t n, uint32_t c) {
    c = ~c;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
    auto be = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    be(static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be(crc(typed.data(), typed.size(), 0));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
  }
  // zlib: one stored block, then the Adler-32 of the data.
  std::vector<uint8_t> z{0x78, 0x01, 0x01};
  const auto n = static_cast<uint16_t>(raw.size());
  z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  const uint32_t adler = (b << 16) | a;
  for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<uint8_t>(adler >> s));
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

inline Fixture Images() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.SetInterpolationMode(5);  // nearest neighbour: the pixels stay squares
  // 24 bits: red, green / blue, white (blue, green, red bytes; rows of 8 bytes).
  const std::vector<uint8_t> quad{0, 0, 255, 0, 160, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  p.Object(1, kImage, data::BitmapImage(2, 2, 0x00021808, 8, quad));
  p.DrawImage(1, 0xFFFFFFFF, {0, 0, 2, 2}, {5, 5, 20, 20});
  // 32 bits with alpha: half red, over blue.
  p.FillRects(Color(kBlue), {{30, 5, 20, 20}});
  p.Object(2, kImage, data::BitmapImage(1, 1, 0x0026200A, 4, {0, 0, 255, 128}));
  p.Object(3, kImageAttributes, data::ImageAttributes());
  p.DrawImage(2, 3, {0, 0, 1, 1}, {30, 5, 20, 20});
  // 8-bit indices.
  p.Object(4, kImage, data::BitmapImage(2, 1, 0x00030803, 4, {0, 1, 0, 0}, {kGreen, kYellow}));
  p.DrawImage(4, 0xFFFFFFFF, {0, 0, 2, 1}, {55, 5, 20, 10});
  // A PNG file.
  const std::vector<uint8_t> rgb{0, 255, 255, 255, 0, 255, 0, 0, 0, 255, 128, 0};
  p.Object(5, kImage, data::CompressedImage(Png(2, 2, rgb)));
  p.DrawImage(5, 0xFFFFFFFF, {0, 0, 2, 2}, {80, 5, 16, 16});
  // Turned, and only a part of the source.
  p.DrawImagePoints(1, 0xFFFFFFFF, {0, 0, 2, 2}, {15, 30}, {25, 40}, {5, 40});
  p.DrawImage(1, 0xFFFFFFFF, {1, 0, 1, 1}, {30, 30, 10, 10});
  // An image in three continued records.
  std::vector<uint8_t> blue;
  for (int i = 0; i < 40 * 40; ++i) blue.insert(blue.end(), {255, 0, 0});
  p.Object(6, kImage, data::BitmapImage(40, 40, 0x00021808, 120, blue), 2000);
  p.DrawImage(6, 0xFFFFFFFF, {0, 0, 40, 40}, {45, 30, 15, 15});
  // An embedded metafile: a red disc on a 20 mm square.
  EmfWriter inner(20, 20, 10);
  const uint32_t brush = inner.CreateBrush(0, 0x0000FF);
  inner.Select(brush);
  inner.Select(kStockNullPen);
  inner.Ellipse(0, 0, 200, 200);
  p.Object(7, kImage, data::MetafileImage(3, inner.Finish()));
  p.DrawImage(7, 0xFFFFFFFF, {0, 0, 200, 200}, {65, 30, 25, 25});
  return {"plus-images",
          OnlyPlus(p),
          {Average(10, 10, 0xFF0000, "24-bit, red"), Average(20, 10, 0x00A000, "24-bit, green"),
           Average(10, 20, 0x0000FF, "24-bit, blue"), Average(20, 20, 0xFFFFFF, "24-bit, white"),
           Average(40, 15, 0x80007F, "half red pixel over blue", 40), Average(60, 10, Rgb(kGreen), "indexed, first"),
           Average(70, 10, Rgb(kYellow), "indexed, second"), Average(84, 9, 0x00FFFF, "PNG, first pixel"),
           Average(92, 17, 0xFF8000, "PNG, last pixel"), Average(15, 34, 0xFF0000, "turned image's first pixel"),
           Average(15, 46, 0xFFFFFF, "turned image's last pixel"), Average(35, 35, 0x00A000, "part of the source"),
           Average(52.5, 37.5, 0x0000FF, "continued image"), Average(77.5, 42.5, 0xFF0000, "embedded metafile"),
           Average(66.5, 31.5, 0xFFFFFF, "embedded metafile's corner")},
          {}};
}

inline Fixture Text() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.Object(1, kFont, data::Font(6, kWorld, 0, u"DejaVu Sans"));
  p.Object(2, kStringFormat, data::StringFormat(0, 0, 0));
  p.Object(3, kStringFormat, data::StringFormat(0, 2, 0));
  p.Object(4, kStringFormat, data::StringFormat(0, 1, 1));
  p.Object(5, kFont, data::Font(4, kWorld, 4, u"DejaVu Sans"));  // underlined
  p.DrawString(1, Color(kBlack), 2, {5, 5, 90, 10}, u"Left");
  p.DrawString(1, Color(kBlue), 3, {5, 18, 90, 10}, u"Right");
  p.DrawString(1, Color(kRed), 4, {5, 31, 90, 10}, u"Centre");
  p.DrawString(5, Color(kGreen), 2, {5, 45, 30, 30}, u"one two three four five six");
  p.DrawDriverString(1, Color(kPurple), 0x1, {'D', 'r', 'i', 'v', 'e', 'r'},
                     {{50, 70}, {54.5f, 70}, {57.5f, 70}, {59.5f, 70}, {63.5f, 70}, {68, 70}});
  return {"plus-text",
          OnlyPlus(p),
          {Ink(5, 5, 30, 15, 0x000000, "left-aligned text"), Blank(40, 5, 95, 15, "right of it"),
           Ink(70, 18, 95, 28, 0x0000FF, "right-aligned text"), Blank(5, 18, 60, 28, "left of it"),
           Ink(40, 31, 60, 41, 0xFF0000, "centred text"), Blank(5, 31, 30, 41, "left of it"),
           Blank(70, 31, 95, 41, "right of it"), Ink(5, 45, 35, 50, 0x00A000, "first wrapped line"),
           Ink(5, 50.5, 35, 55, 0x00A000, "the second wrapped line"), Blank(37, 45, 48, 75, "right of the wrapping box"),
           Ink(50, 64, 75, 71, 0x800080, "driver string")},
          {}};
}

inline Fixture Alpha() {
  using namespace emfwriter;
  PlusRecords p = Begin(false);
  p.FillRects(Color(kYellow), {{5, 5, 90, 70}});
  p.FillEllipse(Color(0x640000FF), {10, 10, 40, 40});
  p.Object(1, kBrush, data::LinearBrush({55, 10, 40, 20}, 0x00FF0000, 0xFFFF0000, 4));
  p.FillRects(BrushId(1), {{55, 10, 40, 20}});
  p.Object(2, kPen, data::Pen(2, data::SolidBrush(0x80000000)));
  p.DrawLines(2, {{10, 60}, {90, 60}});
  p.FillRects(Color(kGreen), {{60, 40, 10, 10}});
  return {"plus-alpha",
          OnlyPlus(p),
          {Average(30, 30, 0x9B9B64, "blue at 100/255 over yellow", 40), Average(7, 7, 0xFFFF00, "yellow"),
           Average(56, 20, 0xFFFC00, "gradient from transparent", 40, 0.4),
           Average(94, 20, 0xFF0800, "gradient to opaque red", 40, 0.4), Average(75, 20, 0xFF8000, "its middle", 48, 0.4),
           Average(50, 60, 0x7F7F00, "half black line over yellow", 40, 0.3), Average(65, 45, Rgb(kGreen), "opaque green")},
          {}};
}

// A dual drawing: where its EMF+ records draw, its EMF records draw
// something else; where the EMF+ records hand over (GetDC) or cannot draw
// (an embedded WMF), the EMF records draw what the picture shows.
inline Fixture Dual() {
  using namespace emfwriter;
  EmfWriter emf(100, 80, kPixelsPerMm);
  constexpr int32_t k = kPixelsPerMm;
  auto rgb = [](uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16); };
  const uint32_t red = emf.CreateBrush(0, rgb(kRed)), blue = emf.CreateBrush(0, rgb(kBlue));
  const uint32_t yellow = emf.CreateBrush(0, rgb(kYellow));
  const uint32_t border = emf.CreatePen(0, 3, 0);
  PlusRecords first = Begin(true);
  first.FillRects(Color(kGreen), {{10, 10, 30, 20}});
  emf.Comment(first.Comment());
  // The EMF form of the border and the green rectangle.
  emf.Select(border);
  emf.Select(kStockNullBrush);
  emf.Rectangle(k / 2, k / 2, 100 * k - k / 2, 80 * k - k / 2);
  emf.Select(kStockNullPen);
  emf.Select(red);
  emf.Rectangle(10 * k, 10 * k, 40 * k, 30 * k);
  PlusRecords handOver;
  handOver.GetDC();
  emf.Comment(handOver.Comment());
  emf.Select(blue);
  emf.Rectangle(60 * k, 10 * k, 90 * k, 30 * k);
  PlusRecords wmf;
  wmf.Object(1, kImage, data::MetafileImage(2, std::vector<uint8_t>(64, 0)));
  wmf.DrawImage(1, 0xFFFFFFFF, {0, 0, 100, 100}, {10, 40, 30, 20});
  emf.Comment(wmf.Comment());
  emf.Select(yellow);
  emf.Rectangle(10 * k, 40 * k, 40 * k, 60 * k);
  PlusRecords last;
  last.FillEllipse(Color(kMagenta), {60, 40, 30, 20});
  last.EndOfFile();
  emf.Comment(last.Comment());
  emf.Select(red);
  emf.Ellipse(60 * k, 40 * k, 90 * k, 60 * k);
  return {"plus-dual",
          emf.Finish(),
          {Average(25, 20, Rgb(kGreen), "EMF+ rectangle"), Average(75, 20, Rgb(kBlue), "handed over to EMF"),
           Average(25, 50, Rgb(kYellow), "EMF for the WMF image"), Average(75, 50, Rgb(kMagenta), "EMF+ ellipse")},
          {Average(25, 20, Rgb(kRed), "EMF rectangle"), Average(75, 20, Rgb(kBlue), "EMF rectangle"),
           Average(25, 50, Rgb(kYellow), "EMF rectangle"), Average(75, 50, Rgb(kRed), "EMF ellipse")}};
}

inline std::vector<Fixture> Fixtures() {
  return {Shapes(), Paths(), Brushes(), Pens(), Transforms(), Clips(), Images(), Text(), Alpha(), Dual()};
}

}  // namespace plusfixtures
