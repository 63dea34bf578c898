#include "plot/PlotPage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "host/PaperFile.h"
#include "platform/emf/Player.h"
#include "plot/PlotGeometry.h"
#include "plot/PlotInk.h"

namespace plot {

// The figure paper in the host's paper list for as long as the plot's
// device lives.
class TemporaryPaperEntry {
 public:
  explicit TemporaryPaperEntry(const PaperSize& paper) { host::SetTemporaryPaper(paper); }
  ~TemporaryPaperEntry() { host::SetTemporaryPaper(std::nullopt); }
  TemporaryPaperEntry(const TemporaryPaperEntry&) = delete;
  TemporaryPaperEntry& operator=(const TemporaryPaperEntry&) = delete;
};

PreparedPage::PreparedPage() = default;
PreparedPage::~PreparedPage() = default;
PreparedPage::PreparedPage(PreparedPage&&) noexcept = default;

namespace {

// Less than this cut beyond the frame is not worth a word.
constexpr double kNoticeableMm = 0.5;
// Paper numbers are 16-bit in the settings record.
constexpr int32_t kHighestPaperNumber = 32767;
// Where the applied copy of the record keeps its paper number: a value no
// paper has there makes the driver apply the paper afresh.
constexpr size_t kAppliedPaperSize = offsetof(DEVMODEW, dmPaperSize);

std::string Mm(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1).ptr;
  return std::string(text, end);
}

uint32_t Background(uint32_t colour) { return colour == 0 ? 0x00FFFFFF : colour; }

// Installs the record, attaches a device and reads the page it gives.
void Start(HT_Driver* driver, PreparedPage& prepared, std::u16string outputName, std::optional<int16_t> paper) {
  InstallSettings(driver, prepared.settings);
  prepared.device = std::make_unique<PlotDevice>(driver, std::move(outputName));
  prepared.page = prepared.device->Geometry();
  if (paper && CurrentSettings(driver).paperNumber != *paper)
    throw HostError("paper " + std::to_string(*paper) + " is not in the driver's paper list");
  const PageGeometry& page = prepared.page;
  if (page.width <= 0 || page.height <= 0 || page.dpiX <= 0 || page.dpiY <= 0)
    throw HostError("the driver's page has no printable area (" + std::to_string(page.width) + " x " +
                    std::to_string(page.height) + " dots)");
}

int16_t FreePaperNumber(HT_Driver* driver, DriverSettings settings) {
  const int32_t count = driver->DeviceCapabilities(DC_PAPER_RECORDS, nullptr, &settings.devMode);
  std::vector<PaperSize> papers(static_cast<size_t>(std::max(count, 0)));
  if (count > 0) {
    const int32_t got = driver->DeviceCapabilities(DC_PAPER_RECORDS, papers.data(), &settings.devMode);
    papers.resize(static_cast<size_t>(std::clamp(got, 0, count)));
  }
  for (int32_t number = kHighestPaperNumber; number > 0; --number)
    if (std::none_of(papers.begin(), papers.end(), [&](const PaperSize& p) { return p.number == number; }))
      return static_cast<int16_t>(number);
  throw HostError("the driver's paper list has no number left for a figure page");
}

// Where the player may draw while the marks are measured: the frame and
// what the header says was drawn, with as much again around them.
RECT MeasureWindow(const emf::Header& header, const emf::Matrix& toDots, const Extent& frame) {
  Extent area = frame;
  const RECTL& b = header.bounds;
  if (b.right >= b.left && b.bottom >= b.top) {
    area.Add(emf::Apply(toDots, {static_cast<double>(b.left), static_cast<double>(b.top)}));
    area.Add(emf::Apply(toDots, {b.right + 1.0, b.bottom + 1.0}));
  }
  const double grow = std::max(area.right - area.left, area.bottom - area.top);
  auto clamp = [](double v) { return static_cast<LONG>(std::clamp(v, -kFarAway, kFarAway)); };
  return {clamp(std::floor(area.left - grow)), clamp(std::floor(area.top - grow)), clamp(std::ceil(area.right + grow)),
          clamp(std::ceil(area.bottom + grow))};
}

void PreparePaperPage(HT_Driver* driver, const PageRequest& request, const emf::Header& header,
                      std::u16string outputName, PreparedPage& prepared) {
  ApplyChanges(prepared.settings, request.changes);
  Start(driver, prepared, std::move(outputName), request.changes.paperNumber);
  const PageGeometry& page = prepared.page;
  prepared.area = {0, 0, page.width, page.height};
  prepared.placement = PlaceDrawing(header, page.width, page.height, page.dpiX, page.dpiY, request.fit);
}

void PrepareFigurePage(HT_Driver* driver, const PageRequest& request, const emf::Metafile& metafile,
                       std::u16string outputName, PreparedPage& prepared) {
  DriverSettings& settings = prepared.settings;
  SettingsChanges changes = request.changes;
  changes.paperNumber.reset();
  changes.orientation.reset();
  ApplyChanges(settings, changes);
  if (!changes.background &&
      Background(settings.backgroundColor) == Background(DefaultSettings(driver).backgroundColor))
    settings.backgroundColor = 0xFFFFFFFF;

  // The drawing at its real size, the frame's corner at dot (0, 0); where
  // it goes on the page is known once the page is. PlaceDrawing measures
  // the frame (and refuses a drawing without size).
  const int32_t dpi = SettingsDpi(settings);
  const int32_t dpiY = settings.devMode.dmYResolution > 0 ? settings.devMode.dmYResolution : dpi;
  const emf::Header& header = metafile.FileHeader();
  Placement& placement = prepared.placement;
  placement = PlaceDrawing(header, 1, 1, dpi, dpiY, false);
  const double frameWidth = placement.widthMm / 25.4 * dpi, frameHeight = placement.heightMm / 25.4 * dpiY;
  const emf::Matrix toDots = emf::FrameToRect(header, {0, 0, frameWidth, frameHeight});
  const Extent frame{0, 0, frameWidth, frameHeight};

  InkMeasure measure(MeasureWindow(header, toDots, frame));
  emf::PlayOptions options;
  options.toDevice = toDots;
  options.emfPlus = request.emfPlus;
  try {
    emf::Play(metafile, measure, options);
  } catch (const std::exception&) {
    // The plot itself plays the drawing again and reports what is wrong.
  }
  const Extent& marks = measure.Marks();
  Extent region = frame;
  if (request.kind == PageKind::kInk) {
    prepared.marksNothing = marks.Empty();
    if (!marks.Empty()) region = marks;
  } else {
    // The frame's edges are inclusive, in hundredths of a millimetre: what
    // reaches into its last hundredth (and the half dot a point rounds by)
    // is inside.
    const double h = measure.WidestHalfPen() + 0.01 / 25.4 * dpi + 0.5;
    const Extent edges{frame.left - h, frame.top - h, frame.right + h, frame.bottom + h};
    region.Include(marks.Within(edges));
    const auto beyond = [&](const Extent& e) {
      return std::max({e.left - marks.left, e.top - marks.top, marks.right - e.right, marks.bottom - e.bottom, 0.0});
    };
    if (!marks.Empty() && beyond(region) / dpi * 25.4 >= kNoticeableMm) prepared.cutMm = beyond(frame) / dpi * 25.4;
  }

  const int32_t width = FigurePaperLength(region.right - region.left, dpi, false);
  const int32_t height = FigurePaperLength(region.bottom - region.top, dpi, true);
  if (width <= 0 || height <= 0)
    throw HostError("a figure page of " + Mm((region.right - region.left) / dpi * 25.4) + " x " +
                    Mm((region.bottom - region.top) / dpiY * 25.4) + " mm is more than the driver can address at " +
                    std::to_string(dpi) + " dots per inch; lower the resolution, or plot on a paper (--page paper)");
  const int16_t number = FreePaperNumber(driver, settings);
  const PaperSize paper = host::MakePaper(number, u"Figure page", width, height, 0, 0, 0, 0);
  prepared.paper = std::make_unique<TemporaryPaperEntry>(paper);
  settings.devMode.dmPaperSize = number;
  settings.devMode.dmOrientation = DMORIENT_PORTRAIT;
  settings.appliedDevMode[kAppliedPaperSize] = 0xFF;
  settings.appliedDevMode[kAppliedPaperSize + 1] = 0xFF;
  Start(driver, prepared, std::move(outputName), number);

  const RECT area = FigureArea(width, height, dpi);
  const PageGeometry& page = prepared.page;
  if (area.left < 0 || area.top < 0 || area.right > page.width || area.bottom > page.height ||
      area.right - area.left < region.right - region.left + 1 || area.bottom - area.top < region.bottom - region.top + 1)
    throw HostError("the driver did not take the figure page of " + Mm(width / 10.0) + " x " + Mm(height / 10.0) +
                    " mm");
  prepared.area = area;
  // The region in the middle of the area: half a dot or more to spare on
  // every side.
  const double dx = (area.left + area.right) / 2.0 - (region.left + region.right) / 2;
  const double dy = (area.top + area.bottom) / 2.0 - (region.top + region.bottom) / 2;
  placement.toDevice = toDots.Then({1, 0, 0, 1, dx, dy});
  placement.drawing = {frame.left + dx, frame.top + dy, frame.right + dx, frame.bottom + dy};
  placement.overflows = false;
}

}  // namespace

RECT FigureArea(int32_t width, int32_t height, int32_t dpi) {
  // As the driver computes them: the printable area (HORZRES, VERTRES), the
  // bounding box cut to whole points, and the page height in dots, from
  // which device y runs down (so the page's top lies above the box's).
  constexpr double kEpsilon = 1e-9;
  const int64_t horzres = int64_t{dpi} * width / 254, vertres = int64_t{dpi} * height / 254;
  const double boxWidth = std::trunc(width * 72.0 / 254.0), boxHeight = std::trunc(height * 72.0 / 254.0);
  const double pageHeightDots = static_cast<double>(int64_t{height} * dpi) / 254.0;
  RECT area;
  area.left = 0;
  area.right = static_cast<LONG>(std::min<double>(static_cast<double>(horzres), std::floor(boxWidth * dpi / 72.0 + kEpsilon)));
  area.top = static_cast<LONG>(std::max(0.0, std::ceil(pageHeightDots - boxHeight * dpi / 72.0 - kEpsilon)));
  area.bottom = static_cast<LONG>(vertres);
  return area;
}

int32_t FigurePaperLength(double dots, int32_t dpi, bool vertical) {
  if (!(dots >= 0) || dpi <= 0) return 0;
  const double wanted = dots + 1;
  // The driver forms dpi × length in 32 bits.
  const double most = std::numeric_limits<int32_t>::max() / static_cast<double>(dpi);
  double length = std::ceil(wanted * 254 / dpi);
  for (int step = 0; step < 1000 && length <= most; ++step, ++length) {
    const auto l = static_cast<int32_t>(length);
    const RECT area = vertical ? FigureArea(1, l, dpi) : FigureArea(l, 1, dpi);
    const double got = vertical ? area.bottom - area.top : area.right - area.left;
    if (got >= wanted) return l;
  }
  return 0;
}

PreparedPage PreparePage(HT_Driver* driver, const PageRequest& request, const emf::Metafile& metafile,
                         std::u16string outputName, const std::function<void(const std::string&)>& warning) {
  PreparedPage prepared;
  std::string why;
  prepared.settings = StartingSettings(driver, &why);
  if (!why.empty() && warning) warning(why);
  if (request.kind == PageKind::kPaper)
    PreparePaperPage(driver, request, metafile.FileHeader(), std::move(outputName), prepared);
  else
    PrepareFigurePage(driver, request, metafile, std::move(outputName), prepared);
  return prepared;
}

}  // namespace plot
