// What every fuzz target shares: a reader that turns the fuzzer's bytes into
// values without ever running past them, a check that stops the run loudly
// (so a replay in a build without sanitizers still fails on a broken
// property), and one scratch folder per process for the files the readers
// and writers work on.
//
// The targets are plain functions, LLVMFuzzerTestOneInput, so the same
// source builds as a libFuzzer program (VEX_FUZZ) and as a replay program
// that runs saved inputs (ReplayMain.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A property every input must keep; on failure the input is a finding.
#define FUZZ_CHECK(condition, ...)                                                   \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__,   \
                   #condition);                                                      \
      std::fprintf(stderr, "  " __VA_ARGS__);                                        \
      std::fprintf(stderr, "\n");                                                    \
      std::abort();                                                                  \
    }                                                                                \
  } while (false)

namespace fuzz {

// Consumes the input from the front. Past the end every value is 0 and every
// byte range empty, so a short input is simply a short run.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t Remaining() const { return m_size - m_used; }
  bool Empty() const { return m_used >= m_size; }

  uint8_t U8() {
    if (Empty()) return 0;
    return m_data[m_used++];
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bool() { return (U8() & 1) != 0; }
  // A value in [0, bound) (bound > 0).
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : U32() % bound; }
  // Mostly small numbers, now and then the edges of the 32-bit range: the
  // values that find overflow.
  int32_t Interesting() {
    switch (U8() & 7) {
      case 0: return static_cast<int32_t>(U8()) - 128;
      case 1: return static_cast<int32_t>(U16());
      case 2: return INT32_MAX - static_cast<int32_t>(U8());
      case 3: return INT32_MIN + static_cast<int32_t>(U8());
      default: return static_cast<int32_t>(U16() % 4096) - 512;
    }
  }
  // Up to n bytes (fewer at the end of the input).
  std::span<const uint8_t> Bytes(size_t n) {
    n = std::min(n, Remaining());
    std::span<const uint8_t> out(m_data + m_used, n);
    m_used += n;
    return out;
  }
  std::span<const uint8_t> Rest() { return Bytes(Remaining()); }
  // Fills a record with bytes from the input, zeros after its end.
  template <typename T>
  T Record() {
    T value{};
    std::span<const uint8_t> bytes = Bytes(sizeof(T));
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_used = 0;
};

// A folder of this process's own under the system's temporary folder,
// removed when the process ends normally. It is also the application and
// data folder (VEXPLOT_APP_DIR, VEXPLOT_DATA_DIR), so no input ever reaches
// a user's real settings.
const std::filesystem::path& ScratchDir();

// Writes bytes to a file, replacing it; aborts when it cannot (the target's
// own environment is broken, not the code under test).
void WriteBytes(const std::filesystem::path& file, std::span<const uint8_t> bytes);
std::string ReadBytes(const std::filesystem::path& file);

// A cheap hash of the input, for choices that should follow the bytes
// without taking any of them away from the file under test.
uint64_t Hash(std::span<const uint8_t> bytes);

std::u16string Wide(const std::filesystem::path& path);

// True in a campaign (the libFuzzer build) unless VEX_FUZZ_STRICT is set:
// inputs that would only hit a finding its owner is still mending
// (fuzz/pending) are then steered around it, so the campaign goes on to new
// ground. Replays never steer: a pending reproducer still shows its fault.
bool StepAroundPending();

}  // namespace fuzz
