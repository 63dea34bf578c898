// The formatter is the only way numbers reach the page, so it must give the
// bytes C-locale printf gives, for every double, and must not follow the
// process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "postscript/Format.h"

namespace {

std::string Fixed(double v, int precision) {
  ps::Piece piece;
  piece.Fixed(v, precision);
  return std::string(piece.View());
}

std::string Int(int64_t v) {
  ps::Piece piece;
  piece.Int(v);
  return std::string(piece.View());
}

// snprintf needs the C locale for the reference; the tests run in it unless
// a test switches on purpose.
std::string Printf(double v, int precision) {
  std::string out(400 + static_cast<size_t>(precision), '\0');
  int n = std::snprintf(out.data(), out.size(), "%.*f", precision, v);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string PrintfInt(int64_t v) {
  char out[32];
  int n = std::snprintf(out, sizeof out, "%ld", static_cast<long>(v));
  return std::string(out, static_cast<size_t>(n));
}

class CLocale : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
};

TEST_F(CLocale, HardCasesMatchPrintf) {
  const double cases[] = {
      0.0,     -0.0,     0.125,    0.375,    2.675,    1.005,    0.005,    0.015,     0.025,    -0.001,
      -0.004,  -0.005,   -0.006,   0.5,      1.5,      2.5,      -2.5,     0.995,     9.995,    99.995,
      1e20,    -1e20,    1e300,    1.7976931348623157e308,   5e-324,   -5e-324,   2.2250738585072014e-308,
      1e-310,  123456789.125,      0.045,    1.0 / 3.0,          2.0 / 3.0, 72.0,     740.98425196850394,
      16.440944881889763, 50.456692913385829, 3087.4015748031497, 4503599627370495.5, 9007199254740993.0,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
  };
  for (double v : cases) {
    for (int precision : {0, 1, 2, 6}) {
      EXPECT_EQ(Fixed(v, precision), Printf(v, precision)) << "value " << v << " precision " << precision;
    }
  }
  // The ones the style guide pins by name.
  EXPECT_EQ(Fixed(0.125, 2), "0.12");
  EXPECT_EQ(Fixed(-0.001, 2), "-0.00");
  EXPECT_EQ(Fixed(-0.0, 2), "-0.00");
  EXPECT_EQ(Fixed(2.675, 2), "2.67");  // 2.67499999... in binary
}

TEST_F(CLocale, SeededRandomValuesMatchPrintf) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 25);
  std::uniform_int_distribution<int64_t> cents(-100000000, 100000000);
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    double v = 0;
    switch (i % 4) {
      case 0:  // ordinary page coordinates and colours
        v = unit(random) * std::pow(10.0, exponent(random));
        break;
      case 1: {  // every bit pattern: denormals, huge values, NaNs, infinities
        uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      case 2:  // near the rounding ties of "%0.2f"
        v = (static_cast<double>(cents(random)) + 0.5) / 100.0;
        break;
      default:  // quotients as the transform forms them
        v = static_cast<double>(cents(random)) * 72.0 / 300.0;
        break;
    }
    for (int precision : {2, 6}) {
      std::string ours = Fixed(v, precision);
      std::string theirs = Printf(v, precision);
      if (ours != theirs) {
        ++mismatches;
        ADD_FAILURE() << "value " << v << " precision " << precision << ": " << ours << " vs " << theirs;
      }
    }
  }
}

TEST_F(CLocale, IntegersMatchPrintf) {
  const int64_t cases[] = {0, 1, -1, 9, 10, 595, 841, -2147483647 - 1, 2147483647,
                           std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t v : cases) EXPECT_EQ(Int(v), PrintfInt(v));
  std::mt19937_64 random(7);
  for (int i = 0; i < 10000; ++i) {
    auto v = static_cast<int64_t>(random());
    ASSERT_EQ(Int(v), PrintfInt(v));
  }
}

TEST(Format, PieceGrowsPastItsStackBufferAndKeepsEveryByte) {
  ps::Piece piece;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    piece.Fixed2(i * 1.25).Char(' ').Int(i).Text(" m\r\n");
    expected += Printf(i * 1.25, 2) + " " + std::to_string(i) + " m\r\n";
  }
  piece.Fixed(1e300, 2);
  expected += Printf(1e300, 2);
  EXPECT_EQ(piece.View(), expected);
  piece.Clear();
  EXPECT_EQ(piece.View(), "");
  EXPECT_EQ(Fixed(1.5, -1), "1.500000");  // as printf takes a negative precision
}

// The locale trap: a host that switched to a decimal-comma locale still
// gets decimal points. Skips when the locale is not installed (scripts/setup.sh
// generates it).
TEST(Format, IgnoresADecimalCommaLocale) {
  std::string c1 = Printf(3087.4015748031497, 2);
  std::string c2 = Printf(-0.125, 6);
  const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (set == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(Printf(1.5, 2), "1,50");  // the trap is armed
  EXPECT_EQ(Fixed(3087.4015748031497, 2), c1);
  EXPECT_EQ(Fixed(-0.125, 6), c2);
  EXPECT_EQ(Int(-1234567), "-1234567");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
