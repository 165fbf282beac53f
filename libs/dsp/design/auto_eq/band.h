#pragma once

#include "dsp/design/iir_filter.h"

#include <algorithm>
#include <span>
#include <vector>

namespace korvel::dsp::auto_eq {

struct Problem;

/// A value that the optimiser moves between two bounds.
struct Bounded {
    double value = 0.0;
    double min = 0.0;
    double max = 0.0;

    /// False when the bounds leave no value; such a parameter must be neither set nor fitted.
    bool feasible() const { return min <= max; }

    /// Takes the nearest allowed value.
    void set(double wanted) { value = std::clamp(wanted, min, max); }

    bool operator==(const Bounded&) const = default;
};

/// One filter as the optimiser holds it: a peak or one of the four shelves.
struct Band {
    FilterType kind = FilterType::Peq;
    Bounded freq; ///< Of an asymmetric shelf, the frequency of the poles; the gain places the zeros.
    Bounded q;
    Bounded gain_db;
    Bounded q2 = {0.707, 0.3, 2.0}; ///< Asymmetric shelves only: the Q of the poles.

    bool is_low_shelf() const { return kind == FilterType::LowShelf || kind == FilterType::AsymLowShelf; }
    bool is_high_shelf() const { return kind == FilterType::HighShelf || kind == FilterType::AsymHighShelf; }

    bool operator==(const Band&) const = default;
};

/// The filter record that plays a band.
IIRFilter to_iir_filter(const Band& band);

/// The power gain of a band at every grid point.
void band_power(const Band& band, const Problem& problem, std::span<double> power);

/// The magnitude of a band at every grid point, in dB.
std::vector<double> band_response_db(const Band& band, const Problem& problem);

} // namespace korvel::dsp::auto_eq
