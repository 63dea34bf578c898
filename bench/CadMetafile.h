// The CAD-like drawing of CadDrawing.h as an Enhanced Metafile, the way
// plotting programs export line work: every segment a record of its own (a
// two-point EMR_POLYLINE16), the drawing's pens made once at the start
// (EMR_EXTCREATEPEN, geometric, with their caps, joins and dash styles) and
// selected where the drawing changes pen. No text, no fills.
//
// The page is A0 portrait; one logical unit is one pixel of a 600 dpi
// reference device, so the drawing's dots are the metafile's coordinates,
// centred in the frame with a margin.
// The file is written record by record, in constant memory.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

struct CadMetafileSize {
  uint64_t bytes = 0;
  uint64_t records = 0;
  uint64_t segments = 0;
  uint64_t penChanges = 0;
};

// Writes the drawing of `segments` segments made from `seed`; throws
// std::runtime_error when the file cannot be written.
CadMetafileSize WriteCadMetafile(const std::filesystem::path& path, uint64_t segments, uint64_t seed = 13);

}  // namespace bench
