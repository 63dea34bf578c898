// The render's picture file: every pixel as the page had it, the file whole
// or not there at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "plot/PlotRender.h"
#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(RenderPng, HoldsEveryPixelOfThePage) {
  fixtures::TempDir dir;
  plot::RenderedPage page;
  page.width = 301;  // rows of an odd length
  page.height = 203;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      page.pixels.push_back(static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 16 | static_cast<uint32_t>(x & 0xFF) << 8 |
                            static_cast<uint32_t>(y & 0xFF));
  const fs::path file = dir.Path() / "page.png";
  std::string error;
  ASSERT_TRUE(plot::WritePng(file.string(), page, &error)) << error;
  fixtures::Image image;
  ASSERT_TRUE(fixtures::ReadPng(file, image));
  ASSERT_EQ(image.width, page.width);
  ASSERT_EQ(image.height, page.height);
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) {
      const uint32_t p = page.pixels[static_cast<size_t>(y * page.width + x)];
      ASSERT_EQ(image.At(x, y), (fixtures::Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                               static_cast<uint8_t>(p)}))
          << x << ", " << y;
    }
}

TEST(RenderPng, ReplacesAFileWholeAndKeepsItsPermissions) {
  fixtures::TempDir dir;
  plot::RenderedPage page;
  page.width = page.height = 2;
  page.pixels = {0, 0xFFFFFF, 0xFF0000, 0x0000FF};
  const fs::path file = dir.Path() / "page.png";
  std::ofstream(file) << "an older picture";
  ::chmod(file.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(plot::WritePng(file.string(), page, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  fixtures::Image image;
  EXPECT_TRUE(fixtures::ReadPng(file, image));
  // No folder to write in: an error, and nothing left behind.
  const fs::path nowhere = dir.Path() / "missing" / "page.png";
  EXPECT_FALSE(plot::WritePng(nowhere.string(), page, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file stays";
}

}  // namespace
