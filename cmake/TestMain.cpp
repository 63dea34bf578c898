// The main of every test program. Before any test runs it points the
// application and data folders at a scratch folder of this process's own, so
// no test reads or writes the user's real settings and parallel test
// processes never share files, and it fixes the language and locale
// variables that the module reads. Tests that need other values set them
// themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "test";
  fs::path scratch = fs::path(VEX_BINARY_DIR) / "test-scratch" / program / std::to_string(getpid());
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch / "app", ec);
  fs::create_directories(scratch / "data", ec);
  setenv("VEXPLOT_APP_DIR", (scratch / "app").c_str(), 1);
  setenv("VEXPLOT_DATA_DIR", (scratch / "data").c_str(), 1);
  setenv("LC_ALL", "C", 1);
  unsetenv("LANGUAGE");
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  fs::remove_all(scratch, ec);
  return result;
}
