// A user's files survive what can go wrong while they are written: a writer
// killed at any moment leaves the settings file and the paper file as one
// whole version, and a disk that fills up while plotting leaves the old plot
// file as it was (and vexplot says so).
//
// The killed writers are real processes: a child rewrites a file in a loop,
// alternating between two versions, and is killed with SIGKILL after a
// random delay; the file must then be exactly one of the two. The full disk
// is the file-size limit (RLIMIT_FSIZE), set in a child only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "host/FileStream.h"
#include "host/PaperFile.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"
#include "postscript/OutputContext.h"
#include "tests/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process; its exit code (-1 when it did not exit).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Kills a child that rewrites the file in a loop, alternating between the
// two versions (`write(true)` writes the second, `write(false)` the first),
// after a random delay, `rounds` times; after each kill the file must hold
// one of `versions` exactly. The delays reach over a few writes, so kills
// land both inside writes and between them.
void KillWritersAtRandom(const fs::path& file, const std::vector<std::string>& versions,
                         const std::function<void(bool)>& write, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  write(true);
  write(false);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const auto span = static_cast<uint32_t>(std::max<int64_t>(micros.count() * 2, 2000));
  ASSERT_EQ(fixtures::ReadFile(file), versions[0]);
  std::mt19937 random(1214);
  int seenChanges = 0;
  std::string last = versions[0];
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (bool flip = last == versions[0];; flip = !flip) write(flip);
    }
    usleep(static_cast<useconds_t>(random() % span));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = fixtures::ReadFile(file);
    EXPECT_TRUE(now == versions[0] || now == versions[1])
        << "round " << round << ": the file is neither version (" << now.size() << " bytes)";
    if (now != last) ++seenChanges;
    last = now;
  }
  // The writer did write: the kills fell between and inside writes.
  EXPECT_GT(seenChanges, 0);
  std::printf("%s: %d kills over up to %u us each, the file changed between %d of them\n",
              file.filename().c_str(), rounds, span, seenChanges);
}

// Temporary files that killed writers left in a folder (they can leave them;
// they must never be mistaken for the file).
int LeftOvers(const fs::path& folder, const std::string& keep) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != keep) ++n;
  return n;
}

TEST(KilledWriters, SettingsFileIsAlwaysOneWholeVersion) {
  fixtures::TempDir dir;
  // Large enough that a write takes a while, so kills land inside writes.
  std::string filler;
  for (int i = 0; i < 2000; ++i) filler += "; line " + std::to_string(i) + " of a long comment block\r\n";
  const std::string a(3000, 'a'), b(3000, 'b');
  const fs::path file = dir.Write("eps.ini", "[EPSBase]\r\n" + filler + "[EPS]\r\nKey=" + a + "\r\nName=EPS\r\n");
  const std::vector<std::string> versions = {fixtures::ReadFile(file),
                                             "[EPSBase]\r\n" + filler + "[EPS]\r\nKey=" + b + "\r\nName=EPS\r\n"};
  const std::u16string wide = win::Utf8ToUtf16(file.string());
  const std::u16string wa = win::Utf8ToUtf16(a), wb = win::Utf8ToUtf16(b);
  KillWritersAtRandom(file, versions, [&](bool second) {
    WritePrivateProfileStringW(u"EPS", u"Key", second ? wb.c_str() : wa.c_str(), wide.c_str());
  }, 30);
  std::printf("temporary files left by killed settings writers: %d\n", LeftOvers(dir.Path(), "eps.ini"));
}

TEST(KilledWriters, PaperFileIsAlwaysOneWholeVersion) {
  fixtures::TempDir dir;
  std::vector<PaperSize> listA, listB;
  for (int i = 0; i < 500; ++i) {
    listA.push_back(host::MakePaper(650 + i, u"Paper A " + win::Utf8ToUtf16(std::to_string(i)), 1000 + i,
                                         2000, 10, 10, 10, 10));
    listB.push_back(host::MakePaper(650 + i, u"Paper B " + win::Utf8ToUtf16(std::to_string(i)), 3000 - i,
                                         2500, 20, 20, 20, 20));
  }
  const std::u16string file = dir.Wide("papers.txt");
  ASSERT_EQ(HT_WritePaperFile(file.c_str(), listB.data(), static_cast<int32_t>(listB.size())), 1);
  const std::string textB = dir.Read("papers.txt");
  ASSERT_EQ(HT_WritePaperFile(file.c_str(), listA.data(), static_cast<int32_t>(listA.size())), 1);
  const std::string textA = dir.Read("papers.txt");
  ASSERT_NE(textA, textB);
  KillWritersAtRandom(dir.Path() / "papers.txt", {textA, textB}, [&](bool second) {
    const std::vector<PaperSize>& list = second ? listB : listA;
    HT_WritePaperFile(file.c_str(), list.data(), static_cast<int32_t>(list.size()));
  }, 30);
  std::printf("temporary files left by killed paper writers: %d\n", LeftOvers(dir.Path(), "papers.txt"));
}

// The file-size limit stands for a full disk: writes past it fail (EFBIG).
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(FullDisk, TheStreamKeepsTheOldPlotFile) {
  fixtures::TempDir dir;
  const std::string old = "%!PS-Adobe-2.0 EPSF-1.2\r\n% the plot of yesterday\r\n";
  const fs::path target = dir.Write("plan.eps", old);
  const int code = InChild([&] {
    LimitFileSize(16 * 1024);
    host::FileStream stream;
    const std::u16string name = win::Utf8ToUtf16(target.string());
    if (stream.Open(name.c_str(), u"plan.dwg") != 1) return 10;
    const std::string line(99, 'x');
    for (int i = 0; i < 3000; ++i) stream.Write((line + "\n").data(), 100);
    if (stream.EndPage() != 0) return 11;                 // the page is not committed
    if (!stream.Failed() || stream.Error().empty()) return 12;  // and says why
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fixtures::ReadFile(target), old);
  EXPECT_EQ(LeftOvers(dir.Path(), "plan.eps"), 0) << "the unfinished plot was left beside the old one";
}

TEST(FullDisk, APlotThroughTheDriverKeepsTheOldPlotFile) {
  fixtures::TempDir dir;
  dir.Write("eps.ini", "[EPSBase]\r\n[EPS]\r\nName=Test EPS\r\n");
  const std::string old = "old plot\r\n";
  const fs::path target = dir.Write("plan.eps", old);
  const int code = InChild([&] {
    setenv("VEXPLOT_APP_DIR", dir.Path().c_str(), 1);
    setenv("VEXPLOT_DATA_DIR", dir.Path().c_str(), 1);
    LimitFileSize(8 * 1024);
    CEPSDriver driver(win::Utf8ToUtf16((dir.Path() / "eps.ini").string()), u"EPS");
    HostDevice device{};
    device.driver = &driver;
    if (driver.AttachDevice(&device) != 1) return 20;
    host::FileStream stream;
    const std::u16string name = win::Utf8ToUtf16(target.string());
    const HostDocument document{0, u"plan.dwg", name.c_str()};
    if (callback::Get<callback::StartOutput>(&device, callback::kStartOutput)(&device, &document, &stream) != 1)
      return 21;
    for (int32_t i = 0; i < 2000; ++i) {
      const DevicePoint line[2] = {{i, 0}, {i, 1000}};
      callback::Get<callback::Points>(&device, callback::kPolyline)(&device, line, 2);
    }
    HostDevice* page = &device;
    // The page end passes the stream's answer on: the plot did not happen.
    const int32_t ended = callback::Get<callback::Page>(&device, callback::kEndPage)(&page);
    driver.DetachDevice(&device);
    if (ended != 0) return 22;
    return stream.Failed() ? 0 : 23;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fixtures::ReadFile(target), old);
  EXPECT_EQ(LeftOvers(dir.Path(), "plan.eps"), 1) << "only eps.ini may stand beside the old plot";
}

TEST(FullDisk, VexplotFailsClearlyAndKeepsTheOldPlotFile) {
  const fs::path vexplot = fs::path(VEX_BINARY_DIR) / "bin" / "vexplot";
  const fs::path drawing = fs::path(VEX_SOURCE_DIR) / "fuzz" / "corpus" / "emf" / "shapes.emf";
  if (!fs::exists(vexplot)) GTEST_SKIP() << "vexplot is not built";
  fixtures::TempDir dir;
  const std::string old = "old plot\r\n";
  const fs::path target = dir.Write("shapes.eps", old);
  const fs::path errors = dir.Path() / "stderr.txt";
  const int code = InChild([&] {
    setenv("VEXPLOT_APP_DIR", (dir.Path() / "app").c_str(), 1);
    setenv("VEXPLOT_DATA_DIR", (dir.Path() / "data").c_str(), 1);
    std::FILE* err = std::freopen(errors.c_str(), "w", stderr);
    if (err == nullptr) return 30;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 31;
    // After the redirections, so that stderr itself is not limited.
    LimitFileSize(2 * 1024);
    execl(vexplot.c_str(), "vexplot", "plot", drawing.c_str(), "-o", target.c_str(), "--force", "-q",
          static_cast<char*>(nullptr));
    return 32;
  });
  const std::string said = fixtures::ReadFile(errors);
  EXPECT_NE(code, 0) << "vexplot reported success on a full disk";
  EXPECT_NE(code, 32) << "vexplot could not be started";
  EXPECT_NE(said.find("shapes.eps"), std::string::npos) << "vexplot did not name the file: " << said;
  EXPECT_EQ(fixtures::ReadFile(target), old);
}

}  // namespace
