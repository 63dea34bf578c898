// The sample drawing of examples/: a CAD-like sheet, 250 x 180 mm, of a
// mounting bracket, drawn the way a CAD program exports one. It holds what a
// plot must get right: a border and title block, thick and thin lines,
// dashed hidden lines and dash-dot centre lines (user dash patterns), filled
// outlines made of lines and curves, holes, hatched sections, arcs, chords,
// pies and an angle arc, a spline, dimension arrows and text (upright,
// rotated, bold, italic, monospaced), a clipped detail view and a bitmap
// logo.
//
// Logical units are 0.1 mm with y upwards from the lower-left corner, as
// CAD programs map their sheets (MM_ANISOTROPIC).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "examples/generator/EmfWriter.h"

namespace emfwriter {

inline constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The logo: a 48 x 48 picture, a blue-to-teal gradient with a white ring
// and an orange dot.
inline std::vector<uint8_t> SampleLogo(int32_t size) {
  std::vector<uint8_t> rgb(static_cast<size_t>(size * size * 3));
  const double c = (size - 1) / 2.0;
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const double d = std::hypot(x - c, y - c) / c;
      uint8_t r = static_cast<uint8_t>(20 + 40 * y / size), g = static_cast<uint8_t>(60 + 150 * x / size), b = 190;
      if (d > 0.62 && d < 0.82) r = g = b = 255;
      if (std::hypot(x - c * 1.35, y - c * 0.65) < size * 0.11) r = 250, g = 140, b = 20;
      const size_t at = static_cast<size_t>(y * size + x) * 3;
      rgb[at] = r, rgb[at + 1] = g, rgb[at + 2] = b;
    }
  }
  return rgb;
}

inline std::vector<uint8_t> MakeSampleDrawing() {
  constexpr uint32_t PS_DASH = 1, PS_USERSTYLE = 7, PS_GEOMETRIC = 0x10000, PS_ENDCAP_FLAT = 0x200,
                     PS_ENDCAP_ROUND = 0, PS_JOIN_MITER = 0x2000, PS_JOIN_ROUND = 0;
  constexpr uint32_t BS_SOLID = 0, BS_HATCHED = 2, HS_FDIAGONAL = 2, HS_CROSS = 4, HS_BDIAGONAL = 3;
  constexpr uint32_t TRANSPARENT = 1, ALTERNATE = 1, WINDING = 2;
  constexpr uint32_t TA_BASELINE = 24, TA_CENTER = 6, TA_LEFT = 0, TA_RIGHT = 2;
  constexpr uint32_t kArc = 45, kChord = 46, kPie = 47;
  const uint32_t black = Rgb(0, 0, 0), blue = Rgb(0, 70, 160), red = Rgb(200, 30, 30), grey = Rgb(110, 110, 110);

  EmfWriter emf(250, 180, 10);
  emf.SetMapMode(8);  // MM_ANISOTROPIC
  emf.SetWindowExt(2500, 1800);
  emf.SetViewportExt(2500, -1800);
  emf.SetViewportOrg(0, 1799);
  emf.SetBkMode(TRANSPARENT);

  const uint32_t thick = emf.ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 7, black);
  const uint32_t outline = emf.ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 5, black);
  const uint32_t thin = emf.ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 2, black);
  const uint32_t hidden = emf.ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 3, blue);
  const uint32_t centre =
      emf.ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 2, red, {60, 15, 8, 15});
  const uint32_t spline = emf.ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 6, Rgb(0, 140, 60));
  const uint32_t hairline = emf.CreatePen(0, 0, grey);
  const uint32_t steel = emf.CreateBrush(BS_SOLID, Rgb(200, 215, 235));
  const uint32_t white = emf.CreateBrush(BS_SOLID, Rgb(255, 255, 255));
  const uint32_t section = emf.CreateBrush(BS_HATCHED, Rgb(40, 40, 40), HS_FDIAGONAL);
  const uint32_t weld = emf.CreateBrush(BS_HATCHED, Rgb(0, 70, 160), HS_CROSS);
  const uint32_t arrow = emf.CreateBrush(BS_SOLID, black);
  const uint32_t amber = emf.CreateBrush(BS_SOLID, Rgb(245, 180, 40));
  const uint32_t rose = emf.CreateBrush(BS_SOLID, Rgb(230, 120, 120));
  const uint32_t mint = emf.CreateBrush(BS_HATCHED, Rgb(0, 140, 60), HS_BDIAGONAL);

  // Sheet border and title block.
  emf.Select(thick);
  emf.Select(kStockNullBrush);
  emf.Rectangle(50, 1750, 2450, 50);
  emf.Polyline({{1500, 50}, {1500, 350}, {2450, 350}});
  emf.Select(thin);
  emf.Polyline({{1800, 350}, {1800, 50}});
  emf.Polyline({{1800, 250}, {2450, 250}});
  emf.Polyline({{1800, 150}, {2450, 150}});
  emf.Polyline({{2150, 150}, {2150, 50}});

  // The part: an outline of lines and curves, filled, with a slot cut out
  // (two figures under the alternate rule).
  emf.SetPolyFillMode(ALTERNATE);
  emf.Select(outline);
  emf.Select(steel);
  emf.BeginPath();
  emf.MoveTo(200, 500);
  emf.PolylineTo({{1100, 500}, {1100, 800}});
  emf.PolyBezierTo({{1100, 1000}, {950, 1150}, {750, 1150}});
  emf.PolylineTo({{400, 1150}, {400, 1500}, {200, 1500}});
  emf.CloseFigure();
  emf.MoveTo(500, 600);
  emf.PolylineTo({{800, 600}, {800, 700}, {500, 700}});
  emf.CloseFigure();
  emf.EndPath();
  emf.StrokeAndFillPath();

  // Holes, white, with their centre lines.
  emf.Select(white);
  for (const Point c : {Point{300, 1350}, Point{750, 950}, Point{950, 650}}) emf.Ellipse(c.x - 60, c.y + 60, c.x + 60, c.y - 60);
  emf.Select(centre);
  for (const Point c : {Point{300, 1350}, Point{750, 950}, Point{950, 650}}) {
    emf.Polyline({{c.x - 110, c.y}, {c.x + 110, c.y}});
    emf.Polyline({{c.x, c.y - 110}, {c.x, c.y + 110}});
  }
  emf.Polyline({{150, 550}, {1160, 550}});

  // Hidden edges, dashed.
  emf.Select(hidden);
  emf.Polyline({{250, 500}, {250, 1500}});
  emf.Polyline({{200, 1100}, {400, 1100}});

  // Section view, hatched, and a weld in a cross hatch.
  emf.Select(outline);
  emf.Select(section);
  emf.Polygon({{1300, 500}, {1700, 500}, {1700, 560}, {1360, 560}, {1360, 1150}, {1300, 1150}});
  emf.Select(weld);
  emf.Polygon({{1360, 560}, {1440, 560}, {1360, 640}});

  // A spline through the free side, and arcs of a bend, a chord, a pie and
  // an angle arc in the legend.
  emf.Select(spline);
  emf.PolyBezier({{1800, 1250}, {1900, 1550}, {2050, 950}, {2150, 1250}, {2250, 1550}, {2350, 1350}, {2400, 1300}});
  emf.Select(outline);
  emf.ArcLike(kArc, 1850, 1050, 2050, 850, {2050, 950}, {1850, 950});
  emf.Select(amber);
  emf.ArcLike(kPie, 2150, 1050, 2350, 850, {2350, 950}, {2250, 1050});
  emf.Select(rose);
  emf.ArcLike(kChord, 1850, 800, 2050, 600, {2050, 750}, {1850, 650});
  emf.Select(mint);
  emf.RoundRect(2150, 800, 2350, 600, 60, 60);
  emf.Select(thin);
  emf.MoveTo(2250, 440);
  emf.AngleArc({2250, 440}, 75, 0.0f, 270.0f);

  // Dimensions: thin lines, filled arrows, text.
  emf.Select(thin);
  emf.Polyline({{200, 420}, {1100, 420}});
  emf.Polyline({{200, 480}, {200, 390}});
  emf.Polyline({{1100, 480}, {1100, 390}});
  emf.Polyline({{1220, 500}, {1220, 1500}});
  emf.Select(kStockNullPen);
  emf.Select(arrow);
  emf.SetPolyFillMode(WINDING);
  emf.Polygon({{200, 420}, {260, 440}, {260, 400}});
  emf.Polygon({{1100, 420}, {1040, 440}, {1040, 400}});
  emf.Polygon({{1220, 500}, {1200, 560}, {1240, 560}});
  emf.Polygon({{1220, 1500}, {1200, 1440}, {1240, 1440}});

  const uint32_t label = emf.CreateFont(-45, 400, false, u"DejaVu Sans");
  const uint32_t upright = emf.CreateFont(-45, 400, false, u"DejaVu Sans", 900);
  const uint32_t title = emf.CreateFont(-70, 700, false, u"DejaVu Sans");
  const uint32_t note = emf.CreateFont(-38, 400, true, u"DejaVu Serif");
  const uint32_t mono = emf.CreateFont(-34, 400, false, u"DejaVu Sans Mono");
  emf.SetTextColor(black);
  emf.Select(label);
  emf.SetTextAlign(TA_CENTER | TA_BASELINE);
  emf.TextOut(650, 440, u"90.0");
  emf.Select(upright);
  emf.TextOut(1200, 1000, u"100.0");
  emf.Select(note);
  emf.SetTextAlign(TA_LEFT | TA_BASELINE);
  emf.SetTextColor(blue);
  emf.TextOut(200, 1600, u"Hidden edges dashed, centre lines dash-dot. Deburr all edges.");
  emf.SetTextColor(black);
  emf.Select(label);
  emf.TextOut(1300, 1200, u"SECTION A\u2013A");
  emf.TextOut(1850, 1100, u"Arc");
  emf.TextOut(2170, 1100, u"Pie");
  emf.TextOut(1850, 550, u"Chord");
  emf.TextOut(2160, 550, u"Hatch");

  // Title block text and the parts list.
  emf.Select(title);
  emf.TextOut(1830, 275, u"BRACKET 42-A");
  emf.Select(label);
  emf.TextOut(1830, 180, u"Steel S235, 3 mm");
  emf.TextOut(1830, 80, u"Scale 1:1");
  emf.SetTextAlign(TA_RIGHT | TA_BASELINE);
  emf.TextOut(2430, 80, u"Sheet 1/1");
  emf.Select(mono);
  emf.SetTextAlign(TA_LEFT | TA_BASELINE);
  emf.TextOut(80, 300, u"POS  QTY  PART");
  emf.TextOut(80, 250, u" 1    1   Bracket 42-A");
  emf.TextOut(80, 200, u" 2    3   Screw M6x16, ISO 4762");
  emf.Select(hairline);
  emf.Polyline({{70, 285}, {700, 285}});

  // Detail view: a grid clipped to its window.
  emf.SaveDC();
  emf.Select(thin);
  emf.Select(kStockNullBrush);
  emf.Rectangle(800, 340, 1400, 80);
  emf.IntersectClipRect(800, 340, 1400, 80);
  emf.Select(hairline);
  for (int32_t x = 700; x <= 1500; x += 40) emf.Polyline({{x, 0}, {x + 300, 500}});
  emf.Select(outline);
  emf.Select(steel);
  emf.Ellipse(900, 410, 1300, 10);
  emf.RestoreDC(-1);
  emf.Select(label);
  emf.SetTextAlign(TA_LEFT | TA_BASELINE);
  emf.TextOut(800, 355, u"DETAIL B");

  // The logo, upright on a sheet whose y goes up: the picture's top row at
  // the top edge, so the height is negative.
  emf.StretchBitmap(1530, 330, 250, -250, 48, 48, SampleLogo(48));
  return emf.Finish();
}

}  // namespace emfwriter
