// The cairo library: the raster output and the font faces, which need cairo,
// fontconfig and FreeType (and what cairo brings: X11, xcb, pixman...), in a
// library of their own, libvexemfcairo.so (platform/emf/cairo/), loaded at
// the first raster output made or face looked for. A plot of a drawing
// without text or raster operations never loads it, and the process starts
// without mapping and relocating all of those libraries.
//
// Contracts:
// - TheCairoLibrary loads the library once per process, from beside this
//   one (the build tree and an installation keep all libraries in one
//   folder), else by the dynamic linker's search; it is never unloaded.
//   When it does not load, it throws std::runtime_error saying so and why,
//   on this call and every later one.
// - The entries are made by the same build as this library: the table has
//   no version of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/emf/Fonts.h"
#include "platform/emf/Output.h"

namespace emf {

inline constexpr char kCairoLibraryName[] = "libvexemfcairo.so";
// The one symbol the library exports for this one: a function that returns
// its table of entries.
inline constexpr char kCairoEntriesSymbol[] = "VexEmfCairoEntries";

struct CairoEntries {
  // A cairo output over the pixels (platform/emf/RasterOutput.h), or null
  // when cairo cannot be set up over them. The caller owns it.
  Output* (*makeRaster)(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp);
  // FindFace (platform/emf/Fonts.h).
  std::shared_ptr<const FontFace> (*findFace)(const LogFont& font);
};

using CairoEntriesFunction = const CairoEntries* (*)();

const CairoEntries& TheCairoLibrary();

}  // namespace emf
