// Arbitrary bytes as a paper file: the corpus metafiles read as paper lists.
// Nothing may crash, whatever was not understood is kept by a write, and
// the list read back after a write is the list that was written.
#include <gtest/gtest.h>

#include <cstring>

#include "host/PaperFile.h"
#include "tests/fixtures/Corpus.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

TEST(PaperCorpus, ForeignBytesAreKeptAndTheListRoundTrips) {
  size_t files = 0;
  testing::internal::CaptureStderr();  // every damaged line is reported; not the test's business
  for (const char* sub : {"emf", "emf-corrupted"}) {
    for (const std::filesystem::path& corpusFile : fixtures::CorpusFiles(sub)) {
      TempDir folder;
      WriteFile(folder / "papers.txt", ReadFile(corpusFile));
      const std::u16string file = folder.WindowsPath("papers.txt");
      const auto before = host::ReadPaperList(file);
      ASSERT_EQ(before.state, host::PaperFileState::Read);

      std::vector<PaperSize> papers = before.papers;
      papers.push_back(host::MakePaper(650, u"Custom", 1000, 2000, 1, 2, 3, 4));
      ASSERT_TRUE(host::WritePaperList(file, papers)) << corpusFile;
      const auto after = host::ReadPaperList(file);
      ASSERT_EQ(after.papers.size(), papers.size()) << corpusFile;
      EXPECT_EQ(std::memcmp(after.papers.data(), papers.data(), papers.size() * sizeof(PaperSize)), 0) << corpusFile;
      EXPECT_EQ(after.damagedLines.size(), before.damagedLines.size()) << corpusFile;
      ++files;
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(files, 100u);
}

}  // namespace
