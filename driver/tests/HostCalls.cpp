#include "driver/tests/HostCalls.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "driver/HostInterface.h"

namespace {
int g_paperListCalls = 0;
std::optional<drivertest::DriverList> g_driverList;

template <typename Fn>
Fn RealHostFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Fn>(symbol);
}
}  // namespace

namespace drivertest {
int PaperListCalls() { return g_paperListCalls; }
void ResetCounts() { g_paperListCalls = 0; }
void SetDriverList(std::optional<DriverList> list) { g_driverList = std::move(list); }
}  // namespace drivertest

extern "C" int32_t HT_DefaultDeviceCapabilities(uint16_t query, void* output, const DEVMODEW* devMode,
                                                const char16_t* paperFile) {
  using Fn = int32_t (*)(uint16_t, void*, const DEVMODEW*, const char16_t*);
  static const Fn real = RealHostFunction<Fn>("HT_DefaultDeviceCapabilities");
  if (query == DC_PAPER_RECORDS) ++g_paperListCalls;
  return real(query, output, devMode, paperFile);
}

extern "C" int32_t HT_ListCloseDriver(char16_t* buffer, int32_t size, const char16_t* listFile) {
  using Fn = int32_t (*)(char16_t*, int32_t, const char16_t*);
  static const Fn real = RealHostFunction<Fn>("HT_ListCloseDriver");
  if (!g_driverList) return real(buffer, size, listFile);
  const std::u16string& list = g_driverList->buffer;
  const int32_t own = static_cast<int32_t>(list.size());
  if (buffer == nullptr) return g_driverList->size.value_or(own);
  const int32_t copied = std::min(own, size);
  std::copy_n(list.data(), copied, buffer);
  return copied;
}
