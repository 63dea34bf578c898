// The encoders behind the pixel text (postscript/PixelText.h): bytes to
// upper-case hexadecimal digits, two per byte, high nibble first.
//
// An image's text is as large as one and a half times its pixels, and a
// scanned sheet is tens of megabytes, so the encoding has to run at the speed
// of memory. Three encoders write exactly the same digits: a table encoder
// that runs everywhere, and two vectorised ones (SSSE3, AVX2) that are used
// when the processor has them, chosen once at run time. Texts larger than the
// caches are written with streaming stores, which do not read the
// destination's memory in before overwriting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ps {

enum class HexEncoder { kTable, kSsse3, kAvx2 };

// Whether this processor runs the encoder (the table encoder always runs).
bool HexEncoderRuns(HexEncoder encoder);
// The fastest encoder that this processor runs, found on the first call.
HexEncoder FastestHexEncoder();

// 32-bit pixels, stored blue, green, red, reserved: count pixels from
// pixels into count * 6 digits at out, red, green, blue, the reserved byte
// dropped. out must hold count * 6 chars; nothing is written past them.
void EncodeColourPixels(const uint8_t* pixels, size_t count, char* out, HexEncoder encoder);
void EncodeColourPixels(const uint8_t* pixels, size_t count, char* out);  // the fastest encoder

// n bytes, each XORed with flip first, into 2 * n digits at out.
void EncodeBytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out, HexEncoder encoder);
void EncodeBytes(const uint8_t* bytes, size_t n, uint8_t flip, char* out);  // the fastest encoder

// Room for the text of one image, kept from image to image: a page of many
// images allocates its text memory (and has the kernel clear it) once, at
// the size of its largest image, instead of once per image. The contents are
// not initialised and not kept when the buffer grows. Alignment suits the
// streaming stores of the encoders.
class TextBuffer {
 public:
  // At least n chars, 64-byte aligned. Throws std::bad_alloc when the memory
  // cannot be had.
  char* Reserve(size_t n);
  // Gives the memory back.
  void Release();
  size_t Capacity() const { return m_capacity; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> m_data;
  size_t m_capacity = 0;
};

}  // namespace ps
