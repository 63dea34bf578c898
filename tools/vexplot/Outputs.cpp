#include "tools/vexplot/Outputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/OutputFile.h"
#include "tools/vexplot/Commands.h"

namespace vexplot {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Extensions(const OutputFormat& format) {
  std::string list;
  size_t left = format.extensions.size();
  for (const std::string& extension : format.extensions) {
    list += extension;
    --left;
    list += left > 1 ? ", " : left == 1 ? " or " : "";
  }
  return list;
}

}  // namespace

const OutputFormat kPlotFormat{"plot", "Encapsulated PostScript", {".eps", ".epsf", ".ps"},
                               "; name a file, or the folder for the plot files with -d"};
const OutputFormat kRenderFormat{"render", "PNG pictures", {".png"}, "; name a file"};

int CheckOutput(const std::string& output, const OutputFormat& format, bool force) {
  using host::OutputKind;
  const OutputKind kind = host::ClassifyOutput(output);
  if (kind == OutputKind::kStream) return kSuccess;  // its name says nothing of a format
  if (kind == OutputKind::kFolder) {
    Error(output + " is a folder" + format.forFolders);
    return kFailure;
  }
  const std::string extension = Lower(fs::path(output).extension().string());
  const auto& known = format.extensions;
  if (!extension.empty() && std::find(known.begin(), known.end(), extension) == known.end()) {
    Error(output + ": " + format.command + " writes " + format.description + " only (" + Extensions(format) +
          "), not " + extension + " files");
    return kUsage;
  }
  if (kind == OutputKind::kFile && !force) {
    Error(output + " exists and is kept; --force replaces it");
    return kFailure;
  }
  return kSuccess;
}

}  // namespace vexplot
