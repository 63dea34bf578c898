// Drawings the command-line tests plot: the sample, and one that takes a
// while (so that a test can reach a plot in its middle).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "examples/generator/EmfWriter.h"
#include "examples/generator/SampleDrawing.h"

namespace clitest {

inline std::string SampleDrawing() {
  const std::vector<uint8_t> bytes = emfwriter::MakeSampleDrawing();
  return std::string(bytes.begin(), bytes.end());
}

// Page-sized bitmaps drawn with SRCINVERT, which the plot must combine with
// what lies under them: each costs a raster piece of the whole page, about
// a fifth of a second at --dpi 600 in an optimised build, from a file of a
// few kilobytes.
inline std::string SlowDrawing(int bitmaps) {
  emfwriter::EmfWriter emf(200, 150, 10);
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  for (int i = 0; i < bitmaps; ++i) emf.StretchBitmap(0, 0, 2000, 1500, 64, 64, rgb, 0x00660046);
  const std::vector<uint8_t> bytes = emf.Finish();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace clitest
