// Fuzz target: sequences of device callbacks against a real driver (see
// fuzz/CallSequence.h for what the bytes become and what every page must be).
#include "fuzz/CallSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunCallSequence({data, size});
  return 0;
}
