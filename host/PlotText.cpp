// Glyph outlines for the plot: the player's own outlines of a text run, so
// EPS files need no fonts.
#include "host/PlotGeometry.h"
#include "platform/emf/Fonts.h"

namespace vex::host::plot {

emf::Path TextOutlines(const emf::TextRun& run) { return emf::GlyphOutlines(run); }

}  // namespace vex::host::plot
