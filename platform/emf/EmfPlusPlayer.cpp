// The EMF+ player: which records draw (see EmfPlusPlayer.h), the graphics
// state with its transforms, save stack and containers, the clip, and the
// object table.
//
// Coordinates go world --world transform--> page --page unit and scale-->
// container --container transforms--> reference-device pixels (at the EMF+
// header's resolution) --PlayOptions::toDevice--> output device.
#include "platform/emf/EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emf {
namespace {

// Plain records that only draw (they change no state the records after
// them read): a muted player need not even lay them out.
bool OnlyDraws(uint32_t type) {
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: case EMR_ARC:
    case EMR_CHORD: case EMR_PIE: case EMR_SETPIXELV: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN:
    case EMR_PAINTRGN: case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT:
    case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
    case EMR_GRADIENTFILL: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: case EMR_SMALLTEXTOUT:
      return true;
    default: return false;
  }
}

// GDI+'s combine modes as GDI's.
uint32_t RegionMode(uint32_t plusMode) {
  switch (plusMode) {
    case 0: return RGN_COPY;
    case 1: return RGN_AND;
    case 2: return RGN_OR;
    case 3: return RGN_XOR;
    case 4: return RGN_DIFF;
    default: return 0;
  }
}

}  // namespace

void ClippedOutput::SetClip(const Clip& clip) {
  Clip c = clip;
  if (!m_outer.unlimited) {
    if (c.unlimited) {
      c.unlimited = false;
      c.rects = m_outer.rects;
    } else {
      Region r = Region::FromRects(c.rects);
      r.Intersect(Region::FromRects(m_outer.rects));
      c.rects = r.Rects();
    }
  }
  c.paths.insert(c.paths.end(), m_outer.paths.begin(), m_outer.paths.end());
  m_target.SetClip(c);
}

PlayResult PlayPlus(const Metafile& metafile, Output& output, const PlayOptions& options, PlusBudget& budget) {
  PlusPlayer player(metafile, output, options, budget);
  return player.Run();
}

namespace {

// The plain player draws through the EMF+ player's limit, not one of its own.
PlayOptions Unlimited(PlayOptions options) {
  options.maxOperations.reset();
  return options;
}

}  // namespace

PlusPlayer::PlusPlayer(const Metafile& metafile, Output& output, const PlayOptions& options, PlusBudget& budget)
    : m_metafile(metafile),
      m_plus(*metafile.Plus()),
      m_options(options),
      m_budget(budget),
      m_limited(output, options.maxOperations),
      m_emfPort(m_limited, &m_owner),
      m_port(m_limited, &m_owner),
      m_emf(metafile, m_emfPort, Unlimited(options)) {
  m_options.maxOperations.reset();
  if (!Usable(m_options.toDevice)) m_options.toDevice = Matrix{};
  m_bounds = output.DeviceBounds();
  if (m_options.clip) m_initialClip.CombineRegion(Region::FromRects(*m_options.clip), RGN_COPY, m_bounds);
}

PlayResult PlusPlayer::Run() {
  PlayResult result;
  const auto records = m_metafile.Records();
  const std::vector<PlusRecord>& plus = m_plus.records;
  size_t next = 0;
  bool handOver = false;  // EmfPlusGetDC: the plain records that follow draw
  bool fallback = false;  // the plain records that follow draw what the comment before could not
  bool ended = false;
  const Record* current = nullptr;
  try {
    for (uint32_t i = 0; i < records.size(); ++i) {
      const Record& record = records[i];
      current = &record;
      if (record.type == EMR_HEADER) continue;
      if (record.type == EMR_EOF || m_limited.Exhausted()) break;
      if (next < plus.size() && plus[next].comment == i) {
        m_emf.Finish();
        m_fallback = false;
        handOver = false;
        for (; next < plus.size() && plus[next].comment == i; ++next) {
          const PlusRecord& rec = plus[next];
          if (ended || m_limited.Exhausted()) continue;
          handOver = rec.type == EmfPlusGetDC;
          if (rec.type == EmfPlusEndOfFile) ended = true;
          else PlayRecord(rec);
        }
        fallback = m_fallback && m_plus.dual;
        continue;
      }
      const bool draw = !ended && (handOver || fallback);
      m_emfPort.muted = !draw;
      if (!draw && !m_emf.InPathBracket() && OnlyDraws(record.type)) continue;
      m_emf.Step(record);
    }
  } catch (const FormatError& e) {
    result.ok = false;
    result.error = e.what();
    if (current) {
      result.record = current->number;
      result.offset = current->offset;
    }
  }
  // Lines gathered before a damaged record were drawn before it.
  m_emf.Finish();
  return result;
}

// ---- Records ----

void PlusPlayer::PlayRecord(const PlusRecord& rec) {
  switch (rec.type) {
    case EmfPlusObject:
      if (rec.object >= 0) {
        const size_t slot = rec.flags & 0xFF;
        m_objects[slot] = m_plus.objects[static_cast<size_t>(rec.object)];
        m_images[slot] = nullptr;
        m_imageTried[slot] = false;
      }
      return;
    case EmfPlusStrokeFillPath:
      // Not documented well enough to draw; the EMF form shows it.
      WantFallback();
      return;
    case EmfPlusHeader: case EmfPlusComment: case EmfPlusSetTextContrast: case EmfPlusSetCompositingMode:
    case EmfPlusSetCompositingQuality: case EmfPlusSerializableObject: case EmfPlusSetTSGraphics:
    case EmfPlusSetTSClip:
      return;
    default: break;
  }
  if (rec.type < EmfPlusHeader || rec.type > EmfPlusSetTSClip) return;
  const PlusArgs a = ReadPlusArgs(rec, m_metafile.Records()[rec.comment]);
  switch (rec.type) {
    case EmfPlusSetRenderingOrigin: case EmfPlusSetAntiAliasMode: case EmfPlusSetTextRenderingHint:
    case EmfPlusSetInterpolationMode: case EmfPlusSetPixelOffsetMode: case EmfPlusSave: case EmfPlusRestore:
    case EmfPlusBeginContainer: case EmfPlusBeginContainerNoParams: case EmfPlusEndContainer:
    case EmfPlusSetWorldTransform: case EmfPlusResetWorldTransform: case EmfPlusMultiplyWorldTransform:
    case EmfPlusTranslateWorldTransform: case EmfPlusScaleWorldTransform: case EmfPlusRotateWorldTransform:
    case EmfPlusSetPageTransform:
      PlayState(rec, a);
      return;
    case EmfPlusResetClip: case EmfPlusSetClipRect: case EmfPlusSetClipPath: case EmfPlusSetClipRegion:
    case EmfPlusOffsetClip:
      PlayClip(rec, a);
      return;
    case EmfPlusDrawImage: case EmfPlusDrawImagePoints: PlayImage(rec, a); return;
    case EmfPlusDrawString: PlayString(a); return;
    case EmfPlusDrawDriverString: PlayDriverString(a); return;
    default: PlayShape(rec, a); return;
  }
}

void PlusPlayer::PlayState(const PlusRecord& rec, const PlusArgs& a) {
  const uint16_t low = rec.flags & 0xFF;
  // GDI+ keeps a deep stack; this bounds what a file can make us keep.
  constexpr size_t kMaxSaved = 65536;
  auto restore = [&](uint32_t index) {
    for (size_t i = m_stack.size(); i-- > 0;) {
      if (m_stack[i].index != index) continue;
      m_state = m_stack[i].state;
      m_stack.resize(i);
      TransformChanged();
      ClipChanged();
      return;
    }
  };
  auto enter = [&](const Matrix& inner) {
    // A container keeps what is around it: the transforms fold into its
    // own, and its clip starts as the clip so far.
    if (m_stack.size() < kMaxSaved) m_stack.push_back({a.index, m_state});
    const Matrix container = inner.Then(m_state.world).Then(PageTransform()).Then(m_state.container);
    if (IsFinite(container)) m_state.container = container;
    m_state.world = Matrix{};
    m_state.pageUnit = kUnitPixel;
    m_state.pageScale = 1;
    m_state.containerClip.IntersectWith(m_state.clip);
    m_state.clip.Reset();
    TransformChanged();
    ClipChanged();
  };
  auto multiply = [&](const Matrix& m) {
    SetWorld((rec.flags & kPlusAppend) ? m_state.world.Then(m) : m.Then(m_state.world));
  };
  switch (rec.type) {
    case EmfPlusSetRenderingOrigin: m_state.origin = {static_cast<double>(a.x), static_cast<double>(a.y)}; break;
    case EmfPlusSetAntiAliasMode: m_state.smooth = (rec.flags & 1) != 0; break;
    // Single bit per pixel, grid-fitted or not, are the unsmoothed hints.
    case EmfPlusSetTextRenderingHint: m_state.textSmooth = low != 1 && low != 2; break;
    case EmfPlusSetInterpolationMode: m_state.smoothImages = low != 5; break;  // 5: nearest neighbour
    case EmfPlusSetPixelOffsetMode:
      m_state.halfPixel = low == 2 || low == 4;  // high quality, half
      TransformChanged();
      break;
    case EmfPlusSave:
      if (m_stack.size() < kMaxSaved) m_stack.push_back({a.index, m_state});
      break;
    case EmfPlusRestore: case EmfPlusEndContainer: restore(a.index); break;
    case EmfPlusBeginContainerNoParams: enter(Matrix{}); break;
    case EmfPlusBeginContainer: {
      // The source rectangle, in the record's unit, lands on the
      // destination rectangle, in the world units around the container;
      // inside, coordinates are in that unit.
      const RectD& dst = a.rects[0];
      const RectD& src = a.rects[1];
      const uint32_t unit = low == kUnitWorld || low == kUnitDisplay ? uint32_t{kUnitPixel} : uint32_t{low};
      const double fx = UnitFactor(unit, false), fy = UnitFactor(unit, true);
      const double sw = (src.right - src.left) * fx, sh = (src.bottom - src.top) * fy;
      Matrix inner;
      if (sw != 0 && sh != 0) {
        const double kx = (dst.right - dst.left) / sw, ky = (dst.bottom - dst.top) / sh;
        inner = {kx, 0, 0, ky, dst.left - src.left * fx * kx, dst.top - src.top * fy * ky};
      }
      enter(inner);
      m_state.pageUnit = unit;
      break;
    }
    case EmfPlusSetWorldTransform: SetWorld(a.matrix); break;
    case EmfPlusResetWorldTransform: SetWorld(Matrix{}); break;
    case EmfPlusMultiplyWorldTransform: multiply(a.matrix); break;
    case EmfPlusTranslateWorldTransform: multiply({1, 0, 0, 1, a.a, a.b}); break;
    case EmfPlusScaleWorldTransform: multiply({a.a, 0, 0, a.b, 0, 0}); break;
    case EmfPlusRotateWorldTransform: {
      const double r = a.a * std::numbers::pi / 180;
      multiply({std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0});
      break;
    }
    case EmfPlusSetPageTransform:
      m_state.pageUnit = low;
      if (std::isfinite(a.a) && a.a > 0) m_state.pageScale = a.a;
      TransformChanged();
      break;
    default: break;
  }
}

// ---- Transforms ----

double PlusPlayer::UnitFactor(uint32_t unit, bool y) const {
  const double dpi = y ? m_plus.dpiY : m_plus.dpiX;
  switch (unit) {
    case kUnitDisplay: return m_plus.videoReference ? 1 : dpi / 100;
    case kUnitPoint: return dpi / 72;
    case kUnitInch: return dpi;
    case kUnitDocument: return dpi / 300;
    case kUnitMillimeter: return dpi / 25.4;
    default: return 1;  // world (not a page unit), pixel
  }
}

Matrix PlusPlayer::PageTransform() const {
  const double s = m_state.pageScale;
  return {UnitFactor(m_state.pageUnit, false) * s, 0, 0, UnitFactor(m_state.pageUnit, true) * s, 0, 0};
}

Matrix PlusPlayer::ReferenceToDevice() const {
  // With half-pixel offsets GDI+ puts pixel centres on halves; device space
  // has them on integers.
  if (m_state.halfPixel) return Matrix{1, 0, 0, 1, -0.5, -0.5}.Then(m_options.toDevice);
  return m_options.toDevice;
}

const Matrix& PlusPlayer::WorldToDevice() {
  if (!m_transformValid) {
    m_worldToDevice = m_state.world.Then(PageTransform()).Then(m_state.container).Then(ReferenceToDevice());
    if (!IsFinite(m_worldToDevice)) m_worldToDevice = ReferenceToDevice();
    m_transformValid = true;
  }
  return m_worldToDevice;
}

void PlusPlayer::SetWorld(const Matrix& m) {
  // GDI+ refuses transforms it cannot invert.
  if (!Usable(m)) return;
  m_state.world = m;
  TransformChanged();
}

RectD PlusPlayer::FrameOnDevice() const {
  const RectD f = FrameInDevicePixels(m_metafile.FileHeader());
  Path p = RectPath(f);
  p.Transform(m_options.toDevice);
  return p.Bounds();
}

// ---- Clip ----

void PlusPlayer::SyncClip() {
  if (m_clipVersion == m_sentClipVersion) return;
  ClipState effective = m_state.clip;
  effective.IntersectWith(m_state.containerClip);
  effective.IntersectWith(m_initialClip);
  m_port.SetClip(effective.ToClip());
  m_sentClipVersion = m_clipVersion;
}

void PlusPlayer::PlayClip(const PlusRecord& rec, const PlusArgs& a) {
  const uint32_t mode = (rec.flags >> 8) & 0x0F;
  const Matrix& t = WorldToDevice();
  switch (rec.type) {
    case EmfPlusResetClip: m_state.clip.Reset(); break;
    case EmfPlusSetClipRect: {
      PlusArea area;
      const RectD& r = a.rects[0];
      if (!(r.right > r.left && r.bottom > r.top)) {
        area.kind = PlusArea::Kind::kEmpty;
      } else {
        area.kind = PlusArea::Kind::kPaths;
        Path p = RectPath(r);
        p.Transform(t);
        area.paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{p, FillRule::kNonZero}));
      }
      Combine(m_state.clip, area, mode);
      break;
    }
    case EmfPlusSetClipPath: {
      const PlusPath* path = ObjectAs<PlusPath>(a.object);
      if (!path) return;
      PlusArea area;
      area.kind = PlusArea::Kind::kPaths;
      Path p = path->path;
      p.Transform(t);
      area.paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{p, path->rule}));
      Combine(m_state.clip, area, mode);
      break;
    }
    case EmfPlusSetClipRegion: {
      const PlusRegion* region = ObjectAs<PlusRegion>(a.object);
      if (!region) return;
      Combine(m_state.clip, Evaluate(*region), mode);
      break;
    }
    case EmfPlusOffsetClip: {
      const PointD d = Apply(Linear(t), {a.a, a.b});
      auto round = [](double v) { return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9)); };
      if (std::isfinite(d.x) && std::isfinite(d.y)) m_state.clip.Offset(round(d.x), round(d.y));
      break;
    }
    default: return;
  }
  ClipChanged();
}

Region PlusPlayer::Materialise(const PlusArea& area) {
  switch (area.kind) {
    case PlusArea::Kind::kInfinite: return Region(m_bounds);
    case PlusArea::Kind::kEmpty: return Region();
    case PlusArea::Kind::kPixels: return area.pixels;
    case PlusArea::Kind::kPaths: break;
  }
  Region out(m_bounds);
  for (const auto& p : area.paths) out.Intersect(Region::FromPath(p->path, p->rule, m_bounds));
  return out;
}

void PlusPlayer::Combine(ClipState& clip, const PlusArea& area, uint32_t mode) {
  if ((mode == 0 || mode == 1) && area.kind != PlusArea::Kind::kPixels) {
    // Replacing and intersecting keep paths exact.
    if (mode == 0) clip.Reset();
    if (area.kind == PlusArea::Kind::kEmpty) clip.CombineRegion(Region(), RGN_AND, m_bounds);
    for (const auto& p : area.paths) clip.CombinePath(p->path, p->rule, RGN_AND, m_bounds);
    return;
  }
  if (mode == 5) {
    // Complement: what the area has that the clip has not.
    Region r = Materialise(area);
    r.Subtract(clip.Materialise(m_bounds));
    clip.CombineRegion(r, RGN_COPY, m_bounds);
    return;
  }
  const uint32_t gdi = RegionMode(mode);
  if (gdi != 0) clip.CombineRegion(Materialise(area), gdi, m_bounds);
}

PlusArea PlusPlayer::Evaluate(const PlusRegion& region) {
  if (region.nodes.empty()) return {};
  return EvaluateNode(region, 0, WorldToDevice(), 0);
}

PlusArea PlusPlayer::EvaluateNode(const PlusRegion& region, uint32_t index, const Matrix& t, uint32_t depth) {
  using Kind = PlusArea::Kind;
  PlusArea out;
  // The reader builds trees (children after their parent) no deeper than
  // this; anything else is not a region.
  if (index >= region.nodes.size() || depth > 512) return out;
  const PlusRegionNode& node = region.nodes[index];
  switch (node.type) {
    case PlusRegionNode::kInfinite: return out;
    case PlusRegionNode::kEmpty: out.kind = Kind::kEmpty; return out;
    case PlusRegionNode::kRect:
    case PlusRegionNode::kPath: {
      Path p;
      FillRule rule = FillRule::kNonZero;
      if (node.type == PlusRegionNode::kRect) {
        const RectD& r = node.rect;
        if (!(r.right > r.left && r.bottom > r.top)) {
          out.kind = Kind::kEmpty;
          return out;
        }
        p = RectPath(r);
      } else {
        p = node.path.path;
        rule = node.path.rule;
      }
      p.Transform(t);
      out.kind = Kind::kPaths;
      out.paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{std::move(p), rule}));
      return out;
    }
    default: break;
  }
  if (node.left <= index || node.right <= index) return out;
  PlusArea l = EvaluateNode(region, node.left, t, depth + 1);
  PlusArea r = EvaluateNode(region, node.right, t, depth + 1);
  auto pixels = [&](Region combined) {
    PlusArea a;
    a.kind = Kind::kPixels;
    a.pixels = std::move(combined);
    return a;
  };
  switch (node.type) {
    case PlusRegionNode::kAnd: {
      if (l.kind == Kind::kInfinite) return r;
      if (r.kind == Kind::kInfinite) return l;
      if (l.kind == Kind::kEmpty || r.kind == Kind::kEmpty) {
        out.kind = Kind::kEmpty;
        return out;
      }
      if (l.kind == Kind::kPaths && r.kind == Kind::kPaths) {
        l.paths.insert(l.paths.end(), r.paths.begin(), r.paths.end());
        return l;
      }
      Region a = Materialise(l);
      a.Intersect(Materialise(r));
      return pixels(std::move(a));
    }
    case PlusRegionNode::kOr: {
      if (l.kind == Kind::kInfinite || r.kind == Kind::kInfinite) return out;
      if (l.kind == Kind::kEmpty) return r;
      if (r.kind == Kind::kEmpty) return l;
      Region a = Materialise(l);
      a.Unite(Materialise(r));
      return pixels(std::move(a));
    }
    case PlusRegionNode::kXor: {
      if (l.kind == Kind::kEmpty) return r;
      if (r.kind == Kind::kEmpty) return l;
      Region a = Materialise(l);
      a.Xor(Materialise(r));
      return pixels(std::move(a));
    }
    case PlusRegionNode::kExclude:
    case PlusRegionNode::kComplement: {
      PlusArea& keep = node.type == PlusRegionNode::kExclude ? l : r;
      PlusArea& take = node.type == PlusRegionNode::kExclude ? r : l;
      if (take.kind == Kind::kEmpty || keep.kind == Kind::kEmpty) return keep;
      Region a = Materialise(keep);
      a.Subtract(Materialise(take));
      return pixels(std::move(a));
    }
    default: return out;
  }
}

// ---- Drawing helpers ----

void PlusPlayer::Fill(const Path& device, FillRule rule, const Brush& brush) {
  if (device.Empty() || brush.kind == Brush::Kind::kNull) return;
  for (const PointD& p : device.Points())
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  SyncClip();
  m_port.FillPath(device, rule, brush, R2_COPYPEN);
}

void PlusPlayer::FillArea(const PlusArea& area, const Brush& brush) {
  switch (area.kind) {
    case PlusArea::Kind::kEmpty: return;
    case PlusArea::Kind::kPaths:
      if (area.paths.size() == 1) {
        Fill(area.paths[0]->path, area.paths[0]->rule, brush);
        return;
      }
      break;
    default: break;
  }
  Path rects;
  // Region rectangles cover pixels l..r-1: the area from l - 1/2 to r - 1/2.
  for (const RECT& r : Materialise(area).Rects())
    rects.Append(RectPath({r.left - 0.5, r.top - 0.5, r.right - 0.5, r.bottom - 0.5}));
  Fill(rects, FillRule::kNonZero, brush);
}

}  // namespace emf
