// Text of the EMF+ player: DrawString laid out in its layout rectangle by
// its string format (lines broken at line feeds and, unless the format says
// not to, at blanks where a line would leave the rectangle; aligned near,
// centred or far each way), and DrawDriverString with its glyph positions.
// Both become the filled outlines of their glyphs, painted with any brush.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/emf/EmfPlusPlayer.h"

namespace emf {
namespace {

LogFont LogFontFor(const PlusFont& font) {
  LogFont lf;
  lf.face = font.family;
  lf.weight = (font.style & 1) ? 700 : 400;
  lf.italic = (font.style & 2) ? 1 : 0;
  lf.underline = (font.style & 4) ? 1 : 0;
  lf.strikeOut = (font.style & 8) ? 1 : 0;
  return lf;
}

// Whether the face found is the family asked for (glyph indices mean
// something only then).
bool SameFamily(const std::u16string& want, const std::string& have) {
  bool same = want.size() == have.size();
  for (size_t k = 0; same && k < want.size(); ++k)
    same = std::tolower(static_cast<int>(want[k])) == std::tolower(static_cast<unsigned char>(have[k]));
  return same;
}

Path RectPath(const RectD& r, const Matrix& t) {
  Path p = RectPath(r);
  p.Transform(t);
  return p;
}

constexpr uint32_t kStringRightToLeft = 0x0001;
constexpr uint32_t kStringTrailingSpaces = 0x0800;

}  // namespace

double PlusPlayer::EmSize(const PlusFont& font) const {
  if (font.unit == kUnitWorld) return font.emSize;
  // Sizes in other units mean the same whatever the page transform: into
  // reference pixels, then back through the page scale to world units.
  const double page = std::fabs(PageTransform().m22);
  return font.emSize * UnitFactor(font.unit, true) / (page > 0 ? page : 1);
}

void PlusPlayer::FillGlyphs(const TextRun& run, const PlusArgs& a, const std::optional<RectD>& clipTo) {
  const Path outlines = GlyphOutlines(run);
  if (outlines.Empty()) return;
  std::optional<Brush> brush = BrushFor(a.color, a.brush, outlines.Bounds());
  if (!brush) return;
  brush->smooth = m_state.textSmooth;
  if (!clipTo) {
    Fill(outlines, FillRule::kNonZero, *brush);
    return;
  }
  const ClipState saved = m_state.clip;
  m_state.clip.CombinePath(RectPath(*clipTo, WorldToDevice()), FillRule::kNonZero, RGN_AND, m_bounds);
  ClipChanged();
  Fill(outlines, FillRule::kNonZero, *brush);
  m_state.clip = saved;
  ClipChanged();
}

void PlusPlayer::PlayString(const PlusArgs& a) {
  const PlusFont* font = ObjectAs<PlusFont>(a.object);
  if (!font || a.text.empty()) return;
  const PlusStringFormat defaults;
  const PlusStringFormat* format = a.extra ? ObjectAs<PlusStringFormat>(*a.extra) : nullptr;
  if (!format) format = &defaults;
  const std::shared_ptr<const FontFace> face = FindFace(LogFontFor(*font));
  const double em = EmSize(*font);
  if (!face || !(em > 0) || !std::isfinite(em)) return;

  const RectD& box = a.rects[0];
  const bool hasWidth = box.right > box.left, hasHeight = box.bottom > box.top;
  auto margin = [&](double m) { return std::isfinite(m) ? std::clamp(m, 0.0, 2.0) * em : 0; };
  const double lead = margin(format->leadingMargin), trail = margin(format->trailingMargin);
  const double room = box.right - box.left - lead - trail;
  const bool wrap = hasWidth && !(format->flags & kStringNoWrap);

  // Characters with their glyphs and advances (world units).
  struct Glyph {
    char32_t c;
    uint32_t glyph;
    double advance;
  };
  const double space = face->Advance(face->Glyph(U' ')) * em;
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i < a.text.size(); ++i) {
    char32_t c = a.text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < a.text.size() && a.text[i + 1] >= 0xDC00 && a.text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (a.text[++i] - 0xDC00);
    if (c == U'\r') continue;
    if (c == U'\t') {
      glyphs.push_back({c, 0, 4 * space});
    } else if (c == U'\n' || c < 0x20) {
      glyphs.push_back({c, 0, 0});
    } else {
      const uint32_t g = face->Glyph(c);
      glyphs.push_back({c, g, face->Advance(g) * em});
    }
  }
  // Lines as ranges of glyphs: broken at line feeds, and before a word
  // that would leave the rectangle.
  struct Line {
    size_t begin, end;
    double width;
  };
  std::vector<Line> lines;
  auto measure = [&](size_t b, size_t e) {
    if (!(format->flags & kStringTrailingSpaces))
      while (e > b && (glyphs[e - 1].c == U' ' || glyphs[e - 1].c == U'\t')) --e;
    double w = 0;
    for (size_t i = b; i < e; ++i) w += glyphs[i].advance;
    return w;
  };
  size_t start = 0;
  for (size_t i = 0; i <= glyphs.size(); ++i) {
    if (i < glyphs.size() && glyphs[i].c != U'\n') continue;
    // A paragraph [start, i).
    size_t lineStart = start;
    double width = 0;
    size_t lastBreak = start;
    for (size_t k = start; k < i; ++k) {
      if (wrap && k > lineStart && glyphs[k].c != U' ' && glyphs[k - 1].c == U' ') lastBreak = k;
      width += glyphs[k].advance;
      if (wrap && width > room && lastBreak > lineStart && glyphs[k].c != U' ') {
        lines.push_back({lineStart, lastBreak, measure(lineStart, lastBreak)});
        lineStart = lastBreak;
        width = 0;
        for (size_t m = lineStart; m <= k; ++m) width += glyphs[m].advance;
      }
    }
    lines.push_back({lineStart, i, measure(lineStart, i)});
    start = i + 1;
  }

  const double lineHeight = (face->Ascent() + face->Descent()) * em;
  const double total = lineHeight * static_cast<double>(lines.size());
  double top = box.top;
  if (format->lineAlignment == 1) top = hasHeight ? box.top + (box.bottom - box.top - total) / 2 : box.top - total / 2;
  else if (format->lineAlignment == 2) top = hasHeight ? box.bottom - total : box.top - total;
  uint32_t align = format->alignment;
  if ((format->flags & kStringRightToLeft) && align != 1) align = 2 - std::min<uint32_t>(align, 2);

  const Matrix& t = WorldToDevice();
  TextRun run;
  run.font = face->Info();
  run.font.resolved = face;
  run.glyphSpace = Matrix{em, 0, 0, em, 0, 0}.Then(Linear(t));
  double minX = box.left, maxX = box.right;
  for (size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    double x = box.left + lead;
    if (align == 1) x = hasWidth ? box.left + (box.right - box.left - line.width) / 2 : box.left - line.width / 2;
    else if (align == 2) x = hasWidth ? box.right - trail - line.width : box.left - line.width;
    const double baseline = top + static_cast<double>(k) * lineHeight + face->Ascent() * em;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x + line.width);
    const double from = x;
    for (size_t i = line.begin; i < line.end; ++i) {
      if (glyphs[i].glyph != 0) {
        run.glyphs.push_back(glyphs[i].glyph);
        run.origins.push_back(Apply(t, {x, baseline}));
      }
      x += glyphs[i].advance;
    }
    auto bar = [&](double y, double thickness) {
      run.decorations.Append(RectPath({from, y, from + line.width, y + std::max(thickness, 1e-3)}, t));
    };
    if (font->style & 4) bar(baseline + face->UnderlinePosition() * em, face->UnderlineThickness() * em);
    if (font->style & 8) bar(baseline - face->StrikeOutPosition() * em, face->UnderlineThickness() * em);
  }
  // Text that leaves its rectangle is cut at it, unless the format says not to.
  std::optional<RectD> clipTo;
  if (hasWidth && hasHeight && !(format->flags & kStringNoClip) &&
      (minX < box.left || maxX > box.right || top < box.top || top + total > box.bottom))
    clipTo = box;
  FillGlyphs(run, a, clipTo);
}

void PlusPlayer::PlayDriverString(const PlusArgs& a) {
  const PlusFont* font = ObjectAs<PlusFont>(a.object);
  if (!font || a.glyphs.empty()) return;
  const std::shared_ptr<const FontFace> face = FindFace(LogFontFor(*font));
  const double em = EmSize(*font);
  if (!face || !(em > 0) || !std::isfinite(em)) return;
  const bool characters = (a.index & 0x1) != 0;  // DriverStringOptionsCmapLookup
  const bool vertical = (a.index & 0x2) != 0;
  const bool realized = (a.index & 0x4) != 0;  // positions after the first from the advances
  if (!characters && !SameFamily(font->family, face->Info().family)) {
    // Glyph indices of a font that is not here: the plain records of a
    // dual file have the text; drawn here they would be other glyphs.
    WantFallback();
    if (m_plus.dual) return;
  }
  const Matrix glyphToWorld = a.glyphMatrix && IsFinite(*a.glyphMatrix) ? *a.glyphMatrix : Matrix{};
  const Matrix t = glyphToWorld.Then(WorldToDevice());
  TextRun run;
  run.font = face->Info();
  run.font.resolved = face;
  run.glyphSpace = Matrix{em, 0, 0, em, 0, 0}.Then(Linear(t));
  PointD pen = a.points[0];
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    const uint32_t g = characters ? face->Glyph(a.glyphs[i]) : a.glyphs[i];
    const PointD at = realized ? pen : a.points[i];
    if (g != 0) {
      run.glyphs.push_back(g);
      run.origins.push_back(Apply(t, at));
    }
    const double advance = face->Advance(g) * em;
    if (vertical) pen.y += advance;
    else pen.x += advance;
  }
  FillGlyphs(run, a, std::nullopt);
}

}  // namespace emf
