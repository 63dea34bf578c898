#include "postscript/ImageText.h"

#include <cmath>

#include "postscript/Format.h"

namespace ps {
namespace {

void Pair(Piece& piece, const PagePoint& p, std::string_view op) {
  piece.Fixed6(p.x).Char(' ').Fixed6(p.y).Char(' ').Text(op);
}

// "<x> <y> A <sx> <-sy> scale", or its plain form.
void Placement(Piece& piece, const ImagePlacement& placement, bool compact) {
  Pair(piece, placement.origin, compact ? "A " : "translate ");
  piece.Fixed6(placement.sx).Char(' ').Fixed6(-placement.sy).Text(" scale ");
}

}  // namespace

bool RoundToInt32(double v, int32_t* out) {
  double r = v + 0.5;
  if (!(r > -2147483649.0 && r < 2147483648.0)) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

void WriteColourImage(OutputContext& context, const ImagePlacement& placement, std::string_view pixelText) {
  Piece line;
  line.Text("save\r\n");
  Placement(line, placement, context.compactOperators != 0);
  if (context.compactOperators) {
    line.Int(placement.rows).Char(' ').Int(placement.columns).Text(" rgbimage\r\n");
  } else {
    line.Text("/b ").Int(placement.columns * 3).Text(" string def ");
    line.Int(placement.columns).Char(' ').Int(placement.rows);
    line.Text(" 8 [ 1 0 0 1 0 0 ] { currentfile b readhexstring pop } false 3 colorimage\r\n");
  }
  WritePiece(context, line);
  WriteText(context, pixelText);
  WriteText(context, "\r\nrestore\r\n");
}

void WriteMonoImage(OutputContext& context, const PagePoint corners[4], std::string_view ink,
                    const ImagePlacement& placement, std::string_view pixelText) {
  bool compact = context.compactOperators != 0;
  // The line is made before "save" goes out: making it may need memory, and
  // a failure must not leave a "save" without its image.
  Piece line;
  line.Text("1 setgray ");
  Pair(line, corners[0], compact ? "m " : "moveto ");
  for (int i : {1, 2, 3, 0}) Pair(line, corners[i], compact ? "x " : "lineto ");
  line.Text("closepath fill ").Text(ink).Text(" setrgbcolor ");
  Placement(line, placement, compact);
  if (compact) {
    line.Int(placement.rows).Char(' ').Int(placement.columns).Text(" transmono\r\n");
  } else {
    line.Text("/b ").Int((placement.columns + 7) / 8).Text(" string def ");
    line.Int(placement.columns).Char(' ').Int(placement.rows);
    line.Text(" true [ 1 0 0 1 0 0 ] { currentfile b readhexstring pop } imagemask\r\n");
  }
  WriteText(context, "save\r\n");
  WritePiece(context, line);
  WriteText(context, pixelText);
  WriteText(context, "\r\nrestore\r\n");
}

}  // namespace ps
