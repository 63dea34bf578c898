#include "bench/CadMetafile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/CadDrawing.h"
#include "platform/emf/EmfRecords.h"

namespace bench {
namespace {

// A0 portrait at 600 dpi: the reference device the drawing's dots belong to.
constexpr int32_t kWidthMm = 841, kHeightMm = 1189;
constexpr int32_t kDevicePixelsX = 19866, kDevicePixelsY = 28087;
constexpr uint32_t kHeaderSize = 108;
// The drawing's dots centred in the frame: a margin wider than the widest
// pen's miters reach, so that nothing it marks crosses the page's edge (a
// plot would then clip to the page, which the floor does not).
constexpr int32_t kOffsetX = (kDevicePixelsX - kWidthDots) / 2, kOffsetY = (kDevicePixelsY - kHeightDots) / 2;

// Little-endian records into a large buffer, written out as it fills.
class RecordFile {
 public:
  explicit RecordFile(const std::filesystem::path& path) : m_path(path), m_file(std::fopen(path.c_str(), "wb")) {
    if (!m_file) throw std::runtime_error("cannot write " + path.string());
    m_buffer.reserve(kBuffer);
  }
  ~RecordFile() {
    if (m_file) std::fclose(m_file);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void U32(uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    m_buffer.insert(m_buffer.end(), b, b + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I16Pair(int32_t x, int32_t y) {
    const auto a = static_cast<uint16_t>(static_cast<int16_t>(x)), b = static_cast<uint16_t>(static_cast<int16_t>(y));
    U32(a | (uint32_t{b} << 16));
  }
  // Counts the record just put.
  void Record() {
    ++m_records;
    if (m_buffer.size() >= kBuffer - 4096) Flush();
  }
  uint64_t Records() const { return m_records; }

  // Writes the header over the space left for it at the start.
  void Finish(const std::vector<uint8_t>& header) {
    Flush();
    const long end = std::ftell(m_file);
    if (end < 0 || std::fseek(m_file, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), m_file) != header.size() || std::fseek(m_file, end, SEEK_SET) != 0 ||
        std::fclose(m_file) != 0) {
      m_file = nullptr;
      throw std::runtime_error("cannot write " + m_path.string());
    }
    m_file = nullptr;
  }
  uint64_t Written() const { return m_written + m_buffer.size(); }

 private:
  static constexpr size_t kBuffer = 1 << 20;
  void Flush() {
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
      throw std::runtime_error("cannot write " + m_path.string());
    m_written += m_buffer.size();
    m_buffer.clear();
  }

  std::filesystem::path m_path;
  FILE* m_file;
  std::vector<uint8_t> m_buffer;
  uint64_t m_written = 0;
  uint64_t m_records = 0;
};

std::vector<uint8_t> Header(uint64_t bytes, uint64_t records, uint32_t handles) {
  std::vector<uint8_t> h;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(emf::EMR_HEADER), put(kHeaderSize);
  put(kOffsetX), put(kOffsetY), put(kOffsetX + kWidthDots - 1), put(kOffsetY + kHeightDots - 1);  // bounds
  put(0), put(0), put(kWidthMm * 100 - 1), put(kHeightMm * 100 - 1);      // frame, 0.01 mm
  put(emf::kEmfSignature), put(0x10000);
  put(static_cast<uint32_t>(bytes)), put(static_cast<uint32_t>(records));
  put(handles);  // handles (16 bits) and the reserved 16 bits
  put(0), put(0), put(0);  // description, palette
  put(kDevicePixelsX), put(kDevicePixelsY), put(kWidthMm), put(kHeightMm);
  put(0), put(0), put(0);  // pixel format, OpenGL
  put(kWidthMm * 1000), put(kHeightMm * 1000);
  return h;
}

}  // namespace

CadMetafileSize WriteCadMetafile(const std::filesystem::path& path, uint64_t segments, uint64_t seed) {
  RecordFile file(path);
  for (uint32_t i = 0; i < kHeaderSize / 4; ++i) file.U32(0);  // the header's place
  file.Record();

  const std::vector<PenRecord>& pens = CadDrawing::Pens();
  for (size_t i = 0; i < pens.size(); ++i) {
    file.U32(emf::EMR_EXTCREATEPEN), file.U32(52);
    file.U32(static_cast<uint32_t>(i + 1));
    file.U32(0), file.U32(0), file.U32(0), file.U32(0);  // no brush bitmap
    file.U32(pens[i].elpPenStyle), file.U32(pens[i].elpWidth);
    file.U32(BS_SOLID), file.U32(pens[i].elpColor), file.U32(0), file.U32(0);
    file.Record();
  }

  CadMetafileSize size;
  CadDrawing drawing(segments, seed);
  PlotCall call;
  while (drawing.Next(&call)) {
    if (call.kind == PlotCall::Kind::kPen) {
      file.U32(emf::EMR_SELECTOBJECT), file.U32(12), file.U32(static_cast<uint32_t>(call.pen - pens.data() + 1));
      file.Record();
      ++size.penChanges;
      continue;
    }
    for (size_t i = 0; i + 1 < call.points.size(); ++i) {
      const DevicePoint a{call.points[i].x + kOffsetX, call.points[i].y + kOffsetY};
      const DevicePoint b{call.points[i + 1].x + kOffsetX, call.points[i + 1].y + kOffsetY};
      file.U32(emf::EMR_POLYLINE16), file.U32(36);
      file.I32(std::min(a.x, b.x)), file.I32(std::min(a.y, b.y)), file.I32(std::max(a.x, b.x)), file.I32(std::max(a.y, b.y));
      file.U32(2);
      file.I16Pair(a.x, a.y), file.I16Pair(b.x, b.y);
      file.Record();
      ++size.segments;
    }
  }
  file.U32(emf::EMR_EOF), file.U32(20), file.U32(0), file.U32(16), file.U32(20);
  file.Record();

  size.bytes = file.Written();
  size.records = file.Records();
  file.Finish(Header(size.bytes, size.records, static_cast<uint32_t>(pens.size() + 1)));
  return size;
}

}  // namespace bench
