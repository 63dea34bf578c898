// The metafile handles and the GDI entry points. The handle table lives in
// this shared library, once per process, as DESIGN.md asks of loaded
// metafiles.
#include "platform/emf/Emf.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Paths.h"
#include "platform/win/WideText.h"

namespace emf {
namespace {

struct Table {
  std::mutex mutex;
  // shared_ptr: a metafile being played stays alive if another thread deletes its handle.
  std::unordered_map<const void*, std::shared_ptr<const Metafile>> live;
};

Table& Handles() {
  static Table table;
  return table;
}

std::string& LastError() {
  thread_local std::string error;
  return error;
}

std::shared_ptr<const Metafile> Find(HENHMETAFILE handle) {
  Table& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.live.find(handle);
  return it == t.live.end() ? nullptr : it->second;
}

template <typename Result, typename Body>
Result Guard(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unexpected failure";
  }
  return failure;
}

}  // namespace

std::string LastMetafileError() { return LastError(); }

const Metafile* MetafileFromHandle(HENHMETAFILE handle) { return Find(handle).get(); }

HENHMETAFILE AdoptMetafile(std::unique_ptr<Metafile> metafile) {
  if (!metafile) return nullptr;
  Table& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::shared_ptr<const Metafile> shared(std::move(metafile));
  // The metafile's own address is the handle: unique while it lives.
  auto* handle = reinterpret_cast<HENHMETAFILE>(const_cast<Metafile*>(shared.get()));
  t.live.emplace(handle, std::move(shared));
  return handle;
}

}  // namespace emf

using emf::Guard;

extern "C" {

HENHMETAFILE GetEnhMetaFileW(const char16_t* path) {
  return Guard<HENHMETAFILE>(nullptr, [&]() -> HENHMETAFILE {
    emf::LastError().clear();
    if (!path) {
      emf::LastError() = "no file name";
      return nullptr;
    }
    std::filesystem::path fs = win::ToFsPath(win::WideView(path));
    return emf::AdoptMetafile(emf::Metafile::LoadFile(fs.string()));
  });
}

HENHMETAFILE SetEnhMetaFileBits(uint32_t size, const uint8_t* data) {
  return Guard<HENHMETAFILE>(nullptr, [&]() -> HENHMETAFILE {
    emf::LastError().clear();
    if (!data) {
      emf::LastError() = "no data";
      return nullptr;
    }
    return emf::AdoptMetafile(emf::Metafile::Load(std::vector<uint8_t>(data, data + size)));
  });
}

BOOL DeleteEnhMetaFile(HENHMETAFILE handle) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    emf::Table& t = emf::Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live.erase(handle) == 1 ? 1 : 0;
  });
}

UINT GetEnhMetaFileHeader(HENHMETAFILE handle, UINT size, ENHMETAHEADER* header) {
  return Guard<UINT>(0, [&]() -> UINT {
    auto mf = emf::Find(handle);
    if (!mf) return 0;
    if (!header || size < sizeof(ENHMETAHEADER)) return sizeof(ENHMETAHEADER);
    std::memcpy(header, mf->Records().front().bytes.data(), sizeof(ENHMETAHEADER));
    return sizeof(ENHMETAHEADER);
  });
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE handle, const RECT* rect) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    emf::LastError().clear();
    auto mf = emf::Find(handle);
    if (!mf || !rect) {
      emf::LastError() = mf ? "no destination rectangle" : "not a live metafile handle";
      return 0;
    }
    gdi::PixelBuffer buffer;
    gdi::Affine transform;
    if (!gdi::SelectedPixels(dc, &buffer) || !gdi::DeviceTransform(dc, &transform)) {
      emf::LastError() = "the device context has no bitmap to draw into";
      return 0;
    }
    if (buffer.bitsPerPixel != 32) {
      emf::LastError() = "only 32-bit bitmaps are drawn into";
      return 0;
    }
    emf::PlayOptions options;
    emf::RectD destination{static_cast<double>(rect->left), static_cast<double>(rect->top),
                           static_cast<double>(rect->right), static_cast<double>(rect->bottom)};
    options.toDevice = emf::FrameToRect(mf->FileHeader(), destination).Then(transform);
    options.stretchMode = GetStretchBltMode(dc);
    std::vector<RECT> clip;
    if (gdi::ClipRects(dc, &clip)) options.clip = std::move(clip);
    emf::RasterOutput output(buffer.pixels, buffer.width, buffer.height, buffer.stride, buffer.bottomUp);
    if (!output.Ok()) {
      emf::LastError() = "cannot draw into the bitmap";
      return 0;
    }
    emf::PlayResult result = emf::Play(*mf, output, options);
    if (!result.ok) {
      emf::LastError() = result.error;
      return 0;
    }
    return 1;
  });
}

}  // extern "C"
