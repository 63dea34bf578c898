// Drawings whose logical units lie far from the pixels they land on: a font
// one unit high under a world transform that scales by 16, shapes in 1/16 of
// a pixel. What reaches the outputs is exact; only the device rounds.
#include <gtest/gtest.h>

#include <vector>

#include "platform/emf/EmfRecords.h"
#include "platform/emf/Fonts.h"
#include "platform/emf/Player.h"
#include "tests/fixtures/EmfBuilder.h"

namespace emftest {

using namespace emf;

namespace {

using fixtures::Body;
using fixtures::EmfBuilder;

// Keeps what the player hands a vector output.
class Capture : public Output {
 public:
  RECT DeviceBounds() const override { return {0, 0, 1000, 1000}; }
  void SetClip(const Clip&) override {}
  void FillPath(const Path&, FillRule, const Brush&, uint32_t) override {}
  void StrokePath(const Path& path, const Pen& pen, uint32_t) override {
    strokes.push_back(path);
    pens.push_back(pen);
  }
  void DrawImage(const ImageDraw&) override {}
  void DrawText(const TextRun& run) override { runs.push_back(run); }
  std::vector<Path> strokes;
  std::vector<Pen> pens;
  std::vector<TextRun> runs;
};

Capture PlayInto(const EmfBuilder& b) {
  Capture out;
  PlayResult result = Play(*b.Load(), out, PlayOptions{});
  EXPECT_TRUE(result.ok) << result.error;
  return out;
}

TEST(TinyUnits, ShapesInSixteenthsOfAPixelKeepEveryPoint) {
  // A quarter circle and a triangle in 1/16 pixel, in a path bracket of
  // MoveTo, LineTo, PolyBezierTo16, PolylineTo16 and CloseFigure.
  EmfBuilder b(1000, 1000);
  b.Xform(EMR_SETWORLDTRANSFORM, 1.0f / 16, 0, 0, 1.0f / 16, 0, 0);
  b.ExtPen(1, PS_GEOMETRIC, 48, 0).Select(1);
  b.Record(EMR_BEGINPATH);
  b.MoveTo(1601, 803).Poly16(EMR_POLYBEZIERTO16, {{1601, 1245}, {1243, 1603}, {801, 1603}});
  b.Record(EMR_CLOSEFIGURE);
  b.MoveTo(3201, 3207).LineTo(5599, 3207).Poly16(EMR_POLYLINETO16, {{4401, 1607}, {3281, 3095}});
  b.Record(EMR_CLOSEFIGURE).Record(EMR_ENDPATH).Record(EMR_STROKEPATH, Body().Rect(0, 0, 0, 0));
  const Capture out = PlayInto(b);
  ASSERT_EQ(out.strokes.size(), 1u);
  const std::vector<PointD> expected = {{1601, 803},  {1601, 1245}, {1243, 1603}, {801, 1603},
                                        {3201, 3207}, {5599, 3207}, {4401, 1607}, {3281, 3095}};
  auto points = out.strokes[0].Points();
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(points[i].x, expected[i].x / 16) << i;
    EXPECT_DOUBLE_EQ(points[i].y, expected[i].y / 16) << i;
  }
  const std::vector<PathVerb> verbs = {PathVerb::kMove, PathVerb::kCubic, PathVerb::kClose, PathVerb::kMove,
                                       PathVerb::kLine, PathVerb::kLine,  PathVerb::kLine,  PathVerb::kClose};
  EXPECT_TRUE(std::equal(verbs.begin(), verbs.end(), out.strokes[0].Verbs().begin(), out.strokes[0].Verbs().end()));
  EXPECT_DOUBLE_EQ(out.pens[0].DeviceWidth(), 3);
}

TEST(TinyUnits, AFontOneUnitHighUnderAScaleOfSixteenIsTheFontSixteenHigh) {
  if (FindFace(LogFont{})->Info().file.empty()) GTEST_SKIP() << "no fonts installed";
  EmfBuilder tiny(1000, 1000), plain(1000, 1000);
  tiny.Xform(EMR_SETWORLDTRANSFORM, 16, 0, 0, 16, 0, 0).Font(1, -1, u"Arial").Select(1);
  tiny.Words(EMR_SETTEXTALIGN, {TA_BASELINE}).TextW(3, 5, u"Ham Ham Ham");
  plain.Font(1, -16, u"Arial").Select(1).Words(EMR_SETTEXTALIGN, {TA_BASELINE}).TextW(48, 80, u"Ham Ham Ham");
  const Capture a = PlayInto(tiny), b = PlayInto(plain);
  ASSERT_EQ(a.runs.size(), 1u);
  ASSERT_EQ(b.runs.size(), 1u);
  EXPECT_EQ(a.runs[0].glyphs, b.runs[0].glyphs);
  ASSERT_EQ(a.runs[0].origins.size(), b.runs[0].origins.size());
  for (size_t i = 0; i < a.runs[0].origins.size(); ++i) {
    EXPECT_NEAR(a.runs[0].origins[i].x, b.runs[0].origins[i].x, 1e-9) << i;
    EXPECT_NEAR(a.runs[0].origins[i].y, b.runs[0].origins[i].y, 1e-9) << i;
  }
  const Path outlinesA = GlyphOutlines(a.runs[0]), outlinesB = GlyphOutlines(b.runs[0]);
  ASSERT_EQ(outlinesA.Points().size(), outlinesB.Points().size());
  ASSERT_GT(outlinesA.Points().size(), 100u);
  for (size_t i = 0; i < outlinesA.Points().size(); ++i) {
    EXPECT_NEAR(outlinesA.Points()[i].x, outlinesB.Points()[i].x, 1e-9);
    EXPECT_NEAR(outlinesA.Points()[i].y, outlinesB.Points()[i].y, 1e-9);
  }
}

}  // namespace
}  // namespace emftest
