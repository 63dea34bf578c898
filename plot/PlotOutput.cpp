#include "plot/PlotOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "host/Image.h"
#include "platform/emf/EmfRecords.h"
#include "platform/emf/Player.h"
#include "platform/gdi/RasterOps.h"
#include "plot/PlotInk.h"
#include "plot/PlotShadow.h"
#include "plot/Resample.h"

namespace plot {
namespace {

using emf::PointD;
using emf::RectD;

constexpr uint32_t R2_NOTCOPYPEN = 4;

uint32_t Invert(uint32_t colour) { return ~colour & 0x00FFFFFF; }

LONG ToLong(double v) {
  if (!std::isfinite(v)) return v > 0 ? 2000000000 : -2000000000;
  return static_cast<LONG>(std::clamp(std::round(v), -2.0e9, 2.0e9));
}

RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

PointD Dots(DevicePoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Device-space bounds (pixel centres) to the dots of the pixels they touch.
RECT DotsAround(const RectD& b, double grow) {
  return {ToLong(std::floor(b.left - grow)), ToLong(std::floor(b.top - grow)), ToLong(std::ceil(b.right + grow)) + 1,
          ToLong(std::ceil(b.bottom + grow)) + 1};
}

std::vector<Outline> RectOutline(const RECT& r) {
  return {Outline{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
}

bool Opaque(const emf::ImageDraw& draw) {
  if (draw.constantAlpha != 255) return false;
  const emf::Image& image = *draw.image;
  if (!draw.perPixelAlpha || !image.hasAlpha) return true;
  for (uint32_t p : image.pixels)
    if ((p >> 24) != 0xFF) return false;
  return true;
}

// Whether a brush lets what lies under it show through (or is a gradient):
// it has no vector form. A pattern counts only where its pixels do.
bool Translucent(const emf::Brush& brush) {
  if (!brush.RasterOnly()) return false;
  if (brush.kind != emf::Brush::Kind::kPattern) return true;
  if (!brush.pattern || !brush.pattern->hasAlpha) return false;
  for (uint32_t p : brush.pattern->pixels)
    if ((p >> 24) != 0xFF) return true;
  return false;
}

bool PartlyDrawn(const emf::Image& image) {
  return std::find(image.drawn.begin(), image.drawn.end(), uint8_t{0}) != image.drawn.end();
}

// 0x00BBGGRR and 0x00RRGGBB into each other.
uint32_t SwapRedBlue(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A brush that paints, by raster operation rop2 over the blank paper, what
// the brush paints there by copying; none for a brush without such a form.
std::optional<emf::Brush> OverPaper(const emf::Brush& brush, uint32_t rop2, uint32_t paper) {
  auto over = [&](uint32_t colour) { return gdi::Rop2(rop2, colour, paper) & 0x00FFFFFF; };
  emf::Brush b = brush;
  if (brush.kind == emf::Brush::Kind::kSolid || brush.kind == emf::Brush::Kind::kHatch) {
    b.color = over(b.color);
    if (b.background) b.background = over(*b.background);
    return b;
  }
  if (brush.kind != emf::Brush::Kind::kPattern || !brush.pattern) return std::nullopt;
  auto tile = std::make_shared<emf::Image>(*brush.pattern);
  const uint32_t paperRgb = SwapRedBlue(paper);
  for (uint32_t& p : tile->pixels) p = 0xFF000000u | (gdi::Rop2(rop2, p, paperRgb) & 0x00FFFFFF);
  b.pattern = std::move(tile);
  return b;
}

// A brush that paints white wherever the brush paints.
emf::Brush PaintingWhite(const emf::Brush& brush) {
  emf::Brush white;
  white.color = 0x00FFFFFF;
  if (brush.kind == emf::Brush::Kind::kHatch) {
    white = brush;
    white.color = 0x00FFFFFF;
    if (white.background) white.background = 0x00FFFFFF;
  }
  return white;
}

// The pixels a ternary raster operation makes of an image over the blank
// paper with a solid pattern colour (0x00RRGGBB).
emf::ImagePtr ImageOverPaper(const emf::Image& image, uint8_t code, uint32_t pattern, uint32_t paper) {
  auto out = std::make_shared<emf::Image>();
  out->width = image.width;
  out->height = image.height;
  out->bits = image.bits;
  out->pixels.resize(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i)
    out->pixels[i] = 0xFF000000u | (gdi::Rop3(code, pattern, image.pixels[i] & 0x00FFFFFF, paper) & 0x00FFFFFF);
  return out;
}

// A rectangle of pixels of one colour (0x00RRGGBB), in pixels of a picture.
struct FlatRect {
  int32_t left, top, right, bottom;
  uint32_t colour;
};

// What pixels cost in the page's text, in bytes: as a colour image, as a
// one-bit image, and as filled rectangles (a polygon each, a colour change
// for each colour).
constexpr int64_t kRectCost = 86, kColourCost = 46, kOneBitOverhead = 300;

// The pixels (top row first) as rectangles of one colour each: runs of a
// colour along the rows, joined down the rows where they repeat. None when
// they would cost more than `budget` bytes.
std::optional<std::vector<FlatRect>> FlatRects(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                                               int64_t budget) {
  std::vector<FlatRect> done, open, next;
  std::vector<uint32_t> colours;
  int64_t cost = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = pixels.data() + static_cast<ptrdiff_t>(y) * width;
    next.clear();
    size_t o = 0;
    for (int32_t x = 0; x < width;) {
      const uint32_t c = row[x] & 0x00FFFFFF;
      int32_t end = x + 1;
      while (end < width && (row[end] & 0x00FFFFFF) == c) ++end;
      // The open rectangles are in the order of their left edges.
      while (o < open.size() && open[o].left < x) done.push_back(open[o++]);
      if (o < open.size() && open[o].left == x && open[o].right == end && open[o].colour == c) {
        FlatRect r = open[o++];
        r.bottom = y + 1;
        next.push_back(r);
      } else {
        next.push_back({x, y, end, y + 1, c});
        cost += kRectCost;
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) {
          colours.push_back(c);
          cost += kColourCost;
        }
        if (cost > budget) return std::nullopt;
      }
      x = end;
    }
    while (o < open.size()) done.push_back(open[o++]);
    std::swap(open, next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

}  // namespace

PlotOutput::PlotOutput(PlotDevice& device, PlotOutputOptions options)
    : m_device(device), m_options(std::move(options)), m_clipBox(m_options.bounds) {}

PlotOutput::~PlotOutput() = default;

emf::RectD PlotOutput::Page() const {
  const RECT& b = m_options.bounds;
  return {static_cast<double>(b.left), static_cast<double>(b.top), static_cast<double>(b.right),
          static_cast<double>(b.bottom)};
}

uint64_t PlotOutput::Begin(uint64_t operations) {
  const uint64_t call = m_calls++;
  const uint64_t before = m_counts.operations;
  m_counts.operations += operations;
  if (m_options.progress && (before >> 12) != (m_counts.operations >> 12)) m_options.progress(m_counts.operations);
  return call;
}

emf::Output* PlotOutput::ShadowOutput() { return m_shadow ? &m_shadow->Output() : nullptr; }

bool PlotOutput::EnsureShadow(uint64_t call) {
  if (m_shadow) return true;
  if (m_shadowFailed || !m_options.replay) return false;
  auto shadow = std::make_unique<Shadow>(m_options.bounds, m_options.paper, m_options.maxShadowPixels);
  if (!shadow->Ok()) {
    m_shadowFailed = true;
    return false;
  }
  // Everything before this operation, drawn again onto the shadow.
  m_options.replay(shadow->Output(), call);
  m_shadow = std::move(shadow);
  return true;
}

// --- State ------------------------------------------------------------------

static bool Same(const std::vector<std::vector<Outline>>& a, const std::vector<std::vector<Outline>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].size() != b[i][j].size() ||
          std::memcmp(a[i][j].data(), b[i][j].data(), a[i][j].size() * sizeof(DevicePoint)) != 0)
        return false;
  }
  return true;
}

// Where a clip can let anything through: the intersection of its paths'
// bounds; none for no clip.
static Extent ClipExtent(const std::vector<std::vector<Outline>>& clip) {
  if (clip.empty()) return {};
  Extent box{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const auto& path : clip) {
    Extent outlines;
    for (const Outline& outline : path)
      for (const DevicePoint& p : outline) outlines.Add({static_cast<double>(p.x), static_cast<double>(p.y)});
    box = box.Within(outlines);
  }
  return box;
}

static bool InsideRect(const Extent& e, const RECT& r) {
  return e.left >= r.left && e.top >= r.top && e.right <= r.right && e.bottom <= r.bottom;
}

void PlotOutput::WillMark(const RectD& marks) {
  if (!Watching()) return;
  const Extent extent = Extent::Of(marks);
  if (extent.Empty() || InsideRect(extent, m_options.bounds)) return;
  // A clip that holds the marks on the page is enough.
  if (!m_wantClip.empty()) {
    const Extent shown = extent.Within(ClipExtent(m_wantClip));
    if (shown.Empty() || InsideRect(shown, m_options.bounds)) return;
  }
  m_clipToPage = true;
}

void PlotOutput::SyncClip() {
  const bool same = Same(m_wantClip, m_activeClip);
  if (same && m_clipToPage == m_activeClipToPage) return;
  m_activeClipToPage = m_clipToPage;
  const bool withPage = m_clipToPage && (m_wantClip.empty() || !InsideRect(ClipExtent(m_wantClip), m_options.bounds));
  if (same && withPage == m_activePageClip) return;
  const std::vector<Outline> page = RectOutline(m_options.bounds);
  std::vector<ClipPolygon> nodes;
  const auto add = [&nodes](const std::vector<Outline>& path) {
    for (size_t i = 0; i < path.size(); ++i)
      nodes.push_back({i + 1 < path.size() ? 1 : 0, nullptr, static_cast<int32_t>(path[i].size()), path[i].data()});
  };
  if (withPage) add(page);
  for (const auto& path : m_wantClip) add(path);
  m_joins.Reset();
  if (nodes.empty()) {
    m_device.SetClip(nullptr);
  } else {
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    m_device.SetClip(nodes.data());
  }
  m_activeClip = m_wantClip;
  m_activePageClip = withPage;
}

void PlotOutput::SelectPen(const PenRecord& pen) {
  if (m_havePen && std::memcmp(&pen, &m_pen, sizeof pen) == 0) return;
  m_joins.Reset();
  m_device.SelectPen(pen);
  m_pen = pen;
  m_havePen = true;
}

void PlotOutput::SelectColour(uint32_t colour) {
  if (m_havePen && m_pen.elpColor == colour) return;
  PenRecord pen{};
  pen.elpPenStyle = PS_GEOMETRIC;
  pen.elpWidth = 1;
  if (m_havePen) pen = m_pen;
  pen.elpColor = colour;
  SelectPen(pen);
}

void PlotOutput::SelectBrush(const emf::Brush& brush, uint32_t colour) {
  BrushRecord record{BS_SOLID, colour, 0};
  switch (brush.kind) {
    case emf::Brush::Kind::kNull: record.lbStyle = BS_NULL; break;
    case emf::Brush::Kind::kSolid: break;
    case emf::Brush::Kind::kHatch: record = {BS_HATCHED, colour, brush.hatch}; break;
    case emf::Brush::Kind::kPattern: record.lbStyle = BS_DIBPATTERN; break;
    case emf::Brush::Kind::kLinearGradient: break;
  }
  if (m_haveBrush && std::memcmp(&record, &m_brush, sizeof record) == 0) return;
  m_joins.Reset();
  m_device.SelectBrush(record);
  m_brush = record;
  m_haveBrush = true;
}

void PlotOutput::SetRule(emf::FillRule rule) {
  const int32_t mode = rule == emf::FillRule::kEvenOdd ? ALTERNATE : WINDING;
  if (mode == m_rule) return;
  m_device.SetFillMode(mode);
  m_rule = mode;
}

PenRecord PlotOutput::MakePen(const emf::Pen& pen, uint32_t colour) {
  PenRecord record{};
  switch (pen.cap) {
    case emf::Pen::Cap::kRound: record.elpPenStyle |= PS_ENDCAP_ROUND; break;
    case emf::Pen::Cap::kSquare: record.elpPenStyle |= PS_ENDCAP_SQUARE; break;
    case emf::Pen::Cap::kFlat: record.elpPenStyle |= PS_ENDCAP_FLAT; break;
  }
  switch (pen.join) {
    case emf::Pen::Join::kRound: record.elpPenStyle |= PS_JOIN_ROUND; break;
    case emf::Pen::Join::kBevel: record.elpPenStyle |= PS_JOIN_BEVEL; break;
    case emf::Pen::Join::kMiter: record.elpPenStyle |= PS_JOIN_MITER; break;
  }
  // Every pen is geometric, its width in dots. A cosmetic pen is one
  // device pixel wide: one dot here (the driver would make a cosmetic pen
  // one point wide, four dots at 300 dpi, whatever the drawing says).
  const bool cosmetic = pen.cosmetic || !emf::IsFinite(pen.penSpace);
  record.elpPenStyle |= PS_GEOMETRIC;
  const double width = cosmetic ? 1.0 : pen.DeviceWidth();
  record.elpWidth = std::isfinite(width) ? static_cast<DWORD>(std::clamp(std::round(width), 1.0, 1.0e7)) : 1;
  record.elpBrushStyle = BS_SOLID;
  record.elpColor = colour & 0x00FFFFFF;

  // The dashes in dots. The driver takes 2, 4, 6, 8 or 10 entries; an odd
  // count repeats (on and off swap), so it is written out twice.
  const double scale = cosmetic ? 1.0 : emf::MeanScale(pen.penSpace);
  auto entry = [&](double d) {
    const double dots = d * scale;
    return std::isfinite(dots) ? static_cast<DWORD>(std::clamp(std::round(dots), 0.0, 1.0e7)) : DWORD{0};
  };
  bool anyLength = false;
  for (double d : pen.dashes) anyLength = anyLength || entry(d) > 0;
  const size_t n = pen.dashes.size();
  if (n > 0 && anyLength) {
    const size_t entries = std::min<size_t>(n % 2 == 1 ? 2 * n : n, 10);
    for (size_t i = 0; i < entries; ++i) record.elpStyleEntry[i] = entry(pen.dashes[i % n]);
    // A pattern of gaps only would draw nothing; one of dashes only, solid.
    record.elpPenStyle |= PS_USERSTYLE;
    record.elpNumEntries = static_cast<DWORD>(entries);
  }
  return record;
}

const PenRecord& PlotOutput::PenFor(const emf::Pen& pen, uint32_t colour) {
  // Consecutive strokes mostly share their pen: the record is made once.
  const emf::Pen& last = m_lastPen;
  const bool same = m_havePenRecord && colour == m_lastPenColour && pen.cosmetic == last.cosmetic &&
                    pen.width == last.width && pen.cap == last.cap && pen.join == last.join &&
                    pen.penSpace.m11 == last.penSpace.m11 && pen.penSpace.m12 == last.penSpace.m12 &&
                    pen.penSpace.m21 == last.penSpace.m21 && pen.penSpace.m22 == last.penSpace.m22 &&
                    pen.penSpace.dx == last.penSpace.dx && pen.penSpace.dy == last.penSpace.dy &&
                    pen.dashes == last.dashes;
  if (!same) {
    m_penRecord = MakePen(pen, colour);
    m_lastPen.cosmetic = pen.cosmetic;
    m_lastPen.width = pen.width;
    m_lastPen.cap = pen.cap;
    m_lastPen.join = pen.join;
    m_lastPen.penSpace = pen.penSpace;
    m_lastPen.dashes = pen.dashes;
    m_lastPenColour = colour;
    m_havePenRecord = true;
  }
  return m_penRecord;
}

// --- Operations -------------------------------------------------------------

void PlotOutput::SetClip(const emf::Clip& clip) {
  Begin();
  if (emf::Output* shadow = ShadowOutput()) shadow->SetClip(clip);
  m_wantClip.clear();
  m_clipEmpty = clip.Empty();
  m_clipBox = m_options.bounds;
  if (m_clipEmpty) return;
  const RectD page = Page();
  if (!clip.unlimited) {
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    std::vector<Outline> rects;
    bool coversPage = false;
    for (const RECT& r : clip.rects) {
      const RECT cut = Intersect(r, m_options.bounds);
      if (EmptyRect(cut)) continue;
      if (cut.left == m_options.bounds.left && cut.top == m_options.bounds.top &&
          cut.right == m_options.bounds.right && cut.bottom == m_options.bounds.bottom)
        coversPage = true;
      box = {std::min(box.left, cut.left), std::min(box.top, cut.top), std::max(box.right, cut.right),
             std::max(box.bottom, cut.bottom)};
      rects.push_back(RectOutline(cut)[0]);
    }
    if (rects.empty()) {
      m_clipEmpty = true;
      return;
    }
    m_clipBox = box;
    if (!coversPage) m_wantClip.push_back(std::move(rects));
  }
  for (const auto& area : clip.paths) {
    std::vector<Outline> outlines = Outlines(area->path, m_options.flatness, page);
    if (outlines.empty()) {
      m_clipEmpty = true;
      return;
    }
    if (area->rule == emf::FillRule::kEvenOdd) OrientForNonZero(outlines);
    m_clipBox = Intersect(m_clipBox, DotsAround(area->path.Bounds(), 1));
    m_wantClip.push_back(std::move(outlines));
  }
  if (EmptyRect(m_clipBox)) m_clipEmpty = true;
}

void PlotOutput::FillPath(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush, uint32_t rop2) {
  const uint64_t call = Begin();
  if (brush.kind == emf::Brush::Kind::kNull || path.Empty()) {
    if (emf::Output* shadow = ShadowOutput()) shadow->FillPath(path, rule, brush, rop2);
    return;
  }
  // Raster operations that only choose a colour have a vector form.
  emf::Brush paint = brush;
  Paint how = Paint::Vector;
  switch (rop2) {
    case emf::R2_COPYPEN: break;
    case emf::R2_NOP: how = Paint::Skip; break;
    case emf::R2_BLACK: paint = {}, paint.color = 0; break;
    case emf::R2_WHITE: paint = {}, paint.color = 0x00FFFFFF; break;
    case R2_NOTCOPYPEN:
      if (brush.kind == emf::Brush::Kind::kSolid) paint.color = Invert(brush.color);
      else how = Paint::Raster;
      break;
    default: how = Paint::Raster; break;
  }
  if (how == Paint::Vector && Translucent(brush)) how = Paint::Raster;
  if (how == Paint::Raster && EnsureShadow(call)) {
    const auto draw = [&](emf::Output& o) { o.FillPath(path, rule, brush, rop2); };
    // Translucent paint blends: its result is no bitwise function of the page.
    const std::optional<emf::Brush> over =
        Translucent(brush) ? std::nullopt : OverPaper(brush, rop2, m_options.paper);
    VectorForm form;
    if (over) {
      form.plot = [&] { FillWith(path, rule, *over); };
      form.probe.paint = [&](emf::Output& o) { o.FillPath(path, rule, PaintingWhite(brush), emf::R2_COPYPEN); };
      if (over->kind == emf::Brush::Kind::kSolid) form.probe.colour = SwapRedBlue(over->color);
      else form.probe.overPaper = draw;
    }
    RasterOperation(path, 1, draw, over ? &form : nullptr);
    return;
  }
  if (how != Paint::Skip && !m_clipEmpty) Uncover(path.Bounds());
  if (emf::Output* shadow = ShadowOutput()) shadow->FillPath(path, rule, brush, rop2);
  if (how == Paint::Skip || m_clipEmpty) return;
  FillWith(path, rule, paint);
}

void PlotOutput::StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) {
  StrokeOne(path, pen, rop2, Begin());
}

void PlotOutput::StrokeEach(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) {
  uint64_t figures = 0;
  for (emf::PathVerb verb : path.Verbs()) figures += verb == emf::PathVerb::kMove ? 1 : 0;
  // One call for the replay, as the player made it; every figure counts as
  // an operation.
  const uint64_t call = Begin(figures);
  // A plain stroke in one colour, nothing far off: the figures of the whole
  // path are those of each figure in turn, and so are the callbacks.
  if (!m_shadow && rop2 == emf::R2_COPYPEN && pen.paint.kind == emf::Brush::Kind::kSolid && !pen.gapColor &&
      !m_clipEmpty) {
    if (StrokeLineFigures(path, Page(), m_strokeFigures)) {
      PlotFigures(m_strokeFigures, PenFor(pen, pen.paint.color));
      return;
    }
    if (StrokesAsOne(path, Page())) {
      Stroke(path, PenFor(pen, pen.paint.color), true);
      return;
    }
  }
  emf::ForEachFigure(path, m_figure, [&](const emf::Path& one) { StrokeOne(one, pen, rop2, call); });
}

void PlotOutput::StrokeOne(const emf::Path& path, const emf::Pen& pen, uint32_t rop2, uint64_t call) {
  if (pen.paint.kind == emf::Brush::Kind::kNull || path.Empty()) {
    if (emf::Output* shadow = ShadowOutput()) shadow->StrokePath(path, pen, rop2);
    return;
  }
  uint32_t colour = pen.paint.color;
  // A stroke painted with a hatch or a pattern has no vector form: the
  // driver strokes in the pen's one colour.
  const bool painted = pen.paint.kind == emf::Brush::Kind::kHatch || pen.paint.kind == emf::Brush::Kind::kPattern;
  std::optional<uint32_t> gap = pen.gapColor;
  Paint how = Paint::Vector;
  switch (rop2) {
    case emf::R2_COPYPEN: break;
    case emf::R2_NOP: how = Paint::Skip; break;
    case emf::R2_BLACK: colour = 0, gap.reset(); break;
    case emf::R2_WHITE: colour = 0x00FFFFFF, gap.reset(); break;
    case R2_NOTCOPYPEN:
      colour = Invert(colour);
      if (gap) gap = Invert(*gap);
      break;
    default: how = Paint::Raster; break;
  }
  if (how == Paint::Vector && (painted || Translucent(pen.paint))) how = Paint::Raster;
  // The pen's longest stretch, not its average: an uneven transform paints
  // much farther out in one direction.
  const double far = pen.width * emf::MaxScale(pen.penSpace) * std::max(1.0, pen.miterLimit);
  const double reach = pen.cosmetic || !(far >= 1) ? 1 : std::min(1.0e6, far);
  const RectD b = path.Bounds();
  const RectD around{b.left - reach, b.top - reach, b.right + reach, b.bottom + reach};
  if (how == Paint::Raster && EnsureShadow(call)) {
    const auto draw = [&](emf::Output& o) { o.StrokePath(path, pen, rop2); };
    // Over the paper, a solid pen paints what it makes of the paper's colour.
    const uint32_t paper = m_options.paper;
    const auto over = [&](uint32_t c) { return gdi::Rop2(rop2, c, paper) & 0x00FFFFFF; };
    VectorForm form;
    const bool formed = !painted && !Translucent(pen.paint);
    if (formed) {
      const std::optional<uint32_t> overGap =
          pen.gapColor ? std::optional<uint32_t>(over(*pen.gapColor)) : std::nullopt;
      form.plot = [&, overGap] { StrokeIn(path, pen, over(pen.paint.color), overGap); };
      form.probe.paint = [&](emf::Output& o) {
        emf::Pen white = pen;
        white.paint = PaintingWhite(pen.paint);
        // Dashes over an opaque background paint the whole line.
        if (white.gapColor) white.dashes.clear(), white.gapColor.reset();
        o.StrokePath(path, white, emf::R2_COPYPEN);
      };
      form.probe.colour = SwapRedBlue(over(pen.paint.color));
      if (overGap && !pen.dashes.empty()) form.probe.overPaper = draw;
    }
    RasterOperation(path, reach + 1, draw, formed ? &form : nullptr);
    return;
  }
  if (how != Paint::Skip && !m_clipEmpty) Uncover(around);
  if (emf::Output* shadow = ShadowOutput()) shadow->StrokePath(path, pen, rop2);
  if (how == Paint::Skip || m_clipEmpty) return;
  StrokeIn(path, pen, colour, gap);
}

void PlotOutput::StrokeIn(const emf::Path& path, const emf::Pen& pen, uint32_t colour, std::optional<uint32_t> gap) {
  const PenRecord& record = PenFor(pen, colour);
  if (gap && (record.elpPenStyle & PS_STYLE_MASK) == PS_USERSTYLE) {
    // Dashes over an opaque background: the gaps are painted first.
    PenRecord under = record;
    under.elpPenStyle &= ~PS_STYLE_MASK;
    under.elpNumEntries = 0;
    std::fill(std::begin(under.elpStyleEntry), std::end(under.elpStyleEntry), 0);
    under.elpColor = *gap;
    Stroke(path, under);
  }
  Stroke(path, record);
}

void PlotOutput::DrawText(const emf::TextRun& run) {
  Begin();
  if (m_clipEmpty) {
    if (emf::Output* shadow = ShadowOutput()) shadow->DrawText(run);
    return;
  }
  const emf::Path outlines = TextOutlines(run);
  if (!outlines.Empty()) Uncover(outlines.Bounds());
  if (emf::Output* shadow = ShadowOutput()) shadow->DrawText(run);
  if (outlines.Empty()) return;
  FillSolid(outlines, emf::FillRule::kNonZero, run.color);
}

void PlotOutput::DrawImage(const emf::ImageDraw& draw) {
  const uint64_t call = Begin();
  if (!draw.image || draw.image->width <= 0 || draw.image->height <= 0 || draw.source.Empty() ||
      !emf::IsFinite(draw.toDevice) || emf::Determinant(draw.toDevice) == 0) {
    if (emf::Output* shadow = ShadowOutput()) shadow->DrawImage(draw);
    return;
  }
  const uint8_t code = static_cast<uint8_t>((draw.rop >> 16) & 0xFF);
  Paint how = Paint::Vector;
  bool invert = false;
  std::optional<uint32_t> fill;  // the area painted in one colour
  bool pattern = false;          // the area painted with the brush
  // Whether the operation is one of the image's pixels, the pattern's and
  // the page's alone, bit by bit: then its result over the blank paper is
  // another image.
  bool bitwise = false;
  if (draw.alphaBlend) {
    if (!Opaque(draw)) how = Paint::Raster;
  } else if (draw.mask || draw.transparent || PartlyDrawn(*draw.image)) {
    how = Paint::Raster;
  } else {
    bitwise = true;
    switch (code) {
      case 0xCC: break;
      case 0x33: invert = true; break;
      case 0xAA: how = Paint::Skip; break;
      case 0x00: fill = 0; break;
      case 0xFF: fill = 0x00FFFFFF; break;
      case 0xF0: pattern = true; break;
      case 0x0F:
        if (draw.pattern.kind == emf::Brush::Kind::kSolid) fill = Invert(draw.pattern.color);
        else how = Paint::Raster;
        break;
      default: how = Paint::Raster; break;
    }
  }
  emf::Path area;
  const RectD& s = draw.source;
  area.MoveTo(emf::Apply(draw.toDevice, {s.left, s.top}));
  area.LineTo(emf::Apply(draw.toDevice, {s.right, s.top}));
  area.LineTo(emf::Apply(draw.toDevice, {s.right, s.bottom}));
  area.LineTo(emf::Apply(draw.toDevice, {s.left, s.bottom}));
  area.Close();
  if (how == Paint::Raster && EnsureShadow(call)) {
    const auto onto = [&](emf::Output& o) { o.DrawImage(draw); };
    // The pattern counts only where the operation reads it, as one colour.
    const bool readsPattern = ((code >> 4) & 0x0F) != (code & 0x0F);
    const bool form = bitwise && (!readsPattern || draw.pattern.kind == emf::Brush::Kind::kSolid);
    emf::ImageDraw overPaper;
    VectorForm vector;
    if (form) {
      overPaper = draw;
      overPaper.image =
          ImageOverPaper(*draw.image, code, SwapRedBlue(draw.pattern.color), SwapRedBlue(m_options.paper));
      overPaper.rop = SRCCOPY;
      vector.plot = [&] { PlotImage(overPaper, false); };
      vector.probe.paint = [&](emf::Output& o) {
        emf::ImageDraw white = draw;
        white.rop = 0x00FF0062;  // WHITENESS: every pixel of the area
        o.DrawImage(white);
      };
      vector.probe.overPaper = onto;
    }
    RasterOperation(area, 1, onto, form ? &vector : nullptr);
    return;
  }
  if (how != Paint::Skip && !m_clipEmpty) Uncover(area.Bounds());
  if (emf::Output* shadow = ShadowOutput()) shadow->DrawImage(draw);
  if (how == Paint::Skip || m_clipEmpty) return;
  // The area's edges lie on pixel edges; in dots, half a dot on.
  emf::Path dots = area;
  dots.Transform({1, 0, 0, 1, 0.5, 0.5});
  if (fill) {
    emf::Brush solid;
    solid.color = *fill;
    FillWith(dots, emf::FillRule::kNonZero, solid);
  } else if (pattern) {
    FillWith(dots, emf::FillRule::kNonZero, draw.pattern);
  } else {
    PlotImage(draw, invert);
  }
}

void PlotOutput::RasterOperation(const emf::Path& where, double reach, const Operation& draw,
                                 const VectorForm* form) {
  Shadow& shadow = *m_shadow;
  const RECT dots = Intersect(m_options.bounds, m_clipBox);
  const std::vector<RECT> areas =
      m_clipEmpty || EmptyRect(dots) ? std::vector<RECT>{} : shadow.Reach(where, reach, dots);
  const Outcome outcome = shadow.Apply(areas, draw, form ? &form->probe : nullptr);
  if (outcome.changed == 0) return;
  // The form where it gets most dots right: a form under pieces almost
  // everywhere would show only at their edges.
  if (form && outcome.missed <= outcome.changed / 2) {
    // The shadow weighed the form on the page alone: beyond it, cut away.
    const RectD b = where.Bounds();
    const RECT& page = m_options.bounds;
    if (b.left - reach < page.left || b.top - reach < page.top || b.right + reach >= page.right ||
        b.bottom + reach >= page.bottom) {
      WithExtraClip(RectOutline(page), form->plot);
    } else {
      form->plot();
    }
    shadow.OweMisses();
  } else {
    shadow.OweChanges();
  }
}

void PlotOutput::Uncover(const RectD& reach) {
  if (!m_shadow) return;
  const RECT dots = Intersect(DotsAround(reach, 1), m_options.bounds);
  if (EmptyRect(dots) || !m_shadow->MayBePending(m_shadow->PixelArea(dots))) return;
  FlushPieces();
}

// --- Drawing ----------------------------------------------------------------

void PlotOutput::FillWith(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush) {
  switch (brush.kind) {
    case emf::Brush::Kind::kNull: return;
    case emf::Brush::Kind::kSolid: FillSolid(path, rule, brush.color); return;
    case emf::Brush::Kind::kHatch: FillHatch(path, rule, brush); return;
    case emf::Brush::Kind::kPattern: FillPattern(path, rule, brush); return;
    case emf::Brush::Kind::kLinearGradient: {
      // Only without a shadow: the colour halfway along.
      if (!brush.gradient || brush.gradient->stops.empty()) return;
      const emf::Gradient& g = *brush.gradient;
      const uint32_t argb = g.stops[g.stops.size() / 2].argb;
      FillSolid(path, rule, ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
      return;
    }
  }
}

void PlotOutput::FillSolid(const emf::Path& path, emf::FillRule rule, uint32_t colour) {
  Figures& figures = m_fillFigures;
  FillFigures(path, Page(), figures);
  if (figures.empty()) return;
  if (Watching()) {
    Extent marks;
    for (size_t i = 0; i < figures.size(); ++i)
      for (const DevicePoint& p : figures[i].points) marks.Add(Dots(p));
    WillMark(marks.Rect());
  }
  SyncClip();
  emf::Brush brush;
  brush.color = colour;
  SelectBrush(brush, colour);
  SelectColour(colour & 0x00FFFFFF);
  SetRule(rule);
  m_joins.Reset();
  if (figures.size() == 1 && !figures[0].curves) {
    m_device.Polygon(figures[0].points);
    return;
  }
  m_device.BeginPath();
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figures::Figure figure = figures[i];
    if (figure.curves) m_device.Bezier(figure.points);
    else m_device.Polygon(figure.points);
  }
  m_device.EndPath();
  m_device.FillPath();
}

void PlotOutput::FillHatch(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush) {
  // Always lines, as the raster output draws them, never their tint: the
  // player keeps hatch tiles as large as a screen shows them.
  if (brush.background) FillSolid(path, rule, *brush.background);
  const emf::Path flat = path.Flattened(m_options.flatness);
  const auto segments = HatchSegments(flat, rule, brush.hatch, brush.tileSpace, Page());
  if (segments.empty()) return;
  // One tile pixel wide, cut square at the shape's edge; a diagonal line of
  // the tile is a staircase of its pixels, as much ink as a line 1/sqrt(2)
  // of a pixel wide.
  PenRecord pen{};
  pen.elpPenStyle = PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER;
  const bool diagonal =
      brush.hatch == emf::HS_FDIAGONAL || brush.hatch == emf::HS_BDIAGONAL || brush.hatch == emf::HS_DIAGCROSS;
  const double width = emf::MeanScale(brush.tileSpace) * (diagonal ? std::sqrt(0.5) : 1.0);
  pen.elpWidth = static_cast<DWORD>(std::clamp(std::round(std::isfinite(width) ? width : 1.0), 1.0, 1.0e6));
  pen.elpColor = brush.color & 0x00FFFFFF;
  std::vector<PointD> line(2);
  if (Watching()) {
    StrokeJoins joins = m_joins;
    const StrokeShape shape = ShapeOf(pen);
    Extent marks;
    for (const auto& [a, b] : segments) {
      line = {Dots(ToDot(a)), Dots(ToDot(b))};
      joins.Add(line, shape, marks);
    }
    WillMark(marks.Rect());
  }
  SyncClip();
  SelectBrush(brush, brush.color);
  SelectPen(pen);
  const bool follow = Watching();
  for (const auto& [a, b] : segments) {
    const DevicePoint dots[2] = {ToDot(a), ToDot(b)};
    m_device.Polyline(dots);
    if (follow) {
      line = {Dots(dots[0]), Dots(dots[1])};
      Extent unused;
      m_joins.Add(line, ShapeOf(pen), unused);
    }
  }
}

void PlotOutput::FillPattern(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush) {
  emf::Matrix toTile;
  const emf::ImagePtr& tile = brush.pattern;
  if (!tile || tile->width <= 0 || tile->height <= 0 || !emf::IsFinite(brush.tileSpace) ||
      !brush.tileSpace.Invert(&toTile)) {
    FillSolid(path, rule, brush.color);
    return;
  }
  const RECT dest = Intersect(Intersect(DotsAround(path.Bounds(), 0), m_options.bounds), m_clipBox);
  if (EmptyRect(dest)) return;
  std::vector<Outline> outlines = Outlines(path, m_options.flatness, Page());
  if (outlines.empty()) return;
  if (rule == emf::FillRule::kEvenOdd) OrientForNonZero(outlines);
  const Pixels tiles = TiledPixels(*tile, brush.tileSpace, toTile, dest);
  WithExtraClip(std::move(outlines), [&] { PlotPixels(tiles.pixels, tiles.width, tiles.height, dest); });
}

void PlotOutput::Stroke(const emf::Path& path, const PenRecord& pen, bool near) {
  Figures& figures = m_strokeFigures;
  if (near) StrokeNearFigures(path, figures);
  else StrokeFigures(path, Page(), figures);
  PlotFigures(figures, pen);
}

void PlotOutput::PlotFigures(const Figures& figures, const PenRecord& pen) {
  if (figures.empty()) return;
  // Curves lie inside the polygons of their control points; the driver
  // strokes them at once.
  const StrokeShape shape = ShapeOf(pen);
  if (Watching() && !Inside(figures, shape)) {
    std::vector<PointD> points;
    StrokeJoins joins = m_joins;
    Extent marks;
    for (size_t i = 0; i < figures.size(); ++i) {
      const Figures::Figure figure = figures[i];
      points.clear();
      for (const DevicePoint& p : figure.points) points.push_back(Dots(p));
      if (figure.curves) {
        joins.Reset();
        AddStrokeExtent(points, shape, marks);
      } else {
        joins.Add(points, shape, marks);
      }
    }
    WillMark(marks.Rect());
  }
  SyncClip();
  SelectPen(pen);
  const bool watching = Watching();
  for (size_t i = 0; i < figures.size();) {
    const Figures::Figure figure = figures[i];
    if (figure.curves) {
      m_device.Bezier(figure.points);
      if (watching) m_joins.Reset();
      ++i;
      continue;
    }
    // Polylines that continue one another go as one where the driver
    // would join them anyway: the same text, a callback less for each.
    const size_t end = JoinedRun(figures, i);
    m_device.Polyline(end == i + 1 ? figure.points : figures.Run(i, end - 1));
    for (; i < end; ++i)
      if (watching) m_joins.Follow(figures[i].points);
  }
}

bool PlotOutput::Inside(const Figures& figures, const StrokeShape& shape) const {
  // Nothing a stroke paints lies farther from its points than a miter at
  // PostScript's limit reaches (ten half widths); caps and round joins lie
  // nearer.
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const DevicePoint& p : figures.AllPoints()) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  const double reach = kPostScriptMiterLimit * shape.halfWidth;
  const RECT& b = m_options.bounds;
  return left - reach >= b.left && top - reach >= b.top && right + reach <= b.right && bottom + reach <= b.bottom;
}

size_t PlotOutput::JoinedRun(const Figures& figures, size_t first) const {
  // The driver continues its open stroke with a polyline that starts where
  // it ends, walks one that ends there backwards, and else starts anew.
  // Polylines that start where the one before ends are continued one by
  // one; as one, they are taken alike unless the first would be walked
  // backwards, or the whole would be (its end meeting the open stroke)
  // where the first starts anew. Only a stroke state known for sure allows
  // it.
  const PlotDevice::OpenStroke& stroke = m_device.Stroke();
  if (!stroke.known || first + 1 >= figures.size() || !figures.Continues(first + 1)) return first + 1;
  auto same = [](const DevicePoint& a, const DevicePoint& b) { return a.x == b.x && a.y == b.y; };
  const std::span<const DevicePoint> start = figures[first].points;
  const bool forwards = stroke.open && same(start.front(), stroke.end);
  if (!forwards && stroke.open && same(start.back(), stroke.end)) return first + 1;
  const bool anew = !forwards && stroke.open;  // then the whole must not end on the open stroke
  size_t end = first + 1;
  while (end < figures.size() && figures.Continues(end) && !(anew && same(figures[end].points.back(), stroke.end)))
    ++end;
  return end;
}

void PlotOutput::PlotImage(const emf::ImageDraw& draw, bool invert) {
  const emf::Image& image = *draw.image;
  const emf::Matrix& m = draw.toDevice;
  const RectD& s = draw.source;
  const uint32_t flip = invert ? 0x00FFFFFF : 0;
  const bool axisAligned = std::fabs(m.m12) < 1e-9 * std::fabs(m.m11) && std::fabs(m.m21) < 1e-9 * std::fabs(m.m22);
  if (axisAligned) {
    // The source pixels drawn, whole ones, and where their edges land.
    const double x0 = std::floor(s.left + 1e-6), y0 = std::floor(s.top + 1e-6);
    const double x1 = std::ceil(s.right - 1e-6), y1 = std::ceil(s.bottom - 1e-6);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    // The player hands over no more than it decodes; more than that is
    // left out, and counted.
    if ((x1 - x0) * (y1 - y0) > 4.0 * static_cast<double>(emf::kMaxImagePixels)) {
      ++m_counts.imagesLeftOut;
      return;
    }
    const PointD a = emf::Apply(m, {x0, y0}), b = emf::Apply(m, {x1, y1});
    RECT dest{ToLong(std::min(a.x, b.x) + 0.5), ToLong(std::min(a.y, b.y) + 0.5), ToLong(std::max(a.x, b.x) + 0.5),
              ToLong(std::max(a.y, b.y) + 0.5)};
    if (dest.right == dest.left) ++dest.right;
    if (dest.bottom == dest.top) ++dest.bottom;
    const bool mirrorX = m.m11 < 0, mirrorY = m.m22 < 0;
    const Pixels pixels = AveragedPixels(image, static_cast<int64_t>(x0), static_cast<int64_t>(y0),
                                         static_cast<int64_t>(x1 - x0), static_cast<int64_t>(y1 - y0), dest, mirrorX,
                                         mirrorY, flip);
    PlotPixels(pixels.pixels, pixels.width, pixels.height, dest);
    return;
  }
  // Rotated or sheared: resampled onto the page's axes, clipped to the
  // parallelogram the source lands on.
  emf::Matrix inverse;
  if (!m.Invert(&inverse)) return;
  emf::Path area;
  area.MoveTo(emf::Apply(m, {s.left, s.top}));
  area.LineTo(emf::Apply(m, {s.right, s.top}));
  area.LineTo(emf::Apply(m, {s.right, s.bottom}));
  area.LineTo(emf::Apply(m, {s.left, s.bottom}));
  area.Close();
  const RECT dest = Intersect(Intersect(DotsAround(area.Bounds(), 0), m_options.bounds), m_clipBox);
  if (EmptyRect(dest)) return;
  emf::Path edges = area;
  edges.Transform({1, 0, 0, 1, 0.5, 0.5});
  std::vector<Outline> outline = Outlines(edges, m_options.flatness, Page());
  if (outline.empty()) return;
  const Pixels pixels = ResampledPixels(image, m, inverse, s, dest, flip);
  WithExtraClip(std::move(outline), [&] { PlotPixels(pixels.pixels, pixels.width, pixels.height, dest); });
}

void PlotOutput::PlotPixels(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const RECT& dest) {
  if (width <= 0 || height <= 0 || EmptyRect(dest)) return;
  WillMark({static_cast<double>(dest.left), static_cast<double>(dest.top), static_cast<double>(dest.right),
            static_cast<double>(dest.bottom)});
  // The colours, as far as there are no more than two.
  uint32_t colours[2] = {pixels[0] & 0x00FFFFFF, 0};
  size_t count = 1;
  for (uint32_t p : pixels) {
    p &= 0x00FFFFFF;
    if (p == colours[0] || (count == 2 && p == colours[1])) continue;
    if (count == 2) {
      count = 3;
      break;
    }
    colours[count++] = p;
  }
  const bool oneBit = count == 2 && (colours[0] == 0x00FFFFFF || colours[1] == 0x00FFFFFF);
  const int64_t w = width, h = height;
  const int64_t imageCost = oneBit ? kOneBitOverhead + (w + 7) / 8 * 2 * h : PieceCost(w, h);
  // Flat colours as filled rectangles, where that costs less.
  if (const auto rects = FlatRects(pixels, width, height, imageCost)) {
    const int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    const auto x = [&](int64_t i) { return static_cast<LONG>(dest.left + i * dw / w); };
    const auto y = [&](int64_t j) { return static_cast<LONG>(dest.top + j * dh / h); };
    // Colour by colour, the colour of most pixels first and the others by
    // their share: a shape of few pixels comes last, so that where a
    // coarser rendering must give a pixel to one of two rectangles, a thin
    // one is not lost under its ground. The rectangles only meet, never
    // overlap: a ground laid under them all would show as a line where a
    // piece beside this one is painted after it.
    std::unordered_map<uint32_t, int64_t> share;
    for (const FlatRect& r : *rects) share[r.colour] += int64_t{r.right - r.left} * (r.bottom - r.top);
    std::vector<FlatRect> order = *rects;
    std::stable_sort(order.begin(), order.end(), [&](const FlatRect& a, const FlatRect& b) {
      const int64_t sa = share[a.colour], sb = share[b.colour];
      return sa != sb ? sa > sb : a.colour < b.colour;
    });
    for (const FlatRect& r : order) {
      const RECT dots{x(r.left), y(r.top), x(r.right), y(r.bottom)};
      if (!EmptyRect(dots)) FillDots(dots, SwapRedBlue(r.colour));
    }
    return;
  }
  SyncClip();
  m_joins.Reset();
  if (oneBit) {
    // White and one ink: a one-bit picture, which the driver paints white
    // and then inks (a bit a pixel, where a colour image takes 24).
    const uint32_t ink = colours[0] == 0x00FFFFFF ? colours[1] : colours[0];
    host::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = pixels;
    picture.oneBit = true;
    picture.colours[0] = 0x00FFFFFF;
    picture.colours[1] = ink;
    picture.bits.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) picture.bits[i] = (pixels[i] & 0x00FFFFFF) == ink ? 1 : 0;
    const auto image = host::PictureImage::Placed(std::move(picture), dest.left, dest.top, dest.right - dest.left,
                                                  dest.bottom - dest.top);
    // A driver without the raster-image callback, or one that cannot take
    // the picture, gets the colour image.
    if (m_device.RasterImage(*image) != 0) {
      ++m_counts.bitmaps;
      return;
    }
  }
  // A 32-bit DIB in the usual bottom-up row order, as hosts hand bitmaps
  // to drivers.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> rows(pixels.size());
  for (int32_t y = 0; y < height; ++y)
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(height - 1 - y) * width, width,
                rows.begin() + static_cast<ptrdiff_t>(y) * width);
  m_device.StretchBits(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, 0, 0, width, height,
                       rows.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  ++m_counts.bitmaps;
}

void PlotOutput::FillDots(const RECT& dots, uint32_t colour) {
  WillMark({static_cast<double>(dots.left), static_cast<double>(dots.top), static_cast<double>(dots.right),
            static_cast<double>(dots.bottom)});
  SyncClip();
  emf::Brush brush;
  brush.color = colour;
  SelectBrush(brush, colour);
  SelectColour(colour);
  m_joins.Reset();
  const std::vector<Outline> outline = RectOutline(dots);
  m_device.Polygon(outline[0]);
}

void PlotOutput::FlushPieces() {
  if (!m_shadow) return;
  const std::vector<RECT> areas = m_shadow->PendingAreas();
  if (areas.empty()) return;
  // Unclipped: a piece shows what the page holds there, whatever drew it.
  const ClipPaths saved = m_wantClip;
  m_wantClip.clear();
  for (const RECT& area : areas) {
    Piece piece = m_shadow->TakeArea(area);
    if (piece.pixels.empty()) continue;
    if (m_options.pieceReduction > 1) piece = Reduced(piece, m_options.pieceReduction);
    PlotPixels(piece.pixels, piece.width, piece.height, piece.dest);
    ++m_counts.rasterPieces;
  }
  m_wantClip = saved;
}

void PlotOutput::Finish() { FlushPieces(); }

template <typename Draw>
void PlotOutput::WithExtraClip(std::vector<Outline> outlines, Draw&& draw) {
  const ClipPaths saved = m_wantClip;
  m_wantClip.push_back(std::move(outlines));
  draw();
  // The plain clip comes back with the next operation that needs it.
  m_wantClip = saved;
}

}  // namespace plot
