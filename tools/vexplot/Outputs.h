// The output a plot or render is asked for, checked before anything is
// plotted: its format from its name, and what stands there already.
#pragma once

#include <string>
#include <vector>

namespace vexplot {

// What a command writes: its name, the format in words, the file-name
// extensions that name it (lower case, with the dot), and what to say to
// someone who named a folder.
struct OutputFormat {
  std::string command;
  std::string description;
  std::vector<std::string> extensions;
  std::string forFolders;
};
extern const OutputFormat kPlotFormat;
extern const OutputFormat kRenderFormat;

// kSuccess when `output` may be written: "-" (standard output), an
// existing FIFO or device (written into), a new name, or with `force` an
// existing file. Else the exit code, the reason said: a name whose
// extension names another format (kUsage), a folder, an existing file
// without `force` (kFailure).
int CheckOutput(const std::string& output, const OutputFormat& format, bool force);

}  // namespace vexplot
