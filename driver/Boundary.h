// The one boundary guard: every extern "C" function, interface slot and
// device callback runs its body through it, so no exception crosses into the
// host. An exception becomes the slot's failure result.
#pragma once

#include <utility>

namespace vex {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace vex
