// The settings file and the paper file as users share them: many vexplot
// processes changing papers at once, files that are FIFOs or devices, and
// settings files that are not what they seem.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/fixtures/TempDir.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The papers `vexplot papers list` shows: number to name and width (mm).
std::map<int, std::pair<std::string, std::string>> Listed(const std::string& out) {
  std::map<int, std::pair<std::string, std::string>> papers;
  static const std::regex line(R"(^ *(\d+)  (.{24}) +([0-9.]+) x [0-9.]+ .*$)");
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string text = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::smatch m;
    if (std::regex_match(text, m, line)) {
      std::string name = m[2].str();
      while (!name.empty() && name.back() == ' ') name.pop_back();
      papers[std::stoi(m[1].str())] = {name, m[3].str()};
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return papers;
}

TEST(SharedFiles, PaperChangesFromManyProcessesAllArrive) {
  fixtures::TempDir dir;
  fs::create_directories(dir.Path() / "data");
  std::string papers;
  for (int i = 0; i < 6; ++i) {
    papers += std::to_string(700 + i) + " 1000 1000 10 10 10 10 00000000 \"Change " + std::to_string(i) + "\"\n";
    papers += std::to_string(710 + i) + " 1000 1000 10 10 10 10 00000000 \"Delete " + std::to_string(i) + "\"\n";
  }
  papers += "9 2100 2970 178 178 58 58 00000000 \"A4\"\n";
  dir.Write("data/papers.txt", papers);

  // All at once, each with its own output files.
  struct Op {
    std::string args;
  };
  std::vector<Op> ops;
  for (int i = 0; i < 14; ++i) ops.push_back({"papers add --name 'Add " + std::to_string(i) + "' --width 100 --height 200"});
  for (int i = 0; i < 4; ++i) ops.push_back({"papers add --number 800 --name 'Same number " + std::to_string(i) + "' --width 100 --height 200"});
  for (int i = 0; i < 6; ++i) ops.push_back({"papers change 'Change " + std::to_string(i) + "' --width 123.4"});
  for (int i = 0; i < 6; ++i) ops.push_back({"papers delete 'Delete " + std::to_string(i) + "'"});
  std::string script;
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string n = std::to_string(i);
    script += "( env VEXPLOT_APP_DIR=" + Quote((dir.Path() / "app").string()) + " VEXPLOT_DATA_DIR=" +
              Quote((dir.Path() / "data").string()) + " " + Quote(clitest::Program()) + " " + ops[i].args + " >" +
              Quote((dir.Path() / ("out." + n)).string()) + " 2>" + Quote((dir.Path() / ("err." + n)).string()) +
              "; echo $? >" + Quote((dir.Path() / ("rc." + n)).string()) + " ) &\n";
  }
  script += "wait\n";
  const fs::path scriptFile = dir.Write("all.sh", script);
  const clitest::Run all = clitest::Shell("sh " + Quote(scriptFile.string()), dir.Path(), 300);
  ASSERT_EQ(all.status, 0) << all.err;

  const clitest::Run list = Vexplot(dir, "papers list");
  ASSERT_EQ(list.status, 0) << list.err;
  const auto after = Listed(list.out);
  int sameNumberAdded = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string out = dir.Read("out." + n), err = dir.Read("err." + n), rc = dir.Read("rc." + n);
    SCOPED_TRACE(ops[i].args + ": " + out + err);
    EXPECT_FALSE(Has(err, "cannot be written")) << "a conflict reported as a write failure";
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"re(Added paper (\d+) "([^"]+)")re"))) {
      EXPECT_EQ(rc, "0\n");
      const int number = std::stoi(m[1].str());
      ASSERT_TRUE(after.count(number)) << "a paper reported as added is not in the file";
      EXPECT_EQ(after.at(number).first, m[2].str());
      if (number == 800) ++sameNumberAdded;
    } else if (Has(ops[i].args, "--number 800")) {
      EXPECT_EQ(rc, "1\n");
      EXPECT_TRUE(Has(err, "paper number 800 exists already in")) << "not the true reason";
    } else if (Has(out, "Changed paper")) {
      const int number = 700 + (ops[i].args[ops[i].args.find("Change ") + 7] - '0');
      ASSERT_TRUE(after.count(number));
      EXPECT_EQ(after.at(number).second, "123.4") << "a change reported as made is not in the file";
    } else if (Has(out, "Deleted paper")) {
      const int number = 710 + (ops[i].args[ops[i].args.find("Delete ") + 7] - '0');
      EXPECT_FALSE(after.count(number)) << "a paper reported as deleted is still in the file";
    } else {
      ADD_FAILURE() << "an operation that conflicts with no other failed";
    }
  }
  EXPECT_EQ(sameNumberAdded, 1);
  EXPECT_TRUE(after.count(9)) << "a paper nobody touched went";
  EXPECT_EQ(after.size(), 1u + 6u + 14u + 1u);  // A4, the changed ones, the added ones, one number 800
}

TEST(SharedFiles, ALineWithAZeroInItsPaperNameIsKeptByteForByte) {
  using namespace std::string_literals;
  fixtures::TempDir dir;
  fs::create_directories(dir.Path() / "data");
  const std::string damaged = "650 1000 1000 10 10 10 10 00000000 \"Ab\0cd, the rest of my name\"\n"s;
  const std::string content = "9 2100 2970 178 178 58 58 00000000 \"A4\"\n" + damaged +
                              "# my note\n651 1000 1000 10 10 10 10 00000000 \"Old\"\n";
  dir.Write("data/papers.txt", content);
  clitest::Run run = Vexplot(dir, "papers list");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, ":2: paper entry not understood; kept as it stands: 650 ")) << run.err;
  EXPECT_FALSE(Has(run.out, "Ab")) << run.out;
  run = Vexplot(dir, "papers add --number 652 --name New --width 100 --height 100");
  ASSERT_EQ(run.status, 0) << run.err;
  run = Vexplot(dir, "papers delete Old");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string after = dir.Read("data/papers.txt");
  EXPECT_TRUE(Has(after, damaged)) << after;
  EXPECT_TRUE(Has(after, "\"New\"")) << after;
  EXPECT_FALSE(Has(after, "\"Old\"")) << after;
}

TEST(SharedFiles, AFifoOrADeviceIsNoPaperFileAndNoSettingsFile) {
  fixtures::TempDir dir;
  fs::create_directories(dir.Path() / "data");
  fs::create_directories(dir.Path() / "app");
  const fs::path papers = dir.Path() / "data" / "papers.txt";
  ASSERT_EQ(::mkfifo(papers.c_str(), 0600), 0);
  clitest::Run run = Vexplot(dir, "papers list", 20);
  EXPECT_EQ(run.status, 1) << "a status of 124 is a hang, stopped";
  EXPECT_TRUE(Has(run.err, "the paper file " + papers.string() + " is a FIFO, not a regular file")) << run.err;
  run = Vexplot(dir, "papers add --name X --width 100 --height 100", 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, papers.string() + " is a FIFO, not a regular file")) << run.err;
  EXPECT_TRUE(fs::is_fifo(papers));
  fs::remove(papers);
  fs::create_symlink("/dev/zero", papers);
  run = Vexplot(dir, "papers list", 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "is a device, not a regular file")) << run.err;

  const fs::path ini = dir.Path() / "app" / "eps.ini";
  fs::remove(ini);  // the default one the runs above made
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  run = Vexplot(dir, "drivers", 20);
  EXPECT_EQ(run.status, 0) << "a status of 124 is a hang, stopped";
  EXPECT_TRUE(Has(run.err, "the settings file " + ini.string() + " is a FIFO, not a regular file")) << run.err;
  run = Vexplot(dir, "papers list", 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "offers no driver: the settings file " + ini.string() + " is a FIFO, not a regular file"))
      << run.err;
  EXPECT_TRUE(fs::is_fifo(ini));
}

TEST(SharedFiles, SettingsAndPaperFilesThatAreNotWhatTheySeemAreNamedForWhatTheyAre) {
  fixtures::TempDir dir;
  fs::create_directories(dir.Path() / "app");
  const std::string text = "[EPSBase]\r\nEPSSaveNotHint=0\r\n[EPS]\r\nName=Mine\r\n";
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char c : text) {
    utf16le += std::string{c, '\0'};
    utf16be += std::string{'\0', c};
  }
  struct Case {
    const char* what;
    std::string content;
    const char* said;
  };
  const Case cases[] = {
      {"UTF-16, little-endian", utf16le, "is UTF-16 text (little-endian)"},
      {"UTF-16, big-endian", utf16be, "is UTF-16 text (big-endian)"},
      {"UTF-16 without a mark", utf16le.substr(2), "is UTF-16 text (little-endian)"},
      {"CR-only line ends", "; my drivers\r[EPSBase]\rEPSSaveNotHint=0\r[EPS]\rName=Mine\r", "has CR-only line ends"},
  };
  for (const Case& c : cases) {
    dir.Write("app/eps.ini", c.content);
    const clitest::Run run = Vexplot(dir, "drivers");
    EXPECT_TRUE(Has(run.err, "the settings file " + (dir.Path() / "app" / "eps.ini").string() + " " + c.said))
        << c.what << ": " << run.err;
  }

  // The same of a paper file, said once in place of a note for every line
  // it spoils; its bytes stay as they were through a change.
  dir.Write("app/eps.ini", "[EPSBase]\n[EPS]\nName=Mine\nPaperFile=papers.txt\n");
  fs::create_directories(dir.Path() / "data");
  const std::string paperText = "9 2100 2970 178 178 58 58 00000000 \"A4\"\r\n650 1000 1000 10 10 10 10 00000000 \"Mine\"\r\n";
  std::string papersLe = "\xFF\xFE", papersBe = "\xFE\xFF", papersCr;
  for (char c : paperText) {
    papersLe += std::string{c, '\0'};
    papersBe += std::string{'\0', c};
    if (c != '\n') papersCr += c;
  }
  const Case paperCases[] = {
      {"UTF-16, little-endian", papersLe, "is UTF-16 text (little-endian)"},
      {"UTF-16, big-endian", papersBe, "is UTF-16 text (big-endian)"},
      {"UTF-16 without a mark", papersLe.substr(2), "is UTF-16 text (little-endian)"},
      {"CR-only line ends", papersCr, "has CR-only line ends"},
  };
  const std::string paperFile = (dir.Path() / "data" / "papers.txt").string();
  for (const Case& c : paperCases) {
    dir.Write("data/papers.txt", c.content);
    clitest::Run run = Vexplot(dir, "papers list");
    EXPECT_TRUE(Has(run.err, "the paper file " + paperFile + " " + c.said)) << c.what << ": " << run.err;
    EXPECT_FALSE(Has(run.err, "paper entry not understood")) << c.what << ": " << run.err;
    run = Vexplot(dir, "papers add --name Added --width 100 --height 100");
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(dir.Read("data/papers.txt").substr(0, c.content.size()), c.content) << c.what;
  }

  dir.Write("app/eps.ini", "[EPSBase]\n[A]\nName=Same\n[B]\nName=Same\n[C]\nName=Other\n");
  const clitest::Run run = Vexplot(dir, "drivers");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.err, "sections [A] and [B] both name their driver \"Same\"")) << run.err;
  EXPECT_FALSE(Has(run.err, "[C]")) << run.err;
  // A plain file says nothing.
  dir.Write("app/eps.ini", "[EPSBase]\n[A]\nName=One\n");
  EXPECT_TRUE(Vexplot(dir, "drivers").err.empty());
}

}  // namespace
