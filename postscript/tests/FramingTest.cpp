// The page frame: header, prolog, background, translation, trailer, the
// transform and the capability table, as a driver attached to a device
// writes them to a recording stream; whole pages also go through Ghostscript.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/DeviceFixture.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

// The locale trap: ctest runs this program a second time with
// VEX_TEST_LOCALE set to a decimal-comma locale, so every expected text
// below is also checked with the C library's printf switched to commas.
class LocaleTrap : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* wanted = std::getenv("VEX_TEST_LOCALE");
    if (wanted == nullptr || *wanted == 0) return;
    if (std::setlocale(LC_ALL, wanted) == nullptr) GTEST_SKIP() << wanted << " is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << wanted << " has no decimal comma";
  }
};
const auto* const kLocaleTrap = ::testing::AddGlobalTestEnvironment(new LocaleTrap);

const std::vector<std::string> kHeader = {
    "%!PS-Adobe-2.0 EPSF-1.2",
    "%%BoundingBox: 0 0 595 841",
    "%%Creator: Quorrel",
    "%%For: OpenWindows Version 2",
};

const std::vector<std::string> kPrologStart = {
    "%%EndComments",
    "/rezeridov save def\t% prevent residual side effects",
    "%%BeginProcSet:Adobe_Illustrator_1.2d1 0 0",
    "/Adobe_Illustrator_1.2d1 dup 100 dict def load begin",
    "% definition operators",
};

const std::vector<std::string> kProcedures = {
    "/bdef {bind def} bind def",
    "/ldef {load def} bdef",
    "/xdef {exch def} bdef",
    "% graphic state operators",
    "/_K { 3 index add neg dup 0 lt {pop 0} if 3 1 roll } bdef",
    "/_k /setcmybcolor where {",
    "    /setcmybcolor get",
    "} {",
    "   { 1 sub 4 1 roll _K _K _K setrgbcolor pop } bind",
    "} ifelse def",
    "/g {/_b xdef /p {_b setgray} def} bdef",
    "/G {/_B xdef /P {_B setgray} def} bdef",
    "/k {/_b xdef /_y xdef /_m xdef /_c xdef /p {_c _m _y _b _k} def} bdef",
    "/K {/_B xdef /_Y xdef /_M xdef /_C xdef /P {_C _M _Y _B _k} def} bdef",
    "/d /setdash ldef",
    "/_i currentflat def",
    "/i {dup 0 eq {pop _i} if setflat} bdef",
    "/j /setlinejoin ldef",
    "/J /setlinecap ldef",
    "/M /setmiterlimit ldef",
    "/w /setlinewidth ldef",
    "% path construction operators",
    "/_R {.25 sub round .25 add} bdef",
    "/_r {transform _R exch _R exch itransform} bdef",
    "/c {_r curveto} bdef",
    "/C /c ldef",
    "/v {currentpoint 6 2 roll _r curveto} bdef",
    "/V /v ldef",
    "/y {_r 2 copy curveto} bdef",
    "/Y /y ldef",
    "/l {_r lineto} bdef",
    "/L /l ldef",
    "/m {_r moveto} bdef",
    "% path painting operators",
    "/n /newpath ldef",
    "/N /n ldef",
    "/F {p fill} bdef",
    "/f {closepath F} bdef",
    "/S {P stroke} bdef",
    "/s {closepath S} bdef",
    "/B {gsave F grestore S} bdef",
    "/b {closepath B} bdef",
    "/x /lineto ldef",
    "/X /stroke ldef",
    "/T /fill ldef",
    "/t {closepath T} bdef",
    "/Q /eofill ldef",
    "/q {closepath Q} bdef",
    "/E /setrgbcolor ldef",
    "/e {clippath T} bdef",
    "/A /translate ldef",
    "/a /closepath ldef",
    "/H /clip ldef",
    "/h {closepath H} bdef",
    "/O /grestore ldef",
    "/o /gsave ldef",
    "/rgbimage {",
    " dup 3 mul string /b exch def",
    " exch 8 [ 1 0 0 1 0 0 ]",
    " { currentfile b readhexstring pop } bind false 3 colorimage",
    "} bind def",
    "/transmono {",
    " dup 7 add 8 div cvi string /b exch def",
    " exch true [ 1 0 0 1 0 0 ]",
    " { currentfile b readhexstring pop } imagemask",
    "} bind def",
};

const std::vector<std::string> kPrologEnd = {
    "end", "%%EndProcSet", "%%EndProlog", "Adobe_Illustrator_1.2d1 begin", "%%Page: 1 1", "",
};

const std::vector<std::string> kTrailer = {"showpage", "%%Trailer", "end", "rezeridov restore", "%%EOF"};

// The page start of the default A4 record, line by line.
std::vector<std::string> ExpectedPageStart(bool compact, const std::string& title) {
  std::vector<std::string> lines = kHeader;
  lines.push_back("%%Title: " + title);
  lines.push_back("");
  lines.insert(lines.end(), kPrologStart.begin(), kPrologStart.end());
  if (compact) lines.insert(lines.end(), kProcedures.begin(), kProcedures.end());
  lines.insert(lines.end(), kPrologEnd.begin(), kPrologEnd.end());
  lines.push_back(compact ? "1.00 1.00 1.00 E e 0 0 0 E"
                          : "1.00 1.00 1.00 setrgbcolor clippath fill 0 0 0 setrgbcolor");
  lines.push_back(compact ? "16.44 50.46 A" : "16.44 50.46 translate");
  return lines;
}

// What a whole empty page is written as: each line in a write of its own,
// except the title, which takes its empty line along.
std::vector<std::string> ExpectedPieces(const std::vector<std::string>& lines) {
  std::vector<std::string> pieces;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("%%Title: ", 0) == 0) {
      pieces.push_back(lines[i] + "\r\n\r\n");
      ++i;
    } else {
      pieces.push_back(lines[i] + "\r\n");
    }
  }
  return pieces;
}

// Makes the record count as applied, so the capability callback asks the
// host for no paper list and answers from the record as it stands.
void MarkApplied(DriverSettings& settings) {
  std::memcpy(settings.appliedDevMode, &settings.devMode, sizeof settings.appliedDevMode);
}

fixtures::DeviceOptions Plain() {
  fixtures::DeviceOptions options;
  options.epsVersion = 1;
  return options;
}

TEST(Prolog, CompactStyleLineByLineOneWriteEach) {
  fixtures::DeviceFixture f;
  f.Context().outputPath = u"C:\\out\\Drawing1.eps";
  ASSERT_EQ(f.BeginPage(), 1);
  auto expected = ExpectedPageStart(true, "C:\\out\\Drawing1.eps");
  EXPECT_EQ(f.stream.Lines(), expected);
  EXPECT_EQ(f.stream.Pieces(), ExpectedPieces(expected));
  EXPECT_EQ(f.stream.BareLineEnds(), 0);
  EXPECT_NEAR(f.Context().pageHeightDots, 3087.4016, 1e-4);
}

TEST(Prolog, PlainStyleLeavesTheProceduresOut) {
  fixtures::DeviceFixture f(Plain());
  f.Context().outputPath = u"C:\\out\\Drawing1.eps";
  EXPECT_EQ(f.Context().compactOperators, 0);
  ASSERT_EQ(f.BeginPage(), 1);
  auto expected = ExpectedPageStart(false, "C:\\out\\Drawing1.eps");
  EXPECT_EQ(f.stream.Lines(), expected);
  EXPECT_EQ(f.stream.Pieces(), ExpectedPieces(expected));
}

TEST(Prolog, OperatorStyleIsFixedFromEpsVersionWhenTheContextIsMade) {
  fixtures::DeviceFixture f;
  for (int32_t version : {1, 0, 2, -1, 1}) {
    f.Driver().m_epsVersion = version;
    f.Detach();
    f.Attach();
    EXPECT_EQ(f.Context().compactOperators, version == 1 ? 0 : 1) << version;
  }
  f.Driver().m_epsVersion = 0;  // a later change leaves the existing context alone
  EXPECT_EQ(f.Context().compactOperators, 0);
}

TEST(Prolog, PageGeometryCases) {
  struct Case {
    const char* name;
    int32_t width, height, left, top, bottom;
    int16_t dpi;
    const char* box;
    const char* translation;
    double pageHeightDots;
  };
  const Case cases[] = {
      {"A4 default", 2100, 2970, 58, 178, 178, 300, "%%BoundingBox: 0 0 595 841", "16.44 50.46 A", 3087.4016},
      {"Letter, whole points", 2159, 2794, 0, 0, 0, 300, "%%BoundingBox: 0 0 612 792", "0.00 0.00 A", 3300.0},
      // 1001 x 2999 tenths: 283.75 x 850.11 points, cut to 283 x 850, not rounded to 284.
      {"cut, not rounded", 1001, 2999, 0, 0, 0, 300, "%%BoundingBox: 0 0 283 850", "0.00 0.00 A",
       2999 * 300 / 254.0},
      {"negative width cut toward zero", -1001, 2999, 0, 0, 0, 300, "%%BoundingBox: 0 0 -283 850",
       "0.00 0.00 A", 2999 * 300 / 254.0},
      // Unequal margins: the translation takes the top margin, the height both.
      {"top 100, bottom 300", 2100, 2970, 100, 100, 300, 600, "%%BoundingBox: 0 0 595 841", "28.35 28.35 A",
       (2970 - 300 - 100) * 600 / 254.0},
      {"resolution 0 counts as 300", 2100, 2970, 58, 178, 178, 0, "%%BoundingBox: 0 0 595 841",
       "16.44 50.46 A", 3087.4016},
      {"negative resolution counts as 300", 2100, 2970, 58, 178, 178, -5, "%%BoundingBox: 0 0 595 841",
       "16.44 50.46 A", 3087.4016},
      {"zero paper", 0, 0, 0, 0, 0, 300, "%%BoundingBox: 0 0 0 0", "0.00 0.00 A", 0.0},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    DriverSettings& s = f.Settings();
    s.paperWidth = c.width;
    s.paperHeight = c.height;
    s.marginLeft = c.left;
    s.marginTop = c.top;
    s.marginBottom = c.bottom;
    s.devMode.dmPrintQuality = c.dpi;
    ASSERT_EQ(f.BeginPage(), 1) << c.name;
    EXPECT_EQ(f.stream.Lines()[1], c.box) << c.name;
    EXPECT_EQ(f.stream.Lines().back(), c.translation) << c.name;
    EXPECT_NEAR(f.Context().pageHeightDots, c.pageHeightDots, 1e-4) << c.name;
  }
}

TEST(Prolog, BackgroundCases) {
  struct Case {
    uint32_t color;
    const char* compact;  // nullptr: no background line
    const char* plain;
  };
  const Case cases[] = {
      {0x00FFFFFF, "1.00 1.00 1.00 E e 0 0 0 E", "1.00 1.00 1.00 setrgbcolor clippath fill 0 0 0 setrgbcolor"},
      {0x00000000, "1.00 1.00 1.00 E e 0 0 0 E", "1.00 1.00 1.00 setrgbcolor clippath fill 0 0 0 setrgbcolor"},
      {0xFFFFFFFF, nullptr, nullptr},
      {0x000000FF, "1.00 0.00 0.00 E e 0 0 0 E", "1.00 0.00 0.00 setrgbcolor clippath fill 0 0 0 setrgbcolor"},
      // low byte red, middle green, high blue: 0x20/255 = 0.1255, 0x40 = 0.2510, 0x80 = 0.5020
      {0x00804020, "0.13 0.25 0.50 E e 0 0 0 E", "0.13 0.25 0.50 setrgbcolor clippath fill 0 0 0 setrgbcolor"},
      {0x00010101, "0.00 0.00 0.00 E e 0 0 0 E", "0.00 0.00 0.00 setrgbcolor clippath fill 0 0 0 setrgbcolor"},
  };
  for (const Case& c : cases) {
    for (bool compact : {true, false}) {
      fixtures::DeviceFixture f(compact ? fixtures::DeviceOptions{} : Plain());
      f.Settings().backgroundColor = c.color;
      ASSERT_EQ(f.BeginPage(), 1);
      auto lines = f.stream.Lines();
      ASSERT_GE(lines.size(), 2u);
      const char* expected = compact ? c.compact : c.plain;
      std::string translation = compact ? "16.44 50.46 A" : "16.44 50.46 translate";
      EXPECT_EQ(lines.back(), translation) << std::hex << c.color;
      if (expected == nullptr) {
        EXPECT_EQ(lines[lines.size() - 2], "") << std::hex << c.color;  // the prolog's empty last line
      } else {
        EXPECT_EQ(lines[lines.size() - 2], expected) << std::hex << c.color;
      }
    }
  }
}

TEST(Transform, DevicePointsBecomePointsFromTheBottom) {
  struct Case {
    int16_t dpi;
    DevicePoint point;
    double x, y;
  };
  // A4 at 300 dpi: pageHeightDots 3087.4016; at 600 dpi twice that.
  const Case cases[] = {
      {300, {0, 0}, 0.0, 740.98},        {300, {300, 300}, 72.0, 668.98},
      {0, {300, 300}, 72.0, 668.98},     {600, {600, 600}, 72.0, 668.98},
      {300, {-300, 4000}, -72.0, -219.02},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    f.Settings().devMode.dmPrintQuality = c.dpi;
    ASSERT_EQ(f.BeginPage(), 1);
    double x = -1, y = -1;
    f.Driver().DeviceToPoints(c.point, &x, &y);
    EXPECT_NEAR(x, c.x, 0.005) << c.point.x << "," << c.point.y << " at " << c.dpi;
    EXPECT_NEAR(y, c.y, 0.005) << c.point.x << "," << c.point.y << " at " << c.dpi;
  }
}

TEST(Trailer, EndPageFinishesTheOpenStrokeThenWritesTheTrailer) {
  for (bool compact : {true, false}) {
    fixtures::DeviceFixture f(compact ? fixtures::DeviceOptions{} : Plain());
    ASSERT_EQ(f.BeginPage(), 1);
    f.Context().strokePending = true;
    f.Context().currentX = 10;
    f.Context().currentY = 20;
    size_t before = f.stream.Pieces().size();
    f.stream.SetEndPageResult(7);
    EXPECT_EQ(f.FinishPage(), 7);  // the stream's own answer is passed on
    std::vector<std::string> tail(f.stream.Pieces().begin() + static_cast<long>(before), f.stream.Pieces().end());
    std::vector<std::string> expected = {compact ? "X\r\n" : "stroke\r\n"};
    for (const auto& line : kTrailer) expected.push_back(line + "\r\n");
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(f.stream.EndPageCalls(), 1);
    EXPECT_EQ(f.stream.PiecesBeforeEndPage(), f.stream.Pieces().size());
    EXPECT_FALSE(f.Context().strokePending);
    EXPECT_EQ(f.Context().currentX, kNoPoint);
    EXPECT_EQ(f.Context().currentY, kNoPoint);
  }
}

TEST(Trailer, EndOutputEndsThePageOfTheAttachedDevice) {
  fixtures::DeviceFixture f;
  ASSERT_EQ(f.BeginPage(), 1);
  f.stream.SetEndPageResult(0);
  EXPECT_EQ(f.Call<callback::Context>(callback::kEndOutput), 1);
  EXPECT_EQ(f.stream.Lines().back(), "%%EOF");
  EXPECT_EQ(f.stream.EndPageCalls(), 1);
}

TEST(Framing, OutputFlagZeroWritesNothingAndSucceeds) {
  fixtures::DeviceFixture f;
  f.Context().stream = &f.stream;
  f.device.outputFlag = 0;
  EXPECT_EQ(f.StartPage(), 1);
  EXPECT_EQ(f.EndPage(), 1);
  EXPECT_TRUE(f.stream.Pieces().empty());
  EXPECT_EQ(f.stream.EndPageCalls(), 0);
}

TEST(Framing, WithoutAStreamNothingIsWrittenAndTheResultSaysSo) {
  fixtures::DeviceFixture f;
  f.device.outputFlag = 1;
  EXPECT_EQ(f.Driver().WriteProlog(), 0);
  EXPECT_EQ(f.Driver().WriteTrailer(), 0);
  EXPECT_EQ(f.StartPage(), 0);
  EXPECT_EQ(f.EndPage(), 0);
  EXPECT_DOUBLE_EQ(f.Context().pageHeightDots, 0.0);
  // The stream that arrives later has seen nothing of it.
  f.Context().stream = &f.stream;
  EXPECT_TRUE(f.stream.Pieces().empty());
}

TEST(Framing, WithoutAContextTheCallbacksFailQuietly) {
  fixtures::DeviceFixture f;
  ASSERT_EQ(f.Call<callback::Context>(callback::kDestroyContext), 1);
  EXPECT_EQ(f.device.context, nullptr);
  EXPECT_EQ(f.Call<callback::Context>(callback::kDestroyContext), 1);  // twice is harmless
  f.device.outputFlag = 1;
  EXPECT_EQ(f.Driver().WriteProlog(), 0);
  EXPECT_EQ(f.Driver().WriteTrailer(), 0);
  EXPECT_EQ(f.StartPage(), 0);
  EXPECT_EQ(f.EndPage(), 0);
  EXPECT_EQ(f.Call<callback::OwnerWindow>(callback::kSetOwnerWindow, reinterpret_cast<HWND>(0x1234)), 0);
  double x = -1, y = -1;
  f.Driver().DeviceToPoints({300, 300}, &x, &y);  // page height 0 without a context
  EXPECT_DOUBLE_EQ(x, 72.0);
  EXPECT_DOUBLE_EQ(y, -72.0);
  ASSERT_EQ(f.Call<callback::Context>(callback::kCreateContext), 1);
  EXPECT_NE(f.device.context, nullptr);
  // Made again over a live context: the old one is freed, not lost (the
  // sanitizer build reports a leak otherwise).
  ASSERT_EQ(f.Call<callback::Context>(callback::kCreateContext), 1);
  EXPECT_NE(f.device.context, nullptr);
}

TEST(Framing, NewContextStartsEmpty) {
  fixtures::DeviceFixture f;
  const OutputContext& c = f.Context();
  EXPECT_EQ(c.stream, nullptr);
  EXPECT_TRUE(c.drawingName.empty());
  EXPECT_TRUE(c.outputPath.empty());
  EXPECT_EQ(c.newFigure + c.inPath + c.pathToFill + c.clipActive + c.penSetInClip + c.brushSetInClip, 0);
  EXPECT_EQ(c.polyFillMode, 1);
  EXPECT_EQ(c.compactOperators, 1);
  EXPECT_EQ(c.ownerWindow, nullptr);
  EXPECT_EQ(c.currentX, kNoPoint);
  EXPECT_EQ(c.currentY, kNoPoint);
  EXPECT_FALSE(c.strokePending);
  auto window = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(f.Call<callback::OwnerWindow>(callback::kSetOwnerWindow, window), 1);
  EXPECT_EQ(f.Context().ownerWindow, window);
}

TEST(Framing, EveryPageStartIsWholeAndPathStateCarriesOver) {
  fixtures::DeviceFixture f;
  ASSERT_EQ(f.BeginPage(), 1);
  size_t first = f.stream.Pieces().size();
  f.Context().clipActive = 1;
  ASSERT_EQ(f.StartPage(), 1);
  EXPECT_EQ(f.stream.Pieces().size(), 2 * first);
  EXPECT_EQ(f.Context().clipActive, 1);
}

// The title is user input inside a comment: nothing in it may end the line.
TEST(Title, ControlCharactersBecomeQuestionMarksAndTheRestUtf8) {
  struct Case {
    std::u16string path;
    std::string line;
  };
  const Case cases[] = {
      {u"C:\\out\\Drawing1.eps", "%%Title: C:\\out\\Drawing1.eps"},
      {u"", "%%Title: "},
      {u"a\r\nshowpage\rb\nc.eps", "%%Title: a??showpage?b?c.eps"},
      {u"tab\there\fform\x1b\x7f.eps", "%%Title: tab?here?form??.eps"},
      {u"c1\u0085x", "%%Title: c1?x"},
      {u"Zeichnung-\u00e4\u00df.eps", "%%Title: Zeichnung-\xc3\xa4\xc3\x9f.eps"},
      {u"\u56f3\u9762.eps", "%%Title: \xe5\x9b\xb3\xe9\x9d\xa2.eps"},
      {u"\U0001F600.eps", "%%Title: \xf0\x9f\x98\x80.eps"},
      {std::u16string(u"lone") + char16_t(0xD800) + u"x" + char16_t(0xDC00), "%%Title: lone?x?"},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    f.Context().outputPath = c.path;
    ASSERT_EQ(f.BeginPage(), 1);
    auto lines = f.stream.Lines();
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[4], c.line);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "%%EndComments");
    EXPECT_EQ(f.stream.BareLineEnds(), 0);
  }
}

TEST(DeviceCaps, TableForA4At300Dpi) {
  fixtures::DeviceFixture f;
  MarkApplied(f.Settings());
  struct Case {
    int32_t index;
    int32_t value;
  };
  // Printable 1984 x 2614 tenths of a millimetre.
  const Case cases[] = {
      {DRIVERVERSION, 1},    {TECHNOLOGY, 511},       {HORZSIZE, 198},        {VERTSIZE, 261},
      {HORZRES, 2343},       {VERTRES, 3087},         {BITSPIXEL, 32},        {PLANES, 3},
      {NUMBRUSHES, 255},     {NUMPENS, 255},          {NUMFONTS, 255},        {NUMCOLORS, 255},
      {CLIPCAPS, 1},         {LOGPIXELSX, 300},       {LOGPIXELSY, 300},      {PHYSICALWIDTH, 2480},
      {PHYSICALHEIGHT, 3507}, {PHYSICALOFFSETX, 68},  {PHYSICALOFFSETY, 210}, {175, 1},
      {1, 0},                {20, 0},                 {89, 0},                {114, 0},
      {-1, 0},               {1000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, c.index), c.value) << "index " << c.index;
  }
}

TEST(DeviceCaps, ResolutionCases) {
  struct Case {
    int16_t quality, yResolution;
    int32_t x, y, horzres;
  };
  const Case cases[] = {
      {600, 300, 600, 300, 4686},   // LOGPIXELSY is dmYResolution when above 0
      {600, 0, 600, 600, 4686},     // else the resolution, as index 88
      {600, -1, 600, 600, 4686},
      {0, 0, 300, 300, 2343},       // below 1 counts as 300 everywhere
      {-300, 72, 300, 72, 2343},
  };
  for (const Case& c : cases) {
    fixtures::DeviceFixture f;
    f.Settings().devMode.dmPrintQuality = c.quality;
    f.Settings().devMode.dmYResolution = c.yResolution;
    MarkApplied(f.Settings());
    EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, LOGPIXELSX), c.x) << c.quality;
    EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, LOGPIXELSY), c.y) << c.quality;
    EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, HORZRES), c.horzres) << c.quality;
  }
}

TEST(DeviceCaps, PaperSizeZeroTakesTheRecordsOwnPageWhileTheBoxKeepsPaperWidth) {
  fixtures::DeviceFixture f;
  // The host's page parameters stand in for a paper while dmPaperSize is 0.
  f.Driver().SetPageParameters(u"custom", 2100, 2970, 178, 178, 58, 58, 0);
  f.Settings().devMode.dmPaperSize = 0;
  f.Settings().devMode.dmPaperWidth = 2000;
  f.Settings().devMode.dmPaperLength = 1000;
  EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, PHYSICALWIDTH), 2362);
  EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, PHYSICALHEIGHT), 1181);
  EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, HORZSIZE), (2000 - 58 - 58) / 10);
  EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, VERTRES), 300 * (1000 - 178 - 178) / 254);
  ASSERT_EQ(f.BeginPage(), 1);
  EXPECT_EQ(f.stream.Lines()[1], "%%BoundingBox: 0 0 595 841");
}

TEST(DeviceCaps, AbsurdSettingsWrapInsteadOfOverflowing) {
  fixtures::DeviceFixture f;
  f.Settings().paperWidth = 2147483647;
  f.Settings().marginLeft = -2147483647 - 1;
  f.Settings().devMode.dmPrintQuality = 32767;
  MarkApplied(f.Settings());
  // Under the sanitizers an overflow would stop the program here.
  for (int32_t index : {HORZSIZE, HORZRES, PHYSICALWIDTH, PHYSICALOFFSETX})
    (void)f.Call<callback::DeviceCaps>(callback::kDeviceCaps, index);
  EXPECT_EQ(f.Call<callback::DeviceCaps>(callback::kDeviceCaps, PHYSICALOFFSETX),
            static_cast<int32_t>(static_cast<uint32_t>(32767u * 0x80000000u)) / 254);
}

TEST(DeviceCaps, AppliesThePaperFirst) {
  fixtures::DeviceFixture f;
  f.Driver().SetPageParameters(u"custom", 1000, 2000, 10, 20, 30, 40, 0);
  f.Settings().devMode.dmPaperSize = 0;
  (void)f.Call<callback::DeviceCaps>(callback::kDeviceCaps, DRIVERVERSION);
  EXPECT_EQ(f.Settings().paperWidth, 1000);
  EXPECT_EQ(f.Settings().paperHeight, 2000);
  EXPECT_EQ(f.Settings().marginTop, 20);
}

// An empty page, start to end, is a complete EPS file.
TEST(WholePage, EmptyPageIsACompleteEpsFile) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  for (bool compact : {true, false}) {
    fixtures::DeviceFixture f(compact ? fixtures::DeviceOptions{} : Plain());
    f.Context().outputPath = u"C:\\out\\empty.eps";
    ASSERT_EQ(f.BeginPage(), 1);
    ASSERT_EQ(f.FinishPage(), 1);
    std::string page = f.stream.Text();
    EXPECT_EQ(page.substr(page.size() - 7), "%%EOF\r\n");
    EXPECT_TRUE(fixtures::GsReadsCleanly(page)) << (compact ? "compact" : "plain");
    EXPECT_TRUE(fixtures::PaintedInsideDeclaredBox(page)) << (compact ? "compact" : "plain");
    auto box = fixtures::DeclaredBoundingBox(page);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->urx, 595);
    EXPECT_EQ(box->ury, 841);
  }
}

TEST(WholePage, BackgroundFillsTheWholeBox) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  for (bool compact : {true, false}) {
    fixtures::DeviceFixture f(compact ? fixtures::DeviceOptions{} : Plain());
    f.Settings().backgroundColor = RGB(0, 128, 255);
    ASSERT_EQ(f.BeginPage(), 1);
    ASSERT_EQ(f.FinishPage(), 1);
    auto image = fixtures::RenderPage(f.stream.Text(), 72);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 595);
    ASSERT_EQ(image->height, 841);
    // Every pixel of the box; the colour as "%0.2f" gives it back within rounding.
    auto expected = fixtures::Image::Filled(image->width, image->height, {0, 128, 255});
    EXPECT_TRUE(fixtures::ImagesMatch(*image, expected, compact ? "background-compact" : "background-plain", 2));
  }
}

TEST(WholePage, PrimitivesWithoutAStreamWriteNothingAndDoNotCrash) {
  fixtures::DeviceFixture f;
  const DevicePoint points[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  PenRecord pen{};
  pen.elpWidth = 3;
  BrushRecord brush{};
  const ClipPolygon clip{0, nullptr, 4, points};
  // No stream yet (the output file has not been chosen): the callbacks answer
  // and drop their text.
  (void)f.Call<callback::SelectPen>(callback::kSelectPen, &pen);
  (void)f.Call<callback::SelectBrush>(callback::kSelectBrush, &brush);
  (void)f.Call<callback::FillMode>(callback::kSetFillMode, 2);
  (void)f.Call<callback::Points>(callback::kPolyline, points, 4);
  (void)f.Call<callback::Points>(callback::kPolygon, points, 4);
  (void)f.Call<callback::Points>(callback::kBezier, points, 4);
  (void)f.Call<callback::Context>(callback::kBeginPath);
  (void)f.Call<callback::Points>(callback::kPolygon, points, 4);
  (void)f.Call<callback::Context>(callback::kEndPath);
  (void)f.Call<callback::Context>(callback::kFillPath);
  (void)f.Call<callback::SetClip>(callback::kSetClip, &clip);
  (void)f.Call<callback::SetClip>(callback::kSetClip, nullptr);
  (void)f.Call<callback::Context>(callback::kEndOutput);
  f.Context().strokePending = false;
  f.Context().currentX = f.Context().currentY = kNoPoint;
  EXPECT_TRUE(f.stream.Pieces().empty());
  // The page that then starts is whole and clean.
  ASSERT_EQ(f.BeginPage(), 1);
  EXPECT_EQ(f.stream.Lines()[0], "%!PS-Adobe-2.0 EPSF-1.2");
}

}  // namespace
