// Pen and graphic state.
//
// A pen selection becomes one line of graphics-state text: dash pattern,
// line width, line cap, line join and colour, each piece one write, the
// colour ending the line. Nothing is cached here: the PostScript graphics
// state is the only record of the current pen, so selecting the same pen
// twice writes it twice. While a clip is open (its gsave would swallow the
// selection at the grestore) pen and brush are also copied into the driver,
// so the clip writer can select them again after the restore.
//
// The brush is recorded but never written: every fill uses the current
// colour, which is the pen's.
#include <array>
#include <string_view>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/Format.h"
#include "postscript/OutputContext.h"

namespace {

struct PenOperators {
  std::string_view dashEnd;  // after the dash values
  std::string_view width;    // after the width
  std::string_view cap;      // after " 1", " 2" or " 0"
  std::string_view join;     // likewise
  std::string_view color;    // after the three components; ends the line
};

constexpr PenOperators kCompact{"] 0 d ", " w ", " J ", " j ", " E\r\n"};
constexpr PenOperators kPlain{"] 0 setdash ", " setlinewidth ", " setlinecap ", " setlinejoin ",
                              " setrgbcolor\r\n"};

// The fixed patterns are in points whatever the resolution and line width.
constexpr std::array<std::string_view, 4> kFixedDashes{" [", " [15 10", " [0.5 9.5",
                                                       " [13 6 0.5 5.5"};

// Device dots to points, held in single precision as the pen's values are.
double DotsToPoints(DWORD dots, int32_t dpi) {
  return static_cast<float>(static_cast<double>(dots) * 72.0 / dpi);
}

void WriteDash(OutputContext& context, const PenRecord& pen, int32_t dpi,
               const PenOperators& ops) {
  DWORD style = pen.elpPenStyle & PS_STYLE_MASK;
  ps::Piece piece;
  if (style <= PS_DASHDOT) {
    piece.Text(kFixedDashes[style]);
  } else if (style == PS_USERSTYLE) {
    // Patterns of 2 to 10 entries in pairs; anything else has the first two.
    DWORD n = pen.elpNumEntries;
    if (n < 2 || n > 10 || n % 2 != 0) n = 2;
    piece.Text(" [");
    bool allZero = true;
    for (DWORD i = 0; i < n; ++i) {
      if (i > 0) piece.Char(' ');
      size_t before = piece.View().size();
      piece.Fixed2(DotsToPoints(pen.elpStyleEntry[i], dpi));
      allZero = allZero && piece.View().substr(before) == "0.00";
    }
    // A pattern of nothing but zero lengths is a PostScript error (setdash
    // rangecheck) that would cost the whole page; such a pen draws solid.
    if (allZero) {
      piece.Clear();
      piece.Text(kFixedDashes[PS_SOLID]);
    }
  } else {
    return;  // the dash pattern stays as it was
  }
  piece.Text(ops.dashEnd);
  WritePiece(context, piece);
}

char CapCode(DWORD style) {
  switch (style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_ROUND: return '1';
    case PS_ENDCAP_SQUARE: return '2';
    default: return '0';
  }
}

char JoinCode(DWORD style) {
  switch (style & PS_JOIN_MASK) {
    case PS_JOIN_ROUND: return '1';
    case PS_JOIN_BEVEL: return '2';
    default: return '0';
  }
}

void WritePen(OutputContext& context, const PenRecord& pen, int32_t dpi) {
  const PenOperators& ops = context.compactOperators ? kCompact : kPlain;
  WriteDash(context, pen, dpi, ops);

  bool geometric = (pen.elpPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
  double width = geometric ? DotsToPoints(pen.elpWidth, dpi) : 1.0;
  ps::Piece piece;
  piece.Fixed2(width).Text(ops.width);
  WritePiece(context, piece);

  piece.Clear();
  piece.Char(' ').Char(CapCode(pen.elpPenStyle)).Text(ops.cap);
  WritePiece(context, piece);

  piece.Clear();
  piece.Char(' ').Char(JoinCode(pen.elpPenStyle)).Text(ops.join);
  WritePiece(context, piece);

  piece.Clear();
  piece.Fixed2(GetRValue(pen.elpColor) / 255.0)
      .Char(' ')
      .Fixed2(GetGValue(pen.elpColor) / 255.0)
      .Char(' ')
      .Fixed2(GetBValue(pen.elpColor) / 255.0)
      .Text(ops.color);
  WritePiece(context, piece);
}

}  // namespace

int32_t EpsSelectPen(HostDevice* device, const PenRecord* pen) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    if (parts.context == nullptr) return 0;
    // Without a pen or a driver (for the resolution) there is nothing sound to write.
    if (pen == nullptr || driver == nullptr) return 0;
    OutputContext& context = *parts.context;
    EndPendingStroke(&context);
    if (context.clipActive) {
      driver->m_device = device;
      // The clip writer selects the saved pen itself, so the copy can be its own source.
      if (pen != &driver->m_savedPen) driver->m_savedPen = *pen;
      context.penSetInClip = 1;
    }
    WritePen(context, *pen, driver->Dpi());
    return 1;
  });
}

int32_t EpsSelectBrush(HostDevice* device, const BrushRecord* brush) {
  return Guarded<int32_t>(0, [&] {
    const DeviceParts parts = PartsOf(device);
    CEPSDriver* driver = parts.driver;
    if (parts.context == nullptr) return 0;
    if (brush == nullptr || driver == nullptr) return 0;
    OutputContext& context = *parts.context;
    EndPendingStroke(&context);
    if (context.clipActive) {
      driver->m_device = device;
      if (brush != &driver->m_savedBrush) driver->m_savedBrush = *brush;
      context.brushSetInClip = 1;
    }
    return 1;
  });
}

int32_t EpsSetFillMode(HostDevice* device, int32_t mode) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr || device->context == nullptr) return 0;
    // Kept unchecked: the fill writers treat unknown rules as "no fill".
    device->context->polyFillMode = mode;
    return 1;
  });
}
