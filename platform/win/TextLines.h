// Splitting a UTF-8 text file into lines as the settings and paper files
// keep them: an optional BOM, then lines that each keep their own ending
// ("\r\n", "\n", or none for a last line without one), so a rewrite can put
// back every line it did not change byte for byte.
#pragma once

#include <string_view>

namespace win {

// Calls line(text, ending) for each line of content, in order; returns
// whether content began with a UTF-8 BOM (which is not part of any line).
template <typename LineFn>
bool ForEachTextLine(std::string_view content, LineFn&& line) {
  bool bom = false;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") {
    bom = true;
    content.remove_prefix(3);
  }
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    if (nl == std::string_view::npos) {
      line(content, std::string_view());
      break;
    }
    size_t end = nl;
    std::string_view ending = "\n";
    if (end > 0 && content[end - 1] == '\r') {
      --end;
      ending = "\r\n";
    }
    line(content.substr(0, end), ending);
    content.remove_prefix(nl + 1);
  }
  return bom;
}

}  // namespace win
