// The settings file "eps.ini": its name, where it is, where a driver's paper
// file is, and how its keys are read. Part of the module's interface: the
// host library and the plot engine include it, so that module and host
// agree on every name and path without the module including anything of
// theirs. Header-only for that reason.
//
// Paths are Windows-style, built with '\' (every file function of
// platform/win accepts it); folders come without a final separator, as
// KorvGetAppFullPath and KorvGetAppDataPath give them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/Profile.h"

inline constexpr std::u16string_view kSettingsFileName = u"eps.ini";
// The name of a driver whose section gives it none.
inline constexpr std::u16string_view kDefaultDriverName = u"KORV EPS 1.0";
// The paper file of a driver whose section names none.
inline constexpr std::u16string_view kDefaultPaperFileName = u"papers.txt";

// The settings file of an application folder: the folder, '\', "eps.ini".
inline std::u16string SettingsFilePath(std::u16string_view appFolder) {
  std::u16string path(appFolder);
  path += u'\\';
  path += kSettingsFileName;
  return path;
}

// Reads one key of a settings file into 256 wide characters (longer values
// are cut to 255); the empty string when the reader returns nothing.
inline std::u16string ReadProfileString(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& defaultValue, const std::u16string& file) {
  constexpr DWORD kBuffer = 256;
  char16_t buffer[kBuffer] = {};
  const DWORD copied =
      GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer, kBuffer, file.c_str());
  if (copied == 0) return {};
  return std::u16string(buffer, std::min<DWORD>(copied, kBuffer - 1));
}

// Converts the text of a numeric key: optional leading blanks and sign, then
// digits up to the first other character; no digits give 0.
inline int32_t ProfileNumber(std::u16string_view text) {
  size_t i = 0;
  auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Beyond the 32-bit range the value saturates, as the C library's
  // conversion does, instead of wrapping into a number nobody wrote.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    magnitude = std::min(magnitude * 10 + (text[i] - u'0'), kLimit);
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

// The paper file of the driver whose section of settingsFile is `section`:
// the application data folder, '\', and the section's "PaperFile". Without
// that key (or with an empty value) the default paper file there, the one a
// new installation's eps.ini names, so that a driver always has a paper
// list to read.
inline std::u16string PaperFilePath(std::u16string_view dataFolder, const std::u16string& settingsFile,
                                    const std::u16string& section) {
  std::u16string name = ReadProfileString(section, u"PaperFile", u"", settingsFile);
  if (name.empty()) name = kDefaultPaperFileName;
  std::u16string path(dataFolder);
  path += u'\\';
  path += name;
  return path;
}
