// The text of one raster image in the page: the placement line, the pixel
// text and the closing "restore", in the context's operator style.
//
// Compact style uses the prolog's procedures ("A", "m", "x", "rgbimage",
// "transmono"). The plain-style prolog does not define them, so plain style
// writes the same images with standard operators: "translate", "moveto",
// "lineto", and colorimage / imagemask with their own readhexstring
// procedure over a string of one row. Both forms paint the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "postscript/OutputContext.h"

namespace ps {

struct PagePoint {
  double x = 0;
  double y = 0;
};

// Where an image goes: origin (the first pixel row's first corner) in
// points, the size of one pixel in points (sy positive down the page: it is
// written negated), and the pixel counts.
struct ImagePlacement {
  PagePoint origin;
  float sx = 0;
  float sy = 0;
  int64_t rows = 0;
  int64_t columns = 0;
};

// "save\r\n<placement> rgbimage\r\n", the pixel text, "\r\nrestore\r\n": three
// writes.
void WriteColourImage(OutputContext& context, const ImagePlacement& placement, std::string_view pixelText);

// "save\r\n"; one line that paints the corners' quadrilateral white, sets the
// ink ("r g b", written as given before "setrgbcolor"), places the image and
// calls the mask; the pixel text; "\r\nrestore\r\n": four writes.
void WriteMonoImage(OutputContext& context, const PagePoint corners[4], std::string_view ink,
                    const ImagePlacement& placement, std::string_view pixelText);

// A double rounded as "+ 0.5, truncated toward zero" to 32 bits; false when
// the result does not fit (or v is not a number).
bool RoundToInt32(double v, int32_t* out);

}  // namespace ps
