// Drawings through the pen, path and clip callbacks, rendered by Ghostscript
// and checked by their pixels in both operator styles; and random call
// sequences whose pages must all read without a PostScript error.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "postscript/Callbacks.h"
#include "postscript/tests/DrawingTestSupport.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using pstest::Style;
using fixtures::DeviceFixture;
using fixtures::Image;
using fixtures::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// Rendered at 72 dpi, one pixel is one point. The default A4 page at 300 dpi
// puts device dot (x, y) at pixel (16.44 + 0.24 x, 49.56 + 0.24 y).
double PixelX(double x) { return 16.44 + 0.24 * x; }
double PixelY(double y) { return 49.56 + 0.24 * y; }

// A rectangle in pixels and the colour it must show.
struct Area {
  double x0, y0, x1, y1;
  Rgb color;
};
Area DeviceArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb color) {
  return {PixelX(x0), PixelY(y0), PixelX(x1), PixelY(y1), color};
}

// The picture the page must show: the areas painted in order over white.
// Pixels within `slack` of an area's edge are the renderer's business and
// are taken from the actual image.
Image Expected(const Image& actual, const std::vector<Area>& areas, int slack = 2) {
  Image expected = Image::Filled(actual.width, actual.height, fixtures::kWhite);
  auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  for (const Area& a : areas) expected.FillRect(px(a.x0), px(a.y0), px(a.x1), px(a.y1), a.color);
  for (const Area& a : areas) {
    for (int y = px(a.y0) - slack; y <= px(a.y1) + slack; ++y) {
      for (int x = px(a.x0) - slack; x <= px(a.x1) + slack; ++x) {
        bool nearX = std::abs(x - px(a.x0)) <= slack || std::abs(x - px(a.x1)) <= slack;
        bool nearY = std::abs(y - px(a.y0)) <= slack || std::abs(y - px(a.y1)) <= slack;
        if (nearX || nearY) expected.Set(x, y, actual.At(x, y));
      }
    }
  }
  return expected;
}

PenRecord SolidPen(COLORREF color) {
  PenRecord pen{};
  pen.elpColor = color;
  return pen;
}

std::vector<DevicePoint> Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Draws with `draw` on a fresh page in one style, renders it and compares.
template <typename Draw>
void CheckDrawing(bool plain, const std::string& name, Draw draw, const std::vector<Area>& areas) {
  SCOPED_TRACE(plain ? "plain" : "compact");
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  DeviceFixture f(Style(plain));
  ASSERT_EQ(f.BeginPage(), 1);
  draw(f.device);
  ASSERT_EQ(f.FinishPage(), 1);
  auto image = fixtures::RenderPage(f.stream.Text(), 72);
  ASSERT_TRUE(image);
  EXPECT_TRUE(fixtures::ImagesMatch(*image, Expected(*image, areas), name + (plain ? "-plain" : "-compact")));
}

TEST(PathsRender, PolygonIsFilledWithThePensColour) {
  for (bool plain : {false, true}) {
    for (int32_t mode : {1, 2}) {
      auto square = Square(500, 500, 1500, 1500);
      CheckDrawing(
          plain, "polygon-mode" + std::to_string(mode),
          [&](HostDevice& d) {
            PenRecord red = SolidPen(0x0000FF);
            EpsSelectPen(&d, &red);
            EpsSetFillMode(&d, mode);
            EpsPolygon(&d, square.data(), 4);
          },
          {DeviceArea(500, 500, 1500, 1500, kRed)});
    }
  }
}

TEST(PathsRender, EvenOddLeavesAHoleWhereNonZeroDoesNot) {
  for (bool plain : {false, true}) {
    for (int32_t mode : {1, 2}) {
      auto outer = Square(500, 500, 1500, 1500);
      auto inner = Square(800, 800, 1200, 1200);  // same turning sense as the outer one
      std::vector<Area> areas = {DeviceArea(500, 500, 1500, 1500, kBlue)};
      if (mode == 1) areas.push_back(DeviceArea(800, 800, 1200, 1200, fixtures::kWhite));
      CheckDrawing(
          plain, "bracket-mode" + std::to_string(mode),
          [&](HostDevice& d) {
            PenRecord blue = SolidPen(0xFF0000);
            EpsSelectPen(&d, &blue);
            EpsSetFillMode(&d, mode);
            EpsBeginPath(&d);
            EpsPolygon(&d, outer.data(), 4);
            EpsPolygon(&d, inner.data(), 4);
            EpsEndPath(&d);
            EpsFillPath(&d);
          },
          areas);
    }
  }
}

TEST(PathsRender, ClipHidesOutsideAndItsRemovalRestoresThePen) {
  for (bool plain : {false, true}) {
    auto clip = Square(500, 500, 1000, 1000);
    auto big = Square(300, 300, 1300, 1300);
    auto later = Square(1500, 500, 1900, 1000);
    CheckDrawing(
        plain, "clip",
        [&](HostDevice& d) {
          PenRecord green = SolidPen(0x00FF00);
          PenRecord red = SolidPen(0x0000FF);
          EpsSelectPen(&d, &green);
          ClipPolygon region{0, nullptr, 4, clip.data()};
          EpsSetClip(&d, &region);
          EpsSelectPen(&d, &red);
          EpsPolygon(&d, big.data(), 4);
          EpsSetClip(&d, nullptr);
          // Drawn after the restore: red again, not the green of before the clip.
          EpsPolygon(&d, later.data(), 4);
        },
        {DeviceArea(500, 500, 1000, 1000, kRed), DeviceArea(1500, 500, 1900, 1000, kRed)});
  }
}

TEST(PathsRender, DashedLineHasGapsWhereSolidHasNone) {
  // A flat-capped line 24 points wide and 480 long; the dash pattern is
  // 15 points on, 10 off, from the start of the path.
  for (bool plain : {false, true}) {
    for (DWORD style : {PS_SOLID, PS_DASH}) {
      const DevicePoint line[] = {{200, 2000}, {2200, 2000}};
      double x0 = PixelX(200);
      double x1 = PixelX(2200);
      double y = PixelY(2000);
      std::vector<Area> areas;
      if (style == PS_SOLID) {
        areas.push_back({x0, y - 12, x1, y + 12, fixtures::kBlack});
      } else {
        for (double x = x0; x < x1; x += 25) areas.push_back({x, y - 12, std::min(x + 15, x1), y + 12, fixtures::kBlack});
      }
      CheckDrawing(
          plain, style == PS_SOLID ? "solid-line" : "dashed-line",
          [&](HostDevice& d) {
            PenRecord pen{};
            pen.elpPenStyle = PS_GEOMETRIC | PS_ENDCAP_FLAT | style;
            pen.elpWidth = 100;
            EpsSelectPen(&d, &pen);
            EpsPolyline(&d, line, 2);
          },
          areas);
    }
  }
}

// Random but valid calls of every callback of the path and pen writers.
class RandomDrawing {
 public:
  RandomDrawing(DeviceFixture& f, uint32_t seed) : m_f(f), m_random(seed) {}

  void Step() {
    switch (Pick(0, 11)) {
      case 0:
      case 1:
      case 2: Points(callback::kPolyline); break;
      case 3: Points(callback::kPolygon); break;
      case 4: Points(callback::kBezier); break;
      case 5: m_f.Call<callback::Context>(callback::kBeginPath); break;
      case 6: m_f.Call<callback::Context>(callback::kEndPath); break;
      case 7: m_f.Call<callback::Context>(Pick(0, 1) ? callback::kFillPath : callback::kFillPath30); break;
      case 8: m_f.Call<callback::FillMode>(callback::kSetFillMode, Pick(0, 3)); break;
      case 9: Pen(); break;
      case 10: Brush(); break;
      default: Clip(); break;
    }
  }

 private:
  int32_t Pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(m_random); }

  int32_t Count() {
    static constexpr int32_t kCounts[] = {-1, 0, 1, 2, 2, 3, 4, 5, 7, 10};
    return kCounts[Pick(0, 9)];
  }

  // Points on a coarse grid, so that ends meet and points repeat often.
  DevicePoint GridPoint() { return {Pick(0, 24) * 100, Pick(0, 30) * 100}; }

  std::vector<DevicePoint> Outline(int32_t count) {
    std::vector<DevicePoint> points;
    for (int32_t i = 0; i < count; ++i) points.push_back(GridPoint());
    // Half of the outlines start or end where the last one ended.
    if (count > 0 && m_haveLast && Pick(0, 1)) points[Pick(0, 1) ? 0 : static_cast<size_t>(count - 1)] = m_last;
    if (count > 0) {
      m_last = points.back();
      m_haveLast = true;
    }
    return points;
  }

  void Points(int slot) {
    int32_t count = Count();
    std::vector<DevicePoint> points = Outline(count);
    m_f.Call<callback::Points>(slot, points.empty() ? nullptr : points.data(), count);
  }

  void Pen() {
    static constexpr DWORD kCaps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT, 0x300};
    static constexpr DWORD kJoins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER, 0x3000};
    static constexpr DWORD kTypes[] = {PS_COSMETIC, PS_GEOMETRIC, 0x20000};
    PenRecord pen{};
    pen.elpPenStyle = static_cast<DWORD>(Pick(0, 15)) | kCaps[Pick(0, 3)] | kJoins[Pick(0, 3)] | kTypes[Pick(0, 2)];
    pen.elpWidth = static_cast<DWORD>(Pick(0, 60));
    pen.elpColor = static_cast<COLORREF>(Pick(0, 0xFFFFFF));
    pen.elpNumEntries = static_cast<DWORD>(Pick(0, 12));
    // Zero lengths are frequent, so that patterns of nothing but zeros come up.
    static constexpr DWORD kLengths[] = {0, 0, 0, 1, 10, 40};
    for (DWORD& entry : pen.elpStyleEntry) entry = kLengths[Pick(0, 5)];
    m_f.Call<callback::SelectPen>(callback::kSelectPen, &pen);
  }

  void Brush() {
    BrushRecord brush{static_cast<UINT>(Pick(0, 6)), static_cast<COLORREF>(Pick(0, 0xFFFFFF)), 0};
    m_f.Call<callback::SelectBrush>(callback::kSelectBrush, &brush);
  }

  void Clip() {
    if (Pick(0, 3) == 0) {
      m_f.Call<callback::SetClip>(callback::kSetClip, static_cast<const ClipPolygon*>(nullptr));
      return;
    }
    int32_t nodes = Pick(1, 3);
    std::vector<std::vector<DevicePoint>> outlines;
    std::vector<ClipPolygon> region(static_cast<size_t>(nodes));
    for (int32_t i = 0; i < nodes; ++i) outlines.push_back(Outline(Count()));
    for (size_t i = 0; i < region.size(); ++i) {
      const auto& points = outlines[i];
      bool lieAboutPoints = Pick(0, 9) == 0;  // a count with no points behind it
      region[i] = {Pick(0, 1), i + 1 < region.size() ? &region[i + 1] : nullptr,
                   lieAboutPoints ? Pick(1, 5) : static_cast<int32_t>(points.size()),
                   lieAboutPoints || points.empty() ? nullptr : points.data()};
    }
    m_f.Call<callback::SetClip>(callback::kSetClip, static_cast<const ClipPolygon*>(region.data()));
  }

  DeviceFixture& m_f;
  std::mt19937 m_random;
  DevicePoint m_last{};
  bool m_haveLast = false;
};

TEST(PathsRender, RandomSequencesGiveReadablePages) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  constexpr uint32_t kSequences = 48;
  constexpr int kCalls = 120;
  for (uint32_t seed = 1; seed <= kSequences; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    DeviceFixture f(Style(seed % 2 == 0));
    ASSERT_EQ(f.BeginPage(), 1);
    RandomDrawing drawing(f, seed);
    for (int i = 0; i < kCalls; ++i) {
      drawing.Step();
      const OutputContext& c = f.Context();
      ASSERT_TRUE(c.strokePending || (c.currentX == kNoPoint && c.currentY == kNoPoint)) << "call " << i;
    }
    ASSERT_EQ(f.FinishPage(), 1);
    EXPECT_EQ(f.stream.BareLineEnds(), 0);
    EXPECT_TRUE(fixtures::GsReadsCleanly(f.stream.Text()));
  }
}

}  // namespace
