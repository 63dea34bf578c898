// What a plot from the command line shows: the module's message boxes on
// stderr with the file being plotted, answered at once; no dialog waits.
#include <gtest/gtest.h>

#include "platform/ui/MessageBox.h"
#include "tools/vexplot/Terminal.h"

namespace {

TEST(BatchBackend, MessagesGoToStderrWithTheFileAndNobodyWaits) {
  vexplot::BatchBackend backend;
  backend.SetFile("plan.emf");
  ui::BackendScope scope(backend);
  ::testing::internal::CaptureStderr();
  const int answer = ui::AfxMessageBox(u"Fail to create bitmap!");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(err, "vexplot: plan.emf: Fail to create bitmap!\n");
  EXPECT_EQ(backend.Messages(), 1);
  EXPECT_FALSE(backend.ChooseFile({}).has_value()) << "no save dialog while plotting";
}

}  // namespace
