#include "postscript/FastFormat.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ps {
namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr uint64_t kPowersOfTen[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000};

// Decimal digits of n (1 for 0); n < 10^17.
inline int DigitCount(uint64_t n) {
  n |= 1;
  // bit_width * log10(2), in 12-bit fixed point, is the count or one less.
  const int estimate = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
  return estimate + (n >= kPowersOfTen[estimate] ? 1 : 0);
}

// Writes the digits of n so that they end just before end.
inline void PutDigitsBackwards(char* end, uint64_t n) {
  while (n >= 100) {
    const auto pair = static_cast<size_t>(n % 100) * 2;
    n /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + pair, 2);
  }
  if (n >= 10) {
    std::memcpy(end - 2, kDigitPairs + n * 2, 2);
  } else {
    end[-1] = static_cast<char>('0' + n);
  }
}

}  // namespace

char* FastFixed2(char* first, char* last, double v) {
  // |v| = mantissa / 2^shift. Then |v| * 100 = mantissa * 100 / 2^shift, and
  // mantissa * 100 < 2^60 is exact in 64 bits: its quotient by 2^shift is
  // the truncated number of hundredths and its remainder against half of
  // 2^shift decides the rounding exactly, ties going to the even neighbour
  // as printf's default rounding does.
  const auto bits = std::bit_cast<uint64_t>(v);
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t hundredths = 0;
  if (biased != 0) {  // zeros and subnormals are far below a half hundredth
    const int shift = 1075 - biased;
    if (shift <= 0) return nullptr;  // 2^52 and above, infinities, NaNs
    if (shift <= 60) {               // beyond that, |v| * 100 < 1/2
      const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
      const uint64_t scaled = mantissa * 100;
      hundredths = scaled >> shift;
      const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
      const uint64_t half = uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
  }

  const uint64_t whole = hundredths / 100;
  const auto fraction = static_cast<size_t>(hundredths % 100);
  const int digits = DigitCount(whole);
  const auto length = static_cast<ptrdiff_t>(negative) + digits + 3;
  if (last - first < length) return first;

  char* p = first;
  if (negative) *p++ = '-';  // also for -0.0 and for negatives that round to zero
  p += digits;
  PutDigitsBackwards(p, whole);
  *p++ = '.';
  std::memcpy(p, kDigitPairs + fraction * 2, 2);
  return p + 2;
}

}  // namespace ps
