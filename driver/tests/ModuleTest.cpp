// The entry point inside the test program: the walk over the host's driver
// list, load and unload through IT_Driver, the registry, and the messages of
// the module's string table in every language.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/EPSDriver.h"
#include "driver/Messages.h"
#include "driver/Module.h"
#include "driver/tests/HostCalls.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Module.h"
#include "resources/Resources.h"
#include "tests/fixtures/TempDir.h"

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;

std::u16string List(std::initializer_list<std::u16string_view> strings) {
  std::u16string buffer;
  for (auto s : strings) {
    buffer += s;
    buffer += u'\0';
  }
  buffer += u'\0';
  return buffer;
}

std::vector<std::u16string> Walk(const std::u16string& buffer) {
  std::vector<std::u16string> entries;
  for (const char16_t* p = NextListEntry(buffer.data()); p != nullptr; p = NextListEntry(p)) entries.emplace_back(p);
  return entries;
}

TEST(NextListEntry, SkipsTheFirstStringAndStopsAtTheEmptyOne) {
  const struct {
    std::u16string buffer;
    std::vector<std::u16string> expected;
  } cases[] = {
      {List({u"A", u"B", u"C"}), {u"B", u"C"}},
      {List({u"EPSBase", u"EPS"}), {u"EPS"}},
      {List({u"A"}), {}},
      {List({u"", u"B"}), {}},
      {List({}), {}},
      {List({u"A", u"B", u"", u"C"}), {u"B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.buffer), c.expected);
  EXPECT_EQ(NextListEntry(nullptr), nullptr);
}

// The host's driver list: keeps what it is given and hears of what is gone.
class RecordingList final : public HostDriverList {
 public:
  RecordingList() = default;
  RecordingList(const RecordingList&) = delete;
  RecordingList& operator=(const RecordingList&) = delete;
  ~RecordingList() {
    for (HT_Driver* driver : added) {
      if (std::find(gone.begin(), gone.end(), driver) != gone.end()) continue;
      DriverReleasePair pair{this, driver};
      IT_Driver(kRequestUnload, &pair);
    }
  }
  void AddDriver(HT_Driver* driver) override { added.push_back(driver); }
  void DriverGone(HT_Driver* driver) override { gone.push_back(driver); }

  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (HT_Driver* driver : added) names.emplace_back(driver->GetName());
    return names;
  }

  std::vector<HT_Driver*> added;
  std::vector<HT_Driver*> gone;
};

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest()
      : m_app("VEXPLOT_APP_DIR", m_dir.Path().string()), m_data("VEXPLOT_DATA_DIR", m_dir.Path().string()) {}
  ~ModuleTest() override { drivertest::SetDriverList(std::nullopt); }

  TempDir m_dir;
  ScopedEnv m_app;
  ScopedEnv m_data;
};

TEST_F(ModuleTest, LoadMakesOneDriverPerListedSection) {
  const std::string ini = "[A]\nName=Ay\n[B]\nName=Bee\nEPSVER=1\n[C]\nName=Sea\n";
  const struct {
    const char* what;
    drivertest::DriverList list;
    std::vector<std::u16string> names;
  } cases[] = {
      {"A B C", {List({u"A", u"B", u"C"}), std::nullopt}, {u"Bee", u"Sea"}},
      {"a single string", {List({u"A"}), std::nullopt}, {}},
      {"first string empty", {List({u"", u"B", u"C"}), std::nullopt}, {}},
      {"no list", {u"", 0}, {}},
      {"failed size query", {List({u"A", u"B"}), -2}, {}},  // -2: a negative size
      {"section without keys", {List({u"EPSBase", u"Z"}), std::nullopt}, {u"KORV EPS 1.0"}},
      // A list without its closing empty string still ends inside the buffer.
      {"unterminated list", {std::u16string(u"A\0B", 3), 3}, {u"Bee"}},
  };
  m_dir.Write("eps.ini", ini);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    drivertest::SetDriverList(c.list);
    RecordingList list;
    EXPECT_EQ(IT_Driver(kRequestLoad, &list), 1);
    EXPECT_EQ(list.Names(), c.names);
    EXPECT_TRUE(list.gone.empty());
  }
}

TEST_F(ModuleTest, LoadReadsTheApplicationFoldersSettingsFile) {
  m_dir.Write("eps.ini", "[EPSBase]\nEPSSaveNotHint=1\n[EPS]\nName=Office\nEPSVER=1\n[Spare]\n");
  RecordingList list;
  ASSERT_EQ(IT_Driver(kRequestLoad, &list), 1);
  ASSERT_EQ(list.Names(), (std::vector<std::u16string>{u"Office", u"KORV EPS 1.0"}));
  auto* office = static_cast<CEPSDriver*>(list.added[0]);
  EXPECT_EQ(office->m_epsVersion, 1);
  EXPECT_EQ(office->m_saveNotHint, 0);

  RecordingList none;
  m_dir.Write("eps.ini", "[EPSBase]\nEPSSaveNotHint=1\n");
  EXPECT_EQ(IT_Driver(kRequestLoad, &none), 1);
  EXPECT_TRUE(none.added.empty());
}

TEST_F(ModuleTest, RegistryNamesTheLastDriverOfEachName) {
  m_dir.Write("eps.ini", "[EPSBase]\n[One]\nName=Twin\n[Two]\nName=Twin\n[Three]\nName=Other\n");
  RecordingList list;
  ASSERT_EQ(IT_Driver(kRequestLoad, &list), 1);
  ASSERT_EQ(list.added.size(), 3u) << "both drivers of one name go to the host";
  EXPECT_EQ(DriverRegistry().at(u"Twin"), list.added[1]);
  EXPECT_EQ(DriverRegistry().at(u"Other"), list.added[2]);
  // Ordinal and ascending: upper case before lower case.
  std::vector<std::u16string> keys;
  for (const auto& [name, driver] : DriverRegistry()) keys.push_back(name);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // Unload leaves the registry as it is.
  HT_Driver* twin = list.added[1];
  DriverReleasePair pair{&list, twin};
  ASSERT_EQ(IT_Driver(kRequestUnload, &pair), 1);
  EXPECT_EQ(DriverRegistry().at(u"Twin"), twin);
}

TEST_F(ModuleTest, UnloadDestroysTheDriverBeforeTheHostHearsOfIt) {
  m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\n");
  RecordingList list;
  ASSERT_EQ(IT_Driver(kRequestLoad, &list), 1);
  ASSERT_EQ(list.added.size(), 1u);
  HT_Driver* driver = list.added[0];
  HGLOBAL block = driver->GetDefaultDevMode();
  ASSERT_NE(GlobalSize(block), 0u);

  DriverReleasePair pair{&list, driver};
  EXPECT_EQ(IT_Driver(kRequestUnload, &pair), 1);
  EXPECT_EQ(GlobalSize(block), 0u) << "the driver's destructor ran";
  EXPECT_EQ(list.gone, std::vector<HT_Driver*>{driver});

  DriverReleasePair empty{&list, nullptr};
  EXPECT_EQ(IT_Driver(kRequestUnload, &empty), 1);
  EXPECT_EQ(list.gone, (std::vector<HT_Driver*>{driver, nullptr}));
}

TEST_F(ModuleTest, RequestsWithoutArgumentOrOfOtherKindsTouchNothing) {
  m_dir.Write("eps.ini", "[EPSBase]\n[EPS]\n");
  EXPECT_EQ(IT_Driver(kRequestLoad, nullptr), 0);
  EXPECT_EQ(IT_Driver(kRequestUnload, nullptr), 0);
  RecordingList list;
  for (int32_t request : {0, 1, 4, -1, 99}) {
    EXPECT_EQ(IT_Driver(request, &list), 1) << request;
    EXPECT_EQ(IT_Driver(request, nullptr), 1) << request;
  }
  EXPECT_TRUE(list.added.empty());
  EXPECT_TRUE(list.gone.empty());
}

// Messages in the user's language. LANGUAGE and LC_ALL are set alike, so
// the answer does not depend on which of them the reader honours first.
struct LanguageCase {
  const char* locale;
  const char16_t* message4000;
  const char16_t* prefix4006;
};

constexpr LanguageCase kLanguages[] = {
    {"en_US.UTF-8", u"Fail to Modify paper config information", u"Custom "},
    {"zh_TW.UTF-8", u"無法修改紙張設定資訊", u"自訂"},
    {"zh_HK.UTF-8", u"無法修改紙張設定資訊", u"自訂"},
    {"zh_CN.UTF-8", u"无法修改纸张配置信息", u"自定义"},
    {"ja_JP.UTF-8", u"用紙の設定情報を変更できませんでした", u"カスタム "},
    {"de_DE.UTF-8", u"Fail to Modify paper config information", u"Custom "},
};

TEST(LoadMessage, SpeaksTheUsersLanguage) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.locale);
    ScopedEnv language("LANGUAGE", c.locale);
    ScopedEnv all("LC_ALL", c.locale);
    EXPECT_EQ(LoadMessage(IDS_MODIFY_PAPER_FAILED), c.message4000);
    EXPECT_EQ(LoadMessage(IDS_CUSTOM_PREFIX), c.prefix4006);
  }
}

TEST(LoadMessage, EnglishTextsAreTheDriversOwn) {
  ScopedEnv language("LANGUAGE", "en");
  ScopedEnv all("LC_ALL", "C");
  const struct {
    uint32_t id;
    std::u16string text;
  } cases[] = {
      {4000, u"Fail to Modify paper config information"},
      {4001, u"Specified paper is not existing, can not be deleted"},
      {4002, u"Please enter an positive integer between 0~200"},
      {4003, u"Paper name can not be too long"},
      {4004, u"Paper name can not be null"},
      {4005, u"Resolution only can be set between 10~5000"},
      {4006, u"Custom "},
      {4007, u""},
      {4008, u""},
      {4009, u"Please enter an positive integer between 1~%d"},
      {4010, u""},
      {4011, u"Fail to create bitmap!"},
      {4012, u""},
      {0, u""},
      {0xFFFFFFFF, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadMessage(c.id), c.text) << c.id;
}

TEST(ModuleStrings, EveryLanguageHasEveryMessage) {
  const uint32_t ids[] = {4000, 4001, 4002, 4003, 4004, 4005, 4006, 4009, 4011,
                          IDS_FRAMEWORK_PARSE_INT, IDS_FRAMEWORK_PARSE_UINT};
  for (uint32_t id : ids) {
    std::set<std::u16string> texts;
    for (int l = 0; l < win::kLanguageCount; ++l) {
      const char16_t* text = FindModuleString(static_cast<win::Language>(l), id);
      ASSERT_NE(text, nullptr) << id << " language " << l;
      const std::u16string s(text);
      EXPECT_FALSE(s.empty());
      texts.insert(s);
      size_t percents = std::count(s.begin(), s.end(), u'%');
      if (id == IDS_POSITIVE_RANGE) {
        EXPECT_EQ(percents, 1u) << "language " << l;
        EXPECT_NE(s.find(u"%d"), std::u16string::npos) << "language " << l;
      } else {
        EXPECT_EQ(percents, 0u) << id << " language " << l;
      }
    }
    // The two Chinese scripts may share a text; English never does.
    EXPECT_GE(texts.size(), 3u) << id;
  }
  EXPECT_EQ(FindModuleString(static_cast<win::Language>(win::kLanguageCount), 4000), nullptr);
}

TEST(ModuleResources, RegisteredUnderTheModulesFileName) {
  HMODULE module = GetModuleHandleW(u"DEVU.vex");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, ModuleResourceHandle());
  EXPECT_EQ(GetModuleHandleW(u"devu.VEX"), module) << "module names ignore case";
  EXPECT_EQ(GetModuleHandleW(u"/opt/vexplot/DEVU.vex"), module);
  EXPECT_EQ(GetModuleHandleW(u"C:\\vexplot\\DEVU.vex"), module);
  EXPECT_EQ(GetModuleHandleW(u"EPS.vex"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u""), nullptr);
}

}  // namespace
