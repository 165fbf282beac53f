#pragma once

#include "base/clock.h"

namespace korvel::testing_support {

/// How many times slower a sanitizer runs the program than the release build: the thread sanitizer some ten times,
/// the address sanitizer some two or three.
inline constexpr int sanitizer_slowdown =
#if defined(__SANITIZE_THREAD__)
    10;
#elif defined(__SANITIZE_ADDRESS__)
    3;
#else
    1;
#endif

/// Whether a sanitizer runs the program: a walk over many cases then takes every few of them, looking there for what
/// the threads or the memory do wrong rather than for every case again.
inline constexpr bool under_sanitizer = sanitizer_slowdown > 1;

/// How many times longer than on an idle machine and in the release build the program may now take: the sanitizer's
/// slowdown times the load for each core, when the machine has more work than cores.
double slowdown();

/// A time limit given for an idle machine and the release build, as long as the sanitizer and the load now make it.
Duration scaled(Duration idle);

/// A test's wait for other threads, whose limit is given for an idle machine and the release build. The limit grows
/// with the sanitizer and the load while the wait lasts, and never shrinks, so that only a stuck wait runs it out.
class WaitLimit {
public:
    explicit WaitLimit(Duration idle);

    /// Whether the wait has lasted longer than its limit, as stretched by the load now.
    bool passed() const;

private:
    Instant started_;
    Duration idle_;
    mutable Duration limit_;
};

} // namespace korvel::testing_support
