// The floor of a whole plot: the least work that turns a CAD metafile of
// line records (CadMetafile.h) into the plot file `vexplot plot` makes of
// it, as a program of its own so that it can be timed and measured as a
// whole process beside vexplot.
//
//   vex_plot_floor INPUT OUTPUT DPI PAGE_HEIGHT_DOTS M11 M12 M21 M22 DX DY [PREFIX SUFFIX]
//
// It maps the file, walks its records (each size checked against the file),
// keeps the pens the file makes, maps every point of a EMR_POLYLINE16 to
// whole device dots by the matrix given (logical units to dots, as the plot
// engine's placement makes it), makes the pen record the plot engine would
// hand the driver where the pen changes, joins connected lines as the
// driver does, formats with the driver's formatter into a 64 KB block,
// writes each full block, and commits the file as the host's plot file
// stream does (a temporary file beside it, synced, renamed). PREFIX and
// SUFFIX name files whose text goes before and after the drawing: the
// driver's prolog and trailer, taken from a plot of the same drawing.
//
// Exit status 0, or 1 with a message for a file it cannot read or write.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bench/FloorText.h"
#include "platform/emf/EmfRecords.h"
#include "plot/PlotGeometry.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vex_plot_floor: %s\n", what.c_str());
  std::exit(1);
}

// Full blocks straight to the file descriptor.
struct FileOut {
  int fd = -1;
  void Take(const char* data, size_t n) {
    while (n > 0) {
      const ssize_t written = ::write(fd, data, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail(std::string("cannot write the plot file: ") + std::strerror(errno));
      data += written;
      n -= static_cast<size_t>(written);
    }
  }
};

struct Matrix {
  double m11, m12, m21, m22, dx, dy;
};

// The pen of an EMR_EXTCREATEPEN record, as the file gives it.
struct FilePen {
  bool made = false;
  uint32_t style = 0;
  uint32_t width = 0;  // logical units
  uint32_t colour = 0;
};

// The plot engine's rounding to dots, the fastest there is of it.
DevicePoint ToDot(const Matrix& m, int16_t lx, int16_t ly) {
  const double px = lx, py = ly;
  return {plot::ToDotCoordinate(m.m11 * px + m.m21 * py + m.dx), plot::ToDotCoordinate(m.m12 * px + m.m22 * py + m.dy)};
}

DWORD Dots(double v, double low) {
  return std::isfinite(v) ? static_cast<DWORD>(std::clamp(std::round(v), low, 1.0e7)) : static_cast<DWORD>(low);
}

// The pen record the plot engine hands the driver for a geometric pen: its
// width and its style's dashes in dots.
PenRecord EnginePen(const FilePen& pen, double scale) {
  if ((pen.style & PS_TYPE_MASK) != PS_GEOMETRIC || pen.width == 0 || (pen.style & PS_STYLE_MASK) > PS_DASHDOTDOT)
    Fail("only the geometric pens of the benchmark's drawings are handled");
  PenRecord record{};
  const uint32_t cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
  record.elpPenStyle = PS_GEOMETRIC | (cap == PS_ENDCAP_SQUARE || cap == PS_ENDCAP_FLAT ? cap : PS_ENDCAP_ROUND) |
                       (join == PS_JOIN_BEVEL || join == PS_JOIN_MITER ? join : PS_JOIN_ROUND);
  const double w = pen.width;
  record.elpWidth = Dots(w * scale, 1);
  record.elpBrushStyle = BS_SOLID;
  record.elpColor = pen.colour & 0x00FFFFFF;
  std::vector<double> dashes;
  switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH: dashes = {3 * w, w}; break;
    case PS_DOT: dashes = {w, w}; break;
    case PS_DASHDOT: dashes = {3 * w, w, w, w}; break;
    case PS_DASHDOTDOT: dashes = {3 * w, w, w, w, w, w}; break;
    default: break;
  }
  DWORD n = 0;
  bool anyLength = false;
  for (double d : dashes) {
    record.elpStyleEntry[n] = Dots(d * scale, 0);
    anyLength = anyLength || record.elpStyleEntry[n] > 0;
    ++n;
  }
  if (n > 0 && anyLength) {
    record.elpPenStyle |= PS_USERSTYLE;
    record.elpNumEntries = n;
  } else {
    std::fill(std::begin(record.elpStyleEntry), std::end(record.elpStyleEntry), 0);
  }
  return record;
}

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

double Number(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) Fail(std::string("not a number: ") + text);
  return v;
}

uint32_t U32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 11 && argc != 13) {
    std::fprintf(stderr, "usage: vex_plot_floor INPUT OUTPUT DPI PAGE_HEIGHT_DOTS M11 M12 M21 M22 DX DY [PREFIX SUFFIX]\n");
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  const auto dpi = static_cast<int32_t>(Number(argv[3]));
  const double pageHeight = Number(argv[4]);
  const Matrix m{Number(argv[5]), Number(argv[6]), Number(argv[7]), Number(argv[8]), Number(argv[9]), Number(argv[10])};
  const double scale = std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
  const std::string prefix = argc == 13 ? ReadText(argv[11]) : std::string();
  const std::string suffix = argc == 13 ? ReadText(argv[12]) : std::string();

  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) Fail("cannot open " + input + ": " + std::strerror(errno));
  const auto size = static_cast<size_t>(st.st_size);
  if (size < 88) Fail(input + ": too short for a metafile");
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
  if (mapped == MAP_FAILED) Fail("cannot map " + input + ": " + std::strerror(errno));
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  const auto* file = static_cast<const uint8_t*>(mapped);
  if (U32(file) != emf::EMR_HEADER || U32(file + 40) != emf::kEmfSignature) Fail(input + ": not a metafile");
  std::vector<FilePen> pens(std::max<size_t>(1, file[56] | (size_t{file[57]} << 8)));

  const std::string temporary = output + ".floor-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  FileOut out{::mkstemp(name.data())};
  if (out.fd < 0) Fail("cannot make a file beside " + output + ": " + std::strerror(errno));

  bench::PrivateBufferText<bench::FloorKind::kPieces, FileOut> text(&out, pageHeight, dpi);
  bench::Joiner<bench::PrivateBufferText<bench::FloorKind::kPieces, FileOut>> joiner(text);
  text.Put(prefix);
  size_t selected = 0;
  bool penChanged = false, havePen = false;
  PenRecord current{};
  size_t offset = 0;
  while (size - offset >= 8) {
    const uint32_t type = U32(file + offset), length = U32(file + offset + 4);
    if (length < 8 || length % 4 != 0 || length > size - offset) Fail(input + ": a record's size is wrong");
    const uint8_t* record = file + offset;
    offset += length;
    if (type == emf::EMR_EOF) break;
    if (type == emf::EMR_EXTCREATEPEN && length >= 52) {
      const uint32_t index = U32(record + 8);
      if (index < pens.size()) pens[index] = {true, U32(record + 28), U32(record + 32), U32(record + 40)};
    } else if (type == emf::EMR_SELECTOBJECT && length >= 12) {
      const uint32_t index = U32(record + 8);
      if (index < pens.size() && pens[index].made) selected = index, penChanged = true;
    } else if (type == emf::EMR_POLYLINE16 && length >= 28) {
      const uint32_t count = U32(record + 24);
      if (count > (length - 28) / 4) Fail(input + ": a polyline's points run past its record");
      if (count < 2) continue;
      if (penChanged || !havePen) {
        if (!pens[selected].made) Fail(input + ": a line before any pen");
        const PenRecord pen = EnginePen(pens[selected], scale);
        if (!havePen || std::memcmp(&pen, &current, sizeof pen) != 0) joiner.Pen(pen);
        current = pen;
        havePen = true;
        penChanged = false;
      }
      DevicePoint stack[64];
      std::vector<DevicePoint> heap;
      DevicePoint* dots = stack;
      if (count > std::size(stack)) {
        heap.resize(count);
        dots = heap.data();
      }
      for (uint32_t i = 0; i < count; ++i) {
        int16_t xy[2];
        std::memcpy(xy, record + 28 + size_t{i} * 4, 4);
        dots[i] = ToDot(m, xy[0], xy[1]);
      }
      joiner.Polyline(dots, static_cast<int32_t>(count));
    }
  }
  joiner.EndStroke();
  text.Put(suffix);
  text.Flush();
  ::munmap(mapped, size);
  ::close(in);
  if (::fsync(out.fd) != 0 || ::close(out.fd) != 0 || ::rename(name.data(), output.c_str()) != 0) {
    ::unlink(name.data());
    Fail("cannot commit " + output + ": " + std::strerror(errno));
  }
  return 0;
}
