// The host library's dynamic symbol table carries every host function, so a
// module that imports them by name finds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(Exports, HostFunctionsAreDefinedDynamicSymbols) {
  const std::string command = std::string("nm -D --defined-only '") + VEX_BINARY_DIR + "/bin/libVexDriver.so'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0) << command;

  std::set<std::string> functions;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name && type == "T") functions.insert(name);
  }
  for (const char* name : {"HT_ListCloseDriver", "HT_DefaultDeviceCapabilities", "HT_DefaultCreatePaper",
                           "HT_DefaultModifyPaper", "HT_DefaultDeletePaper", "HT_WritePaperFile",
                           "HT_GetDIBColorCount", "HT_GetDIBPixelSize", "KorvGetAppFullPath", "KorvGetAppDataPath"})
    EXPECT_EQ(functions.count(name), 1u) << name << " is not a defined function of libVexDriver.so";
}

}  // namespace
