// A profile file as several readers and writers share it: lookups answered
// from one parse per version of the file, writers in other processes that
// never lose each other's changes, and files that are no files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win/Paths.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Process.h"

namespace {

using fixtures::TempDir;

std::u16string Get(const std::u16string& file, const std::u16string& section, const char16_t* key) {
  char16_t buffer[256];
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key, u"?", buffer, 256, file.c_str());
  return std::u16string(buffer, n);
}

TEST(ProfileSharing, ManyLookupsReadTheFileOnce) {
  TempDir folder;
  std::string text = "[EPSBase]\nEPSSaveNotHint=0\n";
  for (int i = 0; i < 1000; ++i)
    text += "[EPS" + std::to_string(i) + "]\nName=Driver " + std::to_string(i) + "\nPaperFile=papers.txt\nEPSVER=0\n";
  fixtures::WriteFile(folder / "eps.ini", text);
  const std::u16string file = folder.WindowsPath("eps.ini");
  fixtures::LetFilesSettle();

  const uint64_t before = fixtures::BytesRead();
  EXPECT_EQ(win::ProfileSectionNames(file).size(), 1001u);
  for (int i = 0; i < 1000; ++i) {
    const std::u16string section = u"EPS" + win::Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(Get(file, section, u"Name"), u"Driver " + win::Utf8ToUtf16(std::to_string(i)));
    ASSERT_EQ(Get(file, section, u"PaperFile"), u"papers.txt");
    ASSERT_EQ(Get(file, section, u"EPSVER"), u"0");
    ASSERT_EQ(Get(file, section, u"EPSSaveNotHint"), u"?");
  }
  // 4,001 lookups of a file of about 54 kB: one read of it, not one a key.
  EXPECT_LT(fixtures::BytesRead() - before, 2 * text.size());
}

TEST(ProfileSharing, EveryNewVersionIsSeen) {
  TempDir folder;
  const std::u16string file = folder.WindowsPath("eps.ini");
  const auto path = folder / "eps.ini";

  // Rewritten in place at once, with the same size: within one tick of the
  // file system's clock nothing but the bytes tells the versions apart.
  fixtures::WriteFile(path, "[A]\nx=1\n");
  EXPECT_EQ(Get(file, u"A", u"x"), u"1");
  fixtures::WriteFile(path, "[A]\nx=2\n");
  EXPECT_EQ(Get(file, u"A", u"x"), u"2");

  // A write of this process is the version read next.
  ASSERT_NE(WritePrivateProfileStringW(u"A", u"x", u"3", file.c_str()), 0);
  EXPECT_EQ(Get(file, u"A", u"x"), u"3");

  // An old version, and then a new one made by another writer by rename.
  fixtures::LetFilesSettle();
  EXPECT_EQ(Get(file, u"A", u"x"), u"3");
  fixtures::WriteFile(folder / "other.ini", "[A]\nx=4\ny=5\n");
  std::filesystem::rename(folder / "other.ini", path);
  EXPECT_EQ(Get(file, u"A", u"y"), u"5");
  std::filesystem::remove(path);
  EXPECT_EQ(Get(file, u"A", u"y"), u"?");
}

TEST(ProfileSharing, WritersInManyProcessesLoseNothing) {
  TempDir folder;
  const std::u16string file = folder.WindowsPath("eps.ini");
  fixtures::WriteFile(folder / "eps.ini", "[EPSBase]\nEPSSaveNotHint=0\n");
  constexpr int kWriters = 12, kKeys = 6;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // All start at once, when the pipe closes.
      ::close(start[1]);
      char c;
      while (::read(start[0], &c, 1) > 0) {
      }
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        const std::u16string key = win::Utf8ToUtf16("w" + std::to_string(w) + "k" + std::to_string(k));
        ok = WritePrivateProfileStringW(u"Shared", key.c_str(), u"yes", file.c_str()) != 0 && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer reported a failure";
  }
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k) {
      const std::u16string key = win::Utf8ToUtf16("w" + std::to_string(w) + "k" + std::to_string(k));
      EXPECT_EQ(Get(file, u"Shared", key.c_str()), u"yes") << win::Utf16ToUtf8(key);
    }
  EXPECT_EQ(Get(file, u"EPSBase", u"EPSSaveNotHint"), u"0");
}

TEST(ProfileSharing, AFifoOrADeviceIsRefusedWithoutWaiting) {
  TempDir folder;
  const auto fifo = folder / "eps.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string file = folder.WindowsPath("eps.ini");
  EXPECT_TRUE(fixtures::EndsWithin(
      10, [&] {
        char16_t buffer[16];
        const bool read = GetPrivateProfileStringW(u"A", u"x", u"dflt", buffer, 16, file.c_str()) == 4 &&
                          std::u16string(buffer) == u"dflt";
        return read && win::ProfileSectionNames(file).empty() &&
               WritePrivateProfileStringW(u"A", u"x", u"1", file.c_str()) == 0;
      }))
      << "a FIFO as the settings file hangs or is written over";
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo, ec));

  std::string content, why;
  EXPECT_TRUE(fixtures::EndsWithin(10, [&] { return win::ReadFileContent(fifo, content, &why) == win::FileRead::Failed; }));
  EXPECT_EQ(win::ReadFileContent(fifo, content, &why), win::FileRead::Failed);
  EXPECT_EQ(why, "is a FIFO, not a regular file");
  EXPECT_EQ(win::ReadFileContent("/dev/zero", content, &why), win::FileRead::Failed);
  EXPECT_EQ(why, "is a device, not a regular file");
  EXPECT_EQ(win::ReadFileContent(folder.Path(), content, &why), win::FileRead::Failed);
  EXPECT_EQ(why, "is a folder, not a regular file");
  EXPECT_EQ(win::ReadFileContent(folder / "none", content, &why), win::FileRead::Missing);
}

}  // namespace
