#pragma once

#include "dsp/signal/types.h"

#include <complex>
#include <cstddef>

namespace korvel::acoustics {

/// e^(j (k step - offset)) for k = 0, 1, ..., by rotation; set afresh now and then so that rounding does not build up.
/// Started at a multiple of `reseed_every`, it gives the same values from there on as one started at 0.
class BinRotation {
public:
    static constexpr std::size_t reseed_every = 1024;

    BinRotation(double step, double offset, std::size_t first_bin = 0)
        : step_(step), offset_(offset), turn_(std::polar(1.0, step)), bin_(first_bin) {
        if (bin_ % reseed_every != 0)
            value_ = std::polar(1.0, step_ * static_cast<double>(bin_) - offset_);
    }

    dsp::Complex next() {
        if (bin_ % reseed_every == 0)
            value_ = std::polar(1.0, step_ * static_cast<double>(bin_) - offset_);
        const dsp::Complex out = value_;
        value_ *= turn_;
        ++bin_;
        return out;
    }

private:
    double step_;
    double offset_;
    dsp::Complex turn_;
    dsp::Complex value_ = 1.0;
    std::size_t bin_ = 0;
};

} // namespace korvel::acoustics
