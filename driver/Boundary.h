// The one boundary guard: every extern "C" function, interface slot and
// device callback runs its body through it, so no exception crosses into the
// host. An exception becomes the slot's failure result. The host library
// guards its own extern "C" functions with it too; like the other names of
// the binary interface it stands in the global namespace.
#pragma once

#include <utility>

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

