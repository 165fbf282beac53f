#pragma once

#include "dsp/signal/types.h"

#include <cstddef>
#include <optional>

namespace korvel::engine {

/// The weighted root mean square of magnitude curves that share one frequency grid.
class PowerAverage {
public:
    /// Adds a curve point by point; the first one fixes the grid, and an empty one is ignored.
    void add(dsp::CurveView magnitude, double weight = 1.0);

    /// The average; nothing from fewer than `min_count` curves, or without a positive total weight.
    std::optional<dsp::Curve> finish(std::size_t min_count = 1) &&;

private:
    dsp::Curve power_;
    double total_weight_ = 0.0;
    std::size_t count_ = 0;
};

} // namespace korvel::engine
