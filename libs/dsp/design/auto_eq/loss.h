#pragma once

#include "dsp/design/auto_eq/band.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::dsp::auto_eq {

/// How badly a list of bands does, in dB: the RMS error of its sum, plus penalties on narrow boosts, on curves that
/// the Nyquist frequency warps and on peaks that crowd each other. Keeps what it knows of the bands that stay put.
class Loss {
public:
    /// The problem must outlive the loss.
    Loss(const Problem& problem, std::span<const Band> bands);

    /// Replaces the bands by as many others.
    void update(std::span<const Band> bands);

    /// The loss of the current bands.
    double value() const { return value_; }

    /// The loss with one band replaced by a `nudged` copy that differs from it by a finite-difference step only.
    double value_with(std::size_t index, const Band& nudged);

private:
    struct Entry {
        Band band;
        std::vector<double> power;
        std::vector<double> response_db;
        double penalty = 0.0;
    };

    void evaluate(Entry& entry) const;
    void sum_up();
    double stacking_penalty_of(const Band& band, std::size_t skipped, std::size_t count) const;

    const Problem& problem_;
    std::vector<Entry> entries_;
    std::vector<double> error_db_;
    std::vector<double> scratch_;
    double penalties_ = 0.0;
    double value_ = 0.0;
};

} // namespace korvel::dsp::auto_eq
