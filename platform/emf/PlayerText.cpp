// Text records of the metafile player. Text is laid out here, glyph by
// glyph, in device space: the font's height and width from the LOGFONT,
// escapement, the advances of the dx array (or the font's own), alignment
// against the reference point, opaque backgrounds and the ETO_CLIPPED
// rectangle. In the compatible graphics mode glyphs stay upright whatever
// the page mapping does to the y axis, as GDI draws them; in the advanced
// mode they follow the full transform.
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "platform/emf/PlayerState.h"

namespace emf {
namespace {

// Windows-1252 for 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const char* CodePageFor(uint8_t charSet) {
  switch (charSet) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "CP936";
    case 136: return "CP950";
    case 238: return "CP1250";
    case 204: return "CP1251";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 163: return "CP1258";
    case 222: return "CP874";
    case 255: return "CP437";
    default: return nullptr;
  }
}

bool IsLeadByte(uint8_t charSet, uint8_t b) {
  switch (charSet) {
    case 128: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129: case 134: case 136: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

// One character of an 8-bit string in a code page, through iconv; U+FFFD
// when it does not convert.
class Converter {
 public:
  explicit Converter(const char* codePage) : m_cd(iconv_open("UTF-16LE", codePage)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

char16_t Convert(const char* codePage, const uint8_t* bytes, size_t n) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> converters;
  auto it = converters.find(codePage);
  if (it == converters.end()) it = converters.emplace(codePage, std::make_unique<Converter>(codePage)).first;
  iconv_t cd = it->second->get();
  if (cd == reinterpret_cast<iconv_t>(-1)) return n == 1 && bytes[0] < 0x80 ? bytes[0] : u'\uFFFD';
  char in[2];
  std::memcpy(in, bytes, std::min<size_t>(n, 2));
  char out[8];
  char* inp = in;
  char* outp = out;
  size_t inLeft = n, outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft > sizeof out - 2) return u'\uFFFD';
  return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
}

}  // namespace

struct Player::TextSpec {
  PointD reference;
  std::u16string units;       // characters (UTF-16) or glyph indices
  std::vector<double> dx;     // logical advance of each unit; empty: the font's
  std::vector<double> dy;     // with ETO_PDY
  uint32_t options = 0;
  bool hasRect = false;
  RECTL rect{};
  uint32_t graphicsMode = GM_COMPATIBLE;
};

void Player::DecodeText(const TextItem& item, bool wide, TextSpec* layout) const {
  layout->reference = {static_cast<double>(item.reference.x), static_cast<double>(item.reference.y)};
  layout->options = item.options;
  layout->hasRect = item.hasRect;
  layout->rect = item.rect;
  bool pdy = (item.options & ETO_PDY) != 0;
  auto dxOf = [&](size_t i) { return item.dx.empty() ? 0.0 : static_cast<double>(item.dx[pdy ? 2 * i : i]); };
  auto dyOf = [&](size_t i) { return item.dx.empty() || !pdy ? 0.0 : static_cast<double>(item.dx[2 * i + 1]); };
  bool withDx = !item.dx.empty();
  if (wide) {
    for (size_t i = 0; i < item.count; ++i) {
      uint16_t u;
      std::memcpy(&u, item.chars.data() + 2 * i, 2);
      layout->units.push_back(static_cast<char16_t>(u));
      if (withDx) layout->dx.push_back(dxOf(i));
      if (pdy) layout->dy.push_back(dyOf(i));
    }
    return;
  }
  uint8_t charSet = m_dc.font->logFont.charSet;
  // Symbol fonts keep their codes, whatever character set the font names.
  const bool codes = charSet == 2 || m_dc.font->Face()->Symbols() != SymbolSet::kNone;
  const char* codePage = codes ? nullptr : CodePageFor(charSet);
  for (size_t i = 0; i < item.count; ++i) {
    uint8_t b = item.chars[i];
    size_t n = 1;
    if (!codes && IsLeadByte(charSet, b) && i + 1 < item.count) n = 2;
    char16_t u;
    if (codes || (codePage == nullptr && b < 0x80)) u = b;
    else if (codePage == nullptr) u = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
    else if (n == 1 && b < 0x80) u = b;
    else u = Convert(codePage, item.chars.data() + i, n);
    layout->units.push_back(u);
    if (withDx) layout->dx.push_back(dxOf(i) + (n == 2 ? dxOf(i + 1) : 0));
    if (pdy) layout->dy.push_back(dyOf(i) + (n == 2 ? dyOf(i + 1) : 0));
    i += n - 1;
  }
}

void Player::DrawTextSpec(const TextSpec& layout) {
  const FontObject& font = *m_dc.font;
  const FontFace& face = *font.Face();
  const LogFont& lf = font.logFont;
  const Matrix& t = LogicalToDevice();
  Matrix linear = Linear(t);
  bool advanced = layout.graphicsMode == GM_ADVANCED;

  double cell = std::max(1e-3, face.Ascent() + face.Descent());
  double em;  // logical units
  if (lf.height < 0) em = -static_cast<double>(lf.height);
  else if (lf.height > 0) em = lf.height / cell;
  else em = 12 / std::max(1e-9, std::fabs(PageTransform().m22));  // 12 reference pixels
  double widthScale = 1;
  if (lf.width != 0 && face.AverageWidth() > 0 && em > 0)
    widthScale = std::clamp(std::fabs(static_cast<double>(lf.width)) / (face.AverageWidth() * em), 0.01, 100.0);
  double escapement = lf.escapement / 10.0 * std::numbers::pi / 180;
  double ce = std::cos(escapement), se = std::sin(escapement);

  // Glyph space (em square, y down) to device space, through logical
  // space: the baseline runs along u, the glyphs' down direction is v.
  // Compatible mode keeps glyphs upright where the page mapping turns the y
  // axis up (they would come out mirrored); the advanced mode follows the
  // transform whatever it does.
  bool flipped = !advanced && Determinant(linear) < 0;
  PointD along{ce, flipped ? se : -se};
  PointD down{se, flipped ? -ce : ce};
  Matrix logicalGlyph{along.x * em * widthScale, along.y * em * widthScale, down.x * em, down.y * em, 0, 0};
  Matrix glyph = logicalGlyph.Then(linear);
  if (!IsFinite(glyph) || Determinant(glyph) == 0) return;
  // A logical advance (along the baseline, and across it with ETO_PDY) as a
  // device vector.
  auto logicalAdvance = [&](double dx, double dy) {
    return Apply(linear, {along.x * dx + down.x * dy, along.y * dx + down.y * dy});
  };

  // Glyphs and their advances.
  bool glyphIndices = (layout.options & ETO_GLYPH_INDEX) != 0;
  TextRun run;
  run.font = face.Info();
  run.font.resolved = font.Face();
  run.font.underline = lf.underline != 0;
  run.font.strikeOut = lf.strikeOut != 0;
  run.color = m_dc.textColor;
  run.glyphSpace = glyph;
  std::vector<PointD> offsets;  // device offset of each glyph from the run's start
  std::vector<uint32_t> glyphs;
  PointD pen{0, 0};
  for (size_t i = 0; i < layout.units.size(); ++i) {
    char32_t c = layout.units[i];
    size_t units = 1;
    if (!glyphIndices && c >= 0xD800 && c < 0xDC00 && i + 1 < layout.units.size() && layout.units[i + 1] >= 0xDC00 &&
        layout.units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (layout.units[i + 1] - 0xDC00);
      units = 2;
    }
    uint32_t g = 0;
    if (glyphIndices) {
      // Glyph indices belong to the face the metafile was made with: they
      // are only meaningful when that very family was found.
      std::u16string want = lf.face;
      std::string have = face.Info().family;
      bool same = want.size() == have.size();
      for (size_t k = 0; same && k < want.size(); ++k) same = std::tolower(static_cast<int>(want[k])) == std::tolower(static_cast<unsigned char>(have[k]));
      if (same) g = c;
    } else if (c >= 0x20) {
      g = face.Glyph(c);
    }
    if (g != 0) {
      glyphs.push_back(g);
      offsets.push_back(pen);
    }
    PointD step;
    if (!layout.dx.empty()) {
      double dx = 0, dy = 0;
      for (size_t k = 0; k < units; ++k) {
        dx += layout.dx[i + k];
        if (!layout.dy.empty()) dy += layout.dy[i + k];
      }
      step = logicalAdvance(dx, -dy);
    } else {
      double a = g != 0 && !glyphIndices ? face.Advance(g) : (g != 0 ? face.Advance(g) : 0.5);
      step = Apply(glyph, {a, 0});
    }
    pen.x += step.x;
    pen.y += step.y;
    i += units - 1;
  }

  // Alignment against the reference point.
  bool updateCp = (m_dc.textAlign & TA_UPDATECP) != 0;
  PointD reference = updateCp ? m_dc.position : layout.reference;
  PointD origin = Apply(t, reference);
  uint32_t horizontal = m_dc.textAlign & TA_HORIZONTAL_MASK;
  if (horizontal == TA_CENTER) {
    origin.x -= pen.x / 2;
    origin.y -= pen.y / 2;
  } else if (horizontal == TA_RIGHT) {
    origin.x -= pen.x;
    origin.y -= pen.y;
  }
  PointD ascent = Apply(glyph, {0, face.Ascent()}), descent = Apply(glyph, {0, face.Descent()});
  uint32_t vertical = m_dc.textAlign & TA_VERTICAL_MASK;
  if (vertical == 0) {  // TA_TOP
    origin.x += ascent.x;
    origin.y += ascent.y;
  } else if (vertical == TA_BOTTOM) {
    origin.x -= descent.x;
    origin.y -= descent.y;
  }
  if (updateCp && horizontal != TA_CENTER) {
    Matrix inverse;
    if (t.Invert(&inverse)) {
      PointD end = horizontal == TA_RIGHT ? origin : PointD{origin.x + pen.x, origin.y + pen.y};
      if (vertical == 0) end = {end.x - ascent.x, end.y - ascent.y};
      else if (vertical == TA_BOTTOM) end = {end.x + descent.x, end.y + descent.y};
      m_dc.position = Apply(inverse, end);
    }
  }

  auto quad = [](PointD a, PointD u, PointD v) {
    Path p;
    p.MoveTo(a);
    p.LineTo({a.x + u.x, a.y + u.y});
    p.LineTo({a.x + u.x + v.x, a.y + u.y + v.y});
    p.LineTo({a.x + v.x, a.y + v.y});
    p.Close();
    return p;
  };
  Path rectPath;
  if (layout.hasRect) {
    const RECTL& rc = layout.rect;
    rectPath.MoveTo(ToDevice(PointD{static_cast<double>(rc.left), static_cast<double>(rc.top)}));
    rectPath.LineTo(ToDevice(PointD{static_cast<double>(rc.right), static_cast<double>(rc.top)}));
    rectPath.LineTo(ToDevice(PointD{static_cast<double>(rc.right), static_cast<double>(rc.bottom)}));
    rectPath.LineTo(ToDevice(PointD{static_cast<double>(rc.left), static_cast<double>(rc.bottom)}));
    rectPath.Close();
  }
  bool rectUsable = layout.hasRect && layout.rect.right != layout.rect.left && layout.rect.bottom != layout.rect.top;

  // Backgrounds: the opaque rectangle, or the text's own cell.
  Brush background;
  background.color = m_dc.bkColor;
  // Inside a path bracket text only adds its outlines to the path.
  const bool paints = !InPath();
  bool clipped = (layout.options & ETO_CLIPPED) != 0 && rectUsable && paints;
  if (clipped) {
    ClipState saved = m_dc.clip;
    m_dc.clip.CombinePath(rectPath, FillRule::kNonZero, RGN_AND, m_bounds);
    ClipChanged();
    SyncClip();
    m_dc.clip = saved;
    ClipChanged();
  } else {
    SyncClip();
  }
  if (paints && (layout.options & ETO_OPAQUE) && rectUsable) {
    m_output.FillPath(rectPath, FillRule::kNonZero, background, R2_COPYPEN);
  } else if (paints && m_dc.bkMode == OPAQUE && !layout.units.empty()) {
    PointD top{origin.x - ascent.x, origin.y - ascent.y};
    Path cellPath = quad(top, pen, {ascent.x + descent.x, ascent.y + descent.y});
    m_output.FillPath(cellPath, FillRule::kNonZero, background, R2_COPYPEN);
  }

  // Underline and strike-out, at least one device pixel thick.
  auto bar = [&](double position, double thickness) {
    PointD thick = Apply(glyph, {0, thickness});
    double length = std::hypot(thick.x, thick.y);
    if (length < 1 && length > 0) thick = {thick.x / length, thick.y / length};
    PointD at = Apply(glyph, {0, position});
    run.decorations.Append(quad({origin.x + at.x - thick.x / 2, origin.y + at.y - thick.y / 2}, pen, thick));
  };
  if (lf.underline) bar(face.UnderlinePosition(), face.UnderlineThickness());
  if (lf.strikeOut) bar(-face.StrikeOutPosition(), face.UnderlineThickness());

  if (glyphs.empty() && run.decorations.Empty()) return;
  run.text = layout.units;
  run.glyphs = std::move(glyphs);
  for (const PointD& o : offsets) run.origins.push_back({origin.x + o.x, origin.y + o.y});
  if (!paints) {
    m_path.Append(GlyphOutlines(run));
    m_pathNeedsMove = true;
    return;
  }
  m_output.DrawText(run);
  if (clipped) SyncClip();
}

void Player::PlayText(const RecordReader& r) {
  bool wide = r.Source().type == EMR_EXTTEXTOUTW;
  TextSpec layout;
  layout.graphicsMode = r.U32(24);
  DecodeText(ReadTextItem(r, 36, wide), wide, &layout);
  DrawTextSpec(layout);
}

void Player::PlayPolyText(const RecordReader& r) {
  bool wide = r.Source().type == EMR_POLYTEXTOUTW;
  uint32_t mode = r.U32(24);
  uint32_t strings = r.U32(36);
  for (uint32_t i = 0; i < strings; ++i) {
    TextSpec layout;
    layout.graphicsMode = mode;
    DecodeText(ReadTextItem(r, 40 + size_t{i} * 40, wide), wide, &layout);
    DrawTextSpec(layout);
  }
}

void Player::PlaySmallText(const RecordReader& r) {
  TextSpec layout;
  layout.reference = {static_cast<double>(r.I32(8)), static_cast<double>(r.I32(12))};
  uint32_t count = r.U32(16);
  uint32_t options = r.U32(20);
  layout.graphicsMode = r.U32(24);
  size_t at = (options & ETO_NO_RECT) ? 36 : 52;
  // The record's bounds are no clip or opaque rectangle.
  layout.options = options & ~(ETO_OPAQUE | ETO_CLIPPED);
  if (options & ETO_SMALL_CHARS) {
    auto bytes = r.Bytes(at, count, 1, "text");
    for (uint8_t b : bytes) layout.units.push_back(b);
  } else {
    auto units = r.Elements<uint16_t>(at, count, "text");
    for (size_t i = 0; i < units.size(); ++i) layout.units.push_back(static_cast<char16_t>(units[i]));
  }
  DrawTextSpec(layout);
}

}  // namespace emf
