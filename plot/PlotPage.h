// The page a plot is made on, and where the drawing lies on it.
//
// Paper pages: a paper of the driver's list (the one the properties dialog
// stored, or one asked for), margins and all, its bounding box the whole
// paper. The drawing keeps its real size, centred on the printable area, or
// with `fit` is scaled to fill it; what falls outside is cut.
//
// Figure pages: the page is the drawing, with no margins, for documents that
// include the plot. The drawing's picture frame (kDrawing), or the bounds of
// what it actually marks (kInk), becomes a paper of its size that the host
// offers the driver in its paper list for this plot only (a temporary paper
// entry; the user's paper file is not written). The page is rounded up,
// never down: its paper to whole tenths of a millimetre, its printable area
// to whole dots, its bounding box to whole points, with half a dot to spare
// on every side for the rounding of coordinates, so nothing of the frame is
// cut. A stroke along the frame's edge keeps its outer half: where marks
// reach beyond the frame the page grows with them, by at most half the
// widest pen. A figure page has no background unless one is asked for
// (SettingsChanges::background) or the properties dialog stored a colour
// other than the driver's default: a background fills the including page's
// whole clipping area.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/emf/EmfReader.h"
#include "plot/Plot.h"

namespace plot {

struct PageRequest {
  PageKind kind = PageKind::kPaper;
  bool fit = false;  // paper pages only
  SettingsChanges changes;
  bool emfPlus = true;  // the drawing is measured as it is played
};

class TemporaryPaperEntry;

// A device attached to a driver that holds the plot's settings record, the
// page it gives, and where the drawing goes.
struct PreparedPage {
  PreparedPage();
  ~PreparedPage();
  PreparedPage(PreparedPage&&) noexcept;
  PreparedPage& operator=(PreparedPage&&) = delete;

  DriverSettings settings;  // as the driver holds it for the plot
  PageGeometry page;
  // The dots the drawing may mark: the printable area, and on a figure page
  // only those of its dots that lie inside the bounding box.
  RECT area{};
  Placement placement;
  // Figure pages in kDrawing: how far (mm) marks reach beyond the frame
  // when the page leaves half a millimetre or more of them out (cut); else 0.
  double cutMm = 0;
  bool marksNothing = false;  // kInk: the page is the frame then
  std::unique_ptr<TemporaryPaperEntry> paper;  // outlives the device
  std::unique_ptr<PlotDevice> device;
};

// `warning` hears of a stored settings record that is damaged. Throws
// HostError naming the reason: a paper the driver has not, a page larger
// than the driver can address, a drawing without size.
VEX_EXPORT PreparedPage PreparePage(HT_Driver* driver, const PageRequest& request, const emf::Metafile& metafile,
                                    std::u16string outputName, const std::function<void(const std::string&)>& warning);

// Figure pages: the smallest paper (tenths of a millimetre) of a side that
// holds `dots` dots plus the half dot on each side, inside both the
// printable area and the bounding box, at `dpi`. `vertical`: the height,
// whose dots are counted from the page's top, which lies above the box by
// the part of a point the box cuts off.
VEX_EXPORT int32_t FigurePaperLength(double dots, int32_t dpi, bool vertical);
// The dots of a zero-margin page of this paper that lie inside its bounding
// box and its printable area.
VEX_EXPORT RECT FigureArea(int32_t width, int32_t height, int32_t dpi);

}  // namespace plot
