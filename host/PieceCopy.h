// Copying the small pieces of text a plot is made of into a buffer. Most are
// a point of a path, a dozen or two bytes: two copies of fixed size that
// overlap take them without a library call. The plot file stream and the
// benchmarks' stream that stands for it copy alike, so that the benchmarks
// measure what the stream costs.
#pragma once

#include <cstddef>
#include <cstring>

namespace host {

inline void CopyPiece(char* to, const char* from, size_t n) {
  if (n >= 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace host
