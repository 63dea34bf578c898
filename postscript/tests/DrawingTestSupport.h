// Small helpers shared by the pen and path tests: the pieces a call writes,
// joined with '|' so one string shows both the text and how it was cut
// into writes.
#pragma once

#include <functional>
#include <string>

#include "tests/fixtures/DeviceFixture.h"

namespace pstest {

// A device ready for the page body: the page has started and what the
// prolog wrote is forgotten. Plain operators when asked for.
inline fixtures::DeviceOptions Style(bool plain) {
  fixtures::DeviceOptions options;
  options.epsVersion = plain ? 1 : 0;
  return options;
}

inline void StartBody(fixtures::DeviceFixture& f) {
  ASSERT_EQ(f.BeginPage(), 1);
  f.stream.Clear();
}

inline std::string Joined(const fixtures::RecordingStream& stream, size_t from = 0) {
  std::string joined;
  const auto& pieces = stream.Pieces();
  for (size_t i = from; i < pieces.size(); ++i) {
    if (i > from) joined += '|';
    joined += pieces[i];
  }
  return joined;
}

// The pieces written by one action, joined.
inline std::string Written(fixtures::DeviceFixture& f, const std::function<void()>& action) {
  size_t before = f.stream.Pieces().size();
  action();
  return Joined(f.stream, before);
}

}  // namespace pstest
