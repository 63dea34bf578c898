// What vexplot says when something is not as the user thinks: each message
// as a user meets it, through the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/vexplot/tests/VexplotRun.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::Vexplot;

using clitest::Has;

TEST(Messages, DeletingAPaperThatIsNotThereSaysSoInPlainEnglish) {
  fixtures::TempDir dir;
  // The properties dialog, its custom paper dialog, Delete with a name that
  // is in no list.
  const fs::path script =
      dir.Write("delete.txt", "click 3011\ntype 1003 \"Nonesuch\"\nclick 3\nmessage ok\nclick 1\nclose\n");
  const clitest::Run run = Vexplot(dir, "properties --report --script " + Quote(script.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\"Specified paper is not existing, can not be deleted\"")) << run.out;
  EXPECT_FALSE(Has(run.out, "\xC2\xA3")) << "no pound sign where a comma belongs";
}

}  // namespace
