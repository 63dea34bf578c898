// vexplot's commands as a user runs them: plot with its options and its
// mistakes, render, papers, drivers, properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/generator/SampleDrawing.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::Has;
using clitest::kSample;

TEST(PlotCommand, TheSampleDrawingIsWhatItsGeneratorWrites) {
  const std::vector<uint8_t> bytes = emfwriter::MakeSampleDrawing();
  EXPECT_EQ(fixtures::ReadFile(kSample), std::string(bytes.begin(), bytes.end()))
      << "run vexplot-sample examples/bracket.emf after changing the generator";
}

TEST(PlotCommand, PlotsTheSampleAndKeepsWhatExists) {
  fixtures::TempDir dir;
  const fs::path eps = dir.Path() / "bracket.eps";
  const std::string args = Quote(kSample) + " -o " + Quote(eps.string());
  clitest::Run run = Vexplot(dir, "plot --landscape " + args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_TRUE(run.out.empty()) << "quiet on success: " << run.out;
  const std::string page = fixtures::ReadFile(eps);
  EXPECT_TRUE(Has(page, "%%BoundingBox: 0 0 841 595\r\n"));
  EXPECT_TRUE(Has(page, "%%Title: " + eps.string() + "\r\n"));
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));

  // Without --force an existing file stays as it is, and that is no success.
  dir.Write("bracket.eps", "mine");
  run = Vexplot(dir, "plot --landscape " + args);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, eps.string() + " exists and is kept; --force replaces it")) << run.err;
  EXPECT_EQ(fixtures::ReadFile(eps), "mine");
  run = Vexplot(dir, "plot --landscape --force -v " + args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fixtures::ReadFile(eps), page);
  EXPECT_TRUE(Has(run.out, kSample + " -> " + eps.string() + ": ")) << run.out;

  // Portrait, the sheet is too narrow for it: plotted, and said.
  run = Vexplot(dir, "plot --portrait --force " + args);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.err, "is larger than the printable area")) << run.err;
}

TEST(PlotCommand, SeveralDrawingsInParallelProcesses) {
  fixtures::TempDir dir;
  const std::vector<uint8_t> bytes = emfwriter::MakeSampleDrawing();
  std::string inputs;
  for (const char* name : {"a.emf", "b.emf", "c.emf"})
    inputs += " " + Quote(dir.Write(name, std::string(bytes.begin(), bytes.end())).string());
  dir.Write("bad.emf", "no metafile at all");
  inputs += " " + Quote((dir.Path() / "bad.emf").string());
  const fs::path out = dir.Path() / "out";
  const clitest::Run run = Vexplot(dir, "plot -j 3 --fit -d " + Quote(out.string()) + inputs);
  EXPECT_EQ(run.status, 1) << "one of them failed";
  EXPECT_TRUE(Has(run.err, (dir.Path() / "bad.emf").string() + ": not an enhanced metafile")) << run.err;
  for (const char* name : {"a.eps", "b.eps", "c.eps"}) {
    const std::string page = fixtures::ReadFile(out / name);
    EXPECT_TRUE(Has(page, "%%EOF")) << name;
  }
  EXPECT_FALSE(fs::exists(out / "bad.eps"));
  // Beside the drawing by default.
  EXPECT_EQ(Vexplot(dir, "plot " + Quote((dir.Path() / "a.emf").string())).status, 0);
  EXPECT_TRUE(fs::exists(dir.Path() / "a.eps"));
}

TEST(PlotCommand, PageOptionsReachThePage) {
  fixtures::TempDir dir;
  const fs::path eps = dir.Path() / "p.eps";
  const std::string tail = " --force " + Quote(kSample) + " -o " + Quote(eps.string());
  struct Case {
    const char* options;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"--paper A3 --fit", "%%BoundingBox: 0 0 841 1190\r\n", nullptr},
      {"--paper 8 --landscape --fit", "%%BoundingBox: 0 0 1190 841\r\n", nullptr},
      {"--page paper --background none", "16.44 50.46 A\r\n", " E e 0 0 0 E"},
      {"--background '#FF8000'", "1.00 0.50 0.00 E e 0 0 0 E\r\n", nullptr},
      {"--operators plain", "0.00 0.00 0.00 setrgbcolor", "/bdef"},
      {"--dpi 600", " [] 0 d 2.04 w ", nullptr},  // the 0.7 mm border: 17 dots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const clitest::Run run = Vexplot(dir, std::string("plot -q ") + c.options + tail);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = fixtures::ReadFile(eps);
    EXPECT_TRUE(Has(page, c.present));
    if (c.absent) {
      EXPECT_FALSE(Has(page, c.absent));
    }
    EXPECT_TRUE(fixtures::GsReadsCleanly(page));
  }
  EXPECT_FALSE(Has(fixtures::ReadFile(dir.Path() / "app" / "eps.ini"), "EPSVER=1")) << "--operators is for one run";
}

TEST(PlotCommand, MistakesAreNamedAndChangeNothing) {
  fixtures::TempDir dir;
  const std::string out = Quote((dir.Path() / "x.eps").string());
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"plot " + Quote(kSample) + " --paper A9 -o " + out, 2, "--paper A9: the driver has no such paper"},
      {"plot " + Quote(kSample) + " --dpi 7 -o " + out, 2, "--dpi 7: a resolution from 10 to 5000"},
      {"plot " + Quote(kSample) + " --background mauve -o " + out, 2, "--background mauve: not a colour"},
      {"plot " + Quote(kSample) + " --operators fancy -o " + out, 2, "--operators fancy: compact or plain"},
      {"plot " + Quote(kSample) + " --landscape --portrait -o " + out, 2, "contradict"},
      {"plot " + Quote(kSample) + " " + Quote(kSample) + " -o " + out, 2, "-o names one plot file"},
      {"plot " + Quote(kSample) + " -j 0", 2, "-j 0: at least one process"},
      {"plot " + Quote(kSample) + " -o " + Quote((dir.Path() / "a\\x.eps").string()), 2, "with a backslash"},
      {"plot " + Quote(kSample) + " --driver Nobody -o " + out, 1, "no driver named \"Nobody\""},
      {"plot " + Quote(kSample) + " --module /nowhere/DEVU.vex -o " + out, 1, "/nowhere/DEVU.vex: no such module file"},
      {"plot /nowhere/plan.emf -o " + out, 1, "/nowhere/plan.emf: no such file"},
      {"plot " + Quote(kSample) + " -o /nowhere/x.eps", 1, "cannot write /nowhere/x.eps"},
  };
  for (const Case& c : cases) {
    const clitest::Run run = Vexplot(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_TRUE(Has(run.err, c.message)) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "x.eps")) << c.arguments;
  }
}

TEST(PlotCommand, RenderDrawsThePageThePlotMakes) {
  fixtures::TempDir dir;
  const fs::path png = dir.Path() / "bracket.png";
  const clitest::Run run = Vexplot(dir, "render --landscape --dpi 72 " + Quote(kSample) + " -o " + Quote(png.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  fixtures::Image image;
  ASSERT_TRUE(fixtures::ReadPng(png, image));
  EXPECT_EQ(image.width, 841);  // the plot's bounding box, in pixels
  EXPECT_EQ(image.height, 595);
  EXPECT_EQ(image.At(5, 5), fixtures::kWhite);
  EXPECT_GT(image.Count(fixtures::kBlack, 60), 2000) << "the drawing's lines";
  EXPECT_EQ(Vexplot(dir, "render " + Quote(kSample) + " -o " + Quote(png.string())).status, 1) << "kept";
}

TEST(PlotCommand, PapersThroughTheDriver) {
  fixtures::TempDir dir;
  clitest::Run run = Vexplot(dir, "papers add --name 'Plan roll' --width 914 --height 1200 --margins 10,10,5,5");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Added paper 650 \"Plan roll\"")) << run.out;
  EXPECT_EQ(Vexplot(dir, "papers add --name 'Plan roll' --width 100 --height 100").status, 1) << "the name is taken";
  run = Vexplot(dir, "papers change 'plan roll' --height 1500.5");
  ASSERT_EQ(run.status, 0) << run.err;
  run = Vexplot(dir, "papers list");
  EXPECT_TRUE(Has(run.out, "   650  Plan roll                   914.0 x 1500.5   10.0, 10.0, 5.0, 5.0")) << run.out;
  // The new paper can be plotted on.
  const fs::path eps = dir.Path() / "roll.eps";
  run = Vexplot(dir, "plot -q --paper 'Plan roll' " + Quote(kSample) + " -o " + Quote(eps.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(fixtures::ReadFile(eps), "%%BoundingBox: 0 0 2590 4253\r\n"));
  run = Vexplot(dir, "papers delete 650");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Has(Vexplot(dir, "papers").out, "Plan roll"));
  EXPECT_EQ(Vexplot(dir, "papers delete 650").status, 1) << "gone";
  EXPECT_EQ(Vexplot(dir, "papers add --name X --width 10 --height 10 --margins 6,6,1,1").status, 2)
      << "margins that leave no paper";
}

TEST(PlotCommand, PropertiesFromAScriptAreKeptForLaterPlots) {
  fixtures::TempDir dir;
  const fs::path script = dir.Write("a3.txt", "# the user picks A3 and presses Enter\nselect 1061 \"A3\"\nenter\n");
  clitest::Run run = Vexplot(dir, "properties --script " + Quote(script.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Stored the settings of \"KORV EPS 1.0\"")) << run.out;
  EXPECT_TRUE(Has(Vexplot(dir, "drivers").out, "KORV EPS 1.0.devmode"));
  const fs::path eps = dir.Path() / "a3.eps";
  run = Vexplot(dir, "plot -q --page paper " + Quote(kSample) + " -o " + Quote(eps.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(fixtures::ReadFile(eps), "%%BoundingBox: 0 0 841 1190\r\n"));

  // Cancel changes nothing; a script that does not fit the dialog fails.
  dir.Write("cancel.txt", "select 1061 \"A5\"\nclose\n");
  run = Vexplot(dir, "properties --script " + Quote((dir.Path() / "cancel.txt").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "unchanged")) << run.out;
  dir.Write("wrong.txt", "click 9999\n");
  run = Vexplot(dir, "properties --script " + Quote((dir.Path() / "wrong.txt").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "wrong.txt: ")) << run.err;
  // Without a script and a display, it says why not.
  run = clitest::Shell("env -u DISPLAY -u WAYLAND_DISPLAY VEXPLOT_APP_DIR=" + Quote((dir.Path() / "app").string()) +
                           " VEXPLOT_DATA_DIR=" + Quote((dir.Path() / "data").string()) + " " +
                           Quote(clitest::Program()) + " properties",
                       dir.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "the dialog cannot be shown")) << run.err;
}

TEST(PlotCommand, VersionAndDrivers) {
  fixtures::TempDir dir;
  clitest::Run run = Vexplot(dir, "--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.out, "vexplot ")) << run.out;
  EXPECT_FALSE(Has(run.out, "module")) << run.out;
  // With -v, before or after: where the module and libraries came from.
  for (const char* line : {"--version -v", "-v --version"}) {
    run = Vexplot(dir, line);
    EXPECT_EQ(run.status, 0) << line;
    EXPECT_TRUE(Has(run.out, "module           " VEX_BINARY_DIR "/bin/DEVU.vex\n")) << line << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, "libraries        " VEX_BINARY_DIR "/bin/libvexplot.so\n")) << run.out;
  }
  // And -v before plot is plot's own.
  const fs::path eps = dir.Path() / "bracket.eps";
  run = Vexplot(dir, "-v plot --landscape " + Quote(kSample) + " -o " + Quote(eps.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, kSample + " -> " + eps.string() + ": ")) << run.out;
  run = Vexplot(dir, "drivers");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "KORV EPS 1.0  (the default)")) << run.out;
  EXPECT_TRUE(Has(run.out, "operators  compact")) << run.out;
}

}  // namespace
