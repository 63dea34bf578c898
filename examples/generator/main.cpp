// Writes the sample drawing of examples/ (examples/bracket.emf):
//   vexplot-sample examples/bracket.emf
#include <cstdio>

#include "examples/generator/SampleDrawing.h"

// Builds the whole drawing in memory before opening the output file; exits with 2 on wrong usage,
// 1 on a file error.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexplot-sample OUT.emf\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = emfwriter::MakeSampleDrawing();
  FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that it runs even after a short write; flushing the buffered bytes can
  // still fail here.
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
