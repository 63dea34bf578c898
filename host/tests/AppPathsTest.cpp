#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "driver/HostInterface.h"
#include "driver/SettingsFile.h"
#include "host/AppPaths.h"
#include "platform/win/Profile.h"
#include "platform/win/WideText.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::WriteFile;

// Sets environment variables for one test and puts them back after it.
class Environment {
 public:
  ~Environment() {
    for (auto& [name, value] : m_saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = ::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(AppPaths, VariablesNameTheFoldersAndTheyAreCreated) {
  TempDir folder;
  Environment env;
  const std::string app = (folder / "app").string();
  const std::string data = (folder / "data" / "deep").string();
  env.Set("VEXPLOT_APP_DIR", (app + "/").c_str());  // a final separator is dropped
  env.Set("VEXPLOT_DATA_DIR", data.c_str());

  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppFullPath())), app);
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppDataPath())), data);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  ASSERT_TRUE(std::filesystem::is_regular_file(folder / "app" / "eps.ini"));

  // The default settings file names one driver, whose paper file sits in the
  // data folder, as the module builds its paths.
  const std::u16string ini = SettingsFilePath(win::WideView(KorvGetAppFullPath()));
  EXPECT_EQ(win::ProfileSectionNames(ini), (std::vector<std::u16string>{u"EPSBase", u"EPS"}));
  char16_t value[256];
  GetPrivateProfileStringW(u"EPS", u"Name", u"", value, 256, ini.c_str());
  EXPECT_EQ(std::u16string(value), kDefaultDriverName);
  GetPrivateProfileStringW(u"EPS", u"PaperFile", u"", value, 256, ini.c_str());
  EXPECT_EQ(std::u16string(value), kDefaultPaperFileName);
  GetPrivateProfileStringW(u"EPS", u"EPSVER", u"", value, 256, ini.c_str());
  EXPECT_EQ(std::u16string(value), u"0");
  GetPrivateProfileStringW(u"EPS", u"EPSSaveNotHint", u"", value, 256, ini.c_str());
  EXPECT_EQ(std::u16string(value), u"0");
  EXPECT_EQ(HT_ListCloseDriver(nullptr, 0, ini.c_str()), 8 + 4 + 1);

  // An eps.ini the user has is never replaced.
  WriteFile(folder / "app" / "eps.ini", "[EPSBase]\n[Mine]\n");
  KorvGetAppFullPath();
  EXPECT_EQ(ReadFile(folder / "app" / "eps.ini"), "[EPSBase]\n[Mine]\n");
}

TEST(AppPaths, XdgFoldersByDefault) {
  TempDir folder;
  Environment env;
  env.Set("VEXPLOT_APP_DIR", nullptr);
  env.Set("VEXPLOT_DATA_DIR", "");  // empty counts as not set
  env.Set("HOME", folder.Path().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppFullPath())), (folder / ".config" / "vexplot").string());
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppDataPath())), (folder / ".local" / "share" / "vexplot").string());
  EXPECT_TRUE(std::filesystem::exists(folder / ".config" / "vexplot" / "eps.ini"));

  const std::string config = (folder / "cfg").string();
  env.Set("XDG_CONFIG_HOME", config.c_str());
  env.Set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppFullPath())), config + "/vexplot");
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(KorvGetAppDataPath())), (folder / ".local" / "share" / "vexplot").string());
}

TEST(AppPaths, PointersStayValid) {
  TempDir folder;
  Environment env;
  const std::string first = (folder / "one").string();
  const std::string second = (folder / "two").string();
  env.Set("VEXPLOT_DATA_DIR", first.c_str());
  const char16_t* a = KorvGetAppDataPath();
  env.Set("VEXPLOT_DATA_DIR", second.c_str());
  const char16_t* b = KorvGetAppDataPath();
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(a)), first);
  EXPECT_EQ(win::Utf16ToUtf8(win::WideView(b)), second);
  env.Set("VEXPLOT_DATA_DIR", first.c_str());
  EXPECT_EQ(KorvGetAppDataPath(), a);
}

}  // namespace
