// Widening a path (WidenPath): the area a pen paints where it strokes the
// path, as a path of its own, so that filling, stroking and clipping to it
// work on it as on any other path.
#pragma once

#include "platform/emf/Output.h"

namespace emf {

// The outlines of the area that pen paints stroking path (both in device
// space): closed polygons that do not cross (holes run the other way), so
// that either fill rule covers the area; curves flattened within tolerance
// device pixels. The pen's width, caps, joins and miter limit count, under
// its pen space (an uneven transform widens unevenly); its dashes do not.
// Bevel joins come out squared off at half the width past the corner. Empty
// when the pen is cosmetic (GDI widens only with geometric pens) or the path
// has nothing to widen.
Path WidenedPath(const Path& path, const Pen& pen, double tolerance);

}  // namespace emf
