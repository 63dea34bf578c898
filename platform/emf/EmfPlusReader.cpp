// The EMF+ reader: finds the records in the comments, puts continued objects
// together, parses every object and checks every other record, all through
// the same bounds-checked cursor.
#include "platform/emf/EmfPlusReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace emf {
namespace {

constexpr uint32_t kRegionDepth = 256;

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

Argb ReadArgb(PlusReader& r, const char* what) { return r.U32(what); }

std::vector<double> ReadFloats(PlusReader& r, uint32_t count, const char* what) {
  auto bytes = r.Take(count, 4, what);
  std::vector<double> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, bytes.data() + size_t{i} * 4, 4);
    out[i] = f;
  }
  return out;
}

std::vector<Argb> ReadColors(PlusReader& r, uint32_t count, const char* what) {
  auto bytes = r.Take(count, 4, what);
  std::vector<Argb> out(count);
  if (count != 0) std::memcpy(out.data(), bytes.data(), size_t{count} * 4);
  return out;
}

// A closed cardinal spline through the points (tension 0.5), as GDI+ makes
// the boundary of a path gradient given by points.
Path ClosedSpline(const std::vector<PointD>& p) {
  Path path;
  const size_t n = p.size();
  if (n == 0) return path;
  path.MoveTo(p[0]);
  if (n < 3) {
    for (size_t i = 1; i < n; ++i) path.LineTo(p[i]);
    path.Close();
    return path;
  }
  const double k = 0.5 / 3;
  for (size_t i = 0; i < n; ++i) {
    const PointD& a = p[(i + n - 1) % n];
    const PointD& b = p[i];
    const PointD& c = p[(i + 1) % n];
    const PointD& d = p[(i + 2) % n];
    path.CubicTo({b.x + k * (c.x - a.x), b.y + k * (c.y - a.y)}, {c.x - k * (d.x - b.x), c.y - k * (d.y - b.y)}, c);
  }
  path.Close();
  return path;
}

void ReadBlend(PlusReader& r, uint32_t flags, PlusBrush* brush) {
  if (flags & 0x04) {
    uint32_t n = r.Count("blend colour count", 8);
    brush->positions = ReadFloats(r, n, "blend positions");
    brush->presetColors = ReadColors(r, n, "blend colours");
  } else if (flags & 0x18) {
    // Horizontal factors, then vertical ones; the first set present is used.
    bool first = true;
    for (uint32_t bit : {0x08u, 0x10u}) {
      if (!(flags & bit)) continue;
      uint32_t n = r.Count("blend factor count", 8);
      std::vector<double> positions = ReadFloats(r, n, "blend positions");
      std::vector<double> factors = ReadFloats(r, n, "blend factors");
      if (first) {
        brush->positions = std::move(positions);
        brush->factors = std::move(factors);
        first = false;
      }
    }
  }
}

std::shared_ptr<const PlusCap> ReadCap(PlusReader& r) {
  auto cap = std::make_shared<PlusCap>();
  r.U32("custom cap version");
  int32_t type = r.I32("custom cap type");
  if (type == 1) {
    cap->arrow = true;
    cap->width = r.F32("arrow width");
    cap->height = r.F32("arrow height");
    cap->middleInset = r.F32("arrow middle inset");
    cap->filled = r.U32("arrow fill state") != 0;
    r.Take(4, 4, "arrow line caps, join and miter limit");
    cap->widthScale = r.F32("arrow width scale");
    r.Take(4, 4, "arrow hot spots");
    return cap;
  }
  if (type != 0) r.Fail("custom line cap of unknown type " + std::to_string(type));
  uint32_t flags = r.U32("custom cap flags");
  cap->baseCap = r.U32("custom cap base cap");
  cap->baseInset = r.F32("custom cap base inset");
  r.Take(4, 4, "custom cap stroke caps, join and miter limit");
  cap->widthScale = r.F32("custom cap width scale");
  r.Take(4, 4, "custom cap hot spots");
  for (uint32_t bit : {0x1u, 0x2u}) {
    if (!(flags & bit)) continue;
    int32_t length = r.I32("custom cap path size");
    if (length < 0) r.Fail("custom cap path size " + std::to_string(length) + " is negative");
    PlusReader sub = r.Sub(static_cast<uint32_t>(length), "custom cap path");
    Path path = ReadPlusPath(sub).path;
    (bit == 1 ? cap->fill : cap->line) = std::move(path);
  }
  return cap;
}

PlusPen ReadPen(PlusReader& r, int nesting) {
  PlusPen pen;
  r.U32("pen version");
  r.U32("pen type");
  uint32_t flags = r.U32("pen data flags");
  pen.unit = r.U32("pen unit");
  pen.width = r.F32("pen width");
  if (flags & 0x1) pen.transform = r.ReadMatrix("pen transform");
  if (flags & 0x2) pen.startCap = r.I32("pen start cap");
  if (flags & 0x4) pen.endCap = r.I32("pen end cap");
  if (flags & 0x8) pen.join = r.U32("pen join");
  if (flags & 0x10) pen.miterLimit = r.F32("pen miter limit");
  if (flags & 0x20) pen.lineStyle = r.I32("pen line style");
  if (flags & 0x40) pen.dashCap = r.I32("pen dash cap");
  if (flags & 0x80) pen.dashOffset = r.F32("pen dash offset");
  if (flags & 0x100) pen.dashes = ReadFloats(r, r.Count("pen dash count", 4), "pen dashes");
  if (flags & 0x200) pen.alignment = r.I32("pen alignment");
  if (flags & 0x400) pen.compound = ReadFloats(r, r.Count("pen compound line count", 4), "pen compound lines");
  for (uint32_t bit : {0x800u, 0x1000u}) {
    if (!(flags & bit)) continue;
    uint32_t size = r.U32("custom cap size");
    PlusReader sub = r.Sub(size, "custom cap");
    (bit == 0x800 ? pen.customStart : pen.customEnd) = ReadCap(sub);
  }
  pen.brush = ReadPlusBrush(r, nesting);
  return pen;
}

void ReadRegionNode(PlusReader& r, std::vector<PlusRegionNode>& nodes, uint32_t depth) {
  if (depth > kRegionDepth) r.Fail("region nodes nested deeper than " + std::to_string(kRegionDepth));
  const size_t at = nodes.size();
  nodes.push_back({});
  const uint32_t type = r.U32("region node type");
  nodes[at].type = type;
  switch (type) {
    case PlusRegionNode::kAnd: case PlusRegionNode::kOr: case PlusRegionNode::kXor:
    case PlusRegionNode::kExclude: case PlusRegionNode::kComplement: {
      const auto left = static_cast<uint32_t>(nodes.size());
      ReadRegionNode(r, nodes, depth + 1);
      const auto right = static_cast<uint32_t>(nodes.size());
      ReadRegionNode(r, nodes, depth + 1);
      nodes[at].left = left;
      nodes[at].right = right;
      break;
    }
    case PlusRegionNode::kRect: nodes[at].rect = r.ReadRect(false, "region rectangle"); break;
    case PlusRegionNode::kPath: {
      int32_t length = r.I32("region path size");
      if (length < 0) r.Fail("region path size " + std::to_string(length) + " is negative");
      PlusReader sub = r.Sub(static_cast<uint32_t>(length), "region path");
      nodes[at].path = ReadPlusPath(sub);
      break;
    }
    case PlusRegionNode::kEmpty: case PlusRegionNode::kInfinite: break;
    default: r.Fail("region node of unknown type " + Hex(type));
  }
}

PlusRegion ReadRegion(PlusReader& r) {
  PlusRegion region;
  r.U32("region version");
  r.U32("region node count");
  ReadRegionNode(r, region.nodes, 0);
  return region;
}

PlusFont ReadFont(PlusReader& r) {
  PlusFont font;
  r.U32("font version");
  font.emSize = r.F32("font size");
  font.unit = r.U32("font size unit");
  font.style = r.I32("font style");
  r.U32("font reserved field");
  uint32_t length = r.U32("font family length");
  auto name = r.Take(length, 2, "font family name");
  for (uint32_t i = 0; i < length; ++i) {
    uint16_t c;
    std::memcpy(&c, name.data() + size_t{i} * 2, 2);
    if (c == 0) break;
    font.family.push_back(static_cast<char16_t>(c));
  }
  return font;
}

PlusStringFormat ReadStringFormat(PlusReader& r) {
  PlusStringFormat f;
  r.U32("string format version");
  f.flags = r.U32("string format flags");
  r.U32("string format language");
  f.alignment = r.U32("string alignment");
  f.lineAlignment = r.U32("line alignment");
  r.U32("digit substitution");
  r.U32("digit language");
  f.firstTabOffset = r.F32("first tab offset");
  r.I32("hotkey prefix");
  f.leadingMargin = r.F32("leading margin");
  f.trailingMargin = r.F32("trailing margin");
  r.F32("tracking");
  r.U32("trimming");
  int32_t tabs = r.I32("tab stop count");
  int32_t ranges = r.I32("character range count");
  if (tabs < 0 || ranges < 0) r.Fail("negative tab stop or character range count");
  f.tabStops = ReadFloats(r, static_cast<uint32_t>(tabs), "tab stops");
  r.Take(static_cast<uint32_t>(ranges), 8, "character ranges");
  return f;
}

PlusImageAttributes ReadImageAttributes(PlusReader& r) {
  PlusImageAttributes a;
  r.U32("image attributes version");
  r.U32("image attributes reserved field");
  a.wrap = r.I32("image attributes wrap mode");
  a.clamp = r.U32("image attributes clamp colour");
  r.I32("image attributes object clamp");
  r.U32("image attributes reserved field");
  return a;
}

PlusObject ReadObject(PlusReader& r, uint32_t type, int nesting) {
  switch (type) {
    case 1: return ReadPlusBrush(r, nesting);
    case 2: return ReadPen(r, nesting);
    case 3: return ReadPlusPath(r);
    case 4: return ReadRegion(r);
    case 5: return ReadPlusImage(r, nesting);
    case 6: return ReadFont(r);
    case 7: return ReadStringFormat(r);
    case 8: return ReadImageAttributes(r);
    case 9: return *ReadCap(r);
    default: r.Fail("object of unknown type " + std::to_string(type));
  }
}

// The pixel formats of GDI+ (bits per pixel in bits 8 to 15).
bool KnownPixelFormat(uint32_t format) {
  switch (format) {
    case 0x00030101: case 0x00030402: case 0x00030803: case 0x00101004: case 0x00021005: case 0x00021006:
    case 0x00061007: case 0x00021808: case 0x00022009: case 0x0026200A: case 0x000E200B: case 0x0010300C:
    case 0x0034400D: case 0x001A400E:
      return true;
    default: return false;
  }
}

}  // namespace

const char* PlusRecordName(uint16_t type) {
  static constexpr const char* kNames[] = {
      "EmfPlusHeader", "EmfPlusEndOfFile", "EmfPlusComment", "EmfPlusGetDC", nullptr, nullptr, nullptr,
      "EmfPlusObject", "EmfPlusClear", "EmfPlusFillRects", "EmfPlusDrawRects", "EmfPlusFillPolygon",
      "EmfPlusDrawLines", "EmfPlusFillEllipse", "EmfPlusDrawEllipse", "EmfPlusFillPie", "EmfPlusDrawPie",
      "EmfPlusDrawArc", "EmfPlusFillRegion", "EmfPlusFillPath", "EmfPlusDrawPath", "EmfPlusFillClosedCurve",
      "EmfPlusDrawClosedCurve", "EmfPlusDrawCurve", "EmfPlusDrawBeziers", "EmfPlusDrawImage",
      "EmfPlusDrawImagePoints", "EmfPlusDrawString", "EmfPlusSetRenderingOrigin", "EmfPlusSetAntiAliasMode",
      "EmfPlusSetTextRenderingHint", "EmfPlusSetTextContrast", "EmfPlusSetInterpolationMode",
      "EmfPlusSetPixelOffsetMode", "EmfPlusSetCompositingMode", "EmfPlusSetCompositingQuality", "EmfPlusSave",
      "EmfPlusRestore", "EmfPlusBeginContainer", "EmfPlusBeginContainerNoParams", "EmfPlusEndContainer",
      "EmfPlusSetWorldTransform", "EmfPlusResetWorldTransform", "EmfPlusMultiplyWorldTransform",
      "EmfPlusTranslateWorldTransform", "EmfPlusScaleWorldTransform", "EmfPlusRotateWorldTransform",
      "EmfPlusSetPageTransform", "EmfPlusResetClip", "EmfPlusSetClipRect", "EmfPlusSetClipPath",
      "EmfPlusSetClipRegion", "EmfPlusOffsetClip", "EmfPlusDrawDriverString", "EmfPlusStrokeFillPath",
      "EmfPlusSerializableObject", "EmfPlusSetTSGraphics", "EmfPlusSetTSClip",
  };
  if (type >= 0x4001 && type - 0x4001u < std::size(kNames) && kNames[type - 0x4001]) return kNames[type - 0x4001];
  return "unknown EMF+ record";
}

// ---- The cursor ----

std::span<const uint8_t> PlusReader::Take(uint64_t count, uint64_t elementSize, const char* what) {
  // Both factors are below 2^32: the product fits 64 bits.
  const uint64_t length = count * elementSize;
  if (length > Remaining()) {
    Fail(std::string(what) + " (" + std::to_string(count) + " x " + std::to_string(elementSize) + " bytes at " +
         std::to_string(m_at) + ") run past the " + std::to_string(m_data.size()) + " bytes of data");
  }
  auto out = m_data.subspan(m_at, static_cast<size_t>(length));
  m_at += static_cast<size_t>(length);
  return out;
}

uint32_t PlusReader::Count(const char* what, uint64_t minSize) {
  const uint32_t n = U32(what);
  if (uint64_t{n} * minSize > Remaining())
    Fail(std::string(what) + " " + std::to_string(n) + " needs more than the " + std::to_string(Remaining()) +
         " bytes left");
  return n;
}

Matrix PlusReader::ReadMatrix(const char* what) {
  auto b = Take(6, 4, what);
  float f[6];
  std::memcpy(f, b.data(), 24);
  return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

RectD PlusReader::ReadRect(bool compressed, const char* what) {
  double x, y, w, h;
  if (compressed) {
    auto b = Take(4, 2, what);
    int16_t v[4];
    std::memcpy(v, b.data(), 8);
    x = v[0], y = v[1], w = v[2], h = v[3];
  } else {
    auto b = Take(4, 4, what);
    float v[4];
    std::memcpy(v, b.data(), 16);
    x = v[0], y = v[1], w = v[2], h = v[3];
  }
  return {x, y, x + w, y + h};
}

std::vector<PointD> PlusReader::ReadPoints(uint32_t count, uint16_t flags, const char* what) {
  std::vector<PointD> out;
  if (flags & kPlusRelative) {
    // EmfPlusPointR: each coordinate one byte (7 bits) or two (15 bits,
    // high bit of the first byte set, high part first).
    if (uint64_t{count} * 2 > Remaining())
      Fail(std::string(what) + ": " + std::to_string(count) + " relative points need more than the " +
           std::to_string(Remaining()) + " bytes left");
    out.reserve(count);
    auto coordinate = [&]() -> int32_t {
      const uint8_t first = U8(what);
      if (!(first & 0x80)) return (first & 0x40) ? static_cast<int32_t>(first) - 0x80 : first;
      const int32_t v = ((first & 0x7F) << 8) | U8(what);
      return (v & 0x4000) ? v - 0x8000 : v;
    };
    double x = 0, y = 0;
    for (uint32_t i = 0; i < count; ++i) {
      x += coordinate();
      y += coordinate();
      out.push_back({x, y});
    }
    return out;
  }
  if (flags & kPlusCompressed) {
    auto b = Take(count, 4, what);
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      int16_t v[2];
      std::memcpy(v, b.data() + size_t{i} * 4, 4);
      out[i] = {static_cast<double>(v[0]), static_cast<double>(v[1])};
    }
    return out;
  }
  auto b = Take(count, 8, what);
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    float v[2];
    std::memcpy(v, b.data() + size_t{i} * 8, 8);
    out[i] = {v[0], v[1]};
  }
  return out;
}

uint8_t PlusReader::Index(uint32_t value, const char* what) {
  if (value >= kPlusObjectSlots) Fail(std::string(what) + " " + std::to_string(value) + " is not an object index (0 to 63)");
  return static_cast<uint8_t>(value);
}

PlusReader PlusReader::Sub(uint64_t count, const char* what) {
  auto bytes = Take(count, 1, what);
  return PlusReader(bytes, m_comment, m_record);
}

void PlusReader::Fail(std::string_view what) const {
  RecordReader(m_comment).Fail("EMF+ record " + std::to_string(m_record.number) + " at offset " +
                               std::to_string(m_record.offset) + " (" + PlusRecordName(m_record.type) + "): " +
                               std::string(what));
}

// ---- Objects ----

PlusPath ReadPlusPath(PlusReader& r) {
  PlusPath out;
  r.U32("path version");
  const uint32_t count = r.U32("path point count");
  const uint32_t flags = r.U32("path point flags");
  // Relative points (0x0800) come with run-length types (0x1000) as GDI+
  // writes them, but either may stand alone; C (0x4000) makes them 16-bit.
  const uint16_t pointForm = (flags & 0x0800) ? kPlusRelative : (flags & 0x4000) ? kPlusCompressed : 0;
  std::vector<PointD> points = r.ReadPoints(count, pointForm, "path points");
  std::vector<uint8_t> types;
  if (flags & 0x1000) {
    types.reserve(count);
    while (types.size() < count) {
      const uint8_t run = r.U8("run-length point types") & 0x3F;
      const uint8_t type = r.U8("run-length point types");
      for (uint8_t k = 0; k < run && types.size() < count; ++k) types.push_back(type);
    }
  } else {
    auto bytes = r.Take(count, 1, "path point types");
    types.assign(bytes.begin(), bytes.end());
  }
  out.rule = (flags & 0x2000) ? FillRule::kNonZero : FillRule::kEvenOdd;
  Path& path = out.path;
  bool figure = false;
  for (size_t i = 0; i < points.size(); ++i) {
    uint8_t t = types[i];
    const uint8_t kind = t & 0x0F;
    if (kind == 0 || !figure) {
      path.MoveTo(points[i]);
      figure = true;
    } else if (kind == 3 && i + 2 < points.size() && (types[i + 1] & 0x0F) == 3 && (types[i + 2] & 0x0F) == 3) {
      path.CubicTo(points[i], points[i + 1], points[i + 2]);
      i += 2;
      t = types[i];
    } else {
      path.LineTo(points[i]);
    }
    if (t & 0x80) {
      path.Close();
      figure = false;
    }
  }
  return out;
}

PlusBrush ReadPlusBrush(PlusReader& r, int nesting) {
  PlusBrush b;
  r.U32("brush version");
  const uint32_t type = r.U32("brush type");
  switch (type) {
    case 0: b.color = ReadArgb(r, "brush colour"); break;
    case 1:
      b.type = PlusBrush::Type::kHatch;
      b.hatch = r.U32("hatch style");
      b.color = ReadArgb(r, "hatch colour");
      b.back = ReadArgb(r, "hatch background colour");
      break;
    case 2: {
      b.type = PlusBrush::Type::kTexture;
      const uint32_t flags = r.U32("texture brush flags");
      b.wrap = r.I32("texture wrap mode");
      if (flags & 0x02) b.transform = r.ReadMatrix("texture transform");
      if (r.Remaining() > 0) b.image = std::make_shared<PlusImage>(ReadPlusImage(r, nesting));
      break;
    }
    case 3: {
      b.type = PlusBrush::Type::kPathGradient;
      const uint32_t flags = r.U32("path gradient flags");
      b.wrap = r.I32("path gradient wrap mode");
      b.color = ReadArgb(r, "centre colour");
      b.center.x = r.F32("centre point");
      b.center.y = r.F32("centre point");
      b.surrounding = ReadColors(r, r.Count("surrounding colour count", 4), "surrounding colours");
      if (flags & 0x01) {
        const int32_t size = r.I32("boundary path size");
        if (size < 0) r.Fail("boundary path size " + std::to_string(size) + " is negative");
        PlusReader sub = r.Sub(static_cast<uint32_t>(size), "boundary path");
        b.boundary = ReadPlusPath(sub);
        b.boundary.path.Close();
      } else {
        const uint32_t n = r.Count("boundary point count", 8);
        b.boundary.path = ClosedSpline(r.ReadPoints(n, 0, "boundary points"));
      }
      if (flags & 0x02) b.transform = r.ReadMatrix("path gradient transform");
      ReadBlend(r, flags & ~0x10u, &b);
      if (flags & 0x40) {
        r.U32("focus scale count");
        const double x = r.F32("focus scales"), y = r.F32("focus scales");
        b.focusScales = PointD{x, y};
      }
      break;
    }
    case 4: {
      b.type = PlusBrush::Type::kLinearGradient;
      const uint32_t flags = r.U32("linear gradient flags");
      b.wrap = r.I32("linear gradient wrap mode");
      b.rect = r.ReadRect(false, "gradient rectangle");
      b.color = ReadArgb(r, "start colour");
      b.back = ReadArgb(r, "end colour");
      r.Take(2, 4, "reserved fields");
      if (flags & 0x02) b.transform = r.ReadMatrix("linear gradient transform");
      ReadBlend(r, flags, &b);
      break;
    }
    default: r.Fail("brush of unknown type " + std::to_string(type));
  }
  return b;
}

PlusImage ReadPlusImage(PlusReader& r, int nesting) {
  PlusImage image;
  r.U32("image version");
  const uint32_t type = r.U32("image type");
  if (type == 1) {
    image.kind = PlusImage::Kind::kBitmap;
    image.width = r.I32("bitmap width");
    image.height = r.I32("bitmap height");
    image.stride = r.I32("bitmap stride");
    image.pixelFormat = r.U32("bitmap pixel format");
    const uint32_t dataType = r.U32("bitmap data type");
    if (dataType == 1) {
      image.compressed = true;
      image.data = r.Take(r.Remaining(), 1, "compressed image");
      return image;
    }
    if (dataType != 0) r.Fail("bitmap data of unknown type " + std::to_string(dataType));
    if (image.width <= 0 || image.height <= 0)
      r.Fail("bitmap of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    if (!KnownPixelFormat(image.pixelFormat)) r.Fail("bitmap of unknown pixel format " + Hex(image.pixelFormat));
    const uint64_t bits = (image.pixelFormat >> 8) & 0xFF;
    const uint64_t row = (uint64_t(image.width) * bits + 7) / 8;
    if (image.stride < 0 || uint64_t(image.stride) < row)
      r.Fail("bitmap stride " + std::to_string(image.stride) + " is shorter than its rows of " + std::to_string(row) +
             " bytes");
    if (image.pixelFormat & 0x00010000) {
      r.U32("palette flags");
      image.palette = ReadColors(r, r.Count("palette entry count", 4), "palette entries");
    }
    image.data = r.Take(uint64_t(image.stride) * uint64_t(image.height), 1, "bitmap pixels");
    return image;
  }
  if (type == 2) {
    image.kind = PlusImage::Kind::kMetafile;
    image.metafileType = r.U32("metafile type");
    const uint32_t size = r.U32("metafile size");
    image.data = r.Take(size, 1, "metafile data");
    if (image.metafileType < 3 || image.metafileType > 5) {
      image.unusable = "a Windows metafile (WMF), which is not drawn here";
    } else if (nesting >= kMaxPlusNesting) {
      image.unusable = "metafiles embedded more than " + std::to_string(kMaxPlusNesting) + " deep";
    } else {
      try {
        image.metafile = Metafile::Load(std::vector<uint8_t>(image.data.begin(), image.data.end()), false, nesting + 1);
      } catch (const FormatError& e) {
        image.unusable = std::string("the embedded metafile: ") + e.what();
      }
    }
    return image;
  }
  image.unusable = "an image of unknown type " + std::to_string(type);
  return image;
}

// ---- Records ----

PlusArgs ReadPlusArgs(const PlusRecord& record, const Record& comment) {
  PlusReader r(record.data, comment, record);
  PlusArgs a;
  const uint16_t f = record.flags;
  const bool compressed = (f & kPlusCompressed) != 0;
  auto object = [&](const char* what) { a.object = r.Index(f & 0xFF, what); };
  auto brush = [&] {
    a.color = (f & kPlusColor) != 0;
    a.brush = r.U32("brush");
    if (!a.color) r.Index(a.brush, "brush");
  };
  auto rects = [&](uint32_t n) {
    a.rects.reserve(n);
    for (uint32_t i = 0; i < n; ++i) a.rects.push_back(r.ReadRect(compressed));
  };
  auto points = [&](uint32_t n) { a.points = r.ReadPoints(n, f & (kPlusCompressed | kPlusRelative)); };
  auto count = [&](const char* what) { return r.Count(what, (f & kPlusRelative) ? 2 : compressed ? 4 : 8); };
  switch (record.type) {
    case EmfPlusClear: a.brush = r.U32("colour"); break;
    case EmfPlusFillRects:
      brush();
      rects(r.Count("rectangle count", compressed ? 8 : 16));
      break;
    case EmfPlusDrawRects:
      object("pen");
      rects(r.Count("rectangle count", compressed ? 8 : 16));
      break;
    case EmfPlusFillPolygon:
      brush();
      points(count("point count"));
      break;
    case EmfPlusDrawLines: case EmfPlusDrawBeziers:
      object("pen");
      points(count("point count"));
      break;
    case EmfPlusFillEllipse:
      brush();
      rects(1);
      break;
    case EmfPlusDrawEllipse:
      object("pen");
      rects(1);
      break;
    case EmfPlusFillPie:
      brush();
      a.a = r.F32("start angle");
      a.b = r.F32("sweep angle");
      rects(1);
      break;
    case EmfPlusDrawPie: case EmfPlusDrawArc:
      object("pen");
      a.a = r.F32("start angle");
      a.b = r.F32("sweep angle");
      rects(1);
      break;
    case EmfPlusFillRegion:
      object("region");
      brush();
      break;
    case EmfPlusFillPath:
      object("path");
      brush();
      break;
    case EmfPlusDrawPath:
      object("path");
      a.pen = r.Index(r.U32("pen"), "pen");
      break;
    case EmfPlusFillClosedCurve:
      brush();
      a.a = r.F32("tension");
      points(count("point count"));
      break;
    case EmfPlusDrawClosedCurve:
      object("pen");
      a.a = r.F32("tension");
      points(count("point count"));
      break;
    case EmfPlusDrawCurve:
      object("pen");
      a.a = r.F32("tension");
      a.offset = r.U32("curve offset");
      a.segments = r.U32("curve segments");
      points(count("point count"));
      break;
    case EmfPlusDrawImage:
    case EmfPlusDrawImagePoints: {
      object("image");
      // An index outside the table means no attributes.
      const uint32_t attributes = r.U32("image attributes");
      if (attributes < kPlusObjectSlots) a.extra = static_cast<uint8_t>(attributes);
      a.index = r.U32("source unit");
      a.rects.push_back(r.ReadRect(false, "source rectangle"));
      if (record.type == EmfPlusDrawImage) {
        rects(1);
      } else {
        const uint32_t n = count("point count");
        if (n != 3) r.Fail("a parallelogram of " + std::to_string(n) + " points, not 3");
        points(n);
      }
      break;
    }
    case EmfPlusDrawString: {
      object("font");
      brush();
      const uint32_t format = r.U32("string format");
      if (format < kPlusObjectSlots) a.extra = static_cast<uint8_t>(format);
      const uint32_t length = r.U32("string length");
      a.rects.push_back(r.ReadRect(false, "layout rectangle"));
      auto text = r.Take(length, 2, "string");
      a.text.resize(length);
      for (uint32_t i = 0; i < length; ++i) {
        uint16_t c;
        std::memcpy(&c, text.data() + size_t{i} * 2, 2);
        a.text[i] = static_cast<char16_t>(c);
      }
      break;
    }
    case EmfPlusDrawDriverString: {
      object("font");
      brush();
      a.index = r.U32("driver string options");
      const uint32_t matrix = r.U32("matrix present");
      const uint32_t n = r.Count("glyph count", 10);
      auto glyphs = r.Take(n, 2, "glyphs");
      a.glyphs.resize(n);
      if (n != 0) std::memcpy(a.glyphs.data(), glyphs.data(), size_t{n} * 2);
      a.points = r.ReadPoints(n, 0, "glyph positions");
      if (matrix != 0) a.glyphMatrix = r.ReadMatrix("glyph transform");
      break;
    }
    case EmfPlusSetRenderingOrigin:
      a.x = r.I32("rendering origin");
      a.y = r.I32("rendering origin");
      break;
    case EmfPlusSave: case EmfPlusRestore: case EmfPlusBeginContainerNoParams: case EmfPlusEndContainer:
      a.index = r.U32("stack index");
      break;
    case EmfPlusBeginContainer:
      a.rects.push_back(r.ReadRect(false, "destination rectangle"));
      a.rects.push_back(r.ReadRect(false, "source rectangle"));
      a.index = r.U32("stack index");
      break;
    case EmfPlusSetWorldTransform: case EmfPlusMultiplyWorldTransform: a.matrix = r.ReadMatrix(); break;
    case EmfPlusTranslateWorldTransform: case EmfPlusScaleWorldTransform: case EmfPlusOffsetClip:
      a.a = r.F32("x");
      a.b = r.F32("y");
      break;
    case EmfPlusRotateWorldTransform: a.a = r.F32("angle"); break;
    case EmfPlusSetPageTransform: a.a = r.F32("page scale"); break;
    case EmfPlusSetClipRect: a.rects.push_back(r.ReadRect(false, "clip rectangle")); break;
    case EmfPlusSetClipPath: object("path"); break;
    case EmfPlusSetClipRegion: object("region"); break;
    default: break;
  }
  return a;
}

// ---- The stream ----

namespace {

struct Pending {
  uint8_t id = 0;
  uint8_t type = 0;
  uint32_t total = 0;
  std::unique_ptr<std::vector<uint8_t>> bytes;
};

class StreamReader {
 public:
  StreamReader(const Metafile& metafile, int nesting, PlusStream& stream)
      : m_metafile(metafile), m_nesting(nesting), m_stream(stream) {}

  // Reads every EMF+ record; false when the file has no EMF+ stream.
  bool Read() {
    auto records = m_metafile.Records();
    bool first = true;
    for (uint32_t i = 0; i < records.size(); ++i) {
      const Record& rec = records[i];
      if (rec.type != EMR_GDICOMMENT || rec.bytes.size() < 16) continue;
      uint32_t cb, id;
      std::memcpy(&cb, rec.bytes.data() + 8, 4);
      std::memcpy(&id, rec.bytes.data() + 12, 4);
      if (cb < 4 || id != kEmfPlusComment) continue;
      const auto data = rec.bytes.subspan(16, cb - 4);
      if (first) {
        // The stream starts with a header; comments tagged "EMF+" that do
        // not are someone else's.
        uint16_t type, flags;
        if (data.size() < 12) return false;
        std::memcpy(&type, data.data(), 2);
        std::memcpy(&flags, data.data() + 2, 2);
        if (type != EmfPlusHeader) return false;
        m_stream.dual = (flags & kPlusDual) != 0;
        first = false;
      }
      if (ReadComment(i, rec, data)) break;
    }
    if (first) return false;
    if (m_pending) {
      PlusRecord& last = m_stream.records.back();
      PlusReader(last.data, records[last.comment], last)
          .Fail("continued object " + std::to_string(m_pending->id) + " ends before its " +
                std::to_string(m_pending->total) + " bytes");
    }
    return true;
  }

 private:
  // True at EmfPlusEndOfFile.
  bool ReadComment(uint32_t index, const Record& comment, std::span<const uint8_t> data) {
    size_t at = 0;
    uint32_t number = 0;
    // Bytes too few for a record header after the last record are padding.
    while (data.size() - at >= 12) {
      PlusRecord rec;
      rec.number = ++number;
      rec.comment = index;
      rec.offset = static_cast<uint32_t>(comment.offset + 16 + at);
      uint32_t size, dataSize;
      std::memcpy(&rec.type, data.data() + at, 2);
      std::memcpy(&rec.flags, data.data() + at + 2, 2);
      std::memcpy(&size, data.data() + at + 4, 4);
      std::memcpy(&dataSize, data.data() + at + 8, 4);
      PlusReader whole(data.subspan(at), comment, rec);
      if (size < 12) whole.Fail("size " + std::to_string(size) + " is below the 12 bytes of its header");
      if (size > data.size() - at)
        whole.Fail("size " + std::to_string(size) + " runs past the comment's " + std::to_string(data.size() - at) +
                   " bytes left");
      if (dataSize > size - 12)
        whole.Fail("data size " + std::to_string(dataSize) + " runs past the record's size " + std::to_string(size));
      rec.data = data.subspan(at + 12, dataSize);
      at += size;
      m_stream.records.push_back(rec);
      PlusRecord& stored = m_stream.records.back();
      if (m_pending && stored.type != EmfPlusObject) {
        PlusReader(stored.data, comment, stored)
            .Fail("comes before continued object " + std::to_string(m_pending->id) + " is complete");
      }
      switch (stored.type) {
        case EmfPlusHeader:
          if (m_stream.records.size() == 1) ReadHeader(comment, stored);
          break;
        case EmfPlusObject: ReadObjectRecord(comment, stored); break;
        case EmfPlusEndOfFile: return true;
        default: CheckPlusRecord(stored, comment); break;
      }
    }
    return false;
  }

  void ReadHeader(const Record& comment, const PlusRecord& rec) {
    PlusReader r(rec.data, comment, rec);
    r.U32("header version");
    m_stream.videoReference = (r.U32("header flags") & 1) != 0;
    const uint32_t dpiX = r.U32("logical dpi"), dpiY = r.U32("logical dpi");
    // A resolution no device has is not one to scale by.
    if (dpiX >= 1 && dpiX <= 100000) m_stream.dpiX = dpiX;
    if (dpiY >= 1 && dpiY <= 100000) m_stream.dpiY = dpiY;
  }

  void ReadObjectRecord(const Record& comment, PlusRecord& rec) {
    PlusReader r(rec.data, comment, rec);
    const uint8_t id = r.Index(rec.flags & 0xFF, "object");
    const uint8_t type = (rec.flags >> 8) & 0x7F;
    std::span<const uint8_t> piece = rec.data;
    const bool continued = (rec.flags & kPlusContinued) != 0;
    uint32_t total = 0;
    if (continued) {
      total = r.U32("total object size");
      piece = rec.data.subspan(4);
      if (total > m_metafile.Bytes().size())
        r.Fail("total object size " + std::to_string(total) + " is larger than the file");
    }
    if (m_pending && (m_pending->id != id || m_pending->type != type))
      r.Fail("object " + std::to_string(id) + " interrupts continued object " + std::to_string(m_pending->id));
    if (!continued && !m_pending) {
      Complete(comment, rec, type, piece);
      return;
    }
    if (!m_pending) {
      m_pending = std::make_unique<Pending>();
      m_pending->id = id;
      m_pending->type = type;
      m_pending->total = total;
      m_pending->bytes = std::make_unique<std::vector<uint8_t>>();
    } else if (continued && total != m_pending->total) {
      r.Fail("total object size " + std::to_string(total) + " differs from the " + std::to_string(m_pending->total) +
             " its first piece gave");
    }
    std::vector<uint8_t>& bytes = *m_pending->bytes;
    if (piece.size() > m_pending->total - bytes.size())
      r.Fail("continued object pieces add up to more than its " + std::to_string(m_pending->total) + " bytes");
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (continued && bytes.size() < m_pending->total) return;
    std::unique_ptr<Pending> done = std::move(m_pending);
    m_stream.pieces.push_back(std::move(done->bytes));
    Complete(comment, rec, type, *m_stream.pieces.back());
  }

  void Complete(const Record& comment, PlusRecord& rec, uint8_t type, std::span<const uint8_t> bytes) {
    PlusReader r(bytes, comment, rec);
    auto object = std::make_shared<PlusObject>(ReadObject(r, type, m_nesting));
    rec.object = static_cast<int32_t>(m_stream.objects.size());
    m_stream.objects.push_back(std::move(object));
  }

  const Metafile& m_metafile;
  int m_nesting;
  PlusStream& m_stream;
  std::unique_ptr<Pending> m_pending;
};

}  // namespace

std::shared_ptr<const PlusStream> ReadPlusStream(const Metafile& metafile, int nesting) {
  auto stream = std::make_shared<PlusStream>();
  try {
    if (!StreamReader(metafile, nesting, *stream).Read()) return nullptr;
  } catch (const FormatError& e) {
    if (!stream->dual) throw;
    auto broken = std::make_shared<PlusStream>();
    broken->dual = true;
    broken->error = e.what();
    return broken;
  }
  return stream;
}

}  // namespace emf
