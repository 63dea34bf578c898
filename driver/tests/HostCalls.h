// Watches the driver's calls into the real host library. The test program
// defines HT_DefaultDeviceCapabilities and HT_ListCloseDriver itself; the
// module's code, linked into the program, calls these, and they pass every
// call on to libVexDriver.so (found with dlsym(RTLD_NEXT)) after counting
// it. A test may also hand load a driver list of its own, to reach lists the
// real host never makes (an empty first string, no "EPSBase").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drivertest {

// Calls of HT_DefaultDeviceCapabilities with the paper-list query (19).
int PaperListCalls();
void ResetCounts();

// While set, HT_ListCloseDriver answers with this buffer (strings, each with
// its zero, the last followed by one more zero) and the given size instead
// of asking the host library.
struct DriverList {
  std::u16string buffer;
  std::optional<int32_t> size;  // what the size query returns; none: the buffer's own size
};
void SetDriverList(std::optional<DriverList> list);

}  // namespace drivertest
