// The raster preview of a plot: the same page as PlotMetafile makes (the
// driver's paper, printable area and background, the drawing placed the
// same way), drawn by the metafile player's raster output into a PNG at a
// resolution of its own. A plot and its preview can so be compared pixel by
// pixel with a rendering of the plot file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plot/Plot.h"

namespace plot {

struct RenderRequest {
  std::string input;   // the metafile; "-" standard input
  std::string output;  // the PNG file; "-" standard output
  PageKind page = PageKind::kPaper;
  bool fit = false;
  // The picture goes in place only if no file has taken its name meanwhile.
  bool keepExisting = false;
  bool emfPlus = true;  // as PlotRequest::emfPlus
  SettingsChanges changes;
  double dpi = 96;  // pixels per inch of the PNG
  // A page too large for the pixels at dpi is drawn at the most that fits
  // (said in a warning) rather than refused.
  bool lowerToFit = false;
  std::function<void(const std::string&)> warning;
  bool partial = false;  // as PlotRequest::partial
};

struct RenderedPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  std::optional<emf::Damage> damage;  // as PlotReport::damage
};

// Renders the page; throws HostError naming the file and the reason.
VEX_EXPORT RenderedPage RenderMetafile(HT_Driver* driver, const RenderRequest& request);
// Renders and writes the PNG; the file appears whole or not at all.
VEX_EXPORT RenderedPage RenderToPng(HT_Driver* driver, const RenderRequest& request);

// Writes pixels (0x00RRGGBB, top row first) as an RGB PNG, whole or not at
// all, as host::OutputFile writes ("-" standard output).
VEX_EXPORT bool WritePng(const std::string& path, const RenderedPage& page, std::string* error,
                         bool keepExisting = false);

}  // namespace plot
