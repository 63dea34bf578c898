// Playing metafiles that carry EMF+ records: the GDI+ graphics state
// (world and page transforms, containers, clip, rendering hints, the object
// table of 64 entries) turned into the operations of an Output, with the
// EMF player for the plain records that GDI+ hands over to. Internal to
// platform/emf.
//
// Which records draw:
// - EMF+ records always.
// - Plain EMF records after an EmfPlusGetDC, up to the next EMF+ record.
// - In a dual file, the plain records after a comment whose EMF+ records
//   could not all be drawn here (an embedded WMF, an image format without a
//   decoder, glyph indices of a font that is not installed): GDI+ writes the
//   EMF form of each comment right after it, and that is the picture then.
// - Every other plain record is still played (its objects, transforms,
//   clips and paths stay what the EMF records make them), with its drawing
//   discarded.
//
// Never: more than a budget of records played through embedded metafiles
// (so that an image drawn from an image drawn from ... cannot multiply the
// work), decoded images beyond a budget of pixels, or a clip of one player
// left in place while the other draws (each draws through a port that sets
// its own clip again).
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emf/EmfPlusReader.h"
#include "platform/emf/PlayerState.h"

namespace emf {

// The outline of a rectangle, clockwise on the page.
inline Path RectPath(const RectD& r) {
  Path p;
  p.MoveTo({r.left, r.top});
  p.LineTo({r.right, r.top});
  p.LineTo({r.right, r.bottom});
  p.LineTo({r.left, r.bottom});
  p.Close();
  return p;
}

// A transform that can be inverted and has numbers for all its parts.
inline bool Usable(const Matrix& m) {
  if (!IsFinite(m)) return false;
  const double det = Determinant(m);
  return det != 0 && std::isfinite(det);
}

// Work that embedded metafiles and decoded images may still take, shared by
// a playback and everything it embeds.
struct PlusBudget {
  uint64_t records = 0;
  uint64_t pixels = uint64_t{1} << 26;
};

PlayResult PlayPlus(const Metafile& metafile, Output& output, const PlayOptions& options, PlusBudget& budget);

// One output shared by two players: each draws through its own port, which
// remembers the clip its player last set and sets it again before drawing
// when the other player drew last. A muted port discards drawing.
class OutputPort final : public Output {
 public:
  OutputPort(Output& target, const void** owner) : m_target(target), m_owner(owner) {}
  bool muted = false;

  RECT DeviceBounds() const override { return m_target.DeviceBounds(); }
  void SetClip(const Clip& clip) override {
    m_clip = clip;
    m_dirty = true;
  }
  void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) override {
    if (Ready()) m_target.FillPath(path, rule, brush, rop2);
  }
  void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) override {
    if (Ready()) m_target.StrokePath(path, pen, rop2);
  }
  void DrawImage(const ImageDraw& draw) override {
    if (Ready()) m_target.DrawImage(draw);
  }
  void DrawText(const TextRun& run) override {
    if (Ready()) m_target.DrawText(run);
  }

 private:
  bool Ready() {
    if (muted) return false;
    if (*m_owner != this || m_dirty) {
      m_target.SetClip(m_clip);
      *m_owner = this;
      m_dirty = false;
    }
    return true;
  }
  Output& m_target;
  const void** m_owner;
  Clip m_clip;
  bool m_dirty = true;
};

// An output that narrows every clip set through it by one more: where an
// embedded metafile draws.
class ClippedOutput final : public Output {
 public:
  ClippedOutput(Output& target, Clip outer) : m_target(target), m_outer(std::move(outer)) {}
  RECT DeviceBounds() const override { return m_target.DeviceBounds(); }
  void SetClip(const Clip& clip) override;
  void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) override {
    m_target.FillPath(path, rule, brush, rop2);
  }
  void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) override { m_target.StrokePath(path, pen, rop2); }
  void DrawImage(const ImageDraw& draw) override { m_target.DrawImage(draw); }
  void DrawText(const TextRun& run) override { m_target.DrawText(run); }

 private:
  Output& m_target;
  Clip m_outer;
};

// An EMF+ region evaluated in device space: unlimited, empty, the
// intersection of exact paths, or pixels.
struct PlusArea {
  enum class Kind { kInfinite, kEmpty, kPaths, kPixels };
  Kind kind = Kind::kInfinite;
  std::vector<std::shared_ptr<const Clip::Area>> paths;
  Region pixels;
};

class PlusPlayer {
 public:
  PlusPlayer(const Metafile& metafile, Output& output, const PlayOptions& options, PlusBudget& budget);
  PlayResult Run();

 private:
  struct State {
    Matrix world;                  // world to page units
    uint32_t pageUnit = kUnitDisplay;
    double pageScale = 1;
    Matrix container;              // this container's space to reference-device pixels
    ClipState clip;                // set inside the container, device space
    ClipState containerClip;       // what the container started under
    bool smooth = false;           // SetAntiAliasMode
    bool textSmooth = true;        // SetTextRenderingHint
    bool smoothImages = true;      // SetInterpolationMode
    bool halfPixel = false;        // SetPixelOffsetMode: pixel centres on halves
    PointD origin;                 // SetRenderingOrigin: where hatches start
  };
  struct Saved {
    uint32_t index;
    State state;
  };

  // Records.
  void PlayRecord(const PlusRecord& record);
  void PlayState(const PlusRecord& record, const PlusArgs& a);
  void PlayClip(const PlusRecord& record, const PlusArgs& a);
  void PlayShape(const PlusRecord& record, const PlusArgs& a);
  void PlayImage(const PlusRecord& record, const PlusArgs& a);
  void PlayString(const PlusArgs& a);
  void PlayDriverString(const PlusArgs& a);
  double EmSize(const PlusFont& font) const;  // world units
  void FillGlyphs(const TextRun& run, const PlusArgs& a, const std::optional<RectD>& clipTo);

  // Transforms.
  double UnitFactor(uint32_t unit, bool y) const;  // reference pixels per unit
  Matrix PageTransform() const;
  const Matrix& WorldToDevice();
  Matrix ReferenceToDevice() const;
  void TransformChanged() { m_transformValid = false; }
  void SetWorld(const Matrix& m);

  // Clip.
  void ClipChanged() { ++m_clipVersion; }
  void SyncClip();
  PlusArea Evaluate(const PlusRegion& region);
  PlusArea EvaluateNode(const PlusRegion& region, uint32_t node, const Matrix& toDevice, uint32_t depth);
  Region Materialise(const PlusArea& area);
  void Combine(ClipState& clip, const PlusArea& area, uint32_t mode);

  // Objects.
  template <typename T>
  const T* ObjectAs(uint32_t index) const {
    if (index >= m_objects.size() || !m_objects[index]) return nullptr;
    return std::get_if<T>(m_objects[index].get());
  }
  ImagePtr DecodedImage(uint32_t index);

  // Drawing.
  std::optional<Brush> BrushFor(bool color, uint32_t value, const RectD& deviceArea);
  Brush ResolveBrush(const PlusBrush& brush, const RectD& deviceArea);
  Brush PathGradient(const PlusBrush& brush, const RectD& deviceArea);
  ImagePtr Texture(const PlusImage& image, int32_t wrap);  // decoded once, its tile made for the wrap mode
  bool MakePen(const PlusPen& pen, const RectD& deviceArea, Pen* out);
  void Fill(const Path& device, FillRule rule, const Brush& brush);
  void Stroke(const Path& device, uint8_t penIndex);
  void DrawCaps(const Path& device, const PlusPen& plusPen, const Pen& pen);
  ImagePtr Decode(const PlusImage& image);
  void DrawNested(const PlusImage& image, const Matrix& imageToWorld, const RectD& source, uint32_t sourceUnit,
                  const Path& area);
  void FillArea(const PlusArea& area, const Brush& brush);
  void WantFallback() { m_fallback = true; }
  RectD FrameOnDevice() const;

  const Metafile& m_metafile;
  const PlusStream& m_plus;
  PlayOptions m_options;
  PlusBudget& m_budget;
  const void* m_owner = nullptr;
  LimitedOutput m_limited;  // PlayOptions::maxOperations over both players
  OutputPort m_emfPort;
  OutputPort m_port;
  Player m_emf;
  RECT m_bounds{};

  State m_state;
  std::vector<Saved> m_stack;
  ClipState m_initialClip;
  uint64_t m_clipVersion = 1, m_sentClipVersion = 0;
  Matrix m_worldToDevice;
  bool m_transformValid = false;

  std::array<std::shared_ptr<const PlusObject>, kPlusObjectSlots> m_objects{};
  std::array<ImagePtr, kPlusObjectSlots> m_images{};
  std::array<bool, kPlusObjectSlots> m_imageTried{};
  struct Tile {
    const PlusImage* image;
    int32_t wrap;
    ImagePtr tile;
  };
  std::vector<Tile> m_textures;
  bool m_fallback = false;
};

}  // namespace emf
