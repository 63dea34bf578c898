#include "postscript/HexEncode.h"

#include <array>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEX_HEX_X86 1
#else
#define VEX_HEX_X86 0
#endif

namespace ps {
namespace {

constexpr std::array<char, 512> MakeDigitPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs{};
  for (size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 0x0F];
  }
  return pairs;
}
constexpr std::array<char, 512> kDigitPairs = MakeDigitPairs();

inline void PutByte(char* out, uint8_t b) { std::memcpy(out, kDigitPairs.data() + 2 * size_t{b}, 2); }

void TableColour(const uint8_t* pixels, size_t count, char* out) {
  for (size_t i = 0; i < count; ++i, pixels += 4, out += 6) {
    PutByte(out, pixels[2]);
    PutByte(out + 2, pixels[1]);
    PutByte(out + 4, pixels[0]);
  }
}

void TableBytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out) {
  for (size_t i = 0; i < n; ++i, out += 2) PutByte(out, static_cast<uint8_t>(bytes[i] ^ flip));
}

// Texts from this size on go to memory with streaming stores: they are
// larger than a core's share of the cache, so reading the destination in
// first (as an ordinary store does) would only add memory traffic.
constexpr size_t kStreamingBytes = size_t{8} << 20;

#if VEX_HEX_X86

// The colour kernels gather the red, green and blue bytes of 16 pixels (64
// bytes) into 48 bytes, three 16-byte vectors V0, V1, V2, and spread each
// vector into 32 digits. Byte j of the gathered stream is pixel j / 3, colour
// j % 3 (red, green, blue), that is source byte 4 * (j / 3) + 2 - j % 3.
// Vector Vk takes its bytes from the 16-byte source blocks k and k + 1; for
// each it has a shuffle mask that picks the bytes from that block and zeroes
// (0x80) the rest.
struct GatherMasks {
  alignas(16) uint8_t own[3][16];   // from block k
  alignas(16) uint8_t next[3][16];  // from block k + 1
};

constexpr GatherMasks MakeGatherMasks() {
  GatherMasks m{};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 16; ++i) {
      const int j = 16 * k + i;
      const int source = 4 * (j / 3) + 2 - j % 3;
      const int block = source / 16;
      const auto index = static_cast<uint8_t>(source % 16);
      m.own[k][i] = block == k ? index : 0x80;
      m.next[k][i] = block == k + 1 ? index : 0x80;
    }
  }
  return m;
}
constexpr GatherMasks kGather = MakeGatherMasks();

alignas(32) constexpr char kDigits32[] = "0123456789ABCDEF0123456789ABCDEF";

__attribute__((target("ssse3"))) inline void Ssse3Spread(__m128i v, __m128i digits, char* out, bool streaming) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
  const __m128i first = _mm_unpacklo_epi8(high, low);
  const __m128i second = _mm_unpackhi_epi8(high, low);
  if (streaming) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), second);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
  }
}

__attribute__((target("ssse3"))) void Ssse3Colour(const uint8_t* pixels, size_t count, char* out) {
  const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(kDigits32));
  __m128i own[3], next[3];
  for (int k = 0; k < 3; ++k) {
    own[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.own[k]));
    next[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.next[k]));
  }
  const bool streaming = count * 6 >= kStreamingBytes && reinterpret_cast<uintptr_t>(out) % 16 == 0;
  size_t i = 0;
  for (; i + 16 <= count; i += 16, pixels += 64, out += 96) {
    __m128i block[4];
    for (int b = 0; b < 4; ++b) block[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * b));
    for (int k = 0; k < 3; ++k) {
      const __m128i v =
          _mm_or_si128(_mm_shuffle_epi8(block[k], own[k]), _mm_shuffle_epi8(block[k + 1], next[k]));
      Ssse3Spread(v, digits, out + 32 * k, streaming);
    }
  }
  if (streaming) _mm_sfence();
  TableColour(pixels, count - i, out);
}

__attribute__((target("ssse3"))) void Ssse3Bytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out) {
  const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(kDigits32));
  const __m128i mask = _mm_set1_epi8(static_cast<char>(flip));
  size_t i = 0;
  for (; i + 16 <= n; i += 16, out += 32) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), mask);
    Ssse3Spread(v, digits, out, false);
  }
  TableBytes(bytes + i, n - i, flip, out);
}

// Spreads the 32 bytes of w, whose lanes hold two consecutive 16-byte runs of
// the gathered stream, into 64 digits in stream order.
__attribute__((target("avx2"))) inline void Avx2Spread(__m256i w, __m256i digits, char* out, bool streaming) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(w, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(w, nibble));
  // Unpacking works within lanes: [run0 0-7 | run1 0-7] and [run0 8-15 | run1 8-15].
  const __m256i a = _mm256_unpacklo_epi8(high, low);
  const __m256i b = _mm256_unpackhi_epi8(high, low);
  const __m256i first = _mm256_permute2x128_si256(a, b, 0x20);
  const __m256i second = _mm256_permute2x128_si256(a, b, 0x31);
  if (streaming) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 32), second);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
  }
}

__attribute__((target("avx2"))) inline __m256i Pair(const uint8_t (&low)[16], const uint8_t (&high)[16]) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i Load2(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// 32 pixels (eight 16-byte blocks L0..L7) a step: six gathered runs V0..V5,
// V3..V5 gathered like V0..V2 from four blocks later, taken two to a
// register: [V0|V1] from [L0|L1] and [L1|L2], [V2|V3] from [L2|L4] and
// [L3|L5], [V4|V5] from [L5|L6] and [L6|L7].
__attribute__((target("avx2"))) void Avx2Colour(const uint8_t* pixels, size_t count, char* out) {
  const __m256i digits = _mm256_load_si256(reinterpret_cast<const __m256i*>(kDigits32));
  const __m256i own01 = Pair(kGather.own[0], kGather.own[1]);
  const __m256i next01 = Pair(kGather.next[0], kGather.next[1]);
  const __m256i own20 = Pair(kGather.own[2], kGather.own[0]);
  const __m256i next20 = Pair(kGather.next[2], kGather.next[0]);
  const __m256i own12 = Pair(kGather.own[1], kGather.own[2]);
  const __m256i next12 = Pair(kGather.next[1], kGather.next[2]);
  const bool streaming = count * 6 >= kStreamingBytes && reinterpret_cast<uintptr_t>(out) % 32 == 0;
  size_t i = 0;
  for (; i + 32 <= count; i += 32, pixels += 128, out += 192) {
    const __m256i l01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i l12 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16));
    const __m256i l24 = Load2(pixels + 32, pixels + 64);
    const __m256i l35 = Load2(pixels + 48, pixels + 80);
    const __m256i l56 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 80));
    const __m256i l67 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 96));
    const __m256i v01 = _mm256_or_si256(_mm256_shuffle_epi8(l01, own01), _mm256_shuffle_epi8(l12, next01));
    const __m256i v23 = _mm256_or_si256(_mm256_shuffle_epi8(l24, own20), _mm256_shuffle_epi8(l35, next20));
    const __m256i v45 = _mm256_or_si256(_mm256_shuffle_epi8(l56, own12), _mm256_shuffle_epi8(l67, next12));
    Avx2Spread(v01, digits, out, streaming);
    Avx2Spread(v23, digits, out + 64, streaming);
    Avx2Spread(v45, digits, out + 128, streaming);
  }
  if (streaming) _mm_sfence();
  TableColour(pixels, count - i, out);
}

__attribute__((target("avx2"))) void Avx2Bytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out) {
  const __m256i digits = _mm256_load_si256(reinterpret_cast<const __m256i*>(kDigits32));
  const __m256i mask = _mm256_set1_epi8(static_cast<char>(flip));
  size_t i = 0;
  for (; i + 32 <= n; i += 32, out += 64) {
    const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), mask);
    Avx2Spread(v, digits, out, false);
  }
  TableBytes(bytes + i, n - i, flip, out);
}

#endif  // VEX_HEX_X86

}  // namespace

bool HexEncoderRuns(HexEncoder encoder) {
  switch (encoder) {
    case HexEncoder::kTable:
      return true;
#if VEX_HEX_X86
    case HexEncoder::kSsse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3");
    case HexEncoder::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

HexEncoder FastestHexEncoder() {
  static const HexEncoder fastest = HexEncoderRuns(HexEncoder::kAvx2)    ? HexEncoder::kAvx2
                                    : HexEncoderRuns(HexEncoder::kSsse3) ? HexEncoder::kSsse3
                                                                         : HexEncoder::kTable;
  return fastest;
}

void EncodeColourPixels(const uint8_t* pixels, size_t count, char* out, HexEncoder encoder) {
  switch (encoder) {
#if VEX_HEX_X86
    case HexEncoder::kAvx2:
      Avx2Colour(pixels, count, out);
      return;
    case HexEncoder::kSsse3:
      Ssse3Colour(pixels, count, out);
      return;
#endif
    default:
      TableColour(pixels, count, out);
      return;
  }
}

void EncodeColourPixels(const uint8_t* pixels, size_t count, char* out) {
  EncodeColourPixels(pixels, count, out, FastestHexEncoder());
}

void EncodeBytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out, HexEncoder encoder) {
  switch (encoder) {
#if VEX_HEX_X86
    case HexEncoder::kAvx2:
      Avx2Bytes(bytes, n, flip, out);
      return;
    case HexEncoder::kSsse3:
      Ssse3Bytes(bytes, n, flip, out);
      return;
#endif
    default:
      TableBytes(bytes, n, flip, out);
      return;
  }
}

void EncodeBytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out) {
  EncodeBytes(bytes, n, flip, out, FastestHexEncoder());
}

char* TextBuffer::Reserve(size_t n) {
  if (n <= m_capacity && m_data) return m_data.get();
  // Whole cache lines, so the aligned allocation's size rule holds.
  constexpr size_t kAlign = 64;
  if (n > SIZE_MAX - kAlign) throw std::bad_alloc();
  const size_t size = (n + kAlign - 1) / kAlign * kAlign;
  m_data.reset();  // the old text is not kept: no copy, no second peak
  m_capacity = 0;
  auto* p = static_cast<char*>(std::aligned_alloc(kAlign, size == 0 ? kAlign : size));
  if (p == nullptr) throw std::bad_alloc();
  m_data.reset(p);
  m_capacity = size == 0 ? kAlign : size;
  return p;
}

void TextBuffer::Release() {
  m_data.reset();
  m_capacity = 0;
}

}  // namespace ps
