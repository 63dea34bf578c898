// The per-device output state behind the PostScript text. One context per
// attached device, created by callback slot 0 at attach and freed by slot 1
// at detach; every callback reaches it through the device record.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/HostInterface.h"
#include "postscript/HexEncode.h"

namespace ps {
class Piece;
}

inline constexpr int32_t kNoPoint = INT32_MAX;

struct OutputContext {
  HostStream* stream = nullptr;    // not owned; set by the output-file callback
  std::u16string drawingName;
  std::u16string outputPath;       // its text goes into the "%%Title: " comment
  int32_t newFigure = 0;
  int32_t inPath = 0;
  int32_t pathToFill = 0;
  int32_t clipActive = 0;
  int32_t penSetInClip = 0;
  int32_t brushSetInClip = 0;
  int32_t polyFillMode = 1;
  int32_t compactOperators = 1;    // fixed at creation: 0 when the driver's EPSVER is 1
  double pageHeightDots = 0;
  HWND ownerWindow = nullptr;
  int32_t currentX = kNoPoint;     // end of the open stroke path, kNoPoint for none
  int32_t currentY = kNoPoint;
  bool strokePending = false;      // invariant: false implies currentX == currentY == kNoPoint
  ps::TextBuffer pixelText;        // the last image's pixel text; its memory serves the next image
};

// One write of one piece to the context's stream. Without a stream (output
// not started yet) the text is dropped. Inline: it runs for every piece.
inline void WriteText(OutputContext& context, std::string_view text) {
  if (context.stream == nullptr) return;
  // The stream counts in 32 bits; no piece comes near that, but a longer one
  // must not be cut short silently.
  constexpr size_t kMaxWrite = 0x7FFFFFFF;
  do {
    size_t n = text.size() < kMaxWrite ? text.size() : kMaxWrite;
    context.stream->Write(text.data(), static_cast<int32_t>(n));
    text.remove_prefix(n);
  } while (!text.empty());
}
void WritePiece(OutputContext& context, const ps::Piece& piece);

// Strokes the polyline path the polyline writer keeps open, if any.
void EndPendingStroke(OutputContext* context);
