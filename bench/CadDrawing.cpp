#include "bench/CadDrawing.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

PenRecord MakePen(DWORD style, DWORD widthDots, COLORREF color) {
  PenRecord pen{};
  pen.elpPenStyle = PS_GEOMETRIC | style;
  pen.elpWidth = widthDots;
  pen.elpColor = color;
  return pen;
}

}  // namespace

const std::vector<PenRecord>& CadDrawing::Pens() {
  static const std::vector<PenRecord> pens = {
      MakePen(PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 3, 0x00000000),
      MakePen(PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 6, 0x000000FF),
      MakePen(PS_DASH | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 2, 0x00FF0000),
      MakePen(PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 12, 0x00008000),
      MakePen(PS_DOT | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 2, 0x00808080),
      MakePen(PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 1, 0x00C08040),
      MakePen(PS_DASHDOT | PS_ENDCAP_FLAT | PS_JOIN_ROUND, 4, 0x00FF00FF),
      MakePen(PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_MITER, 25, 0x0000FFFF),
  };
  return pens;
}

CadDrawing::CadDrawing(uint64_t segments, uint64_t seed) : m_state(seed), m_left(segments) {
  m_points.reserve(16);
  m_chainEnd = {kWidthDots / 2, kHeightDots / 2};
  m_hatchStart = m_chainEnd;
}

uint64_t CadDrawing::Random() {
  // splitmix64: the same sequence from the same seed everywhere.
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int32_t CadDrawing::Uniform(int32_t low, int32_t high) {
  const auto span = static_cast<uint64_t>(int64_t{high} - low + 1);
  return static_cast<int32_t>(low + static_cast<int64_t>(Random() % span));
}

bool CadDrawing::Chance(double p) { return static_cast<double>(Random() >> 11) * 0x1.0p-53 < p; }

DevicePoint CadDrawing::Step(DevicePoint from, int32_t reach) {
  DevicePoint to{from.x + Uniform(-reach, reach), from.y + Uniform(-reach, reach)};
  to.x = std::clamp(to.x, 0, kWidthDots - 1);
  to.y = std::clamp(to.y, 0, kHeightDots - 1);
  return to;
}

void CadDrawing::StartFeature() {
  const int32_t pick = Uniform(0, 99);
  if (pick < 45) {
    m_feature = Feature::kChain;
    m_featureLeft = Uniform(30, 300);
    m_chainEnd = {Uniform(0, kWidthDots - 1), Uniform(0, kHeightDots - 1)};
  } else if (pick < 70) {
    m_feature = Feature::kHatch;
    m_featureLeft = Uniform(5, 40);
    m_hatchStart = {Uniform(0, kWidthDots - 1), Uniform(0, kHeightDots - 1)};
    m_hatchIndex = 0;
  } else {
    m_feature = Feature::kSymbol;
    m_featureLeft = Uniform(1, 8);
  }
}

void CadDrawing::MakeChainPiece() {
  const int32_t n = std::min(Uniform(1, 10), m_featureLeft);
  m_points.push_back(m_chainEnd);
  for (int32_t i = 0; i < n; ++i) {
    // Now and then a point comes twice, as hosts send them.
    m_points.push_back(i > 0 && Chance(0.03) ? m_points.back() : Step(m_points.back(), 120));
  }
  m_chainEnd = m_points.back();
  m_featureLeft -= n;
  if (Chance(0.15)) {
    // Handed over backwards: the piece ends where the open path ends, and
    // its first point becomes the chain's end.
    std::reverse(m_points.begin(), m_points.end());
    m_chainEnd = m_points.front();
  }
}

bool CadDrawing::Next(PlotCall* call) {
  if (m_left == 0) return false;
  if (m_polylinesToPen == 0) {
    m_polylinesToPen = Uniform(50, 400);
    m_pen = (m_pen + 1 + static_cast<size_t>(Random() % 3)) % Pens().size();
    call->kind = PlotCall::Kind::kPen;
    call->pen = &Pens()[m_pen];
    call->points = {};
    return true;
  }
  if (m_featureLeft <= 0) StartFeature();
  m_points.clear();
  switch (m_feature) {
    case Feature::kChain:
      MakeChainPiece();
      break;
    case Feature::kHatch: {
      const int32_t offset = 40 * m_hatchIndex++;
      DevicePoint a{m_hatchStart.x + offset, m_hatchStart.y};
      DevicePoint b{a.x + 600, a.y + 600};
      a.x = std::clamp(a.x, 0, kWidthDots - 1);
      b.x = std::clamp(b.x, 0, kWidthDots - 1);
      b.y = std::clamp(b.y, 0, kHeightDots - 1);
      m_points.push_back(a);
      m_points.push_back(b);
      --m_featureLeft;
      break;
    }
    case Feature::kSymbol: {
      const DevicePoint centre{Uniform(200, kWidthDots - 201), Uniform(200, kHeightDots - 201)};
      const int32_t radius = Uniform(10, 150);
      const int32_t corners = Uniform(3, 7);
      for (int32_t i = 0; i < corners; ++i) {
        const double angle = 6.283185307179586 * i / corners;
        m_points.push_back({centre.x + static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                            centre.y + static_cast<int32_t>(std::lround(radius * std::sin(angle)))});
      }
      m_points.push_back(m_points.front());  // closed
      --m_featureLeft;
      break;
    }
  }
  uint64_t segments = m_points.size() - 1;
  if (segments > m_left) {
    m_points.resize(static_cast<size_t>(m_left) + 1);
    segments = m_left;
  }
  m_left -= segments;
  --m_polylinesToPen;
  call->kind = PlotCall::Kind::kPolyline;
  call->points = m_points;
  call->pen = nullptr;
  return true;
}

RecordedDrawing::RecordedDrawing(uint64_t segmentCount, uint64_t seed) {
  CadDrawing drawing(segmentCount, seed);
  PlotCall call;
  const std::vector<PenRecord>& pens = CadDrawing::Pens();
  while (drawing.Next(&call)) {
    if (call.kind == PlotCall::Kind::kPen) {
      calls.push_back({call.kind, static_cast<uint32_t>(call.pen - pens.data()), 0});
      ++penChanges;
    } else {
      calls.push_back({call.kind, static_cast<uint32_t>(points.size()), static_cast<uint32_t>(call.points.size())});
      points.insert(points.end(), call.points.begin(), call.points.end());
      segments += call.points.size() - 1;
      ++polylines;
    }
  }
}

}  // namespace bench
