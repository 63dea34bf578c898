// Every metafile of the corpus plays to a bitmap without error, and every
// damaged one is refused with a message naming the damage, or plays as far
// as it is sound. Set VEX_EMF_RENDER_DIR to keep a PNG of each rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/emf/Emf.h"
#include "platform/emf/tests/Render.h"
#include "tests/fixtures/Corpus.h"

namespace fs = std::filesystem;

namespace emftest {

using namespace emf;
namespace {

std::vector<fs::path> Files(const char* folder) {
  std::vector<fs::path> files;
  for (const fs::path& file : fixtures::CorpusFiles(folder))
    if (file.extension() == ".emf") files.push_back(file);
  return files;
}

// A bitmap of at most 800 pixels a side with the frame's proportions.
void SizeFor(const Metafile& mf, int32_t* w, int32_t* h) {
  RectD f = FrameInDevicePixels(mf.FileHeader());
  double fw = std::max(1.0, f.right - f.left), fh = std::max(1.0, f.bottom - f.top);
  double s = 800 / std::max(fw, fh);
  *w = std::max(1, static_cast<int32_t>(fw * s));
  *h = std::max(1, static_cast<int32_t>(fh * s));
}

TEST(EmfCorpus, EveryFilePlaysToABitmap) {
  auto files = Files("emf");
  const char* dump = std::getenv("VEX_EMF_RENDER_DIR");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::unique_ptr<Metafile> mf;
    try {
      mf = Metafile::LoadFile(file.string());
    } catch (const FormatError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    int32_t w, h;
    SizeFor(*mf, &w, &h);
    Bitmap bitmap;
    PlayResult result = Render(*mf, w, h, &bitmap);
    EXPECT_TRUE(result.ok) << result.error;
    // Something was drawn: not every pixel is still white.
    bool drawn = std::any_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; });
    EXPECT_TRUE(drawn);
    if (dump) WritePng(bitmap, (fs::path(dump) / (file.stem().string() + ".png")).string());
  }
}

TEST(EmfCorpus, DamagedFilesAreRefusedOrPlayed) {
  auto files = Files("emf-corrupted");
  const char* dump = std::getenv("VEX_EMF_RENDER_DIR");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::unique_ptr<Metafile> mf;
    try {
      mf = Metafile::LoadFile(file.string());
    } catch (const FormatError& e) {
      std::string what = e.what();
      // A refusal names what is wrong: the damaged record by number, offset
      // and type, or what makes the whole file no metafile.
      bool named = what.rfind("record ", 0) == 0 && what.find(" at offset ") != std::string::npos &&
                   what.find("): ") != std::string::npos;
      bool whole = what.find("not an enhanced metafile") != std::string::npos ||
                   what.find("cut off") != std::string::npos || what.find("end-of-file") != std::string::npos;
      EXPECT_TRUE(named || whole) << what;
      if (dump) std::fprintf(stderr, "%s: %s\n", file.filename().string().c_str(), what.c_str());
      continue;
    }
    int32_t w, h;
    SizeFor(*mf, &w, &h);
    Bitmap bitmap;
    PlayResult result = Render(*mf, w, h, &bitmap);
    if (dump) {
      std::fprintf(stderr, "%s: played%s%s\n", file.filename().string().c_str(), result.ok ? "" : ": ", result.error.c_str());
      WritePng(bitmap, (fs::path(dump) / ("corrupted-" + file.stem().string() + ".png")).string());
    }
  }
}

}  // namespace
}  // namespace emftest
