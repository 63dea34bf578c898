// A driver's paper list as the host sees it: through the driver's
// capabilities slot (11, query 19), which hands the driver's paper file to
// the host library.
#pragma once

#include <string>
#include <vector>

#include "driver/HostInterface.h"

namespace vexplot {

std::vector<PaperSize> DriverPapers(HT_Driver* driver);
// By number (all digits) or by name (ignoring case); null when none.
const PaperSize* FindPaper(const std::vector<PaperSize>& papers, const std::string& which);

}  // namespace vexplot
