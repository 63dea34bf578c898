// The benchmarks' host: one CEPSDriver made from a scratch "eps.ini",
// attached to a device record, and a buffering host stream.
//
// BufferingStream buffers as the plot file stream (host/FileStream) does:
// every piece is copied into a 64 KB block, and a full block, or a piece of a
// block or more, goes to the sink in one hand-over, where the file stream
// would make one write(2). The sink counts the bytes and can keep them, so
// the benchmarks measure the driver and not the disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "driver/HostInterface.h"
#include "host/PieceCopy.h"

namespace bench {

// Pieces are copied into the block as the plot file stream copies them.
using host::CopyPiece;

struct Sink {
  uint64_t bytes = 0;
  bool keep = false;
  std::string text;  // with keep

  void Take(const char* data, size_t n) {
    bytes += n;
    if (keep) text.append(data, n);
  }
};

class BufferingStream final : public HostStream {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  explicit BufferingStream(Sink* sink) : m_sink(sink), m_block(new char[kBlock]) {}

  int32_t Open(const char16_t*, const char16_t*) override { return 1; }
  int32_t Write(const void* bytes, int32_t count) override {
    if (count <= 0) return count;
    const auto n = static_cast<size_t>(count);
    if (m_used + n > kBlock) Flush();
    if (n >= kBlock) {
      m_sink->Take(static_cast<const char*>(bytes), n);
    } else {
      CopyPiece(m_block.get() + m_used, static_cast<const char*>(bytes), n);
      m_used += n;
    }
    return count;
  }
  int32_t EndPage() override {
    Flush();
    return 1;
  }
  void Flush() {
    if (m_used > 0) m_sink->Take(m_block.get(), m_used);
    m_used = 0;
  }

 private:
  Sink* m_sink;
  std::unique_ptr<char[]> m_block;
  size_t m_used = 0;
};

// A scratch folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

struct DeviceOptions {
  int32_t dpi = 600;
  int32_t paperWidth = 8410;  // A0, tenths of a millimetre
  int32_t paperHeight = 11890;
};

// One driver attached to one device record, as a host holds it through a plot.
class BenchDevice {
 public:
  explicit BenchDevice(const DeviceOptions& options = {});
  ~BenchDevice();
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;

  CEPSDriver& Driver() { return *m_driver; }
  OutputContext& Context() { return *device.context; }

  // What the output-file callback does once a file is open: the stream goes
  // into the context, the output flag is set and the page starts (slot 5).
  int32_t BeginPage(HostStream* stream);
  // Slot 6: the trailer and the stream's EndPage.
  int32_t EndPage();

  int32_t Polyline(const DevicePoint* points, int32_t count) {
    return callback::Get<callback::Points>(&device, callback::kPolyline)(&device, points, count);
  }
  int32_t Pen(const PenRecord& pen) {
    return callback::Get<callback::SelectPen>(&device, callback::kSelectPen)(&device, &pen);
  }
  int32_t RasterImage(ImageSource* source) {
    return callback::Get<callback::RasterImage>(&device, callback::kRasterImage)(&device, source);
  }

  HostDevice device{};

 private:
  ScratchDir m_dir;
  std::unique_ptr<CEPSDriver> m_driver;
  HostDevice* m_page = &device;
};

// Peak resident memory of this process so far (VmHWM), in bytes.
uint64_t PeakResidentBytes();

// A converted picture of the given pixels: 32 bits, top-down rows of a
// square image, placed at (100, 100) one dot per pixel.
class SquareImage final : public ConvertedImage {
 public:
  SquareImage(const uint8_t* pixels, int32_t side) : m_pixels(pixels), m_side(side) {}
  int32_t Columns() override { return m_side; }
  int32_t Rows() override { return m_side; }
  const void* Pixels() override { return m_pixels; }
  void Placement(double* origin, double* columnStep, double* rowStep) override {
    origin[0] = origin[1] = 100;
    columnStep[0] = 1;
    columnStep[1] = 0;
    rowStep[0] = 0;
    rowStep[1] = 1;
  }
  void Header(void* buffer1068) override {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = m_side;
    header.biHeight = -m_side;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::memcpy(buffer1068, &header, sizeof header);
  }

 private:
  const uint8_t* m_pixels;
  int32_t m_side;
};

class SquareSource final : public ImageSource {
 public:
  explicit SquareSource(SquareImage* image) : m_image(image) {}
  ConvertedImage* Convert(int32_t, double, double, double, uint32_t, int32_t) override { return m_image; }

 private:
  SquareImage* m_image;
};

}  // namespace bench
