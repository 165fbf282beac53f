#include "bem/cpu/touching.h"

#include "base/contract.h"
#include "bem/cpu/touching_moments.h"
#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

/// Beyond this phase across a pair the terms grow too large before they shrink.
constexpr double largest_phase = 8.0;
constexpr std::size_t most_moments = std::size_t{1} << 26;

/// The integrals at one wavenumber, point by point. Eight partial sums are added in order, however many of them one
/// vector holds.
template <class Lanes>
void add_integrals(const TouchingPair& pair, double k, std::span<Complex<double>> integrals) {
    for (std::size_t first = 0; first < most_lanes; first += lane_count<Lanes>) {
        PairIntegrals<Lanes> sums{};
        pair.for_each_point<Lanes>(first, [&](const Vector3<Lanes>& difference, const auto& factors) {
            const auto [value, slope] = green(difference, k);
#pragma GCC unroll 21
            for (std::size_t index = 0; index < slot::count; ++index)
                sums[index] += (index < slot::coplanar_count ? value : slope) * factors[index];
        });
        for (std::size_t index = 0; index < integrals.size(); ++index)
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
                integrals[index] += sums[index][lane];
    }
}

/// The largest distance between corners of triangles that touch.
double touching_reach(const QuadratureTables& tables, const Grouping& touching) {
    double reach = 0.0;
    for (std::size_t x = 0; x < touching.size(); ++x)
        for (const std::size_t y : touching[x])
            for (const Vec3& from : tables.triangles[x].corners)
                for (const Vec3& to : tables.triangles[y].corners)
                    reach = std::fmax(reach, length(from - to));
    return reach;
}

/// How many terms leave less than the rounding error when k r is at most `phase`.
std::size_t terms_for(double phase) {
    double term = phase;
    double count = 1.0;
    while (count <= 2.0 * phase || count * term > 1e-17)
        term *= phase / ++count;
    return std::clamp<std::size_t>(static_cast<std::size_t>(count), 2, most_series_terms);
}

} // namespace

PairIntegrals<double> integrate_touching(const QuadratureTables& tables, std::size_t x, std::size_t y, double k) {
    const TouchingPair pair(tables, x, y);
    PairIntegrals<double> integrals{};
    with_widest_lanes(
        [&]<class Lanes>() { add_integrals<Lanes>(pair, k, std::span(integrals).first(pair.slot_count())); });
    return integrals;
}

Result<std::optional<TouchingSeries>> TouchingSeries::build(const QuadratureTables& tables, const Grouping& touching,
                                                            double k_max) {
    const double phase = touching_reach(tables, touching) * k_max;
    if (!(phase <= largest_phase))
        return std::nullopt;

    TouchingSeries series;
    series.k_max_ = k_max;
    series.terms_ = terms_for(phase);
    series.offsets_ = {0};
    for (std::size_t x = 0; x < touching.size(); ++x)
        for (const std::size_t y : touching[x])
            series.offsets_.push_back(series.offsets_.back() + TouchingPair(tables, x, y).slot_count() * series.terms_);
    if (series.offsets_.back() > most_moments)
        return std::nullopt;

    // Padded, so that the sums can read a whole vector from the last pair's last moments.
    series.moments_.resize(series.offsets_.back() + most_lanes);
    std::fill(series.moments_.begin() + static_cast<std::ptrdiff_t>(series.offsets_.back()), series.moments_.end(),
              0.0);
    const TouchingMoments integrator(tables, series.terms_);
    const auto moments_of = [&](std::size_t index) {
        return std::span(series.moments_)
            .subspan(series.offsets_[index], series.offsets_[index + 1] - series.offsets_[index]);
    };
    const Status integrated = for_each_until_stopped(touching.size(), [&](std::size_t x) {
        for (std::size_t index = touching.offsets[x]; index < touching.offsets[x + 1]; ++index) {
            const std::size_t y = touching.members[index];
            const TouchingPair pair(tables, x, y);
            // A pair of two test triangles whose rule has the same points both ways round is integrated once, with
            // the earlier one tested.
            if (!TouchingMoments::has_same_points_both_ways(pair) || y >= touching.size()) {
                integrator.write(pair, moments_of(index));
            } else if (x < y) {
                const auto in_reverse = std::ranges::lower_bound(touching[y], x);
                require(in_reverse != touching[y].end() && *in_reverse == x, "triangles touch each other");
                const std::size_t reverse =
                    touching.offsets[y] + static_cast<std::size_t>(in_reverse - touching[y].begin());
                integrator.write_both_ways(pair, moments_of(index), moments_of(reverse));
            }
        }
    });
    if (!integrated)
        return fail(integrated.error());
    return series;
}

namespace {

/// The coefficient of each power of r at one wavenumber, in G and in its slope: real for even powers and imaginary for
/// odd ones, which the sums keep apart.
struct SeriesCoefficients {
    double k = std::numeric_limits<double>::quiet_NaN();
    std::size_t terms = 0;
    std::array<double, most_series_terms> value, slope;
};

/// Those of the wavenumber `k`, kept for the next pair: a test row asks for all of its pairs at one wavenumber.
const SeriesCoefficients& coefficients_at(double k, std::size_t terms) {
    thread_local SeriesCoefficients coefficients;
    if (coefficients.k == k && coefficients.terms == terms)
        return coefficients;
    Complex<double> coefficient{inverse_four_pi, 0.0};
    for (std::size_t term = 0; term < terms; ++term) {
        const auto power = static_cast<double>(term);
        // The slope is -G'(r) / r, so its terms have one more factor.
        const Complex<double> of_slope = coefficient * (1.0 - power);
        const bool is_real = term % 2 == 0;
        coefficients.value[term] = is_real ? coefficient.re : coefficient.im;
        coefficients.slope[term] = is_real ? of_slope.re : of_slope.im;
        coefficient = coefficient.times_j(-k / (power + 1.0));
    }
    coefficients.k = k;
    coefficients.terms = terms;
    return coefficients;
}

/// The series of one pair, from its moments on: the real and the imaginary parts apart, a vector of slots at a time.
/// Lanes past the pair's slots take the next moments along, and are left out.
template <class Lanes, std::size_t SlotCount>
PairIntegrals<double> sum_series(const double* moments, const SeriesCoefficients& coefficients) {
    constexpr std::size_t width = lane_count<Lanes>;
    constexpr std::size_t groups = (SlotCount + width - 1) / width;
    std::array<Lanes, groups> real{}, imaginary{};
    const auto add_term = [&](std::array<Lanes, groups>& sums, std::size_t term) {
        const double value = coefficients.value[term], slope = coefficients.slope[term];
#pragma GCC unroll 6
        for (std::size_t group = 0; group < groups; ++group) {
            const Lanes factor = gather<Lanes>(
                [&](std::size_t lane) { return group * width + lane < slot::coplanar_count ? value : slope; });
            Lanes moment;
            std::memcpy(&moment, moments + term * SlotCount + group * width, sizeof moment);
            sums[group] += factor * moment;
        }
    };
    std::size_t term = 0;
    for (; term + 2 <= coefficients.terms; term += 2) {
        add_term(real, term);
        add_term(imaginary, term + 1);
    }
    if (term < coefficients.terms)
        add_term(real, term);
    PairIntegrals<double> integrals;
    for (std::size_t index = 0; index < slot::count; ++index)
        integrals[index] = index < SlotCount ? Complex<double>{real[index / width][index % width],
                                                               imaginary[index / width][index % width]}
                                             : Complex<double>{0.0, 0.0};
    return integrals;
}

} // namespace

PairIntegrals<double> TouchingSeries::values_at(std::size_t pair, double k) const {
    const std::size_t slot_count = (offsets_[pair + 1] - offsets_[pair]) / terms_;
    const double* const moments = &moments_[offsets_[pair]];
    const SeriesCoefficients& coefficients = coefficients_at(k, terms_);
    PairIntegrals<double> integrals;
    with_widest_lanes([&]<class Lanes>() {
        integrals = slot_count == slot::count ? sum_series<Lanes, slot::count>(moments, coefficients)
                                              : sum_series<Lanes, slot::coplanar_count>(moments, coefficients);
    });
    return integrals;
}

} // namespace korvel::bem
