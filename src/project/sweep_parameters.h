#pragma once

#include <cstdint>

namespace korvel::project {

/// The exponential sine sweep with which a response is captured.
struct SweepParameters {
    double duration_seconds = 5.0;
    double level_db = -6.0;
    double start_freq = 1.0; ///< Hz.
    double end_freq = 0.0;   ///< Hz; 0 sweeps as high as the sample rate allows.
    std::uint32_t averages = 1;
    std::uint32_t buffer_size = 512; ///< Frames.

    bool operator==(const SweepParameters&) const = default;
};

} // namespace korvel::project
