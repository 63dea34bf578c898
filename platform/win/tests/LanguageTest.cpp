#include "platform/win/Language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

using win::Language;

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (m_saved[i])
        ::setenv(kNames[i], m_saved[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> m_saved;
};

TEST_F(LanguageTest, LocaleNames) {
  struct Case {
    const char* locale;
    Language expected;
  };
  const Case cases[] = {
      {"en_US.UTF-8", Language::English},          {"C", Language::English},
      {"POSIX", Language::English},                {"de_DE", Language::English},
      {"zh_TW.UTF-8", Language::ChineseTraditional}, {"zh_HK", Language::ChineseTraditional},
      {"zh_MO.UTF-8", Language::ChineseTraditional}, {"zh-Hant", Language::ChineseTraditional},
      {"zh_Hant_SG", Language::ChineseTraditional}, {"ZH_tw", Language::ChineseTraditional},
      {"zh_CN.UTF-8", Language::ChineseSimplified}, {"zh_SG", Language::ChineseSimplified},
      {"zh", Language::ChineseSimplified},         {"zh-Hans", Language::ChineseSimplified},
      {"ja_JP.UTF-8", Language::Japanese},         {"ja", Language::Japanese},
      {"jam", Language::English},                  {"zhx", Language::English},
  };
  for (const Case& c : cases) {
    ::setenv("LANG", c.locale, 1);
    EXPECT_EQ(win::UserLanguage(), c.expected) << c.locale;
  }
}

TEST_F(LanguageTest, VariablesInGettextOrder) {
  EXPECT_EQ(win::UserLanguage(), Language::English);  // nothing set
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(win::UserLanguage(), Language::Japanese);
  ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  EXPECT_EQ(win::UserLanguage(), Language::ChineseSimplified);
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(win::UserLanguage(), Language::ChineseTraditional);
  ::setenv("LANGUAGE", "ja:zh_TW", 1);
  EXPECT_EQ(win::UserLanguage(), Language::Japanese);
  ::setenv("LANGUAGE", "", 1);  // empty counts as not set
  EXPECT_EQ(win::UserLanguage(), Language::ChineseTraditional);
  ::setenv("LC_ALL", "", 1);
  EXPECT_EQ(win::UserLanguage(), Language::ChineseSimplified);
}

}  // namespace
