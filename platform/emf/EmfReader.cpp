// The metafile reader: the record chain and every record body are checked
// once, at load, with the same cursor the player reads through afterwards.
#include "platform/emf/EmfReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <limits>

#include "platform/emf/EmfPlusReader.h"
#include "platform/emf/MappedFile.h"
#include "platform/gdi/Dib.h"

namespace emf {
namespace {

constexpr const char* kNames[] = {
    nullptr, "EMR_HEADER", "EMR_POLYBEZIER", "EMR_POLYGON", "EMR_POLYLINE", "EMR_POLYBEZIERTO",
    "EMR_POLYLINETO", "EMR_POLYPOLYLINE", "EMR_POLYPOLYGON", "EMR_SETWINDOWEXTEX", "EMR_SETWINDOWORGEX",
    "EMR_SETVIEWPORTEXTEX", "EMR_SETVIEWPORTORGEX", "EMR_SETBRUSHORGEX", "EMR_EOF", "EMR_SETPIXELV",
    "EMR_SETMAPPERFLAGS", "EMR_SETMAPMODE", "EMR_SETBKMODE", "EMR_SETPOLYFILLMODE", "EMR_SETROP2",
    "EMR_SETSTRETCHBLTMODE", "EMR_SETTEXTALIGN", "EMR_SETCOLORADJUSTMENT", "EMR_SETTEXTCOLOR",
    "EMR_SETBKCOLOR", "EMR_OFFSETCLIPRGN", "EMR_MOVETOEX", "EMR_SETMETARGN", "EMR_EXCLUDECLIPRECT",
    "EMR_INTERSECTCLIPRECT", "EMR_SCALEVIEWPORTEXTEX", "EMR_SCALEWINDOWEXTEX", "EMR_SAVEDC",
    "EMR_RESTOREDC", "EMR_SETWORLDTRANSFORM", "EMR_MODIFYWORLDTRANSFORM", "EMR_SELECTOBJECT",
    "EMR_CREATEPEN", "EMR_CREATEBRUSHINDIRECT", "EMR_DELETEOBJECT", "EMR_ANGLEARC", "EMR_ELLIPSE",
    "EMR_RECTANGLE", "EMR_ROUNDRECT", "EMR_ARC", "EMR_CHORD", "EMR_PIE", "EMR_SELECTPALETTE",
    "EMR_CREATEPALETTE", "EMR_SETPALETTEENTRIES", "EMR_RESIZEPALETTE", "EMR_REALIZEPALETTE",
    "EMR_EXTFLOODFILL", "EMR_LINETO", "EMR_ARCTO", "EMR_POLYDRAW", "EMR_SETARCDIRECTION",
    "EMR_SETMITERLIMIT", "EMR_BEGINPATH", "EMR_ENDPATH", "EMR_CLOSEFIGURE", "EMR_FILLPATH",
    "EMR_STROKEANDFILLPATH", "EMR_STROKEPATH", "EMR_FLATTENPATH", "EMR_WIDENPATH", "EMR_SELECTCLIPPATH",
    "EMR_ABORTPATH", nullptr, "EMR_GDICOMMENT", "EMR_FILLRGN", "EMR_FRAMERGN", "EMR_INVERTRGN",
    "EMR_PAINTRGN", "EMR_EXTSELECTCLIPRGN", "EMR_BITBLT", "EMR_STRETCHBLT", "EMR_MASKBLT", "EMR_PLGBLT",
    "EMR_SETDIBITSTODEVICE", "EMR_STRETCHDIBITS", "EMR_EXTCREATEFONTINDIRECTW", "EMR_EXTTEXTOUTA",
    "EMR_EXTTEXTOUTW", "EMR_POLYBEZIER16", "EMR_POLYGON16", "EMR_POLYLINE16", "EMR_POLYBEZIERTO16",
    "EMR_POLYLINETO16", "EMR_POLYPOLYLINE16", "EMR_POLYPOLYGON16", "EMR_POLYDRAW16",
    "EMR_CREATEMONOBRUSH", "EMR_CREATEDIBPATTERNBRUSHPT", "EMR_EXTCREATEPEN", "EMR_POLYTEXTOUTA",
    "EMR_POLYTEXTOUTW", "EMR_SETICMMODE", "EMR_CREATECOLORSPACE", "EMR_SETCOLORSPACE",
    "EMR_DELETECOLORSPACE", "EMR_GLSRECORD", "EMR_GLSBOUNDEDRECORD", "EMR_PIXELFORMAT",
    "EMR_DRAWESCAPE", "EMR_EXTESCAPE", nullptr, "EMR_SMALLTEXTOUT", "EMR_FORCEUFIMAPPING",
    "EMR_NAMEDESCAPE", "EMR_COLORCORRECTPALETTE", "EMR_SETICMPROFILEA", "EMR_SETICMPROFILEW",
    "EMR_ALPHABLEND", "EMR_SETLAYOUT", "EMR_TRANSPARENTBLT", nullptr, "EMR_GRADIENTFILL",
    "EMR_SETLINKEDUFIS", "EMR_SETTEXTJUSTIFICATION", "EMR_COLORMATCHTOTARGETW", "EMR_CREATECOLORSPACEW",
};

// The smallest size of each record type, its 8-byte type and size included;
// 0 for types without a fixed part we read.
uint32_t MinimumSize(uint32_t type) {
  switch (type) {
    case EMR_HEADER: return 88;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYDRAW: case EMR_POLYDRAW16:
      return 28;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      return 32;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX: case EMR_SETBRUSHORGEX: case EMR_OFFSETCLIPRGN: case EMR_MOVETOEX:
    case EMR_LINETO: case EMR_RESIZEPALETTE:
      return 16;
    case EMR_SETPIXELV: return 20;
    case EMR_SETMAPPERFLAGS: case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR: case EMR_RESTOREDC: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT:
    case EMR_SELECTPALETTE: case EMR_SETARCDIRECTION: case EMR_SETMITERLIMIT:
    case EMR_SELECTCLIPPATH: case EMR_SETICMMODE: case EMR_SETLAYOUT: case EMR_GDICOMMENT:
      return 12;
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: case EMR_CREATEBRUSHINDIRECT: case EMR_ELLIPSE: case EMR_RECTANGLE:
    case EMR_EXTFLOODFILL:
      return 24;
    case EMR_SETWORLDTRANSFORM: return 32;
    case EMR_MODIFYWORLDTRANSFORM: return 36;
    case EMR_CREATEPEN: case EMR_ANGLEARC: return 28;
    case EMR_ROUNDRECT: return 32;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: return 40;
    case EMR_CREATEPALETTE: return 16;
    case EMR_SETPALETTEENTRIES: return 20;
    case EMR_FILLRGN: return 32;
    case EMR_FRAMERGN: return 40;
    case EMR_INVERTRGN: case EMR_PAINTRGN: return 28;
    case EMR_EXTSELECTCLIPRGN: return 16;
    case EMR_BITBLT: return 100;
    case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: return 108;
    case EMR_MASKBLT: return 128;
    case EMR_PLGBLT: return 140;
    case EMR_SETDIBITSTODEVICE: return 76;
    case EMR_STRETCHDIBITS: return 80;
    case EMR_EXTCREATEFONTINDIRECTW: return 104;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: return 76;
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: return 32;
    case EMR_EXTCREATEPEN: return 52;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: return 40;
    case EMR_SMALLTEXTOUT: return 36;
    case EMR_GRADIENTFILL: return 36;
    case EMR_SETTEXTJUSTIFICATION: return 16;
    default: return 8;
  }
}

[[noreturn]] void FailAt(uint32_t number, uint32_t offset, uint32_t type, std::string_view what);


std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::string Where(uint32_t number, uint32_t offset, uint32_t type) {
  return "record " + std::to_string(number) + " at offset " + std::to_string(offset) + " (" +
         Hex(offset) + ", " + RecordName(type) + ")";
}

[[noreturn]] void FailAt(uint32_t number, uint32_t offset, uint32_t type, std::string_view what) {
  throw FormatError(Where(number, offset, type) + ": " + std::string(what));
}

void CheckPoly(const RecordReader& r, bool small) {
  uint32_t count = r.U32(24, "point count");
  r.Points(28, count, small);
}

void CheckPolyPoly(const RecordReader& r, bool small) {
  uint32_t polys = r.U32(24, "polygon count");
  uint32_t total = r.U32(28, "point count");
  Array<uint32_t> counts = r.Elements<uint32_t>(32, polys, "polygon point counts");
  r.Points(32 + uint64_t{polys} * 4, total, small);
  uint64_t sum = 0;
  for (size_t i = 0; i < counts.size(); ++i) sum += counts[i];
  if (sum > total) r.Fail("polygon point counts add up to more than the record's points");
}

void CheckPolyDraw(const RecordReader& r, bool small) {
  uint32_t count = r.U32(24, "point count");
  r.Points(28, count, small);
  r.Bytes(28 + uint64_t{count} * (small ? 4 : 8), count, 1, "point types");
}

void CheckTextRecord(const RecordReader& r, bool wide) { ReadTextItem(r, 36, wide); }

void CheckPolyText(const RecordReader& r, bool wide) {
  uint32_t strings = r.U32(36, "string count");
  r.Bytes(40, strings, 40, "text items");
  for (uint32_t i = 0; i < strings; ++i) ReadTextItem(r, 40 + size_t{i} * 40, wide);
}

void CheckSmallText(const RecordReader& r) {
  uint32_t chars = r.U32(16, "character count");
  uint32_t options = r.U32(20, "options");
  size_t at = (options & ETO_NO_RECT) ? 36 : 52;
  r.Bytes(at, chars, (options & ETO_SMALL_CHARS) ? 1 : 2, "text");
}

void CheckGradient(const RecordReader& r) {
  uint32_t vertices = r.U32(24, "vertex count");
  uint32_t shapes = r.U32(28, "shape count");
  uint32_t mode = r.U32(32, "mode");
  r.Bytes(36, vertices, 16, "vertices");
  uint64_t shapeSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
  r.Bytes(36 + uint64_t{vertices} * 16, shapes, shapeSize, "gradient shapes");
}

}  // namespace

const char* RecordName(uint32_t type) {
  if (type < std::size(kNames) && kNames[type] != nullptr) return kNames[type];
  return "unknown record";
}

void RecordReader::RunsPast(uint64_t offset, uint64_t count, uint64_t elementSize, const char* what) const {
  Fail(std::string(what) + " (" + std::to_string(count) + " x " + std::to_string(elementSize) + " bytes at " +
       std::to_string(offset) + ") run past the record's " + std::to_string(m_record.bytes.size()) + " bytes");
}

void RecordReader::Fail(std::string_view what) const {
  FailAt(m_record.number, m_record.offset, m_record.type, what);
}

std::string RecordReader::Where() const { return emf::Where(m_record.number, m_record.offset, m_record.type); }

void RecordReader::Short(uint64_t offset, uint64_t size, const char* what) const {
  Fail(std::string(what) + " (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
       ") runs past the record's " + std::to_string(m_record.bytes.size()) + " bytes");
}

RecordBitmap ReadRecordBitmap(const RecordReader& r, size_t offset, uint32_t usage, uint32_t rows) {
  RecordBitmap bitmap;
  uint32_t offBmi = r.U32(offset, "bitmap header offset");
  uint32_t cbBmi = r.U32(offset + 4, "bitmap header size");
  uint32_t offBits = r.U32(offset + 8, "pixel data offset");
  uint32_t cbBits = r.U32(offset + 12, "pixel data size");
  if (cbBmi == 0) return bitmap;
  bitmap.info = r.Bytes(offBmi, cbBmi, 1, "bitmap header");
  bitmap.bits = r.Bytes(offBits, cbBits, 1, "pixel data");
  bitmap.usage = usage;
  if (bitmap.info.size() >= 40) {
    uint32_t compression;
    std::memcpy(&compression, bitmap.info.data() + 16, 4);
    // Embedded JPEG and PNG streams are checked by their decoders.
    if (compression == BI_JPEG || compression == BI_PNG) return bitmap;
  }
  gdi::DibFormat format;
  gdi::DibResult ok = gdi::ReadDibFormat(bitmap.info, usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS, &format);
  if (!ok.ok) r.Fail("bitmap: " + ok.error);
  if (format.compression != BI_RLE8 && format.compression != BI_RLE4) {
    uint64_t needed = format.imageSize;
    if (rows != 0) needed = uint64_t{format.stride} * std::min<uint64_t>(rows, static_cast<uint64_t>(format.height));
    if (bitmap.bits.size() < needed) {
      r.Fail("pixel data of " + std::to_string(bitmap.bits.size()) + " bytes is shorter than the " +
             std::to_string(needed) + " its bitmap header needs");
    }
  }
  return bitmap;
}

TextItem ReadTextItem(const RecordReader& r, size_t offset, bool wide) {
  TextItem item;
  item.reference = r.Point(offset, "text reference point");
  item.count = r.U32(offset + 8, "character count");
  uint32_t offString = r.U32(offset + 12, "string offset");
  item.options = r.U32(offset + 16, "text options");
  size_t dxAt = offset + 20;
  if (!(item.options & ETO_NO_RECT)) {
    item.rect = r.Rect(offset + 20, "text rectangle");
    item.hasRect = true;
    dxAt = offset + 36;
  }
  uint32_t offDx = r.U32(dxAt, "advance offset");
  if (item.count == 0) return item;
  item.chars = r.Bytes(offString, item.count, wide ? 2 : 1, "text");
  if (offDx != 0) {
    uint64_t entries = uint64_t{item.count} * ((item.options & ETO_PDY) ? 2 : 1);
    item.dx = r.Elements<int32_t>(offDx, entries, "character advances");
  }
  return item;
}

Array<RECTL> ReadRegion(const RecordReader& r, size_t offset, uint32_t cb) {
  if (cb < 32) r.Fail("region data of " + std::to_string(cb) + " bytes is shorter than its header");
  r.Bytes(offset, cb, 1, "region data");
  uint32_t count = r.U32(offset + 8, "region rectangle count");
  if (uint64_t{count} * 16 > cb - 32) r.Fail("region rectangles run past the region data");
  return r.Elements<RECTL>(offset + 32, count, "region rectangles");
}

void CheckRecord(const Record& record) {
  RecordReader r(record);
  if (record.bytes.size() < MinimumSize(record.type)) {
    r.Fail("size " + std::to_string(record.bytes.size()) + " is below the " +
           std::to_string(MinimumSize(record.type)) + " bytes of its fixed fields");
  }
  switch (record.type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
      CheckPoly(r, false);
      break;
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      CheckPoly(r, true);
      break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: CheckPolyPoly(r, false); break;
    case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: CheckPolyPoly(r, true); break;
    case EMR_POLYDRAW: CheckPolyDraw(r, false); break;
    case EMR_POLYDRAW16: CheckPolyDraw(r, true); break;
    case EMR_CREATEPALETTE: r.Bytes(16, r.U16(14, "palette entry count"), 4, "palette entries"); break;
    case EMR_SETPALETTEENTRIES: r.Bytes(20, r.U32(16, "palette entry count"), 4, "palette entries"); break;
    case EMR_GDICOMMENT: r.Bytes(12, r.U32(8, "comment size"), 1, "comment data"); break;
    case EMR_FILLRGN: ReadRegion(r, 32, r.U32(24, "region size")); break;
    case EMR_FRAMERGN: ReadRegion(r, 40, r.U32(24, "region size")); break;
    case EMR_INVERTRGN: case EMR_PAINTRGN: ReadRegion(r, 28, r.U32(24, "region size")); break;
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t cb = r.U32(8, "region size");
      if (cb != 0) ReadRegion(r, 16, cb);
      break;
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
      ReadRecordBitmap(r, 84, r.U32(80));
      break;
    case EMR_MASKBLT:
      ReadRecordBitmap(r, 84, r.U32(80));
      ReadRecordBitmap(r, 112, r.U32(108));
      break;
    case EMR_PLGBLT:
      ReadRecordBitmap(r, 96, r.U32(92));
      ReadRecordBitmap(r, 124, r.U32(120));
      break;
    case EMR_SETDIBITSTODEVICE: ReadRecordBitmap(r, 48, r.U32(64), std::max<uint32_t>(1, r.U32(72))); break;
    case EMR_STRETCHDIBITS: ReadRecordBitmap(r, 48, r.U32(64)); break;
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
      uint32_t usage = r.U32(12);
      ReadRecordBitmap(r, 16, usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS);
      break;
    }
    case EMR_EXTCREATEPEN: {
      r.Bytes(52, r.U32(48, "style entry count"), 4, "style entries");
      // A DIB pattern's colour says how its colour table counts.
      const uint32_t brushStyle = r.U32(36);
      const bool dib = brushStyle == BS_DIBPATTERN || brushStyle == BS_DIBPATTERNPT;
      ReadRecordBitmap(r, 12, dib && r.U32(40) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS);
      break;
    }
    case EMR_EXTTEXTOUTA: CheckTextRecord(r, false); break;
    case EMR_EXTTEXTOUTW: CheckTextRecord(r, true); break;
    case EMR_POLYTEXTOUTA: CheckPolyText(r, false); break;
    case EMR_POLYTEXTOUTW: CheckPolyText(r, true); break;
    case EMR_SMALLTEXTOUT: CheckSmallText(r); break;
    case EMR_GRADIENTFILL: CheckGradient(r); break;
    default: break;
  }
}

void Metafile::ChangedAt(uint32_t number, uint32_t offset, uint32_t type, uint32_t size) const {
  FailAt(number, offset, type, "the file changed after it was loaded: its size field now says " + std::to_string(size));
}

Metafile::~Metafile() = default;

bool Metafile::Changed() const { return m_mapped && m_mapped->Changed(); }

size_t RecordList::size() const { return m_metafile->m_records; }

RecordList::Iterator RecordList::begin() const {
  if (size() == 0) return end();
  return Iterator(m_metafile, m_metafile->At(0, 1));
}

RecordList::Iterator RecordList::end() const {
  return Iterator(m_metafile, Record{0, 0, static_cast<uint32_t>(size() + 1), {}});
}

const Record& RecordList::operator[](size_t i) const {
  if (i >= size()) throw std::out_of_range("record " + std::to_string(i) + " of " + std::to_string(size()));
  constexpr size_t kStep = Metafile::kIndexStep;
  if (i < m_index || i - m_index > kStep) {
    m_index = i / kStep * kStep;
    m_offset = m_metafile->m_index[i / kStep];
  }
  for (; m_index < i; ++m_index)
    m_offset += static_cast<uint32_t>(m_metafile->At(m_offset, static_cast<uint32_t>(m_index + 1)).bytes.size());
  m_asked = m_metafile->At(m_offset, static_cast<uint32_t>(i + 1));
  return m_asked;
}

std::unique_ptr<Metafile> Metafile::Load(std::vector<uint8_t> bytes, bool partial, int nesting) {
  std::unique_ptr<Metafile> mf(new Metafile());
  mf->m_owned = std::move(bytes);
  mf->m_bytes = mf->m_owned;
  return Check(std::move(mf), partial, nesting);
}

std::unique_ptr<Metafile> Metafile::Check(std::unique_ptr<Metafile> mf, bool partial, int nesting) {
  std::span<const uint8_t> file = mf->m_bytes;
  if (file.size() < 88) throw FormatError("not an enhanced metafile: " + std::to_string(file.size()) + " bytes are too few for its header");
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  if (u32(0) != EMR_HEADER) throw FormatError("not an enhanced metafile: the first record is not a header");
  if (u32(40) != kEmfSignature) throw FormatError("not an enhanced metafile: the header's signature is wrong");
  if (file.size() > std::numeric_limits<uint32_t>::max()) throw FormatError("file too large for an enhanced metafile");

  // The header's own byte count ends the file when it is shorter; a file
  // shorter than it says was cut off.
  size_t end = file.size();
  uint32_t declared = u32(48);
  if (declared < end && declared >= 88) end = declared;

  uint32_t offset = 0;
  uint32_t number = 0;
  bool sawEof = false;
  bool comments = false;  // EMF+ records live in comments
  // Checks the record at offset and adds it; throws FormatError for one
  // that is damaged.
  auto next = [&] {
    if (end - offset < 8) FailAt(number, offset, 0, "only " + std::to_string(end - offset) + " bytes left for a record");
    uint32_t type = u32(offset);
    uint32_t size = u32(offset + 4);
    if (size < 8) FailAt(number, offset, type, "size " + std::to_string(size) + " is below the 8 bytes of type and size");
    if (size % 4 != 0) FailAt(number, offset, type, "size " + std::to_string(size) + " is not a multiple of 4");
    if (size > end - offset) {
      FailAt(number, offset, type, "size " + std::to_string(size) + " runs past the end of the file (" +
                                       std::to_string(end - offset) + " bytes left)");
    }
    if (number > 1 && type == EMR_HEADER) FailAt(number, offset, type, "a second header");
    // Line work, most of what a plan is made of, is checked in line: its
    // points must lie in the record (what CheckRecord finds for these).
    const bool lines = type >= EMR_POLYBEZIER16 && type <= EMR_POLYLINETO16 && size >= 28 &&
                       u32(offset + 24) <= (size - 28) / 4;
    if (!lines) CheckRecord(Record{type, offset, number, file.subspan(offset, size)});
    if ((number - 1) % kIndexStep == 0) mf->m_index.push_back(offset);
    mf->m_records = number;
    offset += size;
    sawEof = type == EMR_EOF;
    comments = comments || type == EMR_GDICOMMENT;
  };
  while (offset < end && !sawEof) {
    ++number;
    if (!partial || number == 1) {
      next();
      continue;
    }
    try {
      next();
    } catch (const FormatError& e) {
      // The records before it stand; nothing after it is trusted.
      mf->m_damage = Damage{number, offset, e.what()};
      break;
    }
  }
  if (!sawEof && !mf->m_damage) {
    std::string why = declared > file.size()
                          ? "the file is cut off: its header says " + std::to_string(declared) + " bytes, the file has " +
                                std::to_string(file.size())
                          : "no end-of-file record (EMR_EOF) after " + std::to_string(number) + " records";
    if (!partial) throw FormatError(why);
    mf->m_damage = Damage{number + 1, offset, why};
  }
  if (mf->Changed()) throw FormatError("the file changed while it was read: another program cut it shorter");

  const Record header = mf->At(0, 1);
  RecordReader h(header);
  Header& hd = mf->m_header;
  hd.bounds = h.Rect(8);
  hd.frame = h.Rect(24);
  hd.version = h.U32(44);
  hd.bytes = h.U32(48);
  hd.records = h.U32(52);
  hd.handles = h.U16(56);
  uint32_t nDescription = h.U32(60);
  uint32_t offDescription = h.U32(64);
  hd.palEntries = h.U32(68);
  hd.device = h.Size(72);
  hd.millimeters = h.Size(80);
  // The extensions are there only when the header is large enough and the
  // description (if any) does not start inside them.
  size_t fixedEnd = h.Length();
  if (nDescription != 0 && offDescription >= 88 && offDescription < fixedEnd) fixedEnd = offDescription;
  if (fixedEnd >= 108) hd.micrometers = h.Size(100);
  if (nDescription != 0 && offDescription != 0) {
    auto text = h.Elements<uint16_t>(offDescription, nDescription, "description");
    for (size_t i = 0; i < text.size(); ++i) hd.description.push_back(static_cast<char16_t>(text[i]));
  }
  // Without a comment there is no EMF+ stream to look for.
  if (comments) mf->m_plus = ReadPlusStream(*mf, nesting);
  return mf;
}

std::unique_ptr<Metafile> Metafile::LoadFile(const std::string& path, bool partial) {
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FormatError("cannot open the file: " + std::string(std::strerror(errno)));
    struct stat st {};
    std::unique_ptr<MappedFile> mapped;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<uint32_t>::max()) {
        ::close(fd);
        throw FormatError("file too large for an enhanced metafile");
      }
      mapped = MappedFile::Map(fd, static_cast<size_t>(st.st_size));
    }
    ::close(fd);  // a mapping keeps the file
    if (mapped) {
      std::unique_ptr<Metafile> mf(new Metafile());
      mf->m_bytes = mapped->Bytes();
      mf->m_mapped = std::move(mapped);
      return Check(std::move(mf), partial, 0);
    }
  }
  // Not a regular file, or no mapping to be had: read as it comes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FormatError("cannot open the file: " + std::string(std::strerror(errno)));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) throw FormatError("cannot read the file");
  if (static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) throw FormatError("file too large for an enhanced metafile");
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw FormatError("cannot read the file");
  return Load(std::move(bytes), partial);
}

}  // namespace emf
