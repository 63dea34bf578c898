// Ternary raster operations: the result for one pixel value, bitwise over
// pattern, source and destination, from the operation code's truth table
// (the low byte of the Windows ROP code). The common codes take a short way.
// Binary ones likewise, of a pen over the destination.
#pragma once

#include <cstdint>

namespace gdi {

inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0x55: return ~d;
    case 0xAA: return d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    default: break;
  }
  uint32_t r = 0;
  for (int m = 0; m < 8; ++m) {
    if (!((code >> m) & 1)) continue;
    r |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
  }
  return r;
}

// Binary raster operations (R2_BLACK 1 .. R2_WHITE 16) of a pen over the
// destination, bitwise: code - 1 is the truth table over (pen, destination).
inline uint32_t Rop2(uint32_t code, uint32_t p, uint32_t d) {
  const uint32_t table = code - 1;
  uint32_t r = 0;
  for (int m = 0; m < 4; ++m) {
    if ((table >> m) & 1) r |= ((m & 2) ? p : ~p) & ((m & 1) ? d : ~d);
  }
  return r;
}

}  // namespace gdi
