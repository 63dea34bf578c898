// Reading the EMF+ records that GDI+ writes into comment records: the
// stream is found and checked once, when the metafile is loaded, like every
// EMF record, and the objects it defines are parsed then.
//
// Contracts:
// - Nothing outside a comment's data is read; every EMF+ record's size,
//   every count and offset inside it, and every object (continued ones put
//   together from their pieces first) is checked against what holds it
//   before anything it points to is read. Sizes are computed in 64 bits.
// - Object indices are 0 to 63; a record naming another one is malformed.
// - A malformed record is reported with a FormatError naming the comment
//   record and the EMF+ record ("record 5 at offset 380 (0x17C,
//   EMR_GDICOMMENT): EMF+ record 3 at offset 412 (EmfPlusObject): …").
// - What parsing allocates is bounded by the file's size: pixel data stays
//   in the file's bytes (or the pieces of a continued object) and is decoded
//   only when drawn; embedded metafiles are loaded (and checked) here, at
//   most kMaxPlusNesting deep.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/emf/EmfReader.h"
#include "platform/emf/Geometry.h"
#include "platform/emf/Output.h"

namespace emf {

// EMF+ record types.
enum PlusRecordType : uint16_t {
  EmfPlusHeader = 0x4001,
  EmfPlusEndOfFile = 0x4002,
  EmfPlusComment = 0x4003,
  EmfPlusGetDC = 0x4004,
  EmfPlusObject = 0x4008,
  EmfPlusClear = 0x4009,
  EmfPlusFillRects = 0x400A,
  EmfPlusDrawRects = 0x400B,
  EmfPlusFillPolygon = 0x400C,
  EmfPlusDrawLines = 0x400D,
  EmfPlusFillEllipse = 0x400E,
  EmfPlusDrawEllipse = 0x400F,
  EmfPlusFillPie = 0x4010,
  EmfPlusDrawPie = 0x4011,
  EmfPlusDrawArc = 0x4012,
  EmfPlusFillRegion = 0x4013,
  EmfPlusFillPath = 0x4014,
  EmfPlusDrawPath = 0x4015,
  EmfPlusFillClosedCurve = 0x4016,
  EmfPlusDrawClosedCurve = 0x4017,
  EmfPlusDrawCurve = 0x4018,
  EmfPlusDrawBeziers = 0x4019,
  EmfPlusDrawImage = 0x401A,
  EmfPlusDrawImagePoints = 0x401B,
  EmfPlusDrawString = 0x401C,
  EmfPlusSetRenderingOrigin = 0x401D,
  EmfPlusSetAntiAliasMode = 0x401E,
  EmfPlusSetTextRenderingHint = 0x401F,
  EmfPlusSetTextContrast = 0x4020,
  EmfPlusSetInterpolationMode = 0x4021,
  EmfPlusSetPixelOffsetMode = 0x4022,
  EmfPlusSetCompositingMode = 0x4023,
  EmfPlusSetCompositingQuality = 0x4024,
  EmfPlusSave = 0x4025,
  EmfPlusRestore = 0x4026,
  EmfPlusBeginContainer = 0x4027,
  EmfPlusBeginContainerNoParams = 0x4028,
  EmfPlusEndContainer = 0x4029,
  EmfPlusSetWorldTransform = 0x402A,
  EmfPlusResetWorldTransform = 0x402B,
  EmfPlusMultiplyWorldTransform = 0x402C,
  EmfPlusTranslateWorldTransform = 0x402D,
  EmfPlusScaleWorldTransform = 0x402E,
  EmfPlusRotateWorldTransform = 0x402F,
  EmfPlusSetPageTransform = 0x4030,
  EmfPlusResetClip = 0x4031,
  EmfPlusSetClipRect = 0x4032,
  EmfPlusSetClipPath = 0x4033,
  EmfPlusSetClipRegion = 0x4034,
  EmfPlusOffsetClip = 0x4035,
  EmfPlusDrawDriverString = 0x4036,
  EmfPlusStrokeFillPath = 0x4037,
  EmfPlusSerializableObject = 0x4038,
  EmfPlusSetTSGraphics = 0x4039,
  EmfPlusSetTSClip = 0x403A,
};

// The record's name for messages ("EmfPlusFillPath"), "unknown EMF+ record"
// for other types.
const char* PlusRecordName(uint16_t type);

// Bits of the records' flags.
inline constexpr uint16_t kPlusDual = 0x0001;        // EmfPlusHeader: the EMF records draw the picture too
inline constexpr uint16_t kPlusColor = 0x8000;       // S: the brush field is a colour
inline constexpr uint16_t kPlusCompressed = 0x4000;  // C: 16-bit integer coordinates
inline constexpr uint16_t kPlusRelative = 0x0800;    // P: points relative to the one before
inline constexpr uint16_t kPlusClosed = 0x2000;      // L (DrawLines), W (FillClosedCurve: winding)
inline constexpr uint16_t kPlusAppend = 0x2000;      // A: the matrix is applied after the world transform
inline constexpr uint16_t kPlusContinued = 0x8000;   // EmfPlusObject: more pieces follow

inline constexpr size_t kPlusObjectSlots = 64;
inline constexpr int kMaxPlusNesting = 4;

// Units of page transforms, pens and fonts.
enum PlusUnit : uint32_t {
  kUnitWorld = 0, kUnitDisplay = 1, kUnitPixel = 2, kUnitPoint = 3, kUnitInch = 4, kUnitDocument = 5,
  kUnitMillimeter = 6,
};

// Colours are 0xAARRGGBB (EmfPlusARGB, blue first in the file).
using Argb = uint32_t;

struct PlusPath {
  Path path;  // world units
  FillRule rule = FillRule::kEvenOdd;
};

struct PlusImage;

struct PlusBrush {
  enum class Type : uint32_t { kSolid = 0, kHatch = 1, kTexture = 2, kPathGradient = 3, kLinearGradient = 4 };
  Type type = Type::kSolid;
  Argb color = 0xFF000000;  // solid; hatch lines; start (linear); centre (path)
  Argb back = 0;            // hatch gaps; end (linear)
  uint32_t hatch = 0;
  int32_t wrap = 0;         // WrapMode: tile, flip x, flip y, flip both, clamp
  std::optional<Matrix> transform;
  std::shared_ptr<const PlusImage> image;  // texture
  RectD rect;                              // linear: the gradient runs across it, left to right
  // Blend: positions with factors (of the end colour) or with colours.
  std::vector<double> positions;
  std::vector<double> factors;
  std::vector<Argb> presetColors;
  // Path gradients.
  PointD center;
  std::vector<Argb> surrounding;
  PlusPath boundary;  // a closed path, or a closed cardinal spline through points
  std::optional<PointD> focusScales;
};

// A custom line cap: an adjustable arrow, or paths to fill and to stroke
// (in units of the pen's width, the line running along -y).
struct PlusCap {
  bool arrow = false;
  double width = 0, height = 0, middleInset = 0;
  bool filled = true;
  double widthScale = 1;
  double baseInset = 0;
  uint32_t baseCap = 0;
  std::optional<Path> fill;
  std::optional<Path> line;
};

struct PlusPen {
  uint32_t unit = kUnitWorld;
  double width = 1;
  std::optional<Matrix> transform;
  int32_t startCap = 0, endCap = 0;  // LineCapType
  uint32_t join = 0;                 // LineJoinType: miter, bevel, round, miter-clipped
  double miterLimit = 10;
  int32_t lineStyle = 0;             // solid, dash, dot, dash-dot, dash-dot-dot, custom
  int32_t dashCap = 0;               // flat, round (2), triangle (3)
  double dashOffset = 0;
  std::vector<double> dashes;        // custom, in pen widths
  int32_t alignment = 0;
  std::vector<double> compound;      // pairs of offsets across the width, 0 to 1
  std::shared_ptr<const PlusCap> customStart, customEnd;
  PlusBrush brush;
};

struct PlusRegionNode {
  enum Type : uint32_t {
    kAnd = 1, kOr = 2, kXor = 3, kExclude = 4, kComplement = 5,
    kRect = 0x10000000, kPath = 0x10000001, kEmpty = 0x10000002, kInfinite = 0x10000003,
  };
  uint32_t type = kInfinite;
  RectD rect;
  PlusPath path;
  uint32_t left = 0, right = 0;  // child nodes (indices into the region's nodes) of combinations
};

struct PlusRegion {
  std::vector<PlusRegionNode> nodes;  // nodes[0] is the root
};

struct PlusImage {
  enum class Kind { kUnknown, kBitmap, kMetafile };
  Kind kind = Kind::kUnknown;
  // Bitmaps: uncompressed pixels (rows top first) or a compressed file
  // (PNG, JPEG, BMP; others cannot be drawn here).
  int32_t width = 0, height = 0, stride = 0;
  uint32_t pixelFormat = 0;
  bool compressed = false;
  std::vector<Argb> palette;
  std::span<const uint8_t> data;
  // Metafiles: the loaded metafile, or why there is none (a WMF, or one
  // that did not load).
  uint32_t metafileType = 0;
  std::shared_ptr<const Metafile> metafile;
  std::string unusable;
};

struct PlusFont {
  double emSize = 12;
  uint32_t unit = kUnitPoint;
  int32_t style = 0;  // bold 1, italic 2, underline 4, strike-out 8
  std::u16string family;
};

struct PlusStringFormat {
  uint32_t flags = 0;
  uint32_t alignment = 0;      // near, centre, far
  uint32_t lineAlignment = 0;
  double leadingMargin = 1.0 / 6, trailingMargin = 1.0 / 6;  // em
  double firstTabOffset = 0;
  std::vector<double> tabStops;
};
inline constexpr uint32_t kStringNoWrap = 0x1000;
inline constexpr uint32_t kStringNoClip = 0x4000;

struct PlusImageAttributes {
  int32_t wrap = 0;
  Argb clamp = 0;
};

using PlusObject = std::variant<std::monostate, PlusBrush, PlusPen, PlusPath, PlusRegion, PlusImage, PlusFont,
                                PlusStringFormat, PlusImageAttributes, PlusCap>;

// One EMF+ record.
struct PlusRecord {
  uint16_t type = 0;
  uint16_t flags = 0;
  std::span<const uint8_t> data;  // its DataSize bytes after the 12-byte header
  uint32_t comment = 0;           // index of its comment record in Metafile::Records()
  uint32_t number = 0;            // 1 for the first EMF+ record of the comment
  uint32_t offset = 0;            // from the start of the file
  int32_t object = -1;            // EmfPlusObject: the object it completes (PlusStream::objects)
};

struct PlusStream {
  bool dual = false;           // the EMF records draw the whole picture as well
  bool videoReference = false;  // recorded for a display (else for a printer)
  double dpiX = 96, dpiY = 96;
  std::vector<PlusRecord> records;
  std::vector<std::shared_ptr<const PlusObject>> objects;
  // The bytes of continued objects, put together (their objects point into them).
  std::vector<std::unique_ptr<const std::vector<uint8_t>>> pieces;
  // Set when the EMF+ records of a dual file are malformed: they are set
  // aside (and the EMF records play), and this says why.
  std::string error;
};

// Finds and checks the EMF+ stream of a loaded metafile: null when there is
// none (no comment record starting with an EmfPlusHeader). A malformed
// stream throws FormatError in a metafile that is EMF+ only; in a dual one
// it gives a stream with error set and no records.
std::shared_ptr<const PlusStream> ReadPlusStream(const Metafile& metafile, int nesting);

// A bounds-checked cursor over one EMF+ record's data (or an object put
// together from several). Failures name the comment and the EMF+ record.
class PlusReader {
 public:
  PlusReader(std::span<const uint8_t> data, const Record& comment, const PlusRecord& record)
      : m_data(data), m_comment(comment), m_record(record) {}

  size_t Remaining() const { return m_data.size() - m_at; }
  size_t Position() const { return m_at; }
  uint32_t U32(const char* what) { return Read<uint32_t>(what); }
  int32_t I32(const char* what) { return Read<int32_t>(what); }
  uint16_t U16(const char* what) { return Read<uint16_t>(what); }
  int16_t I16(const char* what) { return Read<int16_t>(what); }
  uint8_t U8(const char* what) { return Read<uint8_t>(what); }
  float F32(const char* what) { return Read<float>(what); }
  std::span<const uint8_t> Take(uint64_t count, uint64_t elementSize, const char* what);
  // A count of elements of at least minSize bytes each that must fit what is left.
  uint32_t Count(const char* what, uint64_t minSize);
  Matrix ReadMatrix(const char* what = "transform");
  RectD ReadRect(bool compressed, const char* what = "rectangle");
  // Points: 16-bit integers (C), relative EmfPlusPointR (P), or floats.
  std::vector<PointD> ReadPoints(uint32_t count, uint16_t flags, const char* what = "points");
  // An object index 0 to 63.
  uint8_t Index(uint32_t value, const char* what);
  // A sub-reader over the next count bytes.
  PlusReader Sub(uint64_t count, const char* what);

  [[noreturn]] void Fail(std::string_view what) const;

 private:
  template <typename T>
  T Read(const char* what) {
    auto bytes = Take(1, sizeof(T), what);
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
  }
  std::span<const uint8_t> m_data;
  size_t m_at = 0;
  const Record& m_comment;
  const PlusRecord& m_record;
};

// Parsers of the objects, for the reader and its tests.
PlusPath ReadPlusPath(PlusReader& r);
PlusBrush ReadPlusBrush(PlusReader& r, int nesting);
PlusImage ReadPlusImage(PlusReader& r, int nesting);

// The fields of a drawing, clip, transform or state record, read (and so
// checked: counts against the record's size, object indices) the same way
// when the metafile is loaded and when it is played. Throws FormatError.
struct PlusArgs {
  uint8_t object = 0;        // the object the flags name (pen, path, region, image, font)
  bool color = false;        // brush holds a colour (S)
  uint32_t brush = 0;        // a colour, or a brush index
  uint8_t pen = 0;           // DrawPath's pen
  double a = 0, b = 0;       // start and sweep angles; tension; offsets; scales; page scale
  uint32_t offset = 0, segments = 0;
  std::vector<PointD> points;
  std::vector<RectD> rects;  // the rectangles; DrawImage: source, destination; BeginContainer: destination, source
  Matrix matrix;
  std::optional<uint8_t> extra;  // image attributes (DrawImage*) or string format (DrawString)
  uint32_t index = 0;        // stack index; source unit (DrawImage*); driver string options
  int32_t x = 0, y = 0;      // rendering origin
  std::u16string text;
  std::vector<uint16_t> glyphs;
  std::optional<Matrix> glyphMatrix;
};
PlusArgs ReadPlusArgs(const PlusRecord& record, const Record& comment);
inline void CheckPlusRecord(const PlusRecord& record, const Record& comment) { ReadPlusArgs(record, comment); }

}  // namespace emf
