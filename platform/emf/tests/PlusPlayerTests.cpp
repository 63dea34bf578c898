// The EMF+ player: the fixtures of every record family drawn through the
// raster output, and the reader's and the player's handling of records
// built one by one (bounds, continued objects, point forms, hand-over to
// EMF records, dual files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <sstream>

#include "platform/emf/EmfPlusReader.h"
#include "platform/emf/tests/PlusSpots.h"
#include "platform/emf/tests/Render.h"

namespace emftest {

using namespace emf;
namespace {

namespace fs = std::filesystem;
using plusfixtures::Fixture;

const fs::path kFixtures = fs::path(VEX_SOURCE_DIR) / "platform/emf/tests/fixtures";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixtures drawn at 4 pixels a millimetre.
constexpr int kScale = 4;

Bitmap Draw(const Fixture& f, bool plus = true) {
  std::unique_ptr<Metafile> mf = Metafile::Load(f.bytes);
  Bitmap b;
  b.width = 100 * kScale;
  b.height = 80 * kScale;
  b.pixels.assign(static_cast<size_t>(b.width) * static_cast<size_t>(b.height), 0xFFFFFF);
  RasterOutput raster(reinterpret_cast<uint8_t*>(b.pixels.data()), b.width, b.height, b.width * 4, false);
  PlayOptions options;
  options.toDevice = FrameToRect(mf->FileHeader(), RectD{-0.5, -0.5, b.width - 0.5, b.height - 0.5});
  options.emfPlus = plus;
  const PlayResult result = Play(*mf, raster, options);
  EXPECT_TRUE(result.ok) << result.error;
  return b;
}

::testing::AssertionResult Shows(const Bitmap& b, const std::vector<plusfixtures::Spot>& spots, const std::string& name) {
  auto result = plusfixtures::SpotsShow(spots, b.width, b.height, {0, 0, kScale, kScale},
                                        [&](int x, int y) { return b.At(x, y); });
  if (!result || std::getenv("VEX_KEEP_PICTURES")) {
    fs::create_directories(fs::path(VEX_BINARY_DIR) / "test-output");
    WritePng(b, (fs::path(VEX_BINARY_DIR) / "test-output" / (name + ".png")).string());
  }
  return result;
}

TEST(EmfPlusFixtures, AreWhatTheGeneratorWrites) {
  for (const Fixture& f : plusfixtures::Fixtures())
    EXPECT_EQ(ReadAll(kFixtures / (f.name + ".emf")), std::string(f.bytes.begin(), f.bytes.end()))
        << f.name << ": run vexemf-fixtures platform/emf/tests/fixtures after changing the generator";
}

class Fixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(Fixtures, ShowTheirSpotsThroughTheRasterOutput) {
  const Fixture& f = GetParam();
  EXPECT_TRUE(Shows(Draw(f), f.spots, f.name)) << f.name;
  if (!f.withoutPlus.empty()) {
    EXPECT_TRUE(Shows(Draw(f, false), f.withoutPlus, f.name + ".emf-only")) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EmfPlus, Fixtures, ::testing::ValuesIn(plusfixtures::Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });


// ---- Records built one by one ----

using emfwriter::Bytes;
using emfwriter::RectF;
using emfwriter::PlusRecords;
namespace data = emfwriter::plusdata;

constexpr uint32_t kOpaqueRed = 0xFFFF0000, kOpaqueBlue = 0xFF0000FF;

// A metafile of 100 x 100 reference pixels (one a millimetre), its EMF+
// records in world units of a pixel, in one comment after a header.
std::vector<uint8_t> PlusFile(const std::function<void(PlusRecords&)>& body, bool dual = false) {
  PlusRecords p;
  p.Header(dual, 25);
  p.SetPageTransform(emfwriter::kPixel, 1);
  body(p);
  p.EndOfFile();
  emfwriter::EmfWriter emf(100, 100, 1);
  emf.Comment(p.Comment());
  return emf.Finish();
}

// A comment of raw EMF+ bytes after a well-formed header record.
std::vector<uint8_t> RawPlus(const Bytes& records, bool dual = false) {
  PlusRecords head;
  head.Header(dual, 25);
  std::vector<uint8_t> comment = head.Comment();
  comment.insert(comment.end(), records.data().begin(), records.data().end());
  emfwriter::EmfWriter emf(100, 100, 1);
  emf.Comment(comment);
  return emf.Finish();
}

Bytes RecordBytes(uint16_t type, uint16_t flags, const Bytes& data, uint32_t size = 0, uint32_t dataSize = 0) {
  Bytes b;
  b.U16(type).U16(flags).U32(size ? size : static_cast<uint32_t>(12 + data.size()))
      .U32(dataSize ? dataSize : static_cast<uint32_t>(data.size()));
  return b.Append(data);
}

Bitmap PlayPixels(const std::vector<uint8_t>& bytes, bool plus = true) {
  std::unique_ptr<Metafile> mf = Metafile::Load(bytes);
  Bitmap b;
  b.width = b.height = 100;
  b.pixels.assign(100 * 100, 0xFFFFFF);
  RasterOutput raster(reinterpret_cast<uint8_t*>(b.pixels.data()), 100, 100, 400, false);
  PlayOptions options;
  options.emfPlus = plus;
  const PlayResult result = Play(*mf, raster, options);
  EXPECT_TRUE(result.ok) << result.error;
  return b;
}

TEST(EmfPlusReader, RefusesMalformedRecordsNamingTheCommentAndTheRecord) {
  Bytes region;  // combinations nested deeper than any region needs
  for (int i = 0; i < 300; ++i) region.U32(1);
  region.Append(data::RegionInfinite());
  for (int i = 0; i < 300; ++i) region.Append(data::RegionInfinite());
  const Bytes pointsPast = Bytes().U32(0x8000FF00).U32(1000).F32(1).F32(2);
  const Bytes piece = Bytes().U32(64).U32(1).U32(2);
  struct Case {
    const char* name;
    Bytes records;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"size below its header", RecordBytes(0x400A, 0, {}, 8), {"EMF+ record 2", "EmfPlusFillRects", "below the 12 bytes"}},
      {"size past the comment", RecordBytes(0x400A, 0, Bytes().U32(0), 400), {"runs past the comment"}},
      {"data size past the record", RecordBytes(0x400A, 0, Bytes().U32(0), 16, 40), {"data size 40"}},
      {"object index 64", RecordBytes(0x4008, 0x0340, data::Path({}, {})), {"EmfPlusObject", "object 64 is not an object index"}},
      {"brush index 64", RecordBytes(0x400A, 0, Bytes().U32(64).U32(0)), {"EmfPlusFillRects", "brush 64"}},
      {"pen index past the table", RecordBytes(0x4015, 1, Bytes().U32(70)), {"EmfPlusDrawPath", "pen 70"}},
      {"points past the record", RecordBytes(0x400C, 0x8000, pointsPast), {"EmfPlusFillPolygon", "point count 1000"}},
      {"relative points past the record", RecordBytes(0x400D, 0x0801, Bytes().U32(50).U8(1).U8(1)),
       {"EmfPlusDrawLines", "point count 50"}},
      {"image parallelogram of 4 points",
       RecordBytes(0x401B, 1, Bytes().U32(0).U32(2).F32(0).F32(0).F32(1).F32(1).U32(4).Append(Bytes().F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0))),
       {"EmfPlusDrawImagePoints", "4 points, not 3"}},
      {"continued object interrupted", RecordBytes(0x4008, 0x8300, piece).Append(RecordBytes(0x4031, 0, {})),
       {"EmfPlusResetClip", "before continued object 0 is complete"}},
      {"continued object overflowing", RecordBytes(0x4008, 0x8300, Bytes().U32(4).U32(1).U32(2)),
       {"pieces add up to more than its 4 bytes"}},
      {"continued object cut short", RecordBytes(0x4008, 0x8300, piece), {"continued object 0 ends before its 64 bytes"}},
      {"total object size past the file", RecordBytes(0x4008, 0x8300, Bytes().U32(0x7FFFFFFF).U32(1)),
       {"total object size 2147483647 is larger than the file"}},
      {"region nested too deep", RecordBytes(0x4008, 0x0400, Bytes().U32(data::kVersion).U32(600).Append(region)),
       {"nested deeper than 256"}},
      {"region node of unknown type", RecordBytes(0x4008, 0x0400, Bytes().U32(data::kVersion).U32(0).U32(7)),
       {"region node of unknown type 0x7"}},
      {"bitmap stride shorter than its rows",
       RecordBytes(0x4008, 0x0500, data::BitmapImage(10, 2, 0x00021808, 12, std::vector<uint8_t>(24))), {"stride 12"}},
      {"bitmap pixels past the record",
       RecordBytes(0x4008, 0x0500, data::BitmapImage(4, 4, 0x00021808, 12, std::vector<uint8_t>(20))), {"bitmap pixels"}},
      {"object of unknown type", RecordBytes(0x4008, 0x0C00, Bytes().U32(0)), {"object of unknown type 12"}},
      {"brush of unknown type", RecordBytes(0x4008, 0x0100, Bytes().U32(data::kVersion).U32(9)), {"brush of unknown type 9"}},
      {"path types past the record", RecordBytes(0x4008, 0x0300, Bytes().U32(data::kVersion).U32(2).U32(0).F32(0).F32(0).F32(1).F32(1).U8(0)),
       {"path point types"}},
      {"string past the record", RecordBytes(0x401C, 0x8000, Bytes().U32(0xFF000000).U32(0).U32(40).F32(0).F32(0).F32(9).F32(9)),
       {"EmfPlusDrawString", "string (40 x 2 bytes"}},
  };
  for (const Case& c : cases) {
    const std::string error = LoadError(RawPlus(c.records));
    EXPECT_NE(error.find("record 2 at offset 108 (0x6C, EMR_GDICOMMENT): EMF+ record"), std::string::npos)
        << c.name << ": " << error;
    for (const std::string& part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.name << ": " << error;
  }
}

TEST(EmfPlusReader, DualFilesWithMalformedRecordsPlayTheirEmfRecords) {
  PlusRecords bad;
  bad.Header(true, 25);
  bad.Record(0x400A, 0, Bytes().U32(64).U32(0));
  emfwriter::EmfWriter emf(100, 100, 1);
  emf.Comment(bad.Comment());
  emf.Select(emf.CreateBrush(0, 0x0000FF));
  emf.Rectangle(10, 10, 50, 50);
  std::unique_ptr<Metafile> mf = Metafile::Load(emf.Finish());
  ASSERT_TRUE(mf->Plus());
  EXPECT_NE(mf->Plus()->error.find("brush 64"), std::string::npos) << mf->Plus()->error;
  Bitmap b;
  ASSERT_TRUE(RenderOneToOne(*mf, 100, 100, &b).ok);
  EXPECT_EQ(b.At(30, 30), 0xFF0000u);
}

TEST(EmfPlusReader, CommentsTaggedEmfPlusWithoutAHeaderAreSomeoneElses) {
  PlusRecords p;
  p.FillRects(emfwriter::Color(kOpaqueRed), {{0, 0, 50, 50}});
  emfwriter::EmfWriter emf(100, 100, 1);
  emf.Comment(p.Comment());
  std::unique_ptr<Metafile> mf = Metafile::Load(emf.Finish());
  EXPECT_EQ(mf->Plus(), nullptr);
}

TEST(EmfPlusReader, ReadsEveryPointForm) {
  // 16-bit integers; relative steps of one byte (7 bits) and two (15 bits,
  // high part first), either sign.
  struct Case {
    const char* name;
    uint16_t flags;
    Bytes bytes;
    std::vector<PointD> expected;
  };
  const Case cases[] = {
      {"floats", 0, Bytes().F32(1.5f).F32(-2).F32(1e6f).F32(0), {{1.5, -2}, {1e6, 0}}},
      {"16-bit", kPlusCompressed, Bytes().I16(-32768).I16(32767).I16(5).I16(-5), {{-32768, 32767}, {5, -5}}},
      {"relative, 7 bits", kPlusRelative, Bytes().U8(0x3F).U8(0x40).U8(0x7F).U8(0x01), {{63, -64}, {62, -63}}},
      {"relative, 15 bits", kPlusRelative, Bytes().U8(0x80 | 0x3F).U8(0xFF).U8(0xC0).U8(0x00).U8(0x81).U8(0x00).U8(0x00),
       {{16383, -16384}, {16383 + 256, -16384}}},
  };
  Record comment;
  PlusRecord record;
  for (const Case& c : cases) {
    PlusReader r(c.bytes.data(), comment, record);
    const std::vector<PointD> points = r.ReadPoints(static_cast<uint32_t>(c.expected.size()), c.flags);
    ASSERT_EQ(points.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], c.expected[i]) << c.name << " point " << i;
    EXPECT_EQ(r.Remaining(), 0u) << c.name;
  }
}

TEST(EmfPlusReader, PutsContinuedObjectsTogetherEitherWay) {
  // GDI+ sets the continue bit on every piece, the total reached; some
  // writers leave it off the last piece.
  std::vector<uint8_t> pixels(10 * 10 * 3, 0);
  for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;  // blue
  const Bytes image = data::BitmapImage(10, 10, 0x00021808, 30, pixels);
  for (bool lastMarked : {true, false}) {
    const std::vector<uint8_t>& all = image.data();
    Bytes records;
    for (size_t at = 0; at < all.size(); at += 100) {
      const size_t n = std::min<size_t>(100, all.size() - at);
      const bool last = at + n == all.size();
      Bytes chunk;
      if (!last || lastMarked) chunk.U32(static_cast<uint32_t>(all.size()));
      chunk.Append(std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + n)));
      records.Append(RecordBytes(0x4008, static_cast<uint16_t>(0x0501 | (!last || lastMarked ? 0x8000 : 0)), chunk));
    }
    records.Append(RecordBytes(0x401A, 1, Bytes().U32(0xFFFFFFFF).U32(2).F32(0).F32(0).F32(10).F32(10).F32(20).F32(20).F32(40).F32(40)));
    const Bitmap b = PlayPixels(RawPlus(records));
    EXPECT_EQ(b.At(40, 40), 0x0000FFu) << (lastMarked ? "every piece marked" : "last piece unmarked");
  }
}

// Plain rectangles around EMF+ records, one of them after GetDC.
std::vector<uint8_t> HandOverFile() {
  emfwriter::EmfWriter emf(100, 100, 1);
  PlusRecords head;
  head.Header(false, 25);
  emf.Comment(head.Comment());
  const uint32_t red = emf.CreateBrush(0, 0x0000FF), blue = emf.CreateBrush(0, 0xFF0000);
  emf.Select(red);
  emf.Rectangle(0, 0, 20, 20);  // not handed over: not drawn
  PlusRecords getDC;
  getDC.GetDC();
  emf.Comment(getDC.Comment());
  emf.Select(blue);
  emf.Rectangle(30, 0, 50, 20);  // drawn
  PlusRecords more;
  more.FillRects(emfwriter::Color(0xFF00FF00), {{60, 0, 20, 20}});
  emf.Comment(more.Comment());
  emf.Rectangle(30, 30, 50, 50);  // not drawn: EMF+ records came since
  PlusRecords end;
  end.EndOfFile();
  emf.Comment(end.Comment());
  return emf.Finish();
}

TEST(EmfPlusPlayer, PlainRecordsDrawOnlyWhereTheEmfPlusRecordsHandOver) {
  const Bitmap b = PlayPixels(HandOverFile());
  EXPECT_EQ(b.At(10, 10), 0xFFFFFFu) << "before any hand-over";
  EXPECT_EQ(b.At(40, 10), 0x0000FFu) << "after GetDC";
  EXPECT_EQ(b.At(70, 10), 0x00FF00u) << "EMF+";
  EXPECT_EQ(b.At(40, 40), 0xFFFFFFu) << "after the next EMF+ record";
}

TEST(EmfPlusPlayer, ObjectsAreReplacedInTheirSlots) {
  const Bitmap b = PlayPixels(PlusFile([](PlusRecords& p) {
    p.Object(3, emfwriter::kBrush, data::SolidBrush(kOpaqueRed));
    p.FillRects(emfwriter::BrushId(3), {{0, 0, 20, 20}});
    p.Object(3, emfwriter::kBrush, data::SolidBrush(kOpaqueBlue));
    p.FillRects(emfwriter::BrushId(3), {{30, 0, 20, 20}});
    p.FillRects(emfwriter::BrushId(4), {{60, 0, 20, 20}});  // never defined: nothing
    p.Object(5, emfwriter::kPen, data::Pen(2, data::SolidBrush(kOpaqueRed)));
    p.FillRects(emfwriter::BrushId(5), {{0, 30, 20, 20}});  // a pen is no brush
  }));
  EXPECT_EQ(b.At(10, 10), 0xFF0000u);
  EXPECT_EQ(b.At(40, 10), 0x0000FFu);
  EXPECT_EQ(b.At(70, 10), 0xFFFFFFu);
  EXPECT_EQ(b.At(10, 40), 0xFFFFFFu);
}

TEST(EmfPlusPlayer, StateRecordsThatMeanNothingChangeNothing) {
  const Bitmap b = PlayPixels(PlusFile([](PlusRecords& p) {
    p.Restore(7);  // nothing saved
    p.EndContainer(9);
    p.SetWorldTransform({0, 0, 0, 0, 0, 0});  // singular
    p.SetWorldTransform({std::nanf(""), 0, 0, 1, 0, 0});
    p.Record(0x4050, 0, Bytes().U32(1));  // unknown type
    p.Save(1);
    p.TranslateWorldTransform(30, 0);
    p.Save(2);
    p.TranslateWorldTransform(30, 0);
    p.Restore(1);  // and everything saved after it
    p.Restore(2);
    p.FillRects(emfwriter::Color(kOpaqueRed), {{0, 0, 20, 20}});
    p.FillPolygon(emfwriter::Color(kOpaqueBlue), {{0, 50}, {std::nanf(""), 60}, {20, 70}});
  }));
  EXPECT_EQ(b.At(10, 10), 0xFF0000u);
  EXPECT_EQ(b.At(40, 10), 0xFFFFFFu);
  EXPECT_EQ(b.At(5, 60), 0xFFFFFFu) << "a shape with a point that is not a number is not drawn";
}

TEST(EmfPlusPlayer, ArcsWhoseNumbersAreNoneOrFarOutDrawNothingAtOnce) {
  const float nan = std::nanf("");
  const Bitmap b = PlayPixels(PlusFile([&](PlusRecords& p) {
    p.Object(1, emfwriter::kPen, data::Pen(1, data::SolidBrush(kOpaqueRed)));
    p.DrawArcLike(0x4012, 1, -1.08e17f, 90, {10, 10, 50, 50});  // whole turns to count off
    p.DrawArcLike(0x4011, 1, 0, nan, {10, 10, 50, 50});
    p.FillPie(emfwriter::Color(kOpaqueRed), 1e30f, std::numeric_limits<float>::infinity(), {10, 10, 50, 50});
    p.FillEllipse(emfwriter::Color(kOpaqueRed), {nan, 10, 50, 50});
    p.FillPie(emfwriter::Color(kOpaqueBlue), 360 * 1000 + 90, 90, {60, 60, 30, 30});
  }));
  EXPECT_EQ(b.At(35, 35), 0xFFFFFFu);
  EXPECT_EQ(b.At(70, 80), 0x0000FFu) << "90 degrees a thousand turns on is 90 degrees";
  EXPECT_EQ(b.At(80, 70), 0xFFFFFFu);
}

TEST(EmfPlusPlayer, ClipsAndRegionsCombineByEveryMode) {
  // A is (10, 10)-(50, 50), B (30, 30)-(70, 70); which of the points in A
  // only, in both, in B only and in neither are painted.
  struct Case {
    uint8_t mode;
    bool aOnly, both, bOnly;
  };
  const Case cases[] = {
      {0, false, true, true},  // replace
      {1, false, true, false},  // intersect
      {2, true, true, true},    // union
      {3, true, false, true},   // xor
      {4, true, false, false},  // exclude
      {5, false, false, true},  // complement
  };
  const RectF a{10, 10, 40, 40}, b{30, 30, 40, 40};
  for (const Case& c : cases) {
    const Bitmap clipped = PlayPixels(PlusFile([&](PlusRecords& p) {
      p.SetClipRect(0, a);
      p.SetClipRect(c.mode, b);
      p.FillRects(emfwriter::Color(kOpaqueRed), {{0, 0, 100, 100}});
    }));
    // The same with a region whose root combines the two (replace: B).
    const Bitmap filled = PlayPixels(PlusFile([&](PlusRecords& p) {
      const Bytes region = c.mode == 0 ? data::RegionRect(b) : data::RegionCombine(c.mode, data::RegionRect(a), data::RegionRect(b));
      p.Object(1, emfwriter::kRegion, data::Region(c.mode == 0 ? 0 : 2, region));
      p.FillRegion(1, emfwriter::Color(kOpaqueRed));
    }));
    for (const Bitmap* bitmap : {&clipped, &filled}) {
      const char* how = bitmap == &clipped ? "clip" : "region";
      EXPECT_EQ(bitmap->At(20, 20) == 0xFF0000u, c.aOnly) << how << " mode " << int{c.mode} << ", A only";
      EXPECT_EQ(bitmap->At(40, 40) == 0xFF0000u, c.both) << how << " mode " << int{c.mode} << ", both";
      EXPECT_EQ(bitmap->At(60, 60) == 0xFF0000u, c.bOnly) << how << " mode " << int{c.mode} << ", B only";
      EXPECT_EQ(bitmap->At(85, 15), 0xFFFFFFu) << how << " mode " << int{c.mode} << ", neither";
    }
  }
}

// Counts what reaches an output, and keeps the order of the operations
// (C clip, F fill, S stroke, I image, T text).
class CountingOutput : public Output {
 public:
  RECT DeviceBounds() const override { return {0, 0, 100, 100}; }
  void SetClip(const Clip&) override { kinds.push_back('C'); }
  void FillPath(const Path&, FillRule, const Brush&, uint32_t) override {
    ++fills;
    kinds.push_back('F');
  }
  void StrokePath(const Path&, const Pen&, uint32_t) override {
    ++strokes;
    kinds.push_back('S');
  }
  void DrawImage(const ImageDraw&) override {
    ++images;
    kinds.push_back('I');
  }
  void DrawText(const TextRun&) override { kinds.push_back('T'); }
  uint64_t fills = 0, strokes = 0, images = 0;
  std::vector<char> kinds;
};

// The plot replays a drawing up to the operation it has to reach; the limit
// counts what both the EMF+ records and the plain ones draw.
TEST(EmfPlusPlayer, PlaybackEndsAtTheOperationLimit) {
  const std::unique_ptr<Metafile> mf = Metafile::Load(HandOverFile());
  CountingOutput whole;
  ASSERT_TRUE(Play(*mf, whole, PlayOptions{}).ok);
  ASSERT_GE(whole.fills, 2u);
  for (size_t limit : {size_t{0}, size_t{1}, whole.kinds.size() - 1, whole.kinds.size(), whole.kinds.size() + 3}) {
    PlayOptions options;
    options.maxOperations = limit;
    CountingOutput out;
    EXPECT_TRUE(Play(*mf, out, options).ok);
    const size_t expected = std::min(limit, whole.kinds.size());
    EXPECT_EQ(out.kinds, std::vector<char>(whole.kinds.begin(), whole.kinds.begin() + static_cast<ptrdiff_t>(expected)))
        << "limit " << limit;
  }
}

TEST(EmfPlusPlayer, EmbeddedMetafilesNestOnlySoDeepAndSoOften) {
  // A metafile whose picture is the one before it, drawn twice: without
  // limits the tenth would draw 2^10 times.
  std::vector<uint8_t> inner = PlusFile([](PlusRecords& p) { p.FillRects(emfwriter::Color(kOpaqueRed), {{0, 0, 50, 50}}); });
  for (int level = 0; level < 10; ++level) {
    inner = PlusFile([&](PlusRecords& p) {
      p.Object(1, emfwriter::kImage, data::MetafileImage(4, inner));
      p.DrawImage(1, 0xFFFFFFFF, {0, 0, 100, 100}, {0, 0, 50, 50});
      p.DrawImage(1, 0xFFFFFFFF, {0, 0, 100, 100}, {50, 50, 50, 50});
    });
  }
  std::unique_ptr<Metafile> mf = Metafile::Load(inner);
  CountingOutput out;
  EXPECT_TRUE(Play(*mf, out, PlayOptions{}).ok);
  // The fills of the innermost metafiles that may be loaded (4 deep, 2^4
  // of them); deeper ones are not loaded.
  EXPECT_EQ(out.fills, 0u);
  // Four levels of a file that draws its image often: the records played
  // stay within the budget.
  std::vector<uint8_t> wide = PlusFile([](PlusRecords& p) {
    for (int i = 0; i < 2000; ++i) p.FillRects(emfwriter::Color(kOpaqueRed), {{0, 0, 5, 5}});
  });
  for (int level = 0; level < 3; ++level) {
    wide = PlusFile([&](PlusRecords& p) {
      p.Object(1, emfwriter::kImage, data::MetafileImage(4, wide));
      for (int i = 0; i < 200; ++i) p.DrawImage(1, 0xFFFFFFFF, {0, 0, 100, 100}, {0, 0, 50, 50});
    });
  }
  CountingOutput many;
  EXPECT_TRUE(Play(*Metafile::Load(wide), many, PlayOptions{}).ok);
  EXPECT_GT(many.fills, 0u);
  EXPECT_LE(many.fills, uint64_t{1} << 21) << "200^3 x 2000 fills without the budget";
}

}  // namespace
}  // namespace emftest
