// The paper functions as the module and its dialogs call them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <vector>

#include "driver/HostInterface.h"
#include "host/PaperFile.h"
#include "platform/win/WideText.h"
#include "tests/fixtures/Process.h"
#include "tests/fixtures/TempDir.h"

namespace {

using host::MakePaper;
using host::PaperChange;
using fixtures::TempDir;
using fixtures::WriteFile;

std::vector<PaperSize> Records(const std::u16string& file) {
  const int32_t n = HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, file.c_str());
  if (n <= 0) return {};
  std::vector<PaperSize> papers(static_cast<size_t>(n));
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, papers.data(), nullptr, file.c_str()), n);
  return papers;
}

std::u16string Name(const PaperSize& p) { return std::u16string(win::FixedWideView(p.name, 64)); }

class PaperFunctionsTest : public ::testing::Test {
 protected:
  TempDir m_folder;
  std::u16string m_file = m_folder.WindowsPath("papers.txt");
};

TEST_F(PaperFunctionsTest, NewInstallationOffersTheDefaultList) {
  const std::vector<PaperSize> papers = Records(m_file);
  const auto defaults = host::DefaultPapers();
  ASSERT_EQ(papers.size(), defaults.size());
  for (size_t i = 0; i < papers.size(); ++i) EXPECT_EQ(std::memcmp(&papers[i], &defaults[i], 160), 0) << i;

  // The Windows paper queries answer from the same list.
  const auto n = static_cast<size_t>(HT_DefaultDeviceCapabilities(DC_PAPERS, nullptr, nullptr, m_file.c_str()));
  ASSERT_EQ(n, papers.size());
  std::vector<WORD> numbers(n);
  std::vector<char16_t> names(n * 64, u'#');
  std::vector<POINT> sizes(n);
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPERS, numbers.data(), nullptr, m_file.c_str()), static_cast<int32_t>(n));
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPERNAMES, names.data(), nullptr, m_file.c_str()), static_cast<int32_t>(n));
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPERSIZE, sizes.data(), nullptr, m_file.c_str()), static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(numbers[i], papers[i].number);
    EXPECT_EQ(std::u16string(win::FixedWideView(&names[i * 64], 64)), Name(papers[i]));
    EXPECT_EQ(names[i * 64 + 63], u'\0');  // zero-filled, not left as it was
    EXPECT_EQ(sizes[i].x, papers[i].width);
    EXPECT_EQ(sizes[i].y, papers[i].height);
  }
  // Anything else is not supported.
  for (uint16_t query : {DC_FIELDS, DC_MINEXTENT, DC_SIZE, DC_EXTRA, DC_ORIENTATION, uint16_t{999}})
    EXPECT_EQ(HT_DefaultDeviceCapabilities(query, nullptr, nullptr, m_file.c_str()), -1) << query;
}

TEST_F(PaperFunctionsTest, ABufferQueryNeverFillsMoreThanTheSizeQueryAnswered) {
  const PaperSize two[] = {MakePaper(1, u"One", 1, 1, 0, 0, 0, 0), MakePaper(2, u"Two", 2, 2, 0, 0, 0, 0)};
  ASSERT_NE(HT_WritePaperFile(m_file.c_str(), two, 2), 0);
  ASSERT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, m_file.c_str()), 2);
  // Another program adds a paper between the two queries.
  std::string text = fixtures::ReadFile(m_folder / "papers.txt");
  WriteFile(m_folder / "papers.txt", text + "3 3 3 0 0 0 0 00000000 \"Three\"\n");
  PaperSize buffer[3];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, buffer, nullptr, m_file.c_str()), 2);
  EXPECT_EQ(buffer[1].number, 2);
  EXPECT_EQ(buffer[2].number, static_cast<int32_t>(0xEEEEEEEE));
  EXPECT_EQ(Records(m_file).size(), 3u);  // a new size query sees the third
}

TEST_F(PaperFunctionsTest, CreateModifyDelete) {
  DEVMODEW devMode{};
  PaperSize custom = MakePaper(650, u"Custom A4", 2100, 2970, 100, 100, 50, 50);
  custom.reserved[2] = 0x42;
  ASSERT_EQ(HT_DefaultCreatePaper(&devMode, &custom, m_file.c_str()), 1);
  std::vector<PaperSize> papers = Records(m_file);
  ASSERT_EQ(papers.size(), host::DefaultPapers().size() + 1);  // the defaults came along
  EXPECT_EQ(std::memcmp(&papers.back(), &custom, 160), 0);

  // The same number, or the same name in another case, is refused.
  PaperSize clash = MakePaper(650, u"Other", 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(HT_DefaultCreatePaper(&devMode, &clash, m_file.c_str()), 0);
  clash = MakePaper(651, u"custom a4", 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(HT_DefaultCreatePaper(&devMode, &clash, m_file.c_str()), 0);
  EXPECT_EQ(HT_DefaultCreatePaper(&devMode, nullptr, m_file.c_str()), 0);

  custom.width = 2000;
  ASSERT_EQ(HT_DefaultModifyPaper(&devMode, &custom, m_file.c_str()), 1);
  EXPECT_EQ(Records(m_file).back().width, 2000);
  PaperSize unknown = MakePaper(700, u"Nowhere", 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(HT_DefaultModifyPaper(&devMode, &unknown, m_file.c_str()), 0);

  int32_t number = 9;
  ASSERT_EQ(HT_DefaultDeletePaper(nullptr, &number, m_file.c_str()), 1);
  papers = Records(m_file);
  for (const PaperSize& p : papers) EXPECT_NE(p.number, 9);
  EXPECT_EQ(HT_DefaultDeletePaper(nullptr, &number, m_file.c_str()), 0);  // already gone
  EXPECT_EQ(HT_DefaultDeletePaper(nullptr, nullptr, m_file.c_str()), 0);
  EXPECT_EQ(number, 9);
}

TEST_F(PaperFunctionsTest, WritePaperFileReplacesTheList) {
  const PaperSize papers[] = {MakePaper(651, u"B", 1, 2, 3, 4, 5, 6), MakePaper(650, u"A", 7, 8, 9, 10, 11, 12)};
  ASSERT_NE(HT_WritePaperFile(m_file.c_str(), papers, 2), 0);
  const std::vector<PaperSize> back = Records(m_file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(std::memcmp(back.data(), papers, sizeof papers), 0);  // in the given order

  ASSERT_NE(HT_WritePaperFile(m_file.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(Records(m_file).empty());
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, m_file.c_str()), 0);

  EXPECT_EQ(HT_WritePaperFile(m_file.c_str(), nullptr, 1), 0);
  EXPECT_EQ(HT_WritePaperFile(m_file.c_str(), papers, -1), 0);
  EXPECT_EQ(HT_WritePaperFile(nullptr, papers, 2), 0);
  const std::u16string noFolder = m_folder.WindowsPath("missing\\papers.txt");
  EXPECT_EQ(HT_WritePaperFile(noFolder.c_str(), papers, 2), 0);
}

TEST_F(PaperFunctionsTest, AnUnreadablePaperFileIsNeitherListedNorReplaced) {
  std::filesystem::create_directory(m_folder / "papers.txt");
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, m_file.c_str()), 0);
  const PaperSize paper = MakePaper(650, u"A", 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(HT_DefaultCreatePaper(nullptr, &paper, m_file.c_str()), 0);
  EXPECT_EQ(HT_WritePaperFile(m_file.c_str(), &paper, 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory(m_folder / "papers.txt"));
}

TEST_F(PaperFunctionsTest, ATemporaryPaperIsListedButNeverWritten) {
  const PaperSize figure = MakePaper(32767, u"Figure", 41251, 31876, 0, 0, 0, 0);
  const size_t standard = Records(m_file).size();
  host::SetTemporaryPaper(figure);
  std::vector<PaperSize> papers = Records(m_file);
  ASSERT_EQ(papers.size(), standard + 1);
  EXPECT_EQ(std::memcmp(&papers.back(), &figure, sizeof figure), 0) << "after the file's papers";
  // Changes to the file neither see it nor write it.
  const PaperSize added = MakePaper(650, u"Mine", 1000, 1000, 0, 0, 0, 0);
  EXPECT_EQ(HT_DefaultCreatePaper(nullptr, &added, m_file.c_str()), 1);
  EXPECT_EQ(HT_DefaultModifyPaper(nullptr, &figure, m_file.c_str()), 0) << "not a paper of the file";
  EXPECT_EQ(host::ReadPaperList(m_file).papers.size(), standard + 1) << "the file holds its papers and Mine";
  EXPECT_EQ(Records(m_file).size(), standard + 2);
  // Offered also where the file cannot be read; gone once taken away.
  const std::u16string broken = m_folder.Wide("folder.txt");
  std::filesystem::create_directory(m_folder / "folder.txt");
  ASSERT_EQ(Records(broken).size(), 1u);
  host::SetTemporaryPaper(std::nullopt);
  EXPECT_EQ(Records(m_file).size(), standard + 1);
  EXPECT_EQ(HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, broken.c_str()), 0);
}

TEST_F(PaperFunctionsTest, ACountAndItsRecordsParseTheFileOnce) {
  std::vector<PaperSize> papers;
  for (int32_t n = 1; n <= 400; ++n) papers.push_back(MakePaper(n, u"Paper " + win::Utf8ToUtf16(std::to_string(n)), n, n, 0, 0, 0, 0));
  ASSERT_NE(HT_WritePaperFile(m_file.c_str(), papers.data(), 400), 0);
  const auto size = std::filesystem::file_size(m_folder / "papers.txt");
  fixtures::LetFilesSettle();
  const uint64_t before = fixtures::BytesRead();
  EXPECT_EQ(Records(m_file).size(), 400u);  // the count, then the records
  EXPECT_LT(fixtures::BytesRead() - before, size + size / 2);

  // A change in between is seen by the next count.
  int32_t number = 400;
  ASSERT_EQ(HT_DefaultDeletePaper(nullptr, &number, m_file.c_str()), 1);
  EXPECT_EQ(Records(m_file).size(), 399u);
}

TEST_F(PaperFunctionsTest, ARefusedChangeSaysWhy) {
  const PaperSize a = MakePaper(650, u"A", 10, 10, 0, 0, 0, 0);
  ASSERT_NE(HT_WritePaperFile(m_file.c_str(), &a, 1), 0);
  EXPECT_EQ(host::LastPaperChange().outcome, PaperChange::Done);
  const PaperSize sameNumber = MakePaper(650, u"B", 10, 10, 0, 0, 0, 0);
  const PaperSize sameName = MakePaper(651, u"a", 10, 10, 0, 0, 0, 0);
  const PaperSize unknown = MakePaper(700, u"C", 10, 10, 0, 0, 0, 0);
  const PaperSize b = MakePaper(651, u"B", 10, 10, 0, 0, 0, 0);
  const PaperSize renamedToB = MakePaper(650, u"b", 10, 10, 0, 0, 0, 0);
  int32_t missing = 700;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
    PaperChange outcome;
  };
  const Case cases[] = {
      {"number taken", [&] { return HT_DefaultCreatePaper(nullptr, &sameNumber, m_file.c_str()); }, 0, PaperChange::NumberTaken},
      {"name taken", [&] { return HT_DefaultCreatePaper(nullptr, &sameName, m_file.c_str()); }, 0, PaperChange::NameTaken},
      {"created", [&] { return HT_DefaultCreatePaper(nullptr, &b, m_file.c_str()); }, 1, PaperChange::Done},
      {"renamed onto another", [&] { return HT_DefaultModifyPaper(nullptr, &renamedToB, m_file.c_str()); }, 0, PaperChange::NameTaken},
      {"no such paper", [&] { return HT_DefaultModifyPaper(nullptr, &unknown, m_file.c_str()); }, 0, PaperChange::NotFound},
      {"as it is", [&] { return HT_DefaultModifyPaper(nullptr, &a, m_file.c_str()); }, 1, PaperChange::Unchanged},
      {"nothing to delete", [&] { return HT_DefaultDeletePaper(nullptr, &missing, m_file.c_str()); }, 0, PaperChange::NotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(host::LastPaperChange().outcome, c.outcome) << c.what;
  }
  EXPECT_EQ(Records(m_file).size(), 2u);

  // A folder where the file should be cannot be read; the reason says so.
  std::filesystem::remove(m_folder / "papers.txt");
  std::filesystem::create_directory(m_folder / "papers.txt");
  EXPECT_EQ(HT_DefaultCreatePaper(nullptr, &b, m_file.c_str()), 0);
  EXPECT_EQ(host::LastPaperChange().outcome, PaperChange::Unreadable);
  EXPECT_EQ(host::LastPaperChange().error, "is a folder, not a regular file");
}

TEST_F(PaperFunctionsTest, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((m_folder / "papers.txt").c_str(), 0600), 0);
  EXPECT_TRUE(fixtures::EndsWithin(10, [&] {
    const PaperSize paper = MakePaper(650, u"A", 1, 1, 0, 0, 0, 0);
    const host::PaperList list = host::ReadPaperList(m_file);
    return list.state == host::PaperFileState::Failed && list.error == "is a FIFO, not a regular file" &&
           HT_DefaultDeviceCapabilities(DC_PAPER_RECORDS, nullptr, nullptr, m_file.c_str()) == 0 &&
           HT_DefaultCreatePaper(nullptr, &paper, m_file.c_str()) == 0 &&
           host::LastPaperChange().outcome == PaperChange::Unreadable &&
           HT_WritePaperFile(m_file.c_str(), &paper, 1) == 0;
  })) << "a FIFO as the paper file hangs or is written over";
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_fifo(m_folder / "papers.txt", ec));
}

}  // namespace
