// Glyph outlines for the plot: the player's own outlines of a text run, so
// EPS files need no fonts.
#include "platform/emf/Fonts.h"
#include "plot/PlotGeometry.h"

namespace plot {

emf::Path TextOutlines(const emf::TextRun& run) { return emf::GlyphOutlines(run); }

}  // namespace plot
