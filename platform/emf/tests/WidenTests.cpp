// WidenPath's outlines: the area a pen paints, by its width, caps and pen
// space, as polygons either fill rule covers.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/emf/Widen.h"

namespace {

emf::Path Line(emf::PointD a, emf::PointD b) {
  emf::Path p;
  p.MoveTo(a);
  p.LineTo(b);
  return p;
}

emf::Pen Geometric(double width, emf::Pen::Cap cap) {
  emf::Pen pen;
  pen.cosmetic = false;
  pen.width = width;
  pen.cap = cap;
  pen.join = emf::Pen::Join::kMiter;
  return pen;
}

TEST(WidenedPath, CoversWhatThePenPaintsByItsCapsAndPenSpace) {
  struct Case {
    const char* what;
    emf::Pen::Cap cap;
    emf::Matrix penSpace;
    emf::RectD bounds;  // within the flattening's quarter pixel
  };
  const Case cases[] = {
      {"flat caps end at the ends", emf::Pen::Cap::kFlat, {}, {0, -5, 100, 5}},
      {"square caps reach half the width on", emf::Pen::Cap::kSquare, {}, {-5, -5, 105, 5}},
      {"round caps as far, rounded", emf::Pen::Cap::kRound, {}, {-5, -5, 105, 5}},
      {"a pen space three times taller widens three times", emf::Pen::Cap::kFlat, {1, 0, 0, 3, 0, 0}, {0, -15, 100, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emf::Pen pen = Geometric(10, c.cap);
    pen.penSpace = c.penSpace;
    const emf::Path widened = emf::WidenedPath(Line({0, 0}, {100, 0}), pen, 0.25);
    ASSERT_FALSE(widened.Empty());
    const emf::RectD b = widened.Bounds();
    EXPECT_NEAR(b.left, c.bounds.left, 0.25);
    EXPECT_NEAR(b.top, c.bounds.top, 0.25);
    EXPECT_NEAR(b.right, c.bounds.right, 0.25);
    EXPECT_NEAR(b.bottom, c.bounds.bottom, 0.25);
  }
  // A round cap leaves the corners of its square out.
  const emf::Path round = emf::WidenedPath(Line({0, 0}, {100, 0}), Geometric(10, emf::Pen::Cap::kRound), 0.25);
  for (const emf::PointD& p : round.Points()) {
    if (p.x < 0) {
      EXPECT_LE(std::hypot(p.x, p.y), 5.01);
    }
  }
}

TEST(WidenedPath, ClosedFiguresHaveAHoleAndCosmeticPensWidenNothing) {
  emf::Path square;
  square.MoveTo({0, 0});
  square.LineTo({100, 0});
  square.LineTo({100, 100});
  square.LineTo({0, 100});
  square.Close();
  const emf::Path widened = emf::WidenedPath(square, Geometric(10, emf::Pen::Cap::kFlat), 0.25);
  // The band around the square: its outer edge and its inner one.
  int figures = 0;
  for (emf::PathVerb v : widened.Verbs()) figures += v == emf::PathVerb::kMove;
  EXPECT_EQ(figures, 2);
  const emf::RectD b = widened.Bounds();
  EXPECT_NEAR(b.left, -5, 0.05);
  EXPECT_NEAR(b.right, 105, 0.05);

  emf::Pen cosmetic;
  EXPECT_TRUE(emf::WidenedPath(square, cosmetic, 0.25).Empty());
}

}  // namespace
