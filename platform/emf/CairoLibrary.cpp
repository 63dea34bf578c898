#include "platform/emf/CairoLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "platform/win/Paths.h"

namespace emf {
namespace {

struct Loaded {
  const CairoEntries* entries = nullptr;
  std::string error;
};

Loaded Load() {
  Loaded loaded;
  std::string path = win::LibraryBeside(reinterpret_cast<const void*>(&TheCairoLibrary), kCairoLibraryName);
  if (path.empty()) path = kCairoLibraryName;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    loaded.error = std::string("the raster and font library (") + kCairoLibraryName + ") does not load: " +
                   (why ? why : "?");
    return loaded;
  }
  const auto entries = reinterpret_cast<CairoEntriesFunction>(dlsym(handle, kCairoEntriesSymbol));
  if (entries != nullptr) loaded.entries = entries();
  if (loaded.entries == nullptr)
    loaded.error = std::string("the raster and font library (") + kCairoLibraryName + ") lacks its entry points";
  return loaded;
}

}  // namespace

const CairoEntries& TheCairoLibrary() {
  static const Loaded loaded = Load();
  if (loaded.entries == nullptr) throw std::runtime_error(loaded.error);
  return *loaded.entries;
}

}  // namespace emf
