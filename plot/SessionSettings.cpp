#include "plot/SessionSettings.h"

#include <cstring>
#include <system_error>

#include "host/AppPaths.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"

namespace plot {
namespace {
namespace fs = std::filesystem;

constexpr size_t kBytesPerLine = 32;

// A host-owned global memory block of one settings record.
class Block {
 public:
  Block() : m_handle(GlobalAlloc(GHND, kSettingsSize)) {
    if (m_handle == nullptr) throw HostError("no memory for a settings record");
  }
  ~Block() { GlobalFree(m_handle); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  HGLOBAL Handle() const { return m_handle; }
  DriverSettings Read() const { return ReadFrom(m_handle); }
  void Write(const DriverSettings& settings) {
    void* memory = GlobalLock(m_handle);
    if (memory == nullptr) throw HostError("cannot lock a settings record");
    std::memcpy(memory, &settings, kSettingsSize);
    GlobalUnlock(m_handle);
  }

  static DriverSettings ReadFrom(HGLOBAL handle) {
    if (GlobalSize(handle) < kSettingsSize) throw HostError("the driver's settings record is too short");
    const void* memory = GlobalLock(handle);
    if (memory == nullptr) throw HostError("cannot lock the driver's settings record");
    DriverSettings settings;
    std::memcpy(&settings, memory, kSettingsSize);
    GlobalUnlock(handle);
    return settings;
  }

 private:
  HGLOBAL m_handle;
};


// A file name for a driver name: letters, digits, blank, '-', '_' and '.'
// as they are, every other byte of its UTF-8 as %XX; never hidden, never
// empty, never a folder.
std::string FileNameFor(std::u16string_view driverName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = win::Utf16ToUtf8(driverName);
  std::string name;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0xF]);
    }
  }
  return (name.empty() ? std::string("%") : name) + ".devmode";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

DriverSettings DefaultSettings(HT_Driver* driver) {
  const HGLOBAL block = driver->GetDefaultDevMode();
  if (block == nullptr) throw HostError("the driver has no default settings record");
  return Block::ReadFrom(block);
}

DriverSettings CurrentSettings(HT_Driver* driver) {
  Block block;
  // The driver refuses blocks whose private-area size is not its own.
  DriverSettings blank{};
  blank.devMode.dmDriverExtra = kDriverExtra;
  block.Write(blank);
  if (driver->GetDevMode(block.Handle()) == 0) throw HostError("the driver did not hand over its settings record");
  return block.Read();
}

void InstallSettings(HT_Driver* driver, const DriverSettings& settings) {
  Block block;
  block.Write(settings);
  if (driver->SetDevMode(block.Handle()) == 0)
    throw HostError("the driver refused the settings record (its private area is " +
                    std::to_string(settings.devMode.dmDriverExtra) + " bytes, not " + std::to_string(kDriverExtra) +
                    ")");
}

fs::path StoredSettingsPath(std::u16string_view driverName) {
  return win::ToFsPath(win::BytesToUtf16(host::DataFolder())) / "settings" / FileNameFor(driverName);
}

std::string FormatStoredSettings(std::u16string_view driverName, const DriverSettings& settings) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "# vexplot: the settings record of the driver \"" + win::Utf16ToUtf8(driverName) +
                     "\" as its properties dialog left it.\n"
                     "# 1244 bytes in hexadecimal. Delete this file to plot with the driver's defaults again.\n";
  const auto* bytes = reinterpret_cast<const uint8_t*>(&settings);
  for (size_t i = 0; i < kSettingsSize; ++i) {
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0xF]);
    if ((i + 1) % kBytesPerLine == 0 || i + 1 == kSettingsSize) text.push_back('\n');
  }
  return text;
}

std::optional<DriverSettings> ParseStoredSettings(std::string_view text, std::string* why) {
  std::vector<uint8_t> bytes;
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() % 2 != 0) {
      if (why) *why = "line " + std::to_string(lineNumber) + " holds an odd number of hexadecimal digits";
      return std::nullopt;
    }
    for (size_t i = 0; i < line.size(); i += 2) {
      const int high = HexValue(line[i]);
      const int low = HexValue(line[i + 1]);
      if (high < 0 || low < 0) {
        if (why) *why = "line " + std::to_string(lineNumber) + " holds something other than hexadecimal digits";
        return std::nullopt;
      }
      if (bytes.size() == kSettingsSize) {
        if (why) *why = "it holds more than " + std::to_string(kSettingsSize) + " bytes";
        return std::nullopt;
      }
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  if (bytes.size() != kSettingsSize) {
    if (why) *why = "it holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(kSettingsSize);
    return std::nullopt;
  }
  DriverSettings settings;
  std::memcpy(&settings, bytes.data(), kSettingsSize);
  if (settings.devMode.dmDriverExtra != kDriverExtra) {
    if (why) *why = "its private area is " + std::to_string(settings.devMode.dmDriverExtra) + " bytes, not 1024";
    return std::nullopt;
  }
  return settings;
}

std::optional<DriverSettings> LoadStoredSettings(std::u16string_view driverName, std::string* warning) {
  const fs::path path = StoredSettingsPath(driverName);
  std::string content;
  switch (win::ReadFileContent(path, content)) {
    case win::FileRead::Missing:
      return std::nullopt;
    case win::FileRead::Failed:
      if (warning) *warning = path.string() + ": cannot be read; plotting with the driver's defaults";
      return std::nullopt;
    case win::FileRead::Read:
      break;
  }
  std::string why;
  std::optional<DriverSettings> settings = ParseStoredSettings(content, &why);
  if (!settings && warning) *warning = path.string() + ": not a settings record (" + why + "); using the driver's defaults";
  return settings;
}

void StoreSettings(std::u16string_view driverName, const DriverSettings& settings) {
  const fs::path path = StoredSettingsPath(driverName);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // What cannot be read back is kept aside, not written over.
  std::string old;
  const win::FileRead state = win::ReadFileContent(path, old);
  if (state == win::FileRead::Failed ||
      (state == win::FileRead::Read && !ParseStoredSettings(old, nullptr))) {
    fs::path aside = path;
    aside += ".damaged";
    fs::rename(path, aside, ec);
    if (ec) throw HostError(path.string() + ": cannot move the unreadable record aside: " + ec.message());
  }
  if (!win::WriteFileAtomically(path, FormatStoredSettings(driverName, settings)))
    throw HostError("cannot write " + path.string());
}

void ApplyChanges(DriverSettings& settings, const SettingsChanges& changes) {
  if (changes.paperNumber) settings.devMode.dmPaperSize = *changes.paperNumber;
  if (changes.orientation) settings.devMode.dmOrientation = *changes.orientation;
  if (changes.dpi) {
    settings.devMode.dmPrintQuality = *changes.dpi;
    settings.devMode.dmYResolution = *changes.dpi;
  }
  if (changes.background) settings.backgroundColor = *changes.background;
}

DriverSettings StartingSettings(HT_Driver* driver, std::string* warning) {
  if (std::optional<DriverSettings> stored = LoadStoredSettings(win::WideView(driver->GetName()), warning))
    return *stored;
  return DefaultSettings(driver);
}

}  // namespace plot
