// A host for the plot engine's tests: the built DEVU.vex loaded through a
// ModuleSession in folders of the test's own, a device attached to its first
// driver, and a page plotted into a real file whose text the test reads.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/FileStream.h"
#include "platform/win/WideText.h"
#include "plot/ModuleSession.h"
#include "plot/PlotDevice.h"
#include "plot/PlotOutput.h"
#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/TempDir.h"

namespace plottest {

inline const std::string kModulePath = VEX_BINARY_DIR "/bin/DEVU.vex";

class PlotTest : public ::testing::Test {
 protected:
  PlotTest()
      : m_app("VEXPLOT_APP_DIR", (m_dir.Path() / "app").string()),
        m_data("VEXPLOT_DATA_DIR", (m_dir.Path() / "data").string()) {}

  plot::ModuleSession& Session(std::optional<int32_t> epsVersion = std::nullopt) {
    if (!m_session) {
      plot::SessionOptions options;
      options.modulePath = kModulePath;
      options.epsVersion = epsVersion;
      m_session = std::make_unique<plot::ModuleSession>(options);
    }
    return *m_session;
  }
  HT_Driver* Driver() { return Session().Choose(u""); }

  // Plots a page whose drawing `draw` makes on the output; the page's text.
  std::string Page(const std::function<void(plot::PlotOutput&)>& draw,
                   plot::PlotOutputOptions options = {}, plot::PlotOutput::Tally* counts = nullptr) {
    const std::filesystem::path file = m_dir.Path() / "page.eps";
    std::filesystem::remove(file);
    {
      host::FileStream stream;
      plot::PlotDevice device(Driver(), win::Utf8ToUtf16(file.string()));
      const plot::PageGeometry page = device.Geometry();
      if (options.bounds.right == 0) options.bounds = {0, 0, page.width, page.height};
      EXPECT_EQ(device.StartOutput(u"test", nullptr, stream), 1);
      plot::PlotOutput output(device, options);
      draw(output);
      output.Finish();
      device.EndPage();
      EXPECT_TRUE(stream.Completed()) << stream.Error();
      if (counts) *counts = output.Counts();
    }
    return fixtures::ReadFile(file);
  }

  fixtures::TempDir m_dir;
  fixtures::ScopedEnv m_app;
  fixtures::ScopedEnv m_data;
  std::unique_ptr<plot::ModuleSession> m_session;
};

// The page text after the prolog (what the drawing wrote).
inline std::string Body(const std::string& page) {
  const size_t at = page.find("%%Page: 1 1");
  const size_t end = page.rfind("showpage");
  if (at == std::string::npos || end == std::string::npos || end < at) return page;
  return page.substr(at, end - at);
}

inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

inline emf::Path Rectangle(double l, double t, double r, double b) {
  emf::Path p;
  p.MoveTo({l, t});
  p.LineTo({r, t});
  p.LineTo({r, b});
  p.LineTo({l, b});
  p.Close();
  return p;
}

inline emf::Brush Solid(uint32_t colour) {
  emf::Brush b;
  b.color = colour;
  return b;
}

inline emf::Pen Geometric(double width, uint32_t colour, std::vector<double> dashes = {}) {
  emf::Pen pen;
  pen.cosmetic = false;
  pen.width = width;
  pen.dashes = std::move(dashes);
  pen.paint = Solid(colour);
  return pen;
}

inline emf::Path Line(std::vector<emf::PointD> points) {
  emf::Path p;
  p.MoveTo(points[0]);
  for (size_t i = 1; i < points.size(); ++i) p.LineTo(points[i]);
  return p;
}

// An image of width x height pixels (0xAARRGGBB, top row first).
inline std::shared_ptr<emf::Image> MakeImage(int32_t width, int32_t height, std::vector<uint32_t> pixels) {
  auto image = std::make_shared<emf::Image>();
  image->width = width;
  image->height = height;
  image->pixels = std::move(pixels);
  return image;
}

// The image drawn over the square of `size` dots at (x, y).
inline emf::ImageDraw Draw(std::shared_ptr<emf::Image> image, double x, double y, double size, uint32_t rop) {
  emf::ImageDraw draw;
  draw.image = std::move(image);
  draw.source = {0, 0, static_cast<double>(draw.image->width), static_cast<double>(draw.image->height)};
  draw.toDevice = {size / draw.image->width, 0, 0, size / draw.image->height, x - 0.5, y - 0.5};
  draw.rop = rop;
  return draw;
}

// The colour at a point, in dots, of an A4 page rendered at 72 dpi.
inline fixtures::Rgb DotAt(const fixtures::Image& image, double x, double y) {
  return image.At(16 + static_cast<int>(x * 0.24), 841 - 791 + static_cast<int>(y * 0.24));
}

// A drawing as a list of operations, so that the shadow's replay sees
// exactly what the plot saw, as far as it is asked to replay.
using Drawing = std::vector<std::function<void(emf::Output&)>>;

// Plots drawings whose raster operations the shadow can replay.
class ShadowPlotTest : public PlotTest {
 protected:
  std::string PlotReplayedPage(const Drawing& drawing, plot::PlotOutput::Tally* counts = nullptr) {
    plot::PlotOutputOptions options;
    options.replay = [&](emf::Output& o, uint64_t operations) {
      for (size_t i = 0; i < drawing.size() && i < operations; ++i) drawing[i](o);
    };
    return Page([&](emf::Output& o) { for (auto& op : drawing) op(o); }, options, counts);
  }
  // Expects that many pieces of the shadow on the page; the page rendered
  // at 72 dpi.
  std::optional<fixtures::Image> PlotReplayed(const Drawing& drawing, size_t pieces) {
    plot::PlotOutput::Tally counts;
    const std::string page = PlotReplayedPage(drawing, &counts);
    EXPECT_EQ(counts.rasterPieces, pieces);
    return fixtures::RenderPage(page, 72);
  }
};

}  // namespace plottest
