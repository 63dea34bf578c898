// Clip regions of the metafile player: rectangles in device pixels (pixman
// regions), combined with GDI's modes, and the clip state that keeps path
// clips exact where the combination allows it.
#pragma once

#include <pixman.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/emf/Output.h"

namespace emf {

class Region {
 public:
  Region() { pixman_region32_init(&m_region); }
  explicit Region(const RECT& r);
  Region(const Region& other) : Region() { pixman_region32_copy(&m_region, &other.m_region); }
  Region& operator=(const Region& other) {
    if (this != &other) pixman_region32_copy(&m_region, &other.m_region);
    return *this;
  }
  ~Region() { pixman_region32_fini(&m_region); }

  static Region FromRects(std::span<const RECT> rects);
  // The pixels whose centres the path covers (GDI's rule for regions made
  // from paths), within bounds.
  static Region FromPath(const Path& path, FillRule rule, const RECT& bounds);

  bool Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_region)); }
  void Intersect(const Region& o) { pixman_region32_intersect(&m_region, &m_region, &o.m_region); }
  void Unite(const Region& o) { pixman_region32_union(&m_region, &m_region, &o.m_region); }
  void Subtract(const Region& o) { pixman_region32_subtract(&m_region, &m_region, &o.m_region); }
  void Xor(const Region& o);
  void Translate(int32_t dx, int32_t dy) { pixman_region32_translate(&m_region, dx, dy); }
  std::vector<RECT> Rects() const;

 private:
  pixman_region32_t m_region;
};

// The clip of playback: an optional region intersected with exact paths.
class ClipState {
 public:
  bool Unlimited() const { return m_unlimited && m_paths.empty(); }
  void Reset() {
    m_unlimited = true;
    m_rects = std::make_shared<const Region>();
    m_paths.clear();
  }
  // Combines the region (device pixels) in with mode RGN_AND .. RGN_COPY.
  void CombineRegion(const Region& region, uint32_t mode, const RECT& bounds);
  // Combines the path (device space) in; AND and COPY keep it exact.
  void CombinePath(const Path& path, FillRule rule, uint32_t mode, const RECT& bounds);
  void IntersectWith(const ClipState& other);
  void Offset(int32_t dx, int32_t dy);
  // Everything as one region of pixels within bounds.
  Region Materialise(const RECT& bounds) const;
  Clip ToClip() const;

 private:
  // Copies are cheap (saved states hold many): the region and the paths are
  // shared and replaced, never changed in place.
  bool m_unlimited = true;
  std::shared_ptr<const Region> m_rects = std::make_shared<const Region>();
  std::vector<std::shared_ptr<const Clip::Area>> m_paths;
};

}  // namespace emf
