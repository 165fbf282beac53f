#pragma once

#include <cstddef>

// A linear-phase FIR needs a middle tap, so one of even length is designed one tap shorter and ends in a zero.

namespace korvel::dsp {

/// How many taps of a FIR are designed: the largest odd count that fits.
constexpr std::size_t odd_tap_count(std::size_t n_taps) {
    return n_taps == 0 || n_taps % 2 == 1 ? n_taps : n_taps - 1;
}

/// The tap that holds time zero in a linear-phase FIR.
constexpr std::size_t centre_index(std::size_t n_taps) {
    return odd_tap_count(n_taps) / 2;
}

} // namespace korvel::dsp
