// The settings record's defaults, byte by byte, and the conversion of the
// settings file's numeric keys.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

#include "driver/DriverSettings.h"
#include "driver/SettingsFile.h"

namespace {

struct Field {
  size_t offset;
  size_t width;  // bytes
  uint32_t value;
};

// The default record as its layout describes it; every byte not listed is 0.
constexpr Field kDefaults[] = {
    {0, 2, u'E'}, {2, 2, u'P'}, {4, 2, u'S'},  // dmDeviceName "EPS"
    {64, 2, 1},                                  // dmSpecVersion
    {66, 2, 1},                                  // dmDriverVersion
    {68, 2, 220},                                // dmSize
    {70, 2, 1024},                               // dmDriverExtra
    {72, 4, 0x123},                              // dmFields
    {76, 2, 1},                                  // dmOrientation: portrait
    {78, 2, 9},                                  // dmPaperSize
    {80, 2, 2970},                               // dmPaperLength
    {82, 2, 2100},                               // dmPaperWidth
    {84, 2, 100},                                // dmScale
    {90, 2, 300},                                // dmPrintQuality
    {92, 2, 2},                                  // dmColor
    {94, 2, 1},                                  // dmDuplex
    {96, 2, 300},                                // dmYResolution
    {98, 2, 1},                                  // dmTTOption
    {440, 2, u'E'}, {442, 2, u'P'}, {444, 2, u'S'},  // privateName "EPS"
    {504, 4, 256},
    {508, 4, 9},           // paperNumber
    {512, 4, 2100},        // paperWidth
    {516, 4, 2970},        // paperHeight
    {520, 4, 58},          // marginLeft
    {524, 4, 178},         // marginTop
    {528, 4, 58},          // marginRight
    {532, 4, 178},         // marginBottom
    {548, 4, 0x00FFFFFF},  // backgroundColor: white
    {560, 4, 32},
};

std::array<uint8_t, 1244> ExpectedDefaults() {
  std::array<uint8_t, 1244> bytes{};
  for (const Field& f : kDefaults)
    for (size_t i = 0; i < f.width; ++i) bytes[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
  return bytes;
}

TEST(DriverSettings, DefaultRecordByteByByte) {
  DriverSettings record;
  std::memset(&record, 0xCD, sizeof record);  // InitDefaults must clear what it does not set
  InitDefaults(&record);
  const auto expected = ExpectedDefaults();
  const auto* actual = reinterpret_cast<const uint8_t*>(&record);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
}

TEST(DriverSettings, DefaultRecordReadsAsA4Portrait) {
  DriverSettings record;
  InitDefaults(&record);
  EXPECT_EQ(record.devMode.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(record.paperWidth, 2100);
  EXPECT_EQ(record.paperHeight, 2970);
  EXPECT_EQ(SettingsDpi(record), 300);
  // Nothing was applied yet, so the first apply-paper operation does its work.
  const uint8_t zeros[220] = {};
  EXPECT_EQ(std::memcmp(record.appliedDevMode, zeros, sizeof zeros), 0);
}

TEST(DriverSettings, ResolutionBelowOneReadsAs300) {
  DriverSettings record;
  InitDefaults(&record);
  for (int16_t dpi : {int16_t{0}, int16_t{-5}}) {
    record.devMode.dmPrintQuality = dpi;
    EXPECT_EQ(SettingsDpi(record), 300) << dpi;
  }
  record.devMode.dmPrintQuality = 1;
  EXPECT_EQ(SettingsDpi(record), 1);
}

struct NumberCase {
  const char16_t* text;
  int32_t expected;
};

TEST(ProfileNumber, ConvertsLikeTheCLibrary) {
  const NumberCase cases[] = {
      {u"", 0},
      {u"0", 0},
      {u"1", 1},
      {u"  42", 42},
      {u"\t-7", -7},
      {u"+5", 5},
      {u"007", 7},
      {u"12abc", 12},
      {u"3.9", 3},
      {u"1 2", 1},
      {u"abc", 0},
      {u"-", 0},
      {u"+", 0},
      {u"- 3", 0},
      {u"--3", 0},
      {u"2147483647", INT32_MAX},
      {u"2147483648", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"-99999999999999999999", INT32_MIN},
      {u"99999999999999999999", INT32_MAX},
      {u"\uFF11", 0},  // a full-width digit is no digit
  };
  for (const NumberCase& c : cases) EXPECT_EQ(ProfileNumber(c.text), c.expected) << "case " << (&c - cases);
}

}  // namespace
