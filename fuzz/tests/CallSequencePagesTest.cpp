// Every page the call-sequence harness makes is a page Ghostscript reads to
// its end without a PostScript error: the seeds of the call-sequence corpus
// (the campaign's findings and coverage among them) and a set of random
// sequences from fixed seeds. VEX_FUZZ_GS_DIR names one more folder of
// inputs to check the same way (a whole campaign's corpus, say).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/CallSequence.h"
#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Ghostscript 10.00's null device crashes (SIGSEGV) on any image placed ten
// million points or more below the page, which a host's coordinates can
// reach; the page is sound PostScript, and the bounding-box device reads it.
// Such a page is read there instead, and counted.
int g_nullDeviceCrashes = 0;

::testing::AssertionResult ReadsCleanly(const std::string& page) {
  ::testing::AssertionResult clean = fixtures::GsReadsCleanly(page);
  if (clean || fixtures::RunGhostscript(page, {"-sDEVICE=nullpage"}).exitCode != -1) return clean;
  const fixtures::GsRun run = fixtures::RunGhostscript(page, {"-sDEVICE=bbox"});
  if (run.exitCode != 0 || run.output.find("Error:") != std::string::npos)
    return ::testing::AssertionFailure() << "gs crashed on the null device, and the bbox device says:\n" << run.output;
  ++g_nullDeviceCrashes;
  return ::testing::AssertionSuccess();
}

// Runs one input; a started page must read cleanly. Returns whether it made one.
bool CheckInput(const std::vector<uint8_t>& bytes, const std::string& name) {
  const fuzz::PlotResult plot = fuzz::RunCallSequence(bytes);
  if (!plot.started) return false;
  EXPECT_TRUE(ReadsCleanly(plot.page)) << name;
  return true;
}

std::vector<uint8_t> Bytes(const fs::path& file) {
  const std::string text = fixtures::ReadFile(file);
  return {text.begin(), text.end()};
}

TEST(CallSequencePages, SeedCorpusPagesReadCleanly) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  const std::vector<fs::path> files = FilesIn(fs::path(VEX_SOURCE_DIR) / "fuzz" / "corpus" / "callseq");
  ASSERT_FALSE(files.empty());
  int pages = 0;
  for (const fs::path& file : files) pages += CheckInput(Bytes(file), file.filename().string()) ? 1 : 0;
  // The corpus is there to make pages: most of its inputs must start one.
  EXPECT_GT(pages, static_cast<int>(files.size()) / 2);
}

TEST(CallSequencePages, RandomSequencesReadCleanly) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  std::mt19937 random(20261223);
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> bytes(64 + random() % 4096);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    CheckInput(bytes, "random sequence " + std::to_string(i));
  }
}

TEST(CallSequencePages, ExtraFolderReadsCleanly) {
  const char* dir = std::getenv("VEX_FUZZ_GS_DIR");
  if (dir == nullptr || *dir == 0) GTEST_SKIP() << "VEX_FUZZ_GS_DIR is not set";
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "gs is not installed";
  int pages = 0;
  const std::vector<fs::path> files = FilesIn(dir);
  for (const fs::path& file : files) pages += CheckInput(Bytes(file), file.string()) ? 1 : 0;
  std::printf("%d pages from %zu inputs read by Ghostscript (%d of them on the bbox device, as the null device crashed)\n",
              pages, files.size(), g_nullDeviceCrashes);
}

}  // namespace
