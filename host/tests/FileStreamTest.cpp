// The plot file stream: a completed plot replaces the file, a failed or
// cancelled one leaves the old file exactly as it was, and a write error is
// reported to the host program instead of passing as success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/FileStream.h"
#include "tests/fixtures/TempDir.h"

namespace {

using host::FileStream;

namespace fs = std::filesystem;

// Files in the folder other than the named ones (temporary leftovers).
int OtherFiles(const fixtures::TempDir& dir, const std::string& keep) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().filename() != keep) ++n;
  return n;
}

void WritePieces(HostStream& stream, int pieces) {
  for (int i = 0; i < pieces; ++i) {
    std::string piece = std::to_string(i) + " 2.00 x\r\n";
    stream.Write(piece.data(), static_cast<int32_t>(piece.size()));
  }
}

TEST(FileStream, CompletedPlotReplacesTheFileOnlyAtPageEnd) {
  fixtures::TempDir dir;
  dir.Write("plan.eps", "old content");
  FileStream stream;
  HostStream& host = stream;
  // The module names files with backslashes.
  std::u16string name = dir.Wide() + u"\\plan.eps";
  ASSERT_EQ(host.Open(name.c_str(), u"plan.dwg"), 1) << stream.Error();
  WritePieces(host, 20000);  // more than one buffer's worth
  EXPECT_EQ(dir.Read("plan.eps"), "old content");  // nothing shows before the page ends
  EXPECT_EQ(host.EndPage(), 1) << stream.Error();
  EXPECT_TRUE(stream.Completed());
  EXPECT_FALSE(stream.Failed());
  std::string content = dir.Read("plan.eps");
  EXPECT_EQ(content.size(), stream.BytesWritten());
  EXPECT_EQ(content.substr(0, 10), "0 2.00 x\r\n");
  EXPECT_EQ(content.substr(content.size() - 14), "19999 2.00 x\r\n");
  EXPECT_EQ(OtherFiles(dir, "plan.eps"), 0);
  EXPECT_EQ(stream.DocumentName(), u"plan.dwg");
}

TEST(FileStream, OutputAfterThePageEndIsReportedNotLost) {
  fixtures::TempDir dir;
  FileStream stream;
  std::u16string name = dir.Wide("plan.eps");
  ASSERT_EQ(stream.Open(name.c_str(), nullptr), 1);
  stream.Write("page\r\n", 6);
  ASSERT_EQ(stream.EndPage(), 1);
  EXPECT_EQ(stream.EndPage(), 1);  // ending it twice is harmless
  EXPECT_FALSE(stream.Failed());
  stream.Write("late\r\n", 6);
  EXPECT_TRUE(stream.Failed());
  EXPECT_NE(stream.Error().find("dropped"), std::string::npos) << stream.Error();
  EXPECT_EQ(dir.Read("plan.eps"), "page\r\n");
  EXPECT_TRUE(stream.Completed());
}

TEST(FileStream, NewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn) {
  fixtures::TempDir dir;
  auto old = dir.Write("kept.eps", "x");
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const char* name : {"kept.eps", "new.eps"}) {
    FileStream stream;
    std::u16string path = dir.Wide(name);
    ASSERT_EQ(stream.Open(path.c_str(), nullptr), 1);
    stream.Write("%!PS\r\n", 6);
    ASSERT_EQ(stream.EndPage(), 1) << stream.Error();
  }
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir.Path() / "new.eps").permissions() & fs::perms::all),
            0666 & ~mask);
}

TEST(FileStream, UnfinishedPlotsLeaveTheOldFileAsItWas) {
  struct Case {
    const char* name;
    void (*finish)(FileStream&);
  };
  const Case cases[] = {
      {"destroyed before page end", [](FileStream&) {}},
      {"abandoned", [](FileStream& s) { s.Abandon(); }},
      {"opened again", [](FileStream& s) {
         // The earlier, unfinished file is dropped; the new one is not ended.
         std::u16string other = s.Target().parent_path().u16string() + u"/other.eps";
         ASSERT_EQ(s.Open(other.c_str(), nullptr), 1);
       }},
      {"invalid write", [](FileStream& s) {
         s.Write(nullptr, 5);
         EXPECT_EQ(s.EndPage(), 0);
         EXPECT_TRUE(s.Failed());
       }},
  };
  for (const Case& c : cases) {
    fixtures::TempDir dir;
    dir.Write("plan.eps", "old content");
    {
      FileStream stream;
      std::u16string name = dir.Wide("plan.eps");
      ASSERT_EQ(stream.Open(name.c_str(), nullptr), 1);
      WritePieces(stream, 10000);
      c.finish(stream);
    }
    EXPECT_EQ(dir.Read("plan.eps"), "old content") << c.name;
    EXPECT_EQ(OtherFiles(dir, "plan.eps"), 0) << c.name;
  }
}

// A real write error: the file-size limit makes write() fail with EFBIG just
// as a full disk fails it with ENOSPC.
TEST(FileStream, WriteErrorIsReportedAndTheOldFileSurvives) {
  fixtures::TempDir dir;
  dir.Write("plan.eps", "old content");
  FileStream stream;
  std::u16string name = dir.Wide("plan.eps");
  ASSERT_EQ(stream.Open(name.c_str(), nullptr), 1);

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  WritePieces(stream, 50000);
  int32_t result = stream.EndPage();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(stream.Failed());
  EXPECT_FALSE(stream.Completed());
  EXPECT_NE(stream.Error().find("plan.eps"), std::string::npos) << stream.Error();
  EXPECT_NE(stream.Error().find("too large"), std::string::npos) << stream.Error();
  EXPECT_EQ(dir.Read("plan.eps"), "old content");
  EXPECT_EQ(OtherFiles(dir, "plan.eps"), 0);
}

TEST(FileStream, OpenFailuresAreReported) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    std::u16string path;
  };
  const Case cases[] = {
      {"null name", {}},
      {"folder that does not exist", dir.Wide("missing") + u"\\plan.eps"},
      {"name ends in a separator", dir.Wide() + u"\\"},
  };
  for (const Case& c : cases) {
    FileStream stream;
    EXPECT_EQ(stream.Open(c.path.empty() ? nullptr : c.path.c_str(), nullptr), 0) << c.name;
    EXPECT_TRUE(stream.Failed()) << c.name;
    EXPECT_EQ(stream.Write("x", 1), 0) << c.name;
    EXPECT_EQ(stream.EndPage(), 0) << c.name;
  }
  EXPECT_EQ(OtherFiles(dir, ""), 0);
}

TEST(FileStream, AFolderIsNoTarget) {
  fixtures::TempDir dir;
  fs::create_directory(dir.Path() / "plan.eps");  // a folder where the file should go
  FileStream stream;
  std::u16string name = dir.Wide("plan.eps");
  EXPECT_EQ(stream.Open(name.c_str(), nullptr), 0);
  EXPECT_NE(stream.Error().find("is a folder"), std::string::npos) << stream.Error();
  EXPECT_EQ(stream.EndPage(), 0);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "plan.eps"));
  EXPECT_EQ(OtherFiles(dir, "plan.eps"), 0);
}

// A file that takes the name while the page is written is kept when the
// stream is to keep what exists; else the page replaces it.
TEST(FileStream, ANameTakenBeforeThePageEndIsKeptWhenAsked) {
  for (const bool keep : {true, false}) {
    fixtures::TempDir dir;
    FileStream stream;
    stream.KeepExisting(keep);
    std::u16string name = dir.Wide("plan.eps");
    ASSERT_EQ(stream.Open(name.c_str(), nullptr), 1) << stream.Error();
    WritePieces(stream, 100);
    dir.Write("plan.eps", "another plot");
    EXPECT_EQ(stream.EndPage(), keep ? 0 : 1) << stream.Error();
    EXPECT_EQ(stream.NameTaken(), keep);
    EXPECT_EQ(dir.Read("plan.eps") == "another plot", keep);
    EXPECT_EQ(OtherFiles(dir, "plan.eps"), 0);
  }
}

TEST(FileStream, LinkIsFollowedSoTheLinkStays) {
  fixtures::TempDir dir;
  dir.Write("real.eps", "old");
  fs::create_symlink(dir.Path() / "real.eps", dir.Path() / "link.eps");
  FileStream stream;
  std::u16string name = dir.Wide("link.eps");
  ASSERT_EQ(stream.Open(name.c_str(), nullptr), 1);
  stream.Write("new", 3);
  ASSERT_EQ(stream.EndPage(), 1) << stream.Error();
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.eps"));
  EXPECT_EQ(dir.Read("real.eps"), "new");
}

}  // namespace
