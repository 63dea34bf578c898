// Module registration and the string loader, with tables of this test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/Module.h"

namespace {

// English has 1 and 2; Japanese only 2; the Chinese tables nothing.
const char16_t* FindTestString(win::Language language, uint32_t id) {
  if (language == win::Language::English && id == 1) return u"one";
  if (language == win::Language::English && id == 2) return u"two";
  if (language == win::Language::Japanese && id == 2) return u"二";
  return nullptr;
}
const char16_t* FindOtherString(win::Language, uint32_t id) { return id == 1 ? u"other" : nullptr; }
int g_dialog = 0;
const void* FindTestDialog(win::Language, uint32_t id) { return id == 101 ? &g_dialog : nullptr; }

constexpr win::ModuleResources kTest{"Test.vex", &FindTestString, &FindTestDialog};
constexpr win::ModuleResources kOther{"Test.vex", &FindOtherString, nullptr};
constexpr win::ModuleResources kNoStrings{"Bare.vex", nullptr, nullptr};

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* value) {
    setenv("LANGUAGE", value, 1);
    setenv("LC_ALL", value, 1);
  }
  ~ScopedLanguage() {
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", "C", 1);
  }
};

// Registered for the object's lifetime.
class Registered {
 public:
  explicit Registered(const win::ModuleResources& resources) : handle(win::RegisterModuleResources(&resources)) {}
  ~Registered() { win::UnregisterModuleResources(handle); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  HMODULE handle;
};

TEST(ModuleRegistry, FindsAModuleByItsFileNameWhileItIsRegistered) {
  HMODULE module = nullptr;
  {
    Registered test(kTest);
    module = test.handle;
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"Test.vex"), module);
    EXPECT_EQ(GetModuleHandleW(u"TEST.VEX"), module);
    EXPECT_EQ(GetModuleHandleW(u"/lib/x\\Test.vex"), module);
    EXPECT_EQ(GetModuleHandleW(u"Test"), nullptr);
    EXPECT_EQ(win::LoadStringText(module, 1), u"one");
  }
  // Withdrawn: neither the name nor the old handle reaches anything.
  EXPECT_EQ(GetModuleHandleW(u"Test.vex"), nullptr);
  EXPECT_EQ(win::LoadStringText(module, 1), u"");
  Registered other(kOther);
  EXPECT_NE(other.handle, module) << "a new registration gets a new handle";
  EXPECT_EQ(win::LoadStringText(module, 1), u"") << "a stale handle never reaches the new tables";
  EXPECT_EQ(win::LoadStringText(other.handle, 1), u"other");
}

TEST(ModuleRegistry, TheFirstOfTwoModulesOfOneNameIsFound) {
  Registered first(kTest);
  Registered second(kOther);
  EXPECT_EQ(GetModuleHandleW(u"Test.vex"), first.handle);
}

TEST(ModuleRegistry, StringsInTheUsersLanguageWithEnglishBehind) {
  Registered test(kTest);
  const struct {
    const char* locale;
    uint32_t id;
    std::u16string text;
  } cases[] = {
      {"ja_JP.UTF-8", 2, u"二"}, {"ja_JP.UTF-8", 1, u"one"}, {"zh_TW.UTF-8", 2, u"two"},
      {"en_US.UTF-8", 2, u"two"}, {"C", 3, u""},
  };
  for (const auto& c : cases) {
    ScopedLanguage language(c.locale);
    EXPECT_EQ(win::LoadStringText(test.handle, c.id), c.text) << c.locale << " " << c.id;
  }
}

TEST(ModuleRegistry, LoadStringCopiesWhatFits) {
  Registered test(kTest);
  char16_t buffer[8];
  const struct {
    HMODULE module;
    uint32_t id;
    int32_t size;
    int32_t result;
    std::u16string text;
  } cases[] = {
      {test.handle, 1, 8, 3, u"one"}, {test.handle, 1, 3, 2, u"on"}, {test.handle, 1, 1, 0, u""},
      {test.handle, 9, 8, 0, u""},    {nullptr, 1, 8, 0, u""},       {GetModuleHandleW(nullptr), 1, 8, 0, u""},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'?');
    EXPECT_EQ(LoadStringW(c.module, c.id, buffer, c.size), c.result);
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
  EXPECT_EQ(LoadStringW(test.handle, 1, buffer, 0), 0);
  EXPECT_EQ(LoadStringW(test.handle, 1, nullptr, 8), 0);
}

TEST(ModuleRegistry, ModulesWithoutTablesAnswerNothing) {
  Registered bare(kNoStrings);
  ASSERT_NE(bare.handle, nullptr);
  EXPECT_EQ(win::LoadStringText(bare.handle, 1), u"");
  EXPECT_EQ(win::FindDialogTemplate(bare.handle, 101), nullptr);
  Registered test(kTest);
  EXPECT_EQ(win::FindDialogTemplate(test.handle, 101), &g_dialog);
  EXPECT_EQ(win::FindDialogTemplate(test.handle, 102), nullptr);
}

TEST(ModuleRegistry, CurrentResourceModuleFollowsTheScope) {
  Registered test(kTest);
  const HMODULE before = win::CurrentResourceModule();
  {
    win::ResourceScope scope(test.handle);
    EXPECT_EQ(win::CurrentResourceModule(), test.handle);
  }
  EXPECT_EQ(win::CurrentResourceModule(), before);
}

}  // namespace
