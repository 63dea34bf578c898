// Fuzz target: sequences of device callbacks against a real driver (see
// fuzz/CallSequence.h for what the bytes become and what every page must be).
// VEX_FUZZ_PAGE=<file> keeps the last input's page there, to look at it or
// hand it to Ghostscript.
#include <cstdio>
#include <cstdlib>

#include "fuzz/CallSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::PlotResult plot = fuzz::RunCallSequence({data, size});
  if (const char* keep = std::getenv("VEX_FUZZ_PAGE")) {
    if (std::FILE* file = std::fopen(keep, "wb")) {
      std::fwrite(plot.page.data(), 1, plot.page.size(), file);
      std::fclose(file);
    }
  }
  return 0;
}
