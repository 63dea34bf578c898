// The installation as a user gets it. `cmake --install` with DESTDIR and a
// prefix puts the program, its module and libraries, the sample drawing, the
// manual page and the completion under the prefix, and nothing of the tests,
// fuzzers or benchmarks. The prefix is then moved to another folder, so no
// path the install knew holds any more, and run from there as a user runs
// it: a PATH of the system's folders only, no LD_LIBRARY_PATH, nothing of the
// build tree. Whatever it loads, it found through its RUNPATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/TempDir.h"
#include "tools/vexplot/tests/Drawings.h"
#include "tools/vexplot/tests/HelpText.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;

constexpr char kPrefix[] = "/opt/vexplot";

// The installation of the build tree, moved from DESTDIR/opt/vexplot to
// <scratch>/elsewhere/vexplot.
class Installation {
 public:
  Installation() {
    const fs::path destdir = m_dir.Path() / "destdir";
    const clitest::Run run = clitest::Shell("env DESTDIR=" + Quote(destdir.string()) + " " + Quote(VEX_CMAKE_COMMAND) +
                                                " --install " + Quote(VEX_BINARY_DIR) + " --prefix " + kPrefix,
                                            m_dir.Path());
    m_log = run.out + run.err;
    m_root = m_dir.Path() / "elsewhere" / "vexplot";
    fs::create_directories(m_root.parent_path());
    std::error_code ec;
    fs::rename(destdir / fs::path(kPrefix).relative_path(), m_root, ec);
    m_ok = run.status == 0 && !ec;
    fs::create_directories(m_dir.Path() / "work");
  }

  bool Ok() const { return m_ok; }
  const std::string& Log() const { return m_log; }
  const fs::path& Root() const { return m_root; }
  fs::path Program() const { return m_root / VEX_INSTALL_BINDIR / "vexplot"; }
  fs::path Libraries() const { return m_root / VEX_INSTALL_PRIVATE_DIR; }
  fs::path Sample() const { return m_root / VEX_INSTALL_DATADIR / "vexplot/examples/bracket.emf"; }
  fs::path Work() const { return m_dir.Path() / "work"; }
  const fixtures::TempDir& Scratch() const { return m_dir; }

  // A command with an environment of its own: the system's PATH, no
  // LD_LIBRARY_PATH nor LD_PRELOAD, settings in the scratch folder; only
  // the sanitizers' options pass (sanitizer builds), in the work folder.
  clitest::Run Clean(const std::string& command) const {
    const std::string env =
        "env -i PATH=/usr/bin:/bin HOME=" + Quote(m_dir.Path().string()) +
        " VEXPLOT_APP_DIR=" + Quote((m_dir.Path() / "app").string()) +
        " VEXPLOT_DATA_DIR=" + Quote((m_dir.Path() / "data").string()) +
        " ASAN_OPTIONS=\"$ASAN_OPTIONS\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS\""
        " LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" ";
    return clitest::Shell("sh -c " + Quote("cd " + Quote(Work().string()) + " && " + env + command), m_dir.Path());
  }
  clitest::Run Vexplot(const std::string& arguments) const {
    return Clean(Quote(Program().string()) + " " + arguments);
  }

 private:
  fixtures::TempDir m_dir;
  fs::path m_root;
  std::string m_log;
  bool m_ok = false;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of a line "what   value" of `vexplot --version -v`, and the
// lines below it that continue it (indented, no name).
std::vector<std::string> VersionEntry(const std::string& text, const std::string& what) {
  std::vector<std::string> values;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    const bool continues = StartsWith(line, " ");
    if (StartsWith(line, what + " ")) inside = true;
    else if (!continues) inside = false;
    if (inside) values.push_back(line.substr(line.find_first_not_of(' ', continues ? 0 : what.size())));
  }
  return values;
}

// The dynamic section's search paths of an ELF file: "RUNPATH=..." and
// "RPATH=..." entries as readelf shows them.
std::vector<std::string> SearchPaths(const Installation& install, const fs::path& file) {
  const clitest::Run run = install.Clean("readelf -d " + Quote(file.string()));
  EXPECT_EQ(run.status, 0) << file << run.err;
  std::vector<std::string> paths;
  for (const std::string& line : Lines(run.out)) {
    for (const char* tag : {"RUNPATH", "RPATH"}) {
      if (line.find(std::string("(") + tag + ")") == std::string::npos) continue;
      const size_t open = line.find('['), close = line.rfind(']');
      paths.push_back(std::string(tag) + "=" + line.substr(open + 1, close - open - 1));
    }
  }
  return paths;
}

// The libraries an ELF file names as NEEDED, as readelf shows them.
std::vector<std::string> Needed(const Installation& install, const fs::path& file) {
  const clitest::Run run = install.Clean("readelf -d " + Quote(file.string()));
  EXPECT_EQ(run.status, 0) << file << run.err;
  std::vector<std::string> needed;
  for (const std::string& line : Lines(run.out)) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = line.find('['), close = line.rfind(']');
    needed.push_back(line.substr(open + 1, close - open - 1));
  }
  return needed;
}

bool NamesLibrary(const std::vector<std::string>& needed, const std::string& stem) {
  return std::any_of(needed.begin(), needed.end(), [&](const std::string& n) { return StartsWith(n, stem + "."); });
}

TEST(Install, PutsUnderThePrefixWhatAUserRunsAndNothingOfTheTests) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  std::set<std::string> installed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(install.Root()))
    if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), install.Root()).string());

  const std::string lib = std::string(VEX_INSTALL_PRIVATE_DIR) + "/";
  const std::string share = std::string(VEX_INSTALL_DATADIR) + "/";
  std::set<std::string> expected = {
      std::string(VEX_INSTALL_BINDIR) + "/vexplot",
      lib + "DEVU.vex",
      lib + "libvexplot.so",
      lib + "libVexDriver.so",
      lib + "libvexwin.so",
      lib + "libvexgdi.so",
      lib + "libvexemf.so",
      lib + "libvexemfcairo.so",
      lib + "libvexui.so",
      share + "vexplot/examples/bracket.emf",
      std::string(VEX_INSTALL_MANDIR) + "/man1/vexplot.1.gz",
      share + "bash-completion/completions/vexplot",
      share + "zsh/vendor-completions/_vexplot",
  };
  if (VEX_INSTALL_DESKTOP) expected.insert(lib + "libvexuiqt.so");
  EXPECT_EQ(installed, expected);

  // By name too: not one of the build tree's other programs (the test
  // programs, fuzzers, the sample's generator) is anywhere under the prefix.
  std::set<std::string> names;
  for (const std::string& file : installed) names.insert(fs::path(file).filename().string());
  int programs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(VEX_BINARY_DIR) / "bin")) {
    const std::string name = entry.path().filename().string();
    const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    if (!entry.is_regular_file() || !executable || name == "vexplot" || entry.path().extension() == ".so" ||
        entry.path().extension() == ".vex")
      continue;
    ++programs;
    EXPECT_EQ(names.count(name), 0u) << name << " was installed";
  }
  EXPECT_GT(programs, 10) << "the build tree's test programs were not found to compare with";
}

TEST(Install, RunpathLeadsFromTheProgramToItsLibrariesAndAmongThem) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  const std::string fromProgram =
      fs::relative(fs::path("/") / VEX_INSTALL_PRIVATE_DIR, fs::path("/") / VEX_INSTALL_BINDIR).string();
  EXPECT_EQ(SearchPaths(install, install.Program()), std::vector<std::string>{"RUNPATH=$ORIGIN/" + fromProgram});
  int libraries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(install.Libraries())) {
    ++libraries;
    EXPECT_EQ(SearchPaths(install, entry.path()), std::vector<std::string>{"RUNPATH=$ORIGIN"}) << entry.path();
  }
  EXPECT_GE(libraries, 7);
  // The build tree's files have the same paths, not longer ones that the
  // install shortened: padding leaves an empty entry, which stands for the
  // current folder.
  const fs::path built = fs::path(VEX_BINARY_DIR) / "bin";
  EXPECT_EQ(SearchPaths(install, built / "vexplot"), SearchPaths(install, install.Program()));
  EXPECT_EQ(SearchPaths(install, built / "DEVU.vex"), std::vector<std::string>{"RUNPATH=$ORIGIN"});
  EXPECT_EQ(SearchPaths(install, built / "libvexwin.so"), std::vector<std::string>{"RUNPATH=$ORIGIN"});

  // And the dynamic linker, asked with nothing else to go by, finds every
  // library of ours in the moved installation.
  // (Each with the number of our libraries it needs, directly or not.)
  std::vector<std::pair<fs::path, int>> binaries = {{install.Program(), 6}, {install.Libraries() / "DEVU.vex", 5}};
  if (VEX_INSTALL_DESKTOP) binaries.emplace_back(install.Libraries() / "libvexuiqt.so", 2);
  for (const auto& [binary, needed] : binaries) {
    SCOPED_TRACE(binary.string());
    const clitest::Run run = install.Clean("ldd " + Quote(binary.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("not found"), std::string::npos) << run.out;
    int ours = 0;
    for (const std::string& line : Lines(run.out)) {
      const size_t arrow = line.find(" => ");
      if (line.find("libvex") == std::string::npos && line.find("libVex") == std::string::npos) continue;
      ASSERT_NE(arrow, std::string::npos) << line;
      const fs::path found = fs::weakly_canonical(line.substr(arrow + 4, line.rfind(" (") - arrow - 4));
      EXPECT_EQ(found.parent_path(), fs::weakly_canonical(install.Libraries())) << line;
      ++ours;
    }
    EXPECT_EQ(ours, needed) << run.out;
  }
}

TEST(Install, TheMovedInstallationPlotsTheSampleDrawingAsTheBuildTreeDoes) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  clitest::Run run = install.Vexplot("--version -v");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string libraries = fs::weakly_canonical(install.Libraries()).string();
  EXPECT_EQ(VersionEntry(run.out, "module"), std::vector<std::string>{libraries + "/DEVU.vex"}) << run.out;
  const std::vector<std::string> loaded = VersionEntry(run.out, "libraries");
  EXPECT_EQ(loaded.size(), 6u) << run.out;
  for (const std::string& library : loaded) EXPECT_TRUE(StartsWith(library, libraries + "/")) << library;
  if (VEX_INSTALL_DESKTOP) {
    EXPECT_EQ(VersionEntry(run.out, "desktop backend"), std::vector<std::string>{libraries + "/libvexuiqt.so"});
  }
  EXPECT_EQ(run.out.find(VEX_BINARY_DIR), std::string::npos) << run.out;

  run = install.Vexplot("plot " + Quote(install.Sample().string()) + " -o bracket.eps --landscape");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string page = fixtures::ReadFile(install.Work() / "bracket.eps");
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));

  // The same plot by the build tree's vexplot, of the same name in a folder
  // of its own, is the same file to the byte.
  const fixtures::TempDir other;
  run = clitest::Shell("sh -c " + Quote("cd " + Quote(other.Path().string()) + " && " + Quote(clitest::Program()) +
                                         " plot " + Quote((fs::path(VEX_SOURCE_DIR) / "examples/bracket.emf").string()) +
                                         " -o bracket.eps --landscape"),
                       other.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fixtures::ReadFile(other.Path() / "bracket.eps") == page) << "the two plots differ";
}

// The raster output and the font faces are in libvexemfcairo.so, which
// libvexemf.so loads when a drawing first needs one: a plot of lines loads
// nothing of cairo, fontconfig or FreeType, so it plots the same without
// that library, and whatever needs it says plainly that it is missing.
TEST(Install, LinesPlotWithoutTheCairoLibraryAndWhatNeedsItSaysItIsMissing) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  const fs::path cairoLibrary = install.Libraries() / "libvexemfcairo.so";
  const std::vector<std::string> emf = Needed(install, install.Libraries() / "libvexemf.so");
  const std::vector<std::string> cairo = Needed(install, cairoLibrary);
  for (const char* library : {"libcairo", "libfontconfig", "libfreetype"}) {
    EXPECT_FALSE(NamesLibrary(emf, library)) << library;
    EXPECT_TRUE(NamesLibrary(cairo, library)) << library;
  }

  emfwriter::EmfWriter lines(200, 150, 10);
  lines.Select(lines.CreatePen(0 /* PS_SOLID */, 3, 0x0000FF));
  for (int32_t i = 0; i < 20; ++i) lines.Polyline({{100 * i, 0}, {1900 - 50 * i, 1400}});
  const std::vector<uint8_t> bytes = lines.Finish();
  fixtures::WriteFile(install.Work() / "lines.emf", std::string(bytes.begin(), bytes.end()));
  fixtures::WriteFile(install.Work() / "xor.emf", clitest::SlowDrawing(1));
  clitest::Run run = install.Vexplot("plot lines.emf -o lines.eps");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string with = fixtures::ReadFile(install.Work() / "lines.eps");

  fs::remove(cairoLibrary);
  run = install.Vexplot("plot lines.emf -o lines.eps --force");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fixtures::ReadFile(install.Work() / "lines.eps") == with)
      << "the plots with and without the cairo library differ";

  // Text (the sample's), a raster operation (the plot's raster shadow) and
  // a rendering each need the library.
  for (const std::string& arguments : {"plot " + Quote(install.Sample().string()) + " -o text.eps",
                                       std::string("plot xor.emf -o xor.eps"), std::string("render lines.emf -o lines.png")}) {
    SCOPED_TRACE(arguments);
    run = install.Vexplot(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("libvexemfcairo.so) does not load"), std::string::npos) << run.err;
  }
}

TEST(Install, WithoutItsModuleTheProgramSaysWhereItLooked) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  fs::remove(install.Libraries() / "DEVU.vex");
  const std::string libraries = fs::weakly_canonical(install.Libraries()).string();
  clitest::Run run = install.Vexplot("drivers");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot find DEVU.vex"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(libraries), std::string::npos) << run.err;
  run = install.Vexplot("--version -v");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> module = VersionEntry(run.out, "module");
  ASSERT_EQ(module.size(), 1u) << run.out;
  EXPECT_TRUE(StartsWith(module[0], "not found: ")) << run.out;
}

TEST(Install, TheManualPageListsEveryOptionOfHelpAndTheCompletionLoads) {
  const Installation install;
  ASSERT_TRUE(install.Ok()) << install.Log();
  const fs::path gz = install.Root() / VEX_INSTALL_MANDIR / "man1/vexplot.1.gz";
  const clitest::Run man =
      install.Clean("gzip -dc " + Quote(gz.string()) + " | groff -man -Tascii -rLL=200n -rHY=0 -P-cbou");
  ASSERT_EQ(man.status, 0) << man.err;
  const std::string& page = man.out;
  const std::vector<clitest::CommandHelp> commands =
      clitest::AllHelp([&install](const std::string& arguments) { return install.Vexplot(arguments); });
  ASSERT_GT(commands.size(), 5u);
  for (const clitest::CommandHelp& command : commands) {
    SCOPED_TRACE("vexplot " + command.path);
    if (!command.path.empty()) {
      EXPECT_TRUE(clitest::HasWord(page, "vexplot " + command.path));
    }
    for (const std::string& option : command.options)
      EXPECT_TRUE(clitest::HasWord(page, option)) << option << " is not in the manual page";
    for (const std::string& positional : command.positionals)
      EXPECT_TRUE(clitest::HasWord(page, positional)) << positional << " is not in the manual page";
  }

  const fs::path bash = install.Root() / VEX_INSTALL_DATADIR / "bash-completion/completions/vexplot";
  const clitest::Run complete = install.Clean("bash -c " + Quote(". " + Quote(bash.string()) + " && complete -p vexplot"));
  EXPECT_EQ(complete.status, 0) << complete.err;
  EXPECT_NE(complete.out.find("vexplot"), std::string::npos) << complete.out;
}

}  // namespace
