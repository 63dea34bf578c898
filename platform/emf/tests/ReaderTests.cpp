// The reader refuses malformed metafiles with a message naming the record,
// and never reads outside the file: damaged and mutated files are loaded
// and played under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "platform/emf/Emf.h"
#include "platform/emf/tests/Render.h"
#include "tests/fixtures/Corpus.h"
#include "tests/fixtures/EmfBuilder.h"

namespace emftest {

using namespace emf;
namespace {

using fixtures::Body;
using fixtures::Dib;
using fixtures::EmfBuilder;
using fixtures::MakeDib;

std::vector<uint8_t> WithRecord(std::vector<uint8_t> record) { return EmfBuilder().RawRecord(std::move(record)).Bytes(); }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  Body b;
  for (uint32_t w : words) b.U32(w);
  return b.Data();
}

TEST(EmfReader, AcceptsAWellFormedFile) {
  auto mf = EmfBuilder(40, 30).Rectangle(1, 1, 10, 10).Load();
  EXPECT_EQ(mf->Records().size(), 3u);
  EXPECT_EQ(mf->FileHeader().bounds.right, 39);
  EXPECT_EQ(mf->Records().back().type, EMR_EOF);
}

TEST(EmfReader, RefusesMalformedFilesNamingTheDamage) {
  std::vector<uint8_t> good = EmfBuilder().Bytes();
  std::vector<uint8_t> badSignature = good;
  badSignature[40] = 'X';
  std::vector<uint8_t> truncated(good.begin(), good.end() - 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;  // substrings of the message
  };
  const Case cases[] = {
      {"too short", std::vector<uint8_t>(40, 0), {"too few for its header"}},
      {"bad signature", badSignature, {"signature"}},
      {"cut off", truncated, {"EMR_EOF", "runs past the end of the file"}},
      {"no end", EmfBuilder().NoEof().Bytes(), {"no end-of-file record"}},
      {"size below 8", WithRecord(Words({EMR_LINETO, 4})), {"record 2 at offset 108", "EMR_LINETO", "below the 8 bytes"}},
      {"size not a multiple of 4", WithRecord(Words({EMR_LINETO, 18, 0, 0, 0})), {"EMR_LINETO", "not a multiple of 4"}},
      {"size past the end", WithRecord(Words({EMR_POLYLINE16, 4000, 0, 0})), {"EMR_POLYLINE16", "past the end of the file"}},
      {"fixed fields missing", WithRecord(Words({EMR_LINETO, 12, 5})), {"EMR_LINETO", "below the 16 bytes"}},
      {"point count too large",
       WithRecord(Words({EMR_POLYLINE16, 36, 0, 0, 0, 0, 1000, 0, 0})),
       {"record 2 at offset 108 (0x6C, EMR_POLYLINE16)", "points (1000 x 4 bytes at 28) run past the record's 36 bytes"}},
      {"huge count does not wrap",
       WithRecord(Words({EMR_POLYLINE, 36, 0, 0, 0, 0, 0x20000001, 0, 0})),
       {"EMR_POLYLINE", "run past the record"}},
      {"polygon counts exceed points",
       WithRecord(Words({EMR_POLYPOLYGON16, 44, 0, 0, 0, 0, 1, 2, 5, 0, 0})),
       {"EMR_POLYPOLYGON16", "add up to more"}},
      {"text past the record",
       WithRecord(Words({EMR_EXTTEXTOUTW, 76, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 76, 0, 0, 0, 0, 0, 0})),
       {"EMR_EXTTEXTOUTW", "text (5 x 2 bytes at 76)"}},
      {"advances past the record",
       WithRecord(Words({EMR_EXTTEXTOUTW, 80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 76, 0, 0, 0, 0, 0, 80, 0x410041})),
       {"EMR_EXTTEXTOUTW", "character advances"}},
      {"region rectangles past the data",
       WithRecord(Words({EMR_EXTSELECTCLIPRGN, 48, 32, 5, 32, 1, 3, 48, 0, 0, 0, 0})),
       {"EMR_EXTSELECTCLIPRGN", "region rectangles run past"}},
      {"bitmap header past the record",
       WithRecord(Words({EMR_STRETCHDIBITS, 80, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0xCC0020, 1, 1})),
       {"EMR_STRETCHDIBITS", "bitmap header"}},
      {"comment past the record", WithRecord(Words({EMR_GDICOMMENT, 16, 100, 0})), {"EMR_GDICOMMENT", "comment data"}},
      {"second header", WithRecord(good), {"a second header"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = LoadError(c.bytes);
    ASSERT_FALSE(error.empty()) << "accepted";
    for (const std::string& part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

// Loaded in part, a file keeps the records before its first damaged one
// and says which that is; one that is no metafile, or whose header is
// damaged, is refused all the same.
TEST(EmfReader, InPartKeepsTheRecordsBeforeTheFirstDamagedOne) {
  const std::vector<uint32_t> damaged = {EMR_POLYLINE16, 36, 0, 0, 0, 0, 1000, 0, 0};
  Body record;
  for (uint32_t w : damaged) record.U32(w);
  const std::vector<uint8_t> bytes = EmfBuilder().Rectangle(1, 1, 5, 5).RawRecord(record.Data()).Rectangle(2, 2, 6, 6).Bytes();
  EXPECT_NE(LoadError(bytes).find("EMR_POLYLINE16"), std::string::npos) << "refused whole without partial";
  auto mf = Metafile::Load(bytes, true);
  ASSERT_TRUE(mf->Damaged());
  EXPECT_EQ(mf->Records().size(), 2u) << "the header and the first rectangle";
  EXPECT_EQ(mf->Damaged()->number, 3u);
  EXPECT_EQ(mf->Damaged()->offset, 108u + 24u);
  EXPECT_NE(mf->Damaged()->reason.find("record 3 at offset 132 (0x84, EMR_POLYLINE16): points"), std::string::npos)
      << mf->Damaged()->reason;

  // Cut off in its second rectangle, and without an end.
  const std::vector<uint8_t> whole = EmfBuilder().Rectangle(1, 1, 5, 5).Rectangle(2, 2, 6, 6).Bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t number;
    const char* reason;
  };
  const Case cases[] = {
      {"cut off", std::vector<uint8_t>(whole.begin(), whole.begin() + 108 + 24 + 10), 3, "past the end of the file"},
      {"no end", EmfBuilder().Rectangle(1, 1, 5, 5).NoEof().Bytes(), 3, "no end-of-file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto part = Metafile::Load(c.bytes, true);
    ASSERT_TRUE(part->Damaged());
    EXPECT_EQ(part->Damaged()->number, c.number);
    EXPECT_EQ(part->Records().size(), 2u);
    EXPECT_NE(part->Damaged()->reason.find(c.reason), std::string::npos) << part->Damaged()->reason;
  }
  EXPECT_FALSE(Metafile::Load(whole, true)->Damaged());
  std::vector<uint8_t> badHeader = whole;
  badHeader[40] = 'X';
  EXPECT_THROW(Metafile::Load(badHeader, true), FormatError);
}

TEST(EmfReader, BitmapWhosePixelsDoNotFitIsRefused) {
  Dib dib = MakeDib(4, 4, 24, {}, std::vector<uint8_t>(8, 0));  // needs 48 bytes
  std::string error = LoadError(EmfBuilder().StretchDib(0, 0, 4, 4, 0, 0, 4, 4, dib).Bytes());
  EXPECT_NE(error.find("EMR_STRETCHDIBITS"), std::string::npos) << error;
}

TEST(EmfReader, HandlesRefuseDamageAndTellWhy) {
  std::vector<uint8_t> bytes = WithRecord(Words({EMR_LINETO, 18, 0, 0, 0}));
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), bytes.data()), nullptr);
  EXPECT_NE(LastMetafileError().find("EMR_LINETO"), std::string::npos);
  EXPECT_EQ(GetEnhMetaFileW(u"/nonexistent/file.emf"), nullptr);
  EXPECT_NE(LastMetafileError().find("cannot open"), std::string::npos);

  std::vector<uint8_t> good = EmfBuilder(10, 10).Bytes();
  HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<uint32_t>(good.size()), good.data());
  ASSERT_NE(mf, nullptr);
  ENHMETAHEADER header{};
  EXPECT_EQ(GetEnhMetaFileHeader(mf, sizeof header, &header), 88u);
  EXPECT_EQ(header.rclBounds.right, 9);
  EXPECT_EQ(DeleteEnhMetaFile(mf), 1);
  // A deleted or foreign handle is refused, never followed.
  EXPECT_EQ(DeleteEnhMetaFile(mf), 0);
  EXPECT_EQ(GetEnhMetaFileHeader(mf, sizeof header, &header), 0u);
  int notAHandle = 0;
  EXPECT_EQ(DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(&notAHandle)), 0);
}

TEST(EmfReader, RecordsByNumberAreTheRecordsInOrder) {
  EmfBuilder b(400, 400);
  for (int16_t i = 0; i < 300; ++i) b.Poly16(EMR_POLYLINE16, {{i, 0}, {static_cast<int16_t>(i + 1), 1}});
  b.MoveTo(1, 2);
  const std::unique_ptr<Metafile> mf = b.Load();
  const RecordList records = mf->Records();
  std::vector<Record> walked(records.begin(), records.end());
  ASSERT_EQ(walked.size(), 303u);
  EXPECT_EQ(records.size(), walked.size());
  EXPECT_EQ(records.front().type, EMR_HEADER);
  EXPECT_EQ(records.back().type, EMR_EOF);
  // Forwards, backwards and scattered, from one list and from fresh ones.
  std::vector<size_t> order;
  for (size_t i = 0; i < walked.size(); ++i) order.push_back(i);
  for (size_t i = walked.size(); i-- > 0;) order.push_back(i);
  for (size_t i = 0; i < walked.size(); ++i) order.push_back(i * 97 % walked.size());
  for (size_t i : order) {
    const Record asked = records[i];
    EXPECT_EQ(asked.number, i + 1);
    EXPECT_EQ(asked.offset, walked[i].offset);
    EXPECT_EQ(asked.bytes.data(), walked[i].bytes.data());
    EXPECT_EQ(mf->Records()[i].offset, walked[i].offset);
  }
  EXPECT_THROW(records[walked.size()], std::out_of_range);
}

// A file is mapped, not copied: another program that cuts it shorter while
// it is loaded must not bring the process down (the lost pages would raise
// SIGBUS); the play fails, naming the cause, and draws what it read before.
TEST(EmfReader, AFileCutShorterWhileMappedFailsThePlayCleanly) {
  EmfBuilder b(2000, 2000);
  b.ExtPen(1, PS_GEOMETRIC, 3, 0x0000FF).Select(1);
  for (int16_t i = 0; i < 4000; ++i) b.Poly16(EMR_POLYLINE16, {{static_cast<int16_t>(i % 2000), 10}, {10, 10}});
  const std::vector<uint8_t> bytes = b.Bytes();
  ASSERT_GT(bytes.size(), 3 * 4096u);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("vex-cut-" + std::to_string(::getpid()) + ".emf");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::unique_ptr<Metafile> mf = Metafile::LoadFile(file.string());
  std::filesystem::resize_file(file, 8192);  // the rest of the file is gone
  Bitmap bitmap;
  const PlayResult result = Render(*mf, 100, 100, &bitmap);
  std::filesystem::remove(file);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("the file changed"), std::string::npos) << result.error;
  EXPECT_TRUE(mf->Changed());
  // A metafile read into memory is its own copy, whatever happens to the file.
  const std::unique_ptr<Metafile> copy = Metafile::Load(bytes);
  EXPECT_FALSE(copy->Changed());
  EXPECT_TRUE(Render(*copy, 100, 100, &bitmap).ok);
}

// Random damage to real files: whatever the reader accepts must play, and
// nothing may crash, hang or read out of bounds (the sanitizer build runs
// this too).
TEST(EmfReader, MutatedCorpusFilesNeverCrash) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const fs::path& file : fixtures::CorpusFiles("emf"))
    if (fs::file_size(file) < 30000) files.push_back(file);
  std::mt19937 rng(20240611);
  int accepted = 0, refused = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> bytes = original;
      int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        size_t at = 8 + rng() % (bytes.size() - 8);
        switch (rng() % 3) {
          case 0: bytes[at] = static_cast<uint8_t>(rng()); break;
          case 1: bytes[at] = 0xFF; break;
          default: bytes[at] = 0; break;
        }
      }
      std::unique_ptr<Metafile> mf;
      try {
        mf = Metafile::Load(bytes);
      } catch (const FormatError&) {
        ++refused;
        continue;
      }
      ++accepted;
      Bitmap bitmap;
      Render(*mf, 64, 64, &bitmap);
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace emftest
