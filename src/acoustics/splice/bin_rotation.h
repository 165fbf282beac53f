#pragma once

#include "dsp/signal/types.h"

#include <complex>
#include <cstddef>

namespace korvel::acoustics {

/// e^(j (k step - offset)) for k = 0, 1, ..., by rotation; set afresh now and then so that rounding does not build up.
class BinRotation {
public:
    BinRotation(double step, double offset) : step_(step), offset_(offset), turn_(std::polar(1.0, step)) {}

    dsp::Complex next() {
        if (bin_ % reseed_every == 0)
            value_ = std::polar(1.0, step_ * static_cast<double>(bin_) - offset_);
        const dsp::Complex out = value_;
        value_ *= turn_;
        ++bin_;
        return out;
    }

private:
    static constexpr std::size_t reseed_every = 1024;
    double step_;
    double offset_;
    dsp::Complex turn_;
    dsp::Complex value_ = 1.0;
    std::size_t bin_ = 0;
};

} // namespace korvel::acoustics
