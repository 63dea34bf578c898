// Bitmap records of the metafile player: the blits, StretchDIBits and
// SetDIBitsToDevice, and gradient fills (rendered to an image, since they
// have no other form among the output's operations).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/emf/Images.h"
#include "platform/emf/PlayerState.h"

namespace emf {
namespace {

uint8_t RopCode(uint32_t rop) { return static_cast<uint8_t>((rop >> 16) & 0xFF); }
bool UsesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

// A ternary code that ignores its source, as the binary operation R2_*.
uint32_t AsRop2(uint8_t code) {
  uint32_t bits = (code & 1) | (code & 2) | ((code >> 4) & 1) << 2 | ((code >> 5) & 1) << 3;
  return bits + 1;
}

Matrix FromXformChecked(const XFORM& x) {
  Matrix m{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
  if (!IsFinite(m) || Determinant(m) == 0) return Matrix{};
  return m;
}

// A source rectangle that reaches past the bitmap draws only what the
// bitmap has, as GDI clips a blit's source to its bitmap: the destination
// outside stays as it was. False when nothing is left.
bool WithinImage(RectD& s, const BitmapSize& size) {
  s = {std::max(s.left, 0.0), std::max(s.top, 0.0), std::min(s.right, static_cast<double>(size.width)),
       std::min(s.bottom, static_cast<double>(size.height))};
  return !s.Empty();
}

}  // namespace

ImagePtr Player::DecodeImage(const RecordBitmap& bitmap, bool) const {
  return DecodeBitmap(bitmap, 0, m_dc.palette ? &m_dc.palette->entries : nullptr);
}

void Player::LeaveOut(const RecordReader& r, const std::string& why) {
  ++m_imagesLeftOut;
  if (m_options.warning) m_options.warning(r.Where() + ": the bitmap is left out: " + why);
}

bool Player::DecodeForDraw(const RecordReader& r, const RecordBitmap& bitmap, int32_t rows, const BitmapSize& size,
                           ImageDraw& draw, DrawPart* used) {
  std::optional<DrawPart> need = PartForDraw(draw.source, draw.toDevice, m_bounds, size);
  if (!need) return false;  // nothing of it lands within the output
  if (uint64_t(size.width) * uint64_t(size.height) <= kDecodeWholeUpTo)
    need = DrawPart{ImagePart{0, 0, size.width, size.height, 1, 1}, draw.source};
  const ImagePart& part = need->part;
  const bool whole = part.Whole(size.width, size.height);
  std::string why;
  draw.image = DecodeBitmap(bitmap, rows, m_dc.palette ? &m_dc.palette->entries : nullptr, whole ? nullptr : &part, &why);
  if (!draw.image) {
    LeaveOut(r, why);
    return false;
  }
  if (!whole) {
    // The image's pixels are the part's blocks.
    draw.source = {(need->source.left - part.left) / part.blockX, (need->source.top - part.top) / part.blockY,
                   (need->source.right - part.left) / part.blockX, (need->source.bottom - part.top) / part.blockY};
    draw.toDevice = Matrix{static_cast<double>(part.blockX), 0, 0, static_cast<double>(part.blockY),
                           static_cast<double>(part.left), static_cast<double>(part.top)}
                        .Then(draw.toDevice);
  }
  *used = *need;
  return true;
}

ImagePtr Player::DecodeMask(const RecordBitmap& mask, const DrawPart& used, bool whole, Matrix* maskFromSource) const {
  if (whole) return DecodeImage(mask, false);
  const std::optional<BitmapSize> size = SizeOfBitmap(mask, 0);
  if (!size) return nullptr;
  // The mask's pixels lie on the source's, moved by whole pixels and a
  // fraction; its blocks start where the source's do, moved alike.
  const ImagePart& p = used.part;
  const double tx = maskFromSource->dx, ty = maskFromSource->dy;
  const auto start = [](int64_t at, int32_t block) { return at >= 0 ? at : at + (-at + block - 1) / block * block; };
  const int64_t left = start(p.left + std::llround(tx), p.blockX), top = start(p.top + std::llround(ty), p.blockY);
  const int64_t right = std::min<int64_t>(p.right + std::llround(tx), size->width);
  const int64_t bottom = std::min<int64_t>(p.bottom + std::llround(ty), size->height);
  if (left >= right || top >= bottom) return nullptr;
  const ImagePart part{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom), p.blockX, p.blockY};
  ImagePtr image = DecodeBitmap(mask, 0, nullptr, &part);
  if (image) *maskFromSource = {1, 0, 0, 1, (p.left + tx - static_cast<double>(left)) / p.blockX,
                                (p.top + ty - static_cast<double>(top)) / p.blockY};
  return image;
}

void Player::PlayBlt(const RecordReader& r) {
  uint32_t type = r.Source().type;
  ImageDraw draw;
  Matrix destination;  // image pixel coordinates to logical units
  double sx, sy, sw, sh;
  uint32_t rop;
  RecordBitmap bitmap;
  Matrix sourceXform;
  if (type == EMR_PLGBLT) {
    POINTL p0 = r.Point(24), p1 = r.Point(32), p2 = r.Point(40);
    sx = r.I32(48);
    sy = r.I32(52);
    sw = r.I32(56);
    sh = r.I32(60);
    sourceXform = FromXformChecked(r.Xform(64));
    bitmap = ReadRecordBitmap(r, 96, r.U32(92));
    rop = SRCCOPY;
    if (sw == 0 || sh == 0) return;
    // Source corner (sx, sy) lands on p0, (sx + sw, sy) on p1, (sx, sy + sh) on p2.
    destination = {(p1.x - p0.x) / sw, (p1.y - p0.y) / sw, (p2.x - p0.x) / sh, (p2.y - p0.y) / sh, 0, 0};
    destination.dx = p0.x - destination.m11 * sx - destination.m21 * sy;
    destination.dy = p0.y - destination.m12 * sx - destination.m22 * sy;
  } else {
    double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
    rop = r.U32(40);
    sx = r.I32(44);
    sy = r.I32(48);
    sourceXform = FromXformChecked(r.Xform(52));
    draw.bkColor = r.U32(76) & 0x00FFFFFF;
    bitmap = ReadRecordBitmap(r, 84, r.U32(80));
    sw = w;
    sh = h;
    if (type == EMR_STRETCHBLT || type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT) {
      sw = r.I32(100);
      sh = r.I32(104);
    }
    if (w == 0 || h == 0) return;
    if (!bitmap.Present()) {
      // No source: the brush alone, through the operation.
      uint8_t code = RopCode(rop);
      if (type != EMR_BITBLT && type != EMR_STRETCHBLT) return;
      if (UsesSource(code)) return;
      Path path;
      path.MoveTo(ToDevice(PointD{x, y}));
      path.LineTo(ToDevice(PointD{x + w, y}));
      path.LineTo(ToDevice(PointD{x + w, y + h}));
      path.LineTo(ToDevice(PointD{x, y + h}));
      path.Close();
      Brush brush = CurrentBrush();
      uint32_t rop2 = AsRop2(code);
      if (brush.kind == Brush::Kind::kNull) {
        // Without a brush only the operations that ignore it draw.
        if (((code >> 4) & 0x0F) != (code & 0x0F)) return;
        brush = Brush{};
      }
      SyncClip();
      m_output.FillPath(path, FillRule::kNonZero, brush, rop2);
      return;
    }
    if (sw == 0 || sh == 0) return;
    // The source rectangle, through the source context's transform, into
    // bitmap pixels.
    PointD a = Apply(sourceXform, {sx, sy}), b = Apply(sourceXform, {sx + sw, sy + sh});
    if (sourceXform.IsAxisAligned()) {
      sx = a.x;
      sy = a.y;
      sw = b.x - a.x;
      sh = b.y - a.y;
    }
    if (sw == 0 || sh == 0) return;
    destination = {w / sw, 0, 0, h / sh, x - sx * w / sw, y - sy * h / sh};
  }
  if (!bitmap.Present()) return;
  std::string why;
  const std::optional<BitmapSize> size = SizeOfBitmap(bitmap, 0, &why);
  if (!size) {
    LeaveOut(r, why);
    return;
  }
  draw.source = {std::min(sx, sx + sw), std::min(sy, sy + sh), std::max(sx, sx + sw), std::max(sy, sy + sh)};
  // Pixel edges sit half a device pixel before the point a coordinate names.
  draw.toDevice = destination.Then(LogicalToDevice()).Then(Matrix{1, 0, 0, 1, -0.5, -0.5});
  if (!IsFinite(draw.toDevice)) return;
  const RectD wholeSource = draw.source;
  if (!WithinImage(draw.source, *size)) return;
  DrawPart used;
  if (!DecodeForDraw(r, bitmap, 0, *size, draw, &used)) return;
  const bool whole = used.part.Whole(size->width, size->height);
  draw.smooth = m_dc.stretchMode == HALFTONE;
  draw.pattern = CurrentBrush();
  draw.textColor = m_dc.textColor;
  if (type == EMR_ALPHABLEND) {
    draw.rop = SRCCOPY;
    draw.alphaBlend = true;
    draw.constantAlpha = static_cast<uint8_t>((rop >> 16) & 0xFF);
    draw.perPixelAlpha = ((rop >> 24) & AC_SRC_ALPHA) != 0 && draw.image->hasAlpha;
  } else if (type == EMR_TRANSPARENTBLT) {
    draw.rop = SRCCOPY;
    draw.transparent = rop & 0x00FFFFFF;
  } else if (type == EMR_MASKBLT) {
    draw.rop = rop & 0x00FF0000;
    draw.backgroundRop = ((rop >> 24) & 0xFF) << 16;
    RecordBitmap mask = ReadRecordBitmap(r, 112, r.U32(108));
    double mx = r.I32(100), my = r.I32(104);
    draw.maskFromSource = {1, 0, 0, 1, mx - wholeSource.left, my - wholeSource.top};
    draw.mask = DecodeMask(mask, used, whole, &draw.maskFromSource);
  } else if (type == EMR_PLGBLT) {
    RecordBitmap mask = ReadRecordBitmap(r, 124, r.U32(120));
    double mx = r.I32(112), my = r.I32(116);
    draw.maskFromSource = {1, 0, 0, 1, mx - wholeSource.left, my - wholeSource.top};
    draw.mask = DecodeMask(mask, used, whole, &draw.maskFromSource);
    if (draw.mask) {
      draw.rop = SRCCOPY;
      draw.backgroundRop = 0x00AA0000;  // masked-out pixels keep the destination
    }
  } else {
    draw.rop = rop;
  }
  SyncClip();
  m_output.DrawImage(draw);
}

void Player::PlayDibits(const RecordReader& r) {
  uint32_t type = r.Source().type;
  double x = r.I32(24), y = r.I32(28);
  double sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
  uint32_t usage = r.U32(64);
  RecordBitmap bitmap = ReadRecordBitmap(r, 48, usage, type == EMR_SETDIBITSTODEVICE ? std::max<uint32_t>(1, r.U32(72)) : 0);
  double w = sw, h = sh;
  uint32_t rop = SRCCOPY;
  int32_t rows = 0;
  double startScan = 0;
  if (type == EMR_STRETCHDIBITS) {
    rop = r.U32(68);
    w = r.I32(72);
    h = r.I32(76);
  } else {
    startScan = r.U32(68);
    rows = static_cast<int32_t>(std::min<uint32_t>(r.U32(72), INT32_MAX));
    if (rows == 0) return;
  }
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return;
  if (!bitmap.Present()) {
    uint8_t code = RopCode(rop);
    if (UsesSource(code)) return;
    Path path;
    path.MoveTo(ToDevice(PointD{x, y}));
    path.LineTo(ToDevice(PointD{x + w, y}));
    path.LineTo(ToDevice(PointD{x + w, y + h}));
    path.LineTo(ToDevice(PointD{x, y + h}));
    path.Close();
    Brush brush = CurrentBrush();
    if (brush.kind == Brush::Kind::kNull) brush = Brush{};
    SyncClip();
    m_output.FillPath(path, FillRule::kNonZero, brush, AsRop2(code));
    return;
  }
  ImageDraw draw;
  std::string why;
  const std::optional<BitmapSize> size = SizeOfBitmap(bitmap, rows, &why);
  if (!size) {
    LeaveOut(r, why);
    return;
  }
  // Source y counts from the bottom row of a bottom-up bitmap.
  bool bottomUp = true;
  if (bitmap.info.size() >= 12) {
    uint32_t headerSize;
    std::memcpy(&headerSize, bitmap.info.data(), 4);
    if (headerSize >= 40) {
      int32_t height;
      std::memcpy(&height, bitmap.info.data() + 8, 4);
      uint32_t compression;
      std::memcpy(&compression, bitmap.info.data() + 16, 4);
      bottomUp = height > 0 && compression != BI_PNG && compression != BI_JPEG;
    }
  }
  double top = bottomUp ? size->height - (sy - startScan) - sh : sy - startScan;
  draw.source = {std::min(sx, sx + sw), std::min(top, top + sh), std::max(sx, sx + sw), std::max(top, top + sh)};
  Matrix destination{w / sw, 0, 0, h / sh, x - sx * w / sw, y - top * h / sh};
  draw.toDevice = destination.Then(LogicalToDevice()).Then(Matrix{1, 0, 0, 1, -0.5, -0.5});
  if (!IsFinite(draw.toDevice) || !WithinImage(draw.source, *size)) return;
  DrawPart used;
  if (!DecodeForDraw(r, bitmap, rows, *size, draw, &used)) return;
  draw.rop = rop;
  draw.smooth = m_dc.stretchMode == HALFTONE;
  draw.pattern = CurrentBrush();
  draw.textColor = m_dc.textColor;
  draw.bkColor = m_dc.bkColor;
  if (draw.image->hasAlpha && !draw.image->premultiplied && RopCode(rop) == 0xCC) {
    // An embedded PNG with transparency lays over what is there.
    draw.alphaBlend = true;
    draw.perPixelAlpha = true;
  }
  SyncClip();
  m_output.DrawImage(draw);
}

void Player::PlayGradient(const RecordReader& r) {
  uint32_t vertices = r.U32(24), shapes = r.U32(28), mode = r.U32(32);
  if (mode > GRADIENT_FILL_TRIANGLE) return;
  auto verts = r.Bytes(36, vertices, 16, "vertices");
  size_t shapeSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
  auto indices = r.Bytes(36 + uint64_t{vertices} * 16, shapes, shapeSize, "gradient shapes");
  if (vertices == 0 || shapes == 0) return;
  struct Vertex {
    PointD p;
    double r, g, b;  // 0 to 0xFFFF, as the record has them
  };
  std::vector<Vertex> v(vertices);
  RectD box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < vertices; ++i) {
    int32_t xy[2];
    uint16_t c[4];
    std::memcpy(xy, verts.data() + i * 16, 8);
    std::memcpy(c, verts.data() + i * 16 + 8, 8);
    v[i] = {ToDevice(PointD{static_cast<double>(xy[0]), static_cast<double>(xy[1])}), static_cast<double>(c[0]),
            static_cast<double>(c[1]), static_cast<double>(c[2])};
  }
  auto index = [&](size_t shape, size_t k) {
    uint32_t value;
    std::memcpy(&value, indices.data() + shape * shapeSize + k * 4, 4);
    return value;
  };
  // The device area the shapes cover, within the output.
  Matrix t = LogicalToDevice();
  for (size_t s = 0; s < shapes; ++s) {
    for (size_t k = 0; k < shapeSize / 4; ++k) {
      uint32_t i = index(s, k);
      if (i >= vertices) continue;
      box.left = std::min(box.left, v[i].p.x);
      box.top = std::min(box.top, v[i].p.y);
      box.right = std::max(box.right, v[i].p.x);
      box.bottom = std::max(box.bottom, v[i].p.y);
    }
  }
  auto logical = [&](uint32_t i) {
    int32_t xy[2];
    std::memcpy(xy, verts.data() + size_t{i} * 16, 8);
    return PointD{static_cast<double>(xy[0]), static_cast<double>(xy[1])};
  };
  // Every shape as triangles: a rectangle is two, its colour running along
  // one side.
  struct Triangle {
    PointD corner[3];
    const Vertex* color[3];
  };
  std::vector<Triangle> triangles;
  for (size_t s = 0; s < shapes; ++s) {
    if (mode == GRADIENT_FILL_TRIANGLE) {
      uint32_t a = index(s, 0), b = index(s, 1), c = index(s, 2);
      if (a >= vertices || b >= vertices || c >= vertices) continue;
      triangles.push_back({{v[a].p, v[b].p, v[c].p}, {&v[a], &v[b], &v[c]}});
    } else {
      uint32_t a = index(s, 0), b = index(s, 1);
      if (a >= vertices || b >= vertices) continue;
      PointD pa = logical(a), pb = logical(b);
      PointD tl = Apply(t, pa), tr = Apply(t, {pb.x, pa.y}), br = Apply(t, pb), bl = Apply(t, {pa.x, pb.y});
      // The first vertex's colour along the left side (the top, vertically),
      // the second's along the right (the bottom).
      const bool vertical = mode == GRADIENT_FILL_RECT_V;
      const Vertex* topRight = vertical ? &v[a] : &v[b];
      const Vertex* bottomLeft = vertical ? &v[b] : &v[a];
      triangles.push_back({{tl, tr, br}, {&v[a], topRight, &v[b]}});
      triangles.push_back({{tl, br, bl}, {&v[a], &v[b], bottomLeft}});
      for (PointD q : {tl, tr, br, bl}) {
        box.left = std::min(box.left, q.x);
        box.top = std::min(box.top, q.y);
        box.right = std::max(box.right, q.x);
        box.bottom = std::max(box.bottom, q.y);
      }
    }
  }
  if (triangles.empty() || !std::isfinite(box.left) || !std::isfinite(box.right)) return;
  // Pixels whose centres the area covers, within the output.
  double left = std::max<double>(std::floor(box.left), m_bounds.left);
  double top = std::max<double>(std::floor(box.top), m_bounds.top);
  double right = std::min<double>(std::ceil(box.right) + 1, m_bounds.right);
  double bottom = std::min<double>(std::ceil(box.bottom) + 1, m_bounds.bottom);
  if (!(right > left && bottom > top)) return;
  double scale = 1;
  double area = (right - left) * (bottom - top);
  if (area > static_cast<double>(kMaxImagePixels) / 4) scale = std::sqrt(static_cast<double>(kMaxImagePixels) / 4 / area);
  int iw = std::max(1, static_cast<int>(std::ceil((right - left) * scale)));
  int ih = std::max(1, static_cast<int>(std::ceil((bottom - top) * scale)));
  // The pixels whose centres a triangle covers take the colour that runs
  // linearly between its corners. Computed here rather than with cairo's
  // mesh patterns: those divide a patch down to pixels over all of its area,
  // in the picture or not, and one corner a few million pixels away took
  // minutes. Pixel (px, py) has its centre at surface point (px + 0.5,
  // py + 0.5), where its colour is taken; whether it is inside is asked a
  // little right of and below it, so that a centre on an edge belongs to the
  // shape on its right or below, as in the fills.
  auto image = std::make_shared<Image>();
  image->width = iw;
  image->height = ih;
  image->hasAlpha = true;
  image->premultiplied = true;
  image->pixels.assign(static_cast<size_t>(iw) * static_cast<size_t>(ih), 0);
  auto toSurface = [&](PointD u) { return PointD{scale * (u.x - left + 0.5), scale * (u.y - top + 0.5)}; };
  auto cross = [](PointD o, PointD a, PointD b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  auto channel = [](double value) { return static_cast<uint32_t>(std::clamp(std::floor(value / 256), 0.0, 255.0)); };
  auto clampTo = [](double value, int32_t limit) {
    return static_cast<int32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  const PointD bias{1.0 / 256, 1.0 / 300};
  for (const Triangle& tri : triangles) {
    const PointD a = toSurface(tri.corner[0]), b = toSurface(tri.corner[1]), c = toSurface(tri.corner[2]);
    const double twice = cross(a, b, c);  // twice the signed area
    if (!(std::fabs(twice) > 0) || !std::isfinite(twice)) continue;
    // Each corner's weight is affine in the point, so the bias shifts it by
    // the same amount at every pixel: the weight's slope times the bias.
    auto shift = [&](PointD p, PointD q) { return ((p.y - q.y) * bias.x + (q.x - p.x) * bias.y) / twice; };
    const double shiftA = shift(b, c), shiftB = shift(c, a), shiftC = shift(a, b);
    const Vertex &ca = *tri.color[0], &cb = *tri.color[1], &cc = *tri.color[2];
    const int32_t x0 = clampTo(std::floor(std::min({a.x, b.x, c.x})) - 1, iw), x1 = clampTo(std::ceil(std::max({a.x, b.x, c.x})) + 1, iw);
    const int32_t y0 = clampTo(std::floor(std::min({a.y, b.y, c.y})) - 1, ih), y1 = clampTo(std::ceil(std::max({a.y, b.y, c.y})) + 1, ih);
    for (int32_t py = y0; py < y1; ++py) {
      uint32_t* line = image->pixels.data() + static_cast<size_t>(py) * static_cast<size_t>(iw);
      for (int32_t px = x0; px < x1; ++px) {
        const PointD centre{px + 0.5, py + 0.5};
        const double wa = cross(centre, b, c) / twice, wb = cross(centre, c, a) / twice, wc = cross(centre, a, b) / twice;
        if (wa + shiftA < 0 || wb + shiftB < 0 || wc + shiftC < 0) continue;
        line[px] = 0xFF000000u | channel(wa * ca.r + wb * cb.r + wc * cc.r) << 16 |
                   channel(wa * ca.g + wb * cb.g + wc * cc.g) << 8 | channel(wa * ca.b + wb * cb.b + wc * cc.b);
      }
    }
  }
  ImageDraw draw;
  draw.image = image;
  draw.source = {0, 0, static_cast<double>(iw), static_cast<double>(ih)};
  draw.toDevice = {1 / scale, 0, 0, 1 / scale, left - 0.5, top - 0.5};
  draw.alphaBlend = true;
  draw.perPixelAlpha = true;
  draw.smooth = true;
  SyncClip();
  m_output.DrawImage(draw);
}

}  // namespace emf
