// The call-sequence harness: bytes become one plot, a sequence of device
// callbacks with their records (pens, brushes, clip lists, points, raster
// images, bitmaps, metafiles), made against a real CEPSDriver attached to a
// host device record with a recording stream. Shared by the call-sequence
// fuzz target and by the test that has Ghostscript read its pages.
//
// Every record handed to a callback lies in memory of exactly the size the
// host would hand (a point array of count points, a bitmap's header and
// pixels as large as its header says), so the address sanitizer sees any
// read beyond what a real host provides.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

struct PlotResult {
  std::string page;      // every byte written to the stream, in order
  int calls = 0;         // drawing callbacks made
  bool started = false;  // the page was started (output flag set)
};

// Runs one plot; checks the properties every page must have (text only,
// CR LF line ends, header first, trailer last) and aborts when one fails.
PlotResult RunCallSequence(std::span<const uint8_t> input);

}  // namespace fuzz
