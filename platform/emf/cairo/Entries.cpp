// What libvexemfcairo.so offers libvexemf.so (platform/emf/CairoLibrary.h).
#include <memory>

#include "platform/emf/CairoLibrary.h"
#include "platform/emf/cairo/CairoFonts.h"
#include "platform/emf/cairo/CairoRaster.h"

namespace emf {
namespace {

Output* MakeRaster(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp) {
  auto raster = std::make_unique<CairoRaster>(pixels, width, height, stride, bottomUp);
  return raster->Ok() ? raster.release() : nullptr;
}

constexpr CairoEntries kEntries{MakeRaster, FindCairoFace};

}  // namespace
}  // namespace emf

extern "C" VEX_EXPORT const emf::CairoEntries* VexEmfCairoEntries() { return &emf::kEntries; }
