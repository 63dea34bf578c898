#include "platform/win/Paths.h"

#include <gtest/gtest.h>

#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

TEST(Paths, BackslashesAreSeparators) {
  EXPECT_EQ(win::ToFsPath(u"C:\\dir\\eps.ini"), std::filesystem::path("C:/dir/eps.ini"));
  EXPECT_EQ(win::ToFsPath(u"/home/u/.config/vexplot\\eps.ini"), std::filesystem::path("/home/u/.config/vexplot/eps.ini"));
  EXPECT_EQ(win::ToFsPath(u"/tmp/\u4E2D"), std::filesystem::path("/tmp/\xE4\xB8\xAD"));

  TempDir folder;
  WriteFile(folder / "a.txt", "x");
  EXPECT_TRUE(win::PathExists(folder.WindowsPath("a.txt")));
  EXPECT_FALSE(win::PathExists(folder.WindowsPath("b.txt")));
  EXPECT_FALSE(win::PathExists(u""));
}

TEST(Paths, AtomicWritesAndReads) {
  TempDir folder;
  const auto file = folder / "data.txt";
  std::string content;
  EXPECT_EQ(win::ReadFileContent(file, content), win::FileRead::Missing);
  EXPECT_EQ(win::ReadFileContent(folder / "no" / "such.txt", content), win::FileRead::Missing);

  ASSERT_TRUE(win::WriteFileAtomically(file, "first"));
  ASSERT_TRUE(win::WriteFileAtomically(file, std::string("second\0x", 8)));
  ASSERT_EQ(win::ReadFileContent(file, content), win::FileRead::Read);
  EXPECT_EQ(content, std::string("second\0x", 8));
  EXPECT_TRUE(win::ReadWholeFile(file, content));

  // A folder is not a file: it cannot be read, and is never replaced.
  EXPECT_EQ(win::ReadFileContent(folder.Path(), content), win::FileRead::Failed);
  std::filesystem::create_directory(folder / "dir");
  EXPECT_FALSE(win::WriteFileAtomically(folder / "dir", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir"));
  EXPECT_FALSE(win::WriteFileAtomically(folder / "missing" / "x.txt", "x"));

  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 2u);  // data.txt and dir: no temporary file left behind
}

TEST(Paths, CreateNeverReplaces) {
  TempDir folder;
  const auto file = folder / "eps.ini";
  EXPECT_TRUE(win::CreateFileAtomically(file, "default"));
  EXPECT_FALSE(win::CreateFileAtomically(file, "other"));
  EXPECT_EQ(ReadFile(file), "default");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
