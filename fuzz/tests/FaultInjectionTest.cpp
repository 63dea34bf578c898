// Allocation failures at every point where the module allocates, and
// streams that fail to open: each gives the documented failure result,
// leaves no partial image in the page and no block behind.
//
// For every operation the n-th allocation fails, for n = 0, 1, 2, ... until
// the operation runs without reaching it; each time a fresh device is made
// before the failure is armed and destroyed after it, and the blocks alive
// (this program's operator new, and the global-memory table) must be back
// where they were. The sanitizer build's leak checker watches everything
// else (the C allocator's blocks) at exit.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/EPSDriver.h"
#include "driver/Module.h"
#include "fuzz/tests/AllocationFailure.h"
#include "host/FileStream.h"
#include "platform/emf/Emf.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Scripted.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/WideText.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/DeviceFixture.h"
#include "tests/fixtures/Dib.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fuzztest::AllocationFailed;
using fuzztest::FailAllocationAfter;
using fuzztest::LiveAllocations;

// A host stream that allocates nothing: the page goes into a fixed buffer,
// so the only allocations under test are the module's and its platform's.
class FixedStream final : public HostStream {
 public:
  int32_t Open(const char16_t*, const char16_t*) override { return m_openResult; }
  int32_t Write(const void* bytes, int32_t count) override {
    if (bytes == nullptr || count < 0) return 0;
    const size_t n = std::min(static_cast<size_t>(count), m_buffer.size() - m_size);
    std::memcpy(m_buffer.data() + m_size, bytes, n);
    m_size += n;
    return count;
  }
  int32_t EndPage() override { return 1; }
  std::string_view Text() const { return {m_buffer.data(), m_size}; }
  int32_t m_openResult = 1;

 private:
  std::array<char, 1 << 22> m_buffer{};
  size_t m_size = 0;
};

// The settings file of every device here: one folder for the whole
// program (the test main's application folder), because the host library
// keeps every application-data path it was asked for, and a folder of its
// own for every device would read as blocks left behind.
std::u16string SettingsFile() {
  const char* app = std::getenv("VEXPLOT_APP_DIR");
  return win::Utf8ToUtf16(std::string(app ? app : ".") + "/eps.ini");
}

// One operation on a fresh, attached device whose page has started.
class Scenario {
 public:
  explicit Scenario(bool startPage = true) : m_driver(SettingsFile(), u"EPS") {
    m_device.driver = &m_driver;
    EXPECT_EQ(m_driver.AttachDevice(&m_device), 1);
    if (startPage) {
      m_device.context->stream = m_stream.get();
      m_device.outputFlag = 1;
      EXPECT_EQ(StartPage(), 1);
    }
    m_before = m_stream->Text().size();
  }
  virtual ~Scenario() { m_driver.DetachDevice(&m_device); }
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;
  virtual int32_t Run() = 0;
  // What the operation added to the page: all of an image or nothing of it.
  std::string_view Added() const { return m_stream->Text().substr(m_before); }

  HostDevice& Device() { return m_device; }
  CEPSDriver& Driver() { return m_driver; }
  template <typename Fn, typename... Args>
  int32_t Call(int slot, Args... args) {
    return callback::Get<Fn>(&m_device, slot)(&m_device, args...);
  }
  int32_t StartPage() { return callback::Get<callback::Page>(&m_device, callback::kStartPage)(&m_page); }
  int32_t EndPage() { return callback::Get<callback::Page>(&m_device, callback::kEndPage)(&m_page); }

 protected:
  std::unique_ptr<FixedStream> m_stream = std::make_unique<FixedStream>();
  CEPSDriver m_driver;
  HostDevice m_device{};
  HostDevice* m_page = &m_device;
  size_t m_before = 0;
};

using Factory = std::function<std::unique_ptr<Scenario>()>;

struct Row {
  std::string name;
  Factory make;
  std::set<int32_t> failures;  // results a failing allocation may give
  // A known fault its owner is mending (see fuzz/README.md): reported, not failed.
  const char* pending = nullptr;
  bool draws = true;  // writes to the page when nothing fails
};


bool WholeImageOrNothing(std::string_view added) {
  const size_t save = added.find("save\r\n");
  if (save == std::string_view::npos) return added.find("image") == std::string_view::npos;
  return added.size() >= 9 && added.substr(added.size() - 9) == "restore\r\n";
}

// Fails each allocation of the row's operation in turn; returns how many
// allocations the operation makes when nothing fails.
long FailEachAllocation(const Row& row) {
  { row.make()->Run(); }  // first use of the libraries' own statics
  for (long n = 0; n < 20000; ++n) {
    const long live = LiveAllocations();
    const size_t blocks = win::LiveGlobalBlocks();
    bool failed = false;
    int32_t result = 0;
    {
      // Messages (4011) go to a scripted user who is not there; what it
      // records goes with it.
      ui::ScriptedBackend user;
      ui::BackendScope scope(user);
      std::unique_ptr<Scenario> scenario = row.make();
      FailAllocationAfter(n);
      try {
        result = scenario->Run();
      } catch (const std::exception& e) {
        ADD_FAILURE() << row.name << ": allocation " << n << " failed and " << e.what() << " crossed the boundary";
        result = -1;
      }
      failed = AllocationFailed();
      if (failed) {
        EXPECT_TRUE(result == 1 || row.failures.count(result))
            << row.name << ": allocation " << n << " failed and the result was " << result;
      } else {
        EXPECT_EQ(result, 1) << row.name;
        EXPECT_TRUE(!row.draws || !scenario->Added().empty()) << row.name << " drew nothing";
      }
      if (!WholeImageOrNothing(scenario->Added())) {
        if (row.pending) {
          std::printf("%s: allocation %ld: known, pending: %s\n", row.name.c_str(), n, row.pending);
        } else {
          ADD_FAILURE() << row.name << ": allocation " << n << " left " << scenario->Added();
        }
      }
    }
    EXPECT_EQ(LiveAllocations(), live) << row.name << ": blocks left behind after allocation " << n << " failed";
    EXPECT_EQ(win::LiveGlobalBlocks(), blocks) << row.name << ": global blocks left after allocation " << n;
    if (!failed) return n;
  }
  ADD_FAILURE() << row.name << " did not end";
  return -1;
}

// A scenario from a lambda over it.
template <typename Body>
Factory Make(Body body, bool startPage = true) {
  struct Lambda final : Scenario {
    Lambda(Body b, bool start) : Scenario(start), m_body(std::move(b)) {}
    int32_t Run() override { return m_body(*this); }
    Body m_body;
  };
  return [body, startPage] { return std::make_unique<Lambda>(body, startPage); };
}

using fixtures::Dib;

// A packed DIB: header, colour table and pixels.
Dib MakeDib(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression = BI_RGB,
            std::vector<uint8_t> rle = {}, UINT usage = DIB_RGB_COLORS) {
  Dib dib;
  const BITMAPINFOHEADER h =
      fixtures::DibHeader(width, height, bitCount, compression, 0, static_cast<uint32_t>(rle.size()));
  const size_t colours = bitCount <= 8 ? size_t{1} << bitCount : 0;
  const size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
  dib.info.resize(sizeof h + colours * entry);
  std::memcpy(dib.info.data(), &h, sizeof h);
  for (size_t i = 0; i < colours * entry; ++i) dib.info[sizeof h + i] = static_cast<uint8_t>(i * 37);
  if (compression == BI_RGB) {
    const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
    dib.bits.resize(stride * static_cast<size_t>(height < 0 ? -height : height));
    for (size_t i = 0; i < dib.bits.size(); ++i) dib.bits[i] = static_cast<uint8_t>(i * 13 + 1);
  } else {
    dib.bits = std::move(rle);
  }
  return dib;
}

Factory Stretch(Dib dib, UINT usage, uint32_t rop, int32_t dh = 40) {
  return Make([dib = std::move(dib), usage, rop, dh](Scenario& s) {
    return s.Call<callback::StretchBits>(callback::kStretchDIBits, 10, 20, 30, dh, 0, 0, 0, 0, dib.bits.data(),
                                         reinterpret_cast<const BITMAPINFO*>(dib.info.data()), usage, rop);
  });
}

// The host's picture for the raster-image callback.
class Picture final : public ConvertedImage, public ImageSource {
 public:
  Picture(int32_t width, int32_t height, uint16_t bitCount) : m_width(width), m_height(height) {
    const BITMAPINFOHEADER h = fixtures::DibHeader(width, height, bitCount);
    std::memcpy(m_header, &h, sizeof h);
    const uint8_t white[4] = {255, 255, 255, 0};
    std::memcpy(m_header + sizeof h + 4, white, 4);
    m_pixels.resize(static_cast<size_t>(HT_GetDIBPixelSize(&h)), 0x5A);
  }
  ConvertedImage* Convert(int32_t, double, double, double, uint32_t, int32_t) override { return this; }
  int32_t Columns() override { return m_width; }
  int32_t Rows() override { return m_height; }
  const void* Pixels() override { return m_pixels.data(); }
  void Placement(double* origin, double* columnStep, double* rowStep) override {
    origin[0] = 100, origin[1] = 200;
    columnStep[0] = 2, columnStep[1] = 0;
    rowStep[0] = 0, rowStep[1] = 2;
  }
  void Header(void* buffer1068) override { std::memcpy(buffer1068, m_header, sizeof m_header); }

 private:
  int32_t m_width, m_height;
  uint8_t m_header[1068] = {};
  std::vector<uint8_t> m_pixels;
};

// A small metafile with a pen, a brush, shapes and a bitmap.
HENHMETAFILE SampleMetafile() {
  static const HENHMETAFILE metafile = [] {
    const std::string bytes = fixtures::ReadFile(std::string(VEX_SOURCE_DIR) + "/fuzz/corpus/emf/shapes.emf");
    return SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
  }();
  return metafile;
}

class DriverList final : public HostDriverList {
 public:
  void AddDriver(HT_Driver* driver) override {
    if (m_count < m_drivers.size()) m_drivers[m_count++] = driver;
  }
  void DriverGone(HT_Driver*) override {}
  std::array<HT_Driver*, 8> m_drivers{};
  size_t m_count = 0;
};

std::vector<Row> Rows() {
  static const DevicePoint points[] = {{10, 10}, {200, 40}, {120, 300}, {40, 220}, {15, 12}, {90, 90}, {7, 300}};
  static const DevicePoint inner[] = {{50, 50}, {60, 50}, {60, 60}};
  std::vector<Row> rows;
  rows.push_back({"attach", Make([](Scenario& s) {
                    s.Driver().DetachDevice(&s.Device());
                    const int32_t attached = s.Driver().AttachDevice(&s.Device());
                    // Without its context the device draws nothing, and says so.
                    if (s.Device().context == nullptr) {
                      EXPECT_EQ(s.Call<callback::Points>(callback::kPolyline, points, 3), 0);
                    }
                    return attached;
                  }, false), {0}, nullptr, false});
  rows.push_back({"default settings block", Make([](Scenario& s) {
                    return s.Driver().GetDefaultDevMode() != nullptr ? 1 : 0;
                  }, false), {0}, nullptr, false});
  rows.push_back({"output file (slot 19)", Make([](Scenario& s) {
                    static FixedStream stream;
                    const HostDocument document{0, u"C:\\drawings\\Plan.dwg", u"plan"};
                    const int32_t result =
                        s.Call<callback::StartOutput>(callback::kStartOutput, &document, &stream);
                    if (result == 0) {
                      EXPECT_EQ(s.Device().outputFlag, 0);
                    }
                    return result;
                  }, false), {0}, nullptr, false});
  rows.push_back({"page start", Make([](Scenario& s) {
                    static FixedStream stream;
                    s.Device().context->stream = &stream;
                    s.Device().outputFlag = 1;
                    return s.StartPage();
                  }, false), {0}, nullptr, false});
  rows.push_back({"polyline", Make([](Scenario& s) { return s.Call<callback::Points>(callback::kPolyline, points, 7); }),
                  {0}});
  rows.push_back({"polygon", Make([](Scenario& s) { return s.Call<callback::Points>(callback::kPolygon, points, 7); }),
                  {0}});
  rows.push_back({"bezier", Make([](Scenario& s) { return s.Call<callback::Points>(callback::kBezier, points, 7); }),
                  {0}});
  rows.push_back({"clip", Make([](Scenario& s) {
                    ClipPolygon second{0, nullptr, 3, inner};
                    ClipPolygon first{1, &second, 7, points};
                    return s.Call<callback::SetClip>(callback::kSetClip, &first);
                  }), {0}});
  rows.push_back({"pen", Make([](Scenario& s) {
                    PenRecord pen{};
                    pen.elpPenStyle = PS_GEOMETRIC | PS_USERSTYLE;
                    pen.elpWidth = 7;
                    pen.elpNumEntries = 4;
                    pen.elpStyleEntry[0] = 10;
                    pen.elpStyleEntry[2] = 3;
                    return s.Call<callback::SelectPen>(callback::kSelectPen, &pen);
                  }), {0}});
  rows.push_back({"page end", Make([](Scenario& s) { return s.EndPage(); }), {0}});
  rows.push_back({"bitmap, 24 bits", Stretch(MakeDib(8, 6, 24), DIB_RGB_COLORS, SRCCOPY), {0}});
  rows.push_back({"bitmap, 1 bit", Stretch(MakeDib(13, 5, 1), DIB_RGB_COLORS, SRCCOPY, -20), {0}});
  rows.push_back({"bitmap, 4 bits, palette indices", Stretch(MakeDib(5, 5, 4, BI_RGB, {}, DIB_PAL_COLORS),
                                                              DIB_PAL_COLORS, SRCAND), {0}});
  rows.push_back({"bitmap, RLE8", Stretch(MakeDib(8, 3, 8, BI_RLE8, {3, 1, 0, 2, 1, 1, 2, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 1}),
                                          DIB_RGB_COLORS, SRCCOPY), {0}});
  // The host's pictures exist before the failure is armed, as a host's do.
  rows.push_back({"raster image, 32 bits", Make([picture = std::make_shared<Picture>(6, 4, 32)](Scenario& s) {
                    return s.Call<callback::RasterImage>(callback::kRasterImage,
                                                         static_cast<ImageSource*>(picture.get()));
                  }), {0}});
  rows.push_back({"raster image, 1 bit", Make([picture = std::make_shared<Picture>(19, 3, 1)](Scenario& s) {
                    return s.Call<callback::RasterImage>(callback::kRasterImage,
                                                         static_cast<ImageSource*>(picture.get()));
                  }), {0}});
  rows.push_back({"metafile", Make([](Scenario& s) {
                    const double xform[6] = {1, 0, 0, 1, -10, -20};
                    const RECT destination{10, 20, 110, 95};
                    return s.Call<callback::PlayMetafile>(callback::kPlayMetafile, SampleMetafile(), xform,
                                                          &destination);
                  }), {0}});
  rows.push_back({"driver load and unload", Make([](Scenario&) {
                    DriverList list;
                    if (IT_Driver(kRequestLoad, &list) != 1) return 0;
                    // Every driver the host got is whole; a driver that
                    // could not be made is left out.
                    for (size_t i = 0; i < list.m_count; ++i) {
                      fuzztest::Disarm();
                      EXPECT_NE(list.m_drivers[i]->GetName(), nullptr);
                      DriverReleasePair pair{&list, list.m_drivers[i]};
                      IT_Driver(kRequestUnload, &pair);
                    }
                    return 1;
                  }, false), {0}, nullptr, false});
  return rows;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SampleMetafile(), nullptr);
    ui::AppName();  // made once, at its first use
    // The load request reads eps.ini in the application folder (the test
    // main's scratch folder).
    const char* app = std::getenv("VEXPLOT_APP_DIR");
    ASSERT_NE(app, nullptr);
    std::FILE* ini = std::fopen((std::string(app) + "/eps.ini").c_str(), "wb");
    ASSERT_NE(ini, nullptr);
    std::fputs("[EPSBase]\r\n[EPS]\r\nName=One\r\n[EPS2]\r\nName=Two\r\nEPSVER=1\r\n[EPS3]\r\nName=Three\r\n", ini);
    std::fclose(ini);
  }
};

TEST_F(FaultInjection, EveryAllocationOfEveryOperationMayFail) {
  for (const Row& row : Rows()) {
    const long allocations = FailEachAllocation(row);
    std::printf("%-34s %ld allocations, each failed once\n", row.name.c_str(), allocations);
  }
}

TEST_F(FaultInjection, NoGlobalMemoryForTheDefaultSettings) {
  fixtures::DeviceFixture f;
  const size_t blocks = win::LiveGlobalBlocks();
  win::SetGlobalAllocFailAfter(0);
  EXPECT_EQ(f.Driver().GetDefaultDevMode(), nullptr);
  win::SetGlobalAllocFailAfter(-1);
  EXPECT_EQ(win::LiveGlobalBlocks(), blocks);
  // A later call tries again, and then hands out the same block every time.
  HGLOBAL block = f.Driver().GetDefaultDevMode();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(f.Driver().GetDefaultDevMode(), block);
  EXPECT_EQ(win::LiveGlobalBlocks(), blocks + 1);
}

TEST_F(FaultInjection, NoSectionForAMetafileShowsTheMessage) {
  ui::ScriptedBackend user;
  ui::BackendScope scope(user);
  fixtures::DeviceFixture f;
  auto buffer = std::make_unique<FixedStream>();
  FixedStream& stream = *buffer;
  f.Context().stream = &stream;
  f.device.outputFlag = 1;
  ASSERT_EQ(f.StartPage(), 1);
  const size_t before = stream.Text().size();
  // The section's make fails at its first allocation: the bitmap object.
  int32_t result = 1;
  for (long n = 0; n < 200 && result != 0; ++n) {
    const double xform[6] = {1, 0, 0, 1, 0, 0};
    const RECT destination{0, 0, 50, 50};
    const size_t messages = user.GetReport().Messages().size();
    FailAllocationAfter(n);
    result = f.Call<callback::PlayMetafile>(callback::kPlayMetafile, SampleMetafile(), xform, &destination);
    AllocationFailed();
    if (result == 0 && user.GetReport().Messages().size() > messages) {
      EXPECT_EQ(user.GetReport().Messages().back(), u"Fail to create bitmap!");
      break;
    }
    result = 1;
  }
  EXPECT_EQ(result, 0) << "no allocation made the section fail";
  EXPECT_TRUE(WholeImageOrNothing(stream.Text().substr(before)));
}

TEST_F(FaultInjection, StreamsThatFailToOpen) {
  fixtures::TempDir dir;
  dir.Write("not-a-folder", "x");
  auto refusingStream = std::make_unique<FixedStream>();
  FixedStream& refusing = *refusingStream;
  refusing.m_openResult = 0;
  host::FileStream missingFolder, underAFile;
  const std::u16string missing = dir.Wide("no/such/folder/plot");
  const std::u16string underFile = dir.Wide("not-a-folder/plot");
  struct Output {
    const char* name;
    HostStream* stream;
    std::u16string outputName;
  };
  const Output cases[] = {
      {"the stream refuses", &refusing, u"plot"},
      {"no stream", nullptr, u"plot"},
      {"a folder that does not exist", &missingFolder, missing},
      {"a file where the folder should be", &underAFile, underFile},
  };
  for (const Output& c : cases) {
    fixtures::DeviceFixture f;
    const HostDocument document{0, u"Plan.dwg", c.outputName.c_str()};
    EXPECT_EQ(f.Call<callback::StartOutput>(callback::kStartOutput, &document, c.stream), 0) << c.name;
    EXPECT_EQ(f.device.outputFlag, 0) << c.name;
    // The host then ends the page: nothing is written, the answer is 1.
    EXPECT_EQ(f.EndPage(), 1) << c.name;
  }
  EXPECT_TRUE(refusing.Text().empty());
  EXPECT_TRUE(missingFolder.Failed());
  EXPECT_TRUE(underAFile.Failed());
  EXPECT_FALSE(fixtures::ReadFile(dir.Path() / "not-a-folder") != "x");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u) << "a failed open left a file behind";
}

}  // namespace
