// The sample drawing's page, byte for byte: examples/bracket.emf plotted as
// the main job plots it (scripts/main.sh: `vexplot plot --landscape`, a
// settings folder of its own), against the golden file beside this test.
// Any change of the bytes the driver writes, the plot engine sends or the
// player draws shows here first. A deliberate change is taken over with
// VEX_UPDATE_GOLDEN=1 (tests/fixtures/Golden.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/Ghostscript.h"
#include "tests/fixtures/Golden.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

using clitest::Quote;

TEST(Golden, TheSampleDrawingPlotsToItsGoldenPage) {
  fixtures::TempDir dir;
  // Run in the folder with a relative output name, so the title comment
  // ("%%Title: bracket.eps") is the same wherever the test runs.
  const std::string plot =
      clitest::VexplotCommand(dir, "plot " + Quote(VEX_SOURCE_DIR "/examples/bracket.emf") + " --landscape -o bracket.eps");
  const clitest::Run run = clitest::Shell("sh -c " + Quote("cd " + Quote(dir.Path().string()) + " && " + plot), dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = dir.Read("bracket.eps");
  EXPECT_TRUE(fixtures::MatchesGolden(page, "tools/vexplot/tests/golden/bracket.eps"));
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
}

}  // namespace
