#include "plot/Plot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "host/FileStream.h"
#include "platform/emf/EmfPlusReader.h"
#include "platform/emf/Player.h"
#include "platform/win/WideText.h"
#include "plot/PlotOutput.h"
#include "plot/PlotPage.h"

namespace plot {
namespace {

void Warn(const PlotRequest& request, const std::string& text) {
  if (request.warning && !text.empty()) request.warning(text);
}

std::string Mm(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1).ptr;
  return std::string(text, end);
}

uint32_t PaperColour(uint32_t background) {
  if (background == 0 || background == 0xFFFFFFFF) return 0x00FFFFFF;
  return background & 0x00FFFFFF;
}

}  // namespace

std::string ShownInput(const std::string& input) { return input == "-" ? "standard input" : input; }

std::unique_ptr<emf::Metafile> LoadDrawing(const std::string& input, bool partial) {
  try {
    if (input != "-") return emf::Metafile::LoadFile(input, partial);
    std::vector<uint8_t> bytes;
    uint8_t block[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw HostError("standard input: cannot read it: " + std::string(std::strerror(errno)));
      }
      if (n == 0) break;
      // An enhanced metafile counts its size in 32 bits.
      if (bytes.size() + static_cast<size_t>(n) > std::numeric_limits<uint32_t>::max())
        throw HostError("standard input: too large for an enhanced metafile");
      bytes.insert(bytes.end(), block, block + n);
    }
    return emf::Metafile::Load(std::move(bytes), partial);
  } catch (const HostError&) {
    throw;
  } catch (const std::exception& e) {
    throw HostError(ShownInput(input) + ": " + e.what());
  }
}

std::string PlusWarning(const std::string& input, const emf::Metafile& metafile) {
  const emf::PlusStream* plus = metafile.Plus();
  if (!plus || plus->error.empty()) return {};
  return input + ": its EMF+ records are malformed and set aside, its plain EMF records are drawn instead (" +
         plus->error + ")";
}

Placement PlaceDrawing(const emf::Header& header, double width, double height, double dpiX, double dpiY, bool fit) {
  const emf::RectD frame = emf::FrameInDevicePixels(header);
  double ppmX = 0, ppmY = 0;
  emf::PixelsPerMillimetre(header, &ppmX, &ppmY);
  Placement placement;
  placement.widthMm = (frame.right - frame.left) / ppmX;
  placement.heightMm = (frame.bottom - frame.top) / ppmY;
  if (!(placement.widthMm > 0) || !(placement.heightMm > 0) || !std::isfinite(placement.widthMm) ||
      !std::isfinite(placement.heightMm))
    throw HostError("the metafile's picture frame and bounds are empty: the drawing has no size to plot");
  double w = placement.widthMm / 25.4 * dpiX;
  double h = placement.heightMm / 25.4 * dpiY;
  if (fit) {
    const double scale = std::min(width / w, height / h);
    w *= scale;
    h *= scale;
  }
  placement.overflows = w > width + 0.5 || h > height + 0.5;
  // Device space has pixel centres on integers: the area's edges are half a
  // pixel out.
  const double left = (width - w) / 2 - 0.5, top = (height - h) / 2 - 0.5;
  placement.drawing = {left, top, left + w, top + h};
  placement.toDevice = emf::FrameToRect(header, placement.drawing);
  return placement;
}

std::optional<emf::Damage> Stopped(const emf::Metafile& metafile, const emf::PlayResult& result, const std::string& input,
                                   bool partial, const std::function<void(const std::string&)>& warning) {
  std::optional<emf::Damage> damage = metafile.Damaged();
  // A record that playing finds damaged comes before any the reader found.
  if (!result.ok) {
    if (!partial) throw HostError(input + ": " + result.error);
    damage = emf::Damage{result.record, result.offset, result.error};
  }
  if (damage && warning) {
    const uint32_t before = damage->number > 1 ? damage->number - 1 : 0;
    warning(input + ": " + damage->reason + "; drawn as far as the " + std::to_string(before) +
            (before == 1 ? " record" : " records") + " before it (--partial)");
  }
  return damage;
}

PlotReport PlotMetafile(HT_Driver* driver, const PlotRequest& request) {
  PlotReport report;
  const std::unique_ptr<emf::Metafile> metafile = LoadDrawing(request.input, request.partial);
  const std::string input = ShownInput(request.input);
  report.inputBytes = metafile->Bytes().size();

  // The stream outlives the device: the driver's context points at it.
  host::FileStream stream;
  stream.KeepExisting(request.keepExisting);
  PageRequest pageRequest;
  pageRequest.kind = request.page;
  pageRequest.fit = request.fit;
  pageRequest.changes = request.changes;
  pageRequest.emfPlus = request.emfPlus;
  const PreparedPage prepared =
      PreparePage(driver, pageRequest, *metafile, win::BytesToUtf16(request.output), request.warning);
  PlotDevice& device = *prepared.device;
  report.page = prepared.page;
  report.placement = prepared.placement;
  const PageGeometry& page = report.page;
  if (report.placement.overflows)
    Warn(request, input + ": the drawing (" + Mm(report.placement.widthMm) + " x " +
                      Mm(report.placement.heightMm) + " mm) is larger than the printable area (" +
                      Mm(page.width * 25.4 / page.dpiX) + " x " + Mm(page.height * 25.4 / page.dpiY) +
                      " mm) and is cut at its edges; --fit scales it to the page");
  if (prepared.marksNothing)
    Warn(request, input + ": the drawing marks nothing; its page is its picture frame");
  if (prepared.cutMm > 0)
    Warn(request, input + ": the drawing reaches up to " + Mm(prepared.cutMm) +
                      " mm beyond its picture frame, and that is cut; --page ink makes the page hold all it draws");

  // The document record names the drawing and no output, so the driver
  // takes the device's own output name as it stands (it would add ".eps"
  // to a name given in the document record).
  // File names are bytes: what is not UTF-8 travels through the driver as
  // the host's file functions give it back.
  const std::u16string document = win::BytesToUtf16(request.input);
  if (device.StartOutput(document, request.ask ? u"FILE:" : nullptr, stream) == 0) {
    if (request.ask && !stream.Failed())
      throw HostError(input + ": no plot file was chosen (the save dialog or the question whether to overwrite "
                              "was cancelled); nothing was plotted");
    throw HostError(stream.Failed() ? stream.Error()
                                    : "cannot write " + host::ShownOutput(request.ask ? stream.Target().string()
                                                                                      : request.output));
  }
  report.output = request.ask ? stream.Target().string() : request.output;

  const RECT& area = prepared.area;
  emf::PlayOptions options;
  options.toDevice = report.placement.toDevice;
  options.clip = std::vector<RECT>{area};
  options.emfPlus = request.emfPlus;
  if (request.emfPlus) Warn(request, PlusWarning(request.input, *metafile));

  PlotOutputOptions outputOptions;
  outputOptions.bounds = area;
  outputOptions.paper = PaperColour(prepared.settings.backgroundColor);
  // Raster pieces need no more than 300 pixels an inch.
  outputOptions.pieceReduction = std::max(1, std::min(page.dpiX, page.dpiY) / 300);
  const emf::Metafile& drawing = *metafile;
  outputOptions.replay = [&drawing, options](emf::Output& target, uint64_t operations) {
    emf::PlayOptions replay = options;
    replay.maxOperations = operations;
    emf::Play(drawing, target, replay);
  };
  // The plot itself says what it leaves out; its replays for the raster
  // shadow do not say it again.
  options.warning = [&](const std::string& text) { Warn(request, input + ": " + text); };
  const double records = static_cast<double>(std::max<size_t>(1, metafile->Records().size()));
  if (request.progress)
    outputOptions.progress = [&](uint64_t operations) {
      request.progress(std::min(0.99, static_cast<double>(operations) / records));
    };
  PlotOutput output(device, outputOptions);

  emf::PlayResult result;
  try {
    result = emf::Play(*metafile, output, options);
  } catch (const std::exception& e) {
    stream.Abandon();
    throw HostError(input + ": the plot stopped: " + e.what());
  }
  try {
    report.damage = Stopped(*metafile, result, input, request.partial, request.warning);
  } catch (const HostError&) {
    stream.Abandon();
    throw;
  }
  output.Finish();
  device.EndPage();
  if (stream.Failed()) throw HostError(stream.Error());
  if (!stream.Completed())
    throw HostError("cannot write " + host::ShownOutput(report.output) + ": the driver did not end the page");
  if (request.progress) request.progress(1.0);

  report.outputBytes = stream.BytesWritten();
  report.operations = output.Counts().operations;
  report.bitmaps = output.Counts().bitmaps;
  report.rasterPieces = output.Counts().rasterPieces;
  report.clippedToPage = output.ClippedToPage();
  report.bitmapsLeftOut = result.imagesLeftOut + output.Counts().imagesLeftOut;
  if (output.Counts().imagesLeftOut > 0)
    Warn(request, input + ": " + std::to_string(output.Counts().imagesLeftOut) +
                      " bitmap(s) left out: more source pixels than the page can take");
  return report;
}

}  // namespace plot
