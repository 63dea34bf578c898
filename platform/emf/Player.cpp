// The metafile player.
//
// Records flow in one by one; each changes the device-context state or
// draws. Coordinates go logical --world--> page --window/viewport-->
// reference device --PlayOptions::toDevice--> output device; paths, clips
// and regions are kept in output device space, as GDI keeps them in device
// space. Drawing leaves the player only as Output calls: fill a path, stroke
// a path, draw an image, draw a text run, set the clip. Consecutive MoveTo
// and LineTo records are gathered into one stroked path, so that connected
// lines reach the output as polylines.
//
// The player never trusts a record beyond what the reader checked: every
// field is read through RecordReader, object indices are checked against
// the table, and transforms that are singular or not finite are refused.
#include "platform/emf/Player.h"

#include <algorithm>
#include <cmath>

#include "platform/emf/EmfPlusPlayer.h"
#include "platform/emf/PlayerState.h"

namespace emf {
namespace {

std::shared_ptr<const PenObject> StockPen(COLORREF color, uint32_t style) {
  auto p = std::make_shared<PenObject>();
  p->color = color;
  p->style = style;
  return p;
}

std::shared_ptr<const BrushObject> StockBrush(COLORREF color, uint32_t style) {
  auto b = std::make_shared<BrushObject>();
  b->color = color;
  b->style = style;
  return b;
}

std::shared_ptr<const FontObject> StockFont(const char16_t* face, int32_t height, int32_t weight, uint8_t pitch) {
  auto f = std::make_shared<FontObject>();
  f->logFont.face = face;
  f->logFont.height = height;
  f->logFont.weight = weight;
  f->logFont.pitchAndFamily = pitch;
  return f;
}

const std::shared_ptr<const FontObject>& SystemFont() {
  static const auto font = StockFont(u"System", 16, 700, 0x20);
  return font;
}

Matrix FromXform(const XFORM& x) {
  return {static_cast<double>(x.eM11), static_cast<double>(x.eM12), static_cast<double>(x.eM21),
          static_cast<double>(x.eM22), static_cast<double>(x.eDx),  static_cast<double>(x.eDy)};
}

// One axis of a box filter: for each of `to` pixels, the source pixels of
// `from` it covers and how much of each (the weights of a pixel add up to 1).
std::vector<std::vector<std::pair<int32_t, double>>> BoxWeights(int32_t from, int32_t to) {
  std::vector<std::vector<std::pair<int32_t, double>>> weights(static_cast<size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int32_t i = 0; i < to; ++i) {
    const double a = i * step, b = (i + 1) * step;
    for (auto k = static_cast<int32_t>(std::floor(a)); k < b && k < from; ++k) {
      const double cover = std::min<double>(b, k + 1) - std::max<double>(a, k);
      if (cover > 0) weights[static_cast<size_t>(i)].emplace_back(k, cover / step);
    }
  }
  return weights;
}

// The tile averaged down to width x height pixels, each the mean of the
// tile's pixels under it.
ImagePtr AveragedTile(const Image& tile, int32_t width, int32_t height) {
  const auto wx = BoxWeights(tile.width, width), wy = BoxWeights(tile.height, height);
  auto out = std::make_shared<Image>();
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (const auto& [sy, fy] : wy[static_cast<size_t>(y)]) {
        for (const auto& [sx, fx] : wx[static_cast<size_t>(x)]) {
          const uint32_t p = tile.pixels[static_cast<size_t>(sy) * static_cast<size_t>(tile.width) + static_cast<size_t>(sx)];
          for (int c = 0; c < 3; ++c) sum[c] += fx * fy * ((p >> (16 - 8 * c)) & 0xFF);
        }
      }
      uint32_t argb = 0xFF000000u;
      for (int c = 0; c < 3; ++c) argb |= static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L)) << (16 - 8 * c);
      out->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = argb;
    }
  }
  return out;
}

}  // namespace

GdiObject Stock(uint32_t index) {
  switch (index) {
    case kWhiteBrush: case kDcBrush: return StockBrush(0xFFFFFF, BS_SOLID);
    case kLtGrayBrush: return StockBrush(0xC0C0C0, BS_SOLID);
    case kGrayBrush: return StockBrush(0x808080, BS_SOLID);
    case kDkGrayBrush: return StockBrush(0x404040, BS_SOLID);
    case kBlackBrush: return StockBrush(0, BS_SOLID);
    case kNullBrush: return StockBrush(0, BS_NULL);
    case kWhitePen: return StockPen(0xFFFFFF, PS_SOLID);
    case kBlackPen: case kDcPen: return StockPen(0, PS_SOLID);
    case kNullPen: return StockPen(0, PS_NULL);
    case kOemFixedFont: case kAnsiFixedFont: case kSystemFixedFont:
      return StockFont(u"Courier New", 13, 400, 0x31);
    case kAnsiVarFont: case kDefaultGuiFont: return StockFont(u"MS Sans Serif", -11, 400, 0x22);
    case kSystemFont: case kDeviceDefaultFont: return SystemFont();
    default: return std::monostate{};
  }
}

namespace {

// Millimetres of the reference device, from the micrometres of the header's
// extension where they agree with its millimetres (some writers leave other
// data there).
double Millimetres(int32_t millimeters, int32_t micrometers) {
  double um = micrometers / 1000.0;
  if (micrometers > 0 && std::fabs(um - millimeters) <= std::max(1.0, 0.01 * millimeters)) return um;
  return millimeters;
}

}  // namespace

void PixelsPerMillimetre(const Header& h, double* x, double* y) {
  double mmX = Millimetres(h.millimeters.cx, h.micrometers.cx);
  double mmY = Millimetres(h.millimeters.cy, h.micrometers.cy);
  *x = (mmX > 0 && h.device.cx > 0) ? h.device.cx / mmX : 96 / 25.4;
  *y = (mmY > 0 && h.device.cy > 0) ? h.device.cy / mmY : 96 / 25.4;
}

RectD FrameInDevicePixels(const Header& h) {
  double ppmX, ppmY;
  PixelsPerMillimetre(h, &ppmX, &ppmY);
  RectD frame{h.frame.left * ppmX / 100.0, h.frame.top * ppmY / 100.0, h.frame.right * ppmX / 100.0,
              h.frame.bottom * ppmY / 100.0};
  RectD bounds{static_cast<double>(h.bounds.left), static_cast<double>(h.bounds.top),
               static_cast<double>(h.bounds.right) + 1, static_cast<double>(h.bounds.bottom) + 1};
  if (frame.Empty()) return bounds;
  // A frame that misses most of what the bounds say was drawn is wrong (some
  // writers put its origin at 0 whatever the drawing's position): the
  // bounds then place the picture.
  if (!bounds.Empty()) {
    double iw = std::min(frame.right, bounds.right) - std::max(frame.left, bounds.left);
    double ih = std::min(frame.bottom, bounds.bottom) - std::max(frame.top, bounds.top);
    double inside = (iw > 0 && ih > 0) ? iw * ih : 0;
    double area = (bounds.right - bounds.left) * (bounds.bottom - bounds.top);
    if (inside < 0.5 * area) return bounds;
  }
  return frame;
}

Matrix FrameToRect(const Header& header, const RectD& d) {
  RectD f = FrameInDevicePixels(header);
  double fw = f.right - f.left, fh = f.bottom - f.top;
  double sx = fw > 0 ? (d.right - d.left) / fw : 1;
  double sy = fh > 0 ? (d.bottom - d.top) / fh : 1;
  return {sx, 0, 0, sy, d.left - f.left * sx, d.top - f.top * sy};
}

PlayResult Play(const Metafile& metafile, Output& output, const PlayOptions& options) {
  const PlusStream* plus = metafile.Plus();
  if (options.emfPlus && plus && plus->error.empty()) {
    // Embedded metafiles may play (in all) this many records more than the
    // drawing has of its own.
    PlusBudget budget;
    budget.records = std::max<uint64_t>(uint64_t{1} << 20, 16 * (metafile.Records().size() + plus->records.size()));
    return PlayPlus(metafile, output, options, budget);
  }
  Player player(metafile, output, options);
  return player.Run();
}

Player::Player(const Metafile& metafile, Output& output, const PlayOptions& options)
    : m_metafile(metafile), m_output(output, options.maxOperations), m_options(options) {
  m_bounds = output.DeviceBounds();
  const Header& h = metafile.FileHeader();
  PixelsPerMillimetre(h, &m_pixelsPerMmX, &m_pixelsPerMmY);
  if (!Usable(m_options.toDevice)) m_options.toDevice = Matrix{};
  m_refScale = MeanScale(m_options.toDevice);
  m_objects.resize(std::max<size_t>(h.handles, 1));
  m_dc.pen = std::get<std::shared_ptr<const PenObject>>(Stock(kBlackPen));
  m_dc.brush = std::get<std::shared_ptr<const BrushObject>>(Stock(kWhiteBrush));
  m_dc.font = SystemFont();
  if (m_options.stretchMode != 0) m_dc.stretchMode = m_options.stretchMode;
  if (m_options.clip) m_initialClip.CombineRegion(Region::FromRects(*m_options.clip), RGN_COPY, m_bounds);
}

PlayResult Player::Run() {
  PlayResult result;
  // The record being played, for the result: a copy, as the records are
  // made as they are reached.
  std::optional<Record> current;
  try {
    for (const Record& record : m_metafile.Records()) {
      if (m_output.Exhausted()) break;
      if (record.type == EMR_HEADER) continue;
      if (record.type == EMR_EOF) break;
      current = record;
      PlayRecord(record);
    }
    if (m_metafile.Changed()) {
      result.ok = false;
      result.error = "the file changed while it was played: another program cut it shorter";
    }
  } catch (const FormatError& e) {
    result.ok = false;
    result.error = e.what();
    if (current) {
      result.record = current->number;
      result.offset = current->offset;
    }
  }
  // Lines and polylines gathered before a damaged record were drawn before it.
  FlushLines();
  FlushStrokes();
  result.imagesLeftOut = m_imagesLeftOut;
  return result;
}

// ---- Transforms ----

Matrix Player::PageTransform() const {
  double sx = 1, sy = 1;
  switch (m_dc.mapMode) {
    case MM_LOMETRIC: sx = m_pixelsPerMmX * 0.1; sy = -m_pixelsPerMmY * 0.1; break;
    case MM_HIMETRIC: sx = m_pixelsPerMmX * 0.01; sy = -m_pixelsPerMmY * 0.01; break;
    case MM_LOENGLISH: sx = m_pixelsPerMmX * 0.254; sy = -m_pixelsPerMmY * 0.254; break;
    case MM_HIENGLISH: sx = m_pixelsPerMmX * 0.0254; sy = -m_pixelsPerMmY * 0.0254; break;
    case MM_TWIPS: sx = m_pixelsPerMmX * 25.4 / 1440; sy = -m_pixelsPerMmY * 25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
      const SIZEL& w = m_dc.windowExt;
      const SIZEL& v = m_dc.viewportExt;
      sx = w.cx != 0 ? static_cast<double>(v.cx) / w.cx : 1;
      sy = w.cy != 0 ? static_cast<double>(v.cy) / w.cy : 1;
      if (m_dc.mapMode == MM_ISOTROPIC) {
        // Equal units on both axes: the smaller scale wins, signs stay.
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    }
    default: break;
  }
  return {sx, 0, 0, sy, m_dc.viewportOrg.x - m_dc.windowOrg.x * sx, m_dc.viewportOrg.y - m_dc.windowOrg.y * sy};
}

const Matrix& Player::MakeLogicalToDevice() {
  m_logicalToDevice = m_dc.world.Then(PageTransform()).Then(m_options.toDevice);
  if (!IsFinite(m_logicalToDevice)) m_logicalToDevice = m_options.toDevice;
  m_transformValid = true;
  return m_logicalToDevice;
}

void Player::SetMapMode(int32_t mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  m_dc.mapMode = mode;
  TransformChanged();
}

// ---- Objects ----

void Player::Store(uint32_t index, GdiObject object) {
  // Index 0 stands for the metafile itself.
  if (index == 0 || index >= m_objects.size()) return;
  m_objects[index] = std::move(object);
}

// ---- Clip ----

void Player::SyncClip() {
  if (m_clipVersion == m_sentClipVersion) return;
  ClipState effective = m_dc.clip;
  effective.IntersectWith(m_dc.meta);
  effective.IntersectWith(m_initialClip);
  m_output.SetClip(effective.ToClip());
  m_sentClipVersion = m_clipVersion;
}

Region Player::DeviceRegion(Array<RECTL> rects) {
  const Matrix& t = m_options.toDevice;
  if (t.IsAxisAligned()) {
    std::vector<RECT> out;
    out.reserve(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      RECTL r = rects[i];
      // Region rectangles cover pixels l..r-1: their area is [l - 1/2, r - 1/2].
      PointD a = Apply(t, {r.left - 0.5, r.top - 0.5});
      PointD b = Apply(t, {r.right - 0.5, r.bottom - 0.5});
      auto edge = [](double v) {
        double e = std::floor(v + 0.5 + 1e-9);
        return static_cast<LONG>(std::clamp(e, -1e9, 1e9));
      };
      out.push_back({edge(std::min(a.x, b.x)), edge(std::min(a.y, b.y)), edge(std::max(a.x, b.x)),
                     edge(std::max(a.y, b.y))});
    }
    return Region::FromRects(out);
  }
  Path path;
  for (size_t i = 0; i < rects.size(); ++i) {
    RECTL r = rects[i];
    path.MoveTo(Apply(t, {r.left - 0.5, r.top - 0.5}));
    path.LineTo(Apply(t, {r.right - 0.5, r.top - 0.5}));
    path.LineTo(Apply(t, {r.right - 0.5, r.bottom - 0.5}));
    path.LineTo(Apply(t, {r.left - 0.5, r.bottom - 0.5}));
    path.Close();
  }
  return Region::FromPath(path, FillRule::kNonZero, m_bounds);
}

Region Player::LogicalRectRegion(RECTL rect, bool* exact, Path* path) {
  const Matrix& t = LogicalToDevice();
  PointD a = Apply(t, {static_cast<double>(rect.left), static_cast<double>(rect.top)});
  PointD b = Apply(t, {static_cast<double>(rect.right), static_cast<double>(rect.bottom)});
  path->Clear();
  path->MoveTo(a);
  path->LineTo(Apply(t, {static_cast<double>(rect.right), static_cast<double>(rect.top)}));
  path->LineTo(b);
  path->LineTo(Apply(t, {static_cast<double>(rect.left), static_cast<double>(rect.bottom)}));
  path->Close();
  *exact = t.IsAxisAligned();
  if (!*exact) return Region();
  // Pixels whose centres lie in [left, right) x [top, bottom) after mapping.
  auto edge = [](double v) { return static_cast<LONG>(std::clamp(std::ceil(v - 1e-9), -1e9, 1e9)); };
  RECT r{edge(std::min(a.x, b.x)), edge(std::min(a.y, b.y)), edge(std::max(a.x, b.x)), edge(std::max(a.y, b.y))};
  return Region(r);
}

void Player::PlayClipRecord(const RecordReader& r) {
  switch (r.Source().type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      uint32_t mode = r.Source().type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF;
      bool exact = false;
      Path path;
      Region region = LogicalRectRegion(r.Rect(8), &exact, &path);
      if (exact) m_dc.clip.CombineRegion(region, mode, m_bounds);
      else m_dc.clip.CombinePath(path, FillRule::kNonZero, mode, m_bounds);
      break;
    }
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t cb = r.U32(8);
      uint32_t mode = r.U32(12);
      if (cb == 0) {
        // No region: only a copy means something (back to no clip).
        if (mode == RGN_COPY) m_dc.clip.Reset();
        break;
      }
      m_dc.clip.CombineRegion(DeviceRegion(ReadRegion(r, 16, cb)), mode, m_bounds);
      break;
    }
    case EMR_OFFSETCLIPRGN: {
      POINTL p = r.Point(8);
      PointD d = Apply(Linear(LogicalToDevice()), {static_cast<double>(p.x), static_cast<double>(p.y)});
      auto round = [](double v) { return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9)); };
      m_dc.clip.Offset(round(d.x), round(d.y));
      break;
    }
    case EMR_SETMETARGN:
      m_dc.meta.IntersectWith(m_dc.clip);
      m_dc.clip.Reset();
      break;
    default: return;
  }
  ClipChanged();
}

// ---- Records ----

void Player::PlayRecord(const Record& record) {
  RecordReader r(record);
  uint32_t type = record.type;
  if (type != EMR_MOVETOEX && type != EMR_LINETO && !m_lines.Empty()) FlushLines();
  if (type != EMR_POLYLINE && type != EMR_POLYLINE16 && !m_strokes.Empty()) FlushStrokes();
  switch (type) {
    // Lines and shapes.
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      PlayPoly(r);
      break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      PlayPolyPoly(r);
      break;
    case EMR_POLYDRAW: case EMR_POLYDRAW16: PlayPolyDraw(r); break;
    case EMR_MOVETOEX: {
      POINTL p = r.Point(8);
      m_dc.position = {static_cast<double>(p.x), static_cast<double>(p.y)};
      if (m_inPath) m_pathNeedsMove = true;
      break;
    }
    case EMR_LINETO: {
      POINTL p = r.Point(8);
      PointD from = ToDevice(m_dc.position);
      m_dc.position = {static_cast<double>(p.x), static_cast<double>(p.y)};
      PointD to = ToDevice(m_dc.position);
      if (m_inPath) {
        if (m_pathNeedsMove) m_path.MoveTo(from);
        m_pathNeedsMove = false;
        m_path.LineTo(to);
      } else {
        PointD last;
        if (!m_lines.CurrentPoint(&last) || !(last == from)) m_lines.MoveTo(from);
        m_lines.LineTo(to);
      }
      break;
    }
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: PlayShape(r); break;
    case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: PlayArcs(r); break;
    case EMR_ANGLEARC: PlayAngleArc(r); break;
    case EMR_SETPIXELV: PlaySetPixel(r); break;

    // Paths.
    case EMR_BEGINPATH: case EMR_ENDPATH: case EMR_CLOSEFIGURE: case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH: case EMR_FLATTENPATH: case EMR_WIDENPATH:
    case EMR_ABORTPATH:
      PlayPathRecord(type);
      break;
    case EMR_SELECTCLIPPATH: {
      uint32_t mode = r.U32(8);
      if (!m_inPath && !m_path.Empty()) {
        m_dc.clip.CombinePath(m_path, CurrentFillRule(), mode, m_bounds);
        ClipChanged();
      }
      m_path.Clear();
      break;
    }

    // Clipping.
    case EMR_INTERSECTCLIPRECT: case EMR_EXCLUDECLIPRECT: case EMR_EXTSELECTCLIPRGN:
    case EMR_OFFSETCLIPRGN: case EMR_SETMETARGN:
      PlayClipRecord(r);
      break;
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: PlayRegionPaint(r); break;

    // Mapping and transforms.
    case EMR_SETMAPMODE: SetMapMode(r.I32(8)); break;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX: {
      SIZEL s = r.Size(8);
      if (m_dc.mapMode != MM_ISOTROPIC && m_dc.mapMode != MM_ANISOTROPIC) break;
      if (s.cx == 0 || s.cy == 0) break;
      (type == EMR_SETWINDOWEXTEX ? m_dc.windowExt : m_dc.viewportExt) = s;
      TransformChanged();
      break;
    }
    case EMR_SETWINDOWORGEX: m_dc.windowOrg = r.Point(8); TransformChanged(); break;
    case EMR_SETVIEWPORTORGEX: m_dc.viewportOrg = r.Point(8); TransformChanged(); break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      if (m_dc.mapMode != MM_ISOTROPIC && m_dc.mapMode != MM_ANISOTROPIC) break;
      int64_t xNum = r.I32(8), xDen = r.I32(12), yNum = r.I32(16), yDen = r.I32(20);
      if (xDen == 0 || yDen == 0) break;
      SIZEL& e = type == EMR_SCALEWINDOWEXTEX ? m_dc.windowExt : m_dc.viewportExt;
      int64_t cx = e.cx * xNum / xDen, cy = e.cy * yNum / yDen;
      if (cx == 0 || cy == 0 || cx > INT32_MAX || cx < INT32_MIN || cy > INT32_MAX || cy < INT32_MIN) break;
      e = {static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
      TransformChanged();
      break;
    }
    case EMR_SETWORLDTRANSFORM: {
      Matrix m = FromXform(r.Xform(8));
      if (!Usable(m)) break;
      m_dc.world = m;
      TransformChanged();
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      Matrix x = FromXform(r.Xform(8));
      uint32_t mode = r.U32(32);
      Matrix next = m_dc.world;
      if (mode == MWT_IDENTITY) next = Matrix{};
      else if (mode == MWT_LEFTMULTIPLY) next = x.Then(m_dc.world);
      else if (mode == MWT_RIGHTMULTIPLY) next = m_dc.world.Then(x);
      else if (mode == 4) next = x;  // MWT_SET
      else break;
      if (!Usable(next)) break;
      m_dc.world = next;
      TransformChanged();
      break;
    }
    case EMR_SAVEDC:
      // GDI's own limit is far below this; it bounds what a file can make us keep.
      if (m_saved.size() < 65536) m_saved.push_back(m_dc);
      break;
    case EMR_RESTOREDC: {
      int64_t n = r.I32(8);
      int64_t index = n < 0 ? static_cast<int64_t>(m_saved.size()) + n : n - 1;
      if (n == 0 || index < 0 || index >= static_cast<int64_t>(m_saved.size())) break;
      m_dc = m_saved[static_cast<size_t>(index)];
      m_saved.resize(static_cast<size_t>(index));
      TransformChanged();
      ClipChanged();
      break;
    }

    // Attributes.
    case EMR_SETBKMODE: {
      uint32_t mode = r.U32(8);
      if (mode == TRANSPARENT || mode == OPAQUE) m_dc.bkMode = mode;
      break;
    }
    case EMR_SETPOLYFILLMODE: {
      uint32_t mode = r.U32(8);
      if (mode == ALTERNATE || mode == WINDING) m_dc.polyFillMode = mode;
      break;
    }
    case EMR_SETROP2: {
      uint32_t rop = r.U32(8);
      if (rop >= R2_BLACK && rop <= R2_WHITE) m_dc.rop2 = rop;
      break;
    }
    case EMR_SETSTRETCHBLTMODE: {
      int32_t mode = r.I32(8);
      if (mode >= BLACKONWHITE && mode <= HALFTONE) m_dc.stretchMode = mode;
      break;
    }
    case EMR_SETTEXTALIGN: m_dc.textAlign = r.U32(8); break;
    case EMR_SETTEXTCOLOR: m_dc.textColor = Color(r.U32(8)); break;
    case EMR_SETBKCOLOR: m_dc.bkColor = Color(r.U32(8)); break;
    case EMR_SETARCDIRECTION: {
      uint32_t d = r.U32(8);
      if (d == AD_COUNTERCLOCKWISE || d == AD_CLOCKWISE) m_dc.arcDirection = d;
      break;
    }
    case EMR_SETMITERLIMIT: {
      // An integer by the format; some writers store a float's bits.
      uint32_t raw = r.U32(8);
      float asFloat = r.F32(8);
      double limit = raw <= 0xFFFF ? raw : (std::isfinite(asFloat) ? asFloat : 10.0);
      if (limit >= 1 && limit <= 1e6) m_dc.miterLimit = limit;
      break;
    }
    case EMR_SETBRUSHORGEX: m_dc.brushOrg = r.Point(8); break;

    // Objects.
    case EMR_SELECTOBJECT: case EMR_CREATEPEN: case EMR_EXTCREATEPEN: case EMR_CREATEBRUSHINDIRECT:
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_DELETEOBJECT: case EMR_CREATEPALETTE: case EMR_SELECTPALETTE: case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE:
      PlayObjectRecord(r);
      break;

    // Bitmaps.
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      PlayBlt(r);
      break;
    case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE: PlayDibits(r); break;
    case EMR_GRADIENTFILL: PlayGradient(r); break;

    // Text.
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: PlayText(r); break;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: PlayPolyText(r); break;
    case EMR_SMALLTEXTOUT: PlaySmallText(r); break;

    // Comments (EMF+ among them), palettes, colour management, escapes and
    // records of unknown types change nothing that is drawn here.
    default: break;
  }
}

void Player::PlayObjectRecord(const RecordReader& r) {
  switch (r.Source().type) {
    case EMR_SELECTOBJECT: {
      uint32_t index = r.U32(8);
      GdiObject object = (index & kStockObject) ? Stock(index & ~kStockObject)
                                                : (index < m_objects.size() ? m_objects[index] : GdiObject{});
      if (auto* pen = std::get_if<std::shared_ptr<const PenObject>>(&object)) m_dc.pen = *pen;
      else if (auto* brush = std::get_if<std::shared_ptr<const BrushObject>>(&object)) m_dc.brush = *brush;
      else if (auto* font = std::get_if<std::shared_ptr<const FontObject>>(&object)) m_dc.font = *font;
      break;
    }
    case EMR_DELETEOBJECT: {
      uint32_t index = r.U32(8);
      if (index != 0 && index < m_objects.size()) m_objects[index] = std::monostate{};
      break;
    }
    case EMR_CREATEPEN: {
      auto pen = std::make_shared<PenObject>();
      pen->style = r.U32(12);
      int32_t width = r.I32(16);
      pen->color = Color(r.U32(24));
      uint32_t style = pen->style & PS_STYLE_MASK;
      bool styled = style >= PS_DASH && style <= PS_DASHDOTDOT;
      // GDI draws dashes only with pens at most one unit wide, and those one
      // pixel wide; wider pens are solid.
      if (styled && width <= 1) {
        pen->width = 0;
      } else {
        if (styled) pen->style = (pen->style & ~PS_STYLE_MASK) | PS_SOLID;
        pen->width = std::abs(width);
        pen->geometric = width > 0;
      }
      pen->style &= PS_STYLE_MASK;  // round caps and joins
      Store(r.U32(8), pen);
      break;
    }
    case EMR_EXTCREATEPEN: {
      auto pen = std::make_shared<PenObject>();
      pen->style = r.U32(28);
      pen->geometric = (pen->style & PS_TYPE_MASK) == PS_GEOMETRIC;
      pen->width = pen->geometric ? r.U32(32) : 0;
      pen->brushStyle = r.U32(36);
      pen->color = Color(r.U32(40));
      pen->hatch = r.U32(44);
      uint32_t entries = r.U32(48);
      if ((pen->style & PS_STYLE_MASK) == PS_USERSTYLE) {
        auto style = r.Elements<uint32_t>(52, entries, "style entries");
        for (size_t i = 0; i < style.size() && i < 16; ++i) pen->userStyle.push_back(style[i]);
      }
      if (pen->brushStyle == BS_DIBPATTERN || pen->brushStyle == BS_DIBPATTERNPT || pen->brushStyle == BS_PATTERN) {
        // A DIB pattern's colour says how its colour table counts; a
        // monochrome BS_PATTERN bitmap takes the text and background
        // colours, as monochrome brushes do.
        const uint32_t usage = pen->brushStyle != BS_PATTERN && r.U32(40) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        pen->pattern = DecodeImage(ReadRecordBitmap(r, 12, usage), true);
        pen->mono = pen->brushStyle == BS_PATTERN && pen->pattern && !pen->pattern->bits.empty();
      }
      Store(r.U32(8), pen);
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      auto brush = std::make_shared<BrushObject>();
      brush->style = r.U32(12);
      brush->color = Color(r.U32(16));
      brush->hatch = r.U32(20);
      if (brush->style != BS_SOLID && brush->style != BS_NULL && brush->style != BS_HATCHED) brush->style = BS_SOLID;
      if (brush->style == BS_HATCHED && brush->hatch > HS_DIAGCROSS) brush->style = BS_SOLID;
      Store(r.U32(8), brush);
      break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      auto brush = std::make_shared<BrushObject>();
      uint32_t usage = r.U32(12);
      RecordBitmap bitmap = ReadRecordBitmap(r, 16, usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS);
      brush->pattern = DecodeImage(bitmap, true);
      brush->mono = r.Source().type == EMR_CREATEMONOBRUSH && brush->pattern && !brush->pattern->bits.empty();
      brush->style = brush->pattern ? BS_DIBPATTERN : BS_SOLID;
      Store(r.U32(8), brush);
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      auto font = std::make_shared<FontObject>();
      LogFont& lf = font->logFont;
      lf.height = r.I32(12);
      lf.width = r.I32(16);
      lf.escapement = r.I32(20);
      lf.orientation = r.I32(24);
      lf.weight = r.I32(28);
      lf.italic = r.U8(32);
      lf.underline = r.U8(33);
      lf.strikeOut = r.U8(34);
      lf.charSet = r.U8(35);
      lf.outPrecision = r.U8(36);
      lf.clipPrecision = r.U8(37);
      lf.quality = r.U8(38);
      lf.pitchAndFamily = r.U8(39);
      auto face = r.Elements<uint16_t>(40, 32, "face name");
      for (size_t i = 0; i < face.size() && face[i] != 0; ++i) lf.face.push_back(static_cast<char16_t>(face[i]));
      Store(r.U32(8), font);
      break;
    }
    case EMR_CREATEPALETTE: {
      auto palette = std::make_shared<PaletteObject>();
      auto entries = r.Elements<uint32_t>(16, r.U16(14), "palette entries");
      for (size_t i = 0; i < entries.size(); ++i) palette->entries.push_back(entries[i] & 0x00FFFFFF);
      Store(r.U32(8), palette);
      break;
    }
    case EMR_SELECTPALETTE: {
      uint32_t index = r.U32(8);
      if (index == (kStockObject | kDefaultPalette)) m_dc.palette = nullptr;
      else if (auto palette = ObjectAs<PaletteObject>(index)) m_dc.palette = palette;
      break;
    }
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE: {
      // Palettes are shared with the states that selected them: a change
      // makes a new one in the table's slot.
      uint32_t index = r.U32(8);
      auto old = ObjectAs<PaletteObject>(index);
      if (!old) break;
      auto palette = std::make_shared<PaletteObject>(*old);
      if (r.Source().type == EMR_RESIZEPALETTE) {
        palette->entries.resize(std::min<uint32_t>(r.U32(12), 1024), 0);
      } else {
        uint32_t start = r.U32(12);
        auto entries = r.Elements<uint32_t>(20, r.U32(16), "palette entries");
        for (size_t i = 0; i < entries.size() && start + i < palette->entries.size(); ++i)
          palette->entries[start + i] = entries[i] & 0x00FFFFFF;
      }
      Store(index, palette);
      break;
    }
    default: break;
  }
}

// ---- Pens and brushes ----

Matrix Player::TileSpace() const {
  // Tiles are laid in reference-device pixels from the brush origin.
  Matrix m = Linear(m_options.toDevice);
  PointD origin = Apply(m_options.toDevice, {m_dc.brushOrg.x - 0.5, m_dc.brushOrg.y - 0.5});
  m.dx = origin.x;
  m.dy = origin.y;
  return m;
}

Matrix Player::HatchSpace() const {
  // A hatch is 8 x 8 pixels of the reference device, which for a drawing
  // made for a 600 or 1200 dpi printer puts its lines a few hundredths of a
  // millimetre apart: a flat tint where its author saw lines on the screen.
  // Its tile is never finer than on a 96 dpi screen at the drawing's real
  // size, and its lines grow with it.
  constexpr double kScreenPixelsPerMm = 96 / 25.4;
  const double sx = std::max(1.0, m_pixelsPerMmX / kScreenPixelsPerMm);
  const double sy = std::max(1.0, m_pixelsPerMmY / kScreenPixelsPerMm);
  return Matrix{sx, 0, 0, sy, 0, 0}.Then(TileSpace());
}

ImagePtr Player::MonoColoured(const ImagePtr& pattern) const {
  // Monochrome patterns take the text colour for 0 bits and the background
  // colour for 1 bits, those of the moment they paint.
  auto colored = std::make_shared<Image>(*pattern);
  auto argb = [](COLORREF c) {
    return 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
  };
  for (size_t i = 0; i < colored->pixels.size(); ++i)
    colored->pixels[i] = colored->bits[i] ? argb(m_dc.bkColor) : argb(m_dc.textColor);
  colored->hasAlpha = false;
  return colored;
}

void Player::FitTile(Brush* paint) const {
  // A tile whose pixels land smaller than the output's (a drawing made for
  // a fine printer, shown coarser) would be sampled one pixel a device
  // pixel, which picks one of its colours where a device as fine as the
  // drawing's shows their mix. It goes to the output averaged down to about
  // one pixel a device pixel, with the same period.
  const ImagePtr& tile = paint->pattern;
  const Matrix& m = paint->tileSpace;
  const double sx = std::hypot(m.m11, m.m12), sy = std::hypot(m.m21, m.m22);
  if (!tile || !(sx < 1 || sy < 1) || !(sx > 0 && sy > 0)) return;
  const auto width = static_cast<int32_t>(sx < 1 ? std::max(1.0, std::round(tile->width * sx)) : tile->width);
  const auto height = static_cast<int32_t>(sy < 1 ? std::max(1.0, std::round(tile->height * sy)) : tile->height);
  if (width == tile->width && height == tile->height) return;
  if (m_fitted.source != tile.get() || m_fitted.width != width || m_fitted.height != height) {
    m_fitted = {tile.get(), tile, width, height, AveragedTile(*tile, width, height)};
  }
  paint->pattern = m_fitted.result;
  paint->tileSpace = Matrix{static_cast<double>(tile->width) / width, 0, 0, static_cast<double>(tile->height) / height, 0, 0}.Then(m);
}

Brush Player::ResolveBrush(const BrushObject& b) const {
  Brush brush;
  brush.color = b.color;
  switch (b.style) {
    case BS_NULL: brush.kind = Brush::Kind::kNull; break;
    case BS_HATCHED:
      brush.kind = Brush::Kind::kHatch;
      brush.hatch = b.hatch;
      if (m_dc.bkMode == OPAQUE) brush.background = m_dc.bkColor;
      brush.tileSpace = HatchSpace();
      break;
    case BS_DIBPATTERN:
      if (!b.pattern) break;
      brush.kind = Brush::Kind::kPattern;
      brush.tileSpace = TileSpace();
      brush.pattern = b.mono ? MonoColoured(b.pattern) : b.pattern;
      FitTile(&brush);
      break;
    default: brush.kind = Brush::Kind::kSolid; break;
  }
  return brush;
}

COLORREF Player::Color(uint32_t colorRef) const {
  if ((colorRef >> 24) == 0x01) {
    // The 20 colours GDI's default palette holds, for metafiles that select none.
    static constexpr COLORREF kDefault[20] = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
        0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    uint32_t index = colorRef & 0xFFFF;
    if (m_dc.palette) return index < m_dc.palette->entries.size() ? m_dc.palette->entries[index] : 0;
    return index < 20 ? kDefault[index] : 0;
  }
  return colorRef & 0x00FFFFFF;
}


const Pen& Player::CurrentPen() {
  const PenSource& s = m_penSource;
  const bool same = s.pen == m_dc.pen && s.transformVersion == m_transformVersion &&
                    s.miterLimit == m_dc.miterLimit && s.bkMode == m_dc.bkMode && s.bkColor == m_dc.bkColor &&
                    s.brushOrg.x == m_dc.brushOrg.x && s.brushOrg.y == m_dc.brushOrg.y;
  if (!same) {
    m_pen = MakePen();
    m_penSource = {m_dc.pen, m_transformVersion, m_dc.miterLimit, m_dc.bkMode, m_dc.bkColor, m_dc.brushOrg};
  }
  return m_pen;
}

Pen Player::MakePen() {
  const PenObject& p = *m_dc.pen;
  Pen pen;
  pen.paint.kind = Brush::Kind::kSolid;
  pen.paint.color = p.color;
  pen.miterLimit = m_dc.miterLimit;
  uint32_t style = p.style & PS_STYLE_MASK;
  bool cosmetic = !p.geometric || p.width <= 0;
  if (!cosmetic) {
    if (p.brushStyle == BS_HATCHED && p.hatch <= HS_DIAGCROSS) {
      pen.paint.kind = Brush::Kind::kHatch;
      pen.paint.hatch = p.hatch;
      if (m_dc.bkMode == OPAQUE) pen.paint.background = m_dc.bkColor;
      pen.paint.tileSpace = HatchSpace();
    } else if (p.pattern) {
      pen.paint.kind = Brush::Kind::kPattern;
      pen.paint.pattern = p.mono ? MonoColoured(p.pattern) : p.pattern;
      pen.paint.tileSpace = TileSpace();
      FitTile(&pen.paint);
    }
  }
  if (cosmetic) {
    pen.cosmetic = true;
    pen.width = 1;
    pen.cap = Pen::Cap::kFlat;
    pen.join = Pen::Join::kMiter;
    // Cosmetic dashes are counted in pixels of the reference device.
    double s = m_refScale;
    switch (style) {
      case PS_DASH: pen.dashes = {18 * s, 6 * s}; break;
      case PS_DOT: pen.dashes = {3 * s, 3 * s}; break;
      case PS_DASHDOT: pen.dashes = {9 * s, 6 * s, 3 * s, 6 * s}; break;
      case PS_DASHDOTDOT: pen.dashes = {9 * s, 3 * s, 3 * s, 3 * s, 3 * s, 3 * s}; break;
      case PS_ALTERNATE: pen.dashes = {s, s}; break;
      case PS_USERSTYLE:
        for (double d : p.userStyle) pen.dashes.push_back(d * s);
        break;
      default: break;
    }
    if (!pen.dashes.empty() && m_dc.bkMode == OPAQUE) pen.gapColor = m_dc.bkColor;
  } else {
    pen.cosmetic = false;
    pen.width = p.width;
    pen.penSpace = Linear(LogicalToDevice());
    switch (p.style & PS_ENDCAP_MASK) {
      case PS_ENDCAP_SQUARE: pen.cap = Pen::Cap::kSquare; break;
      case PS_ENDCAP_FLAT: pen.cap = Pen::Cap::kFlat; break;
      default: pen.cap = Pen::Cap::kRound; break;
    }
    switch (p.style & PS_JOIN_MASK) {
      case PS_JOIN_BEVEL: pen.join = Pen::Join::kBevel; break;
      case PS_JOIN_MITER: pen.join = Pen::Join::kMiter; break;
      default: pen.join = Pen::Join::kRound; break;
    }
    double w = p.width;
    switch (style) {
      case PS_DASH: pen.dashes = {3 * w, w}; break;
      case PS_DOT: pen.dashes = {w, w}; break;
      case PS_DASHDOT: pen.dashes = {3 * w, w, w, w}; break;
      case PS_DASHDOTDOT: pen.dashes = {3 * w, w, w, w, w, w}; break;
      case PS_USERSTYLE: pen.dashes = p.userStyle; break;
      default: break;
    }
  }
  // A pattern of only zeros would never advance.
  double total = 0;
  for (double d : pen.dashes) total += std::max(0.0, d);
  if (!(total > 0) || !std::isfinite(total) || pen.dashes.size() < 2) pen.dashes.clear();
  return pen;
}

// ---- Drawing ----

void Player::FlushStrokes() {
  if (m_strokes.Empty()) return;
  SyncClip();
  m_output.StrokeEach(m_strokes, CurrentPen(), m_dc.rop2);
  m_strokes.Clear();
}

void Player::FlushLines() {
  if (m_lines.Empty()) return;
  Stroke(m_lines);
  m_lines.Clear();
}

void Player::Fill(const Path& device, FillRule rule) {
  if (device.Empty()) return;
  Brush brush = CurrentBrush();
  if (brush.kind == Brush::Kind::kNull) return;
  SyncClip();
  m_output.FillPath(device, rule, brush, m_dc.rop2);
}

void Player::Stroke(const Path& device) {
  if (device.Empty() || !PenVisible()) return;
  SyncClip();
  m_output.StrokePath(device, CurrentPen(), m_dc.rop2);
}

void Player::FillAndStroke(const Path& device, bool fill, bool stroke) {
  if (m_inPath) {
    m_path.Append(device);
    m_pathNeedsMove = true;
    return;
  }
  if (fill) Fill(device, CurrentFillRule());
  if (stroke) Stroke(device);
}

RectD Player::InsideFrame(RectD box) {
  const PenObject& p = *m_dc.pen;
  if ((p.style & PS_STYLE_MASK) != PS_INSIDEFRAME || !p.geometric || p.width <= 1) return box;
  double half = p.width / 2;
  if (box.right - box.left > 2 * half) {
    box.left += half;
    box.right -= half;
  }
  if (box.bottom - box.top > 2 * half) {
    box.top += half;
    box.bottom -= half;
  }
  return box;
}

}  // namespace emf
