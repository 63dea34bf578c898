// The user's language from the locale environment, read afresh on each call
// so a program (or a test) that changes its environment sees the change.
#include "platform/win/Language.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace win {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A locale name such as "zh_TW.UTF-8", "zh-Hant-HK" or "ja_JP@euro".
Language FromLocaleName(std::string_view name) {
  const size_t cut = name.find_first_of(".@");
  const std::string tag = Lower(name.substr(0, cut == std::string_view::npos ? name.size() : cut));
  // Subtags after the language: a region (TW, HK, MO) or a script (Hant).
  std::string_view rest = tag;
  size_t sep = rest.find_first_of("_-");
  const std::string_view language = rest.substr(0, sep);
  if (language == "ja") return Language::Japanese;
  if (language != "zh") return Language::English;
  while (sep != std::string_view::npos) {
    rest.remove_prefix(sep + 1);
    sep = rest.find_first_of("_-");
    const std::string_view part = rest.substr(0, sep);
    if (part == "tw" || part == "hk" || part == "mo" || part == "hant") return Language::ChineseTraditional;
  }
  return Language::ChineseSimplified;
}

const char* NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

Language UserLanguage() {
  if (const char* languages = NonEmpty("LANGUAGE")) {
    const std::string_view list(languages);
    const std::string_view first = list.substr(0, list.find(':'));
    if (!first.empty()) return FromLocaleName(first);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = NonEmpty(name)) return FromLocaleName(value);
  return Language::English;
}

}  // namespace win
