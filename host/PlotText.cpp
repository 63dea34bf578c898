// Glyph outlines for the plot: cairo's glyph paths on a recording surface,
// which has no extents, so no glyph is dropped for lying far from the
// origin (an image surface culls glyphs outside itself).
#include <cairo.h>

#include <cmath>

#include "host/PlotGeometry.h"
#include "platform/emf/Fonts.h"

namespace vex::host::plot {

emf::Path TextOutlines(const emf::TextRun& run) {
  emf::Path out;
  const emf::FontFace* face = run.font.resolved.get();
  if (face && face->cairoFace() && !run.glyphs.empty() && emf::IsFinite(run.glyphSpace) &&
      emf::Determinant(run.glyphSpace) != 0) {
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face->cairoFace());
    const emf::Matrix& g = run.glyphSpace;
    const cairo_matrix_t fm{g.m11, g.m12, g.m21, g.m22, 0, 0};
    cairo_set_font_matrix(cr, &fm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(run.glyphs.size());
    for (size_t i = 0; i < run.glyphs.size() && i < run.origins.size(); ++i) {
      const emf::PointD& o = run.origins[i];
      // cairo's fixed point reaches about 8 million; glyphs further off
      // cannot be on the page.
      if (std::isfinite(o.x) && std::isfinite(o.y) && std::fabs(o.x) < 4.0e6 && std::fabs(o.y) < 4.0e6)
        glyphs.push_back({run.glyphs[i], o.x, o.y});
    }
    if (!glyphs.empty()) cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
          case CAIRO_PATH_MOVE_TO: out.MoveTo({d[1].point.x, d[1].point.y}); break;
          case CAIRO_PATH_LINE_TO: out.LineTo({d[1].point.x, d[1].point.y}); break;
          case CAIRO_PATH_CURVE_TO:
            out.CubicTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
            break;
          case CAIRO_PATH_CLOSE_PATH: out.Close(); break;
        }
      }
    }
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  out.Append(run.decorations);
  return out;
}

}  // namespace vex::host::plot
