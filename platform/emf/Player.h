// Playing a metafile: the device-context state of playback (mapping modes,
// world transforms, saved states, the object table, pens, brushes, fonts,
// paths, clipping) turned into the device-space operations of an Output. A
// metafile with EMF+ records plays them (platform/emf/EmfPlusPlayer.h),
// with these records where GDI+ hands over to them.
//
// Contracts:
// - Play reads the metafile only through its checked records; a record that
//   still turns out malformed while playing ends playback with an error
//   naming it; what was drawn before stays drawn.
// - Records that make no sense in the state they meet (an unknown object
//   index, a RestoreDC without a SaveDC, a singular transform) are skipped,
//   as GDI fails such calls and goes on.
// - Time is linear in the records and their points; memory is bounded by
//   the metafile's size and the output's device bounds: a bitmap is decoded
//   only where it lands within them, and no finer than about two of its
//   pixels a device pixel (images are capped at kMaxImagePixels).
// - A bitmap that must still be left out (data that does not decode) is
//   counted in PlayResult and named in a warning.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/EmfReader.h"
#include "platform/emf/Output.h"

namespace emf {

inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 25;

struct PlayOptions {
  // Reference-device pixels of the metafile to output device space.
  Matrix toDevice;
  // The clip the drawing starts under, in output device pixels (a device
  // context's clip region); none when absent.
  std::optional<std::vector<RECT>> clip;
  // How images are stretched when the metafile does not say (its
  // SetStretchBltMode records do).
  int32_t stretchMode = 0;
  // Playback ends once the output has had this many operations (SetClip,
  // FillPath, StrokePath, DrawImage, DrawText); none: the whole metafile.
  // A replay that catches up with an earlier playback stops so at the point
  // it must reach.
  std::optional<uint64_t> maxOperations;
  // Whether EMF+ records are played (platform/emf/EmfPlusPlayer.h); without
  // them a dual metafile shows its plain EMF picture and an EMF+-only one
  // nothing.
  bool emfPlus = true;
  // Told of every bitmap that is left out, with the record and the reason.
  std::function<void(const std::string&)> warning;
};

struct PlayResult {
  bool ok = true;
  std::string error;  // when !ok: the record and what is wrong with it
  uint32_t record = 0, offset = 0;  // when !ok: that record's number and offset
  uint64_t imagesLeftOut = 0;  // bitmaps of drawing records that could not be drawn
};

// Reference-device pixels per millimetre, from the header.
void PixelsPerMillimetre(const Header& header, double* x, double* y);

// The metafile's picture frame in its reference-device pixels; the bounds
// when the frame is empty or misses most of them.
RectD FrameInDevicePixels(const Header& header);

// Maps the reference device's pixels so that the picture frame covers
// destination (in whatever space destination is given: a device context's
// logical units, or output device space).
Matrix FrameToRect(const Header& header, const RectD& destination);

PlayResult Play(const Metafile& metafile, Output& output, const PlayOptions& options);

}  // namespace emf
