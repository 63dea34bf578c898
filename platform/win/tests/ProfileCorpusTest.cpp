// Arbitrary bytes as a settings file: the sample metafiles of the corpus are
// read as eps.ini. Nothing may crash, and a write followed by its undo must
// give the file back byte for byte.
#include <gtest/gtest.h>

#include "platform/win/Profile.h"
#include "tests/fixtures/Corpus.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

TEST(ProfileCorpus, ForeignBytesSurviveAWriteAndItsUndo) {
  size_t files = 0;
  for (const char* sub : {"emf", "emf-corrupted"}) {
    for (const std::filesystem::path& corpusFile : fixtures::CorpusFiles(sub)) {
      TempDir folder;
      const std::string original = ReadFile(corpusFile);
      WriteFile(folder / "eps.ini", original);
      const std::u16string file = folder.WindowsPath("eps.ini");

      char16_t value[256];
      GetPrivateProfileStringW(u"EPS", u"Name", u"KORV EPS 1.0", value, 256, file.c_str());
      const auto sections = win::ProfileSectionNames(file);
      for (const std::u16string& section : sections)
        GetPrivateProfileStringW(section.c_str(), nullptr, u"", value, 256, file.c_str());

      ASSERT_NE(WritePrivateProfileStringW(u"VexCorpusSection", u"Key", u"1", file.c_str()), 0) << corpusFile;
      GetPrivateProfileStringW(u"VexCorpusSection", u"Key", u"", value, 256, file.c_str());
      EXPECT_EQ(std::u16string(value), u"1") << corpusFile;
      ASSERT_NE(WritePrivateProfileStringW(u"VexCorpusSection", nullptr, nullptr, file.c_str()), 0);
      const std::string after = ReadFile(folder / "eps.ini");
      // The one change left: a last line without a line end got one.
      const bool same = after == original || (after.size() > original.size() && after.compare(0, original.size(), original) == 0 &&
                                              (after.substr(original.size()) == "\n" || after.substr(original.size()) == "\r\n"));
      EXPECT_TRUE(same) << corpusFile;
      ++files;
    }
  }
  EXPECT_GT(files, 100u);
}

}  // namespace
