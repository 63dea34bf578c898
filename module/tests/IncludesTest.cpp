// The module's one boundary, checked on its sources: no file of the module's
// folders (their tests included) includes anything of the host library's
// folder or of the plot engine's. What the module needs of its host is
// declared in driver/HostInterface.h, and the names both sides share are in
// driver/SettingsFile.h, which the host includes, never the other way round.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleFolders[] = {"module", "driver", "postscript", "dialogs", "resources"};
constexpr const char* kForbidden[] = {"host/", "plot/"};

struct Include {
  fs::path file;
  int line;
  std::string target;
};

std::vector<Include> IncludesIn(const fs::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<Include> found;
  std::ifstream in(file);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::smatch match;
    if (std::regex_search(text, match, kInclude)) found.push_back({file, line, match[1].str()});
  }
  return found;
}

bool IsSource(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".h" || ext == ".cpp";
}

TEST(ModuleBoundary, NoModuleFileIncludesTheHostLibraryOrThePlotEngine) {
  const fs::path root = VEX_SOURCE_DIR;
  int sources = 0;
  for (const char* folder : kModuleFolders) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++sources;
      for (const Include& include : IncludesIn(entry.path())) {
        for (const char* forbidden : kForbidden) {
          EXPECT_NE(include.target.rfind(forbidden, 0), 0u)
              << fs::relative(include.file, root).string() << ":" << include.line << " includes \""
              << include.target << "\"";
        }
      }
    }
  }
  // A wrong root would find nothing and pass.
  EXPECT_GT(sources, 50);
}

// The check itself: it sees every form of an include line.
TEST(ModuleBoundary, ReadsEveryFormOfAnIncludeLine) {
  const fixtures::TempDir dir;
  const fs::path file = dir.Write("sample.h",
                                  "#include \"host/AppPaths.h\"\n"
                                  "  #  include <plot/Plot.h>\n"
                                  "#include\"driver/EPSDriver.h\"\n"
                                  "// #include is mentioned here only\n");
  const std::vector<Include> found = IncludesIn(file);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].target, "host/AppPaths.h");
  EXPECT_EQ(found[1].target, "plot/Plot.h");
  EXPECT_EQ(found[2].line, 3);
}

}  // namespace
