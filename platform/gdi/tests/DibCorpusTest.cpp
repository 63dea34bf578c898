// The DIB reader and StretchDIBits on bitmaps others made: every DIB carried
// by a bitmap record of the metafile corpus (sound and broken files), and
// randomly damaged copies of small DIBs of every form. Under the sanitizers
// this is the reader's fuzz replay: nothing may be read out of bounds, and
// nothing may crash or hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/Corpus.h"
#include "tests/fixtures/Dib.h"

using fixtures::Bgrx;
using fixtures::DibInfo;
using fixtures::DibRows;

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Where the bitmap records keep their DIB: offsets of offBmiSrc and of the
// raster operation (0 for none), by record type.
struct BitmapRecord {
  uint32_t type;
  size_t offBmi;
  size_t rop;
};
constexpr BitmapRecord kBitmapRecords[] = {
    {76, 84, 40},   // EMR_BITBLT
    {77, 84, 40},   // EMR_STRETCHBLT
    {80, 48, 0},    // EMR_SETDIBITSTODEVICE
    {81, 48, 68},   // EMR_STRETCHDIBITS
    {114, 84, 0},   // EMR_ALPHABLEND
    {116, 84, 0},   // EMR_TRANSPARENTBLT
};

// A small canvas that every DIB is drawn into.
class Canvas {
 public:
  Canvas() {
    auto info = DibInfo(48, -48, 32);
    m_dc = CreateCompatibleDC(nullptr);
    m_section = CreateDIBSection(m_dc, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &m_bits,
                                 nullptr, 0);
    m_old = SelectObject(m_dc, m_section);
    SetStretchBltMode(m_dc, HALFTONE);
  }
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_section);
    DeleteDC(m_dc);
  }
  HDC Dc() const { return m_dc; }

 private:
  HDC m_dc = nullptr;
  HBITMAP m_section = nullptr;
  HGDIOBJ m_old = nullptr;
  void* m_bits = nullptr;
};

struct Tally {
  int found = 0, decoded = 0, compressed = 0;  // compressed: JPEG and PNG, decoded elsewhere
};

void DrawDib(const Canvas& canvas, std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
             uint32_t rop, Tally& tally) {
  ++tally.found;
  gdi::DecodedDib decoded;
  gdi::DibResult result = gdi::DecodeDib(info, bits, usage, &decoded);
  uint32_t compression = info.size() >= 20 ? U32(info.data() + 16) : 0;
  if (result.ok) ++tally.decoded;
  else if (compression == BI_JPEG || compression == BI_PNG) ++tally.compressed;
  else if (std::getenv("VEX_DIB_VERBOSE")) std::printf("  %s (%zu header bytes, %zu data bytes)\n", result.error.c_str(), info.size(), bits.size());
  gdi::DibFormat format;
  if (!gdi::ReadDibFormat(info, usage, &format).ok) return;
  // Whole bitmap, shrunk or enlarged onto the canvas, and once mirrored.
  gdi::StretchDibChecked(canvas.Dc(), 0, 0, 48, 48, 0, 0, format.width, format.height, info, bits, usage, rop);
  gdi::StretchDibChecked(canvas.Dc(), 40, 40, -30, -20, 1, 1, format.width - 1, format.height - 1, info, bits, usage,
                         rop);
}

void ScanMetafile(const std::vector<uint8_t>& file, const Canvas& canvas, Tally& tally) {
  size_t at = 0;
  while (file.size() - at >= 8) {
    uint32_t type = U32(&file[at]), size = U32(&file[at + 4]);
    if (size < 8 || size % 4 != 0 || size > file.size() - at) return;
    std::span<const uint8_t> record(file.data() + at, size);
    for (const BitmapRecord& r : kBitmapRecords) {
      if (r.type != type || record.size() < r.offBmi + 16) continue;
      uint32_t offBmi = U32(&record[r.offBmi]), cbBmi = U32(&record[r.offBmi + 4]);
      uint32_t offBits = U32(&record[r.offBmi + 8]), cbBits = U32(&record[r.offBmi + 12]);
      uint32_t usage = U32(&record[r.offBmi - 4]);
      if (type == 81) usage = U32(&record[64]);
      uint32_t rop = r.rop ? U32(&record[r.rop]) : SRCCOPY;
      if (cbBmi == 0 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) continue;
      DrawDib(canvas, record.subspan(offBmi, cbBmi), record.subspan(offBits, cbBits), usage, rop, tally);
    }
    at += size;
  }
}

TEST(DibCorpus, EveryBitmapOfTheMetafileCorpusReadsSafely) {
  Canvas canvas;
  Tally sound, broken;
  for (const char* folder : {"emf", "emf-corrupted"}) {
    for (const std::filesystem::path& file : fixtures::CorpusFiles(folder)) {
      SCOPED_TRACE(file.filename().string());
      ScanMetafile(ReadFile(file), canvas, folder[3] ? broken : sound);
    }
  }
  std::printf("corpus DIBs: %d found, %d decoded, %d JPEG or PNG; in broken files %d found, %d decoded\n",
              sound.found, sound.decoded, sound.compressed, broken.found, broken.decoded);
  // The sound files' bitmaps are sound.
  EXPECT_GT(sound.found, 0);
  EXPECT_EQ(sound.decoded + sound.compressed, sound.found);
}

TEST(DibCorpus, DamagedBitmapsNeverReadOutOfBounds) {
  std::vector<std::vector<uint8_t>> infos = {
      DibInfo(5, 3, 1, BI_RGB, {}, {0, 0xFFFFFF}),
      DibInfo(5, -3, 4, BI_RGB, {}, {1, 2, 3, 4, 5, 6}),
      DibInfo(5, 3, 8, BI_RGB, {}, {1, 2, 3}),
      DibInfo(5, 3, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
      DibInfo(5, -3, 24),
      DibInfo(5, 3, 32),
      DibInfo(5, 3, 8, BI_RLE8, {}, {1, 2, 3}, 16),
      DibInfo(5, 3, 4, BI_RLE4, {}, {1, 2, 3}, 16),
  };
  std::mt19937 random(20240611);
  Canvas canvas;
  Tally tally;
  for (const auto& original : infos) {
    std::vector<uint8_t> bits(64);
    for (auto& b : bits) b = static_cast<uint8_t>(random());
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> info = original;
      std::vector<uint8_t> data = bits;
      int damage = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < damage; ++d) {
        auto& target = random() % 3 ? info : data;
        if (target.empty()) continue;
        target[random() % target.size()] = static_cast<uint8_t>(random());
      }
      info.resize(random() % 8 == 0 ? random() % (info.size() + 1) : info.size());
      data.resize(random() % (data.size() + 1));
      DrawDib(canvas, info, data, random() % 5 == 0 ? DIB_PAL_COLORS : DIB_RGB_COLORS,
              static_cast<uint32_t>(random()) & 0x00FF0000, tally);
    }
  }
  EXPECT_GT(tally.decoded, 0);
}

}  // namespace
