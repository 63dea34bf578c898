// The module's entry point: load hands the host one driver per driver
// section of "eps.ini", unload releases one driver again.
#include "driver/Module.h"

#include <new>
#include <vector>

#include "driver/Boundary.h"
#include "driver/EPSDriver.h"
#include "driver/SettingsFile.h"
#include "platform/win/WideText.h"

namespace {

DriverRegistryTable& Registry() {
  // Destroyed with the module's other statics when it leaves the process;
  // it holds no driver of its own, so that destroys none.
  static DriverRegistryTable registry;
  return registry;
}

void Load(HostDriverList* list) {
  const std::u16string listFile = SettingsFilePath(win::WideView(KorvGetAppFullPath()));
  const int32_t size = HT_ListCloseDriver(nullptr, 0, listFile.c_str());
  if (size <= 0) return;
  // Two zeros beyond what the host may fill, so the walk stops inside the
  // buffer even if the host's list lacks its closing empty string.
  std::vector<char16_t> buffer(static_cast<size_t>(size) + 2, u'\0');
  HT_ListCloseDriver(buffer.data(), size, listFile.c_str());

  // The first string names no driver section; NextListEntry skips it.
  for (const char16_t* entry = NextListEntry(buffer.data()); entry != nullptr; entry = NextListEntry(entry)) {
    CEPSDriver* driver = nullptr;
    try {
      driver = new CEPSDriver(listFile, std::u16string(entry));
    } catch (...) {
      continue;  // a driver that cannot be made is left out; the others still load
    }
    list->AddDriver(driver);
    try {
      Registry()[std::u16string(win::WideView(driver->GetName()))] = driver;
    } catch (...) {
      // The host holds the driver already; only the registry entry is missing.
    }
  }
}

void Unload(const DriverReleasePair& pair) {
  HT_Driver* driver = pair.driver;
  delete driver;
  // The value only lets the host find its own entry: the driver is gone.
  if (pair.list != nullptr) pair.list->DriverGone(driver);
}

}  // namespace

const char16_t* NextListEntry(const char16_t* position) {
  if (position == nullptr || *position == u'\0') return nullptr;
  const char16_t* next = position + win::WideLength(position) + 1;
  return *next == u'\0' ? nullptr : next;
}

const DriverRegistryTable& DriverRegistry() { return Registry(); }

extern "C" VEX_EXPORT int32_t IT_Driver(int32_t request, void* argument) {
  // Once the argument is there the answer is 1: what a failure inside load
  // leaves undone shows in the drivers the host received, not in the result.
  switch (request) {
    case kRequestLoad:
      if (argument == nullptr) return 0;
      GuardedVoid([&] { Load(static_cast<HostDriverList*>(argument)); });
      return 1;
    case kRequestUnload:
      if (argument == nullptr) return 0;
      GuardedVoid([&] { Unload(*static_cast<const DriverReleasePair*>(argument)); });
      return 1;
    default:
      return 1;
  }
}
