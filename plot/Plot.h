// The road of one plot, as the host plot library drives a driver: the
// metafile read and checked; the driver's settings record (stored or
// default, with the plot's changes) handed over; a device attached; the
// capabilities asked; the output-file request with the host's stream; the
// drawing played as vector primitives into the device callbacks; page end;
// detach. The plot file appears only when the page is complete: a plot that
// fails on the way leaves no partial file and an existing one as it was.
//
// The page: a paper of the driver's, or a figure page made from the drawing
// (plot/PlotPage.h says how). On a paper the drawing keeps its real size
// (the metafile's picture frame) and is centred on the printable area; with
// `fit` it is scaled, keeping its proportions, to fill the printable area.
// What falls outside the page is cut off: the plot is clipped to the page
// (through the driver's clip callback) as soon as it reaches beyond it, so
// a document that includes the plot is not painted over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/emf/EmfReader.h"
#include "platform/emf/Geometry.h"
#include "platform/emf/Player.h"
#include "plot/ModuleSession.h"
#include "plot/PlotDevice.h"
#include "plot/SessionSettings.h"

namespace plot {

// Where a drawing lands in a printable area of width x height device
// pixels at the given resolution: the map from the metafile's
// reference-device pixels to device space, and the drawing's device area.
struct Placement {
  emf::Matrix toDevice;
  emf::RectD drawing;
  double widthMm = 0, heightMm = 0;  // the drawing's real size
  bool overflows = false;            // larger than the printable area
};
// Throws HostError when the metafile gives the drawing no size.
VEX_EXPORT Placement PlaceDrawing(const emf::Header& header, double width, double height, double dpiX, double dpiY,
                                  bool fit);

// Paper: a paper of the driver's list. Drawing: a page of the drawing's
// picture frame. Ink: a page of what the drawing marks.
enum class PageKind { kPaper, kDrawing, kInk };

struct PlotRequest {
  std::string input;   // the metafile, UTF-8 path; "-" standard input
  std::string output;  // the plot file, exactly this path; "-" standard output
  PageKind page = PageKind::kPaper;
  bool fit = false;    // paper pages only
  // The plot goes in place only if no file has taken its name meanwhile;
  // else the plot fails and the file that appeared is kept.
  bool keepExisting = false;
  // Whether EMF+ records are played; without, a dual drawing plots its
  // plain EMF records.
  bool emfPlus = true;
  // The driver asks the user for the plot file: the output name "FILE:",
  // its save dialog and, for a file that exists, its overwrite question
  // (through the dialog backend in force); `output` is not used then.
  bool ask = false;
  SettingsChanges changes;
  // Told the share of the drawing played so far (0 to 1), every so often.
  std::function<void(double)> progress;
  // Told what a plot may want to know but that does not stop it (a stored
  // record that is damaged, a drawing larger than the page).
  std::function<void(const std::string&)> warning;
  // A metafile with a damaged record is plotted up to it (every record
  // before it), with a warning naming it, rather than refused.
  bool partial = false;
};

struct PlotReport {
  std::string output;  // the plot file written
  uint64_t inputBytes = 0;
  uint64_t outputBytes = 0;
  uint64_t operations = 0;
  uint64_t bitmaps = 0;
  uint64_t rasterPieces = 0;
  uint64_t bitmapsLeftOut = 0;  // bitmaps of the drawing that could not be plotted (each warned of)
  PageGeometry page;
  Placement placement;
  // With partial: the damaged record the plot stopped before.
  std::optional<emf::Damage> damage;
  bool clippedToPage = false;  // the plot reached beyond its page
};

// Reads a metafile: a file, or "-" standard input to its end; in part
// (emf::Metafile::Load) with partial. Throws HostError naming the input and
// what is wrong with it.
VEX_EXPORT std::unique_ptr<emf::Metafile> LoadDrawing(const std::string& input, bool partial = false);
// How an input is named in messages: "standard input" for "-".
VEX_EXPORT std::string ShownInput(const std::string& input);
// Where a drawing played with `partial` stopped: the first damaged record,
// found while loading (metafile.Damaged()) or while playing (result), told
// to warning; none when the drawing was whole. Without partial a record
// damaged while playing throws HostError naming it.
VEX_EXPORT std::optional<emf::Damage> Stopped(const emf::Metafile& metafile, const emf::PlayResult& result,
                                              const std::string& input, bool partial,
                                              const std::function<void(const std::string&)>& warning);

// What a plot or a preview tells of a dual metafile whose EMF+ records are
// malformed (they play as EMF); "" for any other.
VEX_EXPORT std::string PlusWarning(const std::string& input, const emf::Metafile& metafile);

// Plots one metafile through a driver of the session. Throws HostError with
// a message naming the file and what went wrong; the output file is then
// untouched.
VEX_EXPORT PlotReport PlotMetafile(HT_Driver* driver, const PlotRequest& request);

}  // namespace plot
