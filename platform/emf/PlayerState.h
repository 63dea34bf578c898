// The player's own state: the objects of the metafile's handle table and the
// device context as playback changes it. Internal to platform/emf.
#pragma once

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/emf/Fonts.h"
#include "platform/emf/Images.h"
#include "platform/emf/Player.h"
#include "platform/emf/Region.h"

namespace emf {

struct PenObject {
  uint32_t style = PS_SOLID;  // style, end cap, join and type bits
  double width = 0;           // logical units; 0: one pixel
  COLORREF color = 0;
  bool geometric = false;
  uint32_t brushStyle = BS_SOLID;
  uint32_t hatch = 0;
  ImagePtr pattern;           // geometric pens painted with a pattern brush
  bool mono = false;          // a BS_PATTERN bitmap of one bit: text and background colours
  std::vector<double> userStyle;
};

struct BrushObject {
  uint32_t style = BS_SOLID;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN (mono), BS_DIBPATTERN
  COLORREF color = 0;
  uint32_t hatch = 0;
  ImagePtr pattern;           // colours resolved (DIB patterns) or bits (mono)
  bool mono = false;          // pattern bits take the text and background colours
};

struct FontObject {
  LogFont logFont;
  // The face, looked for on the first text drawn with the font: a drawing
  // without text never starts fontconfig. Stock fonts are shared by players
  // on several threads, hence the once.
  const std::shared_ptr<const FontFace>& Face() const {
    std::call_once(m_found, [this] { m_face = FindFace(logFont); });
    return m_face;
  }

 private:
  mutable std::once_flag m_found;
  mutable std::shared_ptr<const FontFace> m_face;
};

struct PaletteObject {
  std::vector<COLORREF> entries;
};

using GdiObject = std::variant<std::monostate, std::shared_ptr<const PenObject>, std::shared_ptr<const BrushObject>,
                               std::shared_ptr<const FontObject>, std::shared_ptr<const PaletteObject>>;

// The stock object of that index (without its high bit); none for others.
GdiObject Stock(uint32_t index);

// Everything SaveDC keeps.
struct DcState {
  std::shared_ptr<const PenObject> pen;
  std::shared_ptr<const BrushObject> brush;
  std::shared_ptr<const FontObject> font;
  std::shared_ptr<const PaletteObject> palette;  // null: the default palette
  int32_t mapMode = MM_TEXT;
  POINTL windowOrg{0, 0};
  POINTL viewportOrg{0, 0};
  SIZEL windowExt{1, 1};
  SIZEL viewportExt{1, 1};
  Matrix world;
  uint32_t bkMode = 2;  // OPAQUE
  COLORREF bkColor = 0x00FFFFFF;
  COLORREF textColor = 0;
  uint32_t polyFillMode = ALTERNATE;
  uint32_t rop2 = 13;  // R2_COPYPEN
  int32_t stretchMode = BLACKONWHITE;
  uint32_t textAlign = 0;
  uint32_t arcDirection = 1;  // AD_COUNTERCLOCKWISE
  double miterLimit = 10;
  PointD position;            // current position, logical
  POINTL brushOrg{0, 0};
  ClipState clip;
  ClipState meta;
};

// The output as the player drives it: every operation handed on and
// counted, none beyond the options' limit.
class LimitedOutput final : public Output {
 public:
  LimitedOutput(Output& target, std::optional<uint64_t> limit) : m_target(target), m_limit(limit) {}
  bool Exhausted() const { return m_limit && m_operations >= *m_limit; }

  RECT DeviceBounds() const override { return m_target.DeviceBounds(); }
  void SetClip(const Clip& clip) override {
    if (Take()) m_target.SetClip(clip);
  }
  void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) override {
    if (Take()) m_target.FillPath(path, rule, brush, rop2);
  }
  void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) override {
    if (Take()) m_target.StrokePath(path, pen, rop2);
  }
  void StrokeEach(const Path& path, const Pen& pen, uint32_t rop2) override {
    if (Take()) m_target.StrokeEach(path, pen, rop2);
  }
  void DrawImage(const ImageDraw& draw) override {
    if (Take()) m_target.DrawImage(draw);
  }
  void DrawText(const TextRun& run) override {
    if (Take()) m_target.DrawText(run);
  }

 private:
  bool Take() {
    if (Exhausted()) return false;
    ++m_operations;
    return true;
  }
  Output& m_target;
  std::optional<uint64_t> m_limit;
  uint64_t m_operations = 0;
};

class Player {
 public:
  Player(const Metafile& metafile, Output& output, const PlayOptions& options);
  PlayResult Run();

  // Playback record by record, for the EMF+ player that interleaves these
  // records with its own: one record (not the header, not EMR_EOF; throws
  // FormatError when it is malformed), and the end of playback.
  void Step(const Record& record) { PlayRecord(record); }
  void Finish() { FlushLines(); }
  bool InPathBracket() const { return m_inPath; }

 private:
  // Records.
  void PlayRecord(const Record& record);
  void PlayPoly(const RecordReader& r);
  void PlayPolyPoly(const RecordReader& r);
  void PlayPolyDraw(const RecordReader& r);
  void PlayShape(const RecordReader& r);
  void PlayArcs(const RecordReader& r);
  void PlayAngleArc(const RecordReader& r);
  void PlayPathRecord(uint32_t type);
  void PlayClipRecord(const RecordReader& r);
  void PlayRegionPaint(const RecordReader& r);
  void PlayObjectRecord(const RecordReader& r);
  void PlayBlt(const RecordReader& r);
  void PlayDibits(const RecordReader& r);
  void PlayGradient(const RecordReader& r);
  void PlayText(const RecordReader& r);
  void PlayPolyText(const RecordReader& r);
  void PlaySmallText(const RecordReader& r);
  void PlaySetPixel(const RecordReader& r);
  struct TextSpec;
  void DecodeText(const TextItem& item, bool wide, TextSpec* layout) const;
  void DrawTextSpec(const TextSpec& layout);

  // Transforms.
  const Matrix& LogicalToDevice() { return m_transformValid ? m_logicalToDevice : MakeLogicalToDevice(); }
  const Matrix& MakeLogicalToDevice();
  Matrix PageTransform() const;
  PointD ToDevice(PointD logical) { return Apply(LogicalToDevice(), logical); }
  PointD ToDevice(POINTL p) { return ToDevice(PointD{static_cast<double>(p.x), static_cast<double>(p.y)}); }
  void TransformChanged() {
    m_transformValid = false;
    ++m_transformVersion;
  }
  void SetMapMode(int32_t mode);

  // Drawing.
  bool InPath() const { return m_inPath; }
  void LineToDevice(PointD device);
  void FlushLines();
  void FlushStrokes();
  void Fill(const Path& device, FillRule rule);
  void Stroke(const Path& device);
  void FillAndStroke(const Path& device, bool fill, bool stroke);
  void AddToPathOrDraw(const Path& device, bool closed);
  void SyncClip();
  void ClipChanged() { ++m_clipVersion; }
  Brush ResolveBrush(const BrushObject& brush) const;
  ImagePtr MonoColoured(const ImagePtr& pattern) const;
  void FitTile(Brush* paint) const;
  // A COLORREF as a colour: palette indices (0x01 in the high byte) through
  // the selected palette, the flag bits of the other forms dropped.
  COLORREF Color(uint32_t colorRef) const;
  Brush CurrentBrush() const { return ResolveBrush(*m_dc.brush); }
  bool PenVisible() const { return (m_dc.pen->style & PS_STYLE_MASK) != PS_NULL; }
  // The selected pen as the output takes it, made again only when the pen
  // or what it depends on (transform, miter limit, background, brush
  // origin) has changed: most records draw with the pen the one before drew
  // with.
  const Pen& CurrentPen();
  Pen MakePen();
  FillRule CurrentFillRule() const {
    return m_dc.polyFillMode == WINDING ? FillRule::kNonZero : FillRule::kEvenOdd;
  }
  // Maps a brush tile's pixels to device space (Brush::tileSpace): pattern
  // tiles, and the 8 x 8 tiles of hatches.
  Matrix TileSpace() const;
  Matrix HatchSpace() const;
  RectD InsideFrame(RectD box);

  // Objects.
  template <typename T>
  std::shared_ptr<const T> ObjectAs(uint32_t index) const;
  void Store(uint32_t index, GdiObject object);
  ImagePtr DecodeImage(const RecordBitmap& bitmap, bool forPattern) const;

  // Bitmaps of drawing records. Decodes what draw needs of bitmap (draw's
  // source rectangle and transform in the bitmap's pixels, size its size)
  // and moves draw onto the image made; false when nothing is to be drawn:
  // nothing of it lands within the output, or it was left out (LeaveOut).
  bool DecodeForDraw(const RecordReader& r, const RecordBitmap& bitmap, int32_t rows, const BitmapSize& size,
                     ImageDraw& draw, DrawPart* used);
  // The mask of a MaskBlt or PlgBlt for a source decoded as used: on the
  // same blocks, maskFromSource moved with it.
  ImagePtr DecodeMask(const RecordBitmap& mask, const DrawPart& used, bool whole, Matrix* maskFromSource) const;
  // A bitmap that must be left out: counted, and a warning names the record.
  void LeaveOut(const RecordReader& r, const std::string& why);

  // Regions.
  Region DeviceRegion(Array<RECTL> rects);
  Region LogicalRectRegion(RECTL rect, bool* exact, Path* path);
  RECT Bounds() const { return m_bounds; }

  const Metafile& m_metafile;
  LimitedOutput m_output;
  PlayOptions m_options;
  uint64_t m_imagesLeftOut = 0;
  RECT m_bounds{};
  double m_pixelsPerMmX = 1, m_pixelsPerMmY = 1;
  double m_refScale = 1;  // reference-device pixels to output device, on average

  std::vector<GdiObject> m_objects;
  DcState m_dc;
  std::vector<DcState> m_saved;

  Matrix m_logicalToDevice;
  bool m_transformValid = false;
  uint64_t m_transformVersion = 0;

  // What CurrentPen was made from; the pen object is held so that its
  // address cannot come back as another pen's.
  struct PenSource {
    std::shared_ptr<const PenObject> pen;
    uint64_t transformVersion = 0;
    double miterLimit = 0;
    uint32_t bkMode = 0;
    COLORREF bkColor = 0;
    POINTL brushOrg{};
  };
  PenSource m_penSource;
  Pen m_pen;

  ClipState m_initialClip;
  uint64_t m_clipVersion = 1;
  uint64_t m_sentClipVersion = 0;

  // The open path bracket, in device space.
  bool m_inPath = false;
  Path m_path;
  bool m_pathNeedsMove = true;

  // Lines of consecutive MoveTo/LineTo records, stroked together.
  Path m_lines;

  // The last pattern tile averaged down for the output (FitTile), kept
  // while its source lives.
  struct FittedTile {
    const Image* source = nullptr;
    ImagePtr keep;
    int32_t width = 0, height = 0;
    ImagePtr result;
  };
  mutable FittedTile m_fitted;

  // Polyline records in a row, outside a path bracket, each a figure of
  // its own: they share pen, clip and raster operation (any other record
  // strokes them first), so the output takes them in one StrokeEach. At
  // most kMaxWaitingPoints points wait.
  static constexpr size_t kMaxWaitingPoints = 8192;
  Path m_strokes;

  // The path of one record, its room kept from record to record.
  Path m_scratch;
  Path& ScratchPath() {
    m_scratch.Clear();
    return m_scratch;
  }
};

template <typename T>
inline std::shared_ptr<const T> Player::ObjectAs(uint32_t index) const {
  if (index >= m_objects.size()) return nullptr;
  if (auto* p = std::get_if<std::shared_ptr<const T>>(&m_objects[index])) return *p;
  return nullptr;
}

}  // namespace emf
