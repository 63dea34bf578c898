// Apply-paper: the settings record brought in line with its paper from a
// real paper file, counting how often the driver asks the host for the list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "driver/tests/HostCalls.h"
#include "platform/win/WideText.h"
#include "tests/fixtures/Papers.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;
using win::Utf8ToUtf16;

using fixtures::Paper;

struct Page {
  int32_t number, width, height, left, top, right, bottom;
  bool operator==(const Page&) const = default;
};

Page PageOf(const DriverSettings& s) {
  return {s.paperNumber, s.paperWidth, s.paperHeight, s.marginLeft, s.marginTop, s.marginRight, s.marginBottom};
}

std::ostream& operator<<(std::ostream& out, const Page& p) {
  return out << "#" << p.number << " " << p.width << "x" << p.height << " L" << p.left << " T" << p.top << " R"
             << p.right << " B" << p.bottom;
}

std::vector<uint8_t> Bytes(const DriverSettings& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(&s);
  return {p, p + sizeof s};
}

class ApplyPaperTest : public ::testing::Test {
 protected:
  ApplyPaperTest()
      : m_app("VEXPLOT_APP_DIR", m_dir.Path().string()), m_data("VEXPLOT_DATA_DIR", m_dir.Path().string()) {
    m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\nPaperFile=papers.txt\n");
    m_driver = std::make_unique<CEPSDriver>(m_dir.Wide("eps.ini"), u"EPS");
    InitDefaults(&m_record);
  }

  void WritePapers(const std::vector<PaperSize>& papers) {
    ASSERT_NE(HT_WritePaperFile(m_driver->GetPaperFile().c_str(), papers.data(),
                                static_cast<int32_t>(papers.size())),
              0);
  }
  void Apply() {
    drivertest::ResetCounts();
    m_driver->ApplyPaper(&m_record);
  }
  bool MarkedApplied() const {
    return std::memcmp(m_record.appliedDevMode, &m_record.devMode, sizeof(DEVMODEW)) == 0;
  }

  TempDir m_dir;
  ScopedEnv m_app;
  ScopedEnv m_data;
  std::unique_ptr<CEPSDriver> m_driver;
  DriverSettings m_record{};
};

const std::vector<PaperSize> kPapers = {
    Paper(5, u"Wide margins", 2159, 2794, 10, 20, 30, 40),
    Paper(9, u"A4", 2100, 2970, 178, 178, 58, 58),
    Paper(-3, u"Negative number", 1000, 2000, 1, 2, 3, 4),
    Paper(5, u"Second five", 1, 1, 1, 1, 1, 1),  // a later duplicate number is never chosen
};

struct ApplyCase {
  const char* what;
  int16_t paperSize;
  int16_t orientation;
  Page expected;
};

TEST_F(ApplyPaperTest, TakesThePaperAsOriented) {
  const ApplyCase cases[] = {
      {"portrait", 5, DMORIENT_PORTRAIT, {5, 2159, 2794, 30, 10, 40, 20}},
      // Landscape turns the sheet a quarter, its right edge on top.
      {"landscape", 5, DMORIENT_LANDSCAPE, {5, 2794, 2159, 10, 40, 20, 30}},
      {"A4 landscape", 9, DMORIENT_LANDSCAPE, {9, 2970, 2100, 178, 58, 178, 58}},
      {"orientation 0 reads as portrait", 5, 0, {5, 2159, 2794, 30, 10, 40, 20}},
      {"orientation 3 reads as portrait", 5, 3, {5, 2159, 2794, 30, 10, 40, 20}},
      {"negative paper number", -3, DMORIENT_PORTRAIT, {-3, 1000, 2000, 3, 1, 4, 2}},
  };
  WritePapers(kPapers);
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    InitDefaults(&m_record);
    m_record.devMode.dmPaperSize = c.paperSize;
    m_record.devMode.dmOrientation = c.orientation;
    Apply();
    EXPECT_EQ(PageOf(m_record), c.expected);
    EXPECT_TRUE(MarkedApplied());
    EXPECT_EQ(drivertest::PaperListCalls(), 2) << "one size query, one list query";
  }
}

TEST_F(ApplyPaperTest, ASecondCallOnAnUnchangedRecordDoesNotAskTheHost) {
  WritePapers(kPapers);
  Apply();
  ASSERT_EQ(drivertest::PaperListCalls(), 2);
  const auto applied = Bytes(m_record);
  Apply();
  EXPECT_EQ(drivertest::PaperListCalls(), 0);
  EXPECT_EQ(Bytes(m_record), applied);

  // Any change of the public part counts: the orientation brings the host in again.
  m_record.devMode.dmOrientation = DMORIENT_LANDSCAPE;
  Apply();
  EXPECT_EQ(drivertest::PaperListCalls(), 2);
  EXPECT_EQ(PageOf(m_record), (Page{9, 2970, 2100, 178, 58, 178, 58}));
}

TEST_F(ApplyPaperTest, ForcedAgainThroughTheAppliedPaperNumber) {
  // The properties dialog writes 0xFFFF at offset 298 to force a new application.
  WritePapers(kPapers);
  Apply();
  reinterpret_cast<uint8_t*>(&m_record)[kAppliedPaperSizeOffset] = 0xFF;
  reinterpret_cast<uint8_t*>(&m_record)[kAppliedPaperSizeOffset + 1] = 0xFF;
  Apply();
  EXPECT_EQ(drivertest::PaperListCalls(), 2);
  EXPECT_TRUE(MarkedApplied());
}

struct UnchangedCase {
  const char* what;
  std::vector<PaperSize> papers;
  int16_t paperSize;
  int expectedCalls;
};

TEST_F(ApplyPaperTest, LeavesTheRecordAsItWasWithoutItsPaper) {
  const UnchangedCase cases[] = {
      {"paper not in the list", kPapers, 77, 2},
      {"-3 is not 65533", {Paper(65533, u"Big number", 1000, 2000, 1, 2, 3, 4)}, -3, 2},
      {"empty list", {}, 9, 1},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.what);
    WritePapers(c.papers);
    InitDefaults(&m_record);
    m_record.devMode.dmPaperSize = c.paperSize;
    m_record.marginLeft = 4321;
    const auto before = Bytes(m_record);
    Apply();
    EXPECT_EQ(Bytes(m_record), before);
    EXPECT_EQ(drivertest::PaperListCalls(), c.expectedCalls);
    // Nothing was marked applied, so the next call asks again.
    Apply();
    EXPECT_EQ(drivertest::PaperListCalls(), c.expectedCalls);
  }
}

TEST_F(ApplyPaperTest, AnUnreadablePaperFileLeavesTheRecord) {
  // A folder where the paper file should be: the host cannot read it.
  std::filesystem::create_directory(m_dir.Path() / "papers.txt");
  m_record.devMode.dmPaperSize = 5;
  const auto before = Bytes(m_record);
  Apply();
  EXPECT_EQ(Bytes(m_record), before);
}

TEST_F(ApplyPaperTest, PaperSizeZeroTakesTheHostsPageParameters) {
  WritePapers(kPapers);
  m_record.devMode.dmPaperSize = 0;
  Apply();
  EXPECT_EQ(PageOf(m_record), (Page{9, 0, 0, 0, 0, 0, 0})) << "no page parameters yet: all zeros";
  EXPECT_EQ(drivertest::PaperListCalls(), 0);
  EXPECT_FALSE(MarkedApplied());

  m_driver->SetPageParameters(u"A5", 1480.7, 2100.2, 11.9, 12, 13, 14, 0);
  Apply();
  EXPECT_EQ(PageOf(m_record), (Page{9, 1480, 2100, 13, 12, 14, 11}));
  // Never marked applied: the copy follows every new set of page parameters.
  m_driver->SetPageParameters(u"A6", 1050, 1480, 1, 2, 3, 4, 0);
  Apply();
  EXPECT_EQ(PageOf(m_record), (Page{9, 1050, 1480, 3, 2, 4, 1}));
  EXPECT_EQ(drivertest::PaperListCalls(), 0);
}

TEST_F(ApplyPaperTest, AppliesTheDriversOwnRecordFromItsDefaults) {
  // A new driver's record names paper 9 and has never been applied.
  WritePapers({Paper(9, u"A4 narrow", 2100, 2970, 100, 100, 20, 20)});
  m_driver->ApplyPaper(&m_driver->m_devMode);
  EXPECT_EQ(PageOf(m_driver->m_devMode), (Page{9, 2100, 2970, 20, 100, 20, 100}));
}

}  // namespace
