#include "platform/emf/CairoLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace emf {
namespace {

struct Loaded {
  const CairoEntries* entries = nullptr;
  std::string error;
};

// Where the library is when it is beside this one; empty when it is not,
// and then only the dynamic linker's search (this library's RUNPATH
// included) could find it.
std::string BesideThisLibrary() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&TheCairoLibrary), &self) == 0 || self.dli_fname == nullptr) return {};
  const std::filesystem::path beside = std::filesystem::path(self.dli_fname).parent_path() / kCairoLibraryName;
  std::error_code error;
  return std::filesystem::exists(beside, error) ? beside.string() : std::string();
}

Loaded Load() {
  Loaded loaded;
  std::string path = BesideThisLibrary();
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
