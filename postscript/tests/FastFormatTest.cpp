// The "%0.2f" fast path and the vectorised hex encoders must never change a
// byte of the page: the formatter is checked against C-locale printf on
// twenty million values (ties, near-ties, negative zero, every exponent), the
// encoders against the table encoder.
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "postscript/FastFormat.h"
#include "postscript/Format.h"
#include "postscript/HexEncode.h"
#include "postscript/PixelText.h"

namespace {

// splitmix64: a fixed sequence, so a failure names a value that comes again.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int64_t Below(int64_t n) { return static_cast<int64_t>(Next() % static_cast<uint64_t>(n)); }
};

// printf's text in the C locale whatever the process locale is.
class CPrintf {
 public:
  CPrintf() : m_c(newlocale(LC_ALL_MASK, "C", nullptr)), m_old(uselocale(m_c)) {}
  ~CPrintf() {
    uselocale(m_old);
    freelocale(m_c);
  }
  CPrintf(const CPrintf&) = delete;
  CPrintf& operator=(const CPrintf&) = delete;

 private:
  locale_t m_c;
  locale_t m_old;
};

// Checks one value on both paths: FastFixed2 itself (which must take every
// finite value below 2^52) and FormatFixed, which the page uses. Returns
// false on a difference, after reporting it.
bool Matches(double v) {
  char reference[400];
  const int n = std::snprintf(reference, sizeof reference, "%.2f", v);
  char ours[400];
  char* end = ps::FormatFixed(ours, ours + sizeof ours, v, 2);
  const bool same = end - ours == n && std::memcmp(ours, reference, static_cast<size_t>(n)) == 0;
  char fast[ps::kMaxFastFixed2Chars];
  char* fastEnd = ps::FastFixed2(fast, fast + sizeof fast, v);
  const bool expectFast = std::isfinite(v) && std::fabs(v) < 0x1p52;
  bool fastOk = (fastEnd != nullptr) == expectFast;
  if (fastOk && fastEnd != nullptr) {
    fastOk = fastEnd - fast == n && std::memcmp(fast, reference, static_cast<size_t>(n)) == 0;
  }
  if (same && fastOk) return true;
  ADD_FAILURE() << "value " << std::hexfloat << v << std::defaultfloat << " (" << v << "): printf \"" << reference
                << "\", FormatFixed \"" << std::string(ours, static_cast<size_t>(end - ours)) << "\", fast path "
                << (fastEnd == nullptr ? std::string("declined")
                                       : "\"" + std::string(fast, static_cast<size_t>(fastEnd - fast)) + "\"");
  return false;
}

// Runs count values of one family, made by make(random, i), on a few
// threads (printf is the slow part), each with its own fixed sequence;
// stops at the tenth difference.
template <typename Make>
void CheckFamily(uint64_t seed, size_t count, Make make) {
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      CPrintf c;
      Random random{seed * 1000 + t};
      for (size_t i = t; i < count && failures.load() < 10; i += threads) {
        if (!Matches(make(random, i))) ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(FastFixed2, HardCasesMatchPrintf) {
  CPrintf c;
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0.0, -0.0, 0.001, -0.001, 0.004999, 0.005, -0.005, 0.015, 0.025, 0.045, 0.125, -0.125, 0.375, 0.625, 0.875,
      1.125, 2.675, 1.005, 0.994999, 0.995, 9.995, 99.995, 999.995, 0.5, 1.5, 2.5, 72.0, 740.98425196850394,
      16.440944881889763, 3087.4015748031497, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 0x1p-61, 0x1p-60,
      0x1.8p-60, 0x1p-7, 0x1p-8, 123456789.125, 4503599627370495.5, 4503599627370495.75, 0x1p52, -0x1p52,
      9007199254740993.0, 1e16, 1e300, 1.7976931348623157e308, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      // 10^k - 0.005 and its neighbours: the carry runs through every digit.
      9.995, 99999.995, 9999999999.995, 999999999999999.9, 999999999999999.95};
  for (double v : cases) {
    Matches(v);
    Matches(std::nextafter(v, inf));
    Matches(std::nextafter(v, -inf));
  }
  // The values the style guide pins by name.
  char text[32];
  EXPECT_EQ(std::string(text, ps::FastFixed2(text, text + sizeof text, 0.125)), "0.12");
  EXPECT_EQ(std::string(text, ps::FastFixed2(text, text + sizeof text, -0.001)), "-0.00");
  EXPECT_EQ(std::string(text, ps::FastFixed2(text, text + sizeof text, -0.0)), "-0.00");
  EXPECT_EQ(std::string(text, ps::FastFixed2(text, text + sizeof text, 0.375)), "0.38");
}

// Twenty million values in all, the families where rounding is decided.
TEST(FastFixed2, TwentyMillionValuesMatchPrintf) {
  // Exact ties: n + k/8 for odd k is exactly half a hundredth past
  // n + (k - 1)/8 + 0.12 and must go to the even neighbour, for small and
  // for very large n, and negated.
  CheckFamily(1, 3'000'000, [](Random& random, size_t i) {
    const int64_t range = i % 3 == 0 ? 1000 : i % 3 == 1 ? (int64_t{1} << 30) : (int64_t{1} << 49);
    const double v = static_cast<double>(random.Below(range)) + 0.125 * static_cast<double>(2 * random.Below(4) + 1);
    return random.Next() & 1 ? -v : v;
  });
  // The neighbours of those ties, a few units in the last place away.
  CheckFamily(2, 3'000'000, [](Random& random, size_t i) {
    const int64_t range = i % 2 == 0 ? 100000 : (int64_t{1} << 45);
    double v = static_cast<double>(random.Below(range)) + 0.125 * static_cast<double>(2 * random.Below(4) + 1);
    const int steps = static_cast<int>(random.Below(3)) + 1;
    const double toward = random.Next() & 1 ? std::numeric_limits<double>::infinity() : 0.0;
    for (int s = 0; s < steps; ++s) v = std::nextafter(v, toward);
    return random.Next() & 1 ? -v : v;
  });
  // Decimal halfway points, which binary cannot hold: a hair above or below,
  // and their neighbours.
  CheckFamily(3, 4'000'000, [](Random& random, size_t i) {
    const int64_t range = i % 4 == 0 ? 10000 : i % 4 == 1 ? 100'000'000 : i % 4 == 2 ? 100'000'000'000'000 : 1000;
    double v = (static_cast<double>(random.Below(range)) + 0.5) / 100.0;
    const int64_t steps = random.Below(5) - 2;
    for (int64_t s = 0; s < steps; ++s) v = std::nextafter(v, std::numeric_limits<double>::infinity());
    for (int64_t s = 0; s > steps; --s) v = std::nextafter(v, 0.0);
    return random.Next() & 1 ? -v : v;
  });
  // Page coordinates as the transform makes them: dots * 72 / dpi, and the
  // flipped y, at every resolution the properties dialog allows.
  CheckFamily(4, 4'000'000, [](Random& random, size_t i) {
    const auto dpi = static_cast<double>(10 + random.Below(4991));
    const auto dots = static_cast<double>(random.Below(200000) - 1000);
    return i % 2 == 0 ? dots * 72.0 / dpi : (3087.4015748031497 - dots) * 72.0 / dpi;
  });
  // Colour components and pen widths: bytes / 255 and float-rounded widths.
  CheckFamily(5, 1'000'000, [](Random& random, size_t i) {
    if (i % 2 == 0) return static_cast<double>(random.Below(256)) / 255.0;
    return static_cast<double>(static_cast<float>(static_cast<double>(random.Below(5000)) * 72.0 /
                                                  static_cast<double>(1 + random.Below(5000))));
  });
  // Every bit pattern: subnormals, zeros of both signs, huge values (whose
  // hundreds of digits make printf slow, hence fewer), NaNs.
  CheckFamily(6, 500'000, [](Random& random, size_t) { return FromBits(random.Next()); });
  // Every exponent of the fast path's reach, mantissas at random.
  CheckFamily(7, 4'500'000, [](Random& random, size_t i) {
    const uint64_t exponent = 1023 - 64 + i % 117;  // 2^-64 .. 2^52
    return FromBits((random.Next() & 0x800FFFFFFFFFFFFFull) | (exponent << 52));
  });
}

TEST(FastFixed2, WritesNothingWhenTheTextDoesNotFit) {
  for (double v : {0.0, -0.001, 740.98425196850394, -123456.125, 4503599627370495.5}) {
    char reference[64];
    const auto n = static_cast<size_t>(std::snprintf(reference, sizeof reference, "%.2f", v));
    char text[64];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(ps::FastFixed2(text, text + n - 1, v), text) << v;
    EXPECT_EQ(text[0], '#') << v;
    EXPECT_EQ(ps::FastFixed2(text, text + n, v), text + n) << v;
    EXPECT_EQ(std::string(text, n), std::string(reference, n));
  }
}

// The table encoder is the reference; every encoder the processor runs must
// write its digits for every length and alignment, and never past the end.
TEST(HexEncode, EveryEncoderWritesTheTableEncodersDigits) {
  Random random{41};
  std::vector<uint8_t> pixels(4 * 1000 + 64);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random.Next());
  for (ps::HexEncoder encoder : {ps::HexEncoder::kSsse3, ps::HexEncoder::kAvx2}) {
    if (!ps::HexEncoderRuns(encoder)) continue;
    SCOPED_TRACE(static_cast<int>(encoder));
    for (size_t offset : {0, 1, 3, 4, 7}) {
      for (size_t count = 0; count <= 1000; count += count < 80 ? 1 : 37) {
        const uint8_t* source = pixels.data() + offset;
        std::string expected(count * 6 + 8, '#'), actual(count * 6 + 8, '#');
        ps::EncodeColourPixels(source, count, expected.data(), ps::HexEncoder::kTable);
        ps::EncodeColourPixels(source, count, actual.data(), encoder);
        ASSERT_EQ(actual, expected) << "colour, offset " << offset << ", " << count << " pixels";
        for (uint8_t flip : {uint8_t{0x00}, uint8_t{0xFF}}) {
          std::string bytesExpected(count * 2 + 8, '#'), bytesActual(count * 2 + 8, '#');
          ps::EncodeBytes(source, count, flip, bytesExpected.data(), ps::HexEncoder::kTable);
          ps::EncodeBytes(source, count, flip, bytesActual.data(), encoder);
          ASSERT_EQ(bytesActual, bytesExpected) << "bytes, offset " << offset << ", " << count << ", flip " << +flip;
        }
      }
    }
  }
}

// Large enough for the streaming stores, into a reused, aligned buffer.
TEST(HexEncode, LargeTextsWithStreamingStoresMatchTheTable) {
  Random random{43};
  const size_t count = (size_t{12} << 20) / 4 + 13;  // 12 MB of pixels and a ragged end
  std::vector<uint8_t> pixels(count * 4);
  for (size_t i = 0; i < pixels.size(); i += 8) {
    const uint64_t r = random.Next();
    std::memcpy(pixels.data() + i, &r, std::min<size_t>(8, pixels.size() - i));
  }
  std::string expected(count * 6, '\0');
  ps::EncodeColourPixels(pixels.data(), count, expected.data(), ps::HexEncoder::kTable);
  ps::TextBuffer buffer;
  for (ps::HexEncoder encoder : {ps::HexEncoder::kSsse3, ps::HexEncoder::kAvx2}) {
    if (!ps::HexEncoderRuns(encoder)) continue;
    char* text = buffer.Reserve(count * 6);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(text) % 64, 0u);
    ps::EncodeColourPixels(pixels.data(), count, text, encoder);
    EXPECT_TRUE(std::memcmp(text, expected.data(), expected.size()) == 0) << static_cast<int>(encoder);
  }
  // The pixel text of the page uses the fastest encoder.
  EXPECT_EQ(ps::ColourPixelText(pixels), expected);
}

TEST(HexEncode, TextBufferKeepsItsMemoryForSmallerTexts) {
  ps::TextBuffer buffer;
  char* first = buffer.Reserve(1000);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(buffer.Capacity(), 1000u);
  EXPECT_EQ(buffer.Reserve(10), first);
  EXPECT_EQ(buffer.Reserve(buffer.Capacity()), first);
  EXPECT_NE(buffer.Reserve(0), nullptr);
  buffer.Release();
  EXPECT_EQ(buffer.Capacity(), 0u);
}

}  // namespace
