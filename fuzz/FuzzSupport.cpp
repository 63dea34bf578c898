#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/win/WideText.h"

namespace fuzz {

namespace {

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "vexfuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: cannot make a scratch folder");
      std::abort();
    }
    path = pattern;
    ::setenv("VEXPLOT_APP_DIR", path.c_str(), 1);
    ::setenv("VEXPLOT_DATA_DIR", path.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& ScratchDir() {
  static Scratch scratch;
  return scratch.path;
}

void WriteBytes(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
    std::abort();
  }
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t Hash(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::u16string Wide(const std::filesystem::path& path) { return win::Utf8ToUtf16(path.string()); }

bool StepAroundPending() {
#if VEX_FUZZ_CAMPAIGN
  static const bool step = std::getenv("VEX_FUZZ_STRICT") == nullptr;
  return step;
#else
  return false;
#endif
}

}  // namespace fuzz
