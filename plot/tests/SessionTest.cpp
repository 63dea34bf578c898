// The host's side of a driver: loading the module, choosing drivers,
// exchanging and keeping their settings records, and whole plots of
// metafiles through PlotMetafile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "examples/generator/SampleDrawing.h"
#include "platform/win/WideText.h"
#include "plot/Plot.h"
#include "plot/SessionSettings.h"
#include "plot/tests/PlotTestSupport.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using plottest::PlotTest;
using plot::HostError;
namespace fs = std::filesystem;

TEST(StoredSettings, TextFormRoundTripsAndRefusesWhatIsNoRecord) {
  DriverSettings settings{};
  settings.devMode.dmDriverExtra = kDriverExtra;
  settings.devMode.dmPrintQuality = 600;
  settings.backgroundColor = 0x00123456;
  settings.private564[679] = 0xAB;  // the last byte
  const std::string text = plot::FormatStoredSettings(u"Plot", settings);
  const std::optional<DriverSettings> back = plot::ParseStoredSettings(text, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(&*back, &settings, sizeof settings), 0);

  struct Case {
    const char* what;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "holds 0 bytes"},
      {"one byte short", text.substr(0, text.rfind("AB")) + "\n", "holds 1243 bytes"},
      {"a byte too many", text + "00\n", "more than 1244"},
      {"odd digits", text + "0\n", "odd number"},
      {"not hexadecimal", "zz\n", "other than hexadecimal"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(plot::ParseStoredSettings(c.text, &why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
  DriverSettings foreign = settings;
  foreign.devMode.dmDriverExtra = 0;
  std::string why;
  EXPECT_FALSE(plot::ParseStoredSettings(plot::FormatStoredSettings(u"x", foreign), &why));
  EXPECT_NE(why.find("private area is 0 bytes"), std::string::npos) << why;
}

TEST_F(PlotTest, StoredSettingsLiveInTheDataFolderOneFileADriver) {
  EXPECT_EQ(plot::StoredSettingsPath(u"KORV EPS 1.0").filename(), "KORV EPS 1.0.devmode");
  EXPECT_EQ(plot::StoredSettingsPath(u"../x").filename(), "%2E.%2Fx.devmode") << "never a way out";
  EXPECT_EQ(plot::StoredSettingsPath(u"").filename(), "%.devmode");

  DriverSettings settings = plot::DefaultSettings(Driver());
  settings.devMode.dmPrintQuality = 1200;
  std::string warning;
  EXPECT_FALSE(plot::LoadStoredSettings(u"Plot", &warning));
  EXPECT_TRUE(warning.empty()) << "none stored is no fault";
  plot::StoreSettings(u"Plot", settings);
  const auto stored = plot::LoadStoredSettings(u"Plot", &warning);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->devMode.dmPrintQuality, 1200);

  // A file that is no record is reported, and kept aside when replaced.
  const fs::path file = plot::StoredSettingsPath(u"Plot");
  fixtures::TempDir scratch;
  fs::copy_file(file, scratch.Path() / "good");
  { std::ofstream(file) << "not a record\n"; }
  EXPECT_FALSE(plot::LoadStoredSettings(u"Plot", &warning));
  EXPECT_NE(warning.find("not a settings record"), std::string::npos) << warning;
  plot::StoreSettings(u"Plot", settings);
  EXPECT_EQ(fixtures::ReadFile(fs::path(file.string() + ".damaged")), "not a record\n");
  EXPECT_TRUE(plot::LoadStoredSettings(u"Plot", nullptr));
}

TEST_F(PlotTest, DriversAreChosenByNameAndKnownByTheirSection) {
  fs::create_directories(m_dir.Path() / "app");
  m_dir.Write("app/eps.ini", "[EPSBase]\n[First]\nName=One\nPaperFile=one.txt\n[Second]\nName=Two\nEPSVER=1\n");
  plot::ModuleSession& session = Session();
  ASSERT_EQ(session.Drivers().size(), 2u);
  HT_Driver* two = session.Choose(u"Two");
  EXPECT_EQ(std::u16string(two->GetName()), u"Two");
  EXPECT_EQ(session.Choose(u""), session.Drivers()[0]) << "the first by default";
  const plot::DriverInfo info = session.InfoFor(session.Drivers()[0]);
  EXPECT_EQ(info.section, u"First");
  EXPECT_EQ(info.paperFile.substr(info.paperFile.size() - 8), u"\\one.txt");
  EXPECT_EQ(session.InfoFor(two).epsVersion, 1);
  // A section that names no paper file reads the default one, and the host
  // names the file the driver reads.
  const std::u16string defaultPapers = session.InfoFor(two).paperFile;
  EXPECT_EQ(defaultPapers, std::u16string(win::WideView(KorvGetAppDataPath())) + u"\\papers.txt");
  try {
    session.Choose(u"Three");
    ADD_FAILURE() << "no such driver";
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find("\"One\" [First], \"Two\" [Second]"), std::string::npos) << e.what();
  }
  // By section: in brackets, or as it stands where no driver has the name.
  EXPECT_EQ(session.Choose(u"[second]"), two);
  EXPECT_EQ(session.Choose(u"Second"), two);
  EXPECT_THROW(session.Choose(u"[One]"), HostError) << "brackets name a section, never a driver";
}

TEST_F(PlotTest, AMissingModuleIsNamed) {
  plot::SessionOptions options;
  options.modulePath = (m_dir.Path() / "nowhere" / "DEVU.vex").string();
  try {
    plot::ModuleSession session(options);
    ADD_FAILURE();
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere/DEVU.vex: no such module file"), std::string::npos) << e.what();
  }
  m_dir.Write("fake.vex", "not a library");
  options.modulePath = (m_dir.Path() / "fake.vex").string();
  EXPECT_THROW(plot::ModuleSession{options}, HostError);
}

class WholePlot : public PlotTest {
 protected:
  std::string Sample() {
    const std::vector<uint8_t> bytes = emfwriter::MakeSampleDrawing();
    return m_dir.Write("sample.emf", std::string(bytes.begin(), bytes.end())).string();
  }
  plot::PlotRequest Request(const std::string& output) {
    plot::PlotRequest request;
    request.input = Sample();
    request.output = (m_dir.Path() / output).string();
    request.warning = [this](const std::string& text) { m_warnings += text + "\n"; };
    return request;
  }
  std::string m_warnings;
};

TEST_F(WholePlot, ThePageFollowsThePlotsChanges) {
  plot::PlotRequest request = Request("plan.eps");
  request.changes.orientation = DMORIENT_LANDSCAPE;
  request.changes.background = 0xFFFFFFFF;
  const plot::PlotReport report = plot::PlotMetafile(Driver(), request);
  const std::string page = fixtures::ReadFile(request.output);
  EXPECT_NE(page.find("%%BoundingBox: 0 0 841 595\r\n"), std::string::npos);
  EXPECT_EQ(page.find(" E e 0 0 0 E"), std::string::npos) << "no background";
  EXPECT_EQ(report.outputBytes, page.size());
  EXPECT_TRUE(m_warnings.empty()) << m_warnings;
  EXPECT_NEAR(report.placement.widthMm, 250, 0.2);
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
  // The changes held for that plot only: the driver's record is its own.
  EXPECT_EQ(plot::CurrentSettings(Driver()).devMode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_FALSE(plot::LoadStoredSettings(Driver()->GetName(), nullptr)) << "nothing stored";

  // Portrait, the drawing is wider than the printable area: said, and cut.
  plot::PlotRequest portrait = Request("portrait.eps");
  plot::PlotMetafile(Driver(), portrait);
  EXPECT_NE(m_warnings.find("is larger than the printable area"), std::string::npos) << m_warnings;
  // --fit: the drawing fills the width.
  plot::PlotRequest fit = Request("fit.eps");
  fit.fit = true;
  const plot::PlotReport fitted = plot::PlotMetafile(Driver(), fit);
  EXPECT_NEAR(fitted.placement.drawing.right - fitted.placement.drawing.left, fitted.page.width, 1);
}

TEST_F(WholePlot, FailuresLeaveNoPlotFileAndNameTheirReason) {
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    std::optional<int16_t> paper;
    const char* message;
  };
  const std::string sample = Sample();
  m_dir.Write("short.emf", std::string("\x01\x00\x00\x00\x6C\x00\x00\x00", 8));
  const Case cases[] = {
      {"a damaged metafile", (m_dir.Path() / "short.emf").string(), "short.eps", {}, "too few for its header"},
      {"no metafile", (m_dir.Path() / "none.emf").string(), "none.eps", {}, "none.emf"},
      {"a paper the driver has not", sample, "paper.eps", int16_t{12345}, "paper 12345 is not"},
      {"a folder that is not there", sample, "missing/plan.eps", {}, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plot::PlotRequest request = Request(c.output);
    request.input = c.input;
    request.changes.paperNumber = c.paper;
    try {
      plot::PlotMetafile(Driver(), request);
      ADD_FAILURE() << "plotted";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(request.output));
  }
  // Nothing half-written stays behind.
  size_t eps = 0;
  for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path()))
    if (entry.path().string().find(".eps") != std::string::npos) ++eps;
  EXPECT_EQ(eps, 0u);
}

TEST_F(PlotTest, APrivateSettingsCopyChoosesTheOperatorsForOneRun) {
  plot::ReadDriverInfo();  // the application folder and its eps.ini
  const std::string before = fixtures::ReadFile(m_dir.Path() / "app" / "eps.ini");
  ASSERT_FALSE(before.empty());
  Session(1);  // plain operators, for this session only
  const std::string page = Page([](plot::PlotOutput& out) {
    out.FillPath(plottest::Rectangle(0, 0, 100, 100), emf::FillRule::kNonZero, plottest::Solid(0), 13);
  });
  EXPECT_NE(page.find(" lineto closepath fill "), std::string::npos);
  EXPECT_EQ(page.find("/bdef"), std::string::npos) << "the plain prolog";
  EXPECT_EQ(fixtures::ReadFile(m_dir.Path() / "app" / "eps.ini"), before) << "the user's settings file is untouched";
}

}  // namespace
