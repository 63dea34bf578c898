// The driver's settings record: a DEVMODEW followed by a 1024-byte private
// area, 1244 bytes, little-endian, exchanged with the host as a whole.
// Bytes the driver does not interpret are carried along unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win/WinTypes.h"

struct DriverSettings {
  DEVMODEW devMode;              // 0
  uint8_t appliedDevMode[220];   // 220: bytes 0..219 as they stood when a paper was last applied
  char16_t privateName[32];      // 440
  uint32_t private504;           // 504
  int32_t paperNumber;           // 508
  int32_t paperWidth;            // 512
  int32_t paperHeight;           // 516
  int32_t marginLeft;            // 520
  int32_t marginTop;             // 524
  int32_t marginRight;           // 528
  int32_t marginBottom;          // 532
  uint32_t private536[3];        // 536, 540, 544
  uint32_t backgroundColor;      // 548: 0 reads as white, 0xFFFFFFFF means none
  uint32_t private552;           // 552
  uint32_t private556;           // 556
  uint32_t private560;           // 560
  uint8_t private564[680];       // 564..1243
};
static_assert(sizeof(DriverSettings) == 1244);
static_assert(offsetof(DriverSettings, appliedDevMode) == 220);
static_assert(offsetof(DriverSettings, privateName) == 440);
static_assert(offsetof(DriverSettings, private504) == 504);
static_assert(offsetof(DriverSettings, paperNumber) == 508);
static_assert(offsetof(DriverSettings, paperWidth) == 512);
static_assert(offsetof(DriverSettings, paperHeight) == 516);
static_assert(offsetof(DriverSettings, marginLeft) == 520);
static_assert(offsetof(DriverSettings, marginTop) == 524);
static_assert(offsetof(DriverSettings, marginRight) == 528);
static_assert(offsetof(DriverSettings, marginBottom) == 532);
static_assert(offsetof(DriverSettings, private536) == 536);
static_assert(offsetof(DriverSettings, backgroundColor) == 548);
static_assert(offsetof(DriverSettings, private552) == 552);
static_assert(offsetof(DriverSettings, private556) == 556);
static_assert(offsetof(DriverSettings, private560) == 560);
static_assert(offsetof(DriverSettings, private564) == 564);
// The record crosses the host boundary as raw bytes.
static_assert(std::is_trivially_copyable_v<DriverSettings> && std::is_standard_layout_v<DriverSettings>);

inline constexpr uint16_t kDriverExtra = 1024;
inline constexpr size_t kSettingsSize = sizeof(DriverSettings);
// Offset of the applied copy's dmPaperSize (the properties dialog writes 0xFFFF there).
inline constexpr size_t kAppliedPaperSizeOffset = 220 + offsetof(DEVMODEW, dmPaperSize);
static_assert(kAppliedPaperSizeOffset == 298);

// Fills the record with the defaults: A4 portrait, margins 58/178/58/178,
// 300 dpi, white background, "EPS" in both names.
void InitDefaults(DriverSettings* settings);

// The resolution every reader uses: dmPrintQuality, 300 when below 1.
inline int32_t SettingsDpi(const DriverSettings& settings) {
  int32_t dpi = settings.devMode.dmPrintQuality;
  return dpi < 1 ? 300 : dpi;
}
